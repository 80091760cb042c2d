// The printer application as clients meet it: a printer of a private store on the printer
// emulator, tlx-printer-app serving it on a free loopback port with a state folder of its own,
// and Debian's ipptool talking IPP to it. The IPP Everywhere checks ipptool ships must pass, and a
// PDF, a JPEG and a PWG raster file printed over IPP must reach the emulator as exactly the
// stream `tlx print` makes of the same document with the same settings.
#include "support.h"

#include <cups/raster.h>
#include <png.h>

#include "platform/spooler.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using e2e::Background;
using e2e::fs::path;

constexpr char kIpptool[] = "/usr/bin/ipptool";
constexpr char kJpeg[] = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return 0;
    }
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// A 3 x 2 in picture at 600 dpi: colour bars over a grey ramp, with a black frame.
struct Picture {
    int width = 1800, height = 1200;
    std::vector<std::uint8_t> rgb;
    Picture() : rgb(static_cast<std::size_t>(width) * height * 3) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
                const bool frame = x < 12 || y < 12 || x >= width - 12 || y >= height - 12;
                if (frame) {
                    p[0] = p[1] = p[2] = 0;
                } else if (y < height / 2) {
                    static const std::uint8_t bars[6][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                                            {255, 0, 0},   {0, 160, 0},   {0, 0, 200}};
                    const int bar = x * 6 / width;
                    p[0] = bars[bar][0];
                    p[1] = bars[bar][1];
                    p[2] = bars[bar][2];
                } else {
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 255 / width);
                }
            }
    }
};

