// VKR57CP, the custom-paper dialog: the user papers and the custom size of the printer, each with
// its size and margins typed in millimetres or inches beside the limits of its paper type. What
// is registered, renamed or deleted goes through the interface driver's two callbacks, which check
// the values and store the paper list; the dialog only edits and shows.
#include "common/bytes.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/htmlhelp.h"
#include "platform/kernel.h"
#include "platform/resource_tables.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "vkr57cp.h"
#include "VKR57CP_dialogs.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tlx;

// The dialog template resource that DispCCPD shows.
constexpr WORD kDialog = 100;
// Control ids of the template. kHelp is the help button handled in DialogProc.
enum : int {
    kPaperList = 1001,
    kName = 1003,
    kType = 1005,
    kMillimetres = 1007,
    kInches = 1008,
    kSizeGroup = 1009,
    kWidth = 1011,
    kLength = 1013,
    kMarginGroup = 1014,
    kTop = 1016,
    kBottom = 1018,
    kLeft = 1020,
    kRight = 1022,
    kLimits = 1023,
    kRegister = 1030,
    kRename = 1031,
    kDelete = 1032,
    kHelp = 9,
};
constexpr std::size_t kNameUnits = 63; // the paper name field of a record, without its terminator
constexpr DWORD kFirstKind = 128;      // the four paper types are the roll kinds 128 .. 131
constexpr int kTypeCount = 4;
// The entry at i names paper kind kFirstKind + i, in the order the type combo box lists them.
constexpr const char16_t* kTypeNames[kTypeCount] = {u"Die-cut labels", u"Continuous roll", u"Black-mark roll",
                                                    u"Fan-fold stock"};

// State held from OpenCCPD to CloseCCPD. data and window are set only while DispCCPD shows the
// dialog.
struct Dialog {
    HWND page = nullptr;
    HANDLE printer = nullptr;
    CCPD_CALLBACKS callbacks{};
    std::vector<std::uint8_t> limits; // kTypeCount records of kCcpdLimitSize bytes
    CCPD_DATA* data = nullptr;
    HWND window = nullptr;
    // List entries: 0 "<New paper>", then the record index of each paper shown.
    std::vector<DWORD> shown;
    int unit = 0; // 0 millimetres, 1 inches
    // Set while ShowSelection rewrites the fields. DialogProc ignores unit button clicks while it
    // is set, so filling never starts a unit conversion.
    bool filling = false;
};

// Little-endian 32-bit access at a byte offset. Put keeps only the low 32 bits, so a negative
// value is stored in two's complement.
DWORD Get(const std::uint8_t* r, std::size_t at) { return LoadLE32(r + at); }
std::int32_t GetS(const std::uint8_t* r, std::size_t at) { return LoadLE32s(r + at); }
void Put(std::uint8_t* r, std::size_t at, std::int64_t v) { StoreLE32(r + at, static_cast<std::uint32_t>(v)); }

// Reads at most 63 UTF-16 units and stops at the first zero. A name that fills all 63 units has no
// terminator in the record.
std::u16string RecordName(const std::uint8_t* r) {
    std::u16string name;
    for (std::size_t i = 0; i < kNameUnits; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(r + paper::kName + 2 * i));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}
// The whole name field is cleared first, so no trace of a longer earlier name stays behind the new
// one.
void SetRecordName(std::uint8_t* r, const std::u16string& name) {
    std::memset(r + paper::kName, 0, paper::kNameBytes);
    for (std::size_t i = 0; i < name.size() && i < kNameUnits; ++i) StoreLE16(r + paper::kName + 2 * i, name[i]);
}
// Records lie back to back, paper::kSize bytes each, starting at data->records.
std::uint8_t* RecordAt(const Dialog& d, DWORD index) { return d.data->records + std::size_t{index} * paper::kSize; }
// The custom size is the last preset record, at index paperSupCount - 1.
DWORD CustomIndex(const Dialog& d) { return d.data->paperSupCount > 0 ? d.data->paperSupCount - 1 : 0; }

// Reads at most 127 units of the control's text.
std::u16string ItemText(HWND dialog, int id) {
    WCHAR buffer[128] = {};
    GetDlgItemTextW(dialog, id, buffer, 128);
    return buffer;
}

