// VKR57RD as the pages load it: every bitmap and icon they name, at its size and depth, and
// pictures that show what the pages expect of them.
#include "picture.h"
#include "vkr57cc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using tlx::test::Bitmap8;
using tlx::test::ResourceBytes;
using tlx::test::Rgb;

namespace {

// The library is loaded once per suite into the static module, which every test shares,
// OutputInsets and Arrangements included. It is freed after the last test.
class ResourceLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryW(tlx::platform::ToUtf16(TLX_RESOURCE_LIBRARY).c_str());
        ASSERT_NE(module, nullptr) << TLX_RESOURCE_LIBRARY;
    }
    static void TearDownTestSuite() {
        if (module != nullptr) FreeLibrary(module);
        module = nullptr;
    }
    // Looks a bitmap up by integer id. A missing one comes back with an error set, which each test
    // checks first.
    static Bitmap8 Bitmap(int id) {
        return Bitmap8::Parse(ResourceBytes(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_BITMAP));
    }
    static HMODULE module;
};
HMODULE ResourceLibrary::module = nullptr;

struct Size {
    int width, height;
};

// Every bitmap the pages load from the library, with its size.
std::map<int, Size> ExpectedBitmaps() {
    std::map<int, Size> m;
    for (int id : {211, 241, 212, 213}) m[id] = {190, 146};
    for (int id = 226; id <= 237; ++id) m[id] = {62, 79};
    for (int id = 214; id <= 225; ++id) m[id] = {98, 75};
    for (int id = 367; id <= 378; ++id) m[id] = {98, 75};
    // Arrangement pictures: the shape of the sheet rectangle each one is stretched into.
    for (int id : {432, 435, 437, 438, 439, 441}) m[id] = {96, 120};
    for (int id : {433, 434, 436, 440, 442, 443}) m[id] = {120, 96};
    // Utility page buttons, normal and pressed.
    for (int id : {178, 179, 471, 472, 180, 181, 194, 191, 193, 192, 184, 177, 183, 182, 202, 201, 188, 187, 186,
                   185, 481, 480, 479, 478, 477, 476, 499, 498})
        m[id] = {48, 48};
    // Head adjustment previews: the reading marks reach x 255 and y 263.
    for (int id : {500, 501, 483, 485}) m[id] = {264, 270};
    m[395] = {160, 120};
    return m;
}

// Using fewer than 8 distinct palette indices counts as a flat fill.
TEST_F(ResourceLibrary, EveryBitmapIsAnEightBitPictureOfItsSize) {
    for (const auto& [id, size] : ExpectedBitmaps()) {
        SCOPED_TRACE("bitmap " + std::to_string(id));
        const Bitmap8 bmp = Bitmap(id);
        ASSERT_EQ(bmp.error, "");
        EXPECT_EQ(bmp.width, size.width);
        EXPECT_EQ(bmp.height, size.height);
        // A picture, not a flat fill.
        const std::set<unsigned char> used(bmp.index.begin(), bmp.index.end());
        EXPECT_GE(used.size(), 8u);
    }
}

// Every image must be a square RGBA PNG whose header matches the size its group lists, and every
// icon needs 16, 24, 32 and 48 px images. The 16 px PNG bytes go into a set, so two icons with
// identical small images collapse into one entry and fail the last check.
TEST_F(ResourceLibrary, IconsCarrySixteenToFortyEightPixelImages) {
    const int ids[] = {150, 151, 152, 355, 455, 291, 296, 298, 299, 601, 602, 603, 604, 611, 612, 613, 621, 622, 623};
    std::set<std::vector<unsigned char>> smallest;
    for (int id : ids) {
        SCOPED_TRACE("icon " + std::to_string(id));
        const std::vector<unsigned char> payload = ResourceBytes(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_GROUP_ICON);
        tlx::res::IconImage images[16];
        std::size_t count = 0;
        ASSERT_TRUE(tlx::res::ReadIconGroup(payload.data(), payload.size(), images, 16, &count));
        std::set<unsigned> sizes;
        // Capped at 16 as well, since images holds no more.
        for (std::size_t i = 0; i < count && i < 16; ++i) {
            const tlx::test::PngHeader h = tlx::test::ReadPngHeader(images[i].png, images[i].size);
            EXPECT_EQ(h.width, images[i].width);
            EXPECT_EQ(h.height, images[i].height);
            EXPECT_EQ(h.colourType, 6) << "RGBA";
            EXPECT_EQ(images[i].width, images[i].height);
            sizes.insert(images[i].width);
            if (images[i].width == 16) smallest.emplace(images[i].png, images[i].png + images[i].size);
        }
        for (unsigned s : {16u, 24u, 32u, 48u}) EXPECT_TRUE(sizes.count(s)) << s << " px";
    }
    EXPECT_EQ(smallest.size(), std::size(ids)) << "every icon has a picture of its own";
}

