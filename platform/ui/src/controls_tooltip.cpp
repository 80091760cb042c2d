// Tooltips ("tooltips_class32"): a popup window that shows the text of one of its tools.
//
// A tool added with TTF_SUBCLASS has its window subclassed: when the pointer moves over it (the
// person hovers it) the tip shows below the pointer; when the pointer leaves it, or a button or
// key goes down on it, the tip hides. A tracking tool (TTF_TRACK) shows only while the program
// activates it (TTM_TRACKACTIVATE), at the point it gave (TTM_TRACKPOSITION), kept on the screen.
// The tip window's text is the text it shows; fronts read the colours, maximum width and tools
// from its description.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace tlx::ui::ctl {
namespace {

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::u16string text;
    bool callback = false;
    LPARAM lParam = 0;
    // With TTF_IDISHWND, uId holds the tool's window handle. Otherwise the tool is the rect inside
    // hwnd.
    HWND Window() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : hwnd; }
};

// Per-window data of a tooltip. current is an index into tools, so removing a tool must shift it.
struct Tooltip {
    explicit Tooltip(HWND h) : hwnd(h) {}
    HWND hwnd;
    std::vector<Tool> tools;
    bool active = true;
    // A value of 0 or less means no limit. TipSize then measures on one line up to 4096 pixels.
    int maxWidth = -1;
    COLORREF textColor = GetSysColor(COLOR_INFOTEXT);
    COLORREF bkColor = GetSysColor(COLOR_INFOBK);
    RECT margin{};
    // Indexed by the TTDT_ constants. Only TTM_SETDELAYTIME and TTM_GETDELAYTIME read or write
    // them; the show and hide paths in this file do not.
    int delays[4]{500, 100, 5000, 500};  // automatic, reshow, autopop, initial
    int current = -1;     // the tool shown, -1 = none
    bool tracking = false;
    POINT trackPos{};
};

// The smallest cbSize accepted when adding a tool. Sizes below the lpReserved offset are accepted
// but carry no lParam.
constexpr UINT kMinToolInfo = static_cast<UINT>(offsetof(TTTOOLINFOW, lParam));

// A tool is keyed by the (hwnd, uId) pair. The first match in add order is returned.
int FindTool(const Tooltip& tt, HWND hwnd, UINT_PTR id) {
    for (std::size_t i = 0; i < tt.tools.size(); ++i)
        if (tt.tools[i].hwnd == hwnd && tt.tools[i].id == id) return static_cast<int>(i);
    return -1;
}

int FindTool(const Tooltip& tt, const TTTOOLINFOW* ti) {
    if (!ti) return -1;
    return FindTool(tt, ti->hwnd, ti->uId);
}

// A callback tool's text is asked for with TTN_GETDISPINFOW. lpszText starts out pointing at the
// zeroed szText, so the handler may fill szText or point elsewhere. A tool with no hwnd, or a
// reply that is a resource id, gives empty text.
std::u16string ToolText(Tooltip& tt, const Tool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = tt.hwnd;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFOW;
    info.uFlags = tool.flags;
    info.lParam = tool.lParam;
    info.lpszText = info.szText;
    if (tool.hwnd) SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    if (!info.lpszText || IS_INTRESOURCE(info.lpszText)) return {};
    return std::u16string(info.lpszText);
}

// Measures in DEFAULT_GUI_FONT and wraps words only when a maximum width is set. Padding is
// Scale(4) plus the margins on each side, and Scale(2) plus the margins above and below. For text
// measuring 100x13 with no margins, Scale(4)=4 and Scale(2)=2, the tip is 108x17.
SIZE TipSize(const Tooltip& tt, const std::u16string& text) {
    HDC dc = GetDC(nullptr);
    RECT r{0, 0, tt.maxWidth > 0 ? tt.maxWidth : 4096, 0};
    if (dc) {
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
        if (tt.maxWidth > 0) format |= DT_WORDBREAK;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    } else {
        r.right = static_cast<LONG>(text.size()) * Scale(7);
        r.bottom = Scale(16);
    }
    const int padX = Scale(4) + tt.margin.left + tt.margin.right;
    const int padY = Scale(2) + tt.margin.top + tt.margin.bottom;
    return SIZE{r.right - r.left + 2 * padX, r.bottom - r.top + 2 * padY};
}

