// The utility page: fourteen owner-drawn buttons that start maintenance operations on the printer
// (each watched through the wait dialogs) or open the set-up dialogs. The page keeps no settings
// of its own; every operation works with the session's working device mode at the moment it
// starts.
#include "utility_page.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "pages.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/prsht.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "printer_query.h"
#include "settings_report.h"
#include "vkr57gd.h"
#include "vkr57gs/vkr57gs.h"
#include "VKR57UI_dialogs.h"

#include <cstring>
#include <vector>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;

// Names the printer-data value that CreatePage reads as a DWORD bit mask. A button whose flag bit
// is clear is hidden, together with its legend.
constexpr char16_t kButtonFlags[] = u"APUI_DWBUTTONFLG";
// Names the printer-data value that CreatePage reads as a DWORD. Any nonzero value disables the
// monitor button; a missing value leaves the button enabled.
constexpr char16_t kMonitorStartFlag[] = u"APUI_DWSTMONSTARTFLAG";

// Control ids of the page's buttons. OnButton matches the low word of WM_COMMAND against them, and
// they key both kButtons and kMaintenance.
enum : int {
    kCleaning = 1075,
    kDotCheck = 1076,
    kFlushing = 1086,
    kHeadAdjust = 6006,
    kPrinterSettings = 1078,
    kSleepNow = 1079,
    kSleepTimer = 1080,
    kCrInk = 1095,
    kMonitor = 1081,
    kSpecial = 1082,
    kReceipt = 1089,
    kPowerful = 1091,
    kInkTank = 1090,
    kUserMedia = 1092,
};

// Messages of the page.
enum : WORD {
    // Message ids for ShowDifMessage. kStatusUnreadable is also passed as the file-port message of
    // the ink tank and powerful cleaning operations.
    kPreCheckFailed = 4021,
    kSettingsPreCheckFailed = 4038,
    kMonitorNotStarted = 4072,
    kRequestFailed = 4073,
    kStatusUnreadable = 4074,
    kMonitorRuns = 4079,
    kPaperTooSmallIn = 4104,
    kPaperTooSmallMm = 4105,
    kReceiptRefused = 4111,
};

// Minimum paper for the head position adjustment, tenths of a millimetre.
constexpr std::int32_t kMinAdjustWidth = 850, kMinAdjustLength = 490;

// The page's buttons, found by control id. CreatePage tests each entry's flag bit and DrawButton
// uses its bitmaps. Four entries share 0x2000, so that one bit shows or hides Special, Receipt,
// Powerful and InkTank together.
const std::vector<UtilityButton> kButtons = {
    {kCleaning, 0x1, 6035, 4484, 5029, 178, 179},
    {kDotCheck, 0x2, 6018, 4486, 5031, 471, 472},
    {kFlushing, 0x200, 6019, 4485, 5030, 180, 181},
    {kHeadAdjust, 0x8, 6021, 4490, 5062, 194, 191},
    {kPrinterSettings, 0x10, 6029, 4491, 5039, 193, 192},
    {kSleepNow, 0x20, 6023, 4492, 5040, 184, 177},
    {kSleepTimer, 0x40, 6030, 4493, 5041, 183, 182},
    {kCrInk, 0x10000, 6083, 4506, 5035, 202, 201},
    {kMonitor, 0x1000, 6032, 4495, 5046, 188, 187},
    {kSpecial, 0x2000, 6031, 4496, 5047, 186, 185},
    {kReceipt, 0x2000, 6040, 4500, 5045, 481, 480},
    {kPowerful, 0x2000, 6042, 5247, 5207, 479, 478},
    {kInkTank, 0x2000, 6041, 5246, 5206, 477, 476},
    {kUserMedia, 0x400, 6024, 4504, 5231, 499, 498},
};

// The maintenance commands: button, command code, confirmation message.
struct Maintenance {
    int button;
    DWORD code;
    WORD confirmation;
};
// OnButton searches this table before its switch, so these four buttons never reach the switch.
// Each one confirms, runs the pre-check and sends its single command code.
constexpr Maintenance kMaintenance[] = {
    {kCleaning, 10, 4008}, {kDotCheck, 11, 4022}, {kFlushing, 28, 4009}, {kSleepNow, 15, 4015}};

