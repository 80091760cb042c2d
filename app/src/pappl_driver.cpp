// The TLX-7200K driver for PAPPL and the system of the application.
#include "pappl_driver.h"

#include "capabilities.h"
#include "common/bytes.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "printer_state.h"
#include "raster_spool.h"
#include "store.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tlx::app {

// The single driver, handed to papplMainloop and papplSystemSetPrinterDrivers with a count of 1.
pappl_pr_driver_t kDrivers[1] = {
    {kDriverName, "Tarnovelle TLX-7200K", kDeviceId, nullptr},
};

namespace {

// The driver's own stream format. Jobs in it are refused: a raw command stream could carry
// setting and maintenance commands, which only an administrator may send through the utilities.
constexpr char kStreamFormat[] = "application/vnd.tarnovelle.tlx-stream";
// The only media source. MediaCol puts it into every media collection and FillDriverData offers it
// as the sole source, so the ready media always names a source that is offered.
constexpr char kSource[] = "main-roll";
// How long the asked state of a printer stands before the printer is asked again (-o
// status-seconds=N), and how often the store is looked at for new printers and changed paper and
// media lists.
int gProbeSeconds = 30;
// The reasons the printer's state sets and clears.
constexpr unsigned kPrinterReasons = PAPPL_PREASON_OFFLINE | PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM |
                                     PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_OTHER | PAPPL_PREASON_MARKER_SUPPLY_LOW |
                                     PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
// The interval in seconds of the store timer that SystemCallback registers.
constexpr int kStoreSeconds = 5;

// Guards both Intern's set of names and gWatch, which job threads, status callbacks, the web page
// and the store worker all reach.
std::mutex gMutex;

// Driver data keeps `const char *` to its media names for as long as the printer lives; every
// name handed out stays here for the life of the process (a handful of short texts).
const char* Intern(const std::string& text) {
    // Set nodes never move, and no name is ever erased, so each returned pointer stays valid.
    // Interning a text twice returns the same pointer.
    static std::set<std::string> names;
    std::lock_guard<std::mutex> lock(gMutex);
    return names.insert(text).first->c_str();
}

// What the last probe of a store printer found. A `probed` of 0 means it was never asked:
// StorePage then shows "not tried yet", and Status treats the entry as stale.
struct PrinterWatch {
    time_t probed = 0;
    bool reachable = true;
    std::string detail;
    std::string identify; // the last identify message, shown on the web page
};
// Keyed by store printer name; a printer whose URI names no store printer lands under the empty
// key.
std::map<std::string, PrinterWatch> gWatch; // by store printer name, under gMutex

// Empty when the printer has no device URI or the URI names no store printer. Callers treat an
// empty name as "not a store printer".
std::string StorePrinterName(pappl_printer_t* printer) {
    const char* uri = papplPrinterGetDeviceURI(printer);
    return PrinterOfUri(uri ? uri : "").value_or(std::string());
}

// The collection starts zeroed, so fields not set here stay 0 or empty. papplCopyString cuts texts
// that are too long to fit their fixed fields.
pappl_media_col_t MediaCol(const PaperEntry& p, const std::string& type) {
    pappl_media_col_t col{};
    papplCopyString(col.size_name, p.keyword.c_str(), sizeof col.size_name);
    col.size_width = p.width;
    col.size_length = p.length;
    col.top_margin = p.top;
    col.bottom_margin = p.bottom;
    col.left_margin = p.left;
    col.right_margin = p.right;
    papplCopyString(col.source, kSource, sizeof col.source);
    papplCopyString(col.type, type.c_str(), sizeof col.type);
    return col;
}

// ---- jobs ----

struct OpenedPrinter {
    // Opens the store printer for the life of the object and closes it in the destructor. `handle`
    // is null when the open failed, and callers check for that.
    HANDLE handle = nullptr;
    explicit OpenedPrinter(const std::string& name) {
        const std::u16string wide = platform::ToUtf16(name);
        if (!OpenPrinterW(wide.c_str(), &handle, nullptr)) handle = nullptr;
    }
    ~OpenedPrinter() {
        if (handle != nullptr) ClosePrinter(handle);
    }
};

// Used when the status query cannot ask the printer. It only learns whether the printer's port
// answers, and it keeps the detail text for the store page.
void NoteReachability(pappl_printer_t* printer, const std::string& name) {
    const auto record = spooler::FindPrinter(platform::ToUtf16(name));
    std::string detail = "the printer is no longer in the store";
    // PortReachable is only called when the store still has the printer; it may replace `detail`
    // with its own reason.
    const bool ok = record && PortReachable(platform::ToUtf8(record->port), 2000, &detail);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        PrinterWatch& w = gWatch[name];
        w.probed = std::time(nullptr);
        w.reachable = ok;
        w.detail = record ? platform::ToUtf8(record->port) + ": " + detail : detail;
    }
    // Only the offline reason changes here: it is set when the port does not answer and cleared
    // when it does. Other reasons stay as they were.
    papplPrinterSetReasons(printer, ok ? PAPPL_PREASON_NONE : PAPPL_PREASON_OFFLINE,
                           ok ? PAPPL_PREASON_OFFLINE : PAPPL_PREASON_NONE);
}

// Declared ahead because PrintJob and FillDriverData, above their definitions, name them.
void NoteState(pappl_printer_t* printer, const std::string& name);
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t*);

