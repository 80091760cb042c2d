// The layout page of the printing preferences (shown when the printer data ask for it): the page
// order and the adjustment level, with the paper picture and the arrangement picture. Pages per
// sheet, page borders and switching the level off are not offered: their controls stay hidden.
#include "common/bytes.h"
#include "common/devmode.h"
#include "pages.h"
#include "platform/commctrl.h"
#include "platform/compstui.h"
#include "platform/prsht.h"
#include "platform/spooler.h"
#include "platform/winuser.h"
#include "preview_pictures.h"
#include "VKR57UI_dialogs.h"

#include <cstring>
#include <string>
#include <vector>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;

// Controls of template 332.
enum : int {
    // Normal and reverse order are radio buttons that OnOrder writes as page order 0 and 1, and
    // ShowControls checks neither when the record holds another value.
    kNormalOrder = 1158,
    kReverseOrder = 1159,
    kLevelSlider = 1225,
    kLevelText = 1283,
    kLevelOnLow = 1244,
    kLevelOnHigh = 1245,
    kLevelOffLow = 1246,
    kLevelOffHigh = 1247,
    kPaperPicture = 1299,
    kArrangement = 1150,
    kRestore = 1148,
    kFavouriteLabel = 1163,
};
// These controls are hidden and disabled once in CreatePage, and no other code in this page shows
// them again.
constexpr int kHiddenControls[] = {1262, 1160, 1301, 1302, 1198, 1224};
constexpr DWORD kRawOnly = 0x1000; // printer attribute: the printer takes raw data only
// The top bit of the adjustment level marks the level as off; the remaining bits still select a
// slider position, so the step is kept while the level is off.
constexpr DWORD kLevelOff = 0x80000000u;
constexpr WORD kCurrentSettingsText = 4714;
constexpr WORD kLevelSeparator = 4957;
// Slider positions 0..3 and the level each sets, with the text of that level.
constexpr DWORD kLevels[] = {30, 20, 10, 0};
// Indexed by slider position, in step with kLevels, so position 0 (level 30) shows text 4971.
constexpr WORD kLevelTexts[] = {4971, 4970, 4969, 4968};

// Both helpers read or write a little-endian 32-bit value at a byte offset into a record.
DWORD U32(const std::uint8_t* p, std::size_t at) { return LoadLE32(p + at); }
void Set32(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE32(p + at, v); }

// The page's copies of the settings it shows.
struct LayoutRecord {
    DWORD pagesPerSheet = 1;
    DWORD nupBorderOn = 0;
    DWORD pageOrder = 0;
    DWORD halftoneMode = 0;
    DWORD planeCount = 0;
    DWORD adjustLevel = 0;
    DWORD overlayMode = 0;
    std::u16string formFilePath;
};

// The page state is per thread and is reset both when the page is created and when it is
// destroyed.
struct LayoutPageState {
    LayoutRecord record;
    bool rawOnly = false;
};
thread_local LayoutPageState tLayout;

// The first call only asks for the size; a size smaller than PRINTER_INFO_2W (including zero when
// the call fails) counts as not raw-only. The memcpy reads the structure without relying on the
// buffer's alignment.
bool PrinterTakesRawOnly(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return false;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
    PRINTER_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    return (info.Attributes & kRawOnly) != 0;
}

// Reloads the page's copies from the shared working record. It runs on creation, on each
// activation and after restoring defaults, so the controls always follow the working record.
void ReadRecord(SheetSession& s) {
    const std::uint8_t* r = s.working.data();
    LayoutRecord& l = tLayout.record;
    l.pagesPerSheet = U32(r, dm::kPagesPerSheet);
    l.nupBorderOn = U32(r, dm::kNupBorderOn);
    l.pageOrder = U32(r, dm::kPageOrder);
    l.halftoneMode = U32(r, dm::kHalftoneMode);
    l.planeCount = U32(r, dm::kPlaneCount);
    l.adjustLevel = U32(r, dm::kAdjustLevel);
    l.overlayMode = U32(r, dm::kOverlayMode);
    l.formFilePath.clear();
    // The form file path is at most 260 UTF-16 units and stops at the first zero unit.
    for (std::size_t i = 0; i < 260; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(r + dm::kFormFilePath + 2 * i));
        if (c == 0) break;
        l.formFilePath.push_back(c);
    }
    // The caller's printer handle is preferred; the page's own handle is used only when the caller
    // gave none.
    tLayout.rawOnly = PrinterTakesRawOnly(s.callerPrinter != nullptr ? s.callerPrinter : s.ownPrinter);
}

