// Dialogs: creation order from templates (also from a module's resources), the dialog procedure's
// results, the dialog manager's keys, modal loops and message boxes.
#include "ui_test_util.h"

#include "platform/user.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace uitest;

namespace {

// A dialog procedure that logs what it gets (under the dialog's handle) and answers as the test
// sets it up.
struct Script {
    // Returned for WM_INITDIALOG only when `on` gives 0. TRUE lets the dialog manager focus the
    // control passed in wParam; FALSE leaves the focus alone, which the second half of the first
    // test checks as a null focus.
    BOOL initResult = TRUE;
    // Asked first about every message. A nonzero result is handed straight back. A 0 falls through
    // to the defaults, so a callback cannot answer WM_INITDIALOG with FALSE by itself; it has to
    // set initResult instead.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on;
};
// One procedure state shared by every test. SetUp and TearDown both reset it, so a callback
// installed by one test never answers messages for the next.
Script g_script;

// Logs before answering, so the journal also holds the messages the script handles. A FALSE result
// hands the message to the default dialog procedure; the WM_GETTEXTLENGTH check in the rules test
// depends on that.
INT_PTR ScriptedProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().Add(h, m, w, l);
    if (g_script.on) {
        // Only a nonzero answer counts as handled here; a callback returning 0 behaves as if it
        // were absent.
        if (INT_PTR r = g_script.on(h, m, w, l)) return r;
    }
    if (m == WM_INITDIALOG) return g_script.initResult;
    return FALSE;
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterProbe();
        // Cleared after RegisterProbe, so Sequence, Of and All see only messages sent by this
        // test's own windows.
        Log().Clear();
        g_script = Script{};
    }
    void TearDown() override { g_script = Script{}; }
};

// The caption gives WaitFor a title to match, and WS_SYSMENU provides the close box that the modal
// test closes.
const DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

// The expected order is per control: each control is created and gets WM_SETFONT before the next
// one is created. WM_INITDIALOG to the dialog comes last.
TEST_F(Dialogs, ControlsAreMadeThenGetTheirFontThenTheProcedureInitialises) {
    // Control 10 has no WS_TABSTOP, so control 11 is the first tab stop. That makes it the wParam
    // of WM_INITDIALOG and the control that gets the focus.
    const std::string t = Template("Probe", kDialog,
                                   {{10, "TlxProbe", 0, "first", 0, 0, 10, 10},
                                    {11, "TlxProbe", WS_TABSTOP, "second", 0, 20, 10, 10}});
    // 1234 is the init parameter; it has to come back unchanged as the lParam of WM_INITDIALOG.
    HWND dlg = tlx::ui::CreateDialogFromJson(t, nullptr, ScriptedProc, 1234);
    ASSERT_TRUE(dlg);
    HWND first = GetDlgItem(dlg, 10);
    HWND second = GetDlgItem(dlg, 11);
    ASSERT_TRUE(first && second);
    using P = std::pair<HWND, UINT>;
    // Sequence keeps only the three listed messages and returns (window, message) pairs in the
    // order they arrived.
    EXPECT_EQ(Log().Sequence({WM_CREATE, WM_SETFONT, WM_INITDIALOG}),
              (std::vector<P>{{first, WM_CREATE}, {first, WM_SETFONT}, {second, WM_CREATE}, {second, WM_SETFONT},
                              {dlg, WM_INITDIALOG}}));
    for (const auto& e : Log().All())
        if (e.msg == WM_INITDIALOG) {
            EXPECT_EQ(reinterpret_cast<HWND>(e.wParam), second); // the first tab stop
            EXPECT_EQ(e.lParam, 1234);
        }
    // Controls of a dialog do not tell it they were made.
    EXPECT_TRUE(Log().Of(dlg, {WM_PARENTNOTIFY}).empty());
    // TRUE from WM_INITDIALOG: the offered control has the focus.
    EXPECT_EQ(GetFocus(), second);
    DestroyWindow(dlg);

    // Same template, but the procedure now declines the focus; GetFocus is expected to stay null.
    g_script.initResult = FALSE;
    dlg = tlx::ui::CreateDialogFromJson(t, nullptr, ScriptedProc, 0);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(GetFocus(), nullptr);
    DestroyWindow(dlg);
}