// ---- the colour sample -------------------------------------------------------------------

struct Dib {
    int width = 0, height = 0, bits = 0;
    std::vector<unsigned char> bytes;
    std::size_t Stride() const { return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }
    Rgb At(int x, int y) const { // bottom-up rows
        const unsigned char* p = bytes.data() + 40 + (height - 1 - y) * Stride() + 3 * x;
        return {p[2], p[1], p[0]};
    }
};

// Reads width, height and bit count from resource 397 of type "BIN". Under 40 bytes, all three
// stay zero.
Dib Sample(HMODULE module) {
    Dib d;
    d.bytes = ResourceBytes(module, MAKEINTRESOURCEW(397), u"BIN");
    if (d.bytes.size() < 40) return d;
    d.width = static_cast<int>(tlx::test::Le32(d.bytes, 4));
    d.height = static_cast<int>(tlx::test::Le32(d.bytes, 8));
    d.bits = d.bytes[14] | (d.bytes[15] << 8);
    return d;
}

TEST_F(ResourceLibrary, SampleIsATwentyFourBitPhotographThatThePreviewAccepts) {
    const Dib sample = Sample(module);
    ASSERT_GE(sample.bytes.size(), 40u);
    EXPECT_EQ(tlx::test::Le32(sample.bytes, 0), 40u);
    EXPECT_EQ(sample.width, 160);
    EXPECT_EQ(sample.height, 120);
    EXPECT_EQ(sample.bits, 24);
    EXPECT_EQ(tlx::test::Le32(sample.bytes, 16), 0u) << "no compression";
    // 40 + 480 x 120 = 57640 bytes: header and pixels, with nothing between or after them.
    ASSERT_EQ(sample.bytes.size(), 40 + sample.Stride() * sample.height);

    // A real picture: many colours and a wide spread of lightness.
    std::set<std::uint32_t> colours;
    double sum = 0, sumSquares = 0;
    for (int y = 0; y < sample.height; ++y)
        for (int x = 0; x < sample.width; ++x) {
            const Rgb c = sample.At(x, y);
            colours.insert((c.r << 16) | (c.g << 8) | c.b);
            // Luma uses the 0.299, 0.587, 0.114 weights. The check below takes the standard
            // deviation as the square root of the mean square less the squared mean.
            const double l = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            sum += l;
            sumSquares += l * l;
        }
    const double n = sample.width * sample.height;
    EXPECT_GT(colours.size(), 3000u);
    EXPECT_GT(std::sqrt(sumSquares / n - (sum / n) * (sum / n)), 30.0);

    // The colour library's preview takes it, the way the colour page passes it.
    HMODULE colour = LoadLibraryW(tlx::platform::ToUtf16(TLX_COLOUR_LIBRARY).c_str());
    ASSERT_NE(colour, nullptr);
    auto preview = reinterpret_cast<PFN_MCC4Preview>(GetProcAddress(colour, "MCC4Preview"));
    ASSERT_NE(preview, nullptr);
    // Each gamma index from 1 to 3, with colourAdjustB at 30, must report MCC4_PREVIEW_DONE. It
    // must also copy the 40-byte header unchanged and alter at least one pixel byte.
    for (DWORD gamma : {1u, 2u, 3u}) {
        MCC4ColourSettings settings{};
        settings.gammaIndex = gamma;
        settings.colourAdjustB = 30;
        std::vector<unsigned char> out(sample.bytes.size(), 0);
        EXPECT_EQ(preview(sample.bytes.data(), out.data(), settings.colourBalance), MCC4_PREVIEW_DONE);
        EXPECT_EQ(std::memcmp(out.data(), sample.bytes.data(), 40), 0);
        EXPECT_NE(out, sample.bytes) << "contrast changes the picture";
    }
    FreeLibrary(colour);
}

// Every palette entry must be grey, and each pixel's level may sit at most 2 from the sample's
// luma at the same place. This is why the sizes must match first.
TEST_F(ResourceLibrary, BlackOnlyPictureIsTheSampleInGrey) {
    const Bitmap8 grey = Bitmap(395);
    ASSERT_EQ(grey.error, "");
    for (const Rgb& c : grey.table) EXPECT_TRUE(c.r == c.g && c.g == c.b);
    const Dib sample = Sample(module);
    ASSERT_EQ(grey.width, sample.width);
    ASSERT_EQ(grey.height, sample.height);
    int far = 0;
    for (int y = 0; y < grey.height; ++y)
        for (int x = 0; x < grey.width; ++x) {
            const Rgb c = sample.At(x, y);
            const double l = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            if (std::abs(l - grey.At(x, y).r) > 2) ++far;
        }
    EXPECT_EQ(far, 0);
}

