// Creating, resetting and closing colour contexts.
#include "fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace colourtest;

namespace {

// One row of the table below: name becomes the test's name suffix, change edits a default record
// before creation, and created says whether Make is expected to return a context.
struct CreationCase {
    const char* name;
    std::function<void(MCC4PARAM&)> change;
    bool created;
};

class Creation : public testing::TestWithParam<CreationCase> {};

// Each case starts from Record()'s defaults and alters only what change touches, so a refusal can
// be laid on that one setting.
TEST_P(Creation, FollowsTheSettings) {
    MCC4PARAM p = Record();
    GetParam().change(p);
    Context ctx = Make(p);
    EXPECT_EQ(ctx != nullptr, GetParam().created);
}

// The lambda at the end names each instance after its case, so every name must be unique and made
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Records, Creation,
    testing::Values(
        CreationCase{"defaults", [](MCC4PARAM&) {}, true},
        CreationCase{"monochrome", [](MCC4PARAM& p) { p.colourSettings.planeCount = 1; }, true},
        CreationCase{"six_planes", [](MCC4PARAM& p) { p.colourSettings.planeCount = 6; }, false},
        CreationCase{"two_planes", [](MCC4PARAM& p) { p.colourSettings.planeCount = 2; }, false},
        CreationCase{"no_planes", [](MCC4PARAM& p) { p.colourSettings.planeCount = 0; }, false},
        CreationCase{"halftone_0", [](MCC4PARAM& p) { p.colourSettings.halftoneMode = 0; }, false},
        CreationCase{"halftone_4", [](MCC4PARAM& p) { p.colourSettings.halftoneMode = 4; }, false},
        CreationCase{"dither", [](MCC4PARAM& p) { p.colourSettings.halftoneMode = 1; }, true},
        CreationCase{"format_3", [](MCC4PARAM& p) { p.inputFormat = 3; }, false},
        CreationCase{"format_0", [](MCC4PARAM& p) { p.inputFormat = 0; }, false},
        CreationCase{"format_ink_3byte", [](MCC4PARAM& p) { p.inputFormat = 0xC0000001; }, false},
        CreationCase{"format_planar_3byte",
                     [](MCC4PARAM& p) { p.inputFormat = 0x80000002; }, true},
        CreationCase{"format_ink_planar", [](MCC4PARAM& p) { p.inputFormat = 0x40000002; }, true},
        CreationCase{"gamma_0", [](MCC4PARAM& p) { p.colourSettings.gammaIndex = 0; }, false},
        CreationCase{"gamma_4", [](MCC4PARAM& p) { p.colourSettings.gammaIndex = 4; }, false},
        CreationCase{"gamma_3", [](MCC4PARAM& p) { p.colourSettings.gammaIndex = 3; }, true},
        CreationCase{"media_4", [](MCC4PARAM& p) { p.colourSettings.mediaClass = 4; }, false},
        CreationCase{"media_4_fixed_tables_no_matching",
                     [](MCC4PARAM& p) {
                         // Class 4 is refused even together with mode 6 and device flags 0x11,
                         // while class 5 with the same flags is accepted below.
                         p.colourSettings.mediaClass = 4;
                         p.colourSettings.colourMode = 6;
                         p.deviceFlags = 0x11;
                     },
                     false},
        CreationCase{"media_3", [](MCC4PARAM& p) { p.colourSettings.mediaClass = 3; }, false},
        CreationCase{"media_8", [](MCC4PARAM& p) { p.colourSettings.mediaClass = 8; }, true},
        CreationCase{"media_5_fixed_tables",
                     [](MCC4PARAM& p) {
                         p.colourSettings.mediaClass = 5;
                         p.deviceFlags = 0x11;
                     },
                     true},
        CreationCase{"icm_mode_7",
                     [](MCC4PARAM& p) {
                         p.colourSettings.icmOn = 1;
                         p.colourSettings.colourMode = 7;
                     },
                     true},
        CreationCase{"mode_7_without_icm",
                     [](MCC4PARAM& p) { p.colourSettings.colourMode = 7; }, false},
        CreationCase{"mode_sub_3", [](MCC4PARAM& p) { p.colourSettings.colourModeSub = 3; },
                     false},
        CreationCase{"mode_6_any_sub",
                     [](MCC4PARAM& p) {
                         p.colourSettings.colourMode = 6;
                         p.colourSettings.colourModeSub = 9;
                     },
                     true},
        CreationCase{"sharpening", [](MCC4PARAM& p) { p.colourSettings.colourAdjustC = 2; },
                     true},
        CreationCase{"width_0", [](MCC4PARAM& p) { p.lineWidth = 0; }, true},
        CreationCase{"code_colour", [](MCC4PARAM& p) { p.deviceFlags = 0x100; }, true}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

// Both entry points give null for a null record; the reset is also handed a null context here.
TEST(Creation, NullRecordGivesNoContext) {
    EXPECT_EQ(MCC4Init(nullptr), nullptr);
    EXPECT_EQ(MCC4Reset(nullptr, nullptr), nullptr);
}

// Each row gives planes and halftone to Record, flags to deviceFlags and colourFlags to the colour
// settings; the chosen procedures are compared by function pointer. Halftone 3 picks
// HalftoneLinked with four planes but HalftoneDiffusion with one, and flags 0x140 fall back to
// SeparateCmyk where 0x100 alone picks SeparateCodeColour.
TEST(Creation, ChoosesTheProcedures) {
    struct Case {
        DWORD planes, halftone, flags, colourFlags;
        vkr57cc::SeparationProc separate;
        vkr57cc::HalftoneProc halftoneProc;
    };
    const Case cases[] = {
        {1, 3, 0, 0, vkr57cc::SeparateMonochrome, vkr57cc::HalftoneDiffusion},
        {4, 3, 0, 0, vkr57cc::SeparateCmyk, vkr57cc::HalftoneLinked},
        {4, 2, 0, 1, vkr57cc::SeparateCmykReceipt, vkr57cc::HalftoneDiffusion},
        {4, 1, 0x100, 1, vkr57cc::SeparateCodeColour, vkr57cc::HalftoneDither},
        {4, 3, 0x140, 0, vkr57cc::SeparateCmyk, vkr57cc::HalftoneLinked},
    };
    for (const Case& c : cases) {
        MCC4PARAM p = Record(c.planes, c.halftone);
        p.deviceFlags = c.flags;
        p.colourSettings.colourFlags = c.colourFlags;
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        // The streamed values appear only on failure, telling which row went wrong.
        EXPECT_EQ(ctx->separate, c.separate) << c.planes << " " << c.flags;
        EXPECT_EQ(ctx->halftone, c.halftoneProc) << c.planes << " " << c.halftone;
    }
}

// The expected limits are read back from p itself after Make, so creation is expected to write
// them into the caller's record. With colour flag 2 all eight become 165 whatever the caller set;
// 0x400 copies the caller's single-ink limits over the multi-ink ones, and 0xC00 keeps both.
TEST(Creation, SetsTheDutyLimits) {
    struct Case {
        DWORD mediaClass, flags, colourFlags;
        BYTE single[4], multi[4];
    };
    const Case cases[] = {
        {1, 0, 0, {127, 153, 153, 153}, {127, 127, 127, 127}},
        {2, 0, 0, {127, 153, 153, 153}, {102, 102, 102, 102}},
        {5, 0, 0, {127, 127, 127, 127}, {102, 102, 102, 102}},
        {7, 0, 0, {127, 153, 153, 153}, {127, 127, 127, 127}},
        {8, 0, 0, {127, 127, 127, 127}, {127, 127, 127, 127}},
        {1, 0, 2, {165, 165, 165, 165}, {165, 165, 165, 165}},
        // Caller's limits: copied over the multi-ink limits, or kept both with 0x800.
        {1, 0x400, 2, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {1, 0xC00, 0, {10, 20, 30, 40}, {50, 60, 70, 80}},
    };
    for (const Case& c : cases) {
        MCC4PARAM p = Record();
        p.colourSettings.mediaClass = c.mediaClass;
        p.colourSettings.colourFlags = c.colourFlags;
        p.deviceFlags = c.flags;
        // The caller's own values are written before creation so the rows that keep them can tell
        // them apart from the built-in limits.
        const BYTE callerSingle[4] = {10, 20, 30, 40}, callerMulti[4] = {50, 60, 70, 80};
        std::memcpy(p.dutyLimits, callerSingle, 4);
        std::memcpy(p.multiDutyLimits, callerMulti, 4);
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(0, std::memcmp(p.dutyLimits, c.single, 4)) << c.mediaClass << " " << c.flags;
        EXPECT_EQ(0, std::memcmp(p.multiDutyLimits, c.multi, 4)) << c.mediaClass << " " << c.flags;
    }
}

TEST(Creation, BuildsDensityAndGammaCurves) {
    MCC4PARAM p = Record();
    p.colourSettings.colourBalance[0] = 20;
    p.colourSettings.colourBalance[1] = -100;
    p.colourSettings.colourBalance[2] = -150; // beyond the dialog's range: stays at 0
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    // The expected density values fit a scale by (100 + balance) / 100 capped at 255: with balance
    // 20, 100 gives 120, 200 gives 240 and 255 gives 306, capped to 255. Balance -100 scales to 0,
    // and balance 0 leaves channel 3 as identity.
    EXPECT_EQ(ctx->density[0][100], 120);
    EXPECT_EQ(ctx->density[0][255], 255);
    EXPECT_EQ(ctx->density[0][200], 240);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(ctx->density[1][i], 0);
        EXPECT_EQ(ctx->density[2][i], 0);
        EXPECT_EQ(ctx->density[3][i], i);
    }
    EXPECT_TRUE(ctx->hasBalance);
    EXPECT_FALSE(ctx->hasGammaCurve); // no gamma adjustment: the step is skipped

    MCC4PARAM q = Record();
    q.colourSettings.colourAdjustA = 50; // exponent 0.5
    Context g = Make(q);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->hasGammaCurve);
    EXPECT_FALSE(g->hasBalance);
    EXPECT_EQ(g->gammaCurve[0], 0);
    EXPECT_EQ(g->gammaCurve[64], 127); // sqrt(64/255) * 255 = 127.75
    EXPECT_EQ(g->gammaCurve[255], 255);
}

// Rows are indexed by option; option 8 stands for colourOption 255, which is expected to give no
// tint, like options 0 and 1.
TEST(Creation, TintOffsetsByOption) {
    const int expected[9][3] = {{0, 0, 0},    {0, 0, 0},   {30, -30, -30},
                                {10, -20, 30}, {-20, 0, 0}, {-20, 30, 0},
                                {20, 20, -30}, {30, 0, -20}, {0, 0, 0}};
    for (DWORD option = 0; option <= 8; ++option) {
        MCC4PARAM p = Record();
        p.colourSettings.colourOption = option == 8 ? 255 : option;
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->tint[i], expected[option][i]) << option;
    }
}

