// The whole print path in one process: a PDF page through the print host (page interpretation,
// band replay, the engine's block transfers), the rendering driver VKR57GI, the command library
// VKR57GD and the colour library VKR57CC into a command stream written to a file, one page per
// iteration, fitted onto the 4 x 6 in label (paper 257) at 1200 dpi, in colour and monochrome.
//
// Pages: page 4 of Ghostscript's colour management guide (text and diagrams), its page 19 (colour
// photographs) and the sample label of the build (text, a barcode, a colour logo, a photograph).
//
// The printer is installed with the build's `tlx` in a private printer store. Before timing, the
// benchmark's stream of each case is compared with what `tlx print` writes for the same page and
// settings, so that the figures are those of the job the command line prints.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/print_host.h"
#include "platform/spooler.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tlx;

constexpr char kGuide[] = "/usr/share/doc/ghostscript/GS9_Color_Management.pdf";
constexpr char16_t kPrinter[] = u"Bench";

struct Document {
    const char* name;
    std::string path;
    int page; // 0-based
};

const Document& DocumentOf(int index) {
    static const Document documents[] = {
        {"text", kGuide, 3}, {"photo", kGuide, 18}, {"label", TLX_SAMPLE_LABEL_PDF, 0}};
    return documents[index];
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the build's tlx with the private store; true when it exits with 0.
bool Tlx(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(TLX_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
        if (std::FILE* null = std::freopen("/dev/null", "w", stderr)) (void)null;
        ::execv(TLX_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A private printer store holding the printer "Bench", for the whole run.
class Store {
public:
    Store() {
        std::string pattern = (fs::temp_directory_path() / "tlx-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        ::setenv("TLX_STORE", (dir_ / "printers.db").c_str(), 1);
        ::setenv("TLX_DRIVER_DIR", TLX_BUILD_DRIVER_DIR, 1);
        ready_ = Tlx({"printer", "add", "Bench", "--port", "file:" + (dir_ / "port.prn").string()});
    }
    ~Store() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    bool ready() const { return ready_; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
    bool ready_ = false;
};

Store& TheStore() {
    static Store store;
    return store;
}

// The job's device mode as `tlx print --paper 257 --resolution DPI [--mono]` builds it.
bool JobDevMode(int dpi, bool mono, std::vector<std::uint8_t>* dm) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(kPrinter, &printer, nullptr)) return false;
    dm->assign(devmode::kSize, 0);
    ResolveDevMode(printer, nullptr, 0, dm->data(), DM_COPY);
    std::uint8_t* d = dm->data();
    StoreLE16(d + devmode::kPrintQuality, static_cast<std::uint32_t>(dpi));
    StoreLE16(d + devmode::kYResolution, static_cast<std::uint32_t>(dpi));
    StoreLE16(d + devmode::kPaperSize, 257);
    StoreLE32(d + devmode::kFields, LoadLE32(d + devmode::kFields) | DM_PAPERSIZE);
    if (mono) {
        StoreLE32(d + devmode::kMonochrome, 1);
        StoreLE32(d + devmode::kPlaneCount, 1);
    }
    StoreLE32(d + devmode::kFavouriteIndex, 0);
    const bool ok = IsOwnDevMode(d) && ValidateDevMode(d, printer);
    ClosePrinter(printer);
    return ok;
}

// Arguments: document (0 text, 1 photo, 2 label), monochrome (0, 1), resolution.
void BM_PrintPage(benchmark::State& state) {
    const Document& doc = DocumentOf(static_cast<int>(state.range(0)));
    const bool mono = state.range(1) != 0;
    const int dpi = static_cast<int>(state.range(2));
    state.SetLabel(std::string(doc.name) + (mono ? " mono " : " colour ") + std::to_string(dpi) + " dpi");
    Store& store = TheStore();
    if (!store.ready()) return state.SkipWithError("the printer could not be installed with tlx");
    if (!fs::exists(doc.path)) return state.SkipWithError((doc.path + " is missing").c_str());

    std::vector<std::uint8_t> dm;
    if (!JobDevMode(dpi, mono, &dm)) return state.SkipWithError("the device mode could not be built");
    std::string error;
    std::unique_ptr<print::PageSource> source = print::OpenDocument(doc.path, &error);
    if (!source) return state.SkipWithError(error.c_str());
    const fs::path out = store.dir() / "bench.prn";
    print::PrintOptions options;
    options.documentName = u"bench";
    options.outputFile = platform::ToUtf16(out.string());
    options.fit = true;
    const std::vector<print::PageRef> pages{{source.get(), doc.page}};

    // The same job as the command line's.
    const fs::path reference = store.dir() / "reference.prn";
    std::vector<std::string> args{"print", "--printer", "Bench", "--paper", "257", "--fit", "--resolution",
                                  std::to_string(dpi), "--pages", std::to_string(doc.page + 1),
                                  "--output", reference.string()};
    if (mono) args.push_back("--mono");
    args.push_back(doc.path);
    if (!Tlx(args)) return state.SkipWithError("tlx print failed");
    if (!print::PrintDocument(kPrinter, dm, pages, options).ok) return state.SkipWithError("printing failed");
    const std::vector<std::uint8_t> stream = ReadAll(out);
    if (stream != ReadAll(reference)) return state.SkipWithError("the stream differs from tlx print's");

    for (auto _ : state) {
        const print::PrintResult r = print::PrintDocument(kPrinter, dm, pages, options);
        if (!r.ok) return state.SkipWithError(r.message.c_str());
    }
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

BENCHMARK(BM_PrintPage)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1200}})
    ->Args({2, 0, 600})
    ->Args({2, 1, 600})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
