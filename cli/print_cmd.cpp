// tlx print: prints documents (PDF, PNG, JPEG, or the built-in test pages) through the print
// host and the driver to a printer's port or to a file.
#include "commands.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/dif_mapping.h"
#include "common/printer_data.h"
#include "driver_dir.h"
#include "model_text.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/print_host.h"
#include "platform/spooler.h"
#include "sheet_front.h"
#include "vkr57di.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tlx::cli {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

constexpr char kDefaultPrinter[] = "Tarnovelle TLX-7200K";

struct Options {
    std::string printer;
    SettingOptions settings;
    bool fit = false;
    std::string pages, output;
    std::vector<std::string> files;
    // Form overlay: record this job into a form file, or print it with one.
    std::string recordForm, formName, form, placement;
    std::optional<int> formStartPage;
    bool deleteForm = false;
    // The job's settings chosen in the printing preferences before it prints.
    bool preferences = false;
    SheetOptions sheet;
};

using Error = SettingsError;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseInt(const std::string& s, int* out) {
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
    *out = std::stoi(s);
    return true;
}

Options ParseArgs(const Args& args) {
    Options o;
    auto value = [&](std::size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) throw Error{args[i] + " needs a value"};
        return args[++i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        int n = 0;
        if (TakeSettingOption(args, i, o.settings)) continue;
        if (TakeSheetOption(args, i, o.sheet)) continue;
        if (a == "--printer") o.printer = value(i);
        else if (a == "--fit") o.fit = true;
        else if (a == "--pages") o.pages = value(i);
        else if (a == "--output") o.output = value(i);
        else if (a == "--record-form") o.recordForm = value(i);
        else if (a == "--form-name") o.formName = value(i);
        else if (a == "--form") o.form = value(i);
        else if (a == "--form-placement") o.placement = value(i);
        else if (a == "--form-start-page") {
            if (!ParseInt(value(i), &n) || n > 0xFFFF) throw Error{"--form-start-page takes a page number 0 to 65535"};
            o.formStartPage = n;
        } else if (a == "--delete-form") o.deleteForm = true;
        else if (a == "--preferences") o.preferences = true;
        else if (a.rfind("--", 0) == 0) throw Error{"unknown option " + a};
        else o.files.push_back(a);
    }
    if (o.files.empty()) throw Error{"nothing to print: name a PDF, PNG or JPEG file, or \"test\""};
    if (!o.preferences && (!o.sheet.open || o.sheet.wait != SheetOptions{}.wait))
        throw Error{"--no-open and --wait belong to --preferences"};
    return o;
}

// "1-3,5" into 0-based page indexes below `count`.
std::vector<int> PageList(const std::string& range, int count) {
    std::vector<int> pages;
    if (range.empty()) {
        for (int i = 0; i < count; ++i) pages.push_back(i);
        return pages;
    }
    std::size_t at = 0;
    while (at <= range.size()) {
        std::size_t comma = range.find(',', at);
        std::string part = range.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        std::size_t dash = part.find('-');
        int from = 0, to = 0;
        bool ok = dash == std::string::npos ? ParseInt(part, &from) && (to = from, true)
                                            : ParseInt(part.substr(0, dash), &from) &&
                                                  ParseInt(part.substr(dash + 1), &to);
        if (!ok || from < 1 || to < from) throw Error{"--pages takes ranges like 1-3,5"};
        for (int p = from; p <= to && p <= count; ++p) pages.push_back(p - 1);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (pages.empty()) throw Error{"--pages selects no page of the document"};
    return pages;
}

} // namespace

// The printer named, or the default printer (installed when missing).
std::u16string NamedOrDefaultPrinter(const std::string& printer) {
    if (!printer.empty()) {
        if (!spooler::FindPrinter(ToUtf16(printer))) throw Error{"no such printer \"" + printer + "\""};
        return ToUtf16(printer);
    }
    std::u16string name = ToUtf16(kDefaultPrinter);
    if (spooler::FindPrinter(name)) return name;
    std::filesystem::create_directories("out");
    std::string port = "file:" + (std::filesystem::absolute("out") / "tlx-7200k.prn").string();
    int added = Printer({"add", kDefaultPrinter, "--port", port});
    std::fflush(stdout);
    if (added != 0) throw Error{"the default printer could not be installed"};
    return name;
}

