// The printer information query of the interface driver: which road (the status monitor
// service's pipe, or the port library on the printer's own port), and the query itself.
#pragma once

#include "printer_conversation.h"
#include "sheet.h"

#include <functional>
#include <vector>

namespace vkr57ui::query {

inline constexpr char16_t kServiceName[] = u"VKR57 Status Monitor Service";
inline constexpr char16_t kMonitorProgram[] = u"VKR57SM.exe";

// The service's request kinds the driver sends.
inline constexpr std::uint32_t kKindStatus = 0;
inline constexpr std::uint32_t kKindAbout = 5;
inline constexpr std::uint32_t kKindReport = 6;

// The status monitor program runs (or the processes cannot be enumerated).
VKR57UI_INTERNAL bool MonitorRunning() noexcept;
// The service is installed on this computer.
VKR57UI_INTERNAL bool ServiceInstalled() noexcept;
// One call of the service's pipe for the printer; the reply's status (1 when the call failed) and
// its data bytes.
VKR57UI_INTERNAL int CallService(HANDLE printer, std::uint32_t kind, std::vector<std::uint8_t>& data) noexcept;

// The about box's query: the identification and firmware records in `answer` (result 2), or the
// result code that says why not.
VKR57UI_INTERNAL int QueryPrinterInformation(HANDLE printer, std::vector<std::uint8_t>& answer) noexcept;

// The settings report's query: the nine records of `kReportItems` in `answer` (result 2), or the
// result code that says why not. On the service's road a failed report request leaves `answer`
// empty. `cancelled` is asked between the port's reads; true ends the query with result 1.
inline constexpr std::uint8_t kReportItems[] = {0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09};
VKR57UI_INTERNAL int QueryPrinterReport(HANDLE printer, std::vector<std::uint8_t>& answer,
                                        const std::function<bool()>& cancelled) noexcept;

// What a person asks: the status read, the condition record, the identification and firmware,
// whatever the printer's status. Result 2 with `status` (the status read's bytes, "DBS:" first)
// and `answer` (records of items 0x0A, 0x12, 0x06), else the result code.
VKR57UI_INTERNAL int QueryPrinterStatus(HANDLE printer, std::vector<std::uint8_t>& status,
                                        std::vector<std::uint8_t>& answer) noexcept;

} // namespace vkr57ui::query
