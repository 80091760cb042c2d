// The private device mode: signature, defaults, validation and repair, the custom-size limits and
// the merge rule, against a printer store and the built device information file.
#include "common/devmode.h"
#include "common/printer_data.h"
#include "dif_builder.h"
#include "store_fixture.h"
#include "vkr57di.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include <dlfcn.h>

// Called before each read of the paper count (APUI_PAPERNUM) while a test sets it: the printer
// data call of this program goes through here, then on to the platform's.
static std::function<void()> g_beforePaperCountRead;

// Defined with C linkage in the program itself, this function is found before the platform's
// definition, so every printer data call made in this process passes through it. The platform's
// own definition is reached through RTLD_NEXT. A hook runs only when the value asked for is the
// paper count.
extern "C" DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD size,
                                 DWORD* needed) noexcept {
    using Fn = DWORD (*)(HANDLE, LPCWSTR, DWORD*, BYTE*, DWORD, DWORD*);
    // The next definition is looked up once, on the first call; the function-local static is
    // initialised once even if calls come from several threads.
    static const Fn platform = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "GetPrinterDataW"));
    // The null check comes first so the string view is never built from a null name. The whole
    // name must match, so other values go straight through.
    if (g_beforePaperCountRead && valueName && std::u16string_view(valueName) == u"APUI_PAPERNUM") {
        // While the hook runs, the global is empty, so a printer data call made by the hook itself
        // passes through without recursing.
        auto hook = std::exchange(g_beforePaperCountRead, nullptr); // its own writes read nothing
        hook();
        // Putting the hook back means the next paper count read triggers it again. Any hook the
        // hook itself assigned is overwritten here.
        g_beforePaperCountRead = std::move(hook);
    }
    // Every call, hooked or not, is forwarded unchanged. A paper count read after the hook has
    // grown the list therefore sees the new count.
    return platform(printer, valueName, type, data, size, needed);
}

using namespace tlx;
using tlxtest::PaperRecord;
using tlxtest::PaperSpec;

namespace {

using Record = std::vector<std::uint8_t>;

// These helpers read and write little-endian fields at a byte offset. I16 is signed because some
// fields hold negative codes, such as the print quality values -4, -3 and -1.
std::int16_t I16(const Record& r, std::size_t at) { return LoadLE16s(&r[at]); }
std::uint32_t U32(const Record& r, std::size_t at) { return LoadLE32(&r[at]); }
void Set16(Record& r, std::size_t at, std::uint32_t v) { StoreLE16(&r[at], v); }
void Set32(Record& r, std::size_t at, std::uint32_t v) { StoreLE32(&r[at], v); }
// Reads UTF-16 units until a zero unit or until `bytes` runs out. The condition `i + 1 < bytes`
// keeps both bytes of each unit in range, so 64 bytes give at most 32 units. The terminator is not
// included in the result.
std::u16string Text(const Record& r, std::size_t at, std::size_t bytes) {
    std::u16string s;
    for (std::size_t i = 0; i + 1 < bytes && LoadLE16(&r[at + i]); i += 2) s += static_cast<char16_t>(LoadLE16(&r[at + i]));
    return s;
}

// The record is zero-filled before the defaults are written, so bytes the builder leaves alone are
// defined and whole-record comparisons such as `EXPECT_EQ(out, Defaults())` are stable.
Record Defaults() {
    Record r(devmode::kSize, 0);
    MakeDefaultDevMode(r.data());
    return r;
}

// The papers of the model, as installing the printer stores them.
std::vector<std::uint8_t> ModelPapers() {
    // The mapper is called twice: first with a null buffer to get the paper count, then to fill a
    // buffer of count times the record size. The handle is released with the same flag it was
    // mapped with.
    HDIFM h = DifmMapper(DIFM_ALL, kModelName);
    DWORD n = DifmGetPaperInfo(h, nullptr, 0);
    std::vector<std::uint8_t> list(n * paper::kSize);
    DifmGetPaperInfo(h, list.data(), 0);
    DifmUnMapper(DIFM_ALL, h);
    return list;
}

// Before each test the fixture stores the model's paper list on its printer, so validation has
// stored ids to match papers against. It also sets the scaling number to 1; with that, the "fields
// with scaling" case expects the default fields 0x00800D0F to come back as 0x00800D1F.
class DevMode : public tlxtest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        auto papers = ModelPapers();
        ASSERT_FALSE(papers.empty());
        // The record count is the byte length divided by the record size.
        ASSERT_TRUE(WritePaperList(printer, papers.data(), static_cast<DWORD>(papers.size() / paper::kSize)));
        SetNumber(u"APUI_BSCALING", 1);
    }
    // Replaces the stored paper list.
    void StorePapers(const std::vector<PaperSpec>& specs) {
        // Records are concatenated in the order given, and the count written is the number of
        // specs. A failed ASSERT inside this void helper returns only from the helper.
        std::vector<std::uint8_t> list;
        for (const auto& s : specs) {
            auto r = PaperRecord(s);
            list.insert(list.end(), r.begin(), r.end());
        }
        ASSERT_TRUE(WritePaperList(printer, list.data(), static_cast<DWORD>(specs.size())));
    }
    // Validation repairs the record in place. The result says whether the record was usable.
    bool Validate(Record& r) { return ValidateDevMode(r.data(), printer); }
};

} // namespace

