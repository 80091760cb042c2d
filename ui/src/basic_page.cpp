// The basic settings page of the printing preferences: favourite setting, paper, media, copies,
// orientation, turning by 180 degrees and keeping the orientation, with the paper and output
// pictures. It edits the session's working device mode and keeps a summary of its settings to
// tell whether the user departed from the favourite in force.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "favourites.h"
#include "pages.h"
#include "platform/commctrl.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/prsht.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "preview_pictures.h"
#include "settings_info.h"
#include "user_papers.h"
#include "VKR57UI_dialogs.h"
#include "about_box.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;

// Controls of template 107 (and the scaling controls the page handles when a template has them).
enum : int {
    kFavouritesList = 1292,
    kEditFavourites = 1295,
    kPaperList = 1102,
    kPaperDetails = 1101,
    kMediaList = 1108,
    kCopiesField = 1110,
    kCopiesSpinner = 1294,
    kPortrait = 1100,
    kLandscape = 1126,
    kRotate = 1124,
    kKeepOrientation = 1375,
    kPaperPicture = 1103,
    kOutputPicture = 1105,
    kFavouriteLabel = 1104,
    kSettingsInformation = 1293,
    kAboutBox = 1296,
    kRestoreDefaults = 1125,
    kShowFirst = 1290,
    kScalingCheck = 1109,
    kScaleField = 1107,
    kScaleSpinner = 1531,
};
// Hidden together in CreatePage when the printer's scaling value reads zero.
constexpr int kScalingControls[] = {kScalingCheck, kScaleField, kScaleSpinner, 1145, 1128};

constexpr WORD kCustomSize = static_cast<WORD>(paper::kCustomSizeId);
// ApplyTurnedLabelRule, ShowPageSettings and CreatePage treat this paper kind as forcing the
// 180-degree rotation on and disabling its check box.
constexpr DWORD kTurnedLabelKind = 132;
// Bits of the device mode's orientation lock. In ShowOrientation they override the stored
// orientation, with portrait tested first.
constexpr DWORD kLockPortrait = 0x2;
constexpr DWORD kLockLandscape = 0x4;
constexpr int kPreviewTarget = 2;

// ---- record access ----

DWORD U32(const std::uint8_t* p, std::size_t at) { return LoadLE32(p + at); }
WORD U16(const std::uint8_t* p, std::size_t at) { return LoadLE16(p + at); }
void Set32(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE32(p + at, v); }
// Callers pass 32-bit values, such as ids and widths, for 16-bit fields.
void Set16(std::uint8_t* p, std::size_t at, DWORD v) { StoreLE16(p + at, v); }

