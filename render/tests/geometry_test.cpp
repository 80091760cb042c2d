// Page geometry, band layout and the brush origin rule.
#include "common/bytes.h"
#include "common/records.h"
#include "dif_builder.h"
#include "geometry.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vkr57gi;
using namespace tlx;

namespace {

// Builds a zeroed DEVMODE-sized buffer holding only what the geometry reads: the dpi in both the
// print quality and Y resolution slots, orientation 2 for landscape or 1 for portrait, the scale
// in percent, and the paper record copied in at kCurrentPaper.
std::vector<std::uint8_t> DevMode(const tlxtest::PaperSpec& paper, int dpi, bool landscape, int scale = 100) {
    std::vector<std::uint8_t> dm(devmode::kSize, 0);
    StoreLE16(&dm[devmode::kPrintQuality], static_cast<std::uint32_t>(dpi));
    StoreLE16(&dm[devmode::kYResolution], static_cast<std::uint32_t>(dpi));
    StoreLE16(&dm[devmode::kOrientation], landscape ? 2 : 1);
    StoreLE16(&dm[devmode::kScale], static_cast<std::uint32_t>(scale));
    auto r = tlxtest::PaperRecord(paper);
    std::copy(r.begin(), r.end(), dm.begin() + devmode::kCurrentPaper);
    return dm;
}

} // namespace

// Each landscape row swaps the portrait resolutions and millimetre sizes. The portrait left offset
// 104 becomes the landscape top offset. The landscape left offset is what the 7200-dot length
// leaves after the portrait top offset and printable height: 7200 - 72 - 7057 = 71.
TEST(PageGeometry, PortraitAndLandscapeByKind) {
    // 4 x 6 in label at 1200 dpi: printable 972 x 1494 tenths (4591 x 7057 dots), margins 15/15/22/22.
    const tlxtest::PaperSpec label{.id = 257};
    const tlxtest::PaperSpec tag{.id = 266, .kind = 132, .width = 1200, .length = 2500, .top = 15, .bottom = 20,
                                 .left = 22, .right = 104};
    // With zero margins, this paper's physical size grows from 4800 x 7200 to 4988 x 7388 dots
    // only through its 40 tenths of extra length and its two 20-tenth extensions.
    const tlxtest::PaperSpec edge{.id = 267, .kind = 8, .width = 1016, .length = 1524, .top = 0, .bottom = 0,
                                  .left = 0, .right = 0, .extraLength = 40, .leftExtension = 20, .rightExtension = 20};
    struct Case {
        const char* what;
        tlxtest::PaperSpec paper;
        bool landscape;
        ULONG horzRes, vertRes, horzMm, vertMm;
        LONG offX, offY, physX, physY;
    } cases[] = {
        {"label portrait", label, false, 4591, 7057, 97, 149, 104, 72, 4800, 7200},
        {"label landscape", label, true, 7057, 4591, 149, 97, 7200 - 72 - 7057, 104, 7200, 4800},
        // Kind 132 takes its offsets from the right and bottom margins.
        {"tag portrait", tag, false, 5073, 11644, 107, 246, 492, 94, 5668, 11810},
        // Kind 8 adds the extension amounts.
        {"edge-to-edge portrait", edge, false, 4874, 7246, 103, 153, 57, 72, 4988, 7388},
        {"edge-to-edge landscape", edge, true, 7246, 4874, 153, 103, 7388 - 72 - 7246, 57, 7388, 4988},
    };
    for (const auto& c : cases) {
        auto dm = DevMode(c.paper, 1200, c.landscape);
        PageGeometry g = ComputePageGeometry(dm.data());
        EXPECT_EQ(g.horzRes, c.horzRes) << c.what;
        EXPECT_EQ(g.vertRes, c.vertRes) << c.what;
        EXPECT_EQ(g.horzSizeMm, c.horzMm) << c.what;
        EXPECT_EQ(g.vertSizeMm, c.vertMm) << c.what;
        EXPECT_EQ(g.physOffset.x, c.offX) << c.what;
        EXPECT_EQ(g.physOffset.y, c.offY) << c.what;
        EXPECT_EQ(g.physSize.cx, c.physX) << c.what;
        EXPECT_EQ(g.physSize.cy, c.physY) << c.what;
        // pageLength follows the unturned page: vertRes in portrait, horzRes in landscape.
        EXPECT_EQ(g.pageLength, c.landscape ? c.horzRes : c.vertRes) << c.what;
        EXPECT_EQ(g.logPixelsX, 1200u) << c.what;
    }
}

