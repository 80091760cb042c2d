// Command transforms driven through the exports with synthetic bands; the stream that reaches the
// port is decoded again and compared with the planes the colour library makes of the picture.
#include "job_harness.h"
#include "transform.h"

#include <gmock/gmock.h>

#include <optional>
#include <variant>

namespace tlxtest {
namespace {

using tlx::devmode::kColourSpare568;
using tlx::devmode::kHalftoneMode;
using tlx::devmode::kMonochrome;
using tlx::devmode::kPlaneCount;
namespace st = tlx::stream;

// Skip counts (e and E) and block sizes (u) in stream order, as "e4 E3 u1152".
std::string Counts(const Decoded& d) {
    std::string s;
    for (const auto& c : d.parsed.commands) {
        if (auto* e = std::get_if<st::BlankLines>(&c.params)) s += " e" + std::to_string(e->count);
        if (auto* e = std::get_if<st::EmptyBlocks>(&c.params)) s += " E" + std::to_string(e->count);
        if (auto* u = std::get_if<st::BlockSize>(&c.params)) s += " u" + std::to_string(u->blockSize);
    }
    return s.empty() ? s : s.substr(1);
}

const st::sub::Table* PeakTable(const st::Page& page) { return page.peaks ? &*page.peaks : nullptr; }

// A picture with something for every rule: a white first band, a grey gradient, a colour patch,
// and one-line black strokes on the last line of a band, the first line of the next, and the
// last line of the page.
Picture Mixed(std::uint32_t bandLines, std::uint32_t pageLines, std::uint32_t width) {
    return [=](std::uint32_t y, std::uint32_t x) -> Rgb {
        if (y < bandLines) return kWhite;
        if (y == 2 * bandLines - 1 || y == 2 * bandLines || y == pageLines - 1) return kBlack;
        if (x < width / 3) {
            const auto v = static_cast<std::uint8_t>(255 * x / (width / 3));
            return {v, v, v};
        }
        if (x < 2 * width / 3 && y % 7 < 4) return {220, 40, 60};
        if (x == width - 1) return kBlack; // the last pixel of every line
        return kWhite;
    };
}

struct PlaneCase {
    const char* name;
    bool portrait;
    std::uint32_t planes;
    bool oneBit;
    bool diffusion; // error diffusion and quantised matching (then every band is converted)
    std::uint32_t printableWidth = 300; // tenths of a millimetre
    std::uint32_t bandLines = 40;
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

class DecodedPlanes : public JobTest, public ::testing::WithParamInterface<PlaneCase> {};

// Decoding the stream gives back exactly the planes the colour library produced (or the 1-bit
// surface), band after band, with a short last band.
TEST_P(DecodedPlanes, EqualWhatTheColourLibraryMade) {
    const PlaneCase& c = GetParam();
    SetDevMode(kPlaneCount, c.planes);
    SetDevMode(kMonochrome, c.oneBit ? 1 : 0);
    SetPaper(tlx::paper::kPrintableWidth, c.printableWidth);
    if (!c.diffusion) {
        SetDevMode(kHalftoneMode, 1);  // ordered dither: each line stands on its own
        SetDevMode(kColourSpare568, 0); // interpolated matching
    } else {
        SetNumber(u"APGD_BRASTERSKIPFLAG", 0);
    }
    const Geometry g{c.portrait, 150, c.bandLines}; // 40 lines: bands of 40, 40, 40 and 30 lines
    const Picture picture = Mixed(g.bandLines, g.pageLines, LineWidth());
    JobRun run = RunJob(g, picture);
    ASSERT_TRUE(run.AllSucceeded());
    Decoded d = Decode(run.stream);
    ASSERT_FALSE(d.parsed.error) << d.parsed.error->message;
    ASSERT_TRUE(d.problems.empty()) << d.problems[0].message;
    ASSERT_EQ(d.pages.size(), 1u);
    const st::Page& page = d.pages[0];
    ASSERT_EQ(page.lineBytes, LineBytes());
    ASSERT_EQ(page.lines, g.pageLines);
    const std::vector<Bytes> expected = ColourPlanes(picture, g.pageLines);
    const std::string letters = Planes() == 1 ? "K" : "CMYK";
    ASSERT_EQ(page.PlaneLetters(), letters);
    for (std::size_t p = 0; p < letters.size(); ++p) {
        const st::Plane* plane = page.Find(letters[p]);
        ASSERT_NE(plane, nullptr);
        EXPECT_TRUE(plane->bits == expected[p]) << "plane " << letters[p];
    }
    // Something was printed in each case (a blank page would compare equal too).
    EXPECT_GT(page.Find('K')->Dots(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, DecodedPlanes,
    ::testing::Values(PlaneCase{"portrait_cmyk", true, 4, false, false},
                      PlaneCase{"landscape_cmyk", false, 4, false, false},
                      PlaneCase{"portrait_black", true, 1, false, false},
                      PlaneCase{"portrait_diffusion", true, 4, false, true},
                      PlaneCase{"landscape_diffusion", false, 4, false, true},
                      PlaneCase{"portrait_1bit", true, 1, true, false},
                      PlaneCase{"landscape_1bit", false, 1, true, false},
                      PlaneCase{"portrait_1bit_cmyk_job", true, 4, true, false},
                      // 661 dots in 88-byte lines, blocks of 41 lines (3608 bytes).
                      PlaneCase{"odd_block_size", true, 4, false, false, 280, 41},
                      PlaneCase{"odd_block_size_landscape_1bit", false, 1, true, false, 280, 41}),
    [](const auto& info) { return std::string(info.param.name); });

struct FramingCase {
    const char* name;
    DWORD rasterSkip, blockSkip, planes;
    const char* letters; // one page
    const char* counts;  // e, E and u of one page, block sizes in bytes of 48-byte lines
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public JobTest, public ::testing::WithParamInterface<FramingCase> {};

// One black line in the middle band of a 10-line page of 4-line bands (1-bit surface): the skip
// and flush rules decide every command of the page.
TEST_P(Framing, FollowsTheSkipAndFlushRules) {
    const FramingCase& c = GetParam();
    SetNumber(u"APGD_BRASTERSKIPFLAG", c.rasterSkip);
    SetNumber(u"APGD_BBLOCKSKIPFLAG", c.blockSkip);
    SetDevMode(kPlaneCount, c.planes);
    SetDevMode(kMonochrome, 1);
    ASSERT_EQ(LineBytes(), 96u);
    const Geometry g{true, 10, 4};
    JobRun run = RunJob(g, [](std::uint32_t y, std::uint32_t x) { return y == 5 && x > 40 ? kBlack : kWhite; }, 2);
    ASSERT_TRUE(run.AllSucceeded());
    Decoded d = Decode(run.stream);
    ASSERT_FALSE(d.parsed.error);
    EXPECT_EQ(d.Letters(), std::string("Kb") + c.letters + c.letters + "s");
    EXPECT_EQ(Counts(d), std::string(c.counts) + " " + c.counts);
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[1].Find('K')->Dots(), LineWidth() - 41);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Framing,
    ::testing::Values(
        // The white first band sends only the block size; its lines are announced before the
        // next band that prints; the white last band adds its lines and closes the page.
        FramingCase{"skips_one_plane", 1, 1, 1, "pnuefuems", "u384 e4 u192 e2"},
        // The empty C, M and Y blocks of the printing band go out as one E 3 before K.
        FramingCase{"skips_four_planes", 1, 1, 4, "pnueEfuems", "u384 e4 E3 u192 e2"},
        // Block skip off: every block of a band that prints is sent.
        FramingCase{"block_skip_off", 1, 0, 4, "pnueffffuems", "u384 e4 u192 e2"},
        // Raster skip off: white bands are converted and their blocks counted as empty; the
        // last plane of the last band flushes them.
        FramingCase{"raster_skip_off", 0, 1, 4, "pnuEfuEms", "u384 E7 u192 E4"},
        // Neither: every block of every band.
        FramingCase{"no_skips", 0, 0, 1, "pnuffufms", "u384 u192"}),
    [](const auto& info) { return std::string(info.param.name); });

// Top and bottom margins above 1.5 mm are fed as blank lines; 1.5 mm and less are not.
TEST_F(JobTest, TopAndBottomFeeds) {
    SetDevMode16(tlx::devmode::kPrintQuality, 1200);
    SetDevMode16(tlx::devmode::kYResolution, 1200);
    SetDevMode(kMonochrome, 1);
    SetDevMode(kPlaneCount, 1);
    struct Row {
        std::uint32_t top, bottom;
        std::string counts;
    };
    const std::uint32_t block = LineBytes() * 8;
    const std::vector<Row> rows = {
        {15, 15, "u" + std::to_string(block)},
        {16, 15, "u" + std::to_string(3 * LineBytes()) + " e3 u" + std::to_string(block)},
        {100, 20,
         "u" + std::to_string(400 * LineBytes()) + " e400 u" + std::to_string(block) + " u" +
             std::to_string(23 * LineBytes()) + " e23"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.top);
        SetPaper(tlx::paper::kTopMargin, r.top);
        SetPaper(tlx::paper::kBottomMargin, r.bottom);
        JobRun run = RunJob({true, 8, 8}, [](std::uint32_t, std::uint32_t x) { return x < 8 ? kBlack : kWhite; });
        ASSERT_TRUE(run.AllSucceeded());
        Decoded d = Decode(run.stream);
        EXPECT_EQ(Counts(d), r.counts);
    }
}

// Peaks: the dots of one head column per page, the highest column of each block; a one-plane
// job fills the K row only. With block width 128 the first block covers columns 0 to 126.
TEST_F(JobTest, PeakTableOfAOnePlaneJob) {
    SetDevMode16(tlx::devmode::kPrintQuality, 1200);
    SetDevMode16(tlx::devmode::kYResolution, 1200);
    SetDevMode(kMonochrome, 1);
    SetDevMode(kPlaneCount, 1);
    // Left margin 2.2 mm: the line starts at head column dots(22) - dots(20) = 104 - 94 = 10.
    struct Row {
        std::uint32_t x;     // pixel of a vertical stroke 30 lines long
        std::uint32_t rotate; // rotate180
        std::uint32_t block;  // block that carries the stroke's 30 dots
    };
    for (const Row& r : {Row{116, 0, 0}, Row{117, 0, 1}, Row{0, 0, 0}, Row{116, 1, 11}, Row{117, 1, 10}}) {
        SCOPED_TRACE(r.x);
        SetDevMode(tlx::devmode::kRotate180, r.rotate);
        // A stroke at x for 30 lines, and one at x + 600 for 20 lines.
        JobRun run = RunJob({true, 64, 16}, [&](std::uint32_t y, std::uint32_t x) {
            return (x == r.x && y < 30) || (x == r.x + 600 && y < 20) ? kBlack : kWhite;
        });
        ASSERT_TRUE(run.AllSucceeded());
        Decoded d = Decode(run.stream);
        ASSERT_EQ(d.pages.size(), 1u);
        const st::sub::Table* peaks = PeakTable(d.pages[0]);
        ASSERT_NE(peaks, nullptr);
        ASSERT_EQ(peaks->blocks, 40u);
        ASSERT_EQ(peaks->values.size(), 240u);
        std::vector<std::uint32_t> k(peaks->values.begin() + 120, peaks->values.begin() + 160);
        std::vector<std::uint32_t> expected(40, 0);
        expected[r.block] = 30;
        const std::uint32_t far = (r.x + 600 + 10 + 1) / 128; // position counter: block of column c is (c + 1) / 128
        expected[r.rotate ? 11 - far : far] = 20;
        EXPECT_EQ(k, expected);
        for (std::size_t i = 0; i < 240; ++i) {
            const bool kRow = i >= 120 && i < 160;
            EXPECT_TRUE(kRow || peaks->values[i] == 0) << i;
        }
    }
}

// A raster line that reaches past the print head (wide paper, large left margin) counts only the
// columns on the head; nothing is written past the counters.
TEST_F(JobTest, LinePastTheHead) {
    SetDevMode16(tlx::devmode::kPrintQuality, 1200);
    SetDevMode16(tlx::devmode::kYResolution, 1200);
    SetDevMode(kMonochrome, 1);
    SetDevMode(kPlaneCount, 1);
    SetPaper(tlx::paper::kPrintableWidth, 1100); // 5196 dots
    SetPaper(tlx::paper::kLeftMargin, 100);      // starts at column 472 - 94 = 378
    ASSERT_GT(LineWidth() + 378, 5124u);
    JobRun run = RunJob({true, 20, 20}, [](std::uint32_t, std::uint32_t) { return kBlack; });
    ASSERT_TRUE(run.AllSucceeded());
    Decoded d = Decode(run.stream);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].Find('K')->Dots(), 20u * LineWidth());
    const st::sub::Table* peaks = PeakTable(d.pages[0]);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(peaks->values[120 + 1], 0u);  // columns 127..254
    EXPECT_EQ(peaks->values[120 + 2], 20u); // columns 255..382: the line starts at 378
    EXPECT_EQ(peaks->values[120 + 39], 20u); // the last block, to column 5123
}

// A plane block whose compressed data pass 65535 bytes goes out with the long raster command.
TEST_F(JobTest, LongRasterDataCommand) {
    SetDevMode(kMonochrome, 1);
    SetDevMode(kPlaneCount, 1);
    SetPaper(tlx::paper::kPrintableWidth, 217); // 512 dots, 64-byte lines without padding
    ASSERT_EQ(LineBytes(), 64u);
    // Raster byte k of the block is k mod 256: no two equal neighbours, 129 bytes out per 128 in.
    const Picture ramp = [](std::uint32_t y, std::uint32_t x) {
        const std::uint32_t byte = (y * 64 + x / 8) & 0xFF;
        return (byte >> (7 - x % 8)) & 1 ? kBlack : kWhite;
    };
    for (std::uint32_t lines : {1016u, 1017u}) {
        SCOPED_TRACE(lines);
        JobRun run = RunJob({true, lines, lines}, ramp);
        ASSERT_TRUE(run.AllSucceeded());
        Decoded d = Decode(run.stream);
        ASSERT_FALSE(d.parsed.error);
        std::optional<st::RasterData> raster;
        for (const auto& c : d.parsed.commands)
            if (auto* r = std::get_if<st::RasterData>(&c.params)) raster = *r;
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->longForm, lines == 1017);
        EXPECT_EQ(raster->length, lines == 1016 ? 65532u : 65600u);
        EXPECT_TRUE(d.pages.at(0).Find('K')->bits == ColourPlanes(ramp, lines)[0]);
    }
}

// The spooler may take fewer bytes than offered: the write goes on from where it stopped. A
// spooler that takes nothing at all fails the step instead of holding the job for ever.
TEST_F(JobTest, PartialAndEmptyWrites) {
    SetDevMode(kMonochrome, 1);
    const Geometry g{true, 60, 16};
    const Picture stripes = [](std::uint32_t y, std::uint32_t x) { return (x + y) % 5 == 0 ? kBlack : kWhite; };
    JobRun whole = RunJob(g, stripes);
    ASSERT_TRUE(whole.AllSucceeded());
    ASSERT_GT(whole.stream.size(), 3000u);

    tlx::spooler::LimitWritesForTesting(1000);
    JobRun partial = RunJob(g, stripes);
    tlx::spooler::LimitWritesForTesting(std::nullopt);
    EXPECT_TRUE(partial.AllSucceeded());
    EXPECT_TRUE(partial.stream == whole.stream);

    tlx::spooler::LimitWritesForTesting(0);
    JobRun none = RunJob(g, stripes);
    tlx::spooler::LimitWritesForTesting(std::nullopt);
    EXPECT_TRUE(none.open);
    EXPECT_FALSE(none.startDoc);
}

// Printer data can hold anything: none of these values may break a job.
TEST_F(JobTest, DamagedPrinterData) {
    struct Row {
        const char* what;
        std::function<void()> set;
        std::uint32_t peakBlocks; // entries of the page's peak table
        std::uint32_t rotate = 0;
    };
    Bytes media(180, 0);
    tlx::StoreLE32(media.data(), 262); // one user media, its duty percentages out of range
    for (int k = 0; k < 8; ++k) tlx::StoreLE32(media.data() + 136 + 4 * k, 0xFFFFFFF0u);
    const std::vector<Row> rows = {
        {"no peak blocks", [&] { SetNumber(u"APGD_DWPEAKDOTCNTBLOCKNUM", 0); }, 40},
        {"ten peak blocks, page turned", [&] { SetNumber(u"APGD_DWPEAKDOTCNTBLOCKNUM", 10); }, 10, 1},
        {"one peak block, page turned", [&] { SetNumber(u"APGD_DWPEAKDOTCNTBLOCKNUM", 1); }, 1, 1},
        {"more peak blocks than a command holds",
         [&] { SetNumber(u"APGD_DWPEAKDOTCNTBLOCKNUM", 1000000); }, 40},
        {"peak block count of two bytes", [&] { SetBinary(u"APGD_DWPEAKDOTCNTBLOCKNUM", {5, 0}); }, 40},
        {"duty parameter of 5 bytes", [&] { SetBinary(u"APGD_MCC4DUTYPARAM", {100, 100, 100, 100, 90}); }, 40},
        {"duty parameter of 7 bytes",
         [&] { SetBinary(u"APGD_MCC4DUTYPARAM", {100, 100, 100, 100, 90, 90, 90}); }, 40},
        {"duty parameter of 1 byte", [&] { SetBinary(u"APGD_MCC4DUTYPARAM", {7}); }, 40},
        {"media count beyond the list",
         [&] {
             SetBinary(u"APUI_MEDIADATA", media);
             SetNumber(u"APUI_MEDIADATACOUNT", 50);
             SetDevMode(tlx::devmode::kMediaId, 262);
             SetNumber(u"APGD_DWMCC4DEVFLAG", 0);
         },
         40},
        {"receipt colours of 13 bytes",
         [&] { SetBinary(u"APGD_RECEIPTCOL", Bytes(13, 0x11)); }, 40},
        {"head shading in use, one byte of data",
         [&] { SetDevMode(tlx::devmode::kColourFlags, 4); }, 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (&r != &rows.front()) { // a fresh printer and device mode for each row
            TearDown();
            SetUp();
        }
        SetDevMode(kHalftoneMode, 1);
        r.set();
        SetDevMode(tlx::devmode::kRotate180, r.rotate);
        JobRun run = RunJob({true, 40, 16}, Mixed(16, 40, LineWidth()));
        EXPECT_TRUE(run.AllSucceeded());
        Decoded d = Decode(run.stream);
        EXPECT_FALSE(d.parsed.error);
        ASSERT_EQ(d.pages.size(), 1u);
        ASSERT_NE(PeakTable(d.pages[0]), nullptr);
        EXPECT_EQ(PeakTable(d.pages[0])->blocks, r.peakBlocks);
    }
}

// A band height of 0 (a damaged APGD_DWBANDHEIGHT reaches the device instance): the band has
// no lines to take, and nothing is read or written outside its buffers.
TEST_F(JobTest, BandHeightZero) {
    JobRun zero = RunJob({true, 30, 0}, [](std::uint32_t, std::uint32_t) { return kBlack; });
    EXPECT_TRUE(zero.AllSucceeded());
    Decoded d = Decode(zero.stream);
    EXPECT_FALSE(d.parsed.error);
}

// Colour simulation on a job without system colour management still prints.
TEST_F(JobTest, ColourSimulationWithoutSystemMatching) {
    for (std::uint32_t target : {5u, 9u}) {
        SetDevMode(tlx::devmode::kSimulationTarget, target);
        SetDevMode(tlx::devmode::kIcmOn, 0);
        JobRun run = RunJob({true, 20, 20}, Mixed(4, 20, LineWidth()));
        EXPECT_TRUE(run.AllSucceeded()) << target;
    }
}

// The job header goes out once per device instance: not when the document was already started.
TEST_F(JobTest, JobHeaderOnlyForANewDocument) {
    Instance in = MakeInstance({true, 8, 8});
    in.di->state = DEVSTATE_DOCUMENT_STARTED;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);
    HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(ExecCommandTransform(t, CT_START_DOC, nullptr));
    EXPECT_TRUE(ExecCommandTransform(t, CT_END_DOC, nullptr));
    EXPECT_TRUE(CloseCommandTransform(t));
    EndDocPrinter(printer);
    std::ifstream f(dir_ / "out.prn", std::ios::binary);
    Bytes stream(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(Decode(stream).Letters(), "s");
}

// Without the colour library in the driver directory no document can start.
TEST_F(JobTest, ColourLibraryMissing) {
    tlx::spooler::PrinterRecord record;
    record.name = u"Elsewhere";
    record.driverDirectory = dir_.string(); // holds no VKR57CC.dll
    record.port = u"file:" + tlx::platform::ToUtf16((dir_ / "elsewhere.prn").string());
    ASSERT_TRUE(tlx::spooler::AddPrinter(record));
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Elsewhere", &other, nullptr));
    Instance in = MakeInstance({true, 8, 8});
    in.di->printer = other;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(other, 1, &doc), 0u);
    HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), other);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(ExecCommandTransform(t, CT_START_DOC, nullptr));
    EXPECT_EQ(in.di->colourModule, nullptr);
    EXPECT_TRUE(CloseCommandTransform(t));
    AbortPrinter(other);
    ClosePrinter(other);
}

