// User paper sizes: the registration and deletion callbacks of the custom-paper dialog.
#include "user_papers.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "favourites.h"
#include "platform/spooler.h"
#include "platform/user.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace tlx;

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kCustomId = paper::kCustomSizeId;
// The field buffer holds 65 units so a full 64-character name still has room for its terminator.
constexpr std::size_t kNameUnits = 64; // a name is read from the field up to this many characters

DWORD Get(const std::uint8_t* r, std::size_t at) { return LoadLE32(r + at); }
std::int32_t GetS(const std::uint8_t* r, std::size_t at) { return LoadLE32s(r + at); }
// Keeps only the low 32 bits of v, stored little-endian.
void Put(std::uint8_t* r, std::size_t at, std::int64_t v) { StoreLE32(r + at, static_cast<std::uint32_t>(v)); }
DWORD Id(const std::uint8_t* r) { return Get(r, paper::kId); }

// Reads UTF-16 little-endian units until the first null, stopping after kNameBytes/2 units or 63
// units, whichever comes first.
std::u16string RecordName(const std::uint8_t* r) {
    std::u16string name;
    for (std::size_t i = 0; i + 1 < paper::kNameBytes / 2 + 1 && i < 63; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(r + paper::kName + 2 * i));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}
void SetRecordName(std::uint8_t* r, const std::u16string& name) {
    // The whole field is cleared first so no tail of a longer earlier name survives. As in
    // RecordName, at most 63 units are written.
    std::memset(r + paper::kName, 0, paper::kNameBytes);
    for (std::size_t i = 0; i < name.size() && i < 63; ++i) StoreLE16(r + paper::kName + 2 * i, name[i]);
}

int Warn(HWND owner, const std::u16string& text, UINT type = MB_OK | MB_ICONWARNING) {
    // Every warning uses the same caption and returns MessageBoxW's answer.
    return MessageBoxW(owner, text.c_str(), kPaperCheckCaption, type);
}

// Fills only the first %s, so repeated calls fill the placeholders from left to right.
std::u16string Replace(std::u16string format, const std::u16string& argument) {
    auto at = format.find(u"%s");
    if (at != std::u16string::npos) format.replace(at, 2, argument);
    return format;
}

std::u16string NameFromField(HWND field) {
    WCHAR text[kNameUnits + 1] = {};
    GetWindowTextW(field, text, static_cast<int>(kNameUnits + 1));
    return text;
}

CCPD_DATA* Data(void* data) {
    auto* d = static_cast<CCPD_DATA*>(data);
    // Gives null unless both the block and its record array exist; callers treat null as nothing
    // to do.
    return d != nullptr && d->records != nullptr ? d : nullptr;
}
std::uint8_t* At(CCPD_DATA& d, DWORD i) { return d.records + std::size_t{i} * paper::kSize; }
// The number of records the dialog's array is treated as holding: presets, the user maximum and
// one more. WriteBack clears exactly this many.
DWORD Capacity(const CCPD_DATA& d) { return d.paperSupCount + d.paperUserMax + 1; }

// The custom-size record among the presets: index, or -1.
long CustomIndex(CCPD_DATA& d) {
    // Searched only among the preset part of the list, and never past count.
    for (DWORD i = 0; i < std::min(d.paperSupCount, d.count); ++i)
        if (Id(At(d, i)) == kCustomId) return static_cast<long>(i);
    return -1;
}

// The lowest user paper id that no user record of `records` (user records from `first` on) uses.
std::optional<DWORD> FreeUserId(const std::uint8_t* records, DWORD count, DWORD first) {
    // The lowest free id wins. For example, if the first two user ids are taken, the third is
    // returned. When every id in the range is in use, nothing comes back.
    for (DWORD id = kFirstUserPaperId; id <= kLastUserPaperId; ++id) {
        bool used = false;
        for (DWORD i = first; i < count && !used; ++i) used = Id(records + std::size_t{i} * paper::kSize) == id;
        if (!used) return id;
    }
    return std::nullopt;
}

// ---- the printer's paper list, changed in one store transaction ----

struct StoredList {
    // Always exactly count*kSize bytes once read.
    Bytes records;
    DWORD count = 0;
};

// Opens the session's printer for changing its data (administrators only).
HANDLE OpenForChange() {
    // Null when there is no session or the full-access open fails, for example without
    // administrator rights.
    SheetSession* s = CurrentSession();
    if (s == nullptr) return nullptr;
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    return OpenPrinterW(s->printerName.c_str(), &h, &all) ? h : nullptr;
}

