// A printer store with one printer whose driver directory holds the test driver, and helpers
// for looking at what the test driver assembled.
#pragma once

#include "fake_driver.h"

#include "platform/print_host.h"
#include "platform/spooler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace hosttest {

namespace fs = std::filesystem;

// A job device mode: 1384 bytes declaring 220 + 1164, its other bytes a pattern from `seed`.
std::vector<std::uint8_t> JobDevMode(std::uint8_t seed);
std::size_t DifferingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// Bytes that are not paper white (0xFF), ignoring the unused byte of 32-bit pixels.
std::size_t InkedBytes(const std::vector<std::uint8_t>& page, bool mono);
int Bit(const std::vector<std::uint8_t>& page, LONG stride, LONG x, LONG y);
void WriteHalvesPng(const fs::path& path, int width, int height);
void WriteHalvesJpeg(const fs::path& path, int width, int height);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    FakeState& State() { return *state_; }
    // A fresh driver state with the test's settings.
    void Configure(const std::function<void(FakeConfig&)>& change);
    tlx::print::PrintResult Print(const std::vector<tlx::print::PageRef>& pages,
                                  const tlx::print::PrintOptions& options = {},
                                  const std::vector<std::uint8_t>& devMode = {});
    const fs::path& Dir() const { return dir_; }
    fs::path PortFile() const { return dir_ / "out.prn"; }
    std::u16string Printer() const { return u"Test TLX"; }

private:
    fs::path dir_;
    HMODULE fake_ = nullptr;
    FakeState* state_ = nullptr;
};

} // namespace hosttest
