// The sheet session: one per thread, from the sheet's creation to its destruction, and the
// helpers that need no window: texts, message boxes, numbers, the administrator check.
#include "sheet.h"
#include "vkr57ui.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/user.h"

#include <algorithm>
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vkr57ui {
namespace {

// The thread slot: each thread's open sheet.
thread_local SheetSession* tSession = nullptr;

// One process-wide record shared by every thread. The load-time constructor below sets its module
// handle once; it is read through Library() and copied into each new session.
LibraryState gLibrary;

// On load: the library keeps its own module handle (the thread slot is thread_local storage,
// which needs no allocation here).
__attribute__((constructor)) void DllEntryPoint() {
    // The handle is looked up from the address of this very function, so it names the library that
    // holds this code rather than the host executable.
    gLibrary.module = tlx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllEntryPoint));
}

// Closes what a session holds, in the order the sheet's clean-up lists.
void Release(SheetSession& s) noexcept {
    if (s.maintenanceLibrary) FreeLibrary(s.maintenanceLibrary);
    if (s.resourceLibrary) FreeLibrary(s.resourceLibrary);
    if (s.dif) DifmUnMapper(DIFM_ALL, s.dif);
    if (s.ownPrinter) ClosePrinter(s.ownPrinter);
    if (s.systemLibrary) FreeLibrary(s.systemLibrary);
    if (s.colourLibrary) FreeLibrary(s.colourLibrary);
    // Each handle is set back to null after it is closed, so a second Release on the same session
    // finds nothing left to close.
    s.maintenanceLibrary = s.resourceLibrary = s.systemLibrary = s.colourLibrary = nullptr;
    s.dif = nullptr;
    s.ownPrinter = nullptr;
}

} // namespace

LibraryState& Library() noexcept { return gLibrary; }

// Returns the calling thread's session only, so a sheet opened on another thread is not visible
// here. The result is null before BeginSession succeeds on this thread and after EndSession.
SheetSession* CurrentSession() noexcept { return tSession; }

// Returns -1 when the name is null or the printer, string mapper or help path cannot be had, 0
// when the session cannot be allocated, and 1 once the new session sits in the thread slot. On
// each failure after allocation, the unique_ptr deletes the partly built session; Release has
// first closed whatever it had opened.
LONG BeginSession(HANDLE callerPrinter, LPCWSTR printerName) {
    if (printerName == nullptr) return -1;
    // A thread that already holds a session and starts another sheet replaces the slot's
    // content; the earlier sheet's own destroy call frees it.
    auto session = std::unique_ptr<SheetSession>(new (std::nothrow) SheetSession());
    if (!session) return 0;
    session->module = Library().module;
    session->callerPrinter = callerPrinter;
    // The session's own handle has use access only. Changes that need more, such as the
    // administrator check and the paper list update, open a separate full-access handle and close
    // it again.
    PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(printerName, &session->ownPrinter, &use)) {
        session->ownPrinter = nullptr;
        return -1;
    }
    // Every DIF string and message lookup below goes through this mapper. A session without it is
    // given up at once.
    session->dif = DifmMapper(DIFM_ALL, printerName);
    if (session->dif == nullptr) {
        Release(*session);
        return -1;
    }
    session->printerName = printerName;
    WCHAR help[520] = {};
    DWORD needed = 0;
    // sizeof help is the buffer size in bytes (1040 for 520 WCHARs). An empty path is treated like
    // a failed call.
    if (!tlx::HelpFilePath(callerPrinter, help, sizeof help, &needed) || help[0] == 0) {
        Release(*session);
        return -1;
    }
    session->helpPath = help;
    // Ownership moves from the unique_ptr to the thread slot. Whatever session the slot held
    // before is overwritten here without being freed.
    tSession = session.release();
    return 1;
}

// Frees only the calling thread's session; false means this thread had none.
bool EndSession() noexcept {
    SheetSession* s = tSession;
    if (s == nullptr) return false;
    Release(*s);
    delete s;
    tSession = nullptr;
    return true;
}

