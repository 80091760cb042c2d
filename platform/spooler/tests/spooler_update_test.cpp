// One read-change-write of printer data in a single store transaction: concurrent writers that
// each read a list, add to it and write it back lose nothing.
#include "spooler_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace spooltest {
namespace {

using tlx::spooler::DataValues;

// Reads a four-byte value in host byte order; any other length, such as a missing or one-byte
// value, gives 0.
std::uint32_t Number(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t v = 0;
    if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
    return v;
}
// Gives the four host-order bytes that Number reads back, so Bytes(7) followed by Number gives 7
// again.
std::vector<std::uint8_t> Bytes(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Appends `entry` to the list LIST (one byte per entry) and stores the new count in COUNT.
DWORD Append(HANDLE h, std::uint8_t entry) {
    // The change gets the current LIST and COUNT in the order named; returning true asks the store
    // to write both, and the list is empty when LIST does not exist yet.
    return tlx::spooler::UpdatePrinterData(h, {u"LIST", u"COUNT"}, [&](DataValues& v) {
        std::vector<std::uint8_t> list = v[0] ? v[0]->bytes : std::vector<std::uint8_t>{};
        list.push_back(entry);
        v[0] = tlx::spooler::DataValue{REG_BINARY, list};
        // COUNT is taken from the list just built, so the two values can only agree if nothing
        // else wrote in between; the third append to an empty list stores three bytes and COUNT 3.
        v[1] = tlx::spooler::DataValue{REG_DWORD, Bytes(static_cast<std::uint32_t>(list.size()))};
        return true;
    });
}

// Four writers each append their own index 25 times, so the list must end with 100 bytes, 25 of
// each index, and COUNT 100.
TEST_F(StoreTest, UpdatesOfAListFromManyWritersLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kEntries = 25;
    auto write = [](int writer) {
        HANDLE h = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        // A writer that cannot open the printer reports all 25 appends as failed.
        if (!OpenPrinterW(u"P", &h, &all)) return kEntries;
        int failures = 0;
        for (int i = 0; i < kEntries; ++i)
            if (Append(h, static_cast<std::uint8_t>(writer)) != ERROR_SUCCESS) ++failures;
        ClosePrinter(h);
        return failures;
    };
    auto check = [&] {
        Printer p = Open(u"P", PRINTER_ACCESS_USE);
        auto list = GetValue(p.get(), u"LIST");
        auto count = GetValue(p.get(), u"COUNT");
        ASSERT_TRUE(list && count);
        EXPECT_EQ(list->second.size(), std::size_t{kWriters * kEntries});
        EXPECT_EQ(Number(count->second), std::uint32_t{kWriters * kEntries});
        for (int w = 0; w < kWriters; ++w)
            EXPECT_EQ(std::count(list->second.begin(), list->second.end(), w), kEntries) << w;
    };

    AddPrinter(u"P");
    {
        SCOPED_TRACE("processes");
        std::vector<pid_t> children;
        for (int w = 0; w < kWriters; ++w) {
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child exits 0 only when every append succeeded; _exit skips the exit handlers
            // the child inherited from the test process.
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
    // Removing and adding the printer again clears LIST and COUNT, so the thread run starts from
    // nothing and check() expects the same 100 entries.
    ASSERT_TRUE(tlx::spooler::RemovePrinter(u"P"));
    AddPrinter(u"P");
    {
        SCOPED_TRACE("threads");
        std::vector<int> failures(kWriters);
        std::vector<std::thread> threads;
        // w is captured by value so each thread has its own index, and each thread writes only its
        // own element of failures.
        for (int w = 0; w < kWriters; ++w) threads.emplace_back([&, w] { failures[w] = write(w); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
        check();
    }
}

TEST_F(StoreTest, AnUpdateThatDeclinesOrMayNotWriteStoresNothing) {
    AddPrinter(u"P");
    Printer admin = Open(u"P");
    SetValue(admin.get(), u"COUNT", REG_DWORD, Bytes(7));
    // The change sees the stored values and declines.
    std::uint32_t seen = 0;
    // The change reads COUNT as 7, sees that MISSING is absent, then returns false after setting
    // 8; the call must give ERROR_CANCELLED and keep 7.
    EXPECT_EQ(tlx::spooler::UpdatePrinterData(admin.get(), {u"COUNT", u"MISSING"}, [&](DataValues& v) {
                  seen = v[0] ? Number(v[0]->bytes) : 0;
                  EXPECT_FALSE(v[1].has_value());
                  v[0] = tlx::spooler::DataValue{REG_DWORD, Bytes(8)};
                  return false;
              }),
              ERROR_CANCELLED);
    EXPECT_EQ(seen, 7u);
    EXPECT_EQ(Number(GetValue(admin.get(), u"COUNT")->second), 7u);
    // A handle opened for use may read but not change.
    Printer use = Open(u"P", PRINTER_ACCESS_USE);
    // Append through a use-only handle is refused, and LIST still does not exist afterwards.
    EXPECT_EQ(Append(use.get(), 1), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(GetValue(admin.get(), u"LIST"));
    // A value of the wrong size for its type is refused and nothing of the update is kept.
    EXPECT_EQ(tlx::spooler::UpdatePrinterData(admin.get(), {u"LIST", u"COUNT"}, [](DataValues& v) {
                  v[0] = tlx::spooler::DataValue{REG_BINARY, {1, 2}};
                  // One byte for a REG_DWORD is refused, and the well-formed LIST change in the
                  // same update is dropped with it.
                  v[1] = tlx::spooler::DataValue{REG_DWORD, {1}};
                  return true;
              }),
              ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetValue(admin.get(), u"LIST"));
    EXPECT_EQ(Number(GetValue(admin.get(), u"COUNT")->second), 7u);
}

} // namespace
} // namespace spooltest
