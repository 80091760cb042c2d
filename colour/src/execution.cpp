// MCC4Execution: one raster line from the input pixels to the packed ink planes.
#include "context.h"
#include "diffuse.h"
#include "export.h"

#include <cstring>
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace vkr57cc {
namespace {

// Bytes `shift` bits up in the 4-byte pixels of a, b, c and d, as sixteen bytes.
inline __m128i ChannelOf(__m128i a, __m128i b, __m128i c, __m128i d, int shift) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i ab = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), low),
                                       _mm_and_si128(_mm_srli_epi32(b, shift), low));
    const __m128i cd = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(c, shift), low),
                                       _mm_and_si128(_mm_srli_epi32(d, shift), low));
    return _mm_packus_epi16(ab, cd);
}

// Sixteen 4-byte pixels (R, G, B, unused) split into sixteen bytes of each channel.
inline void SplitSixteen(const u8* in, u8* r, u8* g, u8* b) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), ChannelOf(p0, p1, p2, p3, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g), ChannelOf(p0, p1, p2, p3, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b), ChannelOf(p0, p1, p2, p3, 16));
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Thirty-two 4-byte pixels at a time on processors with AVX2: a byte shuffle gathers each
// channel's four bytes of a pixel quadruple, a dword permute puts the eight bytes of a channel
// together and two interleaves and a lane permute make the 32 bytes of each channel. The pixels
// it did.
[[gnu::target("avx2")]] std::uint32_t SplitPixelsAvx2(const u8* in, u8* r, u8* g, u8* b, std::uint32_t w) {
    const __m256i gather = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint32_t x = 0;
    for (; x + 32 <= w; x += 32, in += 128) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k) {
            // Eight bytes of red, green, blue and the unused byte of pixels 8k to 8k + 7.
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * k));
            v[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(p, gather), pairs);
        }
        const __m256i redBlue01 = _mm256_unpacklo_epi64(v[0], v[1]), greenX01 = _mm256_unpackhi_epi64(v[0], v[1]);
        const __m256i redBlue23 = _mm256_unpacklo_epi64(v[2], v[3]), greenX23 = _mm256_unpackhi_epi64(v[2], v[3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + x), _mm256_permute2x128_si256(redBlue01, redBlue23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g + x), _mm256_permute2x128_si256(greenX01, greenX23, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + x), _mm256_permute2x128_si256(redBlue01, redBlue23, 0x31));
    }
    return x;
}

// The processor model is read first: this initialiser may run before libgcc's own.
const bool kHaveAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#endif

VKR57CC_PIXEL_LOOP void Unpack(MCC4ContextData& ctx, const u8* in, std::uint32_t w) {
    const std::size_t cap = ctx.capacity;
    u8* r = ctx.rgb;
    u8* g = r + cap;
    u8* b = g + cap;
    DWORD format = ctx.param->inputFormat;
    if ((format & MCC4_INPUT_PLANAR) != 0) {
        std::memcpy(r, in, w);
        std::memcpy(g, in + w, w);
        std::memcpy(b, in + 2 * static_cast<std::size_t>(w), w);
        return;
    }
    const std::size_t step = (format & MCC4_INPUT_3BYTE) != 0 ? 3 : 4;
    std::uint32_t x = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    if (step == 4 && kHaveAvx2) {
        x = SplitPixelsAvx2(in, r, g, b, w);
        in += 4 * static_cast<std::size_t>(x);
    }
#endif
    if (step == 4)
        for (; x + 16 <= w; x += 16, in += 64) SplitSixteen(in, r + x, g + x, b + x);
    for (; x < w; ++x, in += step) {
        r[x] = in[0];
        g[x] = in[1];
        b[x] = in[2];
    }
}