// Different messages return their results in different ways. WM_NOTIFY's result comes through
// DWLP_MSGRESULT. WM_CTLCOLORSTATIC's return value is passed to the sender as is. Any other
// handled message yields 0.
TEST_F(Dialogs, ProcedureResultsFollowTheDialogRules) {
    g_script.on = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_NOTIFY) {
            // For WM_NOTIFY the TRUE only marks the message as handled; SendMessageW returns the
            // 77 stored in the window slot.
            SetWindowLongPtrW(h, DWLP_MSGRESULT, 77);
            return TRUE;
        }
        if (m == WM_CTLCOLORSTATIC) return 0x1234;
        if (m == WM_USER + 5) return TRUE; // handled, result left at 0
        return FALSE;
    };
    HWND dlg = tlx::ui::CreateDialogFromJson(Template("Rules", kDialog, {}), nullptr, ScriptedProc, 0);
    ASSERT_TRUE(dlg);
    NMHDR hdr{};
    EXPECT_EQ(SendMessageW(dlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr)), 77);
    EXPECT_EQ(SendMessageW(dlg, WM_CTLCOLORSTATIC, 0, 0), 0x1234);
    EXPECT_EQ(SendMessageW(dlg, WM_USER + 5, 0, 0), 0);
    // Not handled: the default dialog procedure answers (the text is the caption).
    EXPECT_EQ(SendMessageW(dlg, WM_GETTEXTLENGTH, 0, 0), 5);
    // DWLP_DLGPROC reads back the procedure passed at creation. DWLP_USER is a free slot whose
    // value round-trips.
    EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ScriptedProc));
    SetWindowLongPtrW(dlg, DWLP_USER, 99);
    EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_USER), 99);
    DestroyWindow(dlg);
}

TEST_F(Dialogs, ItemHelpersReadAndWriteControls) {
    // 1110 is a number-only edit holding "12". Radios 1100 and 1126 form one group, started by
    // WS_GROUP on 1100. Check box 1124 starts a group of its own.
    HWND dlg = tlx::ui::CreateDialogFromJson(
        Template("Items", kDialog,
                 {{1110, "Edit", ES_NUMBER | WS_TABSTOP, "12", 0, 0, 40, 20},
                  {1100, "Button", BS_AUTORADIOBUTTON | WS_GROUP, "Portrait", 0, 30, 80, 20},
                  {1126, "Button", BS_AUTORADIOBUTTON, "Landscape", 0, 50, 80, 20},
                  {1124, "Button", BS_AUTOCHECKBOX | WS_GROUP, "Rotate", 0, 70, 80, 20}}),
        nullptr, ScriptedProc, 0);
    ASSERT_TRUE(dlg);
    BOOL ok = FALSE;
    // Read unsigned, "12" parses to 12 and ok becomes TRUE.
    EXPECT_EQ(GetDlgItemInt(dlg, 1110, &ok, FALSE), 12u);
    EXPECT_TRUE(ok);
    // With the signed flag, the UINT form of -5 is written as the text "-5".
    SetDlgItemInt(dlg, 1110, static_cast<UINT>(-5), TRUE);
    WCHAR text[16];
    GetDlgItemTextW(dlg, 1110, text, 16);
    EXPECT_EQ(std::u16string(text), u"-5");
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, 1110, &ok, TRUE)), -5);
    EXPECT_TRUE(ok);
    // The same text read unsigned fails: the leading minus sign makes ok FALSE.
    GetDlgItemInt(dlg, 1110, &ok, FALSE);
    EXPECT_FALSE(ok);
    // A trailing non-digit, as in "4x", also makes the read fail.
    SetDlgItemTextW(dlg, 1110, u"4x");
    GetDlgItemInt(dlg, 1110, &ok, FALSE);
    EXPECT_FALSE(ok);

    // Cleared so the WM_COMMAND check below sees only what the check calls sent.
    Log().Clear();
    // Checks the last id and clears the other buttons from 1100 to 1126, so 1100 reads back
    // BST_UNCHECKED.
    EXPECT_TRUE(CheckRadioButton(dlg, 1100, 1126, 1126));
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1100), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1126), BST_CHECKED);
    CheckDlgButton(dlg, 1124, BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1124), BST_CHECKED);
    // Setting checks from the program tells the parent nothing.
    EXPECT_TRUE(Log().Of(dlg, {WM_COMMAND}).empty());
    DestroyWindow(dlg);
}

