// The settings list: its rows (labels, values, icons) from a device mode, and the clipboard text
// of the settings-information dialog.
#include "../src/settings_info.h"
#include "../src/settings_list.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/commctrl.h"
#include "platform/ui_front.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "sheet_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace vkr57ui;
namespace dm = tlx::devmode;
using Bytes = std::vector<std::uint8_t>;

// Words that name where they came from, so that a row shows which text item or list entry it
// chose: text n is "#n", list entries are "first:i", "second:i", "gamma:i", media "media:k".
class NamedWords : public SettingsWords {
  public:
    // Gives the two balance format items real %d placeholders so the balance row can be checked as
    // formatted text; every other id comes back as "#" and its decimal value, so id 4906 reads
    // "#4906" and a row's text shows which item it chose.
    std::u16string Text(WORD id) override {
        if (id == settings_text::kBalanceFormat)
            return u"c%d m%d y%d k%d";
        if (id == settings_text::kClipboardBalanceFormat)
            return u"C=%d/M=%d/Y=%d/K=%d";
        return u"#" + Num(id);
    }
    // The flag picks the list by prefix and the index is kept as given, so (true, 4) gives
    // "second:4" and (false, 0) gives "first:0".
    std::u16string ColourModeName(bool second, DWORD index) override {
        return (second ? u"second:" : u"first:") + Num(index);
    }
    // The index is signed 64-bit, so a negative index would keep its minus sign, as in "gamma:-1".
    std::u16string GammaName(std::int64_t index) override { return u"gamma:" + Num(index); }
    std::u16string MediaName(DWORD key) override { return u"media:" + Num(key); }

    // Widening each char of std::to_string works here because its output holds only ASCII digits
    // and a minus sign.
    static std::u16string Num(std::int64_t v) {
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    }
};

// Writes each UTF-16 unit little-endian at offset + 2 * i with no terminator; the zero-filled
// record from BaseRecord ends the string, and the caller must keep offset + 2 * size inside the
// vector.
void PutWide(Bytes& r, std::size_t offset, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        tlx::StoreLE16(&r[offset + 2 * i], text[i]);
}

// A device mode with every setting the list reads at an ordinary value.
Bytes BaseRecord() {
    // Zero-filled, so any field not set below reads as 0 and the paper name ends at the first zero
    // unit after its text.
    Bytes r(dm::kSize, 0);
    PutWide(r, dm::kCurrentPaper + tlx::paper::kName, u"4 x 6 in Label");
    // Media key 2 shows as "media:2" with NamedWords; with the test printer's words the list shows
    // it as "Glossy Paper Label".
    tlx::StoreLE32(&r[dm::kMediaId], 2);
    tlx::StoreLE16(&r[dm::kCopies], 3);
    tlx::StoreLE16(&r[dm::kOrientation], 1);
    tlx::StoreLE16(&r[dm::kPrintQuality], 600);
    tlx::StoreLE32(&r[dm::kColourMode], 0);
    tlx::StoreLE32(&r[dm::kColourModeSub], 2);
    // Gamma index 2 shows as "gamma:1" and index 1 as "gamma:0" in the cases below, so the row
    // asks for the entry one lower than the stored index.
    tlx::StoreLE32(&r[dm::kGammaIndex], 2);
    tlx::StoreLE32(&r[dm::kHalftoneMode], 3);
    tlx::StoreLE32(&r[dm::kColourOption], 255);
    tlx::StoreLE32(&r[dm::kPagesPerSheet], 1);
    tlx::StoreLE32(&r[dm::kOverlayMode], 2);
    tlx::StoreLE32(&r[dm::kOverlaySub], 2);
    return r;
}

// Row values by label item.
std::map<WORD, std::u16string> ValuesByLabel(const std::vector<SettingsRow>& rows) {
    // Keyed by label id; if two rows shared an id, the later value would win. No id repeats in the
    // table of the first test.
    std::map<WORD, std::u16string> m;
    for (const auto& row : rows)
        m[row.labelId] = row.value;
    return m;
}

// Compares as UTF-8 so that gtest prints failing values readably.
std::string Narrow(const std::u16string& s) {
    return tlx::platform::ToUtf8(s);
}

TEST(SettingsRows, OrderLabelsAndIconsWithAndWithoutTheScalingRow) {
    // Pairs of (label id, icon index) in list order. Index 16 serves many rows, and entry 2 (label
    // 4858, icon 2) is the scaling row.
    const std::vector<std::pair<WORD, int>> full = {
        {4857, 0},  {4864, 1},  {4858, 2},  {4860, 16}, {4859, 3},  {4861, 4},  {4863, 16},
        {4872, 5},  {4892, 16}, {4919, 6},  {4920, 16}, {4896, 7},  {4893, 16}, {4890, 16},
        {4898, 16}, {4899, 16}, {4894, 16}, {4902, 16}, {4900, 16}, {4904, 8},  {4914, 16},
        {4903, 16}, {4915, 16}, {4918, 16}, {4911, 11}, {4913, 12}};
    Bytes r = BaseRecord();
    // The same record is built once with the scaling row and once without it.
    for (bool scaling : {true, false}) {
        NamedWords words;
        auto rows = BuildSettingsRows(r.data(), scaling, words);
        auto expected = full;
        // Drops entry 2, the scaling row, so the expected list has 25 entries, matching the row
        // count asserted below.
        if (!scaling)
            expected.erase(expected.begin() + 2);
        ASSERT_EQ(rows.size(), scaling ? 26u : 25u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].labelId, expected[i].first) << "row " << i << " scaling " << scaling;
            // Each label is the Text of its label id, so with NamedWords label 4857 reads "#4857".
            EXPECT_EQ(rows[i].label, u"#" + NamedWords::Num(expected[i].first)) << "row " << i;
            EXPECT_EQ(rows[i].icon, expected[i].second) << "row " << i;
        }
        // The copies row moves up when the scaling row is left out.
        EXPECT_EQ(rows[scaling ? 3 : 2].value, u"3");
    }
}

