#include "raster.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tlx::gd {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the word tests read pixels and bytes in little-endian memory order");

inline std::uint64_t Load64(const BYTE* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint32_t Load32(const BYTE* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Index of the lowest zero byte of `x`, or 8 when it has none. The borrow of the subtraction
// can only mark bytes above a real zero byte, so the lowest mark is exact.
inline unsigned FirstZeroByte(std::uint64_t x) {
    const std::uint64_t marks = (x - kOnes) & ~x & kHighs;
    return marks == 0 ? 8u : static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// The four bits of a nibble, most significant first.
alignas(16) constexpr std::int32_t kNibbleBits[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 0, 1},
    {0, 1, 1, 0}, {0, 1, 1, 1}, {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 1, 1},
    {1, 1, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};

inline void AddNibble(std::int32_t* c, unsigned nibble) {
#if defined(__SSE2__)
    const __m128i bits = _mm_load_si128(reinterpret_cast<const __m128i*>(kNibbleBits[nibble]));
    auto* to = reinterpret_cast<__m128i*>(c);
    _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), bits));
#else
    const std::int32_t* bits = kNibbleBits[nibble];
    for (int k = 0; k < 4; ++k) c[k] += bits[k];
#endif
}

// A non-zero byte: both nibbles from the table (a zero nibble adds zeros, which costs less than
// a test that the bits of halftoned planes make hard to predict).
inline void AddByte(std::int32_t* c, unsigned byte) {
    AddNibble(c, byte >> 4);
    AddNibble(c + 4, byte & 0x0F);
}

// First position k in [from, limit) with in[k] == in[k - 1]; `limit` when there is none.
// `from` >= 1; nothing at or beyond `end` is read.
inline std::size_t FindPair(const BYTE* in, std::size_t from, std::size_t limit, std::size_t end) {
    std::size_t k = from;
    while (k + 8 <= limit && k + 8 <= end) {
        const unsigned j = FirstZeroByte(Load64(in + k - 1) ^ Load64(in + k));
        if (j < 8) return k + j;
        k += 8;
    }
    for (; k < limit; ++k)
        if (in[k] == in[k - 1]) return k;
    return limit;
}

// Number of bytes equal to in[p] from p on, at most `most`.
inline std::size_t RunLength(const BYTE* in, std::size_t p, std::size_t most) {
    const std::uint64_t pattern = kOnes * in[p];
    std::size_t c = 1;
    while (c + 8 <= most) {
        const std::uint64_t diff = Load64(in + p + c) ^ pattern;
        if (diff != 0) return c + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
        c += 8;
    }
    while (c < most && in[p + c] == in[p]) ++c;
    return c;
}

inline BYTE* EmitLiteral(BYTE* o, const BYTE* from, std::size_t count) {
    *o++ = static_cast<BYTE>(count - 1);
    std::memcpy(o, from, count);
    return o + count;
}

// The whole 64-byte chunks from the start of `data` whose bytes all equal `expect` in the bits
// that `keep` keeps (16-byte patterns): the bytes they cover, up to the first chunk that
// differs. Chunks of 64 bytes with one early exit each keep the loop free of per-word branches.
inline std::size_t SameChunks(const BYTE* data, std::size_t bytes, std::uint32_t expect, std::uint32_t keep) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(static_cast<int>(expect)), mask = _mm_set1_epi32(static_cast<int>(keep));
    for (; i + 64 <= bytes; i += 64) {
        __m128i diff = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k)
            diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * k)), want));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(diff, mask), _mm_setzero_si128())) != 0xFFFF) break;
    }
#else
    const std::uint64_t want = expect * 0x100000001ull, mask = keep * 0x100000001ull;
    for (; i + 64 <= bytes; i += 64) {
        std::uint64_t diff = 0;
        for (int k = 0; k < 8; ++k) diff |= Load64(data + i + 8 * k) ^ want;
        if ((diff & mask) != 0) break;
    }
#endif
    return i;
}

} // namespace

bool IsAllZero(const BYTE* data, std::size_t bytes) {
    std::size_t i = SameChunks(data, bytes, 0, ~0u);
    if (i + 64 <= bytes) return false;
    for (; i + 8 <= bytes; i += 8)
        if (Load64(data + i) != 0) return false;
    for (; i < bytes; ++i)
        if (data[i] != 0) return false;
    return true;
}