// Prints a document's pages with the job's settings; false when the job did not print.
bool PrintJob(pappl_job_t* job, print::PageSource& source, bool colour, int rasterDpi, bool countPages) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    const std::string name = StorePrinterName(printer);
    // Logs the reason, shows it as the job's message and sets the job reason only when one is
    // given. It returns false, so PAPPL counts the job as not printed.
    auto fail = [&](const std::string& why, pappl_jreason_t reason) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
        papplJobSetMessage(job, "%s", why.c_str());
        if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
        return false;
    };
    if (name.empty()) return fail("the printer's device is not a printer of the store", PAPPL_JREASON_NONE);
    // The page count is needed before the print options, which PAPPL builds for that many pages.
    const int pageCount = source.PageCount();
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, static_cast<unsigned>(pageCount), colour);
    if (options == nullptr) return fail("out of memory", PAPPL_JREASON_NONE);
    // Makes sure the options are deleted on every return below, including early failures.
    std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> owned(options, papplJobDeletePrintOptions);

    OpenedPrinter opened(name);
    if (opened.handle == nullptr) return fail("the store has no printer \"" + name + "\"", PAPPL_JREASON_NONE);
    std::string error;
    // Capabilities are read afresh for each job, so a paper added in the store can be printed
    // before RefreshPrinter updates the IPP attributes.
    const auto caps = ReadCapabilities(opened.handle, &error);
    if (!caps) return fail(error, PAPPL_JREASON_NONE);

    JobRequest request;
    request.media = options->media.size_name;
    request.width = options->media.size_width;
    request.length = options->media.size_length;
    request.mediaType = options->media.type;
    // Any colour mode other than PAPPL_COLOR_MODE_COLOR prints monochrome.
    request.monochrome = options->print_color_mode != PAPPL_COLOR_MODE_COLOR;
    request.copies = options->copies;
    request.orientation = static_cast<int>(options->orientation_requested);
    // printer-resolution when the job names one; else the raster's own resolution when the printer
    // has it; else high quality prints at the highest resolution and the others at the default.
    if (papplJobGetAttribute(job, "printer-resolution") != nullptr)
        request.resolution = options->printer_resolution[0];
    else if (rasterDpi > 0 &&
             std::find(caps->resolutions.begin(), caps->resolutions.end(), rasterDpi) != caps->resolutions.end())
        request.resolution = rasterDpi;
    else
        request.resolution =
            options->print_quality == IPP_QUALITY_HIGH ? caps->resolutions.back() : caps->defaultResolution;
    // The job starts from the same record whose values ReadCapabilities reported as defaults, and
    // ApplyJobRequest changes only what the job asks for.
    std::vector<std::uint8_t> devMode = StartingJobDevMode(opened.handle);
    try {
        ApplyJobRequest(request, *caps, opened.handle, devMode.data());
    } catch (const JobError& e) {
        // A setting the printer cannot honour marks the document unprintable, so the client learns
        // the job failed on its settings.
        return fail(e.message, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }

    std::vector<print::PageRef> pages;
    // Pages are counted from 1 and clamped to the document; `pages` holds 0-based indices. For
    // example, with 3 pages and a last_page beyond the end, pages 1..3 give indices 0..2.
    const unsigned first = std::max(1u, options->first_page);
    const unsigned last = std::min(static_cast<unsigned>(pageCount), options->last_page);
    for (unsigned p = first; p <= last; ++p) pages.push_back({&source, static_cast<int>(p) - 1});
    // Empty when the first selected page lies past the end of the document.
    if (pages.empty()) return fail("the page ranges select no page of the document", PAPPL_JREASON_NONE);

    // Scaling: "none" prints at actual size; "fit" and "fill" fit the printable area; "auto" and
    // "auto-fit" fit a page only when it is larger than the paper.
    bool fit = options->print_scaling == PAPPL_SCALING_FIT || options->print_scaling == PAPPL_SCALING_FILL;
    // For "auto", every page is compared with the paper, turned if the device mode is landscape.
    // One page larger than the paper makes the whole job fit.
    if (options->print_scaling == PAPPL_SCALING_AUTO || options->print_scaling == PAPPL_SCALING_AUTO_FIT) {
        double w = 0, h = 0;
        // Device-mode paper sizes are tenths of a millimetre and pages are points: 1000 tenths is
        // 100 mm, or about 283.5 pt. The `+ 1` lets a page up to one point larger still print at
        // actual size.
        const double paperW = LoadLE16(devMode.data() + devmode::kPaperWidth) / 254.0 * 72.0;
        const double paperL = LoadLE16(devMode.data() + devmode::kPaperLength) / 254.0 * 72.0;
        const bool landscape = LoadLE16(devMode.data() + devmode::kOrientation) == 2;
        for (const print::PageRef& ref : pages)
            if (source.PageSize(ref.index, &w, &h) &&
                (landscape ? (w > paperL + 1 || h > paperW + 1) : (w > paperW + 1 || h > paperL + 1)))
                fit = true;
    }

    // Only document jobs count impressions here; raster jobs pass `countPages` false.
    if (countPages) papplJobSetImpressions(job, static_cast<int>(pages.size()));
    const char* jobName = papplJobGetName(job);
    const PrintOutcome r = PrintOnStorePrinter(
        name, devMode, pages, fit, std::string("IPP job ") + std::to_string(papplJobGetID(job)) + " " +
                                       (jobName ? jobName : ""),
        [job] { return papplJobIsCanceled(job); },
        [job, countPages](int) {
            if (countPages) papplJobSetImpressionsCompleted(job, 1);
        });
    if (r.cancelled) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled between bands; nothing was sent to the printer.");
        // A job cancelled between bands reports success, so PAPPL marks it canceled and not
        // failed.
        return true; // PAPPL reports the job canceled
    }
    if (!r.ok) {
        // A failed print asks the printer for its state, so the printer's reasons show what
        // stopped the job.
        NoteState(printer, name);
        return fail("printing failed: " + r.message, PAPPL_JREASON_NONE);
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Printed %d page%s at %d dpi on \"%s\".", r.pagesPrinted,
                r.pagesPrinted == 1 ? "" : "s", request.resolution, name.c_str());
    return true;
}

