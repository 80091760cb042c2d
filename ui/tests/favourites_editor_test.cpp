// The favourites editor (dialog 8000) opened from the basic page's button 1295 in the user's
// printing preferences, used as a person uses it.
#include "../src/favourites.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "dialog_finder.h"
#include "message_boxes.h"
#include "sheet_runner.h"
#include "ui_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tlx;
using namespace tlxtest;
namespace dm = tlx::devmode;
using Record = std::vector<std::uint8_t>;

// Basic-page controls: the favourites combo, the button that opens the editor, the copies box and
// the label that names the favourite in force.
constexpr int kFavourites = 1292, kEditFavourites = 1295, kCopies = 1110, kFavouriteLabel = 1104;
constexpr int kList = 1197, kName = 8023, kSettings = 1124, kRename = 1305, kRegister = 8029, kDelete = 8027,
              kOk = 8024, kCancel = 8025;
constexpr char kCaption[] = "Favourite Settings";

// Same rule as in the paper test: reads UTF-16LE units up to a zero unit or the byte limit, so 128
// bytes gives at most 64 characters.
std::u16string Wide(const std::uint8_t* r, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes && LoadLE16(r + at + i); i += 2) text.push_back(LoadLE16(r + at + i));
    return text;
}

class FavouritesEditor : public InstalledPrinter {
protected:
    // Favourites from the defaults, favourite k with k + 1 copies, named as given.
    Record Favourites(const std::vector<std::u16string>& names) {
        // Each slot is a 32-bit in-use word of 1 followed at +4 by a default device mode. Slot k
        // gets k + 1 copies, its name in the 128-byte name field, and index k + 2, its place after
        // the two fixed list entries. For example, slot 1, "Fav2", has 2 copies and index 3.
        Record record(vkr57ui::kFavouritesSize, 0);
        for (std::size_t slot = 0; slot < names.size(); ++slot) {
            std::uint8_t* at = record.data() + slot * vkr57ui::kFavouriteSlotSize;
            StoreLE32(at, 1);
            MakeDefaultDevMode(at + 4);
            StoreLE16(at + 4 + dm::kCopies, static_cast<std::uint32_t>(slot + 1));
            // The name field is cleared first so that a shorter name ends with a zero unit.
            std::memset(at + 4 + dm::kFavouriteName, 0, 128);
            for (std::size_t i = 0; i < names[slot].size(); ++i)
                StoreLE16(at + 4 + dm::kFavouriteName + 2 * i, names[slot][i]);
            StoreLE32(at + 4 + dm::kFavouriteIndex, static_cast<std::uint32_t>(slot + 2));
        }
        return record;
    }
    void Store(const std::vector<std::u16string>& names) {
        // The record and the count are both written, and the count is the number of names.
        SetBinary(vkr57ui::kEntrySet, Favourites(names));
        SetNumber(vkr57ui::kEntrySetNum, static_cast<DWORD>(names.size()));
    }
    Record Stored() { return vkr57ui::ReadFavourites(printer); }
    DWORD StoredCount() { return ReadNumber(printer, vkr57ui::kEntrySetNum); }
    HWND OpenEditor(PreferencesRun& run) {
        EXPECT_TRUE(run.State(run.Control(kEditFavourites)).enabled);
        EXPECT_TRUE(tlx::ui::Click(run.Control(kEditFavourites)));
        return WaitForDialog(kCaption);
    }
    MessageBoxes boxes;
};