namespace {

// The printer to print on.
std::u16string ChoosePrinter(const Options& o) { return NamedOrDefaultPrinter(o.printer); }

struct Paper {
    std::uint32_t id;
    std::string name;
};

std::vector<std::uint8_t> StoredPapers(HANDLE printer, DWORD* count) {
    auto list = ReadPaperList(printer, count);
    if (!list) throw Error{"the printer has no paper list"};
    return *list;
}

// --paper: an id, a name of the printer's paper list, or a custom size WxHmm / WxHin.
void ApplyPaper(const std::string& text, HANDLE printer, std::uint8_t* dm) {
    DWORD count = 0;
    auto list = StoredPapers(printer, &count);
    double w = 0, h = 0;
    char unit[4] = {};
    if (std::sscanf(text.c_str(), "%lfx%lf%3s", &w, &h, unit) == 3 && (Lower(unit) == "mm" || Lower(unit) == "in")) {
        const double tenths = Lower(unit) == "mm" ? 10.0 : 254.0;
        const long wt = std::lround(w * tenths), ht = std::lround(h * tenths);
        std::uint32_t kind = 128;
        for (DWORD i = 0; i < count; ++i)
            if (LoadLE32(&list[i * paper::kSize + paper::kId]) == paper::kCustomSizeId)
                kind = LoadLE32(&list[i * paper::kSize + paper::kKind]);
        const long minLength = kind == 130 || kind == 132 ? 730 : 490;
        if (wt < 850 || wt > 1200 || ht < minLength || ht > 3000)
            throw Error{"custom size " + text + " is outside 85-120 mm x " + std::to_string(minLength / 10) +
                        "-300 mm"};
        StoreLE16(dm + devmode::kPaperSize, paper::kCustomSizeId);
        StoreLE16(dm + devmode::kPaperWidth, static_cast<std::uint32_t>(wt));
        StoreLE16(dm + devmode::kPaperLength, static_cast<std::uint32_t>(ht));
        StoreLE32(dm + devmode::kFields, LoadLE32(dm + devmode::kFields) | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
        return;
    }
    int id = 0;
    bool byId = ParseInt(text, &id);
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t* r = &list[i * paper::kSize];
        std::string name = FieldText(r + paper::kName, paper::kNameBytes);
        if ((byId && LoadLE32(r + paper::kId) == static_cast<std::uint32_t>(id)) || (!byId && Lower(name) == Lower(text))) {
            StoreLE16(dm + devmode::kPaperSize, LoadLE32(r + paper::kId));
            StoreLE32(dm + devmode::kFields, LoadLE32(dm + devmode::kFields) | DM_PAPERSIZE);
            return;
        }
    }
    throw Error{"unknown paper \"" + text + "\" (see: tlx printer show)"};
}

void ApplyMedia(const std::string& text, HANDLE printer, std::uint8_t* dm) {
    ByteVector list;
    DWORD count = ReadMediaList(printer, &list);
    int id = 0;
    bool byId = ParseInt(text, &id);
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t* r = &list[i * media::kSize];
        std::string name = FieldText(r + media::kName, 128);
        if ((byId && LoadLE32(r + media::kKey) == static_cast<std::uint32_t>(id)) || (!byId && Lower(name) == Lower(text))) {
            StoreLE32(dm + devmode::kMediaId, LoadLE32(r + media::kKey));
            StoreLE32(dm + devmode::kMediaClass, LoadLE32(r + media::kClass));
            return;
        }
    }
    throw Error{"unknown media \"" + text + "\" (see: tlx printer show)"};
}

// Stores `text` as zero-padded UTF-16 in a field of `units` characters, terminator included.
void StoreWide(std::uint8_t* field, std::size_t units, const std::u16string& text) {
    std::memset(field, 0, 2 * units);
    for (std::size_t i = 0; i < text.size() && i + 1 < units; ++i) StoreLE16(field + 2 * i, text[i]);
}

// The form overlay settings of the job: record into a form file, or print with one.
void ApplyForm(const Options& o, std::uint8_t* dm) {
    const bool record = !o.recordForm.empty(), print = !o.form.empty();
    if (record && print) throw Error{"--record-form and --form cannot be used together"};
    if (!record && !print) {
        if (!o.formName.empty() || !o.placement.empty() || o.formStartPage || o.deleteForm)
            throw Error{"the form options need --record-form FILE or --form FILE"};
        return;
    }
    if (record && (!o.placement.empty() || o.deleteForm))
        throw Error{"--form-placement and --delete-form belong to printing with --form"};
    if (print && !o.formName.empty()) throw Error{"--form-name belongs to recording with --record-form"};
    const std::u16string path = ToUtf16(std::filesystem::absolute(record ? o.recordForm : o.form).string());
    if (path.size() >= 260) throw Error{"the form file's path is longer than 259 characters"};
    const std::u16string name = ToUtf16(o.formName.empty() ? std::string("Form") : o.formName);
    if (name.size() > 31) throw Error{"--form-name takes at most 31 characters"};
    DWORD sub = 1;
    if (o.placement == "behind") sub = 2;
    else if (!o.placement.empty() && o.placement != "mixed") throw Error{"--form-placement takes mixed or behind"};

    // The printer's form kind (APGI_DWOVERLAYTYPE) decides at print time how a form is merged.
    StoreLE32(dm + devmode::kOverlayMode, record ? 0x80000001u : 0x80000003u | (o.deleteForm ? 0x10u : 0u));
    StoreLE32(dm + devmode::kOverlaySub, sub);
    StoreWide(dm + devmode::kFormName2, 32, name);
    StoreWide(dm + devmode::kFormFilePath, 260, path);
    StoreLE32(dm + devmode::kOverlayStartPage,
              o.formStartPage ? 0x80000000u | static_cast<std::uint32_t>(*o.formStartPage) : (record ? 1u : 0u));
}

