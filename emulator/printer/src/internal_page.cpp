#include "internal_page.h"

#include <algorithm>

namespace tlx::printer {
namespace {

constexpr std::uint32_t kBandLines = 64;
constexpr std::uint32_t kGapLines = 16;

// Whether the pattern of page `type` has a dot at (x, y) of the band of ink number `ink`.
bool Dot(std::uint8_t type, unsigned ink, std::uint32_t x, std::uint32_t y) {
    switch (type) {
    case 1: return (x / 8 + y) % 16 == 0;                     // nozzle check: a staircase per nozzle group
    case 0:
    case 5: return (x + 8 * ink) % 32 < 4;                     // head adjustment: bars shifted per ink
    default: return x % 64 < 48 && y % kBandLines < kBandLines - 8; // solid blocks per ink
    }
}

} // namespace

void DrawInternalPage(stream::Page& page) {
    if (!page.internalPage || page.lineBytes == 0) return;
    const std::uint32_t width = std::min<std::uint32_t>(page.setup.printableWidth, page.Width());
    const std::uint32_t lines = std::min<std::uint32_t>(4 * (kBandLines + kGapLines), page.setup.printableLength);
    page.lines = lines;
    page.planes.clear();
    const char inks[] = "CMYK";
    for (unsigned ink = 0; ink < 4; ++ink) {
        stream::Plane plane{inks[ink], std::vector<std::uint8_t>(std::size_t{lines} * page.lineBytes, 0)};
        const std::uint32_t top = ink * (kBandLines + kGapLines);
        for (std::uint32_t y = top; y < std::min(lines, top + kBandLines); ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if (Dot(*page.internalPage, ink, x, y - top))
                    plane.bits[std::size_t{y} * page.lineBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        page.planes.push_back(std::move(plane));
    }
}

} // namespace tlx::printer
