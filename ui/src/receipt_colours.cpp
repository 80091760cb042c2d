// Receipt colour registrations as bytes: the export file, import renumbering, deletion and the
// patches of the number print charts.
#include "receipt_colours.h"

#include "common/bytes.h"

#include <algorithm>

namespace vkr57ui {
namespace {

// Seven-patch offsets, times the step, added to the centre: the centre, then one step up and down
// on each channel.
constexpr int kFirstSeven[7][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// Twenty-five-patch offsets: the centre, twelve with the third channel at zero, then twelve that
// move the third channel, alone or with one other.
constexpr int kFirstTwentyFive[25][3] = {
    {0, 0, 0},  {1, 0, 0},   {2, 0, 0},  {1, 1, 0},   {0, 1, 0},  {0, 2, 0},  {-1, 1, 0},  {-1, 0, 0},  {-2, 0, 0},
    {-1, -1, 0}, {0, -1, 0}, {0, -2, 0}, {1, -1, 0},  {0, 0, 1},  {0, 0, 2},  {1, 0, 1},   {1, 0, -1},  {0, 0, -1},
    {0, 0, -2}, {-1, 0, -1}, {-1, 0, 1}, {0, 1, 1},   {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// The 5 x 5 grid is read row by row: x runs -2..2 along a row, y from 2 down to -2. So k 0 is (-2,
// 2) and k 12 is the centre. For k 7 (x 0, y 1), pattern 3 gives (1, 1, 1). Pattern 0 or any
// unknown value uses the first two channels.
std::array<int, 3> FinerOffset(int pattern, int k) {
    const int x = k % 5 - 2, y = 2 - k / 5;
    switch (pattern) {
    case 1: return {0, x, y};
    case 2: return {x, 0, y};
    case 3: return {x + y, y, y};
    case 4: return {y, x + y, y};
    case 5: return {y, y, x + y};
    default: return {x, y, 0};
    }
}

} // namespace

std::vector<std::uint8_t> ExportReceiptColours(const ReceiptColours& set) {
    std::vector<std::uint8_t> file(4);
    // The size field is the entries' byte count, not the record count: two records store 16.
    tlx::StoreLE32(file.data(), static_cast<std::uint32_t>(set.entries.size()));
    file.insert(file.end(), set.entries.begin(), set.entries.end());
    file.insert(file.end(), set.names.begin(), set.names.end());
    file.insert(file.end(), set.devModes.begin(), set.devModes.end());
    return file;
}

std::optional<ReceiptColours> ParseReceiptColourFile(std::span<const std::uint8_t> file, ReceiptFileError* error) {
    auto fail = [error](ReceiptFileError e) -> std::optional<ReceiptColours> {
        if (error != nullptr) *error = e;
        return std::nullopt;
    };
    if (file.size() < 4) return fail(ReceiptFileError::TooShort);
    const std::uint32_t entryBytes = tlx::LoadLE32(file.data());
    // The size field must be a whole number of 8-byte entries, and at least one.
    if (entryBytes % kReceiptEntryBytes != 0) return fail(ReceiptFileError::BadSize);
    const std::uint64_t count = entryBytes / kReceiptEntryBytes;
    if (count == 0) return fail(ReceiptFileError::Empty);
    // Two entries need 2 x 1464 = 2928 bytes after the size field. The 64-bit count keeps the
    // product from overflowing.
    if (static_cast<std::uint64_t>(file.size() - 4) != count * kReceiptRecordBytes)
        return fail(ReceiptFileError::LengthMismatch);
    ReceiptColours set;
    const std::size_t n = static_cast<std::size_t>(count);
    auto at = file.begin() + 4;
    set.entries.assign(at, at + static_cast<std::ptrdiff_t>(n * kReceiptEntryBytes));
    at += static_cast<std::ptrdiff_t>(n * kReceiptEntryBytes);
    set.names.assign(at, at + static_cast<std::ptrdiff_t>(n * kReceiptNameBytes));
    at += static_cast<std::ptrdiff_t>(n * kReceiptNameBytes);
    // devModes takes the rest, which the length check makes exactly n x 1384 bytes.
    set.devModes.assign(at, file.end());
    if (error != nullptr) *error = ReceiptFileError::None;
    return set;
}

std::uint8_t LastEntryNumber(const ReceiptColours& set) {
    for (std::size_t i = set.Count(); i > 0; --i) {
        const std::uint8_t* e = set.entries.data() + (i - 1) * kReceiptEntryBytes;
        // Entries whose flag byte is zero are skipped; byte 7 holds the number.
        if (e[0] != 0) return e[7];
    }
    return 0;
}

ReceiptColours AppendImported(const ReceiptColours& set, const ReceiptColours& imported) {
    ReceiptColours out = set;
    // Numbering continues from the set's last number: two imports after 5 get 6 and 7. As a byte,
    // the count goes from 255 to 0.
    std::uint8_t number = LastEntryNumber(set);
    for (std::size_t i = 0; i < imported.Count(); ++i) {
        ++number;
        const auto e = imported.entries.begin() + static_cast<std::ptrdiff_t>(i * kReceiptEntryBytes);
        const auto n = imported.names.begin() + static_cast<std::ptrdiff_t>(i * kReceiptNameBytes);
        const auto d = imported.devModes.begin() + static_cast<std::ptrdiff_t>(i * kReceiptDevModeBytes);
        out.entries.insert(out.entries.end(), e, e + kReceiptEntryBytes);
        // The entry's last byte and its name record's first byte both get the new number.
        out.entries.back() = number;
        const std::size_t nameAt = out.names.size();
        out.names.insert(out.names.end(), n, n + kReceiptNameBytes);
        out.names[nameAt] = number;
        out.devModes.insert(out.devModes.end(), d, d + kReceiptDevModeBytes);
    }
    return out;
}

ReceiptColours WithoutRecord(const ReceiptColours& set, std::size_t index) {
    ReceiptColours out = set;
    // An index past the end gives an unchanged copy.
    if (index >= set.Count()) return out;
    auto erase = [index](std::vector<std::uint8_t>& v, std::size_t size) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(index * size),
                v.begin() + static_cast<std::ptrdiff_t>((index + 1) * size));
    };
    erase(out.entries, kReceiptEntryBytes);
    erase(out.names, kReceiptNameBytes);
    erase(out.devModes, kReceiptDevModeBytes);
    return out;
}

ReceiptColours WithRegistration(const ReceiptColours& set, std::array<std::uint8_t, 3> centre,
                                std::array<std::uint8_t, 3> chosen, bool plainPaper, std::u16string_view name,
                                std::span<const std::uint8_t> devMode) {
    ReceiptColours out = set;
    const std::uint8_t number = static_cast<std::uint8_t>(LastEntryNumber(set) + 1);
    // Entry layout: byte 0 flags (0x13 with plainPaper, else 0x11), bytes 1-3 centre, 4-6 chosen,
    // 7 number.
    out.entries.push_back(static_cast<std::uint8_t>(0x11 | (plainPaper ? 0x02 : 0)));
    out.entries.insert(out.entries.end(), centre.begin(), centre.end());
    out.entries.insert(out.entries.end(), chosen.begin(), chosen.end());
    out.entries.push_back(number);
    std::array<std::uint8_t, kReceiptNameBytes> record{};
    record[0] = number;
    // Up to 35 little-endian UTF-16 units fill bytes 2 to 71 after the number and a zero byte.
    const std::size_t units = std::min<std::size_t>(name.size(), 35);
    for (std::size_t i = 0; i < units; ++i) tlx::StoreLE16(record.data() + 2 + 2 * i, name[i]);
    out.names.insert(out.names.end(), record.begin(), record.end());
    std::array<std::uint8_t, kReceiptDevModeBytes> mode{};
    // A shorter device mode is zero-padded to 1384 bytes; a longer one is cut.
    std::copy_n(devMode.begin(), std::min(devMode.size(), mode.size()), mode.begin());
    out.devModes.insert(out.devModes.end(), mode.begin(), mode.end());
    return out;
}

std::vector<ChartPatch> ChartPatches(std::array<std::uint8_t, 3> centre, int step, bool finer, int pattern, int count) {
    std::vector<ChartPatch> patches;
    // Any count other than 7 gives 25 patches.
    const int total = count == 7 ? 7 : 25;
    for (int i = 0; i < total; ++i) {
        std::array<int, 3> offset{};
        if (finer) offset = FinerOffset(pattern, i);
        else if (total == 7) offset = {kFirstSeven[i][0], kFirstSeven[i][1], kFirstSeven[i][2]};
        else offset = {kFirstTwentyFive[i][0], kFirstTwentyFive[i][1], kFirstTwentyFive[i][2]};
        ChartPatch p{i, {}};
        for (std::size_t c = 0; c < 3; ++c)
            p.rgb[c] = static_cast<std::uint8_t>(std::clamp(centre[c] + step * offset[c], 0, 255));
        patches.push_back(p);
    }
    return patches;
}

} // namespace vkr57ui