bool ReadSessionLists(SheetSession& s) {
    auto papers = tlx::ReadPaperList(s.ownPrinter, &s.paperCount);
    // A missing or empty paper list makes the whole read fail.
    if (!papers || s.paperCount == 0) return false;
    s.papers = std::move(*papers);
    s.mediaCount = tlx::ReadMediaList(s.ownPrinter, &s.media);
    // Clearing whatever ReadMediaList put into the vector keeps media empty whenever mediaCount is
    // 0. An empty media list does not fail the read.
    if (s.mediaCount == 0) s.media.clear();
    return true;
}

// The record is taken from three sources in order: the caller's record if it checks out against
// callerPrinter, else the printer's stored record, else the built-in default. inputValid tells
// later code whether the caller's record was used, and input keeps an unchanged copy of it.
void TakeWorkingDevMode(SheetSession& s, const std::uint8_t* input, std::size_t inputSize) {
    s.inputValid = false;
    // A result of 0 skips the caller's record entirely and goes straight to the printer's record.
    std::size_t bytes = tlx::DeclaredDevModeBytes(input, inputSize);
    if (bytes > 0) {
        // Checked on a full-size copy of the caller's record, so that nothing past what the
        // caller handed in is read.
        Record candidate{};
        std::memcpy(candidate.data(), input, bytes);
        if (tlx::ValidateDevMode(candidate.data(), s.callerPrinter)) {
            s.working = candidate;
            s.input = candidate;
            s.inputValid = true;
        }
    }
    if (!s.inputValid) {
        s.working.fill(0);
        tlx::GetPrinterDevMode(s.ownPrinter, s.working.data(), nullptr);
    }
    // Whichever source filled it, the working record is checked once more against the session's
    // own handle. A failure here leaves only the built-in default.
    if (!tlx::ValidateDevMode(s.working.data(), s.ownPrinter)) {
        s.working.fill(0);
        tlx::MakeDefaultDevMode(s.working.data());
    }
}

// Returns FALSE without touching the buffer when the thread has no session or mapper.
BOOL LoadDifString(WORD id, WCHAR* buffer, DWORD bufferBytes) noexcept {
    SheetSession* s = tSession;
    if (s == nullptr || s->dif == nullptr) return FALSE;
    return LoadOneString2(s->dif, id, buffer, bufferBytes);
}

