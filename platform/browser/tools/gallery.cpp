// tlx-ui-gallery: a modal dialog with one control of every kind, shown through the browser front.
//
//   tlx-ui-gallery [--no-browser] [--wait SECONDS] [--grace MILLISECONDS]
//
// Prints the page's URL on a line of its own, then one line for every notification the dialog
// receives ("command 1013 BN_CLICKED", "notify 1020 LVN_ITEMCHANGED", "hscroll 1015 5 40" ...),
// and when the dialog closes what the person set ("result 1", "name ...", "copies 3" ...).
// The browser tests read these lines to see that the page's actions arrive as the right messages.
#include "tlx-ui-gallery_dialogs.h"

#include "platform/browser.h"
#include "platform/commctrl.h"
#include "platform/htmlhelp.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One line of output, at once (the tests read it through a pipe).
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // The caller's format carries no newline, so each call adds exactly one and produces one
    // output line.
    std::putchar('\n');
    std::fflush(stdout);
}

// Reads at most 255 UTF-16 units plus the terminator, so longer text is cut. The buffer starts
// zeroed, so a read that gets nothing yields an empty string.
std::string TextOf(HWND dialog, int id) {
    char16_t buffer[256] = {};
    GetDlgItemTextW(dialog, id, buffer, 256);
    return tlx::platform::ToUtf8(buffer);
}

// Names only the notifications the tests check: four EN_ codes for edits 1002 and 1004, three CBN_
// codes for combos 1007 and 1009, and two LBN_ codes for list box 1021. Every other id is named
// only for BN_CLICKED. A nullptr result means the notification is not printed.
const char* CommandName(int id, int code) {
    switch (id) {
    case 1002:
    case 1004:
        switch (code) {
        case EN_CHANGE: return "EN_CHANGE";
        case EN_SETFOCUS: return "EN_SETFOCUS";
        case EN_KILLFOCUS: return "EN_KILLFOCUS";
        case EN_UPDATE: return "EN_UPDATE";
        default: return nullptr;
        }
    case 1007:
    case 1009:
        switch (code) {
        case CBN_SELCHANGE: return "CBN_SELCHANGE";
        case CBN_DROPDOWN: return "CBN_DROPDOWN";
        case CBN_CLOSEUP: return "CBN_CLOSEUP";
        default: return nullptr;
        }
    case 1021:
        switch (code) {
        case LBN_SELCHANGE: return "LBN_SELCHANGE";
        case LBN_DBLCLK: return "LBN_DBLCLK";
        default: return nullptr;
        }
    default:
        return code == BN_CLICKED ? "BN_CLICKED" : nullptr;
    }
}

// Small icons drawn here: a filled disc, square or diamond in a colour, on transparency.
HICON MakeIcon(int shape, COLORREF colour, int size) {
    // Pixels start at zero, which is fully transparent. They are stored row by row, size by size.
    // For size 16 the centre c is 7.5 and r is 6.72.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0);
    const double c = (size - 1) / 2.0, r = size * 0.42;
    // COLORREF keeps red in its low byte. The pixel here is built as 0xAARRGGBB with alpha fully
    // opaque.
    const std::uint32_t argb = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x - c, dy = y - c;
            // Shape 0 is a disc of radius r. Shape 1 is a square of half-side 0.85r. Any other
            // shape is a diamond with |dx|+|dy| at most 1.1r. At size 16 that gives a square
            // half-side of about 5.71 and a diamond bound of about 7.39.
            bool in = shape == 0   ? dx * dx + dy * dy <= r * r
                      : shape == 1 ? std::abs(dx) <= r * 0.85 && std::abs(dy) <= r * 0.85
                                   : std::abs(dx) + std::abs(dy) <= r * 1.1;
            if (in) pixels[static_cast<std::size_t>(y * size + x)] = argb;
        }
    // The colour bitmap is deleted once the icon is made. The icon itself is kept in g and
    // destroyed by main after the dialog closes.
    HBITMAP colourBits = CreateBitmap(size, size, 1, 32, pixels.data());
    ICONINFO info{TRUE, 0, 0, nullptr, colourBits};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colourBits);
    return icon;
}

