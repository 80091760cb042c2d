// The scripted user: a modeless dialog on a UI thread, driven through the input API from the
// test thread, which reads what happened from the journal and the dialog procedure's log.
#include "ui_test_util.h"

#include "platform/wingdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace uitest;
using tlx::ui::WindowState;

namespace {

const DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// What the dialog procedure saw.
struct Seen {
    // One mutex covers every vector below: PageProc appends on the UI thread while the test thread
    // reads, so readers either lock m themselves or go through Commands.
    std::mutex m;
    std::vector<std::pair<int, int>> commands;  // (id, code)
    // Each HELPINFO is stored by value, so the test can read it after the message has returned.
    std::vector<HELPINFO> help;
    std::vector<std::pair<HWND, LPARAM>> menus;
    // Kept in step with drawDpi: both are pushed under the same lock, so drawDpi[i] is the
    // LOGPIXELSX of the context that draws[i] was painted through.
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<int> drawDpi;
    // The colour PageProc paints owner-drawn items with. The picture test reads it back as
    // 0xC81E28 (red 200, green 30, blue 40). Clear leaves it alone.
    COLORREF fill = RGB(200, 30, 40);
    void Clear() {
        std::lock_guard lock(m);
        commands.clear();
        help.clear();
        menus.clear();
        draws.clear();
        drawDpi.clear();
    }
    // Returns a copy taken under the lock, so the caller can search it while the UI thread keeps
    // appending.
    std::vector<std::pair<int, int>> Commands() {
        std::lock_guard lock(m);
        return commands;
    }
};
// Shared by every test. SetUp clears it twice: once before the dialog exists, and again after
// creation, so that creation-time notifications never count.
Seen g_seen;

// Records each message it handles in g_seen and returns TRUE. Returning FALSE leaves every other
// message to the default dialog handling.
INT_PTR PageProc(HWND, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    // Returning TRUE lets the dialog give the focus to its first tab stop. The typing test relies
    // on this: edit 1110 starts focused with its text selected.
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: {
        std::lock_guard lock(g_seen.m);
        // LOWORD is the control id and HIWORD the notification code, so a click on 1124 logs
        // (1124, BN_CLICKED).
        g_seen.commands.emplace_back(LOWORD(w), HIWORD(w));
        return TRUE;
    }
    case WM_HELP: {
        std::lock_guard lock(g_seen.m);
        g_seen.help.push_back(*reinterpret_cast<HELPINFO*>(l));
        return TRUE;
    }
    case WM_CONTEXTMENU: {
        std::lock_guard lock(g_seen.m);
        // wParam is the window that was right-clicked and lParam the packed screen point. A click
        // on a label is expected to arrive with the dialog's own handle.
        g_seen.menus.emplace_back(reinterpret_cast<HWND>(w), l);
        return TRUE;
    }
    case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        // The fill happens before the lock is taken, so the lock is held only for the pushes. The
        // brush is made and deleted on every draw.
        HBRUSH brush = CreateSolidBrush(g_seen.fill);
        FillRect(dis->hDC, &dis->rcItem, brush);
        DeleteObject(brush);
        std::lock_guard lock(g_seen.m);
        g_seen.draws.push_back(*dis);
        // Read from the context the owner was given. The DPI check expects this to follow
        // SetScreenDpi (96, then 144).
        g_seen.drawDpi.push_back(GetDeviceCaps(dis->hDC, LOGPIXELSX));
        return TRUE;
    }
    default: return FALSE;
    }
}

// A subclass that logs the keyboard and mouse messages a control gets.
LRESULT Watch(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    // Only input and focus messages go into Log(). Everything else passes through unlogged.
    if (m == WM_CHAR || m == WM_KEYDOWN || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE ||
        m == WM_MOUSELEAVE || m == WM_SETFOCUS || m == WM_KILLFOCUS)
        Log().Add(h, m, w, l);
    // Each move arms TME_LEAVE again, so the control gets WM_MOUSELEAVE once the pointer moves to
    // another control. The pointer test checks for exactly this.
    if (m == WM_MOUSEMOVE) {
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
        TrackMouseEvent(&t);
    }
    // Hands every message to the next procedure in the chain, so the control behaves as if it were
    // not watched.
    return DefSubclassProc(h, m, w, l);
}

