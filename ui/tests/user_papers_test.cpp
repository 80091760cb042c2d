// The user-paper callbacks of the custom-paper dialog, called as the dialog calls them: a name
// field (an edit window), the proposed paper in both units and the dialog's data block, with the
// session of a document sheet in this thread's slot. Message boxes go to a recording sink that
// answers from a script.
#include "../src/favourites.h"
#include "../src/user_papers.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/user.h"
#include "platform/winuser.h"
#include "message_boxes.h"
#include "sheet_fixture.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>

namespace {

using namespace tlx;
using namespace vkr57ui;
namespace dm = tlx::devmode;
using Bytes = std::vector<std::uint8_t>;

// Converts a UTF-16 paper name to UTF-8 so that gtest failure messages can print it.
std::string Utf8(const std::u16string& s) { return tlx::platform::ToUtf8(s); }

// Reads the name field of a paper record. It takes at most 63 UTF-16 units and stops at the first
// zero unit, so a name that fills all 63 units comes back without a terminator, cut at 63.
std::u16string Name(const std::uint8_t* r) {
    std::u16string n;
    for (int i = 0; i < 63 && LoadLE16(r + paper::kName + 2 * i); ++i) n.push_back(LoadLE16(r + paper::kName + 2 * i));
    return n;
}

// The dialog's side: its data block over the stored paper list, a name field, proposed papers.
class DialogSide {
public:
    // Builds the data block the way the dialog holds it. The session's printer supplies the stored
    // list and the two limits. The buffer is zero-filled and has room for supCount + userMax + 1
    // records, so one more paper than the limits allow still fits. For example, 20 supplied and 2
    // user papers give 23 records.
    explicit DialogSide(SheetSession& s) {
        DWORD count = 0;
        auto list = ReadPaperList(s.ownPrinter, &count);
        supCount = ReadNumber(s.ownPrinter, value::kPaperSupCount);
        userMax = ReadNumber(s.ownPrinter, value::kPaperUserMax);
        records.assign(std::size_t{supCount + userMax + 1} * paper::kSize, 0);
        // The copy is clamped to the buffer, so a stored list longer than the limits allow is cut
        // rather than overrunning it.
        if (list) std::memcpy(records.data(), list->data(), std::min<std::size_t>(list->size(), records.size()));
        data.page = nullptr;
        data.records = records.data();
        data.count = count;
        data.paperSupCount = supCount;
        data.paperUserMax = userMax;
        // The current paper's id and record are taken from the session's working device mode once,
        // here. Later edits to session->working do not reach the data block.
        data.currentId = LoadLE32(s.working.data() + dm::kCurrentPaper + paper::kId);
        std::memcpy(data.current, s.working.data() + dm::kCurrentPaper, paper::kSize);
        data.marginRule = 1;
        // A parentless edit window stands in for the dialog's name field. Register writes the name
        // into it. Tests disable it with EnableWindow to show the field as locked, which turns
        // "Custom Size" from a refusal into the custom-size question.
        field = CreateWindowExW(0, u"Edit", u"", WS_POPUP, 0, 0, 200, 24, nullptr, nullptr, nullptr, nullptr);
    }
    // Owns the edit window. Copying is deleted because a copy would destroy the same HWND twice,
    // and data.records would still point into the original's buffer.
    ~DialogSide() { DestroyWindow(field); }
    DialogSide(const DialogSide&) = delete;
    DialogSide& operator=(const DialogSide&) = delete;

