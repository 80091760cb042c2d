// VKR57PC: a printer's port over TCP. A `socket://HOST:PORT` port (the first entry of the
// printer's port list) is a connection to the printer kept for the port's life; the printer's
// answers are read from it. Every wait is bounded: 3 s to connect or send, 2 s for a first byte.
#include "vkr57pc.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPortTag = 0x504F5254u; // "PORT"
constexpr int kConnectMs = 3000;
constexpr int kSendMs = 3000;
constexpr int kFirstByteMs = 2000;
constexpr int kQuietMs = 30; // a reply is taken as whole after this much silence

// The printer's status alone: an information request for item 0, which no printer uses.
constexpr BYTE kStatusRequest[16] = {0x1B, 0x4B, 0x04, 0, 0, 0, 0, 0, 0x1B, 0x6D, 0x01, 0x00, 0x72, 0x00, 0, 0};

struct Port {
    std::uint32_t tag = kPortTag;
    int fd = -1;
    bool awaiting = false; // bytes were written whose answer has not been read
};

Port* FromHandle(HANDLE h) {
    auto* p = static_cast<Port*>(h);
    return p != nullptr && p->tag == kPortTag ? p : nullptr;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

bool StartsWithNoCase(const std::string& s, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != 0; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Host and port of "socket://HOST:PORT" ("[V6]" in brackets).
bool SplitSocket(const std::string& port, std::string& host, std::string& service) {
    std::string rest = port.substr(9);
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        host = rest.substr(1, close - 1);
        service = rest.substr(close + 2);
    } else {
        std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        host = rest.substr(0, colon);
        service = rest.substr(colon + 1);
    }
    if (host.empty() || service.empty() || service.size() > 5) return false;
    for (char c : service)
        if (c < '0' || c > '9') return false;
    int number = std::stoi(service);
    return number > 0 && number < 65536;
}

// Connects without blocking for longer than kConnectMs; the descriptor, or -3 / -4.
int ConnectBounded(const std::string& host, const std::string& service) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) return -3;
    int result = -3;
    for (addrinfo* a = found; a != nullptr && result < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&p, 1, kConnectMs);
            while (ready < 0 && errno == EINTR);
            int error = 0;
            socklen_t length = sizeof error;
            if (ready == 0) {
                ::close(fd);
                result = -4;
                continue;
            }
            rc = ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
        }
        if (rc != 0) {
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval t{kSendMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        result = fd;
    }
    ::freeaddrinfo(found);
    return result;
}

bool SendAll(int fd, const BYTE* bytes, DWORD count, DWORD* written) {
    DWORD done = 0;
    while (done < count) {
        ssize_t n = ::send(fd, bytes + done, count - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    return done == count;
}

int WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, ms);
    while (ready < 0 && errno == EINTR);
    return ready;
}

// The job a printer command of the status monitor sends; empty for a command of no known number.
std::vector<BYTE> ResetJob(int command) {
    std::vector<BYTE> job = {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}; // job header, kind 0
    auto control = [&](BYTE operation) { job.insert(job.end(), {0x1B, 0x63, 0x02, 0x00, operation, 0x00}); };
    switch (command) {
    case kResetHeadCleaning: control(2); return job;
    case kResetFlushing: control(0); return job;
    case kResetDotCheck: break;
    default: return {};
    }
    // The nozzle check pattern, drawn by the printer on a 4 x 6 in page at 600 dpi, dated now.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[13] = "000000000000";
    std::strftime(date, sizeof date, "%Y%m%d%H%M", &local);
    job.insert(job.end(), {0x1B, 0x7A, 0x18, 0x00, 0x01, 0x00});
    job.insert(job.end(), date, date + 12);
    job.insert(job.end(), 10, 0x00);
    static constexpr BYTE kPageSetUp[44] = {
        0x1B, 0x70, 0x28, 0x00,
        0x00, 0x03, 0x0E, 0x10, 0x09, 0x60, 0x00, 0x24, 0x0D, 0xC8, // kind, format, length 3600, width 2400, top 36, printable 3528
        0x00, 0x00, 0x09, 0x60, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, // left 0, printable width 2400, line size 304
        0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // feed, flags, 0x10, level, borderless, form page
        0x02, 0x58, 0x02, 0x58, 0x04, 0xB0, 0x04, 0xB0, 0x00, 0x00}; // 600 x 600 dpi, head 1200
    job.insert(job.end(), std::begin(kPageSetUp), std::end(kPageSetUp));
    job.insert(job.end(), {0x1B, 0x6E, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00}); // one copy
    job.insert(job.end(), {0x1B, 0x73, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00}); // end of page
    job.insert(job.end(), {0x1B, 0x73, 0x04, 0x00, 0x00, 0x00, 0x02, 0x00}); // end of job
    return job;
}

} // namespace