// Each test gets its own UI thread and a fresh dialog. The test thread drives input and reads
// state; anything that touches windows directly goes through ui_.
class ScriptedUser : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.Clear();
        Log().Clear();
        // Each entry gives id, class, style, text, x, y, width and height; the last two numbers
        // are the dialog's size. WS_GROUP starts a group, so 1100/1126 form one automatic radio
        // group and 1500/1501 a manual one.
        const std::string t = Template(
            "Basic settings", kDialog,
            {{1047, "Static", SS_LEFT, "Copies:", 10, 10, 60, 16},
             {1048, "Static", SS_LEFT | SS_NOTIFY, "Details", 80, 10, 60, 16},
             {1110, "Edit", ES_NUMBER | WS_TABSTOP | WS_GROUP, "1", 10, 30, 60, 20},
             {1200, "Edit", WS_TABSTOP, "", 80, 30, 100, 20},
             {1300, "Edit", ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, "", 190, 30, 100, 60},
             {1124, "Button", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, "Rotate", 10, 60, 80, 20},
             {1290, "Button", BS_CHECKBOX | WS_TABSTOP, "Hidden at start", 10, 80, 80, 20},
             {1400, "Button", BS_AUTO3STATE | WS_TABSTOP, "Three", 10, 100, 80, 20},
             {1100, "Button", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, "Portrait", 10, 120, 80, 20},
             {1126, "Button", BS_AUTORADIOBUTTON, "Landscape", 10, 140, 80, 20},
             {1500, "Button", BS_RADIOBUTTON | WS_GROUP, "Manual A", 100, 120, 80, 20},
             {1501, "Button", BS_RADIOBUTTON, "Manual B", 100, 140, 80, 20},
             {1103, "Button", BS_OWNERDRAW, "", 200, 100, 48, 32},
             {1125, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, "Restore defaults", 10, 170, 100, 24},
             {1600, "Button", BS_PUSHBUTTON, "Hidden", 120, 170, 60, 24},
             {1601, "Button", BS_PUSHBUTTON | WS_DISABLED, "Disabled", 190, 170, 60, 24}},
            320, 220);
        // Creation and the setup of the controls run on the UI thread; the lambda returns the
        // dialog handle to the test thread.
        dlg_ = ui_.Call([t] {
            HWND d = tlx::ui::CreateDialogFromJson(t, nullptr, PageProc, 0);
            // Hidden here so the refusal test has a hidden target.
            ShowWindow(GetDlgItem(d, 1600), SW_HIDE);
            // A limit of four characters: typing "45" after "123" gives "1234" and one EN_MAXTEXT.
            SendDlgItemMessageW(d, 1110, EM_LIMITTEXT, 4, 0);
            // Only these controls are subclassed, so Log() holds messages for these ids alone. The
            // subclass id is 1.
            for (int id : {1110, 1200, 1300, 1124, 1125, 1048, 1047})
                SetWindowSubclass(GetDlgItem(d, id), Watch, 1, 0);
            ShowWindow(d, SW_SHOW);
            return d;
        });
        ASSERT_TRUE(dlg_);
        // Waits for the UI thread to finish the creation messages. The clears that follow then
        // leave each test only what it caused itself.
        ASSERT_TRUE(tlx::ui::WaitIdle(dlg_));
        g_seen.Clear();
        Log().Clear();
    }
    void TearDown() override {
        // The dialog is destroyed from the UI thread that created it.
        ui_.Call([this] { return DestroyWindow(dlg_); });
    }
    HWND Item(int id) { return GetDlgItem(dlg_, id); }
    // A window that no longer exists yields a default WindowState, so checks on it fail instead of
    // dereferencing an empty optional.
    WindowState State(int id) { return tlx::ui::StateOf(Item(id)).value_or(WindowState{}); }
    // Runs on the UI thread and waits until the thread has published what it changed.
    template <class F>
    auto OnUi(F f) {
        auto r = ui_.Call(std::move(f));
        // Without this wait, State and the journal could still show the old values when the test
        // reads them. WaitIdle's result is ignored here.
        tlx::ui::WaitIdle(dlg_);
        return r;
    }
    // The notifications of one control.
    static std::vector<std::pair<int, int>> CommandsOf(int id) {
        // Keeps the notifications of one control, in arrival order, from a locked copy of the log.
        std::vector<std::pair<int, int>> r;
        for (const auto& c : g_seen.Commands())
            if (c.first == id) r.push_back(c);
        return r;
    }

    UiThread ui_;
    HWND dlg_ = nullptr;
};

