// List views in report view and image lists: rows, columns and images as the settings lists fill
// them, item states set by the program (silently) and by the person (with notifications).
#include "controls_test_util.h"

using namespace ctltest;

namespace {

// Every list in this file is built with this style. LVS_SINGLESEL is what later makes selecting
// one row clear the selection of another. LVS_REPORT gives the column layout that the column and
// cell calls rely on.
constexpr DWORD kReport = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP;

// Gives each column a subitem index equal to its position, so column 0 carries the row labels and
// column 1 the first subitem text. Returns the new column's index as the list view reports it, or
// -1 if the insert is refused.
int AddColumn(HWND lv, int index, const char16_t* text, int width) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    c.pszText = const_cast<LPWSTR>(text);
    c.cx = width;
    c.iSubItem = index;
    return ListView_InsertColumn(lv, index, &c);
}

// Stores 1000 plus the requested index as lParam, so lParam records where the row was asked to go,
// not where it ends up. For example, "Media" asks for index 1, is later pushed to row 2, and still
// reads back lParam 1001.
int AddRow(HWND lv, int index, const char16_t* label, const char16_t* value, int image) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(label);
    item.iImage = image;
    item.lParam = 1000 + index;
    const int at = ListView_InsertItem(lv, &item);
    // Writes the value into the row at the index the insert returned, because that can differ from
    // the index that was asked for.
    ListView_SetItemText(lv, at, 1, const_cast<LPWSTR>(value));
    return at;
}

// The buffer holds at most 63 characters plus the terminator, so longer texts come back cut short.
// It starts zeroed, so a failed read yields an empty string.
std::u16string CellText(HWND lv, int row, int column) {
    WCHAR buffer[64]{};
    ListView_GetItemText(lv, row, column, buffer, 64);
    return buffer;
}

class ListViews : public ControlTest {
protected:
    // Places a single list view with control id 1298 in the fixture's dialog and returns its
    // handle.
    HWND MakeList(DWORD style = kReport) {
        Make({{1298, "SysListView32", style, "", 10, 10, 300, 200}});
        return Item(1298);
    }
};

