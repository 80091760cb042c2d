// Favourite settings: the store operations on APUI_ENTRYSET and the favourites editor (8000).
#include "favourites.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/commctrl.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "settings_list.h"
#include "VKR57UI_dialogs.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;
using Bytes = std::vector<std::uint8_t>;

// Control identifiers of dialog 8000 that the procedure dispatches on; kOk and kCancel share their
// cases with IDOK and IDCANCEL, so the Enter and Escape keys take the same paths as the buttons.
enum : int {
    kFavouritesList = 1197,
    kNameField = 8023,
    kSettingsList = 1124,
    kRename = 1305,
    kRegister = 8029,
    kDelete = 8027,
    kOk = 8024,
    kCancel = 8025,
    kHelp = 8026,
};
// The longest favourite name: EM_LIMITTEXT caps typing at it and FieldName cuts to it, well below
// the 63 units SetName can hold.
constexpr std::size_t kNameLimit = 16;
constexpr WORD kTitleText = 4704;
constexpr WORD kListHeaderText = 4993;

DWORD U32(const std::uint8_t* p, std::size_t at) { return LoadLE32(p + at); }

// Clears the 128-byte name field (64 UTF-16 units) and writes at most 63 units little-endian, so
// the last unit stays zero and FavouriteName always finds an end.
void SetName(std::uint8_t* devMode, const std::u16string& name) {
    std::memset(devMode + dm::kFavouriteName, 0, 128);
    for (std::size_t i = 0; i < name.size() && i < 63; ++i) StoreLE16(devMode + dm::kFavouriteName + 2 * i, name[i]);
}

// A slot is a 4-byte in-use word followed by a device mode, which is why callers add 4. The
// pointer is computed without a range test, so the slot must be below kFavouriteSlots, or equal to
// it only as the end of a memmove source.
std::uint8_t* SlotAt(Bytes& record, DWORD slot) { return record.data() + std::size_t{slot} * kFavouriteSlotSize; }

// Empty when the read fails or the stored value is not exactly 4 bytes, so CreateEditor can tell a
// missing value from a stored zero.
std::optional<DWORD> ReadCount(HANDLE printer, const char16_t* name) {
    std::uint8_t raw[4] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name, &type, raw, 4, &needed) != ERROR_SUCCESS || needed != 4) return std::nullopt;
    return LoadLE32(raw);
}

bool WriteNumber(HANDLE printer, const char16_t* name, DWORD v) {
    std::uint8_t raw[4];
    StoreLE32(raw, v);
    return SetPrinterDataW(printer, name, REG_DWORD, raw, 4) == ERROR_SUCCESS;
}

// A handle on the session's printer that may change its data (administrators only).
class ChangeHandle {
public:
    // On a failed open the handle stays null; Store, OnDelete and RepairFavouritesUsingPaper test
    // for that before writing. Reads go through the session's own printer instead.
    explicit ChangeHandle(const std::u16string& name) {
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterW(name.c_str(), &h_, &all)) h_ = nullptr;
    }
    ~ChangeHandle() {
        if (h_) ClosePrinter(h_);
    }
    ChangeHandle(const ChangeHandle&) = delete;
    ChangeHandle& operator=(const ChangeHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = nullptr;
};

// ---- the editor ----

struct Editor {
    SheetSession* s = nullptr;
    HWND dialog = nullptr;
    // A copy of the whole APUI_ENTRYSET value, kFavouritesSize bytes after CreateEditor; edits
    // work on a further copy and replace this one only after the store succeeds.
    Bytes record;
    DWORD count = 0;
    // List entries before the first favourite; entry n shows slot n - defNum.
    DWORD defNum = 2;
    // The most favourites allowed, capped at kFavouriteSlots.
    DWORD maxNum = 0;
    DWORD scaling = 0;
    // Entry number of the selected row, counting the fixed rows.
    int chosen = 0;
    // The first ShowSettings passes 1 to FillSettingsList, later ones 0.
    bool listFilled = false;
};