// Reads the stored list, lets `edit` change it and stores it, all in one transaction; the list
// as stored comes back. Nothing when the printer cannot be changed, the list cannot be read or
// `edit` declines.
std::optional<StoredList> ChangePaperList(const std::function<bool(StoredList&)>& edit) {
    HANDLE printer = OpenForChange();
    if (printer == nullptr) return std::nullopt;
    std::optional<StoredList> result;
    // The two values are read, handed to the lambda, and written back. When the lambda returns
    // false, result stays empty, so nothing comes back even if the code is success.
    DWORD code = spooler::UpdatePrinterData(
        printer, {value::kPaperInfo, value::kPaperNum}, [&](spooler::DataValues& v) {
            // Both values must exist, and the count must be exactly 4 bytes.
            if (!v[0] || !v[1] || v[1]->bytes.size() != 4) return false;
            StoredList list;
            list.count = LoadLE32(v[1]->bytes.data());
            // As the readers take it: exactly `count` records; a longer stored list is damaged.
            if (list.count > kMaxListRecords || v[0]->bytes.size() > std::size_t{list.count} * paper::kSize)
                return false;
            list.records = v[0]->bytes;
            // Shorter stored data is padded with zero records up to count. For example, count 5
            // with four records' bytes gives an all-zero fifth record.
            list.records.resize(std::size_t{list.count} * paper::kSize, 0);
            // An edit may decline. A list edited down to zero records is not stored either.
            if (!edit(list) || list.count == 0) return false;
            // Trims anything the edit left past count records.
            list.records.resize(std::size_t{list.count} * paper::kSize);
            v[0] = spooler::DataValue{REG_BINARY, list.records};
            Bytes count(4);
            StoreLE32(count.data(), list.count);
            v[1] = spooler::DataValue{REG_DWORD, count};
            result = list;
            return true;
        });
    // The change handle is closed on every path once the update returns.
    ClosePrinter(printer);
    if (code != ERROR_SUCCESS) return std::nullopt;
    return result;
}

// The dialog's list becomes the stored one; outside the per-user default the dialog keeps its
// own custom-size entry (the session's saved custom paper) unless `keepCustom` is false.
void WriteBack(CCPD_DATA& d, const StoredList& stored, bool keepCustom) {
    long custom = CustomIndex(d);
    std::uint8_t saved[paper::kSize] = {};
    // The dialog's custom record is kept only when keepCustom is set, the dialog is not the
    // per-user default (userDefault 0), and it has a custom record.
    const bool restore = keepCustom && d.userDefault == 0 && custom >= 0;
    if (restore) std::memcpy(saved, At(d, static_cast<DWORD>(custom)), paper::kSize);
    // A stored list longer than the dialog's array is cut to its capacity.
    DWORD n = std::min(stored.count, Capacity(d));
    // The whole array is zeroed so slots past n are empty.
    std::memset(d.records, 0, std::size_t{Capacity(d)} * paper::kSize);
    std::memcpy(d.records, stored.records.data(), std::size_t{n} * paper::kSize);
    d.count = n;
    // The saved record goes back only if the same index still holds the custom id in the new list.
    if (restore && static_cast<DWORD>(custom) < n && Id(At(d, static_cast<DWORD>(custom))) == kCustomId)
        std::memcpy(At(d, static_cast<DWORD>(custom)), saved, paper::kSize);
}

long FindByName(const std::uint8_t* records, DWORD count, const std::u16string& name, DWORD from = 0) {
    // Returns the first exact name match at or after from, or -1.
    for (DWORD i = from; i < count; ++i)
        if (RecordName(records + std::size_t{i} * paper::kSize) == name) return static_cast<long>(i);
    return -1;
}

// ---- the value check ----

struct Range {
    // Both bounds are inclusive.
    std::int64_t low, high;
};

struct Value {
    std::size_t at;
    // The value RegisterUserPaper returns when this field had to be corrected.
    DWORD code;
    const char16_t* label;
};
constexpr Value kWidthValue{paper::kWidth, kCcpdWidthRange, u"Paper Width"};
constexpr Value kLengthValue{paper::kLength, kCcpdLengthRange, u"Paper Length"};
constexpr Value kTopValue{paper::kTopMargin, kCcpdTopRange, u"Top Margin"};
constexpr Value kBottomValue{paper::kBottomMargin, kCcpdBottomRange, u"Bottom Margin"};
constexpr Value kLeftValue{paper::kLeftMargin, kCcpdLeftRange, u"Left Margin"};
constexpr Value kRightValue{paper::kRightMargin, kCcpdRightRange, u"Right Margin"};