// At 600 dpi and 50 percent, the label's 2295-dot printable width halves to 1147 by integer
// division, and both logical resolutions fall from 600 to 300.
TEST(PageGeometry, ScalingHalvesResolutionsAndLogPixels) {
    auto dm = DevMode({.id = 257}, 600, false, 50);
    PageGeometry g = ComputePageGeometry(dm.data());
    EXPECT_EQ(g.logPixelsX, 300u);
    EXPECT_EQ(g.logPixelsY, 300u);
    EXPECT_EQ(g.horzRes, 2295u / 2);
    EXPECT_EQ(g.aspectXY, 424u); // integer square root of 300^2 + 300^2
}

// A 2000-row page in 114-row bands needs 18 bands, since 17 x 114 = 1938 falls short. The colour
// stride of 4000 is 4 bytes for each of 1000 pixels. A landscape page is cut across its 1000-dot
// length instead, into ceil(1000 / 300) = 4 strips, each 600 rows tall with a 1200-byte stride.
TEST(BandLayout, Table) {
    PageGeometry portrait{};
    portrait.horzRes = 1000, portrait.vertRes = 2000, portrait.pageLength = 2000;
    PageGeometry landscape{};
    landscape.horzRes = 1000, landscape.vertRes = 600, landscape.pageLength = 1000, landscape.landscape = true;
    struct Case {
        const char* what;
        const PageGeometry* page;
        bool mono, whole;
        ULONG extent, width, height, count, stride;
    } cases[] = {
        {"114-line bands", &portrait, false, false, 114, 1000, 114, 18, 4000},
        {"no band height: 114", &portrait, false, false, 0, 1000, 114, 18, 4000},
        {"band taller than the page", &portrait, false, false, 5000, 1000, 2000, 1, 4000},
        {"whole page", &portrait, false, true, 114, 1000, 2000, 1, 4000},
        {"monochrome stride", &portrait, true, false, 114, 1000, 114, 18, 128},
        {"landscape strips", &landscape, false, false, 300, 300, 600, 4, 1200},
    };
    // A zero extent falls back to 114 rows, and a taller one is clamped to the page. A monochrome
    // row of 1000 one-bit pixels needs 125 bytes, which the expected stride of 128 rounds up.
    for (const auto& c : cases) {
        BandLayout b = ComputeBands(*c.page, c.mono, c.whole, c.extent);
        EXPECT_EQ(b.bandWidth, c.width) << c.what;
        EXPECT_EQ(b.bandHeight, c.height) << c.what;
        EXPECT_EQ(b.bandCount, c.count) << c.what;
        EXPECT_EQ(b.stride, c.stride) << c.what;
    }
}

// The third band begins 2 x 114 = 228 rows down, and 228 mod 8 = 4, so an 8-row pattern's origin
// moves up 4 to continue from the band above. Landscape strips do the same on x: the second
// 300-wide strip with a 7-wide pattern gives -(300 mod 7) = -6.
TEST(BrushOrigin, AlignsPatternsAcrossBands) {
    struct Case {
        const char* what;
        BrushBand band;
        ULONG w, h;
        LONG x, y;
    } cases[] = {
        {"first band", {false, false, 0, 3, 114, 300}, 8, 8, 0, 0},
        {"third band", {false, false, 2, 3, 114, 300}, 8, 8, 0, -4},
        {"flipped, not last", {false, true, 2, 4, 114, 400}, 8, 8, 0, -4},
        {"flipped, last band", {false, true, 2, 3, 114, 300}, 8, 8, 0, -6},
        {"landscape strips", {true, false, 1, 4, 300, 1000}, 7, 8, -(300 % 7), 0},
    };
    for (const auto& c : cases) {
        POINTL o = BrushOrigin(c.band, c.w, c.h);
        EXPECT_EQ(o.x, c.x) << c.what;
        EXPECT_EQ(o.y, c.y) << c.what;
    }
}
