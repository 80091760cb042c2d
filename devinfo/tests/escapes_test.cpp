// The escape command getters: template choice, appended parameters and their byte order, capacity
// handling, the page set-up block and the setting command.
#include "common/bytes.h"
#include "common/records.h"
#include "difm_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tlxtest;

namespace {

// Every template of the fixture is six recognisable bytes: ESC, a letter, the identifier, AA BB.
Bytes T(unsigned id) {
    // T(6000) is 1B 55 17 70 AA BB: 6000 % 26 is 20, giving 'U', and 6000 is 0x1770. The s getter
    // with type 2 overwrites AA BB with its value, as the 6014 case shows.
    return {0x1B, static_cast<std::uint8_t>('A' + id % 26), static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id), 0xAA, 0xBB};
}
// a is taken by value, so the caller's bytes stay unchanged.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// ASCII bytes without the terminator.
Bytes Ascii(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Every command id 6000 to 6041 and setting template 7000 to 7026 gets its T bytes before two ids
// are overwritten.
DifBuilder TemplateFile() {
    DifBuilder b;
    for (unsigned id = 6000; id <= 6041; ++id) b.Item(id, TemplateItem(T(id)));
    for (unsigned id = 7000; id <= 7026; ++id) b.Item(id, TemplateItem(T(id)));
    // Item replaces by id, so 6001 ends with a zero-length template and 6002 with three bytes.
    b.Item(6001, TemplateItem({})); // a zero-length template
    b.Item(6002, TemplateItem({0x1B, 0x73, 0x00}));
    return b;
}

// All tests use the one shared library copy; the 0xEE fill lets Untouched see any byte written at
// or past a capacity.
class Escapes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SharedCopy().WriteData(TemplateFile().Build()); }
    void SetUp() override {
        ASSERT_TRUE(SharedCopy().Loaded());
        // Rewritten before every test because some tests replace the data file; the mapping is
        // opened afterwards so it reads the fresh file.
        SharedCopy().WriteData(TemplateFile().Build());
        mapping = std::make_unique<Mapping>(api);
        ASSERT_TRUE(*mapping);
        h = mapping->get();
        std::memset(buf, 0xEE, sizeof buf);
        // A pinned clock makes the twelve-digit time text written by z and by the date-and-time
        // sub-command predictable; TearDown hands the clock back.
        SYSTEMTIME t{2024, 3, 0, 3, 14, 5, 0, 0};
        tlx::platform::SetFixedLocalTime(&t);
    }
    void TearDown() override { tlx::platform::SetFixedLocalTime(nullptr); }

    // The first len bytes, len being the length the getter reported.
    Bytes Out() const { return Bytes(buf, buf + len); }
    // Nothing was written at or after `capacity`.
    bool Untouched(DWORD capacity) const {
        // Bytes below the capacity are not checked, so a failed call may still have written there.
        for (DWORD i = capacity; i < sizeof buf; ++i)
            if (buf[i] != 0xEE) return false;
        return true;
    }

    // Refers into SharedCopy, a function-local static that outlives every test.
    const DifmApi& api = SharedCopy().api();
    std::unique_ptr<Mapping> mapping;
    HDIFM h = nullptr;
    BYTE buf[512];
    DWORD len = 0;
};

} // namespace

// Parameter byte orders differ per getter: e, E and n send a big-endian 16-bit value and two zero
// bytes (258 gives 01 02 00 00), f a little-endian 16-bit value (02 01), F a little-endian 32-bit
// value and two zeros. b picks 6021 or 6022 by its flag. s type 2 sends 6014 with its last two
// bytes replaced by the value big-endian, 4660 giving 12 34; type 0x301 acts as type 1, so only
// the type's low byte decides.
TEST_F(Escapes, SimpleGettersAppendTheirParameters) {
    struct Case {
        const char* what;
        std::function<BOOL(HDIFM, DWORD, BYTE*, DWORD*)> call;
        Bytes expected;
    } cases[] = {
        {"K", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_K(h, c, b, l); }, T(6000)},
        {"b 0", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_b(h, c, b, l, 0); }, T(6021)},
        {"b 1", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_b(h, c, b, l, 1); }, T(6022)},
        {"e 258", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_e(h, c, b, l, 258); },
         Cat(T(6003), {1, 2, 0, 0})},
        {"E 258", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_E(h, c, b, l, 258); },
         Cat(T(6012), {1, 2, 0, 0})},
        {"n 3", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_n(h, c, b, l, 3); },
         Cat(T(6020), {0, 3, 0, 0})},
        {"f 258", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_f(h, c, b, l, 258); },
         Cat(T(6010), {2, 1})},
        {"F", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_F(h, c, b, l, 0x01020304); },
         Cat(T(6011), {4, 3, 2, 1, 0, 0})},
        {"s 0 type 1", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_s(h, c, b, l, 0, 1); }, T(6013)},
        {"s 4660 type 2", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_s(h, c, b, l, 4660, 2); },
         Bytes{0x1B, 'A' + 6014 % 26, 0x17, 0x7E, 0x12, 0x34}},
        {"s type low byte 1", [&](auto h, auto c, auto b, auto l) { return api.DifmGetEsc_s(h, c, b, l, 0, 0x301); },
         T(6013)},
    };
    for (const auto& c : cases) {
        // buf and len are reset per case so no case can pass on the previous case's output.
        std::memset(buf, 0xEE, sizeof buf);
        len = 0;
        EXPECT_EQ(c.call(h, sizeof buf, buf, &len), 1) << c.what;
        EXPECT_EQ(Out(), c.expected) << c.what;
    }
}