// Holds what Fill creates so main can release it after DialogBoxParamW returns. It also carries
// the orientation that DrawPicture reads.
struct Gallery {
    // The four small icons that both image lists are built from.
    std::vector<HICON> icons;
    HIMAGELIST comboImages = nullptr;
    HIMAGELIST listImages = nullptr;
    HICON bigIcon = nullptr;
    HWND tooltip = nullptr;
    // Set by clicks on radio 1011 or 1012. Read by DrawPicture. It starts false, matching the
    // radio checked in Fill.
    bool landscape = false;
};
Gallery g;

// Integer scaling from 96 DPI, truncating. At 144 DPI, Scaled(16) is 24. At 120 DPI, Scaled(6) is
// 7, not 7.5.
int Scaled(int v) { return v * tlx::ui::ScreenDpi() / 96; }

// TTF_IDISHWND makes uId the control's window, so the tip covers the whole control. TTF_SUBCLASS
// lets the tooltip watch the control's mouse messages itself. g.tooltip must already exist, which
// Fill ensures before calling this.
void AddTool(HWND dialog, int id, const char16_t* text) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dialog;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, id));
    ti.lpszText = const_cast<LPWSTR>(text);
    SendMessageW(g.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// At a DPI other than 96 the dialog and its controls take the template's rectangles scaled, as
// the driver's pages do.
void ScaleForScreen(HWND dialog) {
    const int dpi = tlx::ui::ScreenDpi();
    // At exactly 96 DPI the template's own rectangles are kept and nothing moves.
    if (dpi == 96) return;
    const tlx::res::Layout& layout = tlx::res::kDialog100Layout;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const tlx::res::LayoutEntry& e = layout.entries[i];
        // Each control listed in the layout moves to its scaled rectangle. Repainting is deferred
        // (FALSE), since the dialog is resized right after.
        MoveWindow(GetDlgItem(dialog, e.control), Scaled(e.x), Scaled(e.y), Scaled(e.width), Scaled(e.height), FALSE);
    }
    // The layout's scaled size is the client area. AdjustWindowRectEx grows it to the outer frame
    // for the dialog's current styles, with no menu.
    RECT frame{0, 0, Scaled(layout.width), Scaled(layout.height)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Centres the dialog in the work area. For example, a 1920-wide work area and a 600-wide frame
    // give a left edge of 660.
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - w) / 2, work.top + (work.bottom - work.top - h) / 2,
                 w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Fill(HWND dialog) {
    // Runs before any Scaled sizes are used below, so the icons and column widths match the moved
    // controls.
    ScaleForScreen(dialog);
    SetDlgItemTextW(dialog, 1002, u"Label 1");
    // The up-down control 1005 drives edit 1004 over 1 to 999, starting at 1. The edit's
    // 3-character limit matches the widest value, 999.
    SendDlgItemMessageW(dialog, 1005, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 1004)), 0);
    SendDlgItemMessageW(dialog, 1005, UDM_SETRANGE32, 1, 999);
    SendDlgItemMessageW(dialog, 1005, UDM_SETPOS32, 0, 1);
    SendDlgItemMessageW(dialog, 1004, EM_LIMITTEXT, 3, 0);

    for (const char16_t* paper : {u"Label 100 x 150 mm", u"Label 100 x 50 mm", u"Continuous 102 mm", u"Custom size"})
        SendDlgItemMessageW(dialog, 1007, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(paper));
    SendDlgItemMessageW(dialog, 1007, CB_SETCURSEL, 0, 0);

    const int small = Scaled(16);
    const COLORREF colours[] = {RGB(0x1e, 0x6f, 0xd9), RGB(0x2e, 0x9d, 0x3a), RGB(0xd3, 0x2f, 0x2f), RGB(0xf5, 0xb8, 0)};
    // Shapes follow i % 3: disc, square, diamond, then disc again, each in its own colour.
    for (int i = 0; i < 4; ++i) g.icons.push_back(MakeIcon(i % 3, colours[i], small));
    // Two image lists are built from the same icons, one for combo 1009 and one for list view
    // 1020. main destroys each separately.
    g.comboImages = ImageList_Create(small, small, ILC_COLOR32 | ILC_MASK, 4, 4);
    for (HICON icon : g.icons) ImageList_AddIcon(g.comboImages, icon);
    SendDlgItemMessageW(dialog, 1009, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(g.comboImages));
    const char16_t* favourites[] = {u"(Changed)", u"Standard", u"Shipping labels", u"Price tags"};
    for (int i = 0; i < 4; ++i) {
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(favourites[i]);
        // Each favourite shows the icon at its own index, both normally and when selected.
        item.iImage = item.iSelectedImage = i;
        SendDlgItemMessageW(dialog, 1009, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Starts on "Standard" (index 1) rather than "(Changed)".
    SendDlgItemMessageW(dialog, 1009, CB_SETCURSEL, 1, 0);

    CheckRadioButton(dialog, 1011, 1012, 1011);
    // The trackbar runs 0 to 100 with a tick every 10 and starts at 50. The progress bar below has
    // the same range and shows 70.
    SendDlgItemMessageW(dialog, 1015, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageW(dialog, 1015, TBM_SETTICFREQ, 10, 0);
    SendDlgItemMessageW(dialog, 1015, TBM_SETPOS, TRUE, 50);
    SendDlgItemMessageW(dialog, 1017, PBM_SETRANGE32, 0, 100);
    SendDlgItemMessageW(dialog, 1017, PBM_SETPOS, 70, 0);

    // The large picture icon is a 32-pixel (scaled) disc in the same blue as the first small icon.
    g.bigIcon = MakeIcon(0, RGB(0x1e, 0x6f, 0xd9), Scaled(32));
    SendDlgItemMessageW(dialog, 1019, STM_SETICON, reinterpret_cast<WPARAM>(g.bigIcon), 0);

    HWND list = GetDlgItem(dialog, 1020);
    g.listImages = ImageList_Create(small, small, ILC_COLOR32 | ILC_MASK, 4, 4);
    for (HICON icon : g.icons) ImageList_AddIcon(g.listImages, icon);
    ListView_SetImageList(list, g.listImages, LVSIL_SMALL);
    const char16_t* headers[] = {u"Setting", u"Value"};
    for (int c = 0; c < 2; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.cx = Scaled(c == 0 ? 140 : 120);
        column.pszText = const_cast<LPWSTR>(headers[c]);
        column.iSubItem = c;
        ListView_InsertColumn(list, c, &column);
    }
    const char16_t* rows[][2] = {{u"Paper", u"100 x 150 mm"}, {u"Media", u"Gloss label"}, {u"Quality", u"1200 dpi"}, {u"Colour", u"On"}};
    // Each row inserts the column 0 text with icon i, then sets column 1 as a subitem of the same
    // row.
    for (int i = 0; i < 4; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(rows[i][0]);
        item.iImage = i;
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, i, 1, const_cast<LPWSTR>(rows[i][1]));
    }

    for (const char16_t* s : {u"Cyan", u"Magenta", u"Yellow", u"Black", u"Gloss"})
        SendDlgItemMessageW(dialog, 1021, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(dialog, 1021, LB_SETCURSEL, 0, 0);

    // Range 0 to 20, page 1, position 5. With a page of 1, the highest position is nMax - nPage +
    // 1, which is 20.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    si.nMin = 0;
    si.nMax = 20;
    si.nPage = 1;
    si.nPos = 5;
    SetScrollInfo(GetDlgItem(dialog, 1022), SB_CTL, &si, TRUE);

    HWND tab = GetDlgItem(dialog, 1023);
    const char16_t* tabs[] = {u"General", u"Colour", u"Layout"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(tabs[i]);
        TabCtrl_InsertItem(tab, i, &item);
    }

    // Tooltips in the colours the driver's pages use.
    g.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, nullptr, nullptr);
    // Tips wrap at 220 pixels. Only controls 1013 and 1018 get a tip.
    SendMessageW(g.tooltip, TTM_SETMAXTIPWIDTH, 0, 220);
    SendMessageW(g.tooltip, TTM_SETTIPTEXTCOLOR, RGB(226, 231, 240), 0);
    SendMessageW(g.tooltip, TTM_SETTIPBKCOLOR, RGB(13, 19, 134), 0);
    AddTool(dialog, 1013, u"Prints the label upside down.");
    AddTool(dialog, 1018, u"The paper as it leaves the printer.");
}

// The owner-drawn picture: a label on its backing, portrait or landscape.
void DrawPicture(const DRAWITEMSTRUCT* d) {
    // Draws at the item's rectangle, whatever the item.
    HDC dc = d->hDC;
    RECT r = d->rcItem;
    HBRUSH face = CreateSolidBrush(RGB(0xf0, 0xf0, 0xf0));
    FillRect(dc, &r, face);
    DeleteObject(face);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Portrait makes the label half the width and three quarters of the height; landscape swaps
    // the proportions. For a 200 by 160 item in portrait, lw is 100 and lh is 120, so the label
    // spans (50,20) to (150,140).
    const int lw = g.landscape ? w * 3 / 4 : w / 2, lh = g.landscape ? h / 2 : h * 3 / 4;
    RECT label{r.left + (w - lw) / 2, r.top + (h - lh) / 2, r.left + (w + lw) / 2, r.top + (h + lh) / 2};
    HBRUSH backing = CreateSolidBrush(RGB(0xc8, 0xa0, 0x60));
    RECT back = label;
    // The backing extends 6 scaled pixels past the label, left and right only. The white label
    // drawn next covers its middle, leaving two side strips.
    back.left -= Scaled(6);
    back.right += Scaled(6);
    FillRect(dc, &back, backing);
    DeleteObject(backing);
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &label, white);
    DeleteObject(white);
    HBRUSH ink = CreateSolidBrush(RGB(0x1e, 0x6f, 0xd9));
    SelectObject(dc, ink);
    // Insetting by a quarter of the label on each side makes the ellipse fill the label's middle
    // half.
    Ellipse(dc, label.left + lw / 4, label.top + lh / 4, label.right - lw / 4, label.bottom - lh / 4);
    DeleteObject(ink);
    if (d->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
}

void ShowHelp(HWND dialog, HWND control, POINT at) {
    // Gives id 0 when there is no control, for example "Help for control 0.".
    const int id = control ? GetDlgCtrlID(control) : 0;
    const std::u16string text = u"Help for control " + tlx::platform::ToUtf16(std::to_string(id)) + u".";
    HH_POPUP popup{};
    popup.cbStruct = sizeof popup;
    popup.pszText = text.c_str();
    popup.pt = at;
    // The -1 colours and margins ask HTML Help for its default popup look.
    popup.clrForeground = popup.clrBackground = static_cast<COLORREF>(-1);
    popup.rcMargins = RECT{-1, -1, -1, -1};
    HtmlHelpW(dialog, nullptr, HH_DISPLAY_TEXT_POPUP, reinterpret_cast<DWORD_PTR>(&popup));
    Say("help %d", id);
}

INT_PTR GalleryProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        // Fill runs before "ready" is printed, so a test reading "ready" finds every control
        // already filled.
        Fill(dialog);
        Say("ready");
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        const char* name = CommandName(id, code);
        if (name) Say("command %d %s", id, name);
        // A radio click stores the orientation and invalidates picture 1018, so DrawPicture
        // repaints it with the new shape.
        if (code == BN_CLICKED && (id == 1011 || id == 1012)) {
            g.landscape = id == 1012;
            InvalidateRect(GetDlgItem(dialog, 1018), nullptr, TRUE);
        }
        if (id == 1024 && code == BN_CLICKED) {
            // Prints the button the person pressed, as MessageBoxW's return value.
            int answer = MessageBoxW(dialog, u"Print a test label now?", u"Control gallery",
                                     MB_YESNO | MB_ICONQUESTION);
            Say("answer %d", answer);
        }
        // On OK every value is printed in a fixed order before EndDialog; on Cancel nothing is.
        // The id becomes DialogBoxParamW's result.
        if ((id == IDOK || id == IDCANCEL) && code == BN_CLICKED) {
            if (id == IDOK) {
                Say("name %s", TextOf(dialog, 1002).c_str());
                Say("copies %s", TextOf(dialog, 1004).c_str());
                // CB_GETCURSEL, LB_GETCURSEL and ListView_GetNextItem from -1 each give -1 when
                // nothing is selected.
                Say("paper %d", static_cast<int>(SendDlgItemMessageW(dialog, 1007, CB_GETCURSEL, 0, 0)));
                Say("favourite %d", static_cast<int>(SendDlgItemMessageW(dialog, 1009, CB_GETCURSEL, 0, 0)));
                Say("orientation %s", IsDlgButtonChecked(dialog, 1012) == BST_CHECKED ? "landscape" : "portrait");
                Say("rotate %u", IsDlgButtonChecked(dialog, 1013));
                Say("darkness %d", static_cast<int>(SendDlgItemMessageW(dialog, 1015, TBM_GETPOS, 0, 0)));
                Say("setting %d", ListView_GetNextItem(GetDlgItem(dialog, 1020), -1, LVNI_SELECTED));
                Say("ink %d", static_cast<int>(SendDlgItemMessageW(dialog, 1021, LB_GETCURSEL, 0, 0)));
                Say("scroll %d", GetScrollPos(GetDlgItem(dialog, 1022), SB_CTL));
                Say("tab %d", TabCtrl_GetCurSel(GetDlgItem(dialog, 1023)));
            }
            EndDialog(dialog, id);
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* h = reinterpret_cast<const NMHDR*>(lParam);
        // Only changes into the selected state are printed. Moving the selection from one row to
        // another therefore prints one line, for the newly selected row.
        if (h->code == LVN_ITEMCHANGED) {
            const NMLISTVIEW* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if ((n->uNewState & LVIS_SELECTED) && !(n->uOldState & LVIS_SELECTED))
                Say("notify %d LVN_ITEMCHANGED %d", static_cast<int>(h->idFrom), n->iItem);
        } else if (h->code == TCN_SELCHANGE) {
            Say("notify %d TCN_SELCHANGE %d", static_cast<int>(h->idFrom), TabCtrl_GetCurSel(h->hwndFrom));
        } else if (h->code == UDN_DELTAPOS) {
            const NMUPDOWN* n = reinterpret_cast<const NMUPDOWN*>(lParam);
            // iDelta is the proposed step. Returning FALSE sets no result, which leaves the
            // up-down control free to move.
            Say("notify %d UDN_DELTAPOS %d", static_cast<int>(h->idFrom), n->iDelta);
        }
        return FALSE;
    }
    case WM_HSCROLL: {
        HWND bar = reinterpret_cast<HWND>(lParam);
        const int id = GetDlgCtrlID(bar), code = LOWORD(wParam);
        // The high word is meaningful only for the thumb codes; for other codes it is replaced
        // below.
        int pos = HIWORD(wParam);
        if (id == 1022) {
            // The scroll bar moves only when its owner moves it.
            int cur = GetScrollPos(bar, SB_CTL);
            // Steps are 1 a line and 5 a page, and thumb codes jump to pos. For example, at 5,
            // SB_PAGERIGHT gives 10.
            if (code == SB_LINERIGHT) cur += 1;
            if (code == SB_LINELEFT) cur -= 1;
            if (code == SB_PAGERIGHT) cur += 5;
            if (code == SB_PAGELEFT) cur -= 5;
            if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) cur = pos;
            SetScrollPos(bar, SB_CTL, cur, TRUE);
            // Reads back what the bar holds, so the printed value is the bar's and not an
            // unchecked cur.
            pos = GetScrollPos(bar, SB_CTL);
        } else {
            // Any other horizontal scroller is read as a trackbar with TBM_GETPOS, such as 1015
            // giving "hscroll 1015 5 40".
            pos = static_cast<int>(SendMessageW(bar, TBM_GETPOS, 0, 0));
        }
        Say("hscroll %d %d %d", id, code, pos);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        DrawPicture(d);
        return TRUE;
    }
    case WM_HELP: {
        const HELPINFO* h = reinterpret_cast<const HELPINFO*>(lParam);
        HWND control = static_cast<HWND>(h->hItemHandle);
        RECT r{};
        GetWindowRect(control, &r);
        // Places the popup at the control's top-left corner in screen coordinates, 15 pixels
        // lower.
        ShowHelp(dialog, control, POINT{r.left, r.top + 15});
        return TRUE;
    }
    case WM_CONTEXTMENU: {
        HWND control = reinterpret_cast<HWND>(wParam);
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // wParam is the window that was right-clicked. A click on the dialog itself is printed as
        // control 0.
        Say("contextmenu %d", control == dialog ? 0 : GetDlgCtrlID(control));
        HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(200));
        // TPM_RETURNCMD makes TrackPopupMenu return the chosen command, or 0 when the menu is
        // dismissed, instead of posting WM_COMMAND. Command 40002 opens the help popup at the
        // click point.
        UINT chosen = TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, dialog, nullptr);
        DestroyMenu(menu);
        Say("menu %u", chosen);
        if (chosen == 40002) ShowHelp(dialog, control, at);
        return TRUE;
    }
    case WM_DESTROY:
        // Nothing is freed here; main releases g's handles after DialogBoxParamW returns.
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

