// The settings list and the words of its rows.
#include "settings_list.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/commctrl.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstring>

namespace vkr57ui {

using namespace tlx;

namespace {

namespace dm = tlx::devmode;

// Stride of one entry in the buffer filled by a list getter: entry `index` starts at byte 64 ×
// index, so entry 3 starts at byte 192.
constexpr std::size_t kListEntryBytes = 64; // colour-morphing and gamma list entries
// 32 UTF-16 units are 64 bytes, so a name may fill its whole entry; WideAt then stops at the unit
// limit rather than at a terminator.
constexpr std::size_t kListNameUnits = 32;  // the name at the start of an entry

// UTF-16 text of at most `units` units at `p`, up to its terminator.
std::u16string WideAt(const std::uint8_t* p, std::size_t units) {
    // Each unit is read with LoadLE16 from two bytes, so `p` needs no particular alignment.
    // Reading stops at the first zero unit or after `units` units, whichever comes first, and the
    // terminator is never stored.
    std::u16string s;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(p + 2 * i));
        if (c == 0)
            break;
        s.push_back(c);
    }
    return s;
}

// Builds the digits least significant first and reverses them at the end. Example: -45 gives u =
// 45, then "54", then "54-", reversed to "-45".
std::u16string Decimal(std::int64_t v) {
    std::u16string s;
    bool negative = v < 0;
    // The magnitude is taken in unsigned arithmetic so the most negative int64 value does not
    // overflow: it wraps to 2^63.
    std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // A do-while loop, so zero still produces "0".
    do {
        s.push_back(static_cast<char16_t>(u'0' + u % 10));
        u /= 10;
    } while (u != 0);
    if (negative)
        s.push_back(u'-');
    std::reverse(s.begin(), s.end());
    return s;
}

// Entry `index` of a list of 64-byte name entries read by `getter`: the count first, then the
// entries into a zero-filled buffer, freed when the name is taken.
std::u16string ListEntryName(HDIFM dif, DWORD (*getter)(HDIFM, void*) noexcept,
                             std::int64_t index) {
    // Returns empty for a null handle, an empty list, an index out of range (such as the -1
    // GammaName passes for a stored gamma index of 0) or a failed read.
    if (dif == nullptr)
        return {};
    // The first call, with no buffer, is used only for the entry count. The second call fills
    // `count` entries.
    DWORD count = getter(dif, nullptr);
    if (count == 0 || index < 0 || index >= static_cast<std::int64_t>(count))
        return {};
    // The buffer is zero-filled, so every entry is terminated even if the getter writes less.
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * kListEntryBytes, 0);
    if (getter(dif, entries.data()) == 0)
        return {};
    return WideAt(entries.data() + static_cast<std::size_t>(index) * kListEntryBytes,
                  kListNameUnits);
}

// Which entry of which colour-morphing list names the device mode's colour mode.
std::pair<bool, DWORD> ColourModeEntry(const std::uint8_t* d) {
    // Returns which list to use (true for the second one) and the entry index within it. Mode 7
    // uses the second list: a sub value from 1002 to 1005 maps to entries 1 to 4 (1003 gives 2),
    // and any other sub value gives 0. All other modes use the first list. The ICM check comes
    // before the mode-0 and mode-6 cases, so with ICM on, mode 6 gives entry 1, not 2.
    std::int32_t mode = LoadLE32s(d + dm::kColourMode);
    std::int32_t sub = LoadLE32s(d + dm::kColourModeSub);
    if (mode == 7) {
        DWORD index = (sub >= 1002 && sub <= 1005) ? static_cast<DWORD>(sub - 1001) : 0;
        return {true, index};
    }
    if (LoadLE32(d + dm::kIcmOn) != 0)
        return {false, 1};
    if (mode == 0)
        return {false, sub == 1 ? 1u : 0u};
    if (mode == 6)
        return {false, 2};
    return {false, 0};
}

} // namespace

// Queries the text in two calls: the first call, with no buffer, reports the size in bytes. The
// second call fills a buffer two bytes larger and zeroed, so the text is terminated even if the
// call writes none. Example: 10 bytes gives a 12-byte buffer, read as at most 6 units, the last of
// which is zero. A null handle or a size of 0 gives an empty string.
std::u16string DifSettingsWords::Text(WORD id) {
    if (dif_ == nullptr)
        return {};
    DWORD bytes = 0;
    DifmGetRealDataStr(dif_, id, nullptr, &bytes);
    if (bytes == 0)
        return {};
    std::vector<std::uint8_t> text(static_cast<std::size_t>(bytes) + 2, 0);
    DifmGetRealDataStr(dif_, id, reinterpret_cast<WCHAR*>(text.data()), &bytes);
    return WideAt(text.data(), text.size() / 2);
}

