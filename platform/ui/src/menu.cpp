// Menus: menu bars and popup menus built by the program or loaded from a module's RT_MENU
// resource, the system menu of a window, and popup menus shown through the front.
//
// TrackPopupMenu shows the menu as a window of class "#32768" (the class popup menus have on the
// platform) owned by the caller's window, and runs a modal loop until the person chooses an item
// (ChooseMenuItem), presses Escape, closes the menu or clicks or types anywhere else. Without a
// front attached nobody can choose, and the call returns 0 at once.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/resource.h"
#include "platform/wingdi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

// An HMENU is a pointer to one of these, registered in Menus(). Entries are in display order, and
// a popup entry owns its submenu, which Destroy frees with it.
struct TlxMenu {
    struct Entry {
        UINT id = 0;
        std::u16string text;
        UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP, MFT_RADIOCHECK, ...
        // Set only for MF_POPUP entries, whose id is then -1.
        TlxMenu* popup = nullptr;
    };
    // Set for CreatePopupMenu menus and for any menu attached as a submenu by MakeEntry.
    bool isPopup = false;
    std::vector<Entry> entries;
};

namespace tlx::ui::ctl {
namespace {

// Recursive because calls that hold it call others that take it again, e.g. GetSystemMenu calls
// AppendMenuW while locked.
std::recursive_mutex menuMutex;
using MenuGuard = std::lock_guard<std::recursive_mutex>;

// Every live menu; Valid checks membership so a freed or foreign handle is rejected instead of
// dereferenced.
std::set<TlxMenu*>& Menus() {
    static std::set<TlxMenu*> menus;
    return menus;
}
// Window to its menu bar; entries for gone windows are removed by PruneGone or the owner subclass.
std::map<HWND, HMENU>& MenuBars() {
    static std::map<HWND, HMENU> bars;
    return bars;
}
// Only windows whose program asked for a system menu copy appear here.
std::map<HWND, HMENU>& SystemMenus() {
    static std::map<HWND, HMENU> menus;
    return menus;
}

// The only flag bits MakeEntry stores; bits such as MF_BYPOSITION are dropped.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_OWNERDRAW | MFT_RADIOCHECK | MF_MENUBARBREAK |
                           MF_MENUBREAK | MF_RIGHTJUSTIFY;

// Callers hold menuMutex.
TlxMenu* Valid(HMENU menu) {
    if (menu && Menus().count(menu)) return menu;
    SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
    return nullptr;
}

// Allocation happens before the lock is taken; only registration is done under it.
HMENU NewMenu(bool popup) {
    auto* m = new TlxMenu;
    m->isPopup = popup;
    MenuGuard g(menuMutex);
    Menus().insert(m);
    return m;
}

// Unregisters before recursing, so a submenu reached twice is deleted once. Caller holds the lock.
void Destroy(TlxMenu* m) {
    if (!m || !Menus().count(m)) return;
    Menus().erase(m);
    for (auto& e : m->entries)
        if (e.popup) Destroy(e.popup);
    delete m;
}

// The entry an item names: by position in this menu, or by command anywhere below it.
struct Found {
    TlxMenu* menu = nullptr;
    std::size_t index = 0;
};

// By position only this menu's own entries count. By command, this level's commands are searched
// first, then each submenu depth first, then this level's popup handles. E.g. a bar whose File
// popup holds command 100 yields {File menu, its index}.
Found Locate(TlxMenu* m, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION) {
        if (item < m->entries.size()) return Found{m, item};
        return {};
    }
    for (std::size_t i = 0; i < m->entries.size(); ++i) {
        auto& e = m->entries[i];
        if (!(e.flags & MF_POPUP) && !(e.flags & MF_SEPARATOR) && e.id == item) return Found{m, i};
    }
    for (auto& e : m->entries) {
        if (e.popup) {
            Found f = Locate(e.popup, item, flags);
            if (f.menu) return f;
        }
    }
    // A popup may be named by its handle as the command.
    for (std::size_t i = 0; i < m->entries.size(); ++i)
        if (m->entries[i].popup && reinterpret_cast<UINT_PTR>(m->entries[i].popup) == item) return Found{m, i};
    return {};
}

// Fails when the popup handle is not a live menu, leaving last error 1401 from Valid. Text is kept
// only for string items; a null text leaves it empty.
bool MakeEntry(UINT flags, UINT_PTR idOrPopup, LPCWSTR text, TlxMenu::Entry* out) {
    TlxMenu::Entry e;
    e.flags = flags & (kStateBits | kTypeBits);
    if (flags & MF_POPUP) {
        TlxMenu* popup = Valid(reinterpret_cast<HMENU>(idOrPopup));
        if (!popup) return false;
        popup->isPopup = true;
        e.popup = popup;
        e.id = static_cast<UINT>(-1);
    } else {
        e.id = static_cast<UINT>(idOrPopup);
    }
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) e.text = text;
    *out = std::move(e);
    return true;
}

