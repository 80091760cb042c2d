// The colour settings page and its colour detail dialog, used through the sheet by the scripted
// user: the lists and the tint reach the output record, the sample picture follows the detail
// dialog's controls at once, OK keeps and Cancel drops the dialog's values.
#include "common/bytes.h"
#include "common/devmode.h"
#include "message_boxes.h"
#include "page_test_util.h"
#include "platform/commctrl.h"
#include "platform/winuser.h"
#include "ui_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace tlx;
using namespace tlxtest;
namespace dm = tlx::devmode;
using Record = std::vector<std::uint8_t>;

DWORD U32(const Record& r, std::size_t at) { return LoadLE32(&r[at]); }
std::int32_t I32(const Record& r, std::size_t at) { return static_cast<std::int32_t>(LoadLE32(&r[at])); }
int I16(const Record& r, std::size_t at) { return static_cast<std::int16_t>(LoadLE16(&r[at])); }

constexpr int kColourPage = 1;
constexpr int kModeList = 4510, kQualityList = 4803, kTint = 4507, kGrey = 4500, kBlackOnly = 4509, kSample = 4516,
              kDetails = 4525, kFavouriteLabel = 4522;
constexpr int kCyanField = 1301, kCyanBar = 1320, kGammaField = 1330, kGammaSlider = 1332, kDetailOk = 4780,
              kDetailCancel = 4781;

class ColourPage : public InstalledPrinter {
protected:
    // A control of the open colour detail dialog.
    HWND DetailControl(int id) {
        auto w = WaitForWindow([&](const tlx::ui::WindowState& s) {
            if (s.id != id) return false;
            auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
            return parent && parent->visible && parent->text == "Colour Details";
        });
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }
    // A control of the open receipt colour dialog.
    HWND ReceiptControl(int id) {
        auto w = WaitForWindow([&](const tlx::ui::WindowState& s) {
            if (s.id != id) return false;
            auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
            return parent && parent->visible && parent->text == "Receipt Colour";
        });
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }
};

TEST_F(ColourPage, ListsAndTintReachTheOutputRecord) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kColourPage));
    HWND modes = PageControl(run, kModeList);
    ASSERT_EQ(run.State(modes).items.size(), 3u);
    EXPECT_EQ(run.State(modes).items[1].text, "Driver Matching (Natural)");
    ASSERT_TRUE(tlx::ui::Select(modes, 1));
    ASSERT_TRUE(tlx::ui::Select(PageControl(run, kQualityList), 1));
    EXPECT_EQ(run.State(PageControl(run, kFavouriteLabel)).text, "Current Settings");
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kIcmOn), 1u);
    EXPECT_EQ(U32(run.output, dm::kICMMethod), 2u);
    EXPECT_EQ(I16(run.output, dm::kPrintQuality), 1200);
    EXPECT_EQ(I16(run.output, dm::kYResolution), 1200);
    EXPECT_EQ(U32(run.output, dm::kFavouriteIndex), 0u);
}

// On, black only, grey, black only, off: the radios follow the switch, and switched off the
// job prints four planes again whatever the choice.
TEST_F(ColourPage, TheTintDecidesThePlanes) {
    struct Step {
        int click;
        bool radiosEnabled;
    } steps[] = {{kTint, true}, {kBlackOnly, true}, {kGrey, true}, {kBlackOnly, true}, {kTint, false}};
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kColourPage));
    for (const auto& s : steps) {
        ASSERT_TRUE(tlx::ui::Click(PageControl(run, s.click)));
        EXPECT_EQ(run.State(PageControl(run, kGrey)).enabled, s.radiosEnabled) << s.click;
    }
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kColourOptionOn), 0u);
    EXPECT_EQ(U32(run.output, dm::kColourOption), 255u);
    EXPECT_EQ(U32(run.output, dm::kPlaneCount), 4u);
}

TEST_F(ColourPage, BlackOnlyWithTheTintOnGivesOnePlane) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kColourPage));
    auto colourSample = tlx::ui::Picture(PageControl(run, kSample));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kTint)));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kBlackOnly)));
    EXPECT_NE(tlx::ui::Picture(PageControl(run, kSample)), colourSample); // the grey sample now
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kColourOptionOn), 1u);
    EXPECT_EQ(U32(run.output, dm::kPlaneCount), 1u);
}

