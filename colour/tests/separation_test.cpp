// Separation of RGB into ink: the per-pixel arithmetic on small fixture tables, and the line
// procedures through MCC4Execution with 8-bit ink output (device flags 0x4000).
#include "fixture.h"

#include <gtest/gtest.h>

#include <array>

using namespace colourtest;
using vkr57cc::SeparateCmykPixel;
using vkr57cc::SeparationSetup;

namespace {

// Tone curves that change nothing and under-colour curves given per K.
struct Tables {
    std::array<u8, 1536> trc{};
    std::array<u8, 1024> ucabg{};
    Tables() {
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 256; ++i) trc[256 * k + i] = static_cast<u8>(i);
        for (int i = 0; i < 256; ++i) ucabg[768 + i] = static_cast<u8>(i);
    }
    void Add(int k, u8 c, u8 m, u8 y, u8 black) {
        ucabg[k] = c, ucabg[256 + k] = m, ucabg[512 + k] = y, ucabg[768 + k] = black;
    }
    SeparationSetup Setup() const {
        SeparationSetup s;
        s.trc = trc.data();
        s.ucabg = ucabg.data();
        return s;
    }
};

std::array<int, 4> Separate(const SeparationSetup& s, int r, int g, int b) {
    u8 ink[4];
    SeparateCmykPixel(s, r, g, b, ink);
    return {ink[0], ink[1], ink[2], ink[3]};
}

TEST(SeparatePixel, GreyComponentReplacement) {
    Tables t;
    SeparationSetup s = t.Setup();
    s.underColour = false;
    EXPECT_EQ(Separate(s, 55, 155, 205), (std::array<int, 4>{150, 50, 0, 50}));
    EXPECT_EQ(Separate(s, 100, 100, 100), (std::array<int, 4>{0, 0, 0, 155}));
}

TEST(SeparatePixel, TotalInkLimitScalesToTwoInks) {
    Tables t;
    t.Add(100, 100, 100, 100, 100);
    SeparationSetup s = t.Setup();
    s.forcePlain = true;
    // After the curves: 200, 200, 100, 100 (sum 600).
    EXPECT_EQ(Separate(s, 55, 55, 155), (std::array<int, 4>{170, 170, 85, 85}));
    s.inkLimit = false; // colourSpare568 bit 1: inks may add up to 1020
    EXPECT_EQ(Separate(s, 55, 55, 155), (std::array<int, 4>{200, 200, 100, 100}));
}

TEST(SeparatePixel, ChromaticUnderColourAddition) {
    Tables t;
    t.Add(50, 20, 10, 30, 40);
    // K 50, C 150, M 50, Y 0: w = 150/255, ratios 1, 1/3, 0, a = 40/50.
    //   C = 150 + 29 + 20 * 1.8 = 215; M = 50 + 9 + 10 * 1.4078 = 73; Y = 30 * 1.2118 = 36;
    //   K = 50 w + 40 (1 - w) = 45.
    EXPECT_EQ(Separate(t.Setup(), 55, 155, 205), (std::array<int, 4>{215, 73, 36, 45}));
    // The plain form instead when asked for it.
    SeparationSetup plain = t.Setup();
    plain.forcePlain = true;
    EXPECT_EQ(Separate(plain, 55, 155, 205), (std::array<int, 4>{170, 60, 30, 40}));
}

TEST(SeparatePixel, GreyAlwaysTakesThePlainForm) {
    Tables t;
    t.Add(100, 30, 20, 10, 90);
    EXPECT_EQ(Separate(t.Setup(), 155, 155, 155), (std::array<int, 4>{30, 20, 10, 90}));
}

TEST(SeparatePixel, ContrastOnlyWhenAsked) {
    Tables t;
    SeparationSetup s = t.Setup();
    s.underColour = false;
    // 128 + 0.5 * 20 / 100 = 128.1 -> 128: the step does not move a mid grey by rounding.
    s.contrast = 20;
    EXPECT_EQ(Separate(s, 128, 128, 128), (std::array<int, 4>{0, 0, 0, 127}));
    // 200 + 72.5 * 0.2 = 214.5 -> 214; 50 - 77.5 * 0.2 = 34.5 -> 34.
    EXPECT_EQ(Separate(s, 200, 50, 50), (std::array<int, 4>{0, 214 - 34, 214 - 34, 255 - 214}));
}

// ---- Line procedures through MCC4Execution ----

struct InkLine {
    std::vector<u8> planes;
    std::uint32_t width;
    const u8* Plane(int k) const { return planes.data() + k * static_cast<std::size_t>(width); }
};

InkLine Convert(const MCC4PARAM& p, const std::vector<u8>& input) {
    auto page = ConvertPage(p, {input});
    return {page.empty() ? std::vector<u8>() : page[0], p.lineWidth};
}

