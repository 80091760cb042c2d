// Document events: the form overlay check at the start of a document, the status monitor started
// for each port, and the job notices written to the monitors' mailslots.
#include "common/bytes.h"
#include "common/records.h"
#include "platform/mailslot.h"
#include "ui_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace dm = tlx::devmode;
using Bytes = std::vector<std::uint8_t>;

// DrvDocumentEvent codes DOCUMENTEVENT_STARTDOCPOST and DOCUMENTEVENT_DELETEDC. The driver answers
// 1 for success, 0 for unsupported and -1 for failure.
constexpr int kStartDocPost = 13, kDeleteDc = 10;
// The printer name; it starts every mailslot name and every monitor command line ("Label;2;...").
constexpr char16_t kWatched[] = u"Label;2";

class DocumentEventsTest : public tlxtest::InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        // The steps below need the base fixture's directory and printer, so they are skipped after
        // a fatal failure there.
        if (HasFatalFailure()) return;
        ::setenv("XDG_RUNTIME_DIR", MakeRuntime().c_str(), 1);
        drv_ = dir_ / "drv";
        fs::create_directories(drv_);
        // Both libraries are linked from the built driver. The last test shows that the monitor
        // does not start when either one is absent.
        for (const char* lib : {"VKR57AN.dll", "VKR57RS.dll"})
            fs::create_symlink(fs::path(tlxtest::TestDriverDir()) / lib, drv_ / lib);
        // The monitor stands in as a script that notes its command-line string.
        {
            std::ofstream s(drv_ / "VKR57SM.exe");
            // The script appends its first argument as one line, so every monitor start adds one
            // line to the started file.
            s << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "started").string() << "'\n";
        }
        // Execute permission lets the driver launch the script.
        fs::permissions(drv_ / "VKR57SM.exe", fs::perms::owner_all);
        ports_ = {u"file:" + tlx::platform::ToUtf16((dir_ / "a.prn").string()),
                  u"file:" + tlx::platform::ToUtf16((dir_ / "b.prn").string())};
        tlx::spooler::PrinterRecord record;
        record.name = kWatched;
        record.driverDirectory = drv_.string();
        // Both file ports go into one port string, joined by ", "; one monitor and one mailslot is
        // expected per port.
        record.port = ports_[0] + u", " + ports_[1];
        // The stored device mode is also kept as the base that every Job copies.
        devMode_ = StoredDevMode();
        record.devMode = devMode_;
        ASSERT_TRUE(tlx::spooler::AddPrinter(record));
        PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(kWatched, &watched_, &admin));
        // A switch of 0 lets monitors start. The last test shows that a value of 1, or a missing
        // value, stops them.
        SetMonitorSwitch(0);
        for (const auto& port : ports_) {
            std::u16string name = u"\\\\.\\mailslot\\" + std::u16string(kWatched) + u"\\lmtosm\\" + port;
            // The mailslots are created before any event so that notices wait in them. A maximum
            // size of 0 allows any size, and a read timeout of 0 makes ReadFile return at once.
            slots_.push_back(CreateMailslotW(name.c_str(), 0, 0, nullptr));
            ASSERT_NE(slots_.back(), INVALID_HANDLE_VALUE);
        }
        // This file exists for the form-in-use case; the missing-file case names a path that is
        // never created.
        std::ofstream(dir_ / "form.ofe") << "form";
    }
    void TearDown() override {
        for (HANDLE s : slots_) CloseHandle(s);
        if (watched_) ClosePrinter(watched_);
        InstalledPrinter::TearDown();
    }
    std::string MakeRuntime() {
        fs::path run = dir_ / "run";
        fs::create_directories(run);
        // With replace, the permissions become exactly owner read, write and execute (0700), as a
        // runtime directory needs.
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        return run.string();
    }
    void SetMonitorSwitch(DWORD v) {
        std::uint8_t raw[4];
        tlx::StoreLE32(raw, v);
        // The switch is stored as a 4-byte little-endian REG_DWORD.
        ASSERT_EQ(SetPrinterDataW(watched_, u"APUI_DWSTMONSTARTFLAG", REG_DWORD, raw, 4), ERROR_SUCCESS);
    }
    // A job of the watched printer whose device mode has these overlay and event words.
    DWORD Job(DWORD overlayMode, DWORD eventWord, const fs::path& form = {}) {
        // Each job starts from a copy of the stored device mode, so cases do not leak into one
        // another. The overlay sub word is always 1.
        Bytes d = devMode_;
        tlx::StoreLE32(&d[dm::kOverlayMode], overlayMode);
        tlx::StoreLE32(&d[dm::kOverlaySub], 1);
        tlx::StoreLE32(&d[dm::kDocumentEventWord], eventWord);
        std::u16string path = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(form.string()));
        // All 520 bytes are cleared first, so the path, copied without its own terminator, still
        // ends with a zero unit.
        std::memset(&d[dm::kFormFilePath], 0, 520);
        std::memcpy(&d[dm::kFormFilePath], path.c_str(), path.size() * 2);
        PRINTER_DEFAULTSW use{nullptr, d.data(), PRINTER_ACCESS_USE};
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(kWatched, &h, &use));
        // The non-ASCII letters in the document name show how the notice converts it; the datatype
        // is RAW.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"Labels \u00e9t\u00e9.pdf"), nullptr, const_cast<LPWSTR>(u"RAW")};
        // The document is only started and ended to get a real job id. The event under test is
        // sent separately through Event.
        DWORD job = StartDocPrinterW(h, 1, &doc);
        EXPECT_NE(job, 0u);
        EndDocPrinter(h);
        ClosePrinter(h);
        return job;
    }
    // For the start event, pvIn points at the 4-byte job id; for DeleteDc the default job id 0 is
    // passed.
    int Event(int event, DWORD job = 0) { return DrvDocumentEvent(watched_, nullptr, event, 4, &job, 0, nullptr); }
    // The notice waiting in a port's mailslot, or nothing.
    Bytes Notice(std::size_t port) {
        Bytes m(512);
        DWORD read = 0;
        // A failed read means nothing is waiting, and the result is then empty.
        if (!ReadFile(slots_[port], m.data(), static_cast<DWORD>(m.size()), &read, nullptr)) return {};
        m.resize(read);
        return m;
    }
    std::vector<std::string> Started(std::size_t expected) {
        std::vector<std::string> lines;
        // Polls for up to 1000 × 10 ms (about 10 s) until at least expected lines are there. It
        // returns what it read, which may be more, so the size checks also catch extra starts.
        for (int i = 0; i < 1000; ++i) {
            lines.clear();
            std::ifstream in(dir_ / "started");
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

    fs::path drv_;
    std::vector<std::u16string> ports_;
    Bytes devMode_;
    HANDLE watched_ = nullptr;
    std::vector<HANDLE> slots_;
};

std::uint32_t Le32(const Bytes& b, std::size_t at) { return tlx::LoadLE32(b.data() + at); }

TEST_F(DocumentEventsTest, StartsAMonitorForEachPortAndTellsEachOfTheJob) {
    const DWORD job = Job(0, 0);
    ASSERT_EQ(Event(kStartDocPost, job), 1);
    const std::string a = tlx::platform::ToUtf8(ports_[0]), b = tlx::platform::ToUtf8(ports_[1]);
    auto started = Started(2);
    // The order in which the monitors start is not fixed, so both lists are sorted before
    // comparing.
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::string>{"Label;2;" + a + ";lmex;", "Label;2;" + b + ";lmex;"}));
    for (std::size_t port = 0; port < 2; ++port) {
        Bytes n = Notice(port);
        // Notice layout: a 32-bit length (125) at 0, a kind byte at 16 (0 for a start), the job id
        // at 17, the 64-byte document name at 21, the datatype from 85, the overlay flag word at
        // 117 and a last word at 121.
        ASSERT_EQ(n.size(), 125u) << port;
        EXPECT_EQ(Le32(n, 0), 125u);
        EXPECT_EQ(Le32(n, 4), 0u);
        EXPECT_EQ(Le32(n, 8), 0u);
        EXPECT_EQ(Le32(n, 12), 105u);
        EXPECT_EQ(n[16], 0);
        EXPECT_EQ(Le32(n, 17), job);
        // The document name in the ANSI code page (UTF-8 here), zero-padded.
        const std::string name = "Labels \xC3\xA9t\xC3\xA9.pdf";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[21]), name.size()), name);
        // "Labels été.pdf" takes 16 bytes in UTF-8, and the byte after it is zero.
        EXPECT_EQ(n[21 + name.size()], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&n[85])), "RAW");
        EXPECT_EQ(Le32(n, 117), 0u);
        EXPECT_EQ(Le32(n, 121), 0u);
    }
    // The device context goes: both monitors hear of it.
    ASSERT_EQ(Event(kDeleteDc), 1);
    for (std::size_t port = 0; port < 2; ++port) {
        Bytes n = Notice(port);
        ASSERT_EQ(n.size(), 125u);
        // The end notice has kind 1 and job 0; 96 = 117 − 21, so the whole name and datatype area
        // is zero.
        EXPECT_EQ(n[16], 1);
        EXPECT_EQ(Le32(n, 17), 0u);
        EXPECT_EQ(std::count(n.begin() + 21, n.begin() + 117, 0), 96);
    }
    EXPECT_EQ(Event(1), 1); // other events: nothing, success
}