// The Editor pointer is put in DWLP_USER at WM_INITDIALOG; before that it is null, which the
// procedure tests.
Editor* EditorOf(HWND dialog) { return reinterpret_cast<Editor*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

std::u16string FieldName(HWND dialog) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, kNameField, text, 64);
    std::u16string name = text;
    if (name.size() > kNameLimit) name.resize(kNameLimit);
    return name;
}

// The stored slot of an entry number, or -1 for a fixed entry.
long SlotOf(const Editor& e, int entry) {
    if (entry < static_cast<int>(e.defNum)) return -1;
    return entry - static_cast<int>(e.defNum);
}

void ShowSettings(Editor& e, const std::uint8_t* devMode) {
    FillSettingsList(e.s->module, e.dialog, e.scaling, kSettingsList, devMode, e.s->dif, e.s->ownPrinter,
                     e.listFilled ? 0 : 1);
    e.listFilled = true;
}

void SelectEntry(Editor& e, int entry);

// Entry 0 shows the session's working device mode and any other fixed entry a freshly made
// default; a favourite whose slot is not in use shows message 4085 and leaves the buttons and
// field as they were.
void OnEntrySelected(Editor& e, int entry) {
    e.chosen = entry;
    HWND d = e.dialog;
    long slot = SlotOf(e, entry);
    if (slot < 0) {
        EnableWindow(GetDlgItem(d, kRename), FALSE);
        EnableWindow(GetDlgItem(d, kDelete), FALSE);
        SetDlgItemTextW(d, kNameField, u"");
        if (entry == 0) {
            ShowSettings(e, e.s->working.data());
        } else {
            Record defaults{};
            MakeDefaultDevMode(defaults.data());
            ShowSettings(e, defaults.data());
        }
        return;
    }
    if (!FavouriteSlotInUse(e.record, static_cast<DWORD>(slot))) {
        ShowDifMessage(d, 4085, nullptr);
        return;
    }
    const std::uint8_t* devMode = FavouriteRecord(e.record, static_cast<DWORD>(slot));
    SetDlgItemTextW(d, kNameField, FavouriteName(devMode).c_str());
    EnableWindow(GetDlgItem(d, kRename), TRUE);
    EnableWindow(GetDlgItem(d, kDelete), TRUE);
    ShowSettings(e, devMode);
}

// Images used: 0 for current settings, 1 for default settings, 2 for each favourite.
void AddRow(HWND list, int index, const std::u16string& text, int image) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<LPWSTR>(text.c_str());
    item.iImage = image;
    ListView_InsertItem(list, &item);
}

// Rebuilds the rows from e.record after every store, so rows follow the slots after compaction:
// two fixed rows, then one per counted slot at row defNum + slot.
void FillList(Editor& e) {
    HWND list = GetDlgItem(e.dialog, kFavouritesList);
    ListView_DeleteAllItems(list);
    AddRow(list, 0, DifText(kCurrentSettingsText), 0);
    AddRow(list, 1, DifText(kDefaultSettingsText), 1);
    for (DWORD slot = 0; slot < e.count && slot < kFavouriteSlots; ++slot)
        AddRow(list, static_cast<int>(e.defNum + slot), FavouriteName(FavouriteRecord(e.record, slot)), 2);
}

// An entry outside the rows falls back to row 0: with 4 rows, entry 7 selects row 0.
// OnEntrySelected is also called directly, so the settings show even when the row was already
// selected and no selection change is notified.
void SelectEntry(Editor& e, int entry) {
    HWND list = GetDlgItem(e.dialog, kFavouritesList);
    int rows = ListView_GetItemCount(list);
    if (entry < 0 || entry >= rows) entry = 0;
    ListView_SetItemState(list, entry, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, entry, FALSE);
    OnEntrySelected(e, entry);
}

// Refuses the name of a fixed entry; true when the name may be used.
bool NameAllowed(Editor& e, const std::u16string& name) {
    if (name.empty()) {
        ShowDifMessage(e.dialog, 4081, nullptr);
        return false;
    }
    if (name == DifText(kCurrentSettingsText) || name == DifText(kDefaultSettingsText)) {
        ShowDifMessage(e.dialog, 4082, nullptr);
        return false;
    }
    return true;
}

