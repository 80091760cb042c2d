// Explicit little- and big-endian access to fixed byte layouts (no unaligned casts).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tlx {

// Each byte is promoted to int before the shift, so bytes 0x34, 0x12 give 0x1234.
inline std::uint16_t LoadLE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// The same 32 bits read as signed: bytes FF FF FF FF give -1, which signed fields such as margins
// rely on.
inline std::int32_t LoadLE32s(const std::uint8_t* p) { return static_cast<std::int32_t>(LoadLE32(p)); }
inline std::int16_t LoadLE16s(const std::uint8_t* p) { return static_cast<std::int16_t>(LoadLE16(p)); }

// Only the low 16 bits of v are kept: 0x12345 is stored as 0x45, 0x23.
inline void StoreLE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The most significant byte comes first, the reverse of the little-endian stores.
inline void StoreBE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

} // namespace tlx
