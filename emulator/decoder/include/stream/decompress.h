// Decoding the data of a raster data command into one plane block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tlx::stream {

// Compression codes of ESC b.
inline constexpr std::uint8_t kCompressionNone = 0;
inline constexpr std::uint8_t kCompressionRunLength = 1;
inline constexpr std::uint8_t kCompressionWordRuns = 2; // runs of a byte, counted in 4-byte words
inline constexpr std::uint8_t kCompressionUnitRuns = 4; // runs of a 4-byte unit

bool IsKnownCompression(std::uint8_t code);

struct DecodeResult {
    bool ok = false;         // false only for an unknown code
    std::size_t written = 0; // bytes written to the block from its start
    std::size_t consumed = 0;
};

// Decodes `in` with the given code into `out`. Decoding ends when the data are used up or the
// block is full; the bytes of `out` past `written` are left as they were (the caller's zeros are
// the white rest of a block the data do not fill). Never reads or writes outside the spans.
DecodeResult Decompress(std::uint8_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

} // namespace tlx::stream