std::u16string DifSettingsWords::ColourModeName(bool second, DWORD index) {
    return ListEntryName(dif_, second ? &DifmGetColorMophingMcc3Inf : &DifmGetColorMophingInf,
                         index);
}

std::u16string DifSettingsWords::GammaName(std::int64_t index) {
    return ListEntryName(dif_, &DifmGetGammaInf, index);
}

std::u16string DifSettingsWords::MediaName(DWORD key) {
    if (printer_ == nullptr)
        return {};
    ByteVector records;
    DWORD count = ReadMediaList(printer_, &records);
    // The loop stops at the reported count or at the last whole record in the bytes read,
    // whichever comes first. A count larger than the data therefore never reads past the buffer.
    // The first record with a matching key wins.
    for (DWORD i = 0; i < count && (i + 1) * media::kSize <= records.size(); ++i) {
        const std::uint8_t* r = records.data() + i * media::kSize;
        if (LoadLE32(r + media::kKey) == key)
            return WideAt(r + media::kName, 64);
    }
    return {};
}

// Example: "%d%%" with {5} gives "5%". "%d and %d" with {1} gives "1 and ". A '%' at the very end
// is copied unchanged, because the i + 1 check fails.
std::u16string FormatNumbers(std::u16string_view format,
                             std::initializer_list<std::int32_t> numbers) {
    std::u16string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'%') {
                out.push_back(u'%');
                ++i;
                continue;
            }
            if (format[i + 1] == u'd') {
                if (next != numbers.end())
                    out += Decimal(*next++);
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::vector<SettingsRow> BuildSettingsRows(const std::uint8_t* d, bool scalingRow,
                                           SettingsWords& words, SettingsWording wording) {
    namespace st = settings_text;
    // The clipboard wording changes only the "not applicable" text, the balance format and where
    // the level separator goes.
    const bool clip = wording == SettingsWording::Clipboard;
    const std::u16string yes = words.Text(st::kYes);
    const std::u16string no = words.Text(st::kNo);
    const std::u16string notApplicable =
        words.Text(clip ? st::kClipboardNotApplicable : st::kNotApplicable);
    // Yes, no and "not applicable" are looked up once and reused for every row that needs them.
    auto yesNo = [&](bool on) { return on ? yes : no; };
    auto u32 = [d](std::size_t offset) { return LoadLE32(d + offset); };
    auto i32 = [d](std::size_t offset) { return LoadLE32s(d + offset); };

    std::vector<SettingsRow> rows;
    // 26 is the most rows there can be. Every branch below adds the same number of rows, so the
    // count is always 25, or 26 with the scaling row. FillSettingsList with fill 0 relies on this,
    // because it overwrites rows by index.
    rows.reserve(26);
    auto add = [&](WORD label, std::u16string value, int icon) {
        // The label text is looked up from the same id that is kept in labelId. Icon 16 is the
        // last of the 17 image indexes.
        rows.push_back(SettingsRow{label, words.Text(label), std::move(value), icon});
    };

    add(4857, WideAt(d + dm::kCurrentPaper + paper::kName, paper::kNameBytes / 2), 0);
    add(4864, words.MediaName(u32(dm::kMediaId)), 1);
    if (scalingRow)
        add(4858, yesNo(u32(dm::kScalingOn) != 0), 2);
    add(4860, Decimal(LoadLE16s(d + dm::kCopies)), 16);
    add(4859, words.Text(LoadLE16s(d + dm::kOrientation) == 1 ? 4907 : 4908), 3);
    add(4861, yesNo(u32(dm::kRotate180) != 0), 4);
    // Bits 1 and 2 of the orientation lock word: either one set means yes.
    add(4863, yesNo((u32(dm::kOrientationLock) & 0x6) != 0), 16);
    auto [second, entry] = ColourModeEntry(d);
    add(4872, words.ColourModeName(second, entry), 5);
    add(4892, words.Text(LoadLE16s(d + dm::kPrintQuality) == 1200 ? 4946 : 4947), 16);

    const std::int32_t optionOn = i32(dm::kColourOptionOn);
    add(4919, yesNo(optionOn != 0), 6);
    if (optionOn != 0) {
        std::int32_t option = i32(dm::kColourOption);
        // Options 1 to 7 map to texts 4922 to 4928 (option 3 gives 4924). Any other value falls
        // back to 4921.
        add(4920, words.Text(option >= 1 && option <= 7 ? static_cast<WORD>(4921 + option) : 4921),
            16);
    } else {
        add(4920, notApplicable, 16);
    }

    // Receipt colour does not apply while saturation, sharpening, the tint or system colour
    // management is in force.
    if (i32(dm::kColourSwitchC) == 1 || i32(dm::kColourAdjustC) != 0 || optionOn == 1 ||
        i32(dm::kIcmOn) == 1) {
        add(4896, notApplicable, 7);
    } else {
        add(4896, yesNo((u32(dm::kColourFlags) & 1) != 0), 7);
    }

    // The four balance values are read at offsets 0, 4, 8 and 12. If the format has fewer than
    // four "%d", the extra values are dropped.
    add(4893,
        FormatNumbers(words.Text(clip ? st::kClipboardBalanceFormat : st::kBalanceFormat),
                      {i32(dm::kColourBalance), i32(dm::kColourBalance + 4),
                       i32(dm::kColourBalance + 8), i32(dm::kColourBalance + 12)}),
        16);

    // Only modes 1 and 3 have a text; any other mode leaves the value empty.
    const std::int32_t halftone = i32(dm::kHalftoneMode);
    add(4890,
        halftone == 1   ? words.Text(4943)
        : halftone == 3 ? words.Text(4944)
                        : std::u16string(),
        16);
    // The stored gamma index counts from 1. It is widened to 64 bits before subtracting, so the
    // most negative stored value cannot overflow. A stored 0 becomes -1 and therefore gives an
    // empty name.
    add(4898, words.GammaName(static_cast<std::int64_t>(i32(dm::kGammaIndex)) - 1), 16);
    add(4899, Decimal(i32(dm::kColourAdjustC)), 16);
    add(4894, Decimal(i32(dm::kColourAdjustA)), 16);
    add(4902, Decimal(i32(dm::kColourAdjustB)), 16);
    add(4900, yesNo(u32(dm::kColourSwitchC) != 0), 16);

    const DWORD overlay = u32(dm::kOverlayMode);
    // The top bit of the overlay word turns the overlay on. Bits 0 and 1 choose its kind, and bit
    // 0 wins if both are set.
    const bool overlayOn = (overlay & 0x80000000u) != 0;
    add(4904, yesNo(overlayOn), 8);
    if (overlayOn) {
        add(4914,
            (overlay & 1)   ? words.Text(4940)
            : (overlay & 2) ? words.Text(4941)
                            : std::u16string(),
            16);
        add(4903, yesNo(i32(dm::kOverlayFlag1352) == 1), 16);
        // When overlay bit 1 is set, the value is "-" instead of the form name.
        add(4915, (overlay & 2) ? std::u16string(u"-") : WideAt(d + dm::kFormName2, 32), 16);
        add(4918, yesNo(i32(dm::kOverlaySub) != 2), 16);
    } else {
        // Same four labels in the same order as the branch above, so the row count does not
        // change.
        for (WORD label : {4914, 4903, 4915, 4918})
            add(label, notApplicable, 16);
    }

    // The page order row applies only when pages per sheet is 1. Orders 0, 1 and 2 have texts, and
    // any other value is empty.
    if (i32(dm::kPagesPerSheet) == 1) {
        std::int32_t order = i32(dm::kPageOrder);
        add(4911,
            order == 0   ? words.Text(4935)
            : order == 1 ? words.Text(4936)
            : order == 2 ? words.Text(4939)
                         : std::u16string(),
            11);
    } else {
        add(4911, notApplicable, 11);
    }

    // The top bit chooses text 4937. Otherwise multiples of ten from 0 to 100 map to texts 4968 to
    // 4978 (30 gives 4971). Any other level leaves the level text empty but still adds the
    // separator.
    const DWORD level = u32(dm::kAdjustLevel);
    if (level & 0x80000000u) {
        add(4913, words.Text(4937), 12);
    } else {
        std::u16string levelText = (level <= 100 && level % 10 == 0)
                                       ? words.Text(static_cast<WORD>(4968 + level / 10))
                                       : std::u16string();
        std::u16string separator = words.Text(st::kLevelSeparator);
        add(4913, clip ? separator + levelText : levelText + separator, 12);
    }
    return rows;
}

std::u16string BuildSettingsClipboardText(const std::uint8_t* devMode,
                                          std::u16string_view driverName,
                                          std::u16string_view printerName, SettingsWords& words) {
    const std::u16string rule(80, u'=');
    const std::u16string_view eol = u"\r\n";
    std::u16string text;
    // Every line has the form "label : value" followed by CR LF.
    auto line = [&](std::u16string_view label, std::u16string_view value) {
        text.append(label).append(u" : ").append(value).append(eol);
    };

    // A printer on a server is named "\\server\name" and written as server and name.
    std::u16string_view name = printerName;
    std::u16string_view server;
    // Example: "\\srv\lp" gives server "srv" and name "lp", written as "srv\lp". If no second
    // backslash follows, or it comes straight after the two leading ones, the name is written
    // unchanged.
    if (name.size() > 2 && name.substr(0, 2) == u"\\\\") {
        std::size_t slash = name.find(u'\\', 2);
        if (slash != std::u16string_view::npos && slash > 2) {
            server = name.substr(2, slash - 2);
            name = name.substr(slash + 1);
        }
    }
    if (server.empty()) {
        line(driverName, name);
    } else {
        line(driverName, std::u16string(server) + u"\\" + std::u16string(name));
    }
    text.append(rule).append(eol);
    for (const SettingsRow& row :
         BuildSettingsRows(devMode, false, words, SettingsWording::Clipboard)) {
        line(row.label, row.value);
    }
    text.append(rule).append(eol);
    line(words.Text(settings_text::kDriverLabel),
         std::u16string(tlx::kModelName) + u" Version 2.05");
    return text;
}

void FillSettingsList(HMODULE module, HWND dialog, DWORD scalingAllowed, int listId,
                      const std::uint8_t* devMode, HDIFM dif, HANDLE printer, int fill) noexcept {
    try {
        HWND list = GetDlgItem(dialog, listId);
        if (list == nullptr || devMode == nullptr)
            return;
        DifSettingsWords words(dif, printer);
        if (fill != 0) {
            ListView_DeleteAllItems(list);
            // 16 × 16 icons with 32-bit colour and a mask, with room for the 17 icons and growing
            // by one.
            HIMAGELIST images =
                ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, kSettingsIconCount, 1);
            // Icons are added in the order of kSettingsIconIds, so a row's icon field is its
            // position in that table. LR_SHARED icons are owned by the system and are not
            // destroyed here.
            for (int id : kSettingsIconIds) {
                auto icon = static_cast<HICON>(
                    LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_SHARED));
                ImageList_AddIcon(images, icon);
            }
            // A list filled again gets a new image list; the one it had is no longer shown.
            HIMAGELIST previous = ListView_SetImageList(list, images, LVSIL_SMALL);
            if (previous != nullptr && previous != images)
                ImageList_Destroy(previous);
            const DWORD extra = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT;
            // The first parameter is the mask of styles to change and the second their new value,
            // so both styles are switched on.
            SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extra, extra);
            SendMessageW(list, LVM_SETITEMCOUNT, kSettingsIconCount, 0);

            // A list filled before keeps no columns of that fill.
            while (SendMessageW(list, LVM_DELETECOLUMN, 0, 0)) {
            }
            RECT client{};
            GetClientRect(list, &client);
            std::u16string header = words.Text(settings_text::kHeaderLabel);
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
            column.fmt = LVCFMT_LEFT;
            // The label column is 95 pixels wide. The value column gets the rest of the client
            // width less 97 pixels; for example, a 400-pixel client area gives 303.
            column.cx = 95;
            column.pszText = header.data();
            column.iSubItem = 0;
            ListView_InsertColumn(list, 0, &column);
            // Reusing `header` is possible because the column text was already copied into the
            // control by the first insert.
            header = words.Text(settings_text::kHeaderValue);
            column.cx = (client.right - client.left) - 97;
            column.pszText = header.data();
            column.iSubItem = 1;
            ListView_InsertColumn(list, 1, &column);
        }

        std::vector<SettingsRow> rows = BuildSettingsRows(devMode, scalingAllowed != 0, words);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SettingsRow& row = rows[i];
            LVITEMW item{};
            item.iItem = static_cast<int>(i);
            item.iSubItem = 0;
            item.pszText = row.label.data();
            // On a fill, each row is inserted with its icon. Otherwise item i already exists and
            // only its label is replaced, which is why the row count must match the count used for
            // the fill.
            if (fill != 0) {
                item.mask = LVIF_TEXT | LVIF_IMAGE;
                item.iImage = row.icon;
                ListView_InsertItem(list, &item);
            } else {
                item.mask = LVIF_TEXT;
                ListView_SetItem(list, &item);
            }
            // Subitem 1 is the value column.
            ListView_SetItemText(list, static_cast<int>(i), 1, row.value.data());
        }
    } catch (...) {
        // Out of memory: the list stays as far as it got.
    }
}

} // namespace vkr57ui
