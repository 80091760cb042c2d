// The print host driving the test driver: call order, band origins, what lands in the bands
// (built-in test pages, a PDF page, images), pixel formats, cancelled jobs and hooks.
#include "fake_driver.h"
#include "print_host_fixture.h"
#include "spooler_fixture.h"

#include "platform/print_host.h"

#include <cairo.h>
#include <jpeglib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tlx::engine::Rgb;
using tlx::print::PageRef;

const char kGhostscriptGuide[] = "/usr/share/doc/ghostscript/GS9_Color_Management.pdf";

class PrintHostTest : public hosttest::HostTest {};

// The calls of a document of `pages` pages of `bands` bands each.
std::vector<std::string> DocumentCalls(int pages, int bands) {
    std::vector<std::string> calls{"EnableDriver", "EnablePDEV", "CompletePDEV", "EnableSurface", "StartDoc"};
    for (int p = 0; p < pages; ++p) {
        calls.insert(calls.end(), {"StartPage", "StartBanding"});
        calls.insert(calls.end(), static_cast<std::size_t>(bands + 1), "NextBand");
    }
    calls.insert(calls.end(), {"EndDoc", "DisableSurface", "DisablePDEV", "DisableDriver"});
    return calls;
}

TEST_F(PrintHostTest, DocumentFollowsTheDriversOrderAndReachesThePort) {
    auto pages = tlx::print::TestPages();
    const std::vector<std::uint8_t> mode = hosttest::JobDevMode(1);
    tlx::print::PrintResult r = Print({{pages.get(), 0}, {pages.get(), 1}}, {}, mode);
    ASSERT_TRUE(r.ok) << r.message;
    // 360 lines in bands of 50: 8 bands, then the call that returns (-1, -1).
    EXPECT_EQ(State().calls, DocumentCalls(2, 8));
    EXPECT_EQ(r.pagesPrinted, 2);
    EXPECT_EQ(r.bands, 16);
    EXPECT_EQ(State().jobId, r.jobId);
    EXPECT_EQ(State().devMode, mode);
    std::string port = "doc;";
    for (int p = 0; p < 2; ++p) {
        port += "page;";
        for (int b = 0; b < 8; ++b) port += "band;";
    }
    EXPECT_EQ(spooltest::ReadFile(PortFile()), port + "end;");
}

