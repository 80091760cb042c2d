// Printer events: installing a printer fills its printer data from the device information file.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "dif_mapping.h"
#include "vkr57ui.h"

#include <atomic>
#include <cstring>
#include <vector>

using namespace tlx;
using vkr57ui::DifMapping;
using vkr57ui::Printer;

namespace {

// Returned when the device information mapping cannot be opened or closed, which keeps it apart
// from FALSE.
constexpr BOOL kDifFailure = -1;
// Process-wide: after the first add-connection event gets past the open, every later one returns
// FALSE without opening the printer.
std::atomic<bool> g_connectionTouched{false};

// The REG_DWORD value is written as 4 little-endian bytes.
bool StoreNumber(HANDLE printer, const char16_t* name, DWORD v) {
    std::uint8_t raw[4];
    StoreLE32(raw, v);
    return SetPrinterDataW(printer, name, REG_DWORD, raw, 4) == ERROR_SUCCESS;
}

bool StoreBinary(HANDLE printer, const char16_t* name, const std::vector<std::uint8_t>& bytes) {
    return SetPrinterDataW(printer, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())) ==
           ERROR_SUCCESS;
}

// The load result is ignored, so an item that cannot be read stores 0.
DWORD Item(HDIFM h, WORD id) {
    DWORD v = 0;
    DifmLoadRegData(h, id, &v, 4);
    return v;
}