// Marks only windows whose bar is exactly this handle.
void BarChanged(HMENU menu) {
    std::vector<HWND> windows;
    for (auto& [hwnd, bar] : MenuBars())
        if (bar == menu) windows.push_back(hwnd);
    for (HWND hwnd : windows) MarkChanged(hwnd);
}

// E.g. "Save &As\tCtrl+S" becomes "Save As", "A&&B" becomes "A&B", and a trailing "&" is dropped.
std::u16string Plain(std::u16string text) {
    // "&File" shows as "File" with an underlined F; "&&" is one "&". Fronts get the plain text.
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        } else if (text[i] == u'&') {
            continue;
        }
        out.push_back(text[i]);
    }
    const std::size_t tab = out.find(u'\t');
    if (tab != std::u16string::npos) out.resize(tab);
    return out;
}

// Flattens the tree for fronts: two spaces of indent per level, id 0 for popups and separators,
// separators never enabled.
void AppendItems(const TlxMenu& m, std::vector<Item>& items, int depth) {
    for (const auto& e : m.entries) {
        Item item;
        item.text = std::string(static_cast<std::size_t>(depth) * 2, ' ') + Utf8(Plain(e.text));
        item.id = (e.flags & (MF_POPUP | MF_SEPARATOR)) ? 0 : static_cast<int>(e.id);
        item.enabled = !(e.flags & (MF_GRAYED | MF_DISABLED)) && !(e.flags & MF_SEPARATOR);
        item.checked = (e.flags & MF_CHECKED) != 0;
        items.push_back(std::move(item));
        if (e.popup) AppendItems(*e.popup, items, depth + 1);
    }
}

// The command of an item a person can choose: enabled, not a separator or popup.
bool Choosable(TlxMenu* m, UINT id) {
    // Found by command, so commands inside submenus count too.
    Found f = Locate(m, id, MF_BYCOMMAND);
    if (!f.menu) return false;
    const auto& e = f.menu->entries[f.index];
    return !(e.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
}

// Each JSON item may have separator, text, grayed, checked, id, or items for a nested popup. Each
// submenu is built first and then attached, so it is owned by its parent.
HMENU BuildMenu(const nlohmann::json& items, bool popup) {
    HMENU menu = NewMenu(popup);
    for (const auto& item : items) {
        if (item.value("separator", false)) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::u16string text = Utf16(item.value("text", std::string()));
        UINT flags = MF_STRING;
        if (item.value("grayed", false)) flags |= MF_GRAYED;
        if (item.value("checked", false)) flags |= MF_CHECKED;
        if (item.contains("items")) {
            HMENU sub = BuildMenu(item["items"], true);
            AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            AppendMenuW(menu, flags, item.value("id", 0u), text.c_str());
        }
    }
    return menu;
}

// A window's menu bar and its system menu go with it (as DestroyWindow destroys them on the
// platform). The window is subclassed on its own thread when it gets either; menus of windows
// found gone are dropped whenever the maps are walked.
constexpr UINT_PTR kMenuOwnerSubclass = 0x6D656E75u;  // "menu"

// On WM_NCDESTROY removes itself and destroys the window's bar and system menu before passing the
// message on.
LRESULT MenuOwnerSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, MenuOwnerSubclass, id);
        MenuGuard g(menuMutex);
        for (auto* map : {&MenuBars(), &SystemMenus()}) {
            auto it = map->find(hwnd);
            if (it != map->end()) {
                Destroy(it->second);
                map->erase(it);
            }
        }
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void WatchOwner(HWND hwnd) {
    // Installs the subclass only when the caller runs on the window's thread; otherwise PruneGone
    // is what reclaims the menus.
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
        SetWindowSubclass(hwnd, MenuOwnerSubclass, kMenuOwnerSubclass, 0);
}