TEST_F(DocumentEventsTest, RulesOfTheStart) {
    // The high bit turns the overlay on, and the low bits give the overlay mode.
    constexpr DWORD kOn = 0x80000000u;
    struct Case {
        const char* what;
        DWORD overlay;
        DWORD eventWord;
        fs::path form;
        int result;
        int startedMonitors;
        int noticeKind; // -1: none
        DWORD noticeOverlay;
    };
    const fs::path form = dir_ / "form.ofe";
    // Each case gives the start result, the monitors it starts, and the notice kind and overlay
    // flag each port receives. A missing form fails (-1) before anything starts, recording a form
    // succeeds without monitors, and mode 3 and the special words answer 0 but still start
    // monitors.
    const std::vector<Case> cases{
        {"form in use", kOn | 2, 0, form, 1, 2, 0, 1},
        {"form file missing", kOn | 2, 0, dir_ / "missing.ofe", -1, 0, -1, 0},
        {"recording a form", kOn | 1, 0, dir_ / "new.ofe", 1, 0, -1, 0},
        {"overlay mode 3", kOn | 3, 0, dir_ / "new.ofe", 0, 2, -1, 0},
        {"special event word 2", 0, 2, {}, 0, 2, 2, 0},
        {"special event word 3", 0, 3, {}, 0, 2, 2, 0},
    };
    int total = 0;
    for (const Case& c : cases) {
        const DWORD job = Job(c.overlay, c.eventWord, c.form);
        EXPECT_EQ(Event(kStartDocPost, job), c.result) << c.what;
        // The started file persists across cases, so the expected count accumulates: 2, 2, 2, 4,
        // 6, then 8.
        total += c.startedMonitors;
        EXPECT_EQ(Started(total).size(), static_cast<std::size_t>(total)) << c.what;
        for (std::size_t port = 0; port < 2; ++port) {
            Bytes n = Notice(port);
            if (c.noticeKind < 0) {
                EXPECT_TRUE(n.empty()) << c.what;
                continue;
            }
            ASSERT_EQ(n.size(), 125u) << c.what;
            EXPECT_EQ(n[16], c.noticeKind) << c.what;
            EXPECT_EQ(Le32(n, 117), c.noticeOverlay) << c.what;
            if (c.noticeKind == 2) {
                // 108 = 125 − 17: a kind-2 notice carries no job id, name, datatype or overlay
                // flag.
                EXPECT_EQ(std::count(n.begin() + 17, n.end(), 0), 108) << c.what;
            }
        }
    }
    // The end notice carries the flag the last notice-sending start stored (the form in use set 1,
    // the special starts 0).
    ASSERT_EQ(Event(kDeleteDc), 1);
    // Only port 0's end notice is read here.
    EXPECT_EQ(Le32(Notice(0), 117), 0u);
}

