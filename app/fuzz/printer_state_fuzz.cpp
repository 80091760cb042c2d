// The printer's status query bytes as the application reads them into IPP state: any bytes, cut
// anywhere into the status read and the answer, give a condition whose reasons and levels stay in
// their ranges.
#include "printer_state.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cut = std::min<std::size_t>(data[0], size - 1);
    std::span<const std::uint8_t> status(data + 1, cut), answer(data + 1 + cut, size - 1 - cut);
    const auto c = tlx::app::ReadCondition(status, answer);
    if (!c) return 0;
    const unsigned reasons = tlx::app::ReasonsOf(*c);
    if (reasons & ~0x1FFFFu) std::abort();
    for (auto ink : c->inks) {
        const int level = tlx::app::MarkerLevel(ink);
        if (level < -1 || level > 100) std::abort();
    }
    return 0;
}
