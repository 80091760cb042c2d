// The common controls of the platform layer: image lists, the combo box with icons, list views,
// up-down controls (spinners), track bars, progress bars, tab controls and tooltips, with the
// Windows names, arguments, numeric values and results.
//
// The controls are window classes of the window model (platform/winuser.h), each with its own
// window procedure. They tell their parent (WM_NOTIFY, WM_COMMAND, WM_HSCROLL/WM_VSCROLL) when a
// person acts through the input API of platform/ui_front.h; what the program sets (LVM_SETITEMSTATE,
// UDM_SETPOS, TBM_SETPOS, TCM_SETCURSEL ...) notifies nobody.
#pragma once

#include "platform/winuser.h"
#include "platform/winuser_controls.h"

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Class names.

inline constexpr const WCHAR* WC_COMBOBOXEXW = u"ComboBoxEx32";
// Each name is a u"" literal, so WCHAR is char16_t here; pass the name as the class name when
// creating the control.
inline constexpr const WCHAR* WC_LISTVIEWW = u"SysListView32";
inline constexpr const WCHAR* WC_TABCONTROLW = u"SysTabControl32";
inline constexpr const WCHAR* UPDOWN_CLASSW = u"msctls_updown32";
inline constexpr const WCHAR* TRACKBAR_CLASSW = u"msctls_trackbar32";
inline constexpr const WCHAR* PROGRESS_CLASSW = u"msctls_progress32";
inline constexpr const WCHAR* TOOLTIPS_CLASSW = u"tooltips_class32";

// ---------------------------------------------------------------------------------------------
// Initialisation. The classes are registered when the library loads; these only report success.

struct INITCOMMONCONTROLSEX {
    // The caller sets dwSize to sizeof(INITCOMMONCONTROLSEX) and dwICC to an OR of the ICC_* bits
    // below.
    DWORD dwSize;
    DWORD dwICC;
};
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
inline constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
inline constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
// Covers bits 0x01 to 0x80, so it includes the six bits above it but neither ICC_USEREX_CLASSES
// (0x200) nor ICC_STANDARD_CLASSES (0x4000), which must be ORed in separately.
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
inline constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) noexcept;
void InitCommonControls() noexcept;

// ---------------------------------------------------------------------------------------------
// Notifications shared by the common controls (WM_NOTIFY codes).

inline constexpr UINT NM_FIRST = 0u;
// Notification codes count down from zero in an unsigned type, so they wrap: with a 32-bit UINT,
// NM_CLICK (0u - 2) is 0xFFFFFFFE; compare NMHDR codes with == against these constants rather than
// by signed range.
inline constexpr UINT NM_OUTOFMEMORY = NM_FIRST - 1;
inline constexpr UINT NM_CLICK = NM_FIRST - 2;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3;
inline constexpr UINT NM_RETURN = NM_FIRST - 4;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5;
inline constexpr UINT NM_RDBLCLK = NM_FIRST - 6;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8;
// Codes -9 to -11 have no name here, so NM_CUSTOMDRAW is 0u - 12.
inline constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
inline constexpr UINT NM_HOVER = NM_FIRST - 13;

// Common styles of the bar-like controls.
inline constexpr DWORD CCS_TOP = 0x00000001;
inline constexpr DWORD CCS_NOMOVEY = 0x00000002;
// CCS_BOTTOM is CCS_TOP | CCS_NOMOVEY (1 | 2 = 3), so a style with CCS_BOTTOM also tests true for
// both; compare the two low bits as a value to tell them apart.
inline constexpr DWORD CCS_BOTTOM = 0x00000003;
inline constexpr DWORD CCS_NORESIZE = 0x00000004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;

// Messages from CCM_FIRST up are shared by the common controls; PBM_SETBKCOLOR below is
// CCM_SETBKCOLOR, 0x2001.
inline constexpr UINT CCM_FIRST = 0x2000;
inline constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;

// All bits set, and CLR_DEFAULT has only the top byte set; an RGB COLORREF uses the low three
// bytes, so neither can be mistaken for a colour.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000u;

// ---------------------------------------------------------------------------------------------
// Image lists: pictures of one size, each kept as an icon of that size. Adding an icon copies it
// (the caller may destroy its own); ImageList_Destroy destroys the copies.

using HIMAGELIST = struct TlxImageList*;

// ILC_MASK is a separate bit; the colour flags carry the bit depth as their own value (ILC_COLOR24
// is 0x18 = 24, ILC_COLOR32 is 0x20 = 32).
inline constexpr UINT ILC_MASK = 0x00000001;
inline constexpr UINT ILC_COLOR = 0x00000000;
inline constexpr UINT ILC_COLORDDB = 0x000000FE;
inline constexpr UINT ILC_COLOR4 = 0x00000004;
inline constexpr UINT ILC_COLOR8 = 0x00000008;
inline constexpr UINT ILC_COLOR16 = 0x00000010;
inline constexpr UINT ILC_COLOR24 = 0x00000018;
inline constexpr UINT ILC_COLOR32 = 0x00000020;
inline constexpr UINT ILC_MIRROR = 0x00002000;