TEST_F(PrintHostTest, BandOriginsPortraitFromTheTopLandscapeFromTheRight) {
    struct Case {
        bool landscape;
        LONG extent;
        std::vector<POINTL> origins;
    };
    const Case cases[] = {
        {false, 100, {{0, 0}, {0, 100}, {0, 200}, {0, 300}, {0, 400}, {-1, -1}}},
        // 480 columns in strips of 130: 350, 220, 90, then the last strip held at 0.
        {true, 130, {{350, 0}, {220, 0}, {90, 0}, {0, 0}, {0, 0}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        Configure([&](FakeConfig& f) {
            f.landscape = c.landscape;
            f.bandExtent = c.extent;
        });
        auto pages = tlx::print::TestPages();
        ASSERT_TRUE(Print({{pages.get(), 0}}).ok);
        ASSERT_EQ(State().origins.size(), c.origins.size());
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            EXPECT_EQ(State().origins[i].x, c.origins[i].x) << "landscape " << c.landscape << " band " << i;
            EXPECT_EQ(State().origins[i].y, c.origins[i].y) << "landscape " << c.landscape << " band " << i;
        }
        // Every drawing call the driver took was for the band at hand, with the brush origin on
        // the page's corner.
        ASSERT_FALSE(State().blts.empty());
        for (const FakeBlt& b : State().blts) {
            EXPECT_EQ(b.brushOrigin.x, -b.bandOrigin.x);
            EXPECT_EQ(b.brushOrigin.y, -b.bandOrigin.y);
        }
    }
}

// Banded pages must equal the same page drawn as one band: no seams, nothing shifted, patterns
// and halftones aligned to the page.
TEST_F(PrintHostTest, BandsPutTogetherEqualTheWholePage) {
    const bool havePdf = fs::exists(kGhostscriptGuide);
    std::string error;
    std::unique_ptr<tlx::print::PageSource> pdf = havePdf ? tlx::print::OpenDocument(kGhostscriptGuide, &error) : nullptr;
    ASSERT_TRUE(!havePdf || pdf) << error;
    auto test = tlx::print::TestPages();
    struct Case {
        const char* what;
        tlx::print::PageSource* source;
        int page;
        bool landscape, mono;
        LONG extent;
    };
    std::vector<Case> cases = {
        {"test page 0 portrait colour", test.get(), 0, false, false, 37},
        {"test page 1 portrait colour", test.get(), 1, false, false, 37},
        {"test page 0 landscape colour", test.get(), 0, true, false, 53},
        {"test page 1 landscape mono", test.get(), 1, true, true, 53},
        {"test page 0 portrait mono", test.get(), 0, false, true, 37},
    };
    if (pdf) {
        cases.push_back({"PDF portrait colour", pdf.get(), 0, false, false, 37});
        cases.push_back({"PDF landscape mono", pdf.get(), 0, true, true, 53});
    }
    for (const Case& c : cases) {
        std::vector<std::uint8_t> whole, banded;
        for (LONG extent : {100000L, static_cast<long>(c.extent)}) {
            Configure([&](FakeConfig& f) {
                f.landscape = c.landscape;
                f.mono = c.mono;
                f.bandExtent = extent;
            });
            tlx::print::PrintOptions options;
            options.fit = true;
            tlx::print::PrintResult r = Print({{c.source, c.page}}, options);
            ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
            ASSERT_EQ(State().pages.size(), 1u);
            (extent == 100000 ? whole : banded) = State().pages[0];
        }
        EXPECT_EQ(hosttest::DifferingBytes(whole, banded), 0u) << c.what;
        EXPECT_GT(hosttest::InkedBytes(whole, c.mono), whole.size() / 50) << c.what << ": the page is nearly blank";
    }
}

// The built-in test page's patches where they belong, in the band's byte order.
TEST_F(PrintHostTest, TestPagePatchesInRgbxAndOneBitOrder) {
    for (bool mono : {false, true}) {
        Configure([&](FakeConfig& f) { f.mono = mono; });
        auto pages = tlx::print::TestPages();
        ASSERT_TRUE(Print({{pages.get(), 0}}).ok);
        ASSERT_EQ(State().bandFormat, mono ? BMF_1BPP : BMF_32BPP);
        const auto& page = State().pages.at(0);
        // 480 x 360 pixels at 120 dpi for a 4 x 3 inch page: a point is 5/3 pixel, no offset.
        auto px = [](double pt) { return static_cast<LONG>(std::lround(pt * 120 / 72)); };
        for (const tlx::print::TestPatch& patch : tlx::print::TestPagePatches()) {
            const LONG x0 = px(patch.x), y0 = px(patch.y), x1 = px(patch.x + patch.w), y1 = px(patch.y + patch.h);
            SCOPED_TRACE(testing::Message() << "patch at " << patch.x << "," << patch.y << " mono " << mono);
            if (!mono && patch.hatch == HS_DDI_MAX) {
                const BYTE* p = &page[static_cast<std::size_t>((y0 + y1) / 2) * State().pageStride + 4 * ((x0 + x1) / 2)];
                EXPECT_EQ(p[0], tlx::engine::RedOf(patch.colour));
                EXPECT_EQ(p[1], tlx::engine::GreenOf(patch.colour));
                EXPECT_EQ(p[2], tlx::engine::BlueOf(patch.colour));
            }
            if (patch.hatch == HS_VERTICAL) {
                // A vertical line every 8 pixels from the page's left edge.
                for (LONG x = x0 + 1; x < x1 - 1; ++x) {
                    const bool line = x % 8 == 0;
                    const LONG y = (y0 + y1) / 2;
                    if (mono) {
                        EXPECT_EQ(hosttest::Bit(page, State().pageStride, x, y), line ? 0 : 1) << x;
                    } else {
                        const BYTE* p = &page[static_cast<std::size_t>(y) * State().pageStride + 4 * x];
                        EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], line ? 0xFF0000 : 0xFFFFFF) << x;
                    }
                }
                if (mono) {
                    // Whole bytes inside the patch: the first pixel (the line) in the top bit.
                    const LONG y = (y0 + y1) / 2;
                    for (LONG b = (x0 + 15) / 8; b < (x1 - 8) / 8; ++b)
                        EXPECT_EQ(page[static_cast<std::size_t>(y) * State().pageStride + b], 0x7F) << b;
                }
            }
            if (mono && patch.colour == Rgb(0, 0, 0) && patch.hatch == HS_DDI_MAX) {
                EXPECT_EQ(hosttest::Bit(page, State().pageStride, (x0 + x1) / 2, (y0 + y1) / 2), 0);
            }
        }
        // Paper white outside everything (entry 1 of a 1-bit band).
        if (mono) {
            EXPECT_EQ(hosttest::Bit(page, State().pageStride, 4, 4), 1);
        } else {
            EXPECT_EQ(page[4 * 4 + 4 * State().pageStride * 4], 0xFF);
        }
    }
}

