// The wait library: the printer's status through the port library, the BSCC status record, the
// settings the printer keeps, and the wait functions of the wait dialogs.
#include "vkr57gs/vkr57gs.h"

#include "bscc.h"
#include "printer_conversation.h"

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/threads.h"
#include "platform/winuser.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using vkr57gs::Snapshot;
namespace talk = vkr57ui::talk;

// ---- Time limits -------------------------------------------------------------------------------

double Scale() {
    // Reads the wait factor from TLX_WAIT_SCALE. An unset or empty variable gives 1.0. So does
    // text with trailing characters, or a value outside (0, 100]. For example, "0.02" gives 0.02,
    // while "0.02s", "0" and "500" each give 1.0.
    const char* text = std::getenv("TLX_WAIT_SCALE");
    if (text == nullptr || *text == 0) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return (end != nullptr && *end == 0 && v > 0 && v <= 100) ? v : 1.0;
}

// Multiplies a limit in milliseconds by the factor, which is read from the environment again on
// every call, so a change between waits takes effect. The result is never below 1 ms. For example,
// 250 ms at 0.02 gives 5 ms, and 20 ms at 0.02 gives 0.4, which becomes 1.
DWORD Scaled(DWORD ms) {
    const double v = static_cast<double>(ms) * Scale();
    return v < 1 ? 1 : static_cast<DWORD>(v);
}

// ---- The printer's port --------------------------------------------------------------------------

std::string Ansi(const char16_t* text) {
    // A null or empty name gives an empty string without calling the conversion.
    if (text == nullptr || text[0] == 0) return {};
    return tlx::platform::ToUtf8(text);
}

// Uses the usual two calls. The first passes no buffer and only learns the size needed. A size
// smaller than the structure counts as no answer. The second call fills a buffer of exactly that
// size. The caller must copy what it needs before the vector is gone.
template <typename Info>
std::optional<std::vector<std::uint8_t>> Query(BOOL (*call)(HANDLE, DWORD, BYTE*, DWORD, DWORD*), HANDLE printer,
                                               DWORD level) {
    DWORD needed = 0;
    call(printer, level, nullptr, 0, &needed);
    if (needed < sizeof(Info)) return std::nullopt;
    std::vector<std::uint8_t> bytes(needed);
    if (!call(printer, level, bytes.data(), needed, &needed)) return std::nullopt;
    return bytes;
}

// Both adapters give the spooler calls the one signature Query takes. The driver query passes no
// environment name.
BOOL PrinterLevel2(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
    return GetPrinterW(printer, level, buffer, size, needed);
}
BOOL DriverLevel3(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
    return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed);
}

