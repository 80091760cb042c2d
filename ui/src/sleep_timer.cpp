// The sleep timer and special settings dialogs of the utility page. Both read the printer's
// current values through the wait library when they open, store what the user applies as
// printer data and send it with the setting commands that read those values.
#include "sleep_timer.h"

#include "common/bytes.h"
#include "platform/commctrl.h"
#include "platform/spooler.h"
#include "platform/winuser.h"
#include "utility_page.h"
#include "VKR57UI_dialogs.h"

namespace vkr57ui {
namespace {

// Names of the printer data values this file stores. The setting commands sent right after a store
// read them back.
constexpr char16_t kSleepTimerValue[] = u"APUI_DWSLEEPTIMER";
constexpr char16_t kSpecial1[] = u"APUI_SPECIALSET";
constexpr char16_t kSpecial2[] = u"APUI_SPECIALSET_02";
constexpr char16_t kSpecial3[] = u"APUI_SPECIALSET_03";
constexpr char16_t kTearOffValue[] = u"APUI_SPECIALTEAROFF";

// 4073 is shown when a store or setting command fails; 4021 is the message PreCheck is given for
// its own failure.
constexpr WORD kRequestFailed = 4073, kPreCheckFailed = 4021;

// ---- sleep timer (template 279) ----
constexpr int kSleepDialog = 279;
enum : int {
    kFirstEdit = 1221,
    kFirstSpin = 1222,
    kSecondEdit = 1224,
    kSecondSpin = 1225,
    kSecondOn = 1290,
    kSleepApply = 6001,
    kSleepClose = 6003,
    kSleepHelp = 6004,
};
// When the printer's current timer values cannot be read, all of these controls are disabled
// together, leaving only Apply, Close and Help working.
constexpr int kTimerControls[] = {1120, 1326, 1220, 1223, 1221, 1222, 1327, 1325, 1226, 1224, 1225, 1290};
// The controls that follow check box 1290; they are usable only while the second timer is on.
constexpr int kSecondControls[] = {1325, 1226, 1224, 1225};
// Upper ends of the two spinners' ranges; both ranges start at 1.
constexpr int kFirstMax = 60, kSecondMax = 720;

struct SleepState {
    // Set while this code itself writes the edits or spinners. Writing an edit's text raises
    // EN_CHANGE, and without the flag CorrectTimer would run again inside its own write.
    bool correcting = false;
};
// Per-thread dialog state; ShowSleepTimer resets it before each opening.
thread_local SleepState tSleep;

void EnableSecond(HWND dialog, bool on) {
    for (int id : kSecondControls) EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

void OpenSleepTimer(HWND dialog, SheetSession& s) {
    ScaleDialog(dialog, tlx::res::kDialog279Layout);
    SetWindowTextW(dialog, DifText(4705).c_str());
    SetDifTexts(dialog, tlx::res::kDialog279Texts);
    std::uint8_t raw[8] = {};
    // Defaults used when status 16 cannot be read. Otherwise raw holds the two timers as
    // little-endian 32-bit words.
    DWORD first = 4, second = 240;
    if (ReadSettingStatus(s, 16, raw)) {
        first = tlx::LoadLE32(raw);
        second = tlx::LoadLE32(raw + 4);
    } else {
        for (int id : kTimerControls) EnableWindow(GetDlgItem(dialog, id), FALSE);
    }
    for (int id : {kFirstEdit, kSecondEdit}) {
        InstallNumericEditFilter(GetDlgItem(dialog, id));
        // Three characters are enough for the largest value, 720.
        SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 3, 0);
    }
    // Setting buddies and positions, and writing the edits, raise EN_CHANGE. The flag keeps those
    // notifications from clamping the printer's values.
    tSleep.correcting = true;
    SendDlgItemMessageW(dialog, kFirstSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kFirstEdit)), 0);
    SendDlgItemMessageW(dialog, kSecondSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kSecondEdit)), 0);
    SendDlgItemMessageW(dialog, kFirstSpin, UDM_SETRANGE32, 1, kFirstMax);
    SendDlgItemMessageW(dialog, kSecondSpin, UDM_SETRANGE32, 1, kSecondMax);
    SendDlgItemMessageW(dialog, kFirstSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(first));
    SendDlgItemMessageW(dialog, kSecondSpin, UDM_SETPOS32, 0, static_cast<LPARAM>(second));
    // The edits show exactly what the printer reported, even outside the spinners' ranges.
    WriteIntField(GetDlgItem(dialog, kFirstEdit), static_cast<int>(first));
    WriteIntField(GetDlgItem(dialog, kSecondEdit), static_cast<int>(second));
    tSleep.correcting = false;
    // A second timer of 0 means off: its check box is cleared and its controls are disabled.
    if (second == 0) {
        EnableSecond(dialog, false);
        CheckDlgButton(dialog, kSecondOn, BST_UNCHECKED);
    } else {
        CheckDlgButton(dialog, kSecondOn, BST_CHECKED);
    }
}