// Hiding also ends tracking, so any hide path stops a tracked tip.
void Hide(Tooltip& tt) {
    tt.current = -1;
    tt.tracking = false;
    ShowWindow(tt.hwnd, SW_HIDE);
    MarkChanged(tt.hwnd);
}

// Shows tool i at (x, y) on the screen, kept within the work area.
void ShowAt(Tooltip& tt, int i, POINT at) {
    const std::u16string text = ToolText(tt, tt.tools[static_cast<std::size_t>(i)]);
    // Empty text never shows a tip. It hides the tip only if this tool was the one shown.
    if (text.empty()) {
        if (tt.current == i) Hide(tt);
        return;
    }
    const SIZE size = TipSize(tt, text);
    // The screen size is the fallback if the work area cannot be read.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Keeps the whole tip inside the work area. With right edge 1920 and a tip 200 wide, x=1800
    // becomes 1720. The max() keeps a tip wider than the area at the left edge.
    at.x = std::clamp(at.x, work.left, std::max(work.left, work.right - size.cx));
    at.y = std::clamp(at.y, work.top, std::max(work.top, work.bottom - size.cy));
    tt.current = i;
    // The window text is set through DefWindowProcW because the tip's window text is what it
    // shows.
    DefWindowProcW(tt.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SetWindowPos(tt.hwnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    MarkChanged(tt.hwnd);
}

// The tool of window `hwnd` under a point of its client area.
int ToolAt(const Tooltip& tt, HWND hwnd, POINT client) {
    for (std::size_t i = 0; i < tt.tools.size(); ++i) {
        const Tool& tool = tt.tools[i];
        // Tracking tools are never found by the pointer, so hovering cannot show them.
        if (tool.flags & TTF_TRACK) continue;
        if (tool.flags & TTF_IDISHWND) {
            if (tool.Window() == hwnd) return static_cast<int>(i);
        } else if (tool.hwnd == hwnd && client.x >= tool.rect.left && client.x < tool.rect.right &&
                   client.y >= tool.rect.top && client.y < tool.rect.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool MayShow(const Tooltip& tt, HWND toolWindow) {
    if (!tt.active || !IsWindowEnabled(tt.hwnd)) return false;
    // Without TTS_ALWAYSTIP, a tip shows only while the tool's top-level window is in the
    // foreground.
    if (Style(tt.hwnd) & TTS_ALWAYSTIP) return true;
    HWND root = GetAncestor(toolWindow, GA_ROOT);
    return root && root == GetForegroundWindow();
}

// The pointer moved over a tool's window (subclassed or relayed).
void PointerMoved(Tooltip& tt, HWND hwnd, POINT client) {
    // While a tool is tracked, pointer movement neither shows nor hides anything.
    if (tt.tracking) return;
    const int i = ToolAt(tt, hwnd, client);
    if (i < 0 || !MayShow(tt, hwnd)) {
        // It hides only a tip that belongs to this window, so moves in other windows leave it
        // shown.
        if (tt.current >= 0 && tt.tools[static_cast<std::size_t>(tt.current)].Window() == hwnd) Hide(tt);
        return;
    }
    // An already-visible tip stays where it is and does not follow the pointer.
    if (i == tt.current && IsWindowVisible(tt.hwnd)) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    const Tool& tool = tt.tools[static_cast<std::size_t>(i)];
    POINT at{cursor.x, cursor.y + Scale(20)};
    if (tool.flags & TTF_CENTERTIP) {
        RECT r{};
        GetWindowRect(tool.Window(), &r);
        const SIZE size = TipSize(tt, ToolText(tt, tool));
        // A TTF_CENTERTIP tip is centred horizontally under the tool window's bottom edge instead
        // of going 20 scaled pixels below the pointer.
        at = POINT{(r.left + r.right - size.cx) / 2, r.bottom};
    }
    ShowAt(tt, i, at);
    // Asks for WM_MOUSELEAVE, which Relay turns into a hide.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&track);
}

void PointerLeft(Tooltip& tt, HWND hwnd) {
    if (tt.tracking || tt.current < 0) return;
    if (tt.tools[static_cast<std::size_t>(tt.current)].Window() == hwnd) Hide(tt);
}

Tooltip* TipOf(HWND hwnd) {
    WCHAR buffer[32];
    // The class name is checked before the data is read, because the handle kept as subclass
    // reference data may by now name a window of another class.
    const int n = GetClassNameW(hwnd, buffer, 32);
    if (n <= 0 || CompareNoCase(std::u16string_view(buffer, static_cast<std::size_t>(n)), u"tooltips_class32") != 0)
        return nullptr;
    return Data<Tooltip>(hwnd);
}

void Relay(Tooltip& tt, const MSG& m) {
    switch (m.message) {
    case WM_MOUSEMOVE:
        PointerMoved(tt, m.hwnd, POINT{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)});
        break;
    case WM_MOUSELEAVE:
    // A button or key going down hides the tip, just as leaving does.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        PointerLeft(tt, m.hwnd);
        break;
    default:
        break;
    }
}

// The subclass of a TTF_SUBCLASS tool's window; the tooltip is the reference data.
LRESULT ToolSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR ref) {
    HWND tip = reinterpret_cast<HWND>(ref);
    if (msg == WM_NCDESTROY) {
        // The subclass removes itself as its window goes away. Its id is the tooltip's handle, the
        // same id it was added with.
        RemoveWindowSubclass(hwnd, ToolSubclass, id);
        return DefSubclassProc(hwnd, msg, wParam, lParam);
    }
    if (IsWindow(tip)) {
        if (Tooltip* tt = TipOf(tip)) {
            MSG m{};
            m.hwnd = hwnd;
            m.message = msg;
            m.wParam = wParam;
            m.lParam = lParam;
            Relay(*tt, m);
        }
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// One subclass per window, keyed by the tooltip's handle, serves every TTF_SUBCLASS tool of that
// window. It is removed only when none of them remains, so callers must erase the tool first.
void Unsubclass(Tooltip& tt, HWND window) {
    if (!window || !IsWindow(window)) return;
    for (const Tool& t : tt.tools)
        if ((t.flags & TTF_SUBCLASS) && t.Window() == window) return;  // still a tool of ours
    RemoveWindowSubclass(window, ToolSubclass, reinterpret_cast<UINT_PTR>(tt.hwnd));
}

void SetToolText(Tool& tool, const TTTOOLINFOW& ti) {
    tool.hinst = ti.hinst;
    tool.callback = ti.lpszText == LPSTR_TEXTCALLBACKW;
    tool.text.clear();
    if (tool.callback || !ti.lpszText) return;
    // The text of a resource id is not kept, so such a tool shows nothing. Only hinst is kept.
    if (IS_INTRESOURCE(ti.lpszText)) return;  // string resources of a module are not kept here
    tool.text = ti.lpszText;
}

void CopyToolInfo(const Tool& tool, TTTOOLINFOW* out) {
    out->uFlags = tool.flags;
    out->hwnd = tool.hwnd;
    out->uId = tool.id;
    out->rect = tool.rect;
    out->hinst = tool.hinst;
    // lParam is written only when the caller's cbSize covers it.
    if (out->cbSize >= static_cast<UINT>(offsetof(TTTOOLINFOW, lpReserved))) out->lParam = tool.lParam;
    if (tool.callback) {
        out->lpszText = LPSTR_TEXTCALLBACKW;
    } else if (out->lpszText && out->lpszText != LPSTR_TEXTCALLBACKW) {
        // The caller's buffer is taken to hold 80 characters. A null buffer gets no text.
        CopyText(tool.text, out->lpszText, 80);
    }
}

void Refresh(Tooltip& tt) {
    if (tt.current < 0 || !IsWindowVisible(tt.hwnd)) return;
    RECT r{};
    GetWindowRect(tt.hwnd, &r);
    // Shows the current tool again with fresh text and size. A tracked tip goes to trackPos; any
    // other tip keeps its top-left corner.
    ShowAt(tt, tt.current, tt.tracking ? tt.trackPos : POINT{r.left, r.top});
}

LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<Tooltip>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Tooltip* tt = Data<Tooltip>(hwnd);
    if (!tt) return DefWindowProcW(hwnd, msg, wParam, lParam);
    auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
    switch (msg) {
    case WM_CREATE: {
        DWORD style = Style(hwnd);
        // A tooltip is always a hidden top-level popup, whatever style it was created with.
        style = (style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
        const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(ex));
        return 0;
    }
    case WM_DESTROY: {
        std::vector<HWND> windows;
        for (const Tool& t : tt->tools)
            if (t.flags & TTF_SUBCLASS) windows.push_back(t.Window());
        // Tools are cleared before unsubclassing, so Unsubclass finds no remaining tool and
        // removes each subclass.
        tt->tools.clear();
        for (HWND w : windows) Unsubclass(*tt, w);
        return 0;
    }
    case TTM_ADDTOOLW: {
        if (!ti || ti->cbSize < kMinToolInfo) return FALSE;
        // Adding a tool whose (hwnd, uId) is already present fails.
        if (FindTool(*tt, ti) >= 0) return FALSE;
        Tool tool;
        tool.flags = ti->uFlags;
        tool.hwnd = ti->hwnd;
        tool.id = ti->uId;
        tool.rect = ti->rect;
        if (ti->cbSize >= static_cast<UINT>(offsetof(TTTOOLINFOW, lpReserved))) tool.lParam = ti->lParam;
        SetToolText(tool, *ti);
        tt->tools.push_back(tool);
        if ((tool.flags & TTF_SUBCLASS) && tool.Window() && IsWindow(tool.Window()))
            SetWindowSubclass(tool.Window(), ToolSubclass, reinterpret_cast<UINT_PTR>(hwnd),
                              reinterpret_cast<DWORD_PTR>(hwnd));
        MarkChanged(hwnd);
        return TRUE;
    }
    case TTM_DELTOOLW: {
        const int i = FindTool(*tt, ti);
        if (i < 0) return 0;
        // When an earlier tool is removed, current moves down so it still names the same tool.
        if (tt->current == i) Hide(*tt);
        else if (tt->current > i) --tt->current;
        // The removed tool is copied before the erase, so its window is still known when
        // Unsubclass runs afterwards.
        const Tool removed = tt->tools[static_cast<std::size_t>(i)];
        tt->tools.erase(tt->tools.begin() + i);
        if (removed.flags & TTF_SUBCLASS) Unsubclass(*tt, removed.Window());
        MarkChanged(hwnd);
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        const int i = FindTool(*tt, ti);
        if (i < 0) return 0;
        SetToolText(tt->tools[static_cast<std::size_t>(i)], *ti);
        if (tt->current == i) Refresh(*tt);
        MarkChanged(hwnd);
        return 0;
    }
    case TTM_GETTEXTW: {
        const int i = FindTool(*tt, ti);
        if (i < 0 || !ti->lpszText) return 0;
        // wParam is the buffer size in characters. Zero means 80.
        const int size = wParam ? static_cast<int>(wParam) : 80;
        CopyText(ToolText(*tt, tt->tools[static_cast<std::size_t>(i)]), ti->lpszText, size);
        return 0;
    }
    case TTM_GETTOOLINFOW: {
        const int i = FindTool(*tt, ti);
        if (i < 0) return FALSE;
        CopyToolInfo(tt->tools[static_cast<std::size_t>(i)], ti);
        return TRUE;
    }
    case TTM_SETTOOLINFOW: {
        const int i = FindTool(*tt, ti);
        if (i < 0) return 0;
        Tool& tool = tt->tools[static_cast<std::size_t>(i)];
        // hwnd and uId are not changed, since they are the key FindTool searches by.
        tool.flags = ti->uFlags;
        tool.rect = ti->rect;
        if (ti->cbSize >= static_cast<UINT>(offsetof(TTTOOLINFOW, lpReserved))) tool.lParam = ti->lParam;
        SetToolText(tool, *ti);
        if (tt->current == i) Refresh(*tt);
        MarkChanged(hwnd);
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        const int i = FindTool(*tt, ti);
        if (i >= 0) tt->tools[static_cast<std::size_t>(i)].rect = ti->rect;
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(tt->tools.size());
    case TTM_ENUMTOOLSW: {
        // wParam is a zero-based index in add order.
        if (!ti || wParam >= tt->tools.size()) return FALSE;
        CopyToolInfo(tt->tools[wParam], ti);
        return TRUE;
    }
    case TTM_GETCURRENTTOOLW:
        if (tt->current < 0) return FALSE;
        if (ti) CopyToolInfo(tt->tools[static_cast<std::size_t>(tt->current)], ti);
        return TRUE;
    case TTM_HITTESTW:
        return FALSE;
    case TTM_SETMAXTIPWIDTH: {
        const int previous = tt->maxWidth;
        tt->maxWidth = static_cast<int>(lParam);
        Refresh(*tt);
        MarkChanged(hwnd);
        return previous;
    }
    case TTM_GETMAXTIPWIDTH:
        return tt->maxWidth;
    case TTM_SETTIPTEXTCOLOR:
        tt->textColor = static_cast<COLORREF>(wParam);
        MarkChanged(hwnd);
        return 0;
    case TTM_SETTIPBKCOLOR:
        tt->bkColor = static_cast<COLORREF>(wParam);
        MarkChanged(hwnd);
        return 0;
    case TTM_GETTIPTEXTCOLOR:
        return tt->textColor;
    case TTM_GETTIPBKCOLOR:
        return tt->bkColor;
    case TTM_SETMARGIN:
        if (lParam) tt->margin = *reinterpret_cast<const RECT*>(lParam);
        return 0;
    case TTM_GETMARGIN:
        if (lParam) *reinterpret_cast<RECT*>(lParam) = tt->margin;
        return 0;
    case TTM_SETDELAYTIME: {
        // The delay is the signed low word of lParam.
        const int value = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        if (wParam == TTDT_AUTOMATIC) {
            // For TTDT_AUTOMATIC a negative value means 500. The other delays follow from it:
            // d=400 gives initial 400, reshow 80 and autopop 4000. The other indexes store the
            // value as given, negative values included.
            const int d = value < 0 ? 500 : value;
            tt->delays[TTDT_AUTOMATIC] = d;
            tt->delays[TTDT_INITIAL] = d;
            tt->delays[TTDT_RESHOW] = d / 5;
            tt->delays[TTDT_AUTOPOP] = d * 10;
        } else if (wParam < 4) {
            tt->delays[wParam] = value;
        }
        return 0;
    }
    case TTM_GETDELAYTIME:
        return wParam < 4 ? tt->delays[wParam] : 0;
    case TTM_ACTIVATE:
        tt->active = wParam != 0;
        // Turning a tooltip off hides even a tracked tip.
        if (!tt->active) Hide(*tt);
        MarkChanged(hwnd);
        return 0;
    case TTM_TRACKACTIVATE: {
        const int i = FindTool(*tt, ti);
        if (!wParam) {
            // Deactivation hides the tip only when it is tracking and ti names no known tool or
            // the tool shown.
            if (tt->tracking && (i < 0 || i == tt->current)) Hide(*tt);
            return 0;
        }
        if (i < 0 || !(tt->tools[static_cast<std::size_t>(i)].flags & TTF_TRACK)) return 0;
        // tracking is set before ShowAt so that the shown tip is a tracked one. It is reset when
        // empty text kept the tool from becoming current.
        tt->tracking = true;
        ShowAt(*tt, i, tt->trackPos);
        if (tt->current != i) tt->tracking = false;
        return 0;
    }
    case TTM_TRACKPOSITION:
        // lParam packs signed screen x and y.
        tt->trackPos = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (tt->tracking && tt->current >= 0) ShowAt(*tt, tt->current, tt->trackPos);
        return 0;
    case TTM_POP:
        // A tracked tip does not pop.
        if (!tt->tracking) Hide(*tt);
        return 0;
    case TTM_POPUP: {
        if (tt->current < 0 && tt->tools.empty()) return 0;
        POINT cursor{};
        GetCursorPos(&cursor);
        // Shows the current tool, or else the first tool, 20 scaled pixels below the pointer.
        ShowAt(*tt, tt->current >= 0 ? tt->current : 0, POINT{cursor.x, cursor.y + Scale(20)});
        return 0;
    }
    case TTM_UPDATE:
        Refresh(*tt);
        return 0;
    case TTM_RELAYEVENT:
        if (lParam) Relay(*tt, *reinterpret_cast<const MSG*>(lParam));
        return 0;
    case TTM_WINDOWFROMPOINT:
        return reinterpret_cast<LRESULT>(WindowFromPoint(*reinterpret_cast<const POINT*>(lParam)));
    case WM_MOUSEACTIVATE:
        return 3;  // MA_NOACTIVATE
    case WM_NCHITTEST:
        // Mouse input passes through the tip to the windows beneath it.
        return HTTRANSPARENT;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

std::string Colour(COLORREF c) {
    char text[8];
    // Formats as "#RRGGBB". Seven characters plus the terminator fill the 8-byte buffer.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

void DescribeTooltip(HWND hwnd, WindowState& s) {
    const Tooltip* tt = Data<Tooltip>(hwnd);
    if (!tt) return;
    s.tipVisible = tt->current >= 0 && IsWindowVisible(hwnd);
    // Text is reported only while a tool is current and the window is visible, and tip repeats it.
    if (!s.tipVisible) s.text.clear();
    s.tip = s.text;
    s.properties.emplace_back("textColor", Colour(tt->textColor));
    s.properties.emplace_back("backColor", Colour(tt->bkColor));
    s.properties.emplace_back("maxWidth", std::to_string(tt->maxWidth));
    s.properties.emplace_back("tracking", tt->tracking ? "1" : "0");
    s.properties.emplace_back("active", tt->active ? "1" : "0");
    if (tt->current >= 0)
        s.properties.emplace_back("current", std::to_string(ToHandle(tt->tools[static_cast<std::size_t>(tt->current)].Window())));
    for (const Tool& tool : tt->tools)
        if ((tool.flags & TTF_IDISHWND) && !tool.callback)
            s.properties.emplace_back("tool:" + std::to_string(ToHandle(tool.Window())), Utf8(tool.text));
}

} // namespace

void RegisterTooltips() {
    RegisterControlClass(u"tooltips_class32", TooltipProc, CS_DBLCLKS | CS_SAVEBITS);
    SetClassDescriber(u"tooltips_class32", DescribeTooltip);
    SetClassInputHandler(u"tooltips_class32", [](HWND hwnd, const Input& input) {
        Tooltip* tt = Data<Tooltip>(hwnd);
        if (!tt) return InputResult::Refused;
        // A click hides a tip that is not tracking. Every other input is refused.
        if (input.action == Action::Click && !tt->tracking) {
            Hide(*tt);
            return InputResult::Handled;
        }
        return InputResult::Refused;
    });
}

} // namespace tlx::ui::ctl