// The job's device mode: the record the printer's jobs start from for this user (their own
// default, else the printer's, else the driver's), with the options on top.
std::vector<std::uint8_t> JobDevMode(const Options& o, HANDLE printer) {
    std::vector<std::uint8_t> dm(devmode::kSize, 0);
    ResolveDevMode(printer, nullptr, 0, dm.data(), DM_COPY);
    if (!IsOwnDevMode(dm.data())) throw Error{"the printer's device mode could not be built"};
    ApplySettingOptions(o.settings, printer, dm.data());
    ApplyForm(o, dm.data());
    StoreLE32(dm.data() + devmode::kFavouriteIndex, 0); // changed since a favourite was chosen
    if (!ValidateDevMode(dm.data(), printer)) throw Error{"the settings do not make a usable job for this printer"};
    return dm;
}

// The printing preferences of this one job, shown in the browser: the document sheet starts from
// the job's settings (the header without the user-default bit, so nothing becomes the user's
// default) and OK hands back the settings to print with. Nothing when the user cancelled.
std::optional<std::vector<std::uint8_t>> JobPreferences(const Options& o, HANDLE printer, std::u16string name,
                                                        const std::vector<std::uint8_t>& dm) {
    LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    if (size < static_cast<LONG>(devmode::kSize)) throw Error{"the printer's driver gives no device mode"};
    std::vector<std::uint8_t> output(static_cast<std::size_t>(size), 0);
    browser::Front front;
    if (!ShowFront(front, o.sheet, "Printing preferences of this job on \"" + ToUtf8(name) + "\""))
        throw Error{"the printing preferences were not opened"};
    LONG answer = DocumentPropertiesW(nullptr, printer, name.data(), output.data(), dm.data(),
                                      DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    front.Stop();
    if (answer == IDCANCEL) return std::nullopt;
    if (answer != IDOK) throw Error{"the printing preferences could not be shown"};
    output.resize(devmode::kSize);
    if (!IsOwnDevMode(output.data()) || !ValidateDevMode(output.data(), printer))
        throw Error{"the settings chosen do not make a usable job for this printer"};
    return output;
}

// Every band of a page is replayed into scratch images and the drawing library makes and frees
// temporaries of up to a few hundred kilobytes for each (glyph and image work). By default the
// heap hands such blocks back to the kernel as soon as they are freed and takes fresh pages for
// the next band: thousands of page faults a page, and with the job's thread on the other core
// every unmapping interrupts it to flush its address cache. Large blocks come from the heap
// instead, and the heap keeps 16 MiB of spare room; nothing grows with the page, since every
// band frees what it takes.
void KeepHeapForBands() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

} // namespace

bool TakeSettingOption(const Args& args, std::size_t& i, SettingOptions& o) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Error{a + " needs a value"};
        return args[++i];
    };
    int n = 0;
    if (a == "--copies") {
        if (!ParseInt(value(), &n)) throw Error{"--copies takes a number"};
        o.copies = n;
    } else if (a == "--landscape" || a == "--portrait") {
        o.orientation = a == "--landscape" ? 2 : 1;
    } else if (a == "--paper") {
        o.paper = value();
    } else if (a == "--media") {
        o.media = value();
    } else if (a == "--resolution") {
        if (!ParseInt(value(), &n)) throw Error{"--resolution takes 600 or 1200"};
        o.resolution = n;
    } else if (a == "--mono" || a == "--colour") {
        o.mono = a == "--mono";
    } else {
        return false;
    }
    return true;
}