TEST(SettingsRows, ValuesFollowTheDeviceMode) {
    // A case applies its change to a fresh base record. Only the labels in its expected map are
    // checked, and all other rows are left unchecked.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        std::map<WORD, std::u16string> expected;
    };
    // Builds a change that stores v as a little-endian 32-bit value at the offset.
    auto u32 = [](std::size_t offset, std::uint32_t v) {
        return [=](Bytes& r) { tlx::StoreLE32(&r[offset], v); };
    };
    // Builds a change that runs a and then b on the same record. Both are captured by value, so
    // the lambda stays valid after the arguments go.
    auto both = [](std::function<void(Bytes&)> a, std::function<void(Bytes&)> b) {
        return [=](Bytes& r) {
            a(r);
            b(r);
        };
    };
    // The first case, "base", lists all 26 rows; the other cases list only the rows their change
    // should move.
    const std::vector<Case> cases = {
        {"base",
         [](Bytes&) {},
         {{4857, u"4 x 6 in Label"},
          {4864, u"media:2"},
          {4858, u"#4906"},
          {4860, u"3"},
          {4859, u"#4907"},
          {4861, u"#4906"},
          {4863, u"#4906"},
          {4872, u"first:0"},
          {4892, u"#4947"},
          {4919, u"#4906"},
          {4920, u"#5292"},
          {4896, u"#4906"},
          {4893, u"c0 m0 y0 k0"},
          {4890, u"#4944"},
          {4898, u"gamma:1"},
          {4899, u"0"},
          {4894, u"0"},
          {4902, u"0"},
          {4900, u"#4906"},
          {4904, u"#4906"},
          {4914, u"#5292"},
          {4903, u"#5292"},
          {4915, u"#5292"},
          {4918, u"#5292"},
          {4911, u"#4935"},
          {4913, u"#4968#4957"}}},
        {"scaling on, landscape, turned, portrait kept, 1200 dpi, copies as signed",
         [](Bytes& r) {
             tlx::StoreLE32(&r[dm::kScalingOn], 1);
             tlx::StoreLE16(&r[dm::kOrientation], 2);
             tlx::StoreLE32(&r[dm::kRotate180], 1);
             tlx::StoreLE32(&r[dm::kOrientationLock], 2);
             tlx::StoreLE16(&r[dm::kPrintQuality], 1200);
             // Copies 0xFFFF is read as a signed 16-bit value, so the row shows "-1", not 65535.
             tlx::StoreLE16(&r[dm::kCopies], 0xFFFF);
         },
         {{4858, u"#4905"},
          {4859, u"#4908"},
          {4861, u"#4905"},
          {4863, u"#4905"},
          {4892, u"#4946"},
          {4860, u"-1"}}},
        {"landscape kept; bit 0 alone keeps nothing",
         u32(dm::kOrientationLock, 4),
         {{4863, u"#4905"}}},
        {"orientation lock bit 0", u32(dm::kOrientationLock, 1), {{4863, u"#4906"}}},
        // Tint on without a choice: the choice row shows "none" and receipt colour does not apply.
        {"tint on, option 255",
         u32(dm::kColourOptionOn, 1),
         {{4919, u"#4905"}, {4920, u"#4921"}, {4896, u"#5292"}}},
        {"tint on, option 1",
         both(u32(dm::kColourOptionOn, 1), u32(dm::kColourOption, 1)),
         {{4920, u"#4922"}}},
        {"tint on, option 7",
         both(u32(dm::kColourOptionOn, 1), u32(dm::kColourOption, 7)),
         {{4920, u"#4928"}}},
        {"tint on, option 8",
         both(u32(dm::kColourOptionOn, 1), u32(dm::kColourOption, 8)),
         {{4920, u"#4921"}}},
        // A tint switch of 2 is on for the tint rows, but only 1 takes receipt colour away.
        {"tint switch 2, receipt on",
         both(u32(dm::kColourOptionOn, 2), u32(dm::kColourFlags, 1)),
         {{4919, u"#4905"}, {4920, u"#4921"}, {4896, u"#4905"}}},
        {"receipt colour on", u32(dm::kColourFlags, 1), {{4896, u"#4905"}}},
        {"receipt colour with saturation",
         both(u32(dm::kColourFlags, 1), u32(dm::kColourSwitchC, 1)),
         {{4896, u"#5292"}, {4900, u"#4905"}}},
        {"saturation 2 leaves receipt colour",
         both(u32(dm::kColourFlags, 1), u32(dm::kColourSwitchC, 2)),
         {{4896, u"#4905"}, {4900, u"#4905"}}},
        {"receipt colour with sharpening",
         both(u32(dm::kColourFlags, 1), u32(dm::kColourAdjustC, 2)),
         {{4896, u"#5292"}, {4899, u"2"}}},
        {"receipt colour with system matching",
         both(u32(dm::kColourFlags, 1), u32(dm::kIcmOn, 1)),
         {{4896, u"#5292"}, {4872, u"first:1"}}},
        {"balance and adjustments signed",
         [](Bytes& r) {
             // The cast stores the two's-complement bit pattern. The row reads it back as signed,
             // so -3 prints as "c-3". The four balance values sit at +0, +4, +8 and +12, in the
             // order the format uses.
             tlx::StoreLE32(&r[dm::kColourBalance], static_cast<std::uint32_t>(-3));
             tlx::StoreLE32(&r[dm::kColourBalance + 4], 4);
             tlx::StoreLE32(&r[dm::kColourBalance + 8], 0);
             tlx::StoreLE32(&r[dm::kColourBalance + 12], 12);
             tlx::StoreLE32(&r[dm::kColourAdjustA], static_cast<std::uint32_t>(-50));
             tlx::StoreLE32(&r[dm::kColourAdjustB], 25);
         },
         {{4893, u"c-3 m4 y0 k12"}, {4894, u"-50"}, {4902, u"25"}}},
        {"dither", u32(dm::kHalftoneMode, 1), {{4890, u"#4943"}}},
        {"unknown halftone", u32(dm::kHalftoneMode, 2), {{4890, u""}}},
        {"gamma 1", u32(dm::kGammaIndex, 1), {{4898, u"gamma:0"}}},
        {"matching table, sub 1", u32(dm::kColourModeSub, 1), {{4872, u"first:1"}}},
        {"no matching", u32(dm::kColourMode, 6), {{4872, u"first:2"}}},
        {"other mode", u32(dm::kColourMode, 3), {{4872, u"first:0"}}},
        {"simulation 1002",
         both(u32(dm::kColourMode, 7), u32(dm::kColourModeSub, 1002)),
         {{4872, u"second:1"}}},
        {"simulation 1005",
         both(u32(dm::kColourMode, 7), u32(dm::kColourModeSub, 1005)),
         {{4872, u"second:4"}}},
        {"simulation 1001",
         both(u32(dm::kColourMode, 7), u32(dm::kColourModeSub, 1001)),
         {{4872, u"second:0"}}},
        // System matching does not count for the second list.
        {"simulation with icm",
         [](Bytes& r) {
             tlx::StoreLE32(&r[dm::kColourMode], 7);
             tlx::StoreLE32(&r[dm::kColourModeSub], 1003);
             tlx::StoreLE32(&r[dm::kIcmOn], 1);
         },
         {{4872, u"second:2"}}},
        {"overlay on, record a form",
         [](Bytes& r) {
             // The cases treat a set high bit as overlay on. Mode 1, and mode 2 in BaseRecord,
             // give the same rows as overlay off.
             tlx::StoreLE32(&r[dm::kOverlayMode], 0x80000001u);
             tlx::StoreLE32(&r[dm::kOverlayFlag1352], 1);
             tlx::StoreLE32(&r[dm::kOverlaySub], 1);
             PutWide(r, dm::kFormName2, u"Shipping form");
         },
         {{4904, u"#4905"},
          {4914, u"#4940"},
          {4903, u"#4905"},
          {4915, u"Shipping form"},
          {4918, u"#4905"}}},
        {"overlay on, use a form",
         [](Bytes& r) {
             tlx::StoreLE32(&r[dm::kOverlayMode], 0x80000002u);
             tlx::StoreLE32(&r[dm::kOverlayFlag1352], 2);
             PutWide(r, dm::kFormName2, u"Shipping form");
         },
         {{4904, u"#4905"}, {4914, u"#4941"}, {4903, u"#4906"}, {4915, u"-"}, {4918, u"#4906"}}},
        {"overlay on, neither", u32(dm::kOverlayMode, 0x80000000u), {{4914, u""}, {4915, u""}}},
        {"overlay off with a form name and flags",
         [](Bytes& r) {
             tlx::StoreLE32(&r[dm::kOverlayMode], 1);
             tlx::StoreLE32(&r[dm::kOverlayFlag1352], 1);
             PutWide(r, dm::kFormName2, u"Shipping form");
         },
         {{4904, u"#4906"},
          {4914, u"#5292"},
          {4903, u"#5292"},
          {4915, u"#5292"},
          {4918, u"#5292"}}},
        {"reverse order", u32(dm::kPageOrder, 1), {{4911, u"#4936"}}},
        {"booklet", u32(dm::kPageOrder, 2), {{4911, u"#4939"}}},
        {"unknown order", u32(dm::kPageOrder, 3), {{4911, u""}}},
        {"four pages per sheet",
         both(u32(dm::kPagesPerSheet, 4), u32(dm::kPageOrder, 1)),
         {{4911, u"#5292"}}},
        {"level off", u32(dm::kAdjustLevel, 0x80000000u), {{4913, u"#4937"}}},
        {"level off with a level", u32(dm::kAdjustLevel, 0x80000030u), {{4913, u"#4937"}}},
        {"level 30", u32(dm::kAdjustLevel, 30), {{4913, u"#4971#4957"}}},
        {"level 100", u32(dm::kAdjustLevel, 100), {{4913, u"#4978#4957"}}},
        {"level 25", u32(dm::kAdjustLevel, 25), {{4913, u"#4957"}}},
        {"level 110", u32(dm::kAdjustLevel, 110), {{4913, u"#4957"}}},
    };
    // Every case starts from its own fresh BaseRecord, so no change leaks into the next case.
    for (const auto& c : cases) {
        Bytes r = BaseRecord();
        c.change(r);
        NamedWords words;
        // Scaling is always on here, so label 4858 has a row in every case.
        auto values = ValuesByLabel(BuildSettingsRows(r.data(), true, words));
        for (const auto& [label, value] : c.expected) {
            // values[label] inserts an empty string for a label with no row, so a missing row
            // fails as a mismatch against "" instead of throwing.
            EXPECT_EQ(Narrow(values[label]), Narrow(value)) << c.name << ", label " << label;
        }
    }
}