TEST_F(FavouritesEditor, TheWorkingSettingsAreRegisteredAndChosen) {
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(tlx::ui::Type(run.Control(kCopies), u"7", true));
    HWND dialog = OpenEditor(run);
    ASSERT_NE(dialog, nullptr);
    // Entry 0 is Current Settings and entry 1 is Default Settings; favourites start at 2. Current
    // Settings is selected on opening, and Delete is disabled for it.
    auto list = StateAfterIdle(ControlOf(dialog, kList));
    ASSERT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.items[0].text, "Current Settings");
    EXPECT_EQ(list.items[1].text, "Default Settings");
    EXPECT_EQ(list.selection, 0);
    EXPECT_FALSE(StateAfterIdle(ControlOf(dialog, kDelete)).enabled);

    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Shipping", true));
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Do you want to register \"Shipping\"?"});
    list = StateAfterIdle(ControlOf(dialog, kList));
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[2].text, "Shipping");
    // The new favourite is appended at index 2 and selected, and Rename becomes enabled.
    EXPECT_EQ(list.selection, 2);
    EXPECT_TRUE(StateAfterIdle(ControlOf(dialog, kRename)).enabled);
    // The settings list shows the favourite: its copies row (scaling is offered: row 3).
    auto settings = StateAfterIdle(ControlOf(dialog, kSettings));
    ASSERT_GT(settings.items.size(), 3u);
    ASSERT_FALSE(settings.items[3].subItems.empty());
    // This is the 7 typed on the page before the editor opened.
    EXPECT_EQ(settings.items[3].subItems[0], "7");
    // Registering writes to the printer at once, before OK: the count is 1, and slot 0 holds
    // "Shipping" with 7 copies.
    EXPECT_EQ(StoredCount(), 1u);
    Record stored = Stored();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(Wide(stored.data() + 4, dm::kFavouriteName, 128), u"Shipping");
    EXPECT_EQ(LoadLE16(stored.data() + 4 + dm::kCopies), 7u);

    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kOk)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    auto combo = run.State(run.Control(kFavourites));
    ASSERT_EQ(combo.items.size(), 3u);
    // After OK, the page's combo gains the favourite and selects it at index 2.
    EXPECT_EQ(combo.selection, 2);
    EXPECT_EQ(run.State(run.Control(kFavouriteLabel)).text, "Shipping");
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    // The device mode carries the favourite's index, its copies and its name.
    EXPECT_EQ(LoadLE32(&run.output[dm::kFavouriteIndex]), 2u);
    EXPECT_EQ(LoadLE16(&run.output[dm::kCopies]), 7u);
    EXPECT_EQ(Wide(run.output.data(), dm::kFavouriteName, 128), u"Shipping");
}

TEST_F(FavouritesEditor, AFullListRefusesANewNameAndAnExistingNameIsOverwritten) {
    std::vector<std::u16string> names;
    // i % 10 gives Fav1 to Fav9 and then Fav0 for i = 10; ten favourites fill the list.
    for (int i = 1; i <= 10; ++i) names.push_back(u"Fav" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    Store(names);
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(tlx::ui::Type(run.Control(kCopies), u"12", true));
    HWND dialog = OpenEditor(run);
    ASSERT_NE(dialog, nullptr);
    const Record before = Stored();

    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Eleventh", true));
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"No more entries can be registered. Delete an entry first."});
    // The full list is refused before anything is written.
    EXPECT_EQ(Stored(), before);

    struct Case {
        int answer;
        unsigned copies; // of Fav3 afterwards
    } cases[] = {{IDNO, 3}, {IDYES, 12}};
    for (const auto& c : cases) {
        boxes.Expect({c.answer});
        ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Fav3", true));
        ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kRegister)));
        EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"\"Fav3\" is already registered. Do you want to overwrite it?"});
        // Overwriting takes no new slot, so the count stays 10 after either answer.
        EXPECT_EQ(StoredCount(), 10u);
        // 2 × slot size + 4 is the offset of slot 2's device mode.
        EXPECT_EQ(LoadLE16(Stored().data() + 2 * vkr57ui::kFavouriteSlotSize + 4 + dm::kCopies), c.copies);
    }
    // Spaces (also the ideographic one) never reach the name.
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Default Settings", true));
    EXPECT_EQ(StateAfterIdle(ControlOf(dialog, kName)).text, "DefaultSettings"); // no spaces
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Current\u3000Settings x", true));
    EXPECT_EQ(StateAfterIdle(ControlOf(dialog, kName)).text, "CurrentSettingsx");
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kCancel)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

