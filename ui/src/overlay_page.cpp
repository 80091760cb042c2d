// The form overlay page of the printing preferences: record the job as a form file, or print it
// on a form recorded earlier, with the form's description and a preview picture drawn by the form
// file interpreter. The page refuses the sheet's OK while the overlay is on with a form file that
// cannot be used.
#include "common/bytes.h"
#include "common/devmode.h"
#include "form_check.h"
#include "formpreview/preview.h"
#include "pages.h"
#include "platform/commdlg.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/prsht.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "VKR57UI_dialogs.h"


#include <cstring>
#include <string>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;

// Controls of template 392.
enum : int {
    // Control ids of the dialog template. The two radios choose record or use mode, and the two
    // path edits share one device-mode field, with only one of them shown at a time.
    kOverlayOn = 1263,
    kUseGroup = 1297,
    kRecordRadio = 1228,
    kUseRadio = 1229,
    kRecordPath = 1257,
    kUsePath = 1275,
    kBrowse = 1260,
    kInformation = 1271,
    kFormName = 1274,
    kShowPreview = 1296,
    kPreview = 1298,
    kMixed = 1269,
    kRestore = 1125,
    kFavouriteLabel = 1303,
};
// The top bit of the overlay mode word means the overlay is on, and its low four bits hold the
// mode. For example, 0x80000002 is on in use mode.
constexpr DWORD kOnBit = 0x80000000u;
// Text and message ids looked up through DifText and ShowDifMessage: the favourite name written on
// reset, the mixed-placement question, the apply refusal and the not-a-form-file warning.
constexpr WORD kCurrentSettingsText = 4714;
constexpr WORD kMixQuestion = 4058;
constexpr WORD kSettingsInvalid = 4059;
constexpr WORD kNotAFormFile = 4078;
// Sizes in UTF-16 units of the path and form-name fields of the device mode; CreatePage limits the
// edits to one unit less so a terminator always fits.
constexpr std::size_t kPathUnits = 260;
constexpr std::size_t kNameUnits = 32;

// Reads and writes a 32-bit little-endian value at a byte offset into the device-mode bytes.
DWORD U32(const std::uint8_t* p, std::size_t at) { return LoadLE32(p + at); }
void Set32(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE32(p + at, v); }