// A length as the dialog shows it: tenths of a millimetre with one decimal, hundredths of an inch
// with two.
std::u16string FormatLength(std::int64_t v, int unit) {
    // The sign is written separately and the magnitude is split. For example, 1005 in millimetres
    // gives "100.5", and -25 in inches gives "-0.25".
    const int divisor = unit == 0 ? 10 : 100;
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%s%lld.%01lld" : "%s%lld.%02lld", v < 0 ? "-" : "",
                  static_cast<long long>((v < 0 ? -v : v) / divisor), static_cast<long long>((v < 0 ? -v : v) % divisor));
    return std::u16string(text, text + std::strlen(text));
}

// A typed length: digits with at most one point and as many decimals as the unit shows (one for
// millimetres, two for inches); nothing for anything else.
bool ParseLength(const std::u16string& text, int unit, std::int64_t* out) {
    // For example, "100.5" in millimetres gives 1005, and "3.9" in inches is padded to 390. "12."
    // gives 120, ".5" gives 5, and "." or "" is refused. Spaces are skipped and a comma counts as
    // the point. More than five whole digits is refused, and so is a minus sign.
    const int decimals = unit == 0 ? 1 : 2;
    std::int64_t whole = 0, fraction = 0;
    int digits = 0, fractionDigits = -1;
    for (char16_t c : text) {
        if (c == u' ') continue;
        if (c == u'.' || c == u',') {
            if (fractionDigits >= 0) return false;
            fractionDigits = 0;
        } else if (c >= u'0' && c <= u'9') {
            if (fractionDigits >= 0) {
                if (++fractionDigits > decimals) return false;
                fraction = fraction * 10 + (c - u'0');
            } else {
                if (++digits > 5) return false;
                whole = whole * 10 + (c - u'0');
            }
        } else {
            return false;
        }
    }
    if (digits == 0 && fractionDigits <= 0) return false;
    for (int i = fractionDigits < 0 ? 0 : fractionDigits; i < decimals; ++i) fraction *= 10;
    *out = whole * (unit == 0 ? 10 : 100) + fraction;
    return true;
}

// Rounds to the nearest tenth of a millimetre: 394 gives (100076 + 50) / 100 = 1001, so 3.94 in
// becomes 100.1 mm.
std::int64_t HundredthsInToTenthsMm(std::int64_t v) { return (v * 254 + 50) / 100; }

const std::uint8_t* LimitsOf(const Dialog& d, DWORD kind) {
    // A kind outside 128 to 131 falls back to the first limit record. The result is null when too
    // few records were handed over for that index.
    DWORD index = kind >= kFirstKind && kind < kFirstKind + kTypeCount ? kind - kFirstKind : 0;
    if (d.limits.size() < (index + 1) * kCcpdLimitSize) return nullptr;
    return d.limits.data() + index * kCcpdLimitSize;
}

int SelectedType(HWND dialog) {
    LRESULT i = SendDlgItemMessageW(dialog, kType, CB_GETCURSEL, 0, 0);
    // No selection (a negative result) or an index out of range counts as the first type.
    return i < 0 || i >= kTypeCount ? 0 : static_cast<int>(i);
}

// The limits text follows the selected type and the unit shown. It is left empty when no limit
// record exists for that type.
void ShowLimits(Dialog& d) {
    const std::uint8_t* l = LimitsOf(d, kFirstKind + static_cast<DWORD>(SelectedType(d.window)));
    std::u16string text;
    if (l != nullptr) {
        namespace cl = ccpd_limit;
        const bool mm = d.unit == 0;
        const std::u16string u = mm ? u" mm" : u" in";
        // Picks the metric or inch offset by the unit shown and formats that value in the same
        // unit.
        auto f = [&](std::size_t metric, std::size_t inch) { return FormatLength(GetS(l, mm ? metric : inch), d.unit); };
        text = u"Width " + f(cl::kMinWidth, cl::kInchMinWidth) + u" to " + f(cl::kMaxWidth, cl::kInchMaxWidth) + u +
               u"\nLength " + f(cl::kMinLength, cl::kInchMinLength) + u" to " + f(cl::kMaxLength, cl::kInchMaxLength) +
               u + u"\nMargins at least: left and right " + f(cl::kMinLeft, cl::kInchMinLeft) + u + u",\ntop and bottom " +
               f(cl::kMinTop, cl::kInchMinTop) + u + u"\nPrintable area at least " +
               f(cl::kMinPrintableWidth, cl::kInchMinPrintableWidth) + u + u" each way";
    }
    SetDlgItemTextW(d.window, kLimits, text.c_str());
}

