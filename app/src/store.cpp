// Store printers as devices, their ports, and printing on them with cancellation between bands.
#include "store.h"

#include "platform/kernel.h"
#include "platform/spooler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tlx::app {
namespace {

// DeviceUri writes this prefix and PrinterOfUri requires it; sizeof kPrefix − 1 is its length
// without the terminator.
constexpr char kPrefix[] = "tlx://store/";

// Returns −1 for a character that is not hex, and PrinterOfUri rejects the escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FirstEntry(const std::string& port) {
    std::string entry = port.substr(0, port.find(','));
    const auto begin = entry.find_first_not_of(" \t");
    const auto end = entry.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : entry.substr(begin, end - begin + 1);
}

// Resolves the host, then tries each address in turn until one accepts, closing every socket at
// once. detail gets the last failure reason. Each address waits up to timeoutMs, so the whole call
// can wait longer.
bool TcpReachable(const std::string& host, const std::string& service, int timeoutMs, std::string* detail) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        *detail = "the host " + host + " is unknown";
        return false;
    }
    bool ok = false;
    std::string why = "no address answered";
    for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect reports EINPROGRESS. Once the socket becomes writable within the
        // timeout, SO_ERROR tells whether the connection succeeded.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            // poll returns 0 on timeout, which counts as failure.
            rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
            if (rc == 0) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) {
                    rc = -1;
                    why = std::strerror(err);
                }
            } else {
                why = "no answer within " + std::to_string(timeoutMs) + " ms";
            }
        } else if (rc != 0) {
            why = std::strerror(errno);
        }
        ok = rc == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    *detail = ok ? "accepts connections" : why;
    return ok;
}

} // namespace

std::string DeviceUri(const std::string& printer) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = kPrefix;
    for (unsigned char c : printer) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Reverses DeviceUri. It returns nothing for another prefix, a bad %XX, an empty name, or a %00
// that decodes to a NUL byte.
std::optional<std::string> PrinterOfUri(const std::string& uri) {
    if (uri.rfind(kPrefix, 0) != 0) return std::nullopt;
    std::string name;
    for (std::size_t i = sizeof kPrefix - 1; i < uri.size(); ++i) {
        if (uri[i] == '%') {
            // Two characters must follow '%', so a trailing "%4" fails.
            const int hi = i + 2 < uri.size() ? HexValue(uri[i + 1]) : -1;
            const int lo = i + 2 < uri.size() ? HexValue(uri[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            name += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            name += uri[i];
        }
    }
    if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
    return name;
}

bool PortReachable(const std::string& port, int timeoutMs, std::string* detail) {
    std::string scratch;
    // Points detail at a local string when the caller passes null.
    if (detail == nullptr) detail = &scratch;
    const std::string entry = FirstEntry(port);
    if (entry.rfind("socket://", 0) == 0) {
        std::string rest = entry.substr(9);
        // Anything after the host and port, from the first '/', is dropped.
        rest = rest.substr(0, rest.find('/'));
        std::string host, service;
        // A bracketed IPv6 address such as "[::1]:9101" gives host "::1" and service "9101";
        // splitting at the last colon would cut into the address.
        if (!rest.empty() && rest[0] == '[') {
            const auto close = rest.find(']');
            if (close == std::string::npos) return *detail = "a malformed port", false;
            host = rest.substr(1, close - 1);
            if (close + 1 < rest.size() && rest[close + 1] == ':') service = rest.substr(close + 2);
        } else {
            // "host:631" gives "host" and "631"; with no colon the whole text is the host.
            const auto colon = rest.rfind(':');
            host = rest.substr(0, colon);
            if (colon != std::string::npos) service = rest.substr(colon + 1);
        }
        if (service.empty()) service = "9100";
        return TcpReachable(host, service, timeoutMs, detail);
    }
    if (entry.rfind("file:", 0) == 0 && entry.size() > 5) {
        const std::filesystem::path path = entry.substr(5);
        // Only the parent folder's write access is checked; the file itself is not opened.
        const bool ok = ::access(path.parent_path().c_str(), W_OK) == 0;
        *detail = ok ? "its folder is writable" : "its folder cannot be written";
        return ok;
    }
    *detail = "the port \"" + entry + "\" names no device to reach";
    return false;
}

PrintOutcome PrintOnStorePrinter(const std::string& printer, const std::vector<std::uint8_t>& devMode,
                                 const std::vector<print::PageRef>& pages, bool fit, const std::string& documentName,
                                 const std::function<bool()>& cancelled, const std::function<void(int)>& pageDone) {
    PrintOutcome outcome;
    const std::u16string name = platform::ToUtf16(printer);
    // The spool job is found by its document name, unique to this print.
    static std::atomic<unsigned> serial{0};
    const std::u16string document =
        platform::ToUtf16(documentName + " [" + std::to_string(::getpid()) + "." + std::to_string(++serial) + "]");
    DWORD spoolJob = 0;
    bool cancelSent = false;
    print::PrintOptions options;
    options.documentName = document;
    options.fit = fit;
    // Runs on each progress report: it counts finished pages, then checks for cancellation.
    options.progress = [&](const print::Progress& p) {
        if (p.pageDone) {
            ++outcome.pagesPrinted;
            if (pageDone) pageDone(p.page);
        }
        // Once a cancel has gone through, cancelled is not asked again.
        if (cancelSent || !cancelled || !cancelled()) return;
        // The job is found by its unique document name and cached; if it is not listed yet, a
        // later report tries again.
        if (spoolJob == 0)
            for (const auto& job : spooler::ListJobs(name))
                if (job.document == document) spoolJob = job.id;
        HANDLE h = nullptr;
        if (spoolJob != 0 && OpenPrinterW(name.c_str(), &h, nullptr)) {
            // cancelSent becomes true only when SetJobW succeeds, so a failed cancel is retried on
            // the next report.
            cancelSent = SetJobW(h, spoolJob, 0, nullptr, JOB_CONTROL_CANCEL) != FALSE;
            ClosePrinter(h);
        }
    };
    const print::PrintResult r = print::PrintDocument(name, devMode, pages, options);
    outcome.cancelled = cancelSent;
    // A cancelled print is not ok, even if PrintDocument reported success.
    outcome.ok = r.ok && !cancelSent;
    outcome.message = cancelSent ? "cancelled; nothing was sent to the printer" : r.message;
    // A cancelled job is removed from the store's job list; printed ones stay listed there.
    if (cancelSent && spoolJob != 0) {
        HANDLE h = nullptr;
        if (OpenPrinterW(name.c_str(), &h, nullptr)) {
            SetJobW(h, spoolJob, 0, nullptr, JOB_CONTROL_DELETE);
            ClosePrinter(h);
        }
    }
    return outcome;
}

} // namespace tlx::app