bool IsAllOnes(const BYTE* data, std::size_t bytes) {
    std::size_t i = SameChunks(data, bytes, ~0u, ~0u);
    if (i + 64 <= bytes) return false;
    for (; i + 8 <= bytes; i += 8)
        if (Load64(data + i) != ~0ull) return false;
    for (; i < bytes; ++i)
        if (data[i] != 0xFF) return false;
    return true;
}

bool IsWhite32(const BYTE* data, std::size_t bytes) {
    // A pixel word is white when it is FF FF FF FF or FF FF FF 00 in memory, nothing else.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi32(-1), zeroTop = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 64 <= bytes; i += 64) {
        __m128i white = ones;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * k));
            white = _mm_and_si128(white, _mm_or_si128(_mm_cmpeq_epi32(v, ones), _mm_cmpeq_epi32(v, zeroTop)));
        }
        if (_mm_movemask_epi8(white) != 0xFFFF) return false;
    }
#endif
    for (; i + 4 <= bytes; i += 4) {
        const std::uint32_t w = Load32(data + i);
        if (w != 0xFFFFFFFFu && w != 0x00FFFFFFu) return false;
    }
    for (; i < bytes; ++i)
        if (data[i] != 0xFF) return false;
    return true;
}

void CountDots(const BYTE* block, std::size_t lineBytes, std::size_t lines, DWORD startColumn,
               std::int32_t* counters) {
    if (startColumn >= kHeadColumns || lineBytes == 0) return;
    const std::size_t columnsLeft = kHeadColumns - startColumn;
    // Whole bytes that land on the head, and the bits of the next byte that still do.
    const std::size_t wholeBytes = std::min(lineBytes, columnsLeft / 8);
    const unsigned tailBits = wholeBytes < lineBytes ? static_cast<unsigned>(columnsLeft % 8) : 0;
    std::int32_t* const base = counters + startColumn;

    for (std::size_t line = 0; line < lines; ++line) {
        const BYTE* p = block + line * lineBytes;
        std::size_t i = 0;
        for (; i + 8 <= wholeBytes; i += 8) {
            const std::uint64_t pair = Load64(p + i);
            if (pair == 0) continue;
            for (std::size_t half = 0; half < 8; half += 4) {
                if (static_cast<std::uint32_t>(pair >> (8 * half)) == 0) continue;
                for (std::size_t k = half; k < half + 4; ++k) AddByte(base + 8 * (i + k), p[i + k]);
            }
        }
        for (; i < wholeBytes; ++i)
            if (p[i] != 0) AddByte(base + 8 * i, p[i]);
        if (tailBits != 0) {
            const unsigned byte = p[wholeBytes];
            std::int32_t* c = base + 8 * wholeBytes;
            for (unsigned k = 0; k < tailBits; ++k) c[k] += (byte >> (7 - k)) & 1;
        }
    }
}

std::size_t Compress(BYTE* out, const BYTE* in, std::size_t bytes) {
    BYTE* o = out;
    std::size_t s = 0; // start of the literal stage
    while (s < bytes) {
        const std::size_t limit = std::min(bytes, s + 128);
        const std::size_t k = FindPair(in, s + 1, limit, bytes);
        if (k == limit) { // no two equal neighbours: the stage goes out as one literal run
            o = EmitLiteral(o, in + s, limit - s);
            s = limit;
            continue;
        }
        if (k - 1 > s) o = EmitLiteral(o, in + s, k - 1 - s);
        const std::size_t p = k - 1;
        const std::size_t run = RunLength(in, p, std::min<std::size_t>(bytes - p, 128));
        *o++ = static_cast<BYTE>(257 - run);
        *o++ = in[p];
        s = p + run;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t PadToWord(BYTE* out, std::size_t length) {
    while (length % 4 != 0) out[length++] = 0x80;
    return length;
}

void ComputePeaks(const std::int32_t* counters, DWORD columns, DWORD blockWidth, DWORD blocks,
                  DWORD* peaks) {
    if (blocks == 0) return;
    DWORD block = 0;
    DWORD position = 1;
    for (DWORD column = 0; column < columns; ++column) {
        if (position < blockWidth) {
            ++position;
        } else {
            position = 1;
            if (block + 1 < blocks) ++block;
        }
        const DWORD count = static_cast<DWORD>(std::max(counters[column], 0));
        peaks[block] = std::max(peaks[block], count);
    }
}

void ReversePeaks(DWORD* peaks, DWORD blocks, DWORD first, DWORD last) {
    if (blocks == 0) return;
    first = std::min(first, blocks - 1);
    last = std::min(last, blocks - 1);
    if (first < last) std::reverse(peaks + first, peaks + last + 1);
}

} // namespace tlx::gd
