// The shared helpers of the pages: the session in the thread slot, texts, numbers and scaling.
#include "sheet_fixture.h"

#include <thread>

namespace {

using namespace vkr57ui;

TEST(SheetHelpers, FormatFixedWritesTheDecimalsAndTheNeededSize) {
    struct Case {
        DWORD value, divisor;
        bool point;
        int mode;
        std::u16string text;
    } cases[] = {
        {2100, 10, true, 0, u"210.0"}, {827, 100, true, 1, u"8.27"}, {850, 100, false, 1, u"8,50"},
        {5, 100, true, 1, u"0.05"},    {7, 10, true, 0, u"0.7"},     {123456, 10, false, 0, u"12345,6"},
    };
    for (const auto& c : cases) {
        WCHAR buffer[32];
        DWORD size = 0;
        // Buffer size is passed in bytes, and `size` comes back in bytes including the terminator.
        FormatFixed(c.value, c.divisor, c.point, c.mode, buffer, sizeof buffer, &size);
        EXPECT_EQ(std::u16string(buffer), c.text) << c.value;
        // Two bytes per character plus the terminator: "210.0" needs 12.
        EXPECT_EQ(size, (c.text.size() + 1) * 2) << c.value;
    }
    // A short buffer gets what fits, terminated, and the size that would be needed.
    WCHAR small[3];
    DWORD size = 0;
    FormatFixed(2100, 10, true, 0, small, sizeof small, &size);
    EXPECT_EQ(std::u16string(small), u"21");
    EXPECT_EQ(size, 12u);
}

TEST(SheetHelpers, ScaleForDpiKeepsNinetySixAndScalesOthers) {
    EXPECT_EQ(ScaleForDpi(100, 96), 100);
    // The value times dpi over 96: 100 at 144 gives 150.
    EXPECT_EQ(ScaleForDpi(100, 144), 150);
    EXPECT_EQ(ScaleForDpi(50, 144), 75);
    // 25 × 120 / 96 is 31.25, and the fraction is dropped.
    EXPECT_EQ(ScaleForDpi(25, 120), 31); // truncated
}

TEST(SheetHelpers, StripTabsRemovesEveryTab) {
    // Tabs go at the start, the middle and the end; the text is changed in place.
    WCHAR text[] = u"\tPaper\t size\t";
    StripTabs(text);
    EXPECT_EQ(std::u16string(text), u"Paper size");
}

class SessionTest : public tlxtest::SessionFixture {};

TEST_F(SessionTest, TextsComeFromTheDeviceInformationFile) {
    EXPECT_EQ(DifText(4350), u"Paper size:");
    WCHAR buffer[8];
    // Eight characters are sixteen bytes: seven characters and the terminator.
    ASSERT_TRUE(LoadDifString(4350, buffer, sizeof buffer));
    EXPECT_EQ(std::u16string(buffer), u"Paper s"); // cut to the buffer, always terminated
    // An id the file lacks gives an empty text.
    EXPECT_TRUE(DifText(1).empty());
}

TEST_F(SessionTest, TheSlotBelongsToItsThread) {
    EXPECT_EQ(CurrentSession(), session);
    SheetSession* seen = session;
    // A thread of its own sees no session, because the slot is per thread.
    std::thread([&] { seen = CurrentSession(); }).join();
    EXPECT_EQ(seen, nullptr);
    WCHAR buffer[16];
    bool loaded = true;
    // The text loader needs the calling thread's session, so it fails on another thread.
    std::thread([&] { loaded = LoadDifString(4350, buffer, sizeof buffer); }).join();
    EXPECT_FALSE(loaded);
}

TEST_F(SessionTest, TheSessionHoldsTheListsAndAValidWorkingRecord) {
    EXPECT_GT(session->paperCount, 1u);
    // The paper list is `paperCount` fixed-size paper entries packed together.
    EXPECT_EQ(session->papers.size(), session->paperCount * tlx::paper::kSize);
    EXPECT_GT(session->mediaCount, 0u);
    // The fixture gives TakeWorkingDevMode no input, so the input stays invalid.
    EXPECT_FALSE(session->inputValid);
    EXPECT_TRUE(tlx::IsOwnDevMode(session->working.data()));
    EXPECT_FALSE(session->helpPath.empty());
}

TEST_F(SessionTest, AForeignInputRecordLeavesTheInputInvalid) {
    std::vector<std::uint8_t> foreign(tlx::devmode::kSize, 0);
    // Public size with 12 extra bytes: a device mode that is not the driver's own.
    tlx::StoreLE16(&foreign[tlx::devmode::kDmSize], tlx::devmode::kPublicSize);
    tlx::StoreLE16(&foreign[tlx::devmode::kDriverExtra], 12);
    TakeWorkingDevMode(*session, foreign.data(), foreign.size());
    EXPECT_FALSE(session->inputValid);
    // The foreign record is dropped; the working record is the printer's stored one after
    // validation.
    EXPECT_EQ(session->working, [&] {
        Record stored{};
        tlx::GetPrinterDevMode(session->ownPrinter, stored.data(), nullptr);
        tlx::ValidateDevMode(stored.data(), session->ownPrinter);
        return stored;
    }());
}

TEST_F(SessionTest, AValidInputRecordIsTakenOver) {
    Record mine{};
    tlx::MakeDefaultDevMode(mine.data());
    tlx::StoreLE16(&mine[tlx::devmode::kCopies], 7);
    // The driver's own default with seven copies is taken over, and the input record keeps a copy
    // equal to the working one.
    TakeWorkingDevMode(*session, mine.data(), mine.size());
    EXPECT_TRUE(session->inputValid);
    EXPECT_EQ(tlx::LoadLE16(&session->working[tlx::devmode::kCopies]), 7);
    EXPECT_EQ(session->input, session->working);
}

TEST_F(SessionTest, AnUnknownPrinterEndsWithMinusOneAndNoSession) {
    // The fixture's session is ended first, so a failed begin can be told apart from a leftover
    // session.
    EndSession();
    EXPECT_EQ(BeginSession(printer, u"No Such Printer"), -1);
    EXPECT_EQ(CurrentSession(), nullptr);
    // Ending with no session returns false.
    EXPECT_FALSE(EndSession());
}

} // namespace