// PDF, PNG and JPEG documents.
bool DocumentFilter(pappl_job_t* job, pappl_device_t*, void*) {
    std::string error;
    const char* file = papplJobGetFilename(job);
    auto source = print::OpenDocument(file ? file : "", &error);
    if (!source) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
    return PrintJob(job, *source, true, 0, true);
}

// The driver's stream format only reaches this callback when a client sends it directly; documents
// are filtered through DocumentFilter instead.
bool RawFile(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Printer command streams are not accepted; send PDF, PNG, JPEG or raster.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

// Raster jobs: the lines are spooled as they stream in and printed at the end of the job.
struct RasterJob {
    // The temporary spool file, removed by RasterEndJob.
    std::string path;
    RasterSpoolWriter writer;
    // Set by the first refused page or failed write. Every later raster callback then returns
    // false at once.
    bool failed = false;
    bool colour = false;
    int dpi = 0;
};

// Null when RasterStartJob failed or after RasterEndJob has taken the state back.
RasterJob* RasterOf(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

// PAPPL creates the file and returns its descriptor. The descriptor is closed at once because the
// spool writer reopens the file by its path.
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    auto state = std::make_unique<RasterJob>();
    char path[1024];
    const int fd = papplCreateTempFile(path, sizeof path, "tlx-raster", "spool");
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to create a raster spool file.");
        return false;
    }
    ::close(fd);
    state->path = path;
    if (!state->writer.Open(state->path)) {
        ::unlink(path);
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the raster spool file.");
        return false;
    }
    // The job owns the state from here until RasterEndJob takes it back. On an earlier failure no
    // job data is set, so later callbacks see null and return false.
    papplJobSetData(job, state.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob* state = RasterOf(job);
    if (state == nullptr) return false;
    const auto& h = options->header;
    RasterPageFormat f;
    f.width = h.cupsWidth;
    f.height = h.cupsHeight;
    // Only 8 bits per colour are taken, and colour spaces not listed also leave bitsPerPixel at 0.
    // CheckRasterFormat then judges the page with that value.
    f.bitsPerPixel = h.cupsBitsPerColor == 8 ? h.cupsBitsPerPixel : 0;
    f.dpiX = h.HWResolution[0];
    f.dpiY = h.HWResolution[1];
    switch (h.cupsColorSpace) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW: f.colours = RasterColours::Grey; break;
    case CUPS_CSPACE_K: f.colours = RasterColours::Black; break;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB: f.colours = RasterColours::Rgb; break;
    case CUPS_CSPACE_CMYK: f.colours = RasterColours::Cmyk; break;
    default: f.bitsPerPixel = 0; break;
    }
    const std::string problem = CheckRasterFormat(f);
    if (!problem.empty() || !state->writer.StartPage(f)) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Raster page refused: %s.",
                    problem.empty() ? "the spool file cannot be written" : problem.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        state->failed = true;
        return false;
    }
    // Sticky across pages: a single RGB or CMYK page makes the whole job print in colour.
    state->colour |= f.colours == RasterColours::Rgb || f.colours == RasterColours::Cmyk;
    // The first page with a square resolution sets the job's dpi; later pages do not change it.
    if (state->dpi == 0 && f.dpiX == f.dpiY) state->dpi = static_cast<int>(f.dpiX);
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
    RasterJob* state = RasterOf(job);
    if (state == nullptr || state->failed) return false;
    if (!state->writer.WriteLine(line)) state->failed = true;
    return !state->failed;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob* state = RasterOf(job);
    if (state == nullptr || state->failed) return false;
    if (!state->writer.EndPage()) state->failed = true;
    return !state->failed;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    // Takes ownership back and clears the job's data, so the state is freed exactly once even if
    // PAPPL calls other callbacks afterwards.
    std::unique_ptr<RasterJob> state(RasterOf(job));
    papplJobSetData(job, nullptr);
    if (!state) return false;
    // The writer is closed even after a failure, so the spool file is complete or released before
    // it is removed.
    bool ok = state->writer.Close() && !state->failed;
    // A cancelled job is not printed, but its spool file is still removed below.
    if (ok && !papplJobIsCanceled(job)) {
        std::string error;
        auto source = OpenRasterSpool(state->path, &error);
        if (!source) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
            ok = false;
        } else {
            // Raster jobs pass `countPages` false, so PrintJob sets no impression counts for them.
            ok = PrintJob(job, *source, state->colour, state->dpi, false);
        }
    }
    ::unlink(state->path.c_str());
    return ok;
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    // The printer has no panel or sound: the message is shown on its web page.
    const std::string name = StorePrinterName(printer);
    // A missing or empty message is recorded as "Identify requested".
    const std::string text = message && *message ? message : "Identify requested";
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", text.c_str());
    std::lock_guard<std::mutex> lock(gMutex);
    gWatch[name].identify = text;
}

