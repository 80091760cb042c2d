// The colour settings page of the printing preferences: colour mode, print quality and the
// monochrome tint, with the paper picture and a sample picture computed by the colour library's
// preview from the settings in force. The colour detail dialog (balance, gamma and contrast,
// gamma curve, sharpening, halftoning, saturation, duty limits and head shading) works on a copy
// of the device mode until OK; the sample follows every edit made in it at once.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "form_check.h"
#include "pages.h"
#include "platform/commctrl.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/prsht.h"
#include "platform/resource.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "preview_pictures.h"
#include "VKR57UI_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;

// Controls of template 109.
enum : int {
    kPaperPicture = 1300,
    kSamplePicture = 4516,
    kColourModeList = 4510,
    kQualityList = 4803,
    kTintCheck = 4507,
    kFavouriteLabel = 4522,
    kReceiptButton = 4527,
    kDetailButton = 4525,
    kRestoreButton = 4526,
};
// The tint choice radios and the value each sets.
struct TintChoice {
    int control;
    DWORD option;
};
// Each radio sets its option value. ShowTint checks only the radio whose option equals the stored
// value, so a stored value that is not in this table leaves every radio unchecked.
constexpr TintChoice kTintChoices[] = {{4500, 1}, {4501, 2}, {4506, 3}, {4502, 4},
                                       {4503, 5}, {4504, 6}, {4505, 7}, {4509, 255}};
constexpr DWORD kBlackOnly = 255;

// Controls of the colour detail dialog 8004.
enum : int {
    kBalanceField = 1301,  // .. 1304: cyan, magenta, yellow, black
    kBalanceSpin = 1305,   // .. 1308
    kBalanceBar = 1320,    // .. 1323
    kGammaField = 1330,
    kContrastField = 1331,
    kGammaSlider = 1332,
    kContrastSlider = 1333,
    kGammaCurveList = 4512,
    kSharpnessList = 1316,
    kDither = 1161,
    kDiffusion = 1177,
    kSaturation = 4514,
    kFixedDuty = 1290,
    kHeadShading = 1291,
    kSerialText = 1292,
    kDetailDefaults = 4779,
    kDetailOk = 4780,
    kDetailCancel = 4781,
    kDetailHelp = 1276,
};
constexpr int kColourDetailDialog = 8004;
constexpr WORD kCurrentSettingsText = 4714;
constexpr WORD kReceiptColourIsOn = 4112;
constexpr WORD kFixedDutyQuestion = 4007;
// The colour library's preview, looked up at run time: source and destination pictures (a
// 40-byte bitmap information header and 24-bit rows), the colour settings from colourBalance on.
using PFN_MCC4Preview = LONG (*)(const BYTE* source, BYTE* destination, const LONG* settings);
// kSampleResource is the "BIN" resource fed to the colour library's preview. kBlackOnlySample is a
// ready bitmap shown instead whenever black only is in force.
constexpr int kSampleResource = 397;
constexpr int kBlackOnlySample = 395;
// HeadShadingAvailable compares the size of the printer's head-shading data with this exact count.
constexpr DWORD kHeadShadingBytes = 20736;
// Balance, gamma and contrast values run from -50 to 50. Their bars and sliders run from 0 to 100
// and are offset by this amount. Example: a value of -20 sits at position 30.
constexpr int kAdjustRange = 50;

// Every device mode field on this page is read and written little-endian at a byte offset through
// these helpers.
DWORD U32(const std::uint8_t* p, std::size_t at) { return LoadLE32(p + at); }
std::int32_t I32(const std::uint8_t* p, std::size_t at) { return static_cast<std::int32_t>(LoadLE32(p + at)); }
WORD U16(const std::uint8_t* p, std::size_t at) { return LoadLE16(p + at); }
void Set32(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE32(p + at, v); }
void Set16(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE16(p + at, v); }

// One entry of the colour mode list: the four values it sets.
struct ColourModeEntry {
    std::int32_t sub;
    std::int32_t mode;
    DWORD icm;
    DWORD icmMethod;
};
// Row i of the colour mode list writes these four values into the record. A record shows a row as
// selected only when all four of its values are equal to that row's.
constexpr ColourModeEntry kColourModes[] = {{2, 0, 0, 1}, {0, 0, 1, 2}, {0, 6, 0, 1}};
// This set is used instead of kColourModes when the record's colour mode is 7 at the moment the
// page is created.
constexpr ColourModeEntry kSecondColourModes[] = {
    {1001, 7, 0, 1}, {1002, 7, 0, 1}, {1003, 7, 0, 1}, {1004, 7, 0, 1}, {1005, 7, 0, 1}};
// Both the print quality and the Y resolution are set to the same value. A row is shown as
// selected only when both fields hold it.
constexpr WORD kQualities[] = {600, 1200};

// The page's working state (one sheet per thread).
struct ColourPageState {
    HWND page = nullptr;
    Record copy{};                     // the device mode when the page became active
    std::vector<ColourModeEntry> modes; // entries of the colour mode list, in list order
    PFN_MCC4Preview preview = nullptr;
    // While set, WM_DRAWITEM draws the sample from this record instead of the working one, so
    // edits made in the detail dialog show before OK.
    const Record* previewRecord = nullptr; // while the detail dialog is open: its copy
    // Set only once the preview entry point has been found and the lists have been filled. Until
    // then OnCommand ignores every control.
    bool ready = false;
};
thread_local ColourPageState tPage;

// ---- lists of the device information file ----

std::vector<std::u16string> ListNames(HDIFM dif, DWORD (*getter)(HDIFM, void*)) {
    std::vector<std::u16string> names;
    if (dif == nullptr) return names;
    DWORD count = getter(dif, nullptr);
    if (count == 0 || count > 256) return names;
    std::vector<std::uint8_t> entries(count * 64u, 0);
    if (getter(dif, entries.data()) == 0) return names;
    for (DWORD i = 0; i < count; ++i) {
        std::u16string name;
        for (std::size_t k = 0; k < 32; ++k) {
            char16_t c = static_cast<char16_t>(LoadLE16(entries.data() + i * 64 + 2 * k));
            if (c == 0) break;
            name.push_back(c);
        }
        names.push_back(name);
    }
    return names;
}

