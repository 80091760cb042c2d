// The custom-paper dialog (VKR57CP) opened from the basic page's button 1101 in a document's
// printing preferences, used as a person uses it: the paper registered there is stored and is the
// paper the sheet hands back.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "dialog_finder.h"
#include "message_boxes.h"
#include "sheet_runner.h"
#include "ui_fixture.h"

#include <string>
#include <vector>

namespace {

using namespace tlx;
using namespace tlxtest;
namespace dm = tlx::devmode;
using Record = std::vector<std::uint8_t>;

// Basic-page controls: the paper combo and the details button that opens the custom-paper dialog;
// OpenDialog checks that the button is enabled after the custom entry is chosen.
constexpr int kPaperList = 1102, kPaperDetails = 1101;
constexpr int kDialogPapers = 1001, kDialogName = 1003, kInches = 1008, kWidth = 1011, kLength = 1013,
              kLimits = 1023, kRegister = 1030, kDelete = 1032;
constexpr char kCaption[] = "Custom Paper Size";
// DocumentProperties mode flags: show the sheet and write the resulting device mode to the output
// buffer. No input-buffer flag is set, which matches the empty input record each test passes.
constexpr DWORD kDocumentOnly = DM_IN_PROMPT | DM_OUT_BUFFER;
constexpr int kCustomEntry = 12; // the last preset paper

// Reads a zero-terminated UTF-16LE string of at most bytes / 2 units, starting at offset at. The i
// + 1 < bytes test keeps both bytes of each unit inside the field, so a 64-byte form name yields
// at most 32 characters even with no terminator.
std::u16string Wide(const Record& r, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes && LoadLE16(&r[at + i]); i += 2) text.push_back(LoadLE16(&r[at + i]));
    return text;
}

class CustomPaperPage : public InstalledPrinter {
protected:
    // Opens the dialog from the page with the custom size chosen.
    HWND OpenDialog(PreferencesRun& run) {
        // These are EXPECTs, not ASSERTs, so a failure still lets WaitForDialog run. It returns
        // null if the dialog never shows, and each test ASSERTs on that.
        EXPECT_TRUE(tlx::ui::Select(run.Control(kPaperList), kCustomEntry));
        EXPECT_TRUE(run.State(run.Control(kPaperDetails)).enabled);
        EXPECT_TRUE(tlx::ui::Click(run.Control(kPaperDetails)));
        return WaitForDialog(kCaption);
    }
    // Holds the message boxes shown during a test; tests compare Shown() with their exact texts.
    MessageBoxes boxes;
};

TEST_F(CustomPaperPage, ARegisteredPaperIsStoredAndHandedBack) {
    PreferencesRun run(printer, kPrinter, {}, kDocumentOnly);
    HWND dialog = OpenDialog(run);
    ASSERT_NE(dialog, nullptr);
    HWND papers = ControlOf(dialog, kDialogPapers);
    // The new-paper entry, then the custom size (selected: the paper in use), no user papers yet.
    auto shown = StateAfterIdle(papers);
    // Item 0 is the new-paper entry and item 1 the custom size, so user papers start at index 2.
    // Two items means none are stored yet.
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_EQ(shown.items[1].text, "Custom Size");
    EXPECT_EQ(shown.selection, 1);
    // The name box is disabled while the custom size is selected; it is typed into only after
    // entry 0 is selected below.
    EXPECT_FALSE(StateAfterIdle(ControlOf(dialog, kDialogName)).enabled);
    // The dialog opens in millimetres; the inch test below relies on these same bounds.
    EXPECT_NE(StateAfterIdle(ControlOf(dialog, kLimits)).text.find("Width 85.0 to 120.0 mm"), std::string::npos);

    ASSERT_TRUE(tlx::ui::Select(papers, 0));
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kDialogName), u"Box 100x150", true));
    // The width is typed with a decimal and the length without one; both are accepted.
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kWidth), u"100.0", true));
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kLength), u"150", true));
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Do you want to register \"Box 100x150\"?"});
    shown = StateAfterIdle(papers);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[2].text, "Box 100x150");
    // The new paper is appended after the custom size and becomes the selection.
    EXPECT_EQ(shown.selection, 2);

    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, IDOK)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    auto list = run.State(run.Control(kPaperList));
    // Besides user papers, the page's list holds 13 entries (indices 0 to 12), so one registered
    // paper makes 14. The new paper is also the page's selection.
    ASSERT_EQ(list.items.size(), 14u);
    EXPECT_EQ(list.items[static_cast<std::size_t>(list.selection)].text, "Box 100x150");
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    // Device-mode sizes are in tenths of a millimetre: 100.0 mm becomes 1000 and 150 mm becomes
    // 1500. The paper-size word carries the id under which FindPaperRecord below finds the stored
    // paper.
    EXPECT_EQ(LoadLE16(&run.output[dm::kPaperSize]), 336u);
    EXPECT_EQ(LoadLE16(&run.output[dm::kPaperWidth]), 1000u);
    EXPECT_EQ(LoadLE16(&run.output[dm::kPaperLength]), 1500u);
    EXPECT_EQ(Wide(run.output, dm::kFormName, 64), u"Box 100x150");
    EXPECT_TRUE(ValidateDevMode(run.output.data(), printer));
    std::uint8_t stored[paper::kSize];
    // The stored record keeps the length as a 32-bit value in the same tenths, so it is 1500
    // again.
    ASSERT_TRUE(FindPaperRecord(printer, 336, stored));
    EXPECT_EQ(LoadLE32(stored + paper::kLength), 1500u);
}

