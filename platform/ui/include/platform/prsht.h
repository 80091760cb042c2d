// Property sheets: pages described by a page record, the sheet's messages and the notifications
// it sends its pages. The sheet frame itself is the common property sheet of compstui.h.
#pragma once

#include "platform/windef.h"
#include "platform/winuser.h"

using HPROPSHEETPAGE = struct TlxPropSheetPage*;
struct PROPSHEETPAGEW;
using LPFNPSPCALLBACKW = UINT (*)(HWND, UINT, PROPSHEETPAGEW*);

// A page: its template in a module, icon, title and dialog procedure. WM_INITDIALOG of the page
// carries a pointer to the sheet's copy of this record.
struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    LPCWSTR pszTemplate;
    HICON hIcon;
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
    LPCWSTR pszHeaderTitle;
    LPCWSTR pszHeaderSubTitle;
    HANDLE hActCtx;
};

inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x0001;
inline constexpr DWORD PSP_USEHICON = 0x0002;
inline constexpr DWORD PSP_USEICONID = 0x0004;
inline constexpr DWORD PSP_USETITLE = 0x0008;
inline constexpr DWORD PSP_RTLREADING = 0x0010;
inline constexpr DWORD PSP_HASHELP = 0x0020;
inline constexpr DWORD PSP_USEREFPARENT = 0x0040;
inline constexpr DWORD PSP_USECALLBACK = 0x0080;
inline constexpr DWORD PSP_PREMATURE = 0x0400;
inline constexpr DWORD PSP_USEFUSIONCONTEXT = 0x4000;

// The record of a sheet notification.
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};

// Notifications to a page (WM_NOTIFY with a PSHNOTIFY); results through DWLP_MSGRESULT.
inline constexpr UINT PSN_FIRST = 0u - 200u;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;
inline constexpr LONG_PTR PSNRET_NOERROR = 0;
inline constexpr LONG_PTR PSNRET_INVALID = 1;
inline constexpr LONG_PTR PSNRET_INVALID_NOCHANGEPAGE = 2;

// Messages a page sends its sheet (the page's parent).
inline constexpr UINT PSM_SETCURSEL = 0x0400 + 101;
inline constexpr UINT PSM_CHANGED = 0x0400 + 104;
inline constexpr UINT PSM_PRESSBUTTON = 0x0400 + 113;
inline constexpr UINT PSM_UNCHANGED = 0x0400 + 109;
inline constexpr UINT PSM_GETTABCONTROL = 0x0400 + 116;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = 0x0400 + 118;
inline constexpr int PSBTN_OK = 1;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;

// The frame's own controls.
inline constexpr int IDC_SHEET_TAB = 12320;
inline constexpr int IDC_SHEET_APPLY = 12321;
inline constexpr int IDC_SHEET_HELP = 9;

extern "C" {
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) noexcept;
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) noexcept;
}
