// The page model: planes built from raster blocks, empty blocks and blank lines; pages of a job;
// stored forms and the jobs printed with them; what the model refuses.
#include "stream/page.h"
#include "stream/parser.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace tlx::stream;
using namespace streamtest;

namespace {

// Everything one decode yields: the finished pages and the problems the interpreter recorded.
struct Decoded {
    std::vector<Page> pages;
    std::vector<Problem> problems;
};

// Frames the bytes with the installed templates, feeds every command to the interpreter in order
// together with the whole stream, and calls Finish before taking the pages. The interpreter is a
// value parameter, so each call works on its own object.
Decoded Decode(const Bytes& data, Interpreter interpreter = Interpreter()) {
    ParsedStream parsed = Parse(data, InstalledTemplates());
    // Google Test evaluates the streamed message only when the expectation fails, so error is
    // dereferenced only when it holds a value.
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    for (const Command& c : parsed.commands) interpreter.Apply(c, data);
    interpreter.Finish();
    return {interpreter.TakePages(), interpreter.Problems()};
}

// A raster line filled with a marker byte; lines read back as their marker letter, '.' when white.
const std::map<char, std::uint8_t> kMarkers = {{'a', 0x11}, {'b', 0x22}, {'c', 0x44}, {'d', 0x88},
                                               {'e', 0x01}, {'n', 0xF0}};
// A whole line of one marker byte. The bytes differ from marker to marker, so Lines can tell them
// apart.
Bytes Line(char marker) { return Bytes(kLineBytes, kMarkers.at(marker)); }

// Reads a plane back one whole line at a time. A line of all zeros gives '.', a line filled with a
// marker's byte gives that letter, and anything else gives '?'. A trailing partial line is
// skipped, and a null plane gives "(none)".
std::string Lines(const Plane* plane) {
    if (!plane) return "(none)";
    std::string s;
    for (std::size_t at = 0; at + kLineBytes <= plane->bits.size(); at += kLineBytes) {
        Bytes line(plane->bits.begin() + static_cast<std::ptrdiff_t>(at),
                   plane->bits.begin() + static_cast<std::ptrdiff_t>(at + kLineBytes));
        char c = '?';
        if (std::all_of(line.begin(), line.end(), [](auto b) { return b == 0; })) c = '.';
        for (const auto& [marker, byte] : kMarkers)
            if (line == Bytes(kLineBytes, byte)) c = marker;
        s += c;
    }
    return s;
}

// Deterministic sparse dots inside the printable width (471 dots of the small page).
Bytes Dots(std::uint32_t seed, std::uint32_t lines, int density) {
    // Each dot takes one linear congruential step and is set when the top 8 bits fall below
    // density. Density 0 sets none and 255 sets nearly all, while bytes past dot 471 stay zero.
    Bytes bits(std::size_t{lines} * kLineBytes, 0);
    std::uint32_t x = seed;
    for (std::uint32_t y = 0; y < lines; ++y)
        for (std::uint32_t dot = 0; dot < 471; ++dot) {
            x = x * 1664525u + 1013904223u;
            // Dot d lands in byte d / 8 at mask 0x80 >> (d % 8); dot 10 sets 0x20 in byte 1.
            if (static_cast<int>(x >> 24) < density) bits[y * kLineBytes + dot / 8] |= static_cast<std::uint8_t>(0x80 >> (dot % 8));
        }
    return bits;
}

// True when the n bytes starting at from are all zero; that range must lie within b.
bool AllWhite(const Bytes& b, std::size_t from, std::size_t n) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n),
                       [](auto v) { return v == 0; });
}

