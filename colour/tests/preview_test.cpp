// MCC4Preview on small 24-bit pictures.
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace colourtest;

namespace {

// A bottom-up 24-bit picture in one block: 40-byte header, then rows of (3 w + 3) & ~3 bytes.
struct Picture {
    std::vector<u8> block;
    int width, height;

    // Stride() is called in the body, after the initialiser list has set width, so the pixel area
    // is sized for this picture; the header gets size 40 at byte 0, width at 4, height at 8, one
    // plane at 12, the bit count at 14 and the compression at 16, and all other bytes stay zero.
    Picture(int w, int h, unsigned bits = 24, unsigned compression = 0) : width(w), height(h) {
        block.assign(40 + Stride() * h, 0);
        Put32(0, 40);
        Put32(4, static_cast<std::uint32_t>(w));
        Put32(8, static_cast<std::uint32_t>(h));
        block[12] = 1;
        block[14] = static_cast<u8>(bits);
        Put32(16, compression);
    }
    // Rows are padded to a multiple of four bytes: width 5 gives 15 bytes rounded to 16, width 2
    // gives 6 rounded to 8.
    std::size_t Stride() const { return (3 * width + 3) & ~3; }
    void Put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<u8>(v >> (8 * i));
    }
    // Row y is the y-th row stored after the header; the tests read the same coordinates in source
    // and result, so the bottom-up order never has to be undone.
    u8* Px(int x, int y) { return block.data() + 40 + y * Stride() + 3 * x; } // blue, green, red
    void Fill(u8 r, u8 g, u8 b) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Px(x, y)[0] = b, Px(x, y)[1] = g, Px(x, y)[2] = r;
    }
};

// Index 2 selects GAMMA 128 (the tests look tables up as 126 + index), and option 255 gives tint
// offsets of zero; every other adjustment starts at zero, so a test turns on only what it checks.
MCC4ColourSettings Settings() {
    MCC4ColourSettings cs{};
    cs.gammaIndex = 2;
    cs.colourOption = 255;
    return cs;
}

// The tests vary gamma, adjustments and switches yet pass only the balance array's address, so
// those settings reach MCC4Preview through this pointer, and cs has to be a whole
// MCC4ColourSettings, not a copy of the array.
LONG Preview(const Picture& src, Picture& dst, const MCC4ColourSettings& cs) {
    return MCC4Preview(src.block.data(), dst.block.data(), cs.colourBalance);
}

TEST(Preview, AllOffPassesThroughTheGammaTable) {
    for (DWORD index : {1u, 2u, 3u}) {
        Picture src(5, 3), dst(5, 3);
        // Each of the 45 channel values is set once: x = i % 5, y = i / 15, channel i / 5 % 3; for
        // example i = 7 writes 42 into channel 1 of pixel (2, 0).
        for (int i = 0; i < 45; ++i) src.Px(i % 5, i / 15)[i / 5 % 3] = static_cast<u8>(i * 5 + 7);
        MCC4ColourSettings cs = Settings();
        cs.gammaIndex = index;
        ASSERT_EQ(Preview(src, dst, cs), 1);
        const u8* gamma = vkr57cc::FindTable("GAMMA", 126 + index);
        ASSERT_NE(gamma, nullptr);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.Px(x, y)[c], gamma[src.Px(x, y)[c]]);
        // The 40-byte header is copied to the result unchanged.
        EXPECT_EQ(0, std::memcmp(dst.block.data(), src.block.data(), 40));
    }
}

TEST(Preview, BalanceLightensOrDarkensTheAbsorbedChannel) {
    Picture src(1, 1), dst(1, 1);
    src.Fill(155, 155, 155);
    MCC4ColourSettings cs = Settings();
    cs.colourBalance[0] = 30; // cyan + black = 60, limited to 50: red darkens
    cs.colourBalance[3] = 30;
    cs.colourBalance[1] = -40; // magenta + black = -10: green lightens
    ASSERT_EQ(Preview(src, dst, cs), 1);
    const u8* gamma = vkr57cc::FindTable("GAMMA", 128);
    int x = gamma[155];
    // Each channel moves by its absorbing ink plus black, limited to 50, as a percentage of its
    // distance from white; blue darkens by 30 from black alone because yellow's balance is zero.
    EXPECT_EQ(dst.Px(0, 0)[2], x - 50 * (255 - x) / 100);
    EXPECT_EQ(dst.Px(0, 0)[1], x + 10 * (255 - x) / 100);
    EXPECT_EQ(dst.Px(0, 0)[0], x - 30 * (255 - x) / 100);
    if (x == 155) {
        EXPECT_EQ(dst.Px(0, 0)[2], 105); // with the neutral table
    }
}