// Linear search over the counted, in-use slots for an exact name; except skips one slot so Rename
// does not find the favourite being renamed. Returns the slot or -1.
long FindStored(const Editor& e, const std::u16string& name, long except = -1) {
    for (DWORD slot = 0; slot < e.count && slot < kFavouriteSlots; ++slot)
        if (static_cast<long>(slot) != except && FavouriteSlotInUse(e.record, slot) &&
            FavouriteName(FavouriteRecord(e.record, slot)) == name)
            return static_cast<long>(slot);
    return -1;
}

// Stores the record and count; on failure the message, and the editor takes the stored record
// back.
bool Store(Editor& e, Bytes record, DWORD count) {
    // The record arrives by value: it moves into the editor only after StoreFavourites succeeds,
    // so on failure e.record and e.count stay as they were.
    ChangeHandle printer(e.s->printerName);
    if (printer.get() == nullptr || !StoreFavourites(printer.get(), count, record)) {
        ShowDifMessage(e.dialog, 4084, nullptr);
        return false;
    }
    e.record = std::move(record);
    e.count = count;
    return true;
}

// An existing name overwrites its slot after confirmation 4002; a new name is appended at slot
// count. Example: defNum 2, count 3, maxNum 5 gives slot 3, entry 5 and count 4; with count 5
// message 4083 refuses.
void OnRegister(Editor& e) {
    std::u16string name = FieldName(e.dialog);
    if (!NameAllowed(e, name)) return;
    Bytes record = e.record;
    DWORD count = e.count;
    long slot = FindStored(e, name);
    if (slot >= 0) {
        if (ShowDifMessage(e.dialog, 4002, name.c_str()) != IDYES) return;
    } else {
        if (count + 1 > e.maxNum || count >= kFavouriteSlots) {
            ShowDifMessage(e.dialog, 4083, nullptr);
            return;
        }
        if (ShowDifMessage(e.dialog, 4003, name.c_str()) != IDYES) return;
        slot = static_cast<long>(count++);
    }
    // The slot gets in-use word 1, a copy of the working device mode, the name and its own entry
    // number in kFavouriteIndex (slot 3 with defNum 2 stores 5).
    std::uint8_t* at = SlotAt(record, static_cast<DWORD>(slot));
    StoreLE32(at, 1);
    std::memcpy(at + 4, e.s->working.data(), dm::kSize);
    SetName(at + 4, name);
    StoreLE32(at + 4 + dm::kFavouriteIndex, e.defNum + static_cast<DWORD>(slot));
    if (!Store(e, std::move(record), count)) return;
    FillList(e);
    SelectEntry(e, static_cast<int>(e.defNum) + static_cast<int>(slot));
}

