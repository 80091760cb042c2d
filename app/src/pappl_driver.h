// The PAPPL side of the printer application: the driver of the TLX-7200K (its IPP attributes
// from the printer store, its job filters and raster callbacks), the store's printers as devices,
// and the system the main loop runs.
#pragma once

#include <pappl/pappl.h>

namespace tlx::app {

// Registers the "tlx" device scheme (every process of the application needs it, also those that
// only list devices).
void RegisterStoreDevices();

// Ends the store timer's work and waits for a pass that still runs; called when the main loop
// has returned, before the program ends.
void StopStoreWork();

// papplMainloop callbacks.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* context);
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* context);
pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* context);
void UsageCallback(void* context);

extern pappl_pr_driver_t kDrivers[1];

} // namespace tlx::app