TEST(SettingsRows, TheClipboardWordingDiffersOnlyWhereItShould) {
    // Level 20 and a cyan balance of 5 are set so that the adjustment row and the balance row take
    // the two wordings that are expected to differ.
    Bytes r = BaseRecord();
    tlx::StoreLE32(&r[dm::kAdjustLevel], 20);
    tlx::StoreLE32(&r[dm::kColourBalance], 5);
    NamedWords words;
    // Both calls use the same record and words and leave out the scaling row. Only the wording
    // argument changes.
    auto list = BuildSettingsRows(r.data(), false, words, SettingsWording::List);
    auto clip = BuildSettingsRows(r.data(), false, words, SettingsWording::Clipboard);
    ASSERT_EQ(list.size(), clip.size());
    std::map<WORD, std::pair<std::u16string, std::u16string>> differing;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The rows must line up one to one by label id before their values are compared.
        ASSERT_EQ(list[i].labelId, clip[i].labelId);
        if (list[i].value != clip[i].value)
            differing[list[i].labelId] = {list[i].value, clip[i].value};
    }
    // The not-applicable rows use item 5292 in the list and item 5317 on the clipboard. The
    // balance row switches format. The level row puts the same two items in the opposite order.
    std::map<WORD, std::pair<std::u16string, std::u16string>> expected = {
        {4920, {u"#5292", u"#5317"}},           {4893, {u"c5 m0 y0 k0", u"C=5/M=0/Y=0/K=0"}},
        {4914, {u"#5292", u"#5317"}},           {4903, {u"#5292", u"#5317"}},
        {4915, {u"#5292", u"#5317"}},           {4918, {u"#5292", u"#5317"}},
        {4913, {u"#4970#4957", u"#4957#4970"}},
    };
    EXPECT_EQ(differing, expected);
}