TEST(Preview, GammaAndContrastAdjustments) {
    Picture src(2, 1), dst(2, 1);
    src.Px(0, 0)[0] = 255, src.Px(0, 0)[1] = 0, src.Px(0, 0)[2] = 100;
    src.Px(1, 0)[0] = 200, src.Px(1, 0)[1] = 60, src.Px(1, 0)[2] = 128;
    MCC4ColourSettings cs = Settings();
    // The curve keeps its ends: a table value of 0 stays 0 and 255 stays 255.
    cs.colourAdjustA = 50; // 255 - 255 sqrt((255 - x) / 255)
    ASSERT_EQ(Preview(src, dst, cs), 1);
    const u8* gamma = vkr57cc::FindTable("GAMMA", 128);
    auto adjusted = [&](int v) {
        int x = gamma[v];
        return static_cast<int>(255.0 - 255.0 * std::sqrt((255 - x) / 255.0));
    };
    EXPECT_EQ(dst.Px(0, 0)[0], adjusted(255));
    EXPECT_EQ(dst.Px(0, 0)[1], adjusted(0));
    EXPECT_EQ(dst.Px(0, 0)[2], adjusted(100));
    // Resetting the gamma curve leaves contrast as the only adjustment; the second call overwrites
    // dst completely.
    cs.colourAdjustA = 0;
    cs.colourAdjustB = 50; // x + (x - 127.5) / 2
    ASSERT_EQ(Preview(src, dst, cs), 1);
    auto contrast = [&](int v) {
        double x = gamma[v] + (gamma[v] - 127.5) * 0.5;
        // For a table value of 200: 200 + 72.5 * 0.5 = 236.25, truncated to 236; results outside 0
        // to 255 are clamped.
        return x < 0 ? 0 : x > 255 ? 255 : static_cast<int>(x);
    };
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.Px(1, 0)[c], contrast(src.Px(1, 0)[c])) << c;
}

TEST(Preview, TintWithoutAChoiceTurnsColoursGrey) {
    Picture src(2, 1), dst(2, 1);
    src.Px(0, 0)[0] = 30, src.Px(0, 0)[1] = 200, src.Px(0, 0)[2] = 10;
    src.Px(1, 0)[0] = src.Px(1, 0)[1] = src.Px(1, 0)[2] = 255;
    MCC4ColourSettings cs = Settings();
    cs.colourOptionOn = 1; // colourOption 255: offsets 0, 0, 0
    ASSERT_EQ(Preview(src, dst, cs), 1);
    const u8* gamma = vkr57cc::FindTable("GAMMA", 128);
    // The weights add up to 4096, so an input that is already grey keeps its value; here the grey
    // is taken from the gamma-mapped channels.
    int grey = (1225 * gamma[10] + 2404 * gamma[200] + 467 * gamma[30]) >> 12;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.Px(0, 0)[c], grey);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dst.Px(1, 0)[c], gamma[255]);
    cs.colourOption = 3; // +10, -20, +30 on red, green, blue
    ASSERT_EQ(Preview(src, dst, cs), 1);
    EXPECT_EQ(dst.Px(0, 0)[2], grey + 10);
    EXPECT_EQ(dst.Px(0, 0)[1], grey - 20);
    EXPECT_EQ(dst.Px(0, 0)[0], grey + 30);
}