// u maps each type to a template and appends the value big-endian (01 02 03 04); c sends only its
// mapped template; z reads its type through a pointer and appends twelve ASCII time digits and ten
// zero bytes, 6 + 12 + 10 = 28 bytes.
TEST_F(Escapes, TypeTables) {
    const std::pair<DWORD, unsigned> uTypes[] = {{1, 6006}, {2, 6009}, {3, 6005}, {4, 6008}, {5, 6004}, {6, 6007}};
    for (auto [type, id] : uTypes) {
        ASSERT_EQ(api.DifmGetEsc_u(h, sizeof buf, buf, &len, 0x01020304, type), 1) << type;
        EXPECT_EQ(Out(), Cat(T(id), {1, 2, 3, 4})) << type;
    }
    const std::pair<DWORD, unsigned> cTypes[] = {{0, 6031}, {1, 6030}, {2, 6029}, {4, 6033},  {5, 6032},  {7, 6034},
                                                 {8, 6035}, {9, 6038}, {10, 6039}, {11, 6040}, {12, 6041}};
    for (auto [type, id] : cTypes) {
        ASSERT_EQ(api.DifmGetEsc_c(h, sizeof buf, buf, &len, type), 1) << type;
        EXPECT_EQ(Out(), T(id)) << type;
    }
    const std::pair<BYTE, unsigned> zTypes[] = {{0, 6025}, {1, 6026}, {3, 6027}, {4, 6028}, {5, 6036}, {10, 6037}};
    for (auto [type, id] : zTypes) {
        ASSERT_EQ(api.DifmGetEsc_z(h, sizeof buf, buf, &len, &type), 1) << int(type);
        EXPECT_EQ(Out(), Cat(Cat(T(id), Ascii("202403031405")), Bytes(10, 0))) << int(type);
    }
}