TEST(SettingsRows, FormatNumbersReplacesOnlyDecimalPlaceholders) {
    // Arguments fill %d placeholders in order, and the lowest int prints in full.
    EXPECT_EQ(FormatNumbers(u"C:%d M:%d Y:%d K:%d", {-1, 2, -2147483647 - 1, 40}),
              u"C:-1 M:2 Y:-2147483648 K:40");
    // "%%" becomes a single "%". Other specifiers and a lone trailing "%" are copied as they are.
    EXPECT_EQ(FormatNumbers(u"%d%% %s %x %", {7}), u"7% %s %x %");
    // A %d with no argument left becomes empty, and arguments beyond the placeholders are ignored.
    EXPECT_EQ(FormatNumbers(u"%d and %d", {1}), u"1 and ");
    EXPECT_EQ(FormatNumbers(u"plain", {1, 2}), u"plain");
}

// The words of the real device information file and the test printer's media list.
class SettingsWordsTest : public tlxtest::SessionFixture {};

TEST_F(SettingsWordsTest, ListEntriesAndMediaNamesComeFromTheFileAndThePrinter) {
    // Uses the session's device information file and its own printer, so names come from real data
    // and not from NamedWords.
    DifSettingsWords words(session->dif, session->ownPrinter);
    EXPECT_EQ(words.Text(5292), u"Not applicable");
    // An id the file does not hold gives an empty string, as do out-of-range list, gamma and media
    // indices below.
    EXPECT_EQ(words.Text(1), u"");
    EXPECT_EQ(words.ColourModeName(false, 0), u"Driver Matching (Vivid)");
    EXPECT_EQ(words.ColourModeName(false, 2), u"No Colour Matching");
    EXPECT_EQ(words.ColourModeName(false, 3), u"");
    EXPECT_EQ(words.ColourModeName(true, 4), u"Barcode Safe");
    EXPECT_EQ(words.ColourModeName(true, 5), u"");
    EXPECT_EQ(words.GammaName(1), u"Gamma 1.8");
    EXPECT_EQ(words.GammaName(-1), u"");
    EXPECT_EQ(words.GammaName(3), u"");
    EXPECT_EQ(words.MediaName(3), u"Synthetic Film Label");
    EXPECT_EQ(words.MediaName(0), u"");
    EXPECT_EQ(words.MediaName(99), u"");
    // Without a printer there is no media list, so every media name is empty. Without the file,
    // text and gamma names are empty.
    DifSettingsWords noPrinter(session->dif, nullptr);
    EXPECT_EQ(noPrinter.MediaName(3), u"");
    DifSettingsWords noFile(nullptr, session->ownPrinter);
    EXPECT_EQ(noFile.Text(5292), u"");
    EXPECT_EQ(noFile.GammaName(1), u"");
}

