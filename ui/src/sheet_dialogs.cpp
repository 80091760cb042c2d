// The shared helpers of the pages and dialogs that work on windows: control texts and tooltips
// from the device information file, help, number fields, and layout scaling for the DPI.
#include "common/printer_data.h"
#include "platform/commctrl.h"
#include "platform/gdi_surface.h"
#include "platform/htmlhelp.h"
#include "platform/resource_tables.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "sheet.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace vkr57ui {
namespace {

// Id of the menu resource that HandleWhatsThis loads from the library module for its right-click
// menu.
constexpr int kWhatsThisMenu = 391;
// Command id compared with the item that TrackPopupMenu returns; any other choice, or a dismissed
// menu, shows no help.
constexpr UINT kWhatsThisCommand = 40002;

// Tooltips of AddDifTooltips.
constexpr int kTipWidth = 220;
constexpr COLORREF kTipText = RGB(226, 231, 240);
constexpr COLORREF kTipBackground = RGB(13, 19, 134);

// The buffer has one extra element for the terminator, and the string is then cut to the count
// actually copied. The text may change between the two calls, and a failed read gives an empty
// string.
std::u16string WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

// %d writes only ASCII digits and a minus sign, so widening each byte gives the same text. Sixteen
// bytes hold the longest int, -2147483648, which is eleven characters plus the terminator.
std::u16string Decimal(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Linear scan of a table ended by an entry whose control is 0. The first match wins. A null table,
// or no match, gives null.
const tlx::res::TextEntry* Find(const tlx::res::TextEntry* table, int control) {
    for (; table != nullptr && table->control != 0; ++table)
        if (table->control == control) return table;
    return nullptr;
}

// A help pop-up with the control's text item (an empty one for a control without an entry).
void ShowHelpPopup(HWND control, const tlx::res::TextEntry* entry, POINT at) {
    // A control without an entry still gets a pop-up, only with no text.
    std::u16string text = entry ? DifText(static_cast<WORD>(entry->item)) : std::u16string();
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.pszText = text.c_str();
    popup.pt = at;
    // The -1 colours and margins leave them to HTML Help's defaults.
    popup.clrForeground = static_cast<COLORREF>(-1);
    popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    HtmlHelpW(control, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
}

// Help is offered only for a visible, enabled control; a null handle never qualifies.
bool Usable(HWND control) { return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control); }

// The numeric filter of an edit control: digits, backspace and one leading minus sign; a field
// left empty (or holding only the sign) becomes "0".
LRESULT NumericEditFilter(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // Returning 0 from WM_CHAR swallows the key. A minus is accepted only with the caret or
    // selection starting at 0 and no minus in the text yet. Backspace is character 8.
    if (message == WM_CHAR) {
        auto c = static_cast<char16_t>(wParam);
        if (c == u'-') {
            DWORD start = 0, end = 0;
            SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            if (start != 0 || WindowText(edit).find(u'-') != std::u16string::npos) return 0;
        } else if (!(c >= u'0' && c <= u'9') && c != 8) {
            return 0;
        }
    } else if (message == WM_KILLFOCUS) {
        std::u16string text = WindowText(edit);
        if (text.empty() || text == u"-") SetWindowTextW(edit, u"0");
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

// Moves a window (given in its parent's client coordinates) to the scaled rectangle.
void MoveScaled(HWND window, int x, int y, int width, int height) {
    // Each axis is scaled with its own DPI, and the move does not repaint.
    const LibraryState& lib = Library();
    MoveWindow(window, ScaleForDpi(x, lib.dpiX), ScaleForDpi(y, lib.dpiY), ScaleForDpi(width, lib.dpiX),
               ScaleForDpi(height, lib.dpiY), FALSE);
}

// Every scaling function returns early at 96 by 96 and leaves the windows as the dialog template
// placed them.
bool AtNinetySix() { return Library().dpiX == 96 && Library().dpiY == 96; }

// Dispatch by window class: a "Button" takes the icon as its image, and any other class is sent
// the static control's icon message.
void SetControlIcon(HWND control, HICON icon) {
    WCHAR name[32] = {};
    GetClassNameW(control, name, 32);
    if (std::u16string(name) == u"Button")
        SendMessageW(control, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    else
        SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// Mirrors SetControlIcon's dispatch, so FreeLayoutIcons reads back exactly what SetLayoutIcons
// stored.
HICON ControlIcon(HWND control) {
    WCHAR name[32] = {};
    GetClassNameW(control, name, 32);
    if (std::u16string(name) == u"Button")
        return reinterpret_cast<HICON>(SendMessageW(control, BM_GETIMAGE, IMAGE_ICON, 0));
    return reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
}

} // namespace

void MeasureScreenDpi() noexcept {
    LibraryState& lib = Library();
    // Resetting first means a failed measurement leaves 96 rather than an earlier screen's value.
    // Both axes are taken only when both readings are positive.
    lib.dpiX = lib.dpiY = 96;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return;
    int x = GetDeviceCaps(screen, LOGPIXELSX), y = GetDeviceCaps(screen, LOGPIXELSY);
    if (x > 0 && y > 0) {
        lib.dpiX = x;
        lib.dpiY = y;
    }
    ReleaseDC(nullptr, screen);
}

void SetDifTexts(HWND dialog, const tlx::res::TextEntry* table) noexcept {
    try {
        // A missing text item yields an empty string and so clears the control. An exception stops
        // the loop, leaving the controls before it already set.
        for (; table != nullptr && table->control != 0; ++table)
            SetDlgItemTextW(dialog, table->control, DifText(static_cast<WORD>(table->item)).c_str());
    } catch (...) {
    }
}

void AddDifTooltips(HWND dialog, const tlx::res::TextEntry* table) noexcept {
    try {
        // One tooltip window per call, owned by the dialog; if it can't be created, no tips are
        // added.
        HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, dialog, nullptr,
                                   Library().module, nullptr);
        if (tip == nullptr) return;
        for (; table != nullptr && table->control != 0; ++table) {
            HWND control = GetDlgItem(dialog, table->control);
            // Table entries whose control isn't on this dialog are skipped.
            if (control == nullptr) continue;
            std::u16string text = DifText(static_cast<WORD>(table->item));
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            // TTF_IDISHWND makes uId the control's handle, and TTF_SUBCLASS lets the tooltip watch
            // that control's mouse messages itself.
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = dialog;
            tool.uId = reinterpret_cast<UINT_PTR>(control);
            tool.lpszText = text.data();
            SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
            // Tips wider than 220 pixels wrap onto further lines.
            SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
            SendMessageW(tip, TTM_SETTIPTEXTCOLOR, kTipText, 0);
            SendMessageW(tip, TTM_SETTIPBKCOLOR, kTipBackground, 0);
        }
    } catch (...) {
    }
}

void OpenHelpTopic(HWND owner, HANDLE printer, LPCWSTR topic) noexcept {
    try {
        WCHAR help[520] = {};
        DWORD needed = 0;
        // The help file path comes from the printer; the size is given in bytes (1040 for 520
        // WCHARs). Without a path nothing opens.
        if (!tlx::HelpFilePath(printer, help, sizeof help, &needed)) return;
        // The topic is appended straight to the file path, and a null topic opens the file alone.
        std::u16string path = std::u16string(help) + (topic ? topic : u"");
        HtmlHelpW(owner, path.c_str(), HH_DISPLAY_TOC, 0);
    } catch (...) {
    }
}

DWORD ReadIntField(HWND edit) noexcept {
    try {
        std::u16string text = WindowText(edit);
        // 0x7FFFFFFF marks an empty field for callers.
        if (text.empty()) return 0x7FFFFFFF;
        // Only one leading zero is removed per call, and the shortened text is written back to the
        // control. For example, "007" becomes "07" in the field and reads as 7.
        if (text.size() >= 2 && text[0] == u'0') {
            text.erase(0, 1);
            SetWindowTextW(edit, text.c_str());
        }
        // As the C library reads a number: an optional sign, then digits up to the first other
        // character.
        std::size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
        long long value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            value = std::min<long long>(value * 10 + (text[i] - u'0'), 0x7FFFFFFF);
        // A negative value comes back as its two's-complement DWORD: "-5" gives 0xFFFFFFFB.
        return static_cast<DWORD>(static_cast<int>(negative ? -value : value));
    } catch (...) {
        return 0x7FFFFFFF;
    }
}

void WriteIntField(HWND control, int value) noexcept {
    try {
        SetWindowTextW(control, Decimal(value).c_str());
    } catch (...) {
    }
}

// Subclass id 0 with no reference data.
void InstallNumericEditFilter(HWND edit) noexcept { SetWindowSubclass(edit, NumericEditFilter, 0, 0); }

void ShowFavouriteName(HWND dialog, int controlId, const std::uint8_t* devMode) noexcept {
    if (devMode == nullptr) return;
    WCHAR name[65] = {};
    // The name is read byte by byte as little-endian UTF-16, so the device mode needs no
    // alignment. It stops at the first zero unit or after 64 units. The 65th element stays zero,
    // so a full-length name is still terminated.
    for (int i = 0; i < 64; ++i) {
        name[i] = static_cast<WCHAR>(devMode[tlx::devmode::kFavouriteName + 2 * i] |
                                     (devMode[tlx::devmode::kFavouriteName + 2 * i + 1] << 8));
        if (name[i] == 0) break;
    }
    SetDlgItemTextW(dialog, controlId, name);
}

void ScalePage(HWND page, const tlx::res::Layout& layout) noexcept {
    if (AtNinetySix()) return;
    const LibraryState& lib = Library();
    // Sizes and positions come from the layout rather than from the windows' current geometry, so
    // repeating the call gives the same result. Listed controls missing from the page are skipped.
    SetWindowPos(page, nullptr, 0, 0, ScaleForDpi(layout.width, lib.dpiX), ScaleForDpi(layout.height, lib.dpiY),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    for (std::size_t i = 0; i < layout.count; ++i) {
        const auto& e = layout.entries[i];
        if (HWND control = GetDlgItem(page, e.control)) MoveScaled(control, e.x, e.y, e.width, e.height);
    }
}

void ScaleSheetFrame(HWND page, const tlx::res::Layout& layout) noexcept {
    if (AtNinetySix()) return;
    HWND frame = GetParent(page);
    if (frame == nullptr) return;
    const LibraryState& lib = Library();
    // The frame's client area, its tab control and its buttons go to their scaled places, so that
    // the scaled page fits.
    RECT window{}, client{};
    GetWindowRect(frame, &window);
    GetClientRect(frame, &client);
    // client.left and client.top are 0, so these are the border and caption thicknesses, which
    // stay unscaled.
    int frameX = (window.right - window.left) - client.right, frameY = (window.bottom - window.top) - client.bottom;
    // The frame's current client size is scaled. A second call would scale it again, so this must
    // run once per sheet.
    SetWindowPos(frame, nullptr, 0, 0, ScaleForDpi(client.right, lib.dpiX) + frameX,
                 ScaleForDpi(client.bottom, lib.dpiY) + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    // Each of these frame children that exists keeps its current size and position, scaled from
    // the frame's client coordinates.
    for (int id : {12320, 1, 2, 12321, 9}) {
        HWND control = GetDlgItem(frame, id);
        if (control == nullptr) continue;
        RECT c{};
        GetWindowRect(control, &c);
        POINT origin{c.left, c.top};
        ScreenToClient(frame, &origin);
        MoveScaled(control, origin.x, origin.y, c.right - c.left, c.bottom - c.top);
    }
    // The page keeps its place inside the tab control's display area.
    RECT p{};
    GetWindowRect(page, &p);
    POINT at{p.left, p.top};
    ScreenToClient(frame, &at);
    // Only the page's position changes here; ScalePage sets its size.
    SetWindowPos(page, nullptr, ScaleForDpi(at.x, lib.dpiX), ScaleForDpi(at.y, lib.dpiY), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    (void)layout;
}

void ScaleDialog(HWND dialog, const tlx::res::Layout& layout) noexcept {
    if (AtNinetySix()) return;
    const LibraryState& lib = Library();
    // The dialog's frame (caption and borders) comes on top of the scaled client area.
    RECT window{}, client{};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // Example: a window 300 wide with a 294-wide client gives frameX 6. The dialog then becomes
    // the scaled layout width plus 6.
    int frameX = (window.right - window.left) - (client.right - client.left);
    int frameY = (window.bottom - window.top) - (client.bottom - client.top);
    SetWindowPos(dialog, nullptr, 0, 0, ScaleForDpi(layout.width, lib.dpiX) + frameX,
                 ScaleForDpi(layout.height, lib.dpiY) + frameY, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    for (std::size_t i = 0; i < layout.count; ++i) {
        const auto& e = layout.entries[i];
        if (HWND control = GetDlgItem(dialog, e.control)) MoveScaled(control, e.x, e.y, e.width, e.height);
    }
}

HICON LoadScaledIcon(HMODULE library, int iconId) noexcept {
    const LibraryState& lib = Library();
    LPCWSTR name = MAKEINTRESOURCEW(static_cast<WORD>(iconId));
    // The default-size load only measures the natural size and is destroyed at once. If it fails,
    // 32 by 32 is assumed.
    HICON natural = static_cast<HICON>(LoadImageW(library, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    int width = 32, height = 32;
    if (natural != nullptr) {
        tlx::gdi::IconSize(natural, &width, &height);
        DestroyIcon(natural);
    }
    // The natural size times DPI over 192, truncated: a 32-pixel icon gives 24 at 144 DPI and 16
    // at 96. If either side exceeds 99, the default size is loaded instead. The caller owns the
    // icon returned.
    int cx = width * lib.dpiX / 192, cy = height * lib.dpiY / 192;
    if (cx > 99 || cy > 99) return static_cast<HICON>(LoadImageW(library, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    return static_cast<HICON>(LoadImageW(library, name, IMAGE_ICON, cx, cy, 0));
}

void SetLayoutIcons(HWND dialog, const tlx::res::Layout& layout) noexcept {
    SheetSession* s = CurrentSession();
    // Icons come from the session's resource library, or from a null module when the thread has no
    // session. Entries with icon 0 are skipped.
    HMODULE library = s ? s->resourceLibrary : nullptr;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const auto& e = layout.entries[i];
        if (e.icon == 0) continue;
        if (HWND control = GetDlgItem(dialog, e.control)) SetControlIcon(control, LoadScaledIcon(library, e.icon));
    }
}

void FreeLayoutIcons(HWND dialog, const tlx::res::Layout& layout) noexcept {
    for (std::size_t i = 0; i < layout.count; ++i) {
        const auto& e = layout.entries[i];
        if (e.icon == 0) continue;
        HWND control = GetDlgItem(dialog, e.control);
        if (control == nullptr) continue;
        if (HICON icon = ControlIcon(control)) {
            // The control's image is cleared before the icon is destroyed, so it never holds a
            // destroyed handle.
            SetControlIcon(control, nullptr);
            DestroyIcon(icon);
        }
    }
}

bool HandleWhatsThis(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                     const tlx::res::TextEntry* table) noexcept {
    try {
        // WM_HELP and WM_CONTEXTMENU always report handled, even when nothing is shown, as does an
        // exception. Only other messages return false.
        if (message == WM_HELP) {
            const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
            // Only help asked for a window counts; menu help is ignored.
            if (info == nullptr || info->iContextType != HELPINFO_WINDOW) return true;
            HWND control = static_cast<HWND>(info->hItemHandle);
            if (!Usable(control)) return true;
            RECT r{};
            GetWindowRect(control, &r);
            // The pop-up opens 15 pixels below the control's top-left corner.
            ShowHelpPopup(control, Find(table, GetDlgCtrlID(control)), POINT{r.left, r.top + 15});
            return true;
        }
        if (message == WM_CONTEXTMENU) {
            // The casts to short keep negative screen coordinates, as on monitors left of or above
            // the primary one.
            POINT at{static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                     static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)))};
            POINT inDialog = at;
            ScreenToClient(dialog, &inDialog);
            HWND control = ChildWindowFromPointEx(dialog, inDialog, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
            // If no usable child lies under the point, the window in wParam is used; the dialog
            // itself never gets the menu.
            if (control == nullptr || control == dialog) control = reinterpret_cast<HWND>(wParam);
            if (!Usable(control) || control == dialog) return true;
            HMENU menu = LoadMenuW(Library().module, MAKEINTRESOURCEW(kWhatsThisMenu));
            if (menu == nullptr) return true;
            // The first submenu is used when the resource has one; otherwise the menu itself is.
            HMENU popup = GetSubMenu(menu, 0);
            if (popup == nullptr) popup = menu;
            // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and gives 0 when
            // the menu is dismissed.
            UINT chosen = static_cast<UINT>(
                TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr));
            DestroyMenu(menu);
            // This pop-up opens at the click point rather than at the control's corner.
            if (chosen == kWhatsThisCommand) ShowHelpPopup(control, Find(table, GetDlgCtrlID(control)), at);
            return true;
        }
        return false;
    } catch (...) {
        return true;
    }
}

} // namespace vkr57ui
