// The interpreter's state and the building of the status record (no platform calls here, so the
// parsers can be tested and fuzzed alone).
#pragma once

#include "vkr57an.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vkr57an {

// Status codes of the entries.
enum StatusCode : std::uint32_t {
    kCodePaperOut = 300,
    kCodePaperJam = 301,
    kCodeCoverOpen = 302,
    kCodeHeadError = 305,
    kCodeInkOut = 310,    // + ink (0 cyan, 1 magenta, 2 yellow, 3 black)
    kCodeLeverOpen = 394, // the lever-error window
    kCodeReady = 1000,
    kCodeSleep = 1001,
    kCodeMaintenance = 1002,
    kCodePrinting = 1105, // V2 = pages out of the current job
    kCodeJobSpooled = 1200,
    kCodeNoReply = 1300,
    kCodePortCondition = 1301,
    kCodeWaiting = 1302,
    kCodeCommunicationError = 1303,
    kCodeUnknownStatus = 1304,
    kCodeInkLow = 2000, // + ink; the entry value is the level left in percent (about)
};

struct Entry {
    std::uint32_t code;
    std::uint16_t display; // kDisplayBringUp or 0
    std::uint16_t icon;
    std::uint16_t value;
};

// What the printer said last, and what the notices told.
struct PrinterView {
    std::optional<BYTE> status;         // the DBS: byte
    BYTE flags = 0;                     // condition flags (item 0x0A)
    std::uint16_t pagesDone = 0;        // of the job being printed
    std::optional<std::array<BYTE, 4>> inks; // 0 enough, 1 low, 2 out (C, M, Y, K)
    std::optional<std::uint32_t> pagesPrinted; // the printer's counter (item 0x09)
    std::optional<BYTE> stateCode;      // kind 2: the monitor's state code when there was no reply
    std::uint32_t jobId = 0;
    bool overlay = false;
    bool jobSpooled = false;
    BYTE jobsSeen = 0;
};

// A parsed job notice.
struct Notice {
    BYTE kind;
    std::uint32_t jobId;
    bool overlay;
};

// Reads a printer reply into the view; false when it holds no DBS: record.
bool ReadReply(const BYTE* data, std::size_t length, PrinterView& view);
// Reads a whole job notice message; nullopt when it is not one.
std::optional<Notice> ReadNotice(const BYTE* data, std::size_t length);
// The entries the view shows, most important first.
std::vector<Entry> EntriesOf(const PrinterView& view);
// The record's fields other than the entry list.
void FillRecord(const PrinterView& view, BYTE* record);

} // namespace vkr57an