// A modal dialog on the UI thread; the test clicks and reads the journal.
TEST_F(Dialogs, ModalLoopDisablesTheOwnerAndEndsWithTheResult) {
    // Windows and the modal loop live on this thread. The test thread drives them through Click,
    // Key and WaitFor, and reads their state through StateOf.
    UiThread ui;
    HWND owner = ui.Call([] {
        return CreateWindowExW(0, u"TlxProbe", u"Sheet", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    });
    // Child button 12321 shows whether the owner accepts input while the dialog is up.
    HWND ownerButton = ui.Call([owner] {
        return CreateWindowExW(0, u"Button", u"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 50, 20, owner,
                               reinterpret_cast<HMENU>(12321), nullptr, nullptr);
    });
    // IDOK ends the dialog with 41 and IDCANCEL with 42, so the result tells which way the dialog
    // was closed.
    g_script.on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            EndDialog(h, LOWORD(w) == IDOK ? 41 : 42);
            return TRUE;
        }
        return FALSE;
    };
    // Atomic because the UI thread writes it and the test thread reads it. -100 means the dialog
    // has not returned yet.
    std::atomic<INT_PTR> result{-100};
    const std::string t = Template("Sleep timer", kDialog,
                                   {{IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 10, 10, 60, 20},
                                    {IDCANCEL, "Button", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 80, 10, 60, 20}});
    // Posted so the test thread can go on while DialogBoxFromJson stays in its modal loop until
    // EndDialog.
    ui.Post([&] { result = tlx::ui::DialogBoxFromJson(t, owner, ScriptedProc, 0); });
    // Requiring modal and visible makes sure the loop is running and the window is shown before
    // anything is clicked.
    auto dlg = WaitFor([](const tlx::ui::WindowState& s) { return s.text == "Sleep timer" && s.modal && s.visible; });
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->owner, tlx::ui::ToHandle(owner));
    auto ownerState = tlx::ui::StateOf(owner);
    ASSERT_TRUE(ownerState);
    EXPECT_FALSE(ownerState->enabled);
    EXPECT_FALSE(tlx::ui::Click(ownerButton)); // the owner takes no input meanwhile

    HWND ok = GetDlgItem(H(dlg->hwnd), IDOK);
    ASSERT_TRUE(tlx::ui::Click(ok));
    // Waits for the UI thread to handle the click before result and the owner's state are read.
    ASSERT_TRUE(tlx::ui::WaitIdle(owner));
    EXPECT_EQ(result.load(), 41);
    EXPECT_FALSE(IsWindow(H(dlg->hwnd)));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(tlx::ui::Click(ownerButton));

    // The close button of the caption gives IDCANCEL.
    result = -100;
    // result was reset to -100 above, so a 41 left over from the first run cannot satisfy the
    // check.
    ui.Post([&] { result = tlx::ui::DialogBoxFromJson(t, owner, ScriptedProc, 0); });
    dlg = WaitFor([](const tlx::ui::WindowState& s) { return s.text == "Sleep timer" && s.modal && s.visible; });
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(tlx::ui::Close(H(dlg->hwnd)));
    ASSERT_TRUE(tlx::ui::WaitIdle(owner));
    EXPECT_EQ(result.load(), 42);
    ui.Call([owner] { return DestroyWindow(owner); });
}

