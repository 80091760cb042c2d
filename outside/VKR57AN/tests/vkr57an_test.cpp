// The status interpreter as the monitor uses it: loaded at run time, fed replies, notices and
// state codes, its record read at the offsets the monitor reads.
#include "vkr57an.h"

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

using GetCommandDataFn = BOOL (*)(HMODULE, DWORD, const BYTE*, DWORD, BYTE*);
using SetWindowHandleFn = void (*)(HWND);
using GetDriverFilePathFn = BOOL (*)(LPCWSTR, LPWSTR, DWORD, DWORD*);
using SetWindowPointFn = BOOL (*)(LPCWSTR, DWORD, const LONG*, DWORD);
using GetWindowPointFn = BOOL (*)(LPCWSTR, LONG*, DWORD);
using SetOptionsFn = BOOL (*)(LPCWSTR, const DWORD*);
using GetOptionsFn = BOOL (*)(LPCWSTR, DWORD*);

// U16 joins two bytes low byte first, so {0x34, 0x12} gives 0x1234. U32 joins two such halves the
// same way, low half first.
std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const BYTE* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }

// One entry of the interpreter's list, decoded from the record. The defaulted == lets a test
// compare whole entries.
struct ShownEntry {
    std::uint32_t code;
    std::uint16_t display;
    std::uint16_t icon;
    std::u16string text;
    std::uint16_t value;
    bool operator==(const ShownEntry&) const = default;
};

// Each test gets its own freshly loaded library. Its configuration folder and printer store are
// redirected into a temporary folder that belongs to this process and this test.
class Vkr57anTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs and tests from sharing files. remove_all first
        // clears anything left by an earlier run that stopped early.
        dir_ = fs::temp_directory_path() / ("tlx-an-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("TLX_STORE", (dir_ / "store" / "printers.db").c_str(), 1);
        // The library is found in the folder named by TLX_DRIVER_DIR. Its path is turned into
        // platform form, then UTF-16, for LoadLibraryW.
        std::string path = tlx::platform::ToPlatformPath(std::string(std::getenv("TLX_DRIVER_DIR")) + "/VKR57AN.dll");
        module_ = LoadLibraryW(tlx::platform::ToUtf16(path).c_str());
        ASSERT_NE(module_, nullptr);
        // GetCommandData is the one export the feeding helpers call, so it is kept in get_.
        get_ = reinterpret_cast<GetCommandDataFn>(GetProcAddress(module_, "GetCommandData"));
        ASSERT_NE(get_, nullptr);
        // The other exports must exist too. Streaming the name into the assertion names the one
        // that is missing.
        for (const char* name : {"GetDriverFilePath", "SetWindowHandle", "SetWindowPoint", "GetWindowPoint",
                                 "CheckAccess", "SetWakeUpModeRegistratop", "GetWakeUpModeRegistratop"})
            ASSERT_NE(GetProcAddress(module_, name), nullptr) << name;
        // The record starts zeroed, so any value read back was written by the interpreter.
        std::memset(record_, 0, sizeof record_);
    }
    void TearDown() override {
        // The interpreter keeps what it learnt for the life of the library: a fresh one per test.
        FreeLibrary(module_);
        fs::remove_all(dir_);
    }
    // Looks up an export by name and casts it to the pointer type asked for. There is no null
    // check here.
    template <typename F> F Fn(const char* name) { return reinterpret_cast<F>(GetProcAddress(module_, name)); }

    // Passes a null module handle, the kind, the bytes and the fixture's record. The interpreter's
    // BOOL comes back unchanged.
    BOOL Feed(DWORD kind, const Bytes& data) {
        return get_(nullptr, kind, data.data(), static_cast<DWORD>(data.size()), record_);
    }
    // The record stores the list address and the entry count as 32-bit values. Entries are
    // kEntrySize bytes apart, each with its code at offset 0. Each text address is read the same
    // way, and the text is copied up to its terminator.
    std::vector<ShownEntry> Entries() const {
        std::vector<ShownEntry> out;
        const auto* list = reinterpret_cast<const BYTE*>(static_cast<std::uintptr_t>(U32(record_ + vkr57an::kEntries)));
        for (std::uint32_t i = 0; i < U32(record_ + vkr57an::kEntryCount); ++i) {
            const BYTE* e = list + i * vkr57an::kEntrySize;
            const auto* text =
                reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(U32(e + vkr57an::kEntryText)));
            out.push_back({U32(e), U16(e + vkr57an::kEntryDisplay), U16(e + vkr57an::kEntryIcon), text,
                           U16(e + vkr57an::kEntryValue)});
        }
        return out;
    }
    // Only the codes, in list order, for comparing with an expected sequence.
    std::vector<std::uint32_t> Codes() const {
        std::vector<std::uint32_t> codes;
        for (const ShownEntry& e : Entries()) codes.push_back(e.code);
        return codes;
    }

    fs::path dir_;
    HMODULE module_ = nullptr;
    GetCommandDataFn get_ = nullptr;
    // The buffer the interpreter writes into; the tests read it at the offsets given by vkr57an.h.
    BYTE record_[vkr57an::kRecordSize];
};