// Clamps a typed value once the field is not empty, and rewrites the edit and spinner only when
// the value changes. With max 720, typing 900 becomes 720; typing 0 becomes 1.
void CorrectTimer(HWND dialog, int edit, int spin, int max) {
    if (tSleep.correcting) return;
    HWND field = GetDlgItem(dialog, edit);
    if (GetWindowTextLengthW(field) == 0) return; // the user is still typing
    const int value = static_cast<int>(ReadIntField(field));
    const int clamped = ClampTimer(value, max);
    if (clamped == value) return;
    // The flag covers this rewrite so the EN_CHANGE it raises does not re-enter CorrectTimer.
    tSleep.correcting = true;
    SendDlgItemMessageW(dialog, spin, UDM_SETPOS32, 0, clamped);
    WriteIntField(field, clamped);
    tSleep.correcting = false;
}

// The fields are read before message 4016 asks for confirmation. Answering No, or a failed
// PreCheck, leaves the dialog open with nothing stored. The dialog closes only after both the
// store and command 16 succeed.
void ApplySleepTimer(HWND dialog, SheetSession& s) {
    DWORD first = ReadIntField(GetDlgItem(dialog, kFirstEdit));
    DWORD second = ReadIntField(GetDlgItem(dialog, kSecondEdit));
    if (ShowDifMessage(dialog, 4016, nullptr) == IDNO) return;
    if (!PreCheck(dialog, s, WaitKind::PreCheck, kPreCheckFailed)) return;
    // Storing 0 for an unchecked second timer matches OpenSleepTimer, which reads 0 as off.
    if (IsDlgButtonChecked(dialog, kSecondOn) != BST_CHECKED) second = 0;
    if (!StoreNumber(s, kSleepTimerValue, PackSleepTimer(first, second)) ||
        !RequestCommands(dialog, s, {16}, false)) {
        ShowDifMessage(dialog, kRequestFailed, nullptr);
        return;
    }
    EndDialog(dialog, IDOK);
}

INT_PTR SleepTimerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    // Messages that arrive while the thread has no session get default dialog handling, because
    // FALSE is returned.
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: OpenSleepTimer(dialog, *s); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            if (code == EN_CHANGE && id == kFirstEdit) CorrectTimer(dialog, kFirstEdit, kFirstSpin, kFirstMax);
            if (code == EN_CHANGE && id == kSecondEdit) CorrectTimer(dialog, kSecondEdit, kSecondSpin, kSecondMax);
            // Selects all of the edit's text when it gets the focus, so typing replaces the old
            // value.
            if (code == EN_SETFOCUS && (id == kFirstEdit || id == kSecondEdit))
                SendDlgItemMessageW(dialog, id, EM_SETSEL, 0, -1);
            // Other notifications, such as EN_CHANGE handled above, are reported as handled
            // without further work.
            if (code != BN_CLICKED) return TRUE;
            if (id == kSecondOn) EnableSecond(dialog, IsDlgButtonChecked(dialog, kSecondOn) == BST_CHECKED);
            if (id == kSleepApply) ApplySleepTimer(dialog, *s);
            if (id == kSleepClose || id == IDCANCEL) EndDialog(dialog, IDCANCEL);
            if (id == kSleepHelp) OpenHelpTopic(dialog, s->callerPrinter, u"::/HUS_STD_INFO.html");
            return TRUE;
        }
        case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(dialog, message, wParam, lParam, tlx::res::kDialog279Help) ? TRUE : FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

