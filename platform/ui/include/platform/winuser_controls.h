// The list-like and scrolling controls of the window system (combo boxes, list boxes, scroll
// bars), menus and the clipboard, with the Windows names, arguments, numeric values and results.
// Included by platform/winuser.h; the common controls are in platform/commctrl.h.
#pragma once

#include "platform/windef.h"

extern "C" {

// ---------------------------------------------------------------------------------------------
// Combo boxes ("ComboBox"). A drop-down list keeps its entries in a real list window ("ComboLBox",
// COMBOBOXINFO::hwndList) that is shown while the list is open; the entry under the pointer is
// that list's current selection (LB_GETCURSEL) while it is open.

inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_OEMCONVERT = 0x0080;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
inline constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;
inline constexpr DWORD CBS_UPPERCASE = 0x2000;
inline constexpr DWORD CBS_LOWERCASE = 0x4000;

inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETDROPPEDCONTROLRECT = 0x0152;
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_SETEXTENDEDUI = 0x0155;
inline constexpr UINT CB_GETEXTENDEDUI = 0x0156;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr UINT CB_GETTOPINDEX = 0x015B;
inline constexpr UINT CB_SETTOPINDEX = 0x015C;
inline constexpr UINT CB_GETDROPPEDWIDTH = 0x015F;
inline constexpr UINT CB_SETDROPPEDWIDTH = 0x0160;
inline constexpr UINT CB_INITSTORAGE = 0x0161;
inline constexpr UINT CB_GETCOMBOBOXINFO = 0x0164;

inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT CB_ERRSPACE = -2;

inline constexpr int CBN_ERRSPACE = -1;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_EDITUPDATE = 6;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int CBN_CLOSEUP = 8;
inline constexpr int CBN_SELENDOK = 9;
inline constexpr int CBN_SELENDCANCEL = 10;

struct COMBOBOXINFO {
    DWORD cbSize;
    RECT rcItem;
    RECT rcButton;
    DWORD stateButton;
    HWND hwndCombo;
    HWND hwndItem;
    HWND hwndList;
};
using PCOMBOBOXINFO = COMBOBOXINFO*;
inline constexpr DWORD STATE_SYSTEM_PRESSED = 0x00000008;
inline constexpr DWORD STATE_SYSTEM_INVISIBLE = 0x00008000;

BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info) noexcept;

// ---------------------------------------------------------------------------------------------
// List boxes ("ListBox").

inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_NOREDRAW = 0x0004;
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_USETABSTOPS = 0x0080;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_MULTICOLUMN = 0x0200;
inline constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
inline constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
inline constexpr DWORD LBS_NODATA = 0x2000;
inline constexpr DWORD LBS_NOSEL = 0x4000;
inline constexpr DWORD LBS_COMBOBOX = 0x8000;

inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETSELITEMS = 0x0191;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMRECT = 0x0198;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETCARETINDEX = 0x019E;
inline constexpr UINT LB_GETCARETINDEX = 0x019F;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr UINT LB_INITSTORAGE = 0x01A8;
inline constexpr UINT LB_ITEMFROMPOINT = 0x01A9;

inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT LB_ERRSPACE = -2;

inline constexpr int LBN_ERRSPACE = -2;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_SELCANCEL = 3;
inline constexpr int LBN_SETFOCUS = 4;
inline constexpr int LBN_KILLFOCUS = 5;

// ---------------------------------------------------------------------------------------------
// Scroll bars: the "ScrollBar" control (SB_CTL) and the bars of a window with WS_HSCROLL or
// WS_VSCROLL (SB_HORZ, SB_VERT). A scroll bar tells its parent what the person did
// (WM_HSCROLL / WM_VSCROLL with an SB_* code) and moves only when the program sets its position.

inline constexpr DWORD SBS_HORZ = 0x0000;
inline constexpr DWORD SBS_VERT = 0x0001;
inline constexpr DWORD SBS_TOPALIGN = 0x0002;
inline constexpr DWORD SBS_LEFTALIGN = 0x0002;
inline constexpr DWORD SBS_BOTTOMALIGN = 0x0004;
inline constexpr DWORD SBS_RIGHTALIGN = 0x0004;
inline constexpr DWORD SBS_SIZEBOX = 0x0008;
inline constexpr DWORD SBS_SIZEGRIP = 0x0010;

inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;
inline constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
inline constexpr UINT SBM_SETSCROLLINFO = 0x00E9;
inline constexpr UINT SBM_GETSCROLLINFO = 0x00EA;

inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;

inline constexpr int SB_LINEUP = 0;
inline constexpr int SB_LINELEFT = 0;
inline constexpr int SB_LINEDOWN = 1;
inline constexpr int SB_LINERIGHT = 1;
inline constexpr int SB_PAGEUP = 2;
inline constexpr int SB_PAGELEFT = 2;
inline constexpr int SB_PAGEDOWN = 3;
inline constexpr int SB_PAGERIGHT = 3;
inline constexpr int SB_THUMBPOSITION = 4;
inline constexpr int SB_THUMBTRACK = 5;
inline constexpr int SB_TOP = 6;
inline constexpr int SB_LEFT = 6;
inline constexpr int SB_BOTTOM = 7;
inline constexpr int SB_RIGHT = 7;
inline constexpr int SB_ENDSCROLL = 8;

inline constexpr UINT ESB_ENABLE_BOTH = 0x0000;
inline constexpr UINT ESB_DISABLE_BOTH = 0x0003;
inline constexpr UINT ESB_DISABLE_LEFT = 0x0001;
inline constexpr UINT ESB_DISABLE_RIGHT = 0x0002;
inline constexpr UINT ESB_DISABLE_UP = 0x0001;
inline constexpr UINT ESB_DISABLE_DOWN = 0x0002;

inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;

// The position is kept within nMin .. nMax - max(nPage - 1, 0). SetScrollInfo returns the new
// position; GetScrollInfo FALSE when the mask asks for nothing or the window has no such bar.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) noexcept;
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) noexcept;
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) noexcept; // the previous position
int GetScrollPos(HWND hwnd, int bar) noexcept;
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) noexcept;
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) noexcept;
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) noexcept;
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) noexcept;

// ---------------------------------------------------------------------------------------------
// Menus. A menu is a list of items (command, text, state) and popups; a popup menu is shown with
// TrackPopupMenu through the front (a window of class "#32768" that the person chooses from, see
// ui_front.h ChooseMenuItem). Menu resources (RT_MENU) are compiled JSON:
// {"id": N, "items": [{"id": 40002, "text": "..."}, {"separator": true},
//                     {"text": "...", "items": [...]}]}.

inline constexpr UINT MF_INSERT = 0x00000000;
inline constexpr UINT MF_CHANGE = 0x00000080;
inline constexpr UINT MF_APPEND = 0x00000100;
inline constexpr UINT MF_DELETE = 0x00000200;
inline constexpr UINT MF_REMOVE = 0x00001000;
inline constexpr UINT MF_BYCOMMAND = 0x00000000;
inline constexpr UINT MF_BYPOSITION = 0x00000400;
inline constexpr UINT MF_SEPARATOR = 0x00000800;
inline constexpr UINT MF_ENABLED = 0x00000000;
inline constexpr UINT MF_GRAYED = 0x00000001;
inline constexpr UINT MF_DISABLED = 0x00000002;
inline constexpr UINT MF_UNCHECKED = 0x00000000;
inline constexpr UINT MF_CHECKED = 0x00000008;
inline constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
inline constexpr UINT MF_STRING = 0x00000000;
inline constexpr UINT MF_BITMAP = 0x00000004;
inline constexpr UINT MF_OWNERDRAW = 0x00000100;
inline constexpr UINT MF_POPUP = 0x00000010;
inline constexpr UINT MF_MENUBARBREAK = 0x00000020;
inline constexpr UINT MF_MENUBREAK = 0x00000040;
inline constexpr UINT MF_UNHILITE = 0x00000000;
inline constexpr UINT MF_HILITE = 0x00000080;
inline constexpr UINT MF_DEFAULT = 0x00001000;
inline constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
inline constexpr UINT MFT_RADIOCHECK = 0x00000200;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_HORIZONTAL = 0x0000;
inline constexpr UINT TPM_VERTICAL = 0x0040;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};

