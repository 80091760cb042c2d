// Device capabilities, device mode conversion, the job check and the job attributes.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "dif_mapping.h"
#include "platform/kernel.h"
#include "vkr57ui.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tlx;
using vkr57ui::DifMapping;
using vkr57ui::Printer;

namespace {

// Returned for an unknown index or when the printer or its stored device mode can't be read;
// DrvDeviceCapabilities also returns it when the device information file mapping fails to open or
// to close.
constexpr DWORD kFailed = 0xFFFFFFFF; // -1

// DC_MEDIAREADY: the form name of the printer's stored device mode, one 64-unit entry.
DWORD MediaReady(LPCWSTR printerName, void* output) {
    // With no buffer the caller is only asking how many entries there are, and the answer is
    // always one.
    if (output == nullptr) return 1;
    Printer printer(printerName, PRINTER_ACCESS_USE);
    if (!printer) return kFailed;
    // The name comes from the device mode stored for the printer, not from any record the caller
    // passed in.
    std::uint8_t dm[devmode::kSize];
    if (!GetPrinterDevMode(printer.get(), dm, nullptr)) return kFailed;
    // The stored name need not be terminated: at most 31 units and a zero go out.
    auto* out = static_cast<WCHAR*>(output);
    // All 64 units are zeroed first, so the entry is padded with zeros and stays terminated even
    // when the name fills all 31 units.
    std::memset(out, 0, 64 * sizeof(WCHAR));
    for (int i = 0; i < 31; ++i) {
        WCHAR c = LoadLE16(dm + devmode::kFormName + 2 * i);
        if (c == 0) break;
        out[i] = c;
    }
    return 1;
}

// Most indexes are answered from the device information file handle h. The paper lists and the
// scaling and layout switches come from the printer's own data, and a few answers are constants.
DWORD Capability(HANDLE printer, LPCWSTR printerName, WORD index, void* out, HDIFM h) {
    switch (index) {
    // The scale field is advertised only while the printer's scaling value is nonzero.
    case DC_FIELDS: return kDefaultFields | (ReadNumber(printer, value::kScaling) ? DM_SCALE : 0);
    case DC_PAPERS: return StoredPaperIds(printer, static_cast<WORD*>(out));
    case DC_PAPERSIZE: return StoredPaperSizes(printer, static_cast<std::int32_t*>(out));
    case DC_MINEXTENT: return DifmGetDeviceCapsMinExtentInf(h);
    case DC_MAXEXTENT: return DifmGetDeviceCapsMaxExtentInf(h);
    case DC_BINS:
        // A single bin: its identifier 7 is written only when a buffer is given, and the count 1
        // is returned either way.
        if (out) *static_cast<WORD*>(out) = 7;
        return 1;
    case DC_DUPLEX: return DifmGetDuplexInf(h);
    case DC_SIZE: return devmode::kPublicSize;
    case DC_EXTRA: return devmode::kPrivateSize;
    case DC_VERSION: return 0x0401;
    case DC_DRIVER: return 0x0500;
    case DC_BINNAMES: return DifmGetBinNamesInf(h, out);
    case DC_ENUMRESOLUTIONS: return DifmGetEnumResolutionsInf(h, out);
    case DC_FILEDEPENDENCIES: return 0;
    case DC_TRUETYPE: return DifmGetTrueTypeInf(h);
    case DC_PAPERNAMES: return StoredPaperNames(printer, static_cast<WCHAR*>(out));
    case DC_ORIENTATION: return DifmGetOrientationInf(h);
    case DC_COPIES: return DifmGetCopiesInf(h);
    case DC_COLLATE: return DifmGetCollateInf(h);
    case DC_PERSONALITY: return 0;
    case DC_PRINTRATE: return DifmGetPrintRateInf(h);
    case DC_PRINTRATEUNIT: return DifmGetPrintRateUnitInf(h);
    case DC_PRINTERMEM: return DifmGetPrinterMemInf(h);
    case DC_MEDIAREADY: return MediaReady(printerName, out);
    case DC_STAPLE: return DifmGetStapleInf(h);
    case DC_PRINTRATEPPM: return DifmGetPrintRatePPMInf(h);
    case DC_COLORDEVICE: return DifmGetColorDeviceInf(h);
    // N-up is reported only while the print layout value is nonzero; otherwise the answer is zero
    // entries.
    case DC_NUP: return ReadNumber(printer, value::kPrintLayout) ? DifmGetNupInf(h, out) : 0;
    default: return kFailed;
    }
}

// A bounded copy of a handed-in record into a full-size buffer.
void CopyIn(const void* input, std::size_t inputSize, std::uint8_t* record) {
    // Zeroing first means a short or truncated input leaves the rest of the record zero, so the
    // later checks never see old stack bytes.
    std::memset(record, 0, devmode::kSize);
    auto* in = static_cast<const std::uint8_t*>(input);
    std::memcpy(record, in, DeclaredDevModeBytes(in, inputSize));
}

} // namespace

// The device information file mapping is opened for this one query, and the answer counts only if
// the mapping also closes cleanly. An exception yields 0, not kFailed.
VKR57UI_API DWORD DrvDeviceCapabilities(HANDLE printer, LPCWSTR printerName, WORD index, void* output,
                                        const void*) noexcept {
    try {
        DifMapping dif;
        if (!dif) return kFailed;
        DWORD result = Capability(printer, printerName, index, output, dif.get());
        return dif.Close() ? result : kFailed;
    } catch (...) {
        return 0;
    }
}

