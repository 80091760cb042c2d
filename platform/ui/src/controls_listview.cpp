// List views ("SysListView32") in report view: columns, rows with sub-item texts, a small image
// list, item states (selection, focus, check boxes), grid lines and full-row selection.
//
// Rows are laid out below a header of one row height; row i (from the top index) starts at
// header + (i - top) x row height. What the person does (click, double click, keys) reaches the
// parent as LVN_ITEMCHANGING / LVN_ITEMCHANGED, NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_KEYDOWN and
// NM_RETURN; what the program sets does not.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <map>

namespace tlx::ui::ctl {
namespace {

// One column of the list. `subItem` is the sub-item whose text the column shows. It is not the
// column's position: columns can be inserted anywhere while keeping the sub-item they were given.
struct LvColumn {
    std::u16string text;
    int width = 0;
    int fmt = LVCFMT_LEFT;
    int subItem = 0;
    int image = -1;
};

// One row. Sub-item texts are kept sparsely in `texts`, and a sub-item with no entry reads as an
// empty string. `state` holds the LVIS_* bits, and bits 12 to 15 hold the state-image index that
// the check boxes use.
struct LvItem {
    std::map<int, std::u16string> texts;  // by sub-item
    bool callback = false;                // LPSTR_TEXTCALLBACKW for the item text
    int image = I_IMAGENONE;
    UINT state = 0;
    LPARAM lParam = 0;
    int indent = 0;
};

// Per-window data for one list view, reached through LvOf. `top` is the index of the first visible
// row. `mark` is the selection mark (-1 for none), and it is kept in step when rows are inserted
// or deleted.
struct ListView {
    explicit ListView(HWND h) : hwnd(h) {}
    HWND hwnd;
    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    HIMAGELIST normal = nullptr;
    HIMAGELIST small = nullptr;
    HIMAGELIST stateImages = nullptr;
    // The extended style bits (LVS_EX_*), as set by LVM_SETEXTENDEDLISTVIEWSTYLE.
    DWORD ex = 0;
    int mark = -1;
    int top = 0;
    int rowHeight = Scale(17);
    int headerHeight = Scale(24);
    COLORREF bk = 0x00FFFFFF;
    COLORREF text = 0;
    COLORREF textBk = 0x00FFFFFF;
    int pressed = -2;   // the row the left button went down on (-1: empty space), -2: none
    // The same as `pressed`, for the right button. A button-up message only reports a click when
    // the matching field is not -2.
    int rpressed = -2;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
};

ListView* LvOf(HWND hwnd) { return Data<ListView>(hwnd); }

// Only report view gets a header. Other view styles are laid out as if the header were absent.
bool Report(HWND hwnd) { return (Style(hwnd) & LVS_TYPEMASK) == LVS_REPORT; }

int HeaderHeight(const ListView& lv) {
    return (Report(lv.hwnd) && !(Style(lv.hwnd) & LVS_NOCOLUMNHEADER)) ? lv.headerHeight : 0;
}

// Counts the rows that fully fit below the header, never fewer than one. For example, a 200-pixel
// client area with a 24-pixel header and 17-pixel rows gives 176 / 17 = 10 rows.
int PerPage(const ListView& lv) {
    const RECT rc = ClientRect(lv.hwnd);
    return std::max(1, static_cast<int>((rc.bottom - rc.top - HeaderHeight(lv)) / std::max(1, lv.rowHeight)));
}

// Scrolls just enough to bring row i into view. With 10 rows per page, top 0 and i = 15, top
// becomes 6. The final clamp lets top reach the last row, unlike WM_VSCROLL, which stops at
// Count() - rows.
void EnsureVisible(ListView& lv, int i) {
    if (!lv.Valid(i)) return;
    const int rows = PerPage(lv);
    if (i < lv.top) lv.top = i;
    else if (i >= lv.top + rows) lv.top = i - rows + 1;
    lv.top = std::clamp(lv.top, 0, std::max(0, lv.Count() - 1));
}

// With check boxes, the state image plus padding occupies the left end of column 0. IconWidth does
// the same for the small image list, which comes right after it.
int StateWidth(const ListView& lv) { return (lv.ex & LVS_EX_CHECKBOXES) ? Scale(16) + Scale(4) : 0; }
int IconWidth(const ListView& lv) { return lv.small ? Scale(16) + Scale(2) : 0; }

// Gives the x offset of a column as the sum of the widths before it. An index past the last column
// gives the total width of all columns.
int ColumnLeft(const ListView& lv, int column) {
    int x = 0;
    for (int c = 0; c < column && c < static_cast<int>(lv.columns.size()); ++c) x += lv.columns[static_cast<std::size_t>(c)].width;
    return x;
}

// Gives the rectangle of row i in client coordinates. It can lie above the header or below the
// client area when the row is scrolled out of view. The row is as wide as the columns, or as the
// client area if that is wider.
RECT RowRect(const ListView& lv, int i) {
    const RECT rc = ClientRect(lv.hwnd);
    const int y = HeaderHeight(lv) + (i - lv.top) * lv.rowHeight;
    int width = 0;
    for (const auto& c : lv.columns) width += c.width;
    return RECT{0, y, std::max(width, static_cast<int>(rc.right)), y + lv.rowHeight};
}

// What a point of the client area is over: a row (-1: none), the part of it, the column.
struct Hit {
    int item = -1;
    int subItem = 0;
    UINT flags = LVHT_NOWHERE;
};

// Finds the row from y relative to the header and the top index, then the column by walking the
// column widths. A point right of every column only counts as a hit with full-row selection, and
// then it is taken as column 0. The state-icon and icon parts are only reported within column 0.
Hit HitTest(const ListView& lv, POINT pt) {
    Hit hit;
    const int y = pt.y - HeaderHeight(lv);
    if (y < 0 || pt.x < 0) return hit;
    // std::max keeps a zero row height from dividing by zero.
    const int i = lv.top + y / std::max(1, lv.rowHeight);
    if (!lv.Valid(i)) return hit;
    int x = 0;
    int column = 0;
    for (int c = 0; c < static_cast<int>(lv.columns.size()); ++c) {
        const int w = lv.columns[static_cast<std::size_t>(c)].width;
        if (pt.x >= x && pt.x < x + w) {
            column = c;
            break;
        }
        x += w;
        column = c + 1;
    }
    const int total = ColumnLeft(lv, static_cast<int>(lv.columns.size()));
    if (column >= static_cast<int>(lv.columns.size()) || pt.x >= total) {
        if (!(lv.ex & LVS_EX_FULLROWSELECT)) return hit;
        column = 0;
    }
    hit.item = i;
    // Reports the column's sub-item, not its position. The two differ once columns are inserted
    // out of order.
    hit.subItem = lv.columns.empty() ? 0 : lv.columns[static_cast<std::size_t>(column)].subItem;
    if (column == 0 && pt.x < StateWidth(lv)) hit.flags = LVHT_ONITEMSTATEICON;
    else if (column == 0 && pt.x < StateWidth(lv) + IconWidth(lv)) hit.flags = LVHT_ONITEMICON;
    else if (column == 0 || (lv.ex & LVS_EX_FULLROWSELECT)) hit.flags = LVHT_ONITEMLABEL;
    else hit.flags = LVHT_ONITEMLABEL;
    return hit;
}

// Picks a point on row i's label in column 0, clear of the check box and the icon. At unit scale,
// with check boxes, a small image list and a 100-pixel column, left = 20 + 18 = 38. The x is then
// min(38 + 8, 38 + 31) = 46, which is also at least left + 2.
POINT LabelPoint(const ListView& lv, int i) {
    const RECT r = RowRect(lv, i);
    const int left = StateWidth(lv) + IconWidth(lv);
    const int width = lv.columns.empty() ? 40 : lv.columns[0].width;
    return POINT{std::max(left + 2, std::min(left + Scale(8), left + (width - left) / 2)), (r.top + r.bottom) / 2};
}

// A point inside the check-box area of row i. HitTest reports it as LVHT_ONITEMSTATEICON when
// check boxes are on.
POINT CheckPoint(const ListView& lv, int i) {
    const RECT r = RowRect(lv, i);
    return POINT{Scale(8), (r.top + r.bottom) / 2};
}

// Only the item text (sub-item 0) can be a callback. For it the parent receives LVN_GETDISPINFOW
// with a 512-character buffer. The parent may fill the buffer or point pszText elsewhere, and a
// null pszText yields an empty string. Sub-item texts always come from `texts`.
std::u16string ItemText(const ListView& lv, int i, int subItem) {
    const LvItem& item = lv.items[static_cast<std::size_t>(i)];
    if (subItem == 0 && item.callback) {
        NMLVDISPINFOW info{};
        WCHAR buffer[512]{};
        info.item.mask = LVIF_TEXT;
        info.item.iItem = i;
        info.item.pszText = buffer;
        info.item.cchTextMax = 512;
        info.item.lParam = item.lParam;
        SendNotify(lv.hwnd, LVN_GETDISPINFOW, &info.hdr);
        return info.item.pszText ? std::u16string(info.item.pszText) : std::u16string();
    }
    auto it = item.texts.find(subItem);
    return it == item.texts.end() ? std::u16string() : it->second;
}

LRESULT Notify(ListView& lv, UINT code, NMHDR* header) { return SendNotify(lv.hwnd, code, header); }

// Sets the state bits of item i; with `user`, the parent is asked (LVN_ITEMCHANGING may refuse)
// and told (LVN_ITEMCHANGED). Returns whether the state is now as asked.
bool ChangeState(ListView& lv, int i, UINT state, UINT mask, bool user) {
    // Computes the new bits as the old ones with the masked bits replaced. If nothing changes, it
    // returns true and sends no notification.
    if (!lv.Valid(i)) return false;
    LvItem& item = lv.items[static_cast<std::size_t>(i)];
    const UINT old = item.state;
    const UINT now = (old & ~mask) | (state & mask);
    if (now == old) return true;
    if (user) {
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uOldState = old;
        nm.uNewState = now;
        nm.uChanged = LVIF_STATE;
        nm.lParam = item.lParam;
        // A nonzero reply to LVN_ITEMCHANGING refuses the change. The parent may also destroy the
        // window or delete rows while handling it, so the checks that follow re-validate before
        // writing.
        if (Notify(lv, LVN_ITEMCHANGING, &nm.hdr)) return false;
        if (!IsWindow(lv.hwnd) || !lv.Valid(i)) return false;
    }
    // Re-indexes instead of reusing `item`, which may no longer refer to a live element after the
    // notification.
    lv.items[static_cast<std::size_t>(i)].state = now;
    MarkChanged(lv.hwnd);
    if (user) {
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uOldState = old;
        nm.uNewState = now;
        nm.uChanged = LVIF_STATE;
        nm.lParam = lv.items[static_cast<std::size_t>(i)].lParam;
        Notify(lv, LVN_ITEMCHANGED, &nm.hdr);
    }
    return true;
}

// Sets state on one item (or all for -1) as LVM_SETITEMSTATE does, keeping one focused item and,
// in a single-selection list, one selected item.
void SetState(ListView& lv, int i, UINT state, UINT mask, bool user) {
    // With -1 every row gets the same bits, and neither the single-focus nor the single-selection
    // rule is enforced. The loop stops if a notification destroys the window.
    if (i == -1) {
        for (int k = 0; k < lv.Count() && IsWindow(lv.hwnd); ++k) ChangeState(lv, k, state, mask, user);
        return;
    }
    if (!lv.Valid(i)) return;
    const bool single = (Style(lv.hwnd) & LVS_SINGLESEL) != 0;
    // Other rows are cleared before row i is set. This way a selection-changed notification never
    // reports two selected rows in a single-selection list.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && single) {
        for (int k = 0; k < lv.Count() && IsWindow(lv.hwnd); ++k)
            if (k != i) ChangeState(lv, k, 0, LVIS_SELECTED, user);
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        for (int k = 0; k < lv.Count() && IsWindow(lv.hwnd); ++k)
            if (k != i) ChangeState(lv, k, 0, LVIS_FOCUSED, user);
    }
    if (IsWindow(lv.hwnd)) ChangeState(lv, i, state, mask, user);
}

// Both Focused and FirstSelected scan from the first row and return the lowest matching index, or
// -1 if none matches.
int Focused(const ListView& lv) {
    for (int i = 0; i < lv.Count(); ++i)
        if (lv.items[static_cast<std::size_t>(i)].state & LVIS_FOCUSED) return i;
    return -1;
}

int FirstSelected(const ListView& lv) {
    for (int i = 0; i < lv.Count(); ++i)
        if (lv.items[static_cast<std::size_t>(i)].state & LVIS_SELECTED) return i;
    return -1;
}

// Extracts the state-image index from bits 12 to 15. In this file index 2 means checked, and 1 is
// the unchecked index given to rows when check boxes are on.
UINT CheckIndex(const LvItem& item) { return (item.state & LVIS_STATEIMAGEMASK) >> 12; }

// The person selects row i (alone) and makes it the focused row and the selection mark.
void UserSelectRow(ListView& lv, int i) {
    if (!lv.Valid(i)) return;
    // Every other row loses selection and focus first, each change notified and open to refusal.
    // Row i gets both bits only afterwards. A refused change is not undone.
    for (int k = 0; k < lv.Count() && IsWindow(lv.hwnd); ++k)
        if (k != i) ChangeState(lv, k, 0, LVIS_SELECTED | LVIS_FOCUSED, true);
    if (!IsWindow(lv.hwnd)) return;
    ChangeState(lv, i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, true);
    lv.mark = i;
    EnsureVisible(lv, i);
    MarkChanged(lv.hwnd);
}

void UserToggleCheck(ListView& lv, int i) {
    if (!lv.Valid(i) || !(lv.ex & LVS_EX_CHECKBOXES)) return;
    // Index 2 becomes 1, and any other index (1, or 0 for none) becomes 2, so an item without a
    // state image ends up checked.
    const UINT now = CheckIndex(lv.items[static_cast<std::size_t>(i)]) == 2 ? 1u : 2u;
    ChangeState(lv, i, INDEXTOSTATEIMAGEMASK(now), LVIS_STATEIMAGEMASK, true);
}

// Builds the NMITEMACTIVATE for a click or double click. iItem is -1 over empty space, and lParam
// is only filled for a valid row.
void ItemActivate(ListView& lv, UINT code, const Hit& hit, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.iItem = hit.item;
    nm.iSubItem = hit.subItem;
    nm.ptAction = pt;
    if (lv.Valid(hit.item)) nm.lParam = lv.items[static_cast<std::size_t>(hit.item)].lParam;
    Notify(lv, code, &nm.hdr);
}

// Returns the new index, or -1 when a sub-item is given. Items are always inserted with sub-item
// 0, and their sub-item texts are added later through SetItem.
int InsertItem(ListView& lv, const LVITEMW& in) {
    if (in.iSubItem != 0) return -1;
    LvItem item;
    if (in.mask & LVIF_TEXT) {
        if (in.pszText == LPSTR_TEXTCALLBACKW) item.callback = true;
        else item.texts[0] = Text(in.pszText);
    }
    if (in.mask & LVIF_IMAGE) item.image = in.iImage;
    if (in.mask & LVIF_PARAM) item.lParam = in.lParam;
    if (in.mask & LVIF_INDENT) item.indent = in.iIndent;
    if (in.mask & LVIF_STATE) item.state = in.state & in.stateMask;
    // A new item in a list with check boxes gets the unchecked index unless the caller gave one.
    if ((lv.ex & LVS_EX_CHECKBOXES) && (item.state & LVIS_STATEIMAGEMASK) == 0)
        item.state |= INDEXTOSTATEIMAGEMASK(1);
    // The requested position is clamped into 0 to Count(), so a large iItem appends.
    int at = std::clamp(in.iItem, 0, lv.Count());
    const DWORD style = Style(lv.hwnd);
    // In a sorted list the requested position is ignored. The item goes before the first row that
    // sorts after it, so it follows rows with equal text. For example, inserting "b" ascending
    // into "a", "c" gives index 1. Callback items keep the clamped position.
    if ((style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && !item.callback) {
        const bool down = (style & LVS_SORTDESCENDING) != 0;
        at = 0;
        while (at < lv.Count()) {
            // The lookup is through map operator[], so a row without sub-item 0 text compares as
            // the empty string.
            const int cmp = CompareNoCase(lv.items[static_cast<std::size_t>(at)].texts[0], item.texts[0]);
            if (down ? cmp < 0 : cmp > 0) break;
            ++at;
        }
    }
    const bool single = (style & LVS_SINGLESEL) != 0;
    // State given at insertion is applied directly, without notifications. The same one-selected
    // and one-focused rules as SetState are kept by clearing those bits on the other rows.
    if (single && (item.state & LVIS_SELECTED))
        for (auto& other : lv.items) other.state &= ~LVIS_SELECTED;
    if (item.state & LVIS_FOCUSED)
        for (auto& other : lv.items) other.state &= ~LVIS_FOCUSED;
    lv.items.insert(lv.items.begin() + at, std::move(item));
    // Rows at or after the insertion point move down by one, and the selection mark follows its
    // row.
    if (lv.mark >= at) ++lv.mark;
    MarkChanged(lv.hwnd);
    return at;
}

BOOL SetItem(ListView& lv, const LVITEMW& in) {
    if (!lv.Valid(in.iItem)) return FALSE;
    LvItem& item = lv.items[static_cast<std::size_t>(in.iItem)];
    // For a sub-item only the text is handled. Passing LPSTR_TEXTCALLBACKW removes the stored
    // text, so that sub-item then reads as empty.
    if (in.iSubItem != 0) {
        if (in.mask & LVIF_TEXT) {
            if (in.pszText == LPSTR_TEXTCALLBACKW) item.texts.erase(in.iSubItem);
            else item.texts[in.iSubItem] = Text(in.pszText);
        }
        MarkChanged(lv.hwnd);
        return TRUE;
    }
    if (in.mask & LVIF_TEXT) {
        item.callback = in.pszText == LPSTR_TEXTCALLBACKW;
        if (!item.callback) item.texts[0] = Text(in.pszText);
    }
    if (in.mask & LVIF_IMAGE) item.image = in.iImage;
    if (in.mask & LVIF_PARAM) item.lParam = in.lParam;
    if (in.mask & LVIF_INDENT) item.indent = in.iIndent;
    MarkChanged(lv.hwnd);
    // State set through LVM_SETITEM goes through SetState with user = false, so no
    // LVN_ITEMCHANGING/CHANGED is sent to the parent.
    if (in.mask & LVIF_STATE) SetState(lv, in.iItem, in.state, in.stateMask, false);
    return TRUE;
}

BOOL GetItem(ListView& lv, LVITEMW* out) {
    if (!out || !lv.Valid(out->iItem)) return FALSE;
    const LvItem& item = lv.items[static_cast<std::size_t>(out->iItem)];
    // For a callback item the text request reaches the parent as LVN_GETDISPINFOW. The result is
    // copied into the caller's buffer.
    if (out->mask & LVIF_TEXT) CopyText(ItemText(lv, out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
    if (out->mask & LVIF_IMAGE) out->iImage = item.image;
    if (out->mask & LVIF_PARAM) out->lParam = item.lParam;
    if (out->mask & LVIF_INDENT) out->iIndent = item.indent;
    // Only the state bits the caller asked for in stateMask are returned.
    if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
    return TRUE;
}

// Measures text with the stock default GUI font on the screen DC, not with a font chosen for this
// window. Without a DC it estimates Scale(7) per character.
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

// Gives the widest text in the column plus padding. Column 0 also counts the check-box and icon
// areas. With useHeader, the header text plus Scale(12) is the minimum.
int AutoWidth(ListView& lv, int column, bool useHeader) {
    const LvColumn& c = lv.columns[static_cast<std::size_t>(column)];
    int width = useHeader ? TextWidth(c.text) + Scale(12) : 0;
    const int extra = Scale(12) + (column == 0 ? StateWidth(lv) + IconWidth(lv) : 0);
    for (int i = 0; i < lv.Count(); ++i) width = std::max(width, TextWidth(ItemText(lv, i, c.subItem)) + extra);
    return width;
}

// Clamps the target into the list, then selects and focuses that row alone, with notifications.
// For example, with 5 rows, a target of 7 becomes 4. An empty list is left as it is.
void MoveFocus(ListView& lv, int to) {
    if (lv.Count() == 0) return;
    to = std::clamp(to, 0, lv.Count() - 1);
    UserSelectRow(lv, to);
}

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<ListView>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    ListView* lv = LvOf(hwnd);
    if (!lv) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // The index is read as a signed value so that -1 from wParam stays -1, which the "all items"
    // and "start from the beginning" cases rely on.
    const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
    switch (msg) {
    case WM_DESTROY:
        // Without LVS_SHAREIMAGELISTS the list view owns all three image lists and destroys them.
        // Lists replaced earlier through LVM_SETIMAGELIST are not destroyed here.
        if (!(Style(hwnd) & LVS_SHAREIMAGELISTS)) {
            for (HIMAGELIST list : {lv->normal, lv->small, lv->stateImages})
                if (list && IsImageList(list)) ImageList_Destroy(list);
            lv->normal = lv->small = lv->stateImages = nullptr;
        }
        return 0;
    case LVM_INSERTCOLUMNW: {
        const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in || index < 0) return -1;
        LvColumn c;
        // An index past the end appends. Without LVCF_SUBITEM the column shows the sub-item equal
        // to its position at insertion.
        const int at = std::min(index, static_cast<int>(lv->columns.size()));
        if (in->mask & LVCF_TEXT) c.text = Text(in->pszText);
        if (in->mask & LVCF_WIDTH) c.width = std::max(0, in->cx);
        if (in->mask & LVCF_FMT) c.fmt = in->fmt;
        if (in->mask & LVCF_IMAGE) c.image = in->iImage;
        c.subItem = (in->mask & LVCF_SUBITEM) ? in->iSubItem : at;
        lv->columns.insert(lv->columns.begin() + at, std::move(c));
        MarkChanged(hwnd);
        return at;
    }
    case LVM_SETCOLUMNW: {
        const auto* in = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!in || index < 0 || index >= static_cast<int>(lv->columns.size())) return FALSE;
        LvColumn& c = lv->columns[static_cast<std::size_t>(index)];
        if (in->mask & LVCF_TEXT) c.text = Text(in->pszText);
        if (in->mask & LVCF_WIDTH) c.width = std::max(0, in->cx);
        if (in->mask & LVCF_FMT) c.fmt = in->fmt;
        if (in->mask & LVCF_SUBITEM) c.subItem = in->iSubItem;
        if (in->mask & LVCF_IMAGE) c.image = in->iImage;
        MarkChanged(hwnd);
        return TRUE;
    }
    case LVM_GETCOLUMNW: {
        auto* out = reinterpret_cast<LVCOLUMNW*>(lParam);
        if (!out || index < 0 || index >= static_cast<int>(lv->columns.size())) return FALSE;
        const LvColumn& c = lv->columns[static_cast<std::size_t>(index)];
        if (out->mask & LVCF_TEXT) CopyText(c.text, out->pszText, out->cchTextMax);
        if (out->mask & LVCF_WIDTH) out->cx = c.width;
        if (out->mask & LVCF_FMT) out->fmt = c.fmt;
        if (out->mask & LVCF_SUBITEM) out->iSubItem = c.subItem;
        if (out->mask & LVCF_IMAGE) out->iImage = c.image;
        if (out->mask & LVCF_ORDER) out->iOrder = index;
        return TRUE;
    }
    case LVM_DELETECOLUMN:
        if (index < 0 || index >= static_cast<int>(lv->columns.size())) return FALSE;
        lv->columns.erase(lv->columns.begin() + index);
        MarkChanged(hwnd);
        return TRUE;
    case LVM_SETCOLUMNWIDTH: {
        if (index < 0 || index >= static_cast<int>(lv->columns.size())) return FALSE;
        // The width travels as a signed 16-bit value in the low word of lParam, so the negative
        // LVSCW_AUTOSIZE codes survive the conversion.
        int width = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        if (width == LVSCW_AUTOSIZE) {
            width = AutoWidth(*lv, index, false);
        } else if (width == LVSCW_AUTOSIZE_USEHEADER) {
            width = AutoWidth(*lv, index, true);
            // With LVSCW_AUTOSIZE_USEHEADER, the last column is also widened to reach the right
            // edge of the client area.
            if (index == static_cast<int>(lv->columns.size()) - 1) {
                const RECT rc = ClientRect(hwnd);
                width = std::max(width, static_cast<int>(rc.right) - ColumnLeft(*lv, index));
            }
        }
        lv->columns[static_cast<std::size_t>(index)].width = std::max(0, width);
        MarkChanged(hwnd);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        if (index < 0 || index >= static_cast<int>(lv->columns.size())) return 0;
        return lv->columns[static_cast<std::size_t>(index)].width;
    case LVM_INSERTITEMW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        return in ? InsertItem(*lv, *in) : -1;
    }
    case LVM_SETITEMW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        return in ? SetItem(*lv, *in) : FALSE;
    }
    case LVM_SETITEMTEXTW: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in) return FALSE;
        // LVM_SETITEMTEXT names the item in wParam. The copy takes the row from wParam and
        // restricts the change to text, so other fields in the caller's struct are ignored.
        LVITEMW item = *in;
        item.iItem = index;
        item.mask = LVIF_TEXT;
        return SetItem(*lv, item);
    }
    case LVM_GETITEMW:
        return GetItem(*lv, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: {
        auto* out = reinterpret_cast<LVITEMW*>(lParam);
        if (!out || !lv->Valid(index)) return 0;
        return CopyText(ItemText(*lv, index, out->iSubItem), out->pszText, out->cchTextMax);
    }
    case LVM_DELETEITEM:
        if (!lv->Valid(index)) return FALSE;
        lv->items.erase(lv->items.begin() + index);
        // Deleting the marked row clears the mark, and deleting a row above it moves the mark up
        // by one. Top is then clamped so it stays within the remaining rows.
        if (lv->mark == index) lv->mark = -1;
        else if (lv->mark > index) --lv->mark;
        lv->top = std::clamp(lv->top, 0, std::max(0, lv->Count() - 1));
        MarkChanged(hwnd);
        return TRUE;
    case LVM_DELETEALLITEMS:
        lv->items.clear();
        lv->mark = -1;
        lv->top = 0;
        MarkChanged(hwnd);
        return TRUE;
    case LVM_GETITEMCOUNT:
        return lv->Count();
    case LVM_SETITEMCOUNT:
        if (index < 0) return FALSE;
        // Only reserves storage. The item count is not changed.
        lv->items.reserve(static_cast<std::size_t>(index));
        return TRUE;
    case LVM_SETIMAGELIST: {
        HIMAGELIST list = reinterpret_cast<HIMAGELIST>(lParam);
        // Unknown list types return 0 and change nothing. Otherwise the previous list is returned
        // to the caller, and this control does not destroy it.
        HIMAGELIST* slot = index == LVSIL_NORMAL ? &lv->normal
                           : index == LVSIL_SMALL ? &lv->small
                           : index == LVSIL_STATE ? &lv->stateImages
                                                  : nullptr;
        if (!slot) return 0;
        HIMAGELIST previous = *slot;
        *slot = list;
        MarkChanged(hwnd);
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(index == LVSIL_NORMAL  ? lv->normal
                                         : index == LVSIL_SMALL ? lv->small
                                         : index == LVSIL_STATE ? lv->stateImages
                                                                : nullptr);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = lv->ex;
        // A zero mask in wParam means every bit of lParam is applied.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        lv->ex = (lv->ex & ~mask) | (static_cast<DWORD>(lParam) & mask);
        const bool checks = (lv->ex & LVS_EX_CHECKBOXES) != 0;
        // Turning check boxes on gives every item without a state image the unchecked index.
        // Turning them off strips the state-image bits from every item.
        if (checks != ((previous & LVS_EX_CHECKBOXES) != 0)) {
            for (auto& item : lv->items) {
                if (checks && (item.state & LVIS_STATEIMAGEMASK) == 0) item.state |= INDEXTOSTATEIMAGEMASK(1);
                if (!checks) item.state &= ~LVIS_STATEIMAGEMASK;
            }
        }
        MarkChanged(hwnd);
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return lv->ex;
    case LVM_GETNEXTITEM: {
        const UINT flags = LOWORD(static_cast<std::uintptr_t>(lParam));
        // Only the selected and focused flags are honoured, and a row must carry all of those
        // asked for. With neither flag, every row matches, so the next index is returned.
        const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
        if (flags & LVNI_ABOVE) {
            // Searches backward from the row before `index`. With a negative index it starts from
            // the last row.
            for (int i = (index < 0 ? lv->Count() : index) - 1; i >= 0; --i)
                if ((lv->items[static_cast<std::size_t>(i)].state & want) == want) return i;
            return -1;
        }
        // Searches forward from the row after `index`, so -1 starts at row 0.
        for (int i = index + 1; i < lv->Count(); ++i)
            if ((lv->items[static_cast<std::size_t>(i)].state & want) == want) return i;
        return -1;
    }
    case LVM_SETITEMSTATE: {
        const auto* in = reinterpret_cast<const LVITEMW*>(lParam);
        if (!in || (index != -1 && !lv->Valid(index))) return FALSE;
        SetState(*lv, index, in->state, in->stateMask, false);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        if (!lv->Valid(index)) return 0;
        return static_cast<LRESULT>(lv->items[static_cast<std::size_t>(index)].state & static_cast<UINT>(lParam));
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(lv->items.begin(), lv->items.end(),
                             [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK:
        return lv->mark;
    case LVM_SETSELECTIONMARK: {
        const int previous = lv->mark;
        // Stored as given, with no check against the row count.
        lv->mark = static_cast<int>(lParam);
        return previous;
    }
    case LVM_ENSUREVISIBLE:
        if (!lv->Valid(index)) return FALSE;
        EnsureVisible(*lv, index);
        MarkChanged(hwnd);
        return TRUE;
    case LVM_GETTOPINDEX:
        return lv->top;
    case LVM_GETCOUNTPERPAGE:
        return PerPage(*lv);
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || !lv->Valid(index)) return FALSE;
        // LVM_GETITEMRECT takes the LVIR_* part in r->left. LVM_GETSUBITEMRECT additionally takes
        // the sub-item in r->top.
        const int part = msg == LVM_GETITEMRECT ? r->left : r->left;
        const int subItem = msg == LVM_GETSUBITEMRECT ? r->top : 0;
        RECT row = RowRect(*lv, index);
        if (msg == LVM_GETSUBITEMRECT && subItem > 0) {
            int column = -1;
            // Finds the column showing the sub-item. If several columns do, the last one wins.
            for (int c = 0; c < static_cast<int>(lv->columns.size()); ++c)
                if (lv->columns[static_cast<std::size_t>(c)].subItem == subItem) column = c;
            if (column < 0) return FALSE;
            row.left = ColumnLeft(*lv, column);
            row.right = row.left + lv->columns[static_cast<std::size_t>(column)].width;
        } else if (part == LVIR_ICON) {
            row.left = StateWidth(*lv);
            row.right = row.left + IconWidth(*lv);
        } else if (part == LVIR_LABEL) {
            row.left = StateWidth(*lv) + IconWidth(*lv);
            row.right = lv->columns.empty() ? row.right : lv->columns[0].width;
        } else if (part == LVIR_SELECTBOUNDS && !(lv->ex & LVS_EX_FULLROWSELECT) && !lv->columns.empty()) {
            row.right = lv->columns[0].width;
        }
        *r = row;
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        const Hit hit = HitTest(*lv, info->pt);
        info->flags = hit.flags;
        info->iItem = hit.item;
        if (msg == LVM_SUBITEMHITTEST) info->iSubItem = hit.subItem;
        return hit.item;
    }
    case LVM_FINDITEMW: {
        const auto* find = reinterpret_cast<const LVFINDINFOW*>(lParam);
        if (!find) return -1;
        // Searches only the rows after `index` and does not wrap. A parameter match and a text
        // match are each enough. LVFI_PARTIAL means a case-insensitive prefix, and otherwise the
        // whole text must match ignoring case.
        for (int i = index + 1; i < lv->Count(); ++i) {
            const LvItem& item = lv->items[static_cast<std::size_t>(i)];
            if ((find->flags & LVFI_PARAM) && item.lParam == find->lParam) return i;
            if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
                const std::u16string text = ItemText(*lv, i, 0);
                const std::u16string want = Text(find->psz);
                if ((find->flags & LVFI_PARTIAL) ? StartsWithNoCase(text, want) : CompareNoCase(text, want) == 0)
                    return i;
            }
        }
        return -1;
    }
    case LVM_SETBKCOLOR:
        lv->bk = static_cast<COLORREF>(lParam);
        MarkChanged(hwnd);
        return TRUE;
    case LVM_GETBKCOLOR:
        return lv->bk;
    case LVM_SETTEXTCOLOR:
        lv->text = static_cast<COLORREF>(lParam);
        MarkChanged(hwnd);
        return TRUE;
    case LVM_SETTEXTBKCOLOR:
        lv->textBk = static_cast<COLORREF>(lParam);
        MarkChanged(hwnd);
        return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
        MarkChanged(hwnd);
        return TRUE;
    case LVM_GETHEADER:
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL: {
        const int rows = PerPage(*lv);
        switch (LOWORD(wParam)) {
        case SB_LINEUP: lv->top -= 1; break;
        case SB_LINEDOWN: lv->top += 1; break;
        case SB_PAGEUP: lv->top -= rows; break;
        case SB_PAGEDOWN: lv->top += rows; break;
        case SB_TOP: lv->top = 0; break;
        // SB_BOTTOM puts the last row at the bottom of the page. The clamp below keeps the last
        // page full. For example, with 25 rows and 10 per page, top can reach at most 15.
        case SB_BOTTOM: lv->top = lv->Count() - rows; break;
        case SB_THUMBPOSITION:
        // The thumb position arrives as the 16-bit high word of wParam.
        case SB_THUMBTRACK: lv->top = HIWORD(wParam); break;
        default: break;
        }
        lv->top = std::clamp(lv->top, 0, std::max(0, lv->Count() - rows));
        MarkChanged(hwnd);
        return 0;
    }
    case WM_KEYDOWN: {
        NMLVKEYDOWN key{};
        key.wVKey = static_cast<WORD>(wParam);
        // The parent hears about every key before it is acted on, and may destroy the window while
        // handling it.
        Notify(*lv, LVN_KEYDOWN, &key.hdr);
        if (!IsWindow(hwnd)) return 0;
        // Keys move from the focused row, or from the first selected one if no row has focus. With
        // neither, VK_DOWN computes -1 + 1 = 0, and VK_UP goes to row 0.
        const int focus = Focused(*lv) >= 0 ? Focused(*lv) : FirstSelected(*lv);
        const int rows = PerPage(*lv);
        switch (wParam) {
        case VK_UP: MoveFocus(*lv, focus < 0 ? 0 : focus - 1); break;
        case VK_DOWN: MoveFocus(*lv, focus + 1); break;
        case VK_HOME: MoveFocus(*lv, 0); break;
        case VK_END: MoveFocus(*lv, lv->Count() - 1); break;
        // A page key moves one row less than a full page, so the previous edge row stays visible.
        case VK_PRIOR: MoveFocus(*lv, focus - std::max(1, rows - 1)); break;
        case VK_NEXT: MoveFocus(*lv, focus + std::max(1, rows - 1)); break;
        case VK_SPACE:
            if (lv->ex & LVS_EX_CHECKBOXES) {
                // Space toggles the check box of every selected row. Each toggle is sent as a
                // state change the parent may refuse.
                for (int i = 0; i < lv->Count() && IsWindow(hwnd); ++i)
                    if (lv->items[static_cast<std::size_t>(i)].state & LVIS_SELECTED) UserToggleCheck(*lv, i);
            }
            break;
        case VK_RETURN: {
            NMHDR nm{};
            Notify(*lv, NM_RETURN, &nm);
            break;
        }
        default: break;
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // Setting the focus sends notifications to the parent, which may destroy the window, hence
        // the IsWindow check.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        if (!IsWindow(hwnd)) return 0;
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const Hit hit = HitTest(*lv, pt);
        if (msg == WM_LBUTTONDOWN) lv->pressed = hit.item;
        else lv->rpressed = hit.item;
        // A left press over empty space deselects every row, leaving focus and mark as they are. A
        // right press there changes nothing, though the up message still reports an NM_RCLICK with
        // iItem -1.
        if (hit.item < 0) {
            if (msg == WM_LBUTTONDOWN)
                for (int i = 0; i < lv->Count() && IsWindow(hwnd); ++i) ChangeState(*lv, i, 0, LVIS_SELECTED, true);
            return 0;
        }
        // A left press on the check box only toggles it. Selection and focus stay where they are.
        if (msg == WM_LBUTTONDOWN && hit.flags == LVHT_ONITEMSTATEICON) {
            UserToggleCheck(*lv, hit.item);
            return 0;
        }
        UserSelectRow(*lv, hit.item);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        int& pressed = msg == WM_LBUTTONUP ? lv->pressed : lv->rpressed;
        // Without a matching press there is no click. A right release still goes to DefWindowProcW
        // so the default handling, such as WM_CONTEXTMENU, runs.
        if (pressed == -2) return msg == WM_RBUTTONUP ? DefWindowProcW(hwnd, msg, wParam, lParam) : 0;
        pressed = -2;
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The click is reported for the row under the release point, which may differ from the
        // pressed row.
        ItemActivate(*lv, msg == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, HitTest(*lv, pt), pt);
        if (msg == WM_RBUTTONUP && IsWindow(hwnd)) return DefWindowProcW(hwnd, msg, wParam, lParam);
        return 0;
    }
    case WM_LBUTTONDBLCLK: {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const Hit hit = HitTest(*lv, pt);
        // The preceding button-down already toggled the box, so a double click on it toggles it a
        // second time. Other double clicks reach the parent as NM_DBLCLK without any change of
        // selection.
        if (hit.flags == LVHT_ONITEMSTATEICON) {
            UserToggleCheck(*lv, hit.item);
            return 0;
        }
        ItemActivate(*lv, NM_DBLCLK, hit, pt);
        return 0;
    }
    case WM_SETFOCUS: {
        NMHDR nm{};
        Notify(*lv, NM_SETFOCUS, &nm);
        return 0;
    }
    case WM_KILLFOCUS: {
        NMHDR nm{};
        Notify(*lv, NM_KILLFOCUS, &nm);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Fills a WindowState snapshot from stored data only. Callback texts are not requested from the
// parent, so they appear empty.
void DescribeListView(HWND hwnd, WindowState& s) {
    ListView* lv = LvOf(hwnd);
    if (!lv) return;
    s.columns.clear();
    for (const auto& c : lv->columns) s.columns.push_back(Column{Utf8(c.text), c.width});
    s.items.clear();
    for (int i = 0; i < lv->Count(); ++i) {
        const LvItem& it = lv->items[static_cast<std::size_t>(i)];
        Item item;
        // The first column decides which sub-item is the item text. The remaining columns supply
        // the sub-item texts in display order.
        const int first = lv->columns.empty() ? 0 : lv->columns[0].subItem;
        auto text = [&](int sub) {
            auto found = it.texts.find(sub);
            return found == it.texts.end() ? std::string() : Utf8(found->second);
        };
        item.text = text(first);
        for (std::size_t c = 1; c < lv->columns.size(); ++c) item.subItems.push_back(text(lv->columns[c].subItem));
        // Images are reported only when a small image list is set, and any negative index,
        // I_IMAGENONE included, becomes -1.
        item.image = lv->small ? it.image : -1;
        if (item.image < 0) item.image = -1;
        item.selected = (it.state & LVIS_SELECTED) != 0;
        // A row counts as checked only while check boxes are on and its state-image index is 2.
        item.checked = (lv->ex & LVS_EX_CHECKBOXES) && CheckIndex(it) == 2;
        s.items.push_back(std::move(item));
    }
    s.selection = FirstSelected(*lv);
    s.highlight = Focused(*lv);
    s.pos = lv->top;
    s.page = PerPage(*lv);
    if (lv->small) s.images = ImageListIcons(lv->small);
    s.properties.emplace_back("extendedStyle", std::to_string(lv->ex));
    s.properties.emplace_back("gridLines", (lv->ex & LVS_EX_GRIDLINES) ? "1" : "0");
    s.properties.emplace_back("fullRowSelect", (lv->ex & LVS_EX_FULLROWSELECT) ? "1" : "0");
    s.properties.emplace_back("checkBoxes", (lv->ex & LVS_EX_CHECKBOXES) ? "1" : "0");
    s.properties.emplace_back("header", HeaderHeight(*lv) > 0 ? "1" : "0");
    s.properties.emplace_back("rowHeight", std::to_string(lv->rowHeight));
    s.properties.emplace_back("selectionMark", std::to_string(lv->mark));
}

// The row a click without an item acts on: the focused row, else the first selected one.
int ActiveRow(const ListView& lv) {
    const int focus = Focused(lv);
    return focus >= 0 ? focus : FirstSelected(lv);
}

// Sends the same message sequence as a real click: down then up. For a double click it adds
// WM_LBUTTONDBLCLK and a second up. Each step checks that the window still exists, because the
// parent may destroy it while handling a notification.
void ClickAt(HWND hwnd, POINT pt, bool twice) {
    SendMouse(hwnd, WM_LBUTTONDOWN, pt, MK_LBUTTON);
    if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
    if (twice && IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONDBLCLK, pt, MK_LBUTTON);
    if (twice && IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
}

// Drives the control through the same mouse messages a person would produce, so the parent
// receives the usual notifications. Coordinates come from the layout helpers after scrolling the
// row into view.
InputResult ListViewInput(HWND hwnd, const Input& input) {
    ListView* lv = LvOf(hwnd);
    if (!lv) return InputResult::Refused;
    switch (input.action) {
    case Action::Select:
        if (!lv->Valid(input.index)) return InputResult::Refused;
        EnsureVisible(*lv, input.index);
        // The click lands on the label, so it selects the row rather than toggling its check box.
        ClickAt(hwnd, LabelPoint(*lv, input.index), false);
        return InputResult::Handled;
    case Action::Click:
    case Action::DoubleClick: {
        const int row = ActiveRow(*lv);
        if (row >= 0) {
            EnsureVisible(*lv, row);
            ClickAt(hwnd, LabelPoint(*lv, row), input.action == Action::DoubleClick);
        } else {
            const RECT rc = ClientRect(hwnd);
            // With no active row the click aims one pixel below the last row, capped at the client
            // bottom. For example, a 24-pixel header, 3 rows, top 0 and 17-pixel rows give y = 76.
            const int below = HeaderHeight(*lv) + (lv->Count() - lv->top) * lv->rowHeight + 1;
            ClickAt(hwnd, POINT{rc.right / 2, std::min(static_cast<int>(rc.bottom) - 1, below)},
                    input.action == Action::DoubleClick);
        }
        return InputResult::Handled;
    }
    case Action::Check: {
        const int row = ActiveRow(*lv);
        if (!(lv->ex & LVS_EX_CHECKBOXES) || row < 0) return InputResult::Refused;
        const bool checked = CheckIndex(lv->items[static_cast<std::size_t>(row)]) == 2;
        // input.index holds the wanted check state. The click is only sent when the row differs
        // from it, since a click on the box always toggles.
        if (checked != (input.index == static_cast<int>(BST_CHECKED))) {
            EnsureVisible(*lv, row);
            ClickAt(hwnd, CheckPoint(*lv, row), false);
        }
        return InputResult::Handled;
    }
    case Action::Hover:
        if (input.index >= 0) {
            if (!lv->Valid(input.index)) return InputResult::Refused;
            EnsureVisible(*lv, input.index);
            SendMouse(hwnd, WM_MOUSEMOVE, LabelPoint(*lv, input.index));
            return InputResult::Handled;
        }
        return InputResult::Default;
    case Action::ContextMenu: {
        // The point arrives in screen coordinates. Outside any row the action is left to default
        // handling.
        POINT pt = input.point;
        ScreenToClient(hwnd, &pt);
        if (HitTest(*lv, pt).item < 0) return InputResult::Default;
        SendMouse(hwnd, WM_RBUTTONDOWN, pt, MK_RBUTTON);
        if (IsWindow(hwnd)) SendMouse(hwnd, WM_RBUTTONUP, pt);
        return InputResult::Handled;
    }
    default:
        return InputResult::Default;
    }
}

} // namespace

// Registers the window procedure, the state describer and the input handler together under the
// class name "SysListView32".
void RegisterListView() {
    RegisterControlClass(u"SysListView32", ListViewProc);
    SetClassDescriber(u"SysListView32", DescribeListView);
    SetClassInputHandler(u"SysListView32", ListViewInput);
}

} // namespace tlx::ui::ctl