// Values for the flags of ImageList_GetIcon and the style of ImageList_Draw; ILD_NORMAL is 0, so
// it cannot be tested with &.
inline constexpr UINT ILD_NORMAL = 0x00000000;
inline constexpr UINT ILD_TRANSPARENT = 0x00000001;
inline constexpr UINT ILD_MASK = 0x00000010;
inline constexpr UINT ILD_IMAGE = 0x00000020;

// The list holds images of width x height; `initial` and `grow` only size the storage. Null for a
// size below 1.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow) noexcept;
BOOL ImageList_Destroy(HIMAGELIST list) noexcept;
// Number of images held, which ImageList_SetImageCount, ImageList_ReplaceIcon and ImageList_Remove
// change.
int ImageList_GetImageCount(HIMAGELIST list) noexcept;
// Cuts the list to `count` images or adds empty (transparent) ones.
BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) noexcept;
// Replaces image `index` with a copy of the icon at the list's size; index -1 appends. Returns
// the index, -1 on failure (not an icon, index out of range).
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) noexcept;
// Appends a copy of the icon through ReplaceIcon's index -1, returning the new index or -1.
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) noexcept {
    return ImageList_ReplaceIcon(list, -1, icon);
}
// Removes image `index` (later ones move up); -1 removes all.
BOOL ImageList_Remove(HIMAGELIST list, int index) noexcept;
inline BOOL ImageList_RemoveAll(HIMAGELIST list) noexcept { return ImageList_Remove(list, -1); }
// A new icon (the caller destroys it) with the picture of image `index`.
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags) noexcept;
// Writes the list's image size, the width and height given to ImageList_Create, through both
// pointers.
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) noexcept;
// Draws image `index` blended over the context at (x, y).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) noexcept;

// ---------------------------------------------------------------------------------------------
// Combo box with icons ("ComboBoxEx32"). It holds an inner "ComboBox" (CBEM_GETCOMBOCONTROL);
// CB_* messages sent to it reach the inner one, and the inner one's CBN_* notifications reach the
// parent as WM_COMMAND from the ComboBoxEx32 itself.

inline constexpr UINT CBEM_INSERTITEMA = WM_USER + 1;
// CBEM_* numbers sit above WM_USER; the A and W forms of insert, set and get are different
// messages (CBEM_INSERTITEMA is +1, CBEM_INSERTITEMW +11), so send the W ones with
// COMBOBOXEXITEMW.
inline constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
inline constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
inline constexpr UINT CBEM_GETITEMA = WM_USER + 4;
inline constexpr UINT CBEM_SETITEMA = WM_USER + 5;
// Same number as CB_DELETESTRING, so the control receives one message whichever name is sent.
inline constexpr UINT CBEM_DELETEITEM = CB_DELETESTRING;
inline constexpr UINT CBEM_GETCOMBOCONTROL = WM_USER + 6;
inline constexpr UINT CBEM_GETEDITCONTROL = WM_USER + 7;
inline constexpr UINT CBEM_SETEXSTYLE = WM_USER + 8;
inline constexpr UINT CBEM_GETEXSTYLE = WM_USER + 9;
// Same number as CBEM_GETEXSTYLE (WM_USER + 9): two names for one getter, while the two setters
// are separate messages (+8 and +14).
inline constexpr UINT CBEM_GETEXTENDEDSTYLE = WM_USER + 9;
inline constexpr UINT CBEM_HASEDITCHANGED = WM_USER + 10;
inline constexpr UINT CBEM_INSERTITEMW = WM_USER + 11;
inline constexpr UINT CBEM_SETITEMW = WM_USER + 12;
inline constexpr UINT CBEM_GETITEMW = WM_USER + 13;
inline constexpr UINT CBEM_SETEXTENDEDSTYLE = WM_USER + 14;

// Bits of COMBOBOXEXITEMW.mask naming which fields a message uses.
inline constexpr UINT CBEIF_TEXT = 0x00000001;
inline constexpr UINT CBEIF_IMAGE = 0x00000002;
inline constexpr UINT CBEIF_SELECTEDIMAGE = 0x00000004;
inline constexpr UINT CBEIF_OVERLAY = 0x00000008;
inline constexpr UINT CBEIF_INDENT = 0x00000010;
inline constexpr UINT CBEIF_LPARAM = 0x00000020;
inline constexpr UINT CBEIF_DI_SETITEM = 0x10000000;

// Extended styles set through CBEM_SETEXSTYLE or CBEM_SETEXTENDEDSTYLE; they are not window style
// bits.
inline constexpr DWORD CBES_EX_NOEDITIMAGE = 0x00000001;
inline constexpr DWORD CBES_EX_NOEDITIMAGEINDENT = 0x00000002;
inline constexpr DWORD CBES_EX_PATHWORDBREAKPROC = 0x00000004;
inline constexpr DWORD CBES_EX_NOSIZELIMIT = 0x00000008;
inline constexpr DWORD CBES_EX_CASESENSITIVE = 0x00000010;

