// The utility page of the printer properties and the printing preferences, and the helpers its
// operations and set-up dialogs share: the command requests, the printer's own readings through
// the wait library, the file port test and the pre-check wait.
#pragma once

#include "platform/windef.h"
#include "sheet.h"
#include "wait_dialogs.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vkr57ui {

// The utility page (template 5101).
VKR57UI_INTERNAL INT_PTR UtilityPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// One button of the page: its flag bit, legend control, bitmaps and help.
struct UtilityButton {
    int id;
    DWORD flag;
    int legend;
    WORD legendItem;
    WORD helpItem;
    WORD normalBitmap;
    WORD pressedBitmap;
};
VKR57UI_INTERNAL const std::vector<UtilityButton>& UtilityButtons();
// The buttons of the printing preferences, whatever the printer data say: the set 0x5A33 with
// bit 0x2000 added, so that the special settings, receipt colour, powerful cleaning and ink tank
// buttons show there as intended (0x5A33 alone lacks the bit those four buttons share).
inline constexpr DWORD kPreferencesButtonFlags = 0x5A33 | 0x2000;

// Sends the command codes, in order, through one command transform opened on the session's
// working device mode; true when the open and every execution succeeded (the close is not
// consulted). Shows message 4073 on failure when `report` is set.
VKR57UI_INTERNAL bool RequestCommands(HWND owner, SheetSession& s, std::initializer_list<DWORD> codes, bool report);

// The printer prints to the file port ("FILE:"); false when its information cannot be read.
VKR57UI_INTERNAL bool PrintsToFilePort(HANDLE printer) noexcept;

// The wait library's readings of the printer, through the session's maintenance library (failure
// when it is not loaded or lacks the function).
VKR57UI_INTERNAL bool ReadSettingStatus(SheetSession& s, DWORD code, void* output) noexcept;
VKR57UI_INTERNAL int AnalyzeRegistration(SheetSession& s, std::int8_t record[12]) noexcept;

// The pre-check wait unless the printer prints to the file port: true when the wait completed
// (or was skipped); otherwise shows `failureMessage` and returns false.
VKR57UI_INTERNAL bool PreCheck(HWND owner, SheetSession& s, WaitKind kind, WORD failureMessage);

// The command lines that start the status monitor: one per port of the comma-separated list.
VKR57UI_INTERNAL std::vector<std::string> MonitorCommandLines(const std::string& driverDirectory,
                                                              const std::string& printerName,
                                                              const std::string& ports);

// Printer data helpers of the set-up dialogs (through the spooler's handle of the session; a
// change it may not make goes through a handle with full access, opened for that change).
VKR57UI_INTERNAL bool StoreBinary(SheetSession& s, const char16_t* name, const void* bytes, DWORD size) noexcept;
VKR57UI_INTERNAL bool StoreNumber(SheetSession& s, const char16_t* name, DWORD value) noexcept;
VKR57UI_INTERNAL bool DeleteValue(SheetSession& s, const char16_t* name) noexcept;
VKR57UI_INTERNAL bool ReadBinary(SheetSession& s, const char16_t* name, void* bytes, DWORD size) noexcept;

// The dialogs the page opens.
VKR57UI_INTERNAL INT_PTR ShowSleepTimer(HWND owner);
VKR57UI_INTERNAL INT_PTR ShowSpecialSettings(HWND owner);
VKR57UI_INTERNAL INT_PTR ShowHeadAdjustment(HWND owner);

} // namespace vkr57ui
