// The compiled-help viewer's stand-in. The help files are not part of this system: a topic request
// is recorded and shown as a small notice window ("HH Parent") naming the help file and the
// topic; a text pop-up ("hh_popup") is a popup window with the text at the point asked for (its
// top centre), which closes on the next click or key.
#include "platform/htmlhelp.h"

#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace tlx::ui::ctl {
namespace {

// helpMutex guards the request log behind Requests(). HtmlHelpW appends to it under the lock, and
// HelpRequests and ClearHelpRequests copy or clear it under the lock, so other threads only ever
// see whole entries.
std::mutex helpMutex;
// The static inside the function is built on first use. It holds every request that passed the
// argument checks, including HH_CLOSE_ALL and requests whose window failed to open; in those cases
// window is null.
std::vector<HelpRequest>& Requests() {
    static std::vector<HelpRequest> requests;
    return requests;
}

// Control id of the notice's message label. ShowNotice uses it to create the label and, when it
// reuses a notice, to find the label again with SetDlgItemTextW.
constexpr int kNoticeText = 100;

// Per-window data of a pop-up. The colours start as the system info-tip colours, ShowPopup may
// override them, and the class describer reports them as textColor and backColor.
struct Popup {
    explicit Popup(HWND h) : hwnd(h) {}
    HWND hwnd;
    COLORREF text = GetSysColor(COLOR_INFOTEXT);
    COLORREF back = GetSysColor(COLOR_INFOBK);
};

// Formats a colour as upper-case #RRGGBB; for example RGB(255, 0, 16) gives "#FF0010". Eight
// characters hold the seven digits and signs plus the terminator.
std::string Colour(COLORREF c) {
    char out[8];
    std::snprintf(out, sizeof out, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return out;
}

// Messages that Lifetime<Popup> claims go to the default procedure, except WM_NCDESTROY, which
// returns 0 at once.
LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<Popup>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
    // Any button press, key, or close request destroys the pop-up. This matches what the hh_popup
    // input handler does for Click, Key and Close.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    // Clicking the pop-up must not activate it, so activation stays with the window that asked for
    // help.
    case WM_MOUSEACTIVATE:
        return 3;  // MA_NOACTIVATE
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The Close button carries IDOK. Either IDOK or IDCANCEL closes the notice, and any other command
// is swallowed with 0.
LRESULT NoticeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// The help windows open now, by thread (popups close on the next input of their thread).
std::vector<HWND> OpenWindows(const char16_t* className) {
    // Collects the top-level windows of the calling thread whose class name matches, ignoring
    // case. Find travels through the LPARAM because the callback lambda cannot capture.
    std::vector<HWND> out;
    struct Find {
        const char16_t* name;
        std::vector<HWND>* out;
    } find{className, &out};
    EnumThreadWindows(GetCurrentThreadId(), [](HWND hwnd, LPARAM param) -> BOOL {
        auto* f = reinterpret_cast<Find*>(param);
        // A class name longer than the buffer comes back truncated and so never matches. Both
        // names looked for here are shorter than the buffer.
        WCHAR name[32];
        const int n = GetClassNameW(hwnd, name, 32);
        if (n > 0 && CompareNoCase(std::u16string_view(name, static_cast<std::size_t>(n)), f->name) == 0)
            f->out->push_back(hwnd);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&find));
    return out;
}

// Measures the text in the default GUI font, wrapped at Scale(320), then adds the margins plus 2.
// For example, text measuring 200x16 with margins of 8 gives a 218x34 window.
SIZE PopupSize(const std::u16string& text, const RECT& margins) {
    RECT r{0, 0, Scale(320), 0};
    HDC dc = GetDC(nullptr);
    if (dc) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        // Empty text is measured as one space, so the pop-up keeps one line's height.
        DrawTextW(dc, text.empty() ? u" " : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()), &r,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    } else {
        // Without a screen DC, the height falls back to Scale(16) and the width stays the full
        // Scale(320).
        r.bottom = Scale(16);
    }
    return SIZE{r.right - r.left + margins.left + margins.right + 2, r.bottom - r.top + margins.top + margins.bottom + 2};
}

HWND ShowPopup(HWND caller, const HH_POPUP& popup, HelpRequest& request) {
    // Only one pop-up exists at a time: any open on this thread are destroyed before the new one
    // is made.
    for (HWND open : OpenWindows(u"hh_popup")) DestroyWindow(open);
    std::u16string text = Text(popup.pszText);
    if (!popup.pszText && popup.idString) {
        // String resources are not part of this platform: an empty pop-up, as for a missing text.
        text.clear();
    }
    // Text and point are recorded before the window is created, so a failed creation still logs
    // what was asked.
    request.text = text;
    request.point = popup.pt;
    // A negative margin becomes Scale(8); zero and positive margins are kept as given.
    RECT margins{popup.rcMargins.left < 0 ? Scale(8) : popup.rcMargins.left,
                 popup.rcMargins.top < 0 ? Scale(8) : popup.rcMargins.top,
                 popup.rcMargins.right < 0 ? Scale(8) : popup.rcMargins.right,
                 popup.rcMargins.bottom < 0 ? Scale(8) : popup.rcMargins.bottom};
    const SIZE size = PopupSize(text, margins);
    // Starts from the whole screen, which SPI_GETWORKAREA replaces with the work area.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // pt is the pop-up's top centre, clamped into the work area. The max() keeps the upper bound
    // at or above the lower one, so std::clamp stays valid and a pop-up wider than the area is
    // pinned to the left edge. For example, pt.x=10 with width 200 on 0..1920 gives clamp(-90, 0,
    // 1720) = 0.
    const int x = std::clamp(static_cast<int>(popup.pt.x - size.cx / 2), static_cast<int>(work.left),
                             std::max(static_cast<int>(work.left), static_cast<int>(work.right - size.cx)));
    const int y = std::clamp(static_cast<int>(popup.pt.y), static_cast<int>(work.top),
                             std::max(static_cast<int>(work.top), static_cast<int>(work.bottom - size.cy)));
    // The owner is the caller's top-level window, not the control itself.
    HWND owner = caller ? GetAncestor(caller, GA_ROOT) : nullptr;
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"hh_popup", text.c_str(), WS_POPUP | WS_BORDER, x, y,
                                size.cx, size.cy, owner, nullptr, nullptr, nullptr);
    if (!hwnd) return nullptr;
    // A colour of 0xFFFFFFFF keeps the system colour; any other value replaces it.
    if (Popup* p = Data<Popup>(hwnd)) {
        if (popup.clrForeground != 0xFFFFFFFFu) p->text = popup.clrForeground;
        if (popup.clrBackground != 0xFFFFFFFFu) p->back = popup.clrBackground;
    }
    // SW_SHOWNA shows the pop-up without activating it, in line with WM_MOUSEACTIVATE.
    ShowWindow(hwnd, SW_SHOWNA);
    MarkChanged(hwnd);
    return hwnd;
}

