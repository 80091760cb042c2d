// Pattern brushes across band boundaries: the built-in test pages printed through the print host
// with the real driver, and the phase of every hatch measured in the decoded print just above
// and just below each band boundary it crosses.
#include "support.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "platform/kernel.h"
#include "platform/print_host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace e2e {
namespace {

using tlx::LoadLE32;
using tlx::StoreLE16;
using tlx::StoreLE32;

// A hatch's 8 x 8 pattern as the engine draws it: true on the hatch lines.
std::array<bool, 64> HatchPattern(ULONG hatch) {
    using tlx::engine::Rgb;
    tlx::engine::Bitmap cell(8, 8, BMF_32BPP);
    auto brush = tlx::engine::Brush::Hatch(cell.surface(), hatch, Rgb(0, 0, 0), Rgb(255, 255, 255));
    RECTL all{0, 0, 8, 8};
    POINTL origin{0, 0};
    EngBitBlt(cell.surface(), nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush->get(), &origin,
              ROP4_PATCOPY);
    std::array<bool, 64> dots{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) dots[static_cast<std::size_t>(y * 8 + x)] = cell.PixelColour(x, y) == 0;
    return dots;
}

// A hatch as it lies in the raster: in landscape page x runs up the raster lines and page y
// along them. A shift of the pattern absorbs the constant part of that turn.
struct RasterHatch {
    RasterHatch(ULONG hatch, bool landscape) : dots(HatchPattern(hatch)), landscape(landscape) {}
    std::array<bool, 64> dots;
    bool landscape;
    bool operator()(int column, int line) const {
        const int c = (column % 8 + 8) % 8, l = (line % 8 + 8) % 8;
        const int x = landscape ? (8 - l) % 8 : c, y = landscape ? c : l;
        return dots[static_cast<std::size_t>(y * 8 + x)];
    }
};

struct Phase {
    int column = 0, line = 0; // the pattern's shift in the raster
    double contrast = 0;      // ink on the best shift's hatch lines over the mean of all shifts
};

// The hatch's phase over raster lines [first, first + lines) and columns [c0, c1) of the print:
// the shift whose hatch lines carry the most ink.
Phase MeasurePhase(const Image& print, const RasterHatch& hatch, int c0, int c1, int first, int lines) {
    Phase best;
    double top = -1, total = 0;
    for (int sl = 0; sl < 8; ++sl)
        for (int sc = 0; sc < 8; ++sc) {
            double ink = 0;
            for (int y = first; y < first + lines; ++y)
                for (int x = c0; x < c1; ++x)
                    if (hatch(x - sc, y - sl)) ink += 255 - print.at(x, y);
            total += ink;
            if (ink > top) top = ink, best = Phase{sc, sl, 0};
        }
    best.contrast = total > 0 ? top / (total / 64) : 0;
    return best;
}

// Two shifts give the same pattern (the diagonal cross repeats under a shift of (4, 4)).
bool SamePattern(const RasterHatch& hatch, Phase a, Phase b) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (hatch(x - a.column, y - a.line) != hatch(x - b.column, y - b.line)) return false;
    return true;
}

struct PatternCase {
    const char* name;
    int page;            // 0: the hatched patches; 1: a diagonal cross over the whole page, under a
                         // row of grey patches
    std::uint32_t paper; // 257: 4 x 6 in label, 259: 4 x 3 in label, 266: tag (kind 132)
    bool landscape;
    bool turned; // the job asks for the image turned by 180 degrees
};

class PatternAcrossBands : public Workspace, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternAcrossBands, HatchPhaseAgreesOnBothSidesOfEveryBoundary) {
    const PatternCase& c = GetParam();
    AddPrinter("E2E", "file:" + (Dir() / "port.prn").string());
    const int bandLines = static_cast<int>(PrinterNumber("E2E", u"APGD_DWBANDHEIGHT"));
    ASSERT_GT(bandLines, 16);