extern "C" int XPROpenPort(const char* printer, const char* port, int, int, HANDLE* handle) {
    if (handle != nullptr) *handle = nullptr;
    if (printer == nullptr || port == nullptr || handle == nullptr) return -1;
    try {
        std::string name(port);
        name = Trim(name.substr(0, name.find(','))); // the first entry of the port list
        if (StartsWithNoCase(name, "file:")) return 0;
        if (!StartsWithNoCase(name, "socket://")) return -2;
        std::string host, service;
        if (!SplitSocket(name, host, service)) return -2;
        int fd = ConnectBounded(host, service);
        if (fd < 0) return fd;
        *handle = new Port{kPortTag, fd, false};
        return 1;
    } catch (...) {
        return -1;
    }
}

extern "C" int XPRReadPort(HANDLE handle, BYTE* buffer, DWORD capacity, DWORD* count) {
    if (count != nullptr) *count = 0;
    Port* p = FromHandle(handle);
    if (p == nullptr || buffer == nullptr || count == nullptr || capacity == 0) return 0;
    if (!p->awaiting) {
        if (!SendAll(p->fd, kStatusRequest, sizeof kStatusRequest, nullptr)) return 0;
        p->awaiting = true;
    }
    int ready = WaitReadable(p->fd, kFirstByteMs);
    if (ready == 0) return -1;
    if (ready < 0) return 0;
    DWORD got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstByteMs);
    while (got < capacity) {
        ssize_t n = ::recv(p->fd, buffer + got, capacity - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (got == 0) return 0; // closed or failed before anything came
            break;
        }
        got += static_cast<DWORD>(n);
        if (got >= capacity || std::chrono::steady_clock::now() >= deadline || WaitReadable(p->fd, kQuietMs) <= 0) break;
    }
    *count = got;
    p->awaiting = false;
    return 1;
}

extern "C" int XPRWritePort(HANDLE handle, const BYTE* bytes, DWORD count, DWORD* written) {
    if (written != nullptr) *written = 0;
    Port* p = FromHandle(handle);
    if (p == nullptr || (bytes == nullptr && count != 0)) return 0;
    p->awaiting = true;
    return SendAll(p->fd, bytes, count, written) ? 1 : 0;
}

// The status monitor's commands: 0 cancels printing, 10 head cleaning, 11 the dot check (the
// nozzle check pattern), 12 flushing. Cancelling is no command of the printer's language (the
// job being cancelled holds a connection of its own): it is one byte 00 of urgent data, which the
// printer takes as "drop every job that came before this connection". The others are jobs of
// their own on this connection.
extern "C" int XPRResetPort(HANDLE handle, int command) {
    Port* p = FromHandle(handle);
    if (p == nullptr) return 0;
    if (command == kResetCancel) {
        const char urgent = 0;
        ssize_t n;
        do n = ::send(p->fd, &urgent, 1, MSG_OOB | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n == 1 ? 1 : 0;
    }
    std::vector<BYTE> job = ResetJob(command);
    if (job.empty()) return 0;
    return SendAll(p->fd, job.data(), static_cast<DWORD>(job.size()), nullptr) ? 1 : 0;
}

extern "C" int XPRClosePort(HANDLE* handle) {
    if (handle == nullptr) return 0;
    Port* p = FromHandle(*handle);
    if (p == nullptr) return 0;
    // The printer ends a connection's job when the sender closes its side; nothing else is sent.
    ::shutdown(p->fd, SHUT_WR);
    ::close(p->fd);
    p->tag = 0;
    delete p;
    *handle = nullptr;
    return 1;
}