// Applies a per-pixel RGB operation to the RGB planes, reusing the result for runs of equal
// pixels.
template <typename Op> void ForEachPixel(MCC4ContextData& ctx, std::uint32_t w, Op op) {
    const std::size_t cap = ctx.capacity;
    u8* r = ctx.rgb;
    u8* g = r + cap;
    u8* b = g + cap;
    int lastIn = -1;
    u8 outR = 0, outG = 0, outB = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
        int in = (r[x] << 16) | (g[x] << 8) | b[x];
        if (in != lastIn) {
            lastIn = in;
            outR = r[x], outG = g[x], outB = b[x];
            op(outR, outG, outB);
        }
        r[x] = outR, g[x] = outG, b[x] = outB;
    }
}

void ApplyTint(MCC4ContextData& ctx, std::uint32_t w) {
    const int* t = ctx.tint;
    ForEachPixel(ctx, w, [t](u8& r, u8& g, u8& b) {
        if (r == 255 && g == 255 && b == 255) return;
        int y = GreyOf(r, g, b);
        r = ClampByte(y + t[0]);
        g = ClampByte(y + t[1]);
        b = ClampByte(y + t[2]);
    });
}

// Sharpening with a delay of one line; false when the strength has no kernel or the line
// buffers are missing.
bool Sharpen(MCC4ContextData& ctx, std::uint32_t w) {
    int centre = 0, divisor = 1;
    const MCC4ColourSettings& cs = ctx.param->colourSettings;
    if (!SharpenKernel(cs.colourAdjustC, &centre, &divisor)) return false;
    if (ctx.sharp[0] == nullptr || ctx.sharp[1] == nullptr || ctx.sharp[2] == nullptr) return false;
    const std::size_t cap = ctx.capacity;
    const std::size_t bytes = 3 * cap;
    if (ctx.param->lineCounter == 0) {
        std::memset(ctx.sharp[0], 255, bytes);
        std::memcpy(ctx.sharp[1], ctx.rgb, bytes);
        return true;
    }
    std::memcpy(ctx.sharp[2], ctx.rgb, bytes);
    for (int ch = 0; ch < 3; ++ch) {
        const u8* p = ctx.sharp[0] + ch * cap;
        const u8* c = ctx.sharp[1] + ch * cap;
        const u8* n = ctx.sharp[2] + ch * cap;
        u8* out = ctx.rgb + ch * cap;
        if (w == 0) continue;
        out[0] = c[0];
        out[w - 1] = c[w - 1];
        SharpenRow(p, c, n, out, w, 1, centre, divisor);
    }
    u8* oldPrev = ctx.sharp[0];
    ctx.sharp[0] = ctx.sharp[1];
    ctx.sharp[1] = ctx.sharp[2];
    ctx.sharp[2] = oldPrev;
    return true;
}

bool MatchingRuns(const MCC4ContextData& ctx) {
    const MCC4PARAM& p = *ctx.param;
    const MCC4ColourSettings& cs = p.colourSettings;
    return ctx.planes != 1 && cs.icmOn == 0 &&
           (p.deviceFlags & (MCC4_DEV_NO_MATCHING | MCC4_DEV_CODE_COLOUR)) == 0 &&
           cs.colourMode != 6;
}

void StoreInkPicture(MCC4ContextData& ctx, std::uint32_t w) {
    // The ink planes as the colour they print: blue from yellow, green from magenta, red from
    // cyan, each darkened by black. A one-plane context has black only.
    u8* row = DiagRow(ctx.diag[kDiagInk], w, ctx.param->lineCounter);
    if (row == nullptr) return;
    const std::size_t cap = ctx.capacity;
    const u8* k = ctx.ink + (ctx.planes == 4 ? 3 * cap : 0);
    for (std::uint32_t x = 0; x < w; ++x, row += 3) {
        int c = 0, m = 0, y = 0;
        if (ctx.planes == 4) c = ctx.ink[x], m = ctx.ink[cap + x], y = ctx.ink[2 * cap + x];
        row[0] = ClampByte(255 - y - k[x]);
        row[1] = ClampByte(255 - m - k[x]);
        row[2] = ClampByte(255 - c - k[x]);
    }
}