// One item of the combo box with icons; mask chooses which of the other fields matter, and iItem
// is the row.
struct COMBOBOXEXITEMW {
    UINT mask;
    // INT_PTR, unlike LVITEMW.iItem, which is int.
    INT_PTR iItem;
    LPWSTR pszText;
    // Capacity of pszText in WCHARs when the control copies text out.
    int cchTextMax;
    // Indexes into the list set by CBEM_SETIMAGELIST: iImage for the item when not selected,
    // iSelectedImage when selected.
    int iImage;
    int iSelectedImage;
    int iOverlay;
    int iIndent;
    LPARAM lParam;
};

// CBEN codes count down from -800: with a 32-bit UINT CBEN_FIRST is 0xFFFFFCE0 and CBEN_INSERTITEM
// is 0u - 801.
inline constexpr UINT CBEN_FIRST = 0u - 800u;
inline constexpr UINT CBEN_INSERTITEM = CBEN_FIRST - 1;
inline constexpr UINT CBEN_DELETEITEM = CBEN_FIRST - 2;
inline constexpr UINT CBEN_BEGINEDIT = CBEN_FIRST - 4;
inline constexpr UINT CBEN_ENDEDITW = CBEN_FIRST - 6;
inline constexpr UINT CBEN_GETDISPINFOW = CBEN_FIRST - 7;

// ---------------------------------------------------------------------------------------------
// List views ("SysListView32"), report view.

inline constexpr DWORD LVS_ICON = 0x0000;
// The four views share the two low bits: LVS_ICON is 0 and LVS_LIST is 3, so test the view with
// (style & LVS_TYPEMASK) == LVS_REPORT, not with a single AND.
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SORTASCENDING = 0x0010;
inline constexpr DWORD LVS_SORTDESCENDING = 0x0020;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_AUTOARRANGE = 0x0100;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended styles go through LVM_SETEXTENDEDLISTVIEWSTYLE, not the window style: their values
// reuse those of LVS_* (LVS_EX_GRIDLINES and LVS_REPORT are both 1), so a bit put in the wrong set
// means something else.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
// Works with the state image bits of LVIS_STATEIMAGEMASK that ListView_GetCheckState and
// ListView_SetCheckState read and write.
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
inline constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080;
inline constexpr DWORD LVS_EX_INFOTIP = 0x00000400;
inline constexpr DWORD LVS_EX_LABELTIP = 0x00004000;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// List view messages are LVM_FIRST (0x1000) plus an offset; unnamed offsets are skipped, so
// LVM_GETITEMW is 0x104B.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
// wParam is the item index and lParam an LVITEMW of which the helper below fills only state and
// stateMask.
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
// wParam is the item index and lParam the mask itself, not an LVITEMW; the state comes back as the
// result.
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
// wParam is the new count; lParam takes LVSICF_* flags, which ListView_SetItemCount leaves at 0.
inline constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
// wParam is a mask of extended bits to change and lParam the new bits; the plain helper sends mask
// 0, the Ex helper a caller-chosen mask.
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
inline constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
// Item messages take an LVITEMW whose mask says which fields count.
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
// lParam points to an LVFINDINFOW describing what to find.
inline constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
// wParam is the item index and lParam an LVITEMW carrying iSubItem, pszText and, for the get,
// cchTextMax, as the text helpers below fill it.
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

// LVITEMW.mask
inline constexpr UINT LVIF_TEXT = 0x00000001;
inline constexpr UINT LVIF_IMAGE = 0x00000002;
inline constexpr UINT LVIF_PARAM = 0x00000004;
inline constexpr UINT LVIF_STATE = 0x00000008;
inline constexpr UINT LVIF_INDENT = 0x00000010;
inline constexpr UINT LVIF_NORECOMPUTE = 0x00000800;
// LVITEMW.state
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;
// Bits 8 to 11 hold an overlay image index and bits 12 to 15 a state image index; the latter is
// what the check box helpers read.
inline constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
// Moves a state image index into bits 12 to 15: index 2 gives 0x2000. Only 0 to 15 fit inside
// LVIS_STATEIMAGEMASK; 16 gives 0x10000, outside it.
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT index) noexcept { return index << 12; }
// LVM_GETNEXTITEM
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
// Direction bits sit in the byte above the state filters, so one state and one direction can be
// combined; each fits in 16 bits, as ListView_GetNextItem needs.
inline constexpr UINT LVNI_ABOVE = 0x0100;
inline constexpr UINT LVNI_BELOW = 0x0200;
inline constexpr UINT LVNI_TOLEFT = 0x0400;
inline constexpr UINT LVNI_TORIGHT = 0x0800;
// LVCOLUMNW.mask and .fmt
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr UINT LVCF_IMAGE = 0x0010;
inline constexpr UINT LVCF_ORDER = 0x0020;
// fmt is int, so these are int; LVCFMT_LEFT is 0 and cannot be tested with &.
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
// LVM_SETIMAGELIST
inline constexpr int LVSIL_NORMAL = 0;
// Which list LVM_SETIMAGELIST replaces, passed in wParam by ListView_SetImageList.
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;
// LVM_SETCOLUMNWIDTH
inline constexpr int LVSCW_AUTOSIZE = -1;
// These values are negative and take the place of a pixel width; ListView_SetColumnWidth sends
// them in a 16-bit word, so -2 arrives as 0xFFFE.
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;
// LVM_SETITEMCOUNT
inline constexpr LPARAM LVSICF_NOINVALIDATEALL = 0x00000001;
// Flags for lParam of LVM_SETITEMCOUNT; ListView_SetItemCount never sets them.
inline constexpr LPARAM LVSICF_NOSCROLL = 0x00000002;
// LVM_GETITEMRECT
inline constexpr int LVIR_BOUNDS = 0;
// LVIR_* pick which part of an item the rectangle from LVM_GETITEMRECT covers; LVIR_BOUNDS is 0.
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVIR_SELECTBOUNDS = 3;
// LVM_HITTEST
inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
// A union of three bits, so test flags & LVHT_ONITEM; == would fail for a hit on just the label
// (0x4).
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
// LVM_FINDITEMW
inline constexpr UINT LVFI_PARAM = 0x0001;
// LVFI_PARAM compares LVFINDINFOW.lParam and LVFI_STRING compares psz; LVFI_PARTIAL, with
// LVFI_STRING, matches a prefix.
inline constexpr UINT LVFI_STRING = 0x0002;
inline constexpr UINT LVFI_PARTIAL = 0x0008;

