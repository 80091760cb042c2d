// Memory of a long label: the print path holds bands, never the page, so a label three times
// as long needs no more memory.
#include "support.h"

#include <cstdlib>

namespace e2e {
namespace {

class LongLabel : public Workspace {};

TEST_F(LongLabel, PeakMemoryDoesNotGrowWithThePage) {
    ASSERT_TRUE(fs::exists(kGuide)) << kGuide << " is missing: run scripts/install-deps.sh";
    AddPrinter("E2E", "file:" + (Dir() / "port.prn").string());
    const long bandLines = PrinterNumber("E2E", u"APGD_DWBANDHEIGHT");
    ASSERT_GT(bandLines, 0);

    // The address sanitizer keeps freed blocks in a quarantine of up to 256 MB, which grows with
    // all that a run allocates rather than with what it holds at once: without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer =
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "quarantine_size_mb=0";

    // Page 2 of the guide, a page of text 279 mm long, at actual size and 1200 dpi: the 300 mm
    // label carries all of it, the 100 mm one its middle.
    struct Run {
        long lengthMm;
        long peakKb = 0;
        long lines = 0, width = 0;
    } runs[] = {{100}, {300}};
    for (Run& run : runs) {
        const fs::path out = Dir() / ("label-" + std::to_string(run.lengthMm) + ".prn");
        const Outcome r = Tlx({"print", "--printer", "E2E", "--paper", "100x" + std::to_string(run.lengthMm) + "mm",
                               "--resolution", "1200", "--pages", "2", "--output", out.string(), kGuide},
                              {sanitizer});
        ASSERT_EQ(r.status, 0) << r.output;
        run.peakKb = r.maxRssKb;
        const Decoded decoded = Decode(ReadFile(out));
        ASSERT_EQ(decoded.trouble, "");
        ASSERT_EQ(decoded.pages.size(), 1u);
        run.lines = decoded.pages[0].lines;
        run.width = decoded.pages[0].setup.printableWidth;
        RecordProperty("peak_kb_" + std::to_string(run.lengthMm) + "mm", std::to_string(run.peakKb));
    }
    // The long label really is three times as long.
    EXPECT_GT(runs[1].lines, 3 * runs[0].lines - 2 * bandLines);

    // One 32-bit band of the page is width x band lines x 4 bytes (2 MB at 1200 dpi). Holding
    // the 200 mm that the long label adds would take 170 MB as 32-bit pixels and still 21 MB as
    // 1-bit planes of four inks. Allowed: four bands' worth more. Measured: 28.7 MB and 28.9 MB
    // (66.9 MB and 67.5 MB under the sanitizers).
    const long bandKb = runs[1].width * bandLines * 4 / 1024;
    EXPECT_LE(runs[1].peakKb, runs[0].peakKb + 4 * bandKb)
        << "100 mm label: " << runs[0].peakKb << " KB, 300 mm label: " << runs[1].peakKb << " KB";
}

} // namespace
} // namespace e2e