TEST_F(CustomPaperPage, AValueOutOfRangeIsShownAtItsBoundInTheUnitTyped) {
    PreferencesRun run(printer, kPrinter, {}, kDocumentOnly);
    HWND dialog = OpenDialog(run);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kInches)));
    HWND width = ControlOf(dialog, kWidth);
    EXPECT_EQ(StateAfterIdle(width).text, "4.00"); // 101.6 mm
    // 5.00 in is 127 mm, which is above the 120.0 mm upper limit.
    ASSERT_TRUE(tlx::ui::Type(width, u"5.00", true));
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
    // The range is reported in the unit in use: 85.0 / 25.4 ≈ 3.346 shows as 3.35, and 120.0 /
    // 25.4 ≈ 4.724 shows as 4.72.
    EXPECT_EQ(boxes.Shown(), (std::vector<std::string>{"Change the custom size value. Proceed?",
                                                        "Paper Width is out of range. \r\nSet it between 3.35 and 4.72."}));
    // The out-of-range width is replaced by its upper bound, still in inches.
    EXPECT_EQ(StateAfterIdle(width).text, "4.72");
    // Cancel: the page keeps its paper.
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, IDCANCEL)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(LoadLE16(&run.output[dm::kPaperSize]), paper::kCustomSizeId);
    // The measure-unit word is 0 even though the dialog was switched to inches, because that
    // change was cancelled.
    EXPECT_EQ(LoadLE32(&run.output[dm::kMeasureUnit]), 0u);
}

TEST_F(CustomPaperPage, APaperInUseIsKeptAndAnotherOneDeleted) {
    PreferencesRun run(printer, kPrinter, {}, kDocumentOnly);
    HWND dialog = OpenDialog(run);
    ASSERT_NE(dialog, nullptr);
    HWND papers = ControlOf(dialog, kDialogPapers);
    // Entry 0 is selected before each name is typed, so each pass registers a new paper. Two
    // passes leave the two fixed entries plus First and Second.
    for (const char16_t* name : {u"First", u"Second"}) {
        ASSERT_TRUE(tlx::ui::Select(papers, 0));
        ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kDialogName), name, true));
        ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
    }
    ASSERT_EQ(StateAfterIdle(papers).items.size(), 4u);
    // The two register prompts go unchecked; Shown below is compared with the delete prompt alone.
    boxes.Expect();
    ASSERT_TRUE(tlx::ui::Select(papers, 2)); // First
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kDelete)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Delete name [First]?"});
    auto shown = StateAfterIdle(papers);
    ASSERT_EQ(shown.items.size(), 3u);
    // After the deletion, Second moves up to index 2.
    EXPECT_EQ(shown.items[2].text, "Second");
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, IDCANCEL)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    // The page's list is the stored one.
    auto list = run.State(run.Control(kPaperList));
    // Cancelling the dialog does not bring First back: the page shows its 13 entries, with Second
    // at index 13.
    ASSERT_EQ(list.items.size(), 14u);
    EXPECT_EQ(list.items[13].text, "Second");
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

} // namespace
