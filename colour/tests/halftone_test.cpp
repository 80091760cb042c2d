// Halftoning: the three procedures on ink planes and duty maps set up by hand.
#include "fixture.h"
#include "diffuse.h"

#include <gtest/gtest.h>

using namespace colourtest;

namespace {

// A context whose ink planes and duty map a test fills before calling a procedure directly.
struct Bench {
    MCC4PARAM p;
    Context ctx;
    std::vector<u8> out;

    Bench(DWORD planes, DWORD halftone, DWORD width) : p(Record(planes, halftone, width)) {
        ctx = Make(p);
        EXPECT_NE(ctx, nullptr);
        out.assign(planes * PlaneBytes(width), 0xAA);
    }
    void Fill(int plane, u8 ink, u8 duty) {
        for (std::uint32_t x = 0; x < p.lineWidth; ++x) Set(plane, x, ink, duty);
    }
    void Set(int plane, std::uint32_t x, u8 ink, u8 duty) {
        ctx->ink[plane * ctx->capacity + x] = ink;
        ctx->duty[plane * ctx->capacity + x] = duty;
        if (ink != 0) ctx->inkSet |= 1u << plane;
    }
    void Run(DWORD line) {
        p.lineCounter = line;
        std::fill(out.begin(), out.end(), 0xAA);
        ctx->halftone(*ctx, p.lineWidth, out.data());
    }
    const u8* Plane(int k) const { return out.data() + k * PlaneBytes(p.lineWidth); }
    bool Dot(int k, std::uint32_t x) const { return (Plane(k)[x / 8] >> (7 - x % 8)) & 1; }
};

// The diffusions scale eight inputs at a time with shifts and adds in place of the division by
// 255: every ink and duty value, at every position of a block and in a line's last, shorter
// block, against ink x duty x 4096 / 255 worked out in 64 bits.
TEST(ErrorDiffusion, BlockInputsAreInkTimesDutyOver255ForEveryValue) {
    std::vector<u8> ink(16), duty(16);
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned d = 0; d < 256; d += 8) {
            for (unsigned j = 0; j < 16; ++j) {
                ink[j] = static_cast<u8>((i + 37 * j) & 255);
                duty[j] = static_cast<u8>((d + j) & 255);
            }
            for (int n : {8, 5}) {
                std::int32_t out[8] = {};
                vkr57cc::ScaledInputs(ink.data(), duty.data(), 8, n, out);
                for (int j = 0; j < n; ++j) {
                    const std::uint64_t expected = std::uint64_t{ink[8 + j]} * duty[8 + j] * 4096 / 255;
                    ASSERT_EQ(static_cast<std::uint64_t>(out[j]), expected)
                        << "ink " << int(ink[8 + j]) << " duty " << int(duty[8 + j]) << " n " << n;
                }
            }
        }
}

TEST(ErrorTables, ValuesAndIndexOfNegativeErrors) {
    std::int32_t t[2048];
    vkr57cc::BuildErrorTables(t);
    EXPECT_EQ(t[0 * 256 + 100], 50 * 4096);
    EXPECT_EQ(t[1 * 256 + 100], 27 * 4096);
    EXPECT_EQ(t[2 * 256 + 100], 14 * 4096);
    EXPECT_EQ(t[3 * 256 + 100], 7 * 4096);
    EXPECT_EQ(t[1 * 256 + 200], -15 * 4096); // m = 55: 277 * 55 div 1000 = 15
    EXPECT_EQ(t[4 * 256 + 200], 2048 * -55);
    EXPECT_EQ(t[7 * 256 + 3], 320 * 3);
    // -4096 is idx 255 with nothing to pass on; -4097 is idx 254.
    EXPECT_EQ(vkr57cc::ErrIndex(-4096), 255);
    EXPECT_EQ(vkr57cc::ErrIndex(-4097), 254);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k * 256 + 255], 0) << k;
    EXPECT_EQ(t[0 * 256 + 254], -4096 * 0); // m = 1: half of one level truncates to 0
    EXPECT_EQ(vkr57cc::FixRemainder(-5000), -904);
}

TEST(OrderedDither, FullInkAndDutyPrintEverywhereAndZeroDutyNowhere) {
    Bench b(4, 1, 13);
    b.Fill(0, 255, 255);
    b.Fill(1, 255, 0); // ink without duty
    b.Fill(2, 1, 255); // f = 1: only the matrix's rank-0 cell
    b.Run(0);
    EXPECT_EQ(b.Plane(0)[0], 0xFF);
    EXPECT_EQ(b.Plane(0)[1], 0xF8); // 13 pixels: the three bits past the end stay clear
    EXPECT_EQ(b.Plane(1)[0], 0x00);
    EXPECT_EQ(b.Plane(1)[1], 0x00);
    EXPECT_EQ(b.Plane(3)[0], 0xAA); // no ink on the line: untouched
    int dots = 0;
    for (DWORD n = 0; n < 16; ++n) {
        b.Run(n);
        dots += CountDots(b.Plane(2), 13);
    }
    EXPECT_LE(dots, 1); // rank 0 appears once in the 16 x 16 matrix
}

TEST(OrderedDither, LevelsPrintTheirShareOfTheMatrix) {
    Bench b(4, 1, 16);
    for (int level : {0, 1, 64, 128, 200, 254}) {
        b.Fill(3, static_cast<u8>(level), 255);
        if (level == 0) b.ctx->inkSet = 8;
        int dots = 0;
        for (DWORD n = 0; n < 16; ++n) {
            b.Run(n);
            dots += CountDots(b.Plane(3), 16);
        }
        EXPECT_EQ(dots, level) << level; // ranks below the level, each rank once
    }
}