// The command library, loaded from the driver directory for one request: it links against this
// library for its texts, so this library cannot link against it.
struct CommandLibrary {
    // Null when neither printer handle yields a driver directory or the load fails. In that case
    // the three pointers stay null and Usable is false.
    HMODULE module = nullptr;
    decltype(&OpenCommandTransform) open = nullptr;
    decltype(&ExecCommandTransform) exec = nullptr;
    decltype(&CloseCommandTransform) close = nullptr;
    // Uses the caller printer's driver directory first and falls back to the sheet's own printer
    // when that directory is empty.
    explicit CommandLibrary(const SheetSession& s) {
        std::u16string dir = DriverDirectory(s.callerPrinter);
        if (dir.empty()) dir = DriverDirectory(s.ownPrinter);
        if (dir.empty()) return;
        module = LoadLibraryW((dir + u"\\VKR57GD.dll").c_str());
        if (module == nullptr) return;
        open = reinterpret_cast<decltype(open)>(GetProcAddress(module, "OpenCommandTransform"));
        exec = reinterpret_cast<decltype(exec)>(GetProcAddress(module, "ExecCommandTransform"));
        close = reinterpret_cast<decltype(close)>(GetProcAddress(module, "CloseCommandTransform"));
    }
    // Freeing the module makes the three pointers unusable. RequestCommands therefore scopes the
    // object so that close runs before this.
    ~CommandLibrary() {
        if (module != nullptr) FreeLibrary(module);
    }
    // Copying is deleted so that each LoadLibraryW is matched by exactly one FreeLibrary.
    CommandLibrary(const CommandLibrary&) = delete;
    CommandLibrary& operator=(const CommandLibrary&) = delete;
    // All three exports are required, because RequestCommands calls exec and close unconditionally
    // once open returns a handle.
    bool Usable() const { return open != nullptr && exec != nullptr && close != nullptr; }
};

// Looks an export up in the session's maintenance library. The result is null when the library is
// not loaded or the export is missing, and callers treat null as a failed read.
template <typename Fn> Fn MaintenanceFunction(const SheetSession& s, const char* name) {
    if (s.maintenanceLibrary == nullptr) return nullptr;
    return reinterpret_cast<Fn>(GetProcAddress(s.maintenanceLibrary, name));
}

// The printer's status record, read through the wait library.
struct StatusRecord {
    // Eight-byte alignment lets View reinterpret the raw bytes as a BsccStatusRecord, whose
    // section fields are pointers. AskRetry and CrInkMayStart check that section2 points inside
    // bytes before scanning it.
    alignas(8) BYTE bytes[kBsccRecordSize];
    const BsccStatusRecord& View() const { return *reinterpret_cast<const BsccStatusRecord*>(bytes); }
};

// The record is zeroed before anything else, so after any failure every pointer in the view reads
// as null. Failure means a missing export or a return value of -1.
bool ReadStatus(const SheetSession& s, StatusRecord& record) {
    auto read = MaintenanceFunction<GetStateBSCCFn>(s, "GetStateBSCC");
    std::memset(record.bytes, 0, sizeof record.bytes);
    if (read == nullptr) return false;
    return read(s.ownPrinter, record.bytes) != -1;
}

// A fresh status read: the first read's result is dropped, the second counts.
bool ReadFreshStatus(const SheetSession& s, StatusRecord& record) {
    ReadStatus(s, record);
    Sleep(100);
    return ReadStatus(s, record);
}

// The retry scan of the second status section, from its first entry up to the first ":" byte:
// each "#" asks `retryMessage` (Retry: 1, Cancel: 0, else the scan goes on); reaching ":" or the
// end of the section shows `failureMessage`. Returns true when the user asked for a retry.
bool AskRetry(HWND page, const SheetSession& s, WORD retryMessage, WORD failureMessage) {
    // A failed read, a null section2, or a section2 lying outside the data area of this record all
    // end with the unreadable-status message and no retry.
    StatusRecord record;
    if (!ReadStatus(s, record) || record.View().section2 == nullptr) {
        ShowDifMessage(page, kStatusUnreadable, nullptr);
        return false;
    }
    const BYTE* section = record.View().section2;
    const BYTE* end = record.bytes + kBsccProgressOffset;
    if (section < record.bytes + kBsccDataOffset || section >= end) {
        ShowDifMessage(page, kStatusUnreadable, nullptr);
        return false;
    }
    // Entries start four bytes past the section start. An answer other than Retry or Cancel moves
    // the scan on to the next retry entry. If no entry yields an answer, the failure message
    // follows the loop.
    for (const BYTE* p = section + 4; p < end && *p != ':'; ++p) {
        if (*p != kEntryRetry) continue;
        const int answer = ShowDifMessage(page, retryMessage, nullptr);
        if (answer == IDRETRY) return true;
        if (answer == IDCANCEL) return false;
    }
    ShowDifMessage(page, failureMessage, nullptr);
    return false;
}