TEST_F(ScriptedUser, ClicksNotifyAsThePlatformsButtonsDo) {
    // Each case sets the button to before, clicks once, and expects after plus exactly the listed
    // notifications. 1290 (BS_CHECKBOX) and 1500 (BS_RADIOBUTTON) stay unchecked, while 1400
    // cycles checked, then indeterminate, then unchecked.
    struct Case {
        int id;
        UINT before;
        UINT after;
        std::vector<std::pair<int, int>> commands;
    } cases[] = {
        {1124, BST_UNCHECKED, BST_CHECKED, {{1124, BN_CLICKED}}},
        {1124, BST_CHECKED, BST_UNCHECKED, {{1124, BN_CLICKED}}},
        {1290, BST_UNCHECKED, BST_UNCHECKED, {{1290, BN_CLICKED}}}, // the program decides
        {1400, BST_CHECKED, BST_INDETERMINATE, {{1400, BN_CLICKED}}},
        {1400, BST_INDETERMINATE, BST_UNCHECKED, {{1400, BN_CLICKED}}},
        {1126, BST_UNCHECKED, BST_CHECKED, {{1126, BN_CLICKED}}},
        {1500, BST_UNCHECKED, BST_UNCHECKED, {{1500, BN_CLICKED}}},
        {1125, BST_UNCHECKED, BST_UNCHECKED, {{1125, BN_CLICKED}}},
    };
    for (const auto& c : cases) {
        OnUi([&] {
            // Puts Portrait back first, so the 1126 case can show that its click unchecked 1100.
            CheckRadioButton(dlg_, 1100, 1126, 1100);
            return CheckDlgButton(dlg_, c.id, c.before);
        });
        ASSERT_TRUE(tlx::ui::WaitIdle(dlg_));
        // Clearing here means the notifications compared below come from the click alone, not from
        // the state that was just set.
        g_seen.Clear();
        ASSERT_TRUE(tlx::ui::Click(Item(c.id))) << c.id;
        EXPECT_EQ(CommandsOf(c.id), c.commands) << c.id;
        // The automatic radio button unchecked the other of its group.
        if (c.id == 1126) {
            EXPECT_EQ(State(1100).checked, BST_UNCHECKED);
        }
        const WindowState s = State(c.id);
        EXPECT_EQ(s.checked, static_cast<int>(c.after)) << c.id;
        // Every clicked button ends up focused, whether or not it has WS_TABSTOP (1500 has none),
        // and none is left pushed.
        EXPECT_TRUE(s.focused) << c.id;
        EXPECT_FALSE(s.pushed) << c.id;
    }
    // The button saw the mouse go down and up, then the dialog heard of the click.
    Log().Clear();
    g_seen.Clear();
    ASSERT_TRUE(tlx::ui::Click(Item(1124)));
    // Of filters the log to these messages for this window, in order.
    EXPECT_EQ(Log().Of(Item(1124), {WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // What the program sets is not a click.
    g_seen.Clear();
    // BM_SETCHECK from the program must log no BN_CLICKED.
    OnUi([&] { return SendMessageW(Item(1124), BM_SETCHECK, BST_CHECKED, 0); });
    EXPECT_TRUE(g_seen.Commands().empty());
    // A click on a label that does not notify reaches nobody; one that does says so.
    ASSERT_TRUE(tlx::ui::Click(Item(1047)));
    ASSERT_TRUE(tlx::ui::DoubleClick(Item(1048)));
    EXPECT_EQ(g_seen.Commands(), (std::vector<std::pair<int, int>>{{1048, STN_CLICKED}, {1048, STN_DBLCLK}}));
}

TEST_F(ScriptedUser, CheckClicksUntilTheAskedState) {
    OnUi([&] { return CheckDlgButton(dlg_, 1400, BST_CHECKED); });
    // From checked, BST_UNCHECKED takes two clicks on the three-state button, hence two
    // notifications.
    ASSERT_TRUE(tlx::ui::Check(Item(1400), BST_UNCHECKED));
    EXPECT_EQ(State(1400).checked, BST_UNCHECKED);
    EXPECT_EQ(CommandsOf(1400).size(), 2u); // checked -> indeterminate -> unchecked
    g_seen.Clear();
    // Already in the asked state, so no click is made and nothing is notified.
    ASSERT_TRUE(tlx::ui::Check(Item(1400), BST_UNCHECKED));
    EXPECT_TRUE(CommandsOf(1400).empty());
    ASSERT_TRUE(tlx::ui::Check(Item(1126), BST_CHECKED));
    EXPECT_EQ(State(1126).checked, BST_CHECKED);
    // Check returns false when clicking cannot reach the state, without reporting an error through
    // the control.
    EXPECT_FALSE(tlx::ui::Check(Item(1126), BST_UNCHECKED)); // a person cannot uncheck a radio button
    EXPECT_FALSE(tlx::ui::Check(Item(1125), BST_CHECKED));   // nor check a push button
}

TEST_F(ScriptedUser, TypingGoesThroughTheSubclassChainAndNotifiesEachChange) {
    // The edit has the focus with its text selected (the first tab stop): typing replaces it.
    ASSERT_TRUE(State(1110).focused);
    // The selected "1" is replaced, giving "9".
    ASSERT_TRUE(tlx::ui::Type(Item(1110), u"9"));
    EXPECT_EQ(State(1110).text, "9");
    // From elsewhere a click puts the caret at the end of the text.
    OnUi([&] { return SetDlgItemTextW(dlg_, 1110, u"1"); });
    ASSERT_TRUE(tlx::ui::Focus(Item(1200)));
    g_seen.Clear();
    Log().Clear();
    ASSERT_TRUE(tlx::ui::Type(Item(1110), u"2a3", false));
    // ES_NUMBER refuses the 'a', so "1" + "2" + "3" becomes "123".
    EXPECT_EQ(State(1110).text, "12" "3");
    // The subclass saw every character, the refused letter too.
    std::vector<WPARAM> chars;
    for (const auto& e : Log().All())
        if (e.hwnd == Item(1110) && e.msg == WM_CHAR) chars.push_back(e.wParam);
    // The subclass logged the refused 'a', so the refusal happens below the subclass, in the edit
    // itself.
    EXPECT_EQ(chars, (std::vector<WPARAM>{u'2', u'a', u'3'}));
    using C = std::pair<int, int>;
    // EN_SETFOCUS comes from the focus arriving from 1200. Then there is one EN_UPDATE/EN_CHANGE
    // pair per accepted character ('2' and '3'), and none for 'a'.
    EXPECT_EQ(CommandsOf(1110), (std::vector<C>{{1110, EN_SETFOCUS},
                                                 {1110, EN_UPDATE},
                                                 {1110, EN_CHANGE},
                                                 {1110, EN_UPDATE},
                                                 {1110, EN_CHANGE}}));
    // The limit of four characters refuses the fifth.
    g_seen.Clear();
    ASSERT_TRUE(tlx::ui::Type(Item(1110), u"45"));
    EXPECT_EQ(State(1110).text, "1234");
    // '4' is accepted with its pair; '5' would make five characters and gives only EN_MAXTEXT.
    EXPECT_EQ(g_seen.Commands(), (std::vector<C>{{1110, EN_UPDATE}, {1110, EN_CHANGE}, {1110, EN_MAXTEXT}}));
    // The two backspaces remove '4' and '3' from the end.
    ASSERT_TRUE(tlx::ui::Type(Item(1110), u"\b\b"));
    EXPECT_EQ(State(1110).text, "12");
    // With true, the existing text is replaced: "12" becomes "7".
    ASSERT_TRUE(tlx::ui::Type(Item(1110), u"7", true));
    EXPECT_EQ(State(1110).text, "7");
    // Home puts the caret before the '7', so Delete removes the only character.
    ASSERT_TRUE(tlx::ui::Key(Item(1110), VK_HOME));
    ASSERT_TRUE(tlx::ui::Key(Item(1110), VK_DELETE));
    EXPECT_EQ(State(1110).text, "");

    // Multi-line text keeps its lines with CR LF; a backspace takes a line break as one.
    ASSERT_TRUE(tlx::ui::Type(Item(1300), std::string_view("Label\nTwo")));
    // ES_WANTRETURN keeps the typed line break, which is stored as CR LF.
    EXPECT_EQ(State(1300).text, "Label\r\nTwo");
    EXPECT_EQ(OnUi([&] { return SendMessageW(Item(1300), EM_GETLINECOUNT, 0, 0); }), 2);
    // Three backspaces remove "Two" and the fourth removes CR LF together, leaving "Label".
    ASSERT_TRUE(tlx::ui::Type(Item(1300), u"\b\b\b\b"));
    EXPECT_EQ(State(1300).text, "Label");
}

TEST_F(ScriptedUser, SettingAnEditsTextNotifiesLikeThePlatformsEdit) {
    // Unlike BM_SETCHECK, setting an edit's text from the program does notify: EN_UPDATE, then
    // EN_CHANGE.
    OnUi([&] { return SetDlgItemTextW(dlg_, 1200, u"A4"); });
    using C = std::pair<int, int>;
    EXPECT_EQ(g_seen.Commands(), (std::vector<C>{{1200, EN_UPDATE}, {1200, EN_CHANGE}}));
    EXPECT_EQ(State(1200).text, "A4");
}

TEST_F(ScriptedUser, FocusMovesWithTheControlsOwnNotifications) {
    ASSERT_TRUE(tlx::ui::Focus(Item(1110)));
    g_seen.Clear();
    Log().Clear();
    ASSERT_TRUE(tlx::ui::Focus(Item(1200)));
    using C = std::pair<int, int>;
    // The losing control is notified before the gaining one.
    EXPECT_EQ(g_seen.Commands(), (std::vector<C>{{1110, EN_KILLFOCUS}, {1200, EN_SETFOCUS}}));
    // Sequence filters the whole log down to these two messages, in order, across all windows.
    auto seq = Log().Sequence({WM_KILLFOCUS, WM_SETFOCUS});
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[0], std::make_pair(Item(1110), WM_KILLFOCUS));
    EXPECT_EQ(seq[1], std::make_pair(Item(1200), WM_SETFOCUS));
    EXPECT_FALSE(State(1110).focused);
    EXPECT_TRUE(State(1200).focused);
}

TEST_F(ScriptedUser, HiddenDisabledAndGoneWindowsRefuseInput) {
    EXPECT_FALSE(tlx::ui::Click(Item(1600)));
    EXPECT_FALSE(tlx::ui::Click(Item(1601)));
    EXPECT_FALSE(tlx::ui::Focus(Item(1601)));
    // Select needs a list, and a push button has none.
    EXPECT_FALSE(tlx::ui::Select(Item(1125), 0)); // no list
    OnUi([&] { return EnableWindow(dlg_, FALSE); });
    // 1200 itself is enabled, but the dialog disabled around it refuses typing all the same.
    EXPECT_FALSE(tlx::ui::Type(Item(1200), u"x")); // a disabled dialog disables its controls
    OnUi([&] { return EnableWindow(dlg_, TRUE); });
    EXPECT_TRUE(tlx::ui::Type(Item(1200), u"x"));
    // The handle is kept before the destroy, so the click can be tried on a window that no longer
    // exists.
    HWND gone = Item(1125);
    OnUi([&] { return DestroyWindow(gone); });
    EXPECT_FALSE(tlx::ui::Click(gone));
    // The successful "x" left notifications from 1200. None may come from 1601, which is disabled.
    EXPECT_TRUE(g_seen.Commands().size() >= 1u);
    for (const auto& c : g_seen.Commands()) EXPECT_NE(c.first, 1601);
}

TEST_F(ScriptedUser, HelpAndContextMenusReachTheDialog) {
    ASSERT_TRUE(tlx::ui::Help(Item(1124)));
    RECT r{};
    GetWindowRect(Item(1124), &r);
    // Computed from screen coordinates. Help is expected to report the pointer at the control's
    // centre, and ContextMenu without a point uses the same centre.
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    {
        std::lock_guard lock(g_seen.m);
        ASSERT_EQ(g_seen.help.size(), 1u);
        const HELPINFO& h = g_seen.help[0];
        EXPECT_EQ(h.cbSize, sizeof(HELPINFO));
        EXPECT_EQ(h.iContextType, HELPINFO_WINDOW);
        EXPECT_EQ(h.iCtrlId, 1124);
        EXPECT_EQ(h.hItemHandle, Item(1124));
        EXPECT_EQ(h.MousePos.x, centre.x);
        EXPECT_EQ(h.MousePos.y, centre.y);
    }
    // F1 with the focus in a control asks for that control's help.
    ASSERT_TRUE(tlx::ui::Key(Item(1200), VK_F1));
    {
        std::lock_guard lock(g_seen.m);
        ASSERT_EQ(g_seen.help.size(), 2u);
        // F1 pressed in 1200 asks for help on 1200, not on 1124.
        EXPECT_EQ(g_seen.help[1].iCtrlId, 1200);
    }

    ASSERT_TRUE(tlx::ui::ContextMenu(Item(1124)));
    // A right click on a label lands on the dialog itself.
    RECT lr{};
    GetWindowRect(Item(1047), &lr);
    // The point sits just inside the label's top-left corner. WM_CONTEXTMENU is expected to name
    // the dialog, with this point packed into lParam.
    ASSERT_TRUE(tlx::ui::ContextMenu(Item(1047), POINT{lr.left + 2, lr.top + 2}));
    std::lock_guard lock(g_seen.m);
    ASSERT_GE(g_seen.menus.size(), 2u);
    // front() is the menu asked for on 1124 and back() the one from the label.
    EXPECT_EQ(g_seen.menus.front().first, Item(1124));
    EXPECT_EQ(g_seen.menus.front().second, MAKELPARAM(centre.x, centre.y));
    EXPECT_EQ(g_seen.menus.back().first, dlg_);
    EXPECT_EQ(g_seen.menus.back().second, MAKELPARAM(lr.left + 2, lr.top + 2));
}

TEST_F(ScriptedUser, PointerLeavingATrackedControlTellsIt) {
    ASSERT_TRUE(tlx::ui::Hover(Item(1124)));
    // Hovering alone arms tracking but produces no leave.
    EXPECT_TRUE(Log().Of(Item(1124), {WM_MOUSELEAVE}).empty());
    ASSERT_TRUE(tlx::ui::Hover(Item(1125)));
    // Moving the pointer onto 1125 tells 1124 that it has left.
    EXPECT_EQ(Log().Of(Item(1124), {WM_MOUSEMOVE, WM_MOUSELEAVE}), (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSELEAVE}));
    POINT p = tlx::ui::CursorPos();
    RECT r{};
    GetWindowRect(Item(1125), &r);
    // The pointer is expected inside 1125's rectangle, with the right and bottom edges excluded.
    EXPECT_TRUE(p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom);
}

TEST_F(ScriptedUser, TheJournalHoldsWhatChangedAfterASequenceNumber) {
    // The sequence number is taken before the change, so Changes(before) reports only what happens
    // after it.
    const std::uint64_t before = tlx::ui::Sequence();
    OnUi([&] { return SetDlgItemTextW(dlg_, 1047, u"Number of copies:"); });
    // Waits up to 2000 ms for changes newer than before. Only the relabelled 1047 is expected,
    // with its text, id, class and parent.
    auto c = tlx::ui::Changes(before, 2000ms);
    ASSERT_FALSE(c.reset);
    ASSERT_EQ(c.windows.size(), 1u);
    EXPECT_EQ(c.windows[0].hwnd, tlx::ui::ToHandle(Item(1047)));
    EXPECT_EQ(c.windows[0].text, "Number of copies:");
    EXPECT_EQ(c.windows[0].id, 1047);
    EXPECT_EQ(c.windows[0].className, "Static");
    EXPECT_EQ(c.windows[0].parent, tlx::ui::ToHandle(dlg_));
    EXPECT_TRUE(c.destroyed.empty());

    // Nothing changed: the wait ends with the timeout and nothing in it.
    auto none = tlx::ui::Changes(c.sequence, 50ms);
    // When nothing has changed, the sequence number stays as it was and no windows are reported.
    EXPECT_EQ(none.sequence, c.sequence);
    EXPECT_TRUE(none.windows.empty());

    HWND gone = Item(1601);
    OnUi([&] { return DestroyWindow(gone); });
    auto d = tlx::ui::Changes(c.sequence, 2000ms);
    // The destroyed window is listed by handle under destroyed, not under windows.
    EXPECT_EQ(d.destroyed, (std::vector<tlx::ui::Handle>{tlx::ui::ToHandle(gone)}));
    auto snap = tlx::ui::Snapshot();
    // A snapshot is a full list (reset set), and it no longer contains the destroyed window.
    EXPECT_TRUE(snap.reset);
    for (const auto& s : snap.windows) EXPECT_NE(s.hwnd, tlx::ui::ToHandle(gone));

    // A front that fell too far behind starts over from everything.
    OnUi([] {
        // Creating and destroying this many windows pushes the journal past what a front at before
        // can catch up on.
        for (int i = 0; i < 4200; ++i) {
            HWND w = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            DestroyWindow(w);
        }
        return 0;
    });
    ASSERT_TRUE(tlx::ui::WaitIdle(dlg_));
    auto late = tlx::ui::Changes(before, 10ms);
    // Asked from the old number, Changes answers with reset and the full window list, at least the
    // dialog's controls.
    EXPECT_TRUE(late.reset);
    EXPECT_GE(late.windows.size(), 10u);
}

// A control class of another part of the library: its list is shown through a describer and
// chosen through an input handler.
struct ListData {
    // The control's data lives on the heap, with a pointer to it in extra window slot 0.
    std::vector<std::string> items;
    int selection = -1;
};
LRESULT ListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The pointer is set by WM_NCCREATE and freed by WM_NCDESTROY, so the other messages read it
    // between those two.
    auto* d = reinterpret_cast<ListData*>(GetWindowLongPtrW(h, 0));
    switch (m) {
    // Starts with "A4", "A5" and "Letter", with the first item selected. The break lets
    // DefWindowProcW still answer creation.
    case WM_NCCREATE: SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new ListData{{"A4", "A5", "Letter"}, 0})); break;
    case WM_NCDESTROY: delete d; break;
    case WM_USER: // a person picked an item
        d->selection = static_cast<int>(w);
        // MarkChanged tells the journal to pick up the new selection. The WM_COMMAND with code 1
        // then reaches PageProc as (1102, 1).
        tlx::ui::MarkChanged(h);
        SendMessageW(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), 1), reinterpret_cast<LPARAM>(h));
        return 0;
    default: break;
    }
    return DefWindowProcW(h, m, w, l);
}