// Keeps the radio buttons, the group captions and the limits text in step with d.unit.
void ShowUnit(Dialog& d) {
    CheckRadioButton(d.window, kMillimetres, kInches, d.unit == 0 ? kMillimetres : kInches);
    SetDlgItemTextW(d.window, kSizeGroup, d.unit == 0 ? u"Size (mm)" : u"Size (in)");
    SetDlgItemTextW(d.window, kMarginGroup, d.unit == 0 ? u"Margins (mm)" : u"Margins (in)");
    ShowLimits(d);
}

// Pairs each size or margin control with its record offset. ShowValues, ProposedPaper,
// FieldsUnchanged and OnUnit all walk this order.
constexpr std::pair<int, std::size_t> kFields[] = {{kWidth, paper::kWidth},         {kLength, paper::kLength},
                                                   {kTop, paper::kTopMargin},       {kBottom, paper::kBottomMargin},
                                                   {kLeft, paper::kLeftMargin},     {kRight, paper::kRightMargin}};

// The fields from a record in tenths of a millimetre.
void ShowValues(Dialog& d, const std::uint8_t* record) {
    for (auto [id, at] : kFields) {
        std::int64_t v = GetS(record, at);
        // Records hold tenths of a millimetre, so inches need converting. Negatives are clamped to
        // 0 because the converter takes a DWORD.
        if (d.unit != 0) v = units::TenthsMmToHundredthsIn(static_cast<DWORD>(v < 0 ? 0 : v));
        SetDlgItemTextW(d.window, id, FormatLength(v, d.unit).c_str());
    }
}
// The fields from a record in the unit shown.
void ShowValuesAsTyped(Dialog& d, const std::uint8_t* record) {
    // Used on a record already in the unit shown, such as the inch half of a proposal, so no
    // conversion is done.
    for (auto [id, at] : kFields) SetDlgItemTextW(d.window, id, FormatLength(GetS(record, at), d.unit).c_str());
}

// The selected list entry: -1 for the new paper, else the record index.
long SelectedRecord(const Dialog& d) {
    LRESULT i = SendDlgItemMessageW(d.window, kPaperList, LB_GETCURSEL, 0, 0);
    // List entry 0, "<New paper>", and a missing selection (negative) both give -1.
    if (i <= 0 || static_cast<std::size_t>(i) >= d.shown.size()) return -1;
    return static_cast<long>(d.shown[static_cast<std::size_t>(i)]);
}

void ShowSelection(Dialog& d) {
    long index = SelectedRecord(d);
    const bool custom = index == static_cast<long>(CustomIndex(d));
    // A new paper starts from the custom size's values, with an empty name.
    const std::uint8_t* record = index < 0 ? RecordAt(d, CustomIndex(d)) : RecordAt(d, static_cast<DWORD>(index));
    d.filling = true;
    SetDlgItemTextW(d.window, kName, index < 0 ? u"" : RecordName(record).c_str());
    // The custom size cannot be named, renamed or deleted. Rename and Delete work only on a user
    // paper that exists.
    EnableWindow(GetDlgItem(d.window, kName), custom ? FALSE : TRUE);
    EnableWindow(GetDlgItem(d.window, kRename), index >= 0 && !custom ? TRUE : FALSE);
    EnableWindow(GetDlgItem(d.window, kDelete), index >= 0 && !custom ? TRUE : FALSE);
    DWORD kind = Get(record, paper::kKind);
    SendDlgItemMessageW(d.window, kType, CB_SETCURSEL,
                        kind >= kFirstKind && kind < kFirstKind + kTypeCount ? kind - kFirstKind : 0, 0);
    ShowValues(d, record);
    ShowLimits(d);
    d.filling = false;
}

