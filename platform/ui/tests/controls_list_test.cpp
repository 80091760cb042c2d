// List boxes, drop-down lists and the combo box with icons: their messages, what the person's
// actions tell the parent (and that the program's settings tell nothing), and the highlighted
// entry of an open list as a subclass of the list sees it.
#include "controls_test_util.h"

#include "platform/wingdi.h"

using namespace ctltest;

namespace {

constexpr DWORD kDropList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// Appends each text with CB_ADDSTRING in the order given; the combos here lack CBS_SORT, so entry
// i is the i-th text, which the index checks below rely on.
void Fill(HWND combo, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
}

// Reads entry i through CB_GETLBTEXT into a zeroed buffer, so the returned string ends at the
// terminating null the combo writes.
std::u16string LbText(HWND combo, int i) {
    WCHAR buffer[64]{};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// Adds nothing to ControlTest; Make, Item, Notes, Rec, State, TextOf and dialog_ all come from the
// shared fixture.
class Lists : public ControlTest {};

TEST_F(Lists, ComboBoxKeepsItsEntriesAndSelection) {
    Make({{1102, "ComboBox", kDropList, "", 10, 10, 200, 200}});
    HWND combo = Item(1102);
    ASSERT_TRUE(combo);
    Fill(combo, {u"A4 label", u"Roll 102 x 152", u"Fan-fold 4 x 6"});
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // After the fill the entries are A4(0), Roll(1), Fan-fold(2); inserting at 1 gives A4, Custom,
    // Roll, Fan-fold; index 9 is past the count of 4 and fails; -1 appends, landing at 4 of five
    // entries.
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Custom")), 1);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Last")), 4);
    EXPECT_EQ(LbText(combo, 1), u"Custom");
    // Entry 2 is now "Roll 102 x 152", 14 characters without the terminator; index 7 is past the
    // five entries.
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 14);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 7, 0), CB_ERR);

    // CB_SETITEMDATA answers CB_OKAY, not the index; reading data past the end gives CB_ERR.
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 2, 256), CB_OKAY);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 256);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 9, 0), CB_ERR);

    // Exact search ignores case and starts after the given entry, wrapping around.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"custom")), 1);
    // Starting after entry 1 runs past the end and wraps back to entry 1 itself, so the start
    // entry is searched last rather than skipped.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, 1, reinterpret_cast<LPARAM>(u"custom")), 1);
    // "Cust" is only a prefix, so the exact search fails, while CB_FINDSTRING matches a case-blind
    // prefix and finds "Roll 102 x 152" at 2.
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Cust")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"ROLL")), 2);

    // The selection: the combo's text is the selected entry's; an index out of range clears it.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(TextOf(combo), u"Roll 102 x 152");
    // With five entries index 8 is out of range: the call reports CB_ERR and also drops the
    // previous selection and the field's text.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 8, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(TextOf(combo), u"");
    // Selects Fan-fold (index 3) to set up the deletion cases.
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    // Deleting an entry before the selection keeps the same entry selected; deleting it clears.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 4);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // Entry 2 is the selected Fan-fold itself, so the count drops to 3 and nothing stays selected.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 2, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);

    // Setting things notifies nobody.
    EXPECT_TRUE(Notes().empty());
}

