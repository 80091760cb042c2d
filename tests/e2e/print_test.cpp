// Real documents through the whole print path: pages of Ghostscript's colour management guide
// printed with `tlx print` (print host, VKR57GI, VKR57GD, VKR57CC) to a file, the command stream
// decoded as the printer reads it, and the decoded print compared with the same page rendered
// directly by poppler at the same resolution and placement.
//
// Both pictures are blurred to about 0.3 mm, which hides halftone dots but keeps text strokes
// and edges. The print is compared band by band (the raster lines of one band, or of one
// landscape strip, which the driver turns into raster lines too):
// - position: the shift of poppler's picture that best matches the band must be within one
//   dot of none; a band drawn at the wrong place, strips in the wrong order or a page placed
//   with the wrong offsets all move the band's picture;
// - tone: the luminance of the two pictures must correlate, page-wide and band by band. The
//   inks' duty limits print solid black as a grey, so only the shape of the tone is compared,
//   never its level;
// - seams: the lines on either side of each band boundary must not differ from poppler's
//   picture more than lines inside the bands do.
#include "support.h"

#include <algorithm>
#include <cmath>

namespace e2e {
namespace {

struct GuideCase {
    const char* name;
    int page; // 1-based; 4 is a page of text, 19 a page of photographs, graphics and coloured text
    int dpi;
    bool landscape;
    bool mono;
    const char* paper; // 257: 4 x 6 in label; 259: 4 x 3 in label, half the printing time
};

// The blur: a box of 2 r + 1 dots, r = 0.15 mm (7 dots at 600 dpi, 15 at 1200).
int BlurRadius(int dpi) { return static_cast<int>(std::lround(0.15 / 25.4 * dpi)); }

// ---- position and tone ----

// Tolerances, from the six cases below as printed today:
// - The whole compared area correlates 0.986 and 0.988 (coloured photographs, whose colours the
//   printer's gamut mapping changes most), 0.997 (coloured text), 0.999 to 0.9998 (monochrome)
//   with poppler.
constexpr double kPageCorrelation = 0.97;
// - Bands that hold a drawing (luminance spread of poppler's blurred band at least 10 of 255)
//   correlate 0.973 to 0.9998 at their best shift; with two landscape strips swapped in the
//   decoded text page, 0.28.
constexpr double kBandSpread = 10;
constexpr double kBandCorrelation = 0.95;
// - The best shift is (0, 0) on every band of five cases; on the coloured photographs at 1200
//   dpi two bands are one dot off. One dot either way is allowed. A band moved by 3 dots still
//   correlates 0.93 to 0.999 at shift 0: it is its best shift of 3 that gives it away; the
//   whole text page moved by 2 lines shows shifts of 2 and a page correlation of 0.93.
constexpr int kShiftTolerance = 1;
constexpr int kReach = 4;
// - A coloured print makes light shapes larger: the inks' tone curves darken the anti-aliased
//   rim and soft halo of a shape more than its inside (the cyan ellipse of page 19 prints 2 dots
//   higher at its top and 1 dot lower at its bottom at 1200 dpi). A band that holds only the top
//   (or only the bottom) of such a shape then matches best 1 to 3 dots off. Such a band cannot
//   tell where its drawing is along that axis, so the shift is checked only along an axis on
//   which the band's drawing has edges both ways: the blurred luminance's steps along the axis
//   may not add up to more than 0.6 of their absolute sum. Those bands measured 0.89 to 0.97;
//   bands up to 0.77 matched within one dot.
constexpr double kOneSided = 0.6;
// - Bands empty in poppler's picture (spread below 1) are empty in print (spread at most 0.6):
//   ink there would be something drawn in the wrong place.
constexpr double kBlankSpread = 1, kBlankPrintSpread = 2;

struct BandMatch {
    int firstLine = 0; // raster line where the band starts
    Area area{};
    double referenceSpread = 0, printSpread = 0;
    double oneSidedX = 0, oneSidedY = 0; // |sum of steps| / sum of |steps| along each axis
    Alignment best;
};

// Each band of the two blurred pictures; picture row 0 is raster line `firstLine`, a band
// boundary.
std::vector<BandMatch> MatchBands(const Image& print, const Image& ref, int firstLine, int bandLines, int step) {
    std::vector<BandMatch> bands;
    for (int y = 0; y < print.height; y += bandLines) {
        const Area a{kReach, std::max(kReach, y), print.width - kReach, std::min(print.height - kReach, y + bandLines)};
        if (a.y1 - a.y0 < bandLines / 2) continue;
        BandMatch m;
        m.firstLine = firstLine + y;
        m.area = a;
        m.referenceSpread = Spread(ref, a, step);
        m.printSpread = Spread(print, a, step);
        double sx = 0, ax = 0, sy = 0, ay = 0;
        for (int v = a.y0 + 1; v < a.y1; ++v)
            for (int u = a.x0 + 1; u < a.x1; u += step) {
                const double gx = ref.at(u, v) - ref.at(u - 1, v), gy = ref.at(u, v) - ref.at(u, v - 1);
                sx += gx, ax += std::fabs(gx), sy += gy, ay += std::fabs(gy);
            }
        m.oneSidedX = ax > 0 ? std::fabs(sx) / ax : 1;
        m.oneSidedY = ay > 0 ? std::fabs(sy) / ay : 1;
        if (m.referenceSpread >= kBandSpread) m.best = BestAlignment(print, ref, a, kReach, step);
        bands.push_back(m);
    }
    return bands;
}

void CheckPositionAndTone(const Image& print, const Image& ref, int firstLine, int bandLines, int step) {
    const Area all{kReach, kReach, print.width - kReach, print.height - kReach};
    EXPECT_GT(Correlation(print, ref, all, 0, 0, step), kPageCorrelation);

    int placedX = 0, placedY = 0;
    const BandMatch* strongest = nullptr;
    const std::vector<BandMatch> bands = MatchBands(print, ref, firstLine, bandLines, step);
    for (const BandMatch& b : bands) {
        SCOPED_TRACE("band from raster line " + std::to_string(b.firstLine));
        if (b.referenceSpread >= kBandSpread) {
            const std::string shift = "best shift " + std::to_string(b.best.dx) + ", " + std::to_string(b.best.dy);
            if (b.oneSidedX <= kOneSided) {
                ++placedX;
                EXPECT_LE(std::abs(b.best.dx), kShiftTolerance) << shift;
                if (strongest == nullptr || b.referenceSpread > strongest->referenceSpread) strongest = &b;
            }
            if (b.oneSidedY <= kOneSided) {
                ++placedY;
                EXPECT_LE(std::abs(b.best.dy), kShiftTolerance) << shift;
            }
            EXPECT_GT(b.best.correlation, kBandCorrelation);
        } else if (b.referenceSpread < kBlankSpread) {
            EXPECT_LT(b.printSpread, kBlankPrintSpread) << "ink where the page has none";
        }
    }
    ASSERT_GE(std::min(placedX, placedY), 8) << "too little of the page to compare";

    // The measurement sees a band moved by 3 dots.
    Image moved = print;
    for (int y = strongest->area.y0; y < strongest->area.y1; ++y)
        for (int x = 0; x + 3 < print.width; ++x) moved.at(x, y) = print.at(x + 3, y);
    EXPECT_EQ(BestAlignment(moved, ref, strongest->area, kReach, step).dx, 3)
        << "the position check cannot see a moved band";
}

// ---- seams ----

// Darkness (255 - luminance) of the print against poppler's, line by line, in six segments
// across the page (about 16 mm each) so that a seam under one picture is not averaged away by
// white paper beside it.
constexpr int kSegments = 6;

struct LineTones {
    std::vector<std::vector<double>> print, ref; // [segment][line]
    double ratio = 0;                            // print darkness per unit of poppler's, page-wide
};

LineTones Tones(const Image& print, const Image& ref) {
    LineTones t;
    const int sw = print.width / kSegments;
    t.print.assign(kSegments, std::vector<double>(static_cast<std::size_t>(print.height)));
    t.ref = t.print;
    double p = 0, r = 0;
    for (int s = 0; s < kSegments; ++s)
        for (int y = 0; y < print.height; ++y) {
            double a = 0, b = 0;
            for (int x = s * sw; x < (s + 1) * sw; ++x) a += 255 - print.at(x, y), b += 255 - ref.at(x, y);
            t.print[s][y] = a / sw;
            t.ref[s][y] = b / sw;
            p += a, r += b;
        }
    t.ratio = r > 0 ? p / r : 0;
    return t;
}

struct SeamMeasure {
    // A line that stands out at one boundary: the residual (print darkness less ratio x
    // poppler's) of the lines straddling the boundary against the same number of lines above
    // and below, when it differs from both in the same direction (an edge in the page differs
    // from one side only). The worst boundary, and the worst at every other line inside the
    // bands far enough from a boundary.
    double worstBoundary = 0;
    int worstBoundaryLine = -1;
    double worstInside = 0;
    // Seams at every boundary: print darkness over poppler's summed over all lines at the same
    // place in their band, as a deviation from the median place. The worst place within the
    // blur's reach of the boundary, and the worst place inside the bands.
    double profileAtBoundary = 0, profileInside = 0;
};

SeamMeasure MeasureSeams(const LineTones& t, int firstLine, int bandLines, int radius) {
    SeamMeasure m;
    const int lines = static_cast<int>(t.print[0].size());
    const int win = 2 * radius + 2;
    for (int s = 0; s < kSegments; ++s) {
        auto mean = [&](int y0, int y1) {
            double v = 0;
            for (int y = y0; y < y1; ++y) v += t.print[s][y] - t.ratio * t.ref[s][y];
            return v / (y1 - y0);
        };
        for (int b = 2 * win; b + 2 * win <= lines; ++b) {
            const double c = mean(b - win / 2, b + win / 2);
            const double up = c - mean(b - win / 2 - win, b - win / 2), down = c - mean(b + win / 2, b + win / 2 + win);
            const double v = up * down > 0 ? std::min(std::fabs(up), std::fabs(down)) : 0.0;
            const int place = (firstLine + b) % bandLines;
            if (place == 0) {
                if (v > m.worstBoundary) m.worstBoundary = v, m.worstBoundaryLine = firstLine + b;
            } else if (place >= 2 * win && place <= bandLines - 2 * win) {
                m.worstInside = std::max(m.worstInside, v);
            }
        }
    }
    std::vector<double> p(static_cast<std::size_t>(bandLines)), r(p.size());
    for (int s = 0; s < kSegments; ++s)
        for (int y = 0; y < lines; ++y) {
            p[static_cast<std::size_t>((firstLine + y) % bandLines)] += t.print[s][y];
            r[static_cast<std::size_t>((firstLine + y) % bandLines)] += t.ref[s][y];
        }
    std::vector<double> inside;
    for (int place = radius + 2; place < bandLines - radius - 2; ++place)
        inside.push_back(p[static_cast<std::size_t>(place)] / r[static_cast<std::size_t>(place)]);
    std::vector<double> sorted = inside;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double v : inside) m.profileInside = std::max(m.profileInside, std::fabs(v / median - 1));
    for (int place = -radius - 1; place <= radius; ++place) {
        const auto i = static_cast<std::size_t>((place + bandLines) % bandLines);
        m.profileAtBoundary = std::max(m.profileAtBoundary, std::fabs(p[i] / r[i] / median - 1));
    }
    return m;
}

// The blurred print with a white gap of `rows` lines ending at picture row `row`: the blur of the
// ink taken away, added to the blurred picture.
void WhitenGap(const Image& print, Image& blurred, int row, int rows, int radius) {
    for (int g = row - rows + 1; g <= row; ++g) {
        Image removed(print.width, 1, 0.0f);
        for (int x = 0; x < print.width; ++x) removed.at(x, 0) = 255 - print.at(x, g);
        const Image spread = BoxBlur(removed, radius); // along the line only: one row
        for (int y = g - radius; y <= g + radius; ++y)
            for (int x = 0; x < print.width; ++x) blurred.at(x, y) += spread.at(x, 0) / (2 * radius + 1);
    }
}

// Tolerances, measured on the cases below:
// - The worst boundary measures 0.6 to 1.8 against 1.2 to 7.4 for the worst line inside the
//   bands; a white gap of 1/600 inch at the most inked boundary measures 3.8 to 16: a boundary
//   must not stand out more than the worst line inside the bands.
// - The profile deviates 0.1 to 3.4 % near the boundary against 0.2 to 4.2 % inside the bands
//   (1.05 % against 0.6 % on the coloured photographs at 1200 dpi: a smooth dip over 25 lines
//   that the unblurred lines do not show, from what the 24 bands hold); white gaps of 1/600
//   inch at every boundary give 11 to 14 %: allowed is what the inside shows plus 1 %.
constexpr double kProfileMargin = 0.01;

void CheckSeams(const Image& print, const Image& blurredPrint, const Image& blurredRef, int firstLine, int bandLines,
                int radius, int gapLines) {
    const LineTones tones = Tones(blurredPrint, blurredRef);
    const SeamMeasure m = MeasureSeams(tones, firstLine, bandLines, radius);
    EXPECT_LE(m.worstBoundary, m.worstInside) << "a line stands out at the boundary before raster line "
                                              << m.worstBoundaryLine;
    EXPECT_LE(m.profileAtBoundary, m.profileInside + kProfileMargin) << "lines at every band boundary differ";

    // The measurements see a white gap of 1/600 inch at the most inked boundary, and at every
    // boundary.
    int inked = -1;
    double most = -1;
    for (int y = bandLines - firstLine % bandLines; y + radius < print.height; y += bandLines) {
        if (y - gapLines - radius < 0) continue;
        double ink = 0;
        for (int s = 0; s < kSegments; ++s) ink = std::max(ink, tones.ref[s][y]);
        if (ink > most) most = ink, inked = y;
    }
    ASSERT_GE(inked, 0);
    Image one = blurredPrint;
    WhitenGap(print, one, inked, gapLines, radius);
    EXPECT_GT(MeasureSeams(Tones(one, blurredRef), firstLine, bandLines, radius).worstBoundary, m.worstInside)
        << "the seam check cannot see a white gap at raster line " << firstLine + inked;
    Image every = blurredPrint;
    for (int y = bandLines - firstLine % bandLines; y + radius < print.height; y += bandLines)
        if (y - gapLines - radius >= 0) WhitenGap(print, every, y, gapLines, radius);
    EXPECT_GT(MeasureSeams(Tones(every, blurredRef), firstLine, bandLines, radius).profileAtBoundary,
              m.profileInside + kProfileMargin)
        << "the seam check cannot see white gaps at every boundary";
}

// ---- the test ----

class GuidePrint : public Workspace, public ::testing::WithParamInterface<GuideCase> {};

TEST_P(GuidePrint, LandsWhereAndAsPopplerDrawsItWithoutSeams) {
    const GuideCase& c = GetParam();
    ASSERT_TRUE(fs::exists(kGuide)) << kGuide << " is missing: run scripts/install-deps.sh";
    AddPrinter("E2E", "file:" + (Dir() / "port.prn").string());
    const int bandLines = static_cast<int>(PrinterNumber("E2E", u"APGD_DWBANDHEIGHT"));
    ASSERT_GT(bandLines, 0);

    std::vector<std::string> args{"print",        "--printer", "E2E", "--pages", std::to_string(c.page),
                                  "--resolution", std::to_string(c.dpi), "--paper", c.paper,
                                  "--output",     (Dir() / "job.prn").string()};
    if (c.landscape) args.push_back("--landscape");
    if (c.mono) args.push_back("--mono");
    args.push_back(kGuide);
    const Outcome printed = Tlx(args);
    ASSERT_EQ(printed.status, 0) << printed.output;
    const Decoded decoded = Decode(ReadFile(Dir() / "job.prn"));
    ASSERT_EQ(decoded.trouble, "");
    ASSERT_EQ(decoded.pages.size(), 1u);
    const tlx::stream::Page& page = decoded.pages[0];
    ASSERT_EQ(page.setup.xResolution, c.dpi);
    ASSERT_EQ(page.PlaneLetters(), c.mono ? "K" : "CMYK");

    // At 600 dpi the whole page; at 1200 dpi 24 bands about the middle of the page.
    const int lines = static_cast<int>(page.lines);
    int first = 0, count = lines;
    if (c.dpi > 600) {
        count = std::min(lines, 24 * bandLines);
        first = std::max(0, (lines - count) / 2 / bandLines * bandLines);
    }
    double wPt = 0, hPt = 0;
    PdfPageSize(kGuide, c.page - 1, &wPt, &hPt);
    ASSERT_GT(wPt, 0);
    const Image print = PrintedLuminance(page, first, count);
    const Image ref =
        RenderPdfPage(kGuide, c.page - 1, ActualSizeMapping(page.setup, wPt, hPt, c.landscape), print.width, first, count);
    ASSERT_EQ(ref.height, count);
    const int radius = BlurRadius(c.dpi);
    const Image blurredPrint = BoxBlur(print, radius), blurredRef = BoxBlur(ref, radius);
    const int step = c.dpi > 600 ? 4 : 3;

    {
        SCOPED_TRACE("position and tone");
        CheckPositionAndTone(blurredPrint, blurredRef, first, bandLines, step);
    }
    {
        SCOPED_TRACE("seams");
        CheckSeams(print, blurredPrint, blurredRef, first, bandLines, radius, c.dpi / 600);
    }
    if (HasFailure()) {
        WritePng(blurredPrint, Dir() / "print-blurred.png");
        WritePng(blurredRef, Dir() / "poppler-blurred.png");
    }
}

const GuideCase kGuideCases[] = {
    {"text_600_portrait_colour", 4, 600, false, false, "257"},
    {"text_600_landscape_mono", 4, 600, true, true, "257"},
    {"photo_600_landscape_colour", 19, 600, true, false, "257"},
    {"photo_600_portrait_mono", 19, 600, false, true, "257"},
    {"photo_1200_portrait_colour", 19, 1200, false, false, "259"},
    {"text_1200_landscape_mono", 4, 1200, true, true, "259"},
};

INSTANTIATE_TEST_SUITE_P(Guide, GuidePrint, ::testing::ValuesIn(kGuideCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
