// The status monitor service: answers the interface driver's and the status monitor's requests
// on the pipe "\\.\pipe\VKR57\StatusMonitor" by talking to the printer through its port library.
#pragma once

#include "platform/ipc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tlx::service {

inline constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\VKR57\\StatusMonitor";
inline constexpr char kServiceName[] = "VKR57 Status Monitor Service";

// Reply statuses besides 2 (data valid).
inline constexpr std::int32_t kReplyNoPrinter = 0;  // no such printer in the store, or a kind not served
inline constexpr std::int32_t kReplyNoAnswer = 1;   // the port could not be opened or the printer did not answer
inline constexpr std::int32_t kReplyAnswered = 2;
inline constexpr std::int32_t kReplyBusy = 3;       // the printer is busy, or its port library cannot be used

class StatusService {
public:
    // One request record in, one 4100-byte reply out. Requests for one printer run one at a time.
    std::vector<std::uint8_t> Handle(std::span<const std::uint8_t> request);
    // Serves the pipe until `server` is stopped: each client on a thread of its own.
    void Serve(tlx::ipc::PipeServer& server);

private:
    std::mutex& PrinterLock(const std::string& printer);

    std::mutex locksGuard_;
    std::map<std::string, std::unique_ptr<std::mutex>> locks_;
};

// The reply record: status, then 4096 data bytes (the first `data` bytes, the rest zero).
std::vector<std::uint8_t> Reply(std::int32_t status, std::span<const std::uint8_t> data = {});

} // namespace tlx::service
