// Each user's own default device mode of a printer (printer information level 9), and stores
// written before it existed.
#include "spooler_fixture.h"

#include <sqlite3.h>

#include <cstring>

using namespace spooltest;
using tlx::spooler::testing::ActAsUserForTesting;

namespace {

// Level 9 through `h`: the user's record, or nullopt when they have none. Checks the size
// contract on the way: the size query, and a record packed inside the caller's buffer.
std::optional<std::vector<std::uint8_t>> UserDefault(HANDLE h) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, 9, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(h, 9, buffer.data(), needed, &needed)) {
        ADD_FAILURE() << "level 9: error " << GetLastError();
        return std::nullopt;
    }
    EXPECT_EQ(needed, buffer.size());
    const auto* info = reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data());
    if (info->pDevMode == nullptr) {
        EXPECT_EQ(needed, sizeof(PRINTER_INFO_9W));
        return std::nullopt;
    }
    const auto* dm = static_cast<const BYTE*>(info->pDevMode);
    EXPECT_GE(dm, buffer.data() + sizeof(PRINTER_INFO_9W));
    EXPECT_LE(dm, buffer.data() + buffer.size());
    return std::vector<std::uint8_t>(dm, static_cast<const BYTE*>(buffer.data() + buffer.size()));
}

BOOL SetUserDefault(HANDLE h, const std::vector<std::uint8_t>* devMode) {
    PRINTER_INFO_9W info{devMode ? const_cast<std::uint8_t*>(devMode->data()) : nullptr};
    return SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&info), 0);
}

// The job's device mode as the store recorded it (GetJobW level 2).
std::vector<std::uint8_t> JobDevMode(HANDLE h, DWORD job, std::size_t bytes) {
    DWORD needed = 0;
    GetJobW(h, job, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (!GetJobW(h, job, 2, buffer.data(), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
    if (info->pDevMode == nullptr) return {};
    const auto* dm = static_cast<const BYTE*>(info->pDevMode);
    return std::vector<std::uint8_t>(dm, dm + bytes);
}

// Statements on the store file itself, as the previous release of the store or an administrator
// of the machine would run them. Returns the first column of the last row of the last statement.
std::string Sql(const fs::path& store, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        const char* rest = sql.c_str();
        while (*rest != 0) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, rest, -1, &st, &rest) != SQLITE_OK) {
                ADD_FAILURE() << sqlite3_errmsg(db) << " in " << rest;
                break;
            }
            if (st == nullptr) break; // only white space was left
            while (sqlite3_step(st) == SQLITE_ROW)
                result = sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
            sqlite3_finalize(st);
        }
    }
    sqlite3_close(db);
    return result;
}

} // namespace

TEST_F(StoreTest, EachUserHasTheirOwnDefault) {
    const auto printerDefault = DevMode(1384, 220, 1164, 1);
    AddPrinter(u"P", {}, printerDefault);
    const auto mine = DevMode(1384, 220, 1164, 10);
    const auto theirs = DevMode(1384, 220, 1164, 20);

    Printer admin = Open(u"P"); // the store's owner, administering
    ActAsUserForTesting("visitor");
    Printer visitor = Open(u"P", PRINTER_ACCESS_USE);
    ActAsUserForTesting("stranger");
    Printer stranger = Open(u"P", std::nullopt);
    ActAsUserForTesting(std::nullopt);

    for (HANDLE h : {admin.get(), visitor.get(), stranger.get()}) EXPECT_FALSE(UserDefault(h));
    ASSERT_TRUE(SetUserDefault(admin.get(), &mine)) << GetLastError();
    ASSERT_TRUE(SetUserDefault(visitor.get(), &theirs)) << GetLastError(); // a use handle suffices
    EXPECT_EQ(UserDefault(admin.get()), mine);
    EXPECT_EQ(UserDefault(visitor.get()), theirs);
    EXPECT_FALSE(UserDefault(stranger.get()));
    // A new handle of the same user finds it (the identity is the user's, not the handle's), and
    // the printer's own default is untouched.
    ActAsUserForTesting("visitor");
    EXPECT_EQ(UserDefault(Open(u"P", PRINTER_ACCESS_USE).get()), theirs);
    ActAsUserForTesting(std::nullopt);
    EXPECT_EQ(tlx::spooler::FindPrinter(u"P")->devMode, printerDefault);

    // Replacing and deleting touch only the caller's own record.
    ASSERT_TRUE(SetUserDefault(visitor.get(), &printerDefault));
    EXPECT_EQ(UserDefault(visitor.get()), printerDefault);
    EXPECT_EQ(UserDefault(admin.get()), mine);
    ASSERT_TRUE(SetUserDefault(visitor.get(), nullptr));
    EXPECT_FALSE(UserDefault(visitor.get()));
    EXPECT_EQ(UserDefault(admin.get()), mine);
    EXPECT_TRUE(SetUserDefault(stranger.get(), nullptr)); // deleting what is not there is no error

    // A job opened without a device mode records its user's own default, else the printer's.
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    DWORD adminJob = StartDocPrinterW(admin.get(), 1, &doc);
    DWORD strangerJob = StartDocPrinterW(stranger.get(), 1, &doc);
    ASSERT_NE(adminJob, 0u);
    ASSERT_NE(strangerJob, 0u);
    EXPECT_EQ(JobDevMode(admin.get(), adminJob, 1384), mine);
    EXPECT_EQ(JobDevMode(admin.get(), strangerJob, 1384), printerDefault);
    // ... and a device mode given to OpenPrinterW still comes first.
    const auto given = DevMode(1384, 220, 1164, 30);
    PRINTER_DEFAULTSW withDevMode{nullptr, const_cast<std::uint8_t*>(given.data()), PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h, &withDevMode));
    Printer withJobDevMode(h);
    DWORD givenJob = StartDocPrinterW(h, 1, &doc);
    ASSERT_NE(givenJob, 0u);
    EXPECT_EQ(JobDevMode(h, givenJob, 1384), given);
}