// The ranges of one record in its unit: metric (tenths of a millimetre) or inch (hundredths).
Range RangeOf(const Value& v, const std::uint8_t* r, DWORD kind, bool inch) {
    // Only kinds 128 to 132 get real ranges. Every other kind gets 0..0, so any nonzero value is
    // set to 0.
    const bool roll = kind >= 128 && kind <= 132;
    if (!roll) return {0, 0};
    const std::int64_t w = GetS(r, paper::kWidth), l = GetS(r, paper::kLength);
    const std::int64_t top = GetS(r, paper::kTopMargin), bottom = GetS(r, paper::kBottomMargin);
    const std::int64_t left = GetS(r, paper::kLeftMargin), right = GetS(r, paper::kRightMargin);
    // Inch values are in hundredths and metric in tenths. The gap between opposite margins is 12
    // or 30, side margins start at 8 or 20, and end margins start at 6 or 15.
    const std::int64_t gap = inch ? 12 : 30, sideMin = inch ? 8 : 20, endMin = inch ? 6 : 15;
    if (v.at == paper::kWidth) {
        // Kind 132 has its width fixed at the maximum. Other kinds allow 850..1200 metric or
        // 335..472 inch.
        if (inch) return {kind == 132 ? 472 : 335, 472};
        return {kind == 132 ? 1200 : 850, 1200};
    }
    if (v.at == paper::kLength) {
        // Kind 130 allows 730..2700 metric, kind 132 allows 2350..2700, and the others allow
        // 490..3000; the inch limits follow the same pattern.
        if (inch) return {kind == 130 ? 287 : kind == 132 ? 925 : 193, kind == 130 || kind == 132 ? 1063 : 1181};
        return {kind == 130 ? 730 : kind == 132 ? 2350 : 490, kind == 130 || kind == 132 ? 2700 : 3000};
    }
    // The left margin may grow until the right margin plus the gap is reached, but never drops
    // below the minimum. For example, metric width 850 with right 20 gives 20..800.
    if (v.at == paper::kLeftMargin) return {sideMin, std::max(w - right - gap, sideMin)};
    if (v.at == paper::kRightMargin) {
        std::int64_t low = sideMin;
        // Very wide paper raises the right margin's minimum. For example, metric width 1200 gives
        // a minimum of 102.
        if (inch ? w > 440 : w > 1118) low = w - (inch ? 432 : 1098);
        return {low, std::max(w - left - gap, sideMin)};
    }
    // The top margin works like the left one, but against the length. For example, length 490 with
    // bottom 15 gives 15..445.
    if (v.at == paper::kTopMargin) return {endMin, std::max(l - bottom - gap, endMin)};
    return {endMin, std::max(l - top - gap, endMin)};
}

} // namespace

std::u16string FormatBound(std::int32_t value, int divisor) {
    // The sign is printed on its own so values between -1 and 0 keep it. For example, -5 with
    // divisor 10 gives "-0.5", 1234 with 100 gives "12.34", and 7 with 100 gives "0.07".
    const std::int64_t v = value, a = v < 0 ? -v : v;
    char text[32];
    std::snprintf(text, sizeof text, divisor == 10 ? "%s%lld.%01lld" : "%s%lld.%02lld", v < 0 ? "-" : "",
                  static_cast<long long>(a / divisor), static_cast<long long>(a % divisor));
    return std::u16string(text, text + std::strlen(text));
}

