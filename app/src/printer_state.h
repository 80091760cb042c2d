// The printer's own state for IPP: the status and condition record the printer answers (asked
// through the interface driver's printer status query, the same one `tlx printer status` uses)
// turned into printer-state-reasons and marker levels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tlx::app {

// Ink levels of the condition record, in the order cyan, magenta, yellow, black.
enum class Ink : std::uint8_t { Enough = 0, Low = 1, Out = 2, Unknown = 3 };

struct PrinterCondition {
    std::uint8_t status = 0;   // the status byte of the printer's "DBS:" record
    std::uint8_t flags = 0;    // the condition flags (item 0x0A byte 9)
    unsigned pagesDone = 0;    // of the job it prints
    bool haveRecord = false;   // the condition record was in the answer
    std::array<Ink, 4> inks{Ink::Unknown, Ink::Unknown, Ink::Unknown, Ink::Unknown};
};

// Reads the status query's bytes: the status read (a "DBS:" record somewhere in it) and the
// answer records ("DAT:" r item BE16-length data, each maybe followed by other bytes). Nothing
// when the status read holds no status record.
std::optional<PrinterCondition> ReadCondition(std::span<const std::uint8_t> status,
                                              std::span<const std::uint8_t> answer);

// IPP printer-state-reasons bits (PAPPL's pappl_preason_t values) of a condition.
unsigned ReasonsOf(const PrinterCondition& c);
// marker-levels of one ink: 100 enough, 10 low, 0 out, -1 unknown.
int MarkerLevel(Ink ink);

// The result of asking a store printer.
struct AskedState {
    int code = 0;           // the query's result: 2 answered, 1 no answer, 3 cannot ask now, 0 unavailable
    std::optional<PrinterCondition> condition; // with code 2
    std::string detail;     // what happened, for the web page
};
// Asks the store printer `name` through VKR57UI of its driver directory.
AskedState AskPrinter(const std::string& name);

} // namespace tlx::app
