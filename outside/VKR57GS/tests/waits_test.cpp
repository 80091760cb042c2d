// The wait library against the emulated printer over loopback: each wait function with a wait
// dialog stand-in (a window with the dialog's four controls) that records what it is posted; the
// status record, the settings the printer keeps (also after a restart) and the registration read.
#include "vkr57gs/vkr57gs.h"

#include "printer.h"
#include "server.h"

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/threads.h"
#include "platform/winuser.h"
#include "stream/templates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- The dialog stand-in -------------------------------------------------------------------------

struct Posted {
    UINT message;
    WPARAM wParam;
    Bytes bytes; // progress bytes, or the error list up to and with "DSC:"
};
std::vector<Posted> g_posted;

// Copies the bytes at dispatch time, because the library's ring slots are reused after 16 posts.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kWaitComplete || m == WM_COMMAND) g_posted.push_back({m, w, {}});
    if (m == kWaitProgress) {
        const auto* p = reinterpret_cast<const BYTE*>(l);
        g_posted.push_back({m, w, {p[0], p[1]}});
    }
    if (m == kWaitErrorList) {
        const auto* p = reinterpret_cast<const BYTE*>(l);
        Bytes list;
        // Copies byte by byte until the last four bytes are "DSC:", or until 400 bytes have been
        // copied.
        for (std::size_t i = 0; i < 400 && !(list.size() >= 4 && std::memcmp(list.data() + list.size() - 4, "DSC:", 4) == 0);
             ++i)
            list.push_back(p[i]);
        g_posted.push_back({m, w, list});
    }
    return DefWindowProcW(h, m, w, l);
}

