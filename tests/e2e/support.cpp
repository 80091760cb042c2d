/*
 * Runs the package's programs as child processes with their output on a pipe, either to completion
 * (Run) or left running (Background), and gives each gtest a private temporary folder and printer
 * store (Workspace). Printed streams go through the stream parser and interpreter into pages
 * (Decode). PrintedLuminance and RenderPdfPage turn a decoded page and the poppler rendering of
 * the same PDF into grey Images in the same raster coordinates, with ActualSizeMapping supplying
 * the placement. BoxBlur, Correlation, BestAlignment and Spread then compare those Images, and
 * WritePng saves one for inspection.
 */
#include "support.h"

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "stream/parser.h"
#include "stream/render.h"
#include "stream/templates.h"

#include <cairo.h>
#include <poppler.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace e2e {

// ---- programs ----

namespace {

// Forks and execs argv with its output on a pipe; the child's end of the pipe is both stdout
// and stderr. Returns the child, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* readEnd) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program; the dup2 copies on 1 and 2 are new
    // descriptors without the flag, so they survive execv.
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    // The pointers are taken before fork so the child only reads memory it already has; argv stays
    // alive for the whole call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        // putenv runs only in the child, adding to the environment it inherited; entries are
        // applied in order, so a later entry for the same name wins.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has already closed its write end, so the read end reaches end-of-file once the
    // child and anything that inherited its stdout are gone; on a failed fork the read end is
    // closed as well.
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    *readEnd = fds[0];
    return pid;
}

// A child killed by a signal, or one whose execv failed and took the _exit(127) path, does not
// give a real tool status: the first becomes -1, the second 127.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

Outcome Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Outcome r;
    int out = -1;
    const pid_t pid = Spawn(argv, env, &out);
    if (pid < 0) return r;
    char buf[4096];
    // The output is read to end-of-file before waiting, so a child that writes more than the pipe
    // holds does not block forever.
    for (;;) {
        const ssize_t n = ::read(out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out);
    int status = 0;
    rusage usage{};
    // wait4 is retried while a signal interrupts it; on Linux ru_maxrss is in kilobytes, which is
    // what maxRssKb holds.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    r.status = ExitStatus(status);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_ = Spawn(argv, env, &out_);
}

Background::~Background() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string Background::ReadLine(int seconds) {
    for (;;) {
        // Lines already buffered are returned before any new read, so one read that brings several
        // lines serves several calls.
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // After end-of-file the unterminated remainder is returned once; later calls return empty.
        if (out_ < 0) return std::exchange(pending_, {});
        pollfd p{out_, POLLIN, 0};
        // On a timeout or a poll failure the call returns empty but keeps pending_, so a later
        // call still sees the partial line.
        if (::poll(&p, 1, seconds * 1000) <= 0) return {};
        char buf[1024];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        // End-of-file or a read error closes the pipe, and the loop goes round to hand out what is
        // left.
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

int Background::Wait(int seconds) {
    if (pid_ <= 0) return -1;
    // Checks every 100 ms, seconds * 10 times: Wait(5) makes 50 checks over about 5 s; after it
    // returns a status, pid_ is -1 and the destructor sends no signal.
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return ExitStatus(status);
        }
        ::usleep(100000);
    }
    return -1;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Workspace::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "tlx-e2e-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in the string's own buffer, so the same string then
    // holds the folder's name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("TLX_STORE", (dir_ / "printers.db").c_str(), 1);
}

void Workspace::TearDown() {
    ::unsetenv("TLX_STORE");
    std::error_code ec;
    // On failure the folder is kept, and its path printed, so the test's files can be examined.
    if (!HasFailure()) fs::remove_all(dir_, ec);
    else std::fprintf(stderr, "the test's files are kept in %s\n", dir_.c_str());
}

Outcome Workspace::Tlx(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
    std::vector<std::string> argv{TLX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    // TLX_STORE is also passed explicitly, so the child gets the private store even without the
    // variable SetUp puts in this process.
    std::vector<std::string> environment{"TLX_STORE=" + (dir_ / "printers.db").string()};
    environment.insert(environment.end(), env.begin(), env.end());
    return e2e::Run(argv, environment);
}

void Workspace::AddPrinter(const std::string& name, const std::string& port, const std::vector<std::string>& env) {
    const Outcome r = Tlx({"printer", "add", name, "--port", port}, env);
    ASSERT_EQ(r.status, 0) << r.output;
}

std::string EmulatorPort(Background& emulator) {
    const std::string hello = emulator.ReadLine(60);
    const auto colon = hello.find("127.0.0.1:");
    if (colon == std::string::npos) return {};
    return std::to_string(std::atoi(hello.c_str() + colon + 10));
}

std::uint32_t Workspace::PrinterNumber(const std::string& printer, const char16_t* name) const {
    HANDLE h = nullptr;
    const std::u16string wide = tlx::platform::ToUtf16(printer);
    if (!OpenPrinterW(wide.c_str(), &h, nullptr)) return 0;
    BYTE raw[4] = {};
    DWORD type = 0, needed = 0;
    const DWORD rc = GetPrinterDataW(h, name, &type, raw, sizeof raw, &needed);
    ClosePrinter(h);
    // Any value that is not exactly 4 bytes reads as 0, as does a missing printer; the bytes are
    // little-endian, so {0x10, 0x27, 0, 0} gives 10000.
    if (rc != ERROR_SUCCESS || needed != 4) return 0;
    return static_cast<std::uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24);
}