VKR57UI_API BOOL DrvConvertDevMode(LPCWSTR printerName, const void* input, DWORD inputSize, void* output,
                                   LONG* outputSize, DWORD mode) noexcept {
    try {
        // With no output buffer the call is a size query: the full record size goes back through
        // outputSize and the call fails with ERROR_INSUFFICIENT_BUFFER.
        if (output == nullptr) {
            if (outputSize) *outputSize = static_cast<LONG>(devmode::kSize);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // Bytes the caller's buffer can hold. A null or non-positive size gives zero, so nothing
        // is copied out.
        std::size_t room = outputSize && *outputSize > 0 ? static_cast<std::size_t>(*outputSize) : 0;
        if (mode == CDM_CONVERT) {
            if (input == nullptr) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            Printer printer(printerName, PRINTER_ALL_ACCESS);
            if (!printer) return FALSE;
            DWORD needed = 0;
            // Two-call pattern: the first call only learns the size of the level-2 information,
            // and a size smaller than the structure itself counts as failure.
            GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
            if (needed < sizeof(PRINTER_INFO_2W)) return FALSE;
            std::vector<std::uint8_t> info(needed);
            if (!GetPrinterW(printer.get(), 2, info.data(), needed, &needed)) return FALSE;
            auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
            if (pi->pDevMode == nullptr) return FALSE;

            auto* in = static_cast<const std::uint8_t*>(input);
            std::size_t bytes = DeclaredDevModeBytes(in, inputSize);
            // The input goes back to the output before validation, cut to the smaller of its
            // declared size and the room. Example: a declared size of 300 bytes with room for 200
            // copies 200 bytes.
            std::memcpy(output, in, std::min(bytes, room));
            // Only a record of this driver that validates for this printer may become its
            // default; a foreign or damaged one is handed back but not stored.
            std::uint8_t record[devmode::kSize];
            CopyIn(input, inputSize, record);
            if (!ValidateDevMode(record, printer.get())) {
                SetLastError(ERROR_INVALID_DATA);
                return FALSE;
            }
            // The level-2 information is written back whole with only the device mode pointer
            // replaced. record is a local array, and it stays alive until SetPrinterW returns.
            pi->pDevMode = record;
            return SetPrinterW(printer.get(), 2, info.data(), 0);
        }
        if (mode == CDM_DRIVER_DEFAULT) {
            // Without the device information file there are no defaults: the caller's buffer
            // stays as it was.
            std::uint8_t record[devmode::kSize] = {};
            if (!MakeDefaultDevMode(record)) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
            std::memcpy(output, record, std::min(room, devmode::kSize));
            return TRUE;
        }
        // Any other mode leaves the output buffer as it was and reports success.
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// A job is accepted only if a bounded copy of its device mode validates for the queried printer; a
// missing record rejects it.
VKR57UI_API BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query) noexcept {
    try {
        if (query == nullptr || query->pDevMode == nullptr) return FALSE;
        std::uint8_t record[devmode::kSize];
        CopyIn(query->pDevMode, query->cbDevMode, record);
        return ValidateDevMode(record, query->hPrinter) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

VKR57UI_API BOOL DrvQueryJobAttributes(HANDLE printer, const void* devMode, DWORD devModeSize, DWORD level,
                                       void* attributes) noexcept {
    try {
        DifMapping dif;
        if (!dif) return FALSE;
        DWORD copyLimit = DifmGetCopiesInf(dif.get());
        if (printer == nullptr || level == 0 || devMode == nullptr || attributes == nullptr) return FALSE;
        std::uint8_t dm[devmode::kSize];
        CopyIn(devMode, devModeSize, dm);
        // Records of another driver are refused, and so are levels above 3.
        if (!IsOwnDevMode(dm) || level > 3) return FALSE;

        ATTRIBUTE_INFO_3 a{};
        // The job's pages per sheet and page order come from the record. The driver side reports
        // one page per side and no order flags, so the n-up and reordering are left to the
        // spooler.
        a.dwJobNumberOfPagesPerSide = LoadLE32(dm + devmode::kPagesPerSheet);
        a.dwDrvNumberOfPagesPerSide = 1;
        // 1 when the record's border value is zero, and 0 for any other value.
        a.dwNupBorderFlags = LoadLE32(dm + devmode::kNupBorderOn) == 0 ? 1 : 0;
        a.dwJobPageOrderFlags = LoadLE32(dm + devmode::kPageOrder);
        a.dwDrvPageOrderFlags = 0;
        a.dwJobNumberOfCopies = static_cast<DWORD>(LoadLE16s(dm + devmode::kCopies));
        // The driver copy count is the copy capability from the device information file, not the
        // job's own count.
        a.dwDrvNumberOfCopies = copyLimit;
        a.dwColorOptimization = 0;
        a.dmPrintQuality = LoadLE16s(dm + devmode::kPrintQuality);
        a.dmYResolution = LoadLE16s(dm + devmode::kYResolution);
        // Level 1 ends after the copies, level 2 after the colour optimisation.
        std::size_t bytes = level == 1 ? offsetof(ATTRIBUTE_INFO_3, dwColorOptimization)
                          : level == 2 ? offsetof(ATTRIBUTE_INFO_3, dmPrintQuality)
                                       : sizeof(ATTRIBUTE_INFO_3);
        std::memcpy(attributes, &a, bytes);
        return dif.Close() ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

// Both entry points accept every call and change nothing.
VKR57UI_API BOOL DrvUpgradePrinter(DWORD, BYTE*) noexcept { return TRUE; }
VKR57UI_API BOOL DrvDriverEvent(DWORD, DWORD, BYTE*, LPARAM) noexcept { return TRUE; }
