// Receipt colour registrations as bytes: the export file round trip, refused files, import
// numbering, deletion, registration and the chart patches.
#include "../src/receipt_colours.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vkr57ui;

// `numbers` registrations, each with its own colours, name and device mode bytes.
ReceiptColours Set(std::initializer_list<std::uint8_t> numbers) {
    ReceiptColours s;
    for (std::uint8_t n : numbers) {
        // Every device mode byte is 0x40 + n, so each record's mode is recognisable after moves; n
        // = 2 gives 0x42.
        std::vector<std::uint8_t> mode(kReceiptDevModeBytes, static_cast<std::uint8_t>(0x40 + n));
        // Only a single digit is appended, so the name reads correctly for n up to 9.
        const std::u16string name = u"Red " + std::u16string(1, static_cast<char16_t>(u'0' + n));
        // Each registration is built alone on an empty list with colours {n, 2, 3} and {4, 5, n},
        // and the flag set for even n.
        ReceiptColours one = WithRegistration({}, {n, 2, 3}, {4, 5, n}, n % 2 == 0, name, mode);
        // WithRegistration on an empty list numbers the record 1; byte 7 of the entry and byte 0
        // of the name record are overwritten with n so each record carries its own number.
        one.entries[7] = n;
        one.names[0] = n;
        // The three arrays stay parallel: record i occupies 8 entry bytes, kReceiptNameBytes name
        // bytes and kReceiptDevModeBytes mode bytes at index i of each.
        s.entries.insert(s.entries.end(), one.entries.begin(), one.entries.end());
        s.names.insert(s.names.end(), one.names.begin(), one.names.end());
        s.devModes.insert(s.devModes.end(), one.devModes.begin(), one.devModes.end());
    }
    return s;
}

TEST(ReceiptColours, ExportAndImportRoundTrip) {
    const ReceiptColours original = Set({1, 2, 3});
    const std::vector<std::uint8_t> file = ExportReceiptColours(original);
    // A four-byte header is followed by one record per registration.
    ASSERT_EQ(file.size(), 4 + 3 * kReceiptRecordBytes);
    EXPECT_EQ(file[0], 24); // the entry array's size
    auto back = ParseReceiptColourFile(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, original.entries);
    EXPECT_EQ(back->names, original.names);
    EXPECT_EQ(back->devModes, original.devModes);
    // Imported into an empty list the numbers start at 1 again and nothing else changes.
    const ReceiptColours imported = AppendImported({}, *back);
    EXPECT_EQ(imported.entries, original.entries);
    EXPECT_EQ(imported.names, original.names);
}