// The printer's state through the printer status query: its faults as printer-state-reasons and
// its inks as marker levels. A printer the query cannot ask now (the status monitor runs, the
// port library is unusable) falls back to whether its port answers.
void NoteState(pappl_printer_t* printer, const std::string& name) {
    // Only answer codes 2 and 1 are read as the printer's own state. Any other code falls back to
    // probing its port.
    const AskedState asked = AskPrinter(name);
    if (asked.code != 2 && asked.code != 1) return NoteReachability(printer, name);
    static const struct {
        pappl_supply_color_t colour;
        const char* name;
    } inks[] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan Ink"},
                {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Ink"},
                {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Ink"},
                {PAPPL_SUPPLY_COLOR_BLACK, "Black Ink"}};
    // Four ink supplies, in the order of the condition's inks: cyan, magenta, yellow, black. A
    // level of -1 is used when no condition came back.
    pappl_supply_t supplies[4]{};
    for (int i = 0; i < 4; ++i) {
        supplies[i].color = inks[i].colour;
        papplCopyString(supplies[i].description, inks[i].name, sizeof supplies[i].description);
        supplies[i].is_consumed = true;
        supplies[i].level = asked.condition ? MarkerLevel(asked.condition->inks[i]) : -1;
        supplies[i].type = PAPPL_SUPPLY_TYPE_INK;
    }
    papplPrinterSetSupplies(printer, 4, supplies);
    // An answer with no condition is shown as offline.
    const unsigned reasons = asked.condition ? ReasonsOf(*asked.condition) : static_cast<unsigned>(PAPPL_PREASON_OFFLINE);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        PrinterWatch& w = gWatch[name];
        w.probed = std::time(nullptr);
        // Only code 2 counts as reachable on the store page, even though code 1 may still carry a
        // condition.
        w.reachable = asked.code == 2;
        w.detail = asked.detail;
    }
    // Sets the condition's reasons and clears the other reasons of kPrinterReasons. For example, a
    // media-empty condition also clears offline and jam, while reasons outside the set stay
    // untouched.
    papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(reasons),
                           static_cast<pappl_preason_t>(kPrinterReasons & ~reasons));
}

// Answers from the cached probe while it is younger than gProbeSeconds; otherwise it asks the
// printer. It always returns true.
bool Status(pappl_printer_t* printer) {
    const std::string name = StorePrinterName(printer);
    {
        std::lock_guard<std::mutex> lock(gMutex);
        const auto it = gWatch.find(name);
        // The lock is released before NoteState, which takes the same non-recursive mutex itself.
        if (it != gWatch.end() && std::time(nullptr) - it->second.probed < gProbeSeconds) return true;
    }
    NoteState(printer, name);
    return true;
}

// ---- the driver's IPP attributes ----

bool FillDriverData(const Capabilities& caps, pappl_pr_driver_data_t* d) {
    // The raster callbacks work as a group: start job creates the spool state, page and line
    // callbacks fill it, and end job prints and frees it.
    d->identify_cb = Identify;
    d->printfile_cb = RawFile;
    d->rendjob_cb = RasterEndJob;
    d->rendpage_cb = RasterEndPage;
    d->rstartjob_cb = RasterStartJob;
    d->rstartpage_cb = RasterStartPage;
    d->rwriteline_cb = RasterWriteLine;
    d->status_cb = Status;
    d->delete_cb = PrinterDeleted;
    // The stream format is the target of every MIME filter registered in SystemCallback, and raw
    // files sent in it reach RawFile.
    d->format = kStreamFormat;
    papplCopyString(d->make_and_model, "Tarnovelle TLX-7200K", sizeof d->make_and_model);
    d->ppm = 12;
    d->ppm_color = 12;
    d->kind = PAPPL_KIND_LABEL | PAPPL_KIND_ROLL;
    d->has_supplies = true;
    // The default orientation is the capabilities' IPP value, 3 or 4.
    d->orient_default = static_cast<ipp_orient_t>(caps.defaultOrientation);
    d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    d->color_default = caps.defaultMonochrome ? PAPPL_COLOR_MODE_MONOCHROME : PAPPL_COLOR_MODE_COLOR;
    d->content_default = PAPPL_CONTENT_AUTO;
    d->quality_default = IPP_QUALITY_NORMAL;
    d->scaling_default = PAPPL_SCALING_AUTO;
    d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
    d->duplex = PAPPL_DUPLEX_NONE;
    d->sides_supported = PAPPL_SIDES_ONE_SIDED;
    d->sides_default = PAPPL_SIDES_ONE_SIDED;
    d->num_resolution = 0;
    for (int r : caps.resolutions) {
        // Resolutions beyond PAPPL's fixed table size are left out.
        if (d->num_resolution >= PAPPL_MAX_RESOLUTION) break;
        d->x_resolution[d->num_resolution] = r;
        d->y_resolution[d->num_resolution++] = r;
    }
    d->x_default = d->y_default = caps.defaultResolution;
    const PaperEntry* def = caps.FindPaper(caps.defaultPaper);
    // Without the default paper among the papers, the driver data is refused. DriverCallback then
    // fails, or RefreshPrinter keeps the old data.
    if (def == nullptr) return false;
    d->borderless = false;
    // The smaller of each pair of the default paper's margins, never below 0.
    d->left_right = std::max(0, std::min(def->left, def->right));
    d->bottom_top = std::max(0, std::min(def->top, def->bottom));
    d->num_media = 0;
    for (const PaperEntry& p : caps.papers)
        if (d->num_media < PAPPL_MAX_MEDIA - 2) d->media[d->num_media++] = Intern(p.keyword);
    if (caps.customSize) {
        d->media[d->num_media++] = Intern(caps.CustomMinName());
        d->media[d->num_media++] = Intern(caps.CustomMaxName());
    }
    d->num_source = 1;
    d->source[0] = kSource;
    d->num_type = 0;
    for (const MediaEntry& m : caps.media)
        if (d->num_type < PAPPL_MAX_TYPE) d->type[d->num_type++] = Intern(m.keyword);
    // The default media's type may be empty when no media matched the device mode.
    d->media_default = MediaCol(*def, caps.defaultMediaType);
    // There is one ready slot because there is one source.
    d->media_ready[0] = d->media_default;
    d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    return true;
}