TEST_F(StoreTest, UserDefaultTakesWhatTheRecordDeclares) {
    AddPrinter(u"P");
    Printer p = Open(u"P", PRINTER_ACCESS_USE);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        std::vector<std::uint8_t> stored; // empty: refused, the earlier record stays
    } cases[] = {
        {"followed by more bytes", DevMode(2000, 220, 1164, 3), {}},
        {"exactly as long as declared", DevMode(236, 220, 16, 4), DevMode(236, 220, 16, 4)},
        {"public part only", DevMode(220, 220, 0, 5), DevMode(220, 220, 0, 5)},
        {"public part below 220", DevMode(1384, 219, 1165, 6), {}},
        {"no public part", DevMode(1384, 0, 1384, 7), {}},
    };
    cases[0].stored.assign(cases[0].record.begin(), cases[0].record.begin() + 1384);
    auto earlier = DevMode(1384, 220, 1164, 99);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetUserDefault(p.get(), &earlier));
        BOOL ok = SetUserDefault(p.get(), &c.record);
        EXPECT_EQ(ok != FALSE, !c.stored.empty());
        if (!ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        EXPECT_EQ(UserDefault(p.get()), c.stored.empty() ? earlier : c.stored);
    }

    // A short buffer gets nothing.
    DWORD needed = 0;
    GetPrinterW(p.get(), 9, nullptr, 0, &needed);
    ASSERT_GT(needed, sizeof(PRINTER_INFO_9W) + 220);
    std::vector<BYTE> buffer(needed, 0xEE);
    EXPECT_FALSE(GetPrinterW(p.get(), 9, buffer.data(), needed - 1, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer, std::vector<BYTE>(buffer.size(), 0xEE));

    // Other levels and commands are refused.
    PRINTER_INFO_9W info{earlier.data()};
    EXPECT_FALSE(SetPrinterW(p.get(), 9, reinterpret_cast<BYTE*>(&info), 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetPrinterW(p.get(), 9, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (DWORD level : {1u, 8u, 10u}) {
        EXPECT_FALSE(GetPrinterW(p.get(), level, buffer.data(), static_cast<DWORD>(buffer.size()), &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL) << level;
        EXPECT_FALSE(SetPrinterW(p.get(), level, reinterpret_cast<BYTE*>(&info), 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL) << level;
    }
}

TEST_F(StoreTest, RemovingAPrinterRemovesItsUserDefaults) {
    AddPrinter(u"P");
    AddPrinter(u"Q");
    const auto record = DevMode(1384, 220, 1164, 40);
    Printer p = Open(u"P");
    Printer q = Open(u"Q");
    ASSERT_TRUE(SetUserDefault(p.get(), &record));
    ASSERT_TRUE(SetUserDefault(q.get(), &record));
    ActAsUserForTesting("visitor");
    ASSERT_TRUE(SetUserDefault(Open(u"P", PRINTER_ACCESS_USE).get(), &record));
    ActAsUserForTesting(std::nullopt);
    ASSERT_EQ(Sql(store_, "SELECT count(*) FROM user_devmodes WHERE printer = 'P'"), "2");

    ASSERT_TRUE(tlx::spooler::RemovePrinter(u"P"));
    EXPECT_EQ(Sql(store_, "SELECT count(*) FROM user_devmodes WHERE printer = 'P'"), "0");
    // The handle left open on the removed printer can neither read nor write one.
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(p.get(), 9, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(SetUserDefault(p.get(), &record));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

    // A printer of the same name starts without any; the other printer keeps its own.
    AddPrinter(u"P");
    EXPECT_FALSE(UserDefault(Open(u"P").get()));
    ActAsUserForTesting("visitor");
    EXPECT_FALSE(UserDefault(Open(u"P", PRINTER_ACCESS_USE).get()));
    ActAsUserForTesting(std::nullopt);
    EXPECT_EQ(UserDefault(q.get()), record);
}

// A store as the first release of the schema wrote it: brought up to date in place when it is
// next opened, every printer, value, job and administrator kept.
TEST_F(StoreTest, VersionOneStoreIsUpgradedInPlace) {
    const auto devMode = DevMode(1384, 220, 1164, 60);
    std::string hex;
    for (auto b : devMode) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    const std::string port = FilePort();
    const std::string driver = (dir_ / "driver").string();
    Sql(store_, R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE store_info (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE administrators (user TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID;
CREATE TABLE printers (name TEXT PRIMARY KEY NOT NULL, driver_directory TEXT NOT NULL, port TEXT NOT NULL,
  comment TEXT NOT NULL DEFAULT '', devmode BLOB, attributes INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE printer_data (printer TEXT NOT NULL REFERENCES printers(name) ON DELETE CASCADE,
  name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY (printer, name)) WITHOUT ROWID;
CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT,
  printer TEXT NOT NULL REFERENCES printers(name) ON DELETE CASCADE, document TEXT NOT NULL,
  datatype TEXT NOT NULL, user TEXT NOT NULL, machine TEXT NOT NULL, status INTEGER NOT NULL,
  size INTEGER NOT NULL DEFAULT 0, devmode BLOB, output_file TEXT, submitted INTEGER NOT NULL);
CREATE INDEX jobs_by_printer ON jobs(printer, id);
INSERT INTO store_info VALUES ('owner', ')sql" + tlx::spooler::CurrentUser() + R"sql(');
INSERT INTO administrators VALUES ('helper');
INSERT INTO printers VALUES ('Dock 4', ')sql" + driver + "', '" + port + R"sql(', 'by the door', X')sql" + hex +
                          R"sql(', 72);
INSERT INTO printers VALUES ('Plain', '/opt/driver', 'FILE:', '', NULL, 64);
INSERT INTO printer_data VALUES ('Dock 4', 'APUI_PAPERNUM', 4, X'0D000000');
INSERT INTO printer_data VALUES ('Dock 4', 'APUI_DRVHELPNAME', 1, X'41004200000000');
INSERT INTO printer_data VALUES ('Dock 4', 'APUI_ENTRYSET', 3, X'00010203');
INSERT INTO printer_data VALUES ('Plain', 'APUI_PAPERNUM', 4, X'02000000');
INSERT INTO jobs (printer, document, datatype, user, machine, status, size, submitted)
  VALUES ('Dock 4', 'label.pdf', 'RAW', 'someone', 'here', 128, 4096, 1700000000);
PRAGMA user_version = 1;
)sql");
    ASSERT_EQ(Sql(store_, "PRAGMA user_version"), "1");

    // Listing the printers is the first use: it brings the store up to date.
    auto printers = tlx::spooler::ListPrinters();
    EXPECT_EQ(Sql(store_, "PRAGMA user_version"), "2");
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].name, u"Dock 4");
    EXPECT_EQ(printers[0].driverDirectory, driver);
    EXPECT_EQ(printers[0].port, tlx::platform::ToUtf16(port));
    EXPECT_EQ(printers[0].devMode, devMode);
    EXPECT_EQ(printers[0].attributes, 72u);
    EXPECT_EQ(printers[1].name, u"Plain");
    EXPECT_TRUE(printers[1].devMode.empty());
    EXPECT_EQ(Sql(store_, "SELECT comment FROM printers WHERE name = 'Dock 4'"), "by the door");

    Printer dock = Open(u"Dock 4");
    using Value = std::pair<DWORD, std::vector<std::uint8_t>>;
    EXPECT_EQ(GetValue(dock.get(), u"APUI_PAPERNUM"), Value(REG_DWORD, {13, 0, 0, 0}));
    EXPECT_EQ(GetValue(dock.get(), u"APUI_DRVHELPNAME"), Value(REG_SZ, {'A', 0, 'B', 0, 0, 0, 0}));
    EXPECT_EQ(GetValue(dock.get(), u"APUI_ENTRYSET"), Value(REG_BINARY, {0, 1, 2, 3}));
    EXPECT_EQ(GetValue(Open(u"Plain").get(), u"APUI_PAPERNUM"), Value(REG_DWORD, {2, 0, 0, 0}));
    auto jobs = tlx::spooler::ListJobs(u"Dock 4");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].document, u"label.pdf");
    EXPECT_EQ(jobs[0].bytes, 4096u);
    EXPECT_TRUE(tlx::spooler::IsAdministrator(tlx::spooler::CurrentUser()));
    EXPECT_TRUE(tlx::spooler::IsAdministrator("helper"));

    // The new table works, and the next job number follows the old ones.
    const auto mine = DevMode(1384, 220, 1164, 70);
    ASSERT_TRUE(SetUserDefault(dock.get(), &mine));
    EXPECT_EQ(UserDefault(dock.get()), mine);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    EXPECT_EQ(StartDocPrinterW(dock.get(), 1, &doc), 2u);
}

TEST_F(StoreTest, NewerStoreIsRefusedUntouched) {
    AddPrinter(u"P");
    Sql(store_, "PRAGMA user_version = 3");
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(u"P", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_TRUE(tlx::spooler::ListPrinters().empty());
    EXPECT_EQ(Sql(store_, "PRAGMA user_version"), "3");
    EXPECT_EQ(Sql(store_, "SELECT count(*) FROM printers"), "1");
}
