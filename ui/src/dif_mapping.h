// A device information mapping for the length of one call.
#pragma once

#include "common/devmode.h"
#include "vkr57di.h"

namespace vkr57ui {

class DifMapping {
public:
    DifMapping() : h_(DifmMapper(DIFM_ALL, tlx::kModelName)) {}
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

// A printer handle closed at the end of the scope.
class Printer {
public:
    Printer(LPCWSTR name, DWORD access) {
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
        if (name == nullptr || !OpenPrinterW(name, &h_, &defaults)) h_ = nullptr;
    }
    ~Printer() {
        if (h_) ClosePrinter(h_);
    }
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_ = nullptr;
};

} // namespace vkr57ui
