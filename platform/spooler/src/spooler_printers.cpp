// Printers of the store: handles and their access rights, printer information, printer data values,
// and the management calls that add, remove and list printers.
#include "spooler_internal.h"

#include <cstring>
#include <map>

namespace tlx::spooler::detail {

namespace {

// Longest printer name, in UTF-16 units.
constexpr std::size_t kMaxPrinterName = 220;
// Longest value name, in UTF-16 units, and largest value.
constexpr std::size_t kMaxValueName = 16383;
// 16u << 20 is 16,777,216 bytes; SetPrinterDataW and UpdatePrinterData reject data larger than
// that.
constexpr DWORD kMaxValueSize = 16u << 20;

// Guards g_handles and g_lastHandle; it is held only for a lookup or change of the map, never
// while a handle is being used.
std::mutex g_handlesLock;
// Maps each issued handle value to its shared state; the shared_ptr lets a call that already found
// a handle keep using it after ClosePrinter erases the entry.
std::map<std::uintptr_t, std::shared_ptr<PrinterHandle>> g_handles;
// Only ever incremented, so handle values are not reused within the process.
std::uintptr_t g_lastHandle = 0;

// The store key of a printer name: not empty, at most 220 units, none of '\', ',' or a zero (they
// separate server, printer and port names), valid UTF-16.
std::optional<std::string> PrinterKey(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxPrinterName) return std::nullopt;
    if (name.find_first_of(u"\\,") != std::u16string_view::npos) return std::nullopt;
    if (name.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    // Any name that ExactUtf8 cannot convert also gives nullopt, so every caller treats it like a
    // malformed name.
    return ExactUtf8(name);
}

// A device mode record handed in as a bare pointer: the bytes it declares (dmSize + dmDriverExtra).
std::vector<std::uint8_t> CopyDevMode(const void* record) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    // The size comes from the record's own header; a record that declares no usable size is
    // rejected before any byte is copied.
    auto size = DeclaredDevModeSize(bytes);
    if (!size) throw StoreError{ERROR_INVALID_PARAMETER};
    // Copies exactly the declared bytes, so the stored record never holds anything past what it
    // declares.
    return std::vector<std::uint8_t>(bytes, bytes + *size);
}

// The result convention of the printer data calls: the error code itself.
template <typename Body>
DWORD ResultCode(Body&& body) noexcept {
    DWORD code = ERROR_SUCCESS;
    try {
        // Bodies return codes for expected failures and throw for the rest; both paths end in the
        // same returned code.
        code = body();
    } catch (const StoreError& e) {
        code = e.code;
    } catch (const std::bad_alloc&) {
        code = ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        code = ERROR_INVALID_DATA;
    }
    // The last error is set only on failure, for thrown and returned codes alike; on success the
    // caller's last error is left untouched.
    if (code != ERROR_SUCCESS) SetLastError(code);
    return code;
}

std::string RequireDriverDirectory(const std::string& directory) {
    // Only absolute paths without embedded zeros are accepted.
    if (directory.empty() || directory[0] != '/' || directory.find('\0') != std::string::npos)
        throw StoreError{ERROR_INVALID_PARAMETER};
    std::string out = directory;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string RequirePortList(std::u16string_view port) {
    auto utf8 = ExactUtf8(port);
    // Every failure here (unconvertible text, an embedded zero, or a list ValidPortList refuses)
    // is reported as ERROR_UNKNOWN_PORT.
    if (!utf8 || utf8->find('\0') != std::string::npos || !ValidPortList(*utf8))
        throw StoreError{ERROR_UNKNOWN_PORT};
    return *utf8;
}

DWORD CountOpenJobs(Database& db, const std::string& printer) {
    // A job counts as open when its status has the spooling or the printing bit set; the count
    // becomes cJobs of level 2.
    Statement st(db.Raw(), "SELECT count(*) FROM jobs WHERE printer = ?1 AND (status & ?2) != 0");
    st.Bind(1, printer).Bind(2, std::int64_t{JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING});
    // A count query returns one row; the 0 covers a step that yields none.
    return st.Step() ? static_cast<DWORD>(st.Int(0)) : 0;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<PrinterHandle> handle) {
    std::lock_guard guard(g_handlesLock);
    // Values start above 0x7100000 and step by 8: the first handle is 0x7100008 and the third is
    // 0x7100018. None is zero, so a null HANDLE never matches an entry.
    std::uintptr_t id = 0x7100000u + (++g_lastHandle) * 8;
    g_handles.emplace(id, std::move(handle));
    // The HANDLE is only the map key and is never dereferenced.
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<PrinterHandle> FindHandle(HANDLE handle) {
    std::lock_guard guard(g_handlesLock);
    // A copy of the shared_ptr is returned, so the caller can use the handle after the lock is
    // released.
    auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == g_handles.end() ? nullptr : it->second;
}

std::shared_ptr<PrinterHandle> HandleOrThrow(HANDLE printer) {
    auto handle = FindHandle(printer);
    if (!handle) throw StoreError{ERROR_INVALID_HANDLE};
    return handle;
}

bool IsRawDatatype(std::string_view datatype) {
    if (datatype.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((datatype[i] & ~0x20) != "RAW"[i]) return false;
    return true;
}

PrinterRow CurrentPrinter(PrinterHandle& handle) {
    // A handle keeps only the printer's key, so each use re-reads the row and notices a printer
    // that RemovePrinter has deleted.
    auto row = ReadPrinter(*handle.db, handle.printer);
    if (!row) throw StoreError{ERROR_INVALID_PRINTER_NAME}; // removed since the handle was opened
    return std::move(*row);
}

std::shared_ptr<PrinterHandle> UnregisterHandle(HANDLE handle) {
    std::lock_guard guard(g_handlesLock);
    auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_handles.end()) return nullptr;
    // The entry is moved out before it is erased, so the caller gets the map's reference; a
    // concurrent call that found the handle earlier still holds its own copy.
    auto found = std::move(it->second);
    g_handles.erase(it);
    return found;
}

std::optional<PrinterRow> ReadPrinter(Database& db, const std::string& name) {
    Statement st(db.Raw(), "SELECT name, driver_directory, port, comment, devmode, attributes "
                           "FROM printers WHERE name = ?1");
    st.Bind(1, name);
    // The lookup is by the exact UTF-8 key, so no row means no printer of that key.
    if (!st.Step()) return std::nullopt;
    PrinterRow row;
    row.name = st.Text(0);
    row.driverDirectory = st.Text(1);
    row.port = st.Text(2);
    row.comment = st.Text(3);
    // A NULL devmode column leaves devMode empty, which level 2 reports as a null pDevMode.
    if (!st.IsNull(4)) row.devMode = st.Blob(4);
    row.attributes = static_cast<DWORD>(st.Int(5));
    return row;
}

std::optional<std::vector<std::uint8_t>> ReadUserDevMode(Database& db, const std::string& printer,
                                                         const std::string& user) {
    // The upsert in SetPrinterInfo9 keys on (printer, user), so there is at most one record per
    // user and printer.
    Statement st(db.Raw(), "SELECT devmode FROM user_devmodes WHERE printer = ?1 AND user = ?2");
    st.Bind(1, printer).Bind(2, user);
    if (!st.Step()) return std::nullopt;
    return st.Blob(0);
}

} // namespace tlx::spooler::detail

using namespace tlx::spooler::detail;

namespace {

// Level 2: the printer's own information, its default device mode included.
BOOL GetPrinterInfo2(PrinterHandle& handle, BYTE* buffer, DWORD size, DWORD* needed) {
    // Throws if the printer was removed after the handle was opened.
    auto row = CurrentPrinter(handle);
    DWORD jobs = CountOpenJobs(*handle.db, handle.printer);

    // The structure's size is reserved at offset 0; each Bytes or Text call appends its data and
    // returns the offset from the start of the buffer.
    PackedBuffer packed(sizeof(PRINTER_INFO_2W));
    std::optional<std::size_t> devMode;
    if (row.devMode) devMode = packed.Bytes(*row.devMode);
    std::size_t name = packed.Text(Utf16(row.name));
    std::size_t port = packed.Text(Utf16(row.port));
    std::size_t driver = packed.Text(kDriverName);
    std::size_t comment = packed.Text(Utf16(row.comment));
    // This one empty string serves as share name, location, separator file and parameters.
    std::size_t empty = packed.Text(u"");
    std::size_t processor = packed.Text(u"tlxprint");
    std::size_t datatype = packed.Text(u"RAW");
    // The total size is checked before anything is written, so the caller's buffer is touched only
    // after FitsCallerBuffer returns.
    FitsCallerBuffer(packed.Size(), buffer, size, needed);

    packed.CopyInto(buffer);
    // Pointers are built from offsets after the copy, so every string and the device mode point
    // inside the caller's buffer.
    PRINTER_INFO_2W info{};
    info.pServerName = nullptr; // printers of this machine
    info.pPrinterName = TextAt(buffer, name);
    info.pShareName = TextAt(buffer, empty);
    info.pPortName = TextAt(buffer, port);
    info.pDriverName = TextAt(buffer, driver);
    info.pComment = TextAt(buffer, comment);
    info.pLocation = TextAt(buffer, empty);
    info.pDevMode = devMode ? buffer + *devMode : nullptr;
    info.pSepFile = TextAt(buffer, empty);
    info.pPrintProcessor = TextAt(buffer, processor);
    info.pDatatype = TextAt(buffer, datatype);
    info.pParameters = TextAt(buffer, empty);
    info.pSecurityDescriptor = nullptr;
    info.Attributes = row.attributes;
    info.Priority = 1;
    info.DefaultPriority = 1;
    info.cJobs = jobs;
    // The filled structure goes into the space reserved at offset 0, after the strings and the
    // device mode are in place.
    std::memcpy(buffer, &info, sizeof(info));
    return TRUE;
}

// Level 9: the handle's user's own default device mode, or none.
BOOL GetPrinterInfo9(PrinterHandle& handle, BYTE* buffer, DWORD size, DWORD* needed) {
    // The result is discarded; the call is made only so that a removed printer throws.
    CurrentPrinter(handle); // a removed printer has no defaults to read
    // Only the handle's own user is queried.
    auto devMode = ReadUserDevMode(*handle.db, handle.printer, handle.user);
    PackedBuffer packed(sizeof(PRINTER_INFO_9W));
    std::optional<std::size_t> at;
    if (devMode) at = packed.Bytes(*devMode);
    FitsCallerBuffer(packed.Size(), buffer, size, needed);
    packed.CopyInto(buffer);
    PRINTER_INFO_9W info{};
    // A user with no record gets a null pDevMode, and the call still succeeds.
    info.pDevMode = at ? buffer + *at : nullptr;
    std::memcpy(buffer, &info, sizeof(info));
    return TRUE;
}

// Level 2 needs an administering handle: port, comment, attributes and the printer's default
// device mode; members left null keep their stored values.
BOOL SetPrinterInfo2(PrinterHandle& handle, const BYTE* info) {
    // This is checked before info is read, so a non-administering handle is refused whatever it
    // passes.
    if (!handle.administer) throw StoreError{ERROR_ACCESS_DENIED};
    PRINTER_INFO_2W in;
    // The structure is copied out rather than cast, so the caller's bytes need no particular
    // alignment.
    std::memcpy(&in, info, sizeof(in));
    std::optional<std::string> port, comment;
    std::optional<std::vector<std::uint8_t>> devMode;
    // Every member is validated and copied before the UPDATE runs, so one bad member leaves the
    // row unchanged.
    if (in.pPortName != nullptr) port = RequirePortList(std::u16string_view(in.pPortName, WideLength(in.pPortName)));
    if (in.pComment != nullptr) {
        comment = ExactUtf8(std::u16string_view(in.pComment, WideLength(in.pComment)));
        if (!comment) throw StoreError{ERROR_INVALID_PARAMETER};
    }
    if (in.pDevMode != nullptr) devMode = CopyDevMode(in.pDevMode);

    // coalesce keeps a stored column when its parameter is NULL; attributes has no such fallback
    // and is always replaced, zero included.
    Statement st(handle.db->Raw(),
                 "UPDATE printers SET port = coalesce(?2, port), comment = coalesce(?3, comment), "
                 "devmode = coalesce(?4, devmode), attributes = ?5 WHERE name = ?1");
    st.Bind(1, handle.printer);
    port ? st.Bind(2, *port) : st.BindNull(2);
    comment ? st.Bind(3, *comment) : st.BindNull(3);
    devMode ? st.BindBlob(4, *devMode) : st.BindNull(4);
    st.Bind(5, std::int64_t{in.Attributes});
    st.Run();
    // No changed row means the printer was removed after the handle was opened.
    if (handle.db->Changes() == 0) throw StoreError{ERROR_INVALID_PRINTER_NAME};
    return TRUE;
}

// Level 9 with any handle: the handle's user's own default device mode; a null record deletes it.
// Nobody can reach another user's defaults.
BOOL SetPrinterInfo9(PrinterHandle& handle, const BYTE* info) {
    PRINTER_INFO_9W in;
    std::memcpy(&in, info, sizeof(in));
    std::optional<std::vector<std::uint8_t>> devMode;
    if (in.pDevMode != nullptr) devMode = CopyDevMode(in.pDevMode);

    // The existence check and the write run in one transaction, so RemovePrinter cannot delete the
    // printer between them.
    Transaction tx(*handle.db);
    if (!ReadPrinter(*handle.db, handle.printer)) throw StoreError{ERROR_INVALID_PRINTER_NAME};
    if (devMode) {
        // The first record for this printer and user is inserted; later ones replace its devmode.
        Statement st(handle.db->Raw(),
                     "INSERT INTO user_devmodes (printer, user, devmode) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (printer, user) DO UPDATE SET devmode = excluded.devmode");
        st.Bind(1, handle.printer).Bind(2, handle.user).BindBlob(3, *devMode);
        st.Run();
    } else {
        // Deleting when no record exists still succeeds.
        Statement st(handle.db->Raw(), "DELETE FROM user_devmodes WHERE printer = ?1 AND user = ?2");
        st.Bind(1, handle.printer).Bind(2, handle.user);
        st.Run();
    }
    tx.Commit();
    return TRUE;
}

} // namespace

extern "C" BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, const PRINTER_DEFAULTSW* defaults) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        // The out pointer is checked first because it is the only place to report a handle; it is
        // cleared next, so every later failure leaves it null.
        if (printer == nullptr) throw StoreError{ERROR_INVALID_PARAMETER};
        *printer = nullptr;
        if (printerName == nullptr) throw StoreError{ERROR_INVALID_PRINTER_NAME};
        // The name is validated before the store is opened, so malformed names never reach the
        // database.
        auto key = PrinterKey(std::u16string_view(printerName, WideLength(printerName)));
        if (!key) throw StoreError{ERROR_INVALID_PRINTER_NAME};

