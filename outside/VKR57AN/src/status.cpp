// Printer replies and job notices into the status record.
#include "status.h"

#include <cstring>

namespace vkr57an {
namespace {

// These big-endian reads are for the printer's records; Le32 below reads the little-endian words
// of a job notice.
std::uint16_t Be16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Be32(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint32_t Le32(const BYTE* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(BYTE* p, std::uint16_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, std::uint32_t v) {
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Condition flag bits of item 0x0A; EntriesOf also sets them from the status bytes 0x10 to 0x15.
constexpr BYTE kFlagPaperOut = 0x01, kFlagJam = 0x02, kFlagCover = 0x04, kFlagLever = 0x08, kFlagHead = 0x10;
constexpr std::uint16_t kNoIcon = 0xFFFF;
constexpr std::uint16_t kPictureReady = 140, kPicturePrinting = 141, kPictureError = 142, kPictureIdle = 143;
// Level icons of 100 %, 10 % and 0 % (the monitor's level table).
constexpr std::uint16_t kLevelFull = 167, kLevelLow = 110, kLevelEmpty = 109;

} // namespace

// Walks over zero bytes, DBS: records (tag plus one status byte) and DAT: records (tag, 'r', item
// byte, 16-bit big-endian length, data) until the data ends or a record is not recognised.
// Example: 01, then DBS: 01 00, then DAT: r 0A 00 08 and eight bytes sets status 1 and the item
// 0x0A fields.
bool ReadReply(const BYTE* data, std::size_t length, PrinterView& view) {
    if (data == nullptr || length == 0) return false;
    std::size_t at = 0;
    // The monitor's state byte comes first; a reply may also start with its records.
    if (data[0] != 'D') at = 1;
    // Works on a copy, so a reply without a DBS: record leaves the caller's view unchanged.
    PrinterView next = view;
    bool status = false;
    while (at < length) {
        if (data[at] == 0) { // the service ends each record with a zero byte
            ++at;
            continue;
        }
        if (length - at >= 5 && std::memcmp(data + at, "DBS:", 4) == 0) {
            // A later DBS: record, or the first byte of an item 0x0A, overwrites an earlier
            // status.
            next.status = data[at + 4];
            status = true;
            at += 5;
            continue;
        }
        // Anything that is not a zero, a DBS: record or a full DAT: r header ends the walk; the
        // records read before it are kept.
        if (length - at < 8 || std::memcmp(data + at, "DAT:", 4) != 0 || data[at + 4] != 'r') break;
        const BYTE item = data[at + 5];
        const std::size_t n = Be16(data + at + 6);
        if (length - at - 8 < n) break; // cut short: what came before still counts
        const BYTE* d = data + at + 8;
        // Shorter items, and items other than 0x0A and 0x09, are skipped by their length.
        if (item == 0x0A && n >= 8) {
            next.status = d[0];
            next.flags = d[1];
            next.pagesDone = Be16(d + 2);
            next.inks = std::array<BYTE, 4>{d[4], d[5], d[6], d[7]};
        } else if (item == 0x09 && n >= 4) {
            next.pagesPrinted = Be32(d);
        }
        at += 8 + n;
    }
    // A reply must carry a DBS: record; an item 0x0A alone sets the status but does not make the
    // reply count.
    if (!status) return false;
    // A reply clears any state code left by a kind 2 call, because the printer answered.
    next.stateCode.reset();
    // Pages done are kept only while the printer is printing (status 1).
    if (*next.status != 0x01) next.pagesDone = 0;
    view = next;
    return true;
}

std::optional<Notice> ReadNotice(const BYTE* data, std::size_t length) {
    // Only the first 125 bytes are read; anything after them is ignored.
    if (data == nullptr || length < kNoticeSize) return std::nullopt;
    // The header is four little-endian words: 125 (the payload plus 20), 0, 0 and 105 (the payload
    // length).
    if (Le32(data) != kNoticePayload + 20 || Le32(data + 4) != 0 || Le32(data + 8) != 0 ||
        Le32(data + 12) != kNoticePayload)
        return std::nullopt;
    const BYTE* payload = data + kNoticeHeader;
    // Only kinds 0 to 2 are accepted; GetCommandData treats 1 as a spooled job, and 0 and 2 as a
    // job that starts.
    if (payload[0] > 2) return std::nullopt;
    // The job identifier comes from payload bytes 1 to 4; overlay is true only when the word at
    // payload byte 101 is exactly 1.
    return Notice{payload[0], Le32(payload + 1), Le32(payload + 101) == 1};
}

std::vector<Entry> EntriesOf(const PrinterView& view) {
    std::vector<Entry> entries;
    auto error = [&](std::uint32_t code) { entries.push_back({code, kDisplayBringUp, kIconError, 0}); };
    // A state code overrides any reply: it gives one entry and nothing else, and every code above
    // 2 reads as a communication error.
    if (view.stateCode) {
        switch (*view.stateCode) {
        case 0: entries.push_back({kCodeNoReply, 0, kIconWarning, 0}); break;
        case 1: entries.push_back({kCodePortCondition, 0, kIconWarning, 0}); break;
        case 2: entries.push_back({kCodeWaiting, 0, kIconInformation, 0}); break;
        default: entries.push_back({kCodeCommunicationError, 0, kIconWarning, 0}); break;
        }
        return entries;
    }
    // Before any reply has been read, the view shows only waiting.
    if (!view.status) {
        entries.push_back({kCodeWaiting, 0, kIconInformation, 0});
        return entries;
    }
    const BYTE s = *view.status;
    // Every fact that holds, not only the first the status byte names.
    BYTE flags = view.flags;
    // Each error status byte adds its own flag, so status 0x12 with flag 0x01 shows both cover
    // open and paper out.
    switch (s) {
    case 0x10: flags |= kFlagPaperOut; break;
    case 0x11: flags |= kFlagJam; break;
    case 0x12: flags |= kFlagCover; break;
    case 0x13: flags |= kFlagLever; break;
    case 0x15: flags |= kFlagHead; break;
    default: break;
    }
    // Error entries come in a fixed order: head, jam, cover, lever, paper out, then inks.
    if (flags & kFlagHead) error(kCodeHeadError);
    if (flags & kFlagJam) error(kCodePaperJam);
    if (flags & kFlagCover) error(kCodeCoverOpen);
    if (flags & kFlagLever) error(kCodeLeverOpen);
    if (flags & kFlagPaperOut) error(kCodePaperOut);
    bool inkOut = false;
    if (view.inks)
        for (std::uint32_t i = 0; i < 4; ++i)
            if ((*view.inks)[i] >= 2) {
                // An ink state of 2 or above means out; cyan gives code 310 and black gives 313.
                error(kCodeInkOut + i);
                inkOut = true;
            }
    if (s == 0x14 && !inkOut) error(kCodeInkOut + 3); // out, but which ink the record did not say
    // The state entry follows the errors; the error status bytes add no entry here, because theirs
    // came from the flags.
    switch (s) {
    case 0x00: entries.push_back({kCodeReady, 0, kIconInformation, 0}); break;
    case 0x07: entries.push_back({kCodeSleep, 0, kIconInformation, 0}); break;
    case 0x01: entries.push_back({kCodePrinting, 0, kIconInformation, 0}); break;
    case 0x02: entries.push_back({kCodeMaintenance, 0, kIconInformation, 0}); break;
    case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: break;
    // An undefined status byte is shown with itself as the value; for example, 0x30 gives value
    // 48.
    default: entries.push_back({kCodeUnknownStatus, 0, kIconWarning, s}); break;
    }
    // Low inks come after the state entry, each with value 10, the 10 % level.
    if (view.inks)
        for (std::uint32_t i = 0; i < 4; ++i)
            if ((*view.inks)[i] == 1) entries.push_back({kCodeInkLow + i, 0, kIconWarning, 10});
    // The spooled note shows only while the printer is ready (status 0).
    if (view.jobSpooled && s == 0x00) entries.push_back({kCodeJobSpooled, 0, kIconInformation, 0});
    return entries;
}

void FillRecord(const PrinterView& view, BYTE* record) {
    // Builds the entries again only to learn whether any of them has the error icon.
    const bool hasError = [&] {
        for (const Entry& e : EntriesOf(view))
            if (e.icon == kIconError) return true;
        return false;
    }();
    // The job identifier is cut to 16 bits, so 0x12345 becomes 0x2345.
    Put16(record + kValueA, static_cast<std::uint16_t>(view.jobId));
    Put16(record + kProgressPosition, view.pagesDone);
    Put16(record + kProgressTotal, 0); // the printer does not know the job's page count
    Put32(record + kCounter, view.pagesPrinted.value_or(0));
    // An error beats printing, and a status of 1 gives printing even when a state code is set;
    // otherwise the picture is idle for no status yet, a state code, or any status other than 0.
    std::uint16_t picture = kPictureReady;
    if (hasError) picture = kPictureError;
    else if (view.status && *view.status == 0x01) picture = kPicturePrinting;
    else if (!view.status || view.stateCode || *view.status != 0x00) picture = kPictureIdle;
    Put16(record + kPictureBitmap, picture);
    // Ink icons: cyan 1015, magenta 1016, yellow 1017, black 1018; 170 + 3 * ink + state.
    const std::size_t inkField[4] = {kIcon1015, kIcon1016, kIcon1017, kIcon1018};
    // Without an ink record, the level and all four ink icons stay at 0xFFFF.
    std::uint16_t level = kNoIcon;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint16_t icon = kNoIcon;
        if (view.inks) {
            // States above 2 count as out; icon = 170 + 3 * ink + state, so magenta (1) at low (1)
            // gives 174.
            const BYTE state = (*view.inks)[i] > 2 ? 2 : (*view.inks)[i];
            icon = static_cast<std::uint16_t>(170 + 3 * i + state);
            // Inks {0, 1, 0, 0} leave the bar at the low icon: full is replaced by low, and only
            // empty replaces low.
            const std::uint16_t l = state == 0 ? kLevelFull : state == 1 ? kLevelLow : kLevelEmpty;
            // The bar shows the emptiest ink.
            if (level == kNoIcon || (l == kLevelEmpty) || (l == kLevelLow && level == kLevelFull)) level = l;
        }
        Put16(record + inkField[i], icon);
    }
    Put16(record + kLevelIcon, level);
    // When no status has been read yet, 0xFF is written.
    Put16(record + kCompare1, view.status.value_or(0xFF));
    Put16(record + kCompare2, view.flags);
    record[kSwitch1035] = view.overlay ? 1 : 0;
    record[kValueB] = view.jobsSeen;
    Put16(record + kValueV1, 0);
    // V2 gets pages done only while printing, which is the value that the printing entry refers
    // to.
    Put16(record + kValueV2, view.status && *view.status == 0x01 ? view.pagesDone : 0);
}

} // namespace vkr57an
