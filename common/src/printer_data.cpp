/*
 * Reads and writes the printer's stored paper and media lists and single number values, and
 * derives the driver directory and help file path from level 3 driver information. Each list is a
 * binary value of fixed-size records paired with a separate count value. Readers load the count
 * first and then fetch exactly count times the record size bytes. Writers store the records before
 * the count. Paper lookups compare ids on their low 16 bits, media lookups a full 32-bit key, and
 * the path functions copy a terminated string out while reporting the bytes needed.
 */
#include "common/printer_data.h"
#include "common/bytes.h"
#include "common/records.h"

#include <algorithm>
#include <cstring>

namespace tlx {
namespace {

// Reads a value whole into a buffer of exactly `bytes` bytes; false when missing, larger, or
// unreadable. A stored value shorter than the buffer leaves the rest zero.
bool ReadExactly(HANDLE printer, const char16_t* name, std::uint8_t* out, DWORD bytes) {
    DWORD type = 0, needed = 0;
    std::memset(out, 0, bytes);
    return GetPrinterDataW(printer, name, &type, out, bytes, &needed) == ERROR_SUCCESS;
}

// A list value of `count` records of `recordSize` bytes.
std::optional<ByteVector> ReadList(HANDLE printer, const char16_t* name, DWORD count, DWORD recordSize) {
    // Bounds the allocation: a count above kMaxListRecords is treated as a failed read instead of
    // being sized.
    if (count > kMaxListRecords) return std::nullopt;
    ByteVector list(static_cast<std::size_t>(count) * recordSize, 0);
    DWORD type = 0, needed = 0;
    // The buffer holds exactly count records, so a stored value larger than that fails. A shorter
    // one succeeds with the trailing records left zero.
    if (GetPrinterDataW(printer, name, &type, list.data(), static_cast<DWORD>(list.size()), &needed) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return list;
}

std::u16string WideFromBuffer(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

// The level 3 driver information's driver path and help file.
bool DriverPaths(HANDLE printer, std::u16string& driverPath, std::u16string& helpFile) {
    DWORD needed = 0;
    // The first call only probes the size into `needed`. Its failure is expected and ignored.
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<std::uint8_t> buf(needed);
    if (!GetPrinterDriverW(printer, nullptr, 3, buf.data(), needed, &needed)) return false;
    // The structure's string pointers point into `buf`, so both strings are copied out before
    // `buf` is released.
    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
    driverPath = WideFromBuffer(info->pDriverPath);
    helpFile = WideFromBuffer(info->pHelpFile);
    return true;
}

bool CopyOut(const std::u16string& text, WCHAR* buffer, DWORD bufferBytes, DWORD* needed) {
    // Bytes including the terminator, e.g. a 4-character path needs (4 + 1) * 2 = 10.
    DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    // Reported even when the buffer is null or too small, so a caller can size a buffer and call
    // again.
    if (needed) *needed = bytes;
    if (buffer == nullptr || bufferBytes < bytes) return false;
    // Zeroing the whole buffer supplies the terminator, since only the characters are copied.
    std::memset(buffer, 0, bufferBytes);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    return true;
}

} // namespace

std::optional<ByteVector> ReadPaperList(HANDLE printer, DWORD* count) {
    std::uint8_t raw[4];
    if (!ReadExactly(printer, value::kPaperNum, raw, 4)) return std::nullopt;
    DWORD n = LoadLE32(raw);
    auto list = ReadList(printer, value::kPaperInfo, n, paper::kSize);
    // `count` is set only when the list was actually read.
    if (list && count) *count = n;
    return list;
}

bool WritePaperList(HANDLE printer, const std::uint8_t* records, DWORD count) {
    if (records == nullptr || count == 0 || count > kMaxListRecords) return false;
    // The records go first, so a failure here returns before the count value is changed.
    if (SetPrinterDataW(printer, value::kPaperInfo, REG_BINARY, records, count * paper::kSize) != ERROR_SUCCESS)
        return false;
    std::uint8_t raw[4];
    StoreLE32(raw, count);
    return SetPrinterDataW(printer, value::kPaperNum, REG_DWORD, raw, 4) == ERROR_SUCCESS;
}

DWORD ReadPaperCount(HANDLE printer) { return ReadNumber(printer, value::kPaperNum); }

bool FindPaperRecord(HANDLE printer, DWORD id, std::uint8_t record[224]) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    if (!list) return false;
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t* r = list->data() + i * paper::kSize;
        // Both sides are cut to 16 bits: an id of 0x10101 matches a record with id 257 (0x101).
        if (static_cast<WORD>(LoadLE32(r + paper::kId)) == static_cast<WORD>(id)) {
            std::memcpy(record, r, paper::kSize);
            return true;
        }
    }
    return false;
}

// Returns 0 alike for a match at index 0, no match, and an unreadable list.
DWORD PaperIndexOf(HANDLE printer, DWORD id) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    if (!list) return 0;
    for (DWORD i = 0; i < count; ++i)
        if (static_cast<WORD>(LoadLE32(list->data() + i * paper::kSize + paper::kId)) == static_cast<WORD>(id))
            return i;
    return 0;
}

