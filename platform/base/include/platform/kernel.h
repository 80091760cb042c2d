// Kernel services of the platform layer: last error, libraries loaded at run time, module paths,
// raw file access through ANSI paths, code page conversion and local date/time formatting.
#pragma once

#include "platform/windef.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {

void SetLastError(DWORD code) noexcept;
DWORD GetLastError() noexcept;

// Libraries. Paths may use backslashes; they are mapped to POSIX paths before loading.
HMODULE LoadLibraryW(LPCWSTR path) noexcept;
FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept;
BOOL FreeLibrary(HMODULE module) noexcept;
// Full path of a loaded module (backslash separated, as the platform presents paths);
// returns the number of characters copied without the terminator, 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) noexcept;

// Raw file access by ANSI path (the old-style file API); the path, terminator included,
// must fit OFS_MAXPATHNAME bytes.
inline constexpr int OFS_MAXPATHNAME = 128;
inline constexpr UINT OF_READ = 0x0000;
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
HFILE OpenFile(LPCSTR path, OFSTRUCT* info, UINT style) noexcept;
UINT _lread(HFILE file, LPVOID buffer, UINT bytes) noexcept;
LONG _llseek(HFILE file, LONG offset, int origin) noexcept;
HFILE _lclose(HFILE file) noexcept;

// Files by handle (UTF-16 paths; backslashes are mapped to slashes). This platform opens regular
// files only: a path naming a directory, a device or a pipe fails with ERROR_ACCESS_DENIED. A
// share mode of 0 takes an exclusive lock on the file for the life of the handle.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD FILE_BEGIN = 0;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile) noexcept;
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, void* overlapped) noexcept;
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, DWORD* written, void* overlapped) noexcept;
DWORD GetFileSize(HANDLE file, DWORD* high) noexcept;
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) noexcept;
BOOL SetEndOfFile(HANDLE file) noexcept;
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) noexcept;
BOOL DeleteFileW(LPCWSTR path) noexcept;
// Closes a file or token handle.
BOOL CloseHandle(HANDLE handle) noexcept;

// Thread tokens. On this platform a thread's token carries the user the process runs as; its
// session identifier is that user's number, which is where terminal session messages go.
inline constexpr DWORD TOKEN_ASSIGN_PRIMARY = 0x0001;
inline constexpr DWORD TOKEN_DUPLICATE = 0x0002;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenSessionId = 12 };
HANDLE GetCurrentThread() noexcept;
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token) noexcept;
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD length,
                         DWORD* returned) noexcept;

// Code pages. The ANSI code page of this platform is UTF-8. Same contract as the platform's
// converters: with size 0 they return the size needed, else the units written (0 on failure).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstSize,
                        LPCSTR defaultChar, BOOL* usedDefault) noexcept;
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstSize) noexcept;

// Local time and its formatting with pictures (yyyy yy MM M dd d for dates; HH H hh h mm m ss s tt
// for times). A null time formats the current local time. Results count the terminator.
void GetLocalTime(SYSTEMTIME* time) noexcept;
int GetDateFormatW(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                   int size) noexcept;
int GetTimeFormatW(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                   int size) noexcept;

} // extern "C"

namespace tlx::platform {

// The module a code or data address belongs to (what a library records as its own handle
// when it is loaded), or null.
HMODULE ModuleFromAddress(const void* address) noexcept;

// Path forms: the platform presents paths with backslashes; files are opened with slashes.
std::string ToPosixPath(std::string_view platformPath);
std::string ToPlatformPath(std::string_view posixPath);

// UTF-16 <-> UTF-8.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

// The local clock. Tests (and reproducible runs) fix it; the environment variable TLX_FIXED_TIME
// ("YYYY-MM-DDTHH:MM[:SS]") fixes it for a whole process. Passing null returns to the real clock.
void SetFixedLocalTime(const SYSTEMTIME* time) noexcept;

// Handles of other platform areas (process handles) are closed by CloseHandle through the closer
// their area registers: it returns false for a handle that is not one of its own.
using HandleCloser = bool (*)(HANDLE) noexcept;
void RegisterHandleCloser(HandleCloser closer) noexcept;

// Names that are no files ("\\.\mailslot\...") are opened by the area that owns them: CreateFileW
// hands every name that starts with "\\" to `open`, and ReadFile and WriteFile hand a handle that
// is not a file to `read` and `write`. Each returns false when the name or handle is not its own
// (the call then fails as before); when it returns true it has set the call's result, its counts
// and the last error.
struct DeviceIo {
    bool (*open)(LPCWSTR name, DWORD access, HANDLE* handle) noexcept;
    bool (*read)(HANDLE handle, LPVOID buffer, DWORD bytes, DWORD* read, BOOL* result) noexcept;
    bool (*write)(HANDLE handle, LPCVOID buffer, DWORD bytes, DWORD* written, BOOL* result) noexcept;
};
void RegisterDeviceIo(const DeviceIo* io) noexcept;

} // namespace tlx::platform