TEST_F(ListViews, RowsAndColumnsAsASettingsListFillsThem) {
    HWND lv = MakeList();
    ASSERT_TRUE(lv);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 17, 1);
    HICON red = MakeIcon(16, RGB(255, 0, 0));
    HICON blue = MakeIcon(32, RGB(0, 0, 255));
    // Both icons are destroyed just after they are added. The checks on state->images further down
    // therefore show that the list keeps its own pictures.
    ASSERT_EQ(ImageList_AddIcon(images, red), 0);
    ASSERT_EQ(ImageList_AddIcon(images, blue), 1);
    DestroyIcon(red);
    DestroyIcon(blue);
    // The return value is the image list that was set before. It is null because this list had
    // none.
    EXPECT_EQ(ListView_SetImageList(lv, images, LVSIL_SMALL), nullptr);
    ListView_SetExtendedListViewStyleEx(lv, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                                        LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(ListView_GetExtendedListViewStyle(lv), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    // This only reserves room for 17 rows and inserts none. The count of 3 checked below comes
    // from the three AddRow calls alone.
    ListView_SetItemCount(lv, 17);
    EXPECT_EQ(AddColumn(lv, 0, u"Setting", 95), 0);
    RECT rc{};
    GetClientRect(lv, &rc);
    // The two columns together cover the client width less 2 pixels: 95 + (rc.right - 97) =
    // rc.right - 2.
    EXPECT_EQ(AddColumn(lv, 1, u"Value", rc.right - 97), 1);
    EXPECT_EQ(ListView_GetColumnWidth(lv, 0), 95);
    EXPECT_EQ(ListView_GetColumnWidth(lv, 1), rc.right - 97);

    EXPECT_EQ(AddRow(lv, 0, u"Paper size", u"Roll 102 x 152", 0), 0);
    EXPECT_EQ(AddRow(lv, 1, u"Media", u"Glossy label", 1), 1);
    // Inserting at 1 again pushes "Media" down to row 2. That is why cell (2,1) reads "Glossy
    // label".
    EXPECT_EQ(AddRow(lv, 1, u"Copies", u"1", 1), 1);  // inserted between the two
    EXPECT_EQ(ListView_GetItemCount(lv), 3);
    EXPECT_EQ(CellText(lv, 1, 0), u"Copies");
    EXPECT_EQ(CellText(lv, 2, 1), u"Glossy label");
    EXPECT_EQ(CellText(lv, 0, 1), u"Roll 102 x 152");

    // Refreshing a row overwrites its texts in place.
    LVITEMW set{};
    // The mask holds LVIF_TEXT only and iSubItem is 1. So only the value cell of row 1 ("Copies")
    // changes, and its label, image and lParam stay as they were.
    set.mask = LVIF_TEXT;
    set.iItem = 1;
    set.iSubItem = 1;
    set.pszText = const_cast<LPWSTR>(u"5");
    EXPECT_TRUE(ListView_SetItem(lv, &set));
    EXPECT_EQ(CellText(lv, 1, 1), u"5");

    LVITEMW got{};
    WCHAR text[32]{};
    // Reads row 2 ("Media"). Its image is 1, and its lParam is 1001 because AddRow stored 1000
    // plus the index it was asked for, which was 1.
    got.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    got.iItem = 2;
    got.pszText = text;
    got.cchTextMax = 32;
    ASSERT_TRUE(ListView_GetItem(lv, &got));
    EXPECT_EQ(std::u16string(text), u"Media");
    EXPECT_EQ(got.iImage, 1);
    EXPECT_EQ(got.lParam, 1001);

    // A snapshot of the control as the ui layer reports it. In this snapshot items[].subItems
    // holds only the texts after column 0, and images holds the handles as integers.
    auto state = State(lv);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->columns.size(), 2u);
    EXPECT_EQ(state->columns[0], (tlx::ui::Column{"Setting", 95}));
    ASSERT_EQ(state->items.size(), 3u);
    EXPECT_EQ(state->items[0].text, "Paper size");
    EXPECT_EQ(state->items[0].subItems, std::vector<std::string>{"Roll 102 x 152"});
    EXPECT_EQ(state->items[2].image, 1);
    ASSERT_EQ(state->images.size(), 2u);
    // The list's pictures are copies at its size: the blue one was 32 pixels wide.
    HICON second = reinterpret_cast<HICON>(static_cast<std::uintptr_t>(state->images[1]));
    EXPECT_EQ(IconWidth(second), 16);
    // IconColour puts red in the high byte. Blue reads as 0x0000FF here, and red reads as 0xC80000
    // in the image-list test.
    EXPECT_EQ(IconColour(second, 8, 8), 0x0000FFu);
    EXPECT_EQ(Property(*state, "gridLines"), "1");
    EXPECT_EQ(Property(*state, "fullRowSelect"), "1");

    // Deleting row 0 moves every later row up one place, so "Copies" becomes row 0.
    EXPECT_TRUE(ListView_DeleteItem(lv, 0));
    EXPECT_EQ(CellText(lv, 0, 0), u"Copies");
    EXPECT_TRUE(ListView_DeleteAllItems(lv));
    EXPECT_EQ(ListView_GetItemCount(lv), 0);
    // Every change above was made by the program, and none of them sent WM_NOTIFY to the parent.
    EXPECT_TRUE(Notes(WM_NOTIFY).empty());
    // The list destroys its image lists with it (they are not shared).
    DestroyWindow(dialog_);
    // The style lacks LVS_SHAREIMAGELISTS, so destroying the dialog and its list view also
    // destroys the image list. After that the handle reports no images.
    EXPECT_EQ(ImageList_GetImageCount(images), 0);
}

TEST_F(ListViews, ProgramSetStatesAreSilentAndFoundByNextItem) {
    HWND lv = MakeList();
    AddColumn(lv, 0, u"Media", 200);
    for (int i = 0; i < 5; ++i) AddRow(lv, i, u"row", u"", 0);
    // Row 3 gets both bits in one silent call. The person never clicked, so no notification
    // follows.
    ListView_SetItemState(lv, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 3);
    // The search starts after row 3, and no later row is selected, so the result is -1.
    EXPECT_EQ(ListView_GetNextItem(lv, 3, LVNI_SELECTED), -1);
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 3);
    // LVNI_ALL returns the next row after the start index whatever its state, here 1 + 1 = 2.
    EXPECT_EQ(ListView_GetNextItem(lv, 1, LVNI_ALL), 2);
    // One selection in a single-selection list: selecting row 1 clears row 3.
    ListView_SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
    // Row 3 loses only its selection. Its focus stays, because the call on row 1 set the selected
    // bit and nothing else.
    EXPECT_EQ(ListView_GetItemState(lv, 3, LVIS_SELECTED), 0u);
    EXPECT_EQ(ListView_GetItemState(lv, 3, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
    EXPECT_EQ(ListView_GetSelectedCount(lv), 1u);
    // SetSelectionMark returns the previous mark. That is -1, since program-set states do not move
    // the mark.
    EXPECT_EQ(ListView_SetSelectionMark(lv, 1), -1);
    EXPECT_EQ(ListView_GetSelectionMark(lv), 1);
    // Clearing the state of every row (-1).
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), -1);
    // Scrolling to row 4 is also done without any notification, as the empty note list below
    // confirms.
    EXPECT_TRUE(ListView_EnsureVisible(lv, 4, FALSE));
    EXPECT_TRUE(Notes(WM_NOTIFY).empty());
}