TEST_F(ScriptedUser, ClassHooksDescribeAndDriveOtherControls) {
    // The class and its hooks are registered once per process, because every run of this fixture
    // shares them.
    static std::once_flag once;
    // Atomic because the handler writes it on the UI thread and the test thread reads it.
    static std::atomic<DWORD> handlerThread{0};
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ListProc;
        // Room for exactly the one pointer that ListProc keeps at offset 0.
        wc.cbWndExtra = sizeof(void*);
        wc.lpszClassName = u"TlxPaperList";
        RegisterClassExW(&wc);
        // Fills the state from the control's own data, so StateOf shows its items and selection.
        tlx::ui::SetClassDescriber(u"TlxPaperList", [](HWND h, WindowState& s) {
            auto* d = reinterpret_cast<ListData*>(GetWindowLongPtrW(h, 0));
            for (const auto& t : d->items) {
                tlx::ui::Item item;
                item.text = t;
                s.items.push_back(item);
            }
            s.selection = d->selection;
        });
        tlx::ui::SetClassInputHandler(u"TlxPaperList", [](HWND h, const tlx::ui::Input& in) {
            handlerThread = GetCurrentThreadId();
            // Every action other than Select is left to the core; Focus, tried below, relies on
            // that.
            if (in.action != tlx::ui::Action::Select) return tlx::ui::InputResult::Default;
            auto* d = reinterpret_cast<ListData*>(GetWindowLongPtrW(h, 0));
            // An index outside the list is refused: with 3 items, Select(list, 7) returns false.
            if (in.index < 0 || in.index >= static_cast<int>(d->items.size())) return tlx::ui::InputResult::Refused;
            // The pick is posted rather than done in place, so it runs as a message on the
            // control's own thread.
            PostMessageW(h, WM_USER, static_cast<WPARAM>(in.index), 0);
            return tlx::ui::InputResult::Handled;
        });
    });
    // The id 1102 is passed through the HMENU argument, as child windows take it.
    HWND list = OnUi([&] {
        return CreateWindowExW(0, u"TlxPaperList", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 200, 100, 20, dlg_,
                               reinterpret_cast<HMENU>(1102), nullptr, nullptr);
    });
    ASSERT_TRUE(list);
    // Waits so the describer has run before StateOf reads the list.
    ASSERT_TRUE(tlx::ui::WaitIdle(dlg_));
    auto s = tlx::ui::StateOf(list);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->items.size(), 3u);
    EXPECT_EQ(s->items[2].text, "Letter");
    EXPECT_EQ(s->selection, 0);

    g_seen.Clear();
    ASSERT_TRUE(tlx::ui::Select(list, 2));
    // The handler ran on the UI thread, not on the test thread that called Select.
    EXPECT_EQ(handlerThread.load(), ui_.Id());
    EXPECT_EQ(tlx::ui::StateOf(list)->selection, 2);
    EXPECT_EQ(g_seen.Commands(), (std::vector<std::pair<int, int>>{{1102, 1}}));
    EXPECT_FALSE(tlx::ui::Select(list, 7));
    // Actions the handler leaves alone get the core's default.
    ASSERT_TRUE(tlx::ui::Focus(list));
    EXPECT_TRUE(tlx::ui::StateOf(list)->focused);
}

