/*
 * Exercises the kernel layer: local time and its date and time pictures, UTF-8/UTF-16 conversion
 * and the code-page calls, file open/seek/read/close with its path length limit, and loading a
 * library to look up exports and find its path. The FixedClock fixture pins local time with
 * SetFixedLocalTime and releases it afterwards, so other tests see the environment variable or the
 * real clock. FormatDate and FormatTime call the formatters with a 64-unit buffer and turn a zero
 * result into "<fail>". The module tests load the probe library, whose ProbeAnswer returns 42 and
 * whose ProbeAddress returns ProbeAnswer's address.
 */
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using tlx::platform::ToUtf16;
using tlx::platform::ToUtf8;

namespace {

class FixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        // The field order is year, month, weekday, day, hour, minute, second and milliseconds,
        // which gives 2024-03-03 14:05:09.
        SYSTEMTIME t{2024, 3, 0, 3, 14, 5, 9, 0};
        tlx::platform::SetFixedLocalTime(&t);
    }
    // Clears the fixed time so it cannot leak into tests that read the real or environment clock.
    void TearDown() override { tlx::platform::SetFixedLocalTime(nullptr); }
};

// A null t formats the current local time, which is the fixed time inside FixedClock.
std::u16string FormatDate(const char16_t* picture, const SYSTEMTIME* t = nullptr) {
    WCHAR buf[64] = {};
    int n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, t, picture, buf, 64);
    // The "<fail>" text makes a zero return show up as a mismatch in the compared string.
    return n > 0 ? std::u16string(buf) : u"<fail>";
}
std::u16string FormatTime(const char16_t* picture, const SYSTEMTIME* t = nullptr) {
    WCHAR buf[64] = {};
    // TIME_FORCE24HOURFORMAT is passed, but the formatter ignores flags, so only the picture's H
    // or h decides the hour style.
    int n = GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, t, picture, buf, 64);
    return n > 0 ? std::u16string(buf) : u"<fail>";
}

} // namespace

TEST_F(FixedClock, DateAndTimePicturesOfTheTwelveDigitBlock) {
    // With the fixed clock, "yyyyMMdd" gives 20240303 and "HHmm" gives 1405, joined into twelve
    // digits.
    EXPECT_EQ(FormatDate(u"yyyyMMdd") + FormatTime(u"HHmm"), u"202403031405");
}

TEST(TimeFormat, Pictures) {
    // t is 2009-11-07 00:09:05 and pm is 2009-01-17 23:30:00. Hour 0 exercises the 12 AM case, and
    // hour 23 exercises 11 PM.
    SYSTEMTIME t{2009, 11, 0, 7, 0, 9, 5, 0};
    SYSTEMTIME pm{2009, 1, 0, 17, 23, 30, 0, 0};
    struct Case {
        const char16_t* picture;
        bool date;
        const SYSTEMTIME* time;
        std::u16string expected;
    } cases[] = {
        {u"yyyyMMdd", true, &t, u"20091107"},
        {u"yy-M-d", true, &t, u"09-11-7"},
        {u"'Day' dd", true, &t, u"Day 07"},
        {u"HHmm", false, &t, u"0009"},
        {u"H:mm:ss", false, &t, u"0:09:05"},
        {u"hh:mm tt", false, &t, u"12:09 AM"},
        {u"HHmm", false, &pm, u"2330"},
        {u"h tt", false, &pm, u"11 PM"},
    };
    // Printing the picture in UTF-8 identifies which case failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.date ? FormatDate(c.picture, c.time) : FormatTime(c.picture, c.time), c.expected)
            << ToUtf8(c.picture);
    }
}