// Exactly count rows are added. A missing name becomes an empty row, so row indexes stay aligned
// with tPage.modes and kQualities.
void FillList(HWND page, int id, const std::vector<std::u16string>& names, std::size_t count) {
    HWND list = GetDlgItem(page, id);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::u16string name = i < names.size() ? names[i] : std::u16string();
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

// ---- favourite bookkeeping ----

void TellSheetChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

// The favourite name is replaced by the current-settings text. At most 63 units are written into
// the zeroed 128 bytes, so the last unit stays zero. The favourite index is reset to 0, the label
// is refreshed and the sheet is told that something changed.
void LeaveFavourite(HWND page, SheetSession& s) {
    std::u16string name = DifText(kCurrentSettingsText);
    std::uint8_t* w = s.working.data();
    std::memset(w + dm::kFavouriteName, 0, 128);
    for (std::size_t i = 0; i < name.size() && i < 63; ++i) StoreLE16(w + dm::kFavouriteName + 2 * i, name[i]);
    Set32(w, dm::kFavouriteIndex, 0);
    ShowFavouriteName(page, kFavouriteLabel, w);
    TellSheetChanged(page);
}

// The page's settings compared with the copy taken when the page became active.
void CompareWithCopy(HWND page, SheetSession& s) {
    const std::uint8_t* w = s.working.data();
    const std::uint8_t* c = tPage.copy.data();
    bool same = true;
    for (std::size_t at : {dm::kColourMode, dm::kColourModeSub, dm::kColourOptionOn, dm::kColourOption,
                           dm::kSimulationTarget, dm::kColourSpare568, dm::kMonochrome})
        same = same && U32(w, at) == U32(c, at);
    same = same && U16(w, dm::kPrintQuality) == U16(c, dm::kPrintQuality) &&
           U16(w, dm::kYResolution) == U16(c, dm::kYResolution);
    if (!same) LeaveFavourite(page, s);
}

// ---- pictures ----

void RedrawSample(HWND page) {
    // Only invalidates the control without erasing; the picture itself is drawn when the page
    // handles WM_DRAWITEM.
    if (HWND sample = GetDlgItem(page, kSamplePicture)) InvalidateRect(sample, nullptr, FALSE);
}

// The sample picture of a device mode's colour settings, stretched into the control's rectangle.
void DrawSample(SheetSession& s, const Record& record, HDC dc, const RECT& rect) {
    const std::uint8_t* r = record.data();
    const int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    SetStretchBltMode(dc, HALFTONE);
    if (U32(r, dm::kColourOptionOn) == 1 && U32(r, dm::kColourOption) == kBlackOnly) {
        HBITMAP grey = static_cast<HBITMAP>(
            LoadImageW(s.resourceLibrary, MAKEINTRESOURCEW(kBlackOnlySample), IMAGE_BITMAP, 0, 0, 0));
        if (grey == nullptr) return;
        BITMAP info{};
        GetObjectW(grey, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, grey);
        StretchBlt(dc, rect.left, rect.top, cx, cy, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(grey);
        return;
    }
    if (tPage.preview == nullptr || s.resourceLibrary == nullptr) return;
    HRSRC found = FindResourceW(s.resourceLibrary, MAKEINTRESOURCEW(kSampleResource), u"BIN");
    if (found == nullptr) return;
    const DWORD size = SizeofResource(s.resourceLibrary, found);
    const auto* source = static_cast<const BYTE*>(LockResource(LoadResource(s.resourceLibrary, found)));
    if (source == nullptr || size < sizeof(BITMAPINFOHEADER)) return;
    std::vector<BYTE> input(source, source + size); // the library reads the sample, never our resource
    std::vector<BYTE> output(size, 0);
    // Twenty LONGs, that is 80 bytes of the record starting at kColourBalance, are handed to the
    // preview unchanged.
    LONG settings[20];
    std::memcpy(settings, r + dm::kColourBalance, sizeof settings);
    tPage.preview(input.data(), output.data(), settings);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, output.data(), sizeof header);
    // The output is sized like the input, so its header and rows are checked against that size
    // before any pixel is read.
    if (header.biSize < sizeof header || header.biSize >= size || header.biWidth <= 0 || header.biHeight == 0) return;
    // A negative height marks rows stored top-down; only its size matters for the copy.
    const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    // Rows are padded to four bytes. Example: a width of 101 pixels gives 303 bytes, rounded up to
    // 304.
    const std::size_t stride = (static_cast<std::size_t>(header.biWidth) * 3 + 3) & ~std::size_t{3};
    if (header.biBitCount != 24 || header.biSize + stride * static_cast<std::size_t>(height) > size) return;
    BITMAPINFO bitmap{};
    bitmap.bmiHeader = header;
    StretchDIBits(dc, rect.left, rect.top, cx, cy, 0, 0, header.biWidth, height, output.data() + header.biSize,
                  &bitmap, DIB_RGB_COLORS, SRCCOPY);
}

// ---- controls from the device mode ----

bool EntryMatches(const ColourModeEntry& e, const std::uint8_t* r) {
    return I32(r, dm::kColourModeSub) == e.sub && I32(r, dm::kColourMode) == e.mode && U32(r, dm::kIcmOn) == e.icm &&
           U32(r, dm::kICMMethod) == e.icmMethod;
}

void ShowTint(HWND page, const std::uint8_t* r) {
    const bool on = U32(r, dm::kColourOptionOn) == 1;
    CheckDlgButton(page, kTintCheck, on ? BST_CHECKED : BST_UNCHECKED);
    for (const auto& c : kTintChoices) {
        CheckDlgButton(page, c.control, U32(r, dm::kColourOption) == c.option ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(GetDlgItem(page, c.control), on ? TRUE : FALSE);
    }
}

// No matching entry leaves index -1, which clears the combo's selection. If several entries match,
// the last one wins.
void ShowControls(HWND page, SheetSession& s) {
    const std::uint8_t* r = s.working.data();
    LRESULT mode = -1;
    for (std::size_t i = 0; i < tPage.modes.size(); ++i)
        if (EntryMatches(tPage.modes[i], r)) mode = static_cast<LRESULT>(i);
    SendDlgItemMessageW(page, kColourModeList, CB_SETCURSEL, static_cast<WPARAM>(mode), 0);
    LRESULT quality = -1;
    for (std::size_t i = 0; i < std::size(kQualities); ++i)
        if (U16(r, dm::kPrintQuality) == kQualities[i] && U16(r, dm::kYResolution) == kQualities[i])
            quality = static_cast<LRESULT>(i);
    SendDlgItemMessageW(page, kQualityList, CB_SETCURSEL, static_cast<WPARAM>(quality), 0);
    ShowTint(page, r);
    ShowFavouriteName(page, kFavouriteLabel, r);
}

// ---- the page's controls ----

bool ReceiptColourOn(const SheetSession& s) { return (U32(s.working.data(), dm::kColourFlags) & 1) != 0; }

// icmTurnsOn is worked out before the record is written, so the receipt-colour warning appears
// only when colour management goes from off to on while bit 0 of the colour flags is set.
void OnColourMode(HWND page, SheetSession& s) {
    LRESULT index = SendDlgItemMessageW(page, kColourModeList, CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<std::size_t>(index) >= tPage.modes.size()) return;
    const ColourModeEntry& e = tPage.modes[static_cast<std::size_t>(index)];
    std::uint8_t* w = s.working.data();
    const bool icmTurnsOn = U32(w, dm::kIcmOn) != 1 && e.icm == 1;
    Set32(w, dm::kColourModeSub, static_cast<DWORD>(e.sub));
    Set32(w, dm::kColourMode, static_cast<DWORD>(e.mode));
    Set32(w, dm::kIcmOn, e.icm);
    Set32(w, dm::kICMMethod, e.icmMethod);
    if (icmTurnsOn && ReceiptColourOn(s)) ShowDifMessage(page, kReceiptColourIsOn, nullptr);
    RedrawSample(page);
    CompareWithCopy(page, s);
}

void OnQuality(HWND page, SheetSession& s) {
    LRESULT index = SendDlgItemMessageW(page, kQualityList, CB_GETCURSEL, 0, 0);
    // A selection outside the two qualities, or no selection at all, changes nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= std::size(kQualities)) return;
    Set16(s.working.data(), dm::kPrintQuality, kQualities[index]);
    Set16(s.working.data(), dm::kYResolution, kQualities[index]);
    RedrawSample(page);
    CompareWithCopy(page, s);
}

void OnTintCheck(HWND page, SheetSession& s) {
    std::uint8_t* w = s.working.data();
    if (IsDlgButtonChecked(page, kTintCheck) == BST_CHECKED) {
        if (ReceiptColourOn(s)) ShowDifMessage(page, kReceiptColourIsOn, nullptr);
        Set32(w, dm::kColourOptionOn, 1);
        // The planes follow the choice in force: black only prints one plane.
        Set32(w, dm::kPlaneCount, U32(w, dm::kColourOption) == kBlackOnly ? 1 : 4);
    } else {
        Set32(w, dm::kColourOptionOn, 0);
        Set32(w, dm::kPlaneCount, 4);
    }
    ShowTint(page, w);
    RedrawSample(page);
    CompareWithCopy(page, s);
}

// The plane count follows the choice only while the tint is on. With the tint off the option is
// stored, but the plane count stays 4.
void OnTintChoice(HWND page, SheetSession& s, DWORD option) {
    std::uint8_t* w = s.working.data();
    Set32(w, dm::kColourOption, option);
    if (U32(w, dm::kColourOptionOn) == 1) Set32(w, dm::kPlaneCount, option == kBlackOnly ? 1 : 4);
    ShowTint(page, w);
    RedrawSample(page);
    CompareWithCopy(page, s);
}

// The remaining colour values go back to the driver defaults: bytes 496 up to 576 are copied
// wholesale, and then the listed fields are written back from kept, so those survive even where
// that range covers them.
void RestoreDefaults(HWND page, SheetSession& s) {
    Record defaults{};
    MakeDefaultDevMode(defaults.data());
    std::uint8_t* w = s.working.data();
    const std::uint8_t* d = defaults.data();
    // The balance and adjustments of the detail dialog, the media class, halftoning, sharpening,
    // saturation and the gamma curve stay as they are.
    Record kept = s.working;
    Set32(w, dm::kPlaneCount, U32(d, dm::kPlaneCount));
    std::memcpy(w + 496, d + 496, 576 - 496);
    for (std::size_t at = dm::kColourBalance; at < dm::kColourBalance + 16; at += 4) Set32(w, at, U32(kept.data(), at));
    for (std::size_t at : {dm::kColourAdjustA, dm::kColourAdjustB, dm::kMediaClass, dm::kHalftoneMode,
                           dm::kColourAdjustC, dm::kColourSwitchC, dm::kGammaIndex})
        Set32(w, at, U32(kept.data(), at));
    Set32(w, dm::kICMMethod, U32(d, dm::kICMMethod));
    Set32(w, dm::kMonochrome, U32(d, dm::kMonochrome));
    Set16(w, dm::kPrintQuality, U16(d, dm::kPrintQuality));
    Set16(w, dm::kYResolution, U16(d, dm::kYResolution));
    // The receipt colour switch (bit 0) is cleared, while the other flag bits stay.
    Set32(w, dm::kColourFlags, U32(w, dm::kColourFlags) & ~1u);
    LeaveFavourite(page, s);
    ShowControls(page, s);
    // The radio of the option in force is left unchecked.
    for (const auto& c : kTintChoices)
        if (U32(w, dm::kColourOption) == c.option) CheckDlgButton(page, c.control, BST_UNCHECKED);
    RedrawSample(page);
}

// ---- the colour detail dialog ----

struct DetailData {
    SheetSession* session = nullptr;
    HWND page = nullptr;
    Record copy{};
    // True while the dialog itself writes a field or spinner, so the resulting EN_CHANGE is not
    // taken for a user edit.
    bool settingText = false; // the dialog itself writes a field
};

// Null until WM_INITDIALOG stores the pointer, and every handler checks for that.
DetailData* DetailOf(HWND dialog) { return reinterpret_cast<DetailData*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Index 0 to 3 gives byte offsets 0, 4, 8 and 12 past kColourBalance: four balance values in 16
// bytes.
std::size_t BalanceAt(int index) { return dm::kColourBalance + 4 * static_cast<std::size_t>(index); }

void WriteField(HWND dialog, DetailData& d, int id, int value) {
    d.settingText = true;
    WriteIntField(GetDlgItem(dialog, id), value);
    d.settingText = false;
}

// Shows one value in its field and its bar or slider (and spinner).
void ShowBalance(HWND dialog, DetailData& d, int index) {
    const int value = I32(d.copy.data(), BalanceAt(index));
    WriteField(dialog, d, kBalanceField + index, value);
    SetScrollPos(GetDlgItem(dialog, kBalanceBar + index), SB_CTL, value + kAdjustRange, TRUE);
    d.settingText = true;
    // The spinner is guarded too, because setting its position rewrites its buddy field and raises
    // EN_CHANGE.
    SendDlgItemMessageW(dialog, kBalanceSpin + index, UDM_SETPOS32, 0, value);
    d.settingText = false;
}

void ShowAdjustment(HWND dialog, DetailData& d, bool gamma) {
    const int value = I32(d.copy.data(), gamma ? dm::kColourAdjustA : dm::kColourAdjustB);
    WriteField(dialog, d, gamma ? kGammaField : kContrastField, value);
    SendDlgItemMessageW(dialog, gamma ? kGammaSlider : kContrastSlider, TBM_SETPOS, TRUE, value + kAdjustRange);
}

void ShowDetail(HWND dialog, DetailData& d) {
    const std::uint8_t* c = d.copy.data();
    for (int i = 0; i < 4; ++i) ShowBalance(dialog, d, i);
    ShowAdjustment(dialog, d, true);
    ShowAdjustment(dialog, d, false);
    // The gamma index is stored 1-based and the list is 0-based. Example: a stored 1 selects row
    // 0.
    SendDlgItemMessageW(dialog, kGammaCurveList, CB_SETCURSEL, U32(c, dm::kGammaIndex) - 1, 0);
    SendDlgItemMessageW(dialog, kSharpnessList, CB_SETCURSEL, U32(c, dm::kColourAdjustC), 0);
    CheckDlgButton(dialog, kDither, U32(c, dm::kHalftoneMode) == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kDiffusion, U32(c, dm::kHalftoneMode) == 3 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kSaturation, U32(c, dm::kColourSwitchC) != 0 ? BST_CHECKED : BST_UNCHECKED);
    // Bit 1 of the colour flags is the fixed duty limit, bit 2 is head shading, and bit 0 is the
    // receipt colour switch, which the page handles.
    CheckDlgButton(dialog, kFixedDuty, (U32(c, dm::kColourFlags) & 2) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kHeadShading, (U32(c, dm::kColourFlags) & 4) ? BST_CHECKED : BST_UNCHECKED);
}

// A changed value of the copy: the sample shows it at once.
void SampleFollows(DetailData& d) { RedrawSample(d.page); }

int Clamp(int v) { return std::clamp(v, -kAdjustRange, kAdjustRange); }

// A typed value is clamped to the range before it is stored. Example: 75 is stored as 50, the
// field is rewritten to 50 without re-entering here, and the bar moves to 100. A reading of
// 0x7FFFFFFF leaves the copy unchanged.
void OnBalanceEdited(HWND dialog, DetailData& d, int index) {
    if (d.settingText) return;
    DWORD typed = ReadIntField(GetDlgItem(dialog, kBalanceField + index));
    if (typed == 0x7FFFFFFF) return;
    const int value = Clamp(static_cast<int>(typed));
    Set32(d.copy.data(), BalanceAt(index), static_cast<DWORD>(value));
    if (value != static_cast<int>(typed)) WriteField(dialog, d, kBalanceField + index, value);
    SetScrollPos(GetDlgItem(dialog, kBalanceBar + index), SB_CTL, value + kAdjustRange, TRUE);
    SampleFollows(d);
}

void OnAdjustmentEdited(HWND dialog, DetailData& d, bool gamma) {
    if (d.settingText) return;
    DWORD typed = ReadIntField(GetDlgItem(dialog, gamma ? kGammaField : kContrastField));
    if (typed == 0x7FFFFFFF) return;
    const int value = Clamp(static_cast<int>(typed));
    Set32(d.copy.data(), gamma ? dm::kColourAdjustA : dm::kColourAdjustB, static_cast<DWORD>(value));
    if (value != static_cast<int>(typed)) WriteField(dialog, d, gamma ? kGammaField : kContrastField, value);
    SendDlgItemMessageW(dialog, gamma ? kGammaSlider : kContrastSlider, TBM_SETPOS, TRUE, value + kAdjustRange);
    SampleFollows(d);
}

// A balance bar moved by the user: the bar follows the parent, which sets it.
void OnBalanceBar(HWND dialog, DetailData& d, int index, int code, int thumb) {
    HWND bar = GetDlgItem(dialog, kBalanceBar + index);
    int pos = GetScrollPos(bar, SB_CTL);
    switch (code) {
    case SB_LINELEFT: pos -= 1; break;
    case SB_LINERIGHT: pos += 1; break;
    case SB_PAGELEFT: pos -= 5; break;
    case SB_PAGERIGHT: pos += 5; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = thumb; break;
    case SB_LEFT: pos = 0; break;
    case SB_RIGHT: pos = 2 * kAdjustRange; break;
    default: return;
    }
    const int value = Clamp(pos - kAdjustRange);
    // Nothing to store. A finished action still puts the bar, field and spinner back on the stored
    // value.
    if (value == I32(d.copy.data(), BalanceAt(index))) {
        // The drag ends where it was tracked to: the bar takes that position.
        if (code != SB_THUMBTRACK) ShowBalance(dialog, d, index);
        return;
    }
    Set32(d.copy.data(), BalanceAt(index), static_cast<DWORD>(value));
    // While the thumb is dragged the bar shows its track position itself: only the field and the
    // sample change, so that the sample comes as soon as possible.
    if (code == SB_THUMBTRACK) {
        WriteField(dialog, d, kBalanceField + index, value);
    } else {
        ShowBalance(dialog, d, index);
    }
    SampleFollows(d);
}

// The slider position minus 50 is stored, and the field is updated under the guard. An unchanged
// value returns without redrawing.
void OnSlider(HWND dialog, DetailData& d, bool gamma) {
    const int pos = static_cast<int>(SendDlgItemMessageW(dialog, gamma ? kGammaSlider : kContrastSlider, TBM_GETPOS, 0, 0));
    const int value = Clamp(pos - kAdjustRange);
    const std::size_t at = gamma ? dm::kColourAdjustA : dm::kColourAdjustB;
    if (value == I32(d.copy.data(), at)) return;
    Set32(d.copy.data(), at, static_cast<DWORD>(value));
    WriteField(dialog, d, gamma ? kGammaField : kContrastField, value);
    SampleFollows(d);
}

// Head-shading data can be used only when the printer holds a complete set.
bool HeadShadingAvailable(const SheetSession& s) {
    // Only the size query is made. The checkbox is enabled when the printer reports exactly
    // kHeadShadingBytes.
    DWORD type = 0, needed = 0;
    GetPrinterDataW(s.ownPrinter, u"APGD_HSDATA", &type, nullptr, 0, &needed);
    return needed == kHeadShadingBytes;
}

// The buffer gets two extra zero bytes, so the text always ends with a zero unit. A size of zero
// or above 4096 bytes, or a failed read, gives an empty string.
std::u16string PrinterSerial(const SheetSession& s) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(s.ownPrinter, u"APUI_PRINTER_SN", &type, nullptr, 0, &needed);
    if (needed == 0 || needed > 4096) return {};
    std::vector<BYTE> data(needed + 2, 0);
    if (GetPrinterDataW(s.ownPrinter, u"APUI_PRINTER_SN", &type, data.data(), needed, &needed) != 0) return {};
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// The serial is shown only while the head-shading box is checked; otherwise the text is cleared.
void ShowSerial(HWND dialog, DetailData& d) {
    std::u16string serial =
        IsDlgButtonChecked(dialog, kHeadShading) == BST_CHECKED ? PrinterSerial(*d.session) : std::u16string();
    SetDlgItemTextW(dialog, kSerialText, serial.c_str());
}

// The fields accept three characters, enough for "-50". The spinners run from -50 to 50, and the
// bars and sliders from 0 to 100 with a slider page of 5. The values are shown only after every
// range has been set.
void InitDetail(HWND dialog, DetailData& d) {
    SheetSession& s = *d.session;
    ScaleDialog(dialog, res::kDialog8004Layout);
    SetDifTexts(dialog, res::kDialog8004Texts);
    std::u16string title = DifText(4700);
    if (!title.empty()) SetWindowTextW(dialog, title.c_str());
    for (int i = 0; i < 4; ++i) {
        HWND field = GetDlgItem(dialog, kBalanceField + i);
        SendMessageW(field, EM_LIMITTEXT, 3, 0);
        InstallNumericEditFilter(field);
        HWND spin = GetDlgItem(dialog, kBalanceSpin + i);
        SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
        SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(-kAdjustRange), kAdjustRange);
        SetScrollRange(GetDlgItem(dialog, kBalanceBar + i), SB_CTL, 0, 2 * kAdjustRange, FALSE);
    }
    for (int id : {kGammaField, kContrastField}) {
        SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 3, 0);
        InstallNumericEditFilter(GetDlgItem(dialog, id));
    }
    for (int id : {kGammaSlider, kContrastSlider}) {
        SendDlgItemMessageW(dialog, id, TBM_SETRANGE, FALSE, MAKELONG(0, 2 * kAdjustRange));
        SendDlgItemMessageW(dialog, id, TBM_SETPAGESIZE, 0, 5);
    }
    std::vector<std::u16string> curves = ListNames(s.dif, &DifmGetGammaInf);
    FillList(dialog, kGammaCurveList, curves, curves.size());
    // Fixed names. The selected row number itself is stored as the sharpening value, 0 to 3.
    const std::vector<std::u16string> sharpness = {u"Off", u"Low", u"Medium", u"High"};
    FillList(dialog, kSharpnessList, sharpness, sharpness.size());
    EnableWindow(GetDlgItem(dialog, kHeadShading), HeadShadingAvailable(s) ? TRUE : FALSE);
    ShowDetail(dialog, d);
    ShowSerial(dialog, d);
}

// The values the dialog edits, from one record into another.
void CopyDetailValues(std::uint8_t* to, const std::uint8_t* from) {
    for (std::size_t at = dm::kColourBalance; at < dm::kColourBalance + 16; at += 4) Set32(to, at, U32(from, at));
    for (std::size_t at : {dm::kColourAdjustA, dm::kColourAdjustB, dm::kHalftoneMode, dm::kGammaIndex,
                           dm::kColourAdjustC, dm::kColourSwitchC})
        Set32(to, at, U32(from, at));
    Set32(to, dm::kColourFlags, (U32(to, dm::kColourFlags) & ~6u) | (U32(from, dm::kColourFlags) & 6u));
}

// Every edit goes into d.copy only. The working record changes only in OpenColourDetail after OK.
void OnDetailCommand(HWND dialog, DetailData& d, int id, int code) {
    std::uint8_t* c = d.copy.data();
    if (id >= kBalanceField && id < kBalanceField + 4) {
        if (code == EN_CHANGE) OnBalanceEdited(dialog, d, id - kBalanceField);
        // On leaving a field, the stored value is shown again, replacing any text that was not
        // taken.
        if (code == EN_KILLFOCUS) ShowBalance(dialog, d, id - kBalanceField);
        return;
    }
    switch (id) {
    case kGammaField:
    case kContrastField:
        if (code == EN_CHANGE) OnAdjustmentEdited(dialog, d, id == kGammaField);
        if (code == EN_KILLFOCUS) ShowAdjustment(dialog, d, id == kGammaField);
        break;
    case kGammaCurveList:
        if (code == CBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
            if (sel >= 0) Set32(c, dm::kGammaIndex, static_cast<DWORD>(sel + 1));
            SampleFollows(d);
        }
        break;
    case kSharpnessList:
        if (code == CBN_SELCHANGE) {
            LRESULT sel = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
            if (sel >= 0) Set32(c, dm::kColourAdjustC, static_cast<DWORD>(sel));
            SampleFollows(d);
        }
        break;
    case kDither:
    case kDiffusion:
        if (code == BN_CLICKED) Set32(c, dm::kHalftoneMode, id == kDither ? 1 : 3);
        break;
    case kSaturation:
        if (code == BN_CLICKED) {
            const bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
            // The warning is shown when saturation is turned on while bit 0 of the copy's colour
            // flags is set. The switch is stored either way.
            if (on && (U32(c, dm::kColourFlags) & 1)) ShowDifMessage(dialog, kReceiptColourIsOn, nullptr);
            Set32(c, dm::kColourSwitchC, on ? 1 : 0);
            SampleFollows(d);
        }
        break;
    case kFixedDuty:
        if (code == BN_CLICKED) {
            bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
            // Answering no to the question unchecks the box again, and the bit is cleared.
            if (on && ShowDifMessage(dialog, kFixedDutyQuestion, nullptr) == IDNO) {
                CheckDlgButton(dialog, id, BST_UNCHECKED);
                on = false;
            }
            Set32(c, dm::kColourFlags, on ? (U32(c, dm::kColourFlags) | 2) : (U32(c, dm::kColourFlags) & ~2u));
        }
        break;
    case kHeadShading:
        if (code == BN_CLICKED) {
            const bool on = IsDlgButtonChecked(dialog, id) == BST_CHECKED;
            Set32(c, dm::kColourFlags, on ? (U32(c, dm::kColourFlags) | 4) : (U32(c, dm::kColourFlags) & ~4u));
            ShowSerial(dialog, d);
        }
        break;
    case kDetailDefaults:
        // Only the values this dialog edits take their defaults, through CopyDetailValues, so the
        // receipt switch stays as it is.
        if (code == BN_CLICKED) {
            Record defaults{};
            MakeDefaultDevMode(defaults.data());
            CopyDetailValues(c, defaults.data());
            ShowDetail(dialog, d);
            ShowSerial(dialog, d);
            SampleFollows(d);
        }
        break;
    case kDetailOk:
    case IDOK:
        // Only closes the dialog; OpenColourDetail carries the values over once the box returns
        // IDOK.
        if (code == BN_CLICKED) EndDialog(dialog, IDOK);
        break;
    case kDetailCancel:
    case IDCANCEL:
        if (code == BN_CLICKED) EndDialog(dialog, IDCANCEL);
        break;
    case kDetailHelp:
        if (code == BN_CLICKED) OpenHelpTopic(dialog, d.session->callerPrinter, u"::/HCS_DSD_INFO.html");
        break;
    default: break;
    }
}

// The balance bars in their inks.
COLORREF BarColour(int index) {
    switch (index) {
    case 0: return RGB(0, 174, 239);
    case 1: return RGB(236, 0, 140);
    case 2: return RGB(255, 221, 0);
    default: return RGB(0, 0, 0);
    }
}

void OpenColourDetail(HWND page, SheetSession& s) {
    DetailData d;
    d.session = &s;
    d.page = page;
    d.copy = s.working;
    // The page's sample draws from the dialog's copy for as long as the modal loop runs, and goes
    // back to the working record afterwards.
    tPage.previewRecord = &d.copy;
    INT_PTR answer = DialogBoxParamW(s.module, MAKEINTRESOURCEW(kColourDetailDialog), page, ColourDetailProc,
                                     reinterpret_cast<LPARAM>(&d));
    tPage.previewRecord = nullptr;
    if (answer == IDOK) {
        Record before = s.working;
        CopyDetailValues(s.working.data(), d.copy.data());
        // Only a real change to the flags, the balance or any of the six detail fields moves the
        // page off its favourite; OK with nothing changed keeps it. Cancel discards the copy.
        if (std::memcmp(before.data() + dm::kColourFlags, s.working.data() + dm::kColourFlags, 4) != 0 ||
            std::memcmp(before.data() + dm::kColourBalance, s.working.data() + dm::kColourBalance, 16) != 0 ||
            [&] {
                for (std::size_t at : {dm::kColourAdjustA, dm::kColourAdjustB, dm::kHalftoneMode, dm::kGammaIndex,
                                       dm::kColourAdjustC, dm::kColourSwitchC})
                    if (U32(before.data(), at) != U32(s.working.data(), at)) return true;
                return false;
            }())
            LeaveFavourite(page, s);
    }
    RedrawSample(page);
}

// ---- receipt colour dialog (395) ----

// Controls of the receipt colour dialog.
enum : int {
    kReceiptOn = 1290,
    kReceiptList = 1336,
    kReceiptSquare = 1339,
    kReceiptOk = 1337,
    kReceiptCancel = 1338,
};
constexpr int kReceiptColourDialog = 395;
constexpr WORD kReceiptTitle = 4443;
constexpr WORD kFixedLimitsOn = 5332;
constexpr WORD kFixedLimitsOff = 5333;
constexpr WORD kFixedLimitsChosen = 4035;
constexpr std::size_t kEntryBytes = 8;  // flags, original R G B, printed R G B, entry number
constexpr std::size_t kNameBytes = 72;  // entry number, spare, 35 UTF-16 units

// The receipt colour dialog's state. colourFlags carries only bit 0 back to the page, and rowEntry
// maps each list row to its 8-byte entry.
struct ReceiptData {
    SheetSession* session = nullptr;
    DWORD colourFlags = 0;           // bit 0 written back on OK
    std::vector<BYTE> entries;       // APGD_RECEIPTCOL as read
    bool entriesExisted = false;
    std::vector<BYTE> names;         // APGD_RECEIPTCOLMSG as read
    std::vector<std::size_t> rowEntry; // the entry each list row shows
};

ReceiptData* ReceiptOf(HWND dialog) { return reinterpret_cast<ReceiptData*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// A binary printer data value; `existed` tells whether the printer holds it at all.
std::vector<BYTE> ReadBinaryData(HANDLE printer, LPCWSTR name, bool* existed) {
    DWORD type = 0, needed = 0;
    const DWORD sized = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
    if (existed) *existed = (sized == ERROR_MORE_DATA || sized == ERROR_SUCCESS) && needed > 0;
    if (needed == 0 || needed > (1u << 20)) return {};
    std::vector<BYTE> data(needed, 0);
    if (GetPrinterDataW(printer, name, &type, data.data(), needed, &needed) != ERROR_SUCCESS) {
        if (existed) *existed = false;
        return {};
    }
    data.resize(needed);
    return data;
}

// Example: bytes 255, 0, 10 give "R:255 G:0 B:10". Each ASCII character is widened to one UTF-16
// unit.
std::u16string RgbText(const BYTE* rgb) {
    char text[48];
    std::snprintf(text, sizeof text, "R:%d G:%d B:%d", rgb[0], rgb[1], rgb[2]);
    return std::u16string(text, text + std::strlen(text));
}

// The name record at entry position `index` when it belongs to that entry.
std::u16string EntryName(const ReceiptData& d, std::size_t index) {
    const std::size_t at = index * kNameBytes;
    if (at + kNameBytes > d.names.size() || d.names[at] != d.entries[index * kEntryBytes + 7]) return {};
    std::u16string name;
    for (std::size_t i = at + 2; i + 1 < at + kNameBytes; i += 2) {
        const char16_t c = static_cast<char16_t>(d.names[i] | d.names[i + 1] << 8);
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

// All existing columns are deleted first, by deleting column 0 until that fails, so a repeated
// call does not add a second set. Widths are scaled to the screen's DPI, with 96 used when no
// screen DC is available.
void SetReceiptColumns(HWND list) {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
    }
    struct Column {
        std::u16string text;
        int width;
    };
    const Column columns[] = {{u"", 30},
                              {u"No.", 35},
                              {DifText(5328), 100},
                              {DifText(5330), 100},
                              {DifText(5331), 100},
                              {DifText(5329), 100}};
    int index = 0;
    for (const Column& c : columns) {
        std::u16string text = c.text;
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = ScaleForDpi(c.width, dpi);
        column.pszText = text.data();
        column.iSubItem = index;
        ListView_InsertColumn(list, index, &column);
        ++index;
    }
}

// One row per registered entry (byte 0 not zero), checked when its flag 0x01 is set.
void FillReceiptList(HWND dialog, ReceiptData& d) {
    HWND list = GetDlgItem(dialog, kReceiptList);
    ListView_DeleteAllItems(list);
    d.rowEntry.clear();
    for (std::size_t i = 0; (i + 1) * kEntryBytes <= d.entries.size(); ++i) {
        const BYTE* e = d.entries.data() + i * kEntryBytes;
        if (e[0] == 0) continue;
        const int row = static_cast<int>(d.rowEntry.size());
        std::u16string cells[6] = {u"",
                                   [&] {
                                       const std::string n = std::to_string(row + 1);
                                       return std::u16string(n.begin(), n.end());
                                   }(),
                                   RgbText(e + 1),
                                   RgbText(e + 4),
                                   DifText((e[0] & 0x02) ? kFixedLimitsOn : kFixedLimitsOff),
                                   EntryName(d, i)};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = cells[0].data();
        ListView_InsertItem(list, &item);
        for (int c = 1; c < 6; ++c) ListView_SetItemText(list, row, c, cells[c].data());
        ListView_SetCheckState(list, row, (e[0] & 0x01) ? TRUE : FALSE);
        d.rowEntry.push_back(i);
    }
}

// With the switch on the list is filled, but it and the colour square are enabled only for
// administrators. The access check runs only while the switch is on.
void ShowReceiptState(HWND dialog, ReceiptData& d) {
    const bool on = IsDlgButtonChecked(dialog, kReceiptOn) == BST_CHECKED;
    const bool admin = on && CheckAdminAccess(dialog, d.session->printerName.c_str(), false);
    if (on) {
        FillReceiptList(dialog, d);
    } else {
        ListView_DeleteAllItems(GetDlgItem(dialog, kReceiptList));
        d.rowEntry.clear();
    }
    EnableWindow(GetDlgItem(dialog, kReceiptList), admin ? TRUE : FALSE);
    EnableWindow(GetDlgItem(dialog, kReceiptSquare), admin ? TRUE : FALSE);
    InvalidateRect(GetDlgItem(dialog, kReceiptSquare), nullptr, FALSE);
}

void InitReceipt(HWND dialog, ReceiptData& d) {
    SheetSession& s = *d.session;
    ScaleDialog(dialog, res::kDialog395Layout);
    const std::u16string title = DifText(kReceiptTitle);
    if (!title.empty()) SetWindowTextW(dialog, title.c_str());
    d.entries = ReadBinaryData(s.ownPrinter, u"APGD_RECEIPTCOL", &d.entriesExisted);
    d.names = ReadBinaryData(s.ownPrinter, u"APGD_RECEIPTCOLMSG", nullptr);
    HWND list = GetDlgItem(dialog, kReceiptList);
    const DWORD extra = LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extra, extra);
    SetReceiptColumns(list);
    // The check box starts from bit 0 of the page's colour flags.
    CheckDlgButton(dialog, kReceiptOn, (d.colourFlags & 1) ? BST_CHECKED : BST_UNCHECKED);
    ShowReceiptState(dialog, d);
}

// Stores the entries through a handle that may change the printer's data (administrators only;
// for anyone else the entries stay as they were).
void StoreEntries(const ReceiptData& d) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(d.session->printerName.c_str(), &printer, &all)) return;
    SetPrinterDataW(printer, u"APGD_RECEIPTCOL", REG_BINARY, const_cast<BYTE*>(d.entries.data()),
                    static_cast<DWORD>(d.entries.size()));
    ClosePrinter(printer);
}

