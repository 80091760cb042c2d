// libFuzzer target: device modes of arbitrary length and declared size, as applications and saved
// documents hand them in, through validation and the merge rule against a private printer store.
//
//   make fuzz && build-fuzz/fuzz/devmode_fuzz -max_total_time=600 corpus/
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/kernel.h"
#include "vkr57di.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tlx;

namespace {

HANDLE g_printer = nullptr;
constexpr char16_t kPrinter[] = u"Fuzz Printer";

void InstallPrinter(const char* argv0) {
    fs::path dir = fs::temp_directory_path() / ("tlxfz-dm-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("TLX_STORE", (dir / "printers.db").c_str(), 1);
    const char* env = std::getenv("TLX_DRIVER_DIR");
    fs::path driverDir = env ? fs::path(env) : fs::absolute(argv0).parent_path().parent_path() / "driver";

    spooler::PrinterRecord record;
    record.name = kPrinter;
    record.driverDirectory = driverDir.string();
    record.port = u"file:/dev/null";
    record.devMode.assign(devmode::kSize, 0);
    MakeDefaultDevMode(record.devMode.data());
    if (!IsOwnDevMode(record.devMode.data()) || !spooler::AddPrinter(record)) std::abort();
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(kPrinter, &g_printer, &admin)) std::abort();

    // The model's papers, a custom size of each roll-label kind among them.
    HDIFM h = DifmMapper(DIFM_ALL, kModelName);
    DWORD n = DifmGetPaperInfo(h, nullptr, 0);
    std::vector<std::uint8_t> list(n * paper::kSize);
    DifmGetPaperInfo(h, list.data(), 0);
    DifmUnMapper(DIFM_ALL, h);
    if (n == 0 || !WritePaperList(g_printer, list.data(), n)) std::abort();
    std::uint8_t one[4];
    StoreLE32(one, 1);
    SetPrinterDataW(g_printer, u"APUI_BSCALING", REG_DWORD, one, 4);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    InstallPrinter((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The record exactly as handed in: a buffer of `size - 1` bytes, nothing more.
    std::vector<std::uint8_t> input(data + 1, data + size);
    const DWORD mode = data[0];

    std::vector<std::uint8_t> out(devmode::kSize);
    ResolveDevMode(g_printer, input.empty() ? nullptr : input.data(), input.size(), out.data(), mode);

    // The same bytes made to look like this driver's, so that validation goes all the way.
    std::vector<std::uint8_t> own(devmode::kSize, 0);
    std::memcpy(own.data(), input.data(), std::min(input.size(), own.size()));
    StoreLE16(&own[devmode::kDmSize], devmode::kPublicSize);
    StoreLE16(&own[devmode::kDriverExtra], devmode::kPrivateSize);
    const char16_t sig[] = u"VKR57";
    for (int i = 0; i < 6; ++i) StoreLE16(&own[devmode::kSignature + 2 * i], sig[i]);
    if (mode & 1) StoreLE16(&own[devmode::kPaperSize], paper::kCustomSizeId);
    if (ValidateDevMode(own.data(), g_printer)) {
        // A validated record is sane: its paper leaves a printable area.
        const std::uint8_t* p = own.data() + devmode::kCurrentPaper;
        if (LoadLE32s(p + paper::kPrintableWidth) <= 0 && LoadLE32(p + paper::kId) == paper::kCustomSizeId)
            std::abort();
        std::vector<std::uint8_t> again = own;
        ValidateDevMode(again.data(), g_printer);
    }
    return 0;
}