    // A paper of the given kind and metric values (the inch record converted), typed in mm or in.
    std::array<std::uint8_t, 2 * paper::kSize> Paper(const std::u16string& name, DWORD kind, int width, int length,
                                                      int top = 15, int bottom = 15, int left = 22, int right = 22,
                                                      bool inches = false) {
        // The array is zero-initialised, so the name written below ends in a terminator whenever
        // it is shorter than the field.
        std::array<std::uint8_t, 2 * paper::kSize> p{};
        std::uint8_t* m = p.data();
        StoreLE32(m + paper::kKind, kind);
        for (auto [at, v] : {std::pair{paper::kWidth, width}, {paper::kLength, length}, {paper::kTopMargin, top},
                             {paper::kBottomMargin, bottom}, {paper::kLeftMargin, left}, {paper::kRightMargin, right}})
            StoreLE32(m + at, static_cast<std::uint32_t>(v));
        // The unit flag is set before the record is duplicated, so both halves carry it. Here 1
        // means the paper was typed in inches and 0 in mm.
        StoreLE32(m + paper::kUnit, inches ? 1 : 0);
        for (std::size_t i = 0; i < name.size(); ++i) StoreLE16(m + paper::kName + 2 * i, name[i]);
        // The whole metric record, including kind, unit and name, is copied into the second half.
        // Only the six length fields are then overwritten with converted values. The inch test
        // case with width 1270 relies on the converted value exceeding the 472 bound.
        std::memcpy(m + paper::kSize, m, paper::kSize);
        for (std::size_t at : {paper::kWidth, paper::kLength, paper::kTopMargin, paper::kBottomMargin,
                               paper::kLeftMargin, paper::kRightMargin})
            StoreLE32(m + paper::kSize + at, units::TenthsMmToHundredthsIn(LoadLE32(m + at)));
        return p;
    }
    // Sets the field text and passes both records and the data block to RegisterUserPaper,
    // returning its code. The callback may write into p and into the data block: the test of new
    // ids reads the assigned id back from the caller's record.
    DWORD Register(const std::u16string& name, std::array<std::uint8_t, 2 * paper::kSize>& p, BOOL skip = FALSE) {
        SetWindowTextW(field, name.c_str());
        return RegisterUserPaper(nullptr, field, p.data(), 0, &data, skip);
    }
    // Searches the dialog's own records, not the store, by name and passes DeleteUserPaper a copy
    // of the matching record. If no record matches, a zero record holding only the name is passed
    // instead, which the not-found case relies on.
    DWORD Delete(const std::u16string& name) {
        for (DWORD i = 0; i < data.count; ++i)
            if (Name(records.data() + i * paper::kSize) == name) {
                Bytes copy(records.begin() + i * paper::kSize, records.begin() + (i + 1) * paper::kSize);
                return DeleteUserPaper(nullptr, 0, copy.data(), 0, &data);
            }
        Bytes missing(paper::kSize, 0);
        for (std::size_t i = 0; i < name.size(); ++i) StoreLE16(missing.data() + paper::kName + 2 * i, name[i]);
        return DeleteUserPaper(nullptr, 0, missing.data(), 0, &data);
    }