HWND ShowNotice(HWND caller, HelpRequest& request) {
    // Only the last path component, after either kind of slash, names the file. For example,
    // "C:\docs\app.chm" with no topic gives "app.chm" and "(contents)".
    std::u16string name = request.file;
    const std::size_t cut = name.find_last_of(u"\\/");
    if (cut != std::u16string::npos) name = name.substr(cut + 1);
    const std::u16string message = u"The help file " + name + u" is not installed on this system.\r\nTopic: " +
                                   (request.topic.empty() ? std::u16string(u"(contents)") : request.topic);
    const std::u16string caption = u"Help - " + name;
    // An open notice on this thread is reused, with only its caption and label text changed, so
    // repeated requests never stack notices.
    std::vector<HWND> open = OpenWindows(u"HH Parent");
    HWND hwnd = open.empty() ? nullptr : open.front();
    if (!hwnd) {
        const int width = Scale(420);
        const int height = Scale(150);
        // Centred on the primary screen, and kept at 0 when the screen is smaller than the notice.
        const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
        const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
        HWND owner = caller ? GetAncestor(caller, GA_ROOT) : nullptr;
        hwnd = CreateWindowExW(0, u"HH Parent", caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width,
                               height, owner, nullptr, nullptr, nullptr);
        if (!hwnd) return nullptr;
        RECT rc{};
        GetClientRect(hwnd, &rc);
        // The label fills the client area inside Scale(12) margins, leaving the bottom strip for
        // the button, which sits Scale(36) above the bottom edge.
        CreateWindowExW(0, u"Static", message.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, Scale(12), Scale(12),
                        rc.right - Scale(24), rc.bottom - Scale(60), hwnd,
                        reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kNoticeText)), nullptr, nullptr);
        // Its id IDOK makes a press reach NoticeProc as WM_COMMAND, which destroys the notice.
        CreateWindowExW(0, u"Button", u"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        rc.right - Scale(92), rc.bottom - Scale(36), Scale(80), Scale(24), hwnd,
                        reinterpret_cast<HMENU>(static_cast<std::intptr_t>(IDOK)), nullptr, nullptr);
    } else {
        SetWindowTextW(hwnd, caption.c_str());
        SetDlgItemTextW(hwnd, kNoticeText, message.c_str());
    }
    // Unlike the pop-up, the notice is shown with SW_SHOW, which activates it.
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

} // namespace