    // The job's device mode as the preference pages would make it.
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"E2E", &printer, nullptr));
    std::vector<std::uint8_t> dm(tlx::devmode::kSize);
    tlx::ResolveDevMode(printer, nullptr, 0, dm.data(), tlx::DM_COPY);
    if (c.landscape) StoreLE16(dm.data() + tlx::devmode::kOrientation, 2);
    StoreLE16(dm.data() + tlx::devmode::kPaperSize, c.paper);
    StoreLE32(dm.data() + tlx::devmode::kFields, LoadLE32(dm.data() + tlx::devmode::kFields) | tlx::DM_PAPERSIZE);
    StoreLE32(dm.data() + tlx::devmode::kRotate180, c.turned ? 1 : 0);
    const bool valid = tlx::ValidateDevMode(dm.data(), printer);
    ClosePrinter(printer);
    ASSERT_TRUE(valid);
    const std::uint8_t* paper = dm.data() + tlx::devmode::kCurrentPaper;

    auto pages = tlx::print::TestPages();
    tlx::print::PrintOptions options;
    options.outputFile = tlx::platform::ToUtf16((Dir() / "job.prn").string());
    const tlx::print::PrintResult printed = tlx::print::PrintDocument(u"E2E", dm, {{pages.get(), c.page}}, options);
    ASSERT_TRUE(printed.ok) << printed.message;
    const Decoded decoded = Decode(ReadFile(Dir() / "job.prn"));
    ASSERT_EQ(decoded.trouble, "");
    ASSERT_EQ(decoded.pages.size(), 1u);
    const tlx::stream::Page& page = decoded.pages[0];
    const Image print = PrintedLuminance(page, 0, static_cast<int>(page.lines));
    // The printer turns the page when the job asks for it, and always on a tag.
    const bool tag = LoadLE32(paper + tlx::paper::kKind) == 132;
    EXPECT_EQ((page.setup.flags & 2) != 0, c.turned || tag);

    // Where the page lies in the raster. A tag is printed turned: its printable area is measured
    // from the paper's right and bottom margins.
    double wPt = 0, hPt = 0;
    ASSERT_TRUE(pages->PageSize(c.page, &wPt, &hPt));
    Corner corner = SetupCorner(page.setup);
    if (tag) {
        corner.across = std::ceil(LoadLE32(paper + tlx::paper::kRightMargin) * page.setup.xResolution / 254.0);
        corner.along = std::ceil(LoadLE32(paper + tlx::paper::kBottomMargin) * page.setup.yResolution / 254.0);
    }
    const RasterMapping m = ActualSizeMapping(page.setup, wPt, hPt, c.landscape, corner);

    struct Region {
        double x, y, w, h; // points
        ULONG hatch;
    };
    std::vector<Region> regions;
    if (c.page == 0) {
        for (const auto& patch : tlx::print::TestPagePatches())
            if (patch.hatch != HS_DDI_MAX) regions.push_back({patch.x, patch.y, patch.w, patch.h, patch.hatch});
    } else {
        // Above and below the row of grey patches.
        regions.push_back({0, 0, wPt, 72, HS_DIAGCROSS});
        regions.push_back({0, 144, wPt, hPt - 144, HS_DIAGCROSS});
    }

    // Two periods of the pattern on each side of a boundary.
    const int window = 16;
    int boundaries = 0;
    std::ostringstream misaligned;
    for (const Region& region : regions) {
        const RasterHatch hatch(region.hatch, c.landscape);
        const double u0 = m.xx * region.x + m.xy * region.y + m.x0, v0 = m.yx * region.x + m.yy * region.y + m.y0;
        const double u1 = m.xx * (region.x + region.w) + m.xy * (region.y + region.h) + m.x0;
        const double v1 = m.yx * (region.x + region.w) + m.yy * (region.y + region.h) + m.y0;
        // Two dots inside the region's edges, and inside the printed raster.
        const int c0 = std::max(0, static_cast<int>(std::ceil(std::min(u0, u1))) + 2);
        const int c1 = std::min(print.width, static_cast<int>(std::floor(std::max(u0, u1))) - 2);
        const int l0 = std::max(0, static_cast<int>(std::ceil(std::min(v0, v1))) + 2);
        const int l1 = std::min(print.height, static_cast<int>(std::floor(std::max(v0, v1))) - 2);
        for (int b = bandLines; b < print.height; b += bandLines) {
            if (b - window < l0 || b + window > l1 || c1 - c0 < 16) continue;
            ++boundaries;
            const Phase above = MeasurePhase(print, hatch, c0, c1, b - window, window);
            const Phase below = MeasurePhase(print, hatch, c0, c1, b, window);
            // 3.6 to 8 where the hatch is alone in the window, 1.8 where the page's frame shares
            // it; near 1 would mean there is no hatch to measure.
            ASSERT_GT(std::min(above.contrast, below.contrast), 1.5) << "hatch " << region.hatch << " at line " << b;
            if (!SamePattern(hatch, above, below)) {
                misaligned << " hatch " << region.hatch << " at raster line " << b << ": shift (" << above.column << ", "
                           << above.line << ") above, (" << below.column << ", " << below.line << ") below";
                for (int lines = 1; lines < 8; ++lines)
                    if (SamePattern(hatch, Phase{above.column, above.line + lines, 0}, below)) {
                        misaligned << ", " << lines << " lines on";
                        break;
                    }
                misaligned << ";";
            }
        }
    }
    ASSERT_GE(boundaries, 2) << "the hatches cross too few band boundaries to be checked";
    EXPECT_EQ(misaligned.str(), "");
}

// Turned pages (the printer turns them, a tag always) are drawn in the same band order as any
// other page, so their hatches run on across bands the same way.
const PatternCase kPatternCases[] = {
    {"patches_portrait", 0, 257, false, false},
    {"patches_landscape", 0, 257, true, false},
    {"whole_page_portrait", 1, 259, false, false},
    {"whole_page_landscape", 1, 259, true, false},
    {"tag_portrait", 0, 266, false, false},
    {"tag_landscape", 0, 266, true, false},
    {"turned_portrait", 1, 259, false, true},
    {"turned_landscape", 1, 259, true, true},
};

INSTANTIATE_TEST_SUITE_P(TestPage, PatternAcrossBands, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