// Caller holds menuMutex.
void PruneGone() {
    for (auto* map : {&MenuBars(), &SystemMenus()}) {
        for (auto it = map->begin(); it != map->end();) {
            if (IsWindow(it->first)) {
                ++it;
            } else {
                Destroy(it->second);
                it = map->erase(it);
            }
        }
    }
}

// The commands of the system menu a window has before the program asks for its copy.
bool DefaultSystemCommand(UINT id) {
    // Used for windows with WS_SYSMENU that have no system menu copy.
    return id == SC_RESTORE || id == SC_MOVE || id == SC_SIZE || id == SC_MINIMIZE || id == SC_MAXIMIZE ||
           id == SC_CLOSE;
}

// ---------------------------------------------------------------------------------------------
// The popup menu window.

struct Session {
    // Lives on RunPopup's stack; the menu window gets a pointer to it through its create
    // parameters.
    HMENU menu = nullptr;
    HWND owner = nullptr;
    // 0 means nothing was chosen.
    UINT chosen = 0;
    bool done = false;
};

struct MenuWindow {
    explicit MenuWindow(HWND h) : hwnd(h) {}
    HWND hwnd;
    Session* session = nullptr;
};

// Only the first call counts, because done is checked. It hides the window and posts WM_NULL so
// GetMessageW in RunPopup returns and sees done.
void Finish(MenuWindow& mw, UINT chosen) {
    if (!mw.session || mw.session->done) return;
    mw.session->chosen = chosen;
    mw.session->done = true;
    ShowWindow(mw.hwnd, SW_HIDE);
    PostMessageW(mw.hwnd, WM_NULL, 0, 0);  // wakes the menu's loop
}

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages Lifetime claims go to DefWindowProcW, except WM_NCDESTROY, which returns 0.
    if (Lifetime<MenuWindow>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    MenuWindow* mw = Data<MenuWindow>(hwnd);
    if (!mw) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_CREATE:
        // RunPopup passes &session as the create parameter.
        mw->session = static_cast<Session*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) Finish(*mw, 0);
        return 0;
    case WM_CLOSE:
        Finish(*mw, 0);
        return 0;
    case WM_MOUSEACTIVATE:
        // Clicking the menu never activates it, so the owner keeps activation.
        return 3;  // MA_NOACTIVATE
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Lets fronts see the open menu's items in the window state.
void DescribeMenuWindow(HWND hwnd, WindowState& s) {
    const MenuWindow* mw = Data<MenuWindow>(hwnd);
    if (mw && mw->session) DescribeMenu(mw->session->menu, s);
}

