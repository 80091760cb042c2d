// Quantised matching's error diffusion: the red, green and blue planes of a line quantised to
// the colour table's node values 0, 17, ..., 255, the three channels side by side in the lanes of
// one SSE2 register (the fourth lane is an idle white channel that never gets an error). Each
// channel follows its own error row, carry and remainders exactly as if it were diffused alone;
// a pixel of the three costs about half the instructions of three separate passes. The shares
// are those of the tables T4-T7 (2048, 1136, 592 and 320 times the error's signed level),
// computed in the lanes.
//
// The error rows of the channels are interleaved: slot s (pixel s - 2) of the row holds four
// 32-bit values, one per lane, at matchRows + 4 s.
#include "context.h"
#include "diffuse.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace vkr57cc {
namespace {

using Lanes = __m128i;

inline Lanes Splat(std::int32_t v) { return _mm_set1_epi32(v); }
inline Lanes LoadSlot(const std::int32_t* rows, int slot) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 4 * slot));
}
inline void StoreSlot(std::int32_t* rows, int slot, Lanes v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + 4 * slot), v);
}

inline void AddSlot(std::int32_t* rows, int slot, Lanes v) { StoreSlot(rows, slot, _mm_add_epi32(LoadSlot(rows, slot), v)); }

// What the diffusion carries along the line, per lane (see ErrorRow for the single channel: a
// pixel writes its share below into its own slot and adds its shares behind).
struct LaneState {
    Lanes carry = _mm_setzero_si128();
    Lanes r1 = _mm_setzero_si128(); // remainder of the previous pixel
    Lanes r2 = _mm_setzero_si128(); // remainder of the pixel before that
};

// Hands on the error e of pixel x: the carry to the next pixel, the shares for the next line and
// the remainder for the pixel two steps ahead. The signed whole levels q of e pick the table
// entry ((e >> 12) & 255, the upper half of the table negative), and the shares are 2048 q,
// 1136 q, 592 q and 320 q. A row value is at most three shares (1136 + 592 + 320) x 127, the
// carry 2048 x 127 and the remainder below 4096, so |e| < 128 x 4096 and q is e >> 12 plus 1 for
// a negative e (so -4096 gives 0). The remainder keeps the sign of e: e - 4096 trunc(e / 4096).
template <int Dir> inline void HandOn(LaneState& s, std::int32_t* rows, int x, Lanes e) {
    const Lanes q = _mm_sub_epi32(_mm_srai_epi32(e, 12), _mm_cmplt_epi32(e, _mm_setzero_si128()));
    s.carry = _mm_slli_epi32(q, 11);
    // q fits 16 bits: the multiply-add takes its low half times the factor and its high half
    // (the sign) times 0.
    StoreSlot(rows, x + 2, _mm_madd_epi16(q, Splat(1136)));
    AddSlot(rows, x - Dir + 2, _mm_madd_epi16(q, Splat(592)));
    AddSlot(rows, x - 2 * Dir + 2, _mm_madd_epi16(q, Splat(320)));
    const Lanes bias = _mm_and_si128(_mm_srai_epi32(e, 31), Splat(4095));
    s.r2 = s.r1;
    s.r1 = _mm_sub_epi32(e, _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(e, bias), 12), 12));
}

// What pixel x brings: its value (fixed point) and the errors from above and from the pixels
// before it, the carry from the pixel just before added last (it is the last to be known).
inline Lanes Incoming(const LaneState& s, const std::int32_t* rows, int x, Lanes value) {
    return _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(value, 12), LoadSlot(rows, x + 2)), s.r2),
                         s.carry);
}

// Quantises one pixel (its three channel values in the lanes of `value`) visited in direction
// Dir and returns the node levels.
template <int Dir> inline Lanes QuantisePixel(LaneState& s, std::int32_t* rows, int x, Lanes value) {
    const Lanes u = Incoming(s, rows, x, value);
    // Level: 0 below 34816, 255 from 1009664 on, otherwise 17 (k + 1) for k = (u - 34816) div
    // 69632, computed as ((u - 34816) >> 12) div 17, and t div 17 = (15 t + (t >> 4)) >> 8 for
    // 0 <= t < 238 (outside that range k is not used; shifts and adds wait less than a
    // multiply). The error e = u - 4096 level is taken from k directly, as u - 69632 (k + 1), so
    // that the next pixel waits as little as possible for its carry.
    const Lanes low = _mm_cmplt_epi32(u, Splat(34816));
    const Lanes high = _mm_cmpgt_epi32(u, Splat(1009663));
    const Lanes t = _mm_srai_epi32(_mm_sub_epi32(u, Splat(34816)), 12);
    const Lanes k = _mm_srli_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(t, 4), t), _mm_srli_epi32(t, 4)), 8);
    const Lanes midError = _mm_sub_epi32(_mm_sub_epi32(u, Splat(69632)),
                                         _mm_add_epi32(_mm_slli_epi32(k, 16), _mm_slli_epi32(k, 12)));
    const Lanes e = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(low, high), midError),
                                 _mm_or_si128(_mm_and_si128(low, u),
                                              _mm_and_si128(high, _mm_sub_epi32(u, Splat(1044480)))));
    const Lanes mid = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(k, 4), k), Splat(17));
    const Lanes level = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(low, high), mid),
                                     _mm_and_si128(high, Splat(255)));
    HandOn<Dir>(s, rows, x, e);
    return level;
}