// The printer's port through VKR57PC of the driver directory; the library stays loaded for the
// life of the link (one status read, or one whole wait).
class PortLink {
public:
    // Takes the printer and port names from the level 2 printer data and the driver file path from
    // the level 3 driver data. It then loads VKR57PC.dll from the driver file's directory. For
    // example, "C:\d\drv.dll" leads to "C:\d\VKR57PC.dll". The names are copied into strings
    // before the query buffers go away. Any failing step returns early, and the link then stays
    // unusable.
    explicit PortLink(HANDLE printer) {
        auto info = Query<PRINTER_INFO_2W>(&PrinterLevel2, printer, 2);
        auto driver = Query<DRIVER_INFO_3W>(&DriverLevel3, printer, 3);
        if (!info || !driver) return;
        const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info->data());
        const auto* di = reinterpret_cast<const DRIVER_INFO_3W*>(driver->data());
        if (di->pDriverPath == nullptr) return;
        printerName_ = Ansi(pi->pPrinterName);
        portName_ = Ansi(pi->pPortName);
        std::u16string path(di->pDriverPath);
        const std::size_t slash = path.rfind(u'\\');
        // A driver path without a backslash has no directory part, so nothing is loaded.
        if (slash == std::u16string::npos) return;
        path = path.substr(0, slash) + u"\\VKR57PC.dll";
        module_ = LoadLibraryW(path.c_str());
        if (module_ == nullptr) return;
        // Any of the four entry points may be absent. Usable checks that all are present before
        // any exchange is tried.
        port_.open = reinterpret_cast<decltype(port_.open)>(GetProcAddress(module_, "XPROpenPort"));
        port_.read = reinterpret_cast<decltype(port_.read)>(GetProcAddress(module_, "XPRReadPort"));
        port_.write = reinterpret_cast<decltype(port_.write)>(GetProcAddress(module_, "XPRWritePort"));
        port_.close = reinterpret_cast<decltype(port_.close)>(GetProcAddress(module_, "XPRClosePort"));
    }
    // Frees only a module that was loaded. Copying is deleted so that no two links free the same
    // module.
    ~PortLink() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    bool Usable() const { return port_.open && port_.read && port_.write && port_.close; }

    // Asks the printer for `items`: the answer area, or nullopt when it did not answer.
    std::optional<talk::Exchange> Ask(std::span<const std::uint8_t> items) const {
        // A busy printer does not end the exchange. It is polled up to 20 times with 50 ms pauses.
        // Only an answered exchange is returned, and every other end code counts as no answer.
        if (!Usable()) return std::nullopt;
        talk::ExchangeOptions options;
        options.stopWhenBusy = false;
        options.maxPolls = 20;
        options.pause = [] { Sleep(50); };
        talk::Exchange e = talk::AskItems(port_, printerName_, portName_, items, options);
        if (e.code != talk::kAnswered) return std::nullopt;
        return e;
    }

    // Asks for both status items in one exchange. A missing status byte is passed on as 0.
    // ParseSnapshot gives nullopt when neither record is in the answer.
    std::optional<Snapshot> Read() const {
        const std::uint8_t items[] = {vkr57gs::kItemCondition, vkr57gs::kItemMaintenance};
        auto e = Ask(items);
        if (!e) return std::nullopt;
        return vkr57gs::ParseSnapshot(e->answer, e->status.value_or(0));
    }

private:
    HMODULE module_ = nullptr;
    talk::PortFunctions port_;
    std::string printerName_, portName_;
};

// ---- The wait dialog -----------------------------------------------------------------------------

constexpr int kInstructionId = 1218, kButtonId = 1217, kProgressBarId = 1335, kStatusLineId = 1336;

// A window counts as a wait dialog only when it has all four controls. IsWindow rejects a handle
// whose window is gone.
bool IsWaitDialog(HWND h) {
    return h != nullptr && IsWindow(h) && GetDlgItem(h, kInstructionId) != nullptr &&
           GetDlgItem(h, kButtonId) != nullptr && GetDlgItem(h, kProgressBarId) != nullptr &&
           GetDlgItem(h, kStatusLineId) != nullptr;
}

// Tries the foreground window first, without checking that it is enabled. After that it walks the
// top-level windows in Z order and takes the first enabled wait dialog.
HWND FindOnce() {
    if (HWND active = GetForegroundWindow(); IsWaitDialog(active)) return active;
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
        if (IsWaitDialog(w) && IsWindowEnabled(w)) return w;
    return nullptr;
}

// Looks for the dialog until it is there, the time is up or a stop is requested.
HWND FindDialog() {
    // The deadline is the scaled search time, and the search retries every 20 ms. A false result
    // from SleepUnlessStopped means a stop was requested. RunWait then reports that as a stop
    // rather than as a missing dialog.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Scaled(kDialogSearchMs));
    for (;;) {
        if (HWND h = FindOnce()) return h;
        if (std::chrono::steady_clock::now() >= until) return nullptr;
        if (!SleepUnlessStopped(20)) return nullptr;
    }
}