// A marker, not a string: the pointer value -1. Written into pszText it has the control ask for
// the text by notification, so it must never be read, written or freed as a buffer; it is const
// rather than constexpr because reinterpret_cast is not allowed in constant expressions.
inline LPWSTR const LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));
// Image index markers for iImage: -1 asks for the image by notification, -2 means no image; real
// indexes start at 0.
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_IMAGENONE = -2;

// One item or subitem: mask selects the fields that count, iItem is the row and iSubItem the
// column, 0 for the item itself.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    // state is read together with stateMask; ListView_SetItemState fills both, the mask naming the
    // bits to change.
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    // Capacity of pszText in WCHARs when text is copied out.
    int cchTextMax;
    int iImage;
    // A value of the program's own, which LVFI_PARAM searches by.
    LPARAM lParam;
    int iIndent;
};
using LPLVITEMW = LVITEMW*;

// One column: cx is its width in pixels, iSubItem the subitem it shows and iOrder its position
// from the left.
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
using LPLVCOLUMNW = LVCOLUMNW*;

// Search for LVM_FINDITEMW; flags picks which of psz and lParam are compared.
struct LVFINDINFOW {
    UINT flags;
    LPCWSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};

// pt goes in, in client coordinates; flags, iItem and iSubItem come back.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};

// LVN codes count down from -100, so LVN_GETDISPINFOW is 0u - 177.
inline constexpr UINT LVN_FIRST = 0u - 100u;
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
inline constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;

// Starts with NMHDR, so the lParam of WM_NOTIFY can be read as an NMHDR first and cast to this
// once its code is an LVN_* value.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// The same fields as NMLISTVIEW in the same order, plus uKeyFlags at the end, so code reading it
// as an NMLISTVIEW sees the same values.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

// wVKey is a WORD holding the virtual key pressed.
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
using LPNMLVKEYDOWN = NMLVKEYDOWN*;

// The item's mask says which fields the handler should fill in.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};

// ---------------------------------------------------------------------------------------------
// Up-down controls ("msctls_updown32").

inline constexpr DWORD UDS_WRAP = 0x0001;
// UDS_SETBUDDYINT shows the position as text in the buddy window, and UDS_NOTHOUSANDS leaves out
// thousands separators there.
inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
inline constexpr DWORD UDS_ALIGNLEFT = 0x0008;
inline constexpr DWORD UDS_AUTOBUDDY = 0x0010;
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
inline constexpr DWORD UDS_HORZ = 0x0040;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
inline constexpr DWORD UDS_HOTTRACK = 0x0100;

// 0x7FFF is 32767, so the range runs from -32767 to 32767, bounds that fit the 16-bit halves of
// UDM_SETRANGE.
inline constexpr int UD_MAXVAL = 0x7FFF;
inline constexpr int UD_MINVAL = -UD_MAXVAL;

// UDM_SETRANGE packs both limits as 16-bit words; UDM_SETRANGE32, UDM_SETPOS32 and UDM_GETPOS32
// take full ints for values beyond UD_MAXVAL.
inline constexpr UINT UDM_SETRANGE = WM_USER + 101;
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;
inline constexpr UINT UDM_SETPOS = WM_USER + 103;
inline constexpr UINT UDM_GETPOS = WM_USER + 104;
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
// lParam points to an array of UDACCEL and wParam gives its length.
inline constexpr UINT UDM_SETACCEL = WM_USER + 107;
inline constexpr UINT UDM_GETACCEL = WM_USER + 108;
inline constexpr UINT UDM_SETBASE = WM_USER + 109;
inline constexpr UINT UDM_GETBASE = WM_USER + 110;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;