TEST(ErrorDiffusion, MeanDotDensityFollowsTheLevel) {
    for (DWORD mode : {2u, 3u}) {
        for (int level : {3, 40, 128, 201, 250}) {
            Bench b(1, mode, 64);
            b.Fill(0, static_cast<u8>(level), 255);
            int dots = 0;
            const int lines = 64;
            for (int n = 0; n < lines; ++n) {
                b.Run(n);
                dots += CountDots(b.Plane(0), 64);
            }
            double share = dots / double(64 * lines);
            EXPECT_NEAR(share, level / 255.0, 0.02) << "mode " << mode << " level " << level;
        }
    }
}

TEST(ErrorDiffusion, SerpentineCarriesTheErrorAlongTheDirectionOfVisit) {
    // Pixels 4 (100) and 5 (80). Left to right (even line): 4 stays empty and carries 50 to 5,
    // which prints (130). Right to left (odd line): 5 stays empty and carries 40 to 4 (140).
    for (DWORD n : {0u, 1u}) {
        Bench b(1, 2, 9);
        b.Set(0, 4, 100, 255);
        b.Set(0, 5, 80, 255);
        b.Run(n);
        EXPECT_EQ(b.Dot(0, 4), n == 1) << n;
        EXPECT_EQ(b.Dot(0, 5), n == 0) << n;
        EXPECT_EQ(CountDots(b.Plane(0), 9), 1) << n;
        EXPECT_EQ(b.Plane(0)[1] & 0x7F, 0) << n; // bits past the line's end are clear
    }
}

TEST(ErrorDiffusion, RowHoldsTheSharesForTheNextLine) {
    Bench b(1, 2, 5);
    b.Set(0, 2, 100, 255);
    b.Run(0);
    // Pixel 2 keeps 100 levels: 50 carried on, 27 below, 14 one back, 7 two back. Pixel 3 (50):
    // 25 carried, 13 below, 7 back, 3 two back. Pixel 4 (25): 6 below, 3 back, 1 two back.
    const std::int32_t* row = b.ctx->errRows + 2;
    const std::int32_t expected[5] = {7, 14 + 3, 27 + 7 + 1, 13 + 3, 6};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(row[x], expected[x] * 4096) << x;
    // A line without ink in the plane leaves the row as it is.
    b.Fill(0, 0, 0);
    b.ctx->inkSet = 0;
    b.Run(1);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(row[x], expected[x] * 4096) << x;
    EXPECT_EQ(b.Plane(0)[0], 0xAA);
}

struct LinkedCase {
    u8 cyan, magenta; // scaled inputs in whole levels (duty 255)
    bool dotC, dotM;
};

TEST(LinkedDiffusion, DecidesThePairTogether) {
    const LinkedCase cases[] = {
        {200, 200, true, true},   // sum 400: both
        {130, 200, true, false},  // sum 330, vm >= vc, vc above the threshold: cyan
        {100, 200, false, true},  // vm >= vc, vc below the threshold: magenta
        {100, 50, true, false},   // vm < vc, vm below the threshold: cyan
        {90, 130, false, true},   // vm >= vc, vc below: magenta
        {60, 60, false, false},   // sum 120: none
        {0, 128, false, true},
    };
    for (const LinkedCase& c : cases) {
        Bench b(4, 3, 1);
        b.Set(0, 0, c.cyan, 255);
        b.Set(1, 0, c.magenta, 255);
        b.Run(0);
        EXPECT_EQ(b.Dot(0, 0), c.dotC) << int(c.cyan) << "/" << int(c.magenta);
        EXPECT_EQ(b.Dot(1, 0), c.dotM) << int(c.cyan) << "/" << int(c.magenta);
    }
}

TEST(LinkedDiffusion, MagentaAloneStillProcessesThePair) {
    Bench b(4, 3, 8);
    b.Fill(1, 255, 255);
    b.Run(0);
    EXPECT_EQ(b.Plane(0)[0], 0x00); // written, although cyan has no ink
    EXPECT_EQ(b.Plane(1)[0], 0xFF);
    EXPECT_EQ(b.Plane(2)[0], 0xAA);
    EXPECT_EQ(b.Plane(3)[0], 0xAA);
    EXPECT_EQ(b.ctx->lastLine[0], 0u);
    b.Fill(2, 255, 255);
    b.Run(4);
    EXPECT_EQ(b.ctx->lastLine[0], 4u);
    EXPECT_EQ(b.ctx->lastLine[2], 4u);
    EXPECT_EQ(b.ctx->lastLine[3], 0u);
}

TEST(LinkedDiffusion, ErrorsOfSkippedLinesFade) {
    // Cyan's row holds 2560 levels for the pixel: read as it is, that makes a pair of dots;
    // shifted right by 4 bits (four lines since the pair was last processed) it is 160 levels
    // and gives a cyan dot only.
    struct Case {
        DWORD last, line;
        bool faded;
    };
    const Case cases[] = {{5, 9, true}, {5, 6, false}, {0, 7, false}};
    for (const Case& c : cases) {
        Bench b(4, 3, 1);
        b.ctx->inkSet = 1;
        b.ctx->errRows[2] = 160 * 4096 * 16;
        b.ctx->lastLine[0] = c.last;
        b.Run(c.line);
        if (c.faded) {
            EXPECT_TRUE(b.Dot(0, 0)) << c.last << "->" << c.line;
            EXPECT_FALSE(b.Dot(1, 0)) << c.last << "->" << c.line;
        } else {
            EXPECT_TRUE(b.Dot(0, 0) && b.Dot(1, 0)) << c.last << "->" << c.line;
        }
    }
}

} // namespace