TEST_F(DevMode, SignatureCheck) {
    // Every case starts from a copy of a record known to pass and changes one field, so each
    // expectation isolates that field.
    Record own = Defaults();
    ASSERT_TRUE(IsOwnDevMode(own.data()));
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        bool own;
    } cases[] = {
        {"defaults", [](Record&) {}, true},
        {"other signature", [](Record& r) { Set16(r, devmode::kSignature + 8, 'X'); }, false},
        {"signature with more letters", [](Record& r) { Set16(r, devmode::kSignature + 10, 'X'); }, false},
        {"driver extra 1160", [](Record& r) { Set16(r, devmode::kDriverExtra, 1160); }, false},
        {"public size not looked at", [](Record& r) { Set16(r, devmode::kDmSize, 156); }, true},
    };
    // A fresh copy per case keeps changes from accumulating. Writing a unit at kSignature + 10
    // also fails, so the unit after the fifth is checked too, not only a prefix. An extra size of
    // 1160 instead of 1164 fails, while a public size of 156 is ignored.
    for (const auto& c : cases) {
        Record r = own;
        c.change(r);
        EXPECT_EQ(IsOwnDevMode(r.data()), c.own) << c.what;
    }
    EXPECT_FALSE(IsOwnDevMode(nullptr));
}

TEST_F(DevMode, DefaultsOfTheModel) {
    // The public size 1016 x 1524 is 4 x 6 in at 254 tenths of a millimetre per inch, the ratio
    // the unit conversion test uses. The declared sizes 220 + 1164 give the 1384 bytes the merge
    // test refers to.
    Record r = Defaults();
    EXPECT_EQ(Text(r, devmode::kDeviceName, 64), u"Tarnovelle TLX-7200K");
    EXPECT_EQ(LoadLE16(&r[devmode::kSpecVersion]), 0x0401);
    EXPECT_EQ(LoadLE16(&r[devmode::kDmSize]), 220);
    EXPECT_EQ(LoadLE16(&r[devmode::kDriverExtra]), 1164);
    EXPECT_EQ(U32(r, devmode::kFields), 0x00800D0Fu);
    EXPECT_EQ(I16(r, devmode::kPaperSize), 257);
    EXPECT_EQ(I16(r, devmode::kPaperWidth), 1016);
    EXPECT_EQ(I16(r, devmode::kPaperLength), 1524);
    EXPECT_EQ(I16(r, devmode::kPrintQuality), 600);
    EXPECT_EQ(I16(r, devmode::kYResolution), 600);
    EXPECT_EQ(I16(r, devmode::kColor), 2);
    EXPECT_EQ(I16(r, devmode::kCopies), 1);
    EXPECT_EQ(I16(r, devmode::kDefaultSource), 7);
    EXPECT_EQ(Text(r, devmode::kFormName, 64), u"4 x 6 in Label");
    EXPECT_EQ(U32(r, devmode::kCurrentPaper + paper::kId), 257u);
    EXPECT_EQ(U32(r, devmode::kPlaneCount), 4u);
    EXPECT_EQ(U32(r, devmode::kColourOption), 255u);
    EXPECT_EQ(U32(r, devmode::kMediaId), 1u);
    EXPECT_EQ(U32(r, devmode::kOverlayMode), 2u);
    EXPECT_EQ(r[devmode::kColourBytes], 4);
    EXPECT_FALSE(Text(r, devmode::kFavouriteName, 128).empty());
    EXPECT_EQ(U32(r, devmode::kPaperCount), 0u); // no printer is installed under the model's name
    // The defaults pass validation against the list SetUp stored.
    EXPECT_TRUE(Validate(r));
}

TEST_F(DevMode, DefaultsCountThePapersOfThePrinterNamedAfterTheModel) {
    // Defaults read the paper count from the printer named after the model, not from the fixture's
    // printer. A value of 42 stored there, through an all-access handle, appears in the built
    // record.
    ASSERT_TRUE(AddTestPrinter(kModelName));
    HANDLE model = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kModelName, &model, &admin));
    std::uint8_t raw[4];
    StoreLE32(raw, 42);
    ASSERT_EQ(SetPrinterDataW(model, u"APUI_PAPERNUM", REG_DWORD, raw, 4), ERROR_SUCCESS);
    ClosePrinter(model);
    EXPECT_EQ(U32(Defaults(), devmode::kPaperCount), 42u);
}