// One acceleration step: after nSec seconds of holding an arrow, each step moves by nInc.
struct UDACCEL {
    UINT nSec;
    UINT nInc;
};

inline constexpr UINT UDN_FIRST = 0u - 721u;
// Carries the current iPos and the proposed step iDelta before the position changes; the code is
// 0u - 722.
inline constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;

// ---------------------------------------------------------------------------------------------
// Track bars ("msctls_trackbar32").

inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;
inline constexpr DWORD TBS_HORZ = 0x0000;
// TBS_TOP and TBS_LEFT share 0x0004, and TBS_HORZ, TBS_BOTTOM and TBS_RIGHT are all 0, so which
// name applies depends on TBS_VERT, and the zero ones cannot be tested with &.
inline constexpr DWORD TBS_TOP = 0x0004;
inline constexpr DWORD TBS_BOTTOM = 0x0000;
inline constexpr DWORD TBS_LEFT = 0x0004;
inline constexpr DWORD TBS_RIGHT = 0x0000;
inline constexpr DWORD TBS_BOTH = 0x0008;
inline constexpr DWORD TBS_NOTICKS = 0x0010;
inline constexpr DWORD TBS_ENABLESELRANGE = 0x0020;
inline constexpr DWORD TBS_FIXEDLENGTH = 0x0040;
inline constexpr DWORD TBS_NOTHUMB = 0x0080;
inline constexpr DWORD TBS_TOOLTIPS = 0x0100;
inline constexpr DWORD TBS_REVERSED = 0x0200;
inline constexpr DWORD TBS_DOWNISLEFT = 0x0400;

// TBM_GETPOS is WM_USER itself, with the other TBM_* messages counting up from it.
inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_GETTIC = WM_USER + 3;
inline constexpr UINT TBM_SETTIC = WM_USER + 4;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
// Both limits go in the low and high words of lParam, so each must fit 16 bits; TBM_SETRANGEMIN
// and TBM_SETRANGEMAX take one int each.
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_CLEARTICS = WM_USER + 9;
inline constexpr UINT TBM_SETSEL = WM_USER + 10;
inline constexpr UINT TBM_SETSELSTART = WM_USER + 11;
inline constexpr UINT TBM_SETSELEND = WM_USER + 12;
inline constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
inline constexpr UINT TBM_GETSELSTART = WM_USER + 17;
inline constexpr UINT TBM_GETSELEND = WM_USER + 18;
inline constexpr UINT TBM_CLEARSEL = WM_USER + 19;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
// Page size is the step for TB_PAGEUP and TB_PAGEDOWN, line size the step for TB_LINEUP and
// TB_LINEDOWN.
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
inline constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
inline constexpr UINT TBM_SETBUDDY = WM_USER + 32;
inline constexpr UINT TBM_GETBUDDY = WM_USER + 33;
inline constexpr UINT TBM_SETPOSNOTIFY = WM_USER + 34;

// Codes of the WM_HSCROLL / WM_VSCROLL a track bar sends (low word of wParam).
inline constexpr int TB_LINEUP = 0;
inline constexpr int TB_LINEDOWN = 1;
inline constexpr int TB_PAGEUP = 2;
inline constexpr int TB_PAGEDOWN = 3;
// TB_THUMBTRACK reports each move while the thumb is dragged, TB_THUMBPOSITION its release, and
// TB_ENDTRACK follows the action.
inline constexpr int TB_THUMBPOSITION = 4;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_TOP = 6;
inline constexpr int TB_BOTTOM = 7;
inline constexpr int TB_ENDTRACK = 8;

// ---------------------------------------------------------------------------------------------
// Progress bars ("msctls_progress32").

inline constexpr DWORD PBS_SMOOTH = 0x01;
inline constexpr DWORD PBS_VERTICAL = 0x04;
// Shows motion without a position; PBM_SETMARQUEE starts or stops it.
inline constexpr DWORD PBS_MARQUEE = 0x08;
inline constexpr DWORD PBS_SMOOTHREVERSE = 0x10;

// PBM_SETRANGE packs both limits as 16-bit words; PBM_SETRANGE32 takes them as two ints, and
// PBM_GETRANGE can fill a PBRANGE.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
// PBM_DELTAPOS adds wParam to the position; PBM_STEPIT adds the step set by PBM_SETSTEP.
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr UINT PBM_SETMARQUEE = WM_USER + 10;
inline constexpr UINT PBM_GETSTEP = WM_USER + 13;
inline constexpr UINT PBM_GETBKCOLOR = WM_USER + 14;
inline constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
inline constexpr UINT PBM_SETSTATE = WM_USER + 16;
inline constexpr UINT PBM_GETSTATE = WM_USER + 17;
// Same number as CCM_SETBKCOLOR (0x2001), not WM_USER based like the other PBM_* messages.
inline constexpr UINT PBM_SETBKCOLOR = CCM_SETBKCOLOR;

