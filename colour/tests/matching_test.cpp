// Colour matching: tetrahedral interpolation on fixture tables, quantised matching, and the
// picture adjustments before it.
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <set>

using namespace colourtest;

namespace {

// A table of exactly 12288 bytes, so that AddressSanitizer sees any read past the grid.
std::vector<u8> Table(u8 (*node)(int r, int g, int b, int k)) {
    std::vector<u8> t(vkr57cc::kLutBytes);
    for (int b = 0; b < 16; ++b)
        for (int g = 0; g < 16; ++g)
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 3; ++k) t[768 * b + 48 * g + 3 * r + k] = node(r, g, b, k);
    return t;
}

TEST(Interpolation, ReproducesALinearTableExactly) {
    // Node (r, g, b) holds (17 g, 17 b, 17 r): every tetrahedron must give (G, B, R) back.
    auto lut = Table([](int r, int g, int b, int k) {
        return static_cast<u8>(17 * (k == 0 ? g : k == 1 ? b : r));
    });
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) {
                u8 out[3];
                vkr57cc::InterpolateLut(lut.data(), r, g, b, out);
                ASSERT_EQ(out[0], g) << r << "," << g << "," << b;
                ASSERT_EQ(out[1], b) << r << "," << g << "," << b;
                ASSERT_EQ(out[2], r) << r << "," << g << "," << b;
            }
    u8 out[3];
    vkr57cc::InterpolateLut(lut.data(), 255, 255, 255, out);
    EXPECT_EQ(out[0], 255);
}

TEST(Interpolation, FarCornerWeighsTheSmallestFraction) {
    // Only node (1, 1, 1) is non-zero (170): inside the first cell the result is
    // 170 * min(fr, fg, fb) / 17, in each of the six tetrahedra.
    auto lut = Table([](int r, int g, int b, int) {
        return static_cast<u8>(r == 1 && g == 1 && b == 1 ? 170 : 0);
    });
    const int points[][3] = {{9, 5, 2}, {5, 2, 9}, {9, 2, 5}, {5, 9, 2},
                             {2, 5, 9}, {2, 9, 5}, {7, 7, 7}, {16, 16, 3}};
    for (const auto& p : points) {
        u8 out[3];
        vkr57cc::InterpolateLut(lut.data(), p[0], p[1], p[2], out);
        EXPECT_EQ(out[0], 10 * std::min({p[0], p[1], p[2]})) << p[0] << "," << p[1] << "," << p[2];
    }
}

TEST(QuantisedMatching, FlatAreaMixesTheTwoNearestNodes) {
    MCC4PARAM p = Record(4, 3, 64);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    std::set<int> levels;
    long sum = 0;
    const int lines = 32;
    for (int n = 0; n < lines; ++n) {
        std::memset(ctx->rgb, 128, 3 * ctx->capacity);
        vkr57cc::QuantisePlanes(*ctx, 64, (n & 1) != 0);
        for (int ch = 0; ch < 3; ++ch)
            for (int x = 0; x < 64; ++x) {
                const u8 v = ctx->rgb[ch * ctx->capacity + x];
                levels.insert(v);
                if (ch == 0) sum += v;
            }
    }
    EXPECT_EQ(levels, (std::set<int>{119, 136}));
    EXPECT_NEAR(sum / double(64 * lines), 128.0, 0.5);
}

// The three input layouts of a line carry the same pixels: whatever a line's width, the 4-byte
// pixels (split thirty-two, sixteen or one at a time) and the 3-byte pixels give the inks of the
// same pixels given as planes.
TEST(InputLayouts, InterleavedAndPlanarLinesGiveTheSameInks) {
    std::uint32_t seed = 5;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<u8>(seed >> 16);
    };
    for (std::uint32_t width : {1u, 15u, 16u, 31u, 32u, 33u, 64u, 95u, 100u}) {
        std::vector<std::vector<u8>> four, three, planar;
        for (int line = 0; line < 3; ++line) {
            std::vector<u8> f(4 * width), t(3 * width), pl(3 * width);
            for (std::uint32_t x = 0; x < width; ++x) {
                // Runs of equal pixels now and then, as on a page.
                const bool repeat = x > 0 && next() < 64;
                for (int ch = 0; ch < 3; ++ch) {
                    const u8 v = repeat ? f[4 * (x - 1) + ch] : next();
                    f[4 * x + ch] = v;
                    t[3 * x + ch] = v;
                    pl[ch * width + x] = v;
                }
                f[4 * x + 3] = next(); // the unused byte is not read
            }
            four.push_back(f);
            three.push_back(t);
            planar.push_back(pl);
        }
        MCC4PARAM p = Record(4, 3, width);
        const auto fromFour = ConvertPage(p, four);
        p.inputFormat = MCC4_INPUT_INTERLEAVED | MCC4_INPUT_3BYTE;
        const auto fromThree = ConvertPage(p, three);
        p.inputFormat = MCC4_INPUT_PLANAR;
        const auto fromPlanes = ConvertPage(p, planar);
        EXPECT_EQ(fromFour, fromPlanes) << "width " << width;
        EXPECT_EQ(fromThree, fromPlanes) << "width " << width;
    }
}