// First pass: registered entries get bit 0x10 when the switch is on, or lose their upper four bits
// when it is off, and any non-empty data is stored. With the switch on, each row's check then sets
// 0x11 or clears 0x01, and the data is stored again only if the value existed before.
void OnReceiptOk(HWND dialog, ReceiptData& d) {
    const bool on = IsDlgButtonChecked(dialog, kReceiptOn) == BST_CHECKED;
    // Only registered entries are marked: a zero byte 0 (the empty list's marker) stays zero.
    for (std::size_t at = 0; at + kEntryBytes <= d.entries.size(); at += kEntryBytes) {
        if (d.entries[at] == 0) continue;
        d.entries[at] = static_cast<BYTE>(on ? (d.entries[at] | 0x10) : (d.entries[at] & 0x0F));
    }
    if (!d.entries.empty()) StoreEntries(d);
    if (!on) {
        ListView_DeleteAllItems(GetDlgItem(dialog, kReceiptList));
        d.colourFlags &= ~1u;
        EndDialog(dialog, IDOK);
        return;
    }
    HWND list = GetDlgItem(dialog, kReceiptList);
    for (std::size_t row = 0; row < d.rowEntry.size(); ++row) {
        BYTE& flags = d.entries[d.rowEntry[row] * kEntryBytes];
        if (ListView_GetCheckState(list, static_cast<int>(row)))
            flags = static_cast<BYTE>(flags | 0x11);
        else
            flags = static_cast<BYTE>(flags & ~0x01);
    }
    if (d.entriesExisted) StoreEntries(d);
    d.colourFlags |= 1u;
    // The fixed-limits column is read back as the list shows it, two characters at most.
    const std::u16string fixedOn = DifText(kFixedLimitsOn);
    for (std::size_t row = 0; row < d.rowEntry.size(); ++row) {
        if (!ListView_GetCheckState(list, static_cast<int>(row))) continue;
        char16_t shown[3] = {};
        // Reading with a 3-unit buffer copies at most two characters and a zero, and that cut text
        // is what gets compared.
        ListView_GetItemText(list, static_cast<int>(row), 4, shown, 3);
        if (!fixedOn.empty() && fixedOn == shown) {
            ShowDifMessage(dialog, kFixedLimitsChosen, nullptr);
            break;
        }
    }
    EndDialog(dialog, IDOK);
}