// ---- decoding ----

Decoded Decode(const std::vector<std::uint8_t>& stream) {
    // The templates are loaded once per process; a failed load is also kept, so every later call
    // reports the same trouble.
    static const std::optional<tlx::stream::Templates> templates = tlx::stream::LoadInstalledTemplates();
    Decoded d;
    if (!templates) {
        d.trouble = "the device information file's templates cannot be read";
        return d;
    }
    const tlx::stream::ParsedStream parsed = tlx::stream::Parse(stream, *templates);
    if (parsed.error) d.trouble = parsed.error->message + " at byte " + std::to_string(parsed.error->offset);
    tlx::stream::Interpreter printer;
    // The commands parsed before a framing error are still interpreted, so a damaged stream can
    // still yield pages along with the error text.
    for (const auto& c : parsed.commands) printer.Apply(c, stream);
    printer.Finish();
    // Interpreter problems are joined with "; " after the framing error, if there is one.
    for (const auto& p : printer.Problems()) d.trouble += (d.trouble.empty() ? "" : "; ") + p.message;
    d.pages = printer.TakePages();
    return d;
}

// ---- pictures ----

Image PrintedLuminance(const tlx::stream::Page& page, int first, int lines) {
    // The width is capped by both the printable width and the raster line, so the padding dots are
    // never read.
    const int width = std::min<int>(page.setup.printableWidth, static_cast<int>(page.Width()));
    Image out(width, lines);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(page.Width()) * 3);
    for (int y = 0; y < lines; ++y) {
        const int line = first + y;
        // Lines outside the page keep the Image's fill of 255.
        if (line < 0 || line >= static_cast<int>(page.lines)) continue; // paper white
        tlx::stream::ComposeLine(page, static_cast<std::uint32_t>(line), rgb.data());
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[static_cast<std::size_t>(x) * 3];
            // Rec. 601 luma weights; RenderPdfPage uses the same ones, so both pictures share one
            // scale.
            out.at(x, y) = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        }
    }
    return out;
}

Corner SetupCorner(const tlx::stream::PageSetup& setup) {
    return Corner{static_cast<double>(setup.leftOffset), static_cast<double>(setup.topMargin)};
}

RasterMapping ActualSizeMapping(const tlx::stream::PageSetup& setup, double wPt, double hPt, bool landscape,
                                Corner corner) {
    // Points are 1/72 inch, so at 600 dpi one point is 600 / 72 ≈ 8.33 dots.
    const double sx = setup.xResolution / 72.0, sy = setup.yResolution / 72.0;
    const double paperAcross = setup.paperWidth, paperAlong = setup.paperLength;
    RasterMapping m;
    if (!landscape) {
        m.xx = sx, m.yx = 0, m.xy = 0, m.yy = sy;
        // For a 4960-dot-wide paper and a 595 pt page at 600 dpi, the page is 4958.3 dots wide and
        // x0 = 0.85 - corner.across.
        m.x0 = (paperAcross - wPt * sx) / 2 - corner.across;
        m.y0 = (paperAlong - hPt * sy) / 2 - corner.along;
    } else {
        // Page x runs against the feed (its right edge comes first), page y across it.
        m.xx = 0, m.xy = sx, m.yx = -sy, m.yy = 0;
        m.x0 = (paperAcross - hPt * sx) / 2 - corner.across;
        // With yx = -sy, page x = 0 lands at v = y0 and page x = wPt lands wPt * sy dots earlier,
        // so the centred extent starts at the page's right edge.
        m.y0 = (paperAlong + wPt * sy) / 2 - corner.along;
    }
    return m;
}

namespace {

PopplerPage* OpenPdfPage(const std::string& path, int index, PopplerDocument** doc) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    *doc = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, nullptr) : nullptr;
    g_free(uri);
    // The caller owns both objects and unrefs them; the page is null when the file or index cannot
    // be opened.
    return *doc != nullptr ? poppler_document_get_page(*doc, index) : nullptr;
}

} // namespace

void PdfPageSize(const std::string& path, int index, double* wPt, double* hPt) {
    PopplerDocument* doc = nullptr;
    PopplerPage* page = OpenPdfPage(path, index, &doc);
    *wPt = *hPt = 0;
    if (page != nullptr) {
        poppler_page_get_size(page, wPt, hPt);
        g_object_unref(page);
    }
    if (doc != nullptr) g_object_unref(doc);
}

