// Form overlays through the exports: jobs recorded into form files, jobs printed with a form merged
// by the driver or by the printer, the checks that refuse a form that does not fit, and damaged
// or foreign files at the form path. The printed result is what the stream decoder makes of the
// port's bytes (it prints forms the way the printer does).
#include "job_harness.h"
#include "overlay.h"
#include "platform/user.h"
#include "raster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace tlxtest {
namespace {

using namespace tlx::devmode;
namespace st = tlx::stream;
namespace gd = tlx::gd;

constexpr std::uint32_t kOverlayOn = 0x80000000u;
constexpr std::uint32_t kDeleteAfterReading = 0x10;
constexpr std::uint32_t kRecord = kOverlayOn | 1;

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Records the notifications (message boxes and session messages) while it lives.
struct Notifications {
    std::vector<tlx::platform::Notification> seen;
    tlx::platform::NotificationSink previous;
    Notifications() {
        previous = tlx::platform::SetNotificationSink([this](const tlx::platform::Notification& n) {
            seen.push_back(n);
            return IDOK;
        });
    }
    ~Notifications() { tlx::platform::SetNotificationSink(previous); }
};

// A form file written by the test itself, for plane sets the driver cannot record: header, form
// job, pages of full bands with one raster record per plane letter and band, each followed by its
// column count block.
class FormBuilder {
public:
    FormBuilder(const Bytes& devMode, std::uint32_t lineBytes, std::uint32_t bandLines)
        : devMode_(devMode), lineBytes_(lineBytes), bandLines_(bandLines) {
        WCHAR name[33] = {};
        for (int i = 0; i < 32; ++i) name[i] = tlx::LoadLE16(&devMode[kDeviceName + 2 * i]);
        dif_ = DifmMapper(127, name);
        out_.assign(gd::kFormHeaderBytes, 0);
        std::copy(std::begin(gd::kFormSignature), std::end(gd::kFormSignature), out_.begin());
        const char16_t title[] = u"Built";
        for (int i = 0; title[i]; ++i) tlx::StoreLE16(&out_[8 + 2 * i], title[i]);
        tlx::StoreLE32(&out_[72], gd::kHeadColumns);
        Emit([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_K(h, cap, b, len); });
        out_[out_.size() - 4] = 1; // a form definition job
        Emit([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_b(h, cap, b, len, 1); });
    }
    ~FormBuilder() {
        if (dif_) DifmUnMapper(127, dif_);
    }