// Changes the window style bits directly on both the button and its legend control: WS_VISIBLE is
// cleared and WS_DISABLED is set. A control the page lacks is skipped.
void HideButton(HWND page, const UtilityButton& b) {
    for (int id : {b.id, b.legend}) {
        HWND control = GetDlgItem(page, id);
        if (control == nullptr) continue;
        LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
        SetWindowLongPtrW(control, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_VISIBLE)) | WS_DISABLED);
    }
}

// Reads into a four-byte buffer as little-endian. The read fails when the call fails or reports
// fewer than four bytes; a longer value makes GetPrinterDataW fail for the small buffer, so it
// also reads as absent.
bool ReadDword(HANDLE printer, const char16_t* name, DWORD* value) {
    DWORD type = 0, needed = 0;
    BYTE raw[4] = {};
    if (GetPrinterDataW(printer, name, &type, raw, sizeof raw, &needed) != ERROR_SUCCESS || needed < 4) return false;
    *value = LoadLE32(raw);
    return true;
}

// A sheet opened from a document uses kPreferencesButtonFlags without reading printer data. On the
// printer sheet, a missing flags value gives 0 and hides every button. The monitor flag is read in
// both cases.
void CreatePage(HWND page, SheetSession& s) {
    ScalePage(page, res::kDialog5101Layout);
    // Repaints the whole parent sheet after ScalePage has resized the page.
    if (HWND sheet = GetParent(page)) InvalidateRect(sheet, nullptr, TRUE);
    DWORD flags = kPreferencesButtonFlags;
    if (!s.utilityFromDocument && !ReadDword(s.ownPrinter, kButtonFlags, &flags)) flags = 0;
    for (const UtilityButton& b : kButtons)
        if ((flags & b.flag) == 0) HideButton(page, b);
    DWORD monitorFlag = 0;
    if (ReadDword(s.ownPrinter, kMonitorStartFlag, &monitorFlag) && monitorFlag != 0)
        EnableWindow(GetDlgItem(page, kMonitor), FALSE);
    SetDifTexts(page, res::kDialog5101Texts);
}

