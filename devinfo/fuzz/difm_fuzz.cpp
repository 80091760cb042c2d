// libFuzzer target: maps arbitrary bytes as the device information file and calls every getter,
// then lets the settings model and the rendering driver read the same file: the driver's
// defaults, validation and the merge rule (through the interface driver's exports) and
// DrvEnablePDEV (through the rendering driver's function table).
// Private copies of the driver's libraries, in a folder beside the driver directory of the build
// (so that they find the build's other libraries as the originals do), read the file that each
// input is written to.
//
//   make fuzz && build-fuzz/fuzz/difm_fuzz -max_total_time=600 corpus/ build/driver/VKR57DI.dif
#include "../tests/difm_api.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/printdrv.h"
#include "platform/spooler.h"
#include "platform/user.h"
#include "platform/winddi.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

DifmApi g_api;
fs::path g_dataFile;
fs::path g_privateDir;

// The settings model and the rendering driver, as the print system reaches them.
constexpr char16_t kPrinter[] = u"Fuzz Printer";
HANDLE g_printer = nullptr;
using ConvertDevModeFn = BOOL (*)(LPCWSTR, const void*, DWORD, void*, LONG*, DWORD);
using QueryPrintFn = BOOL (*)(DEVQUERYPRINT_INFO*);
using PropertySheetsFn = LONG (*)(void*, LPARAM);
ConvertDevModeFn g_convertDevMode = nullptr;
QueryPrintFn g_queryPrint = nullptr;
PropertySheetsFn g_propertySheets = nullptr;
PFN_DrvEnablePDEV g_enablePdev = nullptr;
PFN_DrvDisablePDEV g_disablePdev = nullptr;

fs::path DriverDir(const char* argv0) {
    if (const char* env = std::getenv("TLX_DRIVER_DIR")) return env;
    return fs::absolute(argv0).parent_path().parent_path() / "driver";
}

