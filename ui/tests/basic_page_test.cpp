// The printing preferences' sheet and its basic settings page, used as a person uses them: the
// sheet runs on a thread of its own and the test clicks, selects and types through the input API.
#include "common/bytes.h"
#include "common/devmode.h"
#include "platform/compstui.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"
#include "sheet_runner.h"
#include "ui_fixture.h"
#include "vkr57ui.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tlx;
using namespace tlxtest;
namespace dm = tlx::devmode;
using Record = std::vector<std::uint8_t>;

// Reads a little-endian 16-bit field as signed, so 0xFFFF gives -1.
int I16(const Record& r, std::size_t at) { return static_cast<std::int16_t>(LoadLE16(&r[at])); }
DWORD U32(const Record& r, std::size_t at) { return LoadLE32(&r[at]); }
// Collects UTF-16 units until the first zero unit or until `bytes` is used up; i + 1 < bytes skips
// a trailing odd byte. For example, 64 bytes give at most 32 characters.
std::u16string Wide(const Record& r, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t c = static_cast<char16_t>(LoadLE16(&r[at + i]));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Control ids of the basic page as the tests look them up with run.Control.
constexpr int kFavourites = 1292, kEditFavourites = 1295, kPaperList = 1102, kMediaList = 1108, kCopies = 1110,
              kLandscape = 1126, kRotate = 1124, kKeep = 1375, kFavouriteLabel = 1104;

class BasicPage : public InstalledPrinter {
protected:
    // Puts the DPI back to 96 so that the 144 DPI test cannot change the layout seen by later
    // tests.
    void TearDown() override {
        tlx::ui::SetScreenDpi(96);
        InstalledPrinter::TearDown();
    }
    // A favourite stored in the printer's favourites record: slot `slot` from the defaults with
    // `copies` and a name.
    void StoreFavourites(const std::vector<std::pair<std::u16string, int>>& favourites) {
        // Ten slots of 1388 bytes (13880 in all); each slot is a 4-byte value of 1 followed by a
        // 1384-byte default record, so slot 1 starts at byte 1388.
        std::vector<std::uint8_t> record(13880, 0);
        for (std::size_t slot = 0; slot < favourites.size(); ++slot) {
            std::uint8_t* at = record.data() + slot * 1388;
            StoreLE32(at, 1);
            MakeDefaultDevMode(at + 4);
            StoreLE16(at + 4 + dm::kCopies, favourites[slot].second);
            // The 128-byte name field (64 UTF-16 units) is cleared first so that the name written
            // after it ends in zeros.
            std::memset(at + 4 + dm::kFavouriteName, 0, 128);
            for (std::size_t i = 0; i < favourites[slot].first.size(); ++i)
                StoreLE16(at + 4 + dm::kFavouriteName + 2 * i, favourites[slot].first[i]);
        }
        SetBinary(u"APUI_ENTRYSET", record);
        // The number of stored favourites is kept in its own value next to the record.
        SetNumber(u"APUI_ENTRYSETNUM", static_cast<DWORD>(favourites.size()));
    }
    std::string Text(PreferencesRun& run, int id) { return run.State(run.Control(id)).text; }
};

TEST_F(BasicPage, ChosenSettingsReachTheOutputRecord) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_NE(run.Page(), nullptr);
    // 13 papers, the same count the capabilities answer for DC_PAPERS.
    EXPECT_EQ(run.State(run.Control(kPaperList)).items.size(), 13u);
    ASSERT_TRUE(tlx::ui::Select(run.Control(kPaperList), 1)); // 4 x 4 in Label
    ASSERT_TRUE(tlx::ui::Select(run.Control(kMediaList), 1)); // Glossy Paper Label
    ASSERT_TRUE(tlx::ui::Type(run.Control(kCopies), u"5", true));
    ASSERT_TRUE(tlx::ui::Click(run.Control(kLandscape)));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    // 2 in the orientation field is the landscape value; a favourite index of 0 and its name show
    // that hand-made settings count as the current settings entry.
    EXPECT_EQ(I16(run.output, dm::kPaperSize), 258);
    EXPECT_EQ(Wide(run.output, dm::kFormName, 64), u"4 x 4 in Label");
    EXPECT_EQ(U32(run.output, dm::kMediaId), 2u);
    EXPECT_EQ(I16(run.output, dm::kCopies), 5);
    EXPECT_EQ(I16(run.output, dm::kOrientation), 2);
    EXPECT_EQ(U32(run.output, dm::kFavouriteIndex), 0u);
    EXPECT_EQ(Wide(run.output, dm::kFavouriteName, 128), u"Current Settings");
}

