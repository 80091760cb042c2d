// The maintenance wait dialogs. Each runs one wait function of VKR57GS on a worker thread; the
// function posts its notifications to the dialog, which ends on completion or when the user gives
// up. The worker is never killed: the dialog asks it to stop and waits a bounded time for it, so
// that a stopped wait never leaves a lock held or a reply half read.
#include "wait_dialogs.h"

#include "platform/commctrl.h"
#include "platform/kernel.h"
#include "platform/winuser.h"
#include "platform/winuser_controls.h"
#include "VKR57UI_dialogs.h"

#include <cstring>

namespace vkr57ui {
namespace {

// Text item loaded into the single button of template 102, whatever the kind of wait.
constexpr WORD kButtonText = 4680;
constexpr WORD kCaption = 4710;
constexpr WORD kAskCancel = 4117;
constexpr WORD kAskCancelInsert = 4116;
constexpr WORD kDrainFailed = 4053;
constexpr WORD kCondition = 4057;
constexpr WORD kFillCannotCancel = 4056;
constexpr WORD kWarningCaption = 4711;
constexpr WORD kWarningFirstLine = 5273;
// Indexed by bit number: bit 0 (0x1) selects 5249 and bit 3 (0x8) selects 5252.
constexpr WORD kFlagLines[] = {5249, 5250, 5251, 5252};
// Dialog template loaded by RunWaitWith from the session's module, or from the library's module
// when there is no session.
constexpr int kWaitDialog = 102;

using B = WaitButton;
// kind, function, text, blank, button, progress 3, progress 8, IDOK ends, IDCANCEL ends, 1217 ends
const WaitRule kWaitRules[] = {
    {WaitKind::PreCheck, "StopOrWait", 4679, false, B::Shown, 0, 0, false, true, true},
    {WaitKind::PreCheckSettings, "StopOrWait", 4681, false, B::Shown, 0, 0, false, true, true},
    {WaitKind::TankRelease, "ReleaseInkTankWait", 5254, true, B::Shown, 0, 0, false, true, true},
    {WaitKind::EndAfterTank, "WaitEndDlg", 5255, true, B::Hidden, 5271, 5272, true, false, true},
    {WaitKind::EndAfterPowerful, "WaitEndDlg", 5256, true, B::Hidden, 5271, 5272, true, false, true},
    {WaitKind::CleaningStart, "WaitClnStart", 5270, true, B::Hidden, 0, 0, true, true, true},
    {WaitKind::CrReplace, "StopOrWaitCRInkReplace", 4679, true, B::Shown, 0, 0, true, true, true},
    {WaitKind::CrEnd, "WaitEndDlg", 4682, true, B::AskCancel, 5274, 0, true, false, false},
    {WaitKind::CrRemove, "StopOrWaitCRInkRemove", 4683, true, B::AskCancel, 0, 0, true, false, false},
    {WaitKind::Drain, "MInkDrainsWaitEndDlg", 4684, true, B::AskCancelDrain, 5274, 0, true, false, false},
    {WaitKind::CrInsert, "StopOrWaitCRInkInsert", 4685, true, B::AskInsert, 0, 0, true, false, false},
    {WaitKind::CrFill, "StopOrWaitCRInkFill", 4686, true, B::Hidden, 5274, 0, true, false, false},
};

// What the open dialog runs: wait dialogs are modal and never nested, so one per thread.
struct WaitRun {
    const WaitRule* rule = nullptr;
    LPTHREAD_START_ROUTINE routine = nullptr;
    LPVOID parameter = nullptr;
    // Null until Open starts the worker, and again once StopWorker has closed it, so later
    // StopWorker calls do nothing.
    HANDLE worker = nullptr;
};
// WM_INITDIALOG receives the run through lParam; every later message finds it here. RunWaitWith
// sets this before the dialog opens and restores the previous value afterwards.
thread_local WaitRun* tRun = nullptr;

// Asks the worker to stop, gives it a bounded time to end, and lets its handle go. A wait
// function that does not end in that time finishes on its own; the dialog no longer listens.
void StopWorker(WaitRun& run) {
    // StopWorker can run up to three times for one dialog (EndWait, WM_DESTROY and after
    // DialogBoxParamW returns). Only the first call acts.
    if (run.worker == nullptr) return;
    RequestThreadStop(run.worker);
    // Waits at most kWorkerStopWait (5000 ms). The result is not checked, so a worker still
    // running past that time keeps going unobserved.
    WaitForSingleObject(run.worker, kWorkerStopWait);
    CloseHandle(run.worker);
    run.worker = nullptr;
}

void EndWait(HWND dialog, WaitRun& run, INT_PTR result) {
    StopWorker(run);
    EndDialog(dialog, result);
}

bool HasButton(const WaitRule& rule) { return rule.button != WaitButton::Hidden; }

void Open(HWND dialog, WaitRun& run) {
    const WaitRule& rule = *run.rule;
    ScaleDialog(dialog, tlx::res::kDialog102Layout);
    SetDlgItemTextW(dialog, kWaitText, DifText(rule.textItem).c_str());
    SetDlgItemTextW(dialog, kWaitButton, DifText(kButtonText).c_str());
    std::u16string caption = DifText(kCaption);
    // Only the two pre-check rules leave this false, so every other wait gets a caption ending in
    // one space.
    if (rule.blankAfterCaption) caption += u' ';
    SetWindowTextW(dialog, caption.c_str());
    HWND button = GetDlgItem(dialog, kWaitButton);
    if (!HasButton(rule)) {
        ShowWindow(button, SW_HIDE);
        EnableWindow(button, FALSE);
        // With the button hidden, greying SC_CLOSE leaves the worker's kWaitDone as the only
        // normal way out.
        if (HMENU menu = GetSystemMenu(dialog, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    const bool progress = rule.progressItem != 0;
    // Both the progress bar and the status line follow progressItem alone; progressItem8 is never
    // checked here.
    for (int id : {kWaitProgressBar, kWaitStatusLine}) ShowWindow(GetDlgItem(dialog, id), progress ? SW_SHOW : SW_HIDE);
    // Starts the marquee animation with a 20 ms update interval, since the bar shows no measured
    // fraction.
    if (progress) SendDlgItemMessageW(dialog, kWaitProgressBar, PBM_SETMARQUEE, TRUE, 20);
    // In RunWait the parameter is the printer handle, handed to the wait library's export as its
    // thread argument.
    if (run.routine != nullptr) run.worker = CreateThread(nullptr, 0, run.routine, run.parameter, 0, nullptr);
    // A dialog that cannot be cancelled would never end without its worker: it fails at once.
    if (run.worker == nullptr && !HasButton(rule)) EndDialog(dialog, kWaitCancelled);
}

// Cancel asked through message 4117 or 4116: only No keeps the dialog waiting.
bool UserConfirmsCancel(HWND dialog, WORD message) { return ShowDifMessage(dialog, message, nullptr) != IDNO; }

void OnCommand(HWND dialog, WaitRun& run, int id) {
    const WaitRule& rule = *run.rule;
    // Only CleaningStart and Drain react to kWaitGoOn. CleaningStart ends with 6, and RunWaitWith
    // passes that through. Drain shows message 4057 and ends with 2. Every other kind ignores it.
    if (id == kWaitGoOn) {
        if (rule.kind == WaitKind::CleaningStart) EndWait(dialog, run, kWaitGoOn);
        if (rule.kind == WaitKind::Drain) {
            ShowDifMessage(dialog, kCondition, nullptr);
            EndWait(dialog, run, kWaitCancelled);
        }
        return;
    }
    if (id == IDOK) {
        if (!rule.okEnds) return;
        // A drain ended by IDOK reports message 4053 before closing, like a confirmed cancel on
        // the drain button.
        if (rule.kind == WaitKind::Drain) ShowDifMessage(dialog, kDrainFailed, nullptr);
        EndWait(dialog, run, kWaitCancelled);
        return;
    }
    if (id != IDCANCEL && id != kWaitButton) return;
    // The table decides this first; the switch runs only when neither flag applies. Example: CrEnd
    // has both flags false, so the switch asks message 4117.
    if ((id == IDCANCEL && rule.cancelEnds) || (id == kWaitButton && rule.buttonEnds)) {
        EndWait(dialog, run, kWaitCancelled);
        return;
    }
    switch (rule.button) {
    case WaitButton::AskCancel:
        if (UserConfirmsCancel(dialog, kAskCancel)) EndWait(dialog, run, kWaitCancelled);
        return;
    case WaitButton::AskCancelDrain:
        if (!UserConfirmsCancel(dialog, kAskCancel)) return;
        ShowDifMessage(dialog, kDrainFailed, nullptr);
        EndWait(dialog, run, kWaitCancelled);
        return;
    case WaitButton::AskInsert:
        if (UserConfirmsCancel(dialog, kAskCancelInsert)) EndWait(dialog, run, kWaitCancelled);
        return;
    // Reached by Shown and Hidden rules whose flag did not end the dialog. For CrFill, IDCANCEL is
    // ignored silently and only 1217 gets message 4056.
    default:
        // The fill wait cannot be cancelled: it says so and goes on waiting.
        if (rule.kind == WaitKind::CrFill && id == kWaitButton) ShowDifMessage(dialog, kFillCannotCancel, nullptr);
        return;
    }
}

void OnProgress(HWND dialog, const WaitRule& rule, WPARAM kind, LPARAM bytes) {
    // A zero lParam is a null pointer; otherwise the code assumes at least two readable bytes, b0
    // and b1.
    if (rule.progressItem == 0 || bytes == 0) return;
    WORD item = 0;
    // Example: EndAfterTank maps kind 3 to 5271 and kind 8 to 5272. CrEnd has progressItem8 0, so
    // its kind 8 notifications are dropped at the next check.
    if (kind == 3) item = rule.progressItem;
    if (kind == 8) item = rule.progressItem8;
    if (item == 0) return;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes);
    SetDlgItemTextW(dialog, kWaitStatusLine, WaitProgressText(DifText(item), kind, b[0], b[1]).c_str());
}

// The most bytes of an error list read: the wait library's status record is 5168 bytes long.
constexpr std::size_t kMaxErrorListBytes = 5168;

// The catch-all keeps any exception from leaving the dialog procedure; that message is then
// reported as unhandled (FALSE).
INT_PTR WaitProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        if (message == WM_INITDIALOG) {
            auto* run = reinterpret_cast<WaitRun*>(lParam);
            if (run == nullptr || run->rule == nullptr) {
                EndDialog(dialog, kWaitCancelled);
                return TRUE;
            }
            Open(dialog, *run);
            return TRUE;
        }
        WaitRun* run = tRun;
        if (run == nullptr || run->rule == nullptr) return FALSE;
        switch (message) {
        // Completion ends every kind the same way, with 1, whatever its button rule.
        case kWaitDone: EndWait(dialog, *run, kWaitCompleted); return TRUE;
        case kWaitProgress: OnProgress(dialog, *run->rule, wParam, lParam); return TRUE;
        case kWaitErrors:
            // Only the fill wait walks an error list. Other kinds, or a null list, are consumed
            // without effect.
            if (run->rule->kind != WaitKind::CrFill || lParam == 0) return TRUE;
            WalkFillErrors(
                reinterpret_cast<const std::uint8_t*>(lParam), kMaxErrorListBytes,
                [dialog](WORD id) { return ShowDifMessage(dialog, id, nullptr); },
                [dialog](std::uint8_t flags) {
                    return MessageBoxW(dialog, CartridgeWarningText(flags).c_str(), DifText(kWarningCaption).c_str(),
                                       MB_OK | MB_ICONWARNING);
                });
            return TRUE;
        case WM_COMMAND: OnCommand(dialog, *run, LOWORD(wParam)); return TRUE;
        // Returns FALSE so that default destruction still happens after the worker is asked to
        // stop.
        case WM_DESTROY: StopWorker(*run); return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace

const WaitRule& WaitRuleOf(WaitKind kind) noexcept {
    for (const WaitRule& s : kWaitRules)
        if (s.kind == kind) return s;
    // All twelve WaitKind values have a row in the table, so this PreCheck fallback is reached
    // only for a value outside the enum.
    return kWaitRules[0];
}

std::u16string WaitProgressText(const std::u16string& format, WPARAM kind, std::uint8_t b0, std::uint8_t b1) {
    // When the format has no "(", find returns npos and substr keeps the whole text.
    if (b0 == 0) return format.substr(0, format.find(u'('));
    // Kind 3 fills b1 first. Example: format "(%d/%d)" with b0=3 and b1=7 gives "(7/3)".
    int args[2] = {b1, b0};
    int count = 2;
    // Kind 8 has a single value, b0. Any further placeholder reads as 0, through the bounds check
    // below.
    if (kind == 8) {
        args[0] = b0;
        count = 1;
    }
    std::u16string out;
    int next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone "%" at the end of the text is copied as it is.
        if (format[i] == u'%' && i + 1 < format.size()) {
            const char16_t c = format[i + 1];
            if (c == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // d, i and u all take the next value. Any other specifier, such as "%s", passes
            // through literally.
            if (c == u'd' || c == u'i' || c == u'u') {
                const int value = next < count ? args[next] : 0;
                ++next;
                // to_string yields ASCII digits and a minus sign, so widening each char to
                // char16_t is exact.
                for (char ch : std::to_string(value)) out += static_cast<char16_t>(ch);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Example: flags 0x5 gives 5273, then 5249 and 5251, each on its own line. The upper four bits are
// ignored.
std::u16string CartridgeWarningText(std::uint8_t flags) {
    std::u16string text = DifText(kWarningFirstLine);
    for (int bit = 0; bit < 4; ++bit)
        if (flags & (1u << bit)) text += u"\n" + DifText(kFlagLines[bit]);
    return text;
}

void WalkFillErrors(const std::uint8_t* entries, std::size_t maxBytes, const std::function<int(WORD)>& show,
                    const std::function<int(std::uint8_t)>& warn) {
    if (entries == nullptr) return;
    // Only whole 2-byte entries inside maxBytes are read. With 5168 bytes that is at most 2584
    // entries.
    for (std::size_t at = 0; at + 2 <= maxBytes; at += 2) {
        // The tag is recognized only at an even offset with four bytes left. Without a tag, the
        // walk ends at maxBytes.
        if (at + 4 <= maxBytes && std::memcmp(entries + at, "DSC:", 4) == 0) return;
        const std::uint8_t code = entries[at], flags = entries[at + 1];
        int answer = 0;
        // Mapping by entry code: 1–4 gives 4063; 5, 7 and 9 give 4064; 10 gives 4067; '#' or '+'
        // gives 4065; anything else, including 0, 6 and 8, gives 4066. The second byte matters
        // only for a ' ' entry.
        if (code >= 1 && code <= 4) answer = show(4063);
        else if (code == 5 || code == 7 || code == 9) answer = show(4064);
        else if (code == 10) answer = show(4067);
        else if (code == '#' || code == '+') answer = show(4065);
        else if (code == ' ') answer = warn(flags);
        else answer = show(4066);
        // Any other answer, such as IDCANCEL, moves on to the next entry.
        if (answer == IDOK) return;
    }
}

INT_PTR RunWaitWith(HWND owner, WaitKind kind, LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
    SheetSession* s = CurrentSession();
    HMODULE module = s != nullptr && s->module != nullptr ? s->module : Library().module;
    WaitRun run;
    run.rule = &WaitRuleOf(kind);
    run.routine = routine;
    run.parameter = parameter;
    WaitRun* previous = tRun;
    tRun = &run;
    // The dialog blocks here while this thread's message loop handles the worker's notifications.
    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(kWaitDialog), owner, WaitProc,
                                     reinterpret_cast<LPARAM>(&run));
    StopWorker(run);
    tRun = previous;
    // DialogBoxParamW's -1 on failure, or any unexpected value, is folded into 2, so callers see
    // only 1, 2 or 6.
    if (result != kWaitCompleted && result != kWaitGoOn) result = kWaitCancelled;
    return result;
}

// A missing maintenance library or export leaves the routine null. A Hidden-button rule then ends
// at once with 2; other rules wait until the user cancels.
INT_PTR RunWait(HWND owner, WaitKind kind, HANDLE printer) {
    SheetSession* s = CurrentSession();
    LPTHREAD_START_ROUTINE routine = nullptr;
    if (s != nullptr && s->maintenanceLibrary != nullptr)
        routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
            GetProcAddress(s->maintenanceLibrary, WaitRuleOf(kind).function));
    return RunWaitWith(owner, kind, routine, printer);
}

} // namespace vkr57ui