void ApplySettingOptions(const SettingOptions& o, HANDLE printer, std::uint8_t* dm) {
    HDIFM dif = DifmMapper(DIFM_ALL, kModelName);
    if (dif == nullptr) throw Error{"the device information file could not be read"};
    const DWORD copyLimit = DifmGetCopiesInf(dif);
    const std::vector<Resolution> resolutions = ReadResolutionList(dif);
    DifmUnMapper(DIFM_ALL, dif);

    if (o.copies) {
        if (*o.copies < 1 || static_cast<DWORD>(*o.copies) > copyLimit)
            throw Error{"--copies takes 1 to " + std::to_string(copyLimit)};
        StoreLE16(dm + devmode::kCopies, static_cast<std::uint32_t>(*o.copies));
    }
    if (o.resolution) {
        bool listed = false;
        for (const Resolution& r : resolutions) listed |= r.first == *o.resolution;
        if (!listed) throw Error{"--resolution takes 600 or 1200"};
        StoreLE16(dm + devmode::kPrintQuality, static_cast<std::uint32_t>(*o.resolution));
        StoreLE16(dm + devmode::kYResolution, static_cast<std::uint32_t>(*o.resolution));
    }
    if (o.orientation) StoreLE16(dm + devmode::kOrientation, static_cast<std::uint32_t>(*o.orientation));
    if (!o.paper.empty()) ApplyPaper(o.paper, printer, dm);
    if (!o.media.empty()) ApplyMedia(o.media, printer, dm);
    if (o.mono) {
        // Colour undoes what black-only printing sets.
        StoreLE32(dm + devmode::kMonochrome, *o.mono ? 1 : 0);
        StoreLE32(dm + devmode::kPlaneCount, *o.mono ? 1 : 4);
    }
}

int Print(const Args& args) {
    KeepHeapForBands();
    try {
        Options o = ParseArgs(args);

        // Every document is opened before anything is sent, and the first page is interpreted
        // on the host's second thread while the printer is looked up and the job's settings are
        // worked out.
        std::vector<std::unique_ptr<print::PageSource>> sources;
        std::vector<print::PageRef> pages;
        for (const std::string& file : o.files) {
            std::string error;
            auto source = file == "test" ? print::TestPages()
                                         : print::OpenDocument(std::filesystem::absolute(file).string(), &error);
            if (!source) throw Error{file + ": " + error};
            for (int p : PageList(o.pages, source->PageCount())) pages.push_back({source.get(), p});
            sources.push_back(std::move(source));
        }
        if (!pages.empty()) pages.front().source->Prefetch(pages.front().index);

        const std::u16string printerName = ChoosePrinter(o);
        HANDLE printer = nullptr;
        if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) throw Error{"the printer cannot be opened"};
        std::vector<std::uint8_t> dm;
        try {
            dm = JobDevMode(o, printer);
            if (o.preferences) {
                auto chosen = JobPreferences(o, printer, printerName, dm);
                if (!chosen) {
                    ClosePrinter(printer);
                    std::printf("Cancelled: nothing was printed.\n");
                    return 0;
                }
                dm = std::move(*chosen);
            }
        } catch (...) {
            ClosePrinter(printer);
            throw;
        }
        ClosePrinter(printer);

        print::PrintOptions options;
        options.documentName = ToUtf16(std::filesystem::path(o.files.front()).filename().string());
        if (!o.output.empty()) options.outputFile = ToUtf16(std::filesystem::absolute(o.output).string());
        options.fit = o.fit;
        const bool tty = ::isatty(2);
        options.progress = [&](const print::Progress& p) {
            if (p.pageDone) {
                std::fprintf(stderr, "%spage %d of %d printed (%d bands)\n", tty ? "\r" : "", p.page, p.pages, p.band);
            } else if (tty && p.band % 8 == 0) {
                std::fprintf(stderr, "\rpage %d of %d, band %d", p.page, p.pages, p.band);
            }
        };
        print::PrintResult r = print::PrintDocument(printerName, dm, pages, options);
        if (!r.ok) throw Error{"printing failed: " + r.message};
        if (!o.recordForm.empty())
            std::printf("Recorded %d page%s into the form file %s (nothing was printed)\n", r.pagesPrinted,
                        r.pagesPrinted == 1 ? "" : "s", o.recordForm.c_str());
        else
            std::printf("Printed %d page%s (job %u) on \"%s\"%s%s%s%s\n", r.pagesPrinted, r.pagesPrinted == 1 ? "" : "s",
                        r.jobId, ToUtf8(printerName).c_str(), o.output.empty() ? "" : " to ", o.output.c_str(),
                        o.form.empty() ? "" : " with the form ", o.form.c_str());
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "tlx print: %s\n", e.message.c_str());
        return 1;
    }
}

} // namespace tlx::cli