// Reads at most units code units and stops at the first zero, so a field filled to its end without
// a terminator still yields units characters, at most 260 for the path.
std::u16string WideField(const std::uint8_t* p, std::size_t at, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(p + at + 2 * i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}
// Zero-padded, always terminated within the field.
void SetWideField(std::uint8_t* p, std::size_t at, std::size_t units, const std::u16string& text) {
    // Zeroing first removes the tail of a longer earlier value, and the loop leaves the last unit
    // zero: a 40-character name in the 32-unit field keeps its first 31.
    std::memset(p + at, 0, 2 * units);
    for (std::size_t i = 0; i < text.size() && i + 1 < units; ++i) StoreLE16(p + at + 2 * i, text[i]);
}

// What the page remembers of the overlay settings (to restore them on reset).
struct OverlayFields {
    // The raw mode word including the on bit; sub is 1 when mixed placement is chosen and 2 after
    // the page clears it.
    DWORD mode = 0;
    DWORD sub = 0;
    std::u16string path;
    std::u16string name;
    DWORD previewFlag = 0;
};

struct OverlayPageState {
    HWND page = nullptr;
    OverlayFields remembered;
    bool settingText = false; // the page writes a field itself
    std::u16string lastChecked; // the use-mode path last found to be no form file
};
// Per-thread page state. It is reset on creation and on destroy, so a new page on the same thread
// never sees an earlier page's window or paths.
thread_local OverlayPageState tOverlay;

// The braces fill OverlayFields in member order: mode, sub, path, name, preview flag.
OverlayFields ReadFields(const std::uint8_t* r) {
    return {U32(r, dm::kOverlayMode), U32(r, dm::kOverlaySub), WideField(r, dm::kFormFilePath, kPathUnits),
            WideField(r, dm::kFormName2, kNameUnits), U32(r, dm::kOverlayFlag1352)};
}

// The buffer gets one extra unit for the terminator GetWindowTextW writes, then is trimmed so the
// string holds only the text.
std::u16string ControlText(HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    int length = GetWindowTextLengthW(control);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(control, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// SetDlgItemTextW sends EN_CHANGE before it returns. The flag makes OnPathEdited and the form-name
// handler skip that notice, so the page's own text is neither written back into the working record
// nor reported as a change.
void SetText(HWND page, int id, const std::u16string& text) {
    tOverlay.settingText = true;
    SetDlgItemTextW(page, id, text.c_str());
    tOverlay.settingText = false;
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
// Record mode is a low nibble of 1; any other nibble counts as use mode.
bool RecordMode(const std::uint8_t* r) { return (U32(r, dm::kOverlayMode) & 0xF) == 1; }

// Invalidates without erasing, since DrawFormPreview fills the whole button itself.
void RedrawPreview(HWND page) {
    if (HWND preview = GetDlgItem(page, kPreview)) InvalidateRect(preview, nullptr, FALSE);
}

// The information box and the form name of the form to use.
void DescribeFile(HWND page, SheetSession& s) {
    // In record mode there is no file to describe, so only the information box is cleared and the
    // form name being typed is left alone.
    if (RecordMode(s.working.data())) {
        SetText(page, kInformation, u"");
        return;
    }
    // Reads the file named in the use-path edit, not the record field, and describes it in the
    // device mode's measure unit; an invalid file empties the form name.
    FormFileFacts facts = ReadFormFileFacts(ControlText(page, kUsePath));
    SetText(page, kInformation, DescribeFormFile(facts, U32(s.working.data(), dm::kMeasureUnit)));
    SetText(page, kFormName, facts.valid ? facts.formName : std::u16string());
}

// Enables and shows the controls for the overlay state and mode of the working device mode.
void ShowModeControls(HWND page, SheetSession& s) {
    const std::uint8_t* r = s.working.data();
    // Both path edits are enabled together with the on bit, but only the current mode's edit is
    // visible. The form name is editable only when recording; mixed placement, information and
    // preview only when using a form.
    const bool on = (U32(r, dm::kOverlayMode) & kOnBit) != 0;
    const bool record = RecordMode(r);
    ShowWindow(GetDlgItem(page, kRecordPath), record ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(page, kUsePath), record ? SW_HIDE : SW_SHOW);
    for (int id : {kUseGroup, kRecordRadio, kUseRadio, kBrowse, kRecordPath, kUsePath}) Enable(page, id, on);
    Enable(page, kFormName, on && record);
    for (int id : {kMixed, kInformation, kShowPreview}) Enable(page, id, on && !record);
}

void ShowControls(HWND page, SheetSession& s) {
    const std::uint8_t* r = s.working.data();
    // Each box follows its field exactly: mixed only for sub 1 and preview only for flag 1, so any
    // other stored value shows unchecked.
    CheckDlgButton(page, kOverlayOn, (U32(r, dm::kOverlayMode) & kOnBit) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kMixed, U32(r, dm::kOverlaySub) == 1 ? BST_CHECKED : BST_UNCHECKED);
    const bool record = RecordMode(r);
    CheckDlgButton(page, kRecordRadio, record ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kUseRadio, record ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(page, kShowPreview, U32(r, dm::kOverlayFlag1352) == 1 ? BST_CHECKED : BST_UNCHECKED);
    const std::u16string path = WideField(r, dm::kFormFilePath, kPathUnits);
    // The stored path goes into the current mode's edit. The other edit keeps its text, which
    // OnMode takes into the record when the user switches to that mode.
    SetText(page, record ? kRecordPath : kUsePath, path);
    SetText(page, kFormName, record ? WideField(r, dm::kFormName2, kNameUnits) : std::u16string());
    // The edits must be filled first, because DescribeFile reads the use-path edit.
    ShowModeControls(page, s);
    DescribeFile(page, s);
    ShowFavouriteName(page, kFavouriteLabel, r);
    RedrawPreview(page);
}

// PSM_CHANGED marks this page changed so the sheet enables Apply.
void TellSheetChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

// In use mode the path must name a form file; else message 4078 and the path is selected.
bool CheckUsePath(HWND page, const std::u16string& path) {
    // An empty path passes, as does any file ReadFormFileFacts finds valid; either case forgets
    // the last warned path.
    if (path.empty() || ReadFormFileFacts(path).valid) {
        tOverlay.lastChecked.clear();
        return true;
    }
    // The same bad path is reported once, so repeated focus losses stay silent until the path
    // changes or a caller clears lastChecked.
    if (path == tOverlay.lastChecked) return false;
    tOverlay.lastChecked = path;
    ShowDifMessage(page, kNotAFormFile, nullptr);
    // Selects the whole path so the user can retype it at once.
    SendDlgItemMessageW(page, kUsePath, EM_SETSEL, 0, -1);
    return false;
}

void OnOverlayOn(HWND page, SheetSession& s) {
    std::uint8_t* w = s.working.data();
    // Turning on sets only the top bit. Turning off clears the top four bits and keeps the mode
    // nibble, so the radios survive an off-on toggle.
    if (Checked(page, kOverlayOn)) Set32(w, dm::kOverlayMode, U32(w, dm::kOverlayMode) | kOnBit);
    else Set32(w, dm::kOverlayMode, U32(w, dm::kOverlayMode) & 0x0FFFFFFFu);
    ShowModeControls(page, s);
    DescribeFile(page, s);
    RedrawPreview(page);
    TellSheetChanged(page);
}

void OnMode(HWND page, SheetSession& s, bool record) {
    std::uint8_t* w = s.working.data();
    // This runs under settingText, so the stored form name is not touched here.
    SetText(page, kFormName, u"");
    // Choosing a mode also turns the overlay on: 0x80000001 records and 0x80000002 uses.
    Set32(w, dm::kOverlayMode, record ? 0x80000001u : 0x80000002u);
    // The path comes from the newly chosen mode's edit, so the record takes whatever that edit
    // last held.
    const std::u16string path = ControlText(page, record ? kRecordPath : kUsePath);
    SetWideField(w, dm::kFormFilePath, kPathUnits, path);
    ShowModeControls(page, s);
    DescribeFile(page, s);
    if (!record) {
        tOverlay.lastChecked.clear(); // chosen again: told again
        CheckUsePath(page, path);
    }
    RedrawPreview(page);
    TellSheetChanged(page);
}

void OnPathEdited(HWND page, SheetSession& s, int id) {
    // Ignores changes made by SetText; typed text goes straight into the shared path field.
    if (tOverlay.settingText) return;
    SetWideField(s.working.data(), dm::kFormFilePath, kPathUnits, ControlText(page, id));
    // Only the use path has a description and preview; in record mode DescribeFile would only
    // clear the box.
    if (id == kUsePath) {
        DescribeFile(page, s);
        RedrawPreview(page);
    }
    TellSheetChanged(page);
}

void OnMixed(HWND page, SheetSession& s) {
    std::uint8_t* w = s.working.data();
    // Clearing the box stores 2, while checking it asks the question first.
    if (!Checked(page, kMixed)) {
        Set32(w, dm::kOverlaySub, 2);
    } else if (ShowDifMessage(page, kMixQuestion, nullptr) == IDYES) {
        // The user chose to cancel the change: the box goes back and the placement stays.
        CheckDlgButton(page, kMixed, BST_UNCHECKED);
    } else {
        // Any answer other than yes keeps the box checked and stores 1.
        Set32(w, dm::kOverlaySub, 1);
    }
    // Reported even when the box was put back, so Apply is enabled in every branch.
    TellSheetChanged(page);
}

void OnBrowse(HWND page, SheetSession& s) {
    const bool record = RecordMode(s.working.data());
    const int field = record ? kRecordPath : kUsePath;
    // The dialog writes into this buffer. The current text is copied in as the starting name, cut
    // to 259 units so the zeroed last unit remains the terminator.
    WCHAR file[kPathUnits] = {};
    std::u16string current = ControlText(page, field);
    for (std::size_t i = 0; i < current.size() && i + 1 < kPathUnits; ++i) file[i] = current[i];
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = page;
    // The literal's own terminator after the last pair gives the double zero that ends a filter
    // list.
    ofn.lpstrFilter = u"Form files(*.ofe)\0*.ofe\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = kPathUnits;
    ofn.lpstrDefExt = u"ofe";
    // Recording saves a new file and asks before overwriting; using opens an existing file only.
    ofn.Flags = record ? (OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR)
                       : (OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR);
    const BOOL chosen = record ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Cancel or failure leaves both page and record unchanged.
    if (!chosen) return;
    const std::u16string path(file);
    SetText(page, field, path);
    SetWideField(s.working.data(), dm::kFormFilePath, kPathUnits, path);
    if (!record) {
        // Cleared so that a bad pick is reported even when it equals the path warned about last.
        tOverlay.lastChecked.clear();
        CheckUsePath(page, path);
    }
    DescribeFile(page, s);
    RedrawPreview(page);
    TellSheetChanged(page);
}

void RestoreDefaults(HWND page, SheetSession& s) {
    // A complete default device mode is built, but only the overlay fields and the favourite name
    // and index are copied, so the other settings in the working record stay.
    Record defaults{};
    MakeDefaultDevMode(defaults.data());
    std::uint8_t* w = s.working.data();
    const std::uint8_t* d = defaults.data();
    Set32(w, dm::kOverlayMode, U32(d, dm::kOverlayMode));
    Set32(w, dm::kOverlaySub, U32(d, dm::kOverlaySub));
    std::memcpy(w + dm::kFormFilePath, d + dm::kFormFilePath, 2 * kPathUnits);
    std::memcpy(w + dm::kFormName2, d + dm::kFormName2, 2 * kNameUnits);
    Set32(w, dm::kOverlayFlag1352, U32(d, dm::kOverlayFlag1352));
    // The favourite becomes the current-settings text at index 0, at most 63 characters in its
    // 64-unit field.
    SetWideField(w, dm::kFavouriteName, 64, DifText(kCurrentSettingsText));
    Set32(w, dm::kFavouriteIndex, 0);
    // ShowControls writes the default path into one edit; both edits are then emptied through
    // SetText, so the empty text does not reach the record.
    ShowControls(page, s);
    SetText(page, kRecordPath, u"");
    SetText(page, kUsePath, u"");
    TellSheetChanged(page);
}

// The form preview: the first page of the form to use, kept in proportion inside the button.
void DrawFormPreview(HWND page, const DRAWITEMSTRUCT& item) {
    const RECT& rc = item.rcItem;
    const int cw = rc.right - rc.left, ch = rc.bottom - rc.top;
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    // The face colour is painted first, so each early return below leaves a blank button.
    FillRect(item.hDC, &rc, face);
    // Reads the check boxes rather than the record: nothing is drawn with the overlay off, the
    // preview unchecked or record mode chosen.
    if (!Checked(page, kOverlayOn) || !Checked(page, kShowPreview) || Checked(page, kRecordRadio)) return;
    const std::u16string path = ControlText(page, kUsePath);
    if (path.empty() || path.size() > kPathUnits) return;
    const std::string file = FormFileSystemPath(path);
    formpreview::PageInfo info;
    formpreview::Picture picture;
    // Asks for page 1 only; any result other than kPictureMade leaves the blank button.
    if (formpreview::Preview(&info, &picture, &file, 1) != formpreview::kPictureMade) return;
    if (picture.width == 0 || picture.height == 0) return;
    const long w = static_cast<long>(picture.width), h = static_cast<long>(picture.height);
    int x = rc.left, y = rc.top, sw = cw, sh = ch;
    // A wide picture fills the width and is centred vertically. A 200x150 button and an 800x400
    // picture give sh = 200*400/800 = 100 and y = top+25. Otherwise the height is filled: 400x800
    // gives sw = 400*150/800 = 75 and x = left+62.
    if (w > h) {
        sh = static_cast<int>(static_cast<long>(cw) * h / w);
        y = rc.top + (ch - sh) / 2;
    } else {
        sw = static_cast<int>(w * ch / h);
        x = rc.left + (cw - sw) / 2;
    }
    BITMAPINFO bitmap{};
    bitmap.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.bmiHeader.biWidth = static_cast<LONG>(w);
    bitmap.bmiHeader.biHeight = -static_cast<LONG>(h); // rows top-down
    bitmap.bmiHeader.biPlanes = 1;
    // 24 bits per pixel with BI_RGB, so picture.bgr is read as blue-green-red triples.
    bitmap.bmiHeader.biBitCount = 24;
    bitmap.bmiHeader.biCompression = BI_RGB;
    // HALFTONE averages pixels when shrinking, so thin lines of the form stay visible in the small
    // button.
    SetStretchBltMode(item.hDC, HALFTONE);
    StretchDIBits(item.hDC, x, y, sw, sh, 0, 0, static_cast<int>(w), static_cast<int>(h), picture.bgr.data(),
                  &bitmap, DIB_RGB_COLORS, SRCCOPY);
}

void CreatePage(HWND page, SheetSession& s) {
    // Resets the shared state and snapshots the fields before any control text is set.
    tOverlay = OverlayPageState{};
    tOverlay.page = page;
    tOverlay.remembered = ReadFields(s.working.data());
    ScalePage(page, res::kDialog392Layout);
    SetLayoutIcons(page, res::kDialog392Layout);
    SetDifTexts(page, res::kDialog392Texts);
    // Limits of 259 and 31 units match what SetWideField stores in the 260- and 32-unit fields.
    SendDlgItemMessageW(page, kRecordPath, EM_LIMITTEXT, kPathUnits - 1, 0);
    SendDlgItemMessageW(page, kUsePath, EM_LIMITTEXT, kPathUnits - 1, 0);
    SendDlgItemMessageW(page, kFormName, EM_LIMITTEXT, kNameUnits - 1, 0);
    ShowControls(page, s);
}

LONG_PTR OnNotify(HWND page, SheetSession& s, const NMHDR& header) {
    switch (header.code) {
    case PSN_SETACTIVE:
        // Each activation re-reads the working record, which other pages may have changed, and
        // refreshes every control.
        tOverlay.remembered = ReadFields(s.working.data());
        ShowControls(page, s);
        return 0;
    case PSN_APPLY:
        // PSNRET_INVALID keeps the sheet open on this page after the message.
        if (!FormOverlayAllowsApply(s.working.data())) {
            ShowDifMessage(page, kSettingsInvalid, nullptr);
            return PSNRET_INVALID;
        }
        return ApplyPageWithOverlayCheck(page, s);
    case PSN_RESET: {
        // What the caller gets back on Cancel: its own record when it was valid, else the
        // printer's stored one.
        Record back{};
        if (s.inputValid) back = s.input;
        else GetPrinterDevMode(s.ownPrinter, back.data(), nullptr);
        // This only warns: the notice's result is 0 whatever the check says.
        if (!FormOverlayAllowsApply(back.data())) ShowDifMessage(page, kSettingsInvalid, nullptr);
        return 0;
    }
    case PSN_HELP: OpenHelpTopic(page, s.callerPrinter, u"::/HAS_OLD_INFO.html"); return 0;
    default: return 0;
    }
}

void OnCommand(HWND page, SheetSession& s, int id, int code) {
    switch (id) {
    case kOverlayOn:
        if (code == BN_CLICKED) OnOverlayOn(page, s);
        break;
    case kRecordRadio:
    case kUseRadio:
        if (code == BN_CLICKED) OnMode(page, s, id == kRecordRadio);
        break;
    case kRecordPath:
    case kUsePath:
        if (code == EN_CHANGE) OnPathEdited(page, s, id);
        // Leaving the use-path edit in use mode validates it; the record path is not checked,
        // because that file is to be written.
        if (code == EN_KILLFOCUS && id == kUsePath && !RecordMode(s.working.data()))
            CheckUsePath(page, ControlText(page, id));
        break;
    case kFormName:
        // Stores the form name only when the user types it.
        if (code == EN_CHANGE && !tOverlay.settingText) {
            SetWideField(s.working.data(), dm::kFormName2, kNameUnits, ControlText(page, id));
            TellSheetChanged(page);
        }
        break;
    case kBrowse:
        if (code == BN_CLICKED) OnBrowse(page, s);
        break;
    case kShowPreview:
        if (code == BN_CLICKED) {
            // Stores 1 or 0, and ShowControls treats only 1 as checked.
            Set32(s.working.data(), dm::kOverlayFlag1352, Checked(page, id) ? 1 : 0);
            RedrawPreview(page);
            TellSheetChanged(page);
        }
        break;
    case kMixed:
        if (code == BN_CLICKED) OnMixed(page, s);
        break;
    case kRestore:
        if (code == BN_CLICKED) RestoreDefaults(page, s);
        break;
    default: break;
    }
}

} // namespace

INT_PTR OverlayPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    // Without a current session, every message falls to default handling.
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        // TRUE lets the dialog manager set the default focus.
        case WM_INITDIALOG: CreatePage(page, *s); return TRUE;
        case WM_COMMAND: OnCommand(page, *s, LOWORD(wParam), HIWORD(wParam)); return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr) return FALSE;
            // The notice's answer goes through DWLP_MSGRESULT; the returned TRUE only says the
            // message was handled.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, *s, *header));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            // Only the preview button is owner-drawn here; other draw requests are still reported
            // as handled.
            if (item != nullptr && item->CtlID == kPreview) DrawFormPreview(page, *item);
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(page, message, wParam, lParam, res::kDialog392Help) ? TRUE : FALSE;
        case WM_DESTROY:
            // Frees the icons SetLayoutIcons attached and empties the shared state, so a later
            // page starts clean.
            FreeLayoutIcons(page, res::kDialog392Layout);
            tOverlay = OverlayPageState{};
            return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        // No exception leaves the dialog procedure; the message is then treated as unhandled.
        return FALSE;
    }
}

} // namespace vkr57ui