// After the session is done, all input is refused. For ChooseMenuItem, input.index is the command
// id and must pass Choosable under the lock.
InputResult MenuWindowInput(HWND hwnd, const Input& input) {
    MenuWindow* mw = Data<MenuWindow>(hwnd);
    if (!mw || !mw->session || mw->session->done) return InputResult::Refused;
    switch (input.action) {
    case Action::ChooseMenuItem: {
        bool ok = false;
        {
            MenuGuard g(menuMutex);
            TlxMenu* m = Valid(mw->session->menu);
            ok = m && Choosable(m, static_cast<UINT>(input.index));
        }
        if (!ok) return InputResult::Refused;
        Finish(*mw, static_cast<UINT>(input.index));
        return InputResult::Handled;
    }
    case Action::Close:
        Finish(*mw, 0);
        return InputResult::Handled;
    case Action::Key:
        if (input.key == VK_ESCAPE) {
            Finish(*mw, 0);
            return InputResult::Handled;
        }
        return InputResult::Refused;
    default:
        return InputResult::Refused;
    }
}

// Texts are copied under the lock and measured outside it. Without a DC, each character counts as
// 7 scaled pixels. The width is at least 80 and otherwise the widest text plus 56. E.g. unscaled,
// 3 items and 1 separator give 3*22+9+6 = 81 high.
SIZE MenuSize(HMENU menu) {
    std::vector<std::u16string> texts;
    int separators = 0;
    {
        MenuGuard g(menuMutex);
        if (TlxMenu* m = Valid(menu))
            for (const auto& e : m->entries) {
                if (e.flags & MF_SEPARATOR) ++separators;
                else texts.push_back(Plain(e.text));
            }
    }
    int width = Scale(80);
    HDC dc = GetDC(nullptr);
    for (const auto& t : texts) {
        SIZE size{static_cast<LONG>(t.size()) * Scale(7), Scale(16)};
        if (dc) {
            HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
            GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &size);
            SelectObject(dc, old);
        }
        width = std::max(width, static_cast<int>(size.cx) + Scale(56));
    }
    if (dc) ReleaseDC(nullptr, dc);
    const int height = static_cast<int>(texts.size()) * Scale(22) + separators * Scale(9) + Scale(6);
    return SIZE{width, height};
}

// Runs the popup menu's loop; the chosen command or 0.
UINT RunPopup(HMENU menu, UINT flags, int x, int y, HWND owner) {
    // E.g. x 500 and width 120 with TPM_RIGHTALIGN puts the left edge at 380.
    Session session;
    session.menu = menu;
    session.owner = owner;
    const SIZE size = MenuSize(menu);
    if (flags & TPM_RIGHTALIGN) x -= size.cx;
    else if (flags & TPM_CENTERALIGN) x -= size.cx / 2;
    if (flags & TPM_BOTTOMALIGN) y -= size.cy;
    else if (flags & TPM_VCENTERALIGN) y -= size.cy / 2;
    // Full screen size is the fallback if the work area cannot be read.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Keeps the menu inside the work area; with right 1024 and width 120, x 1000 becomes 904. A
    // menu wider than the area stays at the left edge.
    x = std::clamp(x, static_cast<int>(work.left), std::max(static_cast<int>(work.left), static_cast<int>(work.right - size.cx)));
    y = std::clamp(y, static_cast<int>(work.top), std::max(static_cast<int>(work.top), static_cast<int>(work.bottom - size.cy)));
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"#32768", nullptr, WS_POPUP | WS_BORDER, x, y,
                                  size.cx, size.cy, owner, nullptr, nullptr, &session);
    if (!window) return 0;
    ShowWindow(window, SW_SHOWNA);
    // Queues the shown menu so the journal publishes it to fronts.
    MarkChanged(window);
    MSG m{};
    while (!session.done && IsWindow(window)) {
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again so the caller's own loop also ends.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (got == -1) break;
        // Catches the WM_NULL Finish posts.
        if (session.done) break;
        const bool elsewhere = m.hwnd != window;
        const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN ||
                           m.message == WM_MBUTTONDOWN || m.message == WM_LBUTTONDBLCLK ||
                           m.message == WM_RBUTTONDBLCLK;
        // A press aimed at another window ends the menu without being dispatched.
        if (elsewhere && press) break;  // a click elsewhere closes the menu and is used up by it
        if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
            // Escape or any system key closes the menu with nothing chosen; other keys are
            // swallowed.
            if (m.wParam == VK_ESCAPE || m.message == WM_SYSKEYDOWN) break;
            continue;  // the menu has the keyboard
        }
        if (m.message == WM_CHAR || m.message == WM_KEYUP || m.message == WM_SYSKEYUP || m.message == WM_SYSCHAR)
            continue;
        // Mouse releases aimed at other windows are dropped; everything else is dispatched so
        // other windows keep working while the menu is open.
        if (!elsewhere || (m.message != WM_LBUTTONUP && m.message != WM_RBUTTONUP)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    if (IsWindow(window)) DestroyWindow(window);
    // Escape, Close and outside clicks all give 0.
    return session.done ? session.chosen : 0;
}

} // namespace