TEST_F(BasicPage, CancelHandsNothingBack) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(tlx::ui::Type(run.Control(kCopies), u"7", true));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
    // Every byte still holds 0xA5, the filler the output record is compared against, so cancelling
    // wrote nothing.
    EXPECT_EQ(run.output, Record(dm::kSize, 0xA5));
}

TEST_F(BasicPage, CopiesOutsideTheLimitBecomeOne) {
    struct Case {
        std::u16string typed;
        std::string shown;
    } cases[] = {{u"1000", "1"}, {u"0", "1"}, {u"999", "999"}, {u"12", "12"}};
    PreferencesRun run(printer, kPrinter, {});
    HWND copies = run.Control(kCopies);
    ASSERT_NE(copies, nullptr);
    for (const auto& c : cases) {
        ASSERT_TRUE(tlx::ui::Type(copies, c.typed, true));
        EXPECT_EQ(run.State(copies).text, c.shown) << "typed " << std::string(c.typed.begin(), c.typed.end());
    }
    // Letters never reach the field.
    ASSERT_TRUE(tlx::ui::Type(copies, u"3x", true));
    EXPECT_EQ(run.State(copies).text, "3");
    // Left empty, the field gives one copy.
    ASSERT_TRUE(tlx::ui::Type(copies, u"\b", false));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(I16(run.output, dm::kCopies), 1);
}

TEST_F(BasicPage, ATurnedLabelForcesTheRotation) {
    PreferencesRun run(printer, kPrinter, {});
    HWND rotate = run.Control(kRotate);
    // Paper 9 checks the rotation box and disables it; choosing paper 0 afterwards clears and
    // enables it again, so the stored rotation is 0.
    ASSERT_TRUE(tlx::ui::Select(run.Control(kPaperList), 9)); // 120 x 250 mm Tag, printed turned
    auto turned = run.State(rotate);
    EXPECT_EQ(turned.checked, BST_CHECKED);
    EXPECT_FALSE(turned.enabled);
    ASSERT_TRUE(tlx::ui::Select(run.Control(kPaperList), 0));
    auto plain = run.State(rotate);
    EXPECT_EQ(plain.checked, BST_UNCHECKED);
    EXPECT_TRUE(plain.enabled);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kRotate180), 0u);
}

TEST_F(BasicPage, KeepingTheOrientationLocksTheOneChosen) {
    struct Case {
        bool landscape;
        DWORD lock;
    } cases[] = {{true, 0x4}, {false, 0x2}};
    for (const auto& c : cases) {
        PreferencesRun run(printer, kPrinter, {});
        // 1100 is the button clicked when the case is not landscape.
        ASSERT_TRUE(tlx::ui::Click(run.Control(c.landscape ? kLandscape : 1100)));
        ASSERT_TRUE(tlx::ui::Click(run.Control(kKeep)));
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
        ASSERT_EQ(run.Finish(), IDOK);
        // Only the two orientation lock bits are compared: landscape gives 0x4 and the other
        // orientation gives 0x2.
        EXPECT_EQ(U32(run.output, dm::kOrientationLock) & 0x6, c.lock);
    }
}

// The record starts with 4 copies and orientation 2; choosing favourites entry 1 must replace
// every field with the driver defaults, leaving only the favourite index at 1.
TEST_F(BasicPage, TheDefaultEntryGivesTheDefaultRecord) {
    Record start(dm::kSize, 0);
    MakeDefaultDevMode(start.data());
    StoreLE16(&start[dm::kCopies], 4);
    StoreLE16(&start[dm::kOrientation], 2);
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_TRUE(tlx::ui::Select(run.Control(kFavourites), 1));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    Record defaults(dm::kSize, 0);
    MakeDefaultDevMode(defaults.data());
    StoreLE32(&defaults[dm::kFavouriteIndex], 1);
    EXPECT_EQ(run.output, defaults);
}

TEST_F(BasicPage, ChangingTheCopiesOfAFavouriteLeavesTheFavourite) {
    StoreFavourites({{u"Shipping", 2}, {u"Shelf labels", 3}});
    PreferencesRun run(printer, kPrinter, {});
    // Four entries, the two built-in ones and the two stored favourites, so index 3 is the second
    // stored slot, "Shelf labels" with 3 copies.
    ASSERT_EQ(run.State(run.Control(kFavourites)).items.size(), 4u);
    ASSERT_TRUE(tlx::ui::Select(run.Control(kFavourites), 3));
    EXPECT_EQ(Text(run, kFavouriteLabel), "Shelf labels");
    EXPECT_EQ(Text(run, kCopies), "3");
    ASSERT_TRUE(tlx::ui::Type(run.Control(kCopies), u"9", true));
    // Changing any value of a chosen favourite drops the selection back to entry 0, the current
    // settings.
    EXPECT_EQ(Text(run, kFavouriteLabel), "Current Settings");
    EXPECT_EQ(run.State(run.Control(kFavourites)).selection, 0);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kFavouriteIndex), 0u);
    EXPECT_EQ(I16(run.output, dm::kCopies), 9);
}