    // The limits read at construction. records owns the bytes that data.records points into, so a
    // DialogSide must outlive every callback given its data block.
    DWORD supCount = 0, userMax = 0;
    Bytes records;
    CCPD_DATA data{};
    HWND field = nullptr;
};

// SessionFixture supplies printer and session. Each test's message boxes go to the recording sink
// in boxes.
class UserPapers : public tlxtest::SessionFixture {
protected:
    // The stored list: name -> record.
    std::vector<Bytes> Stored() {
        DWORD count = 0;
        auto list = ReadPaperList(printer, &count);
        std::vector<Bytes> out;
        if (!list) return out;
        for (DWORD i = 0; i < count; ++i)
            out.emplace_back(list->begin() + i * paper::kSize, list->begin() + (i + 1) * paper::kSize);
        return out;
    }
    // Returns the first stored record whose name matches exactly, or nullopt.
    std::optional<Bytes> StoredPaper(const std::u16string& name) {
        for (auto& r : Stored())
            if (Name(r.data()) == name) return r;
        return std::nullopt;
    }
    // Each Expect call starts a fresh script, and Shown then lists only the boxes shown since that
    // call. When the script runs out, a question is answered Yes, as the Stored outcomes below
    // show.
    tlxtest::MessageBoxes boxes;
};

// Two new papers get the lowest free ids, 336 and then 337. Printable sizes are the paper size
// less both margins: 1000 − 22 − 22 = 956 and 1500 − 15 − 15 = 1470.
TEST_F(UserPapers, ANewPaperGetsTheLowestFreeIdAndIsStored) {
    DialogSide dialog(*session);
    // Preset papers come first in the stored list. New papers are appended after them, so
    // stored[presets] is the first one registered.
    const std::size_t presets = Stored().size();
    auto box = dialog.Paper(u"Box 100x150", 128, 1000, 1500);
    // Registration asks for confirmation once. With no scripted answer the reply is Yes, so the
    // paper is stored.
    EXPECT_EQ(dialog.Register(u"Box 100x150", box), kCcpdStored);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], "Do you want to register \"Box 100x150\"?");
    auto tube = dialog.Paper(u"Tube", 129, 900, 600, 15, 15, 20, 30);
    EXPECT_EQ(dialog.Register(u"Tube", tube), kCcpdStored);

    auto stored = Stored();
    ASSERT_EQ(stored.size(), presets + 2);
    const Bytes& first = stored[presets];
    EXPECT_EQ(Name(first.data()), u"Box 100x150");
    EXPECT_EQ(LoadLE32(first.data() + paper::kId), 336u);
    EXPECT_EQ(LoadLE32(first.data() + paper::kWidth), 1000u);
    EXPECT_EQ(LoadLE32(first.data() + paper::kPrintableWidth), 1000u - 44);
    EXPECT_EQ(LoadLE32(first.data() + paper::kPrintableLength), 1500u - 30);
    EXPECT_EQ(LoadLE32(first.data() + paper::kNarrowMarginFlag), 0u);
    const Bytes& second = stored[presets + 1];
    EXPECT_EQ(LoadLE32(second.data() + paper::kId), 337u);
    EXPECT_EQ(LoadLE32(second.data() + paper::kNarrowMarginFlag), 1u); // left margin 2.0 mm
    EXPECT_EQ(ReadPaperCount(printer), presets + 2);
    // The dialog's list is the stored one.
    EXPECT_EQ(dialog.data.count, presets + 2);
    EXPECT_EQ(Name(dialog.records.data() + (presets + 1) * paper::kSize), u"Tube");
    // The callback wrote the assigned id back into the caller's record.
    EXPECT_EQ(LoadLE32(tube.data() + paper::kId), 337u);
}

// Every refusal returns kCcpdCorrect, which keeps the dialog open. Each case shows exactly one
// box. An empty name and a preset name are refused outright, as is "Custom Size" with an enabled
// field. With a disabled field, "Custom Size" is asked about and answered No, and an ordinary name
// is answered No at its confirmation.
TEST_F(UserPapers, RefusalsKeepTheDialogOpenAndStoreNothing) {
    DialogSide dialog(*session);
    const auto before = Stored();
    struct Case {
        std::u16string name;
        bool fieldEnabled;
        std::deque<int> answers;
        std::string message;
    } cases[] = {
        {u"", true, {}, "Paper name not set yet."},
        {u"A6", true, {}, "The paper name is identical to the preset paper name. Please change the name."},
        {u"Custom Size", true, {}, "Cannot register paper name as [Customize]. \nPlease change the name."},
        {u"Custom Size", false, {IDNO}, "Change the custom size value. Proceed?"},
        {u"Shelf", true, {IDNO}, "Do you want to register \"Shelf\"?"},
    };
    // Expect is called for each case, so Shown holds only that case's box. The field's enabled
    // state is set before Register because it decides how "Custom Size" is treated.
    for (const auto& c : cases) {
        boxes.Expect(c.answers);
        EnableWindow(dialog.field, c.fieldEnabled ? TRUE : FALSE);
        auto p = dialog.Paper(c.name, 128, 1000, 1500);
        EXPECT_EQ(dialog.Register(c.name, p), kCcpdCorrect) << Utf8(c.name);
        ASSERT_EQ(boxes.Shown().size(), 1u) << Utf8(c.name);
        EXPECT_EQ(boxes.Shown()[0], c.message);
    }
    EXPECT_EQ(boxes.Captions().back(), "Tarnovelle TLX-7200K"); // message item 4003
    // After all five refusals the stored list is byte-for-byte unchanged.
    EXPECT_EQ(Stored(), before);
}