// Types absent from those tables, b flags other than 0 and 1, s types whose low byte is 0 or 3,
// and a null z type pointer all return 0.
TEST_F(Escapes, UnlistedTypesFail) {
    for (DWORD type : {0u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(api.DifmGetEsc_u(h, sizeof buf, buf, &len, 1, type), 0) << type;
    for (DWORD type : {3u, 6u, 14u, 200u}) EXPECT_EQ(api.DifmGetEsc_c(h, sizeof buf, buf, &len, type), 0) << type;
    for (BYTE type : {2, 6, 11, 255}) EXPECT_EQ(api.DifmGetEsc_z(h, sizeof buf, buf, &len, &type), 0) << int(type);
    EXPECT_EQ(api.DifmGetEsc_z(h, sizeof buf, buf, &len, nullptr), 0);
    EXPECT_EQ(api.DifmGetEsc_b(h, sizeof buf, buf, &len, 2), 0);
    EXPECT_EQ(api.DifmGetEsc_s(h, sizeof buf, buf, &len, 0, 3), 0);
    EXPECT_EQ(api.DifmGetEsc_s(h, sizeof buf, buf, &len, 0, 0x100), 0);
}

TEST_F(Escapes, ControlType13LeavesThePreviousCommand) {
    ASSERT_EQ(api.DifmGetEsc_K(h, sizeof buf, buf, &len), 1);
    Bytes before = Out();
    // Type 13 writes nothing and returns with buf and len as K left them, six bytes.
    EXPECT_EQ(api.DifmGetEsc_c(h, 16, buf, &len, 13), 1);
    EXPECT_EQ(Out(), before);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(api.DifmGetEsc_c(h, 5, buf, &len, 13), 0); // the length passed exceeds the capacity
}

// Each capacity falls short of the full command, whose length the failed call still reports in
// len: the 6-byte template plus appended parameters, so f needs 6 + 2 = 8. Most capacities are one
// byte short; u gets exactly the template length and b none at all.
TEST_F(Escapes, CapacityShortfallReportsTheNeededLength) {
    struct Case {
        const char* what;
        DWORD capacity;
        std::function<BOOL(DWORD)> call;
        DWORD needed;
    } cases[] = {
        {"e at T+3", 9, [&](DWORD c) { return api.DifmGetEsc_e(h, c, buf, &len, 1); }, 10},
        {"F at T+5", 11, [&](DWORD c) { return api.DifmGetEsc_F(h, c, buf, &len, 1); }, 12},
        {"f at T+1", 7, [&](DWORD c) { return api.DifmGetEsc_f(h, c, buf, &len, 1); }, 8},
        {"u at T", 6, [&](DWORD c) { return api.DifmGetEsc_u(h, c, buf, &len, 1, 1); }, 10},
        {"z at T+21", 27, [&](DWORD c) {
             BYTE t = 0;
             return api.DifmGetEsc_z(h, c, buf, &len, &t);
         }, 28},
        {"K at T-1", 5, [&](DWORD c) { return api.DifmGetEsc_K(h, c, buf, &len); }, 6},
        {"b at 0", 0, [&](DWORD c) { return api.DifmGetEsc_b(h, c, buf, &len, 1); }, 6},
        {"c at T-1", 5, [&](DWORD c) { return api.DifmGetEsc_c(h, c, buf, &len, 0); }, 6},
        {"s at T-1", 5, [&](DWORD c) { return api.DifmGetEsc_s(h, c, buf, &len, 9, 1); }, 6},
    };
    for (const auto& c : cases) {
        std::memset(buf, 0xEE, sizeof buf);
        len = 0;
        EXPECT_EQ(c.call(c.capacity), 0) << c.what;
        EXPECT_EQ(len, c.needed) << c.what;
        EXPECT_TRUE(Untouched(c.capacity)) << c.what;
    }
}

TEST_F(Escapes, MissingOrEmptyTemplatesAndNullArgumentsFail) {
    // A sparse file where 6000 has a zero-length template and e's template 6003 is absent; h still
    // maps the full fixture file opened in SetUp, so the null-argument checks run against it.
    SharedCopy().WriteData(DifBuilder().Item(6000, TemplateItem({})).Item(6002, TemplateItem({1, 2, 3})).Build());
    Mapping sparse(api);
    ASSERT_TRUE(sparse);
    EXPECT_EQ(api.DifmGetEsc_K(sparse.get(), sizeof buf, buf, &len), 0);       // length 0
    EXPECT_EQ(api.DifmGetEsc_e(sparse.get(), sizeof buf, buf, &len, 1), 0);    // missing
    EXPECT_EQ(api.DifmGetEsc_K(nullptr, sizeof buf, buf, &len), 0);
    EXPECT_EQ(api.DifmGetEsc_e(h, sizeof buf, nullptr, &len, 1), 0);
    EXPECT_EQ(api.DifmGetEsc_e(h, sizeof buf, buf, nullptr, 1), 0);
}

TEST_F(Escapes, EndCommandTooShortForItsValueFails) {
    SharedCopy().WriteData(DifBuilder().Item(6013, TemplateItem({0x1B, 0x73, 0x02, 0x00})).Build());
    Mapping m(api);
    ASSERT_TRUE(m);
    // A zero value goes out with the four-byte template as it is.
    EXPECT_EQ(api.DifmGetEsc_s(m.get(), sizeof buf, buf, &len, 0, 1), 1);
    EXPECT_EQ(api.DifmGetEsc_s(m.get(), sizeof buf, buf, &len, 7, 1), 0); // no bytes 4 and 5 to carry it
}

// ---- page set-up ----

namespace {

// Paper geometry plus the devmode fields the page set-up reads; defaults match PaperSpec, and -1
// printable sizes are computed by PaperRecord.
struct PageCase {
    std::uint32_t kind = 128;
    std::int32_t width = 1016, length = 1524, top = 15, bottom = 15, left = 22, right = 22;
    std::int32_t extraLength = 0, leftExtension = 0, rightExtension = 0;
    std::int32_t printableWidth = -1, printableLength = -1;
    std::int16_t dpi = 1200;
    std::uint32_t mediaClass = 1, planeCount = 4, rotate180 = 0, adjustLevel = 0, overlayPageWord = 0;
    std::int16_t source = 7;
    std::uint32_t borderless = 0;
};

// Sizes 220 and 1164 go in the header, which add up to 1384, the length of the prepared block
// tested later; the dpi goes in both print quality and Y resolution.
Bytes DevMode(const PageCase& c) {
    using namespace tlx;
    Bytes dm(devmode::kSize, 0);
    StoreLE16(&dm[devmode::kDmSize], 220);
    StoreLE16(&dm[devmode::kDriverExtra], 1164);
    StoreLE16(&dm[devmode::kPrintQuality], static_cast<std::uint16_t>(c.dpi));
    StoreLE16(&dm[devmode::kYResolution], static_cast<std::uint16_t>(c.dpi));
    StoreLE16(&dm[devmode::kDefaultSource], static_cast<std::uint16_t>(c.source));
    const char16_t sig[] = u"VKR57";
    // Five UTF-16 units, the terminator not stored.
    for (int i = 0; i < 5; ++i) StoreLE16(&dm[devmode::kSignature + 2 * i], sig[i]);
    StoreLE32(&dm[devmode::kAdjustLevel], c.adjustLevel);
    StoreLE32(&dm[devmode::kRotate180], c.rotate180);
    StoreLE32(&dm[devmode::kPlaneCount], c.planeCount);
    StoreLE32(&dm[devmode::kMediaClass], c.mediaClass);
    StoreLE32(&dm[devmode::kOverlayPageWord], c.overlayPageWord);
    // Paper id 257 and the name are set here; every geometry field comes from the case.
    Bytes paper = PaperRecord({.id = 257, .name = u"Label", .kind = c.kind, .width = c.width, .length = c.length,
                               .top = c.top, .bottom = c.bottom, .left = c.left, .right = c.right,
                               .extraLength = c.extraLength, .leftExtension = c.leftExtension,
                               .rightExtension = c.rightExtension, .printableWidth = c.printableWidth,
                               .printableLength = c.printableLength, .borderless = c.borderless});
    std::copy(paper.begin(), paper.end(), dm.begin() + devmode::kCurrentPaper);
    return dm;
}

// Words in the page set-up block are big-endian.
std::uint32_t Be16At(const Bytes& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

} // namespace

// Length 1524 and width 1016 become 7200 (1C 20) and 4800 (12 C0) dots, value × 1200 / 254; 1200
// itself (04 B0) fills four words from offset 30. The command is 6 + 40 = 46 bytes, so capacity 45
// fails and reports 46.
TEST_F(Escapes, PageSetUpOfA4x6LabelAt1200Dpi) {
    Bytes dm = DevMode({});
    ASSERT_EQ(api.DifmGetEsc_p(h, sizeof buf, buf, &len, dm.data(), 1), 1);
    Bytes expected = Cat(T(6017), {0x80, 0x03, 0x1C, 0x20, 0x12, 0xC0, 0x00, 0x48, 0x1B, 0x91, 0x00, 0x68,
                                   0x11, 0xEF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40, 0x01, 0x00, 0x10, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xB0, 0x04, 0xB0, 0x04, 0xB0,
                                   0x04, 0xB0, 0x00, 0x00});
    EXPECT_EQ(Out(), expected);
    EXPECT_EQ(api.DifmGetEsc_p(h, 45, buf, &len, dm.data(), 1), 0);
    EXPECT_EQ(len, 46u);
}

// Each case reads one byte or big-endian word of the 40-byte block after the 6-byte template.
// Plain conversions check out directly: top 100 gives 472, 100 × 1200 / 254 with the fraction
// dropped, and 600 dpi halves the length to 3600. The adjust level keeps only its low byte (0x1234
// gives 0x34) and the overlay word only its low 16 bits.
TEST_F(Escapes, PageSetUpFieldsByKindAndMarginMode) {
    struct Case {
        const char* what;
        PageCase page;
        DWORD marginMode;
        std::size_t offset; // into the 40-byte block
        std::uint32_t value;
        bool word;
    } cases[] = {
        // Kind code sent to the printer.
        {"kind 132 sends 130", {.kind = 132}, 1, 0, 130, false},
        {"kind 7 sends 2", {.kind = 7}, 1, 0, 2, false},
        {"kind 18 sends 3", {.kind = 18}, 1, 0, 3, false},
        {"kind 8 sends 0", {.kind = 8}, 1, 0, 0, false},
        {"kind 20 sends 0", {.kind = 20}, 1, 0, 0, false},
        {"kind 17 sends itself", {.kind = 17}, 1, 0, 17, false},
        // Top margin: 0.5 mm for kind 8 whatever the mode; 1.5 mm unless mode 2 or kind 9.
        {"kind 8 top, mode 1", {.kind = 8, .top = 100}, 1, 6, 24, true},
        {"kind 8 top, mode 2", {.kind = 8, .top = 100}, 2, 6, 24, true},
        {"fixed top", {.top = 100}, 1, 6, 72, true},
        {"own top in mode 2", {.top = 100}, 2, 6, 472, true},
        {"own top for kind 9", {.kind = 9, .top = 100}, 1, 6, 472, true},
        // Printable length: with the fixed top the margins are folded in.
        {"fixed top printable", {.top = 100, .bottom = 20, .printableLength = 1404}, 1, 8,
         6632 + 472 + 93 - 72 - 70, true},
        {"mode 2 printable", {.top = 100, .bottom = 20, .printableLength = 1404}, 2, 8, 6632, true},
        {"kind 8 printable", {.kind = 8, .printableLength = 1494}, 1, 8, 7105, true},
        // Width and left offset with the extension amounts.
        {"kind 0 width", {.kind = 0, .leftExtension = 20, .rightExtension = 30}, 1, 4, 5035, true},
        {"kind 128 width ignores extensions", {.leftExtension = 20, .rightExtension = 30}, 1, 4, 4800, true},
        {"kind 0 left", {.kind = 0, .left = 22, .leftExtension = 20}, 1, 10, 199, true},
        {"kind 8 left", {.kind = 8, .leftExtension = 20}, 1, 10, 57, true},
        {"kind 8 printable width", {.kind = 8, .printableWidth = 1000}, 1, 12, 4800, true},
        {"printable width 1000 dots gives 128-byte lines", {.printableWidth = 212}, 1, 18, 128, true},
        {"printable width 1000 dots", {.printableWidth = 212}, 1, 12, 1000, true},
        // Extra length goes to byte 14 or 16 by kind.
        {"extra at 14 for kind 16", {.kind = 16, .extraLength = 100}, 1, 14, 471, true},
        {"none at 16 for kind 16", {.kind = 16, .extraLength = 100}, 1, 16, 0, true},
        {"extra at 16 for kind 19", {.kind = 19, .extraLength = 100}, 1, 16, 471, true},
        {"none at 14 for kind 19", {.kind = 19, .extraLength = 100}, 1, 14, 0, true},
        // Feed byte, plane and rotation byte, level, borderless, kind 18 flag, overlay word.
        {"manual source", {.kind = 0, .source = 4}, 1, 20, 0x10, false},
        {"one plane, rotated", {.planeCount = 1, .rotate180 = 1}, 1, 21, 10, false},
        {"rotate must be exactly 1", {.rotate180 = 2}, 1, 21, 0, false},
        {"adjust level low byte", {.adjustLevel = 0x1234}, 1, 23, 0x34, false},
        {"borderless flag", {.borderless = 1}, 1, 24, 1, false},
        {"kind 18 flag", {.kind = 18}, 1, 25, 1, false},
        {"overlay page word", {.overlayPageWord = 0xABCD1234}, 1, 26, 0x1234, true},
        {"600 dpi resolution", {.dpi = 600}, 1, 30, 600, true},
        {"600 dpi length", {.dpi = 600}, 1, 2, 3600, true},
    };
    for (const auto& c : cases) {
        Bytes dm = DevMode(c.page);
        ASSERT_EQ(api.DifmGetEsc_p(h, sizeof buf, buf, &len, dm.data(), c.marginMode), 1) << c.what;
        // Every devmode input gives the same 46-byte length.
        ASSERT_EQ(len, 46u);
        Bytes block(buf + 6, buf + 46);
        EXPECT_EQ(c.word ? Be16At(block, c.offset) : block[c.offset], c.value) << c.what;
    }
}

// Rows are media classes 1, 2, 5, 7 and 8, columns kinds 128 to 131; manual source 4 sets 0x10 and
// the table value is added, while kind 132 adds nothing. Class 5 with kind 130 gives 0x10 + 4 =
// 0x14.
TEST_F(Escapes, PageSetUpFeedAdjustmentByMediaClassAndKind) {
    const std::uint8_t expected[5][4] = {{1, 2, 4, 3}, {1, 2, 4, 3}, {6, 2, 4, 8}, {1, 1, 1, 1}, {4, 4, 4, 4}};
    const std::uint32_t classes[5] = {1, 2, 5, 7, 8};
    for (int row = 0; row < 5; ++row) {
        for (std::uint32_t k = 128; k <= 132; ++k) {
            Bytes dm = DevMode({.kind = k, .mediaClass = classes[row], .source = 4});
            ASSERT_EQ(api.DifmGetEsc_p(h, sizeof buf, buf, &len, dm.data(), 1), 1);
            std::uint8_t adjust = k == 132 ? 0 : expected[row][k - 128];
            EXPECT_EQ(buf[6 + 20], 0x10 + adjust) << "class " << classes[row] << " kind " << k;
        }
    }
    // Class 3 with the default source 7 leaves the feed byte 0.
    Bytes other = DevMode({.kind = 128, .mediaClass = 3});
    ASSERT_EQ(api.DifmGetEsc_p(h, sizeof buf, buf, &len, other.data(), 1), 1);
    EXPECT_EQ(buf[6 + 20], 0);
}

TEST_F(Escapes, PageSetUpOfAPreparedBlock) {
    // A 1384-byte block whose first 40 bytes are 1 to 40 is sent as the template plus its first 32
    // bytes, 38 in all; capacity 37 fails reporting 38, and a null buffer fails.
    Bytes block(1384, 0);
    for (int i = 0; i < 40; ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_EQ(api.DifmGetEsc_p(h, sizeof buf, buf, &len, block.data(), 1), 1);
    EXPECT_EQ(Out(), Cat(T(6017), Bytes(block.begin(), block.begin() + 32)));
    EXPECT_EQ(api.DifmGetEsc_p(h, 37, buf, &len, block.data(), 1), 0);
    EXPECT_EQ(len, 38u);
    EXPECT_EQ(api.DifmGetEsc_p(h, sizeof buf, nullptr, &len, block.data(), 1), 0);
}

// ---- setting command ----

namespace {
// Zeroing turns every sub-command off, so a case sets only the fields it tests.
DIFM_SETTING_PARAMS Params(WORD count) {
    DIFM_SETTING_PARAMS p;
    std::memset(&p, 0, sizeof p);
    p.subCommandCount = count;
    return p;
}
} // namespace

// Output is template 6024, the count as a little-endian 16-bit word, then the sub-command. Sleep
// timer 255 sends 7013 alone; other values go with 7000 and the value little-endian (300 gives 2C
// 01 00 00). A table sends a big-endian byte length (4 per entry word plus 4), the entry count,
// each word big-endian and two zeros, so two six-word entries give length 52 (0x34).
TEST_F(Escapes, SettingCommandSingleSubCommands) {
    static const DWORD table[12] = {1, 2, 3, 4, 5, 6, 0x01020304, 8, 9, 10, 11, 0xFFFFFFFF};
    struct Case {
        const char* what;
        std::function<void(DIFM_SETTING_PARAMS&)> set;
        Bytes expected; // after template 6024 and the count
    } cases[] = {
        {"trailing value", [](auto& p) { p.trailingValue = 5; }, {0, 5, 0, 0}},
        {"sleep timer 255", [](auto& p) { p.sleepTimerPresent = 1, p.sleepTimerValue = 255; }, T(7013)},
        {"sleep timer 300", [](auto& p) { p.sleepTimerPresent = 1, p.sleepTimerValue = 300; }, Cat(T(7000), {0x2C, 1, 0, 0})},
        {"registration", [](auto& p) {
             p.registrationPresent = 1;
             for (int i = 0; i < 20; ++i) p.registrationData[i] = static_cast<BYTE>(i);
         }, Cat(T(7001), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})},
        {"table kind 2", [](auto& p) { p.tableKind = 2, p.tableEntryCount = 2, p.firstTable = table; },
         Cat(Cat(T(7004), {0, 0x34, 0, 2}),
             {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 1, 2, 3, 4, 0, 0, 0, 8,
              0, 0, 0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {"table kind 1, empty", [](auto& p) { p.tableKind = 1; }, Cat(T(7002), {0, 4, 0, 0, 0, 0})},
        {"special settings", [](auto& p) {
             p.specialSettingsPresent = 1, p.specialSetting1 = 7, p.specialSetting2 = 8, p.specialSetting3 = 9;
         }, Cat(T(7006), {7, 8, 9, 0})},
        {"tear-off +", [](auto& p) { p.tearOffSelector = '+', p.tearOffValue = 0x1FF; }, Cat(T(7018), {0xFF, 0, 0, 0})},
        {"tear-off *", [](auto& p) { p.tearOffSelector = '*'; }, T(7021)},
        {"tear-off other", [](auto& p) { p.tearOffSelector = '-'; }, {}},
        {"date and time", [](auto& p) { p.dateTimePresent = 1; }, Cat(T(7003), Ascii("202403031405"))},
        {"cut position", [](auto& p) { p.cutPositionPresent = 1, p.cutPosition[0] = 3, p.cutPosition[1] = 4; },
         Cat(T(7007), {3, 4, 0, 0})},
        {"commit", [](auto& p) { p.commitPresent = 1; }, T(7014)},
        {"registration paper type", [](auto& p) { p.regPaperTypePresent = 1, p.regPaperType = 0x0102; },
         Cat(T(7005), {2, 1, 0, 0})},
        {"reserve block", [](auto& p) { p.reserveBlockFlag = 1; }, Cat(T(7019), Bytes(8, 0))},
        {"7022 value 1", [](auto& p) { p.flag7022 = 1; }, Cat(T(7022), {1, 0, 0, 0})},
        {"7022 value 2", [](auto& p) { p.flag7022 = 2; }, Cat(T(7022), {0, 0, 0, 0})},
        {"7025 value 2", [](auto& p) { p.flag7025 = 2; }, Cat(T(7025), {2, 0, 0, 0})},
        {"7025 value 1", [](auto& p) { p.flag7025 = 1; }, Cat(T(7025), {2, 1, 0, 0})},
        {"7026", [](auto& p) { p.flag7026 = 1; }, Cat(T(7026), {3, 0, 0, 0})},
        {"7023", [](auto& p) { p.flag7023 = 1; }, Cat(T(7023), {0, 0})},
        {"7024", [](auto& p) { p.flag7024 = 1; }, Cat(T(7024), {1, 3, 0, 0})},
        {"mode '", [](auto& p) { p.modeSelector = '\''; }, Cat(T(7015), {1, 0, 0, 0})},
        {"mode (", [](auto& p) { p.modeSelector = '('; }, Cat(T(7015), {2, 0, 0, 0})},
        {"mode )", [](auto& p) { p.modeSelector = ')'; }, Cat(T(7015), {0, 0, 0, 0})},
        {"mode #", [](auto& p) { p.modeSelector = '#'; }, T(7017)},
        {"mode $", [](auto& p) { p.modeSelector = '$', p.modeValue = -2; }, Cat(T(7016), {1, 1, 0xFF, 0xFE})},
        {"mode %", [](auto& p) { p.modeSelector = '%', p.modeValue = 300; }, Cat(T(7016), {2, 1, 1, 0x2C})},
        {"mode &", [](auto& p) { p.modeSelector = '&', p.modeValue = 1; }, Cat(T(7016), {0, 1, 0, 1})},
        {"mode other", [](auto& p) { p.modeSelector = 'Z', p.modeValue = 1; }, Cat(T(7016), {0, 1, 0, 1})},
        {"reserve bytes are never sent", [](auto& p) { p.reserveBytes[0] = 1, p.reserveBytes[1] = 1; }, {}},
        {"second table is never sent", [](auto& p) {
             p.secondTablePresent = 1, p.secondTable = table, p.tableEntryCount = 1;
         }, {}},
    };
    // The trailing value is sent big-endian in 16 bits plus two zeros (5 gives 00 05 00 00).
    // Tear-off '+' keeps only the value's low byte. Mode '$' and '%' send 1 or 2, other selectors
    // 0, then 1 and the value big-endian, -2 giving FF FE.
    for (const auto& c : cases) {
        DIFM_SETTING_PARAMS p = Params(1);
        c.set(p);
        std::memset(buf, 0xEE, sizeof buf);
        ASSERT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, &p), 1) << c.what;
        EXPECT_EQ(Out(), Cat(Cat(T(6024), {1, 0}), c.expected)) << c.what;
    }
}

// Sub-commands come out in a set order: reserve block, 7022, 7025, 7026, 7023, 7024, mode, sleep
// timer, registration, table, special settings, tear-off, date and time, cut position, commit,
// registration paper type, and the trailing value last with no template of its own. The count 17
// is copied to the output as given.
TEST_F(Escapes, SettingCommandOrderOfSubCommands) {
    static const DWORD table[6] = {1, 2, 3, 4, 5, 6};
    DIFM_SETTING_PARAMS p = Params(17);
    p.reserveBlockFlag = 1, p.flag7022 = 1, p.flag7025 = 1, p.flag7026 = 1, p.flag7023 = 1, p.flag7024 = 1;
    p.modeSelector = '#', p.sleepTimerPresent = 1, p.sleepTimerValue = 255, p.registrationPresent = 1;
    p.tableKind = 1, p.tableEntryCount = 1, p.firstTable = table, p.specialSettingsPresent = 1;
    p.tearOffSelector = '*', p.dateTimePresent = 1, p.cutPositionPresent = 1, p.commitPresent = 1;
    p.regPaperTypePresent = 1, p.trailingValue = 0x0102;
    ASSERT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, &p), 1);
    Bytes expected = Cat(T(6024), {17, 0});
    expected = Cat(Cat(expected, T(7019)), Bytes(8, 0));
    expected = Cat(Cat(expected, T(7022)), {1, 0, 0, 0});
    expected = Cat(Cat(expected, T(7025)), {2, 1, 0, 0});
    expected = Cat(Cat(expected, T(7026)), {3, 0, 0, 0});
    expected = Cat(Cat(expected, T(7023)), {0, 0});
    expected = Cat(Cat(expected, T(7024)), {1, 3, 0, 0});
    expected = Cat(expected, T(7017));
    expected = Cat(expected, T(7013));
    expected = Cat(Cat(expected, T(7001)), Bytes(20, 0));
    expected = Cat(Cat(expected, T(7002)), {0, 28, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0});
    expected = Cat(Cat(expected, T(7006)), {0, 0, 0, 0});
    expected = Cat(expected, T(7021));
    expected = Cat(Cat(expected, T(7003)), Ascii("202403031405"));
    expected = Cat(Cat(expected, T(7007)), {0, 0, 0, 0});
    expected = Cat(expected, T(7014));
    expected = Cat(Cat(expected, T(7005)), {0, 0, 0, 0});
    expected = Cat(expected, {1, 2, 0, 0});
    EXPECT_EQ(Out(), expected);
}

TEST_F(Escapes, SettingCommandCapacity) {
    // Sleep timer: the estimate (T + 2 + 8 = 16) leaves its own template out (6 + 2 + 6 + 4 = 18).
    DIFM_SETTING_PARAMS p = Params(1);
    p.sleepTimerPresent = 1, p.sleepTimerValue = 3;
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(api.DifmGetEsc_m(h, 15, buf, &len, &p), 0);
    EXPECT_EQ(len, 16u);
    EXPECT_TRUE(Untouched(15));
    std::memset(buf, 0xEE, sizeof buf);
    // Capacity 16 meets the estimate yet still fails and writes nothing from 16 on; only 18
    // succeeds.
    EXPECT_EQ(api.DifmGetEsc_m(h, 16, buf, &len, &p), 0);
    EXPECT_TRUE(Untouched(16));
    EXPECT_EQ(api.DifmGetEsc_m(h, 18, buf, &len, &p), 1);
    EXPECT_EQ(len, 18u);

    // The reserve bytes only enlarge the estimate.
    DIFM_SETTING_PARAMS r = Params(1);
    r.reserveBytes[0] = 1, r.reserveBytes[1] = 1, r.specialSetting2 = 1;
    EXPECT_EQ(api.DifmGetEsc_m(h, 31, buf, &len, &r), 0);
    EXPECT_EQ(len, 6u + 2 + 8 + 8 + 8);
    // At capacity 32 the command is just 6024 and the count, 8 bytes; specialSetting2 without its
    // present flag adds nothing.
    EXPECT_EQ(api.DifmGetEsc_m(h, 32, buf, &len, &r), 1);
    EXPECT_EQ(len, 8u);
}

TEST_F(Escapes, SettingCommandRefusals) {
    // Count 0 fails even with a sub-command set; later cases reuse p, so tableKind and the entry
    // count carry forward.
    DIFM_SETTING_PARAMS p = Params(0);
    p.commitPresent = 1;
    EXPECT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, &p), 0); // count 0
    p = Params(1);
    EXPECT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, nullptr), 0);
    EXPECT_EQ(api.DifmGetEsc_m(nullptr, sizeof buf, buf, &len, &p), 0);
    p.tableKind = 3;
    EXPECT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, &p), 0); // no such table
    p.tableKind = 1, p.tableEntryCount = 2, p.firstTable = nullptr;
    EXPECT_EQ(api.DifmGetEsc_m(h, sizeof buf, buf, &len, &p), 0); // entries without a table
    // Each entry is six words, 24 bytes; 2731 entries make a 65548-byte length, refused even
    // though the 65608-byte buffer would hold the command.
    std::vector<DWORD> big(6 * 2731, 1);
    std::vector<BYTE> large(24 * 2731 + 64);
    p.tableEntryCount = 2731, p.firstTable = big.data();       // 24 x 2731 + 4 > 65535
    EXPECT_EQ(api.DifmGetEsc_m(h, static_cast<DWORD>(large.size()), large.data(), &len, &p), 0);
}