// ---- special settings (template 5117) ----
constexpr int kSpecialDialog = 5117;
enum : int {
    kYobiAuto = 9026,
    kYobiOn = 9027,
    kYobiOff = 9028,
    kKosure = 9018,
    kMode1 = 9019,
    kMode2 = 9020,
    kMode3 = 9021,
    kMute = 6068,
    kReserved = 1279,
    kFanFold = 6067,
    kTearOff = 6069,
    kLowTemp = 6066,
    kDensity = 6072,
    kSpecialApply = 6061,
    kSpecialClose = 6062,
    kSpecialHelp = 1259,
};
// These controls are hidden and disabled on every opening. Their check states are still set on
// opening and read again on apply.
constexpr int kAlwaysHidden[] = {kMute, kReserved, kFanFold, kTearOff, kLowTemp, kDensity, kMode3};

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Reads the printer's special settings and stores them; false when a store or the command failed
// (message 4073 shown).
bool TakePrinterSettings(HWND dialog, SheetSession& s, std::uint8_t& s1, std::uint8_t& s2, bool& haveS1) {
    std::uint8_t byte = 0;
    // Status 17 gives S1. Without it, the three stored special values are deleted and the caller
    // goes on with its own defaults.
    haveS1 = ReadSettingStatus(s, 17, &byte);
    if (!haveS1) {
        for (const char16_t* name : {kSpecial1, kSpecial2, kSpecial3}) DeleteValue(s, name);
        return true;
    }
    s1 = byte;
    bool ok = StoreBinary(s, kSpecial1, &s1, 1);
    // S2 comes from status 43 and S3 from status 62. Each is optional: a read that fails leaves
    // the caller's s2 as it was and stores nothing for that byte.
    if (ok && ReadSettingStatus(s, 43, &byte)) {
        s2 = byte;
        ok = StoreBinary(s, kSpecial2, &s2, 1);
    }
    if (ok && ReadSettingStatus(s, 62, &byte)) ok = StoreBinary(s, kSpecial3, &byte, 1);
    // Command 42 is sent only after every store succeeded.
    if (ok) ok = RequestCommands(dialog, s, {42}, false);
    if (!ok) ShowDifMessage(dialog, kRequestFailed, nullptr);
    return ok;
}

void OpenSpecialSettings(HWND dialog, SheetSession& s) {
    ScaleDialog(dialog, tlx::res::kDialog5117Layout);
    SetWindowTextW(dialog, DifText(4695).c_str());
    SetDifTexts(dialog, tlx::res::kDialog5117Texts);
    for (int id : kAlwaysHidden) {
        ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
        Enable(dialog, id, false);
    }
    // caps holds nine little-endian 32-bit words and modes holds four; both are zeroed when their
    // read fails.
    std::uint8_t caps[36] = {}, modes[16] = {};
    const bool capsRead = ReadSettingStatus(s, 24, caps);
    // After a successful read, the eighth word (offset 28) is forced to 1.
    if (capsRead) tlx::StoreLE32(caps + 7 * 4, 1);
    else std::fill(std::begin(caps), std::end(caps), 0);
    Enable(dialog, kSpecialApply, capsRead);
    if (!ReadSettingStatus(s, 44, modes)) std::fill(std::begin(modes), std::end(modes), 0);
    // Kosure is offered only when caps was read and both the first and fourth mode words (offsets
    // 0 and 12) equal 1.
    const bool kosureOffered = capsRead && tlx::LoadLE32(modes) == 1 && tlx::LoadLE32(modes + 12) == 1;
    for (int id : {kKosure, kMode1, kMode2}) Enable(dialog, id, kosureOffered);
    // The fifth word (offset 16) decides the three yobi buttons. Since caps is zeroed when its
    // read fails, they are disabled then.
    const bool yobiOffered = tlx::LoadLE32(caps + 4 * 4) != 0;
    for (int id : {kYobiAuto, kYobiOn, kYobiOff}) Enable(dialog, id, yobiOffered);

    // Without the printer's S1: AUTO, Mute on, everything else off.
    std::uint8_t s1 = 0, s2 = 0x04;
    bool haveS1 = false;
    // A failed store or command stops here, before any check box is set.
    if (!TakePrinterSettings(dialog, s, s1, s2, haveS1)) return;
    // With S1 0 and S2 0x04, AUTO is checked and Mute is checked (S1 bit 0x04 clear); everything
    // else is unchecked.
    if (!haveS1) {
        s1 = 0;
        s2 = 0x04;
    }
    // S2 bit 0x04 means AUTO; otherwise S1 bit 0x20 picks On or Off, so exactly one of the three
    // is checked. For example, S1 0x24 with S2 0 gives On checked and Mute unchecked.
    Check(dialog, kYobiAuto, (s2 & 0x04) != 0);
    Check(dialog, kYobiOn, !(s2 & 0x04) && (s1 & 0x20));
    Check(dialog, kYobiOff, !(s2 & 0x04) && !(s1 & 0x20));
    Check(dialog, kLowTemp, (s1 & 0x02) != 0);
    Check(dialog, kMute, !(s1 & 0x04));
    Check(dialog, kReserved, (s1 & 0x10) != 0);
    Check(dialog, kDensity, (s2 & 0x02) != 0);
    // The stored bits decide both the check states and whether the kosure box and its mode buttons
    // are enabled.
    const KosureView k = ViewOfKosure(kosureOffered, s1, s2);
    Check(dialog, kKosure, k.checked);
    Check(dialog, kMode1, k.mode1);
    Check(dialog, kMode2, k.mode2);
    Check(dialog, kMode3, false);
    Enable(dialog, kKosure, k.boxEnabled);
    Enable(dialog, kMode1, k.modesEnabled);
    Enable(dialog, kMode2, k.modesEnabled);

    std::uint8_t tearOff[4] = {};
    if (!ReadSettingStatus(s, 31, tearOff) && tlx::LoadLE32(tearOff) == 153)
        ShowDifMessage(dialog, kRequestFailed, nullptr);
    // Checked for any value other than 1, including the zero left when nothing was read.
    // ApplySpecialSettings stores the reverse: 0 for checked and 1 for unchecked.
    Check(dialog, kTearOff, tlx::LoadLE32(tearOff) != 1);
}