TEST_F(Dialogs, NestedModalLoopsEndInnermostFirst) {
    UiThread ui;
    // Static, like results, so the capture-less callback can use it.
    static std::string inner;
    inner = Template("Inner", kDialog, {{IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 10, 10, 60, 20}});
    static std::vector<INT_PTR> results;
    results.clear();
    // Control 1001 opens the inner dialog from inside the outer one's WM_COMMAND. IDOK ends
    // whichever dialog received it, by caption: "Inner" gives 2, anything else gives 1.
    g_script.on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m != WM_COMMAND) return FALSE;
        if (LOWORD(w) == 1001) {
            // The inner modal loop runs inside this handler, so the outer dialog's procedure does
            // not return until the inner dialog has ended.
            results.push_back(tlx::ui::DialogBoxFromJson(inner, h, ScriptedProc, 0));
            return TRUE;
        }
        if (LOWORD(w) == IDOK) {
            WCHAR caption[16];
            GetWindowTextW(h, caption, 16);
            EndDialog(h, std::u16string(caption) == u"Inner" ? 2 : 1);
            return TRUE;
        }
        return FALSE;
    };
    const std::string outer = Template("Outer", kDialog,
                                       {{1001, "Button", BS_PUSHBUTTON | WS_TABSTOP, "More", 10, 10, 60, 20},
                                        {IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 80, 10, 60, 20}});
    std::atomic<INT_PTR> outerResult{-1};
    ui.Post([&] {
        outerResult = tlx::ui::DialogBoxFromJson(outer, nullptr, ScriptedProc, 0);
        // Pushed after the outer loop returns, so results lists the inner result first and the
        // outer one second.
        results.push_back(outerResult);
    });
    auto o = WaitFor([](const tlx::ui::WindowState& s) { return s.text == "Outer" && s.modal && s.visible; });
    ASSERT_TRUE(o);
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(H(o->hwnd), 1001)));
    auto i = WaitFor([](const tlx::ui::WindowState& s) { return s.text == "Inner" && s.modal && s.visible; });
    ASSERT_TRUE(i);
    // The inner dialog was given h, the outer dialog, as its owner, so the outer dialog is
    // disabled while the inner one runs.
    EXPECT_EQ(i->owner, o->hwnd);
    EXPECT_FALSE(tlx::ui::StateOf(H(o->hwnd))->enabled);
    EXPECT_FALSE(tlx::ui::Click(GetDlgItem(H(o->hwnd), IDOK)));
    // Enter on the inner dialog's default OK button sends IDOK, which ends it with 2.
    ASSERT_TRUE(tlx::ui::Key(GetDlgItem(H(i->hwnd), IDOK), VK_RETURN));
    ASSERT_TRUE(tlx::ui::WaitIdle(H(o->hwnd)));
    EXPECT_EQ(results, (std::vector<INT_PTR>{2}));
    EXPECT_TRUE(IsWindowEnabled(H(o->hwnd)));
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(H(o->hwnd), IDOK)));
    // Used only to wait for the UI thread before results is read.
    ui.Call([] { return 0; });
    EXPECT_EQ(results, (std::vector<INT_PTR>{2, 1}));
}

// Runs on the test thread. The dialog ends during WM_INITDIALOG, so DialogBoxFromJson returns 7
// with no input needed and without ever showing the window.
TEST_F(Dialogs, EndDialogDuringInitialisationNeverShowsIt) {
    g_script.on = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(h, 7);
        return FALSE;
    };
    EXPECT_EQ(tlx::ui::DialogBoxFromJson(Template("Gone", kDialog, {}), nullptr, ScriptedProc, 0), 7);
    for (const auto& e : Log().All()) EXPECT_NE(e.msg, WM_SHOWWINDOW);
}

