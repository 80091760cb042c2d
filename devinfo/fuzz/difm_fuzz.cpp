// libFuzzer target: maps arbitrary bytes as the device information file and calls every getter.
// A private copy of VKR57DI.dll reads the file that each input is written to.
//
//   make fuzz && build-fuzz/fuzz/difm_fuzz -max_total_time=600 corpus/ build/driver/VKR57DI.dif
#include "../tests/difm_api.h"
#include "common/records.h"
#include "platform/user.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

DifmApi g_api;
fs::path g_dataFile;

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fs::path source = DriverDir((*argv)[0]) / "VKR57DI.dll";
    fs::path dir = fs::temp_directory_path() / ("tlxfz-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(source, dir / "VKR57DI.dll", fs::copy_options::overwrite_existing);
    g_dataFile = dir / "VKR57DI.dif";
    std::u16string wide = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath((dir / "VKR57DI.dll").string()));
    if (!g_api.Load(LoadLibraryW(wide.c_str()))) std::abort();
    tlx::platform::SetNotificationSink([](const tlx::platform::Notification&) { return IDOK; });
    (void)argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(g_dataFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (DWORD flags : {DIFM_ALL, DIFM_COMMANDS | DIFM_SETTING_TEMPLATES}) {
        HDIFM h = g_api.DifmMapper(flags, u"Tarnovelle TLX-7200K");
        if (h == nullptr) continue;
        // Every item lies inside a section, so nothing a getter copies exceeds the file's size.
        CallEveryGetter(h, size + 4096, data, size);
        g_api.DifmUnMapper(flags, h);
    }
    return 0;
}
