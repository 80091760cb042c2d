// libFuzzer target: device URIs arrive from IPP clients (Create-Printer, the web interface's
// add-printer page); the store printer they name is read back from them.
#include "store.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string uri(reinterpret_cast<const char*>(data), size);
    if (const auto name = tlx::app::PrinterOfUri(uri)) {
        // Every name that comes out goes back into a URI that names it again.
        if (tlx::app::PrinterOfUri(tlx::app::DeviceUri(*name)) != name) __builtin_trap();
    }
    return 0;
}