// The printed colour of the selected row, or the button face without a selection.
void DrawReceiptSquare(HWND dialog, ReceiptData& d, const DRAWITEMSTRUCT& item) {
    const int row = ListView_GetNextItem(GetDlgItem(dialog, kReceiptList), -1, LVNI_SELECTED);
    COLORREF colour = GetSysColor(COLOR_BTNFACE);
    if (row >= 0 && static_cast<std::size_t>(row) < d.rowEntry.size()) {
        const BYTE* e = d.entries.data() + d.rowEntry[static_cast<std::size_t>(row)] * kEntryBytes;
        colour = RGB(e[4], e[5], e[6]);
    }
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
}

INT_PTR ReceiptColourProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (auto* d = reinterpret_cast<ReceiptData*>(lParam)) InitReceipt(dialog, *d);
            return TRUE;
        case WM_COMMAND: {
            ReceiptData* d = ReceiptOf(dialog);
            // Only button clicks are acted on; every other command is swallowed.
            if (d == nullptr || HIWORD(wParam) != BN_CLICKED) return TRUE;
            switch (LOWORD(wParam)) {
            case kReceiptOn: ShowReceiptState(dialog, *d); break;
            case kReceiptOk:
            case IDOK: OnReceiptOk(dialog, *d); break;
            case kReceiptCancel:
            case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
            default: break;
            }
            return TRUE;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Any change or click in the list repaints the square, so it follows the selection.
            if (header != nullptr && header->idFrom == kReceiptList &&
                (header->code == LVN_ITEMCHANGED || header->code == NM_CLICK))
                InvalidateRect(GetDlgItem(dialog, kReceiptSquare), nullptr, FALSE);
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            ReceiptData* d = ReceiptOf(dialog);
            if (item != nullptr && d != nullptr && item->CtlID == kReceiptSquare) DrawReceiptSquare(dialog, *d, *item);
            return TRUE;
        }
        case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

