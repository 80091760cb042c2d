// Printer data operations: the paper and media lists, numbers, driver paths and unit conversions.
#include "common/printer_data.h"
#include "dif_builder.h"
#include "store_fixture.h"

using namespace tlx;
using tlxtest::MediaRecord;
using tlxtest::PaperRecord;
using tlxtest::PaperSpec;

namespace {

// Concatenates one PaperRecord per spec in order; the count is the caller's to pass.
std::vector<std::uint8_t> Papers(const std::vector<PaperSpec>& specs) {
    std::vector<std::uint8_t> list;
    for (const auto& s : specs) {
        auto r = PaperRecord(s);
        list.insert(list.end(), r.begin(), r.end());
    }
    return list;
}

class PrinterData : public tlxtest::StoreFixture {};

} // namespace

TEST_F(PrinterData, PaperListFollowsItsCount) {
    // Record size is 224 bytes, as the surplus checks below use. When the stored count exceeds the
    // data, the surplus records read as zero. When it is smaller, or 0xFFFFFFFF, the read fails. A
    // write with a zero count or null data fails.
    auto list = Papers({{.id = 9}, {.id = 11}, {.id = 257}});
    ASSERT_TRUE(WritePaperList(printer, list.data(), 3));
    DWORD count = 0;
    auto read = ReadPaperList(printer, &count);
    ASSERT_TRUE(read);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(*read, list);

    SetNumber(u"APUI_PAPERNUM", 5); // more than stored: the surplus records are zero
    read = ReadPaperList(printer, &count);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 5u * 224);
    EXPECT_EQ(std::vector<std::uint8_t>(read->begin() + 3 * 224, read->end()), std::vector<std::uint8_t>(2 * 224, 0));

    SetNumber(u"APUI_PAPERNUM", 2); // fewer than stored: the read fails
    EXPECT_FALSE(ReadPaperList(printer, &count));
    SetNumber(u"APUI_PAPERNUM", 0xFFFFFFFF); // a damaged count is refused, not allocated
    EXPECT_FALSE(ReadPaperList(printer, &count));

    EXPECT_FALSE(WritePaperList(printer, list.data(), 0));
    EXPECT_FALSE(WritePaperList(printer, nullptr, 2));
}

TEST_F(PrinterData, MissingPaperCountMeansNoPapers) {
    // Without a stored paper count there is no list, and every count-returning lookup gives 0.
    EXPECT_FALSE(ReadPaperList(printer, nullptr));
    EXPECT_EQ(ReadPaperCount(printer), 0u);
    EXPECT_EQ(StoredPaperIds(printer, nullptr), 0u);
    EXPECT_EQ(StoredPaperNames(printer, nullptr), 0u);
    EXPECT_EQ(StoredPaperSizes(printer, nullptr), 0u);
}

TEST_F(PrinterData, PaperLookups) {
    auto list = Papers({{.id = 9, .name = u"A4"}, {.id = 11, .name = u"A5"},
                        {.id = 267, .kind = 8, .width = 1000, .length = 1500, .extraLength = 20, .leftExtension = 30,
                         .rightExtension = 40}});
    ASSERT_TRUE(WritePaperList(printer, list.data(), 3));
    std::uint8_t record[224];
    EXPECT_TRUE(FindPaperRecord(printer, 11, record));
    EXPECT_EQ(LoadLE32(record + paper::kId), 11u);
    // Ids compare on their low 16 bits, so 0x1000B finds paper 11.
    EXPECT_TRUE(FindPaperRecord(printer, 0x1000B, record)); // compared as 16-bit values
    EXPECT_FALSE(FindPaperRecord(printer, 70, record));
    // The index is zero-based, so the third paper is 2; the absent id 70 gives 0.
    EXPECT_EQ(PaperIndexOf(printer, 267), 2u);
    EXPECT_EQ(PaperIndexOf(printer, 70), 0u);

    WORD ids[3] = {};
    EXPECT_EQ(StoredPaperIds(printer, ids), 3u);
    EXPECT_EQ(ids[1], 11);
    // Sizes come in width and length pairs, so entries 4 and 5 belong to the third paper; for kind
    // 8 they include the extensions.
    std::int32_t sizes[6] = {};
    EXPECT_EQ(StoredPaperSizes(printer, sizes), 3u);
    EXPECT_EQ(sizes[4], 1000 + 30 + 40); // kind 8: both width extensions
    EXPECT_EQ(sizes[5], 1500 + 20);      // and the length extension
    // Names take 64 WCHARs each, so the second name starts at names + 64.
    WCHAR names[3 * 64] = {};
    EXPECT_EQ(StoredPaperNames(printer, names), 3u);
    EXPECT_EQ(std::u16string(names + 64), u"A5");
}