HMENU CreateMenu() noexcept;
HMENU CreatePopupMenu() noexcept;
// A menu from a module's RT_MENU resource (null module: the program), or null (last error as
// FindResourceW, ERROR_INVALID_DATA for a resource that is not a menu).
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) noexcept;
// Destroys the menu and its popups.
BOOL DestroyMenu(HMENU menu) noexcept;
BOOL IsMenu(HMENU menu) noexcept;
// MF_POPUP: `idOrPopup` is the popup's HMENU, which then belongs to this menu.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept;
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept;
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) noexcept;
// DeleteMenu destroys a popup it removes; RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept;
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept;
HMENU GetSubMenu(HMENU menu, int position) noexcept;
int GetMenuItemCount(HMENU menu) noexcept;
UINT GetMenuItemID(HMENU menu, int position) noexcept; // -1 for a popup or a bad position
// The item's MF_ state bits (and, for a popup, its item count in the high byte); -1 if absent.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) noexcept;
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) noexcept;
// Both return the previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED, MF_CHECKED/MF_UNCHECKED),
// -1 when the item does not exist. Items are found by command in popups too.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) noexcept;
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) noexcept;
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) noexcept;
// Shows the popup menu at the screen point through the front and waits for the person's choice.
// With TPM_RETURNCMD the chosen command is returned (0 when nothing was chosen); without it,
// WM_COMMAND with the command is posted to `owner` and the result is nonzero when one was chosen.
// Without a front the menu cannot be shown: 0.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* rect) noexcept;
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, TPMPARAMS* params) noexcept;
BOOL EndMenu() noexcept;
// A window's menu bar; the front shows it and ChooseMenuItem(window, id) chooses from it.
BOOL SetMenu(HWND hwnd, HMENU menu) noexcept;
HMENU GetMenu(HWND hwnd) noexcept;
BOOL DrawMenuBar(HWND hwnd) noexcept;
// The window's system menu (Restore, Move, Size, Minimize, Maximize, separator, Close), made for
// the window the first time it is asked for; `revert` TRUE drops the window's copy (null result).
HMENU GetSystemMenu(HWND hwnd, BOOL revert) noexcept;

// ---------------------------------------------------------------------------------------------
// Global memory: movable blocks (GMEM_MOVEABLE) carry clipboard data.

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;

// A fixed block's handle is its address; a movable block's handle is not, and GlobalLock gives
// its address. The memory is zero-filled with GMEM_ZEROINIT.
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) noexcept;
HGLOBAL GlobalReAlloc(HGLOBAL memory, std::size_t bytes, UINT flags) noexcept;
LPVOID GlobalLock(HGLOBAL memory) noexcept;
BOOL GlobalUnlock(HGLOBAL memory) noexcept; // FALSE once the lock count reaches 0 (last error 0)
std::size_t GlobalSize(HGLOBAL memory) noexcept;
UINT GlobalFlags(HGLOBAL memory) noexcept; // lock count in the low byte; GMEM_INVALID_HANDLE
HGLOBAL GlobalFree(HGLOBAL memory) noexcept; // null on success, else the handle

// ---------------------------------------------------------------------------------------------
// The clipboard (of this process). Text formats are converted into one another on request:
// CF_TEXT is 8-bit text in the system code page (UTF-8 on this platform), CF_UNICODETEXT UTF-16.

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_LOCALE = 16;

inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;

// One window (or none) may have the clipboard open at a time; FALSE while another has it.
BOOL OpenClipboard(HWND owner) noexcept;
BOOL CloseClipboard() noexcept;
// Drops every format (the previous owner gets WM_DESTROYCLIPBOARD) and makes the window that
// opened the clipboard its owner.
BOOL EmptyClipboard() noexcept;
// Null data promises the format: the owner gets WM_RENDERFORMAT when someone asks for it and
// answers with SetClipboardData (without opening the clipboard). The clipboard owns the memory
// given to it. Returns the data handle, null on failure; a promise returns null either way, as on
// the platform, with the last error 0 when it was kept (ERROR_CLIPBOARD_NOT_OPEN when refused:
// the clipboard is not open, or it has no owner window to keep the promise).
HANDLE SetClipboardData(UINT format, HANDLE data) noexcept;
HANDLE GetClipboardData(UINT format) noexcept; // the clipboard keeps owning the result
BOOL IsClipboardFormatAvailable(UINT format) noexcept;
int CountClipboardFormats() noexcept;
UINT EnumClipboardFormats(UINT format) noexcept;
HWND GetClipboardOwner() noexcept;
HWND GetOpenClipboardWindow() noexcept;

} // extern "C"
