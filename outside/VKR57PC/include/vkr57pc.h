// VKR57PC, the printer's port: the functions its two clients (the interface driver and the
// status monitor) load at run time. Texts are in the ANSI code page (UTF-8 here).
#pragma once

#include "platform/windef.h"

extern "C" {
// Opens the port of a printer: 1 with `*port` filled; 0 for a port that cannot answer (a file),
// -1 for bad arguments, -2 for a port name of no known kind, -3 when the printer refuses the
// connection or cannot be reached, -4 when it does not take the connection within 3 s.
using XPROpenPortFn = int (*)(const char* printer, const char* port, int mode, int one, HANDLE* handle);
// Reads what the printer sent: 1 with `*count` bytes (0 or more) in `buffer`; -1 when the printer
// sent nothing for 2 s; 0 when the connection failed or the printer closed it. When nothing
// written since the last read awaits an answer, the read first asks the printer for its status,
// so that every read has something to say.
using XPRReadPortFn = int (*)(HANDLE handle, BYTE* buffer, DWORD capacity, DWORD* count);
// Sends bytes: 1 when all went, 0 otherwise (`*written` counts what went).
using XPRWritePortFn = int (*)(HANDLE handle, const BYTE* bytes, DWORD count, DWORD* written);
// The status monitor's commands to the port: 1 when sent, 0 for a bad handle, a command of no
// known number or a failed send.
inline constexpr int kResetCancel = 0;       // the printer drops the jobs that came before
inline constexpr int kResetHeadCleaning = 10; // control operation 2
inline constexpr int kResetDotCheck = 11;     // the nozzle check pattern, printed
inline constexpr int kResetFlushing = 12;     // control operation 0 (nozzle flushing)
using XPRResetPortFn = int (*)(HANDLE handle, int command);
// Closes the port and clears `*handle`: 1, or 0 for a handle that is not a port's.
using XPRClosePortFn = int (*)(HANDLE* handle);

__attribute__((visibility("default"))) int XPROpenPort(const char* printer, const char* port, int mode, int one,
                                                       HANDLE* handle);
__attribute__((visibility("default"))) int XPRReadPort(HANDLE handle, BYTE* buffer, DWORD capacity, DWORD* count);
__attribute__((visibility("default"))) int XPRWritePort(HANDLE handle, const BYTE* bytes, DWORD count,
                                                        DWORD* written);
__attribute__((visibility("default"))) int XPRResetPort(HANDLE handle, int command);
__attribute__((visibility("default"))) int XPRClosePort(HANDLE* handle);
}
