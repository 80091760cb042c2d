// Block transfers: the composition of pattern, source and target, EngBitBlt, EngCopyBits and
// the stretching transfers (cairo resamples the source into a scratch image of the target area).
#include "engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 path exists only for 64-bit x86 builds with GCC-style builtins; CopyPixelsAvx2 gets the
// instruction set through its target attribute, so the rest of the file needs no AVX2 build flag.
#define TLX_ENGINE_AVX2 1
#endif

namespace tlx::engine::detail {
namespace {

#if defined(TLX_ENGINE_AVX2)
// Eight 32-bit pixels at a time, red and blue swapped or kept and the unused byte cleared by one
// byte shuffle (the copy of every band image of a colour page runs here); the pixels it did.
[[gnu::target("avx2")]] LONG CopyPixelsAvx2(const BYTE* from, BYTE* to, LONG n, bool swap) {
    // The -128 entries have the shuffle's high bit set, which makes that output byte zero; the
    // other entries pick source bytes within each 4-byte pixel, exchanging bytes 0 and 2 when
    // swapping.
    const __m128i order = swap ? _mm_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128)
                               : _mm_setr_epi8(0, 1, 2, -128, 4, 5, 6, -128, 8, 9, 10, -128, 12, 13, 14, -128);
    // _mm256_shuffle_epi8 shuffles inside each 128-bit half separately, so the same 16-byte order
    // is placed in both halves.
    const __m256i orders = _mm256_broadcastsi128_si256(order);
    LONG i = 0;
    // Only whole groups of eight are done here; the returned count tells CopyRow where its SSE2
    // and scalar loops must continue, so up to seven pixels are left to them.
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * i), _mm256_shuffle_epi8(v, orders));
    }
    return i;
}

// The processor model is read first: this initialiser may run before libgcc's own.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

// A rop3 is a truth table whose bit index is p<<2 | s<<1 | d, as Apply reads it. An operand is
// unused when the half of the table where it is 1 equals the half where it is 0. For 0xCC: pattern
// halves 0xC and 0xC are equal, so no pattern; 0x33 against 0x00 differ, so source is used; target
// halves 0x44 and 0x44 are equal, so no target.
bool UsesPattern(BYTE rop3) { return (rop3 >> 4 & 0x0F) != (rop3 & 0x0F); }
// The mask 0x33 keeps the bits with s = 0 (indices 0, 1, 4, 5); shifting by 2 lays the s = 1 bits
// (2, 3, 6, 7) onto them.
bool UsesSource(BYTE rop3) { return (rop3 >> 2 & 0x33) != (rop3 & 0x33); }
// The mask 0x55 keeps the bits with d = 0; shifting by 1 lays each d = 1 bit onto its partner.
bool UsesTarget(BYTE rop3) { return (rop3 >> 1 & 0x55) != (rop3 & 0x55); }

// All 32 bits of the pixel values are combined in parallel, so the result is right for any pixel
// format as long as only the bits of a target pixel are written back.
inline ULONG Apply(BYTE rop3, ULONG p, ULONG s, ULONG d) {
    switch (rop3) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0xA0: return p & d;
    case 0xFA: return p | d;
    // Any other code is built as a sum of products: each set table bit i adds the term that is
    // true exactly where p, s and d equal the bits of i. For 0x5A the set bits 1, 3, 4 and 6
    // together give p ^ d.
    default: {
        ULONG r = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(rop3 >> i & 1)) continue;
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
        return r;
    }
    }
}

// Inverted edges are swapped, so {10, 0, 2, 5} becomes {2, 0, 10, 5}; the result is what Intersect
// and the clipping receive.
RECTL Normalised(const RECTL& r) {
    return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom)};
}

RECTL SurfaceBounds(const SURFOBJ& so) { return RECTL{0, 0, so.sizlBitmap.cx, so.sizlBitmap.cy}; }

// The bounding box of all rectangles. It reads front(), so the vector must not be empty; Stretch
// checks for an empty clip before calling it.
RECTL UnionOf(const std::vector<RECTL>& rects) {
    RECTL u = rects.front();
    for (const RECTL& r : rects) {
        u.left = std::min(u.left, r.left);
        u.top = std::min(u.top, r.top);
        u.right = std::max(u.right, r.right);
        u.bottom = std::max(u.bottom, r.bottom);
    }
    return u;
}