TEST_F(PrinterData, MediaList) {
    std::vector<std::uint8_t> list;
    for (auto r : {MediaRecord(1, u"Plain", 1), MediaRecord(262, u"User", 5)}) list.insert(list.end(), r.begin(), r.end());
    EXPECT_EQ(ReadMediaList(printer, nullptr), 0u);
    ASSERT_TRUE(WriteMediaList(printer, 2, list.data()));
    std::vector<std::uint8_t> read;
    EXPECT_EQ(ReadMediaList(printer, &read), 2u);
    EXPECT_EQ(read, list);
    EXPECT_EQ(MediaIndexOf(printer, 262), 1u);
    // An absent id gives the list's count, here 2.
    EXPECT_EQ(MediaIndexOf(printer, 263), 2u); // none: the count
    EXPECT_FALSE(WriteMediaList(printer, 0, list.data()));
    EXPECT_FALSE(WriteMediaList(nullptr, 2, list.data()));

    // A use handle cannot write: neither the list nor a count that would promise it appears.
    HANDLE user = nullptr;
    // A handle opened without defaults cannot write; the count stays 2, so nothing promises a list
    // that was not written.
    ASSERT_TRUE(OpenPrinterW(kPrinter, &user, nullptr));
    EXPECT_FALSE(WriteMediaList(user, 1, list.data()));
    ClosePrinter(user);
    EXPECT_EQ(ReadMediaList(printer, nullptr), 2u);
}

TEST_F(PrinterData, NumbersReadAsZeroWhenAbsentOrMisshapen) {
    SetNumber(u"APUI_BSCALING", 7);
    EXPECT_EQ(ReadNumber(printer, u"APUI_BSCALING"), 7u);
    EXPECT_EQ(ReadNumber(printer, u"APUI_DWPRINTLAYOUT"), 0u);
    // An 8-byte binary value is too large for a number, so it reads as 0.
    SetBinary(u"APUI_BUTILITY", std::vector<std::uint8_t>(8, 1)); // too large for a number
    EXPECT_EQ(ReadNumber(printer, u"APUI_BUTILITY"), 0u);
}

TEST_F(PrinterData, DriverDirectoryAndHelpFile) {
    std::u16string dir = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(tlxtest::TestDriverDir()));
    EXPECT_EQ(DriverDirectory(printer), dir);
    DWORD needed = 0;
    WCHAR small[4];
    EXPECT_FALSE(DriverDirectory(printer, small, sizeof small, &needed));
    // The needed size is in bytes and includes the terminator: (length + 1) * 2.
    EXPECT_EQ(needed, (dir.size() + 1) * 2);
    // The 0xEEEE fill and 8 spare units show that the call zero-fills up to the size passed.
    std::vector<WCHAR> buf(needed / 2 + 8, 0xEEEE);
    EXPECT_TRUE(DriverDirectory(printer, buf.data(), static_cast<DWORD>(buf.size() * 2), &needed));
    EXPECT_EQ(std::u16string(buf.data()), dir);
    EXPECT_EQ(buf.back(), 0); // zero-filled to the buffer's size

    std::vector<WCHAR> help(512, 0);
    // 1024 bytes is the 512-unit buffer.
    EXPECT_TRUE(HelpFilePath(printer, help.data(), 1024, &needed));
    EXPECT_EQ(std::u16string(help.data()), dir + u"\\VKR57SH.chm");
}

TEST(UnitConversions, Table) {
    struct Case {
        DWORD value, rounded, down, up;
    } cases[] = {{254, 100, 100, 100}, {1, 0, 0, 1}, {0, 0, 0, 0}, {127, 50, 50, 50}, {128, 50, 50, 51}};
    for (auto c : cases) {
        EXPECT_EQ(units::TenthsMmToHundredthsIn(c.value), c.rounded) << c.value;
        EXPECT_EQ(units::TenthsMmToHundredthsInDown(c.value), c.down) << c.value;
        EXPECT_EQ(units::TenthsMmToHundredthsInUp(c.value), c.up) << c.value;
    }
    EXPECT_EQ(units::DotsToTenThousandthsMm(0, 600), 0u);
    EXPECT_EQ(units::DotsToTenThousandthsMm(600, 600), 254500u);
    EXPECT_EQ(units::DotsToHundredthsIn(600, 600), 100u); // one inch
    // 300 dots at 1200 per inch are a quarter inch, 25 hundredths.
    EXPECT_EQ(units::DotsToHundredthsIn(300, 1200), 25u);
    // A resolution of 0 (a damaged device mode or file) has no length to give: 0, no division.
    EXPECT_EQ(units::DotsToTenThousandthsMm(600, 0), 0u);
    EXPECT_EQ(units::DotsToHundredthsIn(600, 0), 0u);
}
