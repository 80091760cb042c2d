// The printer store's database: where it lives, how it is opened and created, its schema, the
// identity of the user and the store's administrators; shared helpers of the spooler calls.
#include "spooler_internal.h"

#include "platform/spooler_testing.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tlx::spooler::detail {

namespace {

// Long enough for another process to finish a write (each commit is synced to disk).
constexpr int kBusyTimeoutMs = 15000;

// Every table of the store. Names of printers and values are TEXT with the default (binary)
// collation: they compare exactly, case included.
constexpr const char* kSchema = R"sql(
CREATE TABLE store_info (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE administrators (
    user TEXT PRIMARY KEY NOT NULL
) WITHOUT ROWID;
CREATE TABLE printers (
    name TEXT PRIMARY KEY NOT NULL,
    driver_directory TEXT NOT NULL,
    port TEXT NOT NULL,
    comment TEXT NOT NULL DEFAULT '',
    devmode BLOB,
    attributes INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE printer_data (
    printer TEXT NOT NULL REFERENCES printers(name) ON DELETE CASCADE,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (printer, name)
) WITHOUT ROWID;
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    printer TEXT NOT NULL REFERENCES printers(name) ON DELETE CASCADE,
    document TEXT NOT NULL,
    datatype TEXT NOT NULL,
    user TEXT NOT NULL,
    machine TEXT NOT NULL,
    status INTEGER NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    devmode BLOB,
    output_file TEXT,
    submitted INTEGER NOT NULL
);
CREATE INDEX jobs_by_printer ON jobs(printer, id);
)sql";

// What each later version of the schema adds, in order: entry i brings a store of version i + 1
// to version i + 2. A new store gets the first schema and then every step, so that stores made
// new and stores brought up to date are the same.
constexpr const char* kUpgrades[] = {
    // 2: each user's own default device mode of a printer (their printing preferences).
    R"sql(
CREATE TABLE user_devmodes (
    printer TEXT NOT NULL REFERENCES printers(name) ON DELETE CASCADE,
    user TEXT NOT NULL,
    devmode BLOB NOT NULL,
    PRIMARY KEY (printer, user)
) WITHOUT ROWID;
)sql",
};

// The schema version is one for the first schema plus one per upgrade step; with the single
// upgrade here it is 2, the value the store's user_version ends at.
constexpr int kSchemaVersion = 1 + static_cast<int>(std::size(kUpgrades));

// Creates the missing folders of `folder`, each private to the user (existing ones are left as
// they are).
void MakePrivateFolders(const std::string& folder) {
    // An empty folder (the parent of a bare file name) needs nothing created.
    if (folder.empty()) return;
    std::size_t pos = 0;
    // Each pass takes the prefix up to the next '/', searched from one past the last one so a
    // leading '/' is not a prefix of its own. For "/a/b" the prefixes are "/a" and then "/a/b",
    // after which find returns npos and the loop ends.
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        std::string prefix = folder.substr(0, pos);
        if (prefix.empty()) continue;
        // EEXIST is accepted, so folders that already exist, or that another process made
        // meanwhile, keep their permissions. The 0700 mode is still reduced by the umask.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) throw StoreError{ErrorFromErrno(errno)};
    }
}

// "/a/b" gives "/a", "/x" gives "/", and a bare "x" gives "", for which no folder is made.
std::string ParentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// HOME wins when set and non-empty; otherwise the account entry of the effective user. An empty
// result makes StorePath empty, and Open then fails with ERROR_PATH_NOT_FOUND.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

// Guards g_actingAs, which ActingUser reads and ActAsUserForTesting writes, possibly from
// different threads.
std::mutex g_actingLock;
// When set, it replaces the account lookup as the identity of the caller.
std::optional<std::string> g_actingAs;

} // namespace

// ELOOP is what O_NOFOLLOW gives for a symbolic link, so a linked store file reads as access
// denied. Any errno not listed becomes ERROR_WRITE_FAULT.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
    }
}

// ---- Text and device mode helpers ----