        auto handle = std::make_shared<PrinterHandle>();
        handle->db = Database::Open(tlx::spooler::StorePath(), false);
        // A missing store and an unknown printer both give ERROR_INVALID_PRINTER_NAME.
        if (!handle->db || !ReadPrinter(*handle->db, *key)) throw StoreError{ERROR_INVALID_PRINTER_NAME};
        handle->printer = *key;
        // The acting user is fixed when the handle opens; level 9 and the per-user device mode go
        // by this user for the handle's lifetime.
        handle->user = ActingUser();

        // Only the administer bit is examined; any other access bits are accepted as they are.
        DWORD access = defaults != nullptr ? defaults->DesiredAccess : 0;
        if ((access & PRINTER_ACCESS_ADMINISTER) != 0) {
            if (!handle->db->IsAdministrator(handle->user)) throw StoreError{ERROR_ACCESS_DENIED};
            handle->administer = true;
        }
        if (defaults != nullptr && defaults->pDevMode != nullptr) handle->jobDevMode = CopyDevMode(defaults->pDevMode);
        if (defaults != nullptr && defaults->pDatatype != nullptr) {
            auto datatype = ExactUtf8(std::u16string_view(defaults->pDatatype, WideLength(defaults->pDatatype)));
            // Only RAW, in any letter case, is accepted as the job datatype.
            if (!datatype || !IsRawDatatype(*datatype)) throw StoreError{ERROR_INVALID_DATATYPE};
            handle->jobDatatype = *datatype;
        }
        *printer = RegisterHandle(std::move(handle));
        // The handle is registered only after every check has passed, so a failed open leaves no
        // entry.
        return TRUE;
    });
}