// The bitmap is chosen by state. A selected button gets the pressed bitmap. Otherwise the normal
// bitmap is used only for a full draw, a focus action or a focused button; any other draw paints
// nothing.
void DrawButton(const SheetSession& s, const DRAWITEMSTRUCT& item) {
    const UtilityButton* button = nullptr;
    for (const UtilityButton& b : kButtons)
        if (static_cast<int>(item.CtlID) == b.id) button = &b;
    if (button == nullptr) return;
    WORD bitmapId = 0;
    if (item.itemState & ODS_SELECTED) bitmapId = button->pressedBitmap;
    else if ((item.itemAction & (ODA_DRAWENTIRE | ODA_FOCUS)) || (item.itemState & ODS_FOCUS))
        bitmapId = button->normalBitmap;
    if (bitmapId == 0) return;
    // The bitmap is loaded and deleted on every draw and stretched to the item rectangle, whatever
    // its own size.
    HBITMAP bitmap = LoadBitmapW(s.resourceLibrary, MAKEINTRESOURCEW(bitmapId));
    if (bitmap != nullptr) {
        BITMAP info{};
        GetObjectW(bitmap, sizeof info, &info);
        HDC memory = CreateCompatibleDC(item.hDC);
        HGDIOBJ old = SelectObject(memory, bitmap);
        StretchBlt(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right - item.rcItem.left,
                   item.rcItem.bottom - item.rcItem.top, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(bitmap);
    }
    // The focus rectangle is inset three pixels on each side. An item rectangle of 0,0,100,40
    // gives a focus rectangle of 3,3,97,37.
    if (item.itemState & ODS_FOCUS) {
        RECT focus = item.rcItem;
        focus.left += 3;
        focus.top += 3;
        focus.right -= 3;
        focus.bottom -= 3;
        DrawFocusRect(item.hDC, &focus);
    }
}

// Every operation works with the printer's current defaults on the printer properties sheet.
void RefreshFromPrinter(SheetSession& s) {
    // A sheet opened from a document keeps its own working mode. If the default mode cannot be
    // read, the working mode stays unchanged.
    if (s.utilityFromDocument) return;
    Record copy{};
    if (GetPrinterDefaultDevMode(s.callerPrinter, copy.data(), nullptr)) s.working = copy;
}

// Steps run in order: confirmation, then pre-check, then command. Only IDNO cancels at the
// confirmation. The command is sent with report set, so a failed request shows kRequestFailed.
void RunMaintenance(HWND page, SheetSession& s, const Maintenance& m, bool confirm) {
    if (confirm && ShowDifMessage(page, m.confirmation, nullptr) == IDNO) return;
    if (!PreCheck(page, s, WaitKind::PreCheck, kPreCheckFailed)) return;
    RequestCommands(page, s, {m.code}, true);
}

// Reads a field of the current paper record as a signed value, so a negative size compares below
// the minimum.
std::int32_t PaperValue(const SheetSession& s, std::size_t field) {
    return static_cast<std::int32_t>(LoadLE32(s.working.data() + dm::kCurrentPaper + field));
}

// The size test always uses tenths of a millimetre: width below 850 or length below 490 refuses.
// For example, a width of 840 is refused. The measure unit (1 for inches) chooses only which
// message wording is shown.
void HeadAdjustment(HWND page, SheetSession& s) {
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    if (PaperValue(s, paper::kWidth) < kMinAdjustWidth || PaperValue(s, paper::kLength) < kMinAdjustLength) {
        const bool inches = LoadLE32(s.working.data() + dm::kMeasureUnit) == 1;
        ShowDifMessage(page, inches ? kPaperTooSmallIn : kPaperTooSmallMm, nullptr);
        return;
    }
    ShowHeadAdjustment(page);
}

// Both set-up dialogs need administrator access and the settings pre-check, which has its own
// failure message. Only then does the chosen dialog open.
void SetUpDialog(HWND page, SheetSession& s, bool sleepTimer) {
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    if (!PreCheck(page, s, WaitKind::PreCheckSettings, kSettingsPreCheckFailed)) return;
    if (sleepTimer) ShowSleepTimer(page);
    else ShowSpecialSettings(page);
}

// Refuses when any one of four colour settings of the working mode is set. The working mode
// reflects the printer defaults copied when the page became active.
void ReceiptColours(HWND page, SheetSession& s) {
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    const std::uint8_t* w = s.working.data();
    if (LoadLE32(w + dm::kColourSwitchC) == 1 || LoadLE32(w + dm::kColourAdjustC) != 0 ||
        LoadLE32(w + dm::kColourOptionOn) == 1 || LoadLE32(w + dm::kIcmOn) == 1) {
        ShowDifMessage(page, kReceiptRefused, nullptr);
        return;
    }
    // The receipt colour dialog is not part of this library yet: nothing opens.
}

// Only the caller printer's directory is used, with no fallback to the sheet's own printer. Each
// library is loaded just to prove it exists and is freed at once. Every path through this function
// ends with the not-started message.
void StartMonitor(HWND page, SheetSession& s) {
    const std::u16string dir = DriverDirectory(s.callerPrinter);
    if (dir.empty()) {
        ShowDifMessage(page, kMonitorNotStarted, nullptr);
        return;
    }
    for (const char16_t* name : {u"VKR57AN.dll", u"VKR57RS.dll"}) {
        HMODULE module = LoadLibraryW((dir + u"\\" + name).c_str());
        if (module == nullptr) {
            ShowDifMessage(page, kMonitorNotStarted, nullptr);
            return;
        }
        FreeLibrary(module);
    }
    // The monitor's libraries are there, but this platform has no way yet to start a program of
    // the driver directory: the monitor counts as not started.
    ShowDifMessage(page, kMonitorNotStarted, nullptr);
}

// The operations that read the printer's status refuse while the monitor holds it, or when the
// printer prints to a file.
bool StatusOperationMayStart(HWND page, SheetSession& s, WORD filePortMessage) {
    // The monitor test comes before the file-port test, so a running monitor is reported even for
    // a printer that prints to a file.
    if (query::MonitorRunning()) {
        ShowDifMessage(page, kMonitorRuns, nullptr);
        return false;
    }
    if (PrintsToFilePort(s.callerPrinter)) {
        ShowDifMessage(page, filePortMessage, nullptr);
        return false;
    }
    return true;
}

// Ink tank replacement: phase one drains (command 32), phase two refills (command 33) after the
// user released the tank; the printer may ask for either phase to be repeated.
void InkTankReplacement(HWND page, SheetSession& s) {
    // Phase one sends 32 and waits for the start. kWaitGoOn skips the end wait and goes straight
    // to phase two. A retry answer resends 32. In phase two each retry begins again at the
    // tank-release wait and resends 33. Success shows 4093.
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    if (ShowDifMessage(page, 4030, nullptr) == IDNO) return;
    if (!StatusOperationMayStart(page, s, kStatusUnreadable)) return;
    if (!PreCheck(page, s, WaitKind::PreCheck, kPreCheckFailed)) return;
    for (;;) { // phase one
        if (!RequestCommands(page, s, {32}, true)) return;
        const INT_PTR started = RunWait(page, WaitKind::CleaningStart, s.ownPrinter);
        if (started == kWaitGoOn) break;
        if (started != kWaitCompleted) return;
        if (RunWait(page, WaitKind::EndAfterTank, s.ownPrinter) == kWaitCompleted) break;
        if (!AskRetry(page, s, 4094, 4092)) return;
    }
    for (;;) { // phase two
        if (RunWait(page, WaitKind::TankRelease, s.ownPrinter) != kWaitCompleted) return;
        if (!RequestCommands(page, s, {33}, true)) return;
        if (RunWait(page, WaitKind::EndAfterTank, s.ownPrinter) == kWaitCompleted) {
            ShowDifMessage(page, 4093, nullptr);
            return;
        }
        if (!AskRetry(page, s, 4094, 4095)) return;
    }
}

// Powerful cleaning: one long operation (command 45) that the printer may ask to repeat.
void PowerfulCleaning(HWND page, SheetSession& s) {
    // Unlike the ink tank operation, the start wait must report kWaitCompleted here; kWaitGoOn
    // ends the operation. Each retry resends command 45, and success shows 4102.
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    if (ShowDifMessage(page, 4031, nullptr) == IDNO) return;
    if (!StatusOperationMayStart(page, s, kStatusUnreadable)) return;
    if (!PreCheck(page, s, WaitKind::PreCheck, kPreCheckFailed)) return;
    for (;;) {
        if (!RequestCommands(page, s, {45}, true)) return;
        if (RunWait(page, WaitKind::CleaningStart, s.ownPrinter) != kWaitCompleted) return;
        if (RunWait(page, WaitKind::EndAfterPowerful, s.ownPrinter) == kWaitCompleted) {
            ShowDifMessage(page, 4102, nullptr);
            return;
        }
        if (!AskRetry(page, s, 4103, 4101)) return;
    }
}

// The CR ink exchange may start: the container entries of the status allow it.
bool CrInkMayStart(HWND page, SheetSession& s, const StatusRecord& record) {
    // The status sections are consulted in order: section2, then condition, then state. A section2
    // pointer outside the data area refuses without a message. A zero byte at offset four of
    // section2 allows the exchange at once.
    const BsccStatusRecord& r = record.View();
    const BYTE* end = record.bytes + kBsccProgressOffset;
    if (r.section2 != nullptr) {
        const BYTE* section = r.section2;
        if (section < record.bytes + kBsccDataOffset || section + 5 > end) return false;
        if (section[4] == 0) return true;
        // Entries are code/flag byte pairs up to the "DSC:" marker. An entry counts only when its
        // exchangeable flag is set and none of the cover-open, missing or locked flags are. A busy
        // container counts only while the state does not show printing.
        for (const BYTE* p = section + 4; p + 2 <= end; p += 2) {
            if (p + 4 <= end && std::memcmp(p, "DSC:", 4) == 0) break;
            const BYTE code = p[0], flags = p[1];
            const bool exchangeable = (flags & kFlagExchangeable) && !(flags & (kFlagCoverOpen | kFlagMissing | kFlagLocked));
            if (!exchangeable) continue;
            if (code == kEntryContainer) return true;
            if (code == kEntryContainerBusy && !(r.state != nullptr && r.state[4] == kStatePrinting)) return true;
        }
        ShowDifMessage(page, 4057, nullptr);
        return false;
    }
    // With no section2, any condition section passes. A nonzero byte at offset four still shows
    // 4057 first.
    if (r.condition != nullptr) {
        if (r.condition[4] != 0) ShowDifMessage(page, 4057, nullptr);
        return true;
    }
    if (r.state == nullptr) {
        ShowDifMessage(page, 4053, nullptr);
        return false;
    }
    // A state showing that CR ink is waiting is answered with command 53 before the exchange
    // starts.
    if (r.state[4] == kStateCrInkWaiting && !RequestCommands(page, s, {53}, false)) {
        ShowDifMessage(page, 4053, nullptr);
        return false;
    }
    return true;
}

// Only an explicit Yes goes on. Command 59 is sent, then the status is polled up to 100 times, 500
// ms apart (about 50 s), until it carries a progress section. Command 55 then enters exchange
// mode. The fail lambda returns void, so "return fail(...)" both shows the message and ends the
// operation.
void CrInkExchange(HWND page, SheetSession& s) {
    if (!CheckAdminAccess(page, s.printerName.c_str(), true)) return;
    if (ShowDifMessage(page, 4051, nullptr) != IDYES) return;
    if (query::MonitorRunning()) {
        ShowDifMessage(page, kMonitorRuns, nullptr);
        return;
    }
    auto fail = [&](WORD message) { ShowDifMessage(page, message, nullptr); };
    if (PrintsToFilePort(s.callerPrinter)) return fail(4053);
    StatusRecord record;
    if (!ReadFreshStatus(s, record)) return fail(4053);
    if (!CrInkMayStart(page, s, record)) return;
    if (!RequestCommands(page, s, {59}, false)) return fail(4053);
    bool ready = false;
    for (int round = 0; round < 100 && !ready; ++round) {
        // The read result is ignored: a failed read zeroes the record, its progress pointer reads
        // as null, and the loop simply polls again.
        ReadStatus(s, record);
        Sleep(500);
        if (const BYTE* progress = record.View().progress) {
            if (progress[9] == 1) return fail(4055);
            ready = true;
        }
    }
    if (!ready) return fail(4053);
    if (RunWait(page, WaitKind::CrReplace, s.ownPrinter) != kWaitCompleted) return fail(4053);
    if (!RequestCommands(page, s, {55}, false)) return fail(4053);
    // From here on the printer is in exchange mode: every failure leaves it with command 56.
    auto failInMode = [&](WORD message) {
        ShowDifMessage(page, message, nullptr);
        RequestCommands(page, s, {56}, false);
    };
    Sleep(500);
    // After 55, the fresh status must show the CR ink mode state. Otherwise the printer is told to
    // leave the mode.
    if (!ReadFreshStatus(s, record) || record.View().state == nullptr || record.View().state[4] != kStateCrInkMode)
        return failInMode(4053);
    // Without a result section, the printer is first sent command 57, and the CR end wait must
    // complete before removal is asked for.
    if (record.View().result == nullptr) {
        if (!RequestCommands(page, s, {57}, false)) return failInMode(4053);
        if (RunWait(page, WaitKind::CrEnd, s.ownPrinter) != kWaitCompleted) return failInMode(4053);
    }
    if (RunWait(page, WaitKind::CrRemove, s.ownPrinter) != kWaitCompleted) return failInMode(4053);
    if (!RequestCommands(page, s, {58}, false)) return failInMode(4053);
    const INT_PTR drained = RunWait(page, WaitKind::Drain, s.ownPrinter);
    // Command 56 follows the drain wait whatever its outcome. A failed drain ends the operation
    // with no message, because the mode has already been left.
    RequestCommands(page, s, {56}, false);
    if (drained != kWaitCompleted) return;
    if (RunWait(page, WaitKind::CrInsert, s.ownPrinter) != kWaitCompleted ||
        RunWait(page, WaitKind::CrFill, s.ownPrinter) != kWaitCompleted)
        return failInMode(4054);
    ShowDifMessage(page, 4052, nullptr);
}

// The maintenance table is searched first. The switch handles only the remaining buttons, and an
// unknown id does nothing.
void OnButton(HWND page, SheetSession& s, int id) {
    for (const Maintenance& m : kMaintenance)
        if (m.button == id) return RunMaintenance(page, s, m, true);
    switch (id) {
    case kPrinterSettings:
        // The settings output dialog prints (1) or saves the report itself and ends with 2.
        if (ShowSettingsOutput(page) == 1) RunMaintenance(page, s, {kPrinterSettings, 13, 0}, false);
        return;
    case kHeadAdjust: HeadAdjustment(page, s); return;
    case kSleepTimer: SetUpDialog(page, s, true); return;
    case kSpecial: SetUpDialog(page, s, false); return;
    case kReceipt: ReceiptColours(page, s); return;
    case kUserMedia:
        // The user media dialog is not part of this library yet: only the check runs.
        CheckAdminAccess(page, s.printerName.c_str(), true);
        return;
    case kMonitor: StartMonitor(page, s); return;
    case kInkTank: InkTankReplacement(page, s); return;
    case kPowerful: PowerfulCleaning(page, s); return;
    case kCrInk: CrInkExchange(page, s); return;
    default: return;
    }
}

} // namespace

