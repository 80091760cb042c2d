// What the printer sends back on its return channel: the status record and the answer record of
// an information request (model/commands.md, section 8).
#pragma once

#include "condition.h"
#include "maintenance.h"
#include "settings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlx::printer {

// Fixed values of the emulated printer.
struct Identity {
    std::string identification = "TLX-7200K "; // 10 characters
    std::string firmware = "01.07";             // 5 characters
    std::array<std::uint8_t, 6> hardwareAddress{0x02, 0x00, 0x54, 0x4C, 0x58, 0x01};
    std::array<std::uint8_t, 4> address{127, 0, 0, 1};
    std::array<std::uint8_t, 4> mask{255, 0, 0, 0};
    std::array<std::uint8_t, 4> gateway{0, 0, 0, 0};
    bool automaticAddress = false;
    // Item 0x0C: which choices the printer offers (one byte each, F0..F8): F4 the pre-feed choice,
    // F7 always 1. Item 0x0D: the rub-off reduction modes (G0..G3): G0 and G3 the two modes.
    std::array<std::uint8_t, 9> capabilities{1, 0, 0, 0, 1, 0, 0, 1, 0};
    std::array<std::uint8_t, 4> kosureModes{1, 0, 0, 1};
};

// What the answers are made from: the kept settings and the printer's running state.
struct PrinterState {
    const Settings& settings;
    const Identity& identity;
    bool sleeping = false;
    int lastControl = -1;         // operation number of the last control command, -1 none
    std::size_t formPages = 0;    // pages of the stored form
    std::string formPlanes;       // plane letters of its first page
    Condition condition;          // in sleep mode when `sleeping` or its own flag says so
    const Maintenance* maintenance = nullptr; // moved on to now; none: nothing runs
};

// The condition the status reports: the printer's own, with sleep mode, a running maintenance
// operation and an internal page being printed.
Condition ReportedCondition(const PrinterState& state);

// "DBS:" and the status byte.
std::vector<std::uint8_t> StatusRecord(std::uint8_t status);
// The data of item `item` (empty for an item the printer does not know).
std::vector<std::uint8_t> ItemData(std::uint8_t item, const PrinterState& state);
// "DAT:", 'r', the item, BE16 length and the data.
std::vector<std::uint8_t> AnswerRecord(std::uint8_t item, const std::vector<std::uint8_t>& data);
// What the printer sends for one information request: the status record, then the answer.
std::vector<std::uint8_t> Answer(std::uint8_t item, const PrinterState& state);

} // namespace tlx::printer