// Renames the chosen favourite to the name in the field; true when stored (or nothing to do).
bool Rename(Editor& e) {
    long slot = SlotOf(e, e.chosen);
    // A fixed entry or an unused slot has nothing to rename, so success is reported; OnOk relies
    // on this to close.
    if (slot < 0 || !FavouriteSlotInUse(e.record, static_cast<DWORD>(slot))) return true;
    std::u16string name = FieldName(e.dialog);
    if (!NameAllowed(e, name)) return false;
    const std::u16string old = FavouriteName(FavouriteRecord(e.record, static_cast<DWORD>(slot)));
    if (name == old) return true;
    Bytes record = e.record;
    DWORD count = e.count;
    int entry = e.chosen;
    std::uint8_t* working = e.s->working.data();
    // The entry the working device mode points at, read before the slots move.
    DWORD index = U32(working, dm::kFavouriteIndex);
    long other = FindStored(e, name, slot);
    if (other >= 0) {
        // Under the name of another favourite: that one takes this favourite's settings and this
        // slot goes.
        if (ShowDifMessage(e.dialog, 4002, name.c_str()) != IDYES) return false;
        // Merge: the other slot takes this slot's whole contents and the name, then the later
        // slots shift down one and the last is zeroed. Example: defNum 2, slot 1 renamed to slot
        // 3's name: slot 3 is overwritten, the shift moves it to slot 2, and entry becomes 2 + 2 =
        // 4.
        std::memcpy(SlotAt(record, static_cast<DWORD>(other)), SlotAt(record, static_cast<DWORD>(slot)),
                    kFavouriteSlotSize);
        SetName(SlotAt(record, static_cast<DWORD>(other)) + 4, name);
        std::memmove(SlotAt(record, static_cast<DWORD>(slot)), SlotAt(record, static_cast<DWORD>(slot) + 1),
                     (kFavouriteSlots - static_cast<std::size_t>(slot) - 1) * kFavouriteSlotSize);
        std::memset(SlotAt(record, kFavouriteSlots - 1), 0, kFavouriteSlotSize);
        --count;
        entry = static_cast<int>(e.defNum) + static_cast<int>(other < slot ? other : other - 1);
    } else {
        SetName(SlotAt(record, static_cast<DWORD>(slot)) + 4, name);
    }
    if (!Store(e, std::move(record), count)) return false;
    // The working device mode carries the name of the favourite in force, so it follows the
    // rename; OnDelete and CreateEditor match by that name.
    if (FavouriteName(working) == old) SetName(working, name);
    // Only a merge renumbers. Example: defNum 2, slot 1 removed (entry 3): index 3 moves to the
    // merged entry, index 5 becomes 4, index 2 stays; index 0 is left alone.
    if (other >= 0 && index != 0) {
        const DWORD removed = e.defNum + static_cast<DWORD>(slot);
        if (index == removed) index = static_cast<DWORD>(entry);
        else if (index > removed) --index;
        StoreLE32(working + dm::kFavouriteIndex, index);
    }
    FillList(e);
    SelectEntry(e, entry);
    return true;
}

void OnDelete(Editor& e) {
    long slot = SlotOf(e, e.chosen);
    // Fixed entries and unused slots are ignored, as is deleting the favourite whose name the
    // working device mode carries (message 4086).
    if (slot < 0 || !FavouriteSlotInUse(e.record, static_cast<DWORD>(slot))) return;
    std::uint8_t* working = e.s->working.data();
    const std::u16string name = FavouriteName(FavouriteRecord(e.record, static_cast<DWORD>(slot)));
    if (name == FavouriteName(working)) {
        ShowDifMessage(e.dialog, 4086, nullptr);
        return;
    }
    if (ShowDifMessage(e.dialog, 4001, name.c_str()) != IDYES) return;
    Bytes record = e.record;
    // Compacts the table: later slots shift down one and the last slot is zeroed.
    std::memmove(SlotAt(record, static_cast<DWORD>(slot)), SlotAt(record, static_cast<DWORD>(slot) + 1),
                 (kFavouriteSlots - static_cast<std::size_t>(slot) - 1) * kFavouriteSlotSize);
    std::memset(SlotAt(record, kFavouriteSlots - 1), 0, kFavouriteSlotSize);
    ChangeHandle printer(e.s->printerName);
    // DropFavourite lowers the count stored on the printer, not e.count, and writes nothing when
    // that count is missing or zero.
    if (printer.get() == nullptr || !DropFavourite(printer.get(), record)) {
        ShowDifMessage(e.dialog, 4084, nullptr);
        return;
    }
    e.record = std::move(record);
    if (e.count > 0) --e.count;
    const DWORD removed = e.defNum + static_cast<DWORD>(slot);
    DWORD index = U32(working, dm::kFavouriteIndex);
    // Example: defNum 2, slot 1 deleted (entry 3): index 3 becomes 0, index 4 becomes 3, index 2
    // stays.
    if (index == removed) index = 0; // the entry in force is gone
    else if (index > removed) --index;
    StoreLE32(working + dm::kFavouriteIndex, index);
    FillList(e);
    // Keeps the row number, clamped to the last row: chosen 4 with count now 2 gives min(4, 3) =
    // 3; with no favourites left it is defNum - 1.
    SelectEntry(e, std::min<int>(e.chosen, static_cast<int>(e.defNum + e.count) - 1));
}