TEST(SeparateLine, WhiteGivesNoInkAndBlackGivesBlackOnly) {
    MCC4PARAM p = Record(4, 3, 8);
    InkLine white = Convert(p, Line(8, 255, 255, 255));
    for (u8 v : white.planes) EXPECT_EQ(v, 0);
    // Without colour matching, pure black is black ink alone at the density curve's value for 255.
    p.colourSettings.colourMode = 6;
    InkLine black = Convert(p, Line(8, 0, 0, 0));
    EXPECT_EQ(black.Plane(3)[5], 255);
    EXPECT_EQ(black.Plane(0)[5], 0);
    p.colourSettings.colourBalance[3] = -50;
    black = Convert(p, Line(8, 0, 0, 0));
    EXPECT_EQ(black.Plane(3)[5], 127);
}

TEST(SeparateLine, MonochromeUsesGammaDensityAndToneOfBlack) {
    MCC4PARAM p = Record(1, 3, 4);
    p.colourSettings.colourBalance[3] = -50;
    p.deviceFlags = MCC4_DEV_INK_OUTPUT;
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    std::vector<u8> in = {255, 255, 255, 0, 0, 0, 0, 0, 100, 100, 100, 0, 10, 200, 30, 0};
    std::vector<u8> out(4);
    ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
    const u8* trcK = ctx->trc + 768;
    const u8* gamma = ctx->gammaTable;
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 127); // black: the density curve at 255
    EXPECT_EQ(out[2], trcK[(255 - gamma[100]) / 2]);
    int grey = (1225 * 10 + 2404 * 200 + 467 * 30) >> 12;
    EXPECT_EQ(out[3], trcK[(255 - gamma[grey]) / 2]);
}

TEST(SeparateLine, InkInputIsScaledByTheDutyLimits) {
    MCC4PARAM p = Record(4, 3, 2);
    p.inputFormat = 0x40000001;
    // Caller's limits: single 200 for black, 100 for cyan; multi 51 for all.
    p.deviceFlags = MCC4_DEV_CALLER_DUTY | MCC4_DEV_CALLER_MULTI_DUTY;
    const BYTE single[4] = {200, 100, 100, 100}, multi[4] = {51, 51, 51, 51};
    std::memcpy(p.dutyLimits, single, 4);
    std::memcpy(p.multiDutyLimits, multi, 4);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    p.deviceFlags = MCC4_DEV_INK_OUTPUT;
    std::vector<u8> in = {255, 0, 0, 0, /* pixel 1: */ 255, 0, 0, 255};
    std::vector<u8> out(8);
    ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
    EXPECT_EQ(out[0], 100); // cyan alone: single-ink limit
    EXPECT_EQ(out[1], 51);  // cyan with black: multi-ink limit
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 51);
    EXPECT_EQ(ctx->inkSet, 0x9u);
}

TEST(SeparateLine, CodeColoursPrintWholeInks) {
    MCC4PARAM p = Record(4, 1, 16);
    p.deviceFlags = MCC4_DEV_CODE_COLOUR;
    p.colourSettings.colourMode = 6;
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    struct Code {
        u8 r, g, b;
        unsigned inks;
    };
    const Code codes[] = {{0, 255, 255, 1}, {255, 0, 255, 2}, {255, 255, 0, 4}, {0, 0, 0, 8},
                          {0, 0, 255, 3},   {0, 255, 0, 5},   {255, 0, 0, 6},   {2, 255, 255, 9},
                          {255, 2, 255, 10}, {255, 255, 2, 12}, {2, 2, 2, 7},  {1, 1, 1, 15},
                          {3, 3, 3, 0},     {128, 0, 255, 0}};
    for (const Code& c : codes) {
        auto in = Line(16, c.r, c.g, c.b);
        std::vector<u8> out(4 * PlaneBytes(16), 0);
        ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
        for (int k = 0; k < 4; ++k) {
            int dots = CountDots(out.data() + k * PlaneBytes(16), 16);
            if ((c.inks >> k) & 1u)
                EXPECT_GT(dots, 0) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " ink " << k;
            else
                EXPECT_EQ(dots, 0) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " ink " << k;
        }
        EXPECT_EQ(ctx->inkSet, c.inks);
        ++p.lineCounter;
    }
}

