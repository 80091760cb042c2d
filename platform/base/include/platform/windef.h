// Basic types and constants of the platform layer that the driver modules are written against.
// Our own minimal definitions: only what the driver uses, with the sizes the byte layouts need.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using WCHAR = char16_t;
using CHAR = char;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using HANDLE = void*;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using HWND = struct TlxWindow*;
using HMODULE = struct TlxModule*;
// Drawing and window-system objects. A bitmap is an engine surface, whether the rendering driver
// or a dialog made it.
using HSURF = struct TlxEngineSurface*;
using HBITMAP = HSURF;
using HDC = struct TlxDC*;
using HGDIOBJ = struct TlxGdiObject*;
using HBRUSH = struct TlxGdiBrush*;
using HPEN = struct TlxGdiPen*;
using HFONT = struct TlxGdiFont*;
using HICON = struct TlxIcon*;
using HCURSOR = HICON;
using HMENU = struct TlxMenu*;
using HRSRC = struct TlxResourceInfo*;
using HGLOBAL = void*;
using COLORREF = std::uint32_t; // 0x00BBGGRR
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Red goes to the low byte, green to the next and blue to the third, matching the 0x00BBGGRR
// layout; for example, RGB(0x12, 0x34, 0x56) gives 0x00563412.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) noexcept {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// The three getters undo RGB: on 0x00563412 they give 0x12, 0x34 and 0x56.
constexpr BYTE GetRValue(COLORREF c) noexcept { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) noexcept { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) noexcept { return static_cast<BYTE>((c >> 16) & 0xFF); }
// LOWORD keeps bits 0 to 15 and HIWORD keeps bits 16 to 31; bits above 31 of a 64-bit value are
// dropped by both. For example, 0x12345678 gives 0x5678 and 0x1234.
constexpr WORD LOWORD(std::uintptr_t v) noexcept { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) noexcept { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// This is the inverse of LOWORD and HIWORD: MAKELONG(0x5678, 0x1234) is 0x12345678.
constexpr DWORD MAKELONG(WORD lo, WORD hi) noexcept { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// A resource named by number rather than by text.
inline LPCWSTR MAKEINTRESOURCEW(WORD id) noexcept {
    // The number becomes the pointer's value itself, so the result points to no text. Id 0 yields
    // a null pointer, which the resource lookup rejects as a null name.
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id));
}
// True when the pointer's value fits in 16 bits, which includes null. For example,
// MAKEINTRESOURCEW(123) shifts to 0 and counts as a number. A text pointer is told apart from a
// number only when its address is 0x10000 or higher.
inline bool IS_INTRESOURCE(const void* p) noexcept {
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}
using HINSTANCE = HMODULE;
using FARPROC = void (*)();
using HFILE = int;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// The _lread function returns this value cast to UINT, so there a failure reads as 0xFFFFFFFF.
inline constexpr HFILE HFILE_ERROR = -1;

// UTF-16 strings and the byte layouts of structures such as OFSTRUCT and SYSTEMTIME depend on
// these widths.
static_assert(sizeof(WCHAR) == 2, "UTF-16 code units");
static_assert(sizeof(DWORD) == 4 && sizeof(WORD) == 2, "fixed-size integers");

// Last-error codes the driver reads or sets.
inline constexpr DWORD ERROR_SUCCESS = 0;
// These values are the ones that the errno mappings in files.cpp and handles.cpp store as the last
// error.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_PRINT_CANCELLED = 63;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;

// Message box types and answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
// The masks split a type value into fields: the answer set in bits 0 to 3, the icon in bits 4 to 7
// and the default button in bits 8 to 11. For example, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
// is 0x124, which splits into 0x4, 0x20 and 0x100.
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

// These are the answer values that a message box returns, one for each button.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Code pages.
inline constexpr UINT CP_ACP = 0;
// The ANSI code page of this platform is UTF-8, so CP_ACP (0) and CP_UTF8 both select UTF-8 in the
// converters.
inline constexpr UINT CP_UTF8 = 65001;

// Local date and time as the platform reports it.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

inline constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
// This flag is passed in the flags argument of GetTimeFormatW.
inline constexpr DWORD TIME_FORCE24HOURFORMAT = 0x8;