// Checks width, left, right, length, top and bottom in that order; kind 8 checks only width and
// length. Kind and unit come from the metric record, and the inch record is checked when the unit
// is nonzero. The first value out of range is set to its nearest bound and its code returned
// without checking the rest; 0 means all were in range.
DWORD CheckUserPaperValues(HWND owner, std::uint8_t* metric, std::uint8_t* inch) {
    const DWORD kind = Get(metric, paper::kKind);
    const bool inches = Get(metric, paper::kUnit) != 0;
    std::uint8_t* r = inches ? inch : metric;
    std::vector<Value> order{kWidthValue};
    if (kind != 8) order.insert(order.end(), {kLeftValue, kRightValue});
    order.push_back(kLengthValue);
    if (kind != 8) order.insert(order.end(), {kTopValue, kBottomValue});
    for (const Value& v : order) {
        Range range = RangeOf(v, r, kind, inches);
        const std::int64_t value = GetS(r, v.at);
        if (value >= range.low && value <= range.high) continue;
        const std::int64_t bound = value < range.low ? range.low : range.high;
        Put(r, v.at, bound);
        const int divisor = inches ? 100 : 10;
        bool quiet = false;
        if (!inches && v.at != paper::kWidth && v.at != paper::kLength) {
            // A margin bound that, printed with one decimal and read back in hundredths, is the
            // inch record's own value goes without a message.
            const std::u16string text = FormatBound(static_cast<std::int32_t>(bound), 10);
            const double printed = std::strtod(std::string(text.begin(), text.end()).c_str(), nullptr);
            // For example, bound 20 prints as "2.0" and reads back as 200, so no message appears
            // when the inch record holds 200 there.
            quiet = static_cast<std::int64_t>(printed * 100 + 0.005) == GetS(inch, v.at);
        }
        if (!quiet) {
            // The placeholders are filled in order: label, lower bound, upper bound.
            std::u16string text = u"%s is out of range. \r\nSet it between %s and %s.";
            text = Replace(text, v.label);
            text = Replace(text, FormatBound(static_cast<std::int32_t>(range.low), divisor));
            text = Replace(text, FormatBound(static_cast<std::int32_t>(range.high), divisor));
            Warn(owner, text);
        }
        return v.code;
    }
    return 0;
}

std::vector<std::uint8_t> PaperTypeLimits() {
    // Four limit records follow, all with the same numbers RangeOf uses for kinds other than 132.
    // Record 2 takes the longer minimum lengths that RangeOf gives kind 130.
    std::vector<std::uint8_t> limits(4 * kCcpdLimitSize, 0);
    for (int i = 0; i < 4; ++i) {
        std::uint8_t* r = limits.data() + i * kCcpdLimitSize;
        const bool blackMark = i == 2;
        const std::pair<std::size_t, DWORD> values[] = {
            {4, 850},   {8, blackMark ? 730u : 490u}, {12, 20},  {20, 20},  {16, 15},  {24, 15},
            {48, 30},   {52, 30},   {56, 1200}, {60, blackMark ? 2700u : 3000u},
            {108, 335}, {112, blackMark ? 287u : 193u}, {116, 8}, {124, 8}, {120, 6}, {128, 6},
            {152, 12},  {156, 12},  {160, 472}, {164, blackMark ? 1063u : 1181u}};
        for (auto [at, v] : values) StoreLE32(r + at, v);
    }
    return limits;
}