// The dialog manager: Tab and Shift+Tab over tab stops, arrows inside a group, Enter and Esc.
TEST_F(Dialogs, KeyboardMovesAsTheDialogManagerDoes) {
    // Static so the capture-less callback can record the ids of clicked buttons.
    static std::vector<int> commands;
    commands.clear();
    g_script.on = [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) commands.push_back(LOWORD(w));
        return FALSE;
    };
    UiThread ui;
    // Tab stops: 1110, 1100 (1126 has none), the disabled 1124, 1375, 1295, IDOK and IDCANCEL.
    // WS_GROUP starts the groups at 1110, 1100, 1124 and 1295.
    const std::string t = Template(
        "Keys", kDialog,
        {{1110, "Edit", WS_TABSTOP | WS_GROUP, "100", 10, 10, 60, 20},
         {1100, "Button", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, "Portrait", 10, 40, 80, 20},
         {1126, "Button", BS_AUTORADIOBUTTON, "Landscape", 10, 60, 80, 20},
         {1124, "Button", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP | WS_DISABLED, "Rotate", 10, 80, 80, 20},
         {1375, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, "Keep", 10, 100, 80, 20},
         {1295, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, "Edit...", 10, 130, 60, 20},
         {IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, "OK", 80, 130, 60, 20},
         {IDCANCEL, "Button", BS_PUSHBUTTON | WS_TABSTOP, "Cancel", 150, 130, 60, 20}});
    // Created and shown on the UI thread so that thread handles the keys sent to the dialog.
    HWND dlg = ui.Call([&] {
        HWND d = tlx::ui::CreateDialogFromJson(t, nullptr, ScriptedProc, 0);
        ShowWindow(d, SW_SHOW);
        return d;
    });
    ASSERT_TRUE(dlg);
    auto item = [dlg](int id) { return GetDlgItem(dlg, id); };
    // Waits up to 1000 ms for some window to report the focus; gives null if none does.
    auto focus = [] {
        auto s = WaitFor([](const tlx::ui::WindowState& w) { return w.focused; }, 1000ms);
        return s ? H(s->hwnd) : nullptr;
    };
    ASSERT_EQ(focus(), item(1110));
    ASSERT_TRUE(tlx::ui::WaitIdle(dlg));
    // Tab into the edit selects its text.
    auto edit = tlx::ui::StateOf(item(1110));
    EXPECT_EQ(edit->selStart, 0);
    EXPECT_EQ(edit->selEnd, 3);

    // Each step presses a key at the control focused last and names the control expected to have
    // the focus afterwards.
    struct Step {
        UINT key;
        unsigned mods;
        int focus;
    } steps[] = {
        {VK_TAB, 0, 1100},                   // into the radio group
        {VK_DOWN, 0, 1126},                  // arrow within the group checks the automatic radio
        {VK_TAB, 0, 1375},                   // the disabled check box is skipped
        {VK_TAB, 0, 1295},
        {VK_TAB, tlx::ui::kShift, 1375},
        {VK_TAB, tlx::ui::kShift, 1126},     // back into the group, at the checked radio
        {VK_UP, 0, 1100},
        {VK_TAB, tlx::ui::kShift, 1110},
        {VK_TAB, tlx::ui::kShift, IDCANCEL}, // wraps around
    };
    // `at` follows the focus, so each key goes to the control that has it.
    HWND at = item(1110);
    for (const auto& s : steps) {
        ASSERT_TRUE(tlx::ui::Key(at, s.key, s.mods));
        at = item(s.focus);
        EXPECT_EQ(focus(), at) << "to " << s.focus;
    }
    // The VK_UP step moved to 1100 and checked it, which unchecked 1126.
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1100), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1126), BST_UNCHECKED);

    // Cleared so only the four keys below are recorded.
    commands.clear();
    // Enter on the default button's dialog: IDOK; on a focused push button: that button.
    ASSERT_TRUE(tlx::ui::Key(item(1110), VK_RETURN));
    ASSERT_TRUE(tlx::ui::Key(item(1295), VK_RETURN));
    ASSERT_TRUE(tlx::ui::Key(item(1375), VK_ESCAPE));
    // Space presses the focused button.
    ASSERT_TRUE(tlx::ui::Key(item(1375), VK_SPACE));
    EXPECT_EQ(commands, (std::vector<int>{IDOK, 1295, IDCANCEL, 1375}));
    // Space toggled 1375 from unchecked to checked; the earlier steps only moved the focus through
    // it.
    EXPECT_EQ(IsDlgButtonChecked(dlg, 1375), BST_CHECKED);
    ui.Call([dlg] { return DestroyWindow(dlg); });
}