// The slider position of a level: the step at or below it.
int PositionOf(DWORD level) {
    for (int i = 0; i < 4; ++i)
        if (level >= kLevels[i]) return i;
    return 3;
}

void ShowLevelText(HWND page, int position) {
    std::u16string text = DifText(kLevelSeparator) + DifText(kLevelTexts[position]);
    SetDlgItemTextW(page, kLevelText, text.c_str());
}

void ShowControls(HWND page, SheetSession& s) {
    const LayoutRecord& l = tLayout.record;
    CheckDlgButton(page, kNormalOrder, l.pageOrder == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kReverseOrder, l.pageOrder == 1 ? BST_CHECKED : BST_UNCHECKED);
    // Page order can be chosen only when the printer accepts more than raw data and one page is
    // printed per sheet.
    const bool ordersOffered = !tLayout.rawOnly && l.pagesPerSheet == 1;
    for (int id : {kNormalOrder, kReverseOrder}) EnableWindow(GetDlgItem(page, id), ordersOffered ? TRUE : FALSE);
    const bool levelOn = (l.adjustLevel & kLevelOff) == 0;
    const int position = PositionOf(l.adjustLevel & ~kLevelOff);
    SendDlgItemMessageW(page, kLevelSlider, TBM_SETPOS, TRUE, position);
    ShowLevelText(page, position);
    for (int id : {kLevelSlider, kLevelText}) EnableWindow(GetDlgItem(page, id), levelOn ? TRUE : FALSE);
    for (int id : {kLevelOnLow, kLevelOnHigh}) ShowWindow(GetDlgItem(page, id), levelOn ? SW_SHOW : SW_HIDE);
    for (int id : {kLevelOffLow, kLevelOffHigh}) ShowWindow(GetDlgItem(page, id), levelOn ? SW_HIDE : SW_SHOW);
    ShowFavouriteName(page, kFavouriteLabel, s.working.data());
    // Invalidating the owner-drawn pictures makes WM_DRAWITEM draw them again from the updated
    // record.
    for (int id : {kPaperPicture, kArrangement})
        if (HWND picture = GetDlgItem(page, id)) InvalidateRect(picture, nullptr, FALSE);
}

// PSM_CHANGED tells the property sheet that this page has unsaved changes.
void TellSheetChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

void OnSlider(HWND page, SheetSession& s) {
    // While the level is off, slider moves change nothing.
    if (tLayout.record.adjustLevel & kLevelOff) return;
    LRESULT position = SendDlgItemMessageW(page, kLevelSlider, TBM_GETPOS, 0, 0);
    // The range check keeps the position a valid index into kLevels.
    if (position < 0 || position > 3) return;
    const DWORD level = kLevels[position];
    // Selecting the step already set sends no change notice to the sheet.
    if (level == tLayout.record.adjustLevel) return;
    tLayout.record.adjustLevel = level;
    Set32(s.working.data(), dm::kAdjustLevel, level);
    ShowLevelText(page, static_cast<int>(position));
    TellSheetChanged(page);
}

void OnOrder(HWND page, SheetSession& s, DWORD order) {
    tLayout.record.pageOrder = order;
    Set32(s.working.data(), dm::kPageOrder, order);
    CheckDlgButton(page, kNormalOrder, order == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kReverseOrder, order == 1 ? BST_CHECKED : BST_UNCHECKED);
    TellSheetChanged(page);
}

