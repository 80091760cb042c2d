// Drives command transforms the way the rendering driver does, on an installed printer of the
// printer store: a device instance with a band surface, bands painted from a picture given in
// raster coordinates, the spool document around the job, and the stream that reached the port
// decoded again by the stream decoder.
#pragma once

#include "common/bytes.h"
#include "common/device_instance.h"
#include "common/devmode.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "stream/page.h"
#include "stream/parser.h"
#include "ui_fixture.h"
#include "vkr57cc.h"
#include "vkr57gd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tlxtest {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

// Pixel x of raster line `line` of the page (raster lines run along the feed: rows of a portrait
// page, columns from the right of a landscape page).
using Picture = std::function<Rgb(std::uint32_t line, std::uint32_t x)>;

struct Geometry {
    bool portrait = true;
    std::uint32_t pageLines = 0; // raster lines of the page (the page length along the feed)
    std::uint32_t bandLines = 0; // lines of a full band
};

// Results of each step of one job.
struct JobRun {
    bool open = false, startDoc = false, endDoc = false, close = false;
    std::vector<bool> pages;        // start of page
    std::vector<std::vector<bool>> bands;
    Bytes stream;
    bool AllSucceeded() const {
        bool ok = open && startDoc && endDoc && close;
        for (bool p : pages) ok = ok && p;
        for (const auto& b : bands)
            for (bool r : b) ok = ok && r;
        return ok;
    }
};

struct Decoded {
    tlx::stream::ParsedStream parsed;
    std::vector<tlx::stream::Page> pages;
    std::vector<tlx::stream::Problem> problems;
    std::string Letters() const { // command letters in stream order
        std::string s;
        for (const auto& c : parsed.commands) s += static_cast<char>(c.letter);
        return s;
    }
};

inline std::uint32_t DotsDown(std::uint32_t v, std::uint32_t r) { return r * ((v * 1000u) / 254u) / 1000u; }
inline std::uint32_t DotsUp(std::uint32_t v, std::uint32_t r) { return r * ((v * 1000u + 253u) / 254u) / 1000u; }