// Fills the list from the data block and selects the paper named `select` (the custom size when
// none is named or found).
void FillList(Dialog& d, const std::u16string& select) {
    HWND list = GetDlgItem(d.window, kPaperList);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // shown[0] stands for "<New paper>". The list holds the custom size and then the user papers;
    // the presets before the custom size are not listed.
    d.shown.assign(1, 0);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"<New paper>"));
    int chosen = -1;
    for (DWORD i = CustomIndex(d); i < d.data->count; ++i) {
        std::u16string name = RecordName(RecordAt(d, i));
        // When names repeat, the first match is the one selected.
        if (chosen < 0 && !select.empty() && name == select) chosen = static_cast<int>(d.shown.size());
        d.shown.push_back(i);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // With no match, entry 1 is selected; this is the custom size whenever any record is listed.
    SendMessageW(list, LB_SETCURSEL, chosen < 0 ? (d.shown.size() > 1 ? 1 : 0) : chosen, 0);
    ShowSelection(d);
}

// The proposed paper from the fields: the record it starts from (the selected one, or the custom
// size for a new paper) with the type, size and margins typed, in both units. False (and the
// field focused) when a field holds no number.
bool ProposedPaper(Dialog& d, std::array<std::uint8_t, 2 * paper::kSize>& proposed) {
    // The proposal holds the metric record, then the inch record, in the form the registration
    // callback expects.
    long index = SelectedRecord(d);
    std::uint8_t* metric = proposed.data();
    std::uint8_t* inch = proposed.data() + paper::kSize;
    std::memcpy(metric, RecordAt(d, index < 0 ? CustomIndex(d) : static_cast<DWORD>(index)), paper::kSize);
    const bool custom = index == static_cast<long>(CustomIndex(d));
    if (!custom) {
        if (index < 0) Put(metric, paper::kId, 0); // a new paper gets its id when it is registered
        Put(metric, paper::kRefresh, 1); // favourites that use a user paper follow its changes
    }
    std::u16string name = ItemText(d.window, kName);
    // The name is cut to the 63 units the record holds.
    if (name.size() > kNameUnits) name.resize(kNameUnits);
    SetRecordName(metric, name);
    Put(metric, paper::kKind, kFirstKind + static_cast<DWORD>(SelectedType(d.window)));
    // paperUnit tells the callback in which unit the user typed.
    Put(metric, paper::kUnit, static_cast<DWORD>(d.unit));
    // The inch half starts as a copy, so both halves share the name, kind, id and unit; only the
    // six size and margin fields differ.
    std::memcpy(inch, metric, paper::kSize);
    for (auto [id, at] : kFields) {
        std::int64_t v = 0;
        if (!ParseLength(ItemText(d.window, id), d.unit, &v)) {
            MessageBoxW(d.window, u"Type a number, for example 100.0 (millimetres) or 3.94 (inches).",
                        u"Custom Paper Size", MB_OK | MB_ICONWARNING);
            SetFocus(GetDlgItem(d.window, id));
            return false;
        }
        // The typed value goes into its own half unchanged, and the other half gets the converted
        // value. For example, 100.0 mm stores 1000 metric and its conversion in inches.
        if (d.unit == 0) {
            Put(metric, at, v);
            Put(inch, at, units::TenthsMmToHundredthsIn(static_cast<DWORD>(v)));
        } else {
            Put(inch, at, v);
            Put(metric, at, HundredthsInToTenthsMm(v));
        }
    }
    return true;
}