TEST_F(ColourPage, TheSampleFollowsTheBalanceAndOkKeepsIt) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kColourPage));
    HWND sample = PageControl(run, kSample);
    const auto original = tlx::ui::Picture(sample);
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kDetails)));
    HWND bar = DetailControl(kCyanBar);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(tlx::ui::Scroll(bar, SB_THUMBTRACK, 80)); // cyan +30
    EXPECT_EQ(run.State(DetailControl(kCyanField)).text, "30");
    const auto cyan = tlx::ui::Picture(sample);
    EXPECT_NE(cyan, original);
    ASSERT_TRUE(tlx::ui::Scroll(DetailControl(kGammaSlider), SB_THUMBPOSITION, 0)); // the slider's far end
    EXPECT_EQ(run.State(DetailControl(kGammaField)).text, "-50");
    EXPECT_NE(tlx::ui::Picture(sample), cyan);
    // Typed values beyond the range stop at its end, and the bar follows the field.
    ASSERT_TRUE(tlx::ui::Type(DetailControl(kCyanField), u"-70", true));
    EXPECT_EQ(run.State(DetailControl(kCyanField)).text, "-50");
    EXPECT_EQ(run.State(DetailControl(kCyanBar)).pos, 0);
    ASSERT_TRUE(tlx::ui::Click(DetailControl(kDetailOk)));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(I32(run.output, dm::kColourBalance), -50);
    EXPECT_EQ(I32(run.output, dm::kColourAdjustA), -50);
    EXPECT_EQ(U32(run.output, dm::kFavouriteIndex), 0u);
}

TEST_F(ColourPage, CancelDropsTheDetailValuesAndTheSampleComesBack) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kColourPage));
    HWND sample = PageControl(run, kSample);
    const auto original = tlx::ui::Picture(sample);
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kDetails)));
    ASSERT_TRUE(tlx::ui::Scroll(DetailControl(kCyanBar), SB_THUMBTRACK, 100));
    EXPECT_NE(tlx::ui::Picture(sample), original);
    ASSERT_TRUE(tlx::ui::Click(DetailControl(kDetailCancel)));
    EXPECT_EQ(tlx::ui::Picture(sample), original);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(I32(run.output, dm::kColourBalance), 0);
}

// The receipt colour dialog of the page: switched on it lists the registered colours with their
// marks and names; OK stores the entries' flags and the switch in the record (telling when a
// chosen colour was registered with fixed duty limits); switched off it clears the upper flags.
TEST_F(ColourPage, ReceiptColoursAreListedAndTheSwitchIsStored) {
    struct Case {
        bool switchOn;
        std::vector<BYTE> flagsAfter;
        DWORD colourFlagBit;
        std::size_t messages;
    } cases[] = {{true, {0x10, 0x13}, 1, 1}, {false, {0x00, 0x03}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchOn ? "switched on" : "left off");
        // Entry 1 unchecked, entry 2 checked and registered with fixed duty limits; names for both.
        std::vector<BYTE> entries = {0x10, 10, 20, 30, 11, 21, 31, 1, 0x03, 40, 50, 60, 200, 100, 50, 2};
        std::vector<BYTE> names(2 * 72, 0);
        const std::u16string first = u"Logo red", second = u"Sky";
        names[0] = 1;
        names[72] = 2;
        for (std::size_t i = 0; i < first.size(); ++i) names[2 + 2 * i] = static_cast<BYTE>(first[i]);
        for (std::size_t i = 0; i < second.size(); ++i) names[74 + 2 * i] = static_cast<BYTE>(second[i]);
        ASSERT_EQ(SetPrinterDataW(printer, u"APGD_RECEIPTCOL", REG_BINARY, entries.data(), 16), ERROR_SUCCESS);
        ASSERT_EQ(SetPrinterDataW(printer, u"APGD_RECEIPTCOLMSG", REG_BINARY, names.data(), 144), ERROR_SUCCESS);
        MessageBoxes boxes;
        boxes.Expect({IDOK});
        PreferencesRun run(printer, kPrinter, {});
        ASSERT_TRUE(ShowPage(run, kColourPage));
        ASSERT_TRUE(tlx::ui::Click(PageControl(run, 4527)));
        HWND list = ReceiptControl(1336);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(run.State(list).items.empty()); // receipt colour is off in the record
        if (c.switchOn) {
            ASSERT_TRUE(tlx::ui::Click(ReceiptControl(1290)));
            const auto rows = run.State(list).items;
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_FALSE(rows[0].checked);
            EXPECT_TRUE(rows[1].checked);
            EXPECT_EQ(rows[0].subItems, (std::vector<std::string>{"1", "R:10 G:20 B:30", "R:11 G:21 B:31", "Off", "Logo red"}));
            EXPECT_EQ(rows[1].subItems, (std::vector<std::string>{"2", "R:40 G:50 B:60", "R:200 G:100 B:50", "On", "Sky"}));
        }
        ASSERT_TRUE(tlx::ui::Click(ReceiptControl(1337)));
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
        ASSERT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(U32(run.output, dm::kColourFlags) & 1u, c.colourFlagBit);
        EXPECT_EQ(boxes.Shown().size(), c.messages);
        const auto stored = Value(u"APGD_RECEIPTCOL").second;
        ASSERT_EQ(stored.size(), 16u);
        EXPECT_EQ((std::vector<BYTE>{stored[0], stored[8]}), c.flagsAfter);
    }
}

} // namespace