HWND MakeDialog() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &RecordingProc;
        wc.lpszClassName = u"TlxWaitDialogStandIn";
        RegisterClassExW(&wc);
        registered = true;
    }
    HWND dialog = CreateWindowExW(0, u"TlxWaitDialogStandIn", u"Wait ", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    for (int id : {1218, 1217, 1335, 1336})
        CreateWindowExW(0, u"STATIC", u"", WS_CHILD, 0, 0, 10, 10, dialog,
                        reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
    SetActiveWindow(dialog);
    return dialog;
}

// ---- Commands to the printer ---------------------------------------------------------------------

const Bytes kJobHeader = {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// Wraps an operation number in the job header and the control command. The tests' own comments
// name 1 as cleaning, 4 and 5 as the tank exchange phases, and 7 as the ink charge.
Bytes Control(std::uint8_t operation) {
    Bytes b = kJobHeader;
    b.insert(b.end(), {0x1B, 0x63, 0x02, 0x00, operation, 0x00});
    return b;
}
// The byte after 0x6D, 0x01 is the number of sub records that follow. The settings test builds the
// same header with its own count.
Bytes SettingCommand(const Bytes& sub) {
    Bytes b = kJobHeader;
    b.insert(b.end(), {0x1B, 0x6D, 0x01, 0x00});
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
}
const Bytes kCrPrepare = SettingCommand({0x78, 0x3B, 0x00, 0x04, 0x03, 0x00, 0x00, 0x00});
const Bytes kCrEnter = SettingCommand({0x78, 0x37, 0x00, 0x04, 0x02, 0x01, 0x00, 0x00});
const Bytes kCrLeave = SettingCommand({0x78, 0x37, 0x00, 0x04, 0x02, 0x00, 0x00, 0x00});

class Waits : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        // The pid and a counter make a fresh directory for each test. This keeps one test's store
        // and output out of the next.
        dir_ = fs::temp_directory_path() / ("tlx-gs-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(dir_);
        ::setenv("TLX_STORE", (dir_ / "store" / "printers.db").c_str(), 1);
        ::setenv("TLX_WAIT_SCALE", "0.02", 1); // polls of 5 ms, silence limit 0.3 s
        // Each test starts with one emulated printer added to the spooler as "Label".
        StartEmulator(u"Label");
        g_posted.clear();
    }
    void TearDown() override {
        if (dialog_ != nullptr) DestroyWindow(dialog_);
        StopEmulator();
        for (HANDLE h : printers_) ClosePrinter(h);
        fs::remove_all(dir_);
    }

    // Loads the installed templates and builds the emulated printer, which loads its kept settings
    // from the test directory. It listens on system-chosen ports and adds a spooler printer whose
    // port is a socket address for the emulator. The handle becomes the one every later call uses.
    void StartEmulator(const std::u16string& name) {
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        printer_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), dir_ / "out",
                                                           tlx::printer::Identity{}, [](const std::string&) {});
        printer_->maintenance.scale = 0.05;
        printer_->LoadSettings();
        server_ = std::make_unique<tlx::printer::Server>(*printer_);
        server_->idleTimeout = std::chrono::seconds(10);
        // Port 0 lets the system pick a free port, and Port() reads it back for the printer
        // record.
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        ASSERT_TRUE(server_->ListenControl(0, &error)) << error;
        // The emulator serves on its own thread until Stop.
        emulator_ = std::thread([this] { server_->Run(-1); });
        const char* driver = std::getenv("TLX_DRIVER_DIR");
        // The library loads VKR57PC.dll from this directory, so a test without it cannot reach the
        // emulator.
        ASSERT_NE(driver, nullptr);
        tlx::spooler::PrinterRecord r;
        r.name = name;
        r.driverDirectory = driver;
        r.port = tlx::platform::ToUtf16("socket://127.0.0.1:" + std::to_string(server_->Port()));
        ASSERT_TRUE(tlx::spooler::AddPrinter(r)) << GetLastError();
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, nullptr));
        printers_.push_back(h);
        printer = h;
    }
    // Does nothing when no server is running. Tests call it mid-way to make the printer silent,
    // and TearDown calls it again.
    void StopEmulator() {
        if (!server_) return;
        server_->Stop();
        if (emulator_.joinable()) emulator_.join();
        server_.reset();
    }

    // Sends a document to the printer; returns when the printer has taken it.
    void Send(const Bytes& bytes) {
        // The RAW data type hands the bytes to the port as they are.
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"// *** Setting Command *** //"), nullptr, const_cast<LPWSTR>(u"RAW")};
        ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);
        DWORD written = 0;
        ASSERT_TRUE(WritePrinter(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
        ASSERT_TRUE(EndDocPrinter(printer));
    }

    // One line to the emulator's control port.
    std::string Tell(const std::string& line) {
        // Opens one connection per line. A failed connect returns "no control port", so a test's
        // equality check shows that plainly.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(server_->ControlPort()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return "no control port";
        }
        const std::string out = line + "\n";
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[256];
        pollfd p{fd, POLLIN, 0};
        // Reads until the emulator closes the connection or sends nothing for 5 s.
        while (::poll(&p, 1, 5000) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return answer;
    }

    // Starts `wait` on a worker thread for the dialog stand-in.
    HANDLE Start(LPTHREAD_START_ROUTINE wait) {
        if (dialog_ == nullptr) dialog_ = MakeDialog();
        g_posted.clear();
        return CreateThread(nullptr, 0, wait, printer, 0, nullptr);
    }
    // Pumps the dialog's messages until the worker has ended (its own time limits bound this);
    // returns its exit code.
    DWORD Finish(HANDLE worker) {
        MSG m;
        for (;;) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (WaitForSingleObject(worker, 5) == WAIT_OBJECT_0) break;
        }
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        DWORD code = 0;
        GetExitCodeThread(worker, &code);
        CloseHandle(worker);
        return code;
    }
    DWORD Run(LPTHREAD_START_ROUTINE wait) { return Finish(Start(wait)); }

    // The last notification that ends a dialog (completion, go on, OK or Cancel).
    std::optional<Posted> Ending() const {
        for (auto it = g_posted.rbegin(); it != g_posted.rend(); ++it)
            if (it->message == kWaitComplete || it->message == WM_COMMAND) return *it;
        return std::nullopt;
    }
    std::vector<Posted> Of(UINT message) const {
        std::vector<Posted> r;
        for (const Posted& p : g_posted)
            if (p.message == message) r.push_back(p);
        return r;
    }

    // A status read. The record's pointers lead into the record itself, so it stays where it
    // was filled.
    std::unique_ptr<BsccStatusRecord> State() {
        // Uses EXPECT rather than ASSERT so the record is returned even when the read fails, and
        // callers check its pointers themselves.
        auto r = std::make_unique<BsccStatusRecord>();
        std::memset(r.get(), 0, sizeof *r);
        EXPECT_NE(GetStateBSCC(printer, reinterpret_cast<BYTE*>(r.get())), -1);
        return r;
    }
    // Reads the status until `done` holds (the printer's own time bounds it; a test that never
    // sees it fails on its assertion after 2000 reads).
    template <typename Done>
    std::unique_ptr<BsccStatusRecord> StateWhen(Done done) {
        // Reads up to 2000 times, 5 ms apart, and returns the last record whether or not `done`
        // held.
        std::unique_ptr<BsccStatusRecord> r;
        for (int i = 0; i < 2000; ++i) {
            r = State();
            if (done(*r)) break;
            Sleep(5);
        }
        return r;
    }

    fs::path dir_;
    std::unique_ptr<tlx::printer::Printer> printer_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread emulator_;
    std::vector<HANDLE> printers_;
    HANDLE printer = nullptr;
    HWND dialog_ = nullptr;
};