// Attributes PAPPL does not derive from the driver data: a one-sided printer names its back
// side as normal; colours are mapped by the colour library's own tables ("auto"); a job's
// attributes are taken as sent (no preferred attributes are proposed).
ipp_t* ExtraAttributes() {
    // The caller owns the returned attributes. RefreshPrinter deletes them after setting them;
    // DriverCallback hands them to PAPPL through `attrs`.
    ipp_t* attrs = ippNew();
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
    return attrs;
}

// Opens the store printer only for the read and closes it again when `opened` goes out of scope.
std::optional<Capabilities> CapabilitiesOf(const std::string& name, std::string* error) {
    OpenedPrinter opened(name);
    if (opened.handle == nullptr) {
        if (error) *error = "the store has no printer \"" + name + "\"";
        return std::nullopt;
    }
    return ReadCapabilities(opened.handle, error);
}

// ---- the store's printers as devices ----

bool ListDevices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
    for (const auto& p : spooler::ListPrinters()) {
        const std::string name = platform::ToUtf8(p.name);
        const std::string info = name + " (" + platform::ToUtf8(p.port) + ")";
        if (cb(info.c_str(), DeviceUri(name).c_str(), kDeviceId, data)) return true;
    }
    return false;
}

// Nothing is opened: the device only checks that the URI names a store printer that still exists.
bool OpenDevice(pappl_device_t* device, const char* uri, const char*) {
    const auto name = PrinterOfUri(uri ? uri : "");
    if (!name || !spooler::FindPrinter(platform::ToUtf16(*name))) {
        papplDeviceError(device, "No printer of the store for \"%s\".", uri ? uri : "");
        return false;
    }
    return true;
}

void CloseDevice(pappl_device_t*) {}

// The stream never goes through the device: the print road sends it to the store printer's port.
ssize_t ReadDevice(pappl_device_t*, void*, size_t) { return -1; }
// Every write fails, since no data is meant to pass through the device.
ssize_t WriteDevice(pappl_device_t*, const void*, size_t) { return -1; }
// The device reports no reasons; printer state comes from the Status callback.
pappl_preason_t DeviceStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }
// Every store device reports the same driver device ID, which AutoAddCallback matches.
char* DeviceId(pappl_device_t*, char* buffer, size_t size) {
    papplCopyString(buffer, kDeviceId, size);
    return buffer;
}

// ---- the web page of the store's printers ----

void HtmlText(pappl_client_t* client, const std::string& text) { papplClientHTMLEscape(client, text.c_str(), 0); }

// The page is refreshed every 10 seconds. When authorization fails, PAPPL has already answered the
// client, so the callback returns true.
bool StorePage(pappl_client_t* client, void*) {
    if (!papplClientHTMLAuthorize(client)) return true;
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Printer store", 10);
    papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n"
                                "<h1 class=\"title\">TLX-7200K printers of the store</h1>\n");
    for (const auto& p : spooler::ListPrinters()) {
        const std::string name = platform::ToUtf8(p.name);
        // The watch entry is copied under the lock, and the page is written without holding it.
        PrinterWatch watch;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (const auto it = gWatch.find(name); it != gWatch.end()) watch = it->second;
        }
        papplClientHTMLPuts(client, "<h2 class=\"title\">");
        HtmlText(client, name);
        papplClientHTMLPuts(client, "</h2>\n<p>Port: ");
        HtmlText(client, platform::ToUtf8(p.port));
        papplClientHTMLPuts(client, "<br>State: ");
        if (watch.probed == 0) HtmlText(client, "not tried yet");
        else HtmlText(client, std::string(watch.reachable ? "reachable, " : "not reachable, ") + watch.detail);
        papplClientHTMLPuts(client, " (the port only; ink levels and paper state are not read from the printer yet)");
        if (!watch.identify.empty()) {
            papplClientHTMLPuts(client, "<br>Identify message: ");
            HtmlText(client, watch.identify);
        }
        papplClientHTMLPuts(client, "</p>\n");
        std::string error;
        // Each store printer is opened and read anew on every page load, so the tables show the
        // store's current lists.
        const auto caps = CapabilitiesOf(name, &error);
        if (!caps) {
            papplClientHTMLPuts(client, "<p>");
            HtmlText(client, error);
            papplClientHTMLPuts(client, "</p>\n");
            continue;
        }
        papplClientHTMLPuts(client, "<table class=\"list\"><thead><tr><th>Paper</th><th>IPP media</th>"
                                    "<th>Size (mm)</th><th>Margins t/b/l/r (mm)</th></tr></thead><tbody>\n");
        for (const PaperEntry& paper : caps->papers) {
            char size[64], margins[96];
            std::snprintf(size, sizeof size, "%.1f x %.1f", paper.width / 100.0, paper.length / 100.0);
            std::snprintf(margins, sizeof margins, "%.1f / %.1f / %.1f / %.1f", paper.top / 100.0,
                          paper.bottom / 100.0, paper.left / 100.0, paper.right / 100.0);
            papplClientHTMLPuts(client, "<tr><td>");
            // The default paper is marked by keyword, the same way FillDriverData finds it.
            HtmlText(client, paper.name + (paper.keyword == caps->defaultPaper ? " (default)" : ""));
            papplClientHTMLPuts(client, "</td><td>");
            HtmlText(client, paper.keyword);
            papplClientHTMLPrintf(client, "</td><td>%s</td><td>%s</td></tr>\n", size, margins);
        }
        // The custom row shows both limits in millimetres, from the stored hundredths.
        if (caps->customSize)
            papplClientHTMLPrintf(client, "<tr><td>Custom size</td><td>any size in range</td><td>%.1f-%.1f x "
                                          "%.1f-%.1f</td><td></td></tr>\n",
                                  caps->customMinWidth / 100.0, caps->customMaxWidth / 100.0,
                                  caps->customMinLength / 100.0, caps->customMaxLength / 100.0);
        papplClientHTMLPuts(client, "</tbody></table>\n<table class=\"list\"><thead><tr><th>Media</th>"
                                    "<th>IPP media-type</th></tr></thead><tbody>\n");
        for (const MediaEntry& m : caps->media) {
            papplClientHTMLPuts(client, "<tr><td>");
            HtmlText(client, m.name + (m.keyword == caps->defaultMediaType ? " (default)" : ""));
            papplClientHTMLPuts(client, "</td><td>");
            HtmlText(client, m.keyword);
            papplClientHTMLPuts(client, "</td></tr>\n");
        }
        // Resolutions are listed in the order the device information file gave them.
        papplClientHTMLPrintf(client, "</tbody></table>\n<p>Resolutions:");
        for (int r : caps->resolutions) papplClientHTMLPrintf(client, " %d dpi", r);
        papplClientHTMLPuts(client, "</p>\n");
    }
    papplClientHTMLPuts(client, "</div></div></div>\n");
    papplClientHTMLFooter(client);
    return true;
}