// Buffers behind the pointers of progress and error list notifications: a ring per kind, so a
// buffer is not overwritten before the dialog has long read it.
template <std::size_t Size>
class Ring {
public:
    // fetch_add gives concurrent waits different slots. The index wraps at 16, so the seventeenth
    // call reuses the first slot.
    BYTE* Next() {
        const std::size_t i = next_.fetch_add(1) % kSlots;
        return slots_[i].data();
    }

private:
    static constexpr std::size_t kSlots = 16;
    std::array<std::array<BYTE, Size>, kSlots> slots_{};
    std::atomic<std::size_t> next_{0};
};
Ring<2> g_progress;
// 60 (code, flags) pairs make 120 bytes. The error slot adds 4 bytes for the "DSC:" end mark.
constexpr std::size_t kMaxPostedEntries = 60;
Ring<kMaxPostedEntries * 2 + 4> g_errors;

// ---- The waits -----------------------------------------------------------------------------------

enum class Kind { Ready, TankReleased, OperationEnd, CleaningStart, CrReplace, CrRemove, CrInsert, CrDrain, CrFill };

enum class Verdict { Waiting, Done, GoOn, Failed };

// Steps 1 and 2 count as an operation under way. Progress is posted only then, and the Ready and
// CrReplace waits require that no operation is under way.
bool Running(const Snapshot& s) { return s.step == 1 || s.step == 2; }

// What a status read means to a wait.
Verdict Judge(Kind kind, const Snapshot& s) {
    constexpr std::uint8_t kStepWaitUser = 3, kStepDone = 4, kStepFailed = 5;
    switch (kind) {
    // Status 0 or 7, nothing running, and a state that is neither error nor printing. No snapshot
    // fails this wait, so it ends only done, stopped, silent or out of time.
    case Kind::Ready:
        return (s.status == 0 || s.status == 7) && !Running(s) && s.state != kStateError && s.state != kStatePrinting
                   ? Verdict::Done
                   : Verdict::Waiting;
    // Done as soon as the tank-released flag is set. It fails only when operation 5 reaches the
    // failed step.
    case Kind::TankReleased:
        if (s.flags & vkr57gs::kFlagTankReleased) return Verdict::Done;
        return s.operation == 5 && s.step == kStepFailed ? Verdict::Failed : Verdict::Waiting;
    case Kind::OperationEnd:
        if (s.step == kStepFailed) return Verdict::Failed;
        // The step that waits for the user also ends the operation's wait as done.
        return s.step == kStepDone || s.step == kStepWaitUser ? Verdict::Done : Verdict::Waiting;
    case Kind::CleaningStart:
        if (s.step == kStepFailed) return Verdict::Failed;
        if (s.step == kStepWaitUser) return Verdict::GoOn; // the cleaning is over already
        // Step 2 means the operation has begun and step 4 that it has ended. Step 1 keeps the wait
        // going.
        return s.step == 2 || s.step == kStepDone ? Verdict::Done : Verdict::Waiting;
    case Kind::CrReplace:
        // In every CR wait a cr value of 0 fails the wait. The exceptions are CrInsert and CrFill,
        // where a 0 together with the exchange-done flag is success.
        if (s.cr == vkr57gs::kCrPrepared && !Running(s)) return Verdict::Done;
        return s.cr == 0 ? Verdict::Failed : Verdict::Waiting;
    case Kind::CrRemove:
        // Any value at or past 6 counts as done. A wait that begins after the printer has gone on
        // (for example at cr 8) still ends as done.
        if (s.cr >= vkr57gs::kCrRemoved) return Verdict::Done;
        if (s.step == kStepFailed) return Verdict::Failed;
        return s.cr == 0 ? Verdict::Failed : Verdict::Waiting;
    case Kind::CrDrain:
        if (s.cr == vkr57gs::kCrDrained) return Verdict::Done;
        if (s.operation == 12 && s.step == kStepFailed) return Verdict::Failed;
        return s.cr == 0 ? Verdict::Failed : Verdict::Waiting;
    case Kind::CrInsert:
        // Done on reaching the filling step, or when the whole exchange has already finished.
        if (s.cr == vkr57gs::kCrFilling || (s.cr == 0 && (s.flags & vkr57gs::kFlagExchangeDone))) return Verdict::Done;
        return s.cr == 0 ? Verdict::Failed : Verdict::Waiting;
    case Kind::CrFill:
        if (s.cr == 0 && (s.flags & vkr57gs::kFlagExchangeDone)) return Verdict::Done;
        if (s.cr == 0 || (s.operation == 13 && s.step == kStepFailed)) return Verdict::Failed;
        return Verdict::Waiting;
    }
    // Reached only for a Kind value outside the enumeration.
    return Verdict::Waiting;
}

