// A device information mapping for the length of one call, and a printer handle for one call.
#pragma once

#include "common/dif_mapping.h"
#include "platform/spooler.h"

namespace vkr57ui {

using tlx::DifMapping;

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