// The template's 200 pixels become the dropped list's height, while the window rectangle covers
// only the field, under 40 pixels.
TEST_F(Lists, ComboBoxWindowIsItsFieldAndTheTemplateHeightIsTheDroppedList) {
    Make({{1108, "ComboBox", kDropList, "", 10, 10, 180, 200}});
    HWND combo = Item(1108);
    RECT r{};
    GetWindowRect(combo, &r);
    EXPECT_EQ(r.right - r.left, 180);
    EXPECT_LT(r.bottom - r.top, 40);
    RECT dropped{};
    // The dropped rectangle is compared with GetWindowRect, so it is in screen coordinates and
    // starts at the field's top-left corner.
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
    EXPECT_EQ(dropped.left, r.left);
    EXPECT_EQ(dropped.top, r.top);
    EXPECT_EQ(dropped.bottom - dropped.top, 200);
    // CB_SETDROPPEDWIDTH answers the width now in force, and the dropped rectangle widens to it
    // while the field stays 180 wide.
    EXPECT_EQ(SendMessageW(combo, CB_SETDROPPEDWIDTH, 300, 0), 300);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 300);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
    EXPECT_EQ(dropped.right - dropped.left, 300);
    // Moving it with a bigger height keeps the field and takes the height as the list's.
    MoveWindow(combo, 10, 10, 180, 260, TRUE);
    // After the move the field keeps its own height; only the list takes the new 260.
    GetWindowRect(combo, &r);
    EXPECT_LT(r.bottom - r.top, 40);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
    EXPECT_EQ(dropped.bottom - dropped.top, 260);
}

TEST_F(Lists, PickingAnEntryTellsTheParentInTheOrderOfThePlatform) {
    Make({{1102, "ComboBox", kDropList, "", 10, 10, 200, 200}});
    HWND combo = Item(1102);
    Fill(combo, {u"A", u"B", u"C"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);

    // Select acts as the person: the list opens, the pick is confirmed, it closes, and
    // CBN_SELCHANGE arrives only after CBN_CLOSEUP, with the list closed again.
    ASSERT_TRUE(tlx::ui::Select(combo, 2));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(TextOf(combo), u"C");
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    const std::vector<Note> expected{Command(1102, CBN_DROPDOWN), Command(1102, CBN_SELENDOK),
                                     Command(1102, CBN_CLOSEUP), Command(1102, CBN_SELCHANGE)};
    EXPECT_EQ(Notes(WM_COMMAND), expected);

    // Opening and closing without a pick cancels and keeps the selection.
    Rec().notes.clear();
    // DropDown opens and closes without a pick, so the parent hears CBN_SELENDCANCEL in place of
    // CBN_SELENDOK and the selection stays 2.
    ASSERT_TRUE(tlx::ui::DropDown(combo, true));
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    ASSERT_TRUE(tlx::ui::DropDown(combo, false));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Notes(WM_COMMAND), (std::vector<Note>{Command(1102, CBN_DROPDOWN), Command(1102, CBN_SELENDCANCEL),
                                                    Command(1102, CBN_CLOSEUP)}));

    // An entry that is not there is refused and nothing is told.
    Rec().notes.clear();
    // The entries are 0 to 2, so 3 is refused before anything opens and no notification is sent.
    EXPECT_FALSE(tlx::ui::Select(combo, 3));
    EXPECT_TRUE(Notes().empty());
}

TEST_F(Lists, ArrowKeysOnAClosedListChangeTheSelectionAlone) {
    Make({{1108, "ComboBox", kDropList, "", 10, 10, 200, 200}});
    HWND combo = Item(1108);
    Fill(combo, {u"Plain", u"Glossy", u"Matt"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    // The keys go to the focused combo; without the focus Key would have nowhere to deliver them.
    SetFocus(combo);
    Rec().notes.clear();
    // Down moves 0 to 1 and End jumps to the last entry, 2; each change is a CBN_SELCHANGE with no
    // drop-down notifications, since the list stays closed.
    ASSERT_TRUE(tlx::ui::Key(combo, VK_DOWN));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    ASSERT_TRUE(tlx::ui::Key(combo, VK_END));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    // At the last entry Down changes nothing, so the expected notes hold two changes for three
    // keys.
    ASSERT_TRUE(tlx::ui::Key(combo, VK_DOWN));  // already the last: nothing changes
    EXPECT_EQ(Notes(WM_COMMAND), (std::vector<Note>{Command(1108, CBN_SELCHANGE), Command(1108, CBN_SELCHANGE)}));
    // F4 opens the list, Escape closes it again.
    ASSERT_TRUE(tlx::ui::Key(combo, VK_F4));
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    ASSERT_TRUE(tlx::ui::Key(combo, VK_ESCAPE));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(IsWindow(dialog_));  // the dialog did not take Escape for itself
}

// What a page's subclass of the list sees while the person points at entries of the open list:
// the entry under the pointer is the list's selection (asked before or after the list took the
// move), and its rectangle is on the screen below the combo box.
struct Highlight {
    // -2 means not seen yet, kept apart from LB_ERR (-1), which the list answers when nothing is
    // selected.
    int before = -2;
    int index = -2;
    RECT item{};
    // The list window's rectangle in screen coordinates, compared with the combo's.
    RECT list{};
    int moves = 0;
};
// Written by WatchList and read by the test; each test that uses it resets it first.
Highlight g_seen;

// Asks the list's selection before passing the move on and again after, then records that entry's
// rectangle in list client coordinates and the list's screen rectangle; other messages only pass
// through.
LRESULT WatchList(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_MOUSEMOVE) g_seen.before = static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0));
    const LRESULT result = DefSubclassProc(hwnd, msg, wParam, lParam);
    if (msg == WM_MOUSEMOVE) {
        ++g_seen.moves;
        g_seen.index = static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0));
        SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(g_seen.index), reinterpret_cast<LPARAM>(&g_seen.item));
        GetWindowRect(hwnd, &g_seen.list);
    }
    return result;
}