// A flat block: every pixel of a channel holds the same node value. Such a pixel keeps its
// value, with the error it brings (u - 4096 value), as long as what it brings stays within half
// a node step (69632 / 2) on either side; white cannot go higher and black cannot go lower.
struct FlatNodes {
    Lanes value; // the channels' node values (the idle lane white)
    Lanes low;   // the smallest error each channel can bring and keep its value
    Lanes high;  // and the first that moves it
};

// The flat node block of pixels base to base + 7, if it is one. White and black, the most common
// (paper and text), are told by one test of the three planes.
inline bool FlatNodeBlock(const u8* const planes[3], int base, FlatNodes* flat) {
    const std::uint64_t r = Bytes8<1>(planes[0], base), g = Bytes8<1>(planes[1], base), b = Bytes8<1>(planes[2], base);
    if ((r & g & b) == ~std::uint64_t{0}) {
        flat->value = _mm_set1_epi32(255);
        flat->low = _mm_set1_epi32(-34816);
        flat->high = _mm_set1_epi32(INT32_MAX);
        return true;
    }
    if ((r | g | b) == 0) {
        flat->value = _mm_setr_epi32(0, 0, 0, 255);
        flat->low = _mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, -34816);
        flat->high = _mm_setr_epi32(34816, 34816, 34816, INT32_MAX);
        return true;
    }
    alignas(16) std::int32_t value[4] = {255, 255, 255, 255};
    alignas(16) std::int32_t low[4] = {-34816, -34816, -34816, -34816};
    alignas(16) std::int32_t high[4] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    for (int ch = 0; ch < 3; ++ch) {
        const std::uint64_t bytes = Bytes8<1>(planes[ch], base);
        const unsigned v = static_cast<unsigned>(bytes & 0xFF);
        if (bytes != v * 0x0101010101010101ull || v % 17 != 0) return false;
        value[ch] = static_cast<std::int32_t>(v);
        low[ch] = v == 0 ? INT32_MIN : -34816;
        high[ch] = v == 255 ? INT32_MAX : 34816;
    }
    flat->value = _mm_load_si128(reinterpret_cast<const __m128i*>(value));
    flat->low = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
    flat->high = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
    return true;
}

// Quantises a pixel of a flat node block: false (and nothing done) when what it brings moves a
// channel off its node, for QuantisePixel to take.
template <int Dir> inline bool QuantiseFlatPixel(LaneState& s, std::int32_t* rows, int x, const FlatNodes& flat) {
    const Lanes brought = _mm_add_epi32(LoadSlot(rows, x + 2), _mm_add_epi32(s.r2, s.carry));
    const Lanes off = _mm_or_si128(_mm_cmplt_epi32(brought, flat.low),
                                   _mm_andnot_si128(_mm_cmplt_epi32(brought, flat.high), _mm_set1_epi32(-1)));
    if (_mm_movemask_epi8(off) != 0) return false;
    HandOn<Dir>(s, rows, x, brought);
    return true;
}

// Eight bytes of a plane from pixel `base`; fewer at the line's end, the rest white.
inline Lanes LoadBytes(const u8* plane, int base, int n) {
    if (n == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + base));
    std::uint64_t v = ~std::uint64_t{0};
    std::memcpy(&v, plane + base, static_cast<std::size_t>(n));
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}

// Pixels base to base + 7 of the three planes as eight vectors (R, G, B, 255) of 32-bit lanes.
inline void LoadPixels(const u8* const planes[3], int base, int n, Lanes px[8]) {
    const Lanes rg = _mm_unpacklo_epi8(LoadBytes(planes[0], base, n), LoadBytes(planes[1], base, n));
    const Lanes bw = _mm_unpacklo_epi8(LoadBytes(planes[2], base, n), _mm_set1_epi8(-1));
    const Lanes zero = _mm_setzero_si128();
    const Lanes quads[2] = {_mm_unpacklo_epi16(rg, bw), _mm_unpackhi_epi16(rg, bw)};
    for (int h = 0; h < 2; ++h) {
        const Lanes first = _mm_unpacklo_epi8(quads[h], zero);
        const Lanes second = _mm_unpackhi_epi8(quads[h], zero);
        px[4 * h] = _mm_unpacklo_epi16(first, zero);
        px[4 * h + 1] = _mm_unpackhi_epi16(first, zero);
        px[4 * h + 2] = _mm_unpacklo_epi16(second, zero);
        px[4 * h + 3] = _mm_unpackhi_epi16(second, zero);
    }
}