TEST(SeparateLine, ReceiptColoursReplaceAndForceTheirDuty) {
    // Entry 0 inactive (no 0x10), entry 1 active with forced duty (to black), entry 2 active, same
    // colour; entry 3 active with forced duty to a colour of several inks.
    const u8 table[4][8] = {{0x01, 10, 20, 30, 0, 0, 0, 0},
                            {0x13, 10, 20, 30, 0, 0, 0, 0},
                            {0x11, 10, 20, 30, 255, 255, 255, 0},
                            {0x13, 40, 50, 60, 90, 120, 150, 0}};
    MCC4PARAM p = Record(4, 3, 5);
    p.colourSettings.colourFlags = 1;
    p.colourSettings.colourMode = 6; // no matching: the receipt-aware separation substitutes
    p.receiptCount = 4;
    p.receiptTable = &table[0][0];
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    std::vector<u8> in = {10, 20, 30, 0, 10, 20, 31, 0, 255, 255, 255, 0, 10, 20, 30, 0, 40, 50, 60, 0};
    std::vector<u8> out(4 * PlaneBytes(5), 0);
    ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
    EXPECT_TRUE(ctx->receiptHit);
    EXPECT_EQ(ctx->receiptIndex, 3u);
    // Pixel 0 became black: a black pixel takes the single-ink duty limits, forced or not (cyan,
    // magenta, yellow, black take limits 1, 2, 3, 0).
    const u8 single[4] = {p.dutyLimits[1], p.dutyLimits[2], p.dutyLimits[3], p.dutyLimits[0]};
    ASSERT_NE(single[3], 165); // else the test could not tell the two apart
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ctx->duty[k * ctx->capacity + 0], single[k]) << k;
    // Pixel 4 became a colour of several inks: the forced 165 survives the separation.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(ctx->duty[k * ctx->capacity + 4], 165) << k;
    // Pixel 1 did not match and got the limits of the separation.
    EXPECT_EQ(ctx->duty[3 * ctx->capacity + 1], p.multiDutyLimits[0]);
    EXPECT_EQ(ctx->duty[3 * ctx->capacity + 2], 0); // white: no duty
}

} // namespace

// The quantised matching's pixels are table nodes, and the line conversion separates them straight
// from the node (through a cache of each node's inks). Its inks, duty values under ink and ink set
// must be those of the stages it stands for: the node looked up through LUT and GAMMA, then the
// plain CMYK separation. A page of white runs that start and end anywhere, black, greys, node
// colours, noise and near-white, with the separation settings changed halfway down.
TEST(SeparateLine, QuantisedNodesGiveTheInksOfTheLookedUpColours) {
    constexpr std::uint32_t kWidth = 203;
    MCC4PARAM direct = Record(4, 3, kWidth), staged = Record(4, 3, kWidth);
    direct.deviceFlags = MCC4_DEV_INK_OUTPUT;
    Context fused = Make(direct), reference = Make(staged);
    ASSERT_NE(fused, nullptr);
    ASSERT_NE(reference, nullptr);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (DWORD line = 0; line < 48; ++line) {
        if (line == 24)
            for (MCC4PARAM* p : {&direct, &staged}) {
                p->colourSettings.colourAdjustB = 30; // contrast: other inks for the same nodes
                p->dutyLimits[0] = 120;               // and other duty values
                p->multiDutyLimits[2] = 90;
            }
        direct.lineCounter = staged.lineCounter = line;
        std::vector<u8> in = Line(kWidth, 255, 255, 255);
        for (std::uint32_t x = 0; x < kWidth;) {
            const std::uint32_t run = 1 + next(line % 3 == 0 ? 40 : 12);
            const std::uint32_t kind = next(6);
            for (std::uint32_t i = 0; i < run && x < kWidth; ++i, ++x) {
                u8* px = in.data() + 4 * x;
                const u8 grey = static_cast<u8>(next(256));
                if (line % 8 == 5 || line % 8 == 6) {
                    // Lines of one ink, yellow or magenta, on white: the ink set tells them apart.
                    if (kind % 2 == 1) px[0] = 255, px[1] = line % 8 == 5 ? 255 : 0, px[2] = line % 8 == 5 ? 0 : 255;
                    continue;
                }
                switch (kind) {
                case 0: break; // white
                case 1: px[0] = px[1] = px[2] = 0; break;
                case 2: px[0] = px[1] = px[2] = grey; break;
                case 3: px[0] = 17 * (line % 16), px[1] = 34, px[2] = 255; break;
                case 4: px[0] = static_cast<u8>(next(256)), px[1] = static_cast<u8>(next(256)), px[2] = grey; break;
                default: px[0] = 254, px[1] = 255, px[2] = static_cast<u8>(250 + next(6)); break;
                }
            }
        }
        std::vector<u8> inks(4 * kWidth);
        ASSERT_EQ(MCC4Execution(fused.get(), in.data(), inks.data()), 1) << "line " << line;

        vkr57cc::MCC4ContextData& ref = *reference;
        for (std::uint32_t x = 0; x < kWidth; ++x)
            for (int ch = 0; ch < 3; ++ch) ref.rgb[ch * ref.capacity + x] = in[4 * x + ch];
        vkr57cc::QuantisedMatching(ref, kWidth);
        ref.inkSet = 0;
        vkr57cc::SeparateCmyk(ref, kWidth);

        EXPECT_EQ(fused->inkSet, ref.inkSet) << "line " << line;
        for (std::uint32_t k = 0; k < 4; ++k)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const u8 ink = ref.ink[k * ref.capacity + x];
                ASSERT_EQ(inks[k * kWidth + x], ink) << "line " << line << " ink " << k << " pixel " << x;
                if (ink != 0) {
                    ASSERT_EQ(fused->duty[k * fused->capacity + x], ref.duty[k * ref.capacity + x])
                        << "line " << line << " ink " << k << " pixel " << x;
                }
            }
    }
}
