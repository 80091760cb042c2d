// The printer's answers to the status query as the application turns them into IPP state.
#include "printer_state.h"

#include <pappl/printer.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tlx::app::Ink;
using Bytes = std::vector<std::uint8_t>;

// Status answer: "DBS:" followed by the status byte.
Bytes Status(std::uint8_t s) { return {'D', 'B', 'S', ':', s}; }

// A "DAT:" record of `item` with `data`, and the zero byte the query puts after each record.
Bytes Record(std::uint8_t item, const Bytes& data) {
    // The length is big-endian in two bytes. For example, a 12-byte data field gives 0, 12.
    Bytes r = {'D', 'A', 'T', ':', 'r', item, static_cast<std::uint8_t>(data.size() >> 8),
               static_cast<std::uint8_t>(data.size())};
    r.insert(r.end(), data.begin(), data.end());
    r.push_back(0);
    return r;
}

// Data layout: status, flags, big-endian page count, one byte per ink, then four zero bytes. With
// four inks this is 12 bytes.
Bytes Condition(std::uint8_t status, std::uint8_t flags, Bytes inks, std::uint16_t pages = 0) {
    Bytes d = {status, flags, static_cast<std::uint8_t>(pages >> 8), static_cast<std::uint8_t>(pages)};
    d.insert(d.end(), inks.begin(), inks.end());
    d.insert(d.end(), 4, 0);
    return Record(0x0A, d);
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Item 0x12. Used to place another record before the condition record, or to stand in for an
// answer that has no condition record.
Bytes Identification() { return Record(0x12, Bytes{'T', 'L', 'X', '-', '7', '2', '0', '0', 'K', ' '}); }

TEST(PrinterState, ConditionsBecomeReasonsAndMarkerLevels) {
    struct Case {
        const char* what;
        Bytes status, answer;
        unsigned reasons;
        std::vector<int> levels;
    };
    // Ink byte 0 gives level 100, 1 gives 10 and 2 gives 0; a level of -1 means unknown. In
    // "record cut short", the header declares 12 bytes but only two follow, so the record is not
    // used and the status byte alone decides.
    const Case cases[] = {
        {"ready", Status(0), Condition(0, 0, {0, 0, 0, 0}), PAPPL_PREASON_NONE, {100, 100, 100, 100}},
        {"paper out", Status(0x10), Condition(0x10, 0x01, {0, 0, 0, 0}), PAPPL_PREASON_MEDIA_EMPTY, {100, 100, 100, 100}},
        {"jam and black out", Status(0x11), Condition(0x11, 0x02, {0, 0, 0, 2}),
         PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_MARKER_SUPPLY_EMPTY, {100, 100, 100, 0}},
        {"cover open, magenta low, after another record", Status(0x12),
         Join(Identification(), Condition(0x12, 0x04, {0, 1, 0, 0})), PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MARKER_SUPPLY_LOW,
         {100, 10, 100, 100}},
        {"lever open and head error", Status(0x15), Condition(0x15, 0x18, {0, 0, 0, 0}), PAPPL_PREASON_OTHER,
         {100, 100, 100, 100}},
        {"printing is no fault", Status(0x01), Condition(0x01, 0x40, {0, 0, 0, 0}, 3), PAPPL_PREASON_NONE,
         {100, 100, 100, 100}},
        // Without the condition record the status byte alone names the fault; the inks are unknown.
        {"status byte only", Status(0x10), Identification(), PAPPL_PREASON_MEDIA_EMPTY, {-1, -1, -1, -1}},
        {"record cut short", Status(0x14), Bytes{'D', 'A', 'T', ':', 'r', 0x0A, 0, 12, 0x14, 0x00},
         PAPPL_PREASON_MARKER_SUPPLY_EMPTY, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto condition = tlx::app::ReadCondition(c.status, c.answer);
        // Every case has a status record, so each must yield a condition.
        ASSERT_TRUE(condition);
        EXPECT_EQ(tlx::app::ReasonsOf(*condition), c.reasons);
        std::vector<int> levels;
        // One level per ink, in the order the condition holds them.
        for (Ink ink : condition->inks) levels.push_back(tlx::app::MarkerLevel(ink));
        EXPECT_EQ(levels, c.levels);
    }
}

TEST(PrinterState, NoStatusRecordIsNoState) {
    // "DBS" without the colon and status byte gives no state, even when a valid condition record
    // is present.
    EXPECT_FALSE(tlx::app::ReadCondition(Bytes{'D', 'B', 'S'}, Condition(0x10, 0x01, {0, 0, 0, 0})));
    EXPECT_FALSE(tlx::app::ReadCondition(Bytes{}, Bytes{}));
    // The status record is found after a leading stray byte. A page count of 258 is sent as 0x01
    // 0x02.
    const auto printing = tlx::app::ReadCondition(Bytes{0x55, 'D', 'B', 'S', ':', 0x01}, Condition(0x01, 0x40, {0, 0, 0, 0}, 258));
    ASSERT_TRUE(printing);
    EXPECT_EQ(printing->status, 0x01);
    EXPECT_EQ(printing->pagesDone, 258u);
}

} // namespace