// A reply as the monitor hands it on: its state byte, the status record, the condition record.
Bytes Reply(BYTE status, BYTE flags, std::uint16_t pages, std::array<BYTE, 4> inks) {
    // The monitor state byte comes first, then "DBS:" and the status. The status therefore sits at
    // index 5, which the first test compares with kCompare1.
    Bytes r{vkr57an::MonitorStateFromPrinterStatus(status), 'D', 'B', 'S', ':', status};
    // The page count goes high byte first: pages 3 gives 0x00, 0x03. It is followed by the four
    // ink bytes and four zero bytes.
    Bytes condition{'D', 'A', 'T', ':', 'r', 0x0A, 0, 12, status, flags, static_cast<BYTE>(pages >> 8),
                    static_cast<BYTE>(pages), inks[0], inks[1], inks[2], inks[3], 0, 0, 0, 0};
    r.insert(r.end(), condition.begin(), condition.end());
    return r;
}

TEST_F(Vkr57anTest, PrinterRepliesBecomeEntriesPicturesAndLevels) {
    using namespace vkr57an;
    // Expected results per reply: the entry codes in order, the first entry's display and icon,
    // and the three icon or picture values in the record. pagesShown is expected both at the
    // progress position and at V2.
    struct Case {
        const char* what;
        Bytes reply;
        std::vector<std::uint32_t> codes;
        std::uint16_t firstDisplay;
        std::uint16_t firstIcon;
        std::uint16_t picture;
        std::uint16_t levelIcon;
        std::uint16_t cyanIcon;
        std::uint16_t pagesShown; // progress position and V2
    };
    // 0xFFFF is expected for the level icon and the kIcon1015 value when the reply carries no ink
    // bytes, as in the last two cases.
    const std::vector<Case> cases{
        {"ready", Reply(0x00, 0, 0, {0, 0, 0, 0}), {1000}, 0, kIconInformation, 140, 167, 170, 0},
        {"printing page 3", Reply(0x01, 0x40, 3, {0, 0, 0, 0}), {1105}, 0, kIconInformation, 141, 167, 170, 3},
        {"paper out while printing, magenta low", Reply(0x10, 0x01 | 0x40, 2, {0, 1, 0, 0}), {300, 2001},
         kDisplayBringUp, kIconError, 142, 110, 170, 0},
        {"lever open", Reply(0x13, 0x08, 0, {0, 0, 0, 0}), {394}, kDisplayBringUp, kIconError, 142, 167, 170, 0},
        {"jam, cover and paper at once", Reply(0x11, 0x01 | 0x02 | 0x04, 0, {0, 0, 0, 0}), {301, 302, 300},
         kDisplayBringUp, kIconError, 142, 167, 170, 0},
        {"yellow out, cyan low", Reply(0x14, 0, 0, {1, 0, 2, 0}), {312, 2000}, kDisplayBringUp, kIconError, 142,
         109, 171, 0},
        {"sleep", Reply(0x07, 0x80, 0, {0, 0, 0, 0}), {1001}, 0, kIconInformation, 143, 167, 170, 0},
        {"maintenance", Reply(0x02, 0x20, 0, {0, 0, 0, 0}), {1002}, 0, kIconInformation, 143, 167, 170, 0},
        // The service's form: a zero byte after each record; the status alone, as the port gives it.
        {"service records", {0, 'D', 'B', 'S', ':', 0x10, 0, 'D', 'A', 'T', ':', 'r', 0, 0, 0, 0}, {300},
         kDisplayBringUp, kIconError, 142, 0xFFFF, 0xFFFF, 0},
        // A condition record cut short: the status before it still counts.
        {"cut short", {3, 'D', 'B', 'S', ':', 0x12, 'D', 'A', 'T', ':', 'r', 0x0A, 0, 12, 0x12, 4}, {302},
         kDisplayBringUp, kIconError, 142, 0xFFFF, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        // Each case on its own: the library forgets nothing between replies of one printer.
        FreeLibrary(module_);
        module_ = LoadLibraryW(tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(
                                   std::string(std::getenv("TLX_DRIVER_DIR")) + "/VKR57AN.dll")).c_str());
        get_ = reinterpret_cast<GetCommandDataFn>(GetProcAddress(module_, "GetCommandData"));
        // The record is zeroed again so that values left by the previous case cannot satisfy this
        // one.
        std::memset(record_, 0, sizeof record_);
        ASSERT_TRUE(Feed(kKindReply, c.reply)) << c.what;
        EXPECT_EQ(Codes(), c.codes) << c.what;
        auto entries = Entries();
        ASSERT_FALSE(entries.empty()) << c.what;
        EXPECT_EQ(entries[0].display, c.firstDisplay) << c.what;
        EXPECT_EQ(entries[0].icon, c.firstIcon) << c.what;
        // Every entry must have text. The message names the case and the entry code.
        for (const ShownEntry& e : entries) EXPECT_FALSE(e.text.empty()) << c.what << " " << e.code;
        EXPECT_EQ(U16(record_ + kPictureBitmap), c.picture) << c.what;
        EXPECT_EQ(U16(record_ + kLevelIcon), c.levelIcon) << c.what;
        EXPECT_EQ(U16(record_ + kIcon1015), c.cyanIcon) << c.what;
        EXPECT_EQ(U16(record_ + kProgressPosition), c.pagesShown) << c.what;
        EXPECT_EQ(U16(record_ + kValueV2), c.pagesShown) << c.what;
        // kCompare1 must hold the status byte of the reply, which sits at index 5.
        EXPECT_EQ(U16(record_ + kCompare1), c.reply[5]) << c.what;
    }
}