TEST_F(DevMode, ValidationRepairs) {
    // Each case changes fresh defaults, validation must still succeed, and the check then looks at
    // what was repaired. The cases cover print quality: -4 and -3 give 1200, -1 and the unlisted
    // 300 give 600, and a listed 1200 is kept with the Y resolution made to match. Copies are held
    // to 1..999. Favourite index 12 goes back to 1 while 11 is kept. Orientation lock 2 forces
    // portrait and lock 4 forces landscape.
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
        std::function<void(const Record&)> check;
    } cases[] = {
        {"high resolution code", [](Record& r) { Set16(r, devmode::kPrintQuality, static_cast<std::uint16_t>(-4)); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kPrintQuality), 1200); EXPECT_EQ(I16(r, devmode::kYResolution), 1200); }},
        {"medium resolution code", [](Record& r) { Set16(r, devmode::kPrintQuality, static_cast<std::uint16_t>(-3)); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kPrintQuality), 1200); }},
        {"draft resolution code", [](Record& r) { Set16(r, devmode::kPrintQuality, static_cast<std::uint16_t>(-1)); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kPrintQuality), 600); }},
        {"unlisted resolution", [](Record& r) { Set16(r, devmode::kPrintQuality, 300); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kPrintQuality), 600); EXPECT_EQ(I16(r, devmode::kYResolution), 600); }},
        {"listed resolution kept", [](Record& r) { Set16(r, devmode::kPrintQuality, 1200); Set16(r, devmode::kYResolution, 300); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kPrintQuality), 1200); EXPECT_EQ(I16(r, devmode::kYResolution), 1200); }},
        {"no copies", [](Record& r) { Set16(r, devmode::kCopies, 0); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kCopies), 1); }},
        {"negative copies", [](Record& r) { Set16(r, devmode::kCopies, static_cast<std::uint16_t>(-7)); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kCopies), 1); }},
        {"too many copies", [](Record& r) { Set16(r, devmode::kCopies, 1000); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kCopies), 999); }},
        {"favourite 11 kept", [](Record& r) { Set32(r, devmode::kFavouriteIndex, 11); },
         [](const Record& r) { EXPECT_EQ(U32(r, devmode::kFavouriteIndex), 11u); }},
        {"favourite 12", [](Record& r) { Set32(r, devmode::kFavouriteIndex, 12); },
         [](const Record& r) { EXPECT_EQ(U32(r, devmode::kFavouriteIndex), 1u); }},
        {"keep portrait", [](Record& r) { Set32(r, devmode::kOrientationLock, 2); Set16(r, devmode::kOrientation, 2); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kOrientation), 1); }},
        {"keep landscape", [](Record& r) { Set32(r, devmode::kOrientationLock, 4); Set16(r, devmode::kOrientation, 1); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kOrientation), 2); }},
        {"monochrome request", [](Record& r) { Set16(r, devmode::kColor, 1); },
         [](const Record& r) { EXPECT_EQ(I16(r, devmode::kColor), 2); }},
        {"system colour management", [](Record& r) { Set32(r, devmode::kIcmOn, 1); },
         [](const Record& r) { EXPECT_EQ(U32(r, devmode::kICMMethod), 2u); }},
        {"fields with scaling", [](Record& r) { Set32(r, devmode::kFields, 0x2); },
         [](const Record& r) { EXPECT_EQ(U32(r, devmode::kFields), 0x00800D1Fu); }},
        {"paper count refreshed", [](Record& r) { Set32(r, devmode::kPaperCount, 99); },
         [](const Record& r) { EXPECT_EQ(U32(r, devmode::kPaperCount), 13u); }},
        {"another paper", [](Record& r) { Set16(r, devmode::kPaperSize, 258); },
         [](const Record& r) {
             // Choosing paper 258 refreshes the embedded paper record, the form name and the
             // public length from the stored list.
             EXPECT_EQ(U32(r, devmode::kCurrentPaper + paper::kId), 258u);
             EXPECT_EQ(Text(r, devmode::kFormName, 64), u"4 x 4 in Label");
             EXPECT_EQ(I16(r, devmode::kPaperLength), 1016);
         }},
        {"kind-8 paper reports its extensions", [](Record& r) { Set16(r, devmode::kPaperSize, 267); },
         [](const Record& r) {
             // For the kind-8 paper 267, the public size includes both width extensions (1016 + 20
             // + 20 = 1056) and the length extension (1524 + 40 = 1564).
             EXPECT_EQ(I16(r, devmode::kPaperWidth), 1016 + 20 + 20);
             EXPECT_EQ(I16(r, devmode::kPaperLength), 1524 + 40);
         }},
    };
    // The check lambdas cannot stream the case name, so SCOPED_TRACE attaches it to any failure
    // inside them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record r = Defaults();
        c.change(r);
        EXPECT_TRUE(Validate(r));
        c.check(r);
    }
}