DWORD ReadMediaList(HANDLE printer, ByteVector* records) {
    DWORD count = ReadNumber(printer, value::kMediaDataCount);
    // With no output vector only the stored count is returned and the list is not read.
    if (count == 0 || records == nullptr) return count;
    auto list = ReadList(printer, value::kMediaData, count, media::kSize);
    // A count whose list cannot be read is reported as 0, so callers never index past `records`.
    if (!list) return 0;
    *records = std::move(*list);
    return count;
}

bool WriteMediaList(HANDLE printer, DWORD count, const std::uint8_t* records) {
    if (printer == nullptr || count == 0 || records == nullptr || count > kMaxListRecords) return false;
    if (SetPrinterDataW(printer, value::kMediaData, REG_BINARY, records, count * media::kSize) != ERROR_SUCCESS)
        return false;
    std::uint8_t raw[4];
    StoreLE32(raw, count);
    return SetPrinterDataW(printer, value::kMediaDataCount, REG_DWORD, raw, 4) == ERROR_SUCCESS;
}

// Returns `count`, one past the last index, when no key matches, and 0 when the list is empty or
// unreadable.
DWORD MediaIndexOf(HANDLE printer, DWORD key) {
    ByteVector list;
    DWORD count = ReadMediaList(printer, &list);
    for (DWORD i = 0; i < count; ++i)
        if (LoadLE32(list.data() + i * media::kSize + media::kKey) == key) return i;
    return count;
}

DWORD ReadNumber(HANDLE printer, const char16_t* name) {
    std::uint8_t raw[4];
    // A missing or unreadable value reads as 0.
    return ReadExactly(printer, name, raw, 4) ? LoadLE32(raw) : 0;
}

std::u16string DriverDirectory(HANDLE printer) {
    std::u16string driverPath, helpFile;
    if (!DriverPaths(printer, driverPath, helpFile)) return {};
    // Directory is the driver path up to its last backslash, e.g. C:\drv\x.dll gives C:\drv. A
    // path without one yields empty, which the buffer overload reports as failure.
    std::size_t slash = driverPath.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : driverPath.substr(0, slash);
}

bool DriverDirectory(HANDLE printer, WCHAR* buffer, DWORD bufferBytes, DWORD* needed) {
    std::u16string dir = DriverDirectory(printer);
    if (dir.empty()) return false;
    return CopyOut(dir, buffer, bufferBytes, needed);
}