// Registering an existing name asks before overwriting. Answering No leaves the width at 1000.
// Answering Yes replaces the record in place: the count is unchanged and the id stays 336.
TEST_F(UserPapers, TheSameNameOverwritesThePaperAndKeepsItsId) {
    DialogSide dialog(*session);
    auto first = dialog.Paper(u"Shelf", 128, 1000, 600);
    ASSERT_EQ(dialog.Register(u"Shelf", first), kCcpdStored);
    const std::size_t count = Stored().size();

    boxes.Expect({IDNO});
    auto declined = dialog.Paper(u"Shelf", 128, 1100, 700);
    EXPECT_EQ(dialog.Register(u"Shelf", declined), kCcpdCorrect);
    EXPECT_EQ(LoadLE32(StoredPaper(u"Shelf")->data() + paper::kWidth), 1000u);

    boxes.Expect();
    auto second = dialog.Paper(u"Shelf", 128, 1100, 700);
    EXPECT_EQ(dialog.Register(u"Shelf", second), kCcpdReplaced);
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Same paper name exists already. Do you want to change the value?"});
    EXPECT_EQ(Stored().size(), count);
    auto shelf = StoredPaper(u"Shelf");
    ASSERT_TRUE(shelf);
    EXPECT_EQ(LoadLE32(shelf->data() + paper::kId), 336u);
    EXPECT_EQ(LoadLE32(shelf->data() + paper::kWidth), 1100u);
}

TEST_F(UserPapers, WithAllUserPapersPresentANewNameIsRefusedBeforeAnyValueCheck) {
    // The limit is set before DialogSide is constructed, so its constructor reads 2 and sizes the
    // buffer for it.
    SetNumber(value::kPaperUserMax, 2);
    DialogSide dialog(*session);
    for (const char16_t* name : {u"One", u"Two"}) {
        auto p = dialog.Paper(name, 128, 1000, 1000);
        ASSERT_EQ(dialog.Register(name, p), kCcpdStored);
    }
    boxes.Expect();
    // The limit is checked before any value. The refused record keeps its width of 5000, where a
    // value check would have clamped it to the bound.
    auto wide = dialog.Paper(u"Three", 128, 5000, 1000); // far too wide: never looked at
    EXPECT_EQ(dialog.Register(u"Three", wide), kCcpdCorrect);
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"The user-defined paper exceeds the limit."});
    EXPECT_EQ(LoadLE32(wide.data() + paper::kWidth), 5000u);
    EXPECT_FALSE(StoredPaper(u"Three"));
}