// Sends planes band by band the way the driver does: a block size command for the first and the
// last band, blank bands as pending blank lines, empty blocks as pending empty blocks, each flushed
// before the next block that is sent.
void SendBands(StreamBuilder& s, const std::vector<Bytes>& planes, DWORD type, std::uint32_t lines,
               std::uint32_t bandLines) {
    // Rounds up: 46 lines in bands of 16 give 3 bands of 16, 16 and 14 lines.
    std::uint32_t bands = (lines + bandLines - 1) / bandLines;
    unsigned pendingEmpty = 0, pendingBlank = 0;
    for (std::uint32_t band = 0; band < bands; ++band) {
        std::uint32_t first = band * bandLines, n = std::min(bandLines, lines - first);
        std::size_t from = std::size_t{first} * kLineBytes, bytes = std::size_t{n} * kLineBytes;
        bool last = band + 1 == bands;
        // A block size is sent for the first band and again for the last, whose line count may be
        // smaller. Pending empty blocks go out before it, under the earlier size.
        if (band == 0 || last) {
            if (pendingEmpty) s.E(static_cast<WORD>(std::exchange(pendingEmpty, 0)));
            s.u(static_cast<DWORD>(bytes), type);
        }
        bool blank = std::all_of(planes.begin(), planes.end(), [&](const Bytes& p) { return AllWhite(p, from, bytes); });
        // A band white in every plane becomes blank lines. The last band is the exception: it is
        // always sent as blocks.
        if (blank && !last) {
            pendingBlank += n;
            continue;
        }
        // Blank lines held back from earlier bands go out before any block of this band.
        if (pendingBlank) s.e(static_cast<WORD>(std::exchange(pendingBlank, 0)));
        for (const Bytes& p : planes) {
            // A plane white in this band is counted as an empty block. The count is carried on and
            // flushed before the next block sent, possibly in a later band, or after the loop.
            if (AllWhite(p, from, bytes)) {
                ++pendingEmpty;
                continue;
            }
            if (pendingEmpty) s.E(static_cast<WORD>(std::exchange(pendingEmpty, 0)));
            s.Block(std::span(p).subspan(from, bytes));
        }
    }
    if (pendingEmpty) s.E(static_cast<WORD>(pendingEmpty));
}

} // namespace

TEST(Pages, AKnownPageDecodesToThePlanesThatWereSent) {
    // Four planes over 46 lines in bands of 16: a blank middle band, yellow empty in the first band.
    std::vector<Bytes> planes = {Dots(1, kPrintableLines, 40), Dots(2, kPrintableLines, 3), Dots(3, kPrintableLines, 90),
                                 Dots(4, kPrintableLines, 255)};
    // The first 16 lines of the third plane, Y, are cleared, so the first band sends it as an
    // empty block.
    std::fill(planes[2].begin(), planes[2].begin() + 16 * kLineBytes, 0);
    for (Bytes& p : planes) std::fill(p.begin() + 16 * kLineBytes, p.begin() + 32 * kLineBytes, 0);

    StreamBuilder s;
    s.K().b(1).PageHeader(SmallPageDevMode());
    SendBands(s, planes, 3, kPrintableLines, 16);
    s.PageEnd().s(0, 2);
    Decoded d = Decode(s.data());
    EXPECT_TRUE(d.problems.empty()) << d.problems.front().message;
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& page = d.pages[0];
    EXPECT_EQ(page.role, PageRole::Printed);
    EXPECT_EQ(page.PlaneLetters(), "CMYK");
    EXPECT_EQ(page.lines, kPrintableLines);
    EXPECT_EQ(page.Width(), kLineBytes * 8);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(page.planes[i].letter);
        // Exact equality shows that blank lines and empty blocks were filled with zeros in the
        // right places.
        EXPECT_EQ(page.planes[i].bits, planes[i]);
    }
    EXPECT_FALSE(page.knockOut);
}