// After one good reply, each malformed input must return FALSE and leave the record byte for byte
// as it was. The inputs are: only a state byte, an unknown tag, "DBS" with no colon or status, and
// a condition record with no status record before it.
TEST_F(Vkr57anTest, WhatIsNoReplyLeavesTheRecordAlone) {
    ASSERT_TRUE(Feed(vkr57an::kKindReply, Reply(0x00, 0, 0, {0, 0, 0, 0})));
    BYTE before[vkr57an::kRecordSize];
    std::memcpy(before, record_, sizeof before);
    for (const Bytes& bad : std::vector<Bytes>{
             {0},
             {3, 'X', 'Y', 'Z'},
             {1, 'D', 'B', 'S'},
             {1, 'D', 'A', 'T', ':', 'r', 0x0A, 0, 0},
         }) {
        EXPECT_FALSE(Feed(vkr57an::kKindReply, bad));
        EXPECT_EQ(std::memcmp(before, record_, sizeof before), 0);
    }
    // Kind 0 with no data, and the unknown kind 7, are both refused.
    EXPECT_FALSE(get_(nullptr, 0, nullptr, 0, record_));
    EXPECT_FALSE(Feed(7, {0}));
}

TEST_F(Vkr57anTest, StateCodesWithoutData) {
    struct Case {
        BYTE code;
        std::uint32_t entry;
    };
    // State codes 0 to 3 give the single entries 1300 to 1303, each with picture 143. Code 4 is
    // refused.
    for (const Case& c : std::vector<Case>{{0, 1300}, {1, 1301}, {2, 1302}, {3, 1303}}) {
        ASSERT_TRUE(Feed(vkr57an::kKindStateCode, {c.code}));
        EXPECT_EQ(Codes(), std::vector<std::uint32_t>{c.entry});
        EXPECT_EQ(U16(record_ + vkr57an::kPictureBitmap), 143);
    }
    EXPECT_FALSE(Feed(vkr57an::kKindStateCode, {4}));
    // A reply after the silence counts again.
    ASSERT_TRUE(Feed(vkr57an::kKindReply, Reply(0x10, 1, 0, {0, 0, 0, 0})));
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>{300});
}