int main(int argc, char** argv) {
    bool openBrowser = true;
    int waitSeconds = 300;
    // -1 marks that no grace period was given; only values of zero or more reach SetGracePeriod.
    long graceMs = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-browser") {
            openBrowser = false;
        } else if (a == "--wait" && i + 1 < argc) {
            // atoi and atol give 0 for text that is not a number, so "--wait x" waits zero
            // seconds.
            waitSeconds = std::atoi(argv[++i]);
        } else if (a == "--grace" && i + 1 < argc) {
            graceMs = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: tlx-ui-gallery [--no-browser] [--wait SECONDS] [--grace MILLISECONDS]\n");
            return 2;
        }
    }
    tlx::browser::Front front;
    if (graceMs >= 0) front.SetGracePeriod(std::chrono::milliseconds(graceMs));
    std::string url;
    try {
        // Start may throw; the message goes to stderr and the exit status is 1. The URL is then
        // printed through Say, so it is the first flushed line.
        url = front.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tlx-ui-gallery: %s\n", e.what());
        return 1;
    }
    Say("%s", url.c_str());
    // Failing to open a browser is not fatal: a hint goes to stderr and the wait still follows.
    // Exit status 3 means no page came in time.
    if (openBrowser && !front.OpenInBrowser())
        std::fprintf(stderr, "Open %s in a browser on this machine.\n", url.c_str());
    if (!front.WaitForPage(std::chrono::seconds(waitSeconds))) {
        std::fprintf(stderr, "tlx-ui-gallery: no page came within %d s\n", waitSeconds);
        return 3;
    }
    // Registers the common control classes before the dialog template creates its controls.
    InitCommonControls();
    // Blocks until EndDialog. The exit status is 0 for an OK or Cancel result and 1 for anything
    // else.
    INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, GalleryProc, 0);
    Say("result %d", static_cast<int>(result));
    // Released only after the dialog is gone, since its controls used these icons and image lists
    // until then.
    for (HICON icon : g.icons) DestroyIcon(icon);
    if (g.bigIcon) DestroyIcon(g.bigIcon);
    if (g.comboImages) ImageList_Destroy(g.comboImages);
    if (g.listImages) ImageList_Destroy(g.listImages);
    // Stops the front only after every output line has been printed.
    front.Stop();
    return result == IDOK || result == IDCANCEL ? 0 : 1;
}
