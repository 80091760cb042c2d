// Page geometry of a job: what the engine is told about the page (sizes, resolutions, offsets)
// and the band layout of the band surface. Pure functions of the merged device mode.
#pragma once

#include "platform/winddi.h"

#include <cstdint>

namespace vkr57gi {

struct PageGeometry {
    ULONG logPixelsX, logPixelsY, aspectX, aspectY, aspectXY;
    ULONG horzSizeMm, vertSizeMm;
    ULONG horzRes, vertRes; // the drawing page in pixels
    POINTL physOffset;
    SIZEL physSize;
    ULONG pageLength;       // pixels along the paper feed
    bool landscape;
};

// Geometry of the page of a merged 1384-byte device mode.
PageGeometry ComputePageGeometry(const std::uint8_t* devMode);

struct BandLayout {
    ULONG bandWidth, bandHeight, bandCount, stride;
};

// The bands of a page: one band of the whole page when `wholePage`, else bands of `extent` lines
// (strips of `extent` columns in landscape); 0 or a missing extent means 114.
BandLayout ComputeBands(const PageGeometry& page, bool monochrome, bool wholePage, ULONG extent);

// Brush origin for band n + 1 of a page (n bands already processed).
struct BrushBand {
    bool landscape;
    bool flip;
    ULONG bandsDone;   // n
    ULONG bandCount;
    ULONG bandExtent;  // band height in portrait, band width in landscape
    ULONG pageLength;
};
POINTL BrushOrigin(const BrushBand& band, ULONG patternWidth, ULONG patternHeight);

} // namespace vkr57gi