// Resets the printer's default device mode to the driver's defaults; false when the printer
// information cannot be read.
bool ResetDefaultDevMode(HANDLE reader, HANDLE writer) {
    DWORD needed = 0;
    // The first call only asks for the size; a size of 0 means the printer information cannot be
    // read.
    GetPrinterW(reader, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<std::uint8_t> info(needed);
    if (!GetPrinterW(reader, 2, info.data(), needed, &needed)) return false;
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    if (pi->pDevMode != nullptr) {
        std::uint8_t record[devmode::kSize] = {};
        // The copy is bounded by the end of the information buffer that holds the device mode; any
        // bytes it does not fill stay zero.
        std::memcpy(record, pi->pDevMode, std::min<std::size_t>(devmode::kSize,
                                                                info.data() + info.size() -
                                                                    static_cast<std::uint8_t*>(pi->pDevMode)));
        MakeDefaultDevMode(record);
        // Without the device information file the record stays as it was: nothing to store.
        if (IsOwnDevMode(record)) {
            // The record must stay alive until SetPrinterW has run. The result of SetPrinterW is
            // not checked, so the reset still reports true.
            pi->pDevMode = record;
            SetPrinterW(writer, 2, info.data(), 0);
        }
    }
    return true;
}

void StoreTables(HANDLE printer, HDIFM h) {
    // A null buffer asks only for the paper count; the table is count × paper::kSize bytes.
    DWORD papers = DifmGetPaperInfo(h, nullptr, 0);
    if (papers) {
        std::vector<std::uint8_t> list(static_cast<std::size_t>(papers) * paper::kSize);
        DifmGetPaperInfo(h, list.data(), 0);
        StoreBinary(printer, value::kPaperInfo, list);
    }
    DWORD media = DifmGetMediaDataCnt(h);
    if (media) {
        std::vector<std::uint8_t> list(static_cast<std::size_t>(media) * media::kSize, 0);
        DifmGetMediaData(h, list.data());
        StoreBinary(printer, value::kMediaData, list);
        // The media count is stored as a number of its own after the table.
        StoreNumber(printer, value::kMediaDataCount, media);
    }
}

// The initial values of the printer data, in the order they are written; false at the first
// write that fails (except the three paper numbers, whose results are not checked).
bool StoreInitialValues(HANDLE p, HDIFM h) {
    struct Number {
        const char16_t* name;
        int item; // -1: the value itself
        DWORD value;
    };
    const Number before[] = {
        {u"APGD_BRASTERSKIPFLAG", 2000, 0},       {u"APGI_BDRIVERCMDFLAG", 2001, 0},
        {u"APGD_BBLOCKSKIPFLAG", -1, 1},          {u"APGD_DWBANDHEIGHT", 2015, 0},
        {u"APGD_DWMASSDOTCNTBLOCKNUM", 2016, 0},  {u"APGD_DWMASSDOTCNTBLOCKUNIT", 2017, 0},
        {u"APGD_DWPEAKDOTCNTBLOCKNUM", 2018, 0},  {u"APGD_DWPEAKDOTCNTBLOCKUNIT", 2019, 0},
        {u"APUI_DWCUTSTOPPOS", 2020, 0},          {u"APUI_DWCUTPOS", 2021, 0},
        {u"APGI_BSTRETCHMODEIGNOREFLAG", 2011, 0}, {u"APUI_DWSLEEPTIMER", 2004, 0},
        {u"APUI_BSCALING", 2005, 0},              {u"APUI_DWPRINTLAYOUT", 2006, 0},
        {u"APUI_BUTILITY", 2008, 0},              {u"APUI_BREGPOSITION_BK", 2009, 0},
        {u"APUI_DWBUTTONFLG", 2013, 0},
    };
    // The first failed store stops the sequence, and the values written before it stay in place.
    for (const auto& n : before)
        if (!StoreNumber(p, n.name, n.item < 0 ? n.value : Item(h, static_cast<WORD>(n.item)))) return false;
    if (!StoreBinary(p, u"APUI_REGPOSITION", std::vector<std::uint8_t>(12, 0))) return false;
    if (!StoreNumber(p, u"APGD_DWMCC4DEVFLAG", Item(h, 2010))) return false;
    if (!StoreBinary(p, u"APGD_MCC4DUTYPARAM", std::vector<std::uint8_t>(4, 0))) return false;
    if (!StoreBinary(p, u"APGD_RECEIPTCOLMSG", std::vector<std::uint8_t>(8, 0))) return false;
    if (!StoreBinary(p, u"APGD_HSDATA", std::vector<std::uint8_t>(1, 0))) return false;
    if (!StoreNumber(p, u"APUI_BYINKWSRESETFLAG", Item(h, 2012))) return false;
    // The results of these three stores are not checked, so a failure here does not stop the
    // sequence.
    StoreNumber(p, value::kPaperSupCount, Item(h, 2024));
    StoreNumber(p, value::kPaperUserMax, Item(h, 2025));
    StoreNumber(p, value::kPaperNum, Item(h, 2026));
    if (!StoreNumber(p, u"APUI_DWSTMONSTARTFLAG", 0)) return false;

    // The entry-set area is written as zeros; the three counts after it come from the device
    // information file.
    if (!StoreBinary(p, u"APUI_ENTRYSET", std::vector<std::uint8_t>(13880, 0))) return false;
    return StoreNumber(p, u"APUI_ENTRYSETDEFNUM", Item(h, 2027)) &&
           StoreNumber(p, u"APUI_ENTRYSETNUM", Item(h, 2028)) &&
           StoreNumber(p, u"APUI_ENTRYSETMAXNUM", Item(h, 2029));
}

// APUI_DRVHELPNAME: the file name of the help file, without a terminating zero.
bool StoreHelpName(HANDLE printer) {
    DWORD needed = 0;
    HelpFilePath(printer, nullptr, 0, &needed);
    // The size is in bytes, and fewer than 2 means there is no path. Sizing the buffer at needed/2
    // + 1 characters leaves a terminating zero.
    if (needed < 2) return false;
    std::vector<WCHAR> path(needed / 2 + 1, 0);
    if (!HelpFilePath(printer, path.data(), needed, &needed)) return false;
    std::u16string text(path.data());
    std::size_t slash = text.rfind(u'\\');
    // Only the part after the last backslash is stored; a path with no backslash fails.
    if (text.empty() || slash == std::u16string::npos) return false;
    std::u16string name = text.substr(slash + 1);
    return SetPrinterDataW(printer, value::kDrvHelpName, REG_SZ, reinterpret_cast<const BYTE*>(name.data()),
                           static_cast<DWORD>(2 * name.size())) == ERROR_SUCCESS;
}

BOOL Initialise(LPCWSTR printerName) {
    // The writer needs full access for the stores; the reader, with no access asked, serves
    // GetPrinterW.
    Printer writer(printerName, PRINTER_ALL_ACCESS);
    Printer reader(printerName, 0);
    if (!writer || !reader) return FALSE;
    // The device mode is reset before the device information file is opened. A failed close
    // returns kDifFailure even after every value has been stored.
    if (!ResetDefaultDevMode(reader.get(), writer.get())) return FALSE;
    DifMapping dif;
    if (!dif) return kDifFailure;
    StoreTables(writer.get(), dif.get());
    if (!StoreInitialValues(writer.get(), dif.get())) return FALSE;
    if (!dif.Close()) return kDifFailure;
    return StoreHelpName(writer.get()) ? TRUE : FALSE;
}

BOOL AddConnection(LPCWSTR printerName) {
    if (g_connectionTouched.load()) return FALSE;
    Printer printer(printerName, PRINTER_ACCESS_USE);
    if (!printer) return FALSE;
    DWORD needed = 0;
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    if (needed) {
        std::vector<std::uint8_t> info(needed);
        GetPrinterW(printer.get(), 2, info.data(), needed, &needed);
    }
    // The flag is set only after the printer was opened, whatever the information read gave.
    g_connectionTouched.store(true);
    return TRUE;
}

} // namespace

// Only initialise and add-connection do any work; other events report TRUE. Any exception becomes
// FALSE, so none leaves the exported function.
VKR57UI_API BOOL DrvPrinterEvent(LPCWSTR printerName, INT event, DWORD, LPARAM) noexcept {
    try {
        switch (event) {
        case PRINTER_EVENT_INITIALIZE: return Initialise(printerName);
        case PRINTER_EVENT_ADD_CONNECTION: return AddConnection(printerName);
        default: return TRUE;
        }
    } catch (...) {
        return FALSE;
    }
}