// The failures are a changed signature, paper 0, fields 0x00800D0D (the defaults without bit 0x2,
// the paper-size field) and paper 340, which is absent from the stored list.
TEST_F(DevMode, ValidationFailures) {
    struct Case {
        const char* what;
        std::function<void(Record&)> change;
    } cases[] = {
        {"foreign record", [](Record& r) { Set16(r, devmode::kSignature, 'W'); }},
        {"no paper", [](Record& r) { Set16(r, devmode::kPaperSize, 0); }},
        {"no paper-size field", [](Record& r) { Set32(r, devmode::kFields, 0x00800D0D); }},
        {"deleted user paper", [](Record& r) { Set16(r, devmode::kPaperSize, 340); }},
    };
    for (const auto& c : cases) {
        Record r = Defaults();
        c.change(r);
        EXPECT_FALSE(Validate(r)) << c.what;
    }
    // Setting the count to 0 comes after the loop, so the cases above still had a stored list.
    // Defaults() reads the model-named printer's count, so the count written here changes only
    // what validation sees.
    SetNumber(u"APUI_PAPERNUM", 0);
    Record r = Defaults();
    EXPECT_FALSE(Validate(r)) << "no stored papers";
}

TEST_F(DevMode, ValidationIsIdempotentForOrdinaryPapers) {
    // Each id is validated twice, and the second pass must change nothing. For kind 8 (267), this
    // means the extensions are not added again: a width of 1056 stays 1056.
    for (DWORD id : {257u, 263u, 70u, 267u, 266u}) {
        Record r = Defaults();
        Set16(r, devmode::kPaperSize, id);
        ASSERT_TRUE(Validate(r)) << id;
        Record again = r;
        ASSERT_TRUE(Validate(again)) << id;
        EXPECT_EQ(again, r) << id;
    }
}

