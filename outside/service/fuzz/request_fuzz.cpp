// The service's request records: any bytes parse without reading past them, and a parsed request
// built again parses to the same fields.
#include "printer_conversation.h"

#include <cstdlib>

namespace talk = vkr57ui::talk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = talk::ParsePipeRequest(std::span(data, size));
    if (!r) return 0;
    if (r->client.size() > 128 || r->printer.size() > 441 || r->port.size() > 441) std::abort();
    auto again = talk::ParsePipeRequest(talk::BuildPipeRequest(*r));
    if (!again || again->kind != r->kind || again->client != r->client || again->printer != r->printer ||
        again->port != r->port)
        std::abort();
    return 0;
}
