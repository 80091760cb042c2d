// The printer's condition: what it is doing and what keeps it from printing. Its status record
// and item 0x0A report it (model/commands.md, section 8.2); tests and demonstrations set it from
// outside (`tlx-printer --state`, the control port).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx::printer {

// Status bytes of the status record, in the order of precedence when several facts hold (the
// first that holds is reported).
inline constexpr std::uint8_t kStatusHeadError = 0x15;
inline constexpr std::uint8_t kStatusPaperJam = 0x11;
inline constexpr std::uint8_t kStatusCoverOpen = 0x12;
inline constexpr std::uint8_t kStatusLeverOpen = 0x13;
inline constexpr std::uint8_t kStatusPaperOut = 0x10;
inline constexpr std::uint8_t kStatusInkOut = 0x14;
inline constexpr std::uint8_t kStatusMaintenance = 0x02;
inline constexpr std::uint8_t kStatusPrinting = 0x01;
inline constexpr std::uint8_t kStatusSleeping = 0x07; // ready for a request, in sleep mode
inline constexpr std::uint8_t kStatusReady = 0x00;

// Ink levels (item 0x0A, one byte per ink in the order cyan, magenta, yellow, black).
enum class InkLevel : std::uint8_t { Ok = 0, Low = 1, Out = 2 };
inline constexpr char kInkLetters[4] = {'C', 'M', 'Y', 'K'};

struct Condition {
    bool printing = false;
    unsigned pagesDone = 0; // of the job being printed
    bool maintenance = false;
    bool paperOut = false;
    bool paperJam = false;
    bool coverOpen = false;
    bool leverOpen = false;
    bool headError = false;
    bool sleeping = false;
    std::array<InkLevel, 4> ink{};

    // What keeps a job from printing ("cover open"), or nullopt.
    std::optional<std::string> Blocker() const;
    bool operator==(const Condition&) const = default;
};

std::uint8_t StatusByte(const Condition& c);
// Item 0x0A: status byte, condition flags, BE16 pages done, four ink levels, four zero bytes.
std::vector<std::uint8_t> ConditionData(const Condition& c);

// The condition as a list of facts: "ready", or e.g. "paper-out,ink-low:CM".
std::string Describe(const Condition& c);
// Sets (or, with `clear`, clears) the comma-separated facts of `list` in `c`: ready (clears
// everything), printing[:PAGES], maintenance, paper-out, jam, cover-open, lever-open,
// head-error, sleeping, ink-low:INKS, ink-out:INKS (INKS: letters of C, M, Y, K). False with
// `error` (and `c` unchanged) for anything else.
bool ApplyFacts(const std::string& list, bool clear, Condition& c, std::string* error);

// One line of the control port ("state", "state LIST", "set LIST", "clear LIST"); the answer
// line ("ok FACTS" or "error WHY"), without its newline.
std::string ControlCommand(const std::string& line, Condition& c);

} // namespace tlx::printer
