// Prints one page through the print host and the test driver, and reports how much the peak
// resident memory of this process grew while it did:
//   print_host_memory_probe LENGTH_MM DPI SOURCE   (SOURCE: "test" or a PDF path)
// prints "peak-growth-kib N pixels W H" on success. The page is 4 inches wide, LENGTH_MM long,
// in 114-line bands; the source page is fitted to it.
#include "fake_driver.h"

#include "platform/kernel.h"
#include "platform/print_host.h"
#include "platform/spooler.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

long PeakKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "print_host_memory_probe: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 4) return Fail("usage: LENGTH_MM DPI SOURCE");
    const double lengthMm = std::atof(argv[1]);
    const int dpi = std::atoi(argv[2]);
    const std::string sourceName = argv[3];

    std::string pattern = (fs::temp_directory_path() / "tlx-probe-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return Fail("no temporary folder");
    const fs::path dir = pattern;
    ::setenv("TLX_STORE", (dir / "printers.db").c_str(), 1);
    tlx::spooler::PrinterRecord printer;
    printer.name = u"Probe";
    printer.driverDirectory = TLX_FAKE_DRIVER_DIR;
    printer.port = tlx::platform::ToUtf16("file:" + (dir / "out.prn").string());
    if (!tlx::spooler::AddPrinter(printer)) return Fail("cannot add the printer");

    HMODULE fake = LoadLibraryW(tlx::platform::ToUtf16(std::string(TLX_FAKE_DRIVER_DIR) + "/VKR57GI.dll").c_str());
    if (fake == nullptr) return Fail("cannot load the test driver");
    FakeState* state = reinterpret_cast<PFN_FakeDriverState>(GetProcAddress(fake, "FakeDriverState"))();
    state->config.width = 4 * dpi;
    state->config.height = static_cast<LONG>(lengthMm / 25.4 * dpi);
    state->config.dpi = static_cast<ULONG>(dpi);
    state->config.bandExtent = 114;
    state->config.keepPages = false;

    std::string error;
    std::unique_ptr<tlx::print::PageSource> source =
        sourceName == "test" ? tlx::print::TestPages() : tlx::print::OpenDocument(sourceName, &error);
    if (!source) return Fail(error);

    const long before = PeakKib();
    tlx::print::PrintOptions options;
    options.fit = true;
    const tlx::print::PrintResult r = tlx::print::PrintDocument(u"Probe", {}, {{source.get(), 0}}, options);
    const long after = PeakKib();
    if (!r.ok) return Fail(r.message);
    std::printf("peak-growth-kib %ld pixels %ld %ld bands %ld\n", after - before, static_cast<long>(state->config.width),
                static_cast<long>(state->config.height), r.bands);
    source.reset();
    FreeLibrary(fake);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