TEST_F(DevMode, CustomSizeLimits) {
    // The stored custom record is the reference: kind 128 (or as the case says), 1016 x 1524,
    // margins top 15, bottom 15, left 22, right 22.
    struct Case {
        // The reference limits, read from the cases: widths 840 and 1250 fall back to 1016 while
        // 1000 and 1200 are kept. A left margin below 22 becomes 22. A length of 500 is refused
        // for kind 130 but kept for kind 129. On the 1200-wide paper a right margin of 60 is
        // replaced, while 104 is kept, and 102 is kept when the narrow flag is 1. Margins of 500 +
        // 600 on a length of 1000 overlap and are replaced.
        const char* what;
        std::uint32_t kind;
        std::int32_t width, length, top, bottom, left, right;
        std::uint32_t narrow;
        std::int32_t wantWidth, wantLength, wantTop, wantBottom, wantLeft, wantRight;
    } cases[] = {
        {"within the limits", 128, 1000, 1000, 20, 25, 30, 35, 0, 1000, 1000, 20, 25, 30, 35},
        {"too narrow", 128, 840, 1000, 15, 15, 22, 22, 0, 1016, 1000, 15, 15, 22, 22},
        {"too wide", 128, 1250, 1000, 15, 15, 22, 22, 0, 1016, 1000, 15, 15, 22, 22},
        {"left margin below 22", 128, 1000, 1000, 15, 15, 10, 22, 0, 1000, 1000, 15, 15, 22, 22},
        {"too short for kind 130", 130, 1000, 500, 15, 15, 22, 22, 0, 1000, 1524, 15, 15, 22, 22},
        {"short is fine for kind 129", 129, 1000, 500, 15, 15, 22, 22, 0, 1000, 500, 15, 15, 22, 22},
        {"wide paper needs a wider right margin", 128, 1200, 1000, 15, 15, 22, 60, 0, 1200, 1000, 15, 15, 22, 22},
        {"wide paper right margin kept", 128, 1200, 1000, 15, 15, 22, 104, 0, 1200, 1000, 15, 15, 22, 104},
        {"narrow-margin paper", 128, 1200, 1000, 15, 15, 22, 102, 1, 1200, 1000, 15, 15, 22, 102},
        {"margins that overlap", 128, 1000, 1000, 500, 600, 22, 22, 0, 1000, 1000, 15, 15, 22, 22},
        {"non-label kind takes the reference", 0, 1000, 1000, 20, 20, 30, 30, 0, 1016, 1524, 15, 15, 22, 22},
        {"a paper of no size", 0, 0, 0, 0, 0, 0, 0, 0, 1016, 1524, 0, 0, 0, 0},
        // A negative margin must not widen the others' limits into a paper with no printable area.
        {"negative left margin", 128, 1000, 1000, 15, 15, -100, 1050, 0, 1000, 1000, 15, 15, 22, 22},
        {"huge top margin", 128, 1000, 1000, 0x7FFFFFFF, 15, 22, 22, 0, 1000, 1000, 15, 15, 22, 22},
    };
    for (const auto& c : cases) {
        // The stored list is rewritten each time because the kind of the stored custom record
        // depends on the case.
        StorePapers({{.id = 257, .name = u"4 x 6"},
                     {.id = 256, .name = u"Custom Size", .kind = c.kind, .width = 1016, .length = 1524}});
        Record r = Defaults();
        Set16(r, devmode::kPaperSize, 256);
        Set16(r, devmode::kPaperWidth, static_cast<std::uint32_t>(c.width));
        Set16(r, devmode::kPaperLength, static_cast<std::uint32_t>(c.length));
        Set32(r, devmode::kFields, kDefaultFields);
        auto cp = PaperRecord({.id = 256, .name = u"Custom Size", .kind = c.kind, .width = c.width, .length = c.length,
                               .top = c.top, .bottom = c.bottom, .left = c.left, .right = c.right});
        // The current-paper record is copied into the device mode at its offset. The narrow flag
        // is then written directly into that copy.
        std::copy(cp.begin(), cp.end(), r.begin() + devmode::kCurrentPaper);
        Set32(r, devmode::kCurrentPaper + paper::kNarrowMarginFlag, c.narrow);
        ASSERT_TRUE(Validate(r)) << c.what;
        const std::size_t p = devmode::kCurrentPaper;
        EXPECT_EQ(I16(r, devmode::kPaperWidth), c.wantWidth) << c.what;
        EXPECT_EQ(I16(r, devmode::kPaperLength), c.wantLength) << c.what;
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kWidth)), c.wantWidth) << c.what;
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kTopMargin)), c.wantTop) << c.what;
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kBottomMargin)), c.wantBottom) << c.what;
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kLeftMargin)), c.wantLeft) << c.what;
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kRightMargin)), c.wantRight) << c.what;
        // The printable width must follow the final margins; in the first case it is 1000 - 30 -
        // 35 = 935.
        EXPECT_EQ(static_cast<std::int32_t>(U32(r, p + paper::kPrintableWidth)), c.wantWidth - c.wantLeft - c.wantRight)
            << c.what;
        EXPECT_EQ(Text(r, devmode::kFormName, 64), u"Custom Size") << c.what;
    }
}

TEST_F(DevMode, CustomSizeTransposedUnderAnOrientationLock) {
    // With orientation lock 2 and landscape requested, the turned public size 1524 x 1016 matches
    // the stored custom size transposed. Validation turns it back to 1016 x 1524 and sets
    // portrait.
    StorePapers({{.id = 257, .name = u"4 x 6"}, {.id = 256, .name = u"Custom Size", .width = 1016, .length = 1524}});
    Record r = Defaults();
    Set16(r, devmode::kPaperSize, 256);
    auto cp = PaperRecord({.id = 256, .name = u"Custom Size", .width = 1016, .length = 1524});
    std::copy(cp.begin(), cp.end(), r.begin() + devmode::kCurrentPaper);
    Set16(r, devmode::kPaperWidth, 1524); // the public size arrives turned
    Set16(r, devmode::kPaperLength, 1016);
    Set16(r, devmode::kOrientation, 2);
    Set32(r, devmode::kOrientationLock, 2);
    ASSERT_TRUE(Validate(r));
    EXPECT_EQ(I16(r, devmode::kPaperWidth), 1016);
    EXPECT_EQ(I16(r, devmode::kPaperLength), 1524);
    EXPECT_EQ(I16(r, devmode::kOrientation), 1);
}

