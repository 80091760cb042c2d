// Tab controls ("SysTabControl32"): one row of tabs along the top; the display area below them is
// where the program puts the page of the selected tab (TCM_ADJUSTRECT).
//
// Geometry at 96 DPI: tabs are 21 pixels high, start 2 pixels from the left and are as wide as
// their text plus 12 pixels on each side (plus 20 for an image). The display area is the window
// less the tab row and 2 pixels below it, and 4 pixels on the left, right and bottom.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>

namespace tlx::ui::ctl {
namespace {

// One tab's stored fields. An image index below zero means no image, and TabRect then leaves out
// the image width.
struct TabItem {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
    DWORD state = 0;
};

// Per-window data of a tab control. Items are kept in display order, left to right. Both cur and
// focus are item indexes, with -1 for none. Every insert and delete shifts them so they stay on
// the same tab.
struct Tab {
    explicit Tab(HWND h) : hwnd(h) {}
    HWND hwnd;
    std::vector<TabItem> items;
    int cur = -1;
    int focus = -1;
    HIMAGELIST images = nullptr;
    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
};

// At 96 DPI this is 21 pixels.
int RowHeight() { return Scale(21); }

// Measures text in DEFAULT_GUI_FONT on a screen DC. If no DC is available, it guesses 7 scaled
// pixels per character, so a 5-character label counts as 35.
int TextWidth(std::u16string_view text) {
    HDC dc = GetDC(nullptr);
    if (!dc) return static_cast<int>(text.size()) * Scale(7);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
}

// Walks the tabs from the left, adding each width until it reaches index. For example, at 96 DPI a
// first tab with 30-pixel text gives {2,0,56,21}, and the next tab starts at x=56. An index out of
// range gives an empty rect.
RECT TabRect(const Tab& t, int index) {
    int x = Scale(2);
    for (int i = 0; i < t.Count(); ++i) {
        const TabItem& item = t.items[static_cast<std::size_t>(i)];
        const int w = TextWidth(item.text) + Scale(24) + (item.image >= 0 && t.images ? Scale(20) : 0);
        if (i == index) return RECT{x, 0, x + w, RowHeight()};
        x += w;
    }
    return RECT{0, 0, 0, 0};
}

// With larger FALSE, it turns a window rect into the display area. With larger TRUE, it turns a
// display area back into a window rect. At 96 DPI, window {0,0,200,100} becomes {4,23,196,96},
// because top is 21+2=23.
void Adjust(BOOL larger, RECT* r) {
    const int top = RowHeight() + Scale(2);
    const int side = Scale(4);
    if (larger) {
        r->left -= side;
        r->right += side;
        r->top -= top;
        r->bottom += side;
    } else {
        r->left += side;
        r->right -= side;
        r->top += top;
        r->bottom -= side;
    }
}

// A person chose tab i: the parent may refuse (TCN_SELCHANGING), then is told (TCN_SELCHANGE).
void UserSelect(Tab& t, int i) {
    // The handle is copied first so that it can be checked after the notification, without reading
    // t.
    HWND hwnd = t.hwnd;
    if (!t.Valid(i) || i == t.cur) return;
    NMHDR nm{};
    // A nonzero reply to TCN_SELCHANGING vetoes the change.
    if (SendNotify(hwnd, TCN_SELCHANGING, &nm)) return;
    // The parent's handler may have destroyed the window or deleted tabs, so both are checked
    // again before writing.
    if (!IsWindow(hwnd) || !t.Valid(i)) return;
    t.cur = i;
    t.focus = i;
    MarkChanged(hwnd);
    NMHDR done{};
    SendNotify(hwnd, TCN_SELCHANGE, &done);
}

void Fill(TabItem& item, const TCITEMW& in) {
    // Only the fields named in the mask change.
    if (in.mask & TCIF_TEXT) item.text = Text(in.pszText);
    if (in.mask & TCIF_IMAGE) item.image = in.iImage;
    if (in.mask & TCIF_PARAM) item.param = in.lParam;
    // Only bits in dwStateMask are replaced. For example, state 0b11 with mask 0b01 and dwState 0
    // gives 0b10.
    if (in.mask & TCIF_STATE) item.state = (item.state & ~in.dwStateMask) | (in.dwState & in.dwStateMask);
}

LRESULT TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // When Lifetime takes the message, WM_NCDESTROY ends with 0 and any other such message goes to
    // DefWindowProcW.
    if (Lifetime<Tab>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Tab* t = Data<Tab>(hwnd);
    if (!t) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // Going through intptr_t keeps a negative signed wParam negative, so the range checks below
    // reject it.
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case TCM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!in || index < 0) return -1;
        // An index past the end appends.
        const int at = std::min(index, t->Count());
        TabItem item;
        Fill(item, *in);
        t->items.insert(t->items.begin() + at, std::move(item));
        // The first tab inserted into an empty control becomes selected. Otherwise the selection
        // moves right when the insert lands at or before it. For tabs A,B,C with B selected (1),
        // inserting at 0 gives 2, which is still B.
        if (t->cur < 0) t->cur = 0;
        else if (t->cur >= at && t->Count() > 1) ++t->cur;
        if (t->focus >= at) ++t->focus;
        MarkChanged(hwnd);
        return at;
    }
    case TCM_SETITEMW: {
        const auto* in = reinterpret_cast<const TCITEMW*>(lParam);
        if (!in || !t->Valid(index)) return FALSE;
        Fill(t->items[static_cast<std::size_t>(index)], *in);
        MarkChanged(hwnd);
        return TRUE;
    }
    case TCM_GETITEMW: {
        auto* out = reinterpret_cast<TCITEMW*>(lParam);
        if (!out || !t->Valid(index)) return FALSE;
        const TabItem& item = t->items[static_cast<std::size_t>(index)];
        if (out->mask & TCIF_TEXT) CopyText(item.text, out->pszText, out->cchTextMax);
        if (out->mask & TCIF_IMAGE) out->iImage = item.image;
        if (out->mask & TCIF_PARAM) out->lParam = item.param;
        if (out->mask & TCIF_STATE) out->dwState = item.state & out->dwStateMask;
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (!t->Valid(index)) return FALSE;
        t->items.erase(t->items.begin() + index);
        // Deleting the selected tab leaves no selection. No notification is sent.
        if (t->cur == index) t->cur = -1;
        else if (t->cur > index) --t->cur;
        if (t->focus == index) t->focus = -1;
        else if (t->focus > index) --t->focus;
        MarkChanged(hwnd);
        return TRUE;
    case TCM_DELETEALLITEMS:
        t->items.clear();
        t->cur = t->focus = -1;
        MarkChanged(hwnd);
        return TRUE;
    case TCM_GETITEMCOUNT:
        return t->Count();
    case TCM_GETCURSEL:
        return t->cur;
    // Programmatic selection sends neither TCN_SELCHANGING nor TCN_SELCHANGE. It returns the old
    // index, -1 if there was none. An invalid index leaves everything unchanged.
    case TCM_SETCURSEL: {
        if (!t->Valid(index)) return -1;
        const int previous = t->cur;
        t->cur = index;
        t->focus = index;
        MarkChanged(hwnd);
        return previous;
    }
    case TCM_GETCURFOCUS:
        // With no focus index, it reports the selection.
        return t->focus >= 0 ? t->focus : t->cur;
    case TCM_SETCURFOCUS:
        if (t->Valid(index)) {
            t->focus = index;
            MarkChanged(hwnd);
        }
        return 0;
    case TCM_GETITEMRECT:
        if (!lParam || !t->Valid(index)) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = TabRect(*t, index);
        return TRUE;
    case TCM_ADJUSTRECT:
        if (lParam) Adjust(static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        return 0;
    case TCM_GETROWCOUNT:
        return 1;
    case TCM_SETIMAGELIST: {
        HIMAGELIST previous = t->images;
        t->images = reinterpret_cast<HIMAGELIST>(lParam);
        MarkChanged(hwnd);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TCM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(t->images);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
        // With neither focus nor selection, from is -1, so Right selects tab 0. Home and End on an
        // empty control reach UserSelect with an invalid index and do nothing.
        const int from = t->focus >= 0 ? t->focus : t->cur;
        if (wParam == VK_LEFT && from > 0) UserSelect(*t, from - 1);
        else if (wParam == VK_RIGHT && from + 1 < t->Count()) UserSelect(*t, from + 1);
        else if (wParam == VK_HOME) UserSelect(*t, 0);
        else if (wParam == VK_END) UserSelect(*t, t->Count() - 1);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (int i = 0; i < t->Count(); ++i) {
            const RECT r = TabRect(*t, i);
            // Rects are half-open, so a point on a tab's right edge belongs to the next tab.
            if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
                if (!(Style(hwnd) & TCS_FOCUSNEVER) && GetFocus() != hwnd) SetFocus(hwnd);
                // SetFocus runs focus handlers that may destroy the window.
                if (IsWindow(hwnd)) UserSelect(*t, i);
                break;
            }
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void DescribeTab(HWND hwnd, WindowState& s) {
    const Tab* t = Data<Tab>(hwnd);
    if (!t) return;
    s.items.clear();
    for (int i = 0; i < t->Count(); ++i) {
        Item item;
        item.text = Utf8(t->items[static_cast<std::size_t>(i)].text);
        // Items report no image while no image list is set.
        item.image = t->images ? t->items[static_cast<std::size_t>(i)].image : -1;
        item.selected = i == t->cur;
        s.items.push_back(std::move(item));
    }
    s.selection = t->cur;
    s.highlight = t->focus;
    if (t->images) s.images = ImageListIcons(t->images);
    RECT display = ClientRect(hwnd);
    Adjust(FALSE, &display);
    // The value is "left,top,width,height". At 96 DPI a 200x100 client area gives "4,23,192,73".
    s.properties.emplace_back("display", std::to_string(display.left) + "," + std::to_string(display.top) + "," +
                                             std::to_string(display.right - display.left) + "," +
                                             std::to_string(display.bottom - display.top));
}

InputResult TabInput(HWND hwnd, const Input& input) {
    Tab* t = Data<Tab>(hwnd);
    if (!t) return InputResult::Refused;
    if (input.action != Action::Select) return InputResult::Default;
    if (!t->Valid(input.index)) return InputResult::Refused;
    const RECT r = TabRect(*t, input.index);
    // The click goes to the tab's centre, for example (29,10) for {2,0,56,21}. It travels as real
    // mouse messages, so the same focus and veto path runs as for a person's click.
    const POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    SendMouse(hwnd, WM_LBUTTONDOWN, pt, MK_LBUTTON);
    if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
    return InputResult::Handled;
}

} // namespace

void RegisterTabControl() {
    // Binds the window procedure, the describer and the input handler to the one class name.
    RegisterControlClass(u"SysTabControl32", TabProc);
    SetClassDescriber(u"SysTabControl32", DescribeTab);
    SetClassInputHandler(u"SysTabControl32", TabInput);
}

} // namespace tlx::ui::ctl
