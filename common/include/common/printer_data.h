// Printer data operations shared by the interface driver and the rendering driver: the paper and
// media lists, numbers, the driver directory and help file, and the unit conversions.
#pragma once

#include "platform/spooler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx {

using ByteVector = std::vector<std::uint8_t>;

// Printer data value names.
namespace value {
inline constexpr char16_t kPaperInfo[] = u"APUI_PAPERINFO";
inline constexpr char16_t kPaperNum[] = u"APUI_PAPERNUM";
inline constexpr char16_t kPaperSupCount[] = u"APUI_PAPERSUPCOUNT";
inline constexpr char16_t kPaperUserMax[] = u"APUI_PAPERUSERMAX";
inline constexpr char16_t kMediaData[] = u"APUI_MEDIADATA";
inline constexpr char16_t kMediaDataCount[] = u"APUI_MEDIADATACOUNT";
inline constexpr char16_t kScaling[] = u"APUI_BSCALING";
inline constexpr char16_t kPrintLayout[] = u"APUI_DWPRINTLAYOUT";
inline constexpr char16_t kUtility[] = u"APUI_BUTILITY";
inline constexpr char16_t kDrvHelpName[] = u"APUI_DRVHELPNAME";
} // namespace value

// The most records a list read accepts; larger counts are damaged values.
inline constexpr DWORD kMaxListRecords = 4096;

// The paper list: APUI_PAPERNUM, then that many 224-byte records of APUI_PAPERINFO (surplus
// records zero). Nothing when the count cannot be read or the stored list is longer.
std::optional<ByteVector> ReadPaperList(HANDLE printer, DWORD* count);
// Stores the list, then its count; false without writing for no records.
bool WritePaperList(HANDLE printer, const std::uint8_t* records, DWORD count);
DWORD ReadPaperCount(HANDLE printer);
// The first record whose paper id equals `id` (compared as 16-bit values).
bool FindPaperRecord(HANDLE printer, DWORD id, std::uint8_t record[224]);
DWORD PaperIndexOf(HANDLE printer, DWORD id); // 0 when none

// The media list: APUI_MEDIADATACOUNT, and with `records` that many 180-byte records of
// APUI_MEDIADATA. 0 on failure.
DWORD ReadMediaList(HANDLE printer, ByteVector* records);
// Stores the list first and then its count, so that a failed write never leaves a count that
// promises records which are not there.
bool WriteMediaList(HANDLE printer, DWORD count, const std::uint8_t* records);
// Index of the first record with this key, the record count when none.
DWORD MediaIndexOf(HANDLE printer, DWORD key);

// A 32-bit printer data value; 0 when absent or unreadable.
DWORD ReadNumber(HANDLE printer, const char16_t* name);

// The driver directory (the driver path up to its last backslash), zero-filled to `bufferBytes`;
// `*needed` = bytes including the terminator. False without a backslash or when too small.
bool DriverDirectory(HANDLE printer, WCHAR* buffer, DWORD bufferBytes, DWORD* needed);
// The help file: the driver's help file, else driver directory + "\" + APUI_DRVHELPNAME.
bool HelpFilePath(HANDLE printer, WCHAR* buffer, DWORD bufferBytes, DWORD* needed);
std::u16string DriverDirectory(HANDLE printer); // empty on failure

// Capability answers from the stored paper list; each returns the record count and fills
// `out` when given: 16-bit ids; 64 UTF-16 units per name; (width, length) pairs with the kind-8
// extension amounts added.
DWORD StoredPaperIds(HANDLE printer, WORD* out);
DWORD StoredPaperNames(HANDLE printer, WCHAR* out);
DWORD StoredPaperSizes(HANDLE printer, std::int32_t* out);
// The same sizes, (width, length) pairs, from one read of the paper list (empty on failure).
std::vector<std::int32_t> StoredPaperSizeList(HANDLE printer);

// Unit conversions of the dialogs (unsigned integer arithmetic).
namespace units {
inline DWORD TenthsMmToHundredthsIn(DWORD v) { return (v * 100 + 127) / 254; }
inline DWORD TenthsMmToHundredthsInDown(DWORD v) { return v * 100 / 254; }
inline DWORD TenthsMmToHundredthsInUp(DWORD v) { return (v * 100 + 253) / 254; }
// A resolution of 0 gives no length (0) rather than a division by zero.
inline DWORD DotsToTenThousandthsMm(DWORD v, DWORD dpi) { return v == 0 || dpi == 0 ? 0 : v * 254000 / dpi + 500; }
// Ten-thousandths of a millimetre become tenths (the + 500 above rounds that division), then
// hundredths of an inch.
inline DWORD DotsToHundredthsIn(DWORD v, DWORD dpi) {
    return TenthsMmToHundredthsInDown(DotsToTenThousandthsMm(v, dpi) / 1000);
}
} // namespace units

} // namespace tlx