void StoreRgbPicture(MCC4ContextData& ctx, DiagKind kind, std::uint32_t w) {
    u8* row = DiagRow(ctx.diag[kind], w, ctx.param->lineCounter);
    if (row == nullptr) return;
    const std::size_t cap = ctx.capacity;
    for (std::uint32_t x = 0; x < w; ++x, row += 3) {
        row[0] = ctx.rgb[2 * cap + x];
        row[1] = ctx.rgb[cap + x];
        row[2] = ctx.rgb[x];
    }
}

// Input that already holds ink values: each ink is scaled by its duty limit.
void InkInput(MCC4ContextData& ctx, const u8* in, std::uint32_t w) {
    const MCC4PARAM& p = *ctx.param;
    const std::size_t cap = ctx.capacity;
    const bool planar = (p.inputFormat & MCC4_INPUT_PLANAR) != 0;
    const std::size_t step = (p.inputFormat & MCC4_INPUT_3BYTE) != 0 ? 3 : 4;
    // Limits by ink (cyan, magenta, yellow, black) from the black-first records.
    const int single[4] = {p.dutyLimits[1], p.dutyLimits[2], p.dutyLimits[3], p.dutyLimits[0]};
    const int multi[4] = {p.multiDutyLimits[1], p.multiDutyLimits[2], p.multiDutyLimits[3],
                          p.multiDutyLimits[0]};
    for (std::uint32_t x = 0; x < w; ++x) {
        int v[4];
        for (int k = 0; k < 4; ++k) v[k] = planar ? in[k * static_cast<std::size_t>(w) + x]
                                                  : in[x * step + k];
        int used = (v[0] != 0) + (v[1] != 0) + (v[2] != 0) + (v[3] != 0);
        const int* limit = used >= 2 ? multi : single;
        int out[4];
        for (int k = 0; k < 4; ++k) out[k] = limit[k] * v[k] / 255;
        // The limit is already in the ink value, so a dot takes the whole ink: duty 255.
        if (ctx.planes == 4) {
            for (int k = 0; k < 4; ++k) {
                ctx.ink[k * cap + x] = static_cast<u8>(out[k]);
                ctx.duty[k * cap + x] = out[k] != 0 ? 255 : 0;
                if (out[k] != 0) ctx.inkSet |= 1u << k;
            }
        } else {
            ctx.ink[x] = static_cast<u8>(out[3]);
            ctx.duty[x] = out[3] != 0 ? 255 : 0;
            if (out[3] != 0) ctx.inkSet |= 1u;
        }
    }
}

void Finish(MCC4ContextData& ctx, std::uint32_t w, u8* output) {
    const MCC4PARAM& p = *ctx.param;
    if ((p.deviceFlags & MCC4_DEV_DUMP_INK_BMP) != 0) StoreInkPicture(ctx, w);
    if (p.deviceFlags == MCC4_DEV_INK_OUTPUT) {
        for (std::uint32_t k = 0; k < ctx.planes; ++k)
            std::memcpy(output + k * static_cast<std::size_t>(w), ctx.ink + k * ctx.capacity, w);
    } else {
        ctx.halftone(ctx, w, output);
    }
    // The RGB and ink planes need no clearing after the line: every stage writes each pixel of
    // the planes that the next stage reads.
}