void RegisterHelpWindows() {
    RegisterControlClass(u"hh_popup", PopupProc, CS_SAVEBITS);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = u"HH Parent";
    RegisterClassExW(&wc);
    // Reports a pop-up as a tip whose text and visibility are the window's own, plus its two
    // colours. Windows without Popup data are left as described.
    SetClassDescriber(u"hh_popup", [](HWND hwnd, WindowState& s) {
        const Popup* p = Data<Popup>(hwnd);
        if (!p) return;
        s.tip = s.text;
        s.tipVisible = s.visible;
        s.properties.emplace_back("textColor", Colour(p->text));
        s.properties.emplace_back("backColor", Colour(p->back));
    });
    // The next click or key anywhere on the thread closes the pop-up (pointing does not).
    AddInputObserver([](HWND hwnd, const Input& input) {
        // Runs on every action on the thread, before the target's class handler. Hover and Focus
        // leave pop-ups open, and actions aimed at a pop-up itself are left to its own handler
        // below.
        if (input.action == Action::Hover || input.action == Action::Focus) return;
        WCHAR name[16];
        if (GetClassNameW(hwnd, name, 16) > 0 && CompareNoCase(name, u"hh_popup") == 0) return;
        for (HWND open : OpenWindows(u"hh_popup")) DestroyWindow(open);
    });
    // Click, Key and Close destroy the pop-up. Every other action is refused, so Act reports
    // failure and posts nothing.
    SetClassInputHandler(u"hh_popup", [](HWND hwnd, const Input& input) {
        switch (input.action) {
        case Action::Click:
        case Action::Key:
        case Action::Close:
            DestroyWindow(hwnd);
            return InputResult::Handled;
        default:
            return InputResult::Refused;
        }
    });
}

// Closes the help pop-ups of the calling thread (the next click or key anywhere does that).
void CloseHelpPopups() {
    for (HWND open : OpenWindows(u"hh_popup")) DestroyWindow(open);
}

} // namespace tlx::ui::ctl

// C entry point. It registers the common classes first, and any exception becomes a null result
// because the function is noexcept.
extern "C" HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) noexcept {
    using namespace tlx::ui::ctl;
    try {
        tlx::ui::detail::RegisterCommonControlClasses();
        tlx::ui::HelpRequest request;
        request.command = command;
        std::u16string path = Text(file);
        // The path splits at the first "::"; for example, "app.chm::/intro.htm" gives file
        // "app.chm" and topic "/intro.htm".
        const std::size_t sep = path.find(u"::");
        if (sep != std::u16string::npos) {
            request.topic = path.substr(sep + 2);
            path.resize(sep);
        }
        request.file = path;
        HWND shown = nullptr;
        switch (command) {
        case HH_DISPLAY_TEXT_POPUP: {
            const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
            // Null data, or a cbStruct smaller than this build's HH_POPUP, fails with
            // ERROR_INVALID_PARAMETER and records nothing.
            if (!popup || popup->cbStruct < static_cast<int>(sizeof(HH_POPUP))) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            shown = ShowPopup(caller, *popup, request);
            break;
        }
        case HH_DISPLAY_TOPIC:
        case HH_DISPLAY_TOC:
        case HH_DISPLAY_INDEX:
        case HH_DISPLAY_SEARCH:
            // Topic, contents, index and search all need a file name, and all show the same
            // notice.
            if (path.empty()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            // A topic given in the path wins; data is read as a topic string only for
            // HH_DISPLAY_TOPIC.
            if (request.topic.empty() && command == HH_DISPLAY_TOPIC && data)
                request.topic = Text(reinterpret_cast<LPCWSTR>(data));
            shown = ShowNotice(caller, request);
            break;
        case HH_CLOSE_ALL:
            CloseHelpPopups();
            // Closes pop-ups and notices of the calling thread only; the request is still logged
            // with a null window.
            for (HWND open : OpenWindows(u"HH Parent")) DestroyWindow(open);
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        request.window = shown;
        {
            std::lock_guard lock(helpMutex);
            Requests().push_back(request);
        }
        return shown;
    } catch (...) {
        return nullptr;
    }
}

namespace tlx::ui {

// Returns a copy taken under the lock, so the caller can read it while other threads keep adding.
std::vector<HelpRequest> HelpRequests() {
    std::lock_guard lock(ctl::helpMutex);
    return ctl::Requests();
}

void ClearHelpRequests() {
    std::lock_guard lock(ctl::helpMutex);
    ctl::Requests().clear();
}

} // namespace tlx::ui