TEST(Pages, EmptyBlocksAndBlankLines) {
    // Each block goes to the next plane of the cycle C, M, Y, K, and each empty block skips one.
    // E(3) then a block leaves C, M and Y white and puts a on K. Blank lines add white lines to
    // every plane without moving the cycle, so after a on C and two blank lines, b lands on M's
    // third line. E(6) wraps past K, so a reaches Y on the second line.
    struct Case {
        const char* name;
        DWORD type;           // block size command type: 1 K, 3 CMYK
        std::uint32_t blockLines;
        std::function<void(StreamBuilder&)> raster;
        std::map<char, std::string> expected; // lines of each plane
    } cases[] = {
        {"empty blocks move the cycle", 3, 1, [](auto& s) { s.E(3).Block(Line('a')); },
         {{'C', "."}, {'M', "."}, {'Y', "."}, {'K', "a"}}},
        {"three empty K blocks on a black page", 1, 1, [](auto& s) { s.E(3).Block(Line('a')); }, {{'K', "...a"}}},
        {"blank lines go to every plane, the cycle stays", 3, 1,
         [](auto& s) { s.Block(Line('a')).e(2).Block(Line('b')); },
         {{'C', "a.."}, {'M', "..b"}, {'Y', "..."}, {'K', "..."}}},
        {"empty blocks past the cycle wrap round", 3, 1, [](auto& s) { s.E(6).Block(Line('a')); },
         {{'C', ".."}, {'M', ".."}, {'Y', ".a"}, {'K', ".."}}},
        {"blank lines before the empty blocks that end a band", 3, 1,
         [](auto& s) { s.Block(Line('a')).e(2).E(3).Block(Line('b')); },
         {{'C', "a..b"}, {'M', "...."}, {'Y', "...."}, {'K', "...."}}},
        {"the same with the empty blocks first", 3, 1,
         [](auto& s) { s.Block(Line('a')).E(3).e(2).Block(Line('b')); },
         {{'C', "a..b"}, {'M', "...."}, {'Y', "...."}, {'K', "...."}}},
        {"blocks of two lines", 3, 2,
         [](auto& s) {
             // Both lines of one block go to a single plane: E(1) skips C, so c and d land on M.
             Bytes two = Line('c');
             Bytes d = Line('d');
             two.insert(two.end(), d.begin(), d.end());
             s.E(1).Block(two);
         },
         {{'C', ".."}, {'M', "cd"}, {'Y', ".."}, {'K', ".."}}},
        {"lines past the printable length are dropped", 1, 1,
         [](auto& s) { s.e(kPrintableLines - 2).Block(Line('a')).Block(Line('b')).Block(Line('c')); },
         {{'K', std::string(kPrintableLines - 2, '.') + "ab"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        s.K().b(1).PageHeader(SmallPageDevMode(c.type == 1 ? 1 : 4)).u(c.blockLines * kLineBytes, c.type);
        c.raster(s);
        s.PageEnd();
        Decoded d = Decode(s.data());
        EXPECT_TRUE(d.problems.empty()) << d.problems.front().message;
        ASSERT_EQ(d.pages.size(), 1u);
        for (const auto& [letter, lines] : c.expected) EXPECT_EQ(Lines(d.pages[0].Find(letter)), lines) << letter;
        // The plane count also shows that a black page carries K alone.
        EXPECT_EQ(d.pages[0].planes.size(), c.expected.size());
    }

    // A block its data do not fill: the printer refuses it (strict page model); read leniently it
    // ends white.
    StreamBuilder s;
    // The block size announces two lines, but the raster data carry only one.
    s.K().b(1).PageHeader(SmallPageDevMode(4)).u(2 * kLineBytes, 3).Raster(Pack(Line('a'))).PageEnd();
    // A default-constructed Interpreter reads strictly.
    Interpreter strict;
    Decoded refused = Decode(s.data(), std::move(strict));
    ASSERT_FALSE(refused.problems.empty());
    EXPECT_NE(refused.problems.front().message.find("raster data fill"), std::string::npos);
    // With strict off, the same stream decodes and C's missing second line stays white.
    Decoded lenient = Decode(s.data(), Interpreter(Limits{.strict = false}));
    EXPECT_TRUE(lenient.problems.empty());
    ASSERT_EQ(lenient.pages.size(), 1u);
    EXPECT_EQ(Lines(lenient.pages[0].Find('C')), "a.");
}

TEST(Pages, PagesOfAJobAndAnInternalPage) {
    const Bytes devmode = SmallPageDevMode();
    std::vector<std::vector<Bytes>> sent;
    StreamBuilder s;
    s.K().b(1);
    // Three pages in bands of 20 lines (20, 20 and 6), each with its own copy count from 1 to 3.
    for (std::uint32_t page = 0; page < 3; ++page) {
        // Density 0 leaves M white throughout, so SendBands sends it only as empty blocks.
        sent.push_back({Dots(10 + page, kPrintableLines, 20), Dots(20 + page, kPrintableLines, 0),
                        Dots(30 + page, kPrintableLines, 60), Dots(40 + page, kPrintableLines, 5)});
        s.p(devmode).n(static_cast<WORD>(page + 1));
        SendBands(s, sent.back(), 3, kPrintableLines, 20);
        // Two blocks of six values. Value 0 holds the page index and value 11 holds 7, and the
        // checks read both back.
        DWORD peaks[6 * 2] = {page, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
        DIFM_SETTING_PARAMS trailer{};
        trailer.subCommandCount = 1;
        trailer.tableKind = 2;
        trailer.tableEntryCount = 2;
        trailer.firstTable = peaks;
        // The setting command comes before the end of page, and its table is found on that page's
        // peaks.
        s.m(trailer).PageEnd();
    }
    s.s(50, 2);
    // This job's internal page of type 4 has no raster data, yet it still yields a page, the
    // fourth, with no lines and no planes.
    s.K().z(4).p(devmode).n(1).s(50, 1).s(50, 2); // a utility document: the printer draws the page

    Decoded d = Decode(s.data());
    EXPECT_TRUE(d.problems.empty()) << d.problems.front().message;
    ASSERT_EQ(d.pages.size(), 4u);
    for (std::size_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const Page& p = d.pages[page];
        EXPECT_EQ(p.copies, page + 1);
        ASSERT_EQ(p.planes.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(p.planes[i].bits, sent[page][i]) << p.planes[i].letter;
        ASSERT_TRUE(p.peaks);
        EXPECT_EQ(p.peaks->values[0], page);
        EXPECT_EQ(p.peaks->values[11], 7u);
        if (page) {
            // Pages are recorded in stream order without overlap: each starts after the previous
            // one ends.
            EXPECT_GT(p.offset, d.pages[page - 1].endOffset);
        }
    }
    const Page& internal = d.pages[3];
    EXPECT_EQ(internal.internalPage, std::optional<std::uint8_t>(4));
    EXPECT_EQ(internal.lines, 0u);
    EXPECT_TRUE(internal.planes.empty());
}

TEST(Pages, StoredFormAndTheJobsPrintedWithIt) {
    // The form: one CMYK page whose only line is cyan 'a'.
    auto formJob = [](StreamBuilder& s, int pages) {
        s.K(1).b(1);
        for (int i = 0; i < pages; ++i) s.PageHeader(SmallPageDevMode()).u(kLineBytes, 3).Block(Line(i ? 'c' : 'a')).E(3).PageEnd();
        s.s(0, 2);
    };
    // cyan and black are read from the last page. formPage is the form page it used, or -1 when
    // none.
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        std::string cyan, black; // lines of the last printed page
        int formPage;
    } cases[] = {
        {"mixed: form and page dots both print",
         [&](auto& s) {
             formJob(s, 1);
             // The page sends E(3) then b, so b lands on K and C keeps the form's a.
             s.K(3).b(1).PageHeader(SmallPageDevMode()).u(kLineBytes, 3).E(3).Block(Line('b')).PageEnd().s(0, 2);
         },
         "a", "b", 0},
        {"behind: form dots only where the knock-out plane has none",
         [&](auto& s) {
             formJob(s, 1);
             // The fifth block, n, is the mask 0xF0. The form's cyan 0x11 keeps only 0x11 & ~0xF0
             // = 0x01, the marker e.
             s.K(4).b(1).PageHeader(SmallPageDevMode()).u(kLineBytes, 4).E(3).Block(Line('b')).Block(Line('n'));
             s.PageEnd().s(0, 2);
         },
         "e", "b", 0}, // cyan 0x11 under the mask 0xF0
        {"a black page merged by the driver follows the form's planes and takes the skipped ones from it",
         [&](auto& s) {
             formJob(s, 1);
             // E(3) and b still reach K on this black page, so the cycle runs over the form's C,
             // M, Y and K, and C keeps the form's a.
             s.K(2).b(1).PageHeader(SmallPageDevMode(1)).u(kLineBytes, 1).E(3).Block(Line('b')).PageEnd().s(0, 2);
         },
         "a", "b", 0},
        {"a page merged by the driver keeps the blocks it sent",
         [&](auto& s) {
             formJob(s, 1);
             // Here b goes to C and replaces the form's a, while the empty K stays white.
             s.K(2).b(1).PageHeader(SmallPageDevMode()).u(kLineBytes, 3).Block(Line('b')).E(3).PageEnd().s(0, 2);
         },
         "b", ".", 0},
        {"the form pages repeat over the job's pages",
         [&](auto& s) {
             // Two form pages under three job pages: the third job page uses form page 0 again, so
             // its cyan is a.
             formJob(s, 2);
             s.K(3).b(1);
             for (int i = 0; i < 3; ++i) s.PageHeader(SmallPageDevMode()).u(kLineBytes, 3).E(3).Block(Line('b')).PageEnd();
             s.s(0, 2);
         },
         "a", "b", 0},
        {"a normal job after a form prints alone",
         [&](auto& s) {
             formJob(s, 1);
             // Kind 0 leaves the recorded form out, so cyan stays white and formPage is -1.
             s.K(0).b(1).PageHeader(SmallPageDevMode()).u(kLineBytes, 3).E(3).Block(Line('b')).PageEnd().s(0, 2);
         },
         ".", "b", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        c.build(s);
        Decoded d = Decode(s.data());
        EXPECT_TRUE(d.problems.empty()) << d.problems.front().message;
        // At least the form page and one printed page must be present.
        ASSERT_GE(d.pages.size(), 2u);
        EXPECT_EQ(d.pages.front().role, PageRole::StoredForm);
        const Page& last = d.pages.back();
        EXPECT_EQ(last.role, PageRole::Printed);
        EXPECT_EQ(last.formPage, c.formPage);
        EXPECT_EQ(Lines(last.Find('C')), c.cyan);
        EXPECT_EQ(Lines(last.Find('K')), c.black);
        EXPECT_EQ(last.Find('N'), nullptr); // the knock-out plane is not printed
    }

    // The form page a job page names: recorded forms number their pages from the start page, 0
    // by default, so 0 is a page like any other; a number the form lacks takes the pages in turn.
    StreamBuilder s;
    // Two recorded form pages, numbered 0 and 1 by FormPage, with cyan a and c.
    s.K(1).b(1);
    for (WORD i = 0; i < 2; ++i)
        s.PageHeader(SmallPageDevMode()).FormPage(i).u(kLineBytes, 3).Block(Line(i ? 'c' : 'a')).E(3).PageEnd();
    s.s(0, 2).K(3).b(1);
    // Job pages naming 1, 0, 0 and 7 become pages 2 to 5, after the two form pages.
    for (WORD named : {1, 0, 0, 7})
        s.PageHeader(SmallPageDevMode()).FormPage(named).u(kLineBytes, 3).E(3).Block(Line('b')).PageEnd();
    s.s(0, 2);
    Decoded d = Decode(s.data());
    ASSERT_EQ(d.pages.size(), 6u);
    EXPECT_EQ(d.pages[2].formPage, 1);
    EXPECT_EQ(Lines(d.pages[2].Find('C')), "c");
    EXPECT_EQ(d.pages[3].formPage, 0);
    EXPECT_EQ(Lines(d.pages[3].Find('C')), "a");
    EXPECT_EQ(d.pages[4].formPage, 0);
    EXPECT_EQ(d.pages[5].formPage, 1); // no page 7: the fourth job page takes the pages in turn

    // Without the form, the black page of a kind-2 job cycles over K alone.
    StreamBuilder alone;
    alone.K(2).b(1).PageHeader(SmallPageDevMode(1)).u(kLineBytes, 1).E(3).Block(Line('b')).PageEnd();
    // With no form recorded, E(3) skips three K lines and b lands on the fourth.
    EXPECT_EQ(Lines(Decode(alone.data()).pages.at(0).Find('K')), "...b");
}

TEST(Pages, WhatThePageModelRefuses) {
    // The indices count the page header as two commands. After K and b come page set-up and
    // copies, so the first command after the header is number 4.
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        std::size_t problemCommand; // index of the command the first problem names
        const char* message;
        // The limit on a page's size in bytes. At 1 << 30 by default, only the last case reaches
        // it.
        std::size_t limit = std::size_t{1} << 30;
    } cases[] = {
        {"raster before the block size", [](auto& s) { s.K().b(1).PageHeader(SmallPageDevMode()).Block(Line('a')); }, 4,
         "before the page's block size"},
        {"block size outside a page", [](auto& s) { s.K().b(1).u(kLineBytes, 3); }, 2, "outside a page"},
        {"raster outside a page", [](auto& s) { s.K().b(1).Block(Line('a')); }, 2, "outside a page"},
        {"unknown compression code",
         [](auto& s) { s.K().PageHeader(SmallPageDevMode()).u(kLineBytes, 3).Raw({0x1B, 0x62, 0x02, 0x00, 0x03, 0x00}); },
         4, "unknown compression code 3"},
        {"block size not a whole number of lines",
         [](auto& s) { s.K().b(1).PageHeader(SmallPageDevMode()).u(kLineBytes + 1, 3); }, 4, "whole number"},
        {"page never ended", [](auto& s) { s.K().b(1).PageHeader(SmallPageDevMode()).u(kLineBytes, 3); }, 2,
         "not ended"},
        {"page larger than the limit",
         [](auto& s) { s.K().b(1).PageHeader(SmallPageDevMode()).u(16 * kLineBytes, 3).E(1).Block(Bytes(16 * kLineBytes, 1)); },
         6, "larger than", 20 * kLineBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        c.build(s);
        ParsedStream parsed = Parse(s.data(), InstalledTemplates());
        ASSERT_GT(parsed.commands.size(), c.problemCommand);
        // Limits is built from c.limit alone, so strict keeps its default.
        Decoded d = Decode(s.data(), Interpreter(Limits{c.limit}));
        ASSERT_FALSE(d.problems.empty());
        // Comparing stream offsets pins the first problem to the very command at fault.
        EXPECT_EQ(d.problems.front().offset, parsed.commands[c.problemCommand].offset);
        EXPECT_NE(d.problems.front().message.find(c.message), std::string::npos) << d.problems.front().message;
        // A page with a problem yields no page at all.
        EXPECT_TRUE(d.pages.empty());
    }
}