// What a transform is opened on decides what it does.
TEST_F(JobTest, OpenExecAndClose) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);

    // A device mode: the job steps do nothing, a band fails, undefined kinds fail.
    HCOMMANDTRANSFORM t = OpenCommandTransform(devMode_.data(), printer);
    ASSERT_NE(t, nullptr);
    for (DWORD kind : {1u, 2u, 4u}) EXPECT_TRUE(ExecCommandTransform(t, kind, nullptr)) << kind;
    for (DWORD kind : {0u, 3u, 5u, 9u, 18u, 25u, 30u, 43u, 61u}) EXPECT_FALSE(ExecCommandTransform(t, kind, nullptr)) << kind;
    EXPECT_FALSE(CloseCommandTransformPDEV(t, nullptr)); // stays open
    EXPECT_TRUE(ExecCommandTransform(t, 1, nullptr));
    EXPECT_TRUE(CloseCommandTransform(t));

    // A device instance that is also marked as a device mode is a device mode.
    Instance in = MakeInstance({true, 8, 8});
    Bytes both(sizeof(DEVINSTANCE) + 64, 0);
    std::memcpy(both.data(), in.di.get(), sizeof(DEVINSTANCE));
    std::memcpy(both.data() + 220, u"VKR57", 12);
    t = OpenCommandTransform(both.data(), printer);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(ExecCommandTransform(t, CT_BAND, nullptr));
    EXPECT_TRUE(CloseCommandTransform(t));

    // Neither, or no printer.
    Bytes foreign(2048, 0x41);
    EXPECT_EQ(OpenCommandTransform(foreign.data(), printer), nullptr);
    EXPECT_EQ(OpenCommandTransform(devMode_.data(), nullptr), nullptr);
    EXPECT_EQ(OpenCommandTransform(nullptr, printer), nullptr);

    // Closing through a moved device instance.
    t = OpenCommandTransform(in.di.get(), printer);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(ExecCommandTransform(t, CT_START_DOC, nullptr));
    auto moved = std::make_unique<DEVINSTANCE>(*in.di);
    in.di->colourModule = nullptr; // only the moved copy holds the library now
    EXPECT_TRUE(CloseCommandTransformPDEV(t, moved.get()));
    EXPECT_EQ(moved->colourModule, nullptr);
    EndDocPrinter(printer);
    std::ifstream f(dir_ / "out.prn", std::ios::binary);
    Bytes stream(std::istreambuf_iterator<char>(f), {});
    EXPECT_EQ(Decode(stream).Letters(), "Kb"); // the device-mode transform sent nothing
}