// CheckUserPaperValues clamps the first out-of-range field to the violated bound, returns that
// field's code and names both bounds in a box. For example, a width of 1250 on kind 128 becomes
// 1200, shown as 120.0. Later table rows show the order: width before margins, and margins before
// length. They also show kind 8 allowing only 0, and the inch record checked when the paper was
// typed in inches.
TEST_F(UserPapers, ValuesOutOfRangeAreSetToTheBoundAndNamed) {
    struct Case {
        DWORD kind;
        int width, length, top, bottom, left, right;
        bool inches;
        DWORD code;
        std::size_t field;
        std::int32_t stored; // the field afterwards, in the record checked
        std::string message; // empty: no message
    } cases[] = {
        {128, 1250, 1500, 15, 15, 22, 22, false, kCcpdWidthRange, paper::kWidth, 1200,
         "Paper Width is out of range. \r\nSet it between 85.0 and 120.0."},
        {132, 1000, 2500, 15, 15, 22, 22, false, kCcpdWidthRange, paper::kWidth, 1200,
         "Paper Width is out of range. \r\nSet it between 120.0 and 120.0."},
        {130, 1000, 600, 15, 15, 22, 22, false, kCcpdLengthRange, paper::kLength, 730,
         "Paper Length is out of range. \r\nSet it between 73.0 and 270.0."},
        {128, 1000, 1500, 15, 15, 10, 22, false, kCcpdLeftRange, paper::kLeftMargin, 20,
         "Left Margin is out of range. \r\nSet it between 2.0 and 94.8."},
        {128, 1200, 1500, 15, 15, 22, 22, false, kCcpdRightRange, paper::kRightMargin, 102,
         "Right Margin is out of range. \r\nSet it between 10.2 and 114.8."},
        {128, 1000, 1500, 1480, 15, 22, 22, false, kCcpdTopRange, paper::kTopMargin, 1455,
         "Top Margin is out of range. \r\nSet it between 1.5 and 145.5."},
        {128, 1000, 1500, 15, 5, 22, 22, false, kCcpdBottomRange, paper::kBottomMargin, 15,
         "Bottom Margin is out of range. \r\nSet it between 1.5 and 145.5."},
        // Width before the margins, the margins before the length.
        {128, 800, 100, 15, 15, 5, 22, false, kCcpdWidthRange, paper::kWidth, 850,
         "Paper Width is out of range. \r\nSet it between 85.0 and 120.0."},
        {128, 1000, 100, 15, 15, 5, 22, false, kCcpdLeftRange, paper::kLeftMargin, 20,
         "Left Margin is out of range. \r\nSet it between 2.0 and 94.8."},
        // Paper with extension amounts: no margin checks, and not a roll kind: nothing fits.
        {8, 1000, 1500, 0, 0, 0, 0, false, kCcpdWidthRange, paper::kWidth, 0,
         "Paper Width is out of range. \r\nSet it between 0.0 and 0.0."},
        // Typed in inches: the inch record is checked (4.72 in is the widest).
        {128, 1270, 1500, 15, 15, 22, 22, true, kCcpdWidthRange, paper::kWidth, 472,
         "Paper Width is out of range. \r\nSet it between 3.35 and 4.72."},
        {130, 1000, 600, 15, 15, 22, 22, true, kCcpdLengthRange, paper::kLength, 287,
         "Paper Length is out of range. \r\nSet it between 2.87 and 10.63."},
    };
    // The DialogSide only builds records here. Each case calls the checker directly with the
    // metric and inch records.
    DialogSide dialog(*session);
    for (const auto& c : cases) {
        boxes.Expect();
        auto p = dialog.Paper(u"Odd", c.kind, c.width, c.length, c.top, c.bottom, c.left, c.right, c.inches);
        EXPECT_EQ(CheckUserPaperValues(nullptr, p.data(), p.data() + paper::kSize), c.code) << c.message;
        // The record to inspect follows the unit the paper was typed in: the inch half when
        // c.inches is true, otherwise the metric half.
        const std::uint8_t* checked = p.data() + (c.inches ? paper::kSize : 0);
        EXPECT_EQ(LoadLE32s(checked + c.field), c.stored) << c.message;
        EXPECT_EQ(boxes.Shown(), std::vector<std::string>{c.message});
        EXPECT_EQ(boxes.Captions().back(), "Checking Appropriateness");
    }
    // In range: nothing changes, no message.
    boxes.Expect();
    // An in-range paper returns 0, leaves both records byte-identical to the copy and shows no
    // box.
    auto fine = dialog.Paper(u"Fine", 128, 1000, 1500);
    auto copy = fine;
    EXPECT_EQ(CheckUserPaperValues(nullptr, fine.data(), fine.data() + paper::kSize), 0u);
    EXPECT_EQ(fine, copy);
    EXPECT_TRUE(boxes.Shown().empty());
    // A margin bound that reads back as the inch record's value goes without a message.
    auto quiet = dialog.Paper(u"Quiet", 128, 1000, 1500, 15, 15, 10, 22);
    StoreLE32(quiet.data() + paper::kSize + paper::kLeftMargin, 200); // "2.0" read back x 100
    // The left margin of 10 is still out of range and its code is returned, but no message is
    // shown.
    EXPECT_EQ(CheckUserPaperValues(nullptr, quiet.data(), quiet.data() + paper::kSize), kCcpdLeftRange);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The second argument is the divisor: 10 gives one decimal and 100 gives two. A value below 1
// keeps its leading zero, and a negative value keeps its sign.
TEST_F(UserPapers, BoundsArePrintedWithTheirDecimalsAndSign) {
    EXPECT_EQ(FormatBound(850, 10), u"85.0");
    EXPECT_EQ(FormatBound(1063, 100), u"10.63");
    EXPECT_EQ(FormatBound(5, 100), u"0.05");
    EXPECT_EQ(FormatBound(-15, 10), u"-1.5");
}

TEST_F(UserPapers, APaperWithExtensionAmountsIsStoredWithoutTheNarrowMarginFlag) {
    DialogSide dialog(*session);
    // Kind 8 is no roll kind: every range is 0 .. 0, so only a paper of no size passes the check;
    // its margins of 0 would set the narrow-margin flag, which a stored kind-8 paper never has.
    auto edge = dialog.Paper(u"Edge", 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(dialog.Register(u"Edge", edge), kCcpdStored);
    auto stored = StoredPaper(u"Edge");
    ASSERT_TRUE(stored);
    EXPECT_EQ(LoadLE32(stored->data() + paper::kNarrowMarginFlag), 0u);
    // A sized kind-8 paper fails the width check. The narrow-margin flag has already been written
    // into the caller's record by then, so it reads 1 even though nothing was stored.
    auto sized = dialog.Paper(u"Edge 2", 8, 1000, 1500, 0, 0, 0, 0);
    EXPECT_EQ(dialog.Register(u"Edge 2", sized), kCcpdWidthRange);
    EXPECT_EQ(LoadLE32(sized.data() + paper::kNarrowMarginFlag), 1u);
}

// With the name field disabled and the record carrying kCustomSizeId, Register asks the
// custom-size question. It then overwrites the existing Custom Size entry in place: the count and
// id stay the same, and the width and length take the new values.
TEST_F(UserPapers, TheCustomSizeIsChangedInPlace) {
    DialogSide dialog(*session);
    EnableWindow(dialog.field, FALSE);
    auto custom = dialog.Paper(u"Custom Size", 128, 1100, 2000);
    StoreLE32(custom.data() + paper::kId, paper::kCustomSizeId);
    const std::size_t count = Stored().size();
    EXPECT_EQ(dialog.Register(u"Custom Size", custom), kCcpdReplaced);
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Change the custom size value. Proceed?"});
    EXPECT_EQ(Stored().size(), count);
    auto stored = StoredPaper(u"Custom Size");
    ASSERT_TRUE(stored);
    EXPECT_EQ(LoadLE32(stored->data() + paper::kId), paper::kCustomSizeId);
    EXPECT_EQ(LoadLE32(stored->data() + paper::kWidth), 1100u);
    EXPECT_EQ(LoadLE32(stored->data() + paper::kLength), 2000u);
}

// Favourites slots from the defaults, each with the given paper id in currentPaper.
Bytes FavouritesUsing(const std::vector<std::pair<std::u16string, DWORD>>& slots, const Bytes& paperRecord) {
    // The record is zero-filled, so slots past slots.size() stay empty. Each slot has a 32-bit
    // word set to 1, followed by a default device mode. A nonzero id installs paperRecord as the
    // current paper, and the id is stored as the 16-bit paper size. Names need no explicit
    // terminator because the buffer starts at zero.
    Bytes record(kFavouritesSize, 0);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::uint8_t* at = record.data() + i * kFavouriteSlotSize;
        StoreLE32(at, 1);
        MakeDefaultDevMode(at + 4);
        if (slots[i].second != 0) {
            std::memcpy(at + 4 + dm::kCurrentPaper, paperRecord.data(), paper::kSize);
            StoreLE16(at + 4 + dm::kPaperSize, slots[i].second);
        }
        for (std::size_t k = 0; k < slots[i].first.size(); ++k)
            StoreLE16(at + 4 + dm::kFavouriteName + 2 * k, slots[i].first[k]);
    }
    return record;
}

// Slots A and C use Shelf's id 336, and B keeps the defaults. A No to the favourites question
// refuses the deletion. A Yes deletes after that single question and resets both slots' paper
// size, current paper and 64-byte form name to the defaults.
TEST_F(UserPapers, DeletingAPaperOfTwoFavouritesAsksOnceAndConvertsBoth) {
    DialogSide dialog(*session);
    auto shelf = dialog.Paper(u"Shelf", 128, 1000, 600);
    ASSERT_EQ(dialog.Register(u"Shelf", shelf), kCcpdStored);
    Bytes stored = *StoredPaper(u"Shelf");
    // The favourites record and its slot count are written as printer values before the deletion,
    // so DeleteUserPaper finds them.
    SetBinary(kEntrySet, FavouritesUsing({{u"A", 336}, {u"B", 0}, {u"C", 336}}, stored));
    SetNumber(kEntrySetNum, 3);

    // No at the favourites question: nothing changes.
    boxes.Expect({IDNO});
    EXPECT_EQ(dialog.Delete(u"Shelf"), kCcpdRefused);
    EXPECT_TRUE(StoredPaper(u"Shelf"));

    boxes.Expect();
    EXPECT_EQ(dialog.Delete(u"Shelf"), kCcpdDeleted);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], "[Shelf] is a paper size registered to your favorites. If you delete it, the registered "
                              "paper for your favorites \nwill change to the default paper size. Proceed?");
    EXPECT_FALSE(StoredPaper(u"Shelf"));
    Bytes defaults(dm::kSize);
    MakeDefaultDevMode(defaults.data());
    auto favourites = ReadFavourites(printer);
    ASSERT_FALSE(favourites.empty());
    for (DWORD slot : {0u, 2u}) {
        const std::uint8_t* f = FavouriteRecord(favourites, slot);
        EXPECT_EQ(LoadLE16(f + dm::kPaperSize), LoadLE16(defaults.data() + dm::kPaperSize)) << slot;
        EXPECT_EQ(0, std::memcmp(f + dm::kCurrentPaper, defaults.data() + dm::kCurrentPaper, paper::kSize)) << slot;
        EXPECT_EQ(0, std::memcmp(f + dm::kFormName, defaults.data() + dm::kFormName, 64)) << slot;
    }
    // After deletion, the dialog's count matches the store.
    EXPECT_EQ(dialog.data.count, Stored().size());
}