// Splits on CRLF. A final piece with no CRLF gets a "<no CR LF>" marker so a missing terminator
// shows in the comparison. Text that ends in CRLF yields no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Each field is moved off the base value so that every clipboard line below depends on a value
// this test sets.
TEST_F(SettingsWordsTest, ClipboardTextOfAKnownDeviceMode) {
    Bytes r = BaseRecord();
    tlx::StoreLE32(&r[dm::kMediaId], 3);
    tlx::StoreLE16(&r[dm::kCopies], 12);
    tlx::StoreLE16(&r[dm::kOrientation], 2);
    tlx::StoreLE32(&r[dm::kOrientationLock], 4);
    tlx::StoreLE16(&r[dm::kPrintQuality], 1200);
    tlx::StoreLE32(&r[dm::kColourMode], 7);
    tlx::StoreLE32(&r[dm::kColourModeSub], 1004);
    tlx::StoreLE32(&r[dm::kColourOptionOn], 1);
    tlx::StoreLE32(&r[dm::kColourOption], 6);
    tlx::StoreLE32(&r[dm::kColourBalance], static_cast<std::uint32_t>(-2));
    tlx::StoreLE32(&r[dm::kColourBalance + 12], 7);
    tlx::StoreLE32(&r[dm::kGammaIndex], 3);
    tlx::StoreLE32(&r[dm::kColourAdjustC], 1);
    tlx::StoreLE32(&r[dm::kColourAdjustA], static_cast<std::uint32_t>(-10));
    tlx::StoreLE32(&r[dm::kColourAdjustB], 20);
    tlx::StoreLE32(&r[dm::kOverlayMode], 0x80000001u);
    tlx::StoreLE32(&r[dm::kOverlaySub], 1);
    PutWide(r, dm::kFormName2, u"Parcel");
    tlx::StoreLE32(&r[dm::kPageOrder], 1);
    tlx::StoreLE32(&r[dm::kAdjustLevel], 40);
    DifSettingsWords words(session->dif, session->ownPrinter);

    // A rule of 80 '=' comes after the title line and before the driver line.
    const std::string rule(80, '=');
    const std::vector<std::string> expected = {
        "Tarnovelle TLX-7200K : Label Printer",
        rule,
        "Paper size : 4 x 6 in Label",
        "Media type : Synthetic Film Label",
        "Copies : 12",
        "Orientation : Landscape",
        "Rotate 180 degrees : Off",
        "Keep orientation : On",
        "Colour mode : Corporate Colours",
        "Print quality : High quality (1200 dpi)",
        "Monochrome tint : On",
        "Tint colour : Sepia",
        "Receipt colour : Not applicable",
        "Colour balance : C:-2 M:0 Y:0 K:7",
        "Halftoning : Error diffusion",
        "Gamma curve : Gamma 2.2",
        "Sharpness : 1",
        "Gamma : -10",
        "Contrast : 20",
        "Saturation : Off",
        "Form overlay : On",
        "Form use : Record a form",
        "Form preview : Off",
        "Form name : Parcel",
        "Mix with form : On",
        "Page order : Reverse",
        "Adjustment level :  40%",
        rule,
        "Printer driver : Tarnovelle TLX-7200K Version 2.05",
    };
    // The first line is the model name, then " : ", then the second argument.
    std::string text = Narrow(
        BuildSettingsClipboardText(r.data(), u"Tarnovelle TLX-7200K", u"Label Printer", words));
    auto lines = Lines(text);
    // Walks to the longer of the two lists and uses placeholders for absent lines, so a count
    // mismatch shows up as the missing or extra lines themselves.
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        EXPECT_EQ(i < lines.size() ? lines[i] : "<missing>",
                  i < expected.size() ? expected[i] : "<extra>")
            << "line " << i;
    }
    // The last line also ends in CRLF.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // The same settings with the form overlay off and a printer on a server.
    tlx::StoreLE32(&r[dm::kOverlayMode], 1);
    // The second name begins with two backslashes. The first line drops them, so
    // "\\spool01\Labels" is shown as "spool01\Labels".
    lines = Lines(
        Narrow(BuildSettingsClipboardText(r.data(), u"Driver", u"\\\\spool01\\Labels", words)));
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[0], "Driver : spool01\\Labels");
    EXPECT_EQ(lines[20], "Form overlay : Off");
    for (int i : {21, 22, 23, 24})
        EXPECT_EQ(lines[i].substr(lines[i].find(" : ")), " : Not applicable") << i;
}

