// Shared pieces of the spooler stand-in: the SQLite store, identities, printer handles, packing of
// results into callers' buffers and port names. Private to the platform library.
#pragma once

#include "platform/kernel.h"
#include "platform/spooler.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tlx::spooler::detail {

// Error codes used inside the spooler beyond those of windef.h.
inline constexpr DWORD ERROR_BUSY = 170;

// Failure inside the store, carrying the last-error code that the exported call reports.
struct StoreError {
    DWORD code;
};

// The driver's model name, as the driver information and the printer information report it.
inline constexpr std::u16string_view kDriverName = u"Tarnovelle TLX-7200K";

// The public part of a device mode: records shorter than this are refused. dmSize and
// dmDriverExtra are little-endian 16-bit fields at these offsets.
inline constexpr std::size_t kPublicDevModeSize = 220;
inline constexpr std::size_t kDmSizeOffset = 68;
inline constexpr std::size_t kDmDriverExtraOffset = 70;

// Size of a device mode record as it declares itself (dmSize + dmDriverExtra), or nullopt when
// the declared public part is shorter than 220 bytes. Reads only bytes 68..71.
std::optional<std::size_t> DeclaredDevModeSize(const std::uint8_t* record);

// Exact UTF-16 -> UTF-8 (nullopt for an unpaired surrogate, so two distinct names never map to
// one key).
std::optional<std::string> ExactUtf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);

// Length of a zero-terminated UTF-16 text.
std::size_t WideLength(LPCWSTR text);

// ---- Database ----

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& BindBlob(int index, std::span<const std::uint8_t> bytes);
    Statement& BindNull(int index);
    // true while a row is available; false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
public:
    // Opens the store at `path`. With `create`, a missing store is created (folders private to
    // the user, the file 0600, the schema, this user recorded as owner). Without it, a missing or
    // not yet initialised store yields null (an empty store).
    static std::unique_ptr<Database> Open(const std::string& path, bool create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* Raw() const { return db_; }
    const std::string& Path() const { return path_; }
    // The folder beside the database that holds the spool files of its jobs.
    std::string SpoolFolder() const { return path_ + ".spool"; }

    void Exec(const char* sql);
    std::int64_t LastInsertId() const;
    int Changes() const;

    // True when `user` is the store's owner or listed as an administrator.
    bool IsAdministrator(const std::string& user);

private:
    Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // Creates the schema of a new store, or brings an older store's schema up to date in place.
    void UpdateSchema();

    sqlite3* db_;
    std::string path_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when not committed (the write lock is taken at the start,
// so a read followed by a write never fails halfway for want of the lock).
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

DWORD ErrorFromSqlite(int code);
[[noreturn]] void ThrowSqlite(sqlite3* db, int code);

// ---- Printers ----

struct PrinterRow {
    std::string name; // UTF-8
    std::string driverDirectory;
    std::string port;
    std::string comment;
    std::optional<std::vector<std::uint8_t>> devMode;
    DWORD attributes = 0;
};
std::optional<PrinterRow> ReadPrinter(Database& db, const std::string& name);
// The user's own default device mode of the printer (printer information level 9), if any.
std::optional<std::vector<std::uint8_t>> ReadUserDevMode(Database& db, const std::string& printer,
                                                         const std::string& user);

// ---- Printer handles ----

struct OpenDocument {
    DWORD jobId = 0;
    int spoolFd = -1;
    std::uint64_t bytes = 0;
};

struct PrinterHandle {
    std::mutex lock; // one call at a time per handle
    std::unique_ptr<Database> db;
    std::string printer; // UTF-8 name
    std::string user;
    bool administer = false;
    std::optional<std::vector<std::uint8_t>> jobDevMode; // from the open defaults
    std::string jobDatatype;                              // from the open defaults
    std::optional<OpenDocument> document;
};

// Handles are numbers that are never reused within a process; a closed or unknown handle is
// refused with ERROR_INVALID_HANDLE.
HANDLE RegisterHandle(std::shared_ptr<PrinterHandle> handle);
std::shared_ptr<PrinterHandle> FindHandle(HANDLE handle);
std::shared_ptr<PrinterHandle> UnregisterHandle(HANDLE handle);
// FindHandle, failing with ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterHandle> HandleOrThrow(HANDLE handle);

// The handle's printer as it is now in the store (ERROR_INVALID_PRINTER_NAME once removed).
PrinterRow CurrentPrinter(PrinterHandle& handle);

// Drops the handle's open document: the spool file is removed and the job marked deleted.
// Never throws.
void DropDocument(PrinterHandle& handle) noexcept;

// Removes the spool file of a job, if there is one. Never throws.
void RemoveSpoolFile(const Database& db, DWORD jobId) noexcept;

// ---- Packing results into a caller's buffer ----

// Lays out texts and byte blocks after fixed records; offsets are relative to the start of the
// buffer, with texts 2-aligned and byte blocks 8-aligned (the caller's buffer is assumed to be
// aligned as an allocation is).
class PackedBuffer {
public:
    explicit PackedBuffer(std::size_t recordsSize) : end_(recordsSize) {}
    std::size_t Text(std::u16string_view text);              // zero-terminated copy
    std::size_t TextList(const std::vector<std::u16string>& items); // each terminated, then a 0
    std::size_t Bytes(std::span<const std::uint8_t> bytes);
    std::size_t Size() const { return end_; }
    void CopyInto(BYTE* buffer) const;

private:
    std::size_t Add(std::vector<std::uint8_t> bytes, std::size_t align);
    std::size_t end_;
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> pieces_;
};

// Size contract of the Get/Enum calls: sets *needed; fails with ERROR_INSUFFICIENT_BUFFER when
// `size` is short (buffer untouched). Returns true when the result fits and may be written.
bool FitsCallerBuffer(std::size_t total, const BYTE* buffer, DWORD size, DWORD* needed);

inline LPWSTR TextAt(BYTE* base, std::size_t offset) {
    return reinterpret_cast<LPWSTR>(base + offset);
}

// ---- Ports ----

enum class PortKind { File, Socket, AskForFile };

struct Port {
    PortKind kind;
    std::string path;    // File
    std::string host;    // Socket
    std::string service; // Socket: the TCP port number
};

// Entries of a comma-separated port list, blanks around each entry removed, empty entries skipped.
std::vector<std::string> SplitPorts(std::string_view list);
// "file:/absolute/path", "socket://HOST:PORT" (HOST may be [IPv6]), "FILE:".
std::optional<Port> ParsePort(std::string_view entry);
// A non-empty list whose every entry parses.
bool ValidPortList(std::string_view list);

// The only document data type the store takes: "RAW" (any case).
bool IsRawDatatype(std::string_view datatype);

DWORD ErrorFromErrno(int error);

// ---- Identity ----

// The name of the user this process acts as (the effective uid's account name).
std::string ActingUser();

// Calls `body`, turning failures into last-error codes: StoreError, out of memory, anything else
// as an internal failure. Returns `failed` when it did not complete.
template <typename Result, typename Body>
Result Guarded(Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const StoreError& e) {
        SetLastError(e.code);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_INVALID_DATA);
    }
    return failed;
}

} // namespace tlx::spooler::detail