// The dialog starts from the page's colour flags. After OK, only bit 0 is taken back, and the page
// leaves its favourite only if that bit actually changed.
void OpenReceiptColour(HWND page, SheetSession& s) {
    ReceiptData d;
    d.session = &s;
    d.colourFlags = U32(s.working.data(), dm::kColourFlags);
    if (DialogBoxParamW(s.module, MAKEINTRESOURCEW(kReceiptColourDialog), page, ReceiptColourProc,
                        reinterpret_cast<LPARAM>(&d)) != IDOK)
        return;
    const DWORD before = U32(s.working.data(), dm::kColourFlags);
    const DWORD after = (before & ~1u) | (d.colourFlags & 1u);
    if (after == before) return;
    Set32(s.working.data(), dm::kColourFlags, after);
    LeaveFavourite(page, s);
}

// ---- page creation and notifications ----

void CreatePage(HWND page, SheetSession& s) {
    // The page starts from fresh state. Without the colour library or its MCC4Preview entry the
    // page stays not ready: its lists stay empty and its controls are ignored.
    tPage = ColourPageState{};
    tPage.page = page;
    tPage.copy = s.working;
    ScalePage(page, res::kDialog109Layout);
    SetLayoutIcons(page, res::kDialog109Layout);
    SetDifTexts(page, res::kDialog109Texts);
    if (s.colourLibrary == nullptr) return;
    tPage.preview = reinterpret_cast<PFN_MCC4Preview>(GetProcAddress(s.colourLibrary, "MCC4Preview"));
    if (tPage.preview == nullptr) return;
    // The set of modes is chosen once, from the colour mode at creation. Every second-set entry
    // keeps mode 7, so choosing from the list never switches sets.
    const bool second = I32(s.working.data(), dm::kColourMode) == 7;
    std::vector<std::u16string> names = ListNames(s.dif, second ? &DifmGetColorMophingMcc3Inf : &DifmGetColorMophingInf);
    if (second) {
        tPage.modes.assign(std::begin(kSecondColourModes), std::end(kSecondColourModes));
    } else {
        tPage.modes.assign(std::begin(kColourModes), std::end(kColourModes));
    }
    FillList(page, kColourModeList, names, tPage.modes.size());
    std::vector<std::u16string> qualities = ListNames(s.dif, &DifmGetResolutionInf);
    // Exactly two quality rows are added, one for each entry of kQualities, whatever the file
    // lists.
    FillList(page, kQualityList, qualities, std::size(kQualities));
    tPage.ready = true;
    ShowControls(page, s);
}