TEST_F(ScriptedUser, OwnerDrawnPicturesAreDrawnByTheOwner) {
    // Pins the DPI so the owner's context reports 96.
    tlx::ui::SetScreenDpi(96);
    auto s = tlx::ui::StateOf(Item(1103));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->hasPicture);
    const std::uint64_t v0 = s->pictureVersion;
    // Out of date: the owner draws it when its thread has nothing else to do.
    OnUi([&] { return InvalidateRect(Item(1103), nullptr, FALSE); });
    {
        std::lock_guard lock(g_seen.m);
        // After OnUi's idle wait, the owner has drawn exactly once.
        ASSERT_EQ(g_seen.draws.size(), 1u);
        const DRAWITEMSTRUCT& d = g_seen.draws.back();
        EXPECT_EQ(d.CtlType, ODT_BUTTON);
        EXPECT_EQ(d.CtlID, 1103u);
        EXPECT_EQ(d.hwndItem, Item(1103));
        EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
        // The item rectangle starts at the origin and matches the 48 x 32 given in the template.
        EXPECT_EQ(d.rcItem.right, 48);
        EXPECT_EQ(d.rcItem.bottom, 32);
        EXPECT_NE(d.hDC, nullptr);
        EXPECT_EQ(g_seen.drawDpi.back(), 96);
    }
    // Each drawing raises pictureVersion, so fronts can tell that the picture changed.
    EXPECT_GT(tlx::ui::StateOf(Item(1103))->pictureVersion, v0);
    // The PNG holds what the owner drew, without drawing again.
    const auto png = tlx::ui::Picture(Item(1103));
    ASSERT_FALSE(png.empty());
    {
        std::lock_guard lock(g_seen.m);
        EXPECT_EQ(g_seen.draws.size(), 1u);
    }
    // A read cursor over png. The callback fails if cairo asks for bytes past the end.
    struct Reader {
        const std::vector<std::uint8_t>* data;
        std::size_t at = 0;
    } reader{&png};
    cairo_surface_t* img = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(img), 48);
    EXPECT_EQ(cairo_image_surface_get_height(img), 32);
    const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(img));
    // Row 16, column 24 is the centre. In cairo's ARGB32 word red sits in bits 16 to 23, so 200,
    // 30 and 40 give 0xC81E28; the mask drops alpha.
    EXPECT_EQ(px[16 * 48 + 24] & 0xFFFFFFu, 0xC81E28u); // red 200, green 30, blue 40
    cairo_surface_destroy(img);

    // A hidden control is not painted; a front that asks for its picture has it drawn then.
    OnUi([&] {
        ShowWindow(Item(1103), SW_HIDE);
        // Hidden, the control is invalidated but not painted, so the draw count stays at 1.
        return InvalidateRect(Item(1103), nullptr, FALSE);
    });
    {
        std::lock_guard lock(g_seen.m);
        EXPECT_EQ(g_seen.draws.size(), 1u);
    }
    // Asking for the picture makes the owner draw it, and the count goes to 2.
    EXPECT_FALSE(tlx::ui::Picture(Item(1103)).empty());
    {
        std::lock_guard lock(g_seen.m);
        EXPECT_EQ(g_seen.draws.size(), 2u);
    }
    OnUi([&] { return ShowWindow(Item(1103), SW_SHOW); });
    // Windows without a picture have none to give.
    EXPECT_TRUE(tlx::ui::Picture(Item(1125)).empty());

    // At another DPI the owner's context reports it.
    tlx::ui::SetScreenDpi(144);
    g_seen.Clear();
    OnUi([&] { return InvalidateRect(Item(1103), nullptr, FALSE); });
    // Restored right after the draw (OnUi has already waited), so later code sees 96 again.
    tlx::ui::SetScreenDpi(96);
    std::lock_guard lock(g_seen.m);
    ASSERT_EQ(g_seen.drawDpi.size(), 1u);
    EXPECT_EQ(g_seen.drawDpi[0], 144);
}

