// The checks every request to the browser front passes before it reaches a handler: the secret
// token, the Host header (against DNS rebinding) and the Origin of requests that change something.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tlx::browser {

// A fresh 128-bit token from the kernel's random source, as 32 lower-case hex digits. Throws
// std::runtime_error when no random bytes can be had.
std::string NewToken();

// Compares two strings without stopping at the first difference (the time taken does not tell
// how much of a guessed token was right).
bool SameSecret(std::string_view a, std::string_view b) noexcept;

// The token a request path carries: "/<token>" or "/<token>/..." gives <token>; anything else
// gives an empty view.
std::string_view TokenOfPath(std::string_view path) noexcept;

// True when `host` (the Host header) names this server: "127.0.0.1:<port>" or
// "localhost:<port>" (the name compared without regard to case).
bool HostAllowed(std::string_view host, int port) noexcept;

// True when `origin` (the Origin header) is this server's own origin: "http://127.0.0.1:<port>"
// or "http://localhost:<port>". A missing Origin is refused: browsers send one with every
// request that is not a GET or HEAD.
bool OriginAllowed(std::string_view origin, int port) noexcept;

} // namespace tlx::browser
