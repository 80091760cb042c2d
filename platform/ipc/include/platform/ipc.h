// Named pipes, the computer's and the user's names. A pipe of this computer
// ("\\.\pipe\NAME") is a Unix domain socket (message mode: SOCK_SEQPACKET) in the user's runtime
// folder, reachable only by the user who created it.
#pragma once

#include "platform/windef.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_BAD_PIPE = 230;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;

inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;
inline constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFF;
inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
inline constexpr DWORD UNLEN = 256;

extern "C" {
// Connects to the pipe, sends `in` as one message, reads one reply message into `out`, closes.
// `timeout` in milliseconds bounds the wait for a free server (NMPWAIT_USE_DEFAULT_WAIT: 5 s);
// the reply is awaited at most 30 s. A pipe of another computer fails with ERROR_BAD_NETPATH.
BOOL CallNamedPipeW(LPCWSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* read,
                    DWORD timeout) noexcept;
// The host name up to its first dot, at most MAX_COMPUTERNAME_LENGTH characters, upper case.
BOOL GetComputerNameW(LPWSTR buffer, DWORD* size) noexcept;
// The account the process runs as.
BOOL GetUserNameW(LPWSTR buffer, DWORD* size) noexcept;
}

namespace tlx::ipc {

// Where the pipe of a "\\.\pipe\..." name lives; nullopt for a name that is not a local pipe.
std::optional<std::string> PipeSocketPath(std::u16string_view name);
// The user's runtime folder (XDG_RUNTIME_DIR when it is ours and private, else
// /tmp/tlx-runtime-UID, created 0700); empty when no private folder can be had.
std::string RuntimeFolder();
// A connected client socket to a pipe's socket path that belongs to this user; -1 with errno.
int detail_connect_for_call(const std::string& path);

// One client's connection, seen from the server.
class PipeConnection {
public:
    explicit PipeConnection(int fd) : fd_(fd) {}
    ~PipeConnection();
    PipeConnection(PipeConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    PipeConnection& operator=(PipeConnection&&) = delete;
    PipeConnection(const PipeConnection&) = delete;

    // One message (at most `limit` bytes; the rest of a longer one is dropped); nullopt when the
    // client is gone or sends nothing for `wait`.
    std::optional<std::vector<std::uint8_t>> Read(std::size_t limit, std::chrono::milliseconds wait);
    bool Write(const std::vector<std::uint8_t>& message);

private:
    int fd_;
};

// The server side of a pipe of this computer.
class PipeServer {
public:
    PipeServer() = default;
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Creates the pipe (mode 0600). A pipe whose server still answers is not taken over (false,
    // ERROR_PIPE_BUSY); a stale socket of an ended server is replaced.
    bool Listen(std::u16string_view name, std::string* error);
    // The next client; nullopt after Stop or on an error.
    std::optional<PipeConnection> Accept();
    void Stop();
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace tlx::ipc