LONG_PTR OnNotify(HWND page, SheetSession& s, const NMHDR& header) {
    switch (header.code) {
    case PSN_SETACTIVE:
        // The copy is taken again each time the page is shown, so CompareWithCopy measures only
        // the edits made since the page became active.
        tPage.copy = s.working;
        if (tPage.ready) ShowControls(page, s);
        RedrawSample(page);
        if (HWND paper = GetDlgItem(page, kPaperPicture)) InvalidateRect(paper, nullptr, FALSE);
        return 0;
    case PSN_APPLY: {
        LONG_PTR answer = ApplyPageWithOverlayCheck(page, s);
        // The copy is renewed only when FormOverlayAllowsApply accepts the working record;
        // otherwise comparisons keep using the earlier state.
        if (FormOverlayAllowsApply(s.working.data())) tPage.copy = s.working;
        return answer;
    }
    case PSN_HELP: OpenHelpTopic(page, s.callerPrinter, u"::/HCS_INFO.html"); return 0;
    default: return 0;
    }
}

void OnCommand(HWND page, SheetSession& s, int id, int code) {
    if (!tPage.ready) return;
    switch (id) {
    case kColourModeList:
        if (code == CBN_SELCHANGE) OnColourMode(page, s);
        return;
    case kQualityList:
        if (code == CBN_SELCHANGE) OnQuality(page, s);
        return;
    case kTintCheck:
        if (code == BN_CLICKED) OnTintCheck(page, s);
        return;
    case kDetailButton:
        if (code == BN_CLICKED) OpenColourDetail(page, s);
        return;
    case kReceiptButton:
        if (code == BN_CLICKED) OpenReceiptColour(page, s);
        return;
    case kRestoreButton:
        if (code == BN_CLICKED) RestoreDefaults(page, s);
        return;
    default: break;
    }
    // Tint radios have no case of their own in the switch and land here; a click on one stores
    // that radio's option.
    for (const auto& c : kTintChoices)
        if (id == c.control && code == BN_CLICKED) OnTintChoice(page, s, c.option);
}

} // namespace