#if defined(__SSE2__)
// The bits of a byte in the opposite order.
inline BYTE ReversedBits(unsigned b) {
    // Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, then 0x40, then 0x80. It
    // is needed because the mask from Luminance16 puts pixel k in bit k, while a 1-bit row keeps
    // its leftmost pixel in bit 0x80.
    b = (b & 0xF0) >> 4 | (b & 0x0F) << 4;
    b = (b & 0xCC) >> 2 | (b & 0x33) << 2;
    b = (b & 0xAA) >> 1 | (b & 0x55) << 1;
    return static_cast<BYTE>(b);
}

// Luminance of sixteen 32-bit pixels against a row of the dither matrix: the weights of the
// pixel's low and high colour bytes (red 77, blue 28, green 151 in the middle byte) and the
// matrix column of the first pixel.
class Luminance16 {
public:
    // The 16 thresholds are stored twice in a row, so one 16-byte load starting at column & 15
    // wraps around the matrix row. For column 5 the lanes hold thresholds 5 to 15 and then 0 to 4.
    Luminance16(unsigned lowWeight, unsigned highWeight, const BYTE* thresholds, unsigned column)
        : low_(_mm_set1_epi32(static_cast<int>(lowWeight))), high_(_mm_set1_epi32(static_cast<int>(highWeight))) {
        BYTE twice[32];
        std::memcpy(twice, thresholds, 16);
        std::memcpy(twice + 16, thresholds, 16);
        thresholds_ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(twice + (column & 15)));
    }
    // Bit k set where pixel k's luminance reaches its threshold.
    unsigned Reached(const BYTE* pixels) const {
        __m128i level[4];
        // Each load takes four pixels (16 bytes), so four loads cover the sixteen pixels.
        for (int q = 0; q < 4; ++q) level[q] = Of4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * q)));
        // The levels are at most 255 * 256 >> 8 = 255, so neither the signed 32-to-16 pack nor the
        // unsigned 16-to-8 pack saturates any value.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(level[0], level[1]), _mm_packs_epi32(level[2], level[3]));
        // max(level, threshold) equals level exactly when level >= threshold as unsigned bytes;
        // movemask gathers the top bit of each byte into bit k for pixel k.
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, thresholds_), bytes)));
    }

private:
    // (low x lowWeight + middle x 151 + high x highWeight) >> 8 of four pixels; each product
    // fits the low 16 bits of its lane.
    __m128i Of4(__m128i p) const {
        // A colour byte is at most 255 and a weight at most 151, so each 16-bit multiply yields at
        // most 38505 in the low half of its lane, while the zero high halves keep the lanes
        // intact. The weights sum to 256, so the shift by 8 gives a weighted mean of 0 to 255.
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(p, byte), low_);
        const __m128i middle = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(p, 8), byte), _mm_set1_epi32(151));
        const __m128i high = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(p, 16), byte), high_);
        return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(low, middle), high), 8);
    }
    __m128i low_, high_, thresholds_;
};
#endif