    // One page: `planes[k]` is the page's plane of letter `letters[k]`, lines x lineBytes.
    FormBuilder& Page(WORD number, const std::string& letters, const std::vector<Bytes>& planes) {
        const std::size_t at = out_.size();
        Emit([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_p(h, cap, b, len, devMode_.data(), 1); });
        tlx::StoreLE16(&out_[at + gd::kFormPageNumberAt], number);
        // A form recorded from a job of these planes says so in its set-up (flag 8: one plane), as
        // the printer requires of every page.
        if (letters == "K") out_[at + 4 + 21] |= 0x08;
        else out_[at + 4 + 21] &= static_cast<std::uint8_t>(~0x08);
        Emit([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_n(h, cap, b, len, 1); });
        const std::size_t lines = planes.front().size() / lineBytes_;
        const std::size_t u = out_.size();
        Emit([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) {
            return DifmGetEsc_u(h, cap, b, len, lineBytes_ * bandLines_, 3);
        });
        std::fill_n(&out_[u + 4], 8, 0);
        std::copy(letters.begin(), letters.end(), &out_[u + 4]);
        for (std::size_t y = 0; y + bandLines_ <= lines; y += bandLines_)
            for (std::size_t k = 0; k < letters.size(); ++k)
                Record(&planes[k][y * lineBytes_], static_cast<std::size_t>(bandLines_) * lineBytes_);
        Emit([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_s(h, cap, b, len, 0, 1); });
        return *this;
    }
    Bytes Finish() {
        Emit([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_s(h, cap, b, len, 0, 2); });
        return out_;
    }

private:
    template <class Getter>
    void Emit(Getter g) {
        BYTE buffer[4096];
        DWORD length = 0;
        ASSERT_TRUE(g(dif_, sizeof buffer, buffer, &length));
        out_.insert(out_.end(), buffer, buffer + length);
    }
    void Record(const BYTE* block, std::size_t bytes) {
        Bytes packed(gd::CompressBound(bytes));
        const std::size_t length = gd::PadToWord(packed.data(), gd::Compress(packed.data(), block, bytes));
        Emit([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) {
            return DifmGetEsc_f(h, cap, b, len, static_cast<WORD>(length));
        });
        out_.insert(out_.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<std::int32_t> counts(gd::kHeadColumns, 0);
        gd::CountDots(block, lineBytes_, bytes / lineBytes_, 0, counts.data());
        for (std::int32_t c : counts) out_.push_back(static_cast<BYTE>(c)), out_.push_back(static_cast<BYTE>(c >> 8));
    }

    Bytes devMode_;
    std::uint32_t lineBytes_, bandLines_;
    HDIFM dif_ = nullptr;
    Bytes out_;
};

class OverlayTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        SetPaper(tlx::paper::kTopMargin, 15); // no feeds: the page is exactly the picture
        SetPaper(tlx::paper::kBottomMargin, 15);
        SetDevMode(kHalftoneMode, 1);  // ordered dither: each line stands on its own
        SetDevMode(kColourSpare568, 0);
        formPath_ = dir_ / "form.ofe";
    }
    void Mono() {
        SetDevMode(kMonochrome, 1);
        SetDevMode(kPlaneCount, 1);
    }
    void Colour() {
        SetDevMode(kMonochrome, 0);
        SetDevMode(kPlaneCount, 4);
    }
    void UseForm(std::uint32_t mode, std::uint32_t placement, const std::filesystem::path& path,
                 std::uint32_t startPage = 0) {
        SetDevMode(kOverlayMode, mode);
        SetDevMode(kOverlaySub, placement);
        SetDevMode(kOverlayStartPage, startPage);
        std::fill_n(&devMode_[kFormFilePath], 520, 0);
        const std::u16string wide = tlx::platform::ToUtf16(path.string());
        for (std::size_t i = 0; i < wide.size(); ++i) SetDevMode16(kFormFilePath + 2 * i, wide[i]);
        const char16_t name[] = u"Frame";
        std::fill_n(&devMode_[kFormName2], 64, 0);
        for (int i = 0; name[i]; ++i) SetDevMode16(kFormName2 + 2 * i, name[i]);
    }
    // The plane of a picture's black pixels (a 1-bit job's only plane, and its knock-out mask).
    Bytes BlackPlane(const Picture& picture, std::uint32_t lines) {
        Bytes out(static_cast<std::size_t>(lines) * LineBytes(), 0);
        for (std::uint32_t y = 0; y < lines; ++y)
            for (std::uint32_t x = 0; x < LineWidth(); ++x)
                if (picture(y, x) != kWhite) out[y * LineBytes() + x / 8] |= 0x80 >> (x % 8);
        return out;
    }
    // A plane with rows `from` .. `to` - 1 inked from dot `x0` to the end of the line.
    Bytes Stripe(std::uint32_t lines, std::uint32_t from, std::uint32_t to, std::uint32_t x0) {
        Bytes out(static_cast<std::size_t>(lines) * LineBytes(), 0);
        for (std::uint32_t y = from; y < to && y < lines; ++y)
            for (std::uint32_t x = x0; x < LineWidth(); ++x) out[y * LineBytes() + x / 8] |= 0x80 >> (x % 8);
        return out;
    }
    const st::Page* Printed(const Decoded& d, std::size_t index) {
        std::size_t n = 0;
        for (const st::Page& p : d.pages)
            if (p.role == st::PageRole::Printed && n++ == index) return &p;
        return nullptr;
    }
    std::size_t Count(const Decoded& d, st::PageRole role) {
        std::size_t n = 0;
        for (const st::Page& p : d.pages) n += p.role == role;
        return n;
    }
    // The expected print of one plane: the job's dots and the form's, the form's only where the
    // page has no ink when it is behind.
    static Bytes Merged(const Bytes* job, const Bytes* form, const Bytes* mask, std::size_t bytes) {
        Bytes out(bytes, 0);
        for (std::size_t k = 0; k < bytes; ++k) {
            const BYTE f = form ? (*form)[k] : 0;
            out[k] = static_cast<BYTE>((job ? (*job)[k] : 0) | (mask ? f & ~(*mask)[k] : f));
        }
        return out;
    }
    void ExpectPlanes(const st::Page& page, const std::map<char, Bytes>& expected) {
        for (const auto& [letter, bits] : expected) {
            const st::Plane* plane = page.Find(letter);
            if (std::all_of(bits.begin(), bits.end(), [](BYTE b) { return b == 0; }) && plane == nullptr) continue;
            ASSERT_NE(plane, nullptr) << "plane " << letter;
            EXPECT_TRUE(plane->bits == bits) << "plane " << letter << ": " << plane->Dots() << " dots printed";
        }
    }