// Asks 4017 first, then runs PreCheck. It then starts from the stored S1, S2 and S3, so bits the
// dialog does not own survive; if any of them is missing it returns silently. Unlike the sleep
// timer, the dialog stays open after a successful apply.
void ApplySpecialSettings(HWND dialog, SheetSession& s) {
    if (ShowDifMessage(dialog, 4017, nullptr) == IDNO) return;
    if (!PreCheck(dialog, s, WaitKind::PreCheck, kPreCheckFailed)) return;
    std::uint8_t s1 = 0, s2 = 0, s3 = 0;
    if (!ReadBinary(s, kSpecial1, &s1, 1) || !ReadBinary(s, kSpecial2, &s2, 1) || !ReadBinary(s, kSpecial3, &s3, 1))
        return;
    SpecialChoices c;
    c.lowTemp = Checked(dialog, kLowTemp);
    c.mute = Checked(dialog, kMute);
    c.kosure = Checked(dialog, kKosure);
    c.kosureMode1 = Checked(dialog, kMode1);
    c.kosureMode2 = Checked(dialog, kMode2);
    c.reserved = Checked(dialog, kReserved);
    c.yobiAuto = Checked(dialog, kYobiAuto);
    c.yobiOn = Checked(dialog, kYobiOn);
    c.density = Checked(dialog, kDensity);
    // S3 is written back unchanged, exactly as it was read.
    ApplySpecialChoices(c, s1, s2);
    std::uint8_t tearOff[4];
    tlx::StoreLE32(tearOff, Checked(dialog, kTearOff) ? 0 : 1);
    const bool ok = StoreBinary(s, kSpecial1, &s1, 1) && StoreBinary(s, kSpecial2, &s2, 1) &&
                    StoreBinary(s, kSpecial3, &s3, 1) && StoreBinary(s, kTearOffValue, tearOff, 4) &&
                    RequestCommands(dialog, s, {17, 31}, false);
    if (!ok) ShowDifMessage(dialog, kRequestFailed, nullptr);
}

INT_PTR SpecialSettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: OpenSpecialSettings(dialog, *s); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (HIWORD(wParam) != BN_CLICKED) return TRUE;
            switch (id) {
            case kKosure: {
                const bool on = Checked(dialog, kKosure);
                Enable(dialog, kMode1, on);
                Enable(dialog, kMode2, on);
                // Checking kosure with no mode chosen selects mode 1, so a checked kosure always
                // carries a mode.
                if (on && !Checked(dialog, kMode1) && !Checked(dialog, kMode2) && !Checked(dialog, kMode3))
                    Check(dialog, kMode1, true);
                break;
            }
            case kDensity:
                // Checking density only shows 4036; unchecking it is silent.
                if (Checked(dialog, kDensity)) ShowDifMessage(dialog, 4036, nullptr);
                break;
            case kReserved:
                // Checking reserved asks 4088, and answering No unticks the box again.
                if (Checked(dialog, kReserved) && ShowDifMessage(dialog, 4088, nullptr) == IDNO)
                    Check(dialog, kReserved, false);
                break;
            case kSpecialApply: ApplySpecialSettings(dialog, *s); break;
            case kSpecialClose:
            case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
            case kSpecialHelp: OpenHelpTopic(dialog, s->callerPrinter, u"::/HUS_SSD_INFO.html"); break;
            default: break;
            }
            return TRUE;
        }
        case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(dialog, message, wParam, lParam, tlx::res::kDialog5117Help) ? TRUE : FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