// A page of the Ghostscript colour guide through the bands against the same page rendered by
// poppler at once: both are cairo rasterisations of the same page at the same scale, the band
// path only replays the recorded page; antialiased edges may differ by a level or two.
TEST_F(PrintHostTest, PdfPageMatchesPopplersOwnRendering) {
    if (!fs::exists(kGhostscriptGuide)) GTEST_SKIP() << kGhostscriptGuide << " is not installed (ghostscript-doc)";
    std::string error;
    auto pdf = tlx::print::OpenDocument(kGhostscriptGuide, &error);
    ASSERT_TRUE(pdf) << error;
    tlx::print::PrintOptions options;
    options.fit = true;
    ASSERT_TRUE(Print({{pdf.get(), 0}}, options).ok);
    const auto& page = State().pages.at(0);

    double w = 0, h = 0;
    ASSERT_TRUE(pdf->PageSize(0, &w, &h));
    tlx::print::PageGeometry g{480, 360, 120, 120, {0, 0}, {480, 360}};
    const tlx::print::Placement p = tlx::print::PlacePage(w, h, g, true);
    cairo_surface_t* ref = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 480, 360);
    cairo_t* cr = cairo_create(ref);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, p.offsetX, p.offsetY);
    cairo_scale(cr, p.scaleX, p.scaleY);
    gchar* uri = g_filename_to_uri(kGhostscriptGuide, nullptr, nullptr);
    PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
    PopplerPage* pp = poppler_document_get_page(doc, 0);
    poppler_page_render_for_printing(pp, cr);
    cairo_destroy(cr);
    cairo_surface_flush(ref);
    // Block averages over 4 x 4 pixels (0.85 mm at 120 dpi): glyph edges may fall a pixel apart
    // (a replayed glyph is hinted at the band's scale), tone and position may not.
    long total = 0, off = 0;
    int worst = 0;
    const BYTE* data = cairo_image_surface_get_data(ref);
    const int stride = cairo_image_surface_get_stride(ref);
    for (int by = 0; by < 360; by += 4)
        for (int bx = 0; bx < 480; bx += 4)
            for (int c = 0; c < 3; ++c) {
                int sa = 0, sb = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        sa += page[static_cast<std::size_t>(y) * State().pageStride + 4 * x + c]; // R G B x
                        sb += data[y * stride + 4 * x + (2 - c)];                                // B G R x
                    }
                const int d = std::abs(sa - sb) / 16;
                total += d;
                off += d > 16;
                worst = std::max(worst, d);
            }
    g_object_unref(pp);
    g_object_unref(doc);
    g_free(uri);
    cairo_surface_destroy(ref);
    // A page shifted by one pixel already fails these (measured: mean 0.09 level, worst block 46).
    EXPECT_LT(double(total) / (120 * 90 * 3), 0.5);
    EXPECT_LT(off, 120 * 90 * 3 / 200);
    EXPECT_LE(worst, 64);
}

// The first page may be interpreted on the host's second thread before the job starts. The page
// printed must be the same whether it was prepared ahead, another page was (and is dropped), or
// nothing was; a document closed with its first page still being prepared is simply closed.
TEST_F(PrintHostTest, PageInterpretedAheadPrintsTheSameAsInItsTurn) {
    if (!fs::exists(kGhostscriptGuide)) GTEST_SKIP() << kGhostscriptGuide << " is not installed (ghostscript-doc)";
    struct Case {
        const char* name;
        int prefetched; // page prepared before the job, -1 for none
    };
    const Case cases[] = {{"in its turn", -1}, {"the same page ahead", 3}, {"another page ahead", 18}};
    tlx::print::PrintOptions options;
    options.fit = true;
    std::vector<BYTE> first;
    for (const Case& c : cases) {
        std::string error;
        auto pdf = tlx::print::OpenDocument(kGhostscriptGuide, &error);
        ASSERT_TRUE(pdf) << error;
        if (c.prefetched >= 0) pdf->Prefetch(c.prefetched);
        ASSERT_TRUE(Print({{pdf.get(), 3}}, options).ok) << c.name;
        const std::vector<BYTE>& page = State().pages.at(0);
        ASSERT_FALSE(page.empty());
        if (first.empty())
            first = page;
        else
            EXPECT_EQ(page, first) << c.name;
    }
    EXPECT_NE(std::count(first.begin(), first.end(), BYTE{0xFF}), static_cast<std::ptrdiff_t>(first.size()))
        << "the page printed white";
    std::string error;
    auto unused = tlx::print::OpenDocument(kGhostscriptGuide, &error);
    ASSERT_TRUE(unused) << error;
    unused->Prefetch(18);
    unused.reset();
}

