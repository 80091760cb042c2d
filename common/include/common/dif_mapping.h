// A mapping of the device information file for the length of one operation (one call, one
// validation, one event): mapped with every section, released when the scope ends.
#pragma once

#include "vkr57di.h"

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

} // namespace tlx