// These waits get kUserStepLimitMs as their overall limit, and all the others get
// kOperationLimitMs.
bool UserStep(Kind kind) {
    return kind == Kind::Ready || kind == Kind::TankReleased || kind == Kind::CrReplace || kind == Kind::CrRemove ||
           kind == Kind::CrInsert;
}

// The notification a failed wait sends: the dialogs of the pre-check and tank release waits end
// with 2 on IDCANCEL, all others on IDOK.
WPARAM FailureCommand(Kind kind) {
    return kind == Kind::Ready || kind == Kind::TankReleased ? static_cast<WPARAM>(IDCANCEL)
                                                             : static_cast<WPARAM>(IDOK);
}

class Waiter {
public:
    Waiter(Kind kind, HWND dialog) : kind_(kind), dialog_(dialog) {}

    // Nothing is posted once a stop has been requested. This is what lets a stopped wait end
    // without any notification.
    void Post(UINT message, WPARAM w, LPARAM l) {
        if (!ThreadStopRequested()) PostMessageW(dialog_, message, w, l);
    }

    // Only the operation-end, drain and fill waits show progress, and only while a step is
    // running. A repeat of the last bytes and kind is not posted. The first value starts at 0xFF,
    // 0xFF, so the first progress is always sent. The bytes go into a ring slot because the
    // message carries only a pointer, which the dialog reads later.
    void Progress(const Snapshot& s) {
        const bool shows = kind_ == Kind::OperationEnd || kind_ == Kind::CrDrain || kind_ == Kind::CrFill;
        if (!shows || !Running(s)) return;
        // Long operations of the tank exchange and the ink charge tell minutes left; the others
        // their steps.
        const bool minutes = kind_ == Kind::OperationEnd && s.minutes > 0 &&
                             (s.operation == 4 || s.operation == 5 || s.operation == 7);
        // Minutes are sent as (minutes, 0). Steps are sent as (b0, b1), with b0 the step count and
        // b1 the step.
        const std::array<BYTE, 2> bytes = minutes ? std::array<BYTE, 2>{s.minutes, 0} : std::array<BYTE, 2>{s.b0, s.b1};
        const WPARAM progressKind = minutes ? kProgressMinutes : kProgressSteps;
        if (lastProgress_ == bytes && lastProgressKind_ == progressKind) return;
        lastProgress_ = bytes;
        lastProgressKind_ = progressKind;
        BYTE* slot = g_progress.Next();
        slot[0] = bytes[0];
        slot[1] = bytes[1];
        Post(kWaitProgress, progressKind, reinterpret_cast<LPARAM>(slot));
    }

    // Only the fill wait reports errors. It collects (code, flags) pairs, skipping code 0 and
    // container entries, up to 60 pairs, and ends the copy with "DSC:". For example, entries {7,0,
    // 0,0} give slot bytes 7, 0, 'D','S','C',':'. A changed list is always remembered but posted
    // only when non-empty, so a list that clears posts nothing.
    void Errors(const Snapshot& s) {
        if (kind_ != Kind::CrFill) return;
        std::vector<std::uint8_t> list;
        // i + 1 < size leaves out an unpaired last byte.
        for (std::size_t i = 0; i + 1 < s.entries.size() && list.size() < 2 * kMaxPostedEntries; i += 2) {
            const std::uint8_t code = s.entries[i];
            if (code == 0 || code == kEntryContainer) continue; // nothing wrong, or the container's state
            list.push_back(code);
            list.push_back(s.entries[i + 1]);
        }
        if (list == lastErrors_) return;
        lastErrors_ = list;
        if (list.empty()) return;
        BYTE* slot = g_errors.Next();
        std::memcpy(slot, list.data(), list.size());
        std::memcpy(slot + list.size(), "DSC:", 4);
        Post(kWaitErrorList, 0, reinterpret_cast<LPARAM>(slot));
    }