// ---- paper picture backgrounds ---------------------------------------------------------------

Rgb RowAverage(const Bitmap8& b, int y) {
    Rgb s{0, 0, 0};
    for (int x = 0; x < b.width; ++x) {
        s.r += b.At(x, y).r;
        s.g += b.At(x, y).g;
        s.b += b.At(x, y).b;
    }
    return {s.r / b.width, s.g / b.width, s.b / b.width};
}

// In both gradients, the top row's channel sum must beat the bottom row's by over 60. The blue
// one's bottom row needs blue over red by more than 40. Every seventh row of the grey one must
// keep its channels within 12 of each other.
TEST_F(ResourceLibrary, BackgroundsAreBlueAndGreyGradients) {
    const Bitmap8 blue = Bitmap(211), grey = Bitmap(241);
    ASSERT_EQ(blue.error, "");
    ASSERT_EQ(grey.error, "");
    for (const Bitmap8* b : {&blue, &grey}) {
        const Rgb top = RowAverage(*b, 0), bottom = RowAverage(*b, b->height - 1);
        EXPECT_GT(top.r + top.g + top.b, bottom.r + bottom.g + bottom.b + 60) << "lighter at the top";
    }
    const Rgb deep = RowAverage(blue, blue.height - 1);
    EXPECT_GT(deep.b, deep.r + 40);
    for (int y = 0; y < grey.height; y += 7) {
        const Rgb c = RowAverage(grey, y);
        EXPECT_LE(std::abs(c.r - c.b), 12);
        EXPECT_LE(std::abs(c.r - c.g), 12);
    }
}

// ---- output pictures -------------------------------------------------------------------------

enum Shape { kTall, kWide, kSquare };

struct InsetCase {
    int id;
    bool web;
    bool borderless;
    Shape shape;
    bool landscape;
    bool rotated;
};

// Google Test finds this PrintTo by argument-dependent lookup and uses it to describe a failing
// parameter.
void PrintTo(const InsetCase& c, std::ostream* os) {
    static const char* const kShapes[] = {"tall", "wide", "square"};
    *os << "inset " << c.id << (c.web ? " (web, " : c.borderless ? " (tray, borderless, " : " (tray, ")
        << kShapes[c.shape] << (c.landscape ? ", landscape" : ", portrait") << (c.rotated ? ", rotated)" : ")");
}

// The inset of each shape, kind, border, orientation and rotation, as the output picture picks it.
std::vector<InsetCase> InsetTable() {
    // Two passes, with r = 1 for the rotated insets. In most shapes, portrait ids count up with r
    // and landscape ids count down: the tall web insets are 230 and 231 portrait, 233 and 232
    // landscape. The table has 36 entries in all.
    std::vector<InsetCase> t;
    for (int r = 0; r < 2; ++r) {
        const bool rot = r == 1;
        // Kinds below 128: the web.
        t.push_back({230 + r, true, false, kTall, false, rot});
        t.push_back({233 - r, true, false, kTall, true, rot});
        t.push_back({226 + r, true, false, kWide, false, rot});
        t.push_back({229 - r, true, false, kWide, true, rot});
        t.push_back({234 + r, true, false, kSquare, false, rot});
        t.push_back({237 - r, true, false, kSquare, true, rot});
        // Kinds 128 and above: the tray.
        t.push_back({218 + r, false, false, kTall, false, rot});
        t.push_back({221 - r, false, false, kTall, true, rot});
        t.push_back({214 + r, false, false, kWide, false, rot});
        t.push_back({216 + r, false, false, kWide, true, rot});
        t.push_back({222 + r, false, false, kSquare, false, rot});
        t.push_back({225 - r, false, false, kSquare, true, rot});
        t.push_back({371 + r, false, true, kTall, false, rot});
        t.push_back({374 - r, false, true, kTall, true, rot});
        t.push_back({367 + r, false, true, kWide, false, rot});
        t.push_back({370 - r, false, true, kWide, true, rot});
        t.push_back({375 + r, false, true, kSquare, false, rot});
        t.push_back({378 - r, false, true, kSquare, true, rot});
    }
    return t;
}