extern "C" BOOL ClosePrinter(HANDLE printer) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        // Unregistering first stops new calls from finding the handle; taking its lock then waits
        // for any call already working on it.
        auto handle = UnregisterHandle(printer);
        if (!handle) throw StoreError{ERROR_INVALID_HANDLE};
        std::lock_guard guard(handle->lock);
        if (handle->document) DropDocument(*handle); // a document left open is abandoned
        return TRUE;
    });
}

extern "C" BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        // The level is checked before locking; only levels 2 and 9 are served.
        if (level != 2 && level != 9) throw StoreError{ERROR_INVALID_LEVEL};
        std::lock_guard guard(handle->lock);
        return level == 2 ? GetPrinterInfo2(*handle, buffer, size, needed)
                          : GetPrinterInfo9(*handle, buffer, size, needed);
    });
}

extern "C" BOOL SetPrinterW(HANDLE printer, DWORD level, BYTE* info, DWORD command) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        if (level != 2 && level != 9) throw StoreError{ERROR_INVALID_LEVEL};
        // No commands are supported, so command must be 0.
        if (info == nullptr || command != 0) throw StoreError{ERROR_INVALID_PARAMETER};
        std::lock_guard guard(handle->lock);
        return level == 2 ? SetPrinterInfo2(*handle, info) : SetPrinterInfo9(*handle, info);
    });
}

