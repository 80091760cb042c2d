// The wait library's readers of printer replies: the status snapshot and the record built from
// it, and every setting decoded from an item's data.
#include "bscc.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    const std::uint8_t status = size > 0 ? data[0] : 0;
    if (auto s = vkr57gs::ParseSnapshot(bytes, status)) {
        auto record = std::make_unique<BsccStatusRecord>();
        std::memset(record.get(), 0, sizeof *record);
        vkr57gs::FillRecord(*s, *record);
        // Every pointer leads into the record; the section list ends with its tag.
        if (record->section2 != nullptr) {
            const BYTE* p = record->section2 + 4;
            while (std::memcmp(p, "DSC:", 4) != 0) p += 2;
        }
    }
    for (int code : {16, 17, 19, 21, 24, 31, 43, 44, 62}) {
        const std::uint8_t item = vkr57gs::ItemOfSetting(code);
        std::uint8_t out[64];
        if (auto d = vkr57gs::ItemData(bytes, item)) vkr57gs::DecodeSetting(code, *d, out);
        vkr57gs::DecodeSetting(code, bytes, out);
    }
    return 0;
}