// Three lines are run first so the reset has state to clear; lineCounter is advanced per line and
// set back to 0 before the reset, as a fresh job would start.
TEST(Lifecycle, ResetReplacesTheContextAndStartsAfresh) {
    MCC4PARAM p = Record(4, 3, 16);
    HMCC4 first = MCC4Init(&p);
    ASSERT_NE(first, nullptr);
    std::vector<u8> out(4 * PlaneBytes(16));
    auto grey = Line(16, 120, 120, 120);
    for (DWORD n = 0; n < 3; ++n, ++p.lineCounter) ASSERT_EQ(MCC4Execution(first, grey.data(), out.data()), 1);
    p.lineCounter = 0;
    HMCC4 second = MCC4Reset(first, &p);
    ASSERT_NE(second, nullptr);
    // Only the first 4 x 20 error-row values are checked, together with every lastLine entry.
    for (int i = 0; i < 4 * 20; ++i) EXPECT_EQ(second->errRows[i], 0);
    for (std::uint32_t l : second->lastLine) EXPECT_EQ(l, 0u);
    // A reset that fails leaves no context behind.
    p.colourSettings.gammaIndex = 9;
    // Gamma index 9 is outside the accepted range, like 0 and 4 in the creation cases.
    EXPECT_EQ(MCC4Reset(second, &p), nullptr);
}

TEST(Lifecycle, CloseReportsNullContext) { EXPECT_EQ(MCC4Close(nullptr), 0); }

// A width of 0 is expected to size the buffers for 10240 pixels. The output is filled with 0xAA
// first so that any byte the call writes would show.
TEST(Lifecycle, WidthZeroSizesForTheLongestLine) {
    MCC4PARAM p = Record(4, 3, 0);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->capacity, 10240u);
    std::vector<u8> out(4 * PlaneBytes(10240), 0xAA);
    auto line = Line(10240, 0, 0, 0);
    EXPECT_EQ(MCC4Execution(ctx.get(), line.data(), out.data()), 1); // width 0 writes nothing
    for (u8 b : out) ASSERT_EQ(b, 0xAA);
    // The same context sees this change to p, as the lifecycle test above relies on with
    // lineCounter, so the next call works on the full 10240-pixel line.
    p.lineWidth = 10240;
    EXPECT_EQ(MCC4Execution(ctx.get(), line.data(), out.data()), 1);
    // An all-black line must leave at least one dot in the fourth plane of the output.
    EXPECT_GT(CountDots(out.data() + 3 * PlaneBytes(10240), 10240), 0);
}

} // namespace
