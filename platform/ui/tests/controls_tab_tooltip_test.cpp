// Tab controls and tooltips: tabs chosen by the person (and refused by the parent), the display
// area, tips of hovered controls as the pages add them, and tracking tips placed by the program.
#include "controls_test_util.h"

using namespace ctltest;

namespace {

// The fixture adds nothing to ControlTest.
class Tabs : public ControlTest {};

// lParam is 500 plus the requested index, so items can be told apart. The return value is the
// index the control actually assigns: an index past the end appends.
int AddTab(HWND tab, int index, const char16_t* text) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = 500 + index;
    return TabCtrl_InsertItem(tab, index, &item);
}

TEST_F(Tabs, ThePersonChoosesATabAndTheParentMayRefuse) {
    Make({{12320, "SysTabControl32", WS_TABSTOP, "", 5, 5, 380, 280}});
    HWND tab = Item(12320);
    // -1 means no tab is selected while there are none.
    EXPECT_EQ(TabCtrl_GetCurSel(tab), -1);
    EXPECT_EQ(AddTab(tab, 0, u"Basic"), 0);
    EXPECT_EQ(TabCtrl_GetCurSel(tab), 0);  // the first tab is chosen once there is one
    EXPECT_EQ(AddTab(tab, 1, u"Colour"), 1);
    // Index 9 is past the two tabs, so the tab is appended at 2.
    EXPECT_EQ(AddTab(tab, 9, u"Utility"), 2);
    EXPECT_EQ(TabCtrl_GetItemCount(tab), 3);
    // TabCtrl_SetCurSel returns the previous selection. An index out of range returns -1 and
    // changes nothing.
    EXPECT_EQ(TabCtrl_SetCurSel(tab, 1), 0);
    EXPECT_EQ(TabCtrl_SetCurSel(tab, 7), -1);
    EXPECT_EQ(TabCtrl_GetCurSel(tab), 1);
    TCITEMW got{};
    WCHAR text[32]{};
    got.mask = TCIF_TEXT | TCIF_PARAM;
    got.pszText = text;
    got.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&got)));
    EXPECT_EQ(std::u16string(text), u"Utility");
    // 509 comes from the requested index 9, not the assigned 2.
    EXPECT_EQ(got.lParam, 509);
    // Adding tabs and setting the selection from the program told the parent nothing.
    EXPECT_TRUE(Notes().empty());

    // Select acts as the person choosing the tab: TCN_SELCHANGING comes first, then TCN_SELCHANGE
    // once the selection has moved.
    ASSERT_TRUE(tlx::ui::Select(tab, 2));
    EXPECT_EQ(TabCtrl_GetCurSel(tab), 2);
    EXPECT_EQ(Notes(WM_NOTIFY), (std::vector<Note>{Notify(12320, TCN_SELCHANGING), Notify(12320, TCN_SELCHANGE)}));

    Rec().notes.clear();
    // Answering TRUE to TCN_SELCHANGING refuses, so the selection stays 2 and no TCN_SELCHANGE
    // follows.
    Rec().answer = [](const NMHDR* h) -> LRESULT { return h->code == TCN_SELCHANGING ? TRUE : 0; };
    ASSERT_TRUE(tlx::ui::Select(tab, 0));
    EXPECT_EQ(TabCtrl_GetCurSel(tab), 2);
    EXPECT_EQ(Notes(WM_NOTIFY), (std::vector<Note>{Notify(12320, TCN_SELCHANGING)}));
    Rec().answer = nullptr;

    Rec().notes.clear();
    // VK_LEFT moves the selection one tab back, from 2 to 1.
    ASSERT_TRUE(tlx::ui::Key(tab, VK_LEFT));
    EXPECT_EQ(TabCtrl_GetCurSel(tab), 1);
    // Selecting index 3, past the last tab, fails.
    EXPECT_FALSE(tlx::ui::Select(tab, 3));

    auto state = State(tab);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->items.size(), 3u);
    EXPECT_EQ(state->items[1].text, "Colour");
    EXPECT_TRUE(state->items[1].selected);
    EXPECT_EQ(state->selection, 1);
}

