// Receipt colour export files: any bytes are parsed, and a file taken is written back unchanged.
#include "../src/receipt_colours.h"

#include <algorithm>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto set = vkr57ui::ParseReceiptColourFile(std::span<const std::uint8_t>(data, size));
    if (set) {
        if (!set->Consistent()) std::abort();
        const auto again = vkr57ui::ExportReceiptColours(*set);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
        (void)vkr57ui::AppendImported(*set, *set);
    }
    return 0;
}