void DescribeMenu(HMENU menu, WindowState& s) {
    MenuGuard g(menuMutex);
    // Items are cleared even when the handle is invalid.
    s.items.clear();
    if (TlxMenu* m = Valid(menu)) AppendItems(*m, s.items, 0);
}

void RegisterMenuWindows() {
    // Class, describer and input handler are all registered under the same class name.
    RegisterControlClass(u"#32768", MenuWindowProc, CS_SAVEBITS | CS_DBLCLKS);
    SetClassDescriber(u"#32768", DescribeMenuWindow);
    SetClassInputHandler(u"#32768", MenuWindowInput);
}

} // namespace tlx::ui::ctl

namespace tlx::ui::detail {

using namespace ctl;

// The bar is tried first; the system menu is tried only when the window has WS_SYSMENU. Without a
// copy, the default system commands are accepted.
bool ChooseFromMenuBar(HWND hwnd, UINT id) {
    HMENU bar = nullptr;
    bool system = false;
    {
        MenuGuard g(menuMutex);
        auto it = MenuBars().find(hwnd);
        TlxMenu* m = it == MenuBars().end() ? nullptr : Valid(it->second);
        if (m && Choosable(m, id)) bar = it->second;
    }
    HMENU sys = nullptr;
    if (!bar && (Style(hwnd) & WS_SYSMENU)) {
        MenuGuard g(menuMutex);
        auto it = SystemMenus().find(hwnd);
        if (it != SystemMenus().end()) {
            TlxMenu* m = Valid(it->second);
            system = m && Choosable(m, id);
            sys = it->second;
        } else {
            system = DefaultSystemCommand(id);
        }
    }
    if (!bar && !system) return false;
    // WM_INITMENU is sent synchronously before the command is posted.
    SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar ? bar : sys), 0);
    // If the window destroyed itself while handling WM_INITMENU, it still counts as handled, but
    // nothing is posted.
    if (!IsWindow(hwnd)) return true;
    if (system) return PostMessageW(hwnd, WM_SYSCOMMAND, id, 0) != FALSE;
    return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}

// Denied only when the window's copy has the command grayed or disabled; windows without a copy,
// and commands not in it, are allowed.
bool SystemCommandAllowed(HWND hwnd, UINT command) {
    MenuGuard g(menuMutex);
    auto it = SystemMenus().find(hwnd);
    if (it == SystemMenus().end()) return true;
    TlxMenu* m = Valid(it->second);
    if (!m) return true;
    Found f = Locate(m, command, MF_BYCOMMAND);
    return !f.menu || !(f.menu->entries[f.index].flags & (MF_GRAYED | MF_DISABLED));
}

} // namespace tlx::ui::detail

namespace tlx::ui {

std::vector<Item> MenuBar(HWND hwnd) {
    std::vector<Item> items;
    ctl::MenuGuard g(ctl::menuMutex);
    auto it = ctl::MenuBars().find(hwnd);
    // Returns an empty list when the window has no bar.
    if (it == ctl::MenuBars().end()) return items;
    if (TlxMenu* m = ctl::Valid(it->second)) ctl::AppendItems(*m, items, 0);
    return items;
}

} // namespace tlx::ui