// Registers the fields as the selected paper (or a new one); true when the list was stored.
bool RegisterFields(Dialog& d, bool skipConfirmation, std::u16string* registeredName) {
    std::array<std::uint8_t, 2 * paper::kSize> proposed{};
    if (!ProposedPaper(d, proposed)) return false;
    long index = SelectedRecord(d);
    // The id of the selected record is passed as the hint; a new paper passes 0.
    DWORD hint = index < 0 ? 0 : Get(RecordAt(d, static_cast<DWORD>(index)), paper::kId);
    DWORD result = d.callbacks.registerPaper(d.window, GetDlgItem(d.window, kName), proposed.data(), hint, d.data,
                                             skipConfirmation ? TRUE : FALSE);
    // Only a stored or replaced list counts as success. kCcpdCorrect leaves the fields as the user
    // typed them, and a range code shows the proposal's half for the unit shown.
    if (result == kCcpdStored || result == kCcpdReplaced) {
        if (registeredName) *registeredName = RecordName(proposed.data());
        return true;
    }
    // A value out of range was set to its bound: show the corrected record as typed.
    if (result != kCcpdCorrect) ShowValuesAsTyped(d, proposed.data() + (d.unit == 0 ? 0 : paper::kSize));
    return false;
}

// The fields still show the selected record.
bool FieldsUnchanged(Dialog& d) {
    // A new paper never counts as unchanged, so OK always registers it.
    long index = SelectedRecord(d);
    if (index < 0) return false;
    const std::uint8_t* r = RecordAt(d, static_cast<DWORD>(index));
    if (ItemText(d.window, kName) != RecordName(r)) return false;
    if (Get(r, paper::kKind) != kFirstKind + static_cast<DWORD>(SelectedType(d.window))) return false;
    for (auto [id, at] : kFields) {
        std::int64_t v = GetS(r, at);
        if (d.unit != 0) v = units::TenthsMmToHundredthsIn(static_cast<DWORD>(v < 0 ? 0 : v));
        // The comparison is by text, so "100" against the shown "100.0" counts as a change and is
        // registered.
        if (ItemText(d.window, id) != FormatLength(v, d.unit)) return false;
    }
    return true;
}

void OnRegister(Dialog& d) {
    std::u16string name;
    // After a successful registration, the list is rebuilt with the new or changed paper selected.
    if (RegisterFields(d, false, &name)) FillList(d, name);
}

// Renaming registers the paper under its new name and then deletes the old one.
void OnRename(Dialog& d) {
    long index = SelectedRecord(d);
    // Only user papers can be renamed; nothing happens for a new paper or the custom size.
    if (index < 0 || index == static_cast<long>(CustomIndex(d))) return;
    std::array<std::uint8_t, paper::kSize> old{};
    std::memcpy(old.data(), RecordAt(d, static_cast<DWORD>(index)), paper::kSize);
    // If the name is unchanged, this is an ordinary registration with confirmation.
    if (ItemText(d.window, kName) == RecordName(old.data())) {
        OnRegister(d);
        return;
    }
    std::u16string name;
    // The paper is registered under the new name without confirmation, and only then is the old
    // record deleted. The list is rebuilt whatever the deletion returns.
    if (!RegisterFields(d, true, &name)) return;
    d.callbacks.deletePaper(d.window, 0, old.data(), 0, d.data);
    FillList(d, name);
}

void OnDelete(Dialog& d) {
    long index = SelectedRecord(d);
    if (index < 0 || index == static_cast<long>(CustomIndex(d))) return;
    std::array<std::uint8_t, paper::kSize> record{};
    std::memcpy(record.data(), RecordAt(d, static_cast<DWORD>(index)), paper::kSize);
    // The list is rebuilt only when the callback deleted the paper. The selection then falls back
    // to the custom size.
    if (d.callbacks.deletePaper(d.window, 0, record.data(), 0, d.data) == kCcpdDeleted) FillList(d, {});
}

// OK: what the fields show is registered first when it differs from the selected paper; the
// paper then goes back to the page.
void OnOk(Dialog& d) {
    std::u16string name;
    if (!FieldsUnchanged(d)) {
        if (!RegisterFields(d, false, &name)) return;
        FillList(d, name);
    }
    long index = SelectedRecord(d);
    // If the new paper entry is selected, the dialog stays open.
    if (index < 0) return;
    // The page receives a copy of the chosen record, its id and the unit shown. EndDialog with
    // TRUE makes DispCCPD return TRUE.
    std::memcpy(d.data->current, RecordAt(d, static_cast<DWORD>(index)), paper::kSize);
    d.data->currentId = Get(d.data->current, paper::kId);
    d.data->measureUnit = static_cast<DWORD>(d.unit);
    EndDialog(d.window, TRUE);
}

