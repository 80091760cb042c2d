// Printer replies and job notices of any bytes: the first byte picks the reader.
#include "status.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vkr57an::PrinterView view;
    if (data[0] & 1) {
        if (vkr57an::ReadReply(data + 1, size - 1, view)) {
            BYTE record[vkr57an::kRecordSize] = {};
            vkr57an::FillRecord(view, record);
            (void)vkr57an::EntriesOf(view);
        }
    } else {
        (void)vkr57an::ReadNotice(data + 1, size - 1);
    }
    return 0;
}