// Exposes the same table that the page uses for hiding and drawing.
const std::vector<UtilityButton>& UtilityButtons() { return kButtons; }

// The command library is loaded per call and freed at the end of the inner block, after close.
// Codes run in order and stop at the first failing exec. An empty list returns true once open
// succeeds. report decides only whether a failure is shown.
bool RequestCommands(HWND owner, SheetSession& s, std::initializer_list<DWORD> codes, bool report) {
    bool ok = false;
    {
        CommandLibrary library(s);
        if (library.Usable()) {
            HCOMMANDTRANSFORM transform = library.open(s.working.data(), s.callerPrinter);
            if (transform != nullptr) {
                ok = true;
                for (DWORD code : codes)
                    if (!library.exec(transform, code, nullptr)) {
                        ok = false;
                        break;
                    }
                library.close(transform);
            }
        }
    }
    if (!ok && report) ShowDifMessage(owner, kRequestFailed, nullptr);
    return ok;
}

// The first call only asks for the size, and a size smaller than PRINTER_INFO_2W reads as not a
// file port. The port must equal "FILE:" exactly, so a comma-separated port list never matches. A
// throw, such as from the allocation, reads as false.
bool PrintsToFilePort(HANDLE printer) noexcept {
    try {
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        if (needed < sizeof(PRINTER_INFO_2W)) return false;
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
        PRINTER_INFO_2W info;
        std::memcpy(&info, buffer.data(), sizeof info);
        return info.pPortName != nullptr && std::u16string_view(info.pPortName) == u"FILE:";
    } catch (...) {
        return false;
    }
}