    // Only the drain wait does this, and at most once per wait. It fires on the condition flag of
    // the maintenance record or on bits 0x0C of the condition record's second byte. Posting the
    // go-on command does not end the loop: the wait goes on until its verdict, a limit or a stop.
    void Condition(const Snapshot& s) {
        if (kind_ != Kind::CrDrain || conditionSent_) return;
        const bool coverOrLever = s.condition && ((*s.condition)[1] & 0x0C) != 0;
        if ((s.flags & vkr57gs::kFlagCondition) || coverOrLever) {
            conditionSent_ = true;
            Post(WM_COMMAND, kWaitGoOn, 0);
        }
    }

private:
    Kind kind_;
    HWND dialog_;
    std::array<BYTE, 2> lastProgress_{0xFF, 0xFF};
    WPARAM lastProgressKind_ = 0;
    std::vector<std::uint8_t> lastErrors_;
    bool conditionSent_ = false;
};

// The dialog is found before anything else, so a wait with no dialog posts nothing. A bad printer
// or port then ends with the failure command. Each read that lacks the maintenance record starts
// or continues a silence period, and each full read clears it. Every end checks for a stop request
// and reports a stop ahead of its own code. An exception ends the wait as failed without posting.
DWORD RunWait(Kind kind, LPVOID parameter) noexcept {
    try {
        HANDLE printer = static_cast<HANDLE>(parameter);
        HWND dialog = FindDialog();
        if (dialog == nullptr) return ThreadStopRequested() ? kWaitEndStopped : kWaitEndNoDialog;
        Waiter waiter(kind, dialog);
        // Post already skips the failure command after a stop. The return value likewise prefers
        // kWaitEndStopped over the given code.
        auto fail = [&](DWORD code) {
            waiter.Post(WM_COMMAND, FailureCommand(kind), 0);
            return ThreadStopRequested() ? kWaitEndStopped : code;
        };
        if (printer == nullptr) return fail(kWaitEndBadPrinter);
        PortLink link(printer);
        if (!link.Usable()) return fail(kWaitEndBadPrinter);

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto limit = std::chrono::milliseconds(Scaled(UserStep(kind) ? kUserStepLimitMs : kOperationLimitMs));
        const auto silenceLimit = std::chrono::milliseconds(Scaled(kSilenceLimitMs));
        std::optional<Clock::time_point> silentSince;
        for (;;) {
            if (ThreadStopRequested()) return kWaitEndStopped;
            std::optional<Snapshot> s = link.Read();
            const auto now = Clock::now();
            // For example, a silence limit that becomes 0.3 s at scale 0.02 is 15 s at scale 1.
            if (!s || !s->haveMaintenance) {
                if (!silentSince) silentSince = now;
                if (now - *silentSince >= silenceLimit) return fail(kWaitEndFailed);
            } else {
                silentSince.reset();
                // Progress, errors and the condition are sent before the verdict. The last
                // progress therefore reaches the dialog ahead of its completion.
                waiter.Progress(*s);
                waiter.Errors(*s);
                waiter.Condition(*s);
                switch (Judge(kind, *s)) {
                case Verdict::Done: waiter.Post(kWaitComplete, 0, 0); return ThreadStopRequested() ? kWaitEndStopped : kWaitEndDone;
                case Verdict::GoOn: waiter.Post(WM_COMMAND, kWaitGoOn, 0); return ThreadStopRequested() ? kWaitEndStopped : kWaitEndDone;
                case Verdict::Failed: return fail(kWaitEndFailed);
                case Verdict::Waiting: break;
                }
            }
            // The overall limit is checked after silent reads as well as good ones, counted from
            // the start of the loop.
            if (now - start >= limit) return fail(kWaitEndTimedOut);
            if (!SleepUnlessStopped(Scaled(kPollMs))) return kWaitEndStopped;
        }
    } catch (...) {
        return kWaitEndFailed;
    }
}

} // namespace

