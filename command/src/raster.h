// The raster primitives of the band encoder: blank tests, column dot counting, run-length
// compression and the per-page peak table. Pure functions over caller-owned buffers; nothing
// here allocates.
#pragma once

#include "platform/windef.h"

#include <cstddef>
#include <cstdint>

namespace tlx::gd {

// Nozzle columns across the print head at 1200 dpi: one dot counter per column and plane.
inline constexpr DWORD kHeadColumns = 5124;
inline constexpr DWORD kMaxPlanes = 6;

// Blank tests, 64 bits at a time (each step covers two of the 32-bit words the rules speak of).
// True when every byte is 0.
bool IsAllZero(const BYTE* data, std::size_t bytes);
// True when every byte is 0xFF.
bool IsAllOnes(const BYTE* data, std::size_t bytes);
// White test of a 32-bit surface: every pixel (four bytes red, green, blue, unused) is white,
// whatever its unused byte is 0xFF or 0; a tail shorter than a pixel must be 0xFF bytes.
bool IsWhite32(const BYTE* data, std::size_t bytes);

// Adds the dots of `lines` raster lines of `lineBytes` bytes each (first dot in the most
// significant bit) to `counters`, one counter per head column: bit k of a line lands on column
// `startColumn` + k. Dots that would land on column kHeadColumns or beyond are not counted, so
// a line wider than the head never reaches past the counters.
void CountDots(const BYTE* block, std::size_t lineBytes, std::size_t lines, DWORD startColumn,
               std::int32_t* counters);

// Run-length compression (control byte n = 0..127: n + 1 literal bytes follow; 0x81..0xFF: the
// next byte repeated 257 - n times; two equal bytes already make a run; literal runs of at most
// 128 bytes; a run of 128 equal bytes closes and the next byte starts afresh). Returns the
// compressed length; `out` must hold CompressBound(bytes).
std::size_t Compress(BYTE* out, const BYTE* in, std::size_t bytes);
// Largest output of Compress for `bytes` input bytes, with room for the word padding.
inline std::size_t CompressBound(std::size_t bytes) { return bytes + bytes / 3 + 8; }
// Pads a compressed length to the next multiple of 4 with 0x80 (no-operation control bytes)
// and returns the padded length.
std::size_t PadToWord(BYTE* out, std::size_t length);

// Peak of every dot count block of one plane: columns 0 .. columns - 1 of `counters`, blocks of
// `blockWidth` columns (the first block one column short), block indices held at `blocks` - 1.
void ComputePeaks(const std::int32_t* counters, DWORD columns, DWORD blockWidth, DWORD blocks,
                  DWORD* peaks);
// Reverses peaks[first .. last] (inclusive) of one plane; indices beyond `blocks` - 1 are held
// there, and nothing happens when first >= last.
void ReversePeaks(DWORD* peaks, DWORD blocks, DWORD first, DWORD last);

} // namespace tlx::gd