TEST(ReceiptColours, DamagedFilesAreRefused) {
    const std::vector<std::uint8_t> good = ExportReceiptColours(Set({1, 2}));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        ReceiptFileError error;
    };
    std::vector<std::uint8_t> shortened(good.begin(), good.end() - 1);
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    std::vector<std::uint8_t> oddSize = good;
    oddSize[0] = 12;
    std::vector<std::uint8_t> huge = good;
    huge[3] = 0x80; // announces far more than the file holds
    // Each damaged variant of a valid two-record file, whose header starts with 16 (2 × 8), must
    // be refused with its own error; 12 is not a whole number of 8-byte entries.
    const Case cases[] = {
        {"nothing", {}, ReceiptFileError::TooShort},
        {"three bytes", {16, 0, 0}, ReceiptFileError::TooShort},
        {"one byte short", shortened, ReceiptFileError::LengthMismatch},
        {"a byte too many", longer, ReceiptFileError::LengthMismatch},
        {"size no whole entry", oddSize, ReceiptFileError::BadSize},
        {"size beyond the file", huge, ReceiptFileError::LengthMismatch},
        {"no entries", {0, 0, 0, 0}, ReceiptFileError::Empty},
    };
    for (const Case& c : cases) {
        // The error starts as None so the check proves the parser wrote a code.
        ReceiptFileError error = ReceiptFileError::None;
        EXPECT_FALSE(ParseReceiptColourFile(c.file, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(ReceiptColours, ImportNumbersOnFromTheLastEntry) {
    const ReceiptColours existing = Set({1, 4, 5});
    // The existing list ends with number 5, so the imported records, numbered 1 and 2 in their own
    // set, become 6 and 7.
    const ReceiptColours merged = AppendImported(existing, Set({1, 2}));
    ASSERT_EQ(merged.Count(), 5u);
    ASSERT_TRUE(merged.Consistent());
    EXPECT_EQ(merged.entries[3 * 8 + 7], 6);
    EXPECT_EQ(merged.entries[4 * 8 + 7], 7);
    EXPECT_EQ(merged.names[3 * kReceiptNameBytes], 6);
    EXPECT_EQ(merged.names[4 * kReceiptNameBytes], 7);
    // Colours, names and device modes travel unchanged.
    EXPECT_EQ(merged.entries[3 * 8 + 1], 1);
    // Name text starts 2 bytes into the name record and is UTF-16, so character 4 of "Red 2" sits
    // at 2 + 2 × 4 and is '2'.
    EXPECT_EQ(merged.names[4 * kReceiptNameBytes + 2 + 2 * 4], u'2');
    EXPECT_EQ(merged.devModes[4 * kReceiptDevModeBytes], 0x42);
}

TEST(ReceiptColours, DeletionKeepsTheOtherNumbers) {
    // Removing record 0 of 1, 2, 3 leaves 2 and 3 without renumbering them, and the last number
    // stays 3.
    const ReceiptColours left = WithoutRecord(Set({1, 2, 3}), 0);
    ASSERT_EQ(left.Count(), 2u);
    ASSERT_TRUE(left.Consistent());
    EXPECT_EQ(left.entries[7], 2);
    EXPECT_EQ(left.entries[15], 3);
    EXPECT_EQ(left.names[0], 2);
    EXPECT_EQ(left.devModes[0], 0x42);
    EXPECT_EQ(LastEntryNumber(left), 3);
}

TEST(ReceiptColours, RegistrationFlagsAndNumbers) {
    const std::vector<std::uint8_t> mode(kReceiptDevModeBytes, 7);
    ReceiptColours s = WithRegistration({}, {10, 20, 30}, {40, 50, 60}, false, u"Logo blue", mode);
    ASSERT_EQ(s.Count(), 1u);
    // On an empty list the flag byte is 0x11 when the flag is false, and the number byte is 1.
    EXPECT_EQ(std::vector<std::uint8_t>(s.entries.begin(), s.entries.end()),
              (std::vector<std::uint8_t>{0x11, 10, 20, 30, 40, 50, 60, 1}));
    s = WithRegistration(s, {1, 1, 1}, {2, 2, 2}, true, std::u16string(40, u'x'), mode);
    // The true flag gives 0x13 instead of 0x11, and the second record is numbered 2.
    EXPECT_EQ(s.entries[8], 0x13);
    EXPECT_EQ(s.entries[15], 2);
    // A long name is cut to the 35 characters its record holds.
    ASSERT_EQ(s.names.size(), 2 * kReceiptNameBytes);
    EXPECT_EQ(s.names[kReceiptNameBytes], 2);
    // Character 34 is the last of the 35 kept, still 'x'.
    EXPECT_EQ(s.names[kReceiptNameBytes + 2 + 2 * 34], 'x');
    // In the first record, character index 9 is zero, ending "Logo blue".
    EXPECT_EQ(s.names[2 + 2 * 9], 0); // "Logo blue" ends after nine
}

TEST(ReceiptColours, ChartPatches) {
    // The expected values show red raised by 10 at patch 2 and capped at 255 (253 + 10 = 263),
    // green at patch 10 held at 0 when lowered by 5, and blue lowered by 5 at patch 24 (128 − 5 =
    // 123).
    auto first = ChartPatches({253, 0, 128}, 5, false, 0, 25);
    ASSERT_EQ(first.size(), 25u);
    EXPECT_EQ(first[2].rgb, (std::array<std::uint8_t, 3>{255, 0, 128})); // 253 + 10, clamped
    EXPECT_EQ(first[10].rgb, (std::array<std::uint8_t, 3>{253, 0, 128})); // 0 - 5, clamped
    EXPECT_EQ(first[24].rgb, (std::array<std::uint8_t, 3>{253, 0, 123}));
    EXPECT_EQ(ChartPatches({100, 100, 100}, 3, false, 0, 7)[6].rgb, (std::array<std::uint8_t, 3>{100, 100, 97}));
    // With the flag true and mode 3, a step of 1 moves green and blue together: +2 at patch 0 and
    // −2 at patch 24.
    auto finer = ChartPatches({100, 100, 100}, 1, true, 3, 25);
    EXPECT_EQ(finer[0].rgb, (std::array<std::uint8_t, 3>{100, 102, 102}));
    EXPECT_EQ(finer[24].rgb, (std::array<std::uint8_t, 3>{100, 98, 98}));
    EXPECT_EQ(ChartPatches({100, 100, 100}, 5, true, 1, 7).size(), 7u);
    // With mode 1 and 7 patches, the last patch lowers green by 5 and raises blue by 5.
    EXPECT_EQ(ChartPatches({100, 100, 100}, 5, true, 1, 7)[6].rgb, (std::array<std::uint8_t, 3>{100, 95, 105}));
}

} // namespace