bool IsCommand(const std::optional<Posted>& p, WPARAM id) { return p && p->message == WM_COMMAND && p->wParam == id; }
bool IsComplete(const std::optional<Posted>& p) { return p && p->message == kWaitComplete; }

} // namespace

TEST_F(Waits, ACleaningIsWatchedFromItsStartToItsEndWithItsSteps) {
    // The idle printer passes the pre-check before anything is sent.
    EXPECT_EQ(Run(&StopOrWait), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));

    Send(Control(1)); // powerful cleaning: 5 steps
    // The cleaning-start wait ends when the printer reports step 2 or step 4. The end wait then
    // follows the same operation to its end.
    EXPECT_EQ(Run(&WaitClnStart), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    EXPECT_EQ(Run(&WaitEndDlg), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    const auto progress = Of(kWaitProgress);
    ASSERT_FALSE(progress.empty());
    for (const Posted& p : progress) {
        EXPECT_EQ(p.wParam, kProgressSteps);
        EXPECT_EQ(p.bytes[0], 5); // b0 the step count, b1 the step
        EXPECT_LE(p.bytes[1], 5);
    }
    const auto after = State();
    ASSERT_NE(after->state, nullptr);
    EXPECT_EQ(after->state[4], kStateReady);
}

TEST_F(Waits, TheTwoPhaseTankExchangeReleasesTheTankBetweenItsPhases) {
    // The printer reports the failed step at once, and the error list carries the retry entry '#'.
    Send(Control(4)); // phase two without a released tank fails at once
    EXPECT_EQ(Run(&WaitEndDlg), kWaitEndFailed);
    EXPECT_TRUE(IsCommand(Ending(), IDOK));
    auto failed = State();
    ASSERT_NE(failed->section2, nullptr);
    EXPECT_EQ(failed->section2[4], '#');

    Send(Control(5));
    EXPECT_EQ(Run(&WaitClnStart), kWaitEndDone); // started (2), or already over (command 6)
    const auto started = Ending();
    ASSERT_TRUE(IsComplete(started) || IsCommand(started, kWaitGoOn));
    if (IsComplete(started)) {
        EXPECT_EQ(Run(&WaitEndDlg), kWaitEndDone);
        for (const Posted& p : Of(kWaitProgress)) EXPECT_EQ(p.wParam, kProgressMinutes);
    }
    // Released between the phases, the tank puts the printer in the state that waits for the user.
    // The second phase then ends ready.
    EXPECT_EQ(Run(&ReleaseInkTankWait), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    EXPECT_EQ(State()->state[4], kStateWaitingUser);
    Send(Control(4));
    EXPECT_EQ(Run(&WaitEndDlg), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    EXPECT_EQ(State()->state[4], kStateReady);
}

TEST_F(Waits, TheCrInkExchangeGoesThroughEveryStep) {
    // Before the exchange the error list is one empty entry and no progress area exists.
    const auto before = State();
    ASSERT_NE(before->section2, nullptr);
    EXPECT_EQ(Bytes(before->section2 + 4, before->section2 + 10), (Bytes{0, 0, 'D', 'S', 'C', ':'})); // nothing to report
    EXPECT_EQ(before->progress, nullptr);
    Send(kCrPrepare);
    // The prepare command is applied by the printer after the document is taken, so the status is
    // read until the progress area appears.
    auto prepared = StateWhen([](const BsccStatusRecord& r) { return r.progress != nullptr; });
    ASSERT_NE(prepared->progress, nullptr);
    EXPECT_EQ(prepared->progress[9], 0); // not exchanged yet
    ASSERT_NE(prepared->section2, nullptr);
    EXPECT_EQ(Bytes(prepared->section2 + 4, prepared->section2 + 6), (Bytes{' ', kFlagExchangeable}));
    EXPECT_EQ(Run(&StopOrWaitCRInkReplace), kWaitEndDone);

    // Goes through the exchange in the order the waits expect: enter the mode, discharge, remove,
    // drain, leave the mode, insert, fill. Each wait must end done.
    Send(kCrEnter);
    const auto inMode = State();
    ASSERT_NE(inMode->state, nullptr);
    EXPECT_EQ(inMode->state[4], kStateCrInkMode);
    EXPECT_EQ(inMode->result, nullptr); // not discharged: the discharge comes next
    Send(Control(11));
    EXPECT_EQ(Run(&WaitEndDlg), kWaitEndDone);
    EXPECT_NE(State()->result, nullptr);
    EXPECT_EQ(Run(&StopOrWaitCRInkRemove), kWaitEndDone);
    Send(Control(12));
    EXPECT_EQ(Run(&MInkDrainsWaitEndDlg), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    Send(kCrLeave);
    EXPECT_EQ(Run(&StopOrWaitCRInkInsert), kWaitEndDone);
    EXPECT_EQ(Run(&StopOrWaitCRInkFill), kWaitEndDone);
    EXPECT_TRUE(IsComplete(Ending()));
    EXPECT_TRUE(Of(kWaitErrorList).empty());

    const auto done = State();
    EXPECT_EQ(done->progress, nullptr);
    EXPECT_EQ(done->state[4], kStateReady);
    // Prepared again before anything used ink: the printer says the exchange is done already.
    Send(kCrPrepare);
    const auto again = StateWhen([](const BsccStatusRecord& r) { return r.progress != nullptr; });
    ASSERT_NE(again->progress, nullptr);
    EXPECT_EQ(again->progress[9], 1);
}

TEST_F(Waits, AnErrorInTheMiddleOfACleaningFailsTheWaitWithARetryEntry) {
    Send(Control(1));
    // The cover is opened only once the cleaning is at step 2, so the error strikes while it runs.
    const auto running = StateWhen([](const BsccStatusRecord& r) { return r.state && r.state[6] == 2; });
    ASSERT_NE(running->state, nullptr);
    ASSERT_EQ(running->state[6], 2);
    EXPECT_EQ(Tell("set cover-open"), "ok cover-open\n");
    EXPECT_EQ(Run(&WaitEndDlg), kWaitEndFailed);
    EXPECT_TRUE(IsCommand(Ending(), IDOK));
    const auto rec = State();
    ASSERT_NE(rec->section2, nullptr);
    EXPECT_EQ(std::memcmp(rec->section2, "ERR:", 4), 0);
    // cover open (7), then the retry entry, then the next section
    const Bytes entries(rec->section2 + 4, rec->section2 + 8);
    EXPECT_EQ(entries, (Bytes{7, 0, '#', 0}));
    EXPECT_EQ(std::memcmp(rec->section2 + 8, "DSC:", 4), 0);
    EXPECT_EQ(rec->state[4], kStateError);
    ASSERT_NE(rec->condition, nullptr);
    EXPECT_NE(rec->condition[4], 0);
}

TEST_F(Waits, ACoverOpenedWhileFillingReportsAnErrorListAndTheFillGoesOnWhenClosed) {
    // The same steps as the full exchange up to leaving the mode, with the cover opened before the
    // fill starts.
    Send(kCrPrepare);
    StateWhen([](const BsccStatusRecord& r) { return r.progress != nullptr; });
    Send(kCrEnter);
    Send(Control(11));
    ASSERT_EQ(Run(&WaitEndDlg), kWaitEndDone);
    ASSERT_EQ(Run(&StopOrWaitCRInkRemove), kWaitEndDone);
    Send(Control(12));
    ASSERT_EQ(Run(&MInkDrainsWaitEndDlg), kWaitEndDone);
    Send(kCrLeave);
    EXPECT_EQ(Tell("set cover-open"), "ok cover-open\n"); // the fill starts held
    ASSERT_EQ(Run(&StopOrWaitCRInkInsert), kWaitEndDone);
    HANDLE fill = Start(&StopOrWaitCRInkFill);
    // Pump until the error list is in, then close the cover.
    MSG m;
    // Bounded to 4000 rounds of about 1 ms each, so a fill that never reports an error ends the
    // loop and fails on the assertion below.
    for (int i = 0; i < 4000 && Of(kWaitErrorList).empty(); ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(1);
    }
    // Closing the cover lets the fill go on to its end, which the wait then reports as done.
    EXPECT_EQ(Tell("clear cover-open"), "ok ready\n");
    EXPECT_EQ(Finish(fill), kWaitEndDone);
    const auto lists = Of(kWaitErrorList);
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.front().bytes, (Bytes{7, 0, '+', 0, 'D', 'S', 'C', ':'}));
    EXPECT_TRUE(IsComplete(Ending()));
}

TEST_F(Waits, AStopRequestEndsAWaitWithoutANotification) {
    // With the cover open the pre-check never reaches Done, so only the stop can end it.
    EXPECT_EQ(Tell("set cover-open"), "ok cover-open\n"); // never ready
    HANDLE worker = Start(&StopOrWait);
    MSG m;
    for (int i = 0; i < 50; ++i) { // let it poll a few times
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(2);
    }
    // A stop request ends the wait without any post, because Post checks for the stop before
    // sending.
    ASSERT_TRUE(RequestThreadStop(worker));
    EXPECT_EQ(Finish(worker), kWaitEndStopped);
    EXPECT_FALSE(Ending().has_value());
}

TEST_F(Waits, APrinterThatStopsAnsweringEndsTheWaitAsFailed) {
    // The longest operation keeps the wait in its loop while the emulator is stopped beneath it.
    Send(Control(7)); // ink charge: the longest operation
    HANDLE worker = Start(&WaitEndDlg);
    // From now on every read goes unanswered, so the silence limit ends the wait.
    StopEmulator();
    EXPECT_EQ(Finish(worker), kWaitEndFailed);
    EXPECT_TRUE(IsCommand(Ending(), IDOK));
    // The pre-check wait ends its dialog with Cancel instead.
    EXPECT_EQ(Run(&StopOrWait), kWaitEndFailed);
    EXPECT_TRUE(IsCommand(Ending(), IDCANCEL));
    // Every other entry point also reports the silent printer: -1, 0 with kSettingNoAnswer for
    // tear-off, and -1.
    BYTE record[kBsccRecordSize] = {};
    EXPECT_EQ(GetStateBSCC(printer, record), -1);
    DWORD tearOff = 0;
    EXPECT_EQ(GetSettingStatus(printer, kSettingTearOff, &tearOff), 0);
    EXPECT_EQ(tearOff, kSettingNoAnswer);
    BYTE registration[12];
    EXPECT_EQ(AnalyzeBSCCRegData(printer, registration), -1);
}

TEST_F(Waits, AWaitWithoutItsDialogEndsWithoutPosting) {
    // No dialog: the search gives up after its (scaled) time.
    EXPECT_EQ(Finish(CreateThread(nullptr, 0, &StopOrWait, printer, 0, nullptr)), kWaitEndNoDialog);
}

TEST_F(Waits, SettingsAreReadBackFromThePrinterAlsoAfterARestart) {
    Bytes setting = kJobHeader;
    const Bytes subs[] = {
        {0x77, 0x01, 0x00, 0x04, 0x05, 0x00, 0x02, 0xD0},                       // sleep timer 5 / 720
        {0x77, 0x1B, 0x00, 0x04, 0x2B, 0x0D, 0x07, 0x00},                       // S1 S2 S3
        {0x77, 0x1F, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00},                       // tear-off off
        {0x77, 0x15, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00},                       // paper class 5
        {0x77, 0x13, 0x00, 0x14, 5, 0xF3, 1, 2, 3, 0, 0, 0, 0, 0xE2, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0}, // registration
    };
    // The count byte comes from the number of sub records, so adding a row to subs keeps the
    // command valid.
    setting.insert(setting.end(), {0x1B, 0x6D, static_cast<std::uint8_t>(std::size(subs)), 0x00});
    for (const Bytes& s : subs) setting.insert(setting.end(), s.begin(), s.end());
    Send(setting);

    // Each output is pre-filled with 0xAA so that bytes the decoder did not write would show in
    // the comparison.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        struct Case {
            int code;
            Bytes expected; // the output's bytes
        };
        const Case cases[] = {
            {kSettingSleepTimer, {5, 0, 0, 0, 0xD0, 2, 0, 0}},
            {kSettingSpecial1, {0x2B}},
            {kSettingSpecial2, {0x0D}},
            {kSettingSpecial3, {0x07}},
            {kSettingTearOff, {1, 0, 0, 0}},
            {kSettingPaperClass, {5}},
            {kSettingRegistration, {1, 2, 3, 0xF3, 0, 0, 6, 7, 8, 0xE2, 0, 0}},
            {kSettingCapabilities, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
            {kSettingKosureModes, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        };
        for (const Case& c : cases) {
            Bytes out(SettingOutputSize(c.code), 0xAA);
            ASSERT_EQ(out.size(), c.expected.size()) << c.code;
            EXPECT_NE(GetSettingStatus(printer, c.code, out.data()), 0) << c.code;
            EXPECT_EQ(out, c.expected) << c.code;
        }
        Bytes registration(12, 0xAA);
        EXPECT_EQ(AnalyzeBSCCRegData(printer, registration.data()), 1);
        // cases[6] is the registration row. AnalyzeBSCCRegData must give the same 12 bytes as
        // reading kSettingRegistration.
        EXPECT_EQ(registration, cases[6].expected);
    };
    check("as set");
    // The printer object is destroyed and rebuilt on the same directory, so its settings come back
    // only from what it kept there.
    StopEmulator();
    printer_.reset();
    // A new spooler name is used because the first printer is still added.
    StartEmulator(u"Label after restart");
    check("after a restart");

    Bytes unknown(4, 0xAA);
    // Code 99 is unknown, so nothing is read and the output keeps its 0xAA bytes.
    EXPECT_EQ(GetSettingStatus(printer, 99, unknown.data()), 0);
    EXPECT_EQ(unknown, Bytes(4, 0xAA));
}

TEST_F(Waits, ACoverOpenedWhileDrainingTellsTheDrainDialogOnce) {
    Send(kCrPrepare);
    StateWhen([](const BsccStatusRecord& r) { return r.progress != nullptr; });
    Send(kCrEnter);
    Send(Control(11));
    ASSERT_EQ(Run(&WaitEndDlg), kWaitEndDone);
    ASSERT_EQ(Run(&StopOrWaitCRInkRemove), kWaitEndDone);
    // With the cover open before the drain starts, the go-on command comes from the condition
    // check, not from a verdict.
    EXPECT_EQ(Tell("set cover-open"), "ok cover-open\n"); // the drain is held from its start
    Send(Control(12));
    HANDLE drain = Start(&MInkDrainsWaitEndDlg);
    MSG m;
    for (int i = 0; i < 4000 && !Ending(); ++i) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(1);
    }
    // The dialog shows its message and ends; it stops its worker.
    EXPECT_TRUE(IsCommand(Ending(), kWaitGoOn));
    // The drain wait keeps polling after its go-on command. The test stops it as its dialog would.
    ASSERT_TRUE(RequestThreadStop(drain));
    EXPECT_EQ(Finish(drain), kWaitEndStopped);
    std::size_t goOn = 0;
    // The cover stays open across many polls, yet the go-on command is posted only once.
    for (const Posted& p : g_posted) goOn += p.message == WM_COMMAND;
    EXPECT_EQ(goOn, 1u);
    const auto held = State();
    ASSERT_NE(held->condition, nullptr);
    EXPECT_NE(held->condition[4], 0);
    EXPECT_EQ(held->state[4], kStateCrInkMode);
}

TEST_F(Waits, EveryWaitStopsWhenAskedAndFailsWhenThePrinterIsGone) {
    // With the emulator stopped from the start, every wait meets a silent printer.
    StopEmulator();
    struct Case {
        const char* name;
        LPTHREAD_START_ROUTINE wait;
        WPARAM failure; // the command that ends its dialog with 2
    } cases[] = {
        {"StopOrWait", &StopOrWait, IDCANCEL},
        {"ReleaseInkTankWait", &ReleaseInkTankWait, IDCANCEL},
        {"WaitEndDlg", &WaitEndDlg, IDOK},
        {"WaitClnStart", &WaitClnStart, IDOK},
        {"StopOrWaitCRInkReplace", &StopOrWaitCRInkReplace, IDOK},
        {"StopOrWaitCRInkRemove", &StopOrWaitCRInkRemove, IDOK},
        {"StopOrWaitCRInkInsert", &StopOrWaitCRInkInsert, IDOK},
        {"MInkDrainsWaitEndDlg", &MInkDrainsWaitEndDlg, IDOK},
        {"StopOrWaitCRInkFill", &StopOrWaitCRInkFill, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unscaled, a silent printer is given 15 s: the stop request comes long before.
        ::setenv("TLX_WAIT_SCALE", "1", 1);
        HANDLE worker = Start(c.wait);
        // The stop comes right after the thread starts. Whether it lands during the dialog search
        // or the polling, the wait ends stopped without posting.
        ASSERT_TRUE(RequestThreadStop(worker));
        EXPECT_EQ(Finish(worker), kWaitEndStopped);
        EXPECT_FALSE(Ending().has_value());
        // Scaled, the silence ends the wait with its dialog's failure command.
        ::setenv("TLX_WAIT_SCALE", "0.02", 1);
        EXPECT_EQ(Run(c.wait), kWaitEndFailed);
        // At scale 0.02 silence ends every wait as failed, with the failure command its dialog
        // ends on.
        EXPECT_TRUE(IsCommand(Ending(), c.failure));
    }
}