// The deliverable exports the four entry points by name.
TEST(Exports, VKR57GDHasItsEntryPoints) {
    HMODULE gd = LoadLibraryW(tlx::platform::ToUtf16(TestDriverDir() + "/VKR57GD.dll").c_str());
    ASSERT_NE(gd, nullptr);
    for (const char* name : {"OpenCommandTransform", "ExecCommandTransform", "CloseCommandTransform",
                             "CloseCommandTransformPDEV"})
        EXPECT_NE(GetProcAddress(gd, name), nullptr) << name;
    FreeLibrary(gd);
}

// A colour close that fails leaves the transform open; closing it again finishes the job: the
// colour context is closed and everything goes (before, the second close reported success at
// once and the transform and the context were never freed).
TEST_F(JobTest, CloseAgainAfterAFailedColourClose) {
    static PFN_MCC4Close realClose = nullptr;
    static int closeCalls = 0;
    closeCalls = 0;
    Instance in = MakeInstance({true, 8, 8});
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);
    HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(ExecCommandTransform(t, CT_START_DOC, nullptr));
    ASSERT_NE(t->colourContext, nullptr);
    realClose = in.di->mcc4Close;
    in.di->mcc4Close = [](HMCC4 context) -> BOOL { return ++closeCalls == 1 ? FALSE : realClose(context); };
    EXPECT_FALSE(CloseCommandTransform(t));
    EXPECT_EQ(closeCalls, 1);
    EXPECT_TRUE(CloseCommandTransform(t));
    EXPECT_EQ(closeCalls, 2);
    EXPECT_EQ(in.di->colourModule, nullptr); // the library went with the context
    AbortPrinter(printer);
}