// A missing export, or a zero return from the export, both read as failure.
bool ReadSettingStatus(SheetSession& s, DWORD code, void* output) noexcept {
    auto read = MaintenanceFunction<GetSettingStatusFn>(s, "GetSettingStatus");
    return read != nullptr && read(s.ownPrinter, static_cast<int>(code), output) != 0;
}

// Returns -1 when no driver directory is found, the library does not load, or the export is
// missing. Otherwise it returns the export's result. The library is freed before returning.
int AnalyzeRegistration(SheetSession& s, std::int8_t record[12]) noexcept {
    // Loaded by name from the driver directory for the one call.
    std::u16string dir = DriverDirectory(s.callerPrinter);
    if (dir.empty()) dir = DriverDirectory(s.ownPrinter);
    if (dir.empty()) return -1;
    HMODULE library = LoadLibraryW((dir + u"\\VKR57GS.dll").c_str());
    if (library == nullptr) return -1;
    int result = -1;
    if (auto analyze = reinterpret_cast<AnalyzeBSCCRegDataFn>(GetProcAddress(library, "AnalyzeBSCCRegData")))
        result = analyze(s.ownPrinter, reinterpret_cast<BYTE*>(record));
    FreeLibrary(library);
    return result;
}

// A printer that prints to a file passes without any wait. Otherwise the wait of the given kind
// must complete, and any other wait result shows failureMessage.
bool PreCheck(HWND owner, SheetSession& s, WaitKind kind, WORD failureMessage) {
    if (PrintsToFilePort(s.callerPrinter)) return true;
    if (RunWait(owner, kind, s.ownPrinter) == kWaitCompleted) return true;
    ShowDifMessage(owner, failureMessage, nullptr);
    return false;
}