std::optional<std::string> ExactUtf8(std::u16string_view text) {
    // Rejects text that has no exact UTF-8 form: a high surrogate must be followed by a low one,
    // and a low surrogate may not stand alone. For u"\xD800A" the pair check fails and the result
    // is nullopt, not a lossy conversion.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return tlx::platform::ToUtf8(text);
}

std::u16string Utf16(std::string_view text) { return tlx::platform::ToUtf16(text); }

// Counts UTF-16 units up to the terminating zero; `text` must be non-null and terminated.
std::size_t WideLength(LPCWSTR text) {
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Both fields are read as 16-bit little-endian, so `record` must hold at least the bytes up to
// kDmDriverExtraOffset + 1. A dmSize below kPublicDevModeSize gives nullopt; otherwise the size is
// dmSize + extra, e.g. 220 + 16 = 236.
std::optional<std::size_t> DeclaredDevModeSize(const std::uint8_t* record) {
    std::size_t dmSize = record[kDmSizeOffset] | (record[kDmSizeOffset + 1] << 8);
    std::size_t extra = record[kDmDriverExtraOffset] | (record[kDmDriverExtraOffset + 1] << 8);
    if (dmSize < kPublicDevModeSize) return std::nullopt;
    return dmSize + extra;
}

// ---- Packing ----

std::size_t PackedBuffer::Add(std::vector<std::uint8_t> bytes, std::size_t align) {
    // Rounds the end up to `align`, which must not be zero. With end 10 and align 8: (10 + 7) / 8
    // * 8 = 16, the piece is placed at 16, and end becomes 16 + its size. Gap bytes are left
    // unwritten.
    end_ = (end_ + align - 1) / align * align;
    std::size_t at = end_;
    end_ += bytes.size();
    pieces_.emplace_back(at, std::move(bytes));
    return at;
}

// The vector has one unit more than the text and is zero-filled, so the terminator is included.
// Empty text still takes 2 bytes.
std::size_t PackedBuffer::Text(std::u16string_view text) {
    std::vector<std::uint8_t> bytes((text.size() + 1) * sizeof(char16_t), 0);
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
    return Add(std::move(bytes), alignof(char16_t));
}

// Each item gets its own zero and Text adds one more, which ends the list. For {"a","b"} that is
// a\0b\0\0, 5 units or 10 bytes. An empty list is a single zero, and an item holding a zero splits
// into two.
std::size_t PackedBuffer::TextList(const std::vector<std::u16string>& items) {
    std::u16string joined;
    for (const auto& item : items) {
        joined += item;
        joined += u'\0';
    }
    return Text(joined); // Text adds the final zero
}

std::size_t PackedBuffer::Bytes(std::span<const std::uint8_t> bytes) {
    return Add(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 8);
}

// `buffer` must hold at least end_ bytes. Empty pieces are skipped because their data pointer may
// be null.
void PackedBuffer::CopyInto(BYTE* buffer) const {
    for (const auto& [offset, bytes] : pieces_)
        if (!bytes.empty()) std::memcpy(buffer + offset, bytes.data(), bytes.size());
}

// The result is always true, and every failure is thrown. *needed is set before the size check, so
// a caller can retry with that size. A null buffer with a non-zero size is an invalid parameter. A
// null buffer with size 0, or any buffer smaller than `total`, gives ERROR_INSUFFICIENT_BUFFER.
bool FitsCallerBuffer(std::size_t total, const BYTE* buffer, DWORD size, DWORD* needed) {
    if (needed == nullptr) throw StoreError{ERROR_INVALID_PARAMETER};
    if (total > 0xFFFFFFFFu) throw StoreError{ERROR_NOT_ENOUGH_MEMORY};
    *needed = static_cast<DWORD>(total);
    if (buffer == nullptr || size < total) {
        if (buffer == nullptr && size != 0) throw StoreError{ERROR_INVALID_PARAMETER};
        throw StoreError{ERROR_INSUFFICIENT_BUFFER};
    }
    return true;
}

// ---- SQLite ----

DWORD ErrorFromSqlite(int code) {
    // Extended result codes keep their primary code in the low byte, so a code such as
    // SQLITE_IOERR_READ is reduced to SQLITE_IOERR before the switch.
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_CANTOPEN: return ERROR_PATH_NOT_FOUND;
    case SQLITE_FULL:
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE: return ERROR_INVALID_PARAMETER;
    default: return ERROR_INVALID_DATA; // damaged or foreign file
    }
}