// The levels of eight pixels back into the three planes (n pixels from `base`).
inline void StorePixels(u8* const planes[3], int base, int n, const Lanes px[8]) {
    // Bytes R G B x of pixels 0-3 and 4-7.
    const Lanes first = _mm_packus_epi16(_mm_packs_epi32(px[0], px[1]), _mm_packs_epi32(px[2], px[3]));
    const Lanes second = _mm_packus_epi16(_mm_packs_epi32(px[4], px[5]), _mm_packs_epi32(px[6], px[7]));
    const Lanes byte = _mm_set1_epi32(0xFF);
    for (int ch = 0; ch < 3; ++ch) {
        const Lanes a = _mm_and_si128(_mm_srli_epi32(first, 8 * ch), byte);
        const Lanes b = _mm_and_si128(_mm_srli_epi32(second, 8 * ch), byte);
        const Lanes bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
        if (n == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(planes[ch] + base), bytes);
        } else {
            const auto v = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
            std::memcpy(planes[ch] + base, &v, static_cast<std::size_t>(n));
        }
    }
}

// True when eight bytes of a plane from `base` are all 0 or all 255: node values that, with no
// error to add, stay as they are (an error below one level has q = 0 and passes nothing on).
inline bool NodeRun(const u8* plane, int base) {
    const std::uint64_t v = Bytes8<1>(plane, base);
    return v == 0 || v == ~std::uint64_t{0};
}

// True when the eight pixels from x on in the direction of visit can be passed with their node
// values: nothing carried to x, nothing sent yet to the two pixels behind it and no error from
// above. Each then writes a zero below, adds zeros behind and hands its remainder on two steps:
// the rows stay as they are and the remainders swap eight times and come back as they were.
template <int Dir> inline bool Quiet8(const LaneState& s, const std::int32_t* rows, int x) {
    const Lanes* p = reinterpret_cast<const Lanes*>(rows + 4 * ((Dir > 0 ? x - 2 : x - 7) + 2));
    Lanes any = s.carry;
    for (int k = 0; k < 10; ++k) any = _mm_or_si128(any, _mm_loadu_si128(p + k));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF;
}

template <int Dir> void QuantiseLine(MCC4ContextData& ctx, std::uint32_t w) {
    u8* const planes[3] = {ctx.rgb, ctx.rgb + ctx.capacity, ctx.rgb + 2 * ctx.capacity};
    std::int32_t* rows = ctx.matchRows;
    LaneState s;
    // The two slots behind the line's first pixel take only this line's shares.
    const int first = Dir > 0 ? 0 : static_cast<int>(w) - 1;
    StoreSlot(rows, first - Dir + 2, _mm_setzero_si128());
    StoreSlot(rows, first - 2 * Dir + 2, _mm_setzero_si128());
    ForEachBlock<Dir>(w, [&](int block, int x, int n) {
        const int base = 8 * block;
        if (n == 8 && NodeRun(planes[0], base) && NodeRun(planes[1], base) && NodeRun(planes[2], base) &&
            Quiet8<Dir>(s, rows, x))
            return;
        FlatNodes flat;
        if (n == 8 && FlatNodeBlock(planes, base, &flat)) {
            // White paper, black strokes, flat node colours with errors about: the pixels keep
            // their value unless an error moves one off its node.
            Lanes px[8];
            bool changed = false;
            for (int j = 0; j < 8; ++j) {
                const int k = Dir > 0 ? j : 7 - j;
                px[k] = flat.value;
                if (QuantiseFlatPixel<Dir>(s, rows, base + k, flat)) continue;
                px[k] = QuantisePixel<Dir>(s, rows, base + k, flat.value);
                changed = true;
            }
            if (changed) StorePixels(planes, base, 8, px);
            return;
        }
        Lanes px[8];
        LoadPixels(planes, base, n, px);
        for (int j = 0; j < n; ++j) {
            const int k = Dir > 0 ? j : n - 1 - j;
            px[k] = QuantisePixel<Dir>(s, rows, base + k, px[k]);
        }
        StorePixels(planes, base, n, px);
    });
}

} // namespace

VKR57CC_PIXEL_LOOP void QuantisePlanes(MCC4ContextData& ctx, std::uint32_t w, bool leftToRight) {
    if (leftToRight)
        QuantiseLine<1>(ctx, w);
    else
        QuantiseLine<-1>(ctx, w);
}

} // namespace vkr57cc