bool HelpFilePath(HANDLE printer, WCHAR* buffer, DWORD bufferBytes, DWORD* needed) {
    std::u16string driverPath, helpFile;
    if (!DriverPaths(printer, driverPath, helpFile)) return false;
    // With no help file in the driver information, one is built from the driver directory and the
    // stored help name.
    if (helpFile.empty()) {
        std::size_t slash = driverPath.rfind(u'\\');
        if (slash == std::u16string::npos) return false;
        DWORD type = 0, size = 0;
        // A size probe into a null buffer must answer ERROR_MORE_DATA with a nonzero size.
        if (GetPrinterDataW(printer, value::kDrvHelpName, &type, nullptr, 0, &size) != ERROR_MORE_DATA || size == 0)
            return false;
        std::vector<WCHAR> name(size / 2 + 1, 0); // stored without a terminator
        // Only `size` bytes are read into size / 2 + 1 characters, so the last one stays zero: 10
        // bytes fill 5 of 6.
        if (GetPrinterDataW(printer, value::kDrvHelpName, &type, reinterpret_cast<BYTE*>(name.data()), size,
                            &size) != ERROR_SUCCESS)
            return false;
        helpFile = driverPath.substr(0, slash) + u"\\" + std::u16string(name.data());
    }
    return CopyOut(helpFile, buffer, bufferBytes, needed);
}

DWORD StoredPaperIds(HANDLE printer, WORD* out) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    if (!list) return 0;
    // `out` must hold `count` WORDs. A null `out` just reports the count.
    if (out)
        for (DWORD i = 0; i < count; ++i) out[i] = static_cast<WORD>(LoadLE32(list->data() + i * paper::kSize + paper::kId));
    return count;
}

DWORD StoredPaperNames(HANDLE printer, WCHAR* out) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    if (!list || count == 0) return 0;
    if (out)
        for (DWORD i = 0; i < count; ++i)
            std::memcpy(out + 64 * i, list->data() + i * paper::kSize + paper::kName, 128);
    return count;
}

DWORD StoredPaperSizes(HANDLE printer, std::int32_t* out) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    if (!list || count == 0) return 0;
    if (out) {
        for (DWORD i = 0; i < count; ++i) {
            const std::uint8_t* r = list->data() + i * paper::kSize;
            // Sums wrap like the 32-bit fields they come from (a damaged record must not trap).
            std::uint32_t w = LoadLE32(r + paper::kWidth), l = LoadLE32(r + paper::kLength);
            // Records of kind 8 add both side extensions to the width and the extra length to the
            // length, e.g. width 1000 with extensions 50 and 50 gives 1100.
            if (LoadLE32(r + paper::kKind) == 8) {
                w += LoadLE32(r + paper::kLeftExtension) + LoadLE32(r + paper::kRightExtension);
                l += LoadLE32(r + paper::kExtraLength);
            }
            // Width and length are stored as pairs, so `out` needs 2 * count entries.
            out[2 * i] = static_cast<std::int32_t>(w);
            out[2 * i + 1] = static_cast<std::int32_t>(l);
        }
    }
    return count;
}

std::vector<std::int32_t> StoredPaperSizeList(HANDLE printer) {
    DWORD count = 0;
    auto list = ReadPaperList(printer, &count);
    std::vector<std::int32_t> sizes;
    // An unreadable or empty list gives an empty vector, otherwise two entries per paper, computed
    // as in StoredPaperSizes.
    if (!list || count == 0) return sizes;
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t* r = list->data() + i * paper::kSize;
        std::uint32_t w = LoadLE32(r + paper::kWidth), l = LoadLE32(r + paper::kLength);
        if (LoadLE32(r + paper::kKind) == 8) {
            w += LoadLE32(r + paper::kLeftExtension) + LoadLE32(r + paper::kRightExtension);
            l += LoadLE32(r + paper::kExtraLength);
        }
        sizes.push_back(static_cast<std::int32_t>(w));
        sizes.push_back(static_cast<std::int32_t>(l));
    }
    return sizes;
}

} // namespace tlx
