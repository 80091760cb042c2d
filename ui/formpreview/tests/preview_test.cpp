// The form file interpreter: pictures of pages built with the real escape getters, as form files
// (header and column count blocks) and as plain command streams; result codes; damaged files.
#include "formpreview/preview.h"
#include "form_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace tlx::formpreview;
using namespace streamtest;
using namespace formtest;
namespace fs = std::filesystem;

namespace {

// A one-page job whose planes (letters of the block size type) are sent as whole-page blocks.
Job OnePage(DWORD type, const std::vector<Bytes>& planes, std::uint32_t planeCount = 4) {
    // Header, block size and end of page are fixed; only the planes vary, one whole-page block
    // each, sent in the order given.
    Job job;
    // `planeCount` goes into the dev mode so six-plane pages declare six planes.
    job.Add(StreamBuilder().K(0).b(1).PageHeader(SmallPageDevMode(planeCount)).u(kPageBlock, type));
    for (const Bytes& p : planes) job.Block(p);
    job.Add(StreamBuilder().PageEnd().s(0, 2));
    return job;
}

// The channels are ints rather than bytes, so failure messages print numbers rather than
// characters.
struct Bgr {
    int b, g, r;
    bool operator==(const Bgr&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Bgr& c) { return o << c.b << "," << c.g << "," << c.r; }

Bgr Pixel(const Picture& p, unsigned x, unsigned y) {
    // `size_t{y}` widens before the multiply, so a large picture cannot overflow unsigned
    // arithmetic; `at()` throws for a pixel outside the buffer.
    const std::uint8_t* at = &p.bgr.at((std::size_t{y} * p.width + x) * 3);
    return {at[0], at[1], at[2]};
}

::testing::AssertionResult AllWhiteExcept(const Picture& p, std::initializer_list<std::pair<unsigned, unsigned>> xy) {
    // Each pixel is checked; listed positions are skipped, not tested for colour, and the first
    // non-white pixel ends the scan with its coordinates.
    for (unsigned y = 0; y < p.height; ++y)
        for (unsigned x = 0; x < p.width; ++x) {
            bool listed = false;
            for (auto [lx, ly] : xy) listed = listed || (lx == x && ly == y);
            if (!listed && !(Pixel(p, x, y) == Bgr{255, 255, 255}))
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << Pixel(p, x, y);
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(FormPreview, PaletteOfFourAndSixPlanePages) {
    const Bytes dot = PageBlock({{5, 7}}), none = PageBlock({});
    struct Case {
        const char* name;
        DWORD type;                   // 3 CMYK, 5 CMYKcm
        std::vector<bool> inks;       // C M Y K (c m)
        Bgr expected;
    } cases[] = {
        {"C", 3, {1, 0, 0, 0}, {255, 200, 0}},
        {"M", 3, {0, 1, 0, 0}, {128, 0, 255}},
        {"Y", 3, {0, 0, 1, 0}, {0, 255, 255}},
        {"C+M", 3, {1, 1, 0, 0}, {255, 0, 0}},
        {"C+Y", 3, {1, 0, 1, 0}, {0, 255, 0}},
        {"M+Y", 3, {0, 1, 1, 0}, {0, 0, 255}},
        {"C+M+Y", 3, {1, 1, 1, 0}, {0, 128, 0}},
        {"K over C+M+Y", 3, {1, 1, 1, 1}, {0, 0, 0}},
        {"six planes, no light ink, C+M", 5, {1, 1, 0, 0, 0, 0}, {255, 0, 0}},
        {"light cyan with C", 5, {1, 0, 0, 0, 1, 0}, {128, 200, 200}},
        {"light cyan with C+Y", 5, {1, 0, 1, 0, 1, 0}, {255, 200, 200}},
        {"light cyan with M+Y", 5, {0, 1, 1, 0, 1, 0}, {128, 200, 255}},
        {"light cyan with C+M+Y", 5, {1, 1, 1, 0, 1, 0}, {128, 128, 200}},
        {"light magenta with Y", 5, {0, 0, 1, 0, 0, 1}, {200, 128, 200}},
        {"both light inks with C+M", 5, {1, 1, 0, 0, 1, 1}, {255, 128, 200}},
        {"light magenta with M+Y", 5, {0, 1, 1, 0, 0, 1}, {200, 128, 255}},
        {"light ink alone is white", 5, {0, 0, 0, 0, 1, 1}, {255, 255, 255}},
        {"K over light ink", 5, {0, 0, 0, 1, 1, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> planes;
        // Each set ink gets the dot block and the rest an empty block, so the pixel's colour comes
        // from the palette's mix of the set inks alone.
        for (bool ink : c.inks) planes.push_back(ink ? dot : none);
        Job job = OnePage(c.type, planes, static_cast<std::uint32_t>(c.inks.size()));
        // Both images must give the same picture, so the form header and the column-count filler
        // that Raster adds must be skipped.
        for (const Bytes* image : {&job.plain, &job.form}) {
            PageInfo info;
            Picture picture;
            ASSERT_EQ(PreviewImage(*image, 1, &info, &picture), kPictureMade);
            // The picture width is the printable width rounded up to 64, so 471 becomes 512.
            ASSERT_EQ(picture.width, 512u); // 471 dots rounded up to 64
            ASSERT_EQ(picture.height, kPrintableLines);
            EXPECT_EQ(Pixel(picture, 7, 5), c.expected);
            EXPECT_TRUE(AllWhiteExcept(picture, {{7, 5}}));
        }
    }
}

TEST(FormPreview, EmptyBlocksBlankLinesAndCompression) {
    const Bytes dot = PageBlock({{0, 0}});
    // One band is the first 16 lines of the page, and `bandDot` is that band cut from the
    // whole-page dot block.
    const std::uint32_t band = kLineBytes * 16; // 16 lines per block
    const Bytes bandDot = Bytes(dot.begin(), dot.begin() + band);
    struct Case {
        const char* name;
        std::function<void(Job&)> raster;
        Bgr expected;
        unsigned x, y;
    } cases[] = {
        {"empty blocks 3 cover C, M and Y; the next raster data goes to K",
         [&](Job& j) { j.Add(StreamBuilder().u(kPageBlock, 3).E(3)).Block(dot); }, {0, 0, 0}, 0, 0},
        {"the plane cycle runs on across empty block commands",
         [&](Job& j) { j.Add(StreamBuilder().u(kPageBlock, 3).E(1)).Block(PageBlock({})).Add(StreamBuilder().E(1)).Block(dot); },
         {0, 0, 0}, 0, 0},
        {"blank lines move the following blocks down",
         [&](Job& j) { j.Add(StreamBuilder().u(band, 3).e(10).E(1)).Block(bandDot); }, {128, 0, 255}, 0, 10},
        {"uncompressed data", [&](Job& j) { j.Add(StreamBuilder().b(0).u(kPageBlock, 3)).Raster(dot); }, {255, 200, 0}, 0, 0},
        {"word runs: a literal run swallowing its padding",
         [&](Job& j) {
             // The compression command is written as raw bytes, so the data after it goes in
             // exactly as given rather than packed by `Block`.
             j.Add(StreamBuilder().u(kPageBlock, 3).Raw({0x1B, 0x62, 0x02, 0x00, 0x02, 0x00}))
                 .Raster(Bytes{0x00, 0x80, 0x00, 0x80, 0x80});
         },
         {255, 200, 0}, 0, 0},
        {"unit runs: a repeated 4-byte unit",
         [&](Job& j) {
             // The expected dot is at x 64 rather than 0, so the test checks where the decoded
             // unit lands and not just which bit is set.
             j.Add(StreamBuilder().u(kPageBlock, 3).Raw({0x1B, 0x62, 0x02, 0x00, 0x04, 0x00}))
                 .Raster(Bytes{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00});
         },
         {255, 200, 0}, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        // No end of job is added; each case adds only its raster commands between this header and
        // the end of page.
        job.Add(StreamBuilder().K(0).b(1).PageHeader(SmallPageDevMode()));
        c.raster(job);
        job.Add(StreamBuilder().PageEnd());
        // As in the palette test, the plain and form versions of each job must decode to the same
        // pixel.
        for (const Bytes* image : {&job.plain, &job.form}) {
            PageInfo info;
            Picture picture;
            ASSERT_EQ(PreviewImage(*image, 1, &info, &picture), kPictureMade);
            EXPECT_EQ(Pixel(picture, c.x, c.y), c.expected);
            EXPECT_TRUE(AllWhiteExcept(picture, {{c.x, c.y}}));
        }
    }
}

TEST(FormPreview, PageInformationAndPages) {
    Job job(u"Invoice");
    job.Add(StreamBuilder().K(1).b(1).p(SmallPageDevMode()).n(3).u(kPageBlock, 3));
    // Page 1: the block is the first in the plane cycle and goes to C, and E(3) covers M, Y and K,
    // so pixel 0,0 comes out cyan.
    job.Block(PageBlock({{0, 0}})).Add(StreamBuilder().E(3).PageEnd());
    // Page 2: E(3) covers C, M and Y first, so the dot block goes to K and pixel 1,1 is black.
    job.Add(StreamBuilder().PageHeader(SmallPageDevMode()).u(kPageBlock, 3).E(3)).Block(PageBlock({{1, 1}}));
    job.Add(StreamBuilder().PageEnd().s(0, 2));

    PageInfo info;
    Picture picture;
    ASSERT_EQ(PreviewImage(job.form, 1, &info, &picture), kPictureMade);
    EXPECT_EQ(info.format, 3);
    EXPECT_EQ(info.printableWidth, 512);
    EXPECT_EQ(info.printableLength, kPrintableLines);
    EXPECT_EQ(info.xResolution, 1200);
    EXPECT_EQ(info.yResolution, 1200);
    EXPECT_EQ(info.copies, 3);
    EXPECT_EQ(info.jobKind, 1);
    // The margins are checked against each other rather than as fixed numbers: the bottom margin
    // is what paper length leaves after the top margin and the printable length.
    EXPECT_EQ(info.bottomMargin, info.paperLength - info.printableLength - info.topMargin);
    EXPECT_EQ(info.rightMargin, info.paperWidth - 512 - info.leftOffset);
    EXPECT_EQ(Pixel(picture, 0, 0), (Bgr{255, 200, 0}));

    // The copy count of 3 was sent only before page 1, and page 2 reports 1.
    ASSERT_EQ(PreviewImage(job.form, 2, &info, &picture), kPictureMade);
    EXPECT_EQ(info.copies, 1);
    EXPECT_EQ(Pixel(picture, 1, 1), (Bgr{0, 0, 0}));
    EXPECT_TRUE(AllWhiteExcept(picture, {{1, 1}}));

    // `Describe` walks the whole image without drawing; for this job it gives the header name, the
    // column count and a list of two pages with their planes.
    FormSummary s = Describe(job.form);
    EXPECT_TRUE(s.formFile);
    EXPECT_EQ(s.name, u"Invoice");
    EXPECT_EQ(s.columns, 5124u);
    EXPECT_EQ(s.pages, 2u);
    EXPECT_EQ(s.jobKind, 1);
    ASSERT_EQ(s.pageList.size(), 2u);
    EXPECT_EQ(s.pageList[0].planes, "CMYK");
    EXPECT_EQ(s.pageList[0].info.copies, 3);
    // A plain stream is not reported as a form file, yet its pages are still counted.
    EXPECT_FALSE(Describe(job.plain).formFile);
    EXPECT_EQ(Describe(job.plain).pages, 2u);
}

TEST(FormPreview, PrintableWidthRoundsToTheRasterLine) {
    struct Case {
        std::uint16_t width;
        std::uint8_t format;
        std::uint16_t rounded;
    } cases[] = {{1000, 3, 1024}, {990, 3, 1024}, {990, 2, 992}, {64, 3, 64}, {65535, 3, 65472}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        StreamBuilder s;
        s.K(0).p(SmallPageDevMode());
        Bytes stream = s.data();
        // The last 44 bytes are treated as the `p` command's record: the format byte is patched at
        // +5 and the big-endian printable width at +16 and +17.
        std::size_t p = stream.size() - 44;
        stream[p + 5] = c.format;
        stream[p + 16] = static_cast<std::uint8_t>(c.width >> 8);
        stream[p + 17] = static_cast<std::uint8_t>(c.width);
        // These raw command bytes follow the patched record, and with them the call makes a
        // picture, as the assertion below requires.
        stream.insert(stream.end(), {0x1B, 0x73, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00});
        PageInfo info;
        Picture picture;
        ASSERT_EQ(PreviewImage(stream, 1, &info, &picture), kPictureMade);
        EXPECT_EQ(info.printableWidth, c.rounded);
        EXPECT_EQ(picture.width, c.rounded);
        // The buffer holds exactly width × lines × 3 bytes, so the rounded width also sets the
        // memory used.
        EXPECT_EQ(picture.bgr.size(), std::size_t{c.rounded} * kPrintableLines * 3);
    }
}

TEST(FormPreview, ResultCodes) {
    const Bytes dot = PageBlock({{0, 0}});
    Job two;
    // On both pages E(3) covers C, M and Y first, so the dot goes to K and a made picture has a
    // black pixel at 0,0.
    two.Add(StreamBuilder().K(1).b(1).PageHeader(SmallPageDevMode()).u(kPageBlock, 3).E(3)).Block(dot);
    two.Add(StreamBuilder().PageEnd().PageHeader(SmallPageDevMode()).u(kPageBlock, 3).E(3)).Block(dot);
    two.Add(StreamBuilder().PageEnd().s(0, 2));

    Job noHeader;
    // The job command `K` is left out, so the page header comes before any job header.
    noHeader.Add(StreamBuilder().b(1).PageHeader(SmallPageDevMode()).PageEnd());
    Job badKind;
    badKind.Add(StreamBuilder().K(5).b(1).PageHeader(SmallPageDevMode()).PageEnd());
    Job badCode;
    // The raw command asks for compression code 3, which the interpreter reports as unknown.
    badCode.Add(StreamBuilder().K(0).PageHeader(SmallPageDevMode()).u(kPageBlock, 3).Raw({0x1B, 0x62, 0x02, 0x00, 0x03, 0x00}));
    badCode.Block(dot).Add(StreamBuilder().PageEnd());

    const fs::path dir = fs::temp_directory_path() / ("formpreview-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "two.ofe").string();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(two.form.data()),
                                                static_cast<std::streamsize>(two.form.size()));
    struct Case {
        const char* name;
        std::function<int(PageInfo*, Picture*)> run;
        int expected;
    } cases[] = {
        {"a page of a file", [&](PageInfo* i, Picture* p) { return Preview(i, p, &file, 2); }, kPictureMade},
        {"page 3 of a two-page form", [&](PageInfo* i, Picture* p) { return Preview(i, p, &file, 3); }, kFewerPages},
        {"page 0", [&](PageInfo* i, Picture* p) { return PreviewImage(two.form, 0, i, p); }, kFewerPages},
        {"no job header", [&](PageInfo* i, Picture* p) { return PreviewImage(noHeader.form, 1, i, p); }, kNoJobHeader},
        {"job kind above 4", [&](PageInfo* i, Picture* p) { return PreviewImage(badKind.plain, 1, i, p); }, kNoJobHeader},
        {"unknown compression code", [&](PageInfo* i, Picture* p) { return PreviewImage(badCode.form, 1, i, p); },
         kUnknownCompression},
        {"empty path", [&](PageInfo* i, Picture* p) { std::string e; return Preview(i, p, &e, 1); }, kEmptyPath},
        {"no file", [&](PageInfo* i, Picture* p) { std::string e = (dir / "none.ofe").string(); return Preview(i, p, &e, 1); },
         kNoFile},
        {"a directory", [&](PageInfo* i, Picture* p) { std::string d = dir.string(); return Preview(i, p, &d, 1); },
         kCannotOpen},
        {"no path", [&](PageInfo* i, Picture* p) { return Preview(i, p, nullptr, 1); }, kNoRecord},
        {"no page information", [&](PageInfo*, Picture* p) { return Preview(nullptr, p, &file, 1); }, kNoRecord},
        {"no picture record", [&](PageInfo* i, Picture*) { return PreviewImage(two.form, 1, i, nullptr); }, kNoRecord},
        {"a picture above the memory limit",
         [&](PageInfo* i, Picture* p) { return PreviewImage(two.form, 1, i, p, Limits{1000}); }, kNoPicture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageInfo info;
        Picture picture;
        // The buffer is filled beforehand so the test shows that a failed call empties `bgr`
        // rather than leaving old data.
        picture.bgr.assign(3, 7); // left over from an earlier preview
        int result = c.run(&info, &picture);
        EXPECT_EQ(result, c.expected);
        if (result == kPictureMade) {
            EXPECT_EQ(Pixel(picture, 0, 0), (Bgr{0, 0, 0}));
        } else if (std::string(c.name) != "no picture record") {
            EXPECT_TRUE(picture.bgr.empty()); // no picture on failure
        }
    }
    fs::remove_all(dir);
}

// Damaged files end cleanly: every cut of a form file, and raster lengths, counts and block sizes
// that claim more than the file or the page holds. The images are exact-size buffers, so a read
// past the end shows under the address sanitizer.
TEST(FormPreview, DamagedFormsFailCleanly) {
    const Bytes dot = PageBlock({{0, 0}});
    Job job;
    job.Add(StreamBuilder().K(1).b(1).PageHeader(SmallPageDevMode()).u(kPageBlock, 3).E(3)).Block(dot);
    job.Add(StreamBuilder().PageEnd().s(0, 2));
    // Cutting the image at or after this point keeps the end of page whole; only those cuts may
    // make a picture.
    const std::size_t pageEnd = job.form.size() - 8; // the end of page is complete from here on

    // Every prefix from empty up to one byte short of the full image is tried, and each must give
    // a result code without reading past its end.
    for (std::size_t cut = 0; cut < job.form.size(); ++cut) {
        Bytes image(job.form.begin(), job.form.begin() + static_cast<std::ptrdiff_t>(cut));
        PageInfo info;
        Picture picture;
        int result = PreviewImage(image, 1, &info, &picture);
        ASSERT_EQ(result == kPictureMade, cut >= pageEnd) << "cut at " << cut;
    }

    // Patches at the offsets of the first raster data command in the form image.
    const std::size_t raster = 76 + StreamBuilder().K(1).b(1).PageHeader(SmallPageDevMode()).u(kPageBlock, 3).E(3).size();
    ASSERT_EQ(job.form[raster + 1], 'f');
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int expected;
    } cases[] = {
        {"raster length past the end", [&](Bytes& b) { b[raster + 2] = 0xFF; b[raster + 3] = 0xFF; }, kFewerPages},
        {"a byte other than ESC where a command starts", [&](Bytes& b) { b[raster] = 0x1C; }, kFewerPages},
        {"an unknown command letter", [&](Bytes& b) { b[raster + 1] = 'Q'; }, kFewerPages},
        {"a huge empty block count stays inside the page",
         [&](Bytes& b) { b[raster - 4] = 0xFF; b[raster - 3] = 0xFF; }, kPictureMade},
        {"a huge block size stays inside the page",
         [&](Bytes& b) { b[raster - 8 - 4] = 0xFF; b[raster - 8 - 3] = 0xFF; }, kPictureMade},
        {"a header without its signature reads as a plain stream", [&](Bytes& b) { b[0] = 0; }, kFewerPages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = job.form;
        c.damage(image);
        PageInfo info;
        Picture picture;
        EXPECT_EQ(PreviewImage(image, 1, &info, &picture), c.expected);
        if (c.expected == kPictureMade) {
            // Even when the block size or empty count is patched to a huge value, the picture
            // stays exactly one small page.
            EXPECT_EQ(picture.bgr.size(), std::size_t{512} * kPrintableLines * 3);
        }
    }
}

TEST(FormPreview, KnockOutPlaneOfABehindJobTakesItsTurn) {
    // Two bands of 16 lines; the job of kind 4 sends C, M, Y, K and the knock-out plane per band.
    const std::uint32_t band = kLineBytes * 16;
    // `full` sets every dot of a band and `empty` none, so whichever plane receives `full` colours
    // the whole band.
    const Bytes full(band, 0xFF), empty(band, 0);
    Bytes cyan(band, 0);
    cyan[0] = 0x80;
    struct Case {
        std::uint8_t kind;
        Bgr secondBand; // the first dot of the second band
    } cases[] = {{4, {255, 200, 0}}, {0, {255, 0, 0}}}; // kind 0: the full block is cyan, the dot magenta
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Job job;
        // Kind 4 declares block type 4 and the other kind uses 3; in both, E(3) covers C, M and Y
        // of the first band.
        job.Add(StreamBuilder().K(c.kind).b(1).PageHeader(SmallPageDevMode()).u(band, c.kind == 4 ? 4 : 3).E(3));
        // Both kinds send an empty block to K; for kind 4 `full` then fills the knock-out plane,
        // and for kind 0 it is C of the second band.
        job.Block(empty).Block(full); // K empty, knock-out full (or C of the next band for kind 0)
        // For kind 4 the cyan block is C of band 2, which gives a lone cyan dot at 0,16. For kind
        // 0 it is M over a full cyan band, which gives a blue dot there.
        job.Block(cyan).Add(StreamBuilder().E(3).PageEnd());
        PageInfo info;
        Picture picture;
        ASSERT_EQ(PreviewImage(job.form, 1, &info, &picture), kPictureMade);
        EXPECT_EQ(info.jobKind, c.kind);
        EXPECT_EQ(Pixel(picture, 0, 16), c.secondBand);
        // For kind 0 the whole second band is cyan, so only kind 4 can be checked for an otherwise
        // white page.
        if (c.kind == 4) {
            EXPECT_TRUE(AllWhiteExcept(picture, {{0, 16}}));
        }
    }
}
