// The colour settings page and its colour detail dialog, used through the sheet by the scripted
// user: the lists and the tint reach the output record, the sample picture follows the detail
// dialog's controls at once, OK keeps and Cancel drops the dialog's values.
#include "common/bytes.h"
#include "common/devmode.h"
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

} // namespace