// Answering No to the delete question keeps the paper and returns kCcpdKept.
TEST_F(UserPapers, DeletionQuestionsAndRefusals) {
    DialogSide dialog(*session);
    auto shelf = dialog.Paper(u"Shelf", 128, 1000, 600);
    ASSERT_EQ(dialog.Register(u"Shelf", shelf), kCcpdStored);

    boxes.Expect({IDNO});
    EXPECT_EQ(dialog.Delete(u"Shelf"), kCcpdKept);
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Delete name [Shelf]?"});
    EXPECT_TRUE(StoredPaper(u"Shelf"));

    // The paper of the working settings cannot go.
    std::memcpy(session->working.data() + dm::kCurrentPaper, StoredPaper(u"Shelf")->data(), paper::kSize);
    boxes.Expect();
    EXPECT_EQ(dialog.Delete(u"Shelf"), kCcpdRefused);
    EXPECT_EQ(boxes.Shown(), std::vector<std::string>{"Cannot delete the paper size used in the setting."});
    // Giving the working paper any id other than Shelf's lets the same deletion go through.
    StoreLE32(session->working.data() + dm::kCurrentPaper + paper::kId, 257);

    EXPECT_EQ(dialog.Delete(u"Shelf"), kCcpdDeleted);
    EXPECT_FALSE(StoredPaper(u"Shelf"));
    // A name absent from the dialog's records goes through the name-only record and yields
    // kCcpdNotFound.
    EXPECT_EQ(dialog.Delete(u"Nowhere"), kCcpdNotFound);
}