// The proposal is the metric record followed by the inch record. The result is kCcpdCorrect
// whenever the user must correct or has declined, a field's code from the value check,
// kCcpdReplaced, or kCcpdStored.
DWORD RegisterUserPaper(HWND owner, HWND nameField, BYTE* proposed, DWORD, void* dataPtr,
                        BOOL skipConfirmation) noexcept {
    try {
        CCPD_DATA* d = Data(dataPtr);
        if (d == nullptr || proposed == nullptr) return kCcpdCorrect;
        std::uint8_t* metric = proposed;
        std::uint8_t* inch = proposed + paper::kSize;
        const DWORD kind = Get(metric, paper::kKind);
        // Left margin under 22, or right margin under 22 for kinds other than 8, sets the flag.
        // For example, left 20 gives 1.
        const bool narrow = GetS(metric, paper::kLeftMargin) < 22 || (GetS(metric, paper::kRightMargin) < 22 && kind != 8);
        Put(metric, paper::kNarrowMarginFlag, narrow ? 1 : 0);

        const std::u16string name = NameFromField(nameField);
        if (name.empty()) {
            Warn(owner, u"Paper name not set yet.");
            return kCcpdCorrect;
        }
        SetRecordName(metric, name);
        SetRecordName(inch, name);

        enum class Mode { New, ChangeCustom, Overwrite } mode = Mode::New;
        DWORD foundId = 0;
        const long custom = CustomIndex(*d);
        // A name matching the custom preset is allowed only while the name field is disabled, and
        // then only after confirming the custom size change.
        if (custom >= 0 && RecordName(At(*d, static_cast<DWORD>(custom))) == name) {
            if (IsWindowEnabled(nameField)) {
                Warn(owner, u"Cannot register paper name as [Customize]. \nPlease change the name.");
                return kCcpdCorrect;
            }
            if (Warn(owner, u"Change the custom size value. Proceed?", MB_YESNO | MB_ICONWARNING) != IDYES)
                return kCcpdCorrect;
            mode = Mode::ChangeCustom;
        } else {
            // A name that matches any other preset is refused outright.
            for (DWORD i = 0; i < std::min(d->paperSupCount, d->count); ++i)
                if (static_cast<long>(i) != custom && RecordName(At(*d, i)) == name) {
                    Warn(owner, u"The paper name is identical to the preset paper name. Please change the name.");
                    return kCcpdCorrect;
                }
            // User records are searched only from the first slot after the presets.
            long user = FindByName(d->records, d->count, name, d->paperSupCount);
            if (user >= 0) {
                if (Warn(owner, u"Same paper name exists already. Do you want to change the value?",
                         MB_YESNO | MB_ICONWARNING) != IDYES)
                    return kCcpdCorrect;
                mode = Mode::Overwrite;
                foundId = Id(At(*d, static_cast<DWORD>(user)));
            } else {
                // This checks the dialog's copy of the list; the stored list is checked again
                // inside the transaction.
                if (d->count >= d->paperSupCount + d->paperUserMax) {
                    Warn(owner, u"The user-defined paper exceeds the limit.", MB_OK | MB_ICONERROR);
                    return kCcpdCorrect;
                }
                if (!skipConfirmation && ShowDifMessage(owner, 4003, name.c_str()) != IDYES) return kCcpdCorrect;
            }
        }

        // The check may already have corrected one field in the records before its code is
        // returned.
        if (DWORD code = CheckUserPaperValues(owner, metric, inch)) return code;
        // Printable width is width minus both side margins. For example, 850-20-20 gives 810;
        // printable length works the same way with the end margins.
        Put(metric, paper::kPrintableWidth,
            GetS(metric, paper::kWidth) - GetS(metric, paper::kRightMargin) - GetS(metric, paper::kLeftMargin));
        Put(metric, paper::kPrintableLength,
            GetS(metric, paper::kLength) - GetS(metric, paper::kBottomMargin) - GetS(metric, paper::kTopMargin));

        DWORD result = kCcpdStored;
        if (mode == Mode::ChangeCustom) {
            result = kCcpdReplaced;
        } else if (mode == Mode::Overwrite) {
            Put(metric, paper::kId, foundId);
            result = kCcpdReplaced;
        } else if (Id(metric) != kCustomId) {
            auto id = FreeUserId(d->records, d->count, d->paperSupCount);
            if (!id) {
                Warn(owner, u"The user-defined paper exceeds the limit.", MB_OK | MB_ICONERROR);
                return kCcpdCorrect;
            }
            Put(metric, paper::kId, *id);
        }
        // New kind-8 records always end with the narrow flag cleared.
        if (result == kCcpdStored && kind == 8) Put(metric, paper::kNarrowMarginFlag, 0);

        // The list as it is stored now, which another sheet may have changed since the dialog read
        // it: a record of the same name is replaced (keeping its id), a new one gets an id no
        // stored user paper has.
        bool full = false;
        auto stored = ChangePaperList([&](StoredList& list) {
            long same = FindByName(list.records.data(), list.count, name);
            // A same-name stored record is overwritten in place and its stored id is kept, when
            // replacing or when that record is a user paper. A new paper whose name matches a
            // stored preset is appended instead.
            if (same >= 0 && (result == kCcpdReplaced || static_cast<DWORD>(same) >= d->paperSupCount)) {
                std::uint8_t* r = list.records.data() + std::size_t(same) * paper::kSize;
                Put(metric, paper::kId, Id(r));
                std::memcpy(r, metric, paper::kSize);
                return true;
            }
            // A custom size change with no same-name record stored is declined, and the user sees
            // 4084.
            if (result == kCcpdReplaced && mode == Mode::ChangeCustom) return false; // no custom size stored
            if (list.count >= d->paperSupCount + d->paperUserMax) {
                full = true;
                return false;
            }
            // If another sheet has taken this id meanwhile, the lowest id free in the stored list
            // is used instead.
            if (Id(metric) != kCustomId) {
                bool taken = false;
                for (DWORD i = d->paperSupCount; i < list.count && !taken; ++i)
                    taken = Id(list.records.data() + std::size_t{i} * paper::kSize) == Id(metric);
                if (taken) {
                    auto id = FreeUserId(list.records.data(), list.count, d->paperSupCount);
                    if (!id) {
                        full = true;
                        return false;
                    }
                    Put(metric, paper::kId, *id);
                }
            }
            list.records.insert(list.records.end(), metric, metric + paper::kSize);
            ++list.count;
            return true;
        });
        if (!stored) {
            // Only a full list gets the limit message; every other failure shows 4084.
            if (full) Warn(owner, u"The user-defined paper exceeds the limit.", MB_OK | MB_ICONERROR);
            else ShowDifMessage(owner, 4084, nullptr);
            return kCcpdCorrect;
        }
        // The inch record gets the final id, which may have changed inside the transaction.
        Put(inch, paper::kId, Id(metric));
        // After a custom size change the dialog takes the stored custom record instead of keeping
        // its own.
        WriteBack(*d, *stored, mode != Mode::ChangeCustom);
        return result;
    } catch (...) {
        return kCcpdCorrect;
    }
}

