// The store itself: where it lives, how it is created, who administers it, and concurrent writers.
#include "spooler_fixture.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace spooltest;
using tlx::spooler::testing::ActAsUserForTesting;

namespace {

// Runs `sql` on the store file directly, as an administrator of the machine could.
std::string Sql(const fs::path& store, const std::string& sql) {
    // Opens an existing file read-write without creating it, so a missing store yields an empty
    // result. The 10 second busy timeout waits out the library's own locks. Only the first column
    // of the first row is returned as text, or an empty string otherwise; finalize and close also
    // accept null.
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr)
                result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

// Sets or unsets an environment variable for one scope (a null value unsets it) and restores the
// earlier value or absence when destroyed. name_ is kept as a pointer, so the caller's string must
// outlive the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// Precedence: TLX_STORE when non-empty, then an absolute XDG_DATA_HOME joined with
// tlx/printers.db, then HOME joined with .local/share/tlx/printers.db.
TEST(StorePath, TlxStoreThenDataHomeThenHome) {
    struct Case {
        const char* store;
        const char* dataHome;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/s/p.db", "/x", "/h", "/s/p.db"},
        {"", "/x", "/h", "/x/tlx/printers.db"},            // an empty TLX_STORE counts as unset
        {nullptr, "/x", "/h", "/x/tlx/printers.db"},
        {nullptr, "relative", "/h", "/h/.local/share/tlx/printers.db"}, // relative data home ignored
        {nullptr, nullptr, "/h", "/h/.local/share/tlx/printers.db"},
    };
    for (const auto& c : cases) {
        // The three objects are destroyed at the end of each iteration, restoring the environment
        // before the next case.
        ScopedEnv store("TLX_STORE", c.store), data("XDG_DATA_HOME", c.dataHome), home("HOME", c.home);
        EXPECT_EQ(tlx::spooler::StorePath(), c.expected) << (c.store ? c.store : "-") << " " << (c.dataHome ? c.dataHome : "-");
    }
}

TEST_F(StoreTest, CreatedPrivateInWalModeWithItsCreatorAsOwner) {
    fs::path nested = dir_ / "a" / "b" / "printers.db";
    // The store lies two directories deep, and neither directory exists yet.
    ScopedEnv store("TLX_STORE", nested.c_str());
    // Nothing is created by reading an absent store.
    EXPECT_TRUE(tlx::spooler::ListPrinters().empty());
    EXPECT_FALSE(fs::exists(dir_ / "a"));

    mode_t old = ::umask(0); // the store must not depend on the user's mask
    AddPrinter(u"P");
    ::umask(old);

    // Each created directory is 0700 and the file 0600, even though the mask was 0.
    EXPECT_EQ(Mode(dir_ / "a"), 0700u);
    EXPECT_EQ(Mode(dir_ / "a" / "b"), 0700u);
    EXPECT_EQ(Mode(nested), 0600u);
    EXPECT_EQ(Sql(nested, "PRAGMA journal_mode"), "wal");
    // The creator is written as owner and counts as an administrator.
    EXPECT_EQ(Sql(nested, "SELECT value FROM store_info WHERE key = 'owner'"), tlx::spooler::CurrentUser());
    EXPECT_TRUE(tlx::spooler::IsAdministrator(tlx::spooler::CurrentUser()));
    EXPECT_FALSE(tlx::spooler::IsAdministrator("nobody-at-all"));
    // The journal of a write has the store's permissions too.
    {
        Printer p = Open(u"P");
        SetValue(p.get(), u"V", REG_DWORD, {1, 0, 0, 0});
        // The write-ahead file created by this write must also be 0600.
        EXPECT_EQ(Mode(fs::path(nested.string() + "-wal")), 0600u);
    }
}

TEST_F(StoreTest, IdentityIsTheProcessAccount) {
    AddPrinter(u"P");
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    // CurrentUser must be the account name of the effective user ID, looked up independently here.
    ASSERT_EQ(getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(tlx::spooler::CurrentUser(), found->pw_name);

    // Hand the store to another owner behind the library's back: this process loses its rights.
    Sql(store_, "UPDATE store_info SET value = 'someone-else' WHERE key = 'owner'");
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // Without ownership, administering access is refused, but use access still opens, and adding
    // an administrator fails with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(OpenPrinterW(u"P", &h, &all));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Open(u"P", PRINTER_ACCESS_USE));
    EXPECT_FALSE(tlx::spooler::AddAdministrator(tlx::spooler::CurrentUser()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(StoreTest, AdministerAccessOnlyForAdministrators) {
    AddPrinter(u"P");
    // The value 7 lets every handle below prove that reading works.
    SetValue(Open(u"P").get(), u"V", REG_DWORD, {7, 0, 0, 0});
    ASSERT_TRUE(tlx::spooler::AddAdministrator("helper"));

    struct Case {
        const char* user; // nullptr: the store's owner
        std::optional<DWORD> access;
        bool opens;
        bool writes;
    } cases[] = {
        {nullptr, PRINTER_ALL_ACCESS, true, true},
        {nullptr, PRINTER_ACCESS_ADMINISTER, true, true},
        {nullptr, PRINTER_ACCESS_USE, true, false},
        {nullptr, std::nullopt, true, false},
        {"helper", PRINTER_ALL_ACCESS, true, true},
        {"helper", PRINTER_ACCESS_USE, true, false},
        {"visitor", PRINTER_ALL_ACCESS, false, false},
        {"visitor", PRINTER_ACCESS_ADMINISTER, false, false},
        {"visitor", PRINTER_ACCESS_USE, true, false},
        {"visitor", 0, true, false},
        {"visitor", std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "owner") + " access " + std::to_string(c.access.value_or(99)));
        // nullopt makes the process act as itself, the store's owner.
        ActAsUserForTesting(c.user ? std::optional<std::string>(c.user) : std::nullopt);
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, c.access.value_or(0)};
        BOOL ok = OpenPrinterW(u"P", &h, c.access ? &defaults : nullptr);
        ASSERT_EQ(ok != FALSE, c.opens);
        if (!ok) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_EQ(h, nullptr);
            continue;
        }
        Printer p(h);
        // Reading works with any handle; writing needs an administering one.
        DWORD value = 0, type = 0, needed = 0;
        EXPECT_EQ(GetPrinterDataW(h, u"V", &type, reinterpret_cast<BYTE*>(&value), 4, &needed), ERROR_SUCCESS);
        EXPECT_EQ(value, 7u);
        DWORD expected = c.writes ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        EXPECT_EQ(SetPrinterDataW(h, u"W", REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), expected);
        EXPECT_EQ(DeletePrinterDataW(h, u"W"), c.writes ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        std::vector<BYTE> info(4096);
        // The 4096 bytes are taken to be enough for this printer's level 2 data, which is then
        // written back unchanged.
        EXPECT_TRUE(GetPrinterW(h, 2, info.data(), 4096, &needed));
        EXPECT_EQ(SetPrinterW(h, 2, info.data(), 0) != FALSE, c.writes);
        if (!c.writes) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
}

TEST_F(StoreTest, OnlyAdministratorsManageTheStore) {
    AddPrinter(u"P");
    ActAsUserForTesting("visitor");
    tlx::spooler::PrinterRecord record{u"Q", "/d", u"FILE:", {}, PRINTER_ATTRIBUTE_LOCAL};
    // A visitor may not add or remove printers or administrators, and its refused self-promotion
    // leaves it a non-administrator.
    EXPECT_FALSE(tlx::spooler::AddPrinter(record));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(tlx::spooler::RemovePrinter(u"P"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(tlx::spooler::AddAdministrator("visitor"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(tlx::spooler::IsAdministrator("visitor"));

    // An administrator added by the owner may add printers and administrators in turn.
    ActAsUserForTesting(std::nullopt);
    // Rights pass down a chain: the owner adds helper, helper adds Q and visitor, and visitor then
    // removes Q.
    ASSERT_TRUE(tlx::spooler::AddAdministrator("helper"));
    ActAsUserForTesting("helper");
    EXPECT_TRUE(tlx::spooler::AddPrinter(record));
    EXPECT_TRUE(tlx::spooler::AddAdministrator("visitor"));
    ActAsUserForTesting("visitor");
    EXPECT_TRUE(tlx::spooler::RemovePrinter(u"Q"));
    ASSERT_EQ(tlx::spooler::ListPrinters().size(), 1u);
}

TEST_F(StoreTest, NamesAreDataNotSql) {
    // The name is stored and found as plain text, leaving the printers table intact.
    const std::u16string hostile = u"x'); DROP TABLE printers; --";
    AddPrinter(hostile);
    AddPrinter(u"Other");
    Printer p = Open(hostile);
    Printer other = Open(u"Other");
    // The names include two that differ only in case, a quote, placeholder-like and format
    // characters, and non-ASCII characters including one outside the basic plane. Value i is i+1
    // bytes of i, so each reads back distinguishable.
    const std::u16string names[] = {u"APUI_A", u"apui_a", u"it's", u"?1", u"%s\"", u"a\u00e9\U0001F5A8"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        SetValue(p.get(), names[i], REG_BINARY, std::vector<std::uint8_t>(i + 1, static_cast<std::uint8_t>(i)));
    // Names differing only in case are two values; each reads back as written.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto value = GetValue(p.get(), names[i]);
        ASSERT_TRUE(value) << i;
        EXPECT_EQ(value->second, std::vector<std::uint8_t>(i + 1, static_cast<std::uint8_t>(i)));
        EXPECT_FALSE(GetValue(other.get(), names[i]));
    }
    // A third spelling of the case pair finds neither value.
    EXPECT_FALSE(GetValue(p.get(), u"Apui_A"));
    EXPECT_EQ(tlx::spooler::ListPrinters().size(), 2u);
    ASSERT_TRUE(tlx::spooler::FindPrinter(hostile));

    // A lone high surrogate cannot be stored as a name and is refused with
    // ERROR_INVALID_PARAMETER.
    const std::u16string lone(1, char16_t{0xD800});
    EXPECT_EQ(SetPrinterDataW(p.get(), lone.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4),
              ERROR_INVALID_PARAMETER);
}

// Many writers of one printer at once, each with a connection of its own: every value arrives.
TEST_F(StoreTest, ConcurrentWritersLoseNoValue) {
    constexpr int kWriters = 4;
    constexpr int kValues = 120;
    auto name = [](int writer, int i) {
        return tlx::platform::ToUtf16("W" + std::to_string(writer) + "_" + std::to_string(i));
    };
    auto write = [&](int writer) {
        int failures = 0;
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        // A writer that cannot open reports all of its values as failed.
        if (!OpenPrinterW(u"P", &h, &all)) return kValues;
        for (int i = 0; i < kValues; ++i) {
            // The value is unique per writer and index: writer 2, index 5 gives 200005.
            std::uint32_t v = static_cast<std::uint32_t>(writer * 100000 + i);
            if (SetPrinterDataW(h, name(writer, i).c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
                ERROR_SUCCESS)
                ++failures;
        }
        ClosePrinter(h);
        return failures;
    };
    auto check = [&] {
        Printer p = Open(u"P", PRINTER_ACCESS_USE);
        for (int w = 0; w < kWriters; ++w)
            for (int i = 0; i < kValues; ++i) {
                auto value = GetValue(p.get(), name(w, i));
                ASSERT_TRUE(value) << w << " " << i;
                std::uint32_t v = 0;
                std::memcpy(&v, value->second.data(), 4);
                EXPECT_EQ(v, static_cast<std::uint32_t>(w * 100000 + i));
            }
    };

    AddPrinter(u"P");
    {
        SCOPED_TRACE("processes");
        // Fork while this process holds no connection to the store.
        std::vector<pid_t> children;
        for (int w = 0; w < kWriters; ++w) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child reports through its exit status, 0 only when every write succeeded, and
            // uses _exit to skip the parent's teardown.
            if (pid == 0) ::_exit(write(w) == 0 ? 0 : 1);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        check();
    }
    // Removing and re-adding P clears the process round's values, so the thread round starts
    // empty.
    ASSERT_TRUE(tlx::spooler::RemovePrinter(u"P"));
    AddPrinter(u"P");
    {
        SCOPED_TRACE("threads");
        std::vector<int> failures(kWriters);
        std::vector<std::thread> threads;
        // w is captured by value so each thread keeps its own writer number while the loop moves
        // on.
        for (int w = 0; w < kWriters; ++w) threads.emplace_back([&, w] { failures[w] = write(w); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
        check();
    }
}
