// VKR57AN, the status interpreter: turns what the status monitor collects (printer replies, job
// notices, state codes) into the monitor's 44-byte status record, and keeps the monitor's saved
// options per printer and per user. Loaded by the monitor at run time; texts are UTF-16.
#pragma once

#include "platform/windef.h"

#include <cstdint>

namespace vkr57an {

// The status record as the monitor reads it (little-endian, 44 bytes).
inline constexpr std::size_t kRecordSize = 44;
inline constexpr std::size_t kValueA = 0, kProgressPosition = 2, kProgressTotal = 4, kCounter = 8,
                             kPictureBitmap = 12, kIcon1018 = 14, kIcon1017 = 16, kIcon1016 = 18, kIcon1015 = 20,
                             kLevelIcon = 22, kCompare1 = 24, kCompare2 = 26, kEntryCount = 28, kEntries = 32,
                             kSwitch1035 = 36, kValueB = 37, kValueV1 = 38, kValueV2 = 40;
// One status entry (24 bytes).
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::size_t kEntryCode = 0, kEntryDisplay = 4, kEntryIcon = 6, kEntryText = 8, kEntryValue = 12,
                             kEntryHelp = 16;
inline constexpr std::uint16_t kDisplayBringUp = 114;
inline constexpr std::uint16_t kIconError = 118, kIconWarning = 117, kIconInformation = 116;

// The kinds of GetCommandData.
inline constexpr DWORD kKindReply = 0, kKindNotice = 1, kKindStateCode = 2;

// Job notice layout (header 16 bytes, payload 105, 4 zero bytes).
inline constexpr std::size_t kNoticeHeader = 16, kNoticePayload = 105, kNoticeSize = 125;

// The state byte a printer reply starts with, for the monitor's own decisions, from the printer's
// status byte (the DBS: record): 0 ready; 1 printing; 3 stopped by an error (cancel and the
// printer commands make sense); 4 busy with maintenance; 5 ready in sleep mode. A status byte the
// printer does not define gives 6, which the monitor leaves alone.
constexpr BYTE MonitorStateFromPrinterStatus(BYTE status) {
    switch (status) {
    case 0x00: return 0;
    case 0x01: return 1;
    case 0x02: return 4;
    case 0x07: return 5;
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: return 3;
    default: return 6;
    }
}

} // namespace vkr57an

extern "C" {
// Fills `record` (44 bytes) from one piece of data: kind 0 a printer reply (the monitor's state
// byte, then the printer's DBS:/DAT: records as they came, zero bytes between them allowed);
// kind 1 a job notice (the whole mailslot message; `length` is the payload length it names);
// kind 2 one state code byte (0 no reply, 1 the port or service reported condition 1, 2 waiting
// for the printer, 3 communication error). The record's entry list is replaced by one of this
// library's own (the earlier one, when it was this library's, is released); entry texts stay
// valid while the library is loaded. FALSE (record unchanged) for data that does not parse.
__attribute__((visibility("default"))) BOOL GetCommandData(HMODULE resources, DWORD kind, const BYTE* data,
                                                           DWORD length, BYTE* record);
// The driver directory of a printer, wide, with backslashes; `*length` = its size in bytes with
// the terminating zero. A null buffer (or one too small) only sets `*length` and returns FALSE.
__attribute__((visibility("default"))) BOOL GetDriverFilePath(LPCWSTR printer, LPWSTR buffer, DWORD bufferBytes,
                                                              DWORD* length);
// The window that job notices are reported to (WM_APP + 8: job identifier, job-watch flag).
__attribute__((visibility("default"))) void SetWindowHandle(HWND window);
// The window rectangle (left, top, right, bottom) of the printer's monitor; `what` must be 3 and
// `size` 16.
__attribute__((visibility("default"))) BOOL SetWindowPoint(LPCWSTR printer, DWORD what, const LONG* rectangle,
                                                           DWORD size);
__attribute__((visibility("default"))) BOOL GetWindowPoint(LPCWSTR printer, LONG* rectangle, DWORD size);
// Whether the user may administer the printer.
__attribute__((visibility("default"))) BOOL CheckAccess(LPCWSTR printer);
// The saved options: start-at-logon choice (40008, 40009), always on top (0, 2013), display mode
// (40010, 40011, 40012). Get returns FALSE when none are stored or the stored ones are not valid.
__attribute__((visibility("default"))) BOOL SetWakeUpModeRegistratop(LPCWSTR printer, const DWORD* options);
__attribute__((visibility("default"))) BOOL GetWakeUpModeRegistratop(LPCWSTR printer, DWORD* options);
}