// ---- keeping the application's printers in step with the store ----

// The store timer's worker (below).
std::mutex gWorkerMutex;
// Holds the last pass's thread until the next pass or StopStoreWork joins it.
std::thread gWorker; // under gWorkerMutex
// Set by StoreTimer when a pass starts and cleared by the pass as its last step. PrinterDeleted
// waits on it.
std::atomic<bool> gWorkerBusy{false};
// Once set, it is never cleared: timer ticks, passes and printer refreshes all stop.
std::atomic<bool> gStopping{false};

// Runs on the store worker for each printer of the system. Printers of other drivers or without a
// store URI are skipped, and a printer whose capabilities cannot be read is marked offline.
void RefreshPrinter(pappl_printer_t* printer, void*) {
    if (gStopping) return;
    const char* driver = papplPrinterGetDriverName(printer);
    const std::string name = StorePrinterName(printer);
    if (driver == nullptr || std::strcmp(driver, kDriverName) != 0 || name.empty()) return;
    std::string error;
    const auto caps = CapabilitiesOf(name, &error);
    if (!caps) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        return;
    }
    // On the first sight of a printer the fingerprint is only recorded, since DriverCallback built
    // its data from the same lists. Only a later change rebuilds the attributes.
    static std::map<std::string, std::string> fingerprints; // only the timer thread uses it
    const std::string fingerprint = caps->Fingerprint();
    auto [it, added] = fingerprints.emplace(name, fingerprint);
    if (added || it->second == fingerprint) return;
    it->second = fingerprint;
    pappl_pr_driver_data_t data;
    // Starts from the printer's current driver data, so fields FillDriverData does not set keep
    // their values.
    papplPrinterGetDriverData(printer, &data);
    if (FillDriverData(*caps, &data)) {
        ipp_t* extra = ExtraAttributes();
        papplPrinterSetDriverData(printer, &data, extra);
        ippDelete(extra);
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Paper or media list changed in the store; attributes updated.");
    }
}

// The printer's page links to the store page (port, state of the port, papers and media).
void AddStoreLink(pappl_printer_t* printer, void*) {
    // Called for printers loaded from the state file and for each printer AddStorePrinters
    // creates.
    papplPrinterAddLink(printer, "Port and papers", "/tlx-store", PAPPL_LOPTIONS_STATUS);
}

// The store printers the application has offered once, kept in the state folder: a printer an
// administrator deleted from the application is not brought back.
std::string gOfferedFile;

// Each line is a device URI and is turned back into a store name. A missing file gives an empty
// set, and a line that is not a store URI adds the empty name.
std::set<std::string> OfferedPrinters() {
    std::set<std::string> names;
    if (std::FILE* f = std::fopen(gOfferedFile.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, f)) {
            std::string name = line;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            if (!name.empty()) names.insert(PrinterOfUri(name).value_or(std::string()));
        }
        std::fclose(f);
    }
    return names;
}

// Appends the printer's device URI, one per line, in the form OfferedPrinters reads back.
void NoteOffered(const std::string& name) {
    if (std::FILE* f = std::fopen(gOfferedFile.c_str(), "a")) {
        std::fprintf(f, "%s\n", DeviceUri(name).c_str());
        std::fclose(f);
    }
}