// Head shading: the registration offsets are measured from 2.2 mm for the roll-label kinds. A user
// paper of such a kind may have a narrower left margin (the custom-paper limits allow 2.0 mm):
// its offsets lie that far to the left, never the wrapped 1.5 million dots of an unsigned
// difference.
TEST_F(JobTest, RegistrationOffsetsOfNarrowLeftMargins) {
    const Bytes position{5, 0xFE, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0}; // 5, -2, 0, 10
    SetBinary(u"APUI_REGPOSITION", position);
    SetBinary(u"APGD_HSDATA", Bytes(64, 1));
    SetDevMode(tlx::devmode::kColourFlags, 4);
    struct Case {
        std::uint32_t kind;
        std::uint32_t left;
        std::uint16_t resolution;
        LONG margin; // dots from the kind's base
    } cases[] = {
        {128, 20, 600, -4},   // 0.2 mm to the left: 8 thousandths of an inch
        {130, 0, 1200, -104}, // 2.2 mm to the left: 87 thousandths
        {132, 22, 600, 0},
        {129, 30, 600, 19},
        {0, 20, 600, 47},     // other kinds measure from the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", left margin " + std::to_string(c.left));
        SetPaper(tlx::paper::kKind, c.kind);
        SetPaper(tlx::paper::kLeftMargin, c.left);
        SetDevMode16(tlx::devmode::kPrintQuality, c.resolution);
        Instance in = MakeInstance({true, 8, 8});
        DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
        ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);
        HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(ExecCommandTransform(t, CT_START_DOC, nullptr));
        ASSERT_NE(t->colour.headShading, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t->colour.registration[i], static_cast<std::int8_t>(position[i]) + c.margin + 30) << i;
        EXPECT_TRUE(CloseCommandTransform(t));
        AbortPrinter(printer);
    }
}

} // namespace
} // namespace tlxtest
