// tlx devmode show|default|validate: looking at and repairing a device mode file.
#include "commands.h"
#include "common/devmode.h"
#include "model_text.h"
#include "platform/spooler.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tlx::cli {

// Reads fields at the devmode offsets. The 16-bit fields are sign-extended, and the 32-bit fields
// are printed unsigned. Orientation 2 prints as landscape, and any other value as portrait. The
// form name and the favourite name come from fixed 64- and 128-byte text fields.
void PrintDevMode(const std::uint8_t* r, const char* indent) {
    using namespace devmode;
    auto i16 = [&](std::size_t at) { return static_cast<int>(LoadLE16s(r + at)); };
    auto u32 = [&](std::size_t at) { return LoadLE32(r + at); };
    std::printf("%sdriver record  %s\n", indent, IsOwnDevMode(r) ? "yes (VKR57)" : "no (foreign)");
    std::printf("%spaper         %d \"%s\", %s x %s mm, %s\n", indent, i16(kPaperSize),
                FieldText(r + kFormName, 64).c_str(), Millimetres(i16(kPaperWidth)).c_str(),
                Millimetres(i16(kPaperLength)).c_str(), i16(kOrientation) == 2 ? "landscape" : "portrait");
    std::printf("%sresolution    %d x %d dpi\n", indent, i16(kPrintQuality), i16(kYResolution));
    std::printf("%scopies        %d\n", indent, i16(kCopies));
    std::printf("%sink planes    %u%s\n", indent, u32(kPlaneCount), u32(kMonochrome) ? " (monochrome)" : "");
    std::printf("%shalftoning    %u   media %u (class %u)\n", indent, u32(kHalftoneMode), u32(kMediaId), u32(kMediaClass));
    std::printf("%srotate 180    %s\n", indent, u32(kRotate180) ? "yes" : "no");
    std::printf("%sfavourite     %u \"%s\"\n", indent, u32(kFavouriteIndex), FieldText(r + kFavouriteName, 128).c_str());
    std::printf("%scurrent paper %s\n", indent, PaperLine(r + kCurrentPaper).c_str());
}

namespace {

// The message goes to stderr with the "tlx: " prefix, and the return value is exit status 1, so
// callers can write return Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx: %s\n", message.c_str());
    return 1;
}

// Returns false only when the file cannot be opened; an empty file gives true and an empty vector.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The data goes to PATH.tmp first and is then renamed over PATH, so PATH is replaced only after
// the write reported no error. The inner block closes the stream before the rename.
bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

// args[0] is the command and args[1] the file. "default" writes a new record without reading
// anything. "show" and "validate" read the file into a zeroed full-size record.
int DevMode(const Args& args) {
    if (args.size() < 2) return Fail("usage: tlx devmode show|default|validate FILE [--printer NAME]");
    const std::string& command = args[0];
    const std::string& path = args[1];
    if (command == "default") {
        std::uint8_t record[devmode::kSize] = {};
        // The IsOwnDevMode check turns a record that MakeDefaultDevMode could not fill into an
        // error instead of a file.
        MakeDefaultDevMode(record);
        if (!IsOwnDevMode(record)) return Fail("the device information file of the driver could not be read");
        if (!WriteFile(path, record, sizeof record)) return Fail("cannot write " + path);
        std::printf("Wrote the driver's default device mode to %s\n", path.c_str());
        return 0;
    }
    std::vector<std::uint8_t> file;
    if (!ReadFile(path, file)) return Fail("cannot read " + path);
    // Whatever the record declares, only the bytes of the file are looked at.
    std::uint8_t record[devmode::kSize] = {};
    // Only the count this returns is copied, and any remaining bytes of the record stay zero; a
    // count of 0 rejects the file.
    std::size_t bytes = DeclaredDevModeBytes(file.data(), file.size());
    if (bytes == 0) return Fail(path + " is too short to be a device mode");
    std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(bytes), record);
    if (command == "show") {
        PrintDevMode(record, "");
        return 0;
    }
    if (command == "validate") {
        std::u16string printerName;
        // Options are scanned in pairs from index 2, so the last --printer wins, and a trailing
        // --printer with no name is ignored.
        for (std::size_t i = 2; i + 1 < args.size(); ++i)
            if (args[i] == "--printer") printerName = platform::ToUtf16(args[i + 1]);
        if (printerName.empty()) return Fail("usage: tlx devmode validate FILE --printer NAME");
        HANDLE printer = nullptr;
        if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) return Fail("no such printer");
        // ValidateDevMode works on the record in place. The printer is closed before either
        // outcome, and the file is rewritten only when the record is valid.
        bool valid = ValidateDevMode(record, printer);
        ClosePrinter(printer);
        if (!valid) return Fail(path + " is not a usable device mode for this printer (left unchanged)");
        // The record is written back at its full devmode::kSize, even when the file that was read
        // was shorter.
        if (!WriteFile(path, record, sizeof record)) return Fail("cannot write " + path);
        std::printf("%s is valid; repaired where needed:\n", path.c_str());
        PrintDevMode(record, "  ");
        return 0;
    }
    return Fail("unknown devmode command " + command);
}

} // namespace tlx::cli
