/*
 * Helpers for the store tests. SetUp gives each test a fresh temporary folder, points TLX_STORE at
 * printers.db inside it, and clears the acting-user and write-limit overrides; TearDown clears
 * them again and removes the folder. Printers are added and opened through the spooler API, and
 * values are read with the two-call protocol: first the size, then the bytes.
 */
#include "spooler_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace spooltest {

std::vector<std::uint8_t> DevMode(std::size_t total, std::uint16_t dmSize, std::uint16_t dmDriverExtra,
                                  std::uint8_t seed) {
    std::vector<std::uint8_t> record(total);
    // Filler pattern seed + 7 * i, truncated to a byte.
    for (std::size_t i = 0; i < total; ++i) record[i] = static_cast<std::uint8_t>(seed + i * 7);
    // dmSize and dmDriverExtra overwrite bytes 68 to 71 in little-endian order, so `total` must be
    // at least 72.
    record[68] = static_cast<std::uint8_t>(dmSize);
    record[69] = static_cast<std::uint8_t>(dmSize >> 8);
    record[70] = static_cast<std::uint8_t>(dmDriverExtra);
    record[71] = static_cast<std::uint8_t>(dmDriverExtra >> 8);
    return record;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::uint32_t Mode(const fs::path& path) {
    struct stat st {};
    // 0xFFFFFFFF is above any value of the 07777 permission bits, so a missing path cannot be
    // mistaken for a mode.
    if (::lstat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_mode & 07777;
}

void StoreTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "tlx-spooler-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the name of the new folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    store_ = dir_ / "printers.db";
    ::setenv("TLX_STORE", store_.c_str(), 1);
    tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
    tlx::spooler::LimitWritesForTesting(std::nullopt);
}

void StoreTest::TearDown() {
    tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
    tlx::spooler::LimitWritesForTesting(std::nullopt);
    ::unsetenv("TLX_STORE");
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing.
    fs::remove_all(dir_, ec);
}

void StoreTest::AddPrinter(const std::u16string& name, const std::string& port, std::vector<std::uint8_t> devMode,
                           DWORD attributes) {
    tlx::spooler::PrinterRecord record;
    record.name = name;
    record.driverDirectory = (dir_ / "driver").string();
    // An empty port means the test folder's file port.
    record.port = tlx::platform::ToUtf16(port.empty() ? FilePort() : port);
    record.devMode = std::move(devMode);
    record.attributes = attributes;
    ASSERT_TRUE(tlx::spooler::AddPrinter(record)) << "error " << GetLastError();
}

Printer StoreTest::Open(const std::u16string& name, std::optional<DWORD> access) {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access.value_or(0)};
    // Without `access`, no defaults are passed.
    BOOL ok = OpenPrinterW(name.c_str(), &h, access ? &defaults : nullptr);
    EXPECT_TRUE(ok) << "error " << GetLastError();
    // A failed open yields an empty Printer.
    return Printer(ok ? h : nullptr);
}

void StoreTest::SetValue(HANDLE printer, const std::u16string& name, DWORD type,
                         const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(SetPrinterDataW(printer, name.c_str(), type, bytes.data(), static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

std::optional<std::pair<DWORD, std::vector<std::uint8_t>>> StoreTest::GetValue(HANDLE printer,
                                                                              const std::u16string& name) {
    DWORD type = 0, needed = 0;
    // The first call only sizes: a missing value gives nullopt, and a zero-length value skips the
    // second call.
    DWORD rc = GetPrinterDataW(printer, name.c_str(), &type, nullptr, 0, &needed);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    std::vector<std::uint8_t> bytes(needed);
    if (needed > 0) rc = GetPrinterDataW(printer, name.c_str(), &type, bytes.data(), needed, &needed);
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return std::make_pair(type, bytes);
}

} // namespace spooltest