TEST_F(Dialogs, MessageBoxWithoutAFrontGoesToTheSink) {
    // Without a front, a message box is not a window; the notification sink answers it instead.
    ASSERT_FALSE(tlx::ui::FrontAttached());
    int seen = 0;
    // SetNotificationSink returns the sink it replaces; it is put back after the call so later
    // tests see the original sink.
    auto previous = tlx::platform::SetNotificationSink([&](const tlx::platform::Notification& n) {
        ++seen;
        EXPECT_EQ(n.text, u"Ink is low.");
        return IDNO;
    });
    // The sink's IDNO becomes MessageBoxW's return value, and the sink is called exactly once.
    EXPECT_EQ(MessageBoxW(nullptr, u"Ink is low.", u"TLX-7200K", MB_YESNO), IDNO);
    tlx::platform::SetNotificationSink(std::move(previous));
    EXPECT_EQ(seen, 1);
}

TEST_F(Dialogs, MessageBoxWithAFrontIsAModalWindow) {
    // With a front attached, message boxes are modal windows. The sink below only counts calls and
    // is expected never to be used.
    tlx::ui::AttachFront();
    int sinkCalls = 0;
    auto previous = tlx::platform::SetNotificationSink([&](const tlx::platform::Notification&) {
        ++sinkCalls;
        return IDOK;
    });
    UiThread ui;
    HWND owner = ui.Call([] {
        return CreateWindowExW(0, u"TlxProbe", u"Page", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                               nullptr, nullptr);
    });
    // Each case gives the type flags, the buttons expected in order, what to do (a click, or Esc
    // when answer is 0) and the result expected.
    struct Case {
        UINT type;
        std::vector<int> buttons;
        int answer;       // clicked, or 0 for Esc
        // Esc gives IDCANCEL when the box has a Cancel button. A box with a lone OK answers Esc
        // with IDOK.
        int expected;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDNO, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDOK, IDOK},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, 0, IDCANCEL},
        {MB_OK | MB_ICONERROR, {IDOK}, 0, IDOK},
    };
    for (const auto& c : cases) {
        // -1 means the posted MessageBoxW has not returned yet.
        std::atomic<int> answer{-1};
        ui.Post([&] { answer = MessageBoxW(owner, u"Paper is out.", u"TLX-7200K", c.type); });
        auto box = WaitFor([](const tlx::ui::WindowState& s) { return s.isMessageBox && s.visible; });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->buttons, c.buttons);
        // The recorded type keeps the icon and default-button bits as they were passed.
        EXPECT_EQ(box->messageBoxType, c.type);
        EXPECT_EQ(box->text, "TLX-7200K");
        EXPECT_TRUE(box->modal);
        EXPECT_FALSE(IsWindowEnabled(owner));
        // The message text is the Static child of the box, not the box's own text, which is the
        // caption.
        auto label = WaitFor([&](const tlx::ui::WindowState& s) { return s.parent == box->hwnd && s.className == "Static"; });
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text, "Paper is out.");
        if (c.answer)
            ASSERT_TRUE(tlx::ui::AnswerMessageBox(H(box->hwnd), c.answer));
        else
            ASSERT_TRUE(tlx::ui::Key(GetDlgItem(H(box->hwnd), c.buttons.front()), VK_ESCAPE));
        ASSERT_TRUE(tlx::ui::WaitIdle(owner));
        EXPECT_EQ(answer.load(), c.expected) << c.type;
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    // Esc on a box without Cancel does nothing.
    std::atomic<int> answer{-1};
    ui.Post([&] { answer = MessageBoxW(owner, u"Replace?", u"TLX-7200K", MB_YESNO); });
    auto box = WaitFor([](const tlx::ui::WindowState& s) { return s.isMessageBox && s.visible; });
    ASSERT_TRUE(box);
    ASSERT_TRUE(tlx::ui::Key(GetDlgItem(H(box->hwnd), IDYES), VK_ESCAPE));
    // Esc on a Yes/No box leaves it open and unanswered.
    EXPECT_EQ(answer.load(), -1);
    EXPECT_TRUE(IsWindow(H(box->hwnd)));
    ASSERT_TRUE(tlx::ui::AnswerMessageBox(H(box->hwnd), IDYES));
    ASSERT_TRUE(tlx::ui::WaitIdle(owner));
    EXPECT_EQ(answer.load(), IDYES);
    // AnswerMessageBox refuses a window that is not a message box.
    EXPECT_FALSE(tlx::ui::AnswerMessageBox(owner, IDOK)); // not a box

    EXPECT_EQ(sinkCalls, 0);
    tlx::platform::SetNotificationSink(std::move(previous));
    // Detached again so later tests, such as the one that asserts no front is attached, start
    // without one.
    tlx::ui::DetachFront();
    ui.Call([owner] { return DestroyWindow(owner); });
}

} // namespace