// Source pixels of a surface, moved by (dx, dy), translated to the target or halftoned onto it.
class SurfaceRows final : public SourceRows {
public:
    SurfaceRows(const SURFOBJ& source, Translation translation, LONG dx, LONG dy)
        : source_(source), t_(std::move(translation)), dx_(dx), dy_(dy) {
        // Between a blue-green-red and a red-green-blue palette, with or without a translation
        // object of ours that holds no table, a pixel only swaps its red and blue bytes.
        auto swaps = [](const PaletteData& from, const PaletteData& to) {
            return (from.mode == PAL_BGR && to.mode == PAL_RGB) || (from.mode == PAL_RGB && to.mode == PAL_BGR);
        };
        // With a translation object, swapping applies only when it has no table and both of its
        // palettes are present; otherwise the source and target palettes of the translation
        // decide.
        swap_ = t_.xlate == nullptr ? swaps(*t_.source, *t_.target)
                                    : t_.xlate->table.empty() && t_.xlate->source && t_.xlate->target &&
                                          swaps(*t_.xlate->source, *t_.xlate->target);
        // same_ means pixel values copy unchanged: no translation object, no swap, and either one
        // palette object or the same direct mode on both sides. Indexed and bitfield palettes are
        // excluded even when their modes match.
        same_ = t_.xlate == nullptr && !swap_ &&
                (t_.source.get() == t_.target.get() ||
                 (t_.source->mode == t_.target->mode && t_.source->mode != PAL_INDEXED &&
                  t_.source->mode != PAL_BITFIELDS));
    }
    // Halftone onto a two-entry target: the dither pattern starts at `origin` (target pixels).
    void Halftone(POINTL origin) {
        // Once set, CopyRow takes its 1-bit halftone path and Row dithers instead of translating;
        // there is no call that turns it off.
        halftone_ = true;
        origin_ = origin;
        // bright_ is the pixel value written where luminance reaches the threshold; the other
        // pixels get 1 - bright_.
        bright_ = BrighterEntry(*t_.target);
    }
    // 32-bit pixels onto 32-bit pixels, kept or with red and blue swapped, the unused byte 0:
    // one pass from row to row (block transfers of whole bands go this way), eight pixels at a
    // time on processors with AVX2, four with SSE2.
    bool CopyRow(const SURFOBJ& target, LONG x, LONG y, LONG n) override {
        // Returning false sends Compose to its general Row and WriteRow path. This happens for
        // sources that are not 32-bit and whenever source and target share the same pixel memory.
        if (source_.iBitmapFormat != BMF_32BPP || source_.pvScan0 == target.pvScan0) return false;
        if (halftone_) return target.iBitmapFormat == BMF_1BPP && HalftoneRow(target, x, y, n);
        // Any other pairing needs per-pixel translation, so only unchanged or red-blue-swapped
        // copies between 32-bit surfaces are done here.
        if (!(swap_ || same_) || target.iBitmapFormat != BMF_32BPP) return false;
        // The offset is computed in std::ptrdiff_t so that 4 * x does not overflow a LONG on wide
        // surfaces.
        const BYTE* from = RowOf(source_, y + dy_) + 4 * static_cast<std::ptrdiff_t>(x + dx_);
        BYTE* to = RowOf(target, y) + 4 * static_cast<std::ptrdiff_t>(x);
        LONG i = 0;
#if defined(TLX_ENGINE_AVX2)
        if (kHaveAvx2) i = CopyPixelsAvx2(from, to, n, swap_);
#endif
#if defined(__SSE2__)
        // Swapping moves byte 2 down to byte 0, keeps green in byte 1, moves byte 0 up to byte 2
        // and leaves byte 3 zero; without a swap, only byte 3 is cleared.
        const __m128i low = _mm_set1_epi32(0xFF), green = _mm_set1_epi32(0xFF00), colour = _mm_set1_epi32(0xFFFFFF);
        for (; i + 4 <= n; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
            const __m128i w = swap_ ? _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                                _mm_and_si128(v, green)),
                                                   _mm_slli_epi32(_mm_and_si128(v, low), 16))
                                    : _mm_and_si128(v, colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * i), w);
        }