INT_PTR ColourDetailProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (auto* d = reinterpret_cast<DetailData*>(lParam)) InitDetail(dialog, *d);
            return TRUE;
        }
        case WM_COMMAND:
            if (DetailData* d = DetailOf(dialog)) OnDetailCommand(dialog, *d, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_HSCROLL: {
            DetailData* d = DetailOf(dialog);
            if (d == nullptr) return TRUE;
            HWND from = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(from);
            // Balance bars send their code and a 16-bit thumb position, while the trackbars'
            // position is read from the slider itself.
            if (id >= kBalanceBar && id < kBalanceBar + 4)
                OnBalanceBar(dialog, *d, id - kBalanceBar, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
            else if (id == kGammaSlider || id == kContrastSlider)
                OnSlider(dialog, *d, id == kGammaSlider);
            return TRUE;
        }
        case WM_VSCROLL: {
            // A spinner wrote its buddy's text; the field's change notice took the value.
            return TRUE;
        }
        case WM_CTLCOLORSCROLLBAR: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
            if (id < kBalanceBar || id >= kBalanceBar + 4) return FALSE;
            // One brush per bar and per thread, created on first use and then kept. Controls other
            // than the four bars get FALSE for the default colouring.
            static thread_local HBRUSH brushes[4] = {};
            HBRUSH& brush = brushes[id - kBalanceBar];
            if (brush == nullptr) brush = CreateSolidBrush(BarColour(id - kBalanceBar));
            return reinterpret_cast<INT_PTR>(brush);
        }
        case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

INT_PTR ColourPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    // The page works only inside a sheet session; with none, every message goes to default
    // handling.
    SheetSession* s = CurrentSession();
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: CreatePage(page, *s); return TRUE;
        case WM_COMMAND: OnCommand(page, *s, LOWORD(wParam), HIWORD(wParam)); return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr) return FALSE;
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, *s, *header));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item == nullptr) return FALSE;
            if (item->CtlID == kPaperPicture) DrawPaperPicture(s->resourceLibrary, page, s->working.data(), kPreviewColour);
            if (item->CtlID == kSamplePicture)
                DrawSample(*s, tPage.previewRecord ? *tPage.previewRecord : s->working, item->hDC, item->rcItem);
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(page, message, wParam, lParam, res::kDialog109Help) ? TRUE : FALSE;
        case WM_DESTROY:
            FreeLayoutIcons(page, res::kDialog109Layout);
            // The state is cleared when the window is destroyed. Returning FALSE leaves the rest
            // of the destruction to the default handling.
            tPage = ColourPageState{};
            return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace vkr57ui
