/*
 * Turns printer answer records into the BSCC status record and into setting outputs. ParseSnapshot
 * pulls the condition item and the maintenance item out of an answer through ItemData, and gives
 * nothing when neither is present. FillRecord then writes tagged sub-records at fixed places in
 * the record's data area and points the record's fields at them. For settings, ItemOfSetting names
 * the item a code is read from, ItemData finds that item's data, and DecodeSetting writes it in
 * the size SettingOutputSize gives.
 */
#include "bscc.h"

#include "printer_conversation.h"

#include <algorithm>
#include <cstring>

namespace vkr57gs {
namespace {

constexpr std::size_t kRecordHead = 8; // "DAT:" 'r' item BE16-length

// Where the records sit in the data area (offsets from the start of the whole record).
constexpr std::size_t kStateAt = 80, kSection1At = 88, kConditionAt = 104, kResultAt = 112, kProgressAt = 120,
                      kSection2At = 136;
// Room for entries between section2's "ERR:" tag and the 8-byte "DSC:" section before the progress
// pointer: (5160 - 136 - 4 - 8) / 2 = 2506 pairs, so a full list ends exactly at offset 5160.
constexpr std::size_t kMaxEntries = (kBsccProgressOffset - kSection2At - 4 - 8) / 2;

void Tag(BYTE* at, const char* tag) { std::memcpy(at, tag, 4); }

// The caller must ensure at + 1 is inside d; bytes 0x34 0x12 give 0x1234 here and 0x3412 from
// Be16.
std::uint32_t Le16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8;
}
std::uint32_t Be16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}

// Copies the values in host byte order; output must hold 4 bytes per value.
void PutU32s(void* output, std::span<const std::uint32_t> values) {
    std::memcpy(output, values.data(), values.size() * sizeof(std::uint32_t));
}

} // namespace

// Gives the data of the first record for the item; later records for the same item are ignored,
// and records shorter than the head are skipped.
std::optional<std::span<const std::uint8_t>> ItemData(std::span<const std::uint8_t> answer, std::uint8_t item) {
    for (std::span<const std::uint8_t> record : vkr57ui::talk::AnswerRecords(answer))
        if (record.size() >= kRecordHead && record[4] == 'r' && record[5] == item) return record.subspan(kRecordHead);
    return std::nullopt;
}

// A condition item shorter than 12 bytes counts as absent. From the maintenance item, entries are
// cut to whole pairs, at most kMaxEntries, so an odd trailing byte is dropped.
std::optional<Snapshot> ParseSnapshot(std::span<const std::uint8_t> answer, std::uint8_t status) {
    Snapshot s;
    s.status = status;
    bool any = false;
    if (auto c = ItemData(answer, kItemCondition); c && c->size() >= 12) {
        std::array<std::uint8_t, 12> data{};
        std::copy_n(c->begin(), 12, data.begin());
        s.condition = data;
        any = true;
    }
    if (auto m = ItemData(answer, kItemMaintenance); m && m->size() >= kMaintenanceHead) {
        const auto d = *m;
        s.haveMaintenance = true;
        s.state = d[0];
        s.operation = d[1];
        s.step = d[2];
        s.b0 = d[3];
        s.b1 = d[4];
        s.cr = d[5];
        s.flags = d[6];
        s.minutes = d[7];
        const std::size_t pairs = std::min((d.size() - kMaintenanceHead) / 2, kMaxEntries);
        s.entries.assign(d.begin() + kMaintenanceHead, d.begin() + static_cast<std::ptrdiff_t>(kMaintenanceHead + 2 * pairs));
        any = true;
    }
    if (!any) return std::nullopt;
    return s;
}

