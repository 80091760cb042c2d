// The error row of an error diffusion, updated in place while a line is visited.
//
// A row holds, for every pixel j of the line, the error that pixel j of the next processed line
// receives from above; the value for pixel j lives in slot j + 2. A visited pixel x sends three
// shares to the next line: below (x), one step back and two steps back along the direction of
// visit. Its slot's old value has been read by then, so the pixel writes its share below there
// and adds the other two to the slots behind it, which already hold what the pixels after them
// sent. Slots 0, 1, w + 2 and w + 3 take only the shares aimed outside the line; the two behind
// the line's first pixel start the line at zero. The cursor also keeps the carry to the next
// pixel and the remainders of the last two pixels.
#pragma once

#include "pixel.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// The per-pixel loops of the error diffusions are built twice, for processors of the x86-64-v3
// level (AVX2, BMI2: three-operand instructions, fewer register copies, about 4 % fewer
// instructions for a colour page) and for any x86-64, and the loader picks the copy the
// processor runs (GCC's function multiversioning). Everything such a loop calls is compiled into
// each copy. Integer arithmetic only, so both give the same bytes. Not under ThreadSanitizer: the
// loader runs the copy's resolver while relocating, before the sanitizer's runtime is up, and the
// instrumented resolver crashes the program at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VKR57CC_PIXEL_LOOP __attribute__((target_clones("arch=x86-64-v3", "default"), flatten))
#else
#define VKR57CC_PIXEL_LOOP
#endif

namespace vkr57cc {

// What a pixel hands on for one error: to the next pixel, and to the pixels below it, one step
// back and two steps back on the next line.
struct Shares {
    std::int32_t next = 0;
    std::int32_t below = 0;
    std::int32_t back1 = 0;
    std::int32_t back2 = 0;
};

template <int Dir> class ErrorRow {
public:
    // `first` is the line's first pixel in the order of visit.
    ErrorRow(std::int32_t* row, int first) : row_(row + 2) {
        row_[first - Dir] = 0;
        row_[first - 2 * Dir] = 0;
    }

    // The error from the previous line for pixel x.
    std::int32_t Above(int x) const { return row_[x]; }

    // Records the shares of pixel x for the next line.
    void Spread(int x, std::int32_t below, std::int32_t back1, std::int32_t back2) {
        row_[x] = below;
        row_[x - Dir] += back1;
        row_[x - 2 * Dir] += back2;
    }

    // Records the shares of pixel x: the carry to the next pixel and the next line's values.
    void Hand(int x, const Shares& s) {
        carry = s.next;
        Spread(x, s.below, s.back1, s.back2);
    }

    // True when the eight pixels from x on in the direction of visit can be passed: nothing
    // carried to x, nothing sent yet to the two pixels behind it and no error from above. Such
    // a pixel without ink writes a zero below, adds zeros behind and hands its remainder on to
    // the pixel two steps ahead, so the row stays as it is and the two remainders swap eight
    // times and come back as they were. (A pixel that brings neither ink nor an error passes
    // nothing on: the error tables are zero at the indices of errors below one level, 0 and 255.)
    bool Quiet8(int x) const {
        if (carry != 0) return false;
        const std::int32_t* p = row_ + (Dir > 0 ? x - 2 : x - 7);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4))),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)));
        return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
    }

    // Remainder carried to the pixel two steps ahead.
    std::int32_t TwoBack() const { return r2_; }
    void PushRemainder(std::int32_t r) {
        r2_ = r1_;
        r1_ = r;
    }

    std::int32_t carry = 0;

private:
    std::int32_t* row_;
    std::int32_t r1_ = 0;
    std::int32_t r2_ = 0;
};