// A rename typed but not yet stored: the chosen favourite's name differs from the field.
bool RenamePending(Editor& e) {
    long slot = SlotOf(e, e.chosen);
    if (slot < 0 || !FavouriteSlotInUse(e.record, static_cast<DWORD>(slot))) return false;
    return FieldName(e.dialog) != FavouriteName(FavouriteRecord(e.record, static_cast<DWORD>(slot)));
}

// A pending rename asks 4087 first; declining or a failed rename keeps the dialog open. The chosen
// entry number, 0 or 1 for a fixed entry, is then written into the working kFavouriteIndex.
void OnOk(Editor& e) {
    if (RenamePending(e)) {
        if (ShowDifMessage(e.dialog, 4087, nullptr) != IDYES) return;
        if (!Rename(e)) return;
    }
    StoreLE32(e.s->working.data() + dm::kFavouriteIndex, static_cast<DWORD>(e.chosen));
    EndDialog(e.dialog, IDOK);
}

// The name field: no spaces (nor the ideographic space), and while the space bar is held down
// neither "@" nor character 129; tabs are taken out as the text changes.
LRESULT NameFilter(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    // Returning 0 from WM_CHAR keeps the character from the edit control; GetKeyState below zero
    // means the space bar is down. Everything else goes to DefSubclassProc.
    if (message == WM_CHAR) {
        auto c = static_cast<char16_t>(wParam);
        if (c == u' ' || c == u'\u3000') return 0;
        if ((c == u'@' || c == 129) && GetKeyState(VK_SPACE) < 0) return 0;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

void StripFieldTabs(HWND dialog) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, kNameField, text, 64);
    std::u16string before = text;
    StripTabs(text);
    // Rewrites only when text changed, because SetDlgItemTextW raises EN_CHANGE again; unchanged
    // text ends that loop.
    if (before != text) SetDlgItemTextW(dialog, kNameField, text);
}

void CreateEditor(HWND dialog, Editor& e) {
    e.dialog = dialog;
    SheetSession& s = *e.s;
    ScaleDialog(dialog, res::kDialog8000Layout);
    SetDifTexts(dialog, res::kDialog8000Texts);
    std::u16string title = DifText(kTitleText);
    if (!title.empty()) SetWindowTextW(dialog, title.c_str());
    HWND field = GetDlgItem(dialog, kNameField);
    SendMessageW(field, EM_LIMITTEXT, kNameLimit, 0);
    SetWindowSubclass(field, NameFilter, 0, 0);

    auto count = ReadCount(s.ownPrinter, kEntrySetNum);
    auto defNum = ReadCount(s.ownPrinter, kEntrySetDefNum);
    auto maxNum = ReadCount(s.ownPrinter, kEntrySetMaxNum);
    // Missing values still open the editor: count and maxNum become 0, so nothing is listed and
    // registering is refused, and defNum becomes 2.
    if (!count || !defNum || !maxNum) ShowDifMessage(dialog, 4080, nullptr);
    e.record = ReadFavourites(s.ownPrinter);
    // A missing or wrongly sized value becomes an all-zero table, every slot unused.
    if (e.record.empty()) e.record.assign(kFavouritesSize, 0);
    e.count = std::min<DWORD>(count.value_or(0), kFavouriteSlots);
    // A stored defNum of 0 is also taken as 2; *defNum is reached only when it holds a nonzero
    // value.
    e.defNum = defNum.value_or(2) == 0 ? 2 : *defNum;
    e.maxNum = std::min<DWORD>(maxNum.value_or(0), kFavouriteSlots);
    e.scaling = ReadNumber(s.ownPrinter, value::kScaling);

    HWND list = GetDlgItem(dialog, kFavouritesList);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    const int size = ScaleForDpi(16, Library().dpiX);
    HIMAGELIST images = ImageList_Create(size, ScaleForDpi(16, Library().dpiY), ILC_COLOR32 | ILC_MASK, 17, 1);
    // Seventeen icons: index 0 and 1 for the fixed rows, 2 to 15 one id, 16 another.
    // ImageList_AddIcon copies the image, so each loaded icon is destroyed straight after.
    for (int i = 0; i < 17; ++i) {
        const int id = i == 0 ? 291 : i == 1 ? 296 : i == 16 ? 299 : 298;
        HICON icon = static_cast<HICON>(
            LoadImageW(s.resourceLibrary, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_ICON, size, size, 0));
        ImageList_AddIcon(images, icon);
        if (icon) DestroyIcon(icon);
    }
    ListView_SetImageList(list, images, LVSIL_SMALL);
    std::u16string header = DifText(kListHeaderText);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = header.data();
    RECT client{};
    GetClientRect(list, &client);
    // The one column fills the list's client width less 4 pixels.
    column.cx = client.right - client.left - 4;
    ListView_InsertColumn(list, 0, &column);
    FillList(e);

    // The entry whose name is the favourite in force is the one marked; the entry of
    // favouriteIndex is selected.
    const std::u16string inForce = FavouriteName(s.working.data());
    int marked = -1;
    // Marks the first row whose text equals the working name; the fixed rows come first, so a
    // favourite named like them would not be marked.
    for (int i = 0; i < ListView_GetItemCount(list) && marked < 0; ++i) {
        WCHAR text[80] = {};
        ListView_GetItemText(list, i, 0, text, 80);
        if (inForce == text) marked = i;
    }
    if (marked >= 0) ListView_SetSelectionMark(list, marked);
    SelectEntry(e, static_cast<int>(U32(s.working.data(), dm::kFavouriteIndex)));
}

} // namespace