// The list view of dialog 396, filled by FillSettingsList on this thread.
class SettingsListViewTest : public tlxtest::SessionFixture {
  protected:
    // Creates the dialog modelessly from the session module's resource. NoProc returns FALSE for
    // every message, so the dialog gets default handling and FillSettingsList runs on this thread.
    void SetUp() override {
        tlxtest::SessionFixture::SetUp();
        dialog = CreateDialogParamW(session->module, MAKEINTRESOURCEW(kSettingsInfoDialog), nullptr,
                                    &NoProc, 0);
        ASSERT_NE(dialog, nullptr);
        list = GetDlgItem(dialog, kSettingsInfoList);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (dialog) {
            // ListView_SetImageList returns the list it replaces, so the image list that Fill
            // installed is taken off the view and destroyed here before the dialog is destroyed.
            if (HIMAGELIST images = ListView_SetImageList(list, nullptr, LVSIL_SMALL))
                ImageList_Destroy(images);
            DestroyWindow(dialog);
        }
        tlxtest::SessionFixture::TearDown();
    }
    static INT_PTR NoProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

    // A fill of 1 builds the columns, image list and rows. A fill of 0 only rewrites the texts, as
    // the refresh test shows.
    void Fill(const Bytes& record, DWORD scaling, int fill) {
        FillSettingsList(session->module, dialog, scaling, kSettingsInfoList, record.data(),
                         session->dif, session->ownPrinter, fill);
    }
    // Reads at most 255 characters plus the terminator. Longer texts would be cut off.
    std::string Text(int item, int sub) {
        WCHAR buffer[256] = {};
        ListView_GetItemText(list, item, sub, buffer, 256);
        return Narrow(buffer);
    }
    int Image(int item) {
        LVITEMW it{};
        it.mask = LVIF_IMAGE;
        it.iItem = item;
        // Returns -100 when the item cannot be read, a value that no icon index in the 17-entry
        // list can take.
        if (!ListView_GetItem(list, &it))
            return -100;
        return it.iImage;
    }
    int ColumnCount() {
        int n = 0;
        LVCOLUMNW c{};
        c.mask = LVCF_WIDTH;
        // LVM_GETCOLUMNW fails past the last column, so the loop counts the columns.
        while (SendMessageW(list, LVM_GETCOLUMNW, n, reinterpret_cast<LPARAM>(&c)))
            ++n;
        return n;
    }
    std::pair<std::string, int> Column(int index) {
        WCHAR buffer[64] = {};
        LVCOLUMNW c{};
        c.mask = LVCF_WIDTH | LVCF_TEXT;
        c.pszText = buffer;
        c.cchTextMax = 64;
        if (!SendMessageW(list, LVM_GETCOLUMNW, index, reinterpret_cast<LPARAM>(&c)))
            return {"<none>", -1};
        return {Narrow(buffer), c.cx};
    }

    HWND dialog = nullptr;
    HWND list = nullptr;
};

TEST_F(SettingsListViewTest, FillBuildsColumnsIconsAndRows) {
    Bytes r = BaseRecord();
    // Scaling 0 leaves out the scaling row, giving 25 rows.
    Fill(r, 0, 1);
    ASSERT_EQ(ListView_GetItemCount(list), 25);
    EXPECT_EQ(ColumnCount(), 2);
    RECT client{};
    GetClientRect(list, &client);
    // The setting column is 95 wide, and the value column takes the client width less 97.
    EXPECT_EQ(Column(0), std::make_pair(std::string("Setting"), 95));
    EXPECT_EQ(Column(1), std::make_pair(std::string("Value"),
                                        static_cast<int>(client.right - client.left) - 97));
    DWORD extended = ListView_GetExtendedListViewStyle(list);
    EXPECT_EQ(extended & (LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT),
              LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    auto images =
        reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);
    // 17 small icons of 16 by 16, so index 16, shared by many rows, is the last one.
    EXPECT_EQ(ImageList_GetImageCount(images), 17);
    int w = 0, h = 0;
    ImageList_GetIconSize(images, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    // Every icon of the list is a real picture.
    for (int i = 0; i < 17; ++i) {
        HICON icon = ImageList_GetIcon(images, i, 0);
        EXPECT_NE(icon, nullptr) << i;
        if (icon)
            DestroyIcon(icon);
    }

    EXPECT_EQ(Text(0, 0), "Paper size");
    EXPECT_EQ(Text(0, 1), "4 x 6 in Label");
    // Media key 2 is named through the test printer's media list.
    EXPECT_EQ(Text(1, 1), "Glossy Paper Label");
    EXPECT_EQ(Text(2, 0), "Copies");
    EXPECT_EQ(Text(2, 1), "3");
    EXPECT_EQ(Image(0), 0);
    EXPECT_EQ(Image(1), 1);
    EXPECT_EQ(Image(2), 16);
    EXPECT_EQ(Image(3), 3);
    EXPECT_EQ(Text(6, 1), "Driver Matching (Vivid)");
    EXPECT_EQ(Text(13, 1), "Gamma 1.8");
    EXPECT_EQ(Text(24, 0), "Adjustment level");
    // Level 0 with the real words shows "0% ", and the trailing space comes from the second item
    // in the value.
    EXPECT_EQ(Text(24, 1), "0% ");
    EXPECT_EQ(Image(24), 12);

    // Filled again with the scaling row: the list is rebuilt, not added to.
    Fill(r, 1, 1);
    ASSERT_EQ(ListView_GetItemCount(list), 26);
    EXPECT_EQ(ColumnCount(), 2);
    EXPECT_EQ(Column(0), std::make_pair(std::string("Setting"), 95));
    EXPECT_EQ(Text(2, 0), "Scaling");
    EXPECT_EQ(Image(2), 2);
    EXPECT_EQ(Text(3, 0), "Copies");
    EXPECT_EQ(Text(3, 1), "3");
    images = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    EXPECT_EQ(ImageList_GetImageCount(images), 17);
}

TEST_F(SettingsListViewTest, RefreshChangesOnlyTexts) {
    Bytes first = BaseRecord();
    Fill(first, 1, 1);
    ASSERT_EQ(ListView_GetItemCount(list), 26);
    std::vector<int> icons;
    for (int i = 0; i < 26; ++i)
        icons.push_back(Image(i));
    // The image list handle is kept so the refresh can be shown to leave it in place.
    auto images = SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0);

    Bytes second = BaseRecord();
    PutWide(second, dm::kCurrentPaper + tlx::paper::kName, u"4 x 3 in Label");
    tlx::StoreLE16(&second[dm::kCopies], 42);
    tlx::StoreLE32(&second[dm::kColourOptionOn], 1);
    tlx::StoreLE32(&second[dm::kAdjustLevel], 25);
    tlx::StoreLE32(&second[dm::kOverlayMode], 0x80000002u);
    // Fill 0 refreshes the texts of the existing 26 rows and leaves the icons and columns alone.
    Fill(second, 1, 0);

    EXPECT_EQ(ListView_GetItemCount(list), 26);
    EXPECT_EQ(ColumnCount(), 2);
    EXPECT_EQ(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), images);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(Image(i), icons[i]) << i;
    EXPECT_EQ(Text(0, 1), "4 x 3 in Label");
    EXPECT_EQ(Text(3, 1), "42");
    EXPECT_EQ(Text(9, 1), "On");
    EXPECT_EQ(Text(10, 1), "None (black only)");
    EXPECT_EQ(Text(11, 1), "Not applicable"); // receipt colour under the tint
    EXPECT_EQ(Text(19, 1), "On");
    EXPECT_EQ(Text(20, 1), "Print on a form");
    EXPECT_EQ(Text(22, 1), "-");
    // With level 25 only the separator item is shown, matching "#4957" alone in the NamedWords
    // cases.
    EXPECT_EQ(Text(25, 1), " "); // level 25: the separator alone

    // Overlay off again: its four detail rows do not apply.
    Fill(first, 1, 0);
    for (int i : {20, 21, 22, 23})
        EXPECT_EQ(Text(i, 1), "Not applicable") << i;
}