// Visits a line of w pixels in blocks of eight in the order of visit of direction Dir, calling
// run(b, x, n) for block b (pixels 8b to 8b + 7): x is the block's first pixel in that order and
// n its pixel count (8, fewer only in the line's last block, which a right-to-left visit takes
// first).
template <int Dir, typename Run> void ForEachBlock(std::uint32_t w, Run&& run) {
    const int blocks = static_cast<int>((w + 7) / 8);
    const int tail = static_cast<int>(w) - 8 * (blocks - 1); // pixels of the last block
    if (Dir > 0) {
        for (int b = 0; b < blocks; ++b) run(b, 8 * b, b + 1 < blocks ? 8 : tail);
    } else {
        for (int b = blocks - 1; b >= 0; --b) {
            const int n = b + 1 < blocks ? 8 : tail;
            run(b, 8 * b + n - 1, n);
        }
    }
}

// Stores in byte b of `plane` what run(x, n) returns for block b of the line (see ForEachBlock):
// each byte as soon as its last pixel in the order of visit is done.
template <int Dir, typename Run> void ForEachByte(std::uint32_t w, u8* plane, Run&& run) {
    ForEachBlock<Dir>(w, [&](int b, int x, int n) { plane[b] = run(x, n); });
}

// The bit of pixel x in its plane byte: most significant bit first.
inline unsigned DotBit(int x, bool dot) { return static_cast<unsigned>(dot) << (7 - (x & 7)); }

// Remainder of an error after whole levels: v - 4096 trunc(v / 4096), with the sign of v.
inline std::int32_t FixRemainder(std::int32_t v) { return v % 4096; }

// Whole levels of an error: trunc(v / 4096). A select rather than the sign mask: the linked pair's
// next pixel waits for it.
inline std::int32_t WholeLevels(std::int32_t v) { return (v < 0 ? v + 4095 : v) >> 12; }

// Table index of an error value.
inline int ErrIndex(std::int32_t v) { return (v >> 12) & 255; }

// True when the tables give no share for an error below one level (indices 0 and 255).
inline bool QuietBelowOneLevel(const std::int32_t* const* tables, int count) {
    for (int t = 0; t < count; ++t)
        if (tables[t][0] != 0 || tables[t][255] != 0) return false;
    return true;
}

// The scaled input of a pixel: its ink times its duty value, in the diffusions' fixed point
// (ink x duty x 4096 / 255, truncated).
inline std::int32_t Scaled(unsigned ink, unsigned duty) {
    return static_cast<std::int32_t>(ink * duty * 4096u / 255u);
}

// The scaled inputs of the n pixels from `base` on (a block), by position. Eight at a time in SSE2
// lanes as 16 p + floor(16 p / 255) for p = ink x duty, the quotient taken as
// (t + (t >> 8) + (t >> 16)) >> 8 with t = 16 p + 1, which is exact for every p up to 255 x 255.
inline void ScaledInputs(const u8* ink, const u8* duty, int base, int n, std::int32_t out[8]) {
    if (n != 8) {
        for (int j = 0; j < n; ++j) out[j] = Scaled(ink[base + j], duty[base + j]);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i inks = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ink + base)), zero);
    const __m128i duties = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(duty + base)), zero);
    const __m128i products = _mm_mullo_epi16(inks, duties); // at most 65025: 16 bits
    const __m128i one = _mm_set1_epi32(1);
    for (int half = 0; half < 2; ++half) {
        const __m128i p = half == 0 ? _mm_unpacklo_epi16(products, zero) : _mm_unpackhi_epi16(products, zero);
        const __m128i y = _mm_slli_epi32(p, 4);
        const __m128i t = _mm_add_epi32(y, one);
        const __m128i q = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), _mm_srli_epi32(t, 16)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * half), _mm_add_epi32(y, q));
    }
}

// Eight bytes of a plane from pixel x on in the direction of visit, as one word.
template <int Dir> inline std::uint64_t Bytes8(const std::uint8_t* plane, int x) {
    std::uint64_t v;
    std::memcpy(&v, plane + (Dir > 0 ? x : x - 7), sizeof v);
    return v;
}

} // namespace vkr57cc