#endif
        // The scalar loop finishes what the vector loops left, or the whole row when neither
        // instruction set is compiled in.
        for (; i < n; ++i) {
            std::uint32_t v;
            std::memcpy(&v, from + 4 * i, 4);
            v = swap_ ? (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16 : v & 0xFFFFFF;
            std::memcpy(to + 4 * i, &v, 4);
        }
        return true;
    }

    void Row(LONG x, LONG y, LONG n, ULONG* out) override {
        ReadRow(source_, x + dx_, y + dy_, n, out);
        if (halftone_) {
            // Runs of equal pixels (white paper, flat areas) keep their luminance.
            const BYTE* thresholds = DitherThresholdRow(y - origin_.y);
            // The unsigned wrap of a negative offset still selects the right matrix column after &
            // 15: an offset of -3 becomes 0xFFFFFFFD, whose low four bits give column 13, which is
            // -3 modulo 16.
            const unsigned column = static_cast<unsigned>(x - origin_.x);
            // The first cached value is out[0] ^ 1, which always differs from out[0], so the first
            // pixel always gets its luminance computed; with n == 0 it is never read.
            ULONG lastIn = n > 0 ? out[0] ^ 1u : 0;
            unsigned level = 0;
            for (LONG i = 0; i < n; ++i) {
                if (out[i] != lastIn) {
                    lastIn = out[i];
                    level = Luminance(t_.ToColour(lastIn));
                }
                // The matrix column wraps every 16 pixels; with column 14 and i = 3 the threshold
                // index is 17 & 15 = 1.
                out[i] = level >= thresholds[(column + static_cast<unsigned>(i)) & 15] ? bright_ : 1 - bright_;
            }
        } else if (swap_) {
            for (LONG i = 0; i < n; ++i) {
                const ULONG v = out[i];
                out[i] = (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;
            }
        } else if (!same_) {
            // Runs of equal source values are translated once, each change of value calling
            // ToTarget again.
            ULONG lastIn = ~0u, lastOut = 0;
            for (LONG i = 0; i < n; ++i) {
                if (out[i] != lastIn) {
                    lastIn = out[i];
                    lastOut = t_.ToTarget(lastIn);
                }
                out[i] = lastOut;
            }
        }
    }

private:
    // 32-bit pixels halftoned straight onto a 1-bit row, eight to a byte (the monochrome band
    // image): the same dots as Row and WriteRow give.
    bool HalftoneRow(const SURFOBJ& target, LONG x, LONG y, LONG n) {
        const BYTE* from = RowOf(source_, y + dy_) + 4 * static_cast<std::ptrdiff_t>(x + dx_);
        BYTE* to = RowOf(target, y);
        const BYTE* thresholds = DitherThresholdRow(y - origin_.y);
        const unsigned column = static_cast<unsigned>(x - origin_.x);
        ULONG lastIn = ~0u; // no pixel value: they have 24 bits
        unsigned level = 0;
        // dot returns (reached) ^ dark, so pixels that reach their threshold get the bit 1 - dark
        // and the others get dark.
        const unsigned dark = (1 - bright_) & 1; // the bit of a pixel below its threshold
        auto dot = [&](LONG i) -> unsigned {
            std::uint32_t v;
            std::memcpy(&v, from + 4 * i, 4);
            // The unused top byte is masked off, so it can neither break a run nor reach the
            // colour lookup.
            v &= 0xFFFFFFu;
            if (v != lastIn) {
                lastIn = v;
                level = Luminance(t_.ToColour(v));
            }
            return static_cast<unsigned>(level >= thresholds[(column + static_cast<unsigned>(i)) & 15]) ^ dark;
        };
        auto single = [&](LONG i) {
            const LONG px = x + i;
            // Pixel px sits in byte px >> 3 under mask 0x80 >> (px & 7); pixel 10 is bit 0x20 of
            // byte 1.
            const BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
            if (dot(i)) to[px >> 3] |= bit;
            else to[px >> 3] &= static_cast<BYTE>(~bit);
        };
        LONG i = 0;
        // Single pixels are written until x + i is a multiple of 8, so the loops after this one
        // store whole bytes without disturbing neighbouring pixels.
        for (; i < n && ((x + i) & 7) != 0; ++i) single(i);
#if defined(__SSE2__)
        // Sixteen pixels at a time where the source palette keeps red, green and blue in fixed
        // bytes (in photographs the colour changes from pixel to pixel).
        const PaletteData& palette = *t_.source;
        // The vector path reads red, green and blue from fixed bytes and does not call ToColour,
        // so it is used only for the two direct byte orders and only when at least 16 pixels
        // remain.
        if ((palette.mode == PAL_RGB || palette.mode == PAL_BGR) && i + 16 <= n) {
            const bool bgr = palette.mode == PAL_BGR;
            // In BGR order the low byte is blue, so it takes 28 and the high byte takes 77; RGB is
            // the reverse. The column passed is column + i, so the dither continues at the right
            // matrix position.
            const Luminance16 luminance(bgr ? 28 : 77, bgr ? 77 : 28, thresholds, column + static_cast<unsigned>(i));
            // Flipping all 16 bits when dark is 1 gives the same result as the ^ dark in dot.
            const unsigned flip = dark != 0 ? 0xFFFFu : 0u;
            for (; i + 16 <= n; i += 16) {
                const unsigned reach = luminance.Reached(from + 4 * i) ^ flip;
                // Since x + i is a multiple of 8 here, the sixteen pixels fill exactly two bytes:
                // mask bits 0 to 7 go into the first and bits 8 to 15 into the second, each
                // reversed into leftmost-first order.
                to[(x + i) >> 3] = ReversedBits(reach & 0xFF);
                to[((x + i) >> 3) + 1] = ReversedBits(reach >> 8);
            }
        }
#endif
        for (; i + 8 <= n; i += 8) {
            unsigned byte = 0;
            // The bits are shifted in from the left, so pixel i + 0 ends in bit 0x80.
            for (LONG k = 0; k < 8; ++k) byte = byte << 1 | dot(i + k);
            to[(x + i) >> 3] = static_cast<BYTE>(byte);
        }
        for (; i < n; ++i) single(i);
        return true;
    }

    // Only a reference is kept, so the source surface must outlive this object.
    const SURFOBJ& source_;
    Translation t_;
    LONG dx_, dy_;
    bool swap_ = false, same_ = false, halftone_ = false;
    POINTL origin_{0, 0};
    ULONG bright_ = 1;
};