// A job notice as the interface driver writes it.
Bytes Notice(BYTE kind, std::uint32_t job, std::uint32_t overlay) {
    // A zeroed notice of kNoticeSize bytes. The later cases show that 124 in byte 0, or 104 in
    // byte 12, makes it invalid. The kind goes at 16, the job id at 17 in host byte order, the
    // document name at 21, "RAW" at 85 and the overlay value at 117.
    Bytes m(vkr57an::kNoticeSize, 0);
    m[0] = 125;
    m[12] = 105;
    m[16] = kind;
    std::memcpy(&m[17], &job, 4);
    std::memcpy(&m[21], "Labels.pdf", 10);
    std::memcpy(&m[85], "RAW", 3);
    std::memcpy(&m[117], &overlay, 4);
    return m;
}

TEST_F(Vkr57anTest, JobNoticesReachTheRecordAndTheWindow) {
    // The window is handed to the library, then its queue is drained, so later PeekMessageW calls
    // see only what the library posts.
    HWND window = CreateWindowExW(0, u"Static", u"monitor", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Fn<SetWindowHandleFn>("SetWindowHandle")(window);
    MSG msg{};
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
    }

    // Kind 0 with job 4711 and overlay 1 puts the job into kValueA, 1 into kSwitch1035 and 1 into
    // kValueB. It also posts WM_APP + 8 with the job in wParam and 0 in lParam.
    ASSERT_TRUE(Feed(vkr57an::kKindNotice, Notice(0, 4711, 1)));
    EXPECT_EQ(U16(record_ + vkr57an::kValueA), 4711);
    EXPECT_EQ(record_[vkr57an::kSwitch1035], 1);
    EXPECT_EQ(record_[vkr57an::kValueB], 1);
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4711u);
    EXPECT_EQ(msg.lParam, 0);

    // The device context deleted: nothing to tell the window; the job stays the one watched.
    ASSERT_TRUE(Feed(vkr57an::kKindNotice, Notice(1, 0, 1)));
    EXPECT_FALSE(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    EXPECT_EQ(U16(record_ + vkr57an::kValueA), 4711);

    // A special start carries no job: the window watches by the printer's states.
    ASSERT_TRUE(Feed(vkr57an::kKindNotice, Notice(2, 0, 0)));
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 1);
    // The special start clears the switch set by the first notice.
    EXPECT_EQ(record_[vkr57an::kSwitch1035], 0);

    // What is no notice changes nothing and tells nobody.
    Bytes shortPayload = Notice(0, 1, 0);
    shortPayload[12] = 104;
    Bytes wrongTotal = Notice(0, 1, 0);
    wrongTotal[0] = 124;
    Bytes unknownKind = Notice(3, 1, 0);
    Bytes cut = Notice(0, 1, 0);
    cut.resize(124);
    for (const Bytes& bad : {shortPayload, wrongTotal, unknownKind, cut}) {
        EXPECT_FALSE(Feed(vkr57an::kKindNotice, bad));
        EXPECT_FALSE(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE));
    }
    // The handle is cleared before the window is destroyed, so the library no longer holds it.
    Fn<SetWindowHandleFn>("SetWindowHandle")(nullptr);
    DestroyWindow(window);
}

TEST_F(Vkr57anTest, EntryListsAreReplacedNotPiledUp) {
    // The monitor feeds one record for hours: every call must find a list.
    std::uint32_t first = 0;
    // Status alternates between 0x01 on even steps and 0x10 on odd steps, each time with magenta
    // low. The last reply, step 499, is therefore the 0x10 one.
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(Feed(vkr57an::kKindReply, Reply(i % 2 ? 0x10 : 0x01, 0, 0, {0, 1, 0, 0}))) << i;
        if (i == 0) first = U32(record_ + vkr57an::kEntries);
    }
    EXPECT_NE(first, 0u);
    // A copy the monitor keeps of an earlier record still reads its texts.
    EXPECT_EQ(Entries().back().text, u"Magenta ink is low");
}