namespace {

// The template compiled into a module's resources (tests/dialogs/300.json).
TEST_F(Dialogs, ResourceTemplatesOfAModuleMakeTheDialog) {
    // The byte path is widened one char per UTF-16 unit.
    const std::string path = TLX_DIALOG_TEST_MODULE;
    HMODULE module = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
    ASSERT_NE(module, nullptr);
    UiThread ui;
    // IDOK ends the dialog with the edit's number, so the result shows what was typed into it.
    g_script.on = [](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == IDOK) {
            BOOL ok = FALSE;
            EndDialog(h, static_cast<INT_PTR>(GetDlgItemInt(h, 1225, &ok, FALSE)));
            return TRUE;
        }
        return FALSE;
    };
    std::atomic<INT_PTR> result{-100};
    // Template 300 is looked up among the module's resources by number.
    ui.Post([&] { result = DialogBoxParamW(module, MAKEINTRESOURCEW(300), nullptr, ScriptedProc, 0); });
    auto dlg = WaitFor([](const tlx::ui::WindowState& s) { return s.text == "Sleep timer" && s.modal && s.visible; });
    ASSERT_TRUE(dlg);
    HWND edit = GetDlgItem(H(dlg->hwnd), 1225);
    auto e = tlx::ui::StateOf(edit);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, "4");
    EXPECT_EQ(e->rect, (tlx::ui::Rect{100, 10, 60, 20}));
    EXPECT_TRUE(e->style & WS_VISIBLE);
    EXPECT_TRUE(e->style & ES_NUMBER);
    EXPECT_TRUE(e->focused); // the first tab stop
    // The template's rectangle is the client area; DS_CENTER puts it in the middle of the work area.
    EXPECT_EQ(dlg->client.width, 240);
    EXPECT_EQ(dlg->client.height, 120);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The window's horizontal middle is compared with half of work.right, with 1 allowed for
    // rounding.
    EXPECT_NEAR(dlg->rect.x + dlg->rect.width / 2, work.right / 2, 1);
    ASSERT_TRUE(tlx::ui::Type(edit, u"15", true));
    // Enter from the edit reaches the template's default button, so the procedure ends the dialog
    // with 15.
    ASSERT_TRUE(tlx::ui::Key(edit, VK_RETURN));
    // Waits for the UI thread before result is read.
    ui.Call([] { return 0; });
    EXPECT_EQ(result.load(), 15);
    // An unknown template fails as the platform does.
    EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(301), nullptr, ScriptedProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(301), nullptr, ScriptedProc, 0), nullptr);
    // Read right after CreateDialogParamW, whose failure sets it.
    EXPECT_EQ(GetLastError(), 1814u); // no such dialog
    // Freed only after every dialog made from its templates is gone.
    FreeLibrary(module);
}

} // namespace