extern "C" DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size,
                                 DWORD* needed) noexcept {
    return ResultCode([&]() -> DWORD {
        // An invalid handle is reported before any argument check.
        auto handle = HandleOrThrow(printer);
        if (valueName == nullptr || needed == nullptr) return ERROR_INVALID_PARAMETER;
        *needed = 0;
        auto name = ExactUtf8(std::u16string_view(valueName, WideLength(valueName)));
        if (!name) return ERROR_FILE_NOT_FOUND; // no value can have such a name

        std::lock_guard guard(handle->lock);
        Statement st(handle->db->Raw(), "SELECT type, data FROM printer_data WHERE printer = ?1 AND name = ?2");
        st.Bind(1, handle->printer).Bind(2, *name);
        if (!st.Step()) return ERROR_FILE_NOT_FOUND;
        auto bytes = st.Blob(1);
        if (type != nullptr) *type = static_cast<DWORD>(st.Int(0));
        *needed = static_cast<DWORD>(bytes.size());
        // For a 10-byte value: a null data with size 0 gives needed 10 and ERROR_MORE_DATA, a size
        // of 8 gives the same, and a size of 10 copies the value and succeeds. An empty value
        // succeeds with needed 0 even when data is null.
        if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
        if (bytes.empty()) return ERROR_SUCCESS;
        if (data == nullptr || size < bytes.size()) return ERROR_MORE_DATA; // a size query, or too small
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data,
                                 DWORD size) noexcept {
    return ResultCode([&]() -> DWORD {
        auto handle = HandleOrThrow(printer);
        // Null data is allowed only with size 0, which stores an empty value.
        if (valueName == nullptr || (data == nullptr && size != 0) || size > kMaxValueSize)
            return ERROR_INVALID_PARAMETER;
        if (type != REG_SZ && type != REG_BINARY && type != REG_DWORD) return ERROR_INVALID_PARAMETER;
        // REG_DWORD must be exactly 4 bytes; REG_SZ and REG_BINARY data are stored as given, and
        // their contents are not checked.
        if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
        std::u16string_view nameText(valueName, WideLength(valueName));
        auto name = ExactUtf8(nameText);
        // The length limit counts UTF-16 units of the caller's name, not UTF-8 bytes.
        if (!name || nameText.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;

        std::lock_guard guard(handle->lock);
        // Arguments are checked before access rights, so a non-administering handle that passes
        // bad arguments gets ERROR_INVALID_PARAMETER.
        if (!handle->administer) return ERROR_ACCESS_DENIED;
        // As in SetPrinterInfo9, the existence check and the upsert run as one transaction.
        Transaction tx(*handle->db);
        if (!ReadPrinter(*handle->db, handle->printer)) return ERROR_INVALID_PRINTER_NAME;
        Statement st(handle->db->Raw(),
                     "INSERT INTO printer_data (printer, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT (printer, name) DO UPDATE SET type = excluded.type, data = excluded.data");
        st.Bind(1, handle->printer).Bind(2, *name).Bind(3, std::int64_t{type});
        st.BindBlob(4, std::span<const std::uint8_t>(data, size));
        st.Run();
        tx.Commit();
        return ERROR_SUCCESS;
    });
}

extern "C" DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) noexcept {
    return ResultCode([&]() -> DWORD {
        auto handle = HandleOrThrow(printer);
        if (valueName == nullptr) return ERROR_INVALID_PARAMETER;
        auto name = ExactUtf8(std::u16string_view(valueName, WideLength(valueName)));
        std::lock_guard guard(handle->lock);
        // Here access is checked before the name, so a non-administering handle gets
        // ERROR_ACCESS_DENIED even for a name that cannot be converted.
        if (!handle->administer) return ERROR_ACCESS_DENIED;
        if (!name) return ERROR_FILE_NOT_FOUND;
        Statement st(handle->db->Raw(), "DELETE FROM printer_data WHERE printer = ?1 AND name = ?2");
        st.Bind(1, handle->printer).Bind(2, *name).Run();
        // No deleted row gives ERROR_FILE_NOT_FOUND, whether the value or the whole printer is
        // missing.
        return handle->db->Changes() == 0 ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    });
}

namespace tlx::spooler {

bool AddPrinter(const PrinterRecord& printer) {
    return Guarded(false, [&] {
        // All input is validated before the store is opened.
        auto key = PrinterKey(printer.name);
        if (!key) throw StoreError{ERROR_INVALID_PRINTER_NAME};
        std::string directory = RequireDriverDirectory(printer.driverDirectory);
        std::string port = RequirePortList(printer.port);
        std::optional<std::vector<std::uint8_t>> devMode;
        if (!printer.devMode.empty()) {
            // The record must hold at least its public part and every byte it declares.
            if (printer.devMode.size() < kPublicDevModeSize) throw StoreError{ERROR_INVALID_PARAMETER};
            auto declared = DeclaredDevModeSize(printer.devMode.data());
            if (!declared || *declared > printer.devMode.size()) throw StoreError{ERROR_INVALID_PARAMETER};
            // Only the declared bytes are kept: a 300-byte vector that declares 220 bytes stores
            // 220. An empty devMode is stored as NULL.
            devMode.emplace(printer.devMode.begin(), printer.devMode.begin() + static_cast<std::ptrdiff_t>(*declared));
        }

        auto db = Database::Open(StorePath(), true);
        if (!db->IsAdministrator(ActingUser())) throw StoreError{ERROR_ACCESS_DENIED};
        Statement st(db->Raw(), "INSERT INTO printers (name, driver_directory, port, devmode, attributes) "
                                "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (name) DO NOTHING");
        st.Bind(1, *key).Bind(2, directory).Bind(3, port);
        devMode ? st.BindBlob(4, *devMode) : st.BindNull(4);
        st.Bind(5, std::int64_t{printer.attributes});
        st.Run();
        // ON CONFLICT DO NOTHING leaves an existing printer untouched, and no changed row turns
        // that into ERROR_ALREADY_EXISTS instead of an overwrite.
        if (db->Changes() == 0) throw StoreError{ERROR_ALREADY_EXISTS};
        return true;
    });
}

bool RemovePrinter(const std::u16string& name) {
    return Guarded(false, [&] {
        auto key = PrinterKey(name);
        if (!key) throw StoreError{ERROR_INVALID_PRINTER_NAME};
        auto db = Database::Open(StorePath(), false);
        if (!db) throw StoreError{ERROR_INVALID_PRINTER_NAME};
        if (!db->IsAdministrator(ActingUser())) throw StoreError{ERROR_ACCESS_DENIED};

        std::vector<DWORD> jobs;
        {
            Transaction tx(*db);
            Statement ids(db->Raw(), "SELECT id FROM jobs WHERE printer = ?1");
            ids.Bind(1, *key);
            while (ids.Step()) jobs.push_back(static_cast<DWORD>(ids.Int(0)));
            Statement(db->Raw(), "DELETE FROM printer_data WHERE printer = ?1").Bind(1, *key).Run();
            Statement(db->Raw(), "DELETE FROM user_devmodes WHERE printer = ?1").Bind(1, *key).Run();
            Statement(db->Raw(), "DELETE FROM jobs WHERE printer = ?1").Bind(1, *key).Run();
            Statement(db->Raw(), "DELETE FROM printers WHERE name = ?1").Bind(1, *key).Run();
            // Changes counts only the printers delete, the last statement run, so an unknown name
            // throws before Commit.
            if (db->Changes() == 0) throw StoreError{ERROR_INVALID_PRINTER_NAME};
            tx.Commit();
        }
        // Spool files are removed only after the commit, outside the transaction.
        for (DWORD id : jobs) RemoveSpoolFile(*db, id);
        return true;
    });
}

namespace {

PrinterRecord ToRecord(const PrinterRow& row) {
    PrinterRecord record;
    record.name = Utf16(row.name);
    record.driverDirectory = row.driverDirectory;
    record.port = Utf16(row.port);
    // The stored comment is not carried into the record; an absent device mode leaves
    // record.devMode empty.
    if (row.devMode) record.devMode = *row.devMode;
    record.attributes = row.attributes;
    return record;
}

} // namespace

std::vector<PrinterRecord> ListPrinters() {
    return Guarded(std::vector<PrinterRecord>{}, [&] {
        std::vector<PrinterRecord> out;
        auto db = Database::Open(StorePath(), false);
        // A missing store yields an empty list rather than an error.
        if (!db) return out;
        Statement st(db->Raw(), "SELECT name FROM printers ORDER BY name");
        while (st.Step())
            if (auto row = ReadPrinter(*db, st.Text(0))) out.push_back(ToRecord(*row));
        return out;
    });
}

std::optional<PrinterRecord> FindPrinter(const std::u16string& name) {
    return Guarded(std::optional<PrinterRecord>{}, [&]() -> std::optional<PrinterRecord> {
        auto key = PrinterKey(name);
        // An invalid name gives nullopt, the same as an unknown printer.
        if (!key) return std::nullopt;
        auto db = Database::Open(StorePath(), false);
        if (!db) return std::nullopt;
        auto row = ReadPrinter(*db, *key);
        if (!row) return std::nullopt;
        return ToRecord(*row);
    });
}

DWORD UpdatePrinterData(HANDLE printer, const std::vector<std::u16string>& names,
                        const std::function<bool(DataValues& values)>& change) {
    return ResultCode([&]() -> DWORD {
        auto handle = HandleOrThrow(printer);
        if (!change) return ERROR_INVALID_PARAMETER;
        std::vector<std::string> keys;
        for (const auto& name : names) {
            auto key = ExactUtf8(name);
            if (!key || name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
            keys.push_back(*key);
        }
        // change runs later while this lock and the store's write transaction are both held.
        std::lock_guard guard(handle->lock);
        if (!handle->administer) return ERROR_ACCESS_DENIED;
        // BEGIN IMMEDIATE takes the store's write lock before the first read: no other writer,
        // in this process or another, runs between the reads and the writes below.
        Transaction tx(*handle->db);
        if (!ReadPrinter(*handle->db, handle->printer)) return ERROR_INVALID_PRINTER_NAME;
        DataValues values;
        // values holds one entry per name, in the same order; nullopt marks a value that does not
        // exist yet.
        for (const auto& key : keys) {
            Statement st(handle->db->Raw(), "SELECT type, data FROM printer_data WHERE printer = ?1 AND name = ?2");
            st.Bind(1, handle->printer).Bind(2, key);
            if (st.Step()) values.push_back(DataValue{static_cast<DWORD>(st.Int(0)), st.Blob(1)});
            else values.push_back(std::nullopt);
        }
        // This copy is compared afterwards to find the entries that change actually altered.
        const DataValues before = values;
        // When change returns false, the call ends before any write.
        if (!change(values)) return ERROR_CANCELLED;
        // The callback may alter entries but must not add or remove them.
        if (values.size() != keys.size()) return ERROR_INVALID_PARAMETER;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // An entry set to nullopt, or left with the same type and bytes, is skipped, so
            // nullopt never deletes a stored value.
            if (!values[i] || (before[i] && before[i]->type == values[i]->type && before[i]->bytes == values[i]->bytes))
                continue; // kept as it is
            const DataValue& v = *values[i];
            // Each altered value must pass the same checks as in SetPrinterDataW.
            if ((v.type != REG_SZ && v.type != REG_BINARY && v.type != REG_DWORD) ||
                (v.type == REG_DWORD && v.bytes.size() != 4) || v.bytes.size() > kMaxValueSize)
                return ERROR_INVALID_PARAMETER;
            Statement st(handle->db->Raw(),
                         "INSERT INTO printer_data (printer, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                         "ON CONFLICT (printer, name) DO UPDATE SET type = excluded.type, data = excluded.data");
            // If a name is listed twice, both entries are written in order and the later one is
            // what stays stored.
            st.Bind(1, handle->printer).Bind(2, keys[i]).Bind(3, std::int64_t{v.type});
            st.BindBlob(4, std::span<const std::uint8_t>(v.bytes.data(), v.bytes.size()));
            st.Run();
        }
        tx.Commit();
        return ERROR_SUCCESS;
    });
}

} // namespace tlx::spooler