TEST_F(Tabs, DisplayAreaAndWindowRectangleAreInverses) {
    Make({{12320, "SysTabControl32", 0, "", 5, 5, 380, 280}});
    HWND tab = Item(12320);
    RECT r{0, 0, 380, 280};
    // FALSE turns a window rectangle into the display area inside it, below the tab row, so the
    // top moves down past 15.
    TabCtrl_AdjustRect(tab, FALSE, &r);
    EXPECT_GT(r.top, 15);
    EXPECT_GT(r.left, 0);
    EXPECT_LT(r.right, 380);
    EXPECT_LT(r.bottom, 280);
    // TRUE turns the display area back into a window rectangle and yields exactly the starting
    // rectangle.
    TabCtrl_AdjustRect(tab, TRUE, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 380);
    EXPECT_EQ(r.bottom, 280);
}

// Tooltips as the pages add them: one tip window owned by the dialog, one tool per control (the
// control itself, subclassed), a maximum width and the page's colours.
class Tooltips : public ControlTest {
protected:
    // The tip is a popup owned by the dialog. TTF_IDISHWND makes uId the control's handle, and
    // TTF_SUBCLASS lets the tooltip watch that control's mouse messages itself, so the dialog
    // relays nothing.
    HWND AddTips(HWND dialog, std::initializer_list<std::pair<int, const char16_t*>> tools) {
        HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, nullptr, nullptr);
        EXPECT_TRUE(tip);
        for (const auto& [id, text] : tools) {
            TTTOOLINFOW ti{};
            ti.cbSize = sizeof ti;
            ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            ti.hwnd = dialog;
            ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, id));
            ti.lpszText = const_cast<LPWSTR>(text);
            EXPECT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
            SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 220);
            // The colour goes in wParam; lParam is unused.
            SendMessageW(tip, TTM_SETTIPTEXTCOLOR, RGB(226, 231, 240), 0);
            SendMessageW(tip, TTM_SETTIPBKCOLOR, RGB(13, 19, 134), 0);
        }
        return tip;
    }
};