TEST_F(ListViews, ThePersonsClickChangesTheSelectionWithNotifications) {
    HWND lv = MakeList();
    AddColumn(lv, 0, u"Media", 200);
    for (int i = 0; i < 4; ++i) AddRow(lv, i, u"row", u"", 0);
    // Row 0 starts selected and focused through silent calls. The notes are then cleared, so only
    // the click's own messages are left.
    ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Rec().notes.clear();

    ASSERT_TRUE(tlx::ui::Select(lv, 2));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(ListView_GetSelectionMark(lv), 2);
    std::vector<Note> changes;
    // Only the change and click codes are kept. Every other WM_NOTIFY code the click produces is
    // dropped before the comparison.
    for (const auto& n : Notes(WM_NOTIFY))
        if (n.code == static_cast<int>(LVN_ITEMCHANGED) || n.code == static_cast<int>(LVN_ITEMCHANGING) ||
            n.code == static_cast<int>(NM_CLICK))
            changes.push_back(n);
    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    // The Note fields are message, control id, code, row, old state and new state. Row 0 loses
    // both bits before row 2 gains them. Each change comes as CHANGING followed by CHANGED, and
    // NM_CLICK for row 2 comes last.
    const std::vector<Note> expected{
        Note{WM_NOTIFY, 1298, static_cast<int>(LVN_ITEMCHANGING), 0, both, 0},
        Note{WM_NOTIFY, 1298, static_cast<int>(LVN_ITEMCHANGED), 0, both, 0},
        Note{WM_NOTIFY, 1298, static_cast<int>(LVN_ITEMCHANGING), 2, 0, both},
        Note{WM_NOTIFY, 1298, static_cast<int>(LVN_ITEMCHANGED), 2, 0, both},
        Note{WM_NOTIFY, 1298, static_cast<int>(NM_CLICK), 2},
    };
    EXPECT_EQ(changes, expected);

    // A click on the selected row changes nothing and says so with NM_CLICK alone; a double click
    // adds NM_DBLCLK for the row.
    Rec().notes.clear();
    ASSERT_TRUE(tlx::ui::DoubleClick(lv));
    std::vector<int> codes;
    for (const auto& n : Notes(WM_NOTIFY)) codes.push_back(n.code);
    EXPECT_EQ(codes, (std::vector<int>{static_cast<int>(NM_CLICK), static_cast<int>(NM_DBLCLK)}));
    // The double click lands on the row that is already selected, row 2, which is the row its
    // NM_DBLCLK carries.
    EXPECT_EQ(Notes(WM_NOTIFY).back().pos, 2);

    // The parent can refuse a change.
    Rec().notes.clear();
    // Answering TRUE to LVN_ITEMCHANGING refuses the change, so the click on row 3 leaves the
    // selection on row 2.
    Rec().answer = [](const NMHDR* h) -> LRESULT { return h->code == LVN_ITEMCHANGING ? TRUE : 0; };
    ASSERT_TRUE(tlx::ui::Select(lv, 3));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
}

TEST_F(ListViews, KeysAreToldFirstThenMoveTheSelection) {
    HWND lv = MakeList();
    AddColumn(lv, 0, u"Media", 200);
    for (int i = 0; i < 3; ++i) AddRow(lv, i, u"row", u"", 0);
    // Selecting through the person also moves the focus to row 0, which is where the arrow key
    // starts from.
    ASSERT_TRUE(tlx::ui::Select(lv, 0));
    Rec().notes.clear();
    ASSERT_TRUE(tlx::ui::Key(lv, VK_DOWN));
    const auto notes = Notes(WM_NOTIFY);
    ASSERT_FALSE(notes.empty());
    // LVN_KEYDOWN comes before any state change, and its row field carries the virtual key code.
    EXPECT_EQ(notes.front(), (Note{WM_NOTIFY, 1298, static_cast<int>(LVN_KEYDOWN), static_cast<int>(VK_DOWN)}));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 1);
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 1);
    // VK_END jumps to the last row, which is row 2 of the three.
    ASSERT_TRUE(tlx::ui::Key(lv, VK_END));
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
}

