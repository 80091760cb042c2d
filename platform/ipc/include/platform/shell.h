// Starting programs, the user's startup folder and its links, and the machine's execution state.
//
// WinExec starts a program from a command line: the program (in double quotes when its path holds
// blanks; backslashes are folder separators) and, after blanks, the rest of the line, which the
// program gets whole as its one argument (what it would read as its command-line string).
//
// The startup folder is the XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart); a link in it is a desktop entry ("NAME.desktop") that a desktop session
// runs at logon.
//
// SetThreadExecutionState only records what a thread asks for: nothing here holds the machine
// awake (see the README); tests read the record.
#pragma once

#include "platform/windef.h"

#include <string>
#include <string_view>

using HRESULT = LONG;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr DWORD MAX_PATH = 260;
inline constexpr int CSIDL_STARTUP = 0x0007;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;

using EXECUTION_STATE = DWORD;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002;
inline constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000u;

extern "C" {
// Above 31 when the program was started; 0 when it could not be (out of resources), 2 when the
// program file does not exist, 3 when its folder does not, 11 when it is no program. The started
// process runs in a session of its own with its input from /dev/null; it is reaped when it ends.
// `show` is not used (windows show through their fronts).
UINT WinExec(LPCSTR commandLine, UINT show) noexcept;
// CSIDL_STARTUP (with CSIDL_FLAG_CREATE: made when missing, mode 0700) into a buffer of MAX_PATH
// characters, with backslashes; E_FAIL when there is no home folder or the path does not fit,
// E_INVALIDARG for any other folder.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path) noexcept;
// The previous state of the calling thread; 0 for flags outside ES_*.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) noexcept;
}

namespace tlx::shell {

// Writes a desktop entry at `linkPath` (platform form) that runs `program` with `argument` as its
// one argument; `name` is what the desktop shows. False (with the last error) when a text holds a
// control character or the file cannot be written; the file is replaced whole.
bool WriteShellLink(std::u16string_view linkPath, std::u16string_view program, std::u16string_view argument,
                    std::u16string_view name);

// The Exec line of a desktop entry for `program` and `argument`: each quoted, with the escapes
// desktop entries need ("%%", backslash escapes inside the quotes and in the value).
std::string DesktopExecLine(std::string_view program, std::string_view argument);

// What the threads of this process asked SetThreadExecutionState for, or-ed together (the
// continuous requests only).
EXECUTION_STATE HeldExecutionState() noexcept;

} // namespace tlx::shell
