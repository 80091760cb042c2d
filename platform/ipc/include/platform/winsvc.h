// The service control manager's look-ups. Which services are installed is kept in the printer
// store (table `services`), and only an administrator of the store changes it.
#pragma once

#include "platform/windef.h"

#include <optional>
#include <string>
#include <vector>

using SC_HANDLE = struct TlxServiceHandle*;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

extern "C" {
// Only this computer's manager (`machine` null, empty or this computer's name); another computer
// fails with RPC_S_SERVER_UNAVAILABLE. The database name must be null.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) noexcept;
// ERROR_SERVICE_DOES_NOT_EXIST when no service of that name (exact, case-sensitive) is installed.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) noexcept;
BOOL CloseServiceHandle(SC_HANDLE handle) noexcept;
}

namespace tlx::services {

struct ServiceRecord {
    std::u16string name;
    std::string program; // what runs it (a path or a systemd unit name), for people to read
};

// Each false with the last error: ERROR_ACCESS_DENIED for a user who is not an administrator of
// the store, ERROR_ALREADY_EXISTS, ERROR_SERVICE_DOES_NOT_EXIST, ERROR_INVALID_PARAMETER.
bool InstallService(const ServiceRecord& service);
bool RemoveService(const std::u16string& name);
std::vector<ServiceRecord> ListServices();
std::optional<ServiceRecord> FindService(const std::u16string& name);

} // namespace tlx::services