// Values of PBM_SETSTATE; they start at 1, so 0 is none of them.
inline constexpr int PBST_NORMAL = 1;
inline constexpr int PBST_ERROR = 2;
inline constexpr int PBST_PAUSED = 3;

struct PBRANGE {
    int iLow;
    int iHigh;
};

// ---------------------------------------------------------------------------------------------
// Tab controls ("SysTabControl32").

inline constexpr DWORD TCS_SCROLLOPPOSITE = 0x0001;
inline constexpr DWORD TCS_BOTTOM = 0x0002;
inline constexpr DWORD TCS_MULTISELECT = 0x0004;
inline constexpr DWORD TCS_FLATBUTTONS = 0x0008;
inline constexpr DWORD TCS_FORCEICONLEFT = 0x0010;
inline constexpr DWORD TCS_FORCELABELLEFT = 0x0020;
inline constexpr DWORD TCS_HOTTRACK = 0x0040;
inline constexpr DWORD TCS_VERTICAL = 0x0080;
// TCS_TABS and TCS_SINGLELINE are 0, the absence of TCS_BUTTONS and TCS_MULTILINE, so they cannot
// be tested with &.
inline constexpr DWORD TCS_TABS = 0x0000;
inline constexpr DWORD TCS_BUTTONS = 0x0100;
inline constexpr DWORD TCS_SINGLELINE = 0x0000;
inline constexpr DWORD TCS_MULTILINE = 0x0200;
inline constexpr DWORD TCS_FIXEDWIDTH = 0x0400;
inline constexpr DWORD TCS_FOCUSONBUTTONDOWN = 0x1000;
inline constexpr DWORD TCS_FOCUSNEVER = 0x8000;

// Tab control messages are TCM_FIRST (0x1300) plus an offset, so TCM_GETCURSEL is 0x130B.
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETIMAGELIST = TCM_FIRST + 2;
inline constexpr UINT TCM_SETIMAGELIST = TCM_FIRST + 3;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4;
inline constexpr UINT TCM_DELETEITEM = TCM_FIRST + 8;
inline constexpr UINT TCM_DELETEALLITEMS = TCM_FIRST + 9;
inline constexpr UINT TCM_GETITEMRECT = TCM_FIRST + 10;
// Returns the selected tab index, -1 when none is selected.
inline constexpr UINT TCM_GETCURSEL = TCM_FIRST + 11;
inline constexpr UINT TCM_SETCURSEL = TCM_FIRST + 12;
// lParam points to a RECT that is changed in place; see TabCtrl_AdjustRect.
inline constexpr UINT TCM_ADJUSTRECT = TCM_FIRST + 40;
inline constexpr UINT TCM_GETROWCOUNT = TCM_FIRST + 44;
inline constexpr UINT TCM_GETCURFOCUS = TCM_FIRST + 47;
inline constexpr UINT TCM_SETCURFOCUS = TCM_FIRST + 48;
inline constexpr UINT TCM_GETITEMW = TCM_FIRST + 60;
inline constexpr UINT TCM_SETITEMW = TCM_FIRST + 61;
inline constexpr UINT TCM_INSERTITEMW = TCM_FIRST + 62;

// Bits of TCITEMW.mask naming the fields in use.
inline constexpr UINT TCIF_TEXT = 0x0001;
inline constexpr UINT TCIF_IMAGE = 0x0002;
inline constexpr UINT TCIF_RTLREADING = 0x0004;
inline constexpr UINT TCIF_PARAM = 0x0008;
inline constexpr UINT TCIF_STATE = 0x0010;

// One tab: its text, an image index into the list of TCM_SETIMAGELIST, a program value in lParam,
// and state bits limited by dwStateMask.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using LPTCITEMW = TCITEMW*;

// TCN codes count down from -550; TCN_SELCHANGING comes before a selection change and
// TCN_SELCHANGE after it.
inline constexpr UINT TCN_FIRST = 0u - 550u;
inline constexpr UINT TCN_KEYDOWN = TCN_FIRST - 0;
inline constexpr UINT TCN_SELCHANGE = TCN_FIRST - 1;
inline constexpr UINT TCN_SELCHANGING = TCN_FIRST - 2;

// ---------------------------------------------------------------------------------------------
// Tooltips ("tooltips_class32").

inline constexpr DWORD TTS_ALWAYSTIP = 0x01;
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_NOANIMATE = 0x10;
inline constexpr DWORD TTS_NOFADE = 0x20;
inline constexpr DWORD TTS_BALLOON = 0x40;
inline constexpr DWORD TTS_CLOSE = 0x80;

// With TTF_IDISHWND, uId holds the tool's window handle instead of an id; TTF_SUBCLASS makes the
// tooltip watch that window's mouse messages itself.
inline constexpr UINT TTF_IDISHWND = 0x0001;
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_RTLREADING = 0x0004;
inline constexpr UINT TTF_SUBCLASS = 0x0010;
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr UINT TTF_TRANSPARENT = 0x0100;
inline constexpr UINT TTF_PARSELINKS = 0x1000;
inline constexpr UINT TTF_DI_SETITEM = 0x8000;

inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_WINDOWFROMPOINT = WM_USER + 16;
inline constexpr UINT TTM_TRACKACTIVATE = WM_USER + 17;
inline constexpr UINT TTM_TRACKPOSITION = WM_USER + 18;
inline constexpr UINT TTM_SETTIPBKCOLOR = WM_USER + 19;
inline constexpr UINT TTM_SETTIPTEXTCOLOR = WM_USER + 20;
inline constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
inline constexpr UINT TTM_GETTIPBKCOLOR = WM_USER + 22;
inline constexpr UINT TTM_GETTIPTEXTCOLOR = WM_USER + 23;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr UINT TTM_SETMARGIN = WM_USER + 26;
inline constexpr UINT TTM_GETMARGIN = WM_USER + 27;
inline constexpr UINT TTM_POP = WM_USER + 28;
inline constexpr UINT TTM_UPDATE = WM_USER + 29;
inline constexpr UINT TTM_GETBUBBLESIZE = WM_USER + 30;
inline constexpr UINT TTM_POPUP = WM_USER + 34;
// Tool messages take a TTTOOLINFOW; the W forms count up from WM_USER + 50.
inline constexpr UINT TTM_ADDTOOLW = WM_USER + 50;
inline constexpr UINT TTM_DELTOOLW = WM_USER + 51;
inline constexpr UINT TTM_NEWTOOLRECTW = WM_USER + 52;
inline constexpr UINT TTM_GETTOOLINFOW = WM_USER + 53;
inline constexpr UINT TTM_SETTOOLINFOW = WM_USER + 54;
inline constexpr UINT TTM_HITTESTW = WM_USER + 55;
inline constexpr UINT TTM_GETTEXTW = WM_USER + 56;
inline constexpr UINT TTM_UPDATETIPTEXTW = WM_USER + 57;
inline constexpr UINT TTM_ENUMTOOLSW = WM_USER + 58;
inline constexpr UINT TTM_GETCURRENTTOOLW = WM_USER + 59;

// Which delay TTM_SETDELAYTIME and TTM_GETDELAYTIME address, passed in wParam; TTDT_AUTOMATIC is
// 0.
inline constexpr WPARAM TTDT_AUTOMATIC = 0;
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;

// One tool: hwnd and uId identify it, rect is the area it covers in hwnd's client coordinates
// unless TTF_IDISHWND is set, and the caller sets cbSize.
struct TTTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    // Text of the tip, or LPSTR_TEXTCALLBACKW to have it asked for through TTN_GETDISPINFOW.
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
using TOOLINFOW = TTTOOLINFOW;
using LPTOOLINFOW = TTTOOLINFOW*;

// TTN codes count down from -520: TTN_SHOW is 0u - 521 and TTN_GETDISPINFOW is 0u - 530.
inline constexpr UINT TTN_FIRST = 0u - 520u;
inline constexpr UINT TTN_GETDISPINFOW = TTN_FIRST - 10;
inline constexpr UINT TTN_SHOW = TTN_FIRST - 1;
inline constexpr UINT TTN_POP = TTN_FIRST - 2;
// Another name for TTN_GETDISPINFOW, the same code.
inline constexpr UINT TTN_NEEDTEXTW = TTN_GETDISPINFOW;

// Reply to TTN_GETDISPINFOW: the handler copies up to 79 WCHARs plus a terminator into szText or
// points lpszText at its own text.
struct NMTTDISPINFOW {
    NMHDR hdr;
    LPWSTR lpszText;
    WCHAR szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};

} // extern "C"

// ---------------------------------------------------------------------------------------------
// The message helpers the platform's headers offer as macros, as functions.