BOOL Execute(MCC4ContextData* ctx, const u8* input, u8* output) {
    if (ctx == nullptr || ctx->param == nullptr || input == nullptr || output == nullptr)
        return FALSE;
    MCC4PARAM& p = *ctx->param;
    const MCC4ColourSettings& cs = p.colourSettings;
    const std::uint32_t w = p.lineWidth;
    // The buffers were sized for the width at creation; a wider line cannot be converted.
    if (w > ctx->capacity) return FALSE;
    if (cs.colourAdjustC < 0 || cs.colourAdjustC > 3) return FALSE;

    ctx->receiptHit = false;
    // A duty value counts only where its pixel has ink, and every separation writes the duty
    // values of each pixel it gives ink. Only the receipt-aware separation reads the map before
    // writing it (to keep what a receipt colour forced), so only there is it cleared, and only
    // over the line's pixels.
    if (ctx->separate == SeparateCmykReceipt)
        for (std::size_t k = 0; k < 4; ++k) std::memset(ctx->duty + k * ctx->capacity, 0, w);

    if ((p.inputFormat & MCC4_INPUT_INK) != 0) {
        ctx->inkSet = 0;
        InkInput(*ctx, input, w);
        Finish(*ctx, w, output);
        return TRUE;
    }

    Unpack(*ctx, input, w);
    if ((p.deviceFlags & MCC4_DEV_DUMP_INPUT_BMP) != 0) StoreRgbPicture(*ctx, kDiagInput, w);
    if ((p.deviceFlags & MCC4_DEV_DUMP_RGB_TEXT) != 0) DiagWriteRgbText(ctx->rgb, ctx->capacity, w);
    if (ctx->planes != 1 && cs.colourSwitchC == 1) ForEachPixel(*ctx, w, Saturate);
    if (ctx->planes != 1 && cs.colourOptionOn == 1) ApplyTint(*ctx, w);
    if (cs.colourAdjustC != 0 && !Sharpen(*ctx, w)) return FALSE;
    // Quantised pixels are table nodes: the plain CMYK separation takes them straight to inks,
    // unless the matched colours are wanted in a picture.
    const bool nodesToInks = ctx->separate == SeparateCmyk && ctx->nodeInks.entries != nullptr &&
                             (p.deviceFlags & MCC4_DEV_DUMP_MATCHED_BMP) == 0;
    if (MatchingRuns(*ctx)) {
        if (ctx->lut == nullptr) return FALSE;
        if ((cs.colourSpare568 & 1) == 0) {
            InterpolatedMatching(*ctx, w);
        } else if (nodesToInks) {
            QuantisePlanes(*ctx, w, (p.lineCounter & 1) != 0);
            ctx->inkSet = 0;
            SeparateNodes(*ctx, w);
            Finish(*ctx, w, output);
            return TRUE;
        } else {
            QuantisedMatching(*ctx, w);
        }
    }
    if ((p.deviceFlags & MCC4_DEV_DUMP_MATCHED_BMP) != 0) StoreRgbPicture(*ctx, kDiagMatched, w);
    ctx->inkSet = 0;
    ctx->separate(*ctx, w);
    Finish(*ctx, w, output);
    return TRUE;
}

} // namespace

void InterpolatedMatching(MCC4ContextData& ctx, std::uint32_t w) {
    const std::size_t cap = ctx.capacity;
    u8* r = ctx.rgb;
    u8* g = r + cap;
    u8* b = g + cap;
    const bool receipt = (ctx.param->colourSettings.colourFlags & 1) != 0;
    const u8* lut = ctx.lut;
    const u8* gamma = ctx.gammaTable;
    int lastIn = -1;
    u8 res[3] = {255, 255, 255};
    for (std::uint32_t x = 0; x < w; ++x) {
        if (receipt) SubstituteReceipt(ctx, r[x], g[x], b[x], x);
        int in = (r[x] << 16) | (g[x] << 8) | b[x];
        if (in != lastIn) {
            lastIn = in;
            if (in == 0xFFFFFF) {
                res[0] = res[1] = res[2] = 255;
            } else {
                InterpolateLut(lut, r[x], g[x], b[x], res);
                res[0] = gamma[res[0]];
                res[1] = gamma[res[1]];
                res[2] = gamma[res[2]];
            }
        }
        r[x] = res[0], g[x] = res[1], b[x] = res[2];
    }
}