void CallEveryGetter(HDIFM h, std::size_t room, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> buf(room), buf2(room);
    auto* b = buf.data();
    auto* w = reinterpret_cast<WCHAR*>(buf.data());
    auto* w2 = reinterpret_cast<WCHAR*>(buf2.data());
    DWORD len = 0, len2 = 0;
    WORD style = 0, a = 0, c = 0;

    for (WORD id = 1000; id <= 1021; ++id) {
        g_api.DifmLoadRegData(h, id, b, static_cast<DWORD>(room));
        g_api.DifmLoadValues(h, id, 1, b, static_cast<DWORD>(room));
    }
    for (WORD id = 2000; id <= 2040; ++id) g_api.DifmLoadDefValues(h, id, b, static_cast<DWORD>(room));
    for (WORD id : {WORD(2999), WORD(3000), WORD(3001), WORD(3002), WORD(5445), WORD(8000), WORD(999)})
        g_api.DifmLoadDefValues(h, id, b, static_cast<DWORD>(room));
    decltype(g_api.DifmGetNupInf) lists[] = {
        g_api.DifmGetBinNamesInf,     g_api.DifmGetBinsInf,         g_api.DifmGetEnumResolutionsInf,
        g_api.DifmGetMediaReadyInf,   g_api.DifmGetNupInf,          g_api.DifmGetPersonalityInf,
        g_api.DifmGetMaxExtentInf,    g_api.DifmGetMinExtentInf,    g_api.DifmGetColorMophingInf,
        g_api.DifmGetColorMophingMcc3Inf, g_api.DifmGetTargetTypeInf, g_api.DifmGetGammaMcc3Inf,
        g_api.DifmGetCurveMcc3Inf,    g_api.DifmGetMatchingMcc3Inf, g_api.DifmGetGammaInf,
        g_api.DifmGetResolutionInf};
    for (auto fn : lists) {
        fn(h, nullptr);
        fn(h, b);
    }
    g_api.DifmGetFileDependenciesInf(h, b);
    decltype(g_api.DifmGetCopiesInf) values[] = {
        g_api.DifmGetCollateInf,   g_api.DifmGetColorDeviceInf,  g_api.DifmGetCopiesInf,
        g_api.DifmGetDuplexInf,    g_api.DifmGetOrientationInf,  g_api.DifmGetPrinterMemInf,
        g_api.DifmGetPrintRateInf, g_api.DifmGetPrintRatePPMInf, g_api.DifmGetPrintRateUnitInf,
        g_api.DifmGetStapleInf,    g_api.DifmGetTrueTypeInf,     g_api.DifmGetManufacturerInf,
        g_api.DifmGetDeviceCapsMaxExtentInf, g_api.DifmGetDeviceCapsMinExtentInf,
        g_api.DifmGetPaperCnt,     g_api.DifmGetMediaDataCnt};
    for (auto fn : values) fn(h);

    for (DWORD id : {0u, 9u, 256u, 257u, 0x10101u}) g_api.DifmGetPaperInfo(h, b, id);
    g_api.DifmGetPaperNamesInf(h, b);
    g_api.DifmGetPapersInf(h, reinterpret_cast<WORD*>(b));
    g_api.DifmGetPaperSizeInf(h, b);
    g_api.DifmGetPaperIndex(h, 257);
    g_api.DifmGetMediaData(h, b);

    // Texts: a spread over the ranges plus identifiers taken from the input.
    std::vector<WORD> textIds = {4000, 4001, 4327, 4328, 4713, 5444, 5445, 5999};
    for (std::size_t i = 0; i + 1 < size && textIds.size() < 40; i += 97)
        textIds.push_back(static_cast<WORD>(4000 + (data[i] | data[i + 1] << 8) % 2000));
    for (WORD id : textIds) {
        g_api.DifmGetRealDataStr(h, id, nullptr, &len);
        g_api.DifmGetRealDataStr(h, id, w, &len);
        g_api.DifmGetRealDataMsg(h, id, w, &len, w2, &len2, &style);
        g_api.DifmGetRealDataSM(h, id, w, &len, w2, &len2, &a, &c);
    }

    // Escape getters, each with a capacity taken from the input as well as a roomy one.
    DWORD cap = size ? data[0] : 0;
    for (DWORD capacity : {cap, static_cast<DWORD>(room)}) {
        g_api.DifmGetEsc_K(h, capacity, b, &len);
        for (DWORD t = 0; t < 3; ++t) g_api.DifmGetEsc_b(h, capacity, b, &len, t);
        for (DWORD t = 0; t < 15; ++t) g_api.DifmGetEsc_c(h, capacity, b, &len, t);
        g_api.DifmGetEsc_e(h, capacity, b, &len, 300);
        g_api.DifmGetEsc_E(h, capacity, b, &len, 2);
        g_api.DifmGetEsc_n(h, capacity, b, &len, 1);
        for (DWORD t = 0; t < 4; ++t) g_api.DifmGetEsc_s(h, capacity, b, &len, 0x1234, t);
        g_api.DifmGetEsc_f(h, capacity, b, &len, 7);
        g_api.DifmGetEsc_F(h, capacity, b, &len, 7);
        for (DWORD t = 0; t < 8; ++t) g_api.DifmGetEsc_u(h, capacity, b, &len, 99, t);
        for (BYTE t : {0, 1, 2, 3, 4, 5, 10, 11}) g_api.DifmGetEsc_z(h, capacity, b, &len, &t);

        std::vector<std::uint8_t> dm(tlx::devmode::kSize, 0);
        std::memcpy(dm.data(), data, std::min(size, dm.size()));
        const char16_t sig[] = u"VKR57";
        for (int i = 0; i < 6; ++i) {
            dm[tlx::devmode::kSignature + 2 * i] = static_cast<std::uint8_t>(sig[i]);
            dm[tlx::devmode::kSignature + 2 * i + 1] = 0;
        }
        g_api.DifmGetEsc_p(h, capacity, b, &len, dm.data(), size ? data[size - 1] % 3 : 1);
        dm[tlx::devmode::kSignature] = 0;
        g_api.DifmGetEsc_p(h, capacity, b, &len, dm.data(), 1);

        DIFM_SETTING_PARAMS p;
        std::memset(&p, 0, sizeof p);
        std::vector<DWORD> table(6 * 4, 0x01020304);
        p.subCommandCount = 3;
        p.sleepTimerPresent = 1, p.sleepTimerValue = size ? data[0] : 255, p.registrationPresent = 1;
        p.tableKind = static_cast<BYTE>(size % 3), p.tableEntryCount = 4, p.firstTable = table.data();
        p.specialSettingsPresent = 1, p.commitPresent = 1, p.dateTimePresent = 1, p.regPaperTypePresent = 1;
        p.trailingValue = 5, p.cutPositionPresent = 1, p.modeSelector = size ? data[size / 2] : '#';
        p.tearOffSelector = size % 2 ? '+' : '*', p.reserveBlockFlag = 1, p.flag7022 = 1, p.flag7023 = 1;
        p.flag7024 = 1, p.flag7025 = 2, p.flag7026 = 1, p.specialSetting1 = 1;
        g_api.DifmGetEsc_m(h, capacity, b, &len, &p);
    }
}