// Builds one line per comma-separated port, keeping empty ports. For example, ports "USB001,LPT1"
// give two lines ending "name;USB001;drex;" and "name;LPT1;drex;". An empty string or a trailing
// comma yields a line with an empty port.
std::vector<std::string> MonitorCommandLines(const std::string& driverDirectory, const std::string& printerName,
                                             const std::string& ports) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = ports.find(',', from);
        const std::string port = ports.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        lines.push_back("\"" + driverDirectory + "\\VKR57SM.exe\" " + printerName + ";" + port + ";drex;");
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return lines;
}

namespace {

// A change of printer data through the sheet's handle; a handle that may only use the printer
// (the sheet was opened without administering rights) is replaced for the change by one opened
// with full access, which only an administrator of the printer gets.
template <typename Change> bool ChangePrinterData(SheetSession& s, Change change) noexcept {
    // Only ERROR_ACCESS_DENIED with a known printer name triggers the second attempt. Other errors
    // are returned as they are. The full-access handle serves the single change and is then
    // closed, and failing to open it returns false.
    DWORD result = change(s.callerPrinter);
    if (result != ERROR_ACCESS_DENIED || s.printerName.empty()) return result == ERROR_SUCCESS;
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(s.printerName.c_str(), &admin, &all)) return false;
    result = change(admin);
    ClosePrinter(admin);
    return result == ERROR_SUCCESS;
}

} // namespace