    std::filesystem::path formPath_;
};

// ---------------------------------------------------------------------------------------------
// A colour job recorded as a form, then a black job printed with it.

struct RoundTrip {
    const char* name;
    std::uint32_t kind; // 2 the driver merges, 3 the printer does
    bool behind;
    int formPages;
    DWORD blockSkip;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class FormRoundTrip : public OverlayTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(FormRoundTrip, RecordedFormPrintsWithEveryPageOfTheJob) {
    const RoundTrip& c = GetParam();
    SetNumber(u"APGD_BBLOCKSKIPFLAG", c.blockSkip);
    const Geometry g{true, 48, 16};
    // The form: a cyan block and a black rule on its first page, a magenta block on its second.
    const Picture form = [this](std::uint32_t y, std::uint32_t x) -> Rgb {
        if (runPage_ % 2 == 0) {
            if (y >= 30 && y < 32) return kBlack;
            if (y >= 4 && y < 28 && x >= 40 && x < 200) return {0, 255, 255};
        } else if (y >= 20 && y < 41 && x >= 300 && x < 500) {
            return {255, 0, 255};
        }
        return kWhite;
    };
    Colour();
    UseForm(kRecord, 1, formPath_, 7); // recorded pages are numbered from 7
    JobRun recorded = RunJob(g, form, c.formPages);
    ASSERT_TRUE(recorded.AllSucceeded());
    EXPECT_TRUE(recorded.stream.empty()) << "a recorded job prints nothing";
    std::vector<std::vector<Bytes>> formPlanes;
    for (int p = 0; p < c.formPages; ++p) {
        runPage_ = p;
        formPlanes.push_back(ColourPlanes(form, g.pageLines));
    }

    // The job: a black bar below an empty first band, and a full black line near the end.
    const Picture job = [](std::uint32_t y, std::uint32_t x) -> Rgb {
        if (y >= 16 && x >= 100 && x < 140) return kBlack;
        if (y == 44) return kBlack;
        return kWhite;
    };
    Mono();
    UseForm(kOverlayOn | c.kind, c.behind ? 2 : 1, formPath_);
    JobRun printed = RunJob(g, job, 3);
    ASSERT_TRUE(printed.AllSucceeded());
    Decoded d = Decode(printed.stream);
    ASSERT_FALSE(d.parsed.error) << d.parsed.error->message;
    ASSERT_TRUE(d.problems.empty()) << d.problems[0].message;
    ASSERT_EQ(Count(d, st::PageRole::StoredForm), static_cast<std::size_t>(c.formPages));
    ASSERT_EQ(Count(d, st::PageRole::Printed), 3u);
    EXPECT_EQ(d.pages[0].setup.formPage, 7);
    if (c.formPages == 2) {
        EXPECT_EQ(d.pages[1].setup.formPage, 8);
    }

    const Bytes jobK = BlackPlane(job, g.pageLines);
    const Bytes* mask = c.behind ? &jobK : nullptr;
    const std::size_t bytes = jobK.size();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("job page " + std::to_string(i + 1));
        const st::Page* page = Printed(d, i);
        ASSERT_NE(page, nullptr);
        const std::size_t formPage = i % static_cast<std::size_t>(c.formPages); // 7, 8, 7 ...
        EXPECT_EQ(page->formPage, static_cast<int>(formPage));
        ASSERT_EQ(page->lines, g.pageLines);
        const std::vector<Bytes>& f = formPlanes[formPage];
        ExpectPlanes(*page, {{'C', Merged(nullptr, &f[0], mask, bytes)},
                             {'M', Merged(nullptr, &f[1], mask, bytes)},
                             {'Y', Merged(nullptr, &f[2], mask, bytes)},
                             {'K', Merged(&jobK, &f[3], mask, bytes)}});
    }
    EXPECT_TRUE(std::filesystem::exists(formPath_)) << "kept without the delete request";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormRoundTrip,
    ::testing::Values(RoundTrip{"driver_mixed", 2, false, 1, 0}, RoundTrip{"driver_mixed_block_skip", 2, false, 2, 1},
                      RoundTrip{"driver_behind", 2, true, 2, 0}, RoundTrip{"driver_behind_block_skip", 2, true, 1, 1},
                      RoundTrip{"printer_mixed", 3, false, 2, 1}, RoundTrip{"printer_behind", 3, true, 2, 0},
                      RoundTrip{"printer_behind_block_skip", 3, true, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The form file itself: header, page numbers, and column counts that add up to the form's dots.
TEST_F(OverlayTest, RecordedFormFileHoldsTheJobAndItsColumnCounts) {
    const Geometry g{true, 40, 16};
    Mono();
    UseForm(kRecord, 1, formPath_, 0x80000000u | 3); // the start page's low 16 bits number the pages
    const Picture picture = [](std::uint32_t y, std::uint32_t x) { return (x + y) % 5 == 0 ? kBlack : kWhite; };
    ASSERT_TRUE(RunJob(g, picture, 2).AllSucceeded());
    const Bytes file = ReadFile(formPath_);
    ASSERT_GT(file.size(), gd::kFormHeaderBytes);
    EXPECT_TRUE(std::equal(std::begin(gd::kFormSignature), std::end(gd::kFormSignature), file.begin()));
    EXPECT_EQ(tlx::LoadLE16(&file[8]), 0x46u); // "F" of the form's name
    EXPECT_EQ(tlx::LoadLE32(&file[72]), gd::kHeadColumns);

    // Walk it: every raster record is followed by its column count block.
    std::vector<std::uint64_t> columns(gd::kHeadColumns, 0);
    std::vector<WORD> numbers;
    std::size_t at = gd::kFormHeaderBytes, records = 0;
    BYTE jobKind = 0xFF;
    while (at < file.size()) {
        const std::size_t n = gd::FormCommandSize(file.data(), file.size(), at);
        ASSERT_GT(n, 0u) << "at " << at;
        const BYTE letter = file[at + 1];
        if (letter == 'K') jobKind = file[at + 4];
        if (letter == 'p') numbers.push_back(tlx::LoadLE16(&file[at + gd::kFormPageNumberAt]));
        at += n;
        if (letter == 'f' || letter == 'F') {
            ASSERT_LE(at + gd::kColumnCountBlockBytes, file.size());
            for (std::size_t k = 0; k < gd::kHeadColumns; ++k) columns[k] += tlx::LoadLE16(&file[at + 2 * k]);
            at += gd::kColumnCountBlockBytes;
            ++records;
        }
    }
    EXPECT_EQ(jobKind, 1);
    EXPECT_EQ(numbers, (std::vector<WORD>{3, 4}));
    EXPECT_EQ(records, 2u * 3u); // three bands a page

    // The counts are the dots of each column, shifted by the plane's left offset.
    const Bytes k = BlackPlane(picture, g.pageLines);
    std::vector<std::uint64_t> expected(LineWidth(), 0);
    for (std::uint32_t y = 0; y < g.pageLines; ++y)
        for (std::uint32_t x = 0; x < LineWidth(); ++x) expected[x] += 2 * ((k[y * LineBytes() + x / 8] >> (7 - x % 8)) & 1);
    const auto first = std::find_if(columns.begin(), columns.end(), [](std::uint64_t v) { return v != 0; });
    ASSERT_NE(first, columns.end());
    const std::size_t offset = static_cast<std::size_t>(first - columns.begin()); // column of dot 0 (it is inked)
    for (std::uint32_t x = 0; x < LineWidth(); ++x) EXPECT_EQ(columns[offset + x], expected[x]) << "dot " << x;
}

// ---------------------------------------------------------------------------------------------
// Colour relations of job and form planes, with forms the test writes.

TEST(ColourRelation, OfEveryPlaneSetPair) {
    auto set = [](const char* letters) {
        std::array<BYTE, 8> s{};
        std::copy_n(letters, std::strlen(letters), s.begin());
        return s;
    };
    struct Row {
        const char *job, *form;
        int relation;
    } rows[] = {{"K", "K", 1},        {"K", "CMYK", 2},         {"K", "CMYKcm", 3},   {"CMYK", "K", 4},
                {"CMYK", "CMYK", 1},  {"CMYKcm", "CMYKcm", 1},  {"CMYK", "CMYKcm", -1}, {"CMYKcm", "K", -1},
                {"CMYKcm", "CMYK", -1}, {"KC", "K", 0},         {"K", "", 0},         {"CMY", "CMYK", 0}};
    for (const Row& r : rows) {
        const auto job = set(r.job), form = set(r.form);
        EXPECT_EQ(gd::ColourRelation(job.data(), form.data()), r.relation) << r.job << " / " << r.form;
    }
}

struct RelationCase {
    const char* name;
    std::uint32_t jobPlanes;
    const char* formLetters;
    bool behind;
};
void PrintTo(const RelationCase& c, std::ostream* os) { *os << c.name; }

class FormRelation : public OverlayTest, public ::testing::WithParamInterface<RelationCase> {};

// The form's stripes (one per plane letter) merged into a job whose black bar crosses them.
TEST_P(FormRelation, PlanesOfJobAndFormPrintTogether) {
    const RelationCase& c = GetParam();
    const Geometry g{true, 48, 16};
    if (c.jobPlanes == 1) Mono();
    else Colour();
    const std::string letters = c.formLetters;
    std::vector<Bytes> formPlanes;
    for (std::size_t k = 0; k < letters.size(); ++k)
        formPlanes.push_back(Stripe(g.pageLines, static_cast<std::uint32_t>(6 * k), static_cast<std::uint32_t>(6 * k + 5), 60));
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    WriteFile(formPath_, builder.Page(1, letters, formPlanes).Finish());

    const Picture job = [](std::uint32_t, std::uint32_t x) { return x >= 100 && x < 140 ? kBlack : kWhite; };
    UseForm(kOverlayOn | 2, c.behind ? 2 : 1, formPath_);
    Notifications notes;
    JobRun run = RunJob(g, job, 1);
    ASSERT_TRUE(run.AllSucceeded());
    EXPECT_TRUE(notes.seen.empty());
    Decoded d = Decode(run.stream);
    ASSERT_FALSE(d.parsed.error) << d.parsed.error->message;
    ASSERT_TRUE(d.problems.empty()) << d.problems[0].message;
    const st::Page* page = Printed(d, 0);
    ASSERT_NE(page, nullptr);

    const Bytes mask = BlackPlane(job, g.pageLines);
    std::map<char, Bytes> jobPlanes;
    if (c.jobPlanes == 1) {
        jobPlanes['K'] = mask;
    } else {
        const std::vector<Bytes> colour = ColourPlanes(job, g.pageLines);
        for (std::size_t p = 0; p < 4; ++p) jobPlanes["CMYK"[p]] = colour[p];
    }
    std::map<char, Bytes> expected;
    for (const char letter : std::string("CMYKcm")) {
        const auto j = jobPlanes.find(letter);
        const auto at = letters.find(letter);
        const Bytes* f = at == std::string::npos ? nullptr : &formPlanes[at];
        if (j == jobPlanes.end() && f == nullptr) continue;
        expected[letter] = Merged(j == jobPlanes.end() ? nullptr : &j->second, f, c.behind ? &mask : nullptr, mask.size());
    }
    ExpectPlanes(*page, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Relations, FormRelation,
    ::testing::Values(RelationCase{"black_job_black_form", 1, "K", false},
                      RelationCase{"black_job_six_colour_form_mixed", 1, "CMYKcm", false},
                      RelationCase{"black_job_six_colour_form_behind", 1, "CMYKcm", true},
                      RelationCase{"colour_job_black_form", 4, "K", false},
                      RelationCase{"colour_job_colour_form_behind", 4, "CMYK", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A black job with a six-colour form keeps the form's blocks in step: three empty colour blocks
// before each of its black blocks and two after.
TEST_F(OverlayTest, BlackJobWithSixColourFormKeepsTheCycle) {
    const Geometry g{true, 32, 16};
    Mono();
    std::vector<Bytes> planes(6, Stripe(g.pageLines, 0, 32, 0));
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    WriteFile(formPath_, builder.Page(1, "CMYKcm", planes).Finish());
    UseForm(kOverlayOn | 2, 1, formPath_);
    JobRun run = RunJob(g, [](std::uint32_t, std::uint32_t x) { return x < 8 ? kBlack : kWhite; });
    ASSERT_TRUE(run.AllSucceeded());
    Decoded d = Decode(run.stream);
    ASSERT_FALSE(d.parsed.error);
    // The job's part of the stream: after the form's end of job.
    std::string job;
    bool inJob = false;
    for (const auto& cmd : d.parsed.commands) {
        if (cmd.letter == 'K' && std::get<st::JobHeader>(cmd.params).kind == 2) inJob = true;
        if (!inJob) continue;
        if (auto* e = std::get_if<st::EmptyBlocks>(&cmd.params)) job += "E" + std::to_string(e->count) + " ";
        else if (cmd.letter == 'f') job += "f ";
    }
    EXPECT_EQ(job, "E3 f E2 E3 f E2 ");
}

// The plane sets of a colour job and a six-colour form cannot be merged: a message box, and the
// page fails before anything of it is sent.
TEST_F(OverlayTest, PlaneSetMismatchIsShownAndFailsThePage) {
    const Geometry g{true, 32, 16};
    Colour();
    std::vector<Bytes> planes(6, Stripe(g.pageLines, 0, 4, 0));
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    WriteFile(formPath_, builder.Page(1, "CMYKcm", planes).Finish());
    UseForm(kOverlayOn | 2, 1, formPath_);
    Notifications notes;
    JobRun run = RunJob(g, [](std::uint32_t, std::uint32_t) { return kBlack; });
    EXPECT_TRUE(run.startDoc);
    ASSERT_EQ(run.bands.size(), 1u);
    EXPECT_FALSE(run.bands[0][0]);
    ASSERT_EQ(notes.seen.size(), 1u);
    EXPECT_FALSE(notes.seen[0].sessionMessage);
    EXPECT_EQ(notes.seen[0].caption, u"Tarnovelle TLX-7200K");
    EXPECT_EQ(notes.seen[0].type, 0x1010u);
    WCHAR text[1024] = {};
    HDIFM dif = DifmMapper(127, u"Tarnovelle TLX-7200K");
    ASSERT_NE(dif, nullptr);
    ASSERT_TRUE(LoadOneString2(dif, gd::kFormMessage, text, sizeof text));
    DifmUnMapper(127, dif);
    EXPECT_EQ(notes.seen[0].text, std::u16string(text));
    EXPECT_FALSE(notes.seen[0].text.empty());
    // The job's header never left the pending buffer: only the form reached the printer.
    Decoded d = Decode(run.stream);
    for (const auto& cmd : d.parsed.commands)
        if (cmd.letter == 'K') {
            EXPECT_EQ(std::get<st::JobHeader>(cmd.params).kind, 1);
        }
}

// The form's page set-up must fit the job's: paper kind codes equal or apart in bit 0x10 only,
// and the same margins, printable length and width. A form that does not fit is told to the
// user's session and the page fails.
TEST_F(OverlayTest, PageSetupCheck) {
    const Geometry g{true, 32, 16};
    Mono();
    struct Case {
        const char* name;
        std::uint32_t formWidth;   // tenths of a millimetre
        BYTE kindCodeChange;       // XORed into the form's paper kind code
        bool fits;
    } cases[] = {{"same set-up", 300, 0, true},
                 {"kind code apart in bit 0x10", 300, 0x10, true},
                 {"kind code apart in another bit", 300, 0x20, false},
                 {"other printable width", 280, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPaper(tlx::paper::kPrintableWidth, c.formWidth);
        const std::vector<Bytes> planes{Stripe(g.pageLines, 0, 4, 0)};
        FormBuilder builder(devMode_, LineBytes(), g.bandLines);
        Bytes form = builder.Page(1, "K", planes).Finish();
        const std::size_t setup = gd::kFormHeaderBytes + 8 + 6; // K and b, then the page set-up
        ASSERT_EQ(form[setup + 1], 'p');
        form[setup + 4] ^= c.kindCodeChange;
        WriteFile(formPath_, form);
        SetPaper(tlx::paper::kPrintableWidth, 300);
        UseForm(kOverlayOn | 3, 1, formPath_);
        Notifications notes;
        JobRun run = RunJob(g, [](std::uint32_t, std::uint32_t x) { return x < 4 ? kBlack : kWhite; });
        ASSERT_EQ(run.pages.size(), 1u);
        EXPECT_EQ(run.pages[0], c.fits);
        EXPECT_EQ(run.AllSucceeded(), c.fits);
        if (c.fits) {
            EXPECT_TRUE(notes.seen.empty());
            continue;
        }
        ASSERT_EQ(notes.seen.size(), 1u);
        EXPECT_TRUE(notes.seen[0].sessionMessage);
        EXPECT_EQ(notes.seen[0].session, static_cast<DWORD>(::getuid()));
        EXPECT_EQ(notes.seen[0].caption, std::u16string(kPrinter));
        EXPECT_EQ(notes.seen[0].type, 0x1010u);
        EXPECT_FALSE(notes.seen[0].text.empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The form path is outside input: damaged files fail the job cleanly, and only form files are
// deleted or written over.

TEST_F(OverlayTest, DamagedFormsFailTheStartOfTheJob) {
    const Geometry g{true, 32, 16};
    Mono();
    const std::vector<Bytes> planes{Stripe(g.pageLines, 0, 4, 0)};
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    const Bytes good = builder.Page(1, "K", planes).Finish();
    const std::size_t firstRaster = [&] {
        for (std::size_t at = gd::kFormHeaderBytes;;) {
            if (good[at + 1] == 'f') return at;
            at += gd::FormCommandSize(good.data(), good.size(), at);
        }
    }();
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool formSignature; // a form file (deleted when asked, however damaged)
    } cases[] = {
        {"no file", [](const auto&) {}, false},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, false},
        {"a pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"empty", [](const auto& p) { WriteFile(p, {}); }, false},
        {"shorter than the header", [&](const auto& p) { WriteFile(p, Bytes(good.begin(), good.begin() + 40)); }, false},
        {"another signature", [&](const auto& p) { Bytes b = good; b[2] = 0x8D; WriteFile(p, b); }, false},
        {"no pages", [&](const auto& p) {
             Bytes b(good.begin(), good.begin() + gd::kFormHeaderBytes + 14);
             const Bytes end{0x1B, 's', 4, 0, 0, 0, 2, 0};
             b.insert(b.end(), end.begin(), end.end());
             WriteFile(p, b);
         }, true},
        {"cut inside a raster record", [&](const auto& p) { WriteFile(p, Bytes(good.begin(), good.begin() + firstRaster + 6)); }, true},
        {"cut inside a column count block", [&](const auto& p) {
             const std::size_t end = firstRaster + gd::FormCommandSize(good.data(), good.size(), firstRaster) + 100;
             WriteFile(p, Bytes(good.begin(), good.begin() + end));
         }, true},
        {"raster length past the end", [&](const auto& p) {
             Bytes b = good;
             b[firstRaster + 1] = 'F';
             tlx::StoreLE32(&b[firstRaster + 2], 0xFFFFFFF0u);
             WriteFile(p, b);
         }, true},
        {"not a command where one starts", [&](const auto& p) { Bytes b = good; b[firstRaster] = 0x20; WriteFile(p, b); }, true},
    };
    for (const Case& c : cases) {
        for (bool remove : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (remove ? ", delete asked" : ""));
            std::filesystem::remove_all(formPath_);
            c.make(formPath_);
            UseForm(kOverlayOn | 2 | (remove ? kDeleteAfterReading : 0), 1, formPath_);
            JobRun run = RunJob(g, [](std::uint32_t, std::uint32_t) { return kBlack; });
            EXPECT_TRUE(run.open);
            EXPECT_FALSE(run.startDoc);
            EXPECT_TRUE(run.stream.empty()) << run.stream.size() << " bytes reached the printer";
            const bool present = std::filesystem::exists(std::filesystem::symlink_status(formPath_));
            EXPECT_EQ(present, !(remove && c.formSignature) && c.make != nullptr && std::string(c.name) != "no file");
        }
    }
    std::filesystem::remove_all(formPath_);
}

TEST_F(OverlayTest, DeleteAfterReadingRemovesOnlyTheFormThatWasRead) {
    const Geometry g{true, 32, 16};
    Mono();
    const std::vector<Bytes> planes{Stripe(g.pageLines, 0, 4, 0)};
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    WriteFile(formPath_, builder.Page(1, "K", planes).Finish());
    UseForm(kOverlayOn | 3 | kDeleteAfterReading, 1, formPath_);
    JobRun run = RunJob(g, [](std::uint32_t, std::uint32_t) { return kWhite; });
    ASSERT_TRUE(run.AllSucceeded());
    EXPECT_FALSE(std::filesystem::exists(formPath_));
    Decoded d = Decode(run.stream);
    EXPECT_EQ(Count(d, st::PageRole::StoredForm), 1u) << "the form was sent before it went";
}

TEST_F(OverlayTest, RecordingWritesOnlyNewFilesAndFormFiles) {
    const Geometry g{true, 32, 16};
    Mono();
    const Picture picture = [](std::uint32_t y, std::uint32_t) { return y < 2 ? kBlack : kWhite; };
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool records;
    } cases[] = {
        {"new file", [](const auto&) {}, true},
        {"an earlier form", [&](const auto& p) {
             FormBuilder b(devMode_, LineBytes(), g.bandLines);
             WriteFile(p, b.Page(1, "K", {Stripe(g.pageLines, 0, 4, 0)}).Finish());
         }, true},
        {"a document", [](const auto& p) { WriteFile(p, Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'}); }, false},
        {"an empty file", [](const auto& p) { WriteFile(p, {}); }, false},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, false},
        {"a link to a document", [&](const auto& p) {
             WriteFile(dir_ / "letter.txt", Bytes{'D', 'e', 'a', 'r'});
             std::filesystem::create_symlink(dir_ / "letter.txt", p);
         }, false},
        {"a dangling link", [&](const auto& p) { std::filesystem::create_symlink(dir_ / "nowhere.ofe", p); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(formPath_);
        std::filesystem::remove_all(dir_ / "letter.txt");
        c.make(formPath_);
        const bool wasFile = std::filesystem::is_regular_file(formPath_);
        const Bytes before = wasFile ? ReadFile(formPath_) : Bytes{};
        UseForm(kRecord, 1, formPath_);
        JobRun run = RunJob(g, picture);
        EXPECT_EQ(run.startDoc, c.records);
        if (c.records) {
            const Bytes after = ReadFile(formPath_);
            ASSERT_GE(after.size(), gd::kFormHeaderBytes);
            EXPECT_EQ(tlx::LoadLE16(&after[8]), 0x46u) << "written by this job";
        } else if (wasFile) {
            EXPECT_EQ(ReadFile(formPath_), before) << "left as it was";
        }
        EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere.ofe"));
    }
    std::filesystem::remove_all(formPath_);
}

// The job and page headers wait in the 4096-byte pending buffer while a form is printed: pages
// that never send a band cannot push them past it.
TEST_F(OverlayTest, PendingCommandsStayInsideTheirBuffer) {
    const Geometry g{true, 32, 16};
    Mono();
    FormBuilder builder(devMode_, LineBytes(), g.bandLines);
    WriteFile(formPath_, builder.Page(1, "K", {Stripe(g.pageLines, 0, 4, 0)}).Finish());
    UseForm(kOverlayOn | 2, 1, formPath_, kOverlayOn | 1);
    Instance in = MakeInstance(g);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer, 1, &doc), 0u);
    HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(ExecCommandTransform(t, CT_START_DOC, nullptr));
    int started = 0;
    while (started < 200 && ExecCommandTransform(t, CT_START_PAGE, nullptr)) ++started;
    EXPECT_LT(started, 200) << "page headers kept piling up";
    EXPECT_GT(started, 40);
    EXPECT_LE(in.di->pendingLength, kPendingCommandBytes);
    EXPECT_TRUE(CloseCommandTransform(t));
    AbortPrinter(printer);
}

} // namespace
} // namespace tlxtest
