// The status record built from the printer's answers, and the settings decoded from its items.
#include "bscc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An answer area as an exchange gives it: each record followed by a zero byte.
Bytes Area(std::initializer_list<std::pair<std::uint8_t, Bytes>> records) {
    Bytes a;
    for (const auto& [item, data] : records) {
        a.insert(a.end(), {'D', 'A', 'T', ':', 'r', item, static_cast<std::uint8_t>(data.size() >> 8),
                           static_cast<std::uint8_t>(data.size())});
        a.insert(a.end(), data.begin(), data.end());
        a.push_back(0);
    }
    return a;
}

const Bytes kCondition = {0x12, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; // cover open
// state 3, operation 11 running step 2 of 4, CR step 4, discharged, then two entries
const Bytes kMaintenance = {3, 11, 2, 4, 2, 4, 0x02, 0, 0, 0, 0, 0, 7, 0, '#', 0};

struct Record {
    BsccStatusRecord r;
    Record() { std::memset(&r, 0, sizeof r); }
};

} // namespace

TEST(StatusRecord, PointersLeadToTheRecordsOfTheAnswers) {
    auto s = vkr57gs::ParseSnapshot(Area({{0x0A, kCondition}, {0x0B, kMaintenance}}), 0x12);
    ASSERT_TRUE(s);
    Record rec;
    vkr57gs::FillRecord(*s, rec.r);
    const auto* base = reinterpret_cast<const BYTE*>(&rec.r);
    for (const BYTE* p : {rec.r.state, rec.r.section1, rec.r.section2, rec.r.condition, rec.r.result, rec.r.progress}) {
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p, base + kBsccDataOffset); // inside the record's own data area
        EXPECT_LT(p, base + kBsccProgressOffset);
    }
    EXPECT_EQ(rec.r.state[4], 3);
    EXPECT_EQ(rec.r.state[5], 11);
    EXPECT_EQ(rec.r.condition[4], 1); // the cover is open
    EXPECT_EQ(Bytes(rec.r.section2, rec.r.section2 + 13), (Bytes{'E', 'R', 'R', ':', 7, 0, '#', 0, 'D', 'S', 'C', ':', 0x12}));
    EXPECT_EQ(rec.r.progress[4], 2); // b1
    EXPECT_EQ(rec.r.progress[5], 4); // b0
    EXPECT_EQ(rec.r.progress[9], 0);
}

TEST(StatusRecord, WhatThePrinterDoesNotReportStaysNull) {
    struct Case {
        const char* name;
        Bytes area;
        bool state, section2, condition, result, progress;
    } cases[] = {
        {"condition only", Area({{0x0A, kCondition}}), false, false, true, false, false},
        {"idle printer", Area({{0x0A, Bytes(12, 0)}, {0x0B, Bytes(12, 0)}}), true, true, true, false, false},
        {"prepared, exchange done", Area({{0x0B, Bytes{0, 0xFF, 0, 0, 0, 2, 0x01, 0, 0, 0, 0, 0}}}), true, true, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = vkr57gs::ParseSnapshot(c.area, 0);
        ASSERT_TRUE(s);
        Record rec;
        vkr57gs::FillRecord(*s, rec.r);
        EXPECT_EQ(rec.r.state != nullptr, c.state);
        EXPECT_EQ(rec.r.section2 != nullptr, c.section2);
        EXPECT_EQ(rec.r.condition != nullptr, c.condition);
        EXPECT_EQ(rec.r.result != nullptr, c.result);
        EXPECT_EQ(rec.r.progress != nullptr, c.progress);
        if (c.section2) { // an empty list is one empty entry, so its first code reads 0
            EXPECT_EQ(Bytes(rec.r.section2 + 4, rec.r.section2 + 10), (Bytes{0, 0, 'D', 'S', 'C', ':'}));
        }
        if (c.progress) {
            EXPECT_EQ(rec.r.progress[9], 1);
        }
    }
    EXPECT_FALSE(vkr57gs::ParseSnapshot(Area({{0x12, Bytes(10, 'x')}}), 0)); // neither record
    EXPECT_FALSE(vkr57gs::ParseSnapshot(Area({{0x0B, Bytes(11, 0)}}), 0));   // a maintenance record cut short
}

TEST(StatusRecord, AnOddEntryByteAndAHugeListAreCutToWholeEntriesThatFit) {
    Bytes m(12, 0);
    m.insert(m.end(), 6000, '#');
    m.push_back(1); // odd
    auto s = vkr57gs::ParseSnapshot(Area({{0x0B, m}}), 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->entries.size() % 2, 0u);
    Record rec;
    vkr57gs::FillRecord(*s, rec.r);
    const auto* base = reinterpret_cast<const BYTE*>(&rec.r);
    const BYTE* end = rec.r.section2 + 4 + s->entries.size();
    EXPECT_EQ(std::memcmp(end, "DSC:", 4), 0);
    EXPECT_LE(end + 8, base + kBsccProgressOffset); // the progress pointer is not overwritten
}

TEST(Settings, OutputsDecodedFromTheItemsThePrinterKeeps) {
    struct Case {
        int code;
        Bytes data;
        Bytes expected;
        std::size_t need; // data bytes the code reads
    } cases[] = {
        {kSettingSleepTimer, {60, 0, 0x02, 0xD0}, {60, 0, 0, 0, 0xD0, 2, 0, 0}, 4},
        {kSettingSpecial1, {0x05, 0x04, 0x09, 0}, {0x05}, 1},
        {kSettingSpecial2, {0x05, 0x04, 0x09, 0}, {0x04}, 2},
        {kSettingSpecial3, {0x05, 0x04, 0x09, 0}, {0x09}, 3},
        {kSettingPaperClass, {6, 0, 0, 0}, {6}, 2},
        {kSettingTearOff, {1, 0, 0, 0}, {1, 0, 0, 0}, 1},
        {kSettingKosureModes, {1, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        Bytes out(SettingOutputSize(c.code), 0xAA);
        ASSERT_TRUE(vkr57gs::DecodeSetting(c.code, c.data, out.data())) << c.code;
        EXPECT_EQ(out, c.expected) << c.code;
        // One byte short of what the code needs: refused, output untouched.
        Bytes shortOut(SettingOutputSize(c.code), 0xAA);
        EXPECT_FALSE(vkr57gs::DecodeSetting(c.code, std::span(c.data).first(c.need - 1), shortOut.data())) << c.code;
        EXPECT_EQ(shortOut, Bytes(shortOut.size(), 0xAA)) << c.code;
    }
    Bytes reg(12);
    EXPECT_FALSE(vkr57gs::DecodeRegistration(Bytes(19, 0), reg.data()));
    EXPECT_EQ(vkr57gs::ItemOfSetting(18), 0);
}
