// A printer store of its own for each test (a temporary TLX_STORE) and small helpers around it.
#pragma once

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/spooler_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace spooltest {

namespace fs = std::filesystem;

// A device mode record of `total` bytes declaring dmSize/dmDriverExtra, its bytes a pattern
// starting at `seed`.
std::vector<std::uint8_t> DevMode(std::size_t total, std::uint16_t dmSize, std::uint16_t dmDriverExtra,
                                  std::uint8_t seed = 1);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
std::uint32_t Mode(const fs::path& path); // permission bits, not following a link

// Closes the printer handle it holds.
class Printer {
public:
    Printer() = default;
    explicit Printer(HANDLE h) : h_(h) {}
    ~Printer() { Close(); }
    Printer(Printer&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Printer& operator=(Printer&& other) noexcept {
        std::swap(h_, other.h_);
        return *this;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void Close() {
        if (h_ != nullptr) ClosePrinter(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a printer (as the current identity); the default port is a file in the test folder.
    void AddPrinter(const std::u16string& name, const std::string& port = {},
                    std::vector<std::uint8_t> devMode = {}, DWORD attributes = PRINTER_ATTRIBUTE_LOCAL);
    // Opens a printer; `access` nullopt passes no defaults. Fails the test when it cannot open.
    Printer Open(const std::u16string& name, std::optional<DWORD> access = PRINTER_ALL_ACCESS);
    std::string OutFile() const { return (dir_ / "out.prn").string(); }
    std::string FilePort() const { return "file:" + OutFile(); }

    // Writes a whole value through an administering handle.
    void SetValue(HANDLE printer, const std::u16string& name, DWORD type, const std::vector<std::uint8_t>& bytes);
    // The value's bytes and type, or nullopt when it is missing.
    std::optional<std::pair<DWORD, std::vector<std::uint8_t>>> GetValue(HANDLE printer, const std::u16string& name);

    fs::path dir_;
    fs::path store_;
};

} // namespace spooltest