bool StoreBinary(SheetSession& s, const char16_t* name, const void* bytes, DWORD size) noexcept {
    return ChangePrinterData(s, [&](HANDLE p) {
        return SetPrinterDataW(p, name, REG_BINARY, static_cast<const BYTE*>(bytes), size);
    });
}

// The value is stored as four little-endian bytes. The lambda captures raw by reference, so both
// attempts write the same bytes.
bool StoreNumber(SheetSession& s, const char16_t* name, DWORD value) noexcept {
    BYTE raw[4];
    StoreLE32(raw, value);
    return ChangePrinterData(s, [&](HANDLE p) { return SetPrinterDataW(p, name, REG_DWORD, raw, 4); });
}

bool DeleteValue(SheetSession& s, const char16_t* name) noexcept {
    return ChangePrinterData(s, [&](HANDLE p) { return DeletePrinterDataW(p, name); });
}

// The stored value must be exactly size bytes long: a shorter value fails even though the call
// succeeds. Reading uses only the caller handle, with no full-access retry.
bool ReadBinary(SheetSession& s, const char16_t* name, void* bytes, DWORD size) noexcept {
    DWORD type = 0, needed = 0;
    return GetPrinterDataW(s.callerPrinter, name, &type, static_cast<BYTE*>(bytes), size, &needed) == ERROR_SUCCESS &&
           needed == size;
}

// Without a current session every message returns FALSE. Any exception thrown while handling a
// message is swallowed and also returns FALSE.
INT_PTR UtilityPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: CreatePage(page, *s); return TRUE;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item == nullptr || item->CtlType != ODT_BUTTON) return FALSE;
            DrawButton(*s, *item);
            return TRUE;
        }
        // Only button clicks start an operation. The message result is zero in every case.
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) OnButton(page, *s, LOWORD(wParam));
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return FALSE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr) return FALSE;
            // The working mode is refreshed each time the page becomes active, so operations start
            // from the current printer defaults. The help topic differs between the document sheet
            // and the printer sheet.
            if (header->code == PSN_SETACTIVE) RefreshFromPrinter(*s);
            if (header->code == PSN_HELP)
                OpenHelpTopic(page, s->callerPrinter, s->utilityFromDocument ? u"::/HUS_INFO2.html" : u"::/HUS_INFO.html");
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(page, message, wParam, lParam, res::kDialog5101Help) ? TRUE : FALSE;
        // Only validates the update region; the owner-drawn buttons paint themselves through
        // WM_DRAWITEM.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(page, &paint);
            EndPaint(page, &paint);
            return TRUE;
        }
        // Frees the icons that the page layout loaded.
        case WM_DESTROY: FreeLayoutIcons(page, res::kDialog5101Layout); return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace vkr57ui
