// libFuzzer target: arbitrary bytes as a command stream (and as a form file) through the parser
// and the page model, with the templates of the built device information file.
//
//   make fuzz && build-fuzz/fuzz/stream_fuzz -max_total_time=600 corpus/
#include "stream/page.h"
#include "stream/parser.h"

#include <cstdlib>
#include <optional>

namespace {

std::optional<tlx::stream::Templates> g_templates;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_templates = tlx::stream::LoadInstalledTemplates();
    if (!g_templates) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tlx::stream;
    std::span<const std::uint8_t> bytes(data, size);
    // The first byte picks plain stream or form file, so that both readings get explored.
    ParsedStream parsed = Parse(bytes, *g_templates, {size && data[0] & 1 ? FormFile::Yes : FormFile::No});
    Interpreter interpreter(Limits{std::size_t{4} << 20});
    std::uint64_t dots = 0;
    for (const Command& c : parsed.commands) {
        interpreter.Apply(c, bytes);
        for (const Page& page : interpreter.TakePages())
            for (const Plane& plane : page.planes) {
                if (plane.bits.size() != std::size_t{page.lines} * page.lineBytes) std::abort();
                dots += plane.Dots();
            }
        Describe(c);
    }
    interpreter.Finish();
    return dots == ~std::uint64_t{0};
}