// As PNG with its resolution recorded (pHYs), so that tlx print takes it at 600 dpi.
void WritePng600(const Picture& pic, const path& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        FAIL() << "libpng failed";
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, 23622, 23622, PNG_RESOLUTION_METER); // 600 dpi
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y)
        png_write_row(png, &pic.rgb[static_cast<std::size_t>(y) * pic.width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// As PWG raster, sRGB 8 bits at 600 dpi.
void WritePwg600(const Picture& pic, const path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    ASSERT_NE(ras, nullptr);
    cups_page_header2_t h;
    ASSERT_TRUE(cupsRasterInitPWGHeader(&h, pwgMediaForSize(7620, 5080), "srgb_8", 600, 600, "one-sided", "normal"));
    ASSERT_EQ(h.cupsWidth, static_cast<unsigned>(pic.width));
    ASSERT_EQ(h.cupsHeight, static_cast<unsigned>(pic.height));
    h.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    ASSERT_TRUE(cupsRasterWriteHeader2(ras, &h));
    for (int y = 0; y < pic.height; ++y)
        ASSERT_EQ(cupsRasterWritePixels(ras, const_cast<unsigned char*>(&pic.rgb[static_cast<std::size_t>(y) * pic.width * 3]),
                                        h.cupsBytesPerLine),
                  h.cupsBytesPerLine);
    cupsRasterClose(ras);
    ::close(fd);
}

class AppIpp : public e2e::Workspace {
protected:
    void SetUp() override {
        Workspace::SetUp();
        e2e::fs::create_directories(Dir() / "printed");
        emulator_ = std::make_unique<Background>(std::vector<std::string>{
            TLX_PRINTER_BINARY, "--port", "0", "--out", (Dir() / "printed").string(), "--control-port", "0"});
        const std::string emulatorPort = e2e::EmulatorPort(*emulator_);
        ASSERT_FALSE(emulatorPort.empty());
        const std::string control = emulator_->ReadLine(60); // "control port 127.0.0.1:PORT"
        ASSERT_NE(control.find("127.0.0.1:"), std::string::npos) << control;
        controlPort_ = control.substr(control.find("127.0.0.1:") + 10);
        AddPrinter("Label", "socket://127.0.0.1:" + emulatorPort);
        port_ = FreePort();
        ASSERT_GT(port_, 0);
        uri_ = "ipp://localhost:" + std::to_string(port_) + "/ipp/print/Label";
        app_ = std::make_unique<Background>(
            std::vector<std::string>{TLX_APP_BINARY, "server", "-o", "server-port=" + std::to_string(port_), "-o",
                                     "state-directory=" + (Dir() / "state").string(), "-o", "log-level=info", "-o",
                                     "log-file=" + (Dir() / "app.log").string(), "-o", "status-seconds=" + statusSeconds_},
            Environment());
        // Ready when it answers IPP (a guard against a hung start, not a measurement).
        bool ready = false;
        for (int i = 0; i < 300 && !ready && app_->Running(); ++i) {
            ready = e2e::Run({kIpptool, "-q", "-T", "5", uri_, "get-printer-attributes.test"}).status == 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(ready) << "the application did not answer; its log is " << (Dir() / "app.log");
    }

    void TearDown() override {
        if (app_) {
            const e2e::Outcome r = App({"shutdown"});
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(app_->Wait(60), 0);
        }
        app_.reset();
        emulator_.reset();
        Workspace::TearDown();
    }

    // The application's own socket and temporary files stay in the test's folder.
    std::vector<std::string> Environment() const {
        return {"TLX_STORE=" + (Dir() / "printers.db").string(), "TMPDIR=" + Dir().string(),
                "SNAP_COMMON=" + Dir().string()};
    }

    e2e::Outcome App(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{TLX_APP_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv, Environment());
    }

    e2e::Outcome Ipptool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{kIpptool, "-T", "120"};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv);
    }

    // The streams of the jobs that printed pages (the application's status queries are
    // connections of their own too, which print nothing).
    std::set<path> PrintedStreams() const {
        std::set<path> files;
        for (const auto& entry : e2e::fs::directory_iterator(Dir() / "printed")) {
            path page = entry.path();
            page.replace_filename(entry.path().stem().string() + "-page-1.json");
            if (entry.path().extension() == ".prn" && e2e::fs::exists(page)) files.insert(entry.path());
        }
        return files;
    }

    // Prints over IPP; the one new stream the emulator received.
    std::vector<std::uint8_t> PrintOverIpp(const std::string& file, const std::string& type, const std::string& media,
                                           const std::string& color, const std::string& resolution,
                                           const std::string& scaling) {
        const auto before = PrintedStreams();
        const e2e::Outcome r =
            Ipptool({"-d", "filetype=" + type, "-d", "media=" + media, "-d", "color=" + color, "-d",
                     "resolution=" + resolution, "-d", "scaling=" + scaling, "-d", "copies=1", "-f", file, uri_,
                     TLX_APP_TESTS "/print-and-wait.test"});
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<path> added;
        for (const path& p : PrintedStreams())
            if (!before.count(p)) added.push_back(p);
        EXPECT_EQ(added.size(), 1u);
        return added.size() == 1 ? e2e::ReadFile(added.front()) : std::vector<std::uint8_t>{};
    }

    std::vector<std::uint8_t> PrintWithTlx(const std::vector<std::string>& args) const {
        const path out = Dir() / "expected.prn";
        std::vector<std::string> all{"print", "--printer", "Label", "--output", out.string()};
        all.insert(all.end(), args.begin(), args.end());
        const e2e::Outcome r = Tlx(all);
        EXPECT_EQ(r.status, 0) << r.output;
        return e2e::ReadFile(out);
    }

    void ExpectSameStream(const std::vector<std::uint8_t>& ipp, const std::vector<std::uint8_t>& tlx) {
        ASSERT_FALSE(ipp.empty());
        const e2e::Decoded decoded = e2e::Decode(ipp);
        EXPECT_EQ(decoded.trouble, "");
        EXPECT_EQ(decoded.pages.size(), 1u);
        EXPECT_EQ(ipp.size(), tlx.size());
        EXPECT_TRUE(ipp == tlx) << "the streams differ";
    }

    std::unique_ptr<Background> emulator_, app_;
    std::string statusSeconds_ = "30"; // how long the application keeps an asked printer state
    std::string controlPort_;          // the emulator's
    int port_ = 0;
    std::string uri_;
};

TEST_F(AppIpp, PassesTheIppEverywhereChecks) {
    // ipp-everywhere.test with the IPP/1.1 and IPP/2.0 tests it includes; the sample label is the
    // file of their Print-Job tests. PAPPL 1.3 implements no "overrides" (per-page attributes) and
    // so has no overrides-supported: that is the one expectation allowed to fail.
    // printer-up-time counts whole seconds since the start and must be above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const e2e::Outcome r = Ipptool({"-t", "-f", TLX_SAMPLE_LABEL_PDF, uri_, "ipp-everywhere.test"});
    int passed = 0;
    std::size_t at = 0;
    while (at < r.output.size()) {
        std::size_t end = r.output.find('\n', at);
        if (end == std::string::npos) end = r.output.size();
        std::string line = r.output.substr(at, end - at);
        at = end + 1;
        line.erase(0, line.find_first_not_of(' '));
        if (line.find("[PASS]") != std::string::npos) ++passed;
        if (line.find("[FAIL]") != std::string::npos) {
            EXPECT_EQ(line.rfind("PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", 0), 0u) << line;
        }
        if (line.rfind("EXPECTED:", 0) == 0) {
            EXPECT_EQ(line, "EXPECTED: overrides-supported");
        }
        EXPECT_EQ(line.find("GOT:"), std::string::npos) << line;
    }
    EXPECT_GT(passed, 25) << r.output;
}

TEST_F(AppIpp, PdfPrintsAsTlxPrintPrintsIt) {
    const auto ipp = PrintOverIpp(TLX_SAMPLE_LABEL_PDF, "application/pdf", "na_index-4x6_4x6in", "color", "600dpi",
                                  "fit");
    ExpectSameStream(ipp, PrintWithTlx({"--paper", "257", "--resolution", "600", "--colour", "--fit",
                                        TLX_SAMPLE_LABEL_PDF}));
}

TEST_F(AppIpp, JpegPrintsAsTlxPrintPrintsIt) {
    const auto ipp = PrintOverIpp(kJpeg, "image/jpeg", "oe_4-x-6-in-continuous_4x6in", "monochrome", "1200dpi", "fit");
    ExpectSameStream(ipp, PrintWithTlx({"--paper", "4 x 6 in Continuous", "--resolution", "1200", "--mono", "--fit",
                                        kJpeg}));
}

TEST_F(AppIpp, PwgRasterPrintsAsTheSamePixelsInPngPrint) {
    // tlx print reads no raster files: the same pixels as a PNG of the same resolution make the
    // same stream, band for band.
    const Picture pic;
    const path png = Dir() / "bars.png", pwg = Dir() / "bars.pwg";
    WritePng600(pic, png);
    WritePwg600(pic, pwg);
    const auto ipp =
        PrintOverIpp(pwg.string(), "image/pwg-raster", "na_index-4x6_4x6in", "color", "600dpi", "none");
    ExpectSameStream(ipp, PrintWithTlx({"--paper", "257", "--resolution", "600", "--colour", png.string()}));
}

TEST_F(AppIpp, ACancelledJobStopsBetweenBandsAndSendsNothing) {
    const auto before = PrintedStreams();
    const e2e::Outcome r = Ipptool({"-f", e2e::kGuide, uri_, TLX_APP_TESTS "/cancel-while-printing.test"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(PrintedStreams(), before);
    // The store's job of the cancelled print is gone as well.
    EXPECT_TRUE(tlx::spooler::ListJobs(u"Label").empty());
    const auto log = e2e::ReadFile(Dir() / "app.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("Cancelled between bands"), std::string::npos);
}

TEST_F(AppIpp, SubCommandsReachTheServer) {
    const e2e::Outcome printers = App({"printers"});
    EXPECT_EQ(printers.status, 0) << printers.output;
    EXPECT_NE(printers.output.find("Label"), std::string::npos) << printers.output;
    const e2e::Outcome devices = App({"devices"});
    EXPECT_NE(devices.output.find("tlx://store/Label"), std::string::npos) << devices.output;
    const e2e::Outcome status = App({"status"});
    EXPECT_EQ(status.status, 0) << status.output;
    // A store printer has an id of its own, by which the sub-commands find it.
    const e2e::Outcome deleted = App({"delete", "-d", "Label"});
    EXPECT_EQ(deleted.status, 0) << deleted.output;
    EXPECT_EQ(App({"printers"}).output.find("Label"), std::string::npos);
}

// The printer's state as IPP clients see it: asked through the driver's status query (the
// application keeps an answer for one second here).
class AppIppState : public AppIpp {
protected:
    void SetUp() override {
        statusSeconds_ = "1";
        AppIpp::SetUp();
    }
    // The value of one attribute of Get-Printer-Attributes once it holds `want` (30 tries, a guard
    // against a hung application, not a measurement); the last value seen otherwise.
    std::string AttributeOnce(const std::string& name, const std::string& want) {
        std::string value;
        for (int i = 0; i < 30; ++i) {
            const e2e::Outcome r = Ipptool({"-tv", uri_, "get-printer-attributes.test"});
            const auto at = r.output.find(name + " (");
            if (at != std::string::npos) {
                const auto eq = r.output.find(" = ", at);
                value = r.output.substr(eq + 3, r.output.find('\n', eq) - eq - 3);
                if (value.find(want) != std::string::npos) return value;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return value;
    }
};

TEST_F(AppIppState, ReasonsAndMarkerLevelsFollowThePrinter) {
    struct Case {
        const char* facts;
        std::vector<std::string> reasons, absent;
        const char* levels; // cyan, magenta, yellow, black
    };
    const Case cases[] = {
        {"paper-out", {"media-empty"}, {"offline", "marker-supply"}, "100,100,100,100"},
        {"jam,ink-low:M", {"media-jam", "marker-supply-low"}, {"media-empty"}, "100,10,100,100"},
        {"cover-open,ink-out:K", {"cover-open", "marker-supply-empty"}, {"media-jam", "marker-supply-low"},
         "100,100,100,0"},
        {"ready", {"none"}, {"cover-open", "marker-supply", "offline"}, "100,100,100,100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facts);
        const e2e::Outcome told = e2e::Run({TLX_PRINTER_BINARY, "--tell", controlPort_, std::string("state ") + c.facts});
        ASSERT_EQ(told.status, 0) << told.output;
        const std::string reasons = AttributeOnce("printer-state-reasons", c.reasons.front());
        for (const auto& r : c.reasons) EXPECT_NE(reasons.find(r), std::string::npos) << reasons;
        for (const auto& r : c.absent) EXPECT_EQ(reasons.find(r), std::string::npos) << reasons;
        EXPECT_EQ(AttributeOnce("marker-levels", c.levels), c.levels);
    }
    // A printer that does not answer is offline, its inks unknown.
    emulator_.reset();
    EXPECT_NE(AttributeOnce("printer-state-reasons", "offline").find("offline"), std::string::npos);
}

} // namespace