HMODULE LoadPrivate(const char* name) {
    std::u16string wide = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath((g_privateDir / name).string()));
    HMODULE m = LoadLibraryW(wide.c_str());
    if (m == nullptr) std::abort();
    return m;
}

template <class Fn> Fn Export(HMODULE m, const char* name) {
    auto fn = reinterpret_cast<Fn>(GetProcAddress(m, name));
    if (fn == nullptr) std::abort();
    return fn;
}

void RemovePrivateDir() {
    std::error_code ec;
    fs::remove_all(g_privateDir, ec);
}

// A printer of this driver in a private store, its paper list taken from each input's file as
// installing the printer would take it.
void InstallPrinter() {
    fs::path store = g_privateDir / "printers.db";
    setenv("TLX_STORE", store.c_str(), 1);
    tlx::spooler::PrinterRecord record;
    record.name = kPrinter;
    record.driverDirectory = g_privateDir.string();
    record.port = u"file:/dev/null";
    if (!tlx::spooler::AddPrinter(record)) std::abort();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(kPrinter, &g_printer, &admin)) std::abort();
    std::uint8_t one[4];
    tlx::StoreLE32(one, 1);
    SetPrinterDataW(g_printer, u"APUI_BSCALING", REG_DWORD, one, 4);
}

void StorePapers(HDIFM h) {
    const DWORD n = g_api.DifmGetPaperInfo(h, nullptr, 0);
    if (n == 0 || n > 1000) return;
    std::vector<std::uint8_t> list(static_cast<std::size_t>(n) * tlx::paper::kSize);
    g_api.DifmGetPaperInfo(h, list.data(), 0);
    SetPrinterDataW(g_printer, u"APUI_PAPERINFO", REG_BINARY, list.data(), static_cast<DWORD>(list.size()));
    std::uint8_t raw[4];
    tlx::StoreLE32(raw, n);
    SetPrinterDataW(g_printer, u"APUI_PAPERNUM", REG_DWORD, raw, 4);
}

void EnableAndDisable(std::vector<std::uint8_t>* record) {
    HSURF patterns[3] = {};
    std::vector<std::uint8_t> caps(sizeof(GDIINFO) + 64), info(sizeof(DEVINFO) + 64);
    DHPDEV dev = g_enablePdev(record ? reinterpret_cast<DEVMODEW*>(record->data()) : nullptr, nullptr, 3, patterns,
                              sizeof(GDIINFO), reinterpret_cast<ULONG*>(caps.data()), sizeof(DEVINFO),
                              reinterpret_cast<DEVINFO*>(info.data()), nullptr, nullptr, g_printer);
    if (dev) g_disablePdev(dev);
}