TEST_F(ListViews, CheckBoxesAreStateImagesThePersonToggles) {
    HWND lv = MakeList();
    // Unlike the Ex form used in the first test, this call replaces the whole extended style
    // rather than a masked part of it.
    ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    AddColumn(lv, 0, u"", 30);
    AddColumn(lv, 1, u"No.", 35);
    // An image of -1 gives these rows no small picture. Only the check box state images appear.
    for (int i = 0; i < 3; ++i) AddRow(lv, i, u"", u"1", -1);
    EXPECT_FALSE(ListView_GetCheckState(lv, 0));
    ListView_SetCheckState(lv, 1, TRUE);
    EXPECT_TRUE(ListView_GetCheckState(lv, 1));
    EXPECT_TRUE(Notes(WM_NOTIFY).empty());

    ASSERT_TRUE(tlx::ui::Select(lv, 0));
    Rec().notes.clear();
    // Space toggles the check box of the focused row, which is row 0 after the Select above.
    ASSERT_TRUE(tlx::ui::Key(lv, VK_SPACE));
    EXPECT_TRUE(ListView_GetCheckState(lv, 0));
    bool told = false;
    // The notice being looked for is row 0's state image changing from index 1 (unchecked) to
    // index 2 (checked).
    for (const auto& n : Notes(WM_NOTIFY))
        if (n.code == static_cast<int>(LVN_ITEMCHANGED) && n.pos == 0 &&
            (n.oldState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1) &&
            (n.newState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2))
            told = true;
    EXPECT_TRUE(told);
    // Check(): the person clicks the check box of the focused row until it shows the state.
    ASSERT_TRUE(tlx::ui::Check(lv, BST_UNCHECKED));
    EXPECT_FALSE(ListView_GetCheckState(lv, 0));
    // The snapshot shows both ways of checking. Row 0 was cleared by the person through Check, and
    // row 1 is still checked from the program's earlier SetCheckState.
    auto state = State(lv);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->items.size(), 3u);
    EXPECT_FALSE(state->items[0].checked);
    EXPECT_TRUE(state->items[1].checked);
    EXPECT_EQ(Property(*state, "checkBoxes"), "1");
}

TEST(ImageLists, KeepCopiesAtTheirSizeAndRefuseWhatIsNotThere) {
    HIMAGELIST list = ImageList_Create(24, 24, ILC_COLOR32 | ILC_MASK, 2, 1);
    ASSERT_TRUE(list);
    // A zero width is refused, and the result is no list at all.
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 1, 1), nullptr);
    HICON green = MakeIcon(48, RGB(0, 200, 0));
    HICON red = MakeIcon(16, RGB(200, 0, 0));
    // The 48-pixel green icon and the 16-pixel red icon are both stored at the list's 24x24 size.
    EXPECT_EQ(ImageList_AddIcon(list, green), 0);
    EXPECT_EQ(ImageList_AddIcon(list, red), 1);
    DestroyIcon(green);  // the list keeps its own copy
    int w = 0;
    int h = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &w, &h));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    HICON out = ImageList_GetIcon(list, 0, ILD_NORMAL);
    ASSERT_TRUE(out);
    EXPECT_EQ(IconWidth(out), 24);
    // The point (12,12) is the centre of the 24-pixel copy, and it keeps green 200 (0xC8).
    EXPECT_EQ(IconColour(out, 12, 12), 0x00C800u);
    DestroyIcon(out);
    // Replacing image 0, and indexes that are not there.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, red), 0);
    HICON replaced = ImageList_GetIcon(list, 0, ILD_NORMAL);
    EXPECT_EQ(IconColour(replaced, 12, 12), 0xC80000u);
    DestroyIcon(replaced);
    // Index 5 lies beyond the two images, and a null icon has nothing to add. Both are refused
    // with -1.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 5, red), -1);
    EXPECT_EQ(ImageList_AddIcon(list, nullptr), -1);
    EXPECT_EQ(ImageList_GetIcon(list, 9, ILD_NORMAL), nullptr);
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    EXPECT_TRUE(ImageList_RemoveAll(list));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    DestroyIcon(red);
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed list is no list any more.
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_EQ(ImageList_AddIcon(list, nullptr), -1);
}

} // namespace