using namespace tlx::ui::ctl;
using tlx::ui::MarkChanged;

extern "C" {

HMENU CreateMenu() noexcept {
    try {
        // Allocation failure returns null.
        return NewMenu(false);
    } catch (...) {
        return nullptr;
    }
}

HMENU CreatePopupMenu() noexcept {
    try {
        return NewMenu(true);
    } catch (...) {
        return nullptr;
    }
}

// The RT_MENU resource holds JSON text of the form {"items":[...]}. It is parsed without
// exceptions, and the top level is built as a bar, not a popup.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) noexcept {
    try {
        HRSRC found = FindResourceW(instance, name, RT_MENU);
        if (!found) return nullptr;
        HGLOBAL loaded = LoadResource(instance, found);
        const auto* bytes = static_cast<const char*>(LockResource(loaded));
        const DWORD size = SizeofResource(instance, found);
        if (!bytes || size == 0) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        const auto json = nlohmann::json::parse(bytes, bytes + size, nullptr, false);
        if (json.is_discarded() || !json.is_object() || !json.contains("items") || !json["items"].is_array()) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        return BuildMenu(json["items"], false);
    } catch (...) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
}

// Detaches the menu from every window bar and system menu entry before freeing it. The bar windows
// are marked changed after the lock is released.
BOOL DestroyMenu(HMENU menu) noexcept {
    std::vector<HWND> windows;
    {
        MenuGuard g(menuMutex);
        TlxMenu* m = Valid(menu);
        if (!m) return FALSE;
        for (auto it = MenuBars().begin(); it != MenuBars().end();) {
            if (it->second == menu) {
                windows.push_back(it->first);
                it = MenuBars().erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = SystemMenus().begin(); it != SystemMenus().end();)
            it = it->second == menu ? SystemMenus().erase(it) : std::next(it);
        Destroy(m);
    }
    for (HWND hwnd : windows) MarkChanged(hwnd);
    return TRUE;
}

BOOL IsMenu(HMENU menu) noexcept {
    MenuGuard g(menuMutex);
    return menu && Menus().count(menu) ? TRUE : FALSE;
}

// Inserts before the located item, in whichever menu it was found, which may be a submenu when
// located by command. A position of -1 appends. E.g. with 3 entries, position 7 by position
// appends at index 3, while a command that is not found fails.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept {
    try {
        MenuGuard g(menuMutex);
        TlxMenu* m = Valid(menu);
        if (!m) return FALSE;
        TlxMenu::Entry e;
        if (!MakeEntry(flags, idOrPopup, text, &e)) return FALSE;
        TlxMenu* into = m;
        std::size_t at = m->entries.size();
        if (position != static_cast<UINT>(-1)) {
            Found f = Locate(m, position, flags);
            if (f.menu) {
                into = f.menu;
                at = f.index;
            } else if (!(flags & MF_BYPOSITION)) {
                return FALSE;
            }
        }
        into->entries.insert(into->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
        BarChanged(menu);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept {
    // -1 together with MF_BYPOSITION always appends to the top level of menu.
    return InsertMenuW(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept {
    try {
        MenuGuard g(menuMutex);
        TlxMenu* m = Valid(menu);
        if (!m) return FALSE;
        Found f = Locate(m, position, flags);
        if (!f.menu) return FALSE;
        TlxMenu::Entry e;
        if (!MakeEntry(flags, idOrPopup, text, &e)) return FALSE;
        auto& old = f.menu->entries[f.index];
        // Replacing a popup with a different one frees the old submenu; keeping the same popup
        // does not.
        if (old.popup && old.popup != e.popup) Destroy(old.popup);
        old = std::move(e);
        BarChanged(menu);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// DeleteMenu frees a removed submenu, while RemoveMenu leaves it alive for the caller.
static BOOL RemoveEntry(HMENU menu, UINT position, UINT flags, bool destroyPopup) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return FALSE;
    Found f = Locate(m, position, flags);
    if (!f.menu) return FALSE;
    TlxMenu* popup = f.menu->entries[f.index].popup;
    f.menu->entries.erase(f.menu->entries.begin() + static_cast<std::ptrdiff_t>(f.index));
    if (popup && destroyPopup) Destroy(popup);
    BarChanged(menu);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept { return RemoveEntry(menu, position, flags, true); }

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept { return RemoveEntry(menu, position, flags, false); }

HMENU GetSubMenu(HMENU menu, int position) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    // Returns null for an out-of-range position and for a non-popup entry.
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->entries.size()) return nullptr;
    return m->entries[static_cast<std::size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    return m ? static_cast<int>(m->entries.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m || position < 0 || static_cast<std::size_t>(position) >= m->entries.size()) return static_cast<UINT>(-1);
    const auto& e = m->entries[static_cast<std::size_t>(position)];
    // A popup entry reports -1, and a separator reports 0.
    if (e.popup) return static_cast<UINT>(-1);
    return (e.flags & MF_SEPARATOR) ? 0 : e.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return static_cast<UINT>(-1);
    Found f = Locate(m, item, flags);
    if (!f.menu) return static_cast<UINT>(-1);
    const auto& e = f.menu->entries[f.index];
    UINT state = e.flags & (kStateBits | MF_SEPARATOR | MF_POPUP | MFT_RADIOCHECK | MF_MENUBARBREAK | MF_MENUBREAK);
    // For a popup, only the low byte of flags is kept and the submenu's item count goes in bits 8
    // and up; e.g. 5 items add 5<<8.
    if (e.popup) state = (state & 0xFF) | (static_cast<UINT>(e.popup->entries.size()) << 8);
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return 0;
    Found f = Locate(m, item, flags);
    if (!f.menu) return 0;
    const std::u16string& text = f.menu->entries[f.index].text;
    // The stored text, including & marks and any tab part, is returned as is; a null buffer or a
    // size of 0 or less returns only its length.
    if (!buffer || size <= 0) return static_cast<int>(text.size());
    return CopyText(text, buffer, size);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return -1;
    // MF_BYPOSITION inside enable selects lookup by position.
    Found f = Locate(m, item, enable);
    if (!f.menu) return -1;
    auto& e = f.menu->entries[f.index];
    const UINT previous = e.flags & (MF_GRAYED | MF_DISABLED);
    e.flags = (e.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    BarChanged(menu);
    // Windows using this menu as their system menu are marked changed too.
    for (auto& [hwnd, sys] : SystemMenus())
        if (sys == menu) MarkChanged(hwnd);
    // Returns the item's previous MF_GRAYED and MF_DISABLED bits.
    return static_cast<BOOL>(previous);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return static_cast<DWORD>(-1);
    Found f = Locate(m, item, check);
    if (!f.menu) return static_cast<DWORD>(-1);
    auto& e = f.menu->entries[f.index];
    // Returns the previous MF_CHECKED bit, or -1 when the item is not found.
    const DWORD previous = e.flags & MF_CHECKED;
    e.flags = (e.flags & ~MF_CHECKED) | (check & MF_CHECKED);
    BarChanged(menu);
    return previous;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) noexcept {
    MenuGuard g(menuMutex);
    TlxMenu* m = Valid(menu);
    if (!m) return FALSE;
    bool done = false;
    if (flags & MF_BYPOSITION) {
        // By position, the range must lie within this menu's own entries.
        if (first > last || last >= m->entries.size()) return FALSE;
        for (UINT i = first; i <= last; ++i) {
            auto& e = m->entries[i];
            e.flags &= ~MF_CHECKED;
            if (i == check) {
                e.flags |= MF_CHECKED | MFT_RADIOCHECK;
                done = true;
            }
        }
    } else {
        // By command, each id in the range is looked up, and ids that are not found are skipped.
        for (UINT id = std::min(first, last); id <= std::max(first, last); ++id) {
            Found f = Locate(m, id, MF_BYCOMMAND);
            if (!f.menu) continue;
            auto& e = f.menu->entries[f.index];
            e.flags &= ~MF_CHECKED;
            if (id == check) {
                e.flags |= MF_CHECKED | MFT_RADIOCHECK;
                done = true;
            }
            // Stops at the largest id, since ++id would wrap to 0 and the loop would never end.
            if (id == 0xFFFFFFFFu) break;
        }
    }
    BarChanged(menu);
    // TRUE only when check was inside the range and found.
    return done ? TRUE : FALSE;
}

// params is ignored. The menu and owner are checked first, and with no front attached the call
// returns FALSE at once. TPM_RETURNCMD returns the command; otherwise the command is posted as
// WM_COMMAND.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params) noexcept {
    (void)params;
    try {
        {
            MenuGuard g(menuMutex);
            if (!Valid(menu)) return FALSE;
        }
        if (!owner || !IsWindow(owner)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!tlx::ui::FrontAttached()) return FALSE;
        const bool notify = !(flags & TPM_NONOTIFY);
        if (notify) {
            SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
            SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        }
        const UINT chosen = RunPopup(menu, flags, x, y, owner);
        if (notify && IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
        if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
        if (chosen && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
        return chosen ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect) noexcept {
    (void)reserved;
    (void)rect;
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() noexcept {
    try {
        std::vector<HWND> open;
        // Collects this thread's menu windows by class name; finishing each one with 0 lets its
        // RunPopup loop end.
        EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM param) -> BOOL {
            WCHAR name[16];
            if (GetClassNameW(hwnd, name, 16) > 0 && std::u16string_view(name) == u"#32768")
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            return TRUE;
        }, reinterpret_cast<LPARAM>(&open));
        for (HWND hwnd : open)
            if (MenuWindow* mw = Data<MenuWindow>(hwnd)) Finish(*mw, 0);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL SetMenu(HWND hwnd, HMENU menu) noexcept {
    try {
        if (!IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        {
            MenuGuard g(menuMutex);
            // A null menu removes the bar; any other menu must be live.
            if (menu && !Valid(menu)) return FALSE;
            PruneGone();
            if (menu) MenuBars()[hwnd] = menu;
            else MenuBars().erase(hwnd);
        }
        if (menu) WatchOwner(hwnd);
        MarkChanged(hwnd);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

HMENU GetMenu(HWND hwnd) noexcept {
    MenuGuard g(menuMutex);
    auto it = MenuBars().find(hwnd);
    // Returns null for a window that no longer exists, even when a stale entry remains.
    return it == MenuBars().end() || !IsWindow(hwnd) ? nullptr : it->second;
}

BOOL DrawMenuBar(HWND hwnd) noexcept {
    if (!IsWindow(hwnd)) return FALSE;
    // Only queues the window so the bar is published again.
    MarkChanged(hwnd);
    return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) noexcept {
    try {
        if (!IsWindow(hwnd)) return nullptr;
        MenuGuard g(menuMutex);
        PruneGone();
        auto& menus = SystemMenus();
        auto it = menus.find(hwnd);
        // Revert destroys the copy and always returns null.
        if (revert) {
            if (it != menus.end()) {
                Destroy(it->second);
                menus.erase(it);
            }
            return nullptr;
        }
        if (it != menus.end()) return it->second;
        // The copy is created once per window; the lock is recursive, so AppendMenuW can run while
        // it is held.
        HMENU menu = NewMenu(true);
        AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
        AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
        AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
        AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
        AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
        menus[hwnd] = menu;
        WatchOwner(hwnd);
        return menu;
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