class JobTest : public InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        devMode_.assign(tlx::devmode::kSize, 0);
        tlx::MakeDefaultDevMode(devMode_.data());
        ASSERT_TRUE(tlx::ValidateDevMode(devMode_.data(), printer));
        // A narrow label keeps the pictures small: 30 mm printable width.
        SetPaper(tlx::paper::kPrintableWidth, 300);
    }

    // Device mode fields and currentPaper fields of the job.
    void SetDevMode(std::size_t offset, std::uint32_t v) { tlx::StoreLE32(&devMode_[offset], v); }
    void SetDevMode16(std::size_t offset, std::uint32_t v) { tlx::StoreLE16(&devMode_[offset], v); }
    std::uint32_t DevMode(std::size_t offset) const { return tlx::LoadLE32(&devMode_[offset]); }
    void SetPaper(std::size_t field, std::uint32_t v) { SetDevMode(tlx::devmode::kCurrentPaper + field, v); }
    std::uint32_t Paper(std::size_t field) const { return DevMode(tlx::devmode::kCurrentPaper + field); }
    std::uint32_t Resolution() const { return tlx::LoadLE16(&devMode_[tlx::devmode::kPrintQuality]); }
    bool OneBit() const { return DevMode(tlx::devmode::kMonochrome) == 1; }
    // Dots of one raster line: the printable width at the horizontal resolution.
    std::uint32_t LineWidth() const { return DotsDown(Paper(tlx::paper::kPrintableWidth), Resolution()); }
    std::uint32_t LineBytes() const { return (LineWidth() + 63) / 64 * 8; }
    std::uint32_t Planes() const {
        std::uint32_t p = DevMode(tlx::devmode::kPlaneCount);
        return p == 1 || p == 6 ? p : 4;
    }

    // A device instance for the job's device mode and geometry, with its band surface.
    struct Instance {
        std::unique_ptr<DEVINSTANCE> di;
        Bytes surface;
    };
    Instance MakeInstance(const Geometry& g) {
        Instance in;
        in.di = std::make_unique<DEVINSTANCE>();
        DEVINSTANCE& di = *in.di;
        std::copy(std::begin(kDeviceInstanceSignature), std::end(kDeviceInstanceSignature), di.signature);
        di.printer = printer;
        di.orientation = g.portrait ? 1 : 2;
        std::copy(devMode_.begin(), devMode_.end(), di.devMode);
        std::copy_n(devMode_.begin() + tlx::devmode::kCurrentPaper, tlx::paper::kSize, di.paper);
        const std::uint32_t width = LineWidth();
        di.bandWidth = g.portrait ? width : g.bandLines;
        di.bandHeight = g.portrait ? g.bandLines : width;
        di.bandStride = OneBit() ? ((di.bandWidth + 7) / 8 + 3) & ~3u : di.bandWidth * 4;
        di.pageLength = g.pageLines;
        di.bandCount = g.bandLines == 0 ? 1 : (g.pageLines + g.bandLines - 1) / g.bandLines;
        in.surface.assign(static_cast<std::size_t>(di.bandStride) * di.bandHeight + 64, 0xFF);
        di.bandBits = in.surface.data();
        return in;
    }

    // Paints band `band` (1-based) of the picture into the surface, white first.
    void PaintBand(Instance& in, const Geometry& g, std::uint32_t band, const Picture& picture) {
        DEVINSTANCE& di = *in.di;
        std::fill(in.surface.begin(), in.surface.end(), 0xFF);
        const std::uint32_t first = (band - 1) * g.bandLines;
        const std::uint32_t lines = std::min(g.bandLines, g.pageLines - first);
        const std::uint32_t width = LineWidth();
        for (std::uint32_t j = 0; j < lines; ++j)
            for (std::uint32_t x = 0; x < width; ++x) {
                const Rgb c = picture(first + j, x);
                if (c == kWhite) continue;
                // Portrait: band row j. Landscape: band column (lines - 1 - j), row x.
                const std::uint32_t col = g.portrait ? x : lines - 1 - j;
                const std::uint32_t row = g.portrait ? j : x;
                if (OneBit()) {
                    if (c == kBlack) in.surface[row * di.bandStride + col / 8] &= ~(0x80 >> (col % 8));
                } else {
                    std::uint8_t* px = &in.surface[static_cast<std::size_t>(row) * di.bandStride + 4 * col];
                    px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 0;
                }
            }
    }

    // Runs a job of `pages` pages through the exports and returns what reached the port.
    JobRun RunJob(const Geometry& g, const Picture& picture, int pages = 1) {
        JobRun run;
        Instance in = MakeInstance(g);
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
        if (StartDocPrinterW(printer, 1, &doc) == 0) return run;
        HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
        run.open = t != nullptr;
        if (t) {
            run.startDoc = ExecCommandTransform(t, CT_START_DOC, nullptr) == TRUE;
            in.di->state |= DEVSTATE_DOCUMENT_STARTED;
            for (int p = 0; p < pages; ++p) {
                runPage_ = p;
                run.pages.push_back(ExecCommandTransform(t, CT_START_PAGE, nullptr) == TRUE);
                run.bands.emplace_back();
                for (std::uint32_t b = 1; b <= in.di->bandCount; ++b) {
                    PaintBand(in, g, b, picture);
                    in.di->bandIndex = b;
                    run.bands.back().push_back(ExecCommandTransform(t, CT_BAND, nullptr) == TRUE);
                }
            }
            run.endDoc = ExecCommandTransform(t, CT_END_DOC, nullptr) == TRUE;
            run.close = CloseCommandTransform(t) == TRUE;
        }
        EndDocPrinter(printer);
        std::ifstream f(dir_ / "out.prn", std::ios::binary);
        run.stream.assign(std::istreambuf_iterator<char>(f), {});
        // TLX_COMMAND_TEST_STREAMS=DIR keeps every job's stream for `tlx stream dump` and `render`.
        if (const char* keep = std::getenv("TLX_COMMAND_TEST_STREAMS")) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + std::to_string(++kept_);
            for (char& ch : name)
                if (ch == '/') ch = '_';
            std::ofstream(std::filesystem::path(keep) / (name + ".prn"), std::ios::binary)
                .write(reinterpret_cast<const char*>(run.stream.data()), static_cast<std::streamsize>(run.stream.size()));
        }
        return run;
    }

    static Decoded Decode(const Bytes& stream) {
        Decoded d;
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        EXPECT_TRUE(templates.has_value()) << error;
        if (!templates) return d;
        d.parsed = tlx::stream::Parse(stream, *templates);
        tlx::stream::Interpreter interpreter;
        for (const auto& c : d.parsed.commands) interpreter.Apply(c, stream);
        interpreter.Finish();
        d.pages = interpreter.TakePages();
        d.problems = interpreter.Problems();
        return d;
    }

    // The planes the colour library makes of the picture, line by line in page order, with a
    // record filled from the job's device mode and the printer's default printer data (duty
    // parameter of zeros, no device flags). One vector per job plane, lines x LineBytes().
    std::vector<Bytes> ColourPlanes(const Picture& picture, std::uint32_t lines) {
        const std::uint32_t width = LineWidth(), planes = Planes();
        std::vector<Bytes> out(planes, Bytes(static_cast<std::size_t>(lines) * LineBytes(), 0));
        if (OneBit()) {
            for (std::uint32_t y = 0; y < lines; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    if (picture(y, x) == kBlack) out[planes == 1 ? 0 : 3][y * LineBytes() + x / 8] |= 0x80 >> (x % 8);
            return out;
        }
        HMODULE cc = LoadLibraryW(tlx::platform::ToUtf16(TestDriverDir() + "/VKR57CC.dll").c_str());
        EXPECT_NE(cc, nullptr);
        if (!cc) return out;
        auto init = reinterpret_cast<PFN_MCC4Init>(GetProcAddress(cc, "MCC4Init"));
        auto exec = reinterpret_cast<PFN_MCC4Execution>(GetProcAddress(cc, "MCC4Execution"));
        auto close = reinterpret_cast<PFN_MCC4Close>(GetProcAddress(cc, "MCC4Close"));
        MCC4PARAM record{};
        std::memcpy(&record.colourSettings, &devMode_[tlx::devmode::kColourSettings], 96);
        record.lineWidth = width;
        record.inputFormat = MCC4_INPUT_INTERLEAVED;
        HMCC4 ctx = init(&record);
        EXPECT_NE(ctx, nullptr);
        const std::size_t planeLine = (width + 7) / 8;
        Bytes input(4 * width), output(planes * planeLine);
        for (std::uint32_t y = 0; ctx && y < lines; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const Rgb c = picture(y, x);
                input[4 * x] = c[0], input[4 * x + 1] = c[1], input[4 * x + 2] = c[2], input[4 * x + 3] = 0;
            }
            std::fill(output.begin(), output.end(), 0);
            record.lineCounter = y;
            EXPECT_TRUE(exec(ctx, input.data(), output.data()));
            for (std::uint32_t p = 0; p < planes; ++p)
                std::memcpy(&out[p][y * LineBytes()], &output[p * planeLine], planeLine);
        }
        if (ctx) close(ctx);
        FreeLibrary(cc);
        return out;
    }

    Bytes devMode_;
    int kept_ = 0;
    int runPage_ = 0; // page of the job being painted (0-based), for pictures that change by page
};

} // namespace tlxtest
