// A printer of this driver installed the way the print system installs one: store entry with a
// device mode, then the initialise event.
#pragma once

#include "common/devmode.h"
#include "store_fixture.h"
#include "vkr57ui.h"

namespace tlxtest {

class InstalledPrinter : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // Installed with a record the initialise event then replaces by the driver's defaults.
        std::vector<std::uint8_t> record(tlx::devmode::kSize, 0);
        tlx::StoreLE16(&record[tlx::devmode::kDmSize], tlx::devmode::kPublicSize);
        tlx::StoreLE16(&record[tlx::devmode::kDriverExtra], tlx::devmode::kPrivateSize);
        PutStoredDevMode(record);
        ASSERT_EQ(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0), TRUE);
    }
    void PutStoredDevMode(std::vector<std::uint8_t> record) {
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<std::uint8_t> buf(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        info->pDevMode = record.data();
        ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
    }
    std::vector<std::uint8_t> StoredDevMode() {
        std::vector<std::uint8_t> r(tlx::devmode::kSize, 0);
        if (!tlx::GetPrinterDevMode(printer, r.data(), nullptr)) r.clear();
        return r;
    }
    // A value's type and bytes, or type 0 when absent.
    std::pair<DWORD, std::vector<std::uint8_t>> Value(const char16_t* name) {
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer, name, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) return {0, {}};
        std::vector<std::uint8_t> bytes(needed);
        GetPrinterDataW(printer, name, &type, bytes.data(), needed, &needed);
        return {type, bytes};
    }
};

} // namespace tlxtest
