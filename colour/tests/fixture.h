// Helpers shared by the colour library's tests.
#pragma once

#include "context.h"
#include "vkr57cc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace colourtest {

using vkr57cc::u8;

// A record as the command library fills it from the default device mode.
inline MCC4PARAM Record(DWORD planes = 4, DWORD halftone = 3, DWORD width = 16) {
    MCC4PARAM p{};
    MCC4ColourSettings& cs = p.colourSettings;
    cs.planeCount = planes;
    cs.colourMode = 0;
    cs.colourModeSub = 2;
    cs.gammaIndex = 2;
    cs.halftoneMode = halftone;
    cs.mediaClass = 1;
    cs.colourOption = 255;
    cs.colourSpare568 = 1;
    p.lineWidth = width;
    p.inputFormat = MCC4_INPUT_INTERLEAVED;
    return p;
}

struct ContextCloser {
    void operator()(MCC4Context* c) const { MCC4Close(c); }
};
using Context = std::unique_ptr<MCC4Context, ContextCloser>;

inline Context Make(MCC4PARAM& p) { return Context(MCC4Init(&p)); }

// Interleaved input (R, G, B, unused) of one colour repeated over the line.
inline std::vector<u8> Line(std::uint32_t width, u8 r, u8 g, u8 b) {
    std::vector<u8> in(4 * static_cast<std::size_t>(width));
    for (std::uint32_t x = 0; x < width; ++x) {
        in[4 * x] = r;
        in[4 * x + 1] = g;
        in[4 * x + 2] = b;
    }
    return in;
}

inline std::size_t PlaneBytes(std::uint32_t width) { return (width + 7) / 8; }

inline int CountDots(const u8* plane, std::uint32_t width) {
    int n = 0;
    for (std::uint32_t x = 0; x < width; ++x) n += (plane[x / 8] >> (7 - x % 8)) & 1;
    return n;
}

// Converts a page of lines to 8-bit ink with the given record and returns every line's inks.
inline std::vector<std::vector<u8>> ConvertPage(MCC4PARAM p, const std::vector<std::vector<u8>>& page) {
    p.deviceFlags = MCC4_DEV_INK_OUTPUT;
    Context ctx = Make(p);
    if (ctx == nullptr) ADD_FAILURE() << "no context";
    std::vector<std::vector<u8>> out;
    for (std::size_t n = 0; n < page.size() && ctx != nullptr; ++n) {
        p.lineCounter = static_cast<DWORD>(n);
        std::vector<u8> inks(4 * p.lineWidth);
        if (MCC4Execution(ctx.get(), page[n].data(), inks.data()) != 1) ADD_FAILURE() << "line " << n;
        out.push_back(inks);
    }
    return out;
}

} // namespace colourtest