HMODULE DialogModule() {
    SheetSession* s = CurrentSession();
    // Without a session, dialog templates come from the library's own module.
    return s != nullptr && s->module != nullptr ? s->module : Library().module;
}

} // namespace

DWORD PackSleepTimer(DWORD first, DWORD second) noexcept {
    // For example, first 4 and second 240 (0x00F0) give 0xF0000004; second 720 (0x02D0) puts 0x02
    // in byte 2 and 0xD0 in byte 3. Bits of either timer above the low 16 are dropped.
    return (first & 0xFFFF) | ((second >> 8) & 0xFF) << 16 | (second & 0xFF) << 24;
}

// The upper limit is checked first: 900 with max 720 gives 720, 0 or a negative value gives 1, and
// 45 stays 45.
int ClampTimer(int value, int max) noexcept {
    if (value > max) return max;
    if (value <= 0) return 1;
    return value;
}

void ApplySpecialChoices(const SpecialChoices& c, std::uint8_t& s1, std::uint8_t& s2) noexcept {
    // Sets the bit when on and clears it otherwise, leaving the other bits alone.
    auto set = [](std::uint8_t& b, std::uint8_t bit, bool on) { b = on ? (b | bit) : (b & ~bit); };
    set(s1, 0x02, c.lowTemp);
    set(s1, 0x04, !c.mute);
    // Mode 1 sets S1 0x08 and S2 0x01 and clears S2 0x08; mode 2 does the reverse in S2. Kosure
    // checked with neither mode leaves every kosure bit as it was. Kosure unchecked clears all
    // three bits.
    if (c.kosure) {
        if (c.kosureMode1) {
            set(s1, 0x08, true);
            s2 = (s2 | 0x01) & ~0x08;
        } else if (c.kosureMode2) {
            set(s1, 0x08, true);
            s2 = (s2 | 0x08) & ~0x01;
        }
    } else {
        set(s1, 0x08, false);
        s2 &= ~(0x01 | 0x08);
    }
    set(s1, 0x10, c.reserved);
    // AUTO sets S2 0x04 and clears S1 0x20. Otherwise S2 0x04 is cleared and S1 0x20 follows the
    // On button.
    if (c.yobiAuto) {
        set(s2, 0x04, true);
        set(s1, 0x20, false);
    } else {
        set(s2, 0x04, false);
        set(s1, 0x20, c.yobiOn);
    }
    // S1 bits 0x40 and 0x80 are cleared on every apply.
    s1 &= ~(0x40 | 0x80);
    set(s2, 0x02, c.density);
}

// When kosure is not offered, everything stays false. S1 0x08 with exactly one mode bit gives a
// checked, fully enabled box. All three bits clear gives an unchecked box with mode 1 preselected
// and the modes disabled. Any other mix gives all false. For example, S1 0x08 with S2 0x09 sets
// both mode bits, so the box is left disabled.
KosureView ViewOfKosure(bool offered, std::uint8_t s1, std::uint8_t s2) noexcept {
    KosureView v;
    if (!offered) return v;
    const bool mode1 = (s2 & 0x01) != 0, mode2 = (s2 & 0x08) != 0;
    if ((s1 & 0x08) && mode1 != mode2) {
        v.checked = true;
        v.mode1 = mode1;
        v.mode2 = mode2;
        v.boxEnabled = v.modesEnabled = true;
    } else if (!(s1 & 0x08) && !mode1 && !mode2) {
        v.mode1 = true;
        v.boxEnabled = true;
    }
    return v;
}

INT_PTR ShowSleepTimer(HWND owner) {
    // The reset makes sure a correcting flag left on this thread by an earlier dialog cannot block
    // corrections.
    tSleep = SleepState{};
    return DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(kSleepDialog), owner, SleepTimerProc, 0);
}

INT_PTR ShowSpecialSettings(HWND owner) {
    return DialogBoxParamW(DialogModule(), MAKEINTRESOURCEW(kSpecialDialog), owner, SpecialSettingsProc, 0);
}

} // namespace vkr57ui