TEST_F(Tooltips, HoveringAToolShowsItsTipAndLeavingHidesIt) {
    Make({{1295, "Button", BS_PUSHBUTTON, "Edit...", 10, 10, 80, 24},
          {1293, "Button", BS_PUSHBUTTON, "Information", 10, 60, 80, 24},
          {1296, "Button", BS_PUSHBUTTON, "About", 10, 110, 80, 24}});
    // 1296 gets no tool, so hovering it must show nothing.
    HWND tip = AddTips(dialog_, {{1295, u"Opens the favourites editor."}, {1293, u"Shows every setting."}});
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    // The tip stays hidden until a tool is hovered.
    EXPECT_FALSE(IsWindowVisible(tip));
    EXPECT_EQ(SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 220);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tip, TTM_GETTIPBKCOLOR, 0, 0)), RGB(13, 19, 134));

    // Hover puts the pointer at the control's centre, which the placement check below relies on.
    ASSERT_TRUE(tlx::ui::Hover(Item(1295)));
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(TextOf(tip), u"Opens the favourites editor.");
    auto state = State(tip);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->tipVisible);
    EXPECT_EQ(state->text, "Opens the favourites editor.");
    // The colours appear as #RRGGBB: RGB(226, 231, 240) becomes E2E7F0, and RGB(13, 19, 134)
    // becomes 0D1386.
    EXPECT_EQ(Property(*state, "textColor"), "#E2E7F0");
    EXPECT_EQ(Property(*state, "backColor"), "#0D1386");
    EXPECT_EQ(Property(*state, "maxWidth"), "220");
    // Every tool's text is exposed, not only the shown one, under "tool:" followed by the
    // control's handle number.
    EXPECT_EQ(Property(*state, "tool:" + std::to_string(tlx::ui::ToHandle(Item(1293)))), "Shows every setting.");
    // Below the pointer, which is at the control's centre.
    RECT b{};
    GetWindowRect(Item(1295), &b);
    EXPECT_GT(state->rect.y, (b.top + b.bottom) / 2);
    // The width may exceed the 220 maximum by up to 40.
    EXPECT_LE(state->rect.width, 220 + 40);

    // Another tool: its own tip. A control without a tool: no tip.
    ASSERT_TRUE(tlx::ui::Hover(Item(1293)));
    EXPECT_EQ(TextOf(tip), u"Shows every setting.");
    ASSERT_TRUE(tlx::ui::Hover(Item(1296)));
    // Moving onto a control without a tool hides the tip.
    EXPECT_FALSE(IsWindowVisible(tip));

    // New text while it shows; a click on the control hides it.
    ASSERT_TRUE(tlx::ui::Hover(Item(1295)));
    // For TTM_UPDATETIPTEXTW and TTM_DELTOOLW, the tool is found by hwnd and uId, so uFlags stays
    // 0.
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = dialog_;
    ti.uId = reinterpret_cast<UINT_PTR>(Item(1295));
    ti.lpszText = const_cast<LPWSTR>(u"Edits the favourite settings.");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(TextOf(tip), u"Edits the favourite settings.");
    // Clicking the tool hides its tip.
    ASSERT_TRUE(tlx::ui::Click(Item(1295)));
    EXPECT_FALSE(IsWindowVisible(tip));

    // A deactivated tooltip shows nothing; a deleted tool neither.
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    ASSERT_TRUE(tlx::ui::Hover(Item(1293)));
    EXPECT_FALSE(IsWindowVisible(tip));
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    // This deletes the 1295 tool with the same ti. The 1293 tool still shows afterward.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    ASSERT_TRUE(tlx::ui::Hover(Item(1295)));
    EXPECT_FALSE(IsWindowVisible(tip));
    ASSERT_TRUE(tlx::ui::Hover(Item(1293)));
    EXPECT_TRUE(IsWindowVisible(tip));
    DestroyWindow(tip);
}

TEST_F(Tooltips, TrackingTipShowsWhereTheProgramPutsItOnTheScreen) {
    Make({{1102, "ComboBox", CBS_DROPDOWNLIST, "", 10, 10, 200, 200}});
    // The tip is created topmost and zero-sized; a tracking tip sizes itself to its text.
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, dialog_,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_TRACK shows the tip only through TTM_TRACKACTIVATE, never on hover. TTF_ABSOLUTE puts
    // its corner exactly at the TTM_TRACKPOSITION screen point.
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_IDISHWND;
    ti.hwnd = dialog_;
    ti.uId = reinterpret_cast<UINT_PTR>(Item(1102));
    ti.lpszText = const_cast<LPWSTR>(u"Roll 102 x 152:\r\n - Size: 102.0 mm x 152.0 mm");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // Hovering the tool does not show a tracking tip.
    ASSERT_TRUE(tlx::ui::Hover(Item(1102)));
    EXPECT_FALSE(IsWindowVisible(tip));

    // The position is set before activating, so the tip first appears at 400, 300.
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(400, 300));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_TRUE(IsWindowVisible(tip));
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 300);
    // The text holds "\r\n", so the tip is two lines tall.
    EXPECT_GT(r.bottom - r.top, 20);  // two lines
    // While active, a new position moves the tip at once.
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(500, 320));
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, 500);
    EXPECT_EQ(r.top, 320);
    // Kept on the screen near its right edge.
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(GetSystemMetrics(SM_CXSCREEN) - 5, 320));
    GetWindowRect(tip, &r);
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
    auto state = State(tip);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->tipVisible);
    EXPECT_EQ(Property(*state, "tracking"), "1");
    EXPECT_EQ(state->text, "Roll 102 x 152:\r\n - Size: 102.0 mm x 152.0 mm");
    // Leaving the pointer elsewhere leaves a tracking tip alone; the program switches it off.
    ASSERT_TRUE(tlx::ui::Hover(dialog_));
    EXPECT_TRUE(IsWindowVisible(tip));
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(tip);
}

} // namespace
