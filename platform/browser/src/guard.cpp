/*
 * Makes the secret page token and runs the checks on each request: it takes the token from the
 * path, compares it in time that does not depend on where it differs, and accepts Host and Origin
 * only when they name the loopback address or localhost with this server's exact port. HostAllowed
 * and OriginAllowed share NamesUs, and each catches any exception so their noexcept promise holds.
 */
#include "guard.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace tlx::browser {

std::string NewToken() {
    std::array<unsigned char, 16> bytes{};
    std::size_t got = 0;
    // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop keeps
    // asking until all 16 bytes are set and retries on EINTR.
    while (got < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random bytes for the page token");
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (unsigned char b : bytes) {
        // High nibble first, so the byte 0xa7 gives "a7" and 16 bytes give 32 digits.
        token.push_back(kHex[b >> 4]);
        token.push_back(kHex[b & 15]);
    }
    return token;
}

bool SameSecret(std::string_view a, std::string_view b) noexcept {
    // The length of a token is no secret; the digits are.
    if (a.size() != b.size()) return false;
    // Every differing bit is ORed in with no early exit, so the loop always runs over the full
    // length.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string_view TokenOfPath(std::string_view path) noexcept {
    // "/abc/x" gives "abc", "/abc" gives "abc", "/" gives an empty view and "abc" (no leading
    // slash) gives an empty view.
    if (path.empty() || path[0] != '/') return {};
    path.remove_prefix(1);
    std::size_t slash = path.find('/');
    return slash == std::string_view::npos ? path : path.substr(0, slash);
}

namespace {
bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "name:port" with exactly our port (no leading zeros, no spaces) and one of our two names.
bool NamesUs(std::string_view hostPort, int port) noexcept {
    // The last colon splits name from port: "localhost:8080" gives name "localhost" and digits
    // "8080".
    std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = hostPort.substr(0, colon);
    std::string_view digits = hostPort.substr(colon + 1);
    // This is a plain string comparison with the decimal text, so "08080", "8080 " or "+8080" fail
    // for port 8080.
    if (digits != std::to_string(port)) return false;
    return name == "127.0.0.1" || EqualNoCase(name, "localhost");
}
} // namespace

bool HostAllowed(std::string_view host, int port) noexcept {
    // std::to_string allocates and can throw; any exception becomes a refusal.
    try {
        return NamesUs(host, port);
    } catch (...) {
        return false;
    }
}

bool OriginAllowed(std::string_view origin, int port) noexcept {
    constexpr std::string_view kScheme = "http://";
    if (origin.substr(0, kScheme.size()) != kScheme) return false;
    try {
        return NamesUs(origin.substr(kScheme.size()), port);
    } catch (...) {
        return false;
    }
}

} // namespace tlx::browser
