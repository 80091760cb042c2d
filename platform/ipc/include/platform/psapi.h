// The system's processes, as /proc shows them: their numbers and the base name of their
// program (the first module). A process of another user cannot be opened (ERROR_ACCESS_DENIED),
// as a process without the rights to it.
#pragma once

#include "platform/windef.h"

inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

extern "C" {
// Fills `ids` with as many process numbers as fit; `*needed` = bytes written.
BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) noexcept;
// A process handle (closed with CloseHandle); null with ERROR_INVALID_PARAMETER for a process
// that is gone and ERROR_ACCESS_DENIED for one of another user.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD id) noexcept;
// One module: the program itself (libraries are not listed).
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) noexcept;
// The program's file name without its folder; the length copied (0 on failure).
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) noexcept;
}