// Succeeds only when exactly kFavouritesSize bytes are stored; a failed read or any other size
// gives an empty vector.
std::vector<std::uint8_t> ReadFavourites(HANDLE printer) {
    std::vector<std::uint8_t> record(kFavouritesSize);
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, kEntrySet, &type, record.data(), static_cast<DWORD>(record.size()), &needed) !=
            ERROR_SUCCESS ||
        needed != record.size())
        return {};
    return record;
}

bool WriteFavourites(HANDLE printer, const std::vector<std::uint8_t>& record) {
    // A record of any other size is not written.
    return record.size() == kFavouritesSize &&
           SetPrinterDataW(printer, kEntrySet, REG_BINARY, record.data(), static_cast<DWORD>(record.size())) ==
               ERROR_SUCCESS;
}

bool StoreFavourites(HANDLE printer, DWORD count, const std::vector<std::uint8_t>& record) {
    // The count is written first, then the record; false when either write fails.
    return WriteNumber(printer, kEntrySetNum, count) && WriteFavourites(printer, record);
}

bool DropFavourite(HANDLE printer, const std::vector<std::uint8_t>& record) {
    auto count = ReadCount(printer, kEntrySetNum);
    // An unreadable or zero stored count returns false without writing.
    if (!count || *count == 0) return false;
    return WriteNumber(printer, kEntrySetNum, *count - 1) && WriteFavourites(printer, record);
}

bool FavouriteSlotInUse(const std::vector<std::uint8_t>& record, DWORD slot) {
    // In use means: slot in range, full-size record, nonzero first word.
    return slot < kFavouriteSlots && record.size() == kFavouritesSize &&
           LoadLE32(record.data() + std::size_t{slot} * kFavouriteSlotSize) != 0;
}

const std::uint8_t* FavouriteRecord(const std::vector<std::uint8_t>& record, DWORD slot) {
    // The device mode starts 4 bytes into the slot; no range test is made.
    return record.data() + std::size_t{slot} * kFavouriteSlotSize + 4;
}