// The transposition test of a custom size looks at the sizes of the stored papers. The paper list
// may change while it looks (the user paper pages of another process store it): it must take its
// sizes from one read of the list, never fill a buffer sized by one read from another. Here the
// list grows by a user paper every time its count is read, as if one were added between any two
// reads (under the address sanitizer the buffer sized by the first read overflowed).
TEST_F(DevMode, CustomSizeTakesThePaperSizesFromOneReadOfTheList) {
    const PaperSpec custom{.id = 256, .name = u"Custom Size", .width = 1016, .length = 1524};
    std::vector<std::uint8_t> list;
    for (const PaperSpec& s : {PaperSpec{.id = 257, .name = u"4 x 6"}, custom}) {
        auto r = PaperRecord(s);
        list.insert(list.end(), r.begin(), r.end());
    }
    ASSERT_TRUE(WritePaperList(printer, list.data(), 2));
    // Ids 300..339 limit the growth to 40 user papers, whatever the number of reads.
    std::uint32_t nextId = 300;
    // The lambda holds references to `list` and `nextId`. The list is written back in full each
    // time, and the write's own reads do not re-enter the hook because it is cleared while
    // running.
    g_beforePaperCountRead = [&] {
        if (nextId >= 340) return;
        auto r = PaperRecord({.id = nextId++, .name = u"User paper", .width = 900, .length = 700});
        list.insert(list.end(), r.begin(), r.end());
        WritePaperList(printer, list.data(), static_cast<DWORD>(list.size() / paper::kSize));
    };
    // Both locks take the transposition path; 1000 x 1200 matches no stored size either way, so
    // the public size stays as set.
    for (std::uint16_t lock : {2, 4}) {
        Record r = Defaults();
        Set16(r, devmode::kPaperSize, 256);
        auto cp = PaperRecord(custom);
        std::copy(cp.begin(), cp.end(), r.begin() + devmode::kCurrentPaper);
        Set16(r, devmode::kPaperWidth, 1000); // neither the record's size nor that size turned
        Set16(r, devmode::kPaperLength, 1200);
        Set32(r, devmode::kOrientationLock, lock);
        EXPECT_TRUE(Validate(r)) << lock;
        EXPECT_EQ(I16(r, devmode::kPaperWidth), 1000);
        EXPECT_EQ(I16(r, devmode::kPaperLength), 1200);
    }
    // The hook is a global that outlives this test and refers to its locals, so it must be cleared
    // before they go out of scope.
    g_beforePaperCountRead = nullptr;
    EXPECT_GT(nextId, 302u); // the list did grow between reads
}

TEST_F(DevMode, MergeRule) {
    Record stored = Defaults();
    Set16(stored, devmode::kCopies, 5);
    PRINTER_INFO_2W info{};
    std::vector<std::uint8_t> buf;
    {
        DWORD needed = 0;
        // A null buffer asks only for the needed size. The second call fills a buffer of that
        // size.
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        buf.resize(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
        // Copying the structure lets pDevMode be replaced. Its other pointers still point into
        // `buf`, which stays alive until SetPrinterW has used them.
        info = *reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        info.pDevMode = stored.data();
        ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<BYTE*>(&info), 0));
    }
    // The foreign record's extra size is 500, not 1164, so it is not the driver's own. It sets
    // only the orientation field, to 2.
    Record foreign(devmode::kSize, 0);
    Set16(foreign, devmode::kDmSize, 220);
    Set16(foreign, devmode::kDriverExtra, 500);
    Set32(foreign, devmode::kFields, DM_ORIENTATION);
    Set16(foreign, devmode::kOrientation, 2);
    Record own = Defaults();
    Set16(own, devmode::kCopies, 3);

    // Expected results: the driver's own input wins with 3 copies. No input gives the stored
    // record with 5 copies. Foreign input with DM_MODIFY gives the stored record plus the foreign
    // orientation 2. Without DM_MODIFY, the foreign input is ignored.
    struct Case {
        const char* what;
        const Record* input;
        std::size_t inputSize;
        DWORD mode;
        int copies, orientation;
    } cases[] = {
        {"own record", &own, own.size(), DM_COPY | DM_MODIFY, 3, 1},
        {"no input: the stored record", nullptr, 0, DM_COPY, 5, 1},
        {"foreign: stored record with its orientation", &foreign, foreign.size(), DM_COPY | DM_MODIFY, 5, 2},
        {"foreign without the modify bit", &foreign, foreign.size(), DM_COPY, 5, 1},
        // Declares 1384 bytes but the buffer holds 300: nothing past it is read, and what is
        // there still makes a usable record.
        {"own record cut short", &own, 300, DM_COPY | DM_MODIFY, 3, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> input;
        // The input is copied into a buffer of exactly inputSize bytes, so a read past the
        // declared length would fall outside it.
        if (c.input) input.assign(c.input->begin(), c.input->begin() + c.inputSize);
        // The output is prefilled with 0xEE, so a record that was never written fails the
        // signature check.
        Record out(devmode::kSize, 0xEE);
        ResolveDevMode(printer, c.input ? input.data() : nullptr, input.size(), out.data(), c.mode);
        EXPECT_TRUE(IsOwnDevMode(out.data())) << c.what;
        EXPECT_EQ(I16(out, devmode::kCopies), c.copies) << c.what;
        EXPECT_EQ(I16(out, devmode::kOrientation), c.orientation) << c.what;
    }
}