// The fronts' PNG of a picture decodes to exactly the pixels given, whatever the size and row
// padding (the "sub" filter wraps around below zero; rows may be longer than the pixels).
TEST(PicturePng, DecodesToThePixelsGiven) {
    struct Case {
        int width, height, padding;
    };
    // 1 x 1 is the smallest image, 3 x 2 adds 8 bytes of row padding, 190 x 150 is large, and 257
    // wide takes x * 37 past 256 with 4 bytes of padding.
    for (const Case c : {Case{1, 1, 0}, Case{3, 2, 8}, Case{190, 150, 0}, Case{257, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const int stride = 4 * c.width + c.padding;
        // 0xEE fills the padding, which the encoder must skip. Every pixel is then overwritten.
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * c.height, 0xEE);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Steps up and down in every channel, with values at both ends of the range.
                const std::uint32_t r = static_cast<std::uint32_t>((x * 37 + y * 11) % 256);
                // The green channel alternates 0 and 255 between columns, XORed with y * 3; for x
                // = 1, y = 1 that gives 255 ^ 3 = 252.
                const std::uint32_t g = static_cast<std::uint32_t>((x % 2 ? 255 : 0) ^ (y * 3));
                const std::uint32_t b = static_cast<std::uint32_t>((x * x + 7 * y) % 256);
                // 0x00RRGGBB in a native word, the same layout cairo uses for its ARGB32 pixels,
                // so the two can be compared word for word.
                const std::uint32_t p = (r << 16) | (g << 8) | b;
                std::memcpy(pixels.data() + static_cast<std::size_t>(y) * stride + 4 * x, &p, 4);
            }
        const auto png = tlx::ui::EncodeRgbPng(pixels.data(), c.width, c.height, stride);
        ASSERT_FALSE(png.empty());
        struct Reader {
            const std::vector<std::uint8_t>* data;
            std::size_t at = 0;
        } reader{&png};
        cairo_surface_t* img = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* out, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(out, r->data->data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        ASSERT_EQ(cairo_surface_status(img), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(img), c.width);
        ASSERT_EQ(cairo_image_surface_get_height(img), c.height);
        // cairo's stride may differ from the input's, so each image is indexed with its own
        // stride.
        const int outStride = cairo_image_surface_get_stride(img);
        const std::uint8_t* data = cairo_image_surface_get_data(img);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::uint32_t want, got;
                std::memcpy(&want, pixels.data() + static_cast<std::size_t>(y) * stride + 4 * x, 4);
                std::memcpy(&got, data + static_cast<std::size_t>(y) * outStride + 4 * x, 4);
                // Alpha is masked off, since the input words carry 0 there.
                if ((got & 0xFFFFFFu) != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(img);
    }
    // Nothing to encode: no bytes.
    std::uint8_t one[4] = {};
    // A zero width yields no bytes.
    EXPECT_TRUE(tlx::ui::EncodeRgbPng(one, 0, 1, 4).empty());
    EXPECT_TRUE(tlx::ui::EncodeRgbPng(one, 2, 1, 4).empty()); // rows shorter than the pixels
    // A null pixel pointer also yields no bytes.
    EXPECT_TRUE(tlx::ui::EncodeRgbPng(nullptr, 1, 1, 4).empty());
}

} // namespace