// The connection is not used; every call throws.
void ThrowSqlite(sqlite3*, int code) { throw StoreError{ErrorFromSqlite(code)}; }

// A failed prepare is finalized here because the destructor does not run when the constructor
// throws.
Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        ThrowSqlite(db, rc);
    }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, std::string_view text) {
    // An empty view may have a null data pointer, which SQLite would bind as NULL; "" keeps it
    // empty text. SQLITE_TRANSIENT makes SQLite copy, so `text` need not outlive the statement.
    int rc = sqlite3_bind_text64(stmt_, index, text.empty() ? "" : text.data(), text.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
    return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> bytes) {
    // An empty value is a zero-length blob, not NULL.
    int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                           : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
    return *this;
}

Statement& Statement::BindNull(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
    return *this;
}

// Returns true while a row is ready and false at the end. Any other result throws, so nothing is
// returned on that path.
bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowSqlite(db_, rc);
}

// For statements without results: steps to the end and discards any rows.
void Statement::Run() {
    while (Step()) {
    }
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::Text(int column) const {
    // The text is fetched before its byte count, the order SQLite requires when it converts the
    // value. A NULL column reads as "", so use IsNull to tell NULL from empty.
    const auto* text = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

std::vector<std::uint8_t> Statement::Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    // NULL and zero-length blobs both give an empty vector.
    if (data == nullptr || n <= 0) return {};
    return std::vector<std::uint8_t>(data, data + n);
}

// With `create` false, a missing file or an uninitialized file gives nullptr rather than an error,
// and nothing is created. With `create` true, the folders and file are made and the schema is
// brought up to date.
std::unique_ptr<Database> Database::Open(const std::string& path, bool create) {
    if (path.empty()) throw StoreError{ERROR_PATH_NOT_FOUND};
    if (create) {
        MakePrivateFolders(ParentFolder(path));
        // Create the file ourselves so that it is private from the start; SQLite gives its
        // journal files the permissions of the database file.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            throw StoreError{ErrorFromErrno(errno)};
    } else {
        struct stat st {};
        // lstat counts a symbolic link as present, and SQLITE_OPEN_NOFOLLOW then refuses to open
        // it.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return nullptr;
            throw StoreError{ErrorFromErrno(errno)};
        }
    }

    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    // The wrapper takes the handle before rc is checked, so a failed open still closes the handle
    // SQLite hands back.
    std::unique_ptr<Database> db(new Database(raw, path));
    if (rc != SQLITE_OK) ThrowSqlite(raw, rc);
    // A busy store makes calls wait up to kBusyTimeoutMs instead of failing at once with
    // ERROR_BUSY.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    std::int64_t version = 0;
    {
        Statement st(raw, "PRAGMA user_version");
        if (st.Step()) version = st.Int(0);
    }
    // A user_version of 0 is treated like a missing file when not creating.
    if (version == 0 && !create) return nullptr; // being created by someone else, or not a store
    // A store of a newer schema is refused, not altered.
    if (version > kSchemaVersion) throw StoreError{ERROR_INVALID_DATA};

    {
        Statement st(raw, "PRAGMA journal_mode=WAL");
        // Any result other than "wal" means the journal mode could not be switched, and it is
        // reported as ERROR_BUSY.
        if (!st.Step() || st.Text(0) != "wal") throw StoreError{ERROR_BUSY};
    }
    db->Exec("PRAGMA synchronous=FULL");
    // Foreign keys are per connection and must be on for the ON DELETE CASCADE rules to remove a
    // printer's values, jobs and devmodes.
    db->Exec("PRAGMA foreign_keys=ON");
    if (version < kSchemaVersion) db->UpdateSchema();
    return db;
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(const char* sql) {
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(db_, rc);
}

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

// BEGIN IMMEDIATE takes the write lock before the version is read again, so when two processes
// create the store at once, the second sees the first one's version. Any throw rolls everything
// back through the Transaction destructor.
void Database::UpdateSchema() {
    Transaction tx(*this);
    std::int64_t version = 0;
    {
        Statement st(db_, "PRAGMA user_version");
        if (st.Step()) version = st.Int(0);
    }
    // Another process may have created or updated the store meanwhile.
    if (version > kSchemaVersion) throw StoreError{ERROR_INVALID_DATA};
    if (version == 0) {
        // The acting user is recorded as 'owner', and IsAdministrator counts the owner as an
        // administrator.
        Exec(kSchema);
        Statement owner(db_, "INSERT INTO store_info (key, value) VALUES ('owner', ?1)");
        owner.Bind(1, ActingUser()).Run();
        version = 1;
    }
    if (version < kSchemaVersion) {
        // Only tables are added: every printer, value and job of the older store stays as it was.
        for (std::int64_t v = version; v < kSchemaVersion; ++v) Exec(kUpgrades[v - 1]);
        // Written inside the transaction, so the new version commits together with its tables.
        Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }
    tx.Commit();
}

bool Database::IsAdministrator(const std::string& user) {
    // True when `user` is the owner or listed in administrators, by exact, case-sensitive
    // comparison.
    Statement st(db_, "SELECT 1 FROM store_info WHERE key = 'owner' AND value = ?1 "
                      "UNION ALL SELECT 1 FROM administrators WHERE user = ?1");
    st.Bind(1, user);
    return st.Step();
}

// IMMEDIATE takes the write lock at the start, waiting under the busy timeout, so a read followed
// by a write in the same transaction cannot be overtaken by another writer.
Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // The result is ignored so that a destructor never throws.
    if (!done_) sqlite3_exec(db_.Raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    // done_ is set only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
    db_.Exec("COMMIT");
    done_ = true;
}

// ---- Identity ----

std::string ActingUser() {
    {
        // A testing override, when set, replaces the account lookup.
        std::lock_guard guard(g_actingLock);
        if (g_actingAs) return *g_actingAs;
    }
    uid_t uid = geteuid();
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != 0)
        return found->pw_name;
    // No account entry: a name no account can have (':' separates fields of the account file).
    return "uid:" + std::to_string(uid);
}

} // namespace tlx::spooler::detail

