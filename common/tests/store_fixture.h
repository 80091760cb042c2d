// A private printer store with one printer of this driver, for tests of the settings model and
// the interface driver. Each test process gets its own store file.
#pragma once

#include "common/bytes.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tlxtest {

// Returns the TLX_DRIVER_DIR environment variable when it is set, otherwise the build's
// TLX_DEFAULT_DRIVER_DIR.
inline std::string TestDriverDir() {
    if (const char* env = std::getenv("TLX_DRIVER_DIR")) return env;
    return TLX_DEFAULT_DRIVER_DIR;
}

class StoreFixture : public ::testing::Test {
protected:
    static constexpr char16_t kPrinter[] = u"Label Printer";

    void SetUp() override {
        // The directory name joins the process id and the current test's name, so neither two test
        // processes nor two tests in one process share a store; remove_all first clears anything a
        // previous process with the same id left behind.
        dir_ = std::filesystem::temp_directory_path() / ("tlxstore-" + std::to_string(::getpid()) + "-" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // This is set before the printer is added and opened, so both steps act on this test's own
        // store file.
        setenv("TLX_STORE", (dir_ / "printers.db").c_str(), 1);
        // A failed ASSERT here returns from SetUp and gtest then skips the test body, although
        // TearDown still runs.
        ASSERT_TRUE(AddTestPrinter(kPrinter));
        // A full-access handle lets SetNumber and SetBinary write printer data through it.
        PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, &admin));
    }
    void TearDown() override {
        // The handle stays null when SetUp stopped before opening the printer, so only an opened
        // handle is closed.
        if (printer) ClosePrinter(printer);
        unsetenv("TLX_STORE");
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // The printer's port is a file named out.prn inside the test directory; devMode is empty
    // unless the caller passes one. The result is AddPrinter's.
    bool AddTestPrinter(const std::u16string& name, std::vector<std::uint8_t> devMode = {}) {
        tlx::spooler::PrinterRecord record;
        record.name = name;
        record.driverDirectory = TestDriverDir();
        record.port = u"file:" + tlx::platform::ToUtf16((dir_ / "out.prn").string());
        record.devMode = std::move(devMode);
        return tlx::spooler::AddPrinter(record);
    }

    // Stores the value as four little-endian bytes under REG_DWORD. A failing ASSERT_EQ inside a
    // void helper returns only from the helper, so the calling test goes on.
    void SetNumber(const char16_t* name, DWORD v) {
        std::uint8_t raw[4];
        tlx::StoreLE32(raw, v);
        ASSERT_EQ(SetPrinterDataW(printer, name, REG_DWORD, raw, 4), ERROR_SUCCESS);
    }
    void SetBinary(const char16_t* name, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(SetPrinterDataW(printer, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    HANDLE printer = nullptr;
    std::filesystem::path dir_;
};

} // namespace tlxtest