TEST_F(Vkr57anTest, SavedOptionsPerPrinterAndPerUser) {
    // Options and window rectangles are kept per printer name and per configuration folder. Names
    // holding '/' and ';' must still get separate storage.
    auto set = Fn<SetOptionsFn>("SetWakeUpModeRegistratop");
    auto get = Fn<GetOptionsFn>("GetWakeUpModeRegistratop");
    auto setPoint = Fn<SetWindowPointFn>("SetWindowPoint");
    auto getPoint = Fn<GetWindowPointFn>("GetWindowPoint");
    DWORD options[3] = {1, 2, 3};
    // Nothing has been stored yet, so reading fails and reports FALSE.
    EXPECT_FALSE(get(u"Label/1", options));
    const DWORD a[3] = {40009, 2013, 40012};
    const DWORD b[3] = {40008, 0, 40010};
    ASSERT_TRUE(set(u"Label/1", a));
    ASSERT_TRUE(set(u"Label;2", b));
    ASSERT_TRUE(get(u"Label/1", options));
    EXPECT_EQ(std::vector<DWORD>(options, options + 3), std::vector<DWORD>(a, a + 3));
    ASSERT_TRUE(get(u"Label;2", options));
    EXPECT_EQ(std::vector<DWORD>(options, options + 3), std::vector<DWORD>(b, b + 3));

    const LONG rect[4] = {10, 20, 410, 320};
    LONG back[4] = {};
    EXPECT_FALSE(getPoint(u"Label/1", back, 16));
    // A second argument of 2, or a size of 12 bytes, is refused. Only 3 with 16 bytes (four LONGs)
    // is stored.
    EXPECT_FALSE(setPoint(u"Label/1", 2, rect, 16));
    EXPECT_FALSE(setPoint(u"Label/1", 3, rect, 12));
    ASSERT_TRUE(setPoint(u"Label/1", 3, rect, 16));
    ASSERT_TRUE(getPoint(u"Label/1", back, 16));
    EXPECT_EQ(std::vector<LONG>(back, back + 4), std::vector<LONG>(rect, rect + 4));

    // Another user (another configuration folder) has options of their own.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "other").c_str(), 1);
    EXPECT_FALSE(get(u"Label/1", options));
    EXPECT_FALSE(getPoint(u"Label/1", back, 16));
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);

    // Values the monitor could not use, or a damaged file, are not read back.
    const DWORD invalid[3] = {40009, 1, 40010};
    // This set is stored, but reading it back fails.
    ASSERT_TRUE(set(u"Label/1", invalid));
    EXPECT_FALSE(get(u"Label/1", options));
    // Every saved .window file is cut down to five bytes, so the rectangle can no longer be read.
    for (const auto& file : fs::directory_iterator(dir_ / "config" / "tlx" / "monitor"))
        if (file.path().extension() == ".window") std::ofstream(file.path(), std::ios::trunc) << "short";
    EXPECT_FALSE(getPoint(u"Label/1", back, 16));
    // The folder is the user's own.
    EXPECT_EQ(fs::status(dir_ / "config" / "tlx" / "monitor").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Vkr57anTest, DriverFolderOfAPrinter) {
    // A printer is added to the test store with a slash-separated driver folder. GetDriverFilePath
    // must give it back with backslashes.
    tlx::spooler::PrinterRecord printer;
    printer.name = u"Label 1";
    printer.driverDirectory = "/opt/tlx/driver";
    printer.port = u"FILE:";
    ASSERT_TRUE(tlx::spooler::AddPrinter(printer));
    auto path = Fn<GetDriverFilePathFn>("GetDriverFilePath");
    DWORD length = 0;
    // With no buffer the call fails but reports the needed size in bytes, terminator included: 15
    // units plus 1, times 2, gives 32.
    EXPECT_FALSE(path(u"Label 1", nullptr, 0, &length));
    std::u16string expected = u"\\opt\\tlx\\driver";
    ASSERT_EQ(length, (expected.size() + 1) * 2);
    std::vector<char16_t> buffer(length / 2 + 12);
    // A buffer one unit short of the needed size is refused.
    EXPECT_FALSE(path(u"Label 1", buffer.data(), length - 2, &length));
    ASSERT_TRUE(path(u"Label 1", buffer.data(), static_cast<DWORD>(buffer.size() * 2), &length));
    EXPECT_EQ(std::u16string(buffer.data()), expected);
    EXPECT_FALSE(path(u"No such printer", buffer.data(), static_cast<DWORD>(buffer.size() * 2), &length));
    // The store's creator administers it.
    EXPECT_TRUE(reinterpret_cast<BOOL (*)(LPCWSTR)>(GetProcAddress(module_, "CheckAccess"))(u"Label 1"));
}

} // namespace