namespace {

// Quantised pixels to matched colours: the node's three bytes through GAMMA; white stays white.
void LookUpNodes(MCC4ContextData& ctx, std::uint32_t w) {
    const std::size_t cap = ctx.capacity;
    u8* r = ctx.rgb;
    u8* g = r + cap;
    u8* b = g + cap;
    const u8* lut = ctx.lut;
    const u8* gamma = ctx.gammaTable;
    constexpr std::uint64_t kWhite8 = ~std::uint64_t{0};
    std::uint32_t x = 0;
    while (x < w) {
        if (x + 8 <= w && (Bytes8<1>(r, static_cast<int>(x)) & Bytes8<1>(g, static_cast<int>(x)) &
                           Bytes8<1>(b, static_cast<int>(x))) == kWhite8) {
            x += 8;
            continue;
        }
        const std::uint32_t end = std::min(w, x + 8);
        for (; x < end; ++x) {
            if (r[x] == 255 && g[x] == 255 && b[x] == 255) continue;
            const u8* node = lut + 768 * (b[x] / 17) + 48 * (g[x] / 17) + 3 * (r[x] / 17);
            r[x] = gamma[node[0]];
            g[x] = gamma[node[1]];
            b[x] = gamma[node[2]];
        }
    }
}

} // namespace

void QuantisedMatching(MCC4ContextData& ctx, std::uint32_t w) {
    const std::size_t cap = ctx.capacity;
    u8* r = ctx.rgb;
    u8* g = r + cap;
    u8* b = g + cap;
    if ((ctx.param->colourSettings.colourFlags & 1) != 0)
        for (std::uint32_t x = 0; x < w; ++x) SubstituteReceipt(ctx, r[x], g[x], b[x], x);
    QuantisePlanes(ctx, w, (ctx.param->lineCounter & 1) != 0);
    LookUpNodes(ctx, w);
}

bool SubstituteReceipt(MCC4ContextData& ctx, u8& r, u8& g, u8& b, std::uint32_t x) {
    const MCC4PARAM& p = *ctx.param;
    if (p.receiptTable == nullptr) return false;
    for (std::uint32_t i = 0; i < p.receiptCount; ++i) {
        const u8* e = p.receiptTable + 8 * static_cast<std::size_t>(i);
        if ((e[0] & (MCC4_RECEIPT_ON | MCC4_RECEIPT_VALID)) !=
            (MCC4_RECEIPT_ON | MCC4_RECEIPT_VALID))
            continue;
        if (e[1] != r || e[2] != g || e[3] != b) continue;
        r = e[4], g = e[5], b = e[6];
        ctx.receiptHit = true;
        ctx.receiptIndex = i;
        if ((e[0] & MCC4_RECEIPT_FORCE_DUTY) != 0)
            for (int k = 0; k < 4; ++k) ctx.duty[k * static_cast<std::size_t>(ctx.capacity) + x] = 165;
        return true;
    }
    return false;
}

void Saturate(u8& r, u8& g, u8& b) {
    if ((r == 255 && g == 255 && b == 255) || (r == 0 && g == 0 && b == 0)) return;
    int m = r - g, d = b - g;
    int s = (m < 0 ? -m : m) + (d < 0 ? -d : d);
    int q = s < 36 ? 190 - 2 * s : 120;
    int t = 200 * r + 300 * g + 200 * b;
    int nr = (t + 5 * q * m - 2 * q * d) / 700;
    int ng = (t - 2 * q * m - 2 * q * d) / 700;
    int nb = (t - 2 * q * m + 5 * q * d) / 700;
    r = ClampByte(nr);
    g = ClampByte(ng);
    b = ClampByte(nb);
}

void SharpenRow(const u8* prev, const u8* cur, const u8* next, u8* out, std::uint32_t count,
                std::size_t step, int centre, int divisor) {
    for (std::size_t x = 1; x + 1 < count; ++x) {
        std::size_t i = x * step;
        int ring = prev[i - step] + prev[i] + prev[i + step] + cur[i - step] + cur[i + step] +
                   next[i - step] + next[i] + next[i + step];
        out[i] = ClampByte((centre * cur[i] - ring) / divisor);
    }
}

bool SharpenKernel(int strength, int* centre, int* divisor) {
    switch (strength) {
    case 1: *centre = 13, *divisor = 5; return true;
    case 2: *centre = 11, *divisor = 3; return true;
    case 3: *centre = 9, *divisor = 1; return true;
    default: return false;
    }
}

} // namespace vkr57cc

MCC4_EXPORT BOOL MCC4Execution(HMCC4 context, const BYTE* input, BYTE* output) noexcept {
    return vkr57cc::Execute(context, input, output);
}
