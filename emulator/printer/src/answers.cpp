/*
 * Builds the bytes the printer returns for an information request. Answer joins a status record,
 * whose byte comes from the reported condition, with an answer record that frames one item's data.
 * ItemData lays out each known item from the kept settings, the fixed identity and the running
 * state gathered in PrinterState. ReportedCondition merges sleep mode and any running maintenance
 * into the printer's own condition, so the status byte and item 0x0A see the same view.
 */
#include "answers.h"

#include <algorithm>

namespace tlx::printer {
namespace {

using Data = std::vector<std::uint8_t>;

// Appends the low 16 bits of v, high byte first; higher bits are dropped, so 0x12345 gives 0x23
// 0x45.
void Be16(Data& d, unsigned v) {
    d.push_back(static_cast<std::uint8_t>(v >> 8));
    d.push_back(static_cast<std::uint8_t>(v));
}
// Writes the low 32 bits big-endian as two halves: 0x01020304 gives 01 02 03 04, and bits above 32
// are dropped.
void Be32(Data& d, std::uint64_t v) {
    Be16(d, static_cast<unsigned>(v >> 16 & 0xFFFF));
    Be16(d, static_cast<unsigned>(v & 0xFFFF));
}
// Writes exactly `size` bytes: longer text is cut, shorter text is padded with spaces, so "AB" in
// 5 becomes "AB   ".
void Text(Data& d, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) d.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
}
template <typename T, std::size_t N>
void Bytes(Data& d, const std::array<T, N>& a) {
    for (T v : a) d.push_back(static_cast<std::uint8_t>(v));
}

} // namespace

std::vector<std::uint8_t> StatusRecord(std::uint8_t status) { return {'D', 'B', 'S', ':', status}; }

// Items the printer also stores answer with the data of their store sub-command, in its layout
// (the sleep timer's first value little-endian, the paper class little-endian, as stored).
std::vector<std::uint8_t> ItemData(std::uint8_t item, const PrinterState& state) {
    const Settings& s = state.settings;
    Data d;
    switch (item) {
    case 0x01: // sleep timer
        // The first sleep value goes low byte first and the second big-endian; sleepFirst 300
        // (0x012C) gives 2C 01.
        d = {static_cast<std::uint8_t>(s.sleepFirst), static_cast<std::uint8_t>(s.sleepFirst >> 8)};
        Be16(d, s.sleepSecond);
        break;
    case 0x04: Text(d, PrinterClockDigits(s), 12); break;
    case 0x06: Text(d, state.identity.firmware, 5); break;
    case 0x09: // page counter, last control operation
        Be32(d, s.printedPages);
        // 0xFF stands for no control command yet; otherwise only the low byte of the operation
        // number is sent.
        d.push_back(state.lastControl < 0 ? 0xFF : static_cast<std::uint8_t>(state.lastControl));
        d.push_back(state.sleeping ? 1 : 0);
        break;
    case 0x0A: d = ConditionData(ReportedCondition(state)); break;
    case kItemMaintenance:
        // Without a maintenance object a default Maintenance gives the record for the same
        // condition, so this item always has data.
        if (state.maintenance != nullptr) d = state.maintenance->Record(state.condition, state.sleeping);
        else d = Maintenance{}.Record(state.condition, state.sleeping);
        break;
    case kItemCapabilities: Bytes(d, state.identity.capabilities); break;
    case kItemKosureModes: Bytes(d, state.identity.kosureModes); break;
    case 0x12: Text(d, state.identity.identification, 10); break;
    case 0x13: Bytes(d, s.registration); break;
    case 0x15:
        // The paper class goes low byte first, followed by two zero bytes to make four.
        d = {static_cast<std::uint8_t>(s.registrationPaperClass), static_cast<std::uint8_t>(s.registrationPaperClass >> 8),
             0, 0};
        break;
    case 0x1B: d = {s.s1, s.s2, s.s3, 0}; break;
    case 0x1D: // stored form
        // The page count saturates at 0xFFFF (70000 pages gives FF FF), then eight plane letters,
        // zero-filled past the string's end.
        Be16(d, static_cast<unsigned>(std::min<std::size_t>(state.formPages, 0xFFFF)));
        for (std::size_t i = 0; i < 8; ++i)
            d.push_back(i < state.formPlanes.size() ? static_cast<std::uint8_t>(state.formPlanes[i]) : 0);
        break;
    case 0x1F: d = {s.tearOff, 0, 0, 0}; break;
    case 0x20: d = {s.cutStop, s.cutPosition, 0, 0}; break;
    case 0x22: Bytes(d, s.reserveArea); break;
    case 0x24:
        // Each signed parameter is sent as its 16-bit two's complement, so -2 becomes FF FE.
        for (std::int16_t v : s.serviceParameters) Be16(d, static_cast<std::uint16_t>(v));
        break;
    case 0x27: d = {s.serviceMode, 0, 0, 0}; break;
    case 0x32: d = {static_cast<std::uint8_t>(s.crInkMode ? 1 : 0), 0, 0, 0}; break;
    case 0x47: Bytes(d, state.identity.hardwareAddress); break;
    case 0x48:
        Bytes(d, state.identity.address);
        Bytes(d, state.identity.mask);
        Bytes(d, state.identity.gateway);
        d.push_back(0);
        d.push_back(state.identity.automaticAddress ? 1 : 0);
        break;
    // An unknown item yields empty data; Answer still sends its record, with length zero.
    default: break;
    }
    return d;
}

std::vector<std::uint8_t> AnswerRecord(std::uint8_t item, const std::vector<std::uint8_t>& data) {
    Data d{'D', 'A', 'T', ':', 'r', item};
    Be16(d, static_cast<unsigned>(data.size()));
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

Condition ReportedCondition(const PrinterState& state) {
    Condition c = state.condition;
    // Each flag is ORed with the running state, so a fact set from outside is never hidden by an
    // idle state.
    c.sleeping = c.sleeping || state.sleeping;
    if (state.maintenance != nullptr) {
        c.maintenance = c.maintenance || state.maintenance->Busy();
        c.printing = c.printing || state.maintenance->PrintingInternalPage();
    }
    return c;
}

std::vector<std::uint8_t> Answer(std::uint8_t item, const PrinterState& state) {
    Data d = StatusRecord(StatusByte(ReportedCondition(state)));
    Data record = AnswerRecord(item, ItemData(item, state));
    d.insert(d.end(), record.begin(), record.end());
    return d;
}

} // namespace tlx::printer