// The dialog, run modally on this thread (it holds the session) while a person acts on it from
// another thread.
class SettingsInfoDialogTest : public tlxtest::SessionFixture {
  protected:
    // The modal dialog of this process once it shows, or null after a while.
    static HWND WaitForDialog() {
        // Polls up to 1000 times with 10 ms sleeps, about ten seconds. "#32770" is the standard
        // dialog window class.
        for (int i = 0; i < 1000; ++i) {
            for (const auto& w : tlx::ui::Snapshot().windows) {
                if (w.modal && w.className == "#32770" && w.visible)
                    return tlx::ui::ToHwnd(w.hwnd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }
    static std::optional<tlx::ui::WindowState> Child(HWND dialog, int id) {
        // Searches a fresh snapshot for a window with this dialog as parent and the given control
        // id, and returns nullopt when none matches.
        for (const auto& w : tlx::ui::Snapshot().windows) {
            if (w.parent == tlx::ui::ToHandle(dialog) && w.id == id)
                return w;
        }
        return std::nullopt;
    }
    static std::string ClipboardText() {
        std::string text = "<no clipboard>";
        // Distinct placeholders tell a clipboard that could not be opened apart from one with no
        // CF_TEXT data.
        if (!OpenClipboard(nullptr))
            return text;
        text = "<no text>";
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
            if (const char* p = static_cast<const char*>(GlobalLock(data))) {
                // strnlen is bounded by GlobalSize, so the read stops at the block's end even when
                // no zero byte comes first.
                text.assign(p, strnlen(p, GlobalSize(data)));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    // Opens the dialog with `open` on this thread; `user` acts on it from another thread and the
    // dialog is closed when it is done. Once the dialog has returned, this thread goes on taking
    // its messages (as a program's own loop would) until the person is done, so that the action
    // that closed the dialog counts as handled and the dialog's end is published.
    INT_PTR Run(std::function<INT_PTR()> open, std::function<void(HWND)> user) {
        std::atomic<bool> done{false};
        // The person thread finds the dialog by polling. If it never shows, the thread still sets
        // done, so the message loop below ends.
        std::thread person([&] {
            if (HWND dialog = WaitForDialog()) {
                user(dialog);
                tlx::ui::Close(dialog); // refused once the user closed it
            }
            done = true;
        });
        // open runs the modal dialog, which blocks this thread until the dialog ends.
        INT_PTR result = open();
        // Keeps dispatching this thread's messages until the person thread is finished, as the
        // comment above Run explains.
        while (!done) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Joined before return because the thread captures done and the callbacks by reference.
        person.join();
        return result;
    }
};

TEST_F(SettingsInfoDialogTest, ShowsTheWorkingRecordAndCopiesItsText) {
    // A record whose paper name is not plain ASCII: the clipboard has it as UTF-8.
    Record working = session->working;
    const std::u16string paper = u"\u00c9tiquette 4\u00d76";
    // Writes all 64 units, with zeros after the name, so no text left from the session's record
    // follows it.
    for (std::size_t i = 0; i < 64; ++i) {
        tlx::StoreLE16(&working[dm::kCurrentPaper + tlx::paper::kName + 2 * i],
                       i < paper.size() ? paper[i] : 0);
    }
    tlx::StoreLE16(&working[dm::kCopies], 5);
    session->working = working;
    // Scaling set to 0 makes the list leave out the scaling row, which is why copies is at index 2
    // below.
    SetNumber(tlx::value::kScaling, 0);

    std::string title, copiesLabel, copiesValue, firstValue, clipboard, okText;
    std::size_t rows = 0;
    bool copyClicked = false, okClicked = false;
    INT_PTR result = Run(
        [&] { return ShowSettingsInformation(nullptr); },
        [&](HWND dialog) {
            // value_or gives an empty title if the dialog has already gone from the snapshot.
            title = tlx::ui::StateOf(dialog).value_or(tlx::ui::WindowState{}).text;
            auto list = Child(dialog, kSettingsInfoList);
            if (list) {
                rows = list->items.size();
                // Rows are read only when index 2 exists, and an item without sub-items yields "".
                if (rows > 2) {
                    firstValue = list->items[0].subItems.empty() ? "" : list->items[0].subItems[0];
                    copiesLabel = list->items[2].text;
                    copiesValue = list->items[2].subItems.empty() ? "" : list->items[2].subItems[0];
                }
            }
            auto copy = Child(dialog, kSettingsInfoCopy);
            if (copy)
                copyClicked = tlx::ui::Click(tlx::ui::ToHwnd(copy->hwnd));
            clipboard = ClipboardText();
            auto ok = Child(dialog, IDOK);
            if (ok)
                okClicked = tlx::ui::Click(tlx::ui::ToHwnd(ok->hwnd));
        });
    // The dialog returns IDOK because the person clicked OK before the helper tried to close it.
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(okClicked);
    EXPECT_EQ(title, "Settings Information");
    // The printer does not offer scaling: 25 rows, copies third.
    EXPECT_EQ(rows, 25u);
    EXPECT_EQ(firstValue, "\xc3\x89tiquette 4\xc3\x97"
                          "6");
    EXPECT_EQ(copiesLabel, "Copies");
    EXPECT_EQ(copiesValue, "5");
    ASSERT_TRUE(copyClicked);

    // The expected text is built from the caller's printer words and the model name. The clipboard
    // holds it as UTF-8 in CF_TEXT.
    DifSettingsWords words(session->dif, session->callerPrinter);
    std::u16string expected =
        BuildSettingsClipboardText(working.data(), tlx::kModelName, u"Label Printer", words);
    EXPECT_EQ(clipboard, Narrow(expected));
    auto lines = Lines(clipboard);
    // Needs at least 4 lines so that the paper line at index 2 and the last line both exist.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Paper size : \xc3\x89tiquette 4\xc3\x97"
                        "6");
    EXPECT_EQ(lines.back(), "Printer driver : Tarnovelle TLX-7200K Version 2.05");
}

TEST_F(SettingsInfoDialogTest, APromiseStillOpenIsWrittenWhenTheDialogCloses) {
    Bytes other = BaseRecord();
    tlx::StoreLE16(&other[dm::kCopies], 77);
    bool copied = false;
    std::size_t rows = 0;
    std::string copiesValue;
    // The dialog is shown for the given record, not for the session's working record, so copies
    // reads 77.
    INT_PTR result = Run([&] { return ShowSettingsInformationFor(nullptr, other.data()); },
                         [&](HWND dialog) {
                             if (auto list = Child(dialog, kSettingsInfoList)) {
                                 rows = list->items.size();
                                 if (rows > 3 && !list->items[3].subItems.empty())
                                     copiesValue = list->items[3].subItems[0];
                             }
                             if (auto copy = Child(dialog, kSettingsInfoCopy)) {
                                 copied = tlx::ui::Click(tlx::ui::ToHwnd(copy->hwnd));
                             }
                         });
    // Closed with its close button: cancelled.
    EXPECT_EQ(result, IDCANCEL);
    // The installed printer offers scaling: 26 rows, copies fourth.
    EXPECT_EQ(rows, 26u);
    EXPECT_EQ(copiesValue, "77");
    ASSERT_TRUE(copied);
    // The clipboard is read after the dialog has returned, so the copied text outlives the dialog.
    std::string text = ClipboardText();
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 29u) << text;
    EXPECT_EQ(lines[0], "Tarnovelle TLX-7200K : Label Printer");
    EXPECT_EQ(lines[4], "Copies : 77");
}

TEST_F(SettingsInfoDialogTest, NothingOpensWithoutASession) {
    // With the session ended, both entry points return -1 instead of showing a dialog.
    ASSERT_TRUE(EndSession());
    EXPECT_EQ(ShowSettingsInformation(nullptr), -1);
    Bytes r = BaseRecord();
    EXPECT_EQ(ShowSettingsInformationFor(nullptr, r.data()), -1);
    // The session is begun again, returning 1, so the fixture's tear-down finds one to end.
    ASSERT_EQ(BeginSession(printer, kPrinter), 1); // for the fixture's tear-down
}

} // namespace