TEST_F(BasicPage, EditingFavouritesIsOfferedOnlyForTheUserDefault) {
    for (DWORD userDefault : {DM_USER_DEFAULT, 0u}) {
        PreferencesRun run(printer, kPrinter, {}, DM_IN_PROMPT | DM_OUT_BUFFER | userDefault);
        // The edit button is enabled only when DM_USER_DEFAULT is part of the mode.
        EXPECT_EQ(run.State(run.Control(kEditFavourites)).enabled, userDefault != 0);
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
        EXPECT_EQ(run.Finish(), IDCANCEL);
    }
}

TEST_F(BasicPage, At144DpiTheControlsMoveToTheirScaledPlaces) {
    tlx::ui::SetScreenDpi(144);
    PreferencesRun run(printer, kPrinter, {});
    // The copies field stands at (76, 200, 60, 24) in the page's table.
    EXPECT_EQ(run.State(run.Control(kCopies)).rect, (tlx::ui::Rect{114, 300, 90, 36}));
    auto frame = run.State(run.Frame());
    auto page = run.State(run.Page());
    EXPECT_GE(frame.client.width, page.rect.x + 645);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

// The driver's sheet function called directly, as the common sheet calls it.
class SheetCalls : public InstalledPrinter {
protected:
    // Plays the common sheet: for each added page it records the page's template id and returns a
    // handle of 0x1000 plus the number of pages so far, so the first page gets 0x1001; every other
    // function answers 0.
    static LONG_PTR Callback(HANDLE sheet, UINT function, LPARAM a, LPARAM) {
        auto* self = static_cast<SheetCalls*>(sheet);
        if (function != CPSFUNC_ADD_PROPSHEETPAGEW) return 0;
        const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(a);
        // The template is given as an integer resource id in the pointer, so the pointer value
        // itself is the id.
        self->templates.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(page->pszTemplate)));
        return static_cast<LONG_PTR>(0x1000 + self->templates.size());
    }
    std::vector<int> templates;
};

TEST_F(SheetCalls, ResultsOfOtherSheetsChangeNothing) {
    Record out(dm::kSize, 0xA5);
    std::u16string name = kPrinter;
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    header.pszPrinterName = name.data();
    header.pdmOut = out.data();
    header.cbOut = dm::kSize;
    header.fMode = DM_IN_PROMPT | DM_OUT_BUFFER;
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.hComPropSheet = this;
    info.pfnComPropSheet = Callback;
    info.lParamInit = reinterpret_cast<LPARAM>(&header);
    info.Reason = PROPSHEETUI_REASON_INIT;
    ASSERT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), 1);
    // Basic, colour, form overlay, (APUI_DWPRINTLAYOUT is 1 for this model) layout and
    // (APUI_BUTILITY is 1) utility.
    EXPECT_EQ(templates, (std::vector<int>{107, 109, 392, 332, 5101}));

    // 0x9999 was never handed out by Callback, so the driver must take this result as another
    // sheet's and leave both the output and the result alone.
    SETRESULT_INFO other{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(0x9999), 1};
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&other)), 1);
    EXPECT_EQ(out, Record(dm::kSize, 0xA5));
    EXPECT_EQ(info.Result, 0u);

    // 0x1001 is the handle Callback returned for the first page, the basic page, so this result is
    // taken as the driver's own and the output becomes its record.
    SETRESULT_INFO mine{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(0x1001), 1};
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&mine)), 1);
    EXPECT_EQ(info.Result, 1u);
    EXPECT_TRUE(IsOwnDevMode(out.data()));

    info.Reason = PROPSHEETUI_REASON_DESTROY;
    // The first destroy ends the session; a second one finds no session and answers -1.
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), -1); // no session left
}

TEST_F(SheetCalls, WithoutASheetTheRecordIsSizedOrMerged) {
    Record out(dm::kSize, 0);
    std::u16string name = kPrinter;
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    header.pszPrinterName = name.data();
    header.pdmOut = out.data();
    // With no output mode bits, the call only reports the record size: 7 is too small and is
    // replaced by 1384.
    header.cbOut = 7;
    header.fMode = 0;
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1384);
    EXPECT_EQ(header.cbOut, 1384u);
    // The output bit is set, but the 0x20 bit makes the call answer 1 without writing, so out
    // stays zero.
    header.fMode = DM_OUT_BUFFER | 0x20; // no permission
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&header)), 1);
    EXPECT_EQ(out, Record(dm::kSize, 0));
}

} // namespace