// Mask bits of a 1-bit surface; target pixel (x, y) reads mask pixel (x + dx, y + dy), or, when
// stretched, the mask pixel under the target pixel's centre.
class SurfaceMask final : public MaskRows {
public:
    SurfaceMask(const SURFOBJ& mask, LONG dx, LONG dy) : mask_(mask), dx_(dx), dy_(dy) {}
    // After this call, Row maps each target pixel centre from dst into a pixel of the src extent.
    // Only the widths and heights of src are used; maskOrigin is the mask pixel of the src corner.
    void Stretch(const RECTL& dst, const RECTL& src, POINTL maskOrigin) {
        stretched_ = true;
        dst_ = dst;
        src_ = src;
        origin_ = maskOrigin;
    }
    void Row(LONG x, LONG y, LONG n, BYTE* out) override {
        for (LONG i = 0; i < n; ++i) {
            LONG mx = x + i + dx_, my = y + dy_;
            if (stretched_) {
                // Example: a dst 10 pixels wide from src 5 wide with dst.left = 0; target x = 3
                // gives floor(3.5 * 5 / 10) = 1, so mask column origin.x + 1.
                mx = origin_.x + static_cast<LONG>(std::floor((x + i + 0.5 - dst_.left) * (src_.right - src_.left) /
                                                              double(dst_.right - dst_.left)));
                my = origin_.y + static_cast<LONG>(std::floor((y + 0.5 - dst_.top) * (src_.bottom - src_.top) /
                                                              double(dst_.bottom - dst_.top)));
            }
            // Mask pixels outside the mask surface read 0, so Compose uses the background rop
            // there.
            out[i] = mx >= 0 && my >= 0 && mx < mask_.sizlBitmap.cx && my < mask_.sizlBitmap.cy
                         ? static_cast<BYTE>(ReadPixel(mask_, mx, my) & 1)
                         : 0;
        }
    }

private:
    const SURFOBJ& mask_;
    LONG dx_, dy_;
    bool stretched_ = false;
    RECTL dst_{}, src_{};
    POINTL origin_{0, 0};
};

} // namespace

// A rop2 runs from 1 to 16; minus one it is a 4-bit table indexed by p<<1 | d. Each rop3 bit
// copies the rop2 bit for its p and d, so the rop3 never depends on the source. rop2 13 gives
// table 12, bits 2 and 3, and so rop3 0xF0; rop2 1 gives 0 and rop2 16 gives 0xFF. Values outside
// 1 to 16 wrap through & 0xF.
BYTE Rop3FromRop2(MIX rop2) {
    const unsigned r = (static_cast<unsigned>(rop2) - 1) & 0xF;
    BYTE rop3 = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned p = i >> 2 & 1, d = i & 1;
        if (r >> (p << 1 | d) & 1) rop3 |= static_cast<BYTE>(1u << i);
    }
    return rop3;
}

// Each row of each clip rectangle is gathered into three pixel buffers (target, source and
// pattern), combined by Apply and written back. A plain source copy takes the CopyRow fast path or
// skips Apply altogether.
void Compose(const SURFOBJ& target, const std::vector<RECTL>& rects, ROP4 rop4, SourceRows* source,
             const PatternSource* pattern, MaskRows* mask) {
    // Mask bit 1 selects the low byte fg and mask bit 0 the next byte bg; when both are equal, the
    // mask is never read.
    const BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>(rop4 >> 8 & 0xFF);
    const bool masked = mask != nullptr && fg != bg;
    const bool needTarget = UsesTarget(fg) || (masked && UsesTarget(bg));
    LONG widest = 0;
    for (const RECTL& r : rects) widest = std::max(widest, r.right - r.left);
    // The buffers are sized to the widest rectangle and reused for every row. Buffers that are not
    // filled stay zero, which only rops that ignore that operand can see.
    std::vector<ULONG> d(static_cast<std::size_t>(widest)), s(d.size()), p(d.size());
    // Starting at 1 means that, without a mask, every pixel takes fg.
    std::vector<BYTE> m(d.size(), 1);
    for (const RECTL& r : rects) {
        const LONG n = r.right - r.left;
        for (LONG y = r.top; y < r.bottom; ++y) {
            // A plain source copy without a mask first tries CopyRow, which writes the target
            // itself when it returns true.
            if (!masked && fg == 0xCC && source != nullptr && source->CopyRow(target, r.left, y, n)) continue;
            if (needTarget) ReadRow(target, r.left, y, n, d.data());
            if (source != nullptr) source->Row(r.left, y, n, s.data());
            if (pattern != nullptr) {
                if (pattern->solid) {
                    std::fill(p.begin(), p.begin() + n, pattern->value);
                } else {
                    const Expanded& e = *pattern->pattern;
                    // The double modulo keeps negative offsets in range: y - origin.y = -1 with
                    // height 8 gives -1 % 8 = -1, then (-1 + 8) % 8 = 7.
                    const LONG py = ((y - pattern->origin.y) % e.height + e.height) % e.height;
                    const ULONG* row = e.values.data() + static_cast<std::size_t>(py) * e.width;
                    LONG px = ((r.left - pattern->origin.x) % e.width + e.width) % e.width;
                    for (LONG i = 0; i < n; ++i) {
                        p[i] = row[px];
                        if (++px == e.width) px = 0;
                    }
                }
            }
            if (masked) mask->Row(r.left, y, n, m.data());
            // For a plain copy the source row is the result, so Apply and the target read are
            // skipped.
            if (!masked && fg == 0xCC) {
                WriteRow(target, r.left, y, n, s.data());
                continue;
            }
            for (LONG i = 0; i < n; ++i) d[i] = Apply(masked && !m[i] ? bg : fg, p[i], s[i], d[i]);
            WriteRow(target, r.left, y, n, d.data());
        }
    }
}