TEST(QuantisedMatching, NodeValuesPassUnchanged) {
    MCC4PARAM p = Record(4, 3, 16);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    for (int node = 0; node < 16; ++node) {
        std::memset(ctx->rgb, 17 * node, 3 * ctx->capacity);
        vkr57cc::QuantisePlanes(*ctx, 16, node & 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(ctx->rgb[ch * ctx->capacity + x], 17 * node);
    }
}

TEST(Matching, WhiteStaysWhiteAndGreysMatchOnTheGreyAxis) {
    for (DWORD spare : {0u, 1u}) {
        MCC4PARAM p = Record(4, 3, 8);
        p.colourSettings.colourSpare568 = spare;
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        u8* r = ctx->rgb;
        u8* g = r + ctx->capacity;
        u8* b = g + ctx->capacity;
        const u8 values[8] = {255, 0, 17, 34, 119, 136, 238, 255};
        for (int x = 0; x < 8; ++x) r[x] = g[x] = b[x] = values[x];
        if (spare == 0)
            vkr57cc::InterpolatedMatching(*ctx, 8);
        else
            vkr57cc::QuantisedMatching(*ctx, 8);
        EXPECT_EQ(r[0], 255);
        EXPECT_EQ(g[7], 255);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(r[x], g[x]) << x; // node values on the grey axis: greys stay grey
            EXPECT_EQ(g[x], b[x]) << x;
        }
        for (int x = 2; x < 7; ++x) EXPECT_LT(r[x - 1], r[x]) << x; // and keep their order
    }
}

TEST(Adjustments, SaturationEnhancement) {
    struct Case {
        u8 in[3], out[3];
    };
    const Case cases[] = {
        {{200, 100, 50}, {217, 97, 37}}, // s = 150: gain 120
        {{120, 110, 100}, {125, 110, 95}}, // s = 20: gain 150, t = 77000
        {{255, 255, 255}, {255, 255, 255}},
        {{0, 0, 0}, {0, 0, 0}},
        {{255, 0, 0}, {255, 0, 0}},       // clipped at both ends
    };
    for (const Case& c : cases) {
        u8 r = c.in[0], g = c.in[1], b = c.in[2];
        vkr57cc::Saturate(r, g, b);
        EXPECT_EQ((std::array<int, 3>{r, g, b}),
                  (std::array<int, 3>{c.out[0], c.out[1], c.out[2]}))
            << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    }
}

TEST(Adjustments, SharpeningDelaysThePageByOneLine) {
    // Horizontal stripes of grey 100, 100, 200, 200 with the strongest kernel (centre 9, /1).
    MCC4PARAM p = Record(4, 3, 3);
    p.colourSettings.colourMode = 6; // no matching: the separation sees the filtered greys
    p.colourSettings.colourAdjustC = 3;
    std::vector<std::vector<u8>> page = {Line(3, 100, 100, 100), Line(3, 100, 100, 100),
                                         Line(3, 200, 200, 200), Line(3, 200, 200, 200)};
    auto sharp = ConvertPage(p, page);
    // What the filtered lines are, converted without sharpening: line 0 as it is, then line 0
    // against white above (9*100 - 3*255 - 2*100 - 3*100 < 0 -> 0), line 1 (900 - 1100 -> 0),
    // line 2 (1800 - 300 - 400 - 600 = 500 -> 255); end pixels keep the unfiltered value.
    auto Expect = [](u8 inner, u8 edge) {
        std::vector<u8> in = Line(3, edge, edge, edge);
        for (int ch = 0; ch < 3; ++ch) in[4 + ch] = inner;
        return in;
    };
    MCC4PARAM plain = p;
    plain.colourSettings.colourAdjustC = 0;
    auto expected = ConvertPage(plain, {page[0], Expect(0, 100), Expect(0, 100), Expect(255, 200)});
    ASSERT_EQ(sharp.size(), 4u);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(sharp[n], expected[n]) << "line " << n;
}

TEST(Adjustments, TintAndSaturationOnlyForColourPlanes) {
    MCC4PARAM p = Record(4, 3, 2);
    p.colourSettings.colourMode = 6;
    p.colourSettings.colourOptionOn = 1;
    p.colourSettings.colourOption = 2; // +30, -30, -30
    std::vector<u8> in = {255, 255, 255, 0, 10, 200, 30, 0};
    auto tinted = ConvertPage(p, {in});
    int grey = (1225 * 10 + 2404 * 200 + 467 * 30) >> 12; // 123
    MCC4PARAM plain = p;
    plain.colourSettings.colourOptionOn = 0;
    std::vector<u8> expectIn = {255, 255, 255, 0, static_cast<u8>(grey + 30),
                                static_cast<u8>(grey - 30), static_cast<u8>(grey - 30), 0};
    EXPECT_EQ(tinted, ConvertPage(plain, {expectIn}));
    // One plane: neither the tint nor saturation enhancement applies.
    MCC4PARAM mono = Record(1, 3, 2);
    mono.colourSettings.colourOptionOn = 1;
    mono.colourSettings.colourOption = 2;
    mono.colourSettings.colourSwitchC = 1;
    MCC4PARAM monoPlain = Record(1, 3, 2);
    EXPECT_EQ(ConvertPage(mono, {in}), ConvertPage(monoPlain, {in}));
}

TEST(LineFailures, BadArgumentsFailTheLine) {
    MCC4PARAM p = Record(4, 3, 4);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    auto in = Line(4, 1, 2, 3);
    std::vector<u8> out(4);
    EXPECT_EQ(MCC4Execution(nullptr, in.data(), out.data()), 0);
    EXPECT_EQ(MCC4Execution(ctx.get(), nullptr, out.data()), 0);
    EXPECT_EQ(MCC4Execution(ctx.get(), in.data(), nullptr), 0);
    p.colourSettings.colourAdjustC = 4; // no kernel
    EXPECT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 0);
    p.colourSettings.colourAdjustC = 1; // sharpening asked after creation: no line buffers
    EXPECT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 0);
    p.colourSettings.colourAdjustC = 0;
    p.lineWidth = 5; // wider than the buffers made for this context
    EXPECT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 0);
    p.lineWidth = 4;
    EXPECT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
}

} // namespace