TEST_F(DevMode, MergeFallsBackToTheDefaults) {
    // The printer has no stored device mode: the defaults are built.
    Record foreign(100, 0);
    Set16(foreign, devmode::kDmSize, 220);
    Set16(foreign, devmode::kDriverExtra, 1164);
    Record out(devmode::kSize, 0xEE);
    ResolveDevMode(printer, foreign.data(), foreign.size(), out.data(), DM_COPY);
    EXPECT_EQ(out, Defaults());
    Record stored(devmode::kSize, 0);
    EXPECT_FALSE(GetPrinterDevMode(printer, stored.data(), nullptr));
}

// Without a usable record from the application, a job starts from the user's own default, then
// the printer's, then the driver's defaults, and takes each only when it validates.
TEST_F(DevMode, JobsStartFromTheUsersDefaultThenThePrintersThenTheDrivers) {
    // A user record is stored through level 9 and the printer's record through AddTestPrinter; an
    // empty record is passed when the printer has none.
    enum Stored { None, Usable, Unusable };
    struct Case {
        const char* what;
        Stored user, printer;
        DevModeSource source;
        int copies; // 7 the user's record, 5 the printer's, 1 the driver's defaults
    } cases[] = {
        {"both usable", Usable, Usable, DevModeSource::User, 7},
        {"the user's alone", Usable, None, DevModeSource::User, 7},
        {"the printer's alone", None, Usable, DevModeSource::Printer, 5},
        {"the user's names a paper no longer listed", Unusable, Usable, DevModeSource::Printer, 5},
        {"neither stored", None, None, DevModeSource::Driver, 1},
        {"neither usable", Unusable, Unusable, DevModeSource::Driver, 1},
        {"the user's usable, the printer's not", Usable, Unusable, DevModeSource::User, 7},
    };
    // A usable record still needs repair (dmYResolution differs); an unusable one names paper 999.
    auto record = [](Stored kind, int copies) {
        // Y resolution 0 means even a usable record is repaired; the equality check further down
        // shows the repair happened. Paper 999 is not in the stored list, which makes a record
        // unusable.
        Record r = Defaults();
        Set16(r, devmode::kCopies, static_cast<std::uint32_t>(copies));
        Set16(r, devmode::kYResolution, 0);
        if (kind == Unusable) Set16(r, devmode::kPaperSize, 999);
        return r;
    };
    const auto papers = ModelPapers();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Record userRecord = record(c.user, 7), printerRecord = record(c.printer, 5);
        // Each case gets its own printer name, so no stored record carries over from an earlier
        // case.
        const std::u16string name = u"Case " + tlx::platform::ToUtf16(std::to_string(++n));
        ASSERT_TRUE(AddTestPrinter(name, c.printer == None ? Record{} : printerRecord));
        PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(name.c_str(), &h, &admin));
        // The model papers are stored, so validation can check paper ids on this printer.
        ASSERT_TRUE(WritePaperList(h, papers.data(), static_cast<DWORD>(papers.size() / paper::kSize)));
        if (c.user != None) {
            PRINTER_INFO_9W info{const_cast<std::uint8_t*>(userRecord.data())};
            ASSERT_TRUE(SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&info), 0));
        }

        Record started(devmode::kSize, 0xEE);
        EXPECT_EQ(StartingDevMode(h, started.data()), c.source);
        EXPECT_EQ(I16(started, devmode::kCopies), c.copies);
        EXPECT_EQ(I16(started, devmode::kYResolution), I16(started, devmode::kPrintQuality)); // validated
        if (c.source == DevModeSource::Driver) {
            // When the driver is the source, the start record is exactly the built defaults.
            EXPECT_EQ(started, Defaults());
        }

        // The merge rule without a usable input ends with the same record; a usable input wins.
        Record resolved(devmode::kSize, 0xEE);
        // With no input, resolving gives the same record that StartingDevMode chose.
        ResolveDevMode(h, nullptr, 0, resolved.data(), DM_COPY);
        EXPECT_EQ(resolved, started);
        Record own = Defaults();
        Set16(own, devmode::kCopies, 3);
        ResolveDevMode(h, own.data(), own.size(), resolved.data(), DM_COPY | DM_MODIFY);
        EXPECT_EQ(I16(resolved, devmode::kCopies), 3);
        Record foreign(devmode::kSize, 0);
        Set16(foreign, devmode::kDmSize, 220);
        Set16(foreign, devmode::kDriverExtra, 500);
        Set32(foreign, devmode::kFields, DM_ORIENTATION);
        Set16(foreign, devmode::kOrientation, 2);
        // A foreign input with DM_MODIFY keeps the chosen source's copies and takes only its
        // orientation.
        ResolveDevMode(h, foreign.data(), foreign.size(), resolved.data(), DM_COPY | DM_MODIFY);
        EXPECT_EQ(I16(resolved, devmode::kCopies), c.copies);
        EXPECT_EQ(I16(resolved, devmode::kOrientation), 2);

        // The stored record callers validate themselves: the user's only when it is usable, and
        // as it was stored.
        Record stored(devmode::kSize, 0xEE);
        DWORD size = 0;
        // An unusable user record is skipped, but the printer's record is returned whenever one is
        // stored, usable or not. For "neither usable", the printer's unusable record comes back
        // unvalidated.
        EXPECT_EQ(GetPrinterDevMode(h, stored.data(), &size), c.user == Usable || c.printer != None);
        if (c.user == Usable) {
            EXPECT_EQ(stored, userRecord);
            EXPECT_EQ(size, devmode::kSize);
        } else if (c.printer != None) {
            EXPECT_EQ(stored, printerRecord);
        }
        // Each source on its own, as stored.
        Record mine(devmode::kSize, 0xEE), printers(devmode::kSize, 0xEE);
        // Each getter returns its own source as stored, usable or not. When nothing is stored, the
        // output keeps its 0xEE fill.
        EXPECT_EQ(GetUserDevMode(h, mine.data(), nullptr), c.user != None);
        EXPECT_EQ(GetPrinterDefaultDevMode(h, printers.data(), nullptr), c.printer != None);
        EXPECT_EQ(mine, c.user != None ? userRecord : Record(devmode::kSize, 0xEE));
        EXPECT_EQ(printers, c.printer != None ? printerRecord : Record(devmode::kSize, 0xEE));
        ClosePrinter(h);
    }
}

