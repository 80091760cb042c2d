// The print system's common property sheet: it calls a driver's sheet function (the printing
// preferences or the printer properties) with a reason, the driver adds its pages through the
// sheet's callback, and the sheet shows them in one frame with tabs and OK, Cancel, Apply and
// Help.
#pragma once

#include "platform/prsht.h"
#include "platform/windef.h"

using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE sheet, UINT function, LPARAM a, LPARAM b);

struct PROPSHEETUI_INFO {
    WORD cbSize;
    WORD Version;
    WORD Flags;
    WORD Reason;
    HANDLE hComPropSheet;
    PFNCOMPROPSHEET pfnComPropSheet;
    LPARAM lParamInit;
    ULONG_PTR UserData;
    ULONG_PTR Result;
};
using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* info, LPARAM parameter);

inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

// The sheet's functions (the `function` argument of the callback).
inline constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0;
inline constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEW = 1;
inline constexpr UINT CPSFUNC_GET_PAGECOUNT = 8;
inline constexpr UINT CPSFUNC_SET_RESULT = 9;

// The record of a set-result call: the page handle that reports and its result.
struct SETRESULT_INFO {
    WORD cbSize;
    WORD wReserved;
    HANDLE hSetResult;
    LRESULT Result;
};

inline constexpr LONG CPSUI_CANCEL = 0;
inline constexpr LONG CPSUI_OK = 1;
inline constexpr LONG ERR_CPSUI_GETLASTERROR = -1;

// The printer properties' header (the parameter of a device sheet).
struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
};
inline constexpr WORD DPS_NOPERMISSION = 0x0001;

// Document properties modes.
inline constexpr DWORD DM_OUT_BUFFER = 0x2;
inline constexpr DWORD DM_IN_PROMPT = 0x4;
inline constexpr DWORD DM_IN_BUFFER = 0x8;
inline constexpr DWORD DM_USER_DEFAULT = 0x40; // the sheet edits the printer's per-user default

extern "C" {
// The document properties of a printer through its interface driver: with mode 0 the size of
// the driver's device mode; with DM_IN_PROMPT the printing preferences sheet (IDOK or IDCANCEL),
// otherwise the merged record into `output` (IDOK); -1 on failure. Buffers are as large as the
// size query reports.
LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR deviceName, void* output, const void* input,
                         DWORD mode) noexcept;
// The printer properties sheet of the printer's interface driver; FALSE when it cannot be shown.
BOOL PrinterProperties(HWND owner, HANDLE printer) noexcept;
// Runs the sheet of `driverSheet` modally, owned by `owner`: CPSUI_OK when the user closed it
// with OK (after at least one page reported a result), CPSUI_CANCEL when cancelled,
// ERR_CPSUI_GETLASTERROR when the driver refused to build it. `*result` receives the result the
// driver reported.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI driverSheet, LPARAM parameter, DWORD* result) noexcept;
}

namespace tlx::ui {

// The sheet frame of the calling thread's open sheet, or null (for tests and fronts).
HWND CurrentSheetFrame() noexcept;

} // namespace tlx::ui
