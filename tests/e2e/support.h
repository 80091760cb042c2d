// What the end-to-end tests share: running the package's programs in a private printer store,
// decoding what they printed, and looking at decoded pages next to the same document rendered
// directly by poppler.
#pragma once

#include "stream/page.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// The colour management guide of Ghostscript's documentation (scripts/install-deps.sh installs
// it): real pages of text, diagrams and photographs that nobody here wrote.
inline constexpr char kGuide[] = "/usr/share/doc/ghostscript/GS9_Color_Management.pdf";

// ---- programs ----

struct Outcome {
    int status = -1;        // exit status, -1 when the program did not exit normally
    std::string output;     // stdout and stderr together
    long maxRssKb = 0;      // peak resident set size of the program
};

// Runs a program (no shell) with extra NAME=VALUE environment entries; waits for it.
Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A program left running, its standard output readable line by line.
class Background {
public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~Background(); // kills the program when it is still running
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool Running() const { return pid_ > 0; }
    // The next line of its output; empty at its end, or when none comes within `seconds` (a
    // guard against a hung program, not a measurement).
    std::string ReadLine(int seconds);
    // Waits for the program to end by itself (same guard); its exit status, -1 otherwise.
    int Wait(int seconds);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

std::vector<std::uint8_t> ReadFile(const fs::path& path);

// The port the printer emulator says it listens on ("tlx-printer listening on 127.0.0.1:PORT,
// ..."), read from its first line; empty when it says something else.
std::string EmulatorPort(Background& emulator);

// A private printer store and folder for one test. The store is also this process's
// TLX_STORE, for tests that print through the print host directly.
class Workspace : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const fs::path& Dir() const { return dir_; }
    // tlx with the private store; `env` adds NAME=VALUE entries.
    Outcome Tlx(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const;
    // Installs a printer whose port is `port` (file:PATH or socket://HOST:PORT).
    void AddPrinter(const std::string& name, const std::string& port, const std::vector<std::string>& env = {});
    // A printer data number of an installed printer.
    std::uint32_t PrinterNumber(const std::string& printer, const char16_t* name) const;

private:
    fs::path dir_;
};

// ---- decoding ----

struct Decoded {
    std::vector<tlx::stream::Page> pages;
    std::string trouble; // framing error or page model problems, empty when the stream is clean
};
Decoded Decode(const std::vector<std::uint8_t>& stream);

// ---- pictures ----

// A grey picture, luminance 0 (black) to 255 (white).
struct Image {
    int width = 0, height = 0;
    std::vector<float> v;
    Image() = default;
    Image(int w, int h, float fill = 255.0f) : width(w), height(h), v(static_cast<std::size_t>(w) * h, fill) {}
    float& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
    float at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};

// Luminance of raster lines [first, first + lines) of a decoded page, inks composed as the
// printer lays them down; only the printable width (the dots right of it pad the raster line).
Image PrintedLuminance(const tlx::stream::Page& page, int first, int lines);

// The poppler page in raster coordinates of a decoded page: PDF user space goes to raster dots
// through (u, v) = (xx * x + xy * y + x0, yx * x + yy * y + y0).
struct RasterMapping {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// The printable area's corner on the paper, in dots across and along the feed.
struct Corner {
    double across = 0, along = 0;
};
// The corner the page's set-up block gives the printer: its left offset and top margin.
Corner SetupCorner(const tlx::stream::PageSetup& setup);

// Where the print host puts a page of wPt x hPt points printed at actual size: centred on the
// paper (its size from the page's set-up block), the printable area's corner at `corner`. A
// landscape page is turned a quarter to the left: its right edge leads into the printer, its
// top edge runs along the printer's left margin.
RasterMapping ActualSizeMapping(const tlx::stream::PageSetup& setup, double wPt, double hPt, bool landscape,
                                Corner corner);
inline RasterMapping ActualSizeMapping(const tlx::stream::PageSetup& setup, double wPt, double hPt, bool landscape) {
    return ActualSizeMapping(setup, wPt, hPt, landscape, SetupCorner(setup));
}

// Renders page `index` (0-based) of a PDF with poppler into raster lines [first, first + lines)
// of a width x ... raster; white where the page does not reach.
Image RenderPdfPage(const std::string& path, int index, const RasterMapping& mapping, int width, int first,
                    int lines);
// The page's size in points.
void PdfPageSize(const std::string& path, int index, double* wPt, double* hPt);

// Separable box blur, (2 radius + 1) pixels wide; pixels near the edges average what is there.
Image BoxBlur(const Image& in, int radius);

struct Area {
    int x0, y0, x1, y1; // [x0, x1) x [y0, y1)
};

// Pearson correlation of a(x, y) and b(x + dx, y + dy) over the area, on every `step`-th pixel
// of each axis. The area must stay inside both pictures with the shift applied.
double Correlation(const Image& a, const Image& b, const Area& area, int dx, int dy, int step);

struct Alignment {
    int dx = 0, dy = 0;
    double correlation = -2;
};
// The shift of `b` (within +-reach on both axes) that best matches `a` over the area.
Alignment BestAlignment(const Image& a, const Image& b, const Area& area, int reach, int step);

// Standard deviation of a picture over an area.
double Spread(const Image& a, const Area& area, int step);

// Writes a picture as an 8-bit grey PNG (for looking at a failure).
void WritePng(const Image& image, const fs::path& path);

} // namespace e2e