TEST_F(FavouritesEditor, DeletingAFavouriteBeforeTheOneInForceMovesItsIndex) {
    Store({u"Fav1", u"Fav2", u"Fav3", u"Fav4"});
    // The settings start from favourite 4 (entry 5).
    const Record all = Favourites({u"Fav1", u"Fav2", u"Fav3", u"Fav4"});
    // The start record is slot 3's device mode without its in-use word. Index 5 is the value
    // Favourites already gave it, Fav4's place in the list.
    Record start(all.begin() + 3 * vkr57ui::kFavouriteSlotSize + 4, all.begin() + 4 * vkr57ui::kFavouriteSlotSize);
    StoreLE32(&start[dm::kFavouriteIndex], 5);
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_EQ(run.State(run.Control(kFavourites)).selection, 5);
    HWND dialog = OpenEditor(run);
    ASSERT_NE(dialog, nullptr);
    HWND list = ControlOf(dialog, kList);
    EXPECT_EQ(StateAfterIdle(list).selection, 5);
    EXPECT_EQ(StateAfterIdle(ControlOf(dialog, kName)).text, "Fav4");

    // The favourite in force cannot go.
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kDelete)));
    // Fav4, the favourite in force, is selected on opening, so Delete is refused and the count
    // stays 4.
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"This favourite setting is in use and cannot be deleted."});
    EXPECT_EQ(StoredCount(), 4u);

    boxes.Expect();
    ASSERT_TRUE(tlx::ui::Select(list, 3)); // Fav2
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kDelete)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Do you want to delete \"Fav2\"?"});
    EXPECT_EQ(StoredCount(), 3u);
    Record stored = Stored();
    // The later slots shift up, so Fav3 is now in slot 1 and the last slot's in-use word is
    // cleared. The list has 2 fixed entries plus 3 favourites.
    EXPECT_EQ(Wide(stored.data() + vkr57ui::kFavouriteSlotSize + 4, dm::kFavouriteName, 128), u"Fav3");
    EXPECT_EQ(LoadLE32(stored.data() + 3 * vkr57ui::kFavouriteSlotSize), 0u); // the last slot cleared
    EXPECT_EQ(StateAfterIdle(list).items.size(), 5u);

    // Cancel keeps the entry in force, which moved from 5 to 4.
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kCancel)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    // Cancelling the editor does not undo the deletion, and the page's selection follows Fav4 from
    // index 5 to 4.
    EXPECT_EQ(run.State(run.Control(kFavourites)).selection, 4);
    EXPECT_EQ(run.State(run.Control(kFavouriteLabel)).text, "Fav4");
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(LoadLE32(&run.output[dm::kFavouriteIndex]), 4u);
}

TEST_F(FavouritesEditor, APendingRenameIsAskedForOnOk) {
    Store({u"Fav1", u"Fav2"});
    PreferencesRun run(printer, kPrinter, {});
    HWND dialog = OpenEditor(run);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tlx::ui::Select(ControlOf(dialog, kList), 3)); // Fav2
    ASSERT_TRUE(tlx::ui::Type(ControlOf(dialog, kName), u"Labels", true));
    boxes.Expect({IDNO});
    // With IDNO the dialog stays open and the stored name is unchanged.
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kOk)));
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"The new name has not been saved yet. Do you want to save it now?"});
    EXPECT_TRUE(IsWindow(dialog)); // stays open
    EXPECT_EQ(Wide(Stored().data() + vkr57ui::kFavouriteSlotSize + 4, dm::kFavouriteName, 128), u"Fav2");

    boxes.Expect({IDYES});
    // With IDYES the rename is saved in place in slot 1 and the dialog closes; the count stays 2.
    ASSERT_TRUE(tlx::ui::Click(ControlOf(dialog, kOk)));
    ASSERT_TRUE(WaitForDialogGone(kCaption));
    EXPECT_EQ(Wide(Stored().data() + vkr57ui::kFavouriteSlotSize + 4, dm::kFavouriteName, 128), u"Labels");
    EXPECT_EQ(StoredCount(), 2u);
    auto combo = run.State(run.Control(kFavourites));
    // 2 fixed entries plus 2 favourites, with the renamed one at index 3 selected.
    ASSERT_EQ(combo.items.size(), 4u);
    EXPECT_EQ(combo.items[3].text, "Labels");
    EXPECT_EQ(combo.selection, 3);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(LoadLE32(&run.output[dm::kFavouriteIndex]), 3u);
    // 2 is the copy count that Favourites gave slot 1.
    EXPECT_EQ(LoadLE16(&run.output[dm::kCopies]), 2u); // Fav2's settings
}

} // namespace