namespace tlx::spooler {

using namespace detail;

// Order: TLX_STORE, then an absolute XDG_DATA_HOME, then the home folder; the result is empty when
// none is known.
std::string StorePath() {
    if (const char* store = std::getenv("TLX_STORE"); store != nullptr && store[0] != 0) return store;
    // A relative XDG_DATA_HOME is to be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/tlx/printers.db";
    std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + "/.local/share/tlx/printers.db";
}

std::string CurrentUser() { return ActingUser(); }

bool IsAdministrator(const std::string& user) {
    return Guarded(false, [&] {
        // Opens without creating, so an absent or uninitialized store has no administrators and
        // the answer is false.
        auto db = Database::Open(StorePath(), false);
        return db != nullptr && db->IsAdministrator(user);
    });
}

// Opening with `create` makes a missing store whose owner is the caller, so the first caller on a
// fresh store can add administrators.
bool AddAdministrator(const std::string& user) {
    return Guarded(false, [&] {
        if (user.empty() || user.find('\0') != std::string::npos) throw StoreError{ERROR_INVALID_PARAMETER};
        auto db = Database::Open(StorePath(), true);
        if (!db->IsAdministrator(ActingUser())) throw StoreError{ERROR_ACCESS_DENIED};
        // OR IGNORE makes adding an existing administrator succeed without change.
        Statement st(db->Raw(), "INSERT OR IGNORE INTO administrators (user) VALUES (?1)");
        st.Bind(1, user).Run();
        return true;
    });
}

} // namespace tlx::spooler

namespace tlx::spooler::testing {

// nullopt restores the lookup of the effective user's account.
void ActAsUserForTesting(std::optional<std::string> user) {
    std::lock_guard guard(detail::g_actingLock);
    detail::g_actingAs = std::move(user);
}

} // namespace tlx::spooler::testing