TEST(TimeFormat, SizeQueryAndShortBuffer) {
    SYSTEMTIME t{2024, 3, 0, 3, 14, 5, 0, 0};
    // A null buffer with size 0 asks only for the length: 8 characters plus the terminator.
    EXPECT_EQ(GetDateFormatW(0, 0, &t, u"yyyyMMdd", nullptr, 0), 9);
    WCHAR small[4];
    SetLastError(0);
    // Four units are fewer than the 9 needed, so the call returns 0 and nothing is written.
    EXPECT_EQ(GetDateFormatW(0, 0, &t, u"yyyyMMdd", small, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(TimeFormat, EnvironmentFixesTheClock) {
    // Seconds are left out: the parser accepts five fields and sets the seconds to 0. No fixed
    // clock is active here, so the variable is what GetLocalTime reads.
    setenv("TLX_FIXED_TIME", "2031-12-24T08:07", 1);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    // The variable is removed immediately after the read, so later tests get the real clock.
    unsetenv("TLX_FIXED_TIME");
    EXPECT_EQ(t.wYear, 2031);
    EXPECT_EQ(t.wMonth, 12);
    EXPECT_EQ(t.wDay, 24);
    EXPECT_EQ(t.wHour, 8);
    EXPECT_EQ(t.wMinute, 7);
}

TEST(CodePages, RoundTripsAndSizes) {
    // The string mixes ASCII with characters that need two, three and four UTF-8 bytes. The last
    // one is a surrogate pair in UTF-16.
    std::u16string wide = u"Label \u00e9\u20ac \U0001F5A8";
    std::string narrow = ToUtf8(wide);
    EXPECT_EQ(narrow, "Label \xc3\xa9\xe2\x82\xac \xf0\x9f\x96\xa8");
    EXPECT_EQ(ToUtf16(narrow), wide);

    // A length of -1 includes the terminator, and a null buffer turns the call into a size query.
    int need = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(need, static_cast<int>(narrow.size()) + 1);
    std::string out(need, '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), need, nullptr, nullptr),
              need);
    EXPECT_STREQ(out.c_str(), narrow.c_str());
    // One byte short of need fails entirely with ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), need - 1, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    WCHAR back[32] = {};
    // The count is in UTF-16 units, so the surrogate pair counts as two, plus one for the
    // terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, back, 32),
              static_cast<int>(wide.size()) + 1);
    EXPECT_EQ(std::u16string(back), wide);
}

TEST(CodePages, MalformedInputBecomesReplacementCharacters) {
    // The literal is split because a hex escape would otherwise absorb the following b. The
    // invalid byte and the cut-off sequence at the end each become one U+FFFD.
    EXPECT_EQ(ToUtf16("a\xff" "b\xc3"), u"a\ufffdb\ufffd");
    // A lone high surrogate is encoded as U+FFFD, which is three bytes in UTF-8.
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
}

TEST(Files, OpenReadSeekClose) {
    // The process id in the name gives each test process its own directory.
    fs::path dir = fs::temp_directory_path() / ("tlx_files_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "data.bin";
    // The temporary stream is closed at the end of this statement, so the ten bytes are on disk
    // before OpenFile runs.
    std::ofstream(file, std::ios::binary) << "0123456789";

    OFSTRUCT info{};
    std::string platformPath = tlx::platform::ToPlatformPath(file.string());
    HFILE h = OpenFile(platformPath.c_str(), &info, OF_READ);
    ASSERT_NE(h, HFILE_ERROR);
    char buf[16] = {};
    // Origin 0 counts from the start of the file, and the new position, 4, is returned.
    EXPECT_EQ(_llseek(h, 4, 0), 4);
    EXPECT_EQ(_lread(h, buf, 16), 6u); // short read at the end of the file
    EXPECT_STREQ(buf, "456789");
    EXPECT_EQ(_lclose(h), 0);
    // Once a handle is closed it is no longer valid, so closing it again fails.
    EXPECT_EQ(_lclose(h), HFILE_ERROR);

    EXPECT_EQ(OpenFile((dir / "missing").c_str(), &info, OF_READ), HFILE_ERROR);
    // A missing file reports ERROR_FILE_NOT_FOUND through the last error.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    fs::remove_all(dir);
}

// The limit is 127 bytes. A path of that length fails only as missing, while one byte longer is
// refused as out of range.
TEST(Files, PathsLongerThan127BytesCannotBeOpened) {
    std::string longPath = "/" + std::string(126, 'a'); // 127 bytes: allowed, but missing
    OFSTRUCT info{};
    EXPECT_EQ(OpenFile(longPath.c_str(), &info, OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    longPath += 'a'; // 128 bytes
    EXPECT_EQ(OpenFile(longPath.c_str(), &info, OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Modules, LoadFindPathAndFree) {
    // TLX_PROBE_MODULE names the built probe library, and LoadLibraryW needs its platform path in
    // UTF-16.
    std::string probe = std::string(TLX_PROBE_MODULE);
    std::u16string platformPath = ToUtf16(tlx::platform::ToPlatformPath(probe));
    HMODULE m = LoadLibraryW(platformPath.c_str());
    ASSERT_NE(m, nullptr);
    using Fn = int (*)();
    auto fn = reinterpret_cast<Fn>(GetProcAddress(m, "ProbeAnswer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    // An absent export yields null and ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    using AddrFn = const void* (*)();
    auto addr = reinterpret_cast<AddrFn>(GetProcAddress(m, "ProbeAddress"));
    ASSERT_NE(addr, nullptr);
    // Any address inside the library, here that of ProbeAnswer, maps back to the handle
    // LoadLibraryW returned.
    EXPECT_EQ(tlx::platform::ModuleFromAddress(addr()), m);

    WCHAR path[512] = {};
    // The count returned excludes the terminator.
    DWORD n = GetModuleFileNameW(m, path, 512);
    ASSERT_GT(n, 0u);
    std::u16string got(path, n);
    // The reported path equals the canonical path converted to platform form, which contains no
    // forward slashes.
    EXPECT_EQ(got, ToUtf16(tlx::platform::ToPlatformPath(fs::canonical(probe).string())));
    EXPECT_EQ(got.find(u'/'), std::u16string::npos);

    WCHAR tiny[5] = {};
    // A 5-unit buffer receives four characters and a terminator. The call returns the buffer size
    // and sets ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameW(m, tiny, 5), 5u);
    EXPECT_EQ(tiny[4], 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    EXPECT_TRUE(FreeLibrary(m));
    // A path that does not exist fails with ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibraryW(u"\\no\\such\\VKR57XX.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