// Any channel more than 24 apart counts as a difference.
bool Differs(Rgb a, Rgb b) { return std::abs(a.r - b.r) > 24 || std::abs(a.g - b.g) > 24 || std::abs(a.b - b.b) > 24; }
bool White(Rgb c) { return c.r >= 250 && c.g >= 250 && c.b >= 250; }
bool SunYellow(Rgb c) { return c.r > 200 && c.g > 150 && c.b < 100; }

class OutputInsets : public ResourceLibrary, public ::testing::WithParamInterface<InsetCase> {};

// The printed label or sheet is found where the inset differs from the empty base picture under
// it; its proportions give the shape, the sun of its picture the orientation and rotation (the
// sun stands at the top right of an upright page; landscape pages are turned a quarter turn to
// the left), and its edge tells a white border from printing to the edges.
TEST_P(OutputInsets, ShowTheSheetAsTheOutputPictureChoosesIt) {
    // Expected sun corner: upright portrait top right, upright landscape top left, rotated
    // portrait bottom left, rotated landscape bottom right.
    const InsetCase& c = GetParam();
    const Bitmap8 inset = Bitmap(c.id);
    const Bitmap8 base = Bitmap(c.web ? 213 : 212);
    ASSERT_EQ(inset.error, "");
    ASSERT_EQ(base.error, "");
    // The inset sits at (18, 47) in the web base and at (4, 70) in the tray base. The asserts keep
    // every base read inside the picture.
    const int ox = c.web ? 18 : 4, oy = c.web ? 47 : 70;
    ASSERT_LE(ox + inset.width, base.width);
    ASSERT_LE(oy + inset.height, base.height);
    // Starts as an inverted box, so if no pixel differs, x1 stays below x0.
    int x0 = inset.width, y0 = inset.height, x1 = -1, y1 = -1;
    double sunX = 0, sunY = 0;
    int sun = 0;
    for (int y = 0; y < inset.height; ++y)
        for (int x = 0; x < inset.width; ++x) {
            if (Differs(inset.At(x, y), base.At(ox + x, oy + y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
            if (SunYellow(inset.At(x, y))) {
                sunX += x;
                sunY += y;
                ++sun;
            }
        }
    ASSERT_GE(x1, x0) << "nothing printed in the inset";
    // The frame of the differing area, less the drop shadow on the right and at the bottom.
    const double w = x1 - x0 - 1, h = y1 - y0 - 1;
    const double ratio = w / h;
    switch (c.shape) {
    case kTall: EXPECT_LT(ratio, 0.9); break;
    case kWide: EXPECT_GT(ratio, 1.1); break;
    case kSquare: EXPECT_NEAR(ratio, 1.0, 0.1); break;
    }
    ASSERT_GT(sun, 0);
    // The sun's centroid is compared with the centre of the frame without its shadow.
    const bool right = sunX / sun > x0 + w / 2, up = sunY / sun < y0 + h / 2;
    // Upright: top right; quarter turn left: top left; half turn: the opposite corner.
    const bool expectRight = c.landscape ? c.rotated : !c.rotated;
    const bool expectUp = !c.rotated;
    EXPECT_EQ(right, expectRight) << "sun at x " << sunX / sun << " in " << x0 << ".." << x1;
    EXPECT_EQ(up, expectUp) << "sun at y " << sunY / sun << " in " << y0 << ".." << y1;
    // One pixel inside the top and left edges: white margin, or the print itself.
    int white = 0, samples = 0;
    // Sampling starts 4 pixels from the corner and stops halfway along each edge. Borderless needs
    // under half the samples white; bordered needs over nine tenths.
    for (int x = x0 + 4; x < x0 + w / 2; ++x, ++samples) white += White(inset.At(x, y0 + 1));
    for (int y = y0 + 4; y < y0 + h / 2; ++y, ++samples) white += White(inset.At(x0 + 1, y));
    if (c.borderless)
        EXPECT_LT(white * 2, samples);
    else
        EXPECT_GT(white * 10, samples * 9);
}

// Each test is named by its inset id.
INSTANTIATE_TEST_SUITE_P(AllInsets, OutputInsets, ::testing::ValuesIn(InsetTable()),
                         [](const ::testing::TestParamInfo<InsetCase>& info) { return std::to_string(info.param.id); });

// The table must hold 36 distinct ids, from 214 to 378, with no id twice.
TEST_F(ResourceLibrary, InsetTableCoversEveryInsetOnce) {
    std::set<int> ids;
    for (const InsetCase& c : InsetTable()) EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_EQ(ids.size(), 36u);
    EXPECT_EQ(*ids.begin(), 214);
    EXPECT_EQ(*ids.rbegin(), 378);
}

// ---- arrangement pictures --------------------------------------------------------------------

struct Arrangement {
    int id;
    int across, down;
};

void PrintTo(const Arrangement& a, std::ostream* os) {
    *os << "picture " << a.id << ", " << a.across << " x " << a.down << " pages";
}

class Arrangements : public ResourceLibrary, public ::testing::WithParamInterface<Arrangement> {};

// Each page of a picture has a heading band; the bands form the grid of pages.
TEST_P(Arrangements, ShowTheirPagesInTheirGrid) {
    const Arrangement& a = GetParam();
    const Bitmap8 b = Bitmap(a.id);
    ASSERT_EQ(b.error, "");
    // A band pixel is within 10 of the heading colour on each channel.
    auto band = [&b](int x, int y) {
        const Rgb c = b.At(x, y);
        return std::abs(c.r - 0x5D) < 10 && std::abs(c.g - 0xAA) < 10 && std::abs(c.b - 0xE8) < 10;
    };
    // Marks pixels already flooded, so each band is counted once.
    std::vector<int> seen(b.index.size(), 0);
    std::set<int> columns, rows;
    int pages = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (!band(x, y) || seen[y * b.width + x]) continue;
            ++pages;
            // Flood the band and note where it starts.
            std::vector<std::pair<int, int>> stack{{x, y}};
            seen[y * b.width + x] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                const int nx[4] = {px + 1, px - 1, px, px};
                const int ny[4] = {py, py, py + 1, py - 1};
                for (int k = 0; k < 4; ++k)
                    if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < b.width && ny[k] < b.height &&
                        !seen[ny[k] * b.width + nx[k]] && band(nx[k], ny[k])) {
                        seen[ny[k] * b.width + nx[k]] = 1;
                        stack.push_back({nx[k], ny[k]});
                    }
            }
            // The flood starts at the band's topmost, leftmost pixel. Starts are bucketed into
            // 4-pixel cells, so all bands in a column must begin in the same 4-pixel span of x,
            // and likewise for rows in y.
            columns.insert(x / 4);
            rows.insert(y / 4);
        }
    EXPECT_EQ(pages, a.across * a.down);
    EXPECT_EQ(static_cast<int>(columns.size()), a.across);
    EXPECT_EQ(static_cast<int>(rows.size()), a.down);
}