// Relies on the caller's zero-fill: every pointer not set here stays null, and unwritten bytes of
// each sub-record stay zero. Section1 is always set, with 12 zero bytes when there is no condition
// item.
void FillRecord(const Snapshot& s, BsccStatusRecord& r) {
    auto* base = reinterpret_cast<BYTE*>(&r);
    Tag(r.head, "BSCC");
    r.head[4] = s.status;

    BYTE* section1 = base + kSection1At;
    Tag(section1, "STS:");
    if (s.condition) std::memcpy(section1 + 4, s.condition->data(), 12);
    r.section1 = section1;

    if (s.condition || s.haveMaintenance) {
        BYTE* condition = base + kConditionAt;
        Tag(condition, "CND:");
        const std::uint8_t facts = s.condition ? (*s.condition)[1] : 0;
        const bool coverOrLever = (facts & 0x0C) != 0;
        // For example, condition byte 1 of 0x04 gives byte 4 the value 1 even when the maintenance
        // flag is clear.
        condition[4] = (coverOrLever || (s.flags & kFlagCondition) != 0) ? 1 : 0;
        condition[5] = facts;
        r.condition = condition;
    }
    // Without the maintenance item, state, result, progress and section2 all stay null.
    if (!s.haveMaintenance) return;

    BYTE* state = base + kStateAt;
    Tag(state, "STA:");
    state[4] = s.state;
    state[5] = s.operation;
    state[6] = s.step;
    r.state = state;

    if (s.flags & kFlagDischarged) {
        BYTE* result = base + kResultAt;
        Tag(result, "RES:");
        result[4] = 1;
        r.result = result;
    }
    if (s.cr >= kCrPrepared) {
        BYTE* progress = base + kProgressAt;
        Tag(progress, "PRG:");
        progress[4] = s.b1;
        progress[5] = s.b0;
        progress[9] = (s.flags & kFlagExchangeDone) ? 1 : 0;
        r.progress = progress;
    }

    BYTE* section2 = base + kSection2At;
    Tag(section2, "ERR:");
    std::size_t at = 4;
    const std::size_t pairs = std::min(s.entries.size() / 2, kMaxEntries);
    // An empty list still gets the single entry (0, 0), so "DSC:" then starts at offset 6 and a
    // reader walking the entries always finds at least one.
    if (pairs == 0) {
        section2[at++] = 0; // nothing to report: one empty entry
        section2[at++] = 0;
    }
    for (std::size_t i = 0; i < 2 * pairs; ++i) section2[at++] = s.entries[i];
    // "DSC:" follows the last entry directly; with 3 pairs, at is 10.
    Tag(section2 + at, "DSC:");
    section2[at + 4] = s.status;
    r.section2 = section2;
}

std::uint8_t ItemOfSetting(int code) {
    switch (code) {
    case kSettingSleepTimer: return 0x01;
    case kSettingSpecial1:
    case kSettingSpecial2:
    case kSettingSpecial3: return 0x1B;
    case kSettingRegistration: return 0x13;
    case kSettingPaperClass: return 0x15;
    case kSettingCapabilities: return 0x0C;
    case kSettingTearOff: return 0x1F;
    case kSettingKosureModes: return 0x0D;
    default: return 0;
    }
}

// Fails on data shorter than 20 bytes or a null record; for example data byte 1 becomes r3.
bool DecodeRegistration(std::span<const std::uint8_t> d, BYTE* record) {
    if (d.size() < 20 || record == nullptr) return false;
    // The printer keeps what the registration command sent: the paper class, then group A as
    // r3 r0 r1 r2 and group B as r9 r6 r7 r8; the bytes between them give r4 r5 and r10 r11.
    const std::uint8_t r[12] = {d[2], d[3], d[4], d[1], d[5], d[6], d[10], d[11], d[12], d[9], d[13], d[14]};
    std::memcpy(record, r, 12);
    return true;
}

bool DecodeSetting(int code, std::span<const std::uint8_t> d, void* output) {
    if (output == nullptr) return false;
    auto* out = static_cast<std::uint8_t*>(output);
    switch (code) {
    case kSettingSleepTimer: {
        if (d.size() < 4) return false;
        // The first timer is read little-endian from bytes 0-1 and the second big-endian from
        // bytes 2-3: bytes 2C 01 00 3C give 300 and 60.
        const std::uint32_t v[2] = {Le16(d, 0), Be16(d, 2)};
        PutU32s(output, v);
        return true;
    }
    case kSettingSpecial1:
    case kSettingSpecial2:
    case kSettingSpecial3: {
        // S1, S2 and S3 are bytes 0, 1 and 2 of the same item's data.
        const std::size_t at = code == kSettingSpecial1 ? 0 : code == kSettingSpecial2 ? 1 : 2;
        if (d.size() <= at) return false;
        *out = d[at];
        return true;
    }
    case kSettingRegistration: return DecodeRegistration(d, out);
    case kSettingPaperClass:
        if (d.size() < 2) return false;
        *out = static_cast<std::uint8_t>(Le16(d, 0));
        return true;
    case kSettingCapabilities:
    case kSettingKosureModes: {
        const std::size_t n = code == kSettingCapabilities ? 9 : 4;
        if (d.size() < n) return false;
        std::uint32_t v[9] = {};
        // Each byte is widened to a u32, so 4 bytes of data give 16 bytes of output for code 44.
        for (std::size_t i = 0; i < n; ++i) v[i] = d[i];
        PutU32s(output, std::span(v, n));
        return true;
    }
    case kSettingTearOff: {
        if (d.empty()) return false;
        const std::uint32_t v[1] = {d[0]};
        PutU32s(output, v);
        return true;
    }
    default: return false;
    }
}

} // namespace vkr57gs