// The settings model and DrvEnablePDEV on the file just written.
void SettingsAndDriver(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kRecord = tlx::devmode::kSize;
    // The driver's defaults: a full record, or the caller's buffer untouched.
    std::vector<std::uint8_t> defaults(kRecord, 0xA5);
    LONG room = static_cast<LONG>(kRecord);
    const bool made = g_convertDevMode(kPrinter, nullptr, 0, defaults.data(), &room, CDM_DRIVER_DEFAULT) != FALSE;
    if (!made && defaults != std::vector<std::uint8_t>(kRecord, 0xA5)) std::abort();
    if (made && tlx::LoadLE16(&defaults[tlx::devmode::kDmSize]) != tlx::devmode::kPublicSize) std::abort();

    // Validation of the defaults and of a record of this driver made of the input's bytes.
    std::vector<std::uint8_t> own(kRecord, 0);
    std::memcpy(own.data(), data, std::min(size, kRecord));
    tlx::StoreLE16(&own[tlx::devmode::kDmSize], tlx::devmode::kPublicSize);
    tlx::StoreLE16(&own[tlx::devmode::kDriverExtra], tlx::devmode::kPrivateSize);
    const char16_t sig[] = u"VKR57";
    for (int i = 0; i < 6; ++i) tlx::StoreLE16(&own[tlx::devmode::kSignature + 2 * i], sig[i]);
    for (std::vector<std::uint8_t>* r : {&defaults, &own}) {
        DEVQUERYPRINT_INFO q{};
        q.cbSize = sizeof q;
        q.Level = 1;
        q.hPrinter = g_printer;
        q.pDevMode = r->data();
        q.cbDevMode = static_cast<DWORD>(r->size());
        g_queryPrint(&q);
    }

    // The merge rule: the record a document gets, handed back in a buffer of exactly its size.
    std::vector<std::uint8_t> merged(kRecord, 0);
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = g_printer;
    header.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    header.pdmIn = own.data();
    header.cbIn = static_cast<DWORD>(own.size());
    header.pdmOut = merged.data();
    header.cbOut = static_cast<DWORD>(merged.size());
    header.fMode = tlx::DM_COPY | tlx::DM_MODIFY;
    g_propertySheets(nullptr, reinterpret_cast<LPARAM>(&header));

    // The rendering driver's device instance: from the job's record, the input's and the
    // printer's stored one.
    if (made) EnableAndDisable(&defaults);
    EnableAndDisable(&own);
    EnableAndDisable(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const fs::path driverDir = DriverDir((*argv)[0]);
    g_privateDir = driverDir.parent_path() / ("difm-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(g_privateDir);
    std::atexit(RemovePrivateDir);
    for (const auto& entry : fs::directory_iterator(driverDir))
        if (entry.path().extension() == ".dll")
            fs::copy_file(entry.path(), g_privateDir / entry.path().filename(), fs::copy_options::overwrite_existing);
    g_dataFile = g_privateDir / "VKR57DI.dif";
    // The real file first, so that the libraries load as they do beside it.
    fs::copy_file(driverDir / "VKR57DI.dif", g_dataFile, fs::copy_options::overwrite_existing);
    if (!g_api.Load(LoadPrivate("VKR57DI.dll"))) std::abort();
    HMODULE ui = LoadPrivate("VKR57UI.dll");
    g_convertDevMode = Export<ConvertDevModeFn>(ui, "DrvConvertDevMode");
    g_queryPrint = Export<QueryPrintFn>(ui, "DevQueryPrintEx");
    g_propertySheets = Export<PropertySheetsFn>(ui, "DrvDocumentPropertySheets");
    HMODULE gi = LoadPrivate("VKR57GI.dll");
    auto enableDriver = Export<PFN_DrvEnableDriver>(gi, "DrvEnableDriver");
    static DRVENABLEDATA table{};
    if (!enableDriver(DDI_DRIVER_VERSION_NT5, sizeof table, &table)) std::abort();
    for (ULONG i = 0; i < table.c; ++i) {
        if (table.pdrvfn[i].iFunc == INDEX_DrvEnablePDEV) g_enablePdev = reinterpret_cast<PFN_DrvEnablePDEV>(table.pdrvfn[i].pfn);
        if (table.pdrvfn[i].iFunc == INDEX_DrvDisablePDEV) g_disablePdev = reinterpret_cast<PFN_DrvDisablePDEV>(table.pdrvfn[i].pfn);
    }
    if (g_enablePdev == nullptr || g_disablePdev == nullptr) std::abort();
    tlx::platform::SetNotificationSink([](const tlx::platform::Notification&) { return IDOK; });
    InstallPrinter();
    (void)argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(g_dataFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool mapped = false;
    for (DWORD flags : {DIFM_ALL, DIFM_COMMANDS | DIFM_SETTING_TEMPLATES}) {
        HDIFM h = g_api.DifmMapper(flags, u"Tarnovelle TLX-7200K");
        if (h == nullptr) continue;
        // Every item lies inside a section, so nothing a getter copies exceeds the file's size.
        CallEveryGetter(h, size + 4096, data, size);
        if (flags == DIFM_ALL) {
            StorePapers(h);
            mapped = true;
        }
        g_api.DifmUnMapper(flags, h);
    }
    // A file that does not map is a missing file to the settings model: that road is short and
    // the same every time, so only mapped files take it.
    if (mapped) SettingsAndDriver(data, size);
    return 0;
}