// Creates an application printer for each store printer not offered before. The printer is noted
// as offered before it is created, so a failed or deleted printer is not tried again by later
// passes.
void AddStorePrinters(pappl_system_t* system) {
    const std::set<std::string> offered = OfferedPrinters();
    for (const auto& p : spooler::ListPrinters()) {
        if (gStopping || papplSystemIsShutdown(system)) return;
        const std::string name = platform::ToUtf8(p.name);
        const std::string uri = DeviceUri(name);
        if (offered.count(name)) continue;
        NoteOffered(name);
        // A printer with this URI already exists, for instance one loaded from the state file.
        if (papplSystemFindPrinter(system, nullptr, 0, uri.c_str()) != nullptr) continue;
        // The printer gets the next free id itself: PAPPL numbers a printer made with id 0 as 0,
        // and its sub-commands (delete -d, modify -d) find a printer by its id and fail on 0.
        const int id = std::max(1, papplSystemGetNextPrinterID(system));
        if (pappl_printer_t* printer = papplPrinterCreate(system, id, name.c_str(), kDriverName, kDeviceId, uri.c_str())) {
            // The next free id is moved past the new printer when PAPPL has not moved it itself,
            // so the next created printer gets a different id.
            if (papplSystemGetNextPrinterID(system) <= id) papplSystemSetNextPrinterID(system, id + 1);
            papplLog(system, PAPPL_LOGLEVEL_INFO, "Added the store's printer \"%s\".", papplPrinterGetName(printer));
            AddStoreLink(printer, nullptr);
        } else
            papplLog(system, PAPPL_LOGLEVEL_ERROR, "The store's printer \"%s\" could not be added.", name.c_str());
    }
}

// The timer runs inside PAPPL's main loop, which must not create printers itself (that waits for
// the system's lock): the work goes to a thread of its own, one pass at a time. The thread is
// joined by the next pass and by StopStoreWork; a pass does nothing once the system shuts down,
// so no pass outlives the system (a detached pass could still be in PAPPL's calls, or in this
// file's statics, while the main loop deletes the system and the program ends).

// PAPPL deletes the printers when the system is deleted at shutdown: a store pass that still
// runs must be out of PAPPL's calls first (waited for at most 10 s, in case it waits for a lock
// the deleting thread holds).
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t*) {
    // Only acts when the whole system is shutting down. Deleting a single printer leaves the store
    // work running.
    pappl_system_t* system = papplPrinterGetSystem(printer);
    if (system == nullptr || !papplSystemIsShutdown(system)) return;
    gStopping = true;
    // Waits at most 1000 × 10 ms, which is 10 s, for the running pass to finish.
    for (int i = 0; i < 1000 && gWorkerBusy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Returning false ends the timer for good; returning true keeps it.
bool StoreTimer(pappl_system_t* system, void*) {
    if (gStopping || papplSystemIsShutdown(system)) return false; // no more passes
    // If a pass is still running, this tick is skipped and no second pass starts.
    if (gWorkerBusy.exchange(true)) return true;
    std::lock_guard<std::mutex> lock(gWorkerMutex);
    // Joining is needed before assigning a new thread: assigning to a joinable std::thread ends
    // the program.
    if (gWorker.joinable()) gWorker.join(); // the last pass is over (it cleared busy)
    gWorker = std::thread([system] {
        // New printers are added before refreshing, and the refresh iterates over every printer of
        // the system.
        if (!gStopping && !papplSystemIsShutdown(system)) AddStorePrinters(system);
        if (!gStopping && !papplSystemIsShutdown(system)) papplSystemIteratePrinters(system, RefreshPrinter, nullptr);
        gWorkerBusy = false;
    });
    return true;
}

// Returns the fallback when the option is not given at all; a given but empty value is returned as
// it is.
std::string Option(int count, cups_option_t* options, const char* name, const std::string& fallback = {}) {
    const char* v = cupsGetOption(name, count, options);
    return v ? v : fallback;
}

// Root uses the system folder. Others use XDG_STATE_HOME only when it is an absolute path, then
// HOME, and finally a per-uid folder under /tmp.
std::string DefaultStateDirectory() {
    if (::getuid() == 0) return "/var/lib/tlx-printer-app";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/tlx-printer-app";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/tlx-printer-app";
    return "/tmp/tlx-printer-app-" + std::to_string(::getuid());
}

// `path` is the buffer of SystemCallback's static statePath, so it stays valid for as long as the
// system lives.
bool SaveState(pappl_system_t* system, void* path) {
    return papplSystemSaveState(system, static_cast<const char*>(path));
}

} // namespace

// Called by main after papplMainloop returns. It stops further passes and waits for a running one
// to end.
void StopStoreWork() {
    gStopping = true;
    std::lock_guard<std::mutex> lock(gWorkerMutex);
    if (gWorker.joinable()) gWorker.join();
}

// Registers the "tlx" scheme. main calls this before papplMainloop, so the server and sub-commands
// can all list and open store devices.
void RegisterStoreDevices() {
    papplDeviceAddScheme("tlx", PAPPL_DEVTYPE_CUSTOM_LOCAL, ListDevices, OpenDevice, CloseDevice, ReadDevice,
                         WriteDevice, DeviceStatus, DeviceId);
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    // Refuses every driver name except this application's own.
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
    const auto name = PrinterOfUri(deviceUri ? deviceUri : "");
    if (!name) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR,
                 "The TLX-7200K driver prints on printers of the store: use a device URI "
                 "tlx://store/NAME (add the printer with 'tlx printer add NAME --port PORT' first).");
        return false;
    }
    std::string error;
    const auto caps = CapabilitiesOf(*name, &error);
    if (!caps) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        return false;
    }
    if (!FillDriverData(*caps, data)) return false;
    *attrs = ExtraAttributes();
    return true;
}