// Thread entry points. Each takes the printer handle as its thread parameter and returns a
// kWaitEnd code.
VKR57GS_API DWORD StopOrWait(LPVOID printer) { return RunWait(Kind::Ready, printer); }
VKR57GS_API DWORD ReleaseInkTankWait(LPVOID printer) { return RunWait(Kind::TankReleased, printer); }
VKR57GS_API DWORD WaitEndDlg(LPVOID printer) { return RunWait(Kind::OperationEnd, printer); }
VKR57GS_API DWORD WaitClnStart(LPVOID printer) { return RunWait(Kind::CleaningStart, printer); }
VKR57GS_API DWORD StopOrWaitCRInkReplace(LPVOID printer) { return RunWait(Kind::CrReplace, printer); }
VKR57GS_API DWORD StopOrWaitCRInkRemove(LPVOID printer) { return RunWait(Kind::CrRemove, printer); }
VKR57GS_API DWORD StopOrWaitCRInkInsert(LPVOID printer) { return RunWait(Kind::CrInsert, printer); }
VKR57GS_API DWORD MInkDrainsWaitEndDlg(LPVOID printer) { return RunWait(Kind::CrDrain, printer); }
VKR57GS_API DWORD StopOrWaitCRInkFill(LPVOID printer) { return RunWait(Kind::CrFill, printer); }

// Returns -1 for a null argument, no answer, no status record or an exception, and 0 on success.
// The record is filled in place as the caller gives it, and the tests pass it zeroed. Its pointers
// lead into the record itself.
VKR57GS_API int GetStateBSCC(HANDLE printer, BYTE* record) {
    if (printer == nullptr || record == nullptr) return -1;
    try {
        PortLink link(printer);
        std::optional<Snapshot> s = link.Read();
        if (!s) return -1;
        vkr57gs::FillRecord(*s, *reinterpret_cast<BsccStatusRecord*>(record));
        return 0;
    } catch (...) {
        return -1;
    }
}

VKR57GS_API int GetSettingStatus(HANDLE printer, int code, void* output) {
    const std::uint8_t item = vkr57gs::ItemOfSetting(code);
    // An unknown code returns 0 before any port is opened, leaving the output untouched.
    if (printer == nullptr || output == nullptr || item == 0) return 0;
    try {
        PortLink link(printer);
        const std::uint8_t items[] = {item};
        auto e = link.Ask(items);
        if (!e) {
            // When the printer is silent, only the tear-off setting gets a value,
            // kSettingNoAnswer. Every other output stays as it was.
            if (code == kSettingTearOff) std::memcpy(output, &kSettingNoAnswer, sizeof kSettingNoAnswer);
            return 0;
        }
        auto data = vkr57gs::ItemData(e->answer, item);
        // Returns 1 only when the item's record is in the answer and decodes for this code.
        return data && vkr57gs::DecodeSetting(code, *data, output) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Reads item 0x13. It returns -1 on a null argument, no answer or an exception, and 0 when the
// record is missing or too short to decode.
VKR57GS_API int AnalyzeBSCCRegData(HANDLE printer, BYTE* record) {
    if (printer == nullptr || record == nullptr) return -1;
    try {
        PortLink link(printer);
        const std::uint8_t items[] = {0x13};
        auto e = link.Ask(items);
        if (!e) return -1;
        auto data = vkr57gs::ItemData(e->answer, 0x13);
        return data && vkr57gs::DecodeRegistration(*data, record) ? 1 : 0;
    } catch (...) {
        return -1;
    }
}
