// Receipt colour registrations: the three parallel printer data arrays (entries, names, device
// modes), the export file that carries them, and the patches of the number print charts.
#pragma once

#include "platform/windef.h"
#include "sheet.h" // VKR57UI_INTERNAL

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vkr57ui {

inline constexpr std::size_t kReceiptEntryBytes = 8;
inline constexpr std::size_t kReceiptNameBytes = 72;
inline constexpr std::size_t kReceiptDevModeBytes = 1384;
inline constexpr std::size_t kReceiptRecordBytes = kReceiptEntryBytes + kReceiptNameBytes + kReceiptDevModeBytes;
inline constexpr char16_t kReceiptEntriesValue[] = u"APGD_RECEIPTCOL";
inline constexpr char16_t kReceiptNamesValue[] = u"APGD_RECEIPTCOLMSG";
inline constexpr char16_t kReceiptDevModesValue[] = u"APGD_RECEIPTCOLDEVMODE";

// The registrations, record i of each array belonging together.
struct ReceiptColours {
    std::vector<std::uint8_t> entries;  // count x 8
    std::vector<std::uint8_t> names;    // count x 72
    std::vector<std::uint8_t> devModes; // count x 1384
    std::size_t Count() const { return entries.size() / kReceiptEntryBytes; }
    // Every array holds the same number of whole records.
    bool Consistent() const {
        const std::size_t n = Count();
        return entries.size() == n * kReceiptEntryBytes && names.size() == n * kReceiptNameBytes &&
               devModes.size() == n * kReceiptDevModeBytes;
    }
};

// The export file: the entry array's byte size (u32), then the three arrays.
VKR57UI_INTERNAL std::vector<std::uint8_t> ExportReceiptColours(const ReceiptColours& set);
// Why a file was refused.
enum class ReceiptFileError { None, TooShort, BadSize, LengthMismatch, Empty };
// The registrations of an export file; nullopt (with the reason) for a file that is short, whose
// size field is no whole number of entries, or whose length is not exactly what it announces.
VKR57UI_INTERNAL std::optional<ReceiptColours> ParseReceiptColourFile(std::span<const std::uint8_t> file,
                                                                      ReceiptFileError* error = nullptr);

// The entry number of the last registration (0 when the list is empty).
VKR57UI_INTERNAL std::uint8_t LastEntryNumber(const ReceiptColours& set);
// `imported` appended after `set`, its entries and their name records numbered on from the last
// entry number of `set`.
VKR57UI_INTERNAL ReceiptColours AppendImported(const ReceiptColours& set, const ReceiptColours& imported);
// `set` without record `index` (the later records move down; numbers stay).
VKR57UI_INTERNAL ReceiptColours WithoutRecord(const ReceiptColours& set, std::size_t index);
// `set` with one registration more: flags 0x11 (and 0x02 for `plainPaper`), the chart centre and
// the chosen colour, the next entry number, the name (at most 35 characters) and the device mode.
VKR57UI_INTERNAL ReceiptColours WithRegistration(const ReceiptColours& set, std::array<std::uint8_t, 3> centre,
                                                 std::array<std::uint8_t, 3> chosen, bool plainPaper,
                                                 std::u16string_view name, std::span<const std::uint8_t> devMode);

// One patch of a number print chart.
struct ChartPatch {
    int number;
    std::array<std::uint8_t, 3> rgb;
};
// The patches of a first chart (7 or 25 patches) or of a finer chart (`pattern` 0..5, 5 x 5
// patches, the first seven when `count` is 7) around `centre`, `step` apart.
VKR57UI_INTERNAL std::vector<ChartPatch> ChartPatches(std::array<std::uint8_t, 3> centre, int step, bool finer,
                                                      int pattern, int count);

} // namespace vkr57ui