// Chooses this driver for any device whose ID contains the model field "MDL:TLX-7200K;".
const char* AutoAddCallback(const char*, const char*, const char* deviceId, void*) {
    return deviceId && std::strstr(deviceId, "MDL:TLX-7200K;") ? kDriverName : nullptr;
}

void UsageCallback(void*) {
    std::puts("Usage: tlx-printer-app SUB-COMMAND [OPTIONS] [FILES]\n"
              "Sub-commands: server, add, delete, printers, jobs, submit, status, shutdown, devices,\n"
              "              drivers, default, modify, options, cancel, autoadd\n"
              "Server options:\n"
              "  -o server-port=PORT          IPP and web port (default 8000 + uid % 1000)\n"
              "  -o listen-hostname=NAME      listen on NAME; '*' for every address (default: loopback only)\n"
              "  -o state-directory=DIR       state file and spool (default ~/.local/state/tlx-printer-app)\n"
              "  -o auth-service=SERVICE      PAM service for administration from the network (default 'login'\n"
              "                               when listening beyond loopback)\n"
              "  -o admin-group=GROUP         group whose members may administer (default lpadmin when it exists)\n"
              "  -o log-file=FILE  -o log-level=error|warn|info|debug\n"
              "  -o status-seconds=N          ask an idle printer for its state at most every N seconds (30)\n"
              "Printers of the printer store ($TLX_STORE) appear as devices tlx://store/NAME.");
}

pappl_system_t* SystemCallback(int count, cups_option_t* options, void*) {
    const std::string stateDir = Option(count, options, "state-directory", DefaultStateDirectory());
    std::error_code ec;
    // Creating the spool folder also creates the state folder. Errors are ignored, and chmod then
    // limits the state folder to its owner.
    std::filesystem::create_directories(stateDir + "/spool", ec);
    ::chmod(stateDir.c_str(), 0700);
    const std::string listen = Option(count, options, "listen-hostname", "localhost");
    // Any listen name other than the three loopback names counts as network, including "*".
    const bool network = listen != "localhost" && listen != "127.0.0.1" && listen != "::1";
    std::string auth = Option(count, options, "auth-service");
    // Network listening without an auth-service option defaults to the "login" PAM service.
    if (auth.empty() && network) auth = "login";
    pappl_loglevel_t level = PAPPL_LOGLEVEL_WARN;
    const std::string levelText = Option(count, options, "log-level", "warn");
    if (levelText == "error") level = PAPPL_LOGLEVEL_ERROR;
    else if (levelText == "info") level = PAPPL_LOGLEVEL_INFO;
    else if (levelText == "debug") level = PAPPL_LOGLEVEL_DEBUG;
    // A missing or non-numeric port gives 0, which is passed to PAPPL as is.
    const int port = std::atoi(Option(count, options, "server-port", "0").c_str());
    const std::string logFile = Option(count, options, "log-file", "-");
    // Values below 1, including text that does not parse, become 1 second.
    gProbeSeconds = std::max(1, std::atoi(Option(count, options, "status-seconds", "30").c_str()));

    // TLS only where it protects something: administration from the network.
    pappl_soptions_t soptions =
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
    // TLS is left on only when listening beyond loopback.
    if (!network) soptions |= PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system = papplSystemCreate(
        soptions,
        "TLX-7200K Printer Application", port, network ? "_print,_universal" : nullptr, (stateDir + "/spool").c_str(),
        logFile.c_str(), level, auth.empty() ? nullptr : auth.c_str(), false);
    if (system == nullptr) return nullptr;
    // The default admin group is lpadmin only when that group exists on the system.
    const std::string group = Option(count, options, "admin-group", ::getgrnam("lpadmin") ? "lpadmin" : "");
    if (!group.empty()) papplSystemSetAdminGroup(system, group.c_str());
    // "*" passes null, which makes PAPPL listen on every address. A failed listen deletes the
    // system and returns null.
    if (!papplSystemAddListeners(system, listen == "*" ? nullptr : listen.c_str())) {
        std::fprintf(stderr, "tlx-printer-app: cannot listen on %s\n", listen.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    if (!network) papplSystemSetHostName(system, "localhost");
    papplSystemSetPrinterDrivers(system, 1, kDrivers, AutoAddCallback, nullptr, DriverCallback, nullptr);
    papplSystemAddMIMEFilter(system, "application/pdf", kStreamFormat, DocumentFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kStreamFormat, DocumentFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kStreamFormat, DocumentFilter, nullptr);
    papplSystemAddResourceCallback(system, "/tlx-store", "text/html", StorePage, nullptr);
    papplSystemAddLink(system, "Printer store", "/tlx-store", PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);

    // Set before AddStorePrinters below, which reads and appends to this file.
    gOfferedFile = stateDir + "/offered-printers";
    // Static because its buffer is handed to the save callback and must outlive this function.
    static std::string statePath;
    statePath = stateDir + "/tlx-printer-app.state";
    papplSystemLoadState(system, statePath.c_str());
    // Printers loaded from the state file get the store link here; new printers get it in
    // AddStorePrinters.
    papplSystemIteratePrinters(system, AddStoreLink, nullptr);
    papplSystemSetSaveCallback(system, SaveState, statePath.data());
    // The first pass runs here on the main thread, before the main loop; later passes run on the
    // store worker.
    AddStorePrinters(system);
    // The timer fires every kStoreSeconds seconds from now on.
    papplSystemAddTimerCallback(system, 0, kStoreSeconds, StoreTimer, nullptr);
    return system;
}

} // namespace tlx::app