void OnUnit(Dialog& d, int unit) {
    if (unit == d.unit) return;
    // The typed values are carried over into the other unit.
    std::vector<std::int64_t> values;
    for (auto [id, at] : kFields) {
        (void)at;
        std::int64_t v = 0;
        // A field that does not parse is marked -1 and left as typed in the new unit.
        values.push_back(ParseLength(ItemText(d.window, id), d.unit, &v) ? v : -1);
    }
    d.unit = unit;
    std::size_t i = 0;
    for (auto [id, at] : kFields) {
        (void)at;
        std::int64_t v = values[i++];
        if (v < 0) continue;
        // For example, 394 hundredths of an inch becomes 1001, shown as 100.1 mm.
        v = unit == 0 ? HundredthsInToTenthsMm(v) : units::TenthsMmToHundredthsIn(static_cast<DWORD>(v));
        SetDlgItemTextW(d.window, id, FormatLength(v, unit).c_str());
    }
    ShowUnit(d);
}

// The template is laid out for 96 DPI: at another screen DPI the dialog and its controls go to
// their scaled places.
void ScaleForScreen(HWND window) {
    // 96 is kept when no screen context is available or a reported DPI is not positive.
    int dpiX = 96, dpiY = 96;
    if (HDC screen = GetDC(nullptr)) {
        int x = GetDeviceCaps(screen, LOGPIXELSX), y = GetDeviceCaps(screen, LOGPIXELSY);
        if (x > 0 && y > 0) dpiX = x, dpiY = y;
        ReleaseDC(nullptr, screen);
    }
    if (dpiX == 96 && dpiY == 96) return;
    const res::Layout& layout = res::kDialog100Layout;
    // Integer scaling: at 144 DPI, 100 becomes 150.
    auto sx = [&](int v) { return v * dpiX / 96; };
    auto sy = [&](int v) { return v * dpiY / 96; };
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // The frame is the outer size minus the client size. Adding it back gives the client area the
    // scaled template size.
    const int frameX = (outer.right - outer.left) - (client.right - client.left);
    const int frameY = (outer.bottom - outer.top) - (client.bottom - client.top);
    SetWindowPos(window, nullptr, 0, 0, sx(layout.width) + frameX, sy(layout.height) + frameY,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    for (std::size_t i = 0; i < layout.count; ++i) {
        const auto& e = layout.entries[i];
        // Controls listed in the layout but absent from the window are skipped.
        if (HWND control = GetDlgItem(window, e.control))
            MoveWindow(control, sx(e.x), sy(e.y), sx(e.width), sy(e.height), FALSE);
    }
}

INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_INITDIALOG the user slot holds no Dialog, so WM_COMMAND checks d for null.
    auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    try {
        switch (message) {
        case WM_INITDIALOG: {
            // lParam carries the Dialog that DispCCPD passed to DialogBoxParamW. It is stored in
            // the user slot for later messages.
            d = reinterpret_cast<Dialog*>(lParam);
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            d->window = window;
            ScaleForScreen(window);
            // Any nonzero measureUnit means inches.
            d->unit = d->data->measureUnit != 0 ? 1 : 0;
            // The name field is limited to the 63 units a record can hold.
            SendDlgItemMessageW(window, kName, EM_LIMITTEXT, kNameUnits, 0);
            for (const char16_t* type : kTypeNames)
                SendDlgItemMessageW(window, kType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type));
            ShowUnit(*d);
            std::u16string current;
            // The starting selection is the listed record whose id equals currentId. The loop does
            // not stop, so when ids repeat the last match wins.
            for (DWORD i = CustomIndex(*d); i < d->data->count; ++i)
                if (Get(RecordAt(*d, i), paper::kId) == d->data->currentId) current = RecordName(RecordAt(*d, i));
            FillList(*d, current);
            return TRUE;
        }
        case WM_COMMAND: {
            if (d == nullptr) return FALSE;
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            switch (id) {
            case kPaperList:
                if (code == LBN_SELCHANGE) ShowSelection(*d);
                break;
            case kType:
                if (code == CBN_SELCHANGE) ShowLimits(*d);
                break;
            case kMillimetres:
            case kInches:
                if (code == BN_CLICKED && !d->filling) OnUnit(*d, id == kInches ? 1 : 0);
                break;
            case kRegister:
                if (code == BN_CLICKED) OnRegister(*d);
                break;
            case kRename:
                if (code == BN_CLICKED) OnRename(*d);
                break;
            case kDelete:
                if (code == BN_CLICKED) OnDelete(*d);
                break;
            // OK and Cancel are handled whatever the notification code.
            case IDOK: OnOk(*d); break;
            case IDCANCEL: EndDialog(window, FALSE); break;
            case kHelp:
                if (code == BN_CLICKED) {
                    WCHAR help[520] = {};
                    DWORD needed = 0;
                    // The buffer size is passed in bytes. The topic from the callback block is
                    // appended to the printer's help path, and nothing is shown if the path cannot
                    // be had.
                    if (HelpFilePath(d->printer, help, sizeof help, &needed)) {
                        std::u16string path = std::u16string(help) + d->callbacks.helpTopic;
                        HtmlHelpW(window, path.c_str(), HH_DISPLAY_TOC, 0);
                    }
                }
                break;
            default: break;
            }
            return TRUE;
        }
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

HMODULE OwnModule() {
    // Found once, from the address of DialogProc, so the dialog template is loaded from this
    // library.
    static HMODULE module = tlx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&DialogProc));
    return module;
}

} // namespace

