// The utility page and the arithmetic of its set-up dialogs: head position readings and the
// registration record, the sleep timer value, the special settings bits; the page itself in the
// printing preferences and the printer properties, driven by the scripted user.
#include "../src/head_adjust.h"
#include "../src/sleep_timer.h"
#include "../src/utility_page.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "message_boxes.h"
#include "page_test_util.h"
#include "ui_fixture.h"

#include "platform/compstui.h"
#include "platform/ui_front.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace vkr57ui;
using namespace vkr57ui::headadjust;
using namespace tlxtest;

// Builds a record from index/value pairs with every other byte zero; each value is narrowed to
// int8_t, so anything outside -128..127 wraps, and indices are not checked here.
Registration Record(std::initializer_list<std::pair<int, int>> bytes) {
    Registration r{};
    for (auto [i, v] : bytes) r[i] = static_cast<std::int8_t>(v);
    return r;
}

TEST(HeadAdjustment, ReadingLimitsFollowTheRecordAndEarlierReadings) {
    struct Case {
        const char* name;
        Reading reading;
        Registration record;
        // Readings a case does not list are zero, since a shorter brace list zero-fills the rest
        // of the array; the order is A2 B2 A3 B3 A4 A4' B4 B4'.
        std::array<int, kReadingCount> values;
        Range expected;
    } cases[] = {
        {"A2 with r3 = 20", A2, Record({{3, 20}}), {}, {-32, 12}},
        {"B2 with r9 = -10", B2, Record({{9, -10}}), {}, {-20, 30}},
        {"A3 with r1 = 60 and A2 = 10", A3, Record({{1, 60}}), {10}, {6, 32}},
        {"B3 with r7 = -25 and B2 = -5", B3, Record({{7, -25}}), {0, -5}, {-30, 0}},
        {"A4 from A3 - r0 - A2", A4, Record({{0, 40}}), {10, 0, -30}, {-32, -16}},
        {"A4' uses r2", A4p, Record({{0, 40}, {2, -40}}), {10, 0, -30}, {-32, 32}},
        {"B4 from B3 - r6 - B2", B4, Record({{6, 25}}), {0, 5, 0, 20}, {-30, 20}},
        {"B4' uses r8", B4p, Record({{8, -25}}), {0, 5, 0, 20}, {10, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Narrow mode (last argument false); the readings go in as a raw pointer, so the array
        // must hold kReadingCount entries.
        Range r = AdjustmentLimits(c.reading, c.record, c.values.data(), false);
        EXPECT_EQ(r.low, c.expected.low);
        EXPECT_EQ(r.high, c.expected.high);
    }
    // Initial values: 0 when allowed, else the limit nearest to 0.
    EXPECT_EQ(InitialValue({-32, 12}), 0);
    // 6..32 excludes 0, so the limit nearest 0, here 6, is taken; likewise -4 is taken for
    // -30..-4.
    EXPECT_EQ(InitialValue({6, 32}), 6);
    EXPECT_EQ(InitialValue({-30, -4}), -4);
}

TEST(HeadAdjustment, WideModeWidensEveryReading) {
    const Registration r = Record({{7, 40}});
    // r7 = 40 lies outside its narrow limit, so the main dialog needs wide mode.
    EXPECT_TRUE(NeedsWideMode(r, false));
    EXPECT_FALSE(NeedsWideMode(r, true)); // the detail dialog looks at r0..r3 only
    // Bytes sitting exactly on their narrow limits (32, -64, 30) do not need it, while 33 in r3 is
    // one past and does.
    EXPECT_FALSE(NeedsWideMode(Record({{3, 32}, {0, -64}, {9, 30}}), false));
    EXPECT_TRUE(NeedsWideMode(Record({{3, 33}}), true));
    const std::array<int, kReadingCount> v{};
    // In wide mode every reading gets -127..127, whatever the record and the earlier readings
    // hold.
    for (int reading = A2; reading < kReadingCount; ++reading) {
        Range range = AdjustmentLimits(static_cast<Reading>(reading), r, v.data(), true);
        EXPECT_EQ(range.low, -127);
        EXPECT_EQ(range.high, 127);
    }
}

TEST(HeadAdjustment, SendFoldsTheReadingsIntoTheRecord) {
    // r3 = 20 and A2 = 12 give r3 = 32; the untouched bytes pass through.
    Registration r = Record({{3, 20}, {4, 7}, {5, -7}, {10, 99}, {11, -99}});
    std::array<int, kReadingCount> v{};
    v[A2] = 12;
    // Narrow mode; bytes 4, 5, 10 and 11 enter no formula and come back unchanged.
    Registration n = ApplyAdjustment(r, v.data(), false);
    EXPECT_EQ(n[3], 32);
    EXPECT_EQ(n[4], 7);
    EXPECT_EQ(n[5], -7);
    EXPECT_EQ(n[10], 99);
    EXPECT_EQ(n[11], -99);
    EXPECT_EQ(n[1], 12); // r1 - A3 + A2

    // Every formula at once.
    r = Record({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}});
    v = {3, -2, 5, 4, 7, -6, 2, -3}; // A2 B2 A3 B3 A4 A4' B4 B4'
    n = ApplyAdjustment(r, v.data(), false);
    // The expected values are the formulas with the numbers substituted and each reading taken
    // with its sign: 8 - 2 is r9 plus B2 = -2, and 6 - 4 - 2 is r7 minus B3 = 4 plus B2 = -2.
    EXPECT_EQ(n[3], 4 + 3);
    EXPECT_EQ(n[1], 2 - 5 + 3);
    EXPECT_EQ(n[0], 1 - 5 + 3 + 7);
    EXPECT_EQ(n[2], 3 - 5 + 3 - 6);
    EXPECT_EQ(n[9], 8 - 2);
    EXPECT_EQ(n[7], 6 - 4 - 2);
    EXPECT_EQ(n[6], 5 - 4 - 2 + 2);
    EXPECT_EQ(n[8], 7 - 4 - 2 - 3);

    // Sums are clamped to each byte's limits; in wide mode r3 and r6..r9 reach 127.
    r = Record({{1, 60}, {9, 29}});
    v = {};
    v[A3] = -20;
    v[B2] = 20;
    // r1 = 60 - (-20) = 80 is clamped to 64, and r9 = 29 + 20 = 49 is clamped to 30.
    n = ApplyAdjustment(r, v.data(), false);
    EXPECT_EQ(n[1], 64);
    EXPECT_EQ(n[9], 30);
    // Wide mode lifts r9's limit, so 49 survives, but r1 is not among the widened bytes and stays
    // at 64.
    n = ApplyAdjustment(r, v.data(), true);
    EXPECT_EQ(n[1], 64);
    EXPECT_EQ(n[9], 49);
    // A sum beyond a signed byte wraps before it is clamped: 100 + 100 = 200 is -56 in a byte.
    r = Record({{9, 100}});
    v = {};
    v[B2] = 100;
    // 200 wraps to -56 (200 - 256), which lies inside the wide limits and is kept as it is.
    EXPECT_EQ(ApplyAdjustment(r, v.data(), true)[9], -56);
}

TEST(HeadAdjustment, DetailRowsAndMeans) {
    // Means of three round to the nearest integer symmetrically about zero: 2/3 gives 1, -2/3
    // gives -1, and 1/3 or -1/3 gives 0.
    EXPECT_EQ(RoundedMean(1, 1, 0), 1);
    EXPECT_EQ(RoundedMean(-1, 0, 0), 0);
    EXPECT_EQ(RoundedMean(-1, -1, 0), -1);
    EXPECT_EQ(RoundedMean(8, 8, 8), 8);
    EXPECT_EQ(RoundedMean(1, 0, 0), 0);
    const Registration r = Record({{0, 10}, {1, 60}, {2, -70}, {3, 70}});
    // Turns the range into a pair so that EXPECT_EQ can compare and print it.
    auto limits = [&](int row, int m1, bool wide) {
        Range x = DetailLimits(row, r, m1, wide);
        return std::pair{x.low, x.high};
    };
    EXPECT_EQ(limits(1, 0, false), std::pair(-4, 8));  // r1 - 64 .. r1 + 64 within -8..8
    EXPECT_EQ(limits(2, 2, false), std::pair(-8, 8));  // m1 - r0 +- 64
    EXPECT_EQ(limits(3, 0, false), std::pair(6, 8));   // 70 - 64
    EXPECT_EQ(limits(3, 0, true), std::pair(-8, 8));   // 127 in wide mode
    // r3 = 70 is only pulled back to its limit 64, and r2 likewise ends on the clamp at -64.
    const Registration n = ApplyDetail(r, 2, -3, 4);
    EXPECT_EQ(n[3], 64); // only clamped
    EXPECT_EQ(n[1], 58);
    EXPECT_EQ(n[0], 10 - 3 - 2);
    EXPECT_EQ(n[2], -64);
}

TEST(HeadAdjustment, PaperClassOfTheCurrentPaper) {
    namespace dm = tlx::devmode;
    namespace paper = tlx::paper;
    // With kind 1, widths up to 350 are class 6, 351..730 class 5, and 731 and up class 4, where
    // -1 also lands; kinds 0 and 8 add both extensions (300 + 60 = 360 gives 5), while kind 1
    // ignores them; the last two cases carry a length that, with kinds 0x80 and 0x180, gives 5 and
    // 6 despite a width of 1000.
    struct Case {
        std::uint32_t kind;
        std::int32_t width, left, right;
        std::int16_t length;
        int expected;
    } cases[] = {
        {1, 350, 0, 0, 0, 6},   {1, 351, 0, 0, 0, 5},    {1, 730, 0, 0, 0, 5}, {1, 731, 0, 0, 0, 4},
        {1, -1, 0, 0, 0, 4},    {0, 300, 30, 30, 0, 5},  {8, 700, 20, 20, 0, 4}, {1, 300, 30, 30, 0, 6},
        {0x80, 1000, 0, 0, 951, 5}, {0x180, 1000, 0, 0, 950, 6},
    };
    for (const Case& c : cases) {
        // A zeroed devmode image of kSize bytes in which only the current paper's kind, width and
        // extensions and the paper length are written little-endian; negative widths are stored as
        // their two's complement.
        std::vector<std::uint8_t> w(dm::kSize, 0);
        tlx::StoreLE32(&w[dm::kCurrentPaper + paper::kKind], c.kind);
        tlx::StoreLE32(&w[dm::kCurrentPaper + paper::kWidth], static_cast<std::uint32_t>(c.width));
        tlx::StoreLE32(&w[dm::kCurrentPaper + paper::kLeftExtension], static_cast<std::uint32_t>(c.left));
        tlx::StoreLE32(&w[dm::kCurrentPaper + paper::kRightExtension], static_cast<std::uint32_t>(c.right));
        tlx::StoreLE16(&w[dm::kPaperLength], static_cast<std::uint16_t>(c.length));
        EXPECT_EQ(PaperClassOf(w.data()), c.expected) << "kind " << c.kind << " width " << c.width;
    }
}

TEST(SleepTimer, ValueAndTypedNumbers) {
    // The first value fills the low byte and byte 1 stays zero; the second, 720 = 0x02D0, sits in
    // the high half with its bytes swapped, 0x02 in byte 2 and 0xD0 in byte 3.
    const DWORD v = PackSleepTimer(5, 720);
    EXPECT_EQ(v & 0xFF, 0x05u);
    EXPECT_EQ((v >> 8) & 0xFF, 0x00u);
    EXPECT_EQ((v >> 16) & 0xFF, 0x02u);
    EXPECT_EQ((v >> 24) & 0xFF, 0xD0u);
    EXPECT_EQ(PackSleepTimer(60, 0), 60u); // second timer off: high half zero
    // ClampTimer keeps a typed number within 1..max, so zero and negatives become 1, and 75
    // against a maximum of 60 becomes 60.
    EXPECT_EQ(ClampTimer(0, 60), 1);
    EXPECT_EQ(ClampTimer(-3, 60), 1);
    EXPECT_EQ(ClampTimer(75, 60), 60);
    EXPECT_EQ(ClampTimer(720, 720), 720);
}

TEST(SpecialSettings, ChoicesToBits) {
    struct Case {
        const char* name;
        SpecialChoices choices;
        std::uint8_t s1, s2, expectedS1, expectedS2;
    } cases[] = {
        // AUTO clears 0x20 of S1 whatever ON was; 0x40 and 0x80 are always cleared; 0x01 stays.
        {"auto", {.mute = true, .yobiAuto = true, .yobiOn = true}, 0xE1, 0x00, 0x01, 0x04},
        {"on", {.yobiOn = true}, 0x00, 0x04, 0x24, 0x00},
        {"off, mute off, low temperature", {.lowTemp = true}, 0x20, 0x00, 0x06, 0x00},
        {"kosure mode 1", {.mute = true, .kosure = true, .kosureMode1 = true}, 0x00, 0x08, 0x08, 0x01},
        {"kosure mode 2", {.mute = true, .kosure = true, .kosureMode2 = true}, 0x00, 0x01, 0x08, 0x08},
        {"kosure without a mode keeps its bits", {.mute = true, .kosure = true}, 0x00, 0x09, 0x00, 0x09},
        {"kosure off", {.mute = true}, 0x08, 0x09, 0x00, 0x00},
        {"reserved and density", {.mute = true, .reserved = true, .density = true}, 0x00, 0x00, 0x10, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies are made because ApplySpecialChoices rewrites both bytes in place.
        std::uint8_t s1 = c.s1, s2 = c.s2;
        ApplySpecialChoices(c.choices, s1, s2);
        EXPECT_EQ(s1, c.expectedS1);
        EXPECT_EQ(s2, c.expectedS2);
    }
}

TEST(SpecialSettings, KosureView) {
    auto view = [](bool offered, std::uint8_t s1, std::uint8_t s2) {
        KosureView v = ViewOfKosure(offered, s1, s2);
        return std::array<bool, 5>{v.checked, v.mode1, v.mode2, v.boxEnabled, v.modesEnabled};
    };
    using A = std::array<bool, 5>;
    EXPECT_EQ(view(true, 0x08, 0x01), (A{true, true, false, true, true}));
    EXPECT_EQ(view(true, 0x08, 0x08), (A{true, false, true, true, true}));
    // Unchecked with clear bits: mode 1 shows as the selection, but the mode buttons are disabled.
    EXPECT_EQ(view(true, 0x00, 0x00), (A{false, true, false, true, false}));
    EXPECT_EQ(view(true, 0x08, 0x09), (A{false, false, false, false, false})); // both modes: all off
    // When kosure is not offered, every field is false whatever the bits say.
    EXPECT_EQ(view(false, 0x08, 0x01), (A{false, false, false, false, false}));
}

TEST(StatusMonitor, OneCommandLinePerPort) {
    // The port list is split at commas into one line per port; each line quotes the program path
    // under the given directory, then gives the printer name unquoted, the port and "drex", each
    // ended by a semicolon.
    auto lines = MonitorCommandLines("\\opt\\tlx\\driver", "Label Printer", "socket://10.0.0.5,usb1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "\"\\opt\\tlx\\driver\\VKR57SM.exe\" Label Printer;socket://10.0.0.5;drex;");
    EXPECT_EQ(lines[1], "\"\\opt\\tlx\\driver\\VKR57SM.exe\" Label Printer;usb1;drex;");
}

// The page in the sheets.
class UtilityPage : public InstalledPrinter {
protected:
    static constexpr int kUtilityTab = 3; // basic, colour, form overlay, utility (no layout page)

    // The visible state of every button and its legend on the page that holds `anyButton`.
    std::map<int, std::pair<bool, bool>> Buttons(std::function<HWND(int)> control) {
        std::map<int, std::pair<bool, bool>> out;
        for (const UtilityButton& b : UtilityButtons()) {
            auto button = tlx::ui::StateOf(control(b.id));
            auto legend = tlx::ui::StateOf(control(b.legend));
            // A missing button or legend fails the test and leaves its id out of the map, so a
            // later operator[] lookup for that id reads {false, false}.
            if (!button || !legend) {
                ADD_FAILURE() << "no button " << b.id;
                continue;
            }
            // A button and its legend must be shown or hidden together; the map keeps the button's
            // visibility first and its enabled state second.
            EXPECT_EQ(button->visible, legend->visible) << b.id;
            out[b.id] = {button->visible, button->enabled};
        }
        return out;
    }
};

TEST_F(UtilityPage, PreferencesShowTheFixedButtonSet) {
    SetNumber(u"APUI_BUTILITY", 1);
    SetNumber(u"APUI_DWPRINTLAYOUT", 0);
    SetNumber(u"APUI_DWBUTTONFLG", 0xFFFFFFFF); // not read by the preferences
    SetNumber(u"APUI_DWSTMONSTARTFLAG", 1);
    PreferencesRun run(printer, kPrinter, {});
    // The tab count is asserted because kUtilityTab indexes the fourth tab and would point
    // elsewhere if the count differed.
    ASSERT_EQ(TabCount(run), 4);
    ASSERT_TRUE(ShowPage(run, kUtilityTab));
    auto buttons = Buttons([&](int id) { return PageControl(run, id); });
    for (int hidden : {6006, 1080, 1092, 1095}) EXPECT_FALSE(buttons[hidden].first) << hidden;
    for (int shown : {1075, 1076, 1078, 1079, 1086, 1081, 1082, 1089, 1090, 1091}) EXPECT_TRUE(buttons[shown].first) << shown;
    EXPECT_FALSE(buttons[1081].second); // the status monitor starts with each job
    EXPECT_TRUE(buttons[1075].second);
    // The ampersand marks the mnemonic letter in the control's raw text.
    EXPECT_EQ(run.State(PageControl(run, 6035)).text, "Head &Cleaning");
    // Cancelling closes the sheet, and Finish returns the button that ended it.
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

TEST_F(UtilityPage, PrinterPropertiesFollowThePrinterData) {
    // The value is removed first so that the opening case sees no flag value and every button
    // stays hidden.
    DeletePrinterDataW(printer, u"APUI_DWBUTTONFLG");
    struct Case {
        bool set;
        DWORD flags;
        std::vector<int> shown;
    } cases[] = {
        {false, 0, {}},
        {true, 0x1 | 0x8 | 0x40 | 0x10000, {1075, 6006, 1080, 1095}},
        {true, 0x2000, {1082, 1089, 1091, 1090}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A value set by one case persists into the next, so the unset case has to come first.
        if (c.set) SetNumber(u"APUI_DWBUTTONFLG", c.flags);
        PropertiesRun run(printer);
        ASSERT_NE(run.Frame(), nullptr);
        auto buttons = Buttons([&](int id) { return run.Control(id); });
        for (const auto& [id, state] : buttons) {
            // Any button not listed for the case must be hidden.
            const bool expected = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
            EXPECT_EQ(state.first, expected) << id;
        }
        // The frame is closed and the run finished before the next case opens a new one.
        EXPECT_TRUE(tlx::ui::Close(run.Frame()));
        run.Finish();
    }
}

} // namespace
