// The service control manager's look-ups over the printer store: table `services` (name, program)
// in the store's database. Reading never creates anything (no store, no table: no services);
// installing and removing need an administrator of the store.
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/ipc.h"
#include "platform/winsvc.h"

#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace {

// These tags tell a manager handle from a service handle; CloseServiceHandle accepts both kinds.
constexpr std::uint32_t kManagerTag = 0x53434D47u; // "SCMG"
constexpr std::uint32_t kServiceTag = 0x53525643u; // "SRVC"

// What every SC_HANDLE points at; a service handle keeps no name, only its kind.
struct ServiceHandleRecord {
    std::uint32_t tag;
};

// Thrown inside Guarded bodies to carry the last-error code the call should report.
struct Failure {
    DWORD code;
};

// Owns the connection. sqlite3_close accepts null, and a handle that sqlite3_open_v2 fills in
// despite failing is still closed here.
struct Db {
    sqlite3* raw = nullptr;
    ~Db() { sqlite3_close(raw); }
};

// The store, or null when it does not exist (reading) ; creating it is the spooler's business.
std::unique_ptr<Db> OpenStore(bool write) {
    // A missing store is no error for readers (null), but for writers it is access denied.
    auto db = std::make_unique<Db>();
    const std::string path = tlx::spooler::StorePath();
    if (::access(path.c_str(), F_OK) != 0) {
        if (write) throw Failure{ERROR_ACCESS_DENIED}; // a store without owner has no administrator
        return nullptr;
    }
    // SQLITE_OPEN_NOFOLLOW makes the open fail when the store path is a symbolic link.
    int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db->raw, flags, nullptr) != SQLITE_OK) {
        if (write) throw Failure{ERROR_ACCESS_DENIED};
        return nullptr;
    }
    // Waits up to 15000 ms for another connection's lock before a statement gives up as busy.
    sqlite3_busy_timeout(db->raw, 15000);
    return db;
}

// Any failure to prepare or step counts as the table being absent.
bool HasTable(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='services'", -1, &st,
                           nullptr) == SQLITE_OK)
        found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// Any SQL failure becomes ERROR_INVALID_DATA.
void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw Failure{ERROR_INVALID_DATA};
}

// Names must be 1 to 256 UTF-16 units with no embedded NUL; they are stored as UTF-8.
std::string CheckedName(const std::u16string& name) {
    if (name.empty() || name.size() > 256 || name.find(u'\0') != std::u16string::npos)
        throw Failure{ERROR_INVALID_PARAMETER};
    return tlx::platform::ToUtf8(name);
}

// Runs f and returns its result; a Failure sets its code, bad_alloc sets ERROR_NOT_ENOUGH_MEMORY,
// and anything else sets ERROR_INVALID_DATA, and each of these returns onFailure, which has f's
// own return type.
template <typename F>
auto Guarded(decltype(std::declval<F>()()) onFailure, F f) -> decltype(f()) {
    try {
        return f();
    } catch (const Failure& e) {
        SetLastError(e.code);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_INVALID_DATA);
    }
    return onFailure;
}

// Checks the current user against the store's administrators and throws access denied when the
// user is not one.
void RequireAdministrator() {
    if (!tlx::spooler::IsAdministrator(tlx::spooler::CurrentUser())) throw Failure{ERROR_ACCESS_DENIED};
}

} // namespace

namespace tlx::services {

// Rows come back sorted by name; a missing store or table gives an empty list without touching the
// last error.
std::vector<ServiceRecord> ListServices() {
    return Guarded(std::vector<ServiceRecord>{}, [] {
        std::vector<ServiceRecord> out;
        auto db = OpenStore(false);
        if (db == nullptr || !HasTable(db->raw)) return out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db->raw, "SELECT name, program FROM services ORDER BY name", -1, &st, nullptr) !=
            SQLITE_OK)
            throw Failure{ERROR_INVALID_DATA};
        // Stepping stops at the first result that is not a row.
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [&](int column) {
                const unsigned char* t = sqlite3_column_text(st, column);
                // A NULL column becomes an empty string.
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            // The name is converted to UTF-16 while the program stays UTF-8, matching how
            // InstallService stores them.
            out.push_back({platform::ToUtf16(text(0)), text(1)});
        }
        sqlite3_finalize(st);
        return out;
    });
}

// Scans the full list each time and compares code unit by code unit, so the match is
// case-sensitive.
std::optional<ServiceRecord> FindService(const std::u16string& name) {
    for (ServiceRecord& r : ListServices())
        if (r.name == name) return r;
    return std::nullopt;
}