Image RenderPdfPage(const std::string& path, int index, const RasterMapping& mapping, int width, int first,
                    int lines) {
    Image out(width, lines);
    PopplerDocument* doc = nullptr;
    PopplerPage* page = OpenPdfPage(path, index, &doc);
    if (page == nullptr) {
        if (doc != nullptr) g_object_unref(doc);
        // A missing page gives a 0 x 0 Image instead of a white one.
        out = Image();
        return out;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, lines);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_matrix_t m;
    // Subtracting first puts raster line `first` on row 0 of the surface.
    cairo_matrix_init(&m, mapping.xx, mapping.yx, mapping.xy, mapping.yy, mapping.x0, mapping.y0 - first);
    cairo_set_matrix(cr, &m);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < lines; ++y) {
        // RGB24 keeps each pixel in a native 32-bit word with red in bits 16-23 and the top byte
        // unused; the surface was flushed above so cairo's drawing is in memory before it is read.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            out.at(x, y) = 0.299f * (p >> 16 & 0xFF) + 0.587f * (p >> 8 & 0xFF) + 0.114f * (p & 0xFF);
        }
    }
    cairo_surface_destroy(surface);
    g_object_unref(page);
    g_object_unref(doc);
    return out;
}

Image BoxBlur(const Image& in, int radius) {
    const int w = in.width, h = in.height;
    // Along the lines, with a running sum per line.
    Image across(w, h);
    for (int y = 0; y < h; ++y) {
        const float* src = &in.v[static_cast<std::size_t>(y) * w];
        float* dst = &across.v[static_cast<std::size_t>(y) * w];
        double sum = 0;
        int lo = 0, hi = 0; // the window [lo, hi)
        for (int x = 0; x < w; ++x) {
            // The window [lo, hi) is clipped at the edges and divided by its own length: with
            // radius 1 at x = 0 it holds pixels 0 and 1 and averages 2 values.
            for (; hi < std::min(w, x + radius + 1); ++hi) sum += src[hi];
            for (; lo < x - radius; ++lo) sum -= src[lo];
            dst[x] = static_cast<float>(sum / (hi - lo));
        }
    }
    // Across the lines, with a running sum per column, line by line.
    Image out(w, h);
    std::vector<double> sum(static_cast<std::size_t>(w), 0.0);
    int lo = 0, hi = 0;
    for (int y = 0; y < h; ++y) {
        for (; hi < std::min(h, y + radius + 1); ++hi) {
            const float* row = &across.v[static_cast<std::size_t>(hi) * w];
            for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x)] += row[x];
        }
        for (; lo < y - radius; ++lo) {
            const float* row = &across.v[static_cast<std::size_t>(lo) * w];
            for (int x = 0; x < w; ++x) sum[static_cast<std::size_t>(x)] -= row[x];
        }
        float* dst = &out.v[static_cast<std::size_t>(y) * w];
        // At the top and bottom edges n is below 2 * radius + 1, as in the horizontal pass.
        const double n = hi - lo;
        for (int x = 0; x < w; ++x) dst[x] = static_cast<float>(sum[static_cast<std::size_t>(x)] / n);
    }
    return out;
}

double Correlation(const Image& a, const Image& b, const Area& area, int dx, int dy, int step) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    long n = 0;
    for (int y = area.y0; y < area.y1; y += step) {
        const float* ra = &a.v[static_cast<std::size_t>(y) * a.width];
        // b's row is offset by dy and its column by dx, so rb[x] is b(x + dx, y + dy).
        const float* rb = &b.v[static_cast<std::size_t>(y + dy) * b.width + dx];
        for (int x = area.x0; x < area.x1; x += step) {
            const double p = ra[x], q = rb[x];
            sa += p, sb += q, saa += p * p, sbb += q * q, sab += p * q;
            ++n;
        }
    }
    if (n < 2) return 0;
    // The one-pass sums give n times the covariance and the two variances; the factors of n cancel
    // in the ratio. A flat picture has no variance and gives 0.
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va <= 0 || vb <= 0) return 0;
    return cov / std::sqrt(va * vb);
}

Alignment BestAlignment(const Image& a, const Image& b, const Area& area, int reach, int step) {
    Alignment best;
    // Tries all (2 * reach + 1)^2 shifts, 49 for reach 3. Since a correlation is never below -1,
    // the first shift tried beats the initial -2, and on a tie the earlier shift (smaller dy, then
    // dx) is kept.
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const double c = Correlation(a, b, area, dx, dy, step);
            if (c > best.correlation) best = Alignment{dx, dy, c};
        }
    return best;
}

double Spread(const Image& a, const Area& area, int step) {
    double s = 0, ss = 0;
    long n = 0;
    for (int y = area.y0; y < area.y1; y += step)
        for (int x = area.x0; x < area.x1; x += step) {
            const double p = a.at(x, y);
            s += p, ss += p * p;
            ++n;
        }
    if (n < 2) return 0;
    // The population deviation; the max guards against rounding making the variance slightly
    // negative.
    return std::sqrt(std::max(0.0, ss / n - (s / n) * (s / n)));
}

void WritePng(const Image& image, const fs::path& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // Values are rounded and clamped to 0..255, then written into all three channels to
            // make grey.
            const auto g = static_cast<std::uint32_t>(std::clamp(std::lround(image.at(x, y)), 0L, 255L));
            row[x] = g << 16 | g << 8 | g;
        }
    }
    // The pixels were written straight into the buffer, so cairo has to be told before it encodes
    // the PNG.
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

} // namespace e2e