// Only five fields are taken from a freshly built default record; plane count, overlay mode and
// the form file path stay as they are.
void RestoreDefaults(HWND page, SheetSession& s) {
    Record defaults{};
    MakeDefaultDevMode(defaults.data());
    std::uint8_t* w = s.working.data();
    for (std::size_t at : {dm::kPagesPerSheet, dm::kNupBorderOn, dm::kPageOrder, dm::kHalftoneMode, dm::kAdjustLevel})
        Set32(w, at, U32(defaults.data(), at));
    std::u16string name = DifText(kCurrentSettingsText);
    // The favourite name field is cleared as 128 bytes (64 UTF-16 units), and at most 63 units are
    // written, so the last unit stays a zero terminator.
    std::memset(w + dm::kFavouriteName, 0, 128);
    for (std::size_t i = 0; i < name.size() && i < 63; ++i) StoreLE16(w + dm::kFavouriteName + 2 * i, name[i]);
    Set32(w, dm::kFavouriteIndex, 0);
    ReadRecord(s);
    ShowControls(page, s);
    TellSheetChanged(page);
}

// The state is reset before reading, so nothing is carried over from an earlier page.
void CreatePage(HWND page, SheetSession& s) {
    tLayout = LayoutPageState{};
    ScalePage(page, res::kDialog332Layout);
    SetLayoutIcons(page, res::kDialog332Layout);
    SetDifTexts(page, res::kDialog332Texts);
    for (int id : kHiddenControls) {
        HWND control = GetDlgItem(page, id);
        ShowWindow(control, SW_HIDE);
        EnableWindow(control, FALSE);
    }
    // The slider is given the four positions 0..3 of kLevels and moves one step per page key.
    SendDlgItemMessageW(page, kLevelSlider, TBM_SETRANGE, FALSE, MAKELONG(0, 3));
    SendDlgItemMessageW(page, kLevelSlider, TBM_SETPAGESIZE, 0, 1);
    ReadRecord(s);
    ShowControls(page, s);
}

LONG_PTR OnNotify(HWND page, SheetSession& s, const NMHDR& header) {
    switch (header.code) {
    // The page reads the working record again each time it becomes active, so it shows the values
    // as they stand at that moment.
    case PSN_SETACTIVE:
        ReadRecord(s);
        ShowControls(page, s);
        return 0;
    case PSN_APPLY: return ApplyPageWithOverlayCheck(page, s);
    case PSN_HELP: OpenHelpTopic(page, s.callerPrinter, u"::/HAS_INFO.html"); return 0;
    default: return 0;
    }
}

} // namespace

// Without a current session, every message is left unhandled.
INT_PTR LayoutPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: CreatePage(page, *s); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            // Only button clicks act; other notification codes are reported as handled.
            if (code != BN_CLICKED) return TRUE;
            if (id == kNormalOrder || id == kReverseOrder) OnOrder(page, *s, id == kNormalOrder ? 0 : 1);
            if (id == kRestore) RestoreDefaults(page, *s);
            return TRUE;
        }
        case WM_HSCROLL:
            // Only scroll messages from the level slider are acted on.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(page, kLevelSlider)) OnSlider(page, *s);
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr) return FALSE;
            // A dialog procedure returns notification results through DWLP_MSGRESULT, not through
            // its return value.
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, *s, *header));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item == nullptr) return FALSE;
            // The favourite name label is refreshed on every owner-draw message, whichever control
            // is drawn.
            ShowFavouriteName(page, kFavouriteLabel, s->working.data());
            if (item->CtlID == kPaperPicture)
                DrawPaperPicture(s->resourceLibrary, page, s->working.data(), kPreviewLayout);
            if (item->CtlID == kArrangement) {
                // The arrangement picture uses the page's copies of pages per sheet and the border
                // setting.
                LayoutPictureRecord picture{tLayout.record.pagesPerSheet, tLayout.record.nupBorderOn};
                DrawArrangementPicture(s->resourceLibrary, page, kArrangement, item->hDC, item->rcItem, picture,
                                       s->working.data());
            }
            return TRUE;
        }
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(page, message, wParam, lParam, res::kDialog332Help) ? TRUE : FALSE;
        case WM_DESTROY:
            FreeLayoutIcons(page, res::kDialog332Layout);
            tLayout = LayoutPageState{};
            return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace vkr57ui