inline HIMAGELIST ListView_SetImageList(HWND lv, HIMAGELIST list, int which) noexcept {
    // Each helper sends one message and casts the result; this one returns the list of kind
    // `which` that was set before, or null.
    return reinterpret_cast<HIMAGELIST>(
        SendMessageW(lv, LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
}
inline int ListView_GetItemCount(HWND lv) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
}
// Returns the index given to the new item, or -1 on failure.
inline int ListView_InsertItem(HWND lv, const LVITEMW* item) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_SetItem(HWND lv, const LVITEMW* item) noexcept {
    return static_cast<BOOL>(SendMessageW(lv, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_GetItem(HWND lv, LVITEMW* item) noexcept {
    return static_cast<BOOL>(SendMessageW(lv, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL ListView_DeleteItem(HWND lv, int index) noexcept {
    return static_cast<BOOL>(SendMessageW(lv, LVM_DELETEITEM, static_cast<WPARAM>(index), 0));
}
inline BOOL ListView_DeleteAllItems(HWND lv) noexcept {
    return static_cast<BOOL>(SendMessageW(lv, LVM_DELETEALLITEMS, 0, 0));
}
inline int ListView_InsertColumn(HWND lv, int index, const LVCOLUMNW* column) noexcept {
    return static_cast<int>(
        SendMessageW(lv, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(column)));
}
// The width is packed with MAKELPARAM into a 16-bit low word: 120 stays 120, LVSCW_AUTOSIZE (-1)
// arrives as 0xFFFF, and widths above 65535 do not fit.
inline BOOL ListView_SetColumnWidth(HWND lv, int column, int width) noexcept {
    return static_cast<BOOL>(
        SendMessageW(lv, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0)));
}
inline int ListView_GetColumnWidth(HWND lv, int column) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}
// Fills just iSubItem and pszText of a zeroed LVITEMW; the row goes in wParam.
inline void ListView_SetItemText(HWND lv, int item, int subItem, LPWSTR text) noexcept {
    LVITEMW it{};
    it.iSubItem = subItem;
    it.pszText = text;
    SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
// size is the buffer's capacity in WCHARs; the message's result is dropped, so the caller sees
// only the buffer.
inline void ListView_GetItemText(HWND lv, int item, int subItem, LPWSTR buffer, int size) noexcept {
    LVITEMW it{};
    it.iSubItem = subItem;
    it.pszText = buffer;
    it.cchTextMax = size;
    SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
// start -1 begins before the first item; flags are cut to 16 bits by MAKELPARAM, which every
// LVNI_* value fits.
inline int ListView_GetNextItem(HWND lv, int start, UINT flags) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(static_cast<int>(flags), 0)));
}
// Fills only state and stateMask, leaving the other LVITEMW fields zero; bits outside mask keep
// their values.
inline void ListView_SetItemState(HWND lv, int item, UINT state, UINT mask) noexcept {
    LVITEMW it{};
    it.stateMask = mask;
    it.state = state;
    SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}
inline UINT ListView_GetItemState(HWND lv, int item, UINT mask) noexcept {
    return static_cast<UINT>(SendMessageW(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
// Reads the state image index: index 2 gives (0x2000 >> 12) - 1 = 1, TRUE; index 1 gives 0, FALSE;
// index 0 wraps to 0xFFFFFFFF, also FALSE.
inline BOOL ListView_GetCheckState(HWND lv, int item) noexcept {
    return static_cast<BOOL>(((ListView_GetItemState(lv, item, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1);
}
// Checked writes state image index 2 (0x2000), unchecked index 1 (0x1000), with the mask limited
// to LVIS_STATEIMAGEMASK so selection and focus bits are untouched.
inline void ListView_SetCheckState(HWND lv, int item, BOOL check) noexcept {
    ListView_SetItemState(lv, item, INDEXTOSTATEIMAGEMASK(check ? 2u : 1u), LVIS_STATEIMAGEMASK);
}
// Sends mask 0 in wParam, unlike the Ex form, which limits the change to the bits of `mask`.
inline DWORD ListView_SetExtendedListViewStyle(HWND lv, DWORD style) noexcept {
    return static_cast<DWORD>(SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
inline DWORD ListView_SetExtendedListViewStyleEx(HWND lv, DWORD mask, DWORD style) noexcept {
    return static_cast<DWORD>(SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, static_cast<LPARAM>(style)));
}
inline DWORD ListView_GetExtendedListViewStyle(HWND lv) noexcept {
    return static_cast<DWORD>(SendMessageW(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}
// partialOk goes in lParam; with FALSE the item is scrolled fully into view.
inline BOOL ListView_EnsureVisible(HWND lv, int item, BOOL partialOk) noexcept {
    return static_cast<BOOL>(SendMessageW(lv, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), partialOk));
}
inline void ListView_SetItemCount(HWND lv, int count) noexcept {
    SendMessageW(lv, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
}
inline int ListView_GetSelectionMark(HWND lv) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETSELECTIONMARK, 0, 0));
}
// The new mark goes in lParam, not wParam; the previous mark is returned.
inline int ListView_SetSelectionMark(HWND lv, int item) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_SETSELECTIONMARK, 0, item));
}
inline int ListView_GetCountPerPage(HWND lv) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETCOUNTPERPAGE, 0, 0));
}
inline int ListView_GetTopIndex(HWND lv) noexcept {
    return static_cast<int>(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0));
}
inline UINT ListView_GetSelectedCount(HWND lv) noexcept {
    return static_cast<UINT>(SendMessageW(lv, LVM_GETSELECTEDCOUNT, 0, 0));
}

// Returns the new tab's index, or -1 on failure.
inline int TabCtrl_InsertItem(HWND tab, int index, const TCITEMW* item) noexcept {
    return static_cast<int>(SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}
inline int TabCtrl_GetCurSel(HWND tab) noexcept { return static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)); }
// Returns the previously selected index, -1 if there was none.
inline int TabCtrl_SetCurSel(HWND tab, int index) noexcept {
    return static_cast<int>(SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0));
}
inline int TabCtrl_GetItemCount(HWND tab) noexcept {
    return static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
}
// larger TRUE turns a display area into the window rectangle that holds it, FALSE turns a window
// rectangle into its display area; rect is rewritten in place.
inline void TabCtrl_AdjustRect(HWND tab, BOOL larger, RECT* rect) noexcept {
    SendMessageW(tab, TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rect));
}