// Reads a UTF-16LE field of `bytes` bytes, stopping at the first zero unit or the end. A 128-byte
// field yields at most 64 characters, and an odd last byte is ignored.
std::u16string WideField(const std::uint8_t* p, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t c = static_cast<char16_t>(LoadLE16(p + at + i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// Zero-fills the whole field, then writes at most bytes/2 - 1 units, so a terminating zero always
// remains. A 128-byte field holds 63 characters, and longer text is cut.
void SetWideField(std::uint8_t* p, std::size_t at, std::size_t bytes, const std::u16string& text) {
    std::memset(p + at, 0, bytes);
    for (std::size_t i = 0; i < text.size() && 2 * i + 2 < bytes; ++i) StoreLE16(p + at + 2 * i, text[i]);
}

std::uint8_t* CurrentPaper(Record& r) { return r.data() + dm::kCurrentPaper; }
// Records are packed paper::kSize bytes apart; callers keep `index` below paperCount.
const std::uint8_t* PaperAt(const SheetSession& s, DWORD index) { return s.papers.data() + index * paper::kSize; }
// Media records are 180 bytes: the key at offset 0, the name at 4 (128 bytes) and the class at
// 132.
const std::uint8_t* MediaAt(const SheetSession& s, DWORD index) { return s.media.data() + index * 180; }

// The paper fields of a device mode from a paper record: id, size (kind-8 papers with their
// extension amounts), form name and the whole record.
void TakePaper(Record& r, const std::uint8_t* record) {
    // memmove lets `record` overlap the current paper. The size is taken from the copied record,
    // not from `record`.
    std::memmove(CurrentPaper(r), record, paper::kSize);
    const std::uint8_t* p = CurrentPaper(r);
    DWORD width = U32(p, paper::kWidth), length = U32(p, paper::kLength);
    // For kind 8 the reported size includes the extensions. With width 800, left 20 and right 30,
    // the width becomes 850; with length 1000 and extra 50, the length becomes 1050.
    if (U32(p, paper::kKind) == 8) {
        width += U32(p, paper::kLeftExtension) + U32(p, paper::kRightExtension);
        length += U32(p, paper::kExtraLength);
    }
    Set16(r.data(), dm::kPaperSize, U32(p, paper::kId));
    Set16(r.data(), dm::kPaperWidth, width);
    Set16(r.data(), dm::kPaperLength, length);
    // The name's 64 bytes are copied, then the unit at offset 62 is zeroed, so the form name stays
    // terminated even when the paper name fills it.
    std::memcpy(r.data() + dm::kFormName, p + paper::kName, 64);
    Set16(r.data(), dm::kFormName + 62, 0);
}

// Index of the first paper whose id equals `id` (16-bit compare); `count` when none.
DWORD PaperIndexById(const SheetSession& s, DWORD id) {
    // Only the low 16 bits are compared because the device mode stores the paper size in 16 bits,
    // which is the value callers look up.
    for (DWORD i = 0; i < s.paperCount; ++i)
        if (static_cast<WORD>(U32(PaperAt(s, i), paper::kId)) == static_cast<WORD>(id)) return i;
    return s.paperCount;
}

// Returns mediaCount when no key matches; callers then show the first entry.
DWORD MediaIndexByKey(const SheetSession& s, DWORD key) {
    for (DWORD i = 0; i < s.mediaCount; ++i)
        if (U32(MediaAt(s, i), 0) == key) return i;
    return s.mediaCount;
}

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }

// The sheet treats the page as modified, which enables its Apply button.
void TellSheetChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

// ---- summary ----

BasicSummary ReadSummary(const SheetSession& s) {
    const std::uint8_t* r = s.working.data();
    BasicSummary sum;
    sum.paperId = U16(r, dm::kPaperSize);
    sum.mediaIndex = static_cast<WORD>(MediaIndexByKey(s, U32(r, dm::kMediaId)));
    sum.scalingOn = static_cast<WORD>(U32(r, dm::kScalingOn));
    sum.scale = U16(r, dm::kScale);
    sum.copies = U16(r, dm::kCopies);
    sum.orientation = U16(r, dm::kOrientation);
    sum.rotate = U32(r, dm::kRotate180);
    sum.dormant = {U16(r, 728), U32(r, 732), U32(r, 736), U32(r, 740)};
    sum.paperIndex = PaperIndexById(s, U16(r, dm::kPaperSize));
    sum.orientationLock = U32(r, dm::kOrientationLock);
    return sum;
}

// paperIndex is left out, so only the paper id decides a paper match.
bool SameSettings(const BasicSummary& a, const BasicSummary& b) {
    return a.paperId == b.paperId && a.mediaIndex == b.mediaIndex && a.scalingOn == b.scalingOn &&
           a.scale == b.scale && a.copies == b.copies && a.orientation == b.orientation && a.rotate == b.rotate &&
           a.dormant == b.dormant && a.orientationLock == b.orientationLock;
}

void ShowFavouriteLabel(HWND page, const SheetSession& s) {
    ShowFavouriteName(page, kFavouriteLabel, s.working.data());
}

void SelectFavourite(HWND page, DWORD index) {
    SendDlgItemMessageW(page, kFavouritesList, CB_SETCURSEL, index, 0);
}

// After every change: the name of the favourite in force stays only while every setting of the
// page still equals the favourite's.
void CompareSummary(HWND page, SheetSession& s) {
    BasicPageState& b = s.basic;
    b.current = ReadSummary(s);
    if (b.current.copies != b.snapshot.copies) TellSheetChanged(page);
    if (SameSettings(b.current, b.snapshot)) {
        ShowFavouriteLabel(page, s);
        return;
    }
    // Once any setting departs, the working device mode takes the current-settings name and index
    // 0. The favourite's name does not come back if the settings later return to the snapshot,
    // because the working device mode no longer holds it.
    SetWideField(s.working.data(), dm::kFavouriteName, 128, DifText(kCurrentSettingsText));
    Set32(s.working.data(), dm::kFavouriteIndex, 0);
    ShowFavouriteLabel(page, s);
    SelectFavourite(page, 0);
    TellSheetChanged(page);
}

// The baseline for CompareSummary. It is retaken when the page is created, when it is activated
// and after a favourite is applied.
void TakeSnapshot(SheetSession& s) {
    s.basic.snapshot = ReadSummary(s);
    s.basic.current = s.basic.snapshot;
}

// ---- pictures ----

void RedrawPreview(HWND page, SheetSession& s) {
    DrawPagePreview(s.resourceLibrary, page, s.working.data(), kPreviewTarget);
}

// ---- paper ----

bool AdminAccess(const SheetSession& s) { return CheckAdminAccess(nullptr, s.printerName.c_str(), false); }

// Button 1101: offered to users with full access, for a paper that is edited in the per-user
// default (papers marked for refresh) or for the custom size in a document's settings, which
// then works on the saved custom paper.
void EvaluatePaperDetails(HWND page, SheetSession& s) {
    // Besides enabling the button, this may change the working device mode: in a document's
    // settings with the custom size, the current paper is replaced by the saved custom paper.
    const std::uint8_t* p = CurrentPaper(s.working);
    bool enable = false;
    if (AdminAccess(s)) {
        if (s.userDefault) {
            enable = U32(p, paper::kRefresh) != 0;
        } else if (static_cast<WORD>(U32(p, paper::kId)) == kCustomSize) {
            enable = true;
            auto& saved = SavedCustomPaper();
            // When the saved record does not yet hold the custom size, it is seeded from a preset
            // record. For example, a count of 12 copies record 11; a count out of range leaves it
            // untouched. The fresh flag is cleared either way.
            if (static_cast<WORD>(U32(saved.data(), paper::kId)) != kCustomSize) {
                // Entry number APUI_PAPERSUPCOUNT, counted from 1: the last preset record.
                DWORD last = ReadNumber(s.ownPrinter, value::kPaperSupCount);
                if (last >= 1 && last <= s.paperCount) std::memcpy(saved.data(), PaperAt(s, last - 1), paper::kSize);
                Set32(s.working.data(), dm::kCustomPaperFresh, 0);
            }
            if (static_cast<WORD>(U32(saved.data(), paper::kId)) == kCustomSize) TakePaper(s.working, saved.data());
        }
    }
    EnableWindow(Item(page, kPaperDetails), enable ? TRUE : FALSE);
}

void FillPaperList(HWND page, const SheetSession& s) {
    // Entries are added in record order, so a list index equals a record index. OnPaperSelected
    // and ListTipProc rely on this.
    HWND list = Item(page, kPaperList);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (DWORD i = 0; i < s.paperCount; ++i) {
        std::u16string name = WideField(PaperAt(s, i), paper::kName, paper::kNameBytes);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
}

// Selects the list entry of `currentPaper` (the first when none) and takes that record.
void SelectCurrentPaper(HWND page, SheetSession& s) {
    // A current paper missing from the list becomes the first record. Only the snapshot's
    // paperIndex follows; its paperId does not.
    DWORD index = PaperIndexById(s, U32(CurrentPaper(s.working), paper::kId));
    if (index >= s.paperCount) index = 0;
    SendDlgItemMessageW(page, kPaperList, CB_SETCURSEL, index, 0);
    TakePaper(s.working, PaperAt(s, index));
    s.basic.snapshot.paperIndex = index;
}

// Outside the per-user default, the custom-size entries of the list show the custom paper the
// user last worked with.
void ReplaceCustomEntries(SheetSession& s, const std::uint8_t* custom) {
    for (DWORD i = 0; i < s.paperCount; ++i) {
        std::uint8_t* entry = s.papers.data() + i * paper::kSize;
        if (static_cast<WORD>(U32(entry, paper::kId)) == kCustomSize) std::memmove(entry, custom, paper::kSize);
    }
}

// Outside the per-user default, the saved custom paper follows the current paper whenever their
// full 32-bit ids differ. For example, with A4 current and the custom size saved, the saved record
// becomes A4 and the fresh flag is cleared. Only a saved custom size then rewrites the list's
// custom entries.
void CustomPaperBookkeeping(SheetSession& s) {
    if (s.userDefault) return;
    std::uint8_t* current = CurrentPaper(s.working);
    if (static_cast<WORD>(U32(current, paper::kId)) == kCustomSize &&
        U16(s.working.data(), dm::kPaperSize) == kCustomSize)
        ReplaceCustomEntries(s, current);
    auto& saved = SavedCustomPaper();
    if (U32(saved.data(), paper::kId) != U32(current, paper::kId)) {
        std::memcpy(saved.data(), current, paper::kSize);
        Set32(s.working.data(), dm::kCustomPaperFresh, 0);
    }
    if (static_cast<WORD>(U32(saved.data(), paper::kId)) == kCustomSize) ReplaceCustomEntries(s, saved.data());
}

// Papers printed turned by 180 degrees force the rotation on; leaving them frees it again.
void ApplyTurnedLabelRule(HWND page, SheetSession& s, const std::uint8_t* newPaper) {
    // Must run before TakePaper: the else branch inspects the outgoing paper, and after TakePaper
    // it would see the new one. Moving between two ordinary papers leaves the rotation and its
    // button alone.
    if (U32(newPaper, paper::kKind) == kTurnedLabelKind) {
        if (IsDlgButtonChecked(page, kRotate) != BST_CHECKED) {
            Set32(s.working.data(), dm::kRotate180, 1);
            CheckDlgButton(page, kRotate, BST_CHECKED);
        }
        EnableWindow(Item(page, kRotate), FALSE);
    } else if (U32(CurrentPaper(s.working), paper::kKind) == kTurnedLabelKind) {
        Set32(s.working.data(), dm::kRotate180, 0);
        CheckDlgButton(page, kRotate, BST_UNCHECKED);
        EnableWindow(Item(page, kRotate), TRUE);
    }
}

void OnPaperSelected(HWND page, SheetSession& s) {
    LRESULT index = SendDlgItemMessageW(page, kPaperList, CB_GETCURSEL, 0, 0);
    // With no selection, CB_GETCURSEL gives CB_ERR (-1), and the call is ignored.
    if (index < 0 || static_cast<DWORD>(index) >= s.paperCount) return;
    const std::uint8_t* record = PaperAt(s, static_cast<DWORD>(index));
    ApplyTurnedLabelRule(page, s, record);
    TakePaper(s.working, record);
    // The snapshot follows the new paper, so a paper change alone keeps the favourite's name. A
    // rotation forced by ApplyTurnedLabelRule still drops it.
    s.basic.snapshot.paperId = U16(s.working.data(), dm::kPaperSize);
    s.basic.snapshot.paperIndex = static_cast<DWORD>(index);
    // Runs before CompareSummary because it may swap the saved custom paper into the working
    // device mode.
    EvaluatePaperDetails(page, s);
    CompareSummary(page, s);
    RedrawPreview(page, s);
}

// ---- media ----

void FillMediaList(HWND page, const SheetSession& s) {
    HWND list = Item(page, kMediaList);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (DWORD i = 0; i < s.mediaCount; ++i) {
        std::u16string name = WideField(MediaAt(s, i), 4, 128);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    DWORD index = MediaIndexByKey(s, U32(s.working.data(), dm::kMediaId));
    // An unmatched media key selects the first entry without changing the working device mode.
    SendMessageW(list, CB_SETCURSEL, index < s.mediaCount ? index : 0, 0);
}

void OnMediaSelected(HWND page, SheetSession& s) {
    LRESULT index = SendDlgItemMessageW(page, kMediaList, CB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<DWORD>(index) >= s.mediaCount) return;
    const std::uint8_t* record = MediaAt(s, static_cast<DWORD>(index));
    // The record's class and key go into the device mode. CompareSummary then sees the new media
    // index through the key.
    Set32(s.working.data(), dm::kMediaClass, U32(record, 132));
    Set32(s.working.data(), dm::kMediaId, U32(record, 0));
    CompareSummary(page, s);
}

// ---- copies ----

// A typed number below 1 or above the copy limit becomes 1 at once.
DWORD AcceptedCopies(DWORD typed, DWORD limit) { return (typed < 1 || typed > limit) ? 1 : typed; }

// The copies field written by the page: an edit tells its parent of every new text, also of the
// text the program sets, which is not a user's edit.
void WriteCopies(HWND page, SheetSession& s, DWORD copies) {
    // The flag makes OnCopiesEdited ignore the EN_CHANGE notifications caused by these two writes,
    // which would otherwise re-enter it.
    s.basic.settingCopies = true;
    WriteIntField(Item(page, kCopiesField), static_cast<int>(copies));
    // The spinner writes its buddy's text too when its position is set.
    SendDlgItemMessageW(page, kCopiesSpinner, UDM_SETPOS32, 0, static_cast<LPARAM>(copies));
    s.basic.settingCopies = false;
}

void OnCopiesEdited(HWND page, SheetSession& s) {
    if (s.basic.settingCopies) return;
    HWND field = Item(page, kCopiesField);
    DWORD typed = ReadIntField(field);
    if (typed == 0x7FFFFFFF) return; // an empty field is settled when the field is left
    DWORD copies = AcceptedCopies(typed, s.basic.copyLimit);
    if (copies != typed) WriteCopies(page, s, copies);
    Set16(s.working.data(), dm::kCopies, copies);
    CompareSummary(page, s);
}

// Runs when the field or the page is left. An empty field, read as 0x7FFFFFFF, becomes 1 here for
// any smaller copy limit.
void SettleCopies(HWND page, SheetSession& s) {
    HWND field = Item(page, kCopiesField);
    DWORD typed = ReadIntField(field);
    DWORD copies = (typed == 0 || typed > s.basic.copyLimit) ? 1 : typed;
    if (copies != typed) WriteCopies(page, s, copies);
    Set16(s.working.data(), dm::kCopies, copies);
}

// ---- orientation ----

void ShowOrientation(HWND page, const SheetSession& s) {
    // Orientation 1 is portrait and 2 is landscape. Lock bits change only what is shown, not the
    // working device mode.
    const std::uint8_t* r = s.working.data();
    bool portrait = static_cast<std::int16_t>(U16(r, dm::kOrientation)) == 1;
    DWORD lock = U32(r, dm::kOrientationLock);
    if (lock & kLockPortrait) portrait = true;
    else if (lock & kLockLandscape) portrait = false;
    CheckDlgButton(page, kPortrait, portrait ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kLandscape, portrait ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(page, kRotate, U32(r, dm::kRotate180) != 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kKeepOrientation, (lock & (kLockPortrait | kLockLandscape)) ? BST_CHECKED : BST_UNCHECKED);
}

void OnOrientation(HWND page, SheetSession& s, int which) {
    // 1 is portrait and 2 is landscape, matching ShowOrientation.
    Set16(s.working.data(), dm::kOrientation, which == kPortrait ? 1 : 2);
    CheckDlgButton(page, kPortrait, which == kPortrait ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, kLandscape, which == kPortrait ? BST_UNCHECKED : BST_CHECKED);
    // A kept orientation follows the orientation chosen.
    if (IsDlgButtonChecked(page, kKeepOrientation) == BST_CHECKED)
        Set32(s.working.data(), dm::kOrientationLock, which == kPortrait ? kLockPortrait : kLockLandscape);
    CompareSummary(page, s);
    RedrawPreview(page, s);
}

void OnRotate(HWND page, SheetSession& s) {
    Set32(s.working.data(), dm::kRotate180, IsDlgButtonChecked(page, kRotate) == BST_CHECKED ? 1 : 0);
    CompareSummary(page, s);
    RedrawPreview(page, s);
}

void OnKeepOrientation(HWND page, SheetSession& s) {
    // Only the two lock bits are cleared, so other bits of the field keep their values. A checked
    // box then sets the bit matching the stored orientation.
    DWORD lock = U32(s.working.data(), dm::kOrientationLock) & ~(kLockPortrait | kLockLandscape);
    if (IsDlgButtonChecked(page, kKeepOrientation) == BST_CHECKED)
        lock |= static_cast<std::int16_t>(U16(s.working.data(), dm::kOrientation)) == 1 ? kLockPortrait : kLockLandscape;
    Set32(s.working.data(), dm::kOrientationLock, lock);
    CompareSummary(page, s);
}

// ---- favourites ----

bool SlotInUse(const std::vector<std::uint8_t>& favourites, DWORD slot) { return FavouriteSlotInUse(favourites, slot); }

const std::uint8_t* SlotRecord(const std::vector<std::uint8_t>& favourites, DWORD slot) {
    return FavouriteRecord(favourites, slot);
}

void AddFavouriteEntry(HWND list, int index, const std::u16string& name, int image) {
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(name.c_str());
    item.iImage = image;
    item.iSelectedImage = image;
    SendMessageW(list, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The image list is made once per page and freed in DestroyPage. The ImageList_AddIcon call copies
// each icon, so the loaded icon can be destroyed right away.
void FillFavourites(HWND page, SheetSession& s, const std::vector<std::uint8_t>& favourites) {
    HWND list = Item(page, kFavouritesList);
    if (s.basic.favouriteImages == nullptr) {
        int size = ScaleForDpi(16, Library().dpiX);
        HIMAGELIST images = ImageList_Create(size, ScaleForDpi(16, Library().dpiY), ILC_COLOR32 | ILC_MASK, 13, 1);
        const int icons[13] = {291, 296, 298, 298, 298, 298, 298, 298, 298, 298, 298, 298, 299};
        for (int id : icons) {
            HICON icon = static_cast<HICON>(LoadImageW(s.resourceLibrary, MAKEINTRESOURCEW(static_cast<WORD>(id)),
                                                       IMAGE_ICON, size, size, 0));
            ImageList_AddIcon(images, icon);
            if (icon) DestroyIcon(icon);
        }
        s.basic.favouriteImages = images;
        SendMessageW(list, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    }
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Entries 0 and 1 are fixed, and stored slot n becomes entry n + 2; ApplyFavourite uses the
    // same numbering.
    AddFavouriteEntry(list, 0, DifText(kCurrentSettingsText), 0);
    AddFavouriteEntry(list, 1, DifText(kDefaultSettingsText), 1);
    // The stored count is capped at kFavouriteSlots.
    DWORD stored = std::min<DWORD>(ReadNumber(s.ownPrinter, kEntrySetNum), kFavouriteSlots);
    for (DWORD slot = 0; slot < stored; ++slot)
        AddFavouriteEntry(list, static_cast<int>(slot + 2),
                          WideField(SlotRecord(favourites, slot), dm::kFavouriteName, 128), 2);
    DWORD index = U32(s.working.data(), dm::kFavouriteIndex);
    // A stale index falls back to entry 0. For example, index 5 names slot 3; when that slot is
    // not in use, the working device mode takes the current-settings name and index 0.
    if (index >= 2 && !SlotInUse(favourites, index - 2)) {
        index = 0;
        SetWideField(s.working.data(), dm::kFavouriteName, 128, DifText(kCurrentSettingsText));
        Set32(s.working.data(), dm::kFavouriteIndex, 0);
    }
    SelectFavourite(page, index);
}

void ShowPageSettings(HWND page, SheetSession& s);

// Applies entry `entry` of the favourites list: 0 keeps the settings under the current-settings
// name, 1 takes the defaults, 2 and above a stored favourite (nothing for a slot not in use).
void ApplyFavourite(HWND page, SheetSession& s, DWORD entry) {
    if (entry == 0) {
        SetWideField(s.working.data(), dm::kFavouriteName, 128, DifText(kCurrentSettingsText));
        Set32(s.working.data(), dm::kFavouriteIndex, 0);
    } else if (entry == 1) {
        Record defaults{};
        // The whole working device mode is replaced, including fields that other pages edit.
        MakeDefaultDevMode(defaults.data());
        s.working = defaults;
        Set32(s.working.data(), dm::kFavouriteIndex, 1);
    } else {
        std::vector<std::uint8_t> favourites = ReadFavourites(s.ownPrinter);
        if (favourites.empty() || !SlotInUse(favourites, entry - 2)) {
            // The list goes back to the entry in force, and nothing else changes.
            SelectFavourite(page, U32(s.working.data(), dm::kFavouriteIndex));
            return;
        }
        // The favourite's whole device mode is copied. A paper marked for refresh is then replaced
        // by the printer's stored record with the same id, if one is found.
        std::memcpy(s.working.data(), SlotRecord(favourites, entry - 2), dm::kSize);
        Set32(s.working.data(), dm::kFavouriteIndex, entry);
        if (U32(CurrentPaper(s.working), paper::kRefresh) != 0) {
            std::uint8_t found[paper::kSize];
            if (FindPaperRecord(s.ownPrinter, U16(s.working.data(), dm::kPaperSize), found)) TakePaper(s.working, found);
        }
    }
    ShowPageSettings(page, s);
    // The snapshot is taken after ShowPageSettings, which may force the rotation on, so the forced
    // value belongs to the baseline.
    TakeSnapshot(s);
    TellSheetChanged(page);
    EvaluatePaperDetails(page, s);
    // Re-enables a rotation button that an earlier label paper disabled.
    if (U32(CurrentPaper(s.working), paper::kKind) != kTurnedLabelKind) EnableWindow(Item(page, kRotate), TRUE);
    RedrawPreview(page, s);
}

void OnFavouriteSelected(HWND page, SheetSession& s) {
    LRESULT chosen = SendDlgItemMessageW(page, kFavouritesList, CB_GETCURSEL, 0, 0);
    if (chosen >= 0) ApplyFavourite(page, s, static_cast<DWORD>(chosen));
}

// Button 1295: the favourites editor, for the per-user default and users with full access; the
// list is then filled again and the entry chosen in the editor applied.
void OnEditFavourites(HWND page, SheetSession& s) {
    // The same condition enables the button in CreatePage.
    if (!s.userDefault || !AdminAccess(s)) return;
    if (ShowFavouritesEditor(page) != IDOK) {
        // Favourites may have been registered or deleted before Cancel.
        std::vector<std::uint8_t> favourites = ReadFavourites(s.ownPrinter);
        if (!favourites.empty()) FillFavourites(page, s, favourites);
        return;
    }
    std::vector<std::uint8_t> favourites = ReadFavourites(s.ownPrinter);
    if (favourites.empty()) return;
    FillFavourites(page, s, favourites);
    // The entry applied is the index the working device mode holds after the editor closes.
    DWORD entry = U32(s.working.data(), dm::kFavouriteIndex);
    SelectFavourite(page, entry);
    ApplyFavourite(page, s, entry);
}

// ---- the whole page from the working device mode ----

void ShowCopies(HWND page, SheetSession& s) {
    // Routed through WriteCopies so the field's notifications do not feed back into the device
    // mode.
    WriteCopies(page, s, U16(s.working.data(), dm::kCopies));
}

void ShowPageSettings(HWND page, SheetSession& s) {
    // Unlike SelectCurrentPaper, this selects without calling TakePaper, so a current paper
    // missing from the list keeps its record while the list shows the first entry.
    DWORD index = PaperIndexById(s, U32(CurrentPaper(s.working), paper::kId));
    SendDlgItemMessageW(page, kPaperList, CB_SETCURSEL, index < s.paperCount ? index : 0, 0);
    DWORD media = MediaIndexByKey(s, U32(s.working.data(), dm::kMediaId));
    SendDlgItemMessageW(page, kMediaList, CB_SETCURSEL, media < s.mediaCount ? media : 0, 0);
    ShowCopies(page, s);
    ShowOrientation(page, s);
    if (U32(CurrentPaper(s.working), paper::kKind) == kTurnedLabelKind) {
        Set32(s.working.data(), dm::kRotate180, 1);
        CheckDlgButton(page, kRotate, BST_CHECKED);
        EnableWindow(Item(page, kRotate), FALSE);
    }
    ShowFavouriteLabel(page, s);
}

// Before the pictures are drawn: the paper selection, button 1101, orientation, rotation and the
// favourite's name as they stand.
void RefreshForRedraw(HWND page, SheetSession& s) {
    // Uses the snapshot's index rather than looking up the id. OnPaperSelected, SelectCurrentPaper
    // and OnPaperDetails keep that index in step.
    DWORD index = s.basic.snapshot.paperIndex;
    SendDlgItemMessageW(page, kPaperList, CB_SETCURSEL, index < s.paperCount ? index : 0, 0);
    EvaluatePaperDetails(page, s);
    ShowOrientation(page, s);
    ShowFavouriteLabel(page, s);
}

// ---- restore defaults ----

void RestoreDefaults(HWND page, SheetSession& s) {
    // Only this page's fields are reset, and fields of other pages stay. The paper comes from the
    // printer's list by the default id, else from the default device mode's own paper record. The
    // favourite index becomes 0, the current settings.
    Record defaults{};
    MakeDefaultDevMode(defaults.data());
    std::uint8_t* w = s.working.data();
    const std::uint8_t* d = defaults.data();
    Set16(w, dm::kCopies, U16(d, dm::kCopies));
    Set16(w, dm::kOrientation, U16(d, dm::kOrientation));
    Set32(w, dm::kRotate180, U32(d, dm::kRotate180));
    Set32(w, dm::kOrientationLock, U32(d, dm::kOrientationLock));
    Set16(w, dm::kDefaultSource, U16(d, dm::kDefaultSource));
    DWORD paperIndex = PaperIndexById(s, U16(d, dm::kPaperSize));
    TakePaper(s.working, paperIndex < s.paperCount ? PaperAt(s, paperIndex) : CurrentPaper(defaults));
    Set32(w, dm::kMediaClass, U32(d, dm::kMediaClass));
    Set32(w, dm::kMediaId, U32(d, dm::kMediaId));
    Set32(w, dm::kScalingOn, U32(d, dm::kScalingOn));
    Set16(w, dm::kScale, U16(d, dm::kScale));
    SetWideField(w, dm::kFavouriteName, 128, DifText(kCurrentSettingsText));
    Set32(w, dm::kFavouriteIndex, 0);

    SendDlgItemMessageW(page, kPaperList, CB_SETCURSEL, paperIndex < s.paperCount ? paperIndex : 0, 0);
    DWORD media = MediaIndexByKey(s, U32(w, dm::kMediaId));
    SendDlgItemMessageW(page, kMediaList, CB_SETCURSEL, media < s.mediaCount ? media : 0, 0);
    ShowCopies(page, s);
    ShowOrientation(page, s);
    EnableWindow(Item(page, kRotate), TRUE);
    EnableWindow(Item(page, kPaperDetails), FALSE);
    EvaluatePaperDetails(page, s);
    SelectFavourite(page, 0);
    ShowFavouriteLabel(page, s);
    TellSheetChanged(page);
    RedrawPreview(page, s);
}

// ---- the custom-paper dialog ----

// The custom-paper dialog library beside this one, with its four entry points; nothing happens
// when it or any of them is missing.
class CustomPaperLibrary {
public:
    // Loads the library from the directory of `self`, using a path of at most 1024 characters.
    // Without a backslash in the path nothing is loaded. Any entry point may stay null, and
    // Complete checks all four.
    explicit CustomPaperLibrary(HMODULE self) {
        WCHAR path[1024] = {};
        DWORD n = GetModuleFileNameW(self, path, 1024);
        std::u16string dir(path, n);
        auto cut = dir.rfind(u'\\');
        if (cut == std::u16string::npos) return;
        module_ = LoadLibraryW((dir.substr(0, cut + 1) + u"VKR57CP.dll").c_str());
        if (module_ == nullptr) return;
        open = reinterpret_cast<CCPD_OPEN>(GetProcAddress(module_, "OpenCCPD"));
        setTypes = reinterpret_cast<CCPD_SETTYPES>(GetProcAddress(module_, "SetCCPDPaperTypeInfo"));
        display = reinterpret_cast<CCPD_DISPLAY>(GetProcAddress(module_, "DispCCPD"));
        close = reinterpret_cast<CCPD_CLOSE>(GetProcAddress(module_, "CloseCCPD"));
    }
    // Freeing the module ends the entry points, so they are used only while this object lives;
    // copying is deleted so the module is freed once.
    ~CustomPaperLibrary() {
        if (module_) FreeLibrary(module_);
    }
    CustomPaperLibrary(const CustomPaperLibrary&) = delete;
    CustomPaperLibrary& operator=(const CustomPaperLibrary&) = delete;
    bool Complete() const { return module_ && open && setTypes && display && close; }

    CCPD_OPEN open = nullptr;
    CCPD_SETTYPES setTypes = nullptr;
    CCPD_DISPLAY display = nullptr;
    CCPD_CLOSE close = nullptr;

private:
    HMODULE module_ = nullptr;
};

// Button 1101: the custom-paper dialog on the printer's paper list (outside the per-user default
// with the custom size the user last worked with); afterwards the page takes the paper chosen and
// shows the list as it is stored now.
void OnPaperDetails(HWND page, SheetSession& s) {
    // The library is loaded and freed on each click.
    CustomPaperLibrary library(s.module != nullptr ? s.module : Library().module);
    if (!library.Complete()) return;
    CCPD_CALLBACKS callbacks{};
    callbacks.registerPaper = &RegisterUserPaper;
    callbacks.deletePaper = &DeleteUserPaper;
    callbacks.notify = &CustomPaperNotify;
    const std::u16string topic = u"::/HPS_PCD_INFO.html";
    std::copy(topic.begin(), topic.end(), callbacks.helpTopic);
    HANDLE dialog = library.open(page, s.callerPrinter, &s.basic, &callbacks);
    if (dialog == nullptr) return;
    std::vector<std::uint8_t> limits = PaperTypeLimits();
    library.setTypes(dialog, 4, 30720, limits.data());

    CCPD_DATA data{};
    data.page = page;
    data.paperSupCount = ReadNumber(s.ownPrinter, value::kPaperSupCount);
    data.paperUserMax = ReadNumber(s.ownPrinter, value::kPaperUserMax);
    // Room for every preset record, every user record and one more. With 12 presets and a user
    // maximum of 20, that is 33 records; a longer stored list is cut to fit.
    const DWORD capacity = data.paperSupCount + data.paperUserMax + 1;
    std::vector<std::uint8_t> records(std::size_t{capacity} * paper::kSize, 0);
    DWORD count = 0;
    if (auto stored = ReadPaperList(s.ownPrinter, &count)) {
        count = std::min(count, capacity);
        std::memcpy(records.data(), stored->data(), std::size_t{count} * paper::kSize);
    }
    auto& saved = SavedCustomPaper();
    // The last preset record, the same one EvaluatePaperDetails seeds from. Outside the per-user
    // default it shows the saved custom paper.
    const DWORD customEntry = data.paperSupCount >= 1 ? data.paperSupCount - 1 : 0;
    if (!s.userDefault && customEntry < count && static_cast<WORD>(U32(saved.data(), paper::kId)) == kCustomSize)
        std::memcpy(records.data() + std::size_t{customEntry} * paper::kSize, saved.data(), paper::kSize);
    data.records = records.data();
    data.count = count;
    const DWORD previousId = U32(CurrentPaper(s.working), paper::kId);
    const DWORD previousUnit = U32(s.working.data(), dm::kMeasureUnit);
    data.currentId = previousId;
    std::memcpy(data.current, CurrentPaper(s.working), paper::kSize);
    data.marginRule = 1;
    data.userDefault = s.userDefault ? 1 : 0;
    data.measureUnit = previousUnit;

    // With an empty list the dialog is not shown, and the result counts as not confirmed.
    const bool confirmed = count > 0 && library.display(dialog, &data) != FALSE;

    // Either way, the current paper record takes the dialog's copy. Only a confirmed choice sets
    // the device mode's paper id, size, form name and unit; otherwise the previous unit and record
    // id are put back.
    ApplyTurnedLabelRule(page, s, data.current);
    std::memcpy(CurrentPaper(s.working), data.current, paper::kSize);
    if (!s.userDefault) std::memcpy(saved.data(), data.current, paper::kSize);
    if (confirmed) {
        TakePaper(s.working, data.current);
        Set32(s.working.data(), dm::kMeasureUnit, data.measureUnit);
    } else {
        Set32(s.working.data(), dm::kMeasureUnit, previousUnit);
        Set32(CurrentPaper(s.working), paper::kId, previousId);
    }

    // The list as stored now; outside the per-user default its custom size is the saved one.
    DWORD fresh = 0;
    // Read again because the dialog's register and delete callbacks may have changed the stored
    // list; a failed or empty read keeps the old list.
    if (auto stored = ReadPaperList(s.ownPrinter, &fresh); stored && fresh > 0) {
        s.papers = std::move(*stored);
        s.paperCount = fresh;
    }
    if (!s.userDefault && static_cast<WORD>(U32(saved.data(), paper::kId)) == kCustomSize)
        ReplaceCustomEntries(s, saved.data());
    FillPaperList(page, s);
    DWORD index = PaperIndexById(s, U32(CurrentPaper(s.working), paper::kId));
    SendDlgItemMessageW(page, kPaperList, CB_SETCURSEL, index < s.paperCount ? index : 0, 0);
    // The snapshot follows the paper, so the dialog's choice alone keeps the favourite's name.
    s.basic.snapshot.paperIndex = index < s.paperCount ? index : 0;
    s.basic.snapshot.paperId = U16(s.working.data(), dm::kPaperSize);
    EvaluatePaperDetails(page, s);
    CompareSummary(page, s);
    RedrawPreview(page, s);
    // Closed last, after the page has used `data` and its records.
    library.close(dialog);
}

// ---- tracking tooltips ----

// The description of a paper record: name, size and margins in the device mode's unit.
std::u16string PaperDescription(const std::uint8_t* record, DWORD measureUnit) {
    // Unit 0 shows values in the stored tenths of a millimetre; any other unit converts them to
    // hundredths of an inch.
    auto number = [&](DWORD v) {
        return measureUnit == 0 ? FormatFixed(v, 10, true, 0) : FormatFixed(units::TenthsMmToHundredthsIn(v), 100, true, 1);
    };
    std::u16string unit = DifText(measureUnit == 0 ? 5285 : 5291);
    std::u16string text = WideField(record, paper::kName, paper::kNameBytes) + u":";
    text += u"\n - " + DifText(5284) + u": " + number(U32(record, paper::kWidth)) + u" " + unit + u" " +
            DifText(5286) + u" " + number(U32(record, paper::kLength)) + u" " + unit;
    text += u"\n - " + DifText(5287) + u": " + number(U32(record, paper::kLeftMargin)) + u" " + unit + u", " +
            number(U32(record, paper::kTopMargin)) + u" " + unit + u", " +
            number(U32(record, paper::kRightMargin)) + u" " + unit + u", " +
            number(U32(record, paper::kBottomMargin)) + u" " + unit + u" (" + DifText(5288) + u")";
    if (U32(record, paper::kKind) == kTurnedLabelKind) text += u"\n - " + DifText(5293);
    // The text is cut to 1023 units.
    if (text.size() > 1023) text.resize(1023);
    return text;
}

// One tracking tool with id 1, placed at absolute screen positions. A limit of 300 wraps the text,
// while -1 removes the width limit.
HWND CreateTrackingTip(HWND page, bool limitWidth) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                               0, 0, page, nullptr, Library().module, nullptr);
    if (tip == nullptr) return nullptr;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = page;
    tool.uId = 1;
    tool.lpszText = const_cast<LPWSTR>(u"");
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, limitWidth ? 300 : -1);
    return tip;
}

void ShowTip(HWND tip, HWND page, const std::u16string& text, POINT at) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = page;
    tool.uId = 1;
    tool.lpszText = const_cast<LPWSTR>(text.c_str());
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tip, TTM_TRACKPOSITION, 0, static_cast<LPARAM>(MAKELONG(static_cast<WORD>(at.x), static_cast<WORD>(at.y))));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void DestroyTip(HWND& tip) {
    if (tip) DestroyWindow(tip);
    tip = nullptr;
}

// The open list of a combo box shows, beside its highlighted entry, what that entry is.
LRESULT ListTipProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR combo, DWORD_PTR) {
    SheetSession* s = CurrentSession();
    if (s != nullptr && message == WM_MOUSEMOVE) {
        HWND comboWindow = reinterpret_cast<HWND>(combo);
        HWND page = GetParent(comboWindow);
        LRESULT index = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (index >= 0) {
            std::u16string text;
            if (GetDlgCtrlID(comboWindow) == kMediaList && static_cast<DWORD>(index) < s->mediaCount)
                text = WideField(MediaAt(*s, static_cast<DWORD>(index)), 4, 128);
            else if (GetDlgCtrlID(comboWindow) == kPaperList && static_cast<DWORD>(index) < s->paperCount)
                text = PaperDescription(PaperAt(*s, static_cast<DWORD>(index)), U32(s->working.data(), dm::kMeasureUnit));
            if (!text.empty()) {
                if (s->basic.listTip == nullptr) s->basic.listTip = CreateTrackingTip(page, false);
                RECT listRect{}, itemRect{};
                GetWindowRect(list, &listRect);
                SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&itemRect));
                // Right of the list when it fits on the screen, else left of it.
                POINT at{listRect.right + 2, listRect.top + itemRect.top};
                if (at.x + 300 > GetSystemMetrics(SM_CXSCREEN)) at.x = std::max<LONG>(0, listRect.left - 302);
                ShowTip(s->basic.listTip, page, text, at);
            }
        }
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

// The paper picture's tip is made once and stays put until the mouse moves over the output
// picture, which destroys it.
LRESULT PictureTipProc(HWND picture, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    SheetSession* s = CurrentSession();
    if (s != nullptr && message == WM_MOUSEMOVE) {
        HWND page = GetParent(picture);
        if (GetDlgCtrlID(picture) == kPaperPicture) {
            if (s->basic.paperTip == nullptr) {
                s->basic.paperTip = CreateTrackingTip(page, true);
                RECT r{};
                GetWindowRect(picture, &r);
                ShowTip(s->basic.paperTip, page,
                        PaperDescription(CurrentPaper(s->working), U32(s->working.data(), dm::kMeasureUnit)),
                        POINT{r.right, r.top + (r.bottom - r.top) / 2});
            }
        } else {
            DestroyTip(s->basic.paperTip);
        }
    }
    return DefSubclassProc(picture, message, wParam, lParam);
}

// The drop-down list windows found through GetComboBoxInfo are subclassed, because those windows
// receive the mouse moves over the entries.
void SubclassForTips(HWND page) {
    for (int id : {kPaperList, kMediaList}) {
        HWND combo = Item(page, id);
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        if (combo && GetComboBoxInfo(combo, &info) && info.hwndList)
            SetWindowSubclass(info.hwndList, ListTipProc, reinterpret_cast<UINT_PTR>(combo), 0);
    }
    for (int id : {kPaperPicture, kOutputPicture})
        if (HWND picture = Item(page, id)) SetWindowSubclass(picture, PictureTipProc, 1, 0);
}

// ---- page creation ----

void CreatePage(HWND page, SheetSession& s) {
    BasicPageState& b = s.basic;
    b.page = page;
    ScalePage(page, res::kDialog107Layout);
    ScaleSheetFrame(page, res::kDialog107Layout);
    SetLayoutIcons(page, res::kDialog107Layout);
    b.scalingAllowed = ReadNumber(s.ownPrinter, value::kScaling);
    b.copyLimit = DifmGetCopiesInf(s.dif);
    // A zero limit becomes 1, so the spinner range is 1 to 1 and AcceptedCopies still accepts a
    // single copy.
    if (b.copyLimit == 0) b.copyLimit = 1;
    // The snapshot is taken before CustomPaperBookkeeping and SelectCurrentPaper, which may change
    // the working paper. The bookkeeping must precede FillPaperList because it rewrites custom
    // entries in the session's list.
    TakeSnapshot(s);
    CustomPaperBookkeeping(s);

    FillPaperList(page, s);
    SelectCurrentPaper(page, s);
    ShowWindow(Item(page, kShowFirst), SW_HIDE);
    if (b.scalingAllowed == 0)
        for (int id : kScalingControls)
            if (HWND control = Item(page, id)) ShowWindow(control, SW_HIDE);
    EvaluatePaperDetails(page, s);

    std::vector<std::uint8_t> favourites = ReadFavourites(s.ownPrinter);
    b.favouritesRead = !favourites.empty();
    // When no favourites can be read, the media list, the copies controls, the orientation
    // controls and the texts stay unset.
    if (b.favouritesRead) {
        EnableWindow(Item(page, kEditFavourites), (s.userDefault && AdminAccess(s)) ? TRUE : FALSE);
        FillFavourites(page, s, favourites);
        FillMediaList(page, s);
        HWND field = Item(page, kCopiesField);
        // At most four digits can be typed, so 9999 is the largest typed value.
        SendMessageW(field, EM_LIMITTEXT, 4, 0);
        InstallNumericEditFilter(field);
        HWND spinner = Item(page, kCopiesSpinner);
        SendMessageW(spinner, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
        SendMessageW(spinner, UDM_SETRANGE32, 1, static_cast<LPARAM>(b.copyLimit));
        ShowCopies(page, s);
        ShowOrientation(page, s);
        if (U32(CurrentPaper(s.working), paper::kKind) == kTurnedLabelKind) {
            Set32(s.working.data(), dm::kRotate180, 1);
            CheckDlgButton(page, kRotate, BST_CHECKED);
            EnableWindow(Item(page, kRotate), FALSE);
        }
        SubclassForTips(page);
        SetDifTexts(page, res::kDialog107Texts);
    }
    ShowFavouriteLabel(page, s);
}

// ---- sheet notifications ----

LONG_PTR OnNotify(HWND page, SheetSession& s, const NMHDR& header) {
    // PSN_SETACTIVE retakes the snapshot so that changes made on other pages are not counted as
    // departures. Returning 0 on PSN_KILLACTIVE lets the page be left, after the copies are
    // settled.
    switch (header.code) {
    case PSN_SETACTIVE:
        TakeSnapshot(s);
        ShowCopies(page, s);
        SelectFavourite(page, U32(s.working.data(), dm::kFavouriteIndex));
        return 0;
    case PSN_KILLACTIVE:
        SettleCopies(page, s);
        DestroyTip(s.basic.listTip);
        return 0;
    case PSN_APPLY: return ApplyPageWithOverlayCheck(page, s); // no result while the form overlay is unusable
    case PSN_HELP:
        OpenHelpTopic(page, s.callerPrinter, u"::/HBS_INFO.html");
        return 0;
    default: return 0;
    }
}

void OnCommand(HWND page, SheetSession& s, int id, int code) {
    switch (id) {
    case kPaperList:
        if (code == CBN_SELCHANGE) OnPaperSelected(page, s);
        if (code == CBN_CLOSEUP) DestroyTip(s.basic.listTip);
        break;
    case kMediaList:
        if (code == CBN_SELCHANGE) OnMediaSelected(page, s);
        if (code == CBN_CLOSEUP) DestroyTip(s.basic.listTip);
        break;
    case kFavouritesList:
        if (code == CBN_SELCHANGE) OnFavouriteSelected(page, s);
        break;
    case kCopiesField:
        if (code == EN_CHANGE) OnCopiesEdited(page, s);
        if (code == EN_KILLFOCUS) {
            SettleCopies(page, s);
            CompareSummary(page, s);
        }
        break;
    case kPortrait:
    case kLandscape:
        if (code == BN_CLICKED) OnOrientation(page, s, id);
        break;
    case kRotate:
        if (code == BN_CLICKED) OnRotate(page, s);
        break;
    case kKeepOrientation:
        if (code == BN_CLICKED) OnKeepOrientation(page, s);
        break;
    case kRestoreDefaults:
        if (code == BN_CLICKED) RestoreDefaults(page, s);
        break;
    case kSettingsInformation:
        if (code == BN_CLICKED) ShowSettingsInformation(page);
        break;
    case kAboutBox:
        if (code == BN_CLICKED) ShowAboutBox(page);
        break;
    case kPaperDetails:
        if (code == BN_CLICKED) OnPaperDetails(page, s);
        break;
    case kEditFavourites:
        if (code == BN_CLICKED) OnEditFavourites(page, s);
        break;
    default: break; // the favourites editor and the about box come with their own dialogs
    }
}

// Called on WM_DESTROY; it clears the handles so nothing is freed twice.
void DestroyPage(SheetSession& s) {
    DestroyTip(s.basic.listTip);
    DestroyTip(s.basic.paperTip);
    if (s.basic.favouriteImages) ImageList_Destroy(static_cast<HIMAGELIST>(s.basic.favouriteImages));
    s.basic.favouriteImages = nullptr;
    if (s.basic.page) FreeLayoutIcons(s.basic.page, res::kDialog107Layout);
    s.basic.page = nullptr;
}

} // namespace

// One record per process, shared by every sheet session and kept between sheets; it is zero-filled
// until first written.
std::array<std::uint8_t, paper::kSize>& SavedCustomPaper() noexcept {
    static std::array<std::uint8_t, paper::kSize> saved{};
    return saved;
}

INT_PTR BasicPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    // Without a session, every message, WM_INITDIALOG included, is left unhandled.
    if (s == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: CreatePage(page, *s); return TRUE;
        case WM_COMMAND: OnCommand(page, *s, LOWORD(wParam), HIWORD(wParam)); return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr) return FALSE;
            // Returning FALSE lets the spinner move, and the new position arrives as WM_VSCROLL.
            if (header->code == UDN_DELTAPOS) return FALSE;
            SetWindowLongPtrW(page, DWLP_MSGRESULT, OnNotify(page, *s, *header));
            return TRUE;
        }
        case WM_VSCROLL:
            // The spinner moved the copies: its buddy's text changed already.
            if (reinterpret_cast<HWND>(lParam) == Item(page, kCopiesSpinner)) OnCopiesEdited(page, *s);
            return TRUE;
        case WM_DRAWITEM:
            // Controls are brought up to date before the pictures are drawn.
            RefreshForRedraw(page, *s);
            RedrawPreview(page, *s);
            return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(page, message, wParam, lParam, res::kDialog107Help) ? TRUE : FALSE;
        case WM_DESTROY: DestroyPage(*s); return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace vkr57ui