TEST(Preview, SharpeningKeepsTheBorder) {
    Picture src(4, 4), dst(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) src.Px(x, y)[c] = static_cast<u8>(40 * x + 10 * y + c);
    MCC4ColourSettings cs = Settings();
    cs.colourAdjustC = 3;
    ASSERT_EQ(Preview(src, dst, cs), 1);
    const u8* gamma = vkr57cc::FindTable("GAMMA", 128);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            bool border = x == 0 || y == 0 || x == 3 || y == 3;
            for (int c = 0; c < 3; ++c) {
                int v = src.Px(x, y)[c];
                // The kernel is nine times the centre minus its eight neighbours; at (1, 1)
                // channel 0 the neighbours add up to 400, and 450 - 400 gives back 50.
                if (!border) { // a linear ramp: the kernel gives the value back
                    int sum = 9 * v;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (dx != 0 || dy != 0) sum -= src.Px(x + dx, y + dy)[c];
                    v = std::clamp(sum, 0, 255);
                }
                // The gamma table is applied after the sharpening, to the clamped value.
                EXPECT_EQ(dst.Px(x, y)[c], gamma[v]) << x << "," << y;
            }
        }
    // A picture of two rows is left as it is.
    Picture thin(4, 2), out(4, 2);
    thin.Fill(200, 10, 90);
    ASSERT_EQ(Preview(thin, out, cs), 1);
    EXPECT_EQ(out.Px(1, 1)[2], gamma[200]);
}

TEST(Preview, RefusesWhatItCannotShow) {
    MCC4ColourSettings cs = Settings();
    Picture src(2, 2), dst(2, 2);
    src.Fill(1, 2, 3);
    EXPECT_EQ(MCC4Preview(nullptr, dst.block.data(), cs.colourBalance), 0);
    EXPECT_EQ(MCC4Preview(src.block.data(), nullptr, cs.colourBalance), 0);
    EXPECT_EQ(MCC4Preview(src.block.data(), dst.block.data(), nullptr), 0);
    // Passing the same block as source and result is refused with -4 before any pixel is written.
    EXPECT_EQ(MCC4Preview(src.block.data(), src.block.data(), cs.colourBalance), -4);
    Picture eight(2, 2, 8), compressed(2, 2, 24, 1);
    eight.Fill(1, 2, 3);
    compressed.Fill(1, 2, 3);
    const std::vector<u8> before = dst.block;
    // Any bit count other than 24 gives -1 and any compression gives -2, and in both cases the
    // result block keeps its bytes.
    EXPECT_EQ(Preview(eight, dst, cs), -1);
    EXPECT_EQ(Preview(compressed, dst, cs), -2);
    EXPECT_EQ(dst.block, before); // untouched
    // A bad gamma index ends the call after the copy and the adjustments before the tone step:
    // (1, 2, 3) saturated is (0, 2, 3).
    cs.gammaIndex = 4;
    cs.colourSwitchC = 1;
    // The code -3 comes back only after the result has already been written, so a caller cannot
    // treat this failure as leaving dst untouched.
    EXPECT_EQ(Preview(src, dst, cs), -3);
    EXPECT_EQ(dst.Px(1, 1)[2], 0);
    EXPECT_EQ(dst.Px(1, 1)[1], 2);
    EXPECT_EQ(dst.Px(1, 1)[0], 3);
}

// The pixels start after the header in both blocks: a header that claims to be larger than the
// 40-byte information header would move them past the end of both (under the address sanitizer
// this reads and writes outside the blocks). Only the 40-byte header is taken.
TEST(Preview, TakesOnlyTheFortyByteHeader) {
    MCC4ColourSettings cs = Settings();
    // Sizes both below and above 40, and the extremes 0 and 0xFFFFFFFF, must all be refused.
    for (std::uint32_t headerSize : {4096u, 41u, 39u, 12u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(headerSize);
        Picture src(2, 2), dst(2, 2);
        src.Fill(10, 20, 30);
        // The header size is overwritten after Fill, so the pixels are the same in every case and
        // only the header differs.
        src.Put32(0, headerSize);
        const std::vector<u8> before = dst.block;
        EXPECT_EQ(Preview(src, dst, cs), MCC4_PREVIEW_HEADER);
        EXPECT_EQ(dst.block, before); // untouched
    }
}

} // namespace
