// Kernel services of the platform layer: last error, libraries loaded at run time, module paths,
// raw file access through ANSI paths, code page conversion and local date/time formatting.
#pragma once

#include "platform/windef.h"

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

} // namespace tlx::platform
