/*
 * Supports the print host tests: helpers build inputs (a job record with chosen length fields, PNG
 * and JPEG images with a red left half and a blue right half) and measure assembled pages, and
 * HostTest gives each test its own printer and the loaded fake driver. SetUp creates a temporary
 * directory, points TLX_STORE at a store inside it, registers a printer using the fake driver
 * directory and a file port, loads the driver and takes its state pointer. Configure and Print
 * both reset the recorded state, and Print keeps the configuration, so Configure must come before
 * Print.
 */
#include "print_host_fixture.h"

#include "platform/kernel.h"

#include <cairo.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>

namespace hosttest {

std::vector<std::uint8_t> JobDevMode(std::uint8_t seed) {
    std::vector<std::uint8_t> record(1384);
    // The pattern depends on the seed, so records from different seeds differ in most bytes.
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(seed + i * 13);
    // These two little-endian length fields, 220 and 1164, sum to the full 1384 bytes that
    // FakeEnablePDEV then copies.
    record[68] = 220 & 0xFF;
    record[69] = 0;
    record[70] = 1164 & 0xFF;
    record[71] = 1164 >> 8;
    return record;
}

std::size_t DifferingBytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Records of different sizes count as differing by the larger size.
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::size_t InkedBytes(const std::vector<std::uint8_t>& page, bool mono) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < page.size(); ++i)
        if ((mono || i % 4 != 3) && page[i] != 0xFF) ++n;
    return n;
}

int Bit(const std::vector<std::uint8_t>& page, LONG stride, LONG x, LONG y) {
    // Bits are read most significant first, as Keep writes them.
    return page[static_cast<std::size_t>(y) * stride + (x >> 3)] >> (7 - (x & 7)) & 1;
}

void WriteHalvesPng(const fs::path& path, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 0);
    // The left half gets width / 2 columns and the right the rest: width 5 gives 2 red and 3 blue.
    cairo_rectangle(cr, 0, 0, width / 2, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

void WriteHalvesJpeg(const fs::path& path, int width, int height) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // No resolution recorded: the image is read at 96 pixels per inch.
    info.density_unit = 0;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> line(static_cast<std::size_t>(width) * 3);
    for (int x = 0; x < width; ++x) {
        line[3 * x] = x < width / 2 ? 255 : 0;
        line[3 * x + 1] = 0;
        line[3 * x + 2] = x < width / 2 ? 0 : 255;
    }
    // Every scanline repeats the same row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

void HostTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "tlx-host-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so pattern then names the created directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("TLX_STORE", (dir_ / "printers.db").c_str(), 1);
    tlx::spooler::PrinterRecord printer;
    printer.name = Printer();
    printer.driverDirectory = TLX_FAKE_DRIVER_DIR;
    printer.port = tlx::platform::ToUtf16("file:" + PortFile().string());
    ASSERT_TRUE(tlx::spooler::AddPrinter(printer)) << GetLastError();
    const std::u16string fake = tlx::platform::ToUtf16(std::string(TLX_FAKE_DRIVER_DIR) + "/VKR57GI.dll");
    fake_ = LoadLibraryW(fake.c_str());
    ASSERT_NE(fake_, nullptr);
    auto get = reinterpret_cast<PFN_FakeDriverState>(GetProcAddress(fake_, "FakeDriverState"));
    ASSERT_NE(get, nullptr);
    state_ = get();
    *state_ = FakeState{};
}

void HostTest::TearDown() {
    // The state lives inside the library, so it is reset before the library is freed.
    if (state_ != nullptr) *state_ = FakeState{};
    if (fake_ != nullptr) FreeLibrary(fake_);
    ::unsetenv("TLX_STORE");
    std::error_code ec;
    // The error-code form keeps cleanup from throwing.
    fs::remove_all(dir_, ec);
}

void HostTest::Configure(const std::function<void(FakeConfig&)>& change) {
    *state_ = FakeState{};
    change(state_->config);
}

tlx::print::PrintResult HostTest::Print(const std::vector<tlx::print::PageRef>& pages,
                                        const tlx::print::PrintOptions& options,
                                        const std::vector<std::uint8_t>& devMode) {
    // The configuration survives the reset, so only this print's observations remain.
    const FakeConfig config = state_->config;
    *state_ = FakeState{};
    state_->config = config;
    return tlx::print::PrintDocument(Printer(), devMode, pages, options);
}

} // namespace hosttest