// The name is validated and the administrator checked before the store is opened for writing.
bool InstallService(const ServiceRecord& service) {
    return Guarded(false, [&] {
        const std::string name = CheckedName(service.name);
        RequireAdministrator();
        auto db = OpenStore(true);
        // IMMEDIATE takes the write lock up front, so creating the table and inserting the row
        // commit together or not at all.
        Exec(db->raw, "BEGIN IMMEDIATE");
        try {
            // The table first comes into being with the first install.
            Exec(db->raw, "CREATE TABLE IF NOT EXISTS services (name TEXT PRIMARY KEY NOT NULL, program TEXT NOT NULL)");
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db->raw, "INSERT INTO services (name, program) VALUES (?1, ?2)", -1, &st,
                                   nullptr) != SQLITE_OK)
                throw Failure{ERROR_INVALID_DATA};
            // SQLITE_TRANSIENT makes SQLite copy the text, so the bound strings need not outlive
            // the statement.
            sqlite3_bind_text(st, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, service.program.c_str(), static_cast<int>(service.program.size()),
                              SQLITE_TRANSIENT);
            int rc = sqlite3_step(st);
            sqlite3_finalize(st);
            // A second row with the same name breaks the primary key and is reported as
            // ERROR_ALREADY_EXISTS.
            if (rc == SQLITE_CONSTRAINT) throw Failure{ERROR_ALREADY_EXISTS};
            if (rc != SQLITE_DONE) throw Failure{ERROR_INVALID_DATA};
            Exec(db->raw, "COMMIT");
        } catch (...) {
            // Any failure, a failed COMMIT included, rolls back; the rethrow lets Guarded set the
            // error.
            sqlite3_exec(db->raw, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        return true;
    });
}

// A missing table and an unmatched name both report ERROR_SERVICE_DOES_NOT_EXIST.
bool RemoveService(const std::u16string& name) {
    return Guarded(false, [&] {
        const std::string utf8 = CheckedName(name);
        RequireAdministrator();
        auto db = OpenStore(true);
        if (!HasTable(db->raw)) throw Failure{ERROR_SERVICE_DOES_NOT_EXIST};
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db->raw, "DELETE FROM services WHERE name = ?1", -1, &st, nullptr) != SQLITE_OK)
            throw Failure{ERROR_INVALID_DATA};
        sqlite3_bind_text(st, 1, utf8.c_str(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
        int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw Failure{ERROR_INVALID_DATA};
        // SQLITE_DONE alone does not show a match; zero changed rows means no service had that
        // name.
        if (sqlite3_changes(db->raw) == 0) throw Failure{ERROR_SERVICE_DOES_NOT_EXIST};
        return true;
    });
}

} // namespace tlx::services

// Only the local manager is served: machine may be null, empty, "." or this computer's name, and
// database must be null.
extern "C" SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD) noexcept {
    return Guarded(static_cast<SC_HANDLE>(nullptr), [&] {
        if (database != nullptr) throw Failure{ERROR_INVALID_PARAMETER};
        if (machine != nullptr && machine[0] != 0) {
            std::u16string m(machine);
            // A leading "\\" is dropped, so "\\host" is compared as "host".
            if (m.rfind(u"\\\\", 0) == 0) m.erase(0, 2);
            WCHAR own[64];
            DWORD size = 64;
            if (!GetComputerNameW(own, &size)) throw Failure{RPC_S_SERVER_UNAVAILABLE};
            // The computer name is used exactly as returned, while only the caller's name is
            // upper-cased; for example, "myhost" becomes "MYHOST" before the comparison.
            std::u16string mine(own, size);
            auto upper = [](std::u16string s) {
                for (auto& c : s)
                    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
                return s;
            };
            if (m != u"." && upper(m) != mine) throw Failure{RPC_S_SERVER_UNAVAILABLE};
        }
        return reinterpret_cast<SC_HANDLE>(new ServiceHandleRecord{kManagerTag});
    });
}

// The service must exist at open time; the access mask is ignored.
extern "C" SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) noexcept {
    return Guarded(static_cast<SC_HANDLE>(nullptr), [&] {
        auto* m = reinterpret_cast<ServiceHandleRecord*>(manager);
        if (m == nullptr || m->tag != kManagerTag) throw Failure{ERROR_INVALID_HANDLE};
        if (name == nullptr) throw Failure{ERROR_INVALID_PARAMETER};
        if (!tlx::services::FindService(name)) throw Failure{ERROR_SERVICE_DOES_NOT_EXIST};
        return reinterpret_cast<SC_HANDLE>(new ServiceHandleRecord{kServiceTag});
    });
}

// Frees either kind of handle, clearing its tag first; anything else fails with
// ERROR_INVALID_HANDLE.
extern "C" BOOL CloseServiceHandle(SC_HANDLE handle) noexcept {
    auto* r = reinterpret_cast<ServiceHandleRecord*>(handle);
    if (r == nullptr || (r->tag != kManagerTag && r->tag != kServiceTag)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    r->tag = 0;
    delete r;
    return TRUE;
}
