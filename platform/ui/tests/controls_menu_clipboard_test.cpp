// Menus (built, loaded from a module and chosen from through the front), the clipboard with
// delayed rendering on the owner's thread, global memory blocks and the help viewer's pop-ups and
// topic notices.
#include "controls_test_util.h"

#include "platform/htmlhelp.h"
#include "platform/kernel.h"
#include "platform/resource.h"

#include <atomic>
#include <cstring>

using namespace ctltest;

namespace {

// Loads the test module once, through a function-local static, from TLX_CONTROLS_TEST_MODULE
// converted to UTF-16. Every later call returns the same handle. If the load failed, every call
// returns null, and each test stops at its ASSERT_TRUE.
HMODULE TestModule() {
    static HMODULE module = LoadLibraryW(tlx::platform::ToUtf16(TLX_CONTROLS_TEST_MODULE).c_str());
    return module;
}

TEST(Menus, BuiltMenusKeepTheirItemsAndStates) {
    HMENU bar = CreateMenu();
    HMENU display = CreatePopupMenu();
    ASSERT_TRUE(bar && display);
    EXPECT_TRUE(AppendMenuW(display, MF_STRING, 40010, u"Normal"));
    EXPECT_TRUE(AppendMenuW(display, MF_STRING, 40011, u"Minimised"));
    EXPECT_TRUE(AppendMenuW(display, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuW(display, MF_STRING | MF_CHECKED, 2013, u"Always on top"));
    // With MF_POPUP, the handle of the popup goes in the id argument, and that makes display the
    // bar's first submenu.
    EXPECT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(display), u"&Display"));
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    EXPECT_EQ(GetSubMenu(bar, 0), display);
    // An item that opens a popup has no command id, so GetMenuItemID gives -1 as a UINT.
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuItemID(display, 1), 40011u);
    EXPECT_EQ(GetMenuItemID(display, 2), 0u);

    // Items are found by command through the popups; the previous state comes back.
    EXPECT_EQ(CheckMenuItem(bar, 2013, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(display, 2013, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(EnableMenuItem(bar, 40011, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // Position 1 is 40011, which was greyed by the line above, so the previous state reported is
    // MF_GRAYED.
    EXPECT_EQ(EnableMenuItem(display, 1, MF_BYPOSITION | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    // A command that is in no menu gives -1 from both EnableMenuItem and CheckMenuItem.
    EXPECT_EQ(EnableMenuItem(display, 4711, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(display, 4711, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    // The radio check puts the mark on 40011 and clears it from the other item in the range 40010
    // to 40011.
    EXPECT_TRUE(CheckMenuRadioItem(display, 40010, 40011, 40011, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuState(display, 40011, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(display, 40010, MF_BYCOMMAND) & MF_CHECKED, 0u);
    // For a popup item, GetMenuState puts the popup's item count in the high byte: Normal,
    // Minimised, the separator and Always on top make 4.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) >> 8, 4u);  // a popup of four items

    WCHAR text[32]{};
    // The length counts the ampersand: "&Display" is 8 characters.
    EXPECT_EQ(GetMenuStringW(bar, 0, text, 32, MF_BYPOSITION), 8);
    EXPECT_EQ(std::u16string(text), u"&Display");
    EXPECT_TRUE(InsertMenuW(display, 0, MF_BYPOSITION | MF_STRING, 40009, u"First"));
    EXPECT_EQ(GetMenuItemID(display, 0), 40009u);
    EXPECT_TRUE(DeleteMenu(display, 40009, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(display), 4);

    // Destroying the bar also destroys the popup it holds. A second DestroyMenu on the bar then
    // fails.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(display));  // destroyed with the bar that held it
    EXPECT_FALSE(DestroyMenu(bar));
}

TEST(Menus, LoadedFromAModulesResources) {
    ASSERT_TRUE(TestModule());
    HMENU whatsThis = LoadMenuW(TestModule(), MAKEINTRESOURCEW(391));
    ASSERT_TRUE(whatsThis);
    HMENU popup = GetSubMenu(whatsThis, 0);
    ASSERT_TRUE(popup);
    EXPECT_EQ(GetMenuItemCount(popup), 1);
    EXPECT_EQ(GetMenuItemID(popup, 0), 40002u);
    WCHAR text[32]{};
    GetMenuStringW(popup, 40002, text, 32, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text), u"What's This?");
    DestroyMenu(whatsThis);

    HMENU monitor = LoadMenuW(TestModule(), MAKEINTRESOURCEW(392));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(GetMenuItemCount(monitor), 2);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(monitor, 0)), 4);
    EXPECT_EQ(GetMenuState(monitor, 2013, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(monitor, 40018, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    // Position 2 is past the bar's two items, so the result is -1.
    EXPECT_EQ(GetMenuState(monitor, 2, MF_BYPOSITION), static_cast<UINT>(-1));
    DestroyMenu(monitor);

    // The last error is reset first, so ERROR_INVALID_DATA must come from this load. Menu 393 is
    // found but refused, while 394 is not found at all.
    SetLastError(0);
    EXPECT_EQ(LoadMenuW(TestModule(), MAKEINTRESOURCEW(393)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(LoadMenuW(TestModule(), MAKEINTRESOURCEW(394)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(Menus, SystemMenuIsTheWindowsOwnCopy) {
    RegisterProbe();
    HWND w = CreateWindowExW(0, u"TlxProbe", u"Monitor", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             nullptr, nullptr);
    // Asking again with FALSE returns the same copy instead of making a new one.
    HMENU sys = GetSystemMenu(w, FALSE);
    ASSERT_TRUE(sys);
    EXPECT_EQ(GetSystemMenu(w, FALSE), sys);
    EXPECT_EQ(GetMenuItemCount(sys), 7);
    EXPECT_EQ(GetMenuItemID(sys, 6), static_cast<UINT>(SC_CLOSE));
    // As the monitor rebuilds it: the second and third entries go, a separator and "About" come.
    EXPECT_TRUE(DeleteMenu(sys, 1, MF_BYPOSITION));
    EXPECT_TRUE(DeleteMenu(sys, 1, MF_BYPOSITION));
    EXPECT_TRUE(InsertMenuW(sys, 3, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(InsertMenuW(sys, 4, MF_BYPOSITION | MF_STRING, 104, u"About"));
    EXPECT_EQ(GetMenuItemID(sys, 4), 104u);
    EXPECT_EQ(EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    // Passing TRUE throws the copy away and returns null, and the old handle is no longer a menu.
    EXPECT_EQ(GetSystemMenu(w, TRUE), nullptr);
    EXPECT_FALSE(IsMenu(sys));
    HMENU bar = CreateMenu();
    EXPECT_TRUE(SetMenu(w, bar));
    EXPECT_EQ(GetMenu(w), bar);
    DestroyWindow(w);
    DestroyMenu(bar);
}

// The status monitor's menu bar and system menu, chosen from by the person.
class MenuBars : public ControlTest {};

TEST_F(MenuBars, CommandsComeFromTheBarAndTheSystemMenuAndAGreyedCloseKeepsTheWindow) {
    ASSERT_TRUE(TestModule());
    // The vector is static so the handler can reach it, since the lambda captures nothing. It is
    // cleared at the start of the test.
    static std::vector<std::pair<UINT, WPARAM>> seen;
    seen.clear();
    Rec().on = [](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_INITMENU || msg == WM_COMMAND || msg == WM_SYSCOMMAND) seen.emplace_back(msg, wParam);
        // The handler reports WM_SYSCOMMAND as handled by returning TRUE, and every other message
        // as not handled.
        return msg == WM_SYSCOMMAND ? TRUE : FALSE;
    };
    Make({{1028, "Button", BS_PUSHBUTTON, "Cancel printing", 10, 10, 120, 24}});
    HMENU bar = LoadMenuW(TestModule(), MAKEINTRESOURCEW(392));
    ASSERT_TRUE(SetMenu(dialog_, bar));
    // MenuBar flattens the bar into seven entries. A popup title comes first with id 0, and its
    // items follow indented by two spaces, so "  Minimised" is at index 2.
    const auto items = tlx::ui::MenuBar(dialog_);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].text, "Display");
    EXPECT_EQ(items[0].id, 0);
    EXPECT_EQ(items[2].text, "  Minimised");
    EXPECT_EQ(items[2].id, 40011);
    EXPECT_FALSE(items[3].enabled);  // the separator
    EXPECT_TRUE(items[4].checked);
    EXPECT_FALSE(items[6].enabled);  // greyed
    EXPECT_TRUE(tlx::ui::MenuBar(Item(1028)).empty());

    // Commands are chosen by id. The greyed 40018 and the absent 4711 are both refused.
    ASSERT_TRUE(tlx::ui::ChooseMenuItem(dialog_, 40011u));
    EXPECT_FALSE(tlx::ui::ChooseMenuItem(dialog_, 40018u));
    EXPECT_FALSE(tlx::ui::ChooseMenuItem(dialog_, 4711u));
    HMENU sys = GetSystemMenu(dialog_, FALSE);
    InsertMenuW(sys, 4, MF_BYPOSITION | MF_STRING, 104, u"About");
    ASSERT_TRUE(tlx::ui::ChooseMenuItem(dialog_, 104u));
    using P = std::pair<UINT, WPARAM>;
    // Each choice is preceded by WM_INITMENU carrying the menu it came from: the bar for the
    // WM_COMMAND, and the system menu for the WM_SYSCOMMAND with 104.
    EXPECT_EQ(seen, (std::vector<P>{{WM_INITMENU, reinterpret_cast<WPARAM>(bar)}, {WM_COMMAND, MAKEWPARAM(40011, 0)},
                                    {WM_INITMENU, reinterpret_cast<WPARAM>(sys)}, {WM_SYSCOMMAND, 104}}));

    // A greyed Close: the close button does nothing; enabled again, it closes.
    seen.clear();
    // While Close is greyed in the system menu, the close button sends nothing at all.
    EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_FALSE(tlx::ui::Close(dialog_));
    EXPECT_TRUE(seen.empty());
    EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_TRUE(tlx::ui::Close(dialog_));
    EXPECT_EQ(seen, (std::vector<P>{{WM_SYSCOMMAND, SC_CLOSE}}));
    // The bar is detached first, so destroying it does not leave the dialog holding a destroyed
    // menu.
    SetMenu(dialog_, nullptr);
    DestroyMenu(bar);
}

// The what's-this context menu as the pages offer it: TrackPopupMenu with TPM_RETURNCMD on the
// dialog's thread, chosen from by the person through the front.
struct MenuRun {
    // Both fields are atomic because they are written on the dialog's thread and read by the test
    // thread. A result of -1 means TrackPopupMenu has not returned yet.
    std::atomic<int> result{-1};
    std::atomic<int> initPopup{0};
};
MenuRun g_menu;

// Runs on the ui thread. TPM_RETURNCMD makes TrackPopupMenu return the chosen id itself, or 0 if
// nothing was chosen, instead of posting WM_COMMAND. So result holds the choice only once the menu
// has closed.
INT_PTR ContextDialog(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_INITMENUPOPUP:
        ++g_menu.initPopup;
        return TRUE;
    case WM_CONTEXTMENU: {
        HMENU menu = LoadMenuW(TestModule(), MAKEINTRESOURCEW(391));
        // The coordinates are screen coordinates taken from lParam. GET_X_LPARAM keeps their sign,
        // so negative values survive.
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        g_menu.result = TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, dlg, nullptr);
        DestroyMenu(menu);
        (void)wParam;
        return TRUE;
    }
    default:
        return FALSE;
    }
}

TEST(Menus, PopupMenuIsChosenFromThroughTheFront) {
    ASSERT_TRUE(TestModule());
    // With the front attached, the person can choose from the tracked menu. Without it the menu
    // closes at once, as the last part of this test shows.
    tlx::ui::AttachFront();
    UiThread ui;
    HWND dlg = ui.Call([] {
        return tlx::ui::CreateDialogFromJson(
            Template("Page", WS_POPUP | WS_CAPTION | WS_VISIBLE, {{1124, "Button", BS_AUTOCHECKBOX, "Rotate", 10, 10, 100, 20}}),
            nullptr, ContextDialog, 0);
    });
    ASSERT_TRUE(dlg);
    HWND check = GetDlgItem(dlg, 1124);
    g_menu.result = -1;
    ASSERT_TRUE(tlx::ui::ContextMenu(check));
    // Waits for a visible window of the popup menu class "#32768", which exists only while
    // TrackPopupMenu runs.
    auto menu = WaitFor([](const tlx::ui::WindowState& s) { return s.className == "#32768" && s.visible; });
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items[0].text, "What's This?");
    EXPECT_EQ(menu->items[0].id, 40002);
    EXPECT_EQ(g_menu.result, -1);  // still open
    EXPECT_FALSE(tlx::ui::ChooseMenuItem(4711u));
    ASSERT_TRUE(tlx::ui::ChooseMenuItem(40002u));
    // An empty call on the ui thread returns only after TrackPopupMenu has come back. It is done
    // before result is read.
    ui.Call([] { return 0; });
    EXPECT_EQ(g_menu.result, 40002);
    EXPECT_EQ(g_menu.initPopup, 1);
    EXPECT_FALSE(IsWindow(H(menu->hwnd)));

    // Escape closes it with nothing chosen.
    ASSERT_TRUE(tlx::ui::ContextMenu(check));
    menu = WaitFor([](const tlx::ui::WindowState& s) { return s.className == "#32768" && s.visible; });
    ASSERT_TRUE(menu);
    // Escape closes the menu, and TrackPopupMenu returns 0 because no item was chosen.
    ASSERT_TRUE(tlx::ui::Key(H(menu->hwnd), VK_ESCAPE));
    ui.Call([] { return 0; });
    EXPECT_EQ(g_menu.result, 0);

    // Without a front nobody can choose: 0 at once.
    tlx::ui::DetachFront();
    g_menu.result = -1;
    ASSERT_TRUE(tlx::ui::ContextMenu(check));
    ui.Call([] { return 0; });
    EXPECT_EQ(g_menu.result, 0);
    // The dialog is destroyed on the thread that created it.
    ui.Call([dlg] { return DestroyWindow(dlg); });
}

// ---------------------------------------------------------------------------------------------

TEST(GlobalMemory, MovableBlocksAreLockedThroughTheirHandle) {
    // GHND makes a movable block filled with zeros.
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_TRUE(block);
    EXPECT_EQ(GlobalSize(block), 16u);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_TRUE(bytes);
    // For a movable block, the pointer from GlobalLock differs from the handle. Locking it again
    // returns the same pointer.
    EXPECT_NE(static_cast<void*>(bytes), block);
    EXPECT_EQ(bytes[15], 0);  // zero-filled
    EXPECT_EQ(GlobalLock(block), bytes);
    // The low byte of the flags is the lock count, which is 2 after two locks.
    EXPECT_EQ(GlobalFlags(block) & 0xFF, 2u);
    EXPECT_TRUE(GlobalUnlock(block));
    SetLastError(87);
    // The last unlock returns FALSE and sets the last error to 0. The 87 set just before shows
    // that the error really was cleared.
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(GetLastError(), 0u);
    // Growing to 64 bytes keeps the same handle.
    HGLOBAL bigger = GlobalReAlloc(block, 64, GMEM_MOVEABLE);
    EXPECT_EQ(bigger, block);
    EXPECT_EQ(GlobalSize(block), 64u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFlags(block), GMEM_INVALID_HANDLE);
    // A handle that has already been freed comes back unchanged, which is how GlobalFree reports
    // failure.
    EXPECT_EQ(GlobalFree(block), block);

    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    ASSERT_TRUE(fixed);
    // A fixed GPTR block is locked to its own handle.
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
}

// A clipboard owner on a thread of its own that promises text and renders it when asked.
struct Owner {
    std::atomic<int> renders{0};
    std::atomic<int> renderAll{0};
    std::atomic<int> destroyed{0};
    std::atomic<DWORD> thread{0};
    std::string text;
};
Owner g_owner;

// Copies the string together with its terminator, which is why the size is size() + 1. The handle
// is unlocked before it is returned, ready for SetClipboardData.
HGLOBAL TextBlock(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    auto* p = static_cast<char*>(GlobalLock(block));
    std::memcpy(p, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

LRESULT OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_RENDERFORMAT:
        ++g_owner.renders;
        g_owner.thread = GetCurrentThreadId();
        // The clipboard is already open here, on the requester's behalf, so SetClipboardData is
        // called without opening it.
        if (wParam == CF_TEXT) SetClipboardData(CF_TEXT, TextBlock(g_owner.text));
        return 0;
    case WM_RENDERALLFORMATS:
        ++g_owner.renderAll;
        // Rendering everything happens outside any request, so the owner opens the clipboard
        // itself.
        if (OpenClipboard(hwnd)) {
            SetClipboardData(CF_TEXT, TextBlock(g_owner.text));
            CloseClipboard();
        }
        return 0;
    case WM_DESTROYCLIPBOARD:
        ++g_owner.destroyed;
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

HWND MakeOwner() {
    // call_once registers the class only once, even when owners are made on several threads. The
    // window belongs to the thread that calls MakeOwner, and that thread receives the render
    // messages.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"TlxClipOwner";
        RegisterClassExW(&wc);
    });
    return CreateWindowExW(0, u"TlxClipOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// The owner promises CF_TEXT; true when it could (a promise returns null, the last error tells).
bool Promise(HWND owner) {
    if (!OpenClipboard(owner)) return false;
    bool ok = EmptyClipboard();
    // The last error is set to 87 before SetClipboardData, so a successful promise can be told
    // apart by its resetting the error to ERROR_SUCCESS.
    SetLastError(87);
    ok = ok && SetClipboardData(CF_TEXT, nullptr) == nullptr && GetLastError() == ERROR_SUCCESS;
    CloseClipboard();
    return ok;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_owner.renders = 0;
        g_owner.renderAll = 0;
        g_owner.destroyed = 0;
        g_owner.thread = 0;
        // The text has CRLF line ends and bytes beyond ASCII, so the CF_UNICODETEXT check below
        // really tests a conversion.
        g_owner.text = "Paper size : Roll 102 x 152\r\nGr\xC3\xB6\xC3\x9F" "e : 4\r\n";
    }
};

TEST_F(ClipboardTest, DelayedTextIsRenderedOnceOnTheOwnersThread) {
    UiThread ui;
    HWND owner = ui.Call([] { return MakeOwner(); });
    ASSERT_TRUE(owner);
    ASSERT_TRUE(ui.Call([owner] { return Promise(owner); }));
    // EmptyClipboard inside Promise made the owner window the clipboard owner.
    EXPECT_EQ(GetClipboardOwner(), owner);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));  // converted on request
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    // Nothing is rendered while formats are only being listed.
    EXPECT_EQ(g_owner.renders, 0);

    const auto text = tlx::ui::ClipboardText();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, g_owner.text);
    // The first read sends exactly one WM_RENDERFORMAT to the owner's thread. The second read is
    // served from the stored block, so the count stays at 1.
    EXPECT_EQ(g_owner.renders, 1);
    EXPECT_EQ(g_owner.thread, ui.Id());
    EXPECT_EQ(tlx::ui::ClipboardText(), g_owner.text);
    EXPECT_EQ(g_owner.renders, 1);

    // The 8-bit text as it was given, the UTF-16 one converted from it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE bytes = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(bytes))), g_owner.text);
    GlobalUnlock(bytes);
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(wide);
    // The UTF-16 text must equal ToUtf16 of the 8-bit text.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), tlx::platform::ToUtf16(g_owner.text));
    GlobalUnlock(wide);
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    // Emptied by someone else: the owner hears it.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    // The empty call waits until the owner's thread has handled WM_DESTROYCLIPBOARD, and only then
    // is the counter read.
    ui.Call([] { return 0; });
    EXPECT_EQ(g_owner.destroyed, 1);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(tlx::ui::ClipboardText(), std::nullopt);
    ui.Call([owner] { return DestroyWindow(owner); });
}

TEST_F(ClipboardTest, OneOpenerAtATimeAndNothingWithoutOpening) {
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());
    UiThread other;
    // While another thread holds the clipboard open, this thread's OpenClipboard fails until that
    // thread closes it.
    ASSERT_TRUE(other.Call([] { return OpenClipboard(nullptr); }));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(other.Call([] { return CloseClipboard(); }));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = TextBlock("cyan");
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    SetLastError(0);
    // The clipboard was opened with no window, so a promise has no owner to render it and is
    // refused.
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // a promise needs an owner window
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_EQ(CountClipboardFormats(), 1);
    EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(tlx::ui::ClipboardText(), "cyan");
}

TEST_F(ClipboardTest, AnOwnerThatGoesRendersWhatItStillPromises) {
    UiThread ui;
    HWND owner = ui.Call([] { return MakeOwner(); });
    ASSERT_TRUE(ui.Call([owner] { return Promise(owner); }));
    // Destroying the owner while a promise is still open makes it render everything once, through
    // WM_RENDERALLFORMATS and never WM_RENDERFORMAT. The text stays readable after the owner is
    // gone.
    ui.Call([owner] { return DestroyWindow(owner); });
    EXPECT_EQ(g_owner.renderAll, 1);
    EXPECT_EQ(g_owner.renders, 0);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    EXPECT_EQ(tlx::ui::ClipboardText(), g_owner.text);
}

// ---------------------------------------------------------------------------------------------

class HelpViewer : public ControlTest {};

TEST_F(HelpViewer, TextPopupShowsAtItsPointUntilTheNextClick) {
    Make({{1293, "Button", BS_PUSHBUTTON, "Information", 10, 10, 100, 24}});
    tlx::ui::ClearHelpRequests();
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.pszText = u"Shows every setting of the job.";
    popup.pt = POINT{300, 200};
    // A colour of 0xFFFFFFFF and margins of -1 ask for the defaults.
    popup.clrForeground = popup.clrBackground = 0xFFFFFFFFu;
    popup.rcMargins = RECT{-1, -1, -1, -1};
    HWND shown = HtmlHelpW(dialog_, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_EQ(TextOf(shown), u"Shows every setting of the job.");
    RECT r{};
    GetWindowRect(shown, &r);
    EXPECT_EQ(r.top, 200);
    // The pop-up's top edge sits at pt.y, and it is centred on pt.x. The tolerance of 1 allows for
    // the integer halving.
    EXPECT_NEAR((r.left + r.right) / 2, 300, 1);
    auto state = State(shown);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->className, "hh_popup");
    EXPECT_TRUE(state->tipVisible);
    const auto requests = tlx::ui::HelpRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(requests[0].text, u"Shows every setting of the job.");
    EXPECT_EQ(requests[0].window, shown);

    // A second pop-up replaces the first; the next click anywhere closes it.
    popup.pszText = u"";
    // The second pop-up, this time with empty text, replaces the first window.
    HWND empty = HtmlHelpW(dialog_, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(IsWindow(shown));
    // The click closes the pop-up and still reaches the button, which reports BN_CLICKED.
    ASSERT_TRUE(tlx::ui::Click(Item(1293)));
    EXPECT_FALSE(IsWindow(empty));
    EXPECT_EQ(Notes(WM_COMMAND), (std::vector<Note>{Command(1293, BN_CLICKED)}));

    // A structure size of 4 is refused, and no pop-up appears.
    popup.cbStruct = 4;
    EXPECT_EQ(HtmlHelpW(dialog_, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup)), nullptr);
}

TEST_F(HelpViewer, TopicRequestIsRecordedAndNamedToThePerson) {
    Make({{9, "Button", BS_PUSHBUTTON, "Help", 10, 10, 80, 24}});
    tlx::ui::ClearHelpRequests();
    // The "::" separates the file from the topic, and the two are recorded as separate fields.
    HWND notice = HtmlHelpW(dialog_, u"\\work\\driver\\VKR57SH.chm::/HBS_INFO.html", HH_DISPLAY_TOC, 0);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(IsWindowVisible(notice));
    const auto requests = tlx::ui::HelpRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, HH_DISPLAY_TOC);
    EXPECT_EQ(requests[0].file, u"\\work\\driver\\VKR57SH.chm");
    EXPECT_EQ(requests[0].topic, u"/HBS_INFO.html");
    bool named = false;
    // The test waits for the notice to go idle before taking the snapshot, so its children already
    // exist.
    tlx::ui::WaitIdle(notice);
    for (const auto& s : tlx::ui::Snapshot().windows)
        if (s.parent == tlx::ui::ToHandle(notice) && s.text.find("VKR57SH.chm") != std::string::npos &&
            s.text.find("/HBS_INFO.html") != std::string::npos)
            named = true;
    EXPECT_TRUE(named);
    // The same window tells of the next topic; its button closes it.
    EXPECT_EQ(HtmlHelpW(dialog_, u"\\work\\driver\\VKR57SH.chm::/HCS_INFO.html", HH_DISPLAY_TOC, 0), notice);
    EXPECT_EQ(tlx::ui::HelpRequests().back().topic, u"/HCS_INFO.html");
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(notice, IDOK)));
    EXPECT_FALSE(IsWindow(notice));
    // A request with no file gives no window.
    EXPECT_EQ(HtmlHelpW(dialog_, nullptr, HH_DISPLAY_TOC, 0), nullptr);
}

} // namespace