std::u16string FavouriteName(const std::uint8_t* devMode) {
    std::u16string name;
    // Reads up to 64 units, stopping at the first zero.
    for (std::size_t i = 0; i < 64; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(devMode + dm::kFavouriteName + 2 * i));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

bool RepairFavouritesUsingPaper(const std::u16string& printerName, DWORD paperId) {
    Record defaults{};
    MakeDefaultDevMode(defaults.data());
    ChangeHandle printer(printerName);
    if (printer.get() == nullptr) return false;
    DWORD code = spooler::UpdatePrinterData(printer.get(), {kEntrySetNum, kEntrySet}, [&](spooler::DataValues& v) {
        // Both values must exist with the expected sizes, otherwise the callback returns false.
        if (!v[0] || v[0]->bytes.size() != 4 || !v[1] || v[1]->bytes.size() != kFavouritesSize) return false;
        const DWORD stored = std::min<DWORD>(LoadLE32(v[0]->bytes.data()), kFavouriteSlots);
        Bytes& record = v[1]->bytes;
        // For each counted, in-use favourite on paper paperId: paper size, width and length (2
        // bytes each), the 64-byte form name and the current-paper block come from a fresh default
        // device mode. Other favourites are untouched.
        for (DWORD slot = 0; slot < stored; ++slot) {
            if (!FavouriteSlotInUse(record, slot)) continue;
            std::uint8_t* devMode = SlotAt(record, slot) + 4;
            if (LoadLE32(devMode + dm::kCurrentPaper + paper::kId) != paperId) continue;
            for (std::size_t at : {dm::kPaperSize, dm::kPaperWidth, dm::kPaperLength})
                std::memcpy(devMode + at, defaults.data() + at, 2);
            std::memcpy(devMode + dm::kFormName, defaults.data() + dm::kFormName, 64);
            std::memcpy(devMode + dm::kCurrentPaper, defaults.data() + dm::kCurrentPaper, paper::kSize);
        }
        return true;
    });
    // True only when UpdatePrinterData returns ERROR_SUCCESS; false as well when the all-access
    // open fails.
    return code == ERROR_SUCCESS;
}

INT_PTR FavouritesEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        // Read before the switch, so it is null during WM_INITDIALOG and before it.
        Editor* e = EditorOf(dialog);
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (auto* editor = reinterpret_cast<Editor*>(lParam)) CreateEditor(dialog, *editor);
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (e == nullptr || header == nullptr || header->idFrom != static_cast<UINT_PTR>(kFavouritesList)) return FALSE;
            if (header->code == LVN_ITEMCHANGED) {
                const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
                // Reacts only to a row becoming selected, so deselection notices do not reselect.
                if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED) && change->iItem >= 0)
                    OnEntrySelected(*e, change->iItem);
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (e == nullptr) return FALSE;
            switch (LOWORD(wParam)) {
            case kNameField:
                if (HIWORD(wParam) == EN_CHANGE) StripFieldTabs(dialog);
                break;
            case kRegister: OnRegister(*e); break;
            // The result is not used here; Rename has already shown any message.
            case kRename: Rename(*e); break;
            case kDelete: OnDelete(*e); break;
            case kOk:
            case IDOK: OnOk(*e); break;
            case kCancel:
            case IDCANCEL: EndDialog(dialog, IDCANCEL); break;
            case kHelp: OpenHelpTopic(dialog, e->s->callerPrinter, u"::/HBS_SDD_INFO.html"); break;
            default: return FALSE;
            }
            return TRUE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

INT_PTR ShowFavouritesEditor(HWND owner) noexcept {
    try {
        SheetSession* s = CurrentSession();
        if (s == nullptr) return -1;
        // The editor lives on this frame for the whole modal loop, so the pointer in DWLP_USER is
        // valid until DialogBoxParamW returns.
        Editor editor;
        editor.s = s;
        // The template comes from the session's module, or the library's module when the session
        // has none.
        return DialogBoxParamW(s->module != nullptr ? s->module : Library().module,
                               MAKEINTRESOURCEW(kFavouritesDialog), owner, &FavouritesEditorProc,
                               reinterpret_cast<LPARAM>(&editor));
    } catch (...) {
        return -1;
    }
}

} // namespace vkr57ui