// Two sheets, each on its own thread with its own session, open the dialog on the same list; each
// registers a paper, then one deletes its own. No paper of the other is lost and no id is given
// twice.
TEST_F(UserPapers, TwoSheetsEditingAtOnceLoseNoPaper) {
    // A step counter under a mutex orders the two threads. waitFor blocks until step reaches its
    // argument, and advance increments it and wakes all waiters.
    std::mutex lock;
    std::condition_variable turn;
    int step = 0;
    auto waitFor = [&](int s) {
        std::unique_lock g(lock);
        turn.wait(g, [&] { return step >= s; });
    };
    auto advance = [&] {
        std::lock_guard g(lock);
        ++step;
        turn.notify_all();
    };
    std::vector<DWORD> results[2];
    // Each thread advances once after reading the list. Thread 0 waits for step 2, meaning both
    // have read. Thread 1 waits for step 3, meaning thread 0 has registered. Both therefore work
    // from lists read before either write, yet thread 0's paper must survive thread 1's register
    // and delete.
    auto sheet = [&](int me) {
        ASSERT_EQ(BeginSession(printer, kPrinter), 1);
        SheetSession* s = CurrentSession();
        ASSERT_TRUE(ReadSessionLists(*s));
        // DialogSide reads the session's working device mode, so it is taken before the DialogSide
        // is built.
        TakeWorkingDevMode(*s, nullptr, 0);
        DialogSide dialog(*s); // both read the list before either writes
        advance();
        waitFor(2 + me);
        const std::u16string name = me == 0 ? u"Left sheet" : u"Right sheet";
        auto p = dialog.Paper(name, 128, 1000 + 10 * me, 1500);
        results[me].push_back(dialog.Register(name, p));
        if (me == 1) results[me].push_back(dialog.Delete(u"Right sheet"));
        advance();
        EndSession();
    };
    std::thread a(sheet, 0), b(sheet, 1);
    a.join();
    b.join();
    EXPECT_EQ(results[0], std::vector<DWORD>{kCcpdStored});
    EXPECT_EQ(results[1], (std::vector<DWORD>{kCcpdStored, kCcpdDeleted}));
    auto left = StoredPaper(u"Left sheet");
    ASSERT_TRUE(left);
    // The first sheet got the lowest free id, 336.
    EXPECT_EQ(LoadLE32(left->data() + paper::kId), 336u);
    EXPECT_FALSE(StoredPaper(u"Right sheet"));

    // Both register at the same moment.
    step = 0;
    std::vector<DWORD> ids;
    // Both racers read the list, advance, then wait for step 2 and register together with no
    // further ordering. The result must be two distinct ids, with the earlier paper still stored.
    auto racer = [&](int me) {
        ASSERT_EQ(BeginSession(printer, kPrinter), 1);
        SheetSession* s = CurrentSession();
        ASSERT_TRUE(ReadSessionLists(*s));
        DialogSide dialog(*s);
        advance();
        waitFor(2);
        const std::u16string name = me == 0 ? u"Race one" : u"Race two";
        auto p = dialog.Paper(name, 128, 1000, 1500);
        EXPECT_EQ(dialog.Register(name, p), kCcpdStored);
        EndSession();
    };
    std::thread c(racer, 0), d(racer, 1);
    c.join();
    d.join();
    auto one = StoredPaper(u"Race one"), two = StoredPaper(u"Race two");
    ASSERT_TRUE(one && two);
    EXPECT_NE(LoadLE32(one->data() + paper::kId), LoadLE32(two->data() + paper::kId));
    EXPECT_TRUE(StoredPaper(u"Left sheet"));
}

} // namespace
