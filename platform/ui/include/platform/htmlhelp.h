// The compiled-help viewer of the platform layer. The help files themselves are not part of this
// system: a topic request is recorded and shown to the person as a small notice window naming the
// help file and the topic; a text pop-up is a window the front shows at its point until the next
// click or key.
#pragma once

#include "platform/winuser.h"

#include <string>
#include <vector>

extern "C" {

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_DISPLAY_TOC = 0x0001;
inline constexpr UINT HH_DISPLAY_INDEX = 0x0002;
inline constexpr UINT HH_DISPLAY_SEARCH = 0x0003;
inline constexpr UINT HH_DISPLAY_TEXT_POPUP = 0x000E;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

struct HH_POPUP {
    int cbStruct;
    HINSTANCE hinst;
    UINT idString;       // a string resource of hinst; 0 when pszText gives the text
    LPCWSTR pszText;
    POINT pt;            // top-left corner on the screen (the pop-up is centred on it horizontally)
    COLORREF clrForeground;  // -1 (CLR_DEFAULT-like): the system's
    COLORREF clrBackground;
    RECT rcMargins;      // -1 each: the default margins
    LPCWSTR pszFont;
};

// `file` is the help file's path, optionally followed by "::" and a topic path ("::/X.html") for
// HH_DISPLAY_TOPIC and HH_DISPLAY_TOC; `data` is the topic path for HH_DISPLAY_TOPIC when the file
// carries none, and the HH_POPUP for HH_DISPLAY_TEXT_POPUP (where `file` may be null). Returns the
// window that shows the request, null on failure (bad arguments).
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) noexcept;

} // extern "C"

namespace tlx::ui {

// A help request as the viewer received it, for tests and fronts.
struct HelpRequest {
    UINT command = 0;
    std::u16string file;   // the help file's path without the topic
    std::u16string topic;  // "/X.html" without the leading "::", empty when none
    std::u16string text;   // the pop-up's text
    POINT point{};
    HWND window = nullptr; // the notice or pop-up window
};

// Every request since the process started (or since ClearHelpRequests), oldest first.
std::vector<HelpRequest> HelpRequests();
void ClearHelpRequests();

} // namespace tlx::ui