TEST_F(DocumentEventsTest, NothingStartsWhenTheMonitorCannotOrMayNot) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const fs::path hidden = dir_ / "hidden";
    // Each case removes a single prerequisite, and its undo restores it before the next case runs.
    const std::vector<Case> cases{
        {"monitor switched off", [&] { SetMonitorSwitch(1); }, [&] { SetMonitorSwitch(0); }},
        {"monitor switch missing", [&] { DeletePrinterDataW(watched_, u"APUI_DWSTMONSTARTFLAG"); },
         [&] { SetMonitorSwitch(0); }},
        {"resource library missing", [&] { fs::rename(drv_ / "VKR57RS.dll", hidden); },
         [&] { fs::rename(hidden, drv_ / "VKR57RS.dll"); }},
        {"interpreter missing", [&] { fs::rename(drv_ / "VKR57AN.dll", hidden); },
         [&] { fs::rename(hidden, drv_ / "VKR57AN.dll"); }},
        {"monitor program missing", [&] { fs::rename(drv_ / "VKR57SM.exe", hidden); },
         [&] { fs::rename(hidden, drv_ / "VKR57SM.exe"); }},
    };
    for (const Case& c : cases) {
        c.arrange();
        // The start answers 0 (unsupported), not -1, and no port gets a notice.
        EXPECT_EQ(Event(kStartDocPost, Job(0, 0)), 0) << c.what;
        for (std::size_t port = 0; port < 2; ++port) EXPECT_TRUE(Notice(port).empty()) << c.what;
        c.undo();
    }
    // No started file at all means the script never ran in any case.
    EXPECT_FALSE(fs::exists(dir_ / "started"));
    // The device context still goes to the monitors that listen.
    EXPECT_EQ(Event(kDeleteDc), 1);
    EXPECT_EQ(Notice(1).size(), 125u);
}

} // namespace
