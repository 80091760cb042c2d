// Local time with a clock that can be fixed, and the date and time pictures.
#include "platform/kernel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Guards g_fixed and g_fixedTime. SetFixedLocalTime writes them and GetLocalTime reads them,
// possibly from different threads.
std::mutex g_clockMutex;
// While true, the time set by the caller replaces the clock and takes precedence over the
// TLX_FIXED_TIME variable.
bool g_fixed = false;
SYSTEMTIME g_fixedTime{};

// Reads "YYYY-MM-DDTHH:MM" with optional ":SS" and fills *out only on success. For
// "2031-12-24T08:07", sscanf returns 5, seconds stay 0 and milliseconds are 0.
bool ParseFixedTime(const char* text, SYSTEMTIME* out) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    int n = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    // At least five fields must parse. The day is checked only against 1..31, not against its
    // month.
    if (n < 5 || y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    // The weekday is taken from the date at 12:00 UTC, so the parsed hour plays no part in it.
    tm.tm_hour = 12;
    std::time_t t = timegm(&tm);
    std::tm norm{};
    // gmtime_r on the timegm result supplies tm_wday, 0 for Sunday, which becomes wDayOfWeek.
    gmtime_r(&t, &norm);
    *out = SYSTEMTIME{static_cast<WORD>(y),  static_cast<WORD>(mo), static_cast<WORD>(norm.tm_wday),
                      static_cast<WORD>(d),  static_cast<WORD>(h),  static_cast<WORD>(mi),
                      static_cast<WORD>(s),  0};
    return true;
}

// Writes value in decimal, zero-padded to width digits, as UTF-16 code units. Wider values are not
// cut, and width 1 means no padding.
void AppendNumber(std::u16string& out, unsigned value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", width, value);
    for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(*p);
}

// Expands a picture; letters in `fields` are format letters, everything else is copied
// (text in single quotes literally).
std::u16string Expand(const SYSTEMTIME& t, LPCWSTR picture, bool isDate) {
    std::u16string out;
    // Each pass consumes a whole run of identical characters, so "yyyy" is one token of length 4.
    for (size_t i = 0; picture[i] != 0;) {
        char16_t c = picture[i];
        size_t run = 1;
        while (picture[i + run] == c) ++run;
        // Quoted text is copied up to the next quote and both quotes are dropped. An unclosed
        // quote copies to the end, and "''" produces nothing.
        if (c == u'\'') {
            size_t j = i + 1;
            while (picture[j] != 0 && picture[j] != u'\'') out += picture[j++];
            i = picture[j] == 0 ? j : j + 1;
            continue;
        }
        if (isDate && c == u'y') {
            // Three or more y give four digits. For 2009, "yy" gives "09" and "y" gives "9".
            if (run >= 3) AppendNumber(out, t.wYear, 4);
            else AppendNumber(out, t.wYear % 100, run == 2 ? 2 : 1);
        } else if (isDate && c == u'M') {
            AppendNumber(out, t.wMonth, run >= 2 ? 2 : 1);
        } else if (isDate && c == u'd') {
            AppendNumber(out, t.wDay, run >= 2 ? 2 : 1);
        } else if (!isDate && c == u'H') {
            AppendNumber(out, t.wHour, run >= 2 ? 2 : 1);
        } else if (!isDate && c == u'h') {
            // Maps the 24-hour value to 1..12: hour 0 becomes 12, 13 becomes 1 and 23 becomes 11.
            unsigned h12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
            AppendNumber(out, h12, run >= 2 ? 2 : 1);
        } else if (!isDate && c == u'm') {
            AppendNumber(out, t.wMinute, run >= 2 ? 2 : 1);
        } else if (!isDate && c == u's') {
            AppendNumber(out, t.wSecond, run >= 2 ? 2 : 1);
        } else if (!isDate && c == u't') {
            // "t" writes A or P and "tt" writes AM or PM, depending on whether the hour is below
            // 12.
            out += t.wHour < 12 ? u'A' : u'P';
            if (run >= 2) out += u'M';
        } else {
            // Letters that do not belong to this kind of picture, such as 'y' in a time picture,
            // are copied with their whole run.
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

// Returns the length including the terminator, or 0 with a last error set. A null time means the
// current local time, so a fixed clock applies.
int Format(const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out, int size, bool isDate) noexcept {
    if (picture == nullptr || size < 0 || (size > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        SYSTEMTIME now{};
        if (time == nullptr) {
            GetLocalTime(&now);
            time = &now;
        }
        std::u16string text = Expand(*time, picture, isDate);
        int need = static_cast<int>(text.size()) + 1;
        // Size 0 is a query: out may be null and only the length is returned, for example 9 for
        // "yyyyMMdd".
        if (size == 0) return need;
        // A short buffer receives nothing, not a truncated string.
        if (size < need) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        for (size_t i = 0; i < text.size(); ++i) out[i] = text[i];
        out[text.size()] = 0;
        return need;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

} // namespace

namespace tlx::platform {
// A null time releases the clock, so GetLocalTime falls back to the environment variable and then
// the system clock.
void SetFixedLocalTime(const SYSTEMTIME* time) noexcept {
    std::lock_guard lock(g_clockMutex);
    g_fixed = time != nullptr;
    if (time) g_fixedTime = *time;
}
} // namespace tlx::platform

extern "C" void GetLocalTime(SYSTEMTIME* time) noexcept {
    if (time == nullptr) return;
    {
        // The lock is held only while reading the fixed time. The environment and the system clock
        // are read outside it.
        std::lock_guard lock(g_clockMutex);
        if (g_fixed) {
            *time = g_fixedTime;
            return;
        }
    }
    // The variable is read on every call. A value that does not parse falls through to the real
    // clock.
    if (const char* env = std::getenv("TLX_FIXED_TIME"); env != nullptr && ParseFixedTime(env, time))
        return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    // localtime_r applies the local time zone. tm's year counts from 1900 and its month from 0,
    // hence the shifts, and milliseconds come from tv_nsec.
    localtime_r(&ts.tv_sec, &tm);
    *time = SYSTEMTIME{static_cast<WORD>(tm.tm_year + 1900), static_cast<WORD>(tm.tm_mon + 1),
                       static_cast<WORD>(tm.tm_wday),        static_cast<WORD>(tm.tm_mday),
                       static_cast<WORD>(tm.tm_hour),        static_cast<WORD>(tm.tm_min),
                       static_cast<WORD>(tm.tm_sec),         static_cast<WORD>(ts.tv_nsec / 1000000)};
}

// Locale and flags are never read: the picture and the time alone decide the output, with only y,
// M and d expanded.
extern "C" int GetDateFormatW(DWORD, DWORD, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                              int size) noexcept {
    return Format(time, picture, out, size, true);
}

// Same path as the date call, except that H, h, m, s and t are expanded while y, M and d are
// copied as text.
extern "C" int GetTimeFormatW(DWORD, DWORD, const SYSTEMTIME* time, LPCWSTR picture, LPWSTR out,
                              int size) noexcept {
    return Format(time, picture, out, size, false);
}
