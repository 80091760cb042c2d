/*
 * Turns the merged device mode's current paper record and resolution pair into the page
 * description given to the engine, and splits that page into bands. ComputePageGeometry converts
 * paper sizes and margins from tenths of a millimetre into dots, swaps the axes and recomputes the
 * physical offset for landscape, then applies the device mode's percentage scale. ComputeBands and
 * BrushOrigin work only from a PageGeometry or from band numbers, never from the device mode. All
 * three are pure functions with no shared state, so they may be called in any order once the
 * device mode is merged.
 */
#include "geometry.h"
#include "common/bytes.h"
#include "common/records.h"

#include <cmath>
#include <initializer_list>

namespace vkr57gi {
namespace {

using namespace tlx;

// Tenths of a millimetre to dots, truncating and rounding up (unsigned 32-bit arithmetic).
ULONG Down(std::uint32_t v, std::uint32_t dpi) { return (v * 1000u / 254u) * dpi / 1000u; }
// Down truncates both steps and Up rounds the first one upward. For 10 tenths at 600 dpi, Down
// gives 10000/254 = 39, then 39*600/1000 = 23. Up gives 10253/254 = 40, then 40*600/1000 = 24. For
// 254 tenths both give 600.
ULONG Up(std::uint32_t v, std::uint32_t dpi) { return ((v * 1000u + 253u) / 254u) * dpi / 1000u; }

ULONG IntegerSqrt(std::uint64_t v) {
    // The double square root can be off by one for large values, so the two loops step it down,
    // then up, until r is exactly the floor of the square root. For example, 600 and 600 give
    // 720000, whose root 848.5 becomes 848.
    std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return static_cast<ULONG>(r);
}

} // namespace

PageGeometry ComputePageGeometry(const std::uint8_t* dm) {
    const std::uint8_t* p = dm + devmode::kCurrentPaper;
    auto f = [&](std::size_t at) { return LoadLE32(p + at); };
    const std::uint32_t k = f(paper::kKind);
    // Both resolutions are reinterpreted as unsigned 16-bit values before being used as dots per
    // inch.
    const std::uint32_t x = static_cast<std::uint16_t>(LoadLE16s(dm + devmode::kPrintQuality));
    const std::uint32_t y = static_cast<std::uint16_t>(LoadLE16s(dm + devmode::kYResolution));
    const std::uint32_t pw = f(paper::kPrintableWidth), pl = f(paper::kPrintableLength);
    const std::uint32_t width = f(paper::kWidth), length = f(paper::kLength);
    const std::uint32_t extra = f(paper::kExtraLength);
    const std::uint32_t leftExt = f(paper::kLeftExtension), rightExt = f(paper::kRightExtension);

    // Sizes across (w) and along (l) the feed, in tenths of a millimetre and dots.
    const std::uint32_t wTenths = k == 8 ? pw + 16 : pw;
    const std::uint32_t lTenths = k == 8 ? pl + 10 : pl;
    // Printable sizes are truncated to whole dots, while the offsets below round up, so the
    // printable area never starts inside the margin.
    const ULONG wDots = Down(wTenths, x), lDots = Down(lTenths, y);
    // Kind 8 takes its offsets and physical size from the extensions and extra length, and adds 16
    // and 10 tenths to the printable size. Kind 132 measures from the right and bottom margins.
    // Every other kind uses the left and top margins. In the tests a kind-132 page reports
    // physOffset.x 246.
    const ULONG offsetAcross = k == 8 ? Up(leftExt - 8, x) : k == 132 ? Up(f(paper::kRightMargin), x)
                                                                     : Up(f(paper::kLeftMargin), x);
    const ULONG offsetAlong = k == 8 ? Up(extra / 2 - 5, y) : k == 132 ? Up(f(paper::kBottomMargin), y)
                                                                      : Up(f(paper::kTopMargin), y);
    const ULONG physAcross = k == 8 ? Down(width + leftExt + rightExt, x) : Down(width, x);
    const ULONG physAlong = k == 8 ? Down(length + extra, y) : Down(length, y);

    PageGeometry g{};
    g.landscape = LoadLE16s(dm + devmode::kOrientation) != 1;
    if (!g.landscape) {
        g.logPixelsX = x, g.logPixelsY = y;
        g.horzSizeMm = wTenths / 10, g.vertSizeMm = lTenths / 10;
        g.horzRes = wDots, g.vertRes = lDots;
        g.physOffset = {static_cast<LONG>(offsetAcross), static_cast<LONG>(offsetAlong)};
        g.physSize = {static_cast<LONG>(physAcross), static_cast<LONG>(physAlong)};
    } else {
        // In landscape every across/along pair is swapped, so the engine's x axis runs along the
        // paper feed.
        g.logPixelsX = y, g.logPixelsY = x;
        g.horzSizeMm = lTenths / 10, g.vertSizeMm = wTenths / 10;
        g.horzRes = lDots, g.vertRes = wDots;
        // The page is turned: its left edge is the end of the paper along the feed.
        const ULONG along = physAlong - offsetAlong - lDots;
        // The x offset is the unprintable length left at the far end of the feed, after the along
        // offset and the printable length. The y offset is the across offset.
        g.physOffset = {static_cast<LONG>(along), static_cast<LONG>(offsetAcross)};
        g.physSize = {static_cast<LONG>(physAlong), static_cast<LONG>(physAcross)};
    }
    // Aspect values equal the logical resolutions before scaling and are scaled with them.
    // Millimetre sizes, physical offset and physical size stay unscaled.
    g.aspectX = g.logPixelsX, g.aspectY = g.logPixelsY;

    const std::uint32_t scale = static_cast<std::uint16_t>(LoadLE16s(dm + devmode::kScale));
    // Scale is applied in percent with integer truncation, after the landscape swap. At scale 50,
    // 600 becomes 300, as the tests expect.
    if (scale != 100) {
        for (ULONG* v : {&g.logPixelsX, &g.logPixelsY, &g.aspectX, &g.aspectY, &g.horzRes, &g.vertRes})
            *v = *v * scale / 100;
    }
    // The squares are summed in 64 bits, so large resolutions cannot overflow before the root is
    // taken.
    g.aspectXY = IntegerSqrt(std::uint64_t{g.aspectX} * g.aspectX + std::uint64_t{g.aspectY} * g.aspectY);
    // The page length is taken from the scaled resolution along the feed: horzRes in landscape,
    // vertRes in portrait.
    g.pageLength = g.landscape ? g.horzRes : g.vertRes;
    return g;
}

BandLayout ComputeBands(const PageGeometry& page, bool monochrome, bool wholePage, ULONG extent) {
    BandLayout b{};
    if (wholePage) {
        // The single band covers the whole drawing page, and its stride is computed below like any
        // band.
        b = {page.horzRes, page.vertRes, 1, 0};
    } else {
        const ULONG length = page.pageLength;
        ULONG e = extent == 0 ? 114 : extent; // a band of no lines would never end the page
        // The extent is clamped to the page, so e is 0 here only when the page length is 0, and
        // that case gives one band.
        if (e > length) e = length;
        // This is a ceiling division. A 7057-line page in 114-line bands gives 7170/114 = 62
        // bands, the last one shorter.
        b.bandCount = e == 0 ? 1 : (length + e - 1) / e;
        if (!page.landscape) b.bandWidth = page.horzRes, b.bandHeight = e;
        else b.bandWidth = e, b.bandHeight = page.vertRes;
    }
    // Monochrome lines are one bit per pixel, rounded up to bytes and then to a multiple of 4. A
    // 4591-pixel line gives 574 bytes, then 576. Colour lines use 4 bytes per pixel, so 4591
    // pixels give 18364.
    b.stride = monochrome ? ((b.bandWidth + 7) / 8 + 3) / 4 * 4 : b.bandWidth * 4;
    return b;
}

POINTL BrushOrigin(const BrushBand& band, ULONG patternWidth, ULONG patternHeight) {
    POINTL origin{0, 0};
    const ULONG n = band.bandsDone;
    const ULONG pattern = band.landscape ? patternWidth : patternHeight;
    if (n == 0 || pattern == 0) return origin;
    // r is how far into the pattern the current band starts. Three done bands of 114 lines with an
    // 8-line pattern give 342 % 8 = 6. The product is taken in 64 bits.
    const ULONG r = static_cast<ULONG>((std::uint64_t{n} * band.bandExtent) % pattern);
    LONG v;
    if (!band.flip) {
        // Without flip, the origin is moved back by r, so the pattern continues from where the
        // previous band stopped.
        v = -static_cast<LONG>(r);
    } else {
        // With flip, the origin is pulled a whole period back instead. For r = 6 and an 8-line
        // pattern, v = -2.
        v = static_cast<LONG>(r) - static_cast<LONG>(pattern);
        if (band.bandCount == n + 1) {
            // The last band is shorter than the extent, so it is realigned from the page's real
            // length. With 7057 lines in 62 bands of 114, n = 61 gives r = 2 and v = -6. Then
            // total = 7057 - 7068 - 6 = -17, and C++'s truncating % gives v = -1.
            const std::int64_t total = std::int64_t{band.pageLength} -
                                       std::int64_t{band.bandCount} * band.bandExtent + v;
            v = static_cast<LONG>(total % static_cast<std::int64_t>(pattern));
        }
    }
    (band.landscape ? origin.x : origin.y) = v;
    // Only the axis along the feed is moved: y in portrait, x in landscape.
    return origin;
}

} // namespace vkr57gi