// An 8-bit alpha image covers the area; a failed image or context returns early, leaving the
// context unset.
CoverageMask::CoverageMask(const RECTL& area) : area_(area) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_A8, area.right - area.left, area.bottom - area.top);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
        return;
    }
    // The translation lets callers draw in target coordinates, and turning off antialiasing keeps
    // each pixel either fully covered or not at all.
    cairo_translate(cr_, -area.left, -area.top);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

CoverageMask::~CoverageMask() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

void CoverageMask::Row(LONG x, LONG y, LONG n, BYTE* out) {
    // Pending cairo drawing must be flushed before the raw bytes are read.
    cairo_surface_flush(surface_);
    const BYTE* row = cairo_image_surface_get_data(surface_) +
                      static_cast<std::ptrdiff_t>(y - area_.top) * cairo_image_surface_get_stride(surface_);
    for (LONG i = 0; i < n; ++i) {
        const LONG mx = x + i - area_.left;
        // Any nonzero coverage counts as a set mask bit; columns outside the area read 0.
        out[i] = mx >= 0 && mx < area_.right - area_.left && row[mx] != 0;
    }
}

// Points outside the area are ignored. The flush before the direct write and mark_dirty after it
// keep cairo's view of the image in step with the bytes.
void CoverageMask::Set(LONG x, LONG y) {
    if (x < area_.left || y < area_.top || x >= area_.right || y >= area_.bottom) return;
    cairo_surface_flush(surface_);
    cairo_image_surface_get_data(surface_)[static_cast<std::ptrdiff_t>(y - area_.top) *
                                               cairo_image_surface_get_stride(surface_) +
                                           (x - area_.left)] = 0xFF;
    cairo_surface_mark_dirty(surface_);
}

