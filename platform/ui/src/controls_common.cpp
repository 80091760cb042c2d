// Helpers shared by the list, scrolling and common controls, and their registration.
#include "controls_internal.h"
#include "window_internal.h"

#include "platform/kernel.h"

#include <algorithm>
#include <mutex>

namespace tlx::ui::ctl {

// Every class is registered as global whatever style the caller passes, and gets exactly one
// pointer of extra bytes: the slot at offset 0 that Data and SetData use for the control's record.
void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = static_cast<int>(sizeof(void*));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

std::string Utf8(std::u16string_view text) { return tlx::platform::ToUtf8(text); }

std::u16string Utf16(std::string_view text) { return tlx::platform::ToUtf16(text); }

// The text is cut to size - 1 characters so the terminator always fits. With size 5 and the text
// "abcdefg", n is 4, the buffer gets "abcd" and a terminator, and 4 is returned. Size 1 writes
// only the terminator.
int CopyText(std::u16string_view text, LPWSTR buffer, int size) noexcept {
    if (!buffer || size <= 0) return 0;
    const int n = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
    for (int i = 0; i < n; ++i) buffer[i] = text[static_cast<std::size_t>(i)];
    buffer[n] = 0;
    return n;
}

namespace {
// Uppercases ASCII a–z and the Latin-1 lowercase range 0xE0–0xFE by subtracting 32. It leaves
// 0xF7, which is not a letter, and every other code unit unchanged.
char16_t Fold(char16_t c) noexcept {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}
} // namespace

// Orders by folded code-unit value, not by language. "a_" against "aZ" gives 1, because '_' (0x5F)
// is above 'Z' (0x5A). When one text is a prefix of the other, the shorter sorts first, so "ab"
// comes before "abc".
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = Fold(a[i]);
        const char16_t y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool IsClass(HWND hwnd, std::u16string_view name) {
    WCHAR buffer[64];
    const int n = GetClassNameW(hwnd, buffer, 64);
    return n > 0 && CompareNoCase(std::u16string_view(buffer, static_cast<std::size_t>(n)), name) == 0;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) noexcept {
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// The added 48 rounds to the nearest pixel: at 120 DPI, 22 becomes (2640 + 48) / 96 = 28.
int Scale(int value96) noexcept {
    const int dpi = tlx::ui::ScreenDpi();
    return dpi == 96 ? value96 : (value96 * dpi + 48) / 96;
}

// The control's id goes in the low word of wParam and the code in the high word. The parent may
// destroy the control while handling the message, which is why callers test IsWindow afterwards.
LRESULT Command(HWND control, int code) noexcept {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(ControlId(control), code),
                        reinterpret_cast<LPARAM>(control));
}

RECT ClientRect(HWND hwnd) noexcept {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

int ControlId(HWND hwnd) noexcept { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID)); }

DWORD Style(HWND hwnd) noexcept { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// Moving the real cursor first makes GetCursorPos, read while the following message is handled,
// agree with the message's own coordinates.
void PointAt(HWND hwnd, POINT client) noexcept {
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    SetCursorPos(screen.x, screen.y);
}

void SendMouse(HWND hwnd, UINT msg, POINT client, WPARAM keys) noexcept {
    PointAt(hwnd, client);
    SendMessageW(hwnd, msg, keys, MAKELPARAM(client.x, client.y));
}

} // namespace tlx::ui::ctl

namespace tlx::ui::detail {

// Under the model lock, which the window system holds when it registers its own classes and
// calls this: one lock, taken in one order, whichever thread comes first.
void RegisterCommonControlClasses() {
    static bool registered = false;
    ModelGuard g(ModelLock());
    if (registered) return;
    // The flag is set before any class is registered. A throw from one of the calls below
    // therefore leaves later calls returning at once.
    registered = true;
    ctl::RegisterListControls();
    ctl::RegisterListView();
    ctl::RegisterRangeControls();
    ctl::RegisterTabControl();
    ctl::RegisterTooltips();
    ctl::RegisterMenuWindows();
    ctl::RegisterHelpWindows();
}

} // namespace tlx::ui::detail

extern "C" {

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) noexcept {
    // Only the structure's size is checked. The requested class flags are not read, and every
    // class of this part is registered.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    try {
        tlx::ui::detail::RegisterCommonControlClasses();
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

void InitCommonControls() noexcept {
    try {
        tlx::ui::detail::RegisterCommonControlClasses();
    } catch (...) {
    }
}

} // extern "C"
