// The printers of the printer store as the application's devices: a printer of the store is the
// device "tlx://store/<name>", and its port is where its jobs go.
#pragma once

#include "platform/print_host.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tlx::app {

inline constexpr char kDeviceId[] = "MFG:Tarnovelle;MDL:TLX-7200K;CMD:TLX;";
inline constexpr char kDriverName[] = "tlx_7200k";

// "tlx://store/" and the name with every byte but letters, digits and "-._~" as %XX.
std::string DeviceUri(const std::string& printer);
// The store printer a device URI names; nothing for another URI.
std::optional<std::string> PrinterOfUri(const std::string& uri);

// Whether the first entry of a port answers: a TCP connection to a socket:// port is accepted
// within `timeoutMs` (and closed at once, nothing sent); a file: port's folder is writable.
// `detail` says what was tried and what happened.
bool PortReachable(const std::string& port, int timeoutMs, std::string* detail);

struct PrintOutcome {
    bool ok = false;
    bool cancelled = false;
    int pagesPrinted = 0;
    std::string message;
};

// Prints pages on a store printer through the print host with the job's device mode. The stream
// goes to the printer's port when the document ends. `cancelled` is asked after every band; once
// it answers true the spool job is cancelled, the driver stops at the next band and nothing
// reaches the port.
PrintOutcome PrintOnStorePrinter(const std::string& printer, const std::vector<std::uint8_t>& devMode,
                                 const std::vector<print::PageRef>& pages, bool fit, const std::string& documentName,
                                 const std::function<bool()>& cancelled, const std::function<void(int)>& pageDone);

} // namespace tlx::app