namespace {

// The common part of the two stretching transfers.
BOOL Stretch(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
             POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode,
             BRUSHOBJ* pbo, ROP4 rop4) {
    if (!HasBits(psoDest) || !HasBits(psoSrc) || prclDest == nullptr || prclSrc == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const RECTL dst = *prclDest, src = *prclSrc;
    // A zero-width or zero-height target or source succeeds with nothing drawn.
    if (dst.left == dst.right || dst.top == dst.bottom || src.left == src.right || src.top == src.bottom)
        return TRUE;
    const BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>(rop4 >> 8);
    PatternSource pattern;
    if ((UsesPattern(fg) || UsesPattern(bg)) && !PatternOf(pbo, *psoDest, &pattern))
        return Fail(ERROR_INVALID_PARAMETER);
    if (fg != bg && !HasBits(psoMask)) return Fail(ERROR_INVALID_PARAMETER);
    // The pattern is aligned to target (0, 0), since no brush origin reaches this function.
    pattern.origin = POINTL{0, 0};

    const std::vector<RECTL> rects = ClipRects(pco, Intersect(Normalised(dst), SurfaceBounds(*psoDest)));
    if (rects.empty()) return TRUE;
    const RECTL area = UnionOf(rects);
    Translation t{PaletteOf(psoSrc), PaletteOf(psoDest), XlateOf(pxlo)};
    // Halftoning applies only in HALFTONE mode onto a two-entry indexed palette; in every other
    // case the colours are only resampled.
    const bool halftone = iMode == HALFTONE && t.target->mode == PAL_INDEXED && t.target->entries.size() == 2;
    const POINTL htOrigin = pptlHTOrg != nullptr ? *pptlHTOrg : POINTL{0, 0};

    // Without a mask surface, the target stands in for it; it is read only when fg != bg, and that
    // case has already failed without a mask.
    SurfaceMask mask(psoMask != nullptr ? *psoMask : *psoDest, 0, 0);
    if (fg != bg) mask.Stretch(dst, src, pptlMask != nullptr ? *pptlMask : POINTL{0, 0});

    // Equal sizes with a positive target extent also imply a positive source extent, so pixels map
    // one to one by plain offsets and need no resampling.
    const bool oneToOne = dst.right - dst.left == src.right - src.left && dst.bottom - dst.top == src.bottom - src.top &&
                          dst.right > dst.left && dst.bottom > dst.top;
    if (oneToOne) {
        // Only the part of the target whose source pixels exist.
        const RECTL inSource = Intersect(RECTL{dst.left - src.left, dst.top - src.top,
                                               dst.left - src.left + psoSrc->sizlBitmap.cx,
                                               dst.top - src.top + psoSrc->sizlBitmap.cy},
                                         area);
        std::vector<RECTL> clipped;
        for (const RECTL& r : rects)
            if (RECTL i = Intersect(r, inSource); !IsEmpty(i)) clipped.push_back(i);
        SurfaceRows rows(*psoSrc, t, src.left - dst.left, src.top - dst.top);
        if (halftone) rows.Halftone(htOrigin);
        Compose(*psoDest, clipped, rop4, &rows, &pattern, fg != bg ? &mask : nullptr);
        return TRUE;
    }

    // Resample the source into a scratch image of the target area (cairo's blue, green, red
    // order), then compose it like an unstretched source.
    const RECTL srcN = Intersect(Normalised(src), SurfaceBounds(*psoSrc));
    if (IsEmpty(srcN)) return TRUE;
    cairo_surface_t* source = nullptr;
    LONG sx = 0, sy = 0; // source pixel of the cairo surface's (0, 0)
    // A top-down 32-bit BGR source is handed to cairo in place with its own stride; sx and sy stay
    // 0 because the cairo image covers the whole bitmap.
    if (psoSrc->iBitmapFormat == BMF_32BPP && t.source->mode == PAL_BGR && psoSrc->lDelta > 0) {
        source = cairo_image_surface_create_for_data(static_cast<unsigned char*>(psoSrc->pvScan0), CAIRO_FORMAT_RGB24,
                                                     psoSrc->sizlBitmap.cx, psoSrc->sizlBitmap.cy, psoSrc->lDelta);
    } else {
        // Otherwise only the in-bounds source part is copied, each pixel turned into a colour and
        // repacked with red in bits 16 to 23 and blue in bits 0 to 7.
        const LONG w = srcN.right - srcN.left, h = srcN.bottom - srcN.top;
        source = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
            std::vector<ULONG> row(static_cast<std::size_t>(w));
            BYTE* data = cairo_image_surface_get_data(source);
            const int stride = cairo_image_surface_get_stride(source);
            for (LONG y = 0; y < h; ++y) {
                ReadRow(*psoSrc, srcN.left, srcN.top + y, w, row.data());
                auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                for (LONG x = 0; x < w; ++x) {
                    const ULONG c = t.ToColour(row[x]);
                    out[x] = RedOf(c) << 16 | GreenOf(c) << 8 | BlueOf(c);
                }
            }
            cairo_surface_mark_dirty(source);
        }
        // The copied image begins at the corner of srcN, so it is placed there in source
        // coordinates.
        sx = srcN.left;
        sy = srcN.top;
    }
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.right - area.left, area.bottom - area.top);
    // Both surfaces are released together on failure.
    if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS || cairo_surface_status(scratch) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        cairo_surface_destroy(scratch);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    cairo_t* cr = cairo_create(scratch);
    // The three steps map a source point to (x - src.left) * scale + dst.left - area.left in the
    // scratch image. Example: src 0 to 100 onto dst 0 to 50 with area.left = 10; source x 40 lands
    // at 40 * 0.5 - 10 = 10 in the scratch, which is target x 20.
    cairo_translate(cr, dst.left - area.left, dst.top - area.top);
    cairo_scale(cr, double(dst.right - dst.left) / (src.right - src.left), double(dst.bottom - dst.top) / (src.bottom - src.top));
    cairo_translate(cr, -src.left, -src.top);
    cairo_set_source_surface(cr, source, sx, sy);
    cairo_pattern_t* sp = cairo_get_source(cr);
    // HALFTONE resamples with cairo's GOOD filter; other modes take the nearest source pixel.
    cairo_pattern_set_filter(sp, iMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // PAD repeats the edge pixels, so target pixels that sample past the copied source part still
    // get colour instead of nothing.
    cairo_pattern_set_extend(sp, CAIRO_EXTEND_PAD);
    // SOURCE replaces the scratch pixels rather than blending onto them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flushing makes cairo's pixels visible in the raw data before the engine surface reads them.
    cairo_surface_flush(scratch);
    cairo_surface_destroy(source);

    // The engine bitmap uses the scratch image's memory, so it is deleted before the scratch
    // surface is destroyed.
    HSURF scratchHandle = EngCreateBitmap(SIZEL{area.right - area.left, area.bottom - area.top},
                                          cairo_image_surface_get_stride(scratch), BMF_32BPP, BMF_TOPDOWN,
                                          cairo_image_surface_get_data(scratch));
    if (scratchHandle == nullptr) {
        cairo_surface_destroy(scratch);
        return FALSE;
    }
    const SURFOBJ& scratchSurface = FindSurface(scratchHandle)->so;
    // The scratch already holds colours in cairo's order, so the default 32-bit palette translates
    // them into the target; the caller's translation object was applied when the copy was made.
    Translation toTarget{DefaultPalette(BMF_32BPP), t.target, nullptr};
    // The offsets make target (x, y) read scratch pixel (x - area.left, y - area.top).
    SurfaceRows rows(scratchSurface, toTarget, -area.left, -area.top);
    if (halftone) rows.Halftone(htOrigin);
    // All clip rectangles are used here, because the padded scratch image covers the whole area.
    Compose(*psoDest, rects, rop4, &rows, &pattern, fg != bg ? &mask : nullptr);
    EngDeleteSurface(scratchHandle);
    cairo_surface_destroy(scratch);
    return TRUE;
}

} // namespace
} // namespace tlx::engine::detail