// Makes two passes. The first call only asks for the size in bytes; the buffer then gets bytes/2+1
// units so a terminator always fits. For example, 10 bytes gives 6 units, passed on as 12 bytes.
// The text is cut at its first null, and any failure gives an empty string.
std::u16string DifText(WORD id) {
    SheetSession* s = tSession;
    if (s == nullptr || s->dif == nullptr) return {};
    DWORD bytes = 0;
    DifmGetRealDataStr(s->dif, id, nullptr, &bytes);
    if (bytes == 0) return {};
    std::u16string text(bytes / 2 + 1, u'\0');
    if (!LoadOneString2(s->dif, id, text.data(), static_cast<DWORD>(text.size() * 2))) return {};
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Returns MessageBoxW's result, such as IDYES or IDNO. It returns 0 when there is no session or
// mapper, when the lookup fails, or when anything throws, and callers comparing with IDNO or IDYES
// read 0 as neither.
int ShowDifMessage(HWND owner, WORD id, LPCWSTR argument) noexcept {
    try {
        SheetSession* s = tSession;
        if (s == nullptr || s->dif == nullptr) return 0;
        DWORD textBytes = 0, captionBytes = 0;
        WORD style = 0;
        // This first call passes null buffers only to learn the text and caption sizes in bytes.
        // The style comes from the message entry itself.
        DifmGetRealDataMsg(s->dif, id, nullptr, &textBytes, nullptr, &captionBytes, &style);
        std::u16string text(textBytes / 2 + 1, u'\0'), caption(captionBytes / 2 + 1, u'\0');
        if (!DifmGetRealDataMsg(s->dif, id, text.data(), &textBytes, caption.data(), &captionBytes, &style))
            return 0;
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        caption.resize(std::char_traits<char16_t>::length(caption.c_str()));
        if (argument != nullptr) {
            // The text is a format with one string placeholder.
            auto at = text.find(u"%s");
            // Only the first %s is filled; any later one stays in the text literally.
            if (at != std::u16string::npos) text.replace(at, 2, argument);
        }
        return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
    } catch (...) {
        return 0;
    }
}

// Answers true (point) when the locale cannot be created or gives no radix. Only a radix of
// exactly "." counts as a point; anything else means a comma.
bool LocaleUsesPoint() noexcept {
    // The user's number format is the LC_NUMERIC locale of the environment, as the desktop sets
    // it; read without touching the process's own locale.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return true;
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    bool point = radix == nullptr || std::strcmp(radix, ".") == 0;
    freelocale(user);
    return point;
}

// Prints value/divisor, then the separator, then value%divisor, zero-padded to at least one digit
// in mode 0 and two otherwise. With divisor 100, 1205 gives "12.05" in mode 1 and "12.5" in mode
// 0. A divisor of 0 is treated as 1, so 1234 gives "1234.0" in mode 0.
std::u16string FormatFixed(DWORD value, DWORD divisor, bool usePoint, int digitsMode) {
    if (divisor == 0) divisor = 1;
    char text[48];
    if (digitsMode == 0)
        std::snprintf(text, sizeof text, "%u%c%01u", value / divisor, usePoint ? '.' : ',', value % divisor);
    else
        std::snprintf(text, sizeof text, "%u%c%02u", value / divisor, usePoint ? '.' : ',', value % divisor);
    return tlx::platform::ToUtf16(text);
}

void FormatFixed(DWORD value, DWORD divisor, bool usePoint, int digitsMode, WCHAR* buffer,
                 DWORD bufferBytes, DWORD* sizeOut) noexcept {
    try {
        std::u16string text = FormatFixed(value, divisor, usePoint, digitsMode);
        // The size needed includes the terminator, in bytes, and is reported even when the buffer
        // is too small or null.
        DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
        if (sizeOut) *sizeOut = needed;
        if (buffer == nullptr || bufferBytes < sizeof(WCHAR)) return;
        // The text is cut to fit and always null-terminated. For example, bufferBytes 8 holds 3
        // characters plus the null.
        std::size_t units = std::min<std::size_t>(text.size(), bufferBytes / sizeof(WCHAR) - 1);
        std::copy_n(text.data(), units, buffer);
        buffer[units] = 0;
    } catch (...) {
        if (sizeOut) *sizeOut = 0;
    }
}

// Administrator rights are probed by opening the printer with full access and closing it at once.
// Message 4075 appears only when warn is set.
bool CheckAdminAccess(HWND owner, LPCWSTR printerName, bool warn) noexcept {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (printerName != nullptr && OpenPrinterW(printerName, &printer, &all)) {
        ClosePrinter(printer);
        return true;
    }
    if (warn) ShowDifMessage(owner, 4075, nullptr);
    return false;
}

void StripTabs(WCHAR* text) noexcept {
    if (text == nullptr) return;
    WCHAR* out = text;
    // Compacts the string in place; out never runs ahead of in, so no character is read after
    // being overwritten.
    for (WCHAR* in = text; *in; ++in)
        if (*in != u'\t') *out++ = *in;
    *out = 0;
}

int ScaleForDpi(int value, int dpi) noexcept {
    if (dpi == 96) return value;
    // The product is widened to long long so value*dpi cannot overflow int. The division
    // truncates: 10 at 144 dpi gives 15, and 7 at 120 dpi gives 8 (8.75 cut).
    return static_cast<int>(static_cast<long long>(value) * dpi / 96);
}

} // namespace vkr57ui
