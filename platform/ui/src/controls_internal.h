// What the sources of the list, scrolling and common controls, menus and the clipboard share.
// Every control keeps its own record in its window's extra bytes (offset 0), made on
// WM_NCCREATE and freed on WM_NCDESTROY; it is touched only on the window's own thread.
#pragma once

#include "platform/commctrl.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"

#include <string>
#include <string_view>
#include <vector>

namespace tlx::ui::ctl {

// The control record kept in the window's extra bytes.
template <class T>
T* Data(HWND hwnd) noexcept {
    return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, 0));
}
inline void SetData(HWND hwnd, void* data) noexcept {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(data));
}

// Makes the control's record on WM_NCCREATE and frees it on WM_NCDESTROY; the record type needs a
// constructor taking the window.
template <class T>
bool Lifetime(HWND hwnd, UINT msg) {
    if (msg == WM_NCCREATE) {
        SetData(hwnd, new T(hwnd));
        return true;
    }
    if (msg == WM_NCDESTROY) {
        delete Data<T>(hwnd);
        SetData(hwnd, nullptr);
        return true;
    }
    return false;
}

// Registers one control class (global, with one pointer of extra bytes for the record).
void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style = CS_DBLCLKS);

// Text helpers.
std::u16string Text(LPCWSTR text);  // null gives an empty text
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
// Copies `text` and a terminator into a buffer of `size` characters (cut to fit); the number of
// characters copied without the terminator. A null buffer or size 0 copies nothing.
int CopyText(std::u16string_view text, LPWSTR buffer, int size) noexcept;
// Case-insensitive comparison as list boxes sort and search (code units, ASCII and Latin-1 folded).
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept;
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) noexcept;
// True when the window's class is `name` (compared as class names are, without case).
bool IsClass(HWND hwnd, std::u16string_view name);

// A 96-DPI length at the screen's DPI.
int Scale(int value96) noexcept;

// WM_COMMAND from a control to its parent with the control's id and a notification code.
LRESULT Command(HWND control, int code) noexcept;
// The client rectangle and the window rectangle's size.
RECT ClientRect(HWND hwnd) noexcept;
int ControlId(HWND hwnd) noexcept;
DWORD Style(HWND hwnd) noexcept;
// The pointer placed on a point of the window's client area (screen position for GetCursorPos)
// and WM_MOUSEMOVE / button messages sent there.
void PointAt(HWND hwnd, POINT client) noexcept;
void SendMouse(HWND hwnd, UINT msg, POINT client, WPARAM keys = 0) noexcept;

// The list box procedure, shared by list boxes and the list of a combo box.
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Input of list boxes and combo boxes; the combo box with icons passes its own on.
InputResult ComboInput(HWND combo, const Input& input);
InputResult ListBoxInput(HWND list, const Input& input);
void DescribeCombo(HWND combo, WindowState& state);

// Icons of an image list, for describers (the list keeps owning them).
std::vector<Handle> ImageListIcons(HIMAGELIST list);
bool IsImageList(HIMAGELIST list) noexcept;

// The menu part that fronts see: a popup menu window's items.
void DescribeMenu(HMENU menu, WindowState& state);

// Registration of each source's classes and front hooks.
void RegisterListControls();
void RegisterListView();
void RegisterRangeControls();
void RegisterTabControl();
void RegisterTooltips();
void RegisterMenuWindows();
void RegisterHelpWindows();

} // namespace tlx::ui::ctl

namespace tlx::ui::detail {
// Registers every class of this part of the library once (called by the window system when it
// registers its own classes, and by InitCommonControlsEx).
void RegisterCommonControlClasses();
// A person's choice of command `id` from the window's menu bar (WM_COMMAND) or its system menu
// (WM_SYSCOMMAND), after WM_INITMENU; false when neither offers it enabled.
bool ChooseFromMenuBar(HWND hwnd, UINT id);
// False when the window's system menu has the command greyed or disabled.
bool SystemCommandAllowed(HWND hwnd, UINT command);
} // namespace tlx::ui::detail