using namespace tlx::engine::detail;

extern "C" BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                          RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                          ROP4 rop4) noexcept {
    try {
        if (!HasBits(psoTrg) || prclTrg == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        // A source or a mask is demanded only when one of the two rops needs it.
        const BYTE fg = static_cast<BYTE>(rop4 & 0xFF), bg = static_cast<BYTE>(rop4 >> 8);
        const bool needSource = UsesSource(fg) || UsesSource(bg);
        const bool needMask = fg != bg;
        if (needSource && (!HasBits(psoSrc) || pptlSrc == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
        if (needMask && (!HasBits(psoMask) || pptlMask == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
        PatternSource pattern;
        if ((UsesPattern(fg) || UsesPattern(bg)) && !PatternOf(pbo, *psoTrg, &pattern))
            return Fail(ERROR_INVALID_PARAMETER);
        // The brush origin aligns the pattern; without one it keeps whatever PatternOf set.
        if (pptlBrush != nullptr) pattern.origin = *pptlBrush;

        const RECTL trg = Normalised(*prclTrg);
        RECTL bounds = Intersect(trg, SurfaceBounds(*psoTrg));
        LONG dx = 0, dy = 0;
        if (needSource) {
            // Target (x, y) reads source (x + dx, y + dy), so the target's corner reads pptlSrc.
            dx = pptlSrc->x - trg.left;
            dy = pptlSrc->y - trg.top;
            // Only targets with source pixels remain: with pptlSrc.x = 5 and trg.left = 20 (dx =
            // -15) and a source 30 wide, targets 15 to 44 are kept.
            bounds = Intersect(bounds, RECTL{-dx, -dy, psoSrc->sizlBitmap.cx - dx, psoSrc->sizlBitmap.cy - dy});
        }
        const std::vector<RECTL> rects = ClipRects(pco, bounds);
        if (rects.empty()) return TRUE;
        std::unique_ptr<SurfaceRows> source;
        if (needSource)
            source = std::make_unique<SurfaceRows>(*psoSrc, Translation{PaletteOf(psoSrc), PaletteOf(psoTrg), XlateOf(pxlo)}, dx, dy);
        std::unique_ptr<SurfaceMask> mask;
        // The mask offset ties the target's corner to pptlMask in the same way.
        if (needMask) mask = std::make_unique<SurfaceMask>(*psoMask, pptlMask->x - trg.left, pptlMask->y - trg.top);
        Compose(*psoTrg, rects, rop4, source.get(), &pattern, mask.get());
        return TRUE;
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                            POINTL* pptlSrc) noexcept {
    // A plain source copy, with no mask, brush or brush origin.
    return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, ROP4_SRCCOPY);
}

extern "C" BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                 POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) noexcept {
    try {
        // The colour adjustment argument is ignored.
        return Stretch(psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo, rop4);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                              POINTL* pptlMask, ULONG iMode) noexcept {
    // Without a brush, the rop4 is a plain source copy, or its masked form when a mask is given.
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            nullptr, psoMask != nullptr ? ROP4_SRCCOPY_MASKED : ROP4_SRCCOPY);
}