TEST_F(Lists, TheOpenListShowsTheEntryUnderThePointer) {
    Make({{1102, "ComboBox", kDropList, "", 10, 10, 200, 200}});
    HWND combo = Item(1102);
    Fill(combo, {u"A4", u"A5", u"A6", u"Custom"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    ASSERT_TRUE(info.hwndList);
    EXPECT_EQ(info.hwndCombo, combo);
    // The list is a separate window that stays hidden while the combo is closed, which is why
    // hovering is refused until DropDown.
    EXPECT_FALSE(IsWindowVisible(info.hwndList));
    g_seen = Highlight{};
    // Subclass id 1 is used again in RemoveWindowSubclass at the end; the subclass sees only
    // messages sent to the list window.
    ASSERT_TRUE(SetWindowSubclass(info.hwndList, WatchList, 1, 0));

    // Pointing at an entry of a closed list is refused.
    EXPECT_FALSE(tlx::ui::Hover(combo, 2));
    ASSERT_TRUE(tlx::ui::DropDown(combo, true));
    EXPECT_TRUE(IsWindowVisible(info.hwndList));
    // On opening, the list's highlight starts at the combo's selection, 0.
    EXPECT_EQ(SendMessageW(info.hwndList, LB_GETCURSEL, 0, 0), 0);
    // Hovering entry 2 sends one WM_MOUSEMOVE; before being 2 shows the highlight is already set
    // when the move reaches the subclass.
    ASSERT_TRUE(tlx::ui::Hover(combo, 2));
    EXPECT_EQ(g_seen.moves, 1);
    EXPECT_EQ(g_seen.index, 2);
    EXPECT_EQ(g_seen.before, 2);
    RECT combo_rect{};
    GetWindowRect(combo, &combo_rect);
    // The open list hangs directly under the field, left edges aligned.
    EXPECT_EQ(g_seen.list.top, combo_rect.bottom);
    EXPECT_EQ(g_seen.list.left, combo_rect.left);
    // Rows 0 and 1 lie above the third row, so its top is positive in list coordinates.
    EXPECT_GT(g_seen.item.top, 0);  // the third row, below the first two
    // The combo's own selection stays until an entry is picked.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // The state a front sees keeps the highlight (2) apart from the committed selection (0).
    auto state = State(combo);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->dropped);
    EXPECT_EQ(state->highlight, 2);
    EXPECT_EQ(state->selection, 0);

    // Hover also accepts the list window itself as its target.
    ASSERT_TRUE(tlx::ui::Hover(info.hwndList, 3));
    EXPECT_EQ(g_seen.index, 3);
    // Closing without a pick: the list shows the selection again.
    ASSERT_TRUE(tlx::ui::DropDown(combo, false));
    EXPECT_FALSE(IsWindowVisible(info.hwndList));
    // Without a pick the list's own selection returns to the combo's 0, and the state reports no
    // highlight (-1).
    EXPECT_EQ(SendMessageW(info.hwndList, LB_GETCURSEL, 0, 0), 0);
    state = State(combo);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->dropped);
    EXPECT_EQ(state->highlight, -1);
    RemoveWindowSubclass(info.hwndList, WatchList, 1);
}

