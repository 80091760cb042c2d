// A small rendering driver for the print host's tests (built as VKR57GI.dll into a test driver
// directory). It banding-draws like the real driver, records every call, the band surfaces it
// hands out and what its hooked drawing functions receive, and puts the bands of each page back
// together so that tests can look at whole pages.
#pragma once

#include "platform/winddi.h"

#include <cstdint>
#include <string>
#include <vector>

struct FakeConfig {
    LONG width = 480;      // drawing page, pixels
    LONG height = 360;
    ULONG dpi = 120;
    LONG bandExtent = 50;  // lines of a portrait band, columns of a landscape strip
    bool landscape = false;
    bool mono = false;
    FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_STRETCHBLTROP | HOOK_STROKEANDFILLPATH;
    int failStartPage = 0; // 1-based page whose DrvStartPage fails; 0 none
    bool keepPages = true; // assemble pages (off for large pages)
};

struct FakeBlt {
    POINTL bandOrigin;  // origin of the band being drawn
    POINTL brushOrigin; // what the engine passed
    bool patternBrush;
    ULONG realisedHatch; // from the driver's realisation, 0xFFFFFFFF without one
};

struct FakeState {
    FakeConfig config;
    std::vector<std::string> calls;
    std::vector<POINTL> origins;  // every origin handed to the engine, (-1, -1) included
    std::vector<std::vector<std::uint8_t>> pages; // assembled pages, band format, pageStride a line
    LONG pageStride = 0;
    SIZEL bandSize{0, 0};
    ULONG bandFormat = 0;
    LONG bandDelta = 0;
    ULONG cjBits = 0;
    std::vector<std::uint8_t> devMode; // the record DrvEnablePDEV received
    DWORD jobId = 0;
    std::vector<FakeBlt> blts;
    std::vector<ULONG> stretchModes;
    int strokeAndFills = 0;
    int realisations = 0;
};

extern "C" FakeState* FakeDriverState();
using PFN_FakeDriverState = FakeState* (*)();