extern "C" __attribute__((visibility("default"))) HANDLE OpenCCPD(HWND page, HANDLE printer, void*,
                                                                  const CCPD_CALLBACKS* callbacks) noexcept {
    // The register and delete callbacks are required; notify may be null. The page state argument
    // is not used.
    if (callbacks == nullptr || callbacks->registerPaper == nullptr || callbacks->deletePaper == nullptr)
        return nullptr;
    // The Dialog itself is the handle returned; a failed allocation gives null.
    auto* d = new (std::nothrow) Dialog;
    if (d == nullptr) return nullptr;
    d->page = page;
    d->printer = printer;
    d->callbacks = *callbacks;
    // The last unit of the help topic is forced to zero, so appending the topic stops inside the
    // array.
    d->callbacks.helpTopic[27] = 0;
    return d;
}

extern "C" __attribute__((visibility("default"))) BOOL SetCCPDPaperTypeInfo(HANDLE dialog, DWORD count, DWORD,
                                                                            const BYTE* limits) noexcept {
    // One to sixteen limit records are copied, and the flags are ignored. Types beyond the count
    // have no limits, so ShowLimits leaves the text empty for them.
    if (dialog == nullptr || limits == nullptr || count == 0 || count > 16) return FALSE;
    try {
        auto* d = static_cast<Dialog*>(dialog);
        d->limits.assign(limits, limits + std::size_t{count} * kCcpdLimitSize);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" __attribute__((visibility("default"))) BOOL DispCCPD(HANDLE dialog, CCPD_DATA* data) noexcept {
    // count >= paperSupCount guarantees that the custom size record, at paperSupCount - 1, exists.
    if (dialog == nullptr || data == nullptr || data->records == nullptr || data->paperSupCount == 0 ||
        data->count < data->paperSupCount)
        return FALSE;
    auto* d = static_cast<Dialog*>(dialog);
    d->data = data;
    // The dialog is modal. It returns TRUE only through OnOk.
    INT_PTR answer = DialogBoxParamW(OwnModule(), MAKEINTRESOURCEW(kDialog), data->page, DialogProc,
                                     reinterpret_cast<LPARAM>(d));
    // data and window are cleared afterwards, so the handle keeps no pointer into the caller's
    // block between showings.
    d->data = nullptr;
    d->window = nullptr;
    return answer == TRUE ? TRUE : FALSE;
}

extern "C" __attribute__((visibility("default"))) BOOL CloseCCPD(HANDLE dialog) noexcept {
    // A null handle is allowed, since deleting null does nothing; TRUE is always returned.
    delete static_cast<Dialog*>(dialog);
    return TRUE;
}