TEST_F(Lists, ComboBoxWithIconsKeepsImagesAndPassesTheComboMessagesOn) {
    Make({{1292, "ComboBoxEx32", kDropList, "", 10, 10, 200, 200}});
    HWND ex = Item(1292);
    ASSERT_TRUE(ex);
    // The combo with icons holds an ordinary combo box as its child and hands its handle out.
    HWND inner = reinterpret_cast<HWND>(SendMessageW(ex, CBEM_GETCOMBOCONTROL, 0, 0));
    ASSERT_TRUE(inner);
    EXPECT_EQ(GetParent(inner), ex);

    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 1);
    ASSERT_TRUE(images);
    // CBEM_SETIMAGELIST returns the list it replaces, here none.
    EXPECT_EQ(SendMessageW(ex, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images)), 0);
    EXPECT_EQ(SendMessageW(ex, CBEM_GETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(images));

    const char16_t* names[] = {u"Current settings", u"Standard", u"Labels 4 x 6"};
    const int imageOf[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(names[i]);
        item.iImage = item.iSelectedImage = imageOf[i];
        item.lParam = 100 + i;
        // Each insert at index i returns i, so the entries match names[] and carry data 100 + i.
        EXPECT_EQ(SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
    }
    // Plain CB_ messages sent to the outer control are passed to the inner combo, so its selection
    // is the same.
    EXPECT_EQ(SendMessageW(ex, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(ex, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(inner, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(ex, CB_GETITEMDATA, 2, 0), 102);

    WCHAR text[64]{};
    COMBOBOXEXITEMW got{};
    got.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_LPARAM;
    got.iItem = -1;  // the selected entry
    got.pszText = text;
    got.cchTextMax = 64;
    ASSERT_TRUE(SendMessageW(ex, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(std::u16string(text), u"Standard");
    // Only the fields named in mask are filled; the selected image was left out of it.
    EXPECT_EQ(got.iImage, 1);
    EXPECT_EQ(got.lParam, 101);

    // Deleting entry 0 leaves 2; the former entry 1 moves to 0, so its data 101 is now found
    // there.
    EXPECT_EQ(SendMessageW(ex, CBEM_DELETEITEM, 0, 0), 2);
    EXPECT_EQ(SendMessageW(ex, CB_GETITEMDATA, 0, 0), 101);
    EXPECT_TRUE(Notes().empty());

    // The person picks: the parent hears it from the combo box with icons, by its own id.
    ASSERT_TRUE(tlx::ui::Select(ex, 1));
    EXPECT_EQ(SendMessageW(ex, CB_GETCURSEL, 0, 0), 1);
    const auto commands = Notes(WM_COMMAND);
    ASSERT_FALSE(commands.empty());
    for (const auto& n : commands) EXPECT_EQ(n.id, 1292);
    EXPECT_EQ(commands.back(), Command(1292, CBN_SELCHANGE));
    ImageList_Destroy(images);
}

TEST_F(Lists, ComboBoxWithIconsShowsItsImagesToFronts) {
    Make({{1292, "ComboBoxEx32", kDropList, "", 10, 10, 200, 200}});
    HWND ex = Item(1292);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 2, 1);
    // A 32-pixel icon goes into a 16-pixel list and is added twice, at indices 0 and 1; it is
    // destroyed right after, so what the list shows must not depend on the icon handle.
    HICON a = MakeIcon(32, RGB(0, 160, 220));
    ASSERT_TRUE(a);
    ASSERT_EQ(ImageList_AddIcon(images, a), 0);
    ASSERT_EQ(ImageList_AddIcon(images, a), 1);
    DestroyIcon(a);
    SendMessageW(ex, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = 0;
    item.pszText = const_cast<LPWSTR>(u"Standard");
    item.iImage = item.iSelectedImage = 1;
    SendMessageW(ex, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The front's state carries the entry's text as UTF-8 and its image index, and the whole image
    // list, from which image 1 must yield non-empty PNG data.
    auto state = State(ex);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->items.size(), 1u);
    EXPECT_EQ(state->items[0].text, "Standard");
    EXPECT_EQ(state->items[0].image, 1);
    ASSERT_EQ(state->images.size(), 2u);
    EXPECT_FALSE(tlx::ui::IconPng(state->images[1]).empty());
    ImageList_Destroy(images);
}

TEST_F(Lists, ListBoxNotifiesOnlyWhenAskedAndOnlyForThePerson) {
    // Two boxes: 200 notifies in insertion order; 201 sorts but lacks LBS_NOTIFY, so it tells the
    // parent nothing.
    Make({{200, "ListBox", LBS_NOTIFY | WS_VSCROLL | WS_BORDER, "", 10, 10, 150, 100},
          {201, "ListBox", LBS_SORT | WS_VSCROLL, "", 170, 10, 150, 100}});
    HWND notifying = Item(200);
    HWND sorted = Item(201);
    for (const char16_t* t : {u"cyan", u"Black", u"magenta", u"yellow"}) {
        SendMessageW(notifying, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessageW(sorted, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    }
    WCHAR text[32]{};
    // Sorting puts "Black" first, while the unsorted box keeps "cyan", the first one added.
    SendMessageW(sorted, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Black");
    SendMessageW(notifying, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"cyan");
    EXPECT_EQ(SendMessageW(notifying, LB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageW(notifying, LB_GETCURSEL, 0, 0), 1);
    // -1 clears the selection, and the call itself answers LB_ERR.
    EXPECT_EQ(SendMessageW(notifying, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
    EXPECT_EQ(SendMessageW(notifying, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(Notes().empty());

    // Clicking 200 gives it the focus (LBN_SETFOCUS) and changes it (LBN_SELCHANGE); clicking 201
    // takes the focus away (LBN_KILLFOCUS) but adds nothing from 201; the double click brings back
    // LBN_SETFOCUS, then LBN_DBLCLK.
    ASSERT_TRUE(tlx::ui::Select(notifying, 3));
    ASSERT_TRUE(tlx::ui::Select(sorted, 2));
    EXPECT_EQ(SendMessageW(notifying, LB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(SendMessageW(sorted, LB_GETCURSEL, 0, 0), 2);
    ASSERT_TRUE(tlx::ui::DoubleClick(notifying));
    EXPECT_EQ(Notes(WM_COMMAND), (std::vector<Note>{Command(200, LBN_SETFOCUS), Command(200, LBN_SELCHANGE),
                                                    Command(200, LBN_KILLFOCUS), Command(200, LBN_SETFOCUS),
                                                    Command(200, LBN_DBLCLK)}));
}

TEST_F(Lists, MultipleSelectionListTogglesEntries) {
    Make({{300, "ListBox", LBS_MULTIPLESEL | LBS_NOTIFY, "", 10, 10, 150, 120}});
    HWND list = Item(300);
    for (const char16_t* t : {u"1", u"2", u"3"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // A multiple-selection box refuses LB_SETCURSEL; LB_SETSEL takes the on/off flag in wParam and
    // the index in lParam, here turning entry 2 on.
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_SETSEL, TRUE, 2), LB_OKAY);
    // Each click toggles: 0 goes on, and 2, already on, goes off, leaving only entry 0 selected.
    ASSERT_TRUE(tlx::ui::Select(list, 0));
    ASSERT_TRUE(tlx::ui::Select(list, 2));
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 1);
    int selected[3]{};
    EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 3, reinterpret_cast<LPARAM>(selected)), 1);
    EXPECT_EQ(selected[0], 0);
    EXPECT_EQ(Notes(WM_COMMAND).size(), 3u);  // focus, then one change per click
}

} // namespace
