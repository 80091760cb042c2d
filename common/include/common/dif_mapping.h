// A mapping of the device information file for the length of one operation (one call, one
// validation, one event): mapped with every section, released when the scope ends.
#pragma once

#include "vkr57di.h"
#include "common/bytes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tlx {

class DifMapping {
public:
    DifMapping() : h_(DifmMapper(DIFM_ALL, u"Tarnovelle TLX-7200K")) {}
    ~DifMapping() { Close(); }
    DifMapping(const DifMapping&) = delete;
    DifMapping& operator=(const DifMapping&) = delete;
    HDIFM get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Releases the mapping now; false when the release failed.
    bool Close() {
        HDIFM h = h_;
        h_ = nullptr;
        return h == nullptr || DifmUnMapper(DIFM_ALL, h) != 0;
    }

private:
    HDIFM h_;
};

// A resolution of the device: horizontal and vertical dots per inch.
using Resolution = std::pair<std::int32_t, std::int32_t>;

// The device's resolution list (item 1006), default first. Each resolution is the first eight
// bytes of its element, whatever size the file gives the elements, read one bounded element at a
// time. Empty when the list is empty or counts more than any device has (a list of elements of no
// size may count billions: a damaged file).
inline std::vector<Resolution> ReadResolutionList(HDIFM dif) {
    constexpr DWORD kMaxResolutions = 256;
    std::vector<Resolution> list;
    DWORD n = DifmGetEnumResolutionsInf(dif, nullptr);
    if (n == 0 || n > kMaxResolutions) return list;
    list.reserve(n);
    for (DWORD i = 0; i < n; ++i) {
        std::uint8_t element[8] = {};
        DifmLoadValues(dif, 1006, i, element, sizeof element);
        list.emplace_back(LoadLE32s(element), LoadLE32s(element + 4));
    }
    return list;
}

} // namespace tlx
