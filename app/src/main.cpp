// tlx-printer-app: the TLX-7200K as an IPP Everywhere printer, built on PAPPL. The sub-commands
// are PAPPL's (server, add, printers, submit, status, shutdown, ...).
#include "pappl_driver.h"

#include <malloc.h>

int main(int argc, char* argv[]) {
    // Bands are drawn into scratch images again and again; the heap keeps their room instead of
    // handing it back to the kernel after every band (as tlx print does).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
    tlx::app::RegisterStoreDevices();
    const int status = papplMainloop(argc, argv, "0.1.0",
                         "Tarnovelle TLX-7200K printer application. Printing goes through the TLX-7200K driver.",
                         1, tlx::app::kDrivers, tlx::app::AutoAddCallback, tlx::app::DriverCallback,
                         /*subcmd_name*/ nullptr, /*subcmd_cb*/ nullptr, tlx::app::SystemCallback,
                         tlx::app::UsageCallback, nullptr);
    tlx::app::StopStoreWork();
    return status;
}