// Results are kCcpdNotFound, kCcpdRefused (including any exception), kCcpdKept when the user says
// No to the plain delete question, and kCcpdDeleted.
DWORD DeleteUserPaper(HWND owner, LPARAM, BYTE* record, LPARAM, void* dataPtr) noexcept {
    try {
        CCPD_DATA* d = Data(dataPtr);
        if (d == nullptr || record == nullptr) return kCcpdNotFound;
        const DWORD id = Id(record);
        const std::u16string name = RecordName(record);
        SheetSession* s = CurrentSession();
        // The paper in use comes from the session's working record, or from the block's currentId
        // when there is no session.
        const DWORD inUse = s != nullptr ? Get(s->working.data() + dm::kCurrentPaper, paper::kId) : d->currentId;
        if (id == inUse) {
            Warn(owner, u"Cannot delete the paper size used in the setting.", MB_OK | MB_ICONERROR);
            return kCcpdRefused;
        }

        // Favourites that use the paper: asked once, then all of them take the default paper.
        bool used = false;
        if (s != nullptr) {
            std::vector<std::uint8_t> favourites = ReadFavourites(s->ownPrinter);
            // Never more than kFavouriteSlots slots are examined, whatever the stored count says.
            DWORD stored = std::min<DWORD>(ReadNumber(s->ownPrinter, kEntrySetNum), kFavouriteSlots);
            for (DWORD slot = 0; slot < stored && !favourites.empty() && !used; ++slot)
                used = FavouriteSlotInUse(favourites, slot) &&
                       Get(FavouriteRecord(favourites, slot) + dm::kCurrentPaper, paper::kId) == id;
        }
        if (used) {
            std::u16string question =
                u"[%s] is a paper size registered to your favorites. If you delete it, the registered paper for "
                u"your favorites \nwill change to the default paper size. Proceed?";
            if (Warn(owner, Replace(question, name), MB_YESNO | MB_ICONWARNING) != IDYES) return kCcpdRefused;
            // Favourites are repaired before the paper is deleted; if the repair fails, nothing is
            // deleted.
            if (!RepairFavouritesUsingPaper(s->printerName, id)) {
                ShowDifMessage(owner, 4084, nullptr);
                return kCcpdRefused;
            }
        } else if (Warn(owner, Replace(u"Delete name [%s]?", name), MB_YESNO | MB_ICONWARNING) != IDYES) {
            return kCcpdKept;
        }

        // The name must exist in the dialog's own list before the stored list is touched.
        if (FindByName(d->records, d->count, name) < 0) return kCcpdNotFound;
        auto stored = ChangePaperList([&](StoredList& list) {
            long at = FindByName(list.records.data(), list.count, name);
            // A record already removed elsewhere counts as success, and the list is stored
            // unchanged.
            if (at < 0) return true; // already gone: the list is stored as it is
            // The erase spans exactly one record's bytes, starting at at*kSize.
            list.records.erase(list.records.begin() + at * static_cast<long>(paper::kSize),
                               list.records.begin() + (at + 1) * static_cast<long>(paper::kSize));
            --list.count;
            return true;
        });
        if (!stored) {
            ShowDifMessage(owner, 4084, nullptr);
            return kCcpdRefused;
        }
        WriteBack(*d, *stored, true);
        return kCcpdDeleted;
    } catch (...) {
        return kCcpdRefused;
    }
}

// Takes no action for any notification and always answers 0.
DWORD CustomPaperNotify(HWND, LPARAM, LPARAM) noexcept { return 0; }

} // namespace vkr57ui