INSTANTIATE_TEST_SUITE_P(MultiplePages, Arrangements,
                         ::testing::Values(Arrangement{434, 2, 1}, Arrangement{439, 1, 2}, Arrangement{435, 2, 2},
                                           Arrangement{440, 2, 2}, Arrangement{436, 3, 2}, Arrangement{441, 2, 3},
                                           Arrangement{437, 3, 3}, Arrangement{442, 3, 3}, Arrangement{438, 4, 4},
                                           Arrangement{443, 4, 4}),
                         [](const ::testing::TestParamInfo<Arrangement>& info) { return std::to_string(info.param.id); });

// Each normal and pressed pair must differ in over 200 pixels. No two normal pictures may be byte
// for byte the same.
TEST_F(ResourceLibrary, ButtonsLookDifferentWhenPressed) {
    const std::pair<int, int> pairs[] = {{178, 179}, {471, 472}, {180, 181}, {194, 191}, {193, 192},
                                         {184, 177}, {183, 182}, {202, 201}, {188, 187}, {186, 185},
                                         {481, 480}, {479, 478}, {477, 476}, {499, 498}};
    std::set<std::vector<unsigned char>> normals;
    for (const auto& [normal, pressed] : pairs) {
        const Bitmap8 a = Bitmap(normal), b = Bitmap(pressed);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(b.error, "");
        int changed = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) changed += Differs(a.At(x, y), b.At(x, y));
        EXPECT_GT(changed, 200) << normal << " / " << pressed;
        normals.insert(ResourceBytes(module, MAKEINTRESOURCEW(static_cast<WORD>(normal)), RT_BITMAP));
    }
    EXPECT_EQ(normals.size(), std::size(pairs)) << "every button has a picture of its own";
}

// Counts pixels whose strongest and weakest channels are more than 80 apart; a pure grey scores 0.
TEST_F(ResourceLibrary, PatternPreviewsShowThePrintedPatternInInk) {
    // Printed (500, 483) in ink colours, not yet printed (501, 485) in greys only.
    auto inked = [](const Bitmap8& b) {
        int n = 0;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                const Rgb c = b.At(x, y);
                n += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 80;
            }
        return n;
    };
    for (int id : {500, 483}) EXPECT_GT(inked(Bitmap(id)), 300) << id;
    for (int id : {501, 485}) EXPECT_EQ(inked(Bitmap(id)), 0) << id;
}

} // namespace