TEST_F(DevMode, CustomSizeWithoutBothSizeFieldsIsStillChecked) {
    // Only the 4 x 6 paper and a 1016 x 1524 custom paper are stored, and the custom paper's
    // reference size comes from here.
    StorePapers({{.id = 257, .name = u"4 x 6"}, {.id = 256, .name = u"Custom Size", .width = 1016, .length = 1524}});
    struct Case {
        const char* what;
        DWORD fields;
        PaperSpec current;
        // The first case sets the width bit 0x8 without the length bit; its record has kind 17,
        // zero size and margins wider than any paper, and validation falls back to 1016 x 1524
        // with 22 at each side. The second case sets neither size bit; the record's own 1000 x
        // 1000 is used, left 5 becomes 22 and right 30 is kept.
        int wantWidth, wantLength, wantLeft, wantRight;
    } cases[] = {
        // The record's own paper of another kind, with margins wider than the paper.
        {"width field only", 0x2 | 0x8, {.id = 256, .kind = 17, .width = 0, .length = 0, .top = 0, .bottom = 16842752,
                                         .left = 3407872, .right = 7864352},
         1016, 1524, 22, 22},
        // No size fields: the public size is the record's, its margins pass the limits.
        {"no size fields", 0x2, {.id = 256, .kind = 128, .width = 1000, .length = 1000, .left = 5, .right = 30},
         1000, 1000, 22, 30},
    };
    for (const auto& c : cases) {
        Record r = Defaults();
        Set16(r, devmode::kPaperSize, 256);
        // The public size is set far outside the limits, so a result that took it would fail the
        // width and length checks.
        Set16(r, devmode::kPaperWidth, 30208);
        Set16(r, devmode::kPaperLength, 28416);
        Set32(r, devmode::kFields, c.fields);
        auto cp = PaperRecord(c.current);
        std::copy(cp.begin(), cp.end(), r.begin() + devmode::kCurrentPaper);
        ASSERT_TRUE(Validate(r)) << c.what;
        const std::size_t p = devmode::kCurrentPaper;
        EXPECT_EQ(static_cast<int>(U32(r, p + paper::kWidth)), c.wantWidth) << c.what;
        EXPECT_EQ(static_cast<int>(U32(r, p + paper::kLength)), c.wantLength) << c.what;
        EXPECT_EQ(static_cast<int>(U32(r, p + paper::kLeftMargin)), c.wantLeft) << c.what;
        EXPECT_EQ(static_cast<int>(U32(r, p + paper::kRightMargin)), c.wantRight) << c.what;
        // In both cases the repaired margins must leave a positive printable area.
        EXPECT_GT(static_cast<std::int32_t>(U32(r, p + paper::kPrintableWidth)), 0) << c.what;
        EXPECT_GT(static_cast<std::int32_t>(U32(r, p + paper::kPrintableLength)), 0) << c.what;
    }
}
