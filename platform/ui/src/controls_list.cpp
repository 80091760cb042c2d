// List boxes, combo boxes (drop-down lists) and the combo box with icons.
//
// A combo box keeps its entries in a list window of class "ComboLBox", a popup owned by the
// combo's top-level window that is shown below (or above) the combo while the list is open. While
// it is open the list's own selection is the entry under the pointer; the combo's selection
// changes only when the person picks an entry. Picking one with the mouse tells the parent
// CBN_SELENDOK, CBN_CLOSEUP, then CBN_SELCHANGE; closing without a pick CBN_SELENDCANCEL and
// CBN_CLOSEUP.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>

namespace tlx::ui::ctl {
namespace {

// ---------------------------------------------------------------------------------------------
// List boxes.

struct LbItem {
    // Empty for a list without strings (owner-draw without LBS_HASSTRINGS), whose entries are
    // identified by data instead.
    std::u16string text;
    LPARAM data = 0;
    // Read for multiple-selection lists. Single-selection lists answer from cur, though SelectOnly
    // keeps this flag in step.
    bool selected = false;
};

struct ListBox {
    explicit ListBox(HWND h) : hwnd(h) {}
    HWND hwnd;
    std::vector<LbItem> items;
    int cur = -1;  // the selection of a single-selection list, the caret of a multiple one
    // Index of the first visible row. EnsureVisible clamps it to 0..Count-1, while scrolling
    // clamps it so the last page is full.
    int top = 0;
    // Computed once, at the DPI in effect when the record is made.
    int itemHeight = Scale(16);
    // Set by a person's toggle in a multiple list and shifted by insertions and deletions like
    // cur.
    int anchor = -1;
    HWND combo = nullptr;  // the combo box whose list this is
    bool pressed = false;  // the left button went down on an entry

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
};

// Multiple and extended selection are handled alike: each click toggles one entry.
bool Multiple(HWND hwnd) { return (Style(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Only owner-draw lists without LBS_HASSTRINGS lack strings. For them, the lParam of add and
// insert is stored as the entry's data.
bool HasStrings(DWORD style) {
    return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}

// Counts whole rows and never fewer than one: a 50-pixel client with 16-pixel rows gives 3.
int VisibleRows(const ListBox& lb) {
    const RECT rc = ClientRect(lb.hwnd);
    return std::max(1, static_cast<int>((rc.bottom - rc.top) / std::max(1, lb.itemHeight)));
}

// The combo is marked too, because its description is built from this list's entries.
void Changed(const ListBox& lb) {
    MarkChanged(lb.hwnd);
    if (lb.combo) MarkChanged(lb.combo);
}

// Scrolls as little as possible. With 5 rows, top 0 and index 7, top becomes 3; going back to
// index 1 sets top to 1. An invalid index changes nothing.
void EnsureVisible(ListBox& lb, int index) {
    if (!lb.Valid(index)) return;
    const int rows = VisibleRows(lb);
    if (index < lb.top) lb.top = index;
    else if (index >= lb.top + rows) lb.top = index - rows + 1;
    lb.top = std::clamp(lb.top, 0, std::max(0, lb.Count() - 1));
}

// Relative to the top row and spanning the full client width. Entries above top get negative y,
// and entries below the last visible row lie past the client.
RECT ItemRect(const ListBox& lb, int index) {
    const RECT rc = ClientRect(lb.hwnd);
    const LONG y = static_cast<LONG>((index - lb.top) * lb.itemHeight);
    return RECT{0, y, rc.right, y + lb.itemHeight};
}

POINT ItemCentre(const ListBox& lb, int index) {
    const RECT r = ItemRect(lb, index);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// *outside is set for points off the client or below the last entry. Those below clamp to the last
// entry; an empty list gives 0 with *outside set. A point above the client gives top - 1 (at least
// 0). With 16-pixel rows and top 2, y = 40 gives entry 4.
int ItemFromPoint(const ListBox& lb, POINT pt, bool* outside) {
    const RECT rc = ClientRect(lb.hwnd);
    *outside = pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom;
    int index = lb.top + (pt.y >= 0 ? static_cast<int>(pt.y) / std::max(1, lb.itemHeight) : -1);
    if (index < 0) index = 0;
    if (index >= lb.Count()) {
        *outside = true;
        index = std::max(0, lb.Count() - 1);
    }
    return index;
}

// An out-of-range index appends. The caret and anchor move with the entries they mark: with cur 3,
// inserting at 2 makes cur 4. Returns where the entry actually went.
int InsertAt(ListBox& lb, int index, std::u16string text, LPARAM data) {
    if (index < 0 || index > lb.Count()) index = lb.Count();
    LbItem item;
    item.text = std::move(text);
    item.data = data;
    lb.items.insert(lb.items.begin() + index, std::move(item));
    if (lb.cur >= index) ++lb.cur;
    if (lb.anchor >= index) ++lb.anchor;
    Changed(lb);
    return index;
}

// Places the text after every entry that compares equal or lower, so equal texts keep their order
// of insertion. Inserting "b" into "a", "B", "c" gives index 2.
int SortedIndex(const ListBox& lb, std::u16string_view text) {
    int i = 0;
    while (i < lb.Count() && CompareNoCase(lb.items[static_cast<std::size_t>(i)].text, text) <= 0) ++i;
    return i;
}

// Searches from the entry after start and wraps round once, so each entry is tried once. With 4
// entries and start 2, the order is 3, 0, 1, 2. Start -1 or any out-of-range value searches from
// 0.
int Find(const ListBox& lb, int start, std::u16string_view text, bool exact) {
    const int n = lb.Count();
    if (n == 0) return static_cast<int>(LB_ERR);
    const int first = (start < -1 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::u16string& t = lb.items[static_cast<std::size_t>(i)].text;
        if (exact ? CompareNoCase(t, text) == 0 : StartsWithNoCase(t, text)) return i;
    }
    return static_cast<int>(LB_ERR);
}

// Clears every flag first, so an invalid index leaves nothing selected and cur at -1. Sends no
// notification.
void SelectOnly(ListBox& lb, int index) {
    for (auto& it : lb.items) it.selected = false;
    if (lb.Valid(index)) lb.items[static_cast<std::size_t>(index)].selected = true;
    lb.cur = lb.Valid(index) ? index : -1;
    Changed(lb);
}

std::u16string ItemTextFromParam(HWND hwnd, LPARAM lParam) {
    if (!HasStrings(Style(hwnd))) return {};
    return Text(reinterpret_cast<LPCWSTR>(lParam));
}

LPARAM ItemDataFromParam(HWND hwnd, LPARAM lParam) {
    return HasStrings(Style(hwnd)) ? 0 : lParam;
}

// A person's change of the selection of a plain list box: LBN_SELCHANGE when it notifies.
void UserSelect(ListBox& lb, int index) {
    const bool multiple = Multiple(lb.hwnd);
    bool changed = false;
    if (multiple) {
        if (!lb.Valid(index)) return;
        auto& item = lb.items[static_cast<std::size_t>(index)];
        item.selected = !item.selected;
        lb.cur = index;
        lb.anchor = index;
        changed = true;
        Changed(lb);
    } else {
        changed = lb.cur != index;
        SelectOnly(lb, index);
    }
    EnsureVisible(lb, index);
    if (changed && (Style(lb.hwnd) & LBS_NOTIFY)) Command(lb.hwnd, LBN_SELCHANGE);
}

// ---------------------------------------------------------------------------------------------
// Combo boxes.

struct Combo {
    explicit Combo(HWND h) : hwnd(h) {}
    HWND hwnd;
    // Created in WM_CREATE and destroyed in WM_DESTROY.
    HWND list = nullptr;
    // The committed selection. While the list is open, the list's own cur is the highlighted entry
    // and may differ.
    int sel = -1;
    bool dropped = false;
    // 0 means the list is as wide as the combo.
    int droppedWidth = 0;
    int droppedHeight = 0;  // the height the template or the program gave: field plus list
    // The combo window's height is held to this value; any other requested height is kept as
    // droppedHeight.
    int fieldHeight = Scale(22);
    // Only stored and reported back through CB_GETEXTENDEDUI.
    bool extendedUI = false;
    // True while FitField resizes the window, so WM_WINDOWPOSCHANGING does not take that height as
    // a new dropped height.
    bool sizing = false;
};

ListBox* ListOf(const Combo& c) { return c.list ? Data<ListBox>(c.list) : nullptr; }

std::u16string SelectedText(const Combo& c) {
    const ListBox* lb = ListOf(c);
    if (!lb || !lb->Valid(c.sel)) return {};
    return lb->items[static_cast<std::size_t>(c.sel)].text;
}

// Goes to DefWindowProcW directly. The combo's own WM_SETTEXT handler looks the text up in the
// list and selects it, which would call back into SetSelection.
void ShowSelectionText(Combo& c) {
    const std::u16string text = SelectedText(c);
    DefWindowProcW(c.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    MarkChanged(c.hwnd);
}

// The combo's selection set (program or person); the list follows.
bool SetSelection(Combo& c, int index) {
    ListBox* lb = ListOf(c);
    if (!lb) return false;
    const bool valid = lb->Valid(index);
    c.sel = valid ? index : -1;
    SelectOnly(*lb, c.sel);
    EnsureVisible(*lb, c.sel);
    ShowSelectionText(c);
    return valid;
}

// Returns screen coordinates. The room below the field is the dropped height minus the field and a
// 2-pixel border; rows are as many as fit, but no more than the entries and at least one. With
// droppedHeight 200, a 22-pixel field and 16-pixel rows, room is 176 and 11 rows fit, so 5 entries
// give a list 82 pixels high.
RECT DroppedListRect(const Combo& c) {
    RECT combo{};
    GetWindowRect(c.hwnd, &combo);
    const ListBox* lb = ListOf(c);
    const int count = lb ? lb->Count() : 0;
    const int itemHeight = lb ? lb->itemHeight : Scale(16);
    const int room = std::max(itemHeight, c.droppedHeight - (combo.bottom - combo.top) - 2);
    const int rows = std::max(1, std::min(std::max(count, 1), room / std::max(1, itemHeight)));
    const int width = std::max(static_cast<int>(combo.right - combo.left), c.droppedWidth);
    const int height = rows * itemHeight + 2;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    LONG top = combo.bottom;
    // A list that does not fit below but fits above opens above. When it fits neither way it stays
    // below.
    if (top + height > work.bottom && combo.top - height >= work.top) top = combo.top - height;
    return RECT{combo.left, top, combo.left + width, top + height};
}

// CBN_DROPDOWN goes out first, and the parent may destroy the combo in answer. The list's
// highlight is then reset to the committed selection before showing. SWP_NOACTIVATE leaves
// activation and focus where they are.
void OpenList(Combo& c, bool notify) {
    if (c.dropped || !c.list) return;
    if (notify) {
        Command(c.hwnd, CBN_DROPDOWN);
        if (!IsWindow(c.hwnd)) return;
    }
    ListBox* lb = ListOf(c);
    if (!lb) return;
    SelectOnly(*lb, c.sel);
    const RECT r = DroppedListRect(c);
    SetWindowPos(c.list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    EnsureVisible(*lb, c.sel);
    c.dropped = true;
    MarkChanged(c.hwnd);
    Changed(*lb);
}

// Ok leaves the list as it is. Cancel and Quiet reset the list's highlight to the committed
// selection. Quiet sends no notifications.
enum class CloseHow { Cancel, Ok, Quiet };

// dropped is cleared before any notification, so a handler that closes the list again returns at
// once. Closing with Ok does not copy the list's highlight into sel; Pick sets sel first.
void CloseList(Combo& c, CloseHow how) {
    if (!c.dropped) return;
    c.dropped = false;
    if (ListBox* lb = ListOf(c); lb && how != CloseHow::Ok) SelectOnly(*lb, c.sel);
    if (how != CloseHow::Quiet) {
        Command(c.hwnd, how == CloseHow::Ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
        if (!IsWindow(c.hwnd)) return;
    }
    ShowWindow(c.list, SW_HIDE);
    MarkChanged(c.hwnd);
    if (how != CloseHow::Quiet) Command(c.hwnd, CBN_CLOSEUP);
}

// The person picked an entry of the open list.
void Pick(Combo& c, int index) {
    SetSelection(c, index);
    CloseList(c, CloseHow::Ok);
    if (IsWindow(c.hwnd)) Command(c.hwnd, CBN_SELCHANGE);
}

// The person moved the selection with the keyboard (list open or not).
void KeySelect(Combo& c, int index) {
    const ListBox* lb = ListOf(c);
    if (!lb || lb->Count() == 0) return;
    index = std::clamp(index, 0, lb->Count() - 1);
    if (index == c.sel) return;
    SetSelection(c, index);
    Command(c.hwnd, CBN_SELCHANGE);
}

// Null unless the window's class is ComboBox, so a stale or reused handle is not read as a Combo.
Combo* ComboOf(HWND hwnd) { return IsClass(hwnd, u"ComboBox") ? Data<Combo>(hwnd) : nullptr; }

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The list box procedure: messages of plain list boxes and of the list of a combo box.
LRESULT ListBoxMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListBox* lb = Data<ListBox>(hwnd);
    if (!lb) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const bool multiple = Multiple(hwnd);
    const int count = lb->Count();
    // wParam is read as signed, so a -1 passed as WPARAM reads back as -1.
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // ComboProc creates its list with its own handle as the creation parameter.
        if (Style(hwnd) & LBS_COMBOBOX) lb->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
        return 0;
    }
    case LB_ADDSTRING: {
        std::u16string text = ItemTextFromParam(hwnd, lParam);
        // Only lists with strings can sort; the others append.
        const int at = (Style(hwnd) & LBS_SORT) && HasStrings(Style(hwnd)) ? SortedIndex(*lb, text) : count;
        return InsertAt(*lb, at, std::move(text), ItemDataFromParam(hwnd, lParam));
    }
    case LB_INSERTSTRING:
        // -1 and count both append.
        if (index < -1 || index > count) return LB_ERR;
        return InsertAt(*lb, index, ItemTextFromParam(hwnd, lParam), ItemDataFromParam(hwnd, lParam));
    case LB_DELETESTRING:
        if (!lb->Valid(index)) return LB_ERR;
        lb->items.erase(lb->items.begin() + index);
        // When the caret's entry is deleted, a multiple list moves the caret to the entry now at
        // that place, or the last one; a single list drops its selection. With 5 entries and cur 4
        // deleted, cur becomes 3; deleting the only entry gives -1.
        if (lb->cur == index) lb->cur = multiple ? std::min(index, lb->Count() - 1) : -1;
        else if (lb->cur > index) --lb->cur;
        if (lb->anchor >= index) lb->anchor = std::max(-1, lb->anchor - 1);
        lb->top = std::clamp(lb->top, 0, std::max(0, lb->Count() - 1));
        Changed(*lb);
        return lb->Count();
    case LB_RESETCONTENT:
        lb->items.clear();
        lb->cur = -1;
        lb->anchor = -1;
        lb->top = 0;
        Changed(*lb);
        return LB_OKAY;
    case LB_INITSTORAGE:
        // Reports the new capacity rather than a status.
        lb->items.reserve(lb->items.size() + wParam);
        return static_cast<LRESULT>(lb->items.capacity());
    case LB_GETCOUNT:
        return count;
    case LB_SETCURSEL:
        // A single-selection list only. Index -1 clears the selection and still returns LB_ERR.
        if (multiple) return LB_ERR;
        SelectOnly(*lb, index);
        EnsureVisible(*lb, index);
        return lb->Valid(index) ? index : LB_ERR;
    case LB_GETCURSEL:
        return lb->cur >= 0 ? lb->cur : LB_ERR;
    case LB_GETTEXT:
        if (!lb->Valid(index)) return LB_ERR;
        // A list without strings copies the entry's data value into the buffer.
        if (!HasStrings(Style(hwnd))) {
            if (lParam) *reinterpret_cast<LPARAM*>(lParam) = lb->items[static_cast<std::size_t>(index)].data;
            return static_cast<LRESULT>(sizeof(LPARAM));
        }
        // No length is passed. The buffer must hold LB_GETTEXTLEN + 1 characters.
        if (lParam) {
            const std::u16string& t = lb->items[static_cast<std::size_t>(index)].text;
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            std::copy(t.begin(), t.end(), out);
            out[t.size()] = 0;
        }
        return static_cast<LRESULT>(lb->items[static_cast<std::size_t>(index)].text.size());
    case LB_GETTEXTLEN:
        if (!lb->Valid(index)) return LB_ERR;
        return HasStrings(Style(hwnd)) ? static_cast<LRESULT>(lb->items[static_cast<std::size_t>(index)].text.size())
                                       : static_cast<LRESULT>(sizeof(LPARAM));
    case LB_SETITEMDATA:
        if (!lb->Valid(index)) return LB_ERR;
        lb->items[static_cast<std::size_t>(index)].data = lParam;
        return LB_OKAY;
    case LB_GETITEMDATA:
        if (!lb->Valid(index)) return LB_ERR;
        return lb->items[static_cast<std::size_t>(index)].data;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
        // A list without strings matches entries by data value and searches from entry 0 whatever
        // start says.
        if (!HasStrings(Style(hwnd))) {
            for (int i = 0; i < count; ++i)
                if (lb->items[static_cast<std::size_t>(i)].data == lParam) return i;
            return LB_ERR;
        }
        return Find(*lb, index, Text(reinterpret_cast<LPCWSTR>(lParam)), msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
        const int found = Find(*lb, index, Text(reinterpret_cast<LPCWSTR>(lParam)), false);
        if (found < 0) return LB_ERR;
        // A multiple list is refused even when the text is found.
        if (multiple) return LB_ERR;
        SelectOnly(*lb, found);
        EnsureVisible(*lb, found);
        return found;
    }
    case LB_GETTOPINDEX:
        return lb->top;
    case LB_SETTOPINDEX:
        // On an empty list any index is taken; a negative one becomes 0. top is not clamped to the
        // last page here.
        if (count > 0 && !lb->Valid(index)) return LB_ERR;
        lb->top = std::max(0, index);
        Changed(*lb);
        return LB_OKAY;
    case LB_GETITEMRECT:
        // On an empty list any non-negative index gets a row rectangle relative to top.
        if (index < 0 || (count > 0 && index >= count) || !lParam) return LB_ERR;
        *reinterpret_cast<RECT*>(lParam) = ItemRect(*lb, index);
        return 1;
    case LB_GETITEMHEIGHT:
        return lb->itemHeight;
    case LB_SETITEMHEIGHT: {
        // The height is in the low word of lParam and must be 1–255. wParam is not read, since
        // every row has the same height.
        const int h = LOWORD(static_cast<std::uintptr_t>(lParam));
        if (h <= 0 || h > 255) return LB_ERR;
        lb->itemHeight = h;
        Changed(*lb);
        return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int i = ItemFromPoint(*lb, pt, &outside);
        // The low word holds the entry; the high word is 1 when the point is off the entries.
        return MAKELRESULT(i, outside ? 1 : 0);
    }
    case LB_SETSEL: {
        if (!multiple) return LB_ERR;
        // lParam -1 sets every entry and leaves the caret alone. A single entry also becomes the
        // caret.
        const int which = static_cast<int>(lParam);
        if (which == -1) {
            for (auto& it : lb->items) it.selected = wParam != 0;
        } else {
            if (!lb->Valid(which)) return LB_ERR;
            lb->items[static_cast<std::size_t>(which)].selected = wParam != 0;
            lb->cur = which;
        }
        Changed(*lb);
        return LB_OKAY;
    }
    case LB_GETSEL:
        if (!lb->Valid(index)) return LB_ERR;
        return multiple ? (lb->items[static_cast<std::size_t>(index)].selected ? 1 : 0) : (lb->cur == index ? 1 : 0);
    case LB_GETSELCOUNT: {
        if (!multiple) return LB_ERR;
        return std::count_if(lb->items.begin(), lb->items.end(), [](const LbItem& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
        if (!multiple) return LB_ERR;
        // wParam is the capacity of the int buffer. At most that many indices are written, in
        // ascending order.
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        for (int i = 0; i < count && n < index; ++i)
            if (lb->items[static_cast<std::size_t>(i)].selected) out[n++] = i;
        return n;
    }
    case LB_SETCARETINDEX:
        if (!lb->Valid(index)) return LB_ERR;
        lb->cur = index;
        EnsureVisible(*lb, index);
        Changed(*lb);
        return LB_OKAY;
    case LB_GETCARETINDEX:
        // Reports entry 0 when there is no caret.
        return lb->cur >= 0 ? lb->cur : 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    // After the move, top is clamped so that the last page is full: with 20 entries and 5 rows,
    // SB_BOTTOM sets top 15. Thumb codes take the position from the high word. Scrolling sends no
    // notification.
    case WM_VSCROLL: {
        const int rows = VisibleRows(*lb);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: lb->top -= 1; break;
        case SB_LINEDOWN: lb->top += 1; break;
        case SB_PAGEUP: lb->top -= rows; break;
        case SB_PAGEDOWN: lb->top += rows; break;
        case SB_TOP: lb->top = 0; break;
        case SB_BOTTOM: lb->top = count - rows; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: lb->top = HIWORD(wParam); break;
        default: break;
        }
        lb->top = std::clamp(lb->top, 0, std::max(0, count - rows));
        Changed(*lb);
        return 0;
    }
    case WM_KEYDOWN: {
        if (lb->combo) return 0;  // the combo box has the keyboard
        int next = lb->cur;
        const int rows = VisibleRows(*lb);
        switch (wParam) {
        // With no caret (-1), Down asks for entry 0 and Up for -1, which the clamp turns into 0.
        case VK_UP: next = lb->cur - 1; break;
        case VK_DOWN: next = lb->cur + 1; break;
        case VK_HOME: next = 0; break;
        case VK_END: next = count - 1; break;
        // Page keys move one row less than a page so the edge row stays visible: with 5 rows, cur
        // 10 and Page Down, cur becomes 14.
        case VK_PRIOR: next = lb->cur - rows + 1; break;
        case VK_NEXT: next = lb->cur + rows - 1; break;
        case VK_SPACE:
            if (multiple && lb->Valid(lb->cur)) UserSelect(*lb, lb->cur);
            return 0;
        default: return 0;
        }
        if (count == 0) return 0;
        next = std::clamp(next, 0, count - 1);
        // In a multiple list, arrows and page keys move only the caret; Space toggles the caret's
        // entry.
        if (multiple) {
            lb->cur = next;
            EnsureVisible(*lb, next);
            Changed(*lb);
        } else {
            UserSelect(*lb, next);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        // In an open combo list the entry under the pointer becomes the highlight; moving off the
        // entries keeps the last one.
        if (lb->combo && count > 0) {
            bool outside = false;
            const int i = ItemFromPoint(*lb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
            if (!outside && i != lb->cur) SelectOnly(*lb, i);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        bool outside = false;
        const int i = ItemFromPoint(*lb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // pressed records whether the button went down on an entry. A release that began elsewhere
        // (on the combo field, say) then closes an open combo list without a pick.
        lb->pressed = !outside && count > 0;
        if (lb->combo) {
            // In a combo list the press only highlights; the pick happens on release.
            if (lb->pressed) SelectOnly(*lb, i);
            return 0;
        }
        // A plain list takes focus before the selection changes, so LBN_SETFOCUS comes before
        // LBN_SELCHANGE.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        if (lb->pressed) UserSelect(*lb, i);
        return 0;
    }
    case WM_LBUTTONUP: {
        bool outside = false;
        const int i = ItemFromPoint(*lb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        const bool pressed = lb->pressed;
        lb->pressed = false;
        if (lb->combo) {
            if (Combo* c = ComboOf(lb->combo)) {
                // A release on an entry after a press on one picks it. Any other release cancels.
                if (pressed && !outside) Pick(*c, i);
                else CloseList(*c, CloseHow::Cancel);
            }
        }
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        bool outside = false;
        const int i = ItemFromPoint(*lb, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // The click before a double-click made the entry current, so LBN_DBLCLK is sent only when
        // the entry under the pointer is the current one.
        if (!lb->combo && !outside && count > 0 && i == lb->cur && (Style(hwnd) & LBS_NOTIFY))
            Command(hwnd, LBN_DBLCLK);
        return 0;
    }
    case WM_SETFOCUS:
        if (!lb->combo && (Style(hwnd) & LBS_NOTIFY)) Command(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (!lb->combo && (Style(hwnd) & LBS_NOTIFY)) Command(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_MOUSEACTIVATE:
        // A combo list never activates, so its owner keeps activation and the combo keeps the
        // keyboard.
        return lb->combo ? 3 /* MA_NOACTIVATE */ : DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Fits a combo box's window to its selection field; the height given is the dropped height.
void FitField(Combo& c, int height) {
    c.droppedHeight = height;
    RECT r{};
    GetWindowRect(c.hwnd, &r);
    // A window already at field height is left as it is.
    if (r.bottom - r.top == c.fieldHeight) return;
    c.sizing = true;
    SetWindowPos(c.hwnd, nullptr, 0, 0, r.right - r.left, c.fieldHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    c.sizing = false;
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The record is made before anything else of the window is handled and freed last; WM_NCCREATE
    // still reaches DefWindowProcW.
    if (Lifetime<Combo>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Combo* c = Data<Combo>(hwnd);
    if (!c) return DefWindowProcW(hwnd, msg, wParam, lParam);
    ListBox* lb = ListOf(*c);
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const DWORD style = static_cast<DWORD>(cs->style);
        // The list gets the combo's sorting, string and owner-draw style, so LB_ADDSTRING sorts
        // and stores as the combo asked.
        DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_COMBOBOX | LBS_NOTIFY;
        if (style & CBS_SORT) listStyle |= LBS_SORT;
        if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
        if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
        if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
        // The combo's handle is both the list's parent argument and its creation parameter, which
        // the list's WM_CREATE stores as lb->combo. The list starts one row high; OpenList sizes
        // it. Returning -1 fails the combo's creation.
        c->list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ComboLBox", nullptr, listStyle, 0, 0,
                                  cs->cx, Scale(16), hwnd, nullptr, cs->hInstance, hwnd);
        if (!c->list) return -1;
        // The creation height is the dropped height, field plus list; the window itself shrinks to
        // the field.
        FitField(*c, cs->cy);
        return 0;
    }
    case WM_DESTROY:
        // The list is a popup, not a child, so it is destroyed here explicitly.
        if (c->list && IsWindow(c->list)) DestroyWindow(c->list);
        c->list = nullptr;
        return 0;
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        // A resize from outside keeps the field height and takes the asked height as the dropped
        // height. MoveWindow to 200 pixels high leaves a 22-pixel window with droppedHeight 200.
        if (!c->sizing && wp && !(wp->flags & SWP_NOSIZE) && wp->cy != c->fieldHeight) {
            c->droppedHeight = wp->cy;
            wp->cy = c->fieldHeight;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_SIZE:
    case WM_MOVE:
        // An open list is moved with the combo so it stays attached below or above it.
        if (c->dropped && c->list) {
            const RECT r = DroppedListRect(*c);
            SetWindowPos(c->list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (!c->list) return CB_ERR;
        const LRESULT at = SendMessageW(c->list, msg == CB_ADDSTRING ? LB_ADDSTRING : LB_INSERTSTRING, wParam, lParam);
        // The list shifts its own caret, but the combo's selection is tracked apart from it.
        // Inserting at or before sel moves sel so the same entry stays selected: sel 2 and an
        // insert at 1 make sel 3.
        if (at >= 0 && c->sel >= at) ++c->sel;
        MarkChanged(hwnd);
        return at;
    }
    case CB_DELETESTRING: {
        if (!lb || !lb->Valid(index)) return CB_ERR;
        const LRESULT left = SendMessageW(c->list, LB_DELETESTRING, wParam, 0);
        // Deleting the selected entry clears the selection. SetSelection then brings the list and
        // the shown text back in line.
        if (c->sel == index) c->sel = -1;
        else if (c->sel > index) --c->sel;
        SetSelection(*c, c->sel);
        return left;
    }
    case CB_RESETCONTENT:
        if (c->list) SendMessageW(c->list, LB_RESETCONTENT, 0, 0);
        c->sel = -1;
        ShowSelectionText(*c);
        return CB_OKAY;
    case CB_INITSTORAGE:
        return c->list ? SendMessageW(c->list, LB_INITSTORAGE, wParam, lParam) : CB_ERRSPACE;
    case CB_GETCOUNT:
        return lb ? lb->Count() : 0;
    case CB_GETCURSEL:
        return c->sel;
    case CB_SETCURSEL:
        // Index -1 clears the selection and returns CB_ERR. No CBN_SELCHANGE is sent.
        return SetSelection(*c, index) ? index : CB_ERR;
    case CB_GETLBTEXT:
        return c->list ? SendMessageW(c->list, LB_GETTEXT, wParam, lParam) : CB_ERR;
    case CB_GETLBTEXTLEN:
        return c->list ? SendMessageW(c->list, LB_GETTEXTLEN, wParam, lParam) : CB_ERR;
    case CB_SETITEMDATA:
        return c->list ? SendMessageW(c->list, LB_SETITEMDATA, wParam, lParam) : CB_ERR;
    case CB_GETITEMDATA:
        return c->list ? SendMessageW(c->list, LB_GETITEMDATA, wParam, lParam) : CB_ERR;
    case CB_FINDSTRING:
        return c->list ? SendMessageW(c->list, LB_FINDSTRING, wParam, lParam) : CB_ERR;
    case CB_FINDSTRINGEXACT:
        return c->list ? SendMessageW(c->list, LB_FINDSTRINGEXACT, wParam, lParam) : CB_ERR;
    case CB_SELECTSTRING: {
        // Prefix search from the entry after wParam, wrapping round, as in the list.
        const LRESULT found = c->list ? SendMessageW(c->list, LB_FINDSTRING, wParam, lParam) : CB_ERR;
        if (found < 0) return CB_ERR;
        SetSelection(*c, static_cast<int>(found));
        return found;
    }
    case CB_GETTOPINDEX:
        return lb ? lb->top : CB_ERR;
    case CB_SETTOPINDEX:
        return c->list ? SendMessageW(c->list, LB_SETTOPINDEX, wParam, 0) : CB_ERR;
    case CB_GETITEMHEIGHT:
        // Index -1 addresses the selection field: its height less 6 scaled pixels, so 16 for the
        // default 22-pixel field at 96 DPI.
        if (index == -1) return c->fieldHeight - Scale(6);
        return lb ? lb->itemHeight : CB_ERR;
    case CB_SETITEMHEIGHT: {
        const int h = LOWORD(static_cast<std::uintptr_t>(lParam));
        if (h <= 0 || h > 255) return CB_ERR;
        if (index == -1) {
            // A new field height refits the window and keeps the dropped height.
            c->fieldHeight = h + Scale(6);
            FitField(*c, c->droppedHeight);
        } else if (lb) {
            lb->itemHeight = h;
        }
        MarkChanged(hwnd);
        return CB_OKAY;
    }
    case CB_SHOWDROPDOWN:
        // The program opening or closing the list sends no CBN_ notifications.
        if (wParam) OpenList(*c, false);
        else CloseList(*c, CloseHow::Quiet);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return c->dropped ? TRUE : FALSE;
    case CB_SETDROPPEDWIDTH: {
        // Returns the effective width, which is never narrower than the combo.
        if (index < 0) return CB_ERR;
        c->droppedWidth = index;
        RECT r{};
        GetWindowRect(hwnd, &r);
        return std::max(static_cast<int>(r.right - r.left), c->droppedWidth);
    }
    case CB_GETDROPPEDWIDTH: {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return std::max(static_cast<int>(r.right - r.left), c->droppedWidth);
    }
    case CB_GETDROPPEDCONTROLRECT: {
        if (!lParam) return CB_ERR;
        RECT r{};
        GetWindowRect(hwnd, &r);
        auto* out = reinterpret_cast<RECT*>(lParam);
        out->left = r.left;
        out->top = r.top;
        out->right = r.left + std::max(static_cast<int>(r.right - r.left), c->droppedWidth);
        // Screen coordinates from the combo's top-left, using the dropped height rather than the
        // list's present size.
        out->bottom = r.top + std::max(c->droppedHeight, static_cast<int>(r.bottom - r.top));
        return TRUE;
    }
    case CB_SETEXTENDEDUI:
        c->extendedUI = wParam != 0;
        return CB_OKAY;
    case CB_GETEXTENDEDUI:
        return c->extendedUI ? TRUE : FALSE;
    case CB_GETCOMBOBOXINFO:
        return GetComboBoxInfo(hwnd, reinterpret_cast<COMBOBOXINFO*>(lParam));
    case WM_SETTEXT: {
        // Only an exact match, searched from entry 0, is selected. Text not in the list returns
        // CB_ERR and changes nothing.
        const LRESULT found =
            c->list ? SendMessageW(c->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam) : CB_ERR;
        if (found < 0) return CB_ERR;
        SetSelection(*c, static_cast<int>(found));
        return TRUE;
    }
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        const auto* m = reinterpret_cast<const MSG*>(lParam);
        // While the list is open, Enter and Escape are kept from the dialog manager. They then
        // close the list instead of pressing the default or cancel button.
        if (c->dropped && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SYSKEYDOWN:
        // Alt+Up and Alt+Down toggle the list; closing this way counts as Ok.
        if (wParam == VK_DOWN || wParam == VK_UP) {
            if (c->dropped) CloseList(*c, CloseHow::Ok);
            else OpenList(*c, true);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_KEYDOWN: {
        if (!lb) return 0;
        // Open, moves start from the highlighted entry; closed, from the selection. Page keys move
        // one less than a page of the open list, and one entry when closed.
        const int rows = c->dropped ? VisibleRows(*lb) : 1;
        const int from = c->dropped ? lb->cur : c->sel;
        switch (wParam) {
        case VK_F4:
            if (c->dropped) CloseList(*c, CloseHow::Ok);
            else OpenList(*c, true);
            return 0;
        case VK_RETURN:
            // Enter and Escape do nothing while the list is closed.
            if (c->dropped) CloseList(*c, CloseHow::Ok);
            return 0;
        case VK_ESCAPE:
            if (c->dropped) CloseList(*c, CloseHow::Cancel);
            return 0;
        case VK_UP: KeySelect(*c, from - 1); return 0;
        case VK_DOWN: KeySelect(*c, from + 1); return 0;
        // Left and Right move the selection only while the list is closed.
        case VK_LEFT: if (!c->dropped) KeySelect(*c, from - 1); return 0;
        case VK_RIGHT: if (!c->dropped) KeySelect(*c, from + 1); return 0;
        case VK_HOME: KeySelect(*c, 0); return 0;
        case VK_END: KeySelect(*c, lb->Count() - 1); return 0;
        case VK_PRIOR: KeySelect(*c, from - std::max(1, rows - 1)); return 0;
        case VK_NEXT: KeySelect(*c, from + std::max(1, rows - 1)); return 0;
        default: return 0;
        }
    }
    case WM_CHAR: {
        // Control characters are ignored. The search starts after the current entry, so a repeated
        // letter cycles: with Apple, Avocado, Banana and sel 0, 'a' selects 1, then 0 again.
        if (!lb || lb->Count() == 0 || wParam < 0x20) return 0;
        const std::u16string prefix(1, static_cast<char16_t>(wParam));
        const int found = Find(*lb, c->dropped ? lb->cur : c->sel, prefix, false);
        if (found >= 0) KeySelect(*c, found);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // Focus handlers may destroy the combo.
        if (!IsWindow(hwnd)) return 0;
        if (c->dropped) CloseList(*c, CloseHow::Cancel);
        else OpenList(*c, true);
        return 0;
    case WM_SETFOCUS:
        Command(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (c->dropped) CloseList(*c, CloseHow::Cancel);
        if (IsWindow(hwnd)) Command(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        // Disabling the combo cancels an open list.
        if (!wParam && c->dropped) CloseList(*c, CloseHow::Cancel);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Registered for both ListBox and ComboLBox.
LRESULT PlainListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<ListBox>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return ListBoxMessage(hwnd, msg, wParam, lParam);
}

void DescribeListBox(HWND hwnd, WindowState& s) {
    const ListBox* lb = Data<ListBox>(hwnd);
    if (!lb) return;
    const bool multiple = Multiple(hwnd);
    s.items.clear();
    for (int i = 0; i < lb->Count(); ++i) {
        Item item;
        item.text = Utf8(lb->items[static_cast<std::size_t>(i)].text);
        // Single lists report the caret as their one selected entry. The highlight is reported
        // only for a combo list, where it is the entry under the pointer.
        item.selected = multiple ? lb->items[static_cast<std::size_t>(i)].selected : i == lb->cur;
        s.items.push_back(std::move(item));
    }
    s.selection = lb->cur;
    s.highlight = lb->combo ? lb->cur : -1;
    s.pos = lb->top;
    s.page = VisibleRows(*lb);
    s.properties.emplace_back("itemHeight", std::to_string(lb->itemHeight));
}

// ---------------------------------------------------------------------------------------------
// Combo box with icons.

struct ExItem {
    // -1 means no image.
    int image = -1;
    int selectedImage = -1;
    int overlay = -1;
    int indent = 0;
    LPARAM lParam = 0;
};

struct ComboEx {
    explicit ComboEx(HWND h) : hwnd(h) {}
    HWND hwnd;
    // An inner ComboBox, created as a drop-down list, that holds the entries' texts. items runs
    // parallel to its list by index.
    HWND combo = nullptr;
    HIMAGELIST images = nullptr;
    std::vector<ExItem> items;
    // Stored and returned only.
    DWORD exStyle = 0;
    // True while the control resizes itself in WM_CREATE, so WM_WINDOWPOSCHANGING and WM_SIZE
    // leave that change alone.
    bool sizing = false;
    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
};

// iItem -1 means the inner combo's selection. The text comes from the inner list, since ExItem
// holds none, and is cut to cchTextMax.
BOOL GetExItem(ComboEx& x, COMBOBOXEXITEMW* item) {
    if (!item) return FALSE;
    int i = static_cast<int>(item->iItem);
    if (i == -1) i = static_cast<int>(SendMessageW(x.combo, CB_GETCURSEL, 0, 0));
    if (!x.Valid(i)) return FALSE;
    const ExItem& e = x.items[static_cast<std::size_t>(i)];
    if (item->mask & CBEIF_TEXT) {
        const Combo* c = Data<Combo>(x.combo);
        const ListBox* lb = c ? ListOf(*c) : nullptr;
        CopyText(lb ? std::u16string_view(lb->items[static_cast<std::size_t>(i)].text) : std::u16string_view(),
                 item->pszText, item->cchTextMax);
    }
    if (item->mask & CBEIF_IMAGE) item->iImage = e.image;
    if (item->mask & CBEIF_SELECTEDIMAGE) item->iSelectedImage = e.selectedImage;
    if (item->mask & CBEIF_OVERLAY) item->iOverlay = e.overlay;
    if (item->mask & CBEIF_INDENT) item->iIndent = e.indent;
    if (item->mask & CBEIF_LPARAM) item->lParam = e.lParam;
    return TRUE;
}

// Only the fields named in the mask change.
void ApplyExItem(ExItem& e, const COMBOBOXEXITEMW& item) {
    if (item.mask & CBEIF_IMAGE) e.image = item.iImage;
    if (item.mask & CBEIF_SELECTEDIMAGE) e.selectedImage = item.iSelectedImage;
    if (item.mask & CBEIF_OVERLAY) e.overlay = item.iOverlay;
    if (item.mask & CBEIF_INDENT) e.indent = item.iIndent;
    if (item.mask & CBEIF_LPARAM) e.lParam = item.lParam;
}

std::u16string ExText(const COMBOBOXEXITEMW& item) {
    // Text given as LPSTR_TEXTCALLBACKW is stored as an empty text.
    if (!(item.mask & CBEIF_TEXT) || !item.pszText || item.pszText == LPSTR_TEXTCALLBACKW) return {};
    return item.pszText;
}

void SizeInner(ComboEx& x) {
    if (!x.combo) return;
    const RECT rc = ClientRect(x.hwnd);
    const Combo* c = Data<Combo>(x.combo);
    const int dropped = c ? c->droppedHeight : rc.bottom;
    // The inner combo is asked for the larger of the client height and its dropped height. Its own
    // WM_WINDOWPOSCHANGING keeps its field height and records the asked height as the dropped
    // height.
    MoveWindow(x.combo, 0, 0, rc.right, std::max(static_cast<int>(rc.bottom), dropped), TRUE);
}

LRESULT ComboExProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<ComboEx>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    ComboEx* x = Data<ComboEx>(hwnd);
    if (!x) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const DWORD style = static_cast<DWORD>(cs->style);
        // The inner combo is always a drop-down list and takes sorting and the tab stop from this
        // control's style.
        DWORD inner = WS_CHILD | WS_VISIBLE | WS_VSCROLL | (style & (CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP));
        if ((inner & CBS_DROPDOWNLIST) == 0) inner |= CBS_DROPDOWNLIST;
        // The inner combo gets the same id as this control.
        x->combo = CreateWindowExW(0, u"ComboBox", nullptr, inner, 0, 0, cs->cx, cs->cy, hwnd,
                                   reinterpret_cast<HMENU>(cs->hMenu), cs->hInstance, nullptr);
        if (!x->combo) return -1;
        RECT r{};
        GetWindowRect(x->combo, &r);
        x->sizing = true;
        // This control shrinks to the inner combo's field height.
        SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        x->sizing = false;
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!x->sizing && x->combo && wp && !(wp->flags & SWP_NOSIZE)) {
            RECT r{};
            GetWindowRect(x->combo, &r);
            // A resize from outside keeps the inner combo's height and passes the asked height on
            // as the inner combo's dropped height.
            if (wp->cy != r.bottom - r.top) {
                if (Combo* c = Data<Combo>(x->combo)) c->droppedHeight = wp->cy;
                wp->cy = r.bottom - r.top;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_SIZE:
        // The resize from WM_CREATE leaves the inner combo as created.
        if (!x->sizing) SizeInner(*x);
        return 0;
    case WM_COMMAND:
        // The inner combo's notifications reach the parent as this control's, with its id and
        // handle and the notification code kept.
        if (reinterpret_cast<HWND>(lParam) == x->combo && x->combo) {
            HWND parent = GetParent(hwnd);
            if (parent)
                return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(ControlId(hwnd), HIWORD(wParam)),
                                    reinterpret_cast<LPARAM>(hwnd));
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
        if (x->combo) SetFocus(x->combo);
        return 0;
    case WM_ENABLE:
        if (x->combo) EnableWindow(x->combo, static_cast<BOOL>(wParam));
        return 0;
    case WM_SETFONT:
        if (x->combo) SendMessageW(x->combo, WM_SETFONT, wParam, lParam);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case CBEM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!item || !x->combo) return -1;
        // An out-of-range index appends. A sorting inner combo may put the text elsewhere, so the
        // ExItem goes where the inner combo reports.
        int at = static_cast<int>(item->iItem);
        if (at < 0 || at > x->Count()) at = x->Count();
        const std::u16string text = ExText(*item);
        const LRESULT got = SendMessageW(x->combo, CB_INSERTSTRING, static_cast<WPARAM>(at),
                                         reinterpret_cast<LPARAM>(text.c_str()));
        if (got < 0) return -1;
        ExItem e;
        ApplyExItem(e, *item);
        x->items.insert(x->items.begin() + static_cast<int>(got), e);
        MarkChanged(hwnd);
        return got;
    }
    case CBEM_SETITEMW: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!item) return FALSE;
        int i = static_cast<int>(item->iItem);
        if (i == -1) i = static_cast<int>(SendMessageW(x->combo, CB_GETCURSEL, 0, 0));
        if (!x->Valid(i)) return FALSE;
        ApplyExItem(x->items[static_cast<std::size_t>(i)], *item);
        if (item->mask & CBEIF_TEXT) {
            Combo* c = Data<Combo>(x->combo);
            if (ListBox* lb = c ? ListOf(*c) : nullptr) {
                // The text is written into the inner list directly, so a sorting combo keeps the
                // entry where it is.
                lb->items[static_cast<std::size_t>(i)].text = ExText(*item);
                if (c->sel == i) ShowSelectionText(*c);
                Changed(*lb);
            }
        }
        MarkChanged(hwnd);
        return TRUE;
    }
    case CBEM_GETITEMW:
        return GetExItem(*x, reinterpret_cast<COMBOBOXEXITEMW*>(lParam));
    case CBEM_DELETEITEM: {
        if (!x->Valid(index)) return CB_ERR;
        // The inner combo's entry goes first, then its parallel ExItem.
        const LRESULT left = SendMessageW(x->combo, CB_DELETESTRING, wParam, 0);
        x->items.erase(x->items.begin() + index);
        MarkChanged(hwnd);
        return left;
    }
    case CB_RESETCONTENT:
        x->items.clear();
        MarkChanged(hwnd);
        return x->combo ? SendMessageW(x->combo, CB_RESETCONTENT, 0, 0) : CB_OKAY;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        const LRESULT got = x->combo ? SendMessageW(x->combo, msg, wParam, lParam) : CB_ERR;
        // Entries added as plain strings get an ExItem with no image.
        if (got >= 0) x->items.insert(x->items.begin() + static_cast<int>(got), ExItem{});
        MarkChanged(hwnd);
        return got;
    }
    case CB_SETITEMDATA:
        if (!x->Valid(index)) return CB_ERR;
        // Item data lives in the ExItem, not in the inner list.
        x->items[static_cast<std::size_t>(index)].lParam = lParam;
        return CB_OKAY;
    case CB_GETITEMDATA:
        if (!x->Valid(index)) return CB_ERR;
        return x->items[static_cast<std::size_t>(index)].lParam;
    case CBEM_SETIMAGELIST: {
        HIMAGELIST previous = x->images;
        // The control does not destroy image lists. The previous one is returned to the caller.
        x->images = reinterpret_cast<HIMAGELIST>(lParam);
        MarkChanged(hwnd);
        if (x->combo) MarkChanged(x->combo);
        return reinterpret_cast<LRESULT>(previous);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(x->images);
    case CBEM_GETCOMBOCONTROL:
        return reinterpret_cast<LRESULT>(x->combo);
    case CBEM_GETEDITCONTROL:
        return 0;
    case CBEM_SETEXSTYLE:
    case CBEM_SETEXTENDEDSTYLE: {
        const DWORD previous = x->exStyle;
        // CBEM_SETEXSTYLE, and CBEM_SETEXTENDEDSTYLE with wParam 0, replace all bits; otherwise
        // wParam picks the bits to change. With 0x3 stored, mask 0x2 and lParam 0, the result is
        // 0x1.
        const DWORD mask = (msg == CBEM_SETEXTENDEDSTYLE && wParam) ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        x->exStyle = (x->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        return previous;
    }
    case CBEM_GETEXTENDEDSTYLE:
        return x->exStyle;
    case CBEM_HASEDITCHANGED:
        return FALSE;
    case WM_DESTROY:
        return 0;
    default:
        // The remaining CB_ messages go to the inner combo unchanged.
        if (msg >= CB_GETEDITSEL && msg <= CB_GETCOMBOBOXINFO && x->combo) {
            LRESULT r = SendMessageW(x->combo, msg, wParam, lParam);
            // What fronts see of the combo box with icons is its inner combo box's state.
            MarkChanged(hwnd);
            return r;
        }
        if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH)
            return x->combo ? SendMessageW(x->combo, msg, wParam, lParam) : 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

ComboEx* ComboExOf(HWND hwnd) { return IsClass(hwnd, u"ComboBoxEx32") ? Data<ComboEx>(hwnd) : nullptr; }

void DescribeComboItems(HWND combo, const ComboEx* x, WindowState& s) {
    const Combo* c = Data<Combo>(combo);
    if (!c) return;
    const ListBox* lb = ListOf(*c);
    s.items.clear();
    if (lb) {
        for (int i = 0; i < lb->Count(); ++i) {
            Item item;
            item.text = Utf8(lb->items[static_cast<std::size_t>(i)].text);
            item.selected = i == c->sel;
            if (x && x->Valid(i)) {
                const ExItem& e = x->items[static_cast<std::size_t>(i)];
                // The selected entry shows its selected image when one is set.
                item.image = (i == c->sel && e.selectedImage >= 0) ? e.selectedImage : e.image;
            }
            s.items.push_back(std::move(item));
        }
    }
    s.selection = c->sel;
    s.dropped = c->dropped;
    s.highlight = (c->dropped && lb) ? lb->cur : -1;
    if (x && x->images) s.images = ImageListIcons(x->images);
    if (lb) s.properties.emplace_back("list", std::to_string(ToHandle(c->list)));
    s.properties.emplace_back("droppedHeight", std::to_string(c->droppedHeight));
}

} // namespace

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PlainListBoxProc(hwnd, msg, wParam, lParam);
}

// Icons are added only when the parent is a ComboBoxEx32 whose inner combo is this one.
void DescribeCombo(HWND combo, WindowState& state) {
    HWND parent = GetParent(combo);
    const ComboEx* x = parent ? ComboExOf(parent) : nullptr;
    DescribeComboItems(combo, (x && x->combo == combo) ? x : nullptr, state);
}

// Input arrives as real mouse messages at the entry's centre, so subclasses see the same messages
// as for a person's click. A combo list takes Select only while it is open.
InputResult ListBoxInput(HWND hwnd, const Input& input) {
    ListBox* lb = Data<ListBox>(hwnd);
    if (!lb) return InputResult::Refused;
    switch (input.action) {
    case Action::Select: {
        if (!lb->Valid(input.index)) return InputResult::Refused;
        if (lb->combo) {
            Combo* c = ComboOf(lb->combo);
            if (!c || !c->dropped) return InputResult::Refused;
        }
        EnsureVisible(*lb, input.index);
        const POINT pt = ItemCentre(*lb, input.index);
        SendMouse(hwnd, WM_LBUTTONDOWN, pt, MK_LBUTTON);
        // The press may destroy the window.
        if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
        return InputResult::Handled;
    }
    case Action::Hover: {
        if (input.index < 0) return InputResult::Default;
        if (!lb->Valid(input.index)) return InputResult::Refused;
        EnsureVisible(*lb, input.index);
        // The pointer rests on the entry: an open list shows it highlighted before its window
        // hears of the move, so a subclass sees the entry whether it asks before or after passing
        // the move on.
        if (lb->combo) SelectOnly(*lb, input.index);
        Changed(*lb);
        SendMouse(hwnd, WM_MOUSEMOVE, ItemCentre(*lb, input.index));
        return InputResult::Handled;
    }
    case Action::DoubleClick: {
        // Only a plain list's current entry can be double-clicked. The message order is press,
        // release, double-click, release.
        if (lb->combo || !lb->Valid(lb->cur)) return InputResult::Refused;
        EnsureVisible(*lb, lb->cur);
        const POINT pt = ItemCentre(*lb, lb->cur);
        SendMouse(hwnd, WM_LBUTTONDOWN, pt, MK_LBUTTON);
        if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
        if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONDBLCLK, pt, MK_LBUTTON);
        if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
        return InputResult::Handled;
    }
    default:
        return InputResult::Default;
    }
}

InputResult ComboInput(HWND hwnd, const Input& input) {
    Combo* c = ComboOf(hwnd);
    if (!c) return InputResult::Refused;
    ListBox* lb = ListOf(*c);
    switch (input.action) {
    case Action::Select:
        if (!lb || !lb->Valid(input.index)) return InputResult::Refused;
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // The list is opened with CBN_DROPDOWN, then the entry is clicked in it. If the parent
        // closed the list or destroyed the combo in answer, the input still counts as handled.
        if (!c->dropped) OpenList(*c, true);
        if (!IsWindow(hwnd) || !c->dropped) return InputResult::Handled;
        return ListBoxInput(c->list, input);
    case Action::DropDown:
        if (input.open == c->dropped) return InputResult::Handled;
        if (input.open) {
            if (GetFocus() != hwnd) SetFocus(hwnd);
            if (IsWindow(hwnd)) OpenList(*c, true);
        } else {
            // Closing through input counts as a cancel.
            CloseList(*c, CloseHow::Cancel);
        }
        return InputResult::Handled;
    case Action::Hover:
        if (input.index >= 0) {
            if (!c->dropped || !lb) return InputResult::Refused;
            return ListBoxInput(c->list, input);
        }
        return InputResult::Default;
    default:
        return InputResult::Default;
    }
}

void RegisterListControls() {
    RegisterControlClass(u"ListBox", PlainListBoxProc);
    // The combo list shares the list box procedure, describer and input handler.
    RegisterControlClass(u"ComboLBox", PlainListBoxProc);
    RegisterControlClass(u"ComboBox", ComboProc);
    RegisterControlClass(u"ComboBoxEx32", ComboExProc);
    SetClassDescriber(u"ListBox", DescribeListBox);
    SetClassDescriber(u"ComboLBox", DescribeListBox);
    SetClassDescriber(u"ComboBox", DescribeCombo);
    SetClassDescriber(u"ComboBoxEx32", [](HWND hwnd, WindowState& s) {
        const ComboEx* x = Data<ComboEx>(hwnd);
        if (x && x->combo) DescribeComboItems(x->combo, x, s);
        if (x && x->combo) s.properties.emplace_back("combo", std::to_string(ToHandle(x->combo)));
    });
    SetClassInputHandler(u"ListBox", ListBoxInput);
    SetClassInputHandler(u"ComboLBox", ListBoxInput);
    SetClassInputHandler(u"ComboBox", ComboInput);
    SetClassInputHandler(u"ComboBoxEx32", [](HWND hwnd, const Input& input) {
        const ComboEx* x = Data<ComboEx>(hwnd);
        if (!x || !x->combo) return InputResult::Refused;
        switch (input.action) {
        case Action::Select:
        case Action::DropDown:
        case Action::Hover:
            return ComboInput(x->combo, input);
        case Action::Click: {
            const RECT rc = ClientRect(x->combo);
            // A click at the inner combo's centre toggles its list.
            SendMouse(x->combo, WM_LBUTTONDOWN, POINT{rc.right / 2, rc.bottom / 2}, MK_LBUTTON);
            if (IsWindow(x->combo)) SendMouse(x->combo, WM_LBUTTONUP, POINT{rc.right / 2, rc.bottom / 2});
            return InputResult::Handled;
        }
        case Action::Key:
        case Action::Focus:
            if (GetFocus() != x->combo) SetFocus(x->combo);
            if (input.action == Action::Key) {
                // A key arrives as a key-down then a key-up at the inner combo, which has focus.
                SendMessageW(x->combo, WM_KEYDOWN, input.key, 0);
                if (IsWindow(x->combo)) SendMessageW(x->combo, WM_KEYUP, input.key, 0);
            }
            return InputResult::Handled;
        default:
            return InputResult::Default;
        }
    });
}

} // namespace tlx::ui::ctl

extern "C" BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info) noexcept {
    using namespace tlx::ui::ctl;
    if (!info || info->cbSize != sizeof(COMBOBOXINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        // A ComboBoxEx32 reports its inner combo.
        if (ComboEx* x = ComboExOf(combo)) combo = x->combo;
        Combo* c = combo ? ComboOf(combo) : nullptr;
        if (!c) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        const RECT rc = ClientRect(combo);
        const int button = GetSystemMetrics(SM_CXVSCROLL);
        const int edge = Scale(2);
        // Assuming a 17-pixel SM_CXVSCROLL, a 100-by-22 client at 96 DPI gives an item area of {3,
        // 3, 81, 19}. The button is {81, 2, 98, 20}, inside a 2-pixel edge.
        info->rcItem = RECT{edge + 1, edge + 1, rc.right - button - edge, rc.bottom - edge - 1};
        info->rcButton = RECT{rc.right - button - edge, edge, rc.right - edge, rc.bottom - edge};
        info->stateButton = c->dropped ? STATE_SYSTEM_PRESSED : 0;
        info->hwndCombo = combo;
        // The field has no edit window, so the combo itself is reported as the item window.
        info->hwndItem = combo;
        info->hwndList = c->list;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