TEST_F(PrintHostTest, ImagesAreStretchedOntoThePage) {
    // A 96 x 48 image, left half red, right half blue: 1 x 0.5 inch at 96 pixels per inch, so
    // 120 x 60 pixels on the 120 dpi page, centred.
    const fs::path png = Dir() / "halves.png", jpg = Dir() / "halves.jpg";
    hosttest::WriteHalvesPng(png, 96, 48);
    hosttest::WriteHalvesJpeg(jpg, 96, 48);
    for (const fs::path& file : {png, jpg}) {
        std::string error;
        auto image = tlx::print::OpenDocument(file.string(), &error);
        ASSERT_TRUE(image) << error;
        ASSERT_TRUE(Print({{image.get(), 0}}).ok);
        const auto& page = State().pages.at(0);
        auto rgb = [&](LONG x, LONG y) {
            const BYTE* p = &page[static_cast<std::size_t>(y) * State().pageStride + 4 * x];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const auto left = rgb(180 + 30, 150 + 30), right = rgb(180 + 90, 150 + 30), outside = rgb(170, 140);
        SCOPED_TRACE(file.string());
        EXPECT_GT(left[0], 240);
        EXPECT_LT(left[2], 16);
        EXPECT_LT(right[0], 16);
        EXPECT_GT(right[2], 240);
        EXPECT_EQ(outside, (std::array<int, 3>{255, 255, 255}));
    }
}

TEST_F(PrintHostTest, FailedPageCancelsTheJob) {
    Configure([](FakeConfig& f) { f.failStartPage = 2; });
    auto pages = tlx::print::TestPages();
    tlx::print::PrintResult r = Print({{pages.get(), 0}, {pages.get(), 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pagesPrinted, 1);
    ASSERT_NE(r.jobId, 0u);
    const auto& calls = State().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EndDoc(abort)"), 1);
    EXPECT_EQ(calls.back(), "DisableDriver");
    EXPECT_FALSE(fs::exists(PortFile())) << "a cancelled job reached the port";
    bool found = false;
    for (const auto& job : tlx::spooler::ListJobs(Printer()))
        if (job.id == r.jobId) {
            found = true;
            EXPECT_NE(job.status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED), 0u);
        }
    EXPECT_TRUE(found);
}

TEST_F(PrintHostTest, HookedOperationsGoThroughTheDriver) {
    std::vector<std::uint8_t> pages[2];
    for (FLONG hooks : {FLONG{HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_STRETCHBLTROP | HOOK_STROKEANDFILLPATH}, FLONG{0}}) {
        Configure([&](FakeConfig& f) { f.hooks = hooks; });
        auto test = tlx::print::TestPages();
        ASSERT_TRUE(Print({{test.get(), 0}}).ok);
        const FakeState& s = State();
        SCOPED_TRACE(hooks);
        if (hooks != 0) {
            EXPECT_FALSE(s.blts.empty());
            EXPECT_FALSE(s.stretchModes.empty());
            EXPECT_GT(s.strokeAndFills, 0);
            // The hatched patches were realised through the driver, each hatch with its style.
            std::set<ULONG> hatches;
            for (const FakeBlt& b : s.blts)
                if (b.patternBrush) hatches.insert(b.realisedHatch);
            EXPECT_EQ(hatches, (std::set<ULONG>{HS_HORIZONTAL, HS_VERTICAL, HS_CROSS, HS_DIAGCROSS}));
            for (ULONG mode : s.stretchModes) EXPECT_EQ(mode, HALFTONE);
        } else {
            EXPECT_TRUE(s.blts.empty());
            EXPECT_TRUE(s.stretchModes.empty());
            EXPECT_EQ(s.strokeAndFills, 0);
            EXPECT_EQ(s.realisations, 0);
        }
        pages[hooks != 0] = s.pages.at(0);
    }
    EXPECT_EQ(hosttest::DifferingBytes(pages[0], pages[1]), 0u);
}

TEST_F(PrintHostTest, ProgressReportsPagesAndBands) {
    std::vector<tlx::print::Progress> seen;
    tlx::print::PrintOptions options;
    options.progress = [&](const tlx::print::Progress& p) { seen.push_back(p); };
    auto pages = tlx::print::TestPages();
    ASSERT_TRUE(Print({{pages.get(), 0}, {pages.get(), 1}}, options).ok);
    // Per page: the start, each of the 8 bands, the end.
    ASSERT_EQ(seen.size(), 2u * 10u);
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 10; ++i) {
            const auto& s = seen[static_cast<std::size_t>(p * 10 + i)];
            EXPECT_EQ(s.page, p + 1);
            EXPECT_EQ(s.pages, 2);
            EXPECT_EQ(s.band, i == 9 ? 8 : i);
            EXPECT_EQ(s.pageDone, i == 9);
        }
    }
}

TEST_F(PrintHostTest, PrinterWithoutDriverFailsCleanly) {
    tlx::print::PrintResult r = tlx::print::PrintDocument(u"no such printer", {}, {}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ERROR_INVALID_PRINTER_NAME);
    EXPECT_TRUE(State().calls.empty());
}

} // namespace
