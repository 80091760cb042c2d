// Separation procedures: RGB planes in; ink planes, duty map and ink set out.
#include "context.h"

#include <cstring>
#include <emmintrin.h>

namespace vkr57cc {
namespace {

struct DutySets {
    u8 single[4]; // by ink: cyan, magenta, yellow, black
    u8 multi[4];
};

DutySets DutyByInk(const MCC4PARAM& p) {
    return {{p.dutyLimits[1], p.dutyLimits[2], p.dutyLimits[3], p.dutyLimits[0]},
            {p.multiDutyLimits[1], p.multiDutyLimits[2], p.multiDutyLimits[3],
             p.multiDutyLimits[0]}};
}

unsigned InkBits(const u8 ink[4]) {
    return (ink[0] != 0 ? 1u : 0u) | (ink[1] != 0 ? 2u : 0u) | (ink[2] != 0 ? 4u : 0u) |
           (ink[3] != 0 ? 8u : 0u);
}

// True when the eight bytes from p on are all 255.
inline bool AllOnes8(const u8* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v == ~std::uint64_t{0};
}

const u8* DutyFor(const DutySets& d, unsigned bits) {
    return (bits & (bits - 1)) != 0 ? d.multi : d.single; // two or more inks: multi-ink limits
}

SeparationSetup SetupOf(const MCC4ContextData& ctx) {
    const MCC4PARAM& p = *ctx.param;
    const MCC4ColourSettings& cs = p.colourSettings;
    SeparationSetup s;
    if (ctx.hasBalance)
        for (int k = 0; k < 4; ++k) s.density[k] = ctx.density[k];
    s.gammaCurve = ctx.hasGammaCurve ? ctx.gammaCurve : nullptr;
    s.ucabg = ctx.ucabg;
    s.trc = ctx.trc;
    s.contrast = cs.colourAdjustB;
    s.underColour = (p.deviceFlags & MCC4_DEV_NO_UCA) == 0;
    s.forcePlain = (cs.colourSpare568 & 2) != 0 || (p.deviceFlags & MCC4_DEV_PLAIN_UCA) != 0;
    s.inkLimit = (cs.colourSpare568 & 2) == 0;
    return s;
}

// The black ink of a colour that is black.
u8 SolidBlack(const MCC4ContextData& ctx) {
    return ctx.param->colourSettings.colourBalance[3] != 0 ? ctx.density[3][255] : 255;
}

// The inks of colour (r, g, b) and the duty values that go with them: null for white (no ink,
// the duty values left as they are).
const u8* InksOf(MCC4ContextData& ctx, const SeparationSetup& setup, const DutySets& duty, u8 solidBlack, u8 r,
                 u8 g, u8 b, u8 ink[4]) {
    const int in = (r << 16) | (g << 8) | b;
    if (in == 0xFFFFFF) {
        ink[0] = ink[1] = ink[2] = ink[3] = 0;
        return nullptr;
    }
    if (in == 0) {
        ink[0] = ink[1] = ink[2] = 0;
        ink[3] = solidBlack;
        return duty.single;
    }
    SeparationCache::Entry& e = ctx.sepCache.slots[SeparationCache::Slot(in)];
    if (e.key != static_cast<std::uint32_t>(in) + SeparationCache::kValid) {
        SeparateCmykPixel(setup, r, g, b, e.ink);
        e.key = static_cast<std::uint32_t>(in) + SeparationCache::kValid;
    }
    std::memcpy(ink, e.ink, 4);
    return DutyFor(duty, InkBits(ink));
}

// The node cache's entry for `node` (blue, green and red node numbers in bits 8-11, 4-7 and
// 0-3): the node's colour through LUT and GAMMA (the white node stays white), separated. White
// takes no duty values; they count only where there is ink.
// (Kept out of line: the separation's floating-point arithmetic stays out of the copies that
// SeparateNodes is built in.)
[[gnu::noinline]] std::uint64_t NodeEntry(MCC4ContextData& ctx, const SeparationSetup& setup, const DutySets& duty,
                                          u8 solidBlack, int node) {
    u8 r = 255, g = 255, b = 255;
    if (node != NodeInkCache::kNodes - 1) {
        const u8* n = ctx.lut + 3 * node;
        r = ctx.gammaTable[n[0]];
        g = ctx.gammaTable[n[1]];
        b = ctx.gammaTable[n[2]];
    }
    u8 bytes[8] = {};
    const u8* d = InksOf(ctx, setup, duty, solidBlack, r, g, b, bytes);
    if (d != nullptr) std::memcpy(bytes + 4, d, 4);
    std::uint64_t e;
    std::memcpy(&e, bytes, sizeof e);
    return e;
}

// The node number of a quantised pixel (values 17 k: k = (241 v) >> 12), and of eight at once.
inline int NodeOf(u8 r, u8 g, u8 b) { return (r * 241 >> 12) | (g * 241 >> 12) << 4 | (b * 241 >> 12) << 8; }
inline void NodesOf8(const u8* R, const u8* G, const u8* B, std::uint32_t x, std::uint16_t nodes[8]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i f = _mm_set1_epi16(241);
    auto node = [&](const u8* plane) {
        const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x)), zero);
        return _mm_srli_epi16(_mm_mullo_epi16(v, f), 12);
    };
    const __m128i n = _mm_or_si128(node(R), _mm_or_si128(_mm_slli_epi16(node(G), 4), _mm_slli_epi16(node(B), 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(nodes), n);
}

// The CMYK separation; the receipt-aware variant substitutes receipt colours when no matching
// ran and keeps duty values that a receipt entry forced.
template <bool Receipt> void SeparateCmykLine(MCC4ContextData& ctx, std::uint32_t w) {
    const MCC4PARAM& p = *ctx.param;
    const std::size_t cap = ctx.capacity;
    const u8* R = ctx.rgb;
    const u8* G = R + cap;
    const u8* B = G + cap;
    u8* inkC = ctx.ink;
    u8* dutyC = ctx.duty;
    const SeparationSetup setup = SetupOf(ctx);
    const DutySets duty = DutyByInk(p);
    const bool substitute =
        Receipt && (p.colourSettings.colourFlags & 1) != 0 && p.colourSettings.colourMode == 6;
    const u8 solidBlack = SolidBlack(ctx);
    ctx.sepCache.Use(setup);

    int lastIn = -1;
    u8 ink[4] = {0, 0, 0, 0};
    const u8* dutyOut = nullptr;
    unsigned bits = 0;
    unsigned inkSet = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
        // After a white pixel, whole words of white pixels: no ink, duty left as it is.
        if (!Receipt && lastIn == 0xFFFFFF) {
            std::uint32_t end = x;
            while (end + 8 <= w && AllOnes8(R + end) && AllOnes8(G + end) && AllOnes8(B + end)) end += 8;
            if (end != x) {
                for (int k = 0; k < 4; ++k) std::memset(inkC + k * cap + x, 0, end - x);
                x = end;
                if (x == w) break;
            }
        }
        u8 r = R[x], g = G[x], b = B[x];
        if (substitute) SubstituteReceipt(ctx, r, g, b, x);
        int in = (r << 16) | (g << 8) | b;
        if (in != lastIn) {
            lastIn = in;
            dutyOut = InksOf(ctx, setup, duty, solidBlack, r, g, b, ink);
            bits = InkBits(ink);
        }
        inkC[x] = ink[0];
        inkC[cap + x] = ink[1];
        inkC[2 * cap + x] = ink[2];
        inkC[3 * cap + x] = ink[3];
        inkSet |= bits;
        if (dutyOut == nullptr) continue;
        // A receipt entry's forced duty survives the separation of a coloured pixel; black always
        // takes the single-ink limits.
        if (Receipt && in != 0 && (dutyC[x] | dutyC[cap + x] | dutyC[2 * cap + x] | dutyC[3 * cap + x]) != 0)
            continue;
        dutyC[x] = dutyOut[0];
        dutyC[cap + x] = dutyOut[1];
        dutyC[2 * cap + x] = dutyOut[2];
        dutyC[3 * cap + x] = dutyOut[3];
    }
    ctx.inkSet |= inkSet;
}

} // namespace

void SeparateCmyk(MCC4ContextData& ctx, std::uint32_t w) { SeparateCmykLine<false>(ctx, w); }

VKR57CC_PIXEL_LOOP void SeparateNodes(MCC4ContextData& ctx, std::uint32_t w) {
    const MCC4PARAM& p = *ctx.param;
    const std::size_t cap = ctx.capacity;
    const u8* R = ctx.rgb;
    const u8* G = R + cap;
    const u8* B = G + cap;
    const SeparationSetup setup = SetupOf(ctx);
    const DutySets duty = DutyByInk(p);
    const u8 solidBlack = SolidBlack(ctx);
    ctx.sepCache.Use(setup);
    NodeInkCache& cache = ctx.nodeInks;
    NodeInkCache::Key key{setup, {}, solidBlack};
    std::memcpy(key.duty, duty.single, 4);
    std::memcpy(key.duty + 4, duty.multi, 4);
    cache.Use(key);
    auto entry = [&](int node) {
        if (cache.filled[node] == 0) {
            cache.entries[node] = NodeEntry(ctx, setup, duty, solidBlack, node);
            cache.filled[node] = 1;
        }
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cache.entries + node));
    };
    u8* const plane[8] = {ctx.ink,  ctx.ink + cap,  ctx.ink + 2 * cap,  ctx.ink + 3 * cap,
                          ctx.duty, ctx.duty + cap, ctx.duty + 2 * cap, ctx.duty + 3 * cap};
    __m128i cyanMagenta = _mm_setzero_si128(), yellowBlack = _mm_setzero_si128(); // inks seen
    std::uint32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        std::uint64_t r8, g8, b8;
        std::memcpy(&r8, R + x, 8);
        std::memcpy(&g8, G + x, 8);
        std::memcpy(&b8, B + x, 8);
        if ((r8 & g8 & b8) == ~std::uint64_t{0}) {
            // White paper: no ink, the duty values left as they are.
            for (int k = 0; k < 4; ++k) std::memset(plane[k] + x, 0, 8);
            continue;
        }
        alignas(16) std::uint16_t nodes[8];
        NodesOf8(R, G, B, x, nodes);
        // Eight entries of eight bytes turned into eight rows of eight bytes, one per plane.
        const __m128i e01 = _mm_unpacklo_epi8(entry(nodes[0]), entry(nodes[1]));
        const __m128i e23 = _mm_unpacklo_epi8(entry(nodes[2]), entry(nodes[3]));
        const __m128i e45 = _mm_unpacklo_epi8(entry(nodes[4]), entry(nodes[5]));
        const __m128i e67 = _mm_unpacklo_epi8(entry(nodes[6]), entry(nodes[7]));
        const __m128i low03 = _mm_unpacklo_epi16(e01, e23), high03 = _mm_unpackhi_epi16(e01, e23);
        const __m128i low47 = _mm_unpacklo_epi16(e45, e67), high47 = _mm_unpackhi_epi16(e45, e67);
        const __m128i rows[4] = {_mm_unpacklo_epi32(low03, low47), _mm_unpackhi_epi32(low03, low47),
                                 _mm_unpacklo_epi32(high03, high47), _mm_unpackhi_epi32(high03, high47)};
        for (int k = 0; k < 4; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(plane[2 * k] + x), rows[k]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(plane[2 * k + 1] + x), _mm_unpackhi_epi64(rows[k], rows[k]));
        }
        cyanMagenta = _mm_or_si128(cyanMagenta, rows[0]);
        yellowBlack = _mm_or_si128(yellowBlack, rows[1]);
    }
    unsigned inkSet = 0;
    for (; x < w; ++x) {
        const int node = NodeOf(R[x], G[x], B[x]);
        alignas(16) u8 bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), entry(node));
        for (int k = 0; k < 8; ++k) plane[k][x] = bytes[k];
        inkSet |= InkBits(bytes);
    }
    alignas(16) std::uint64_t seen[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(seen), cyanMagenta);
    _mm_store_si128(reinterpret_cast<__m128i*>(seen + 2), yellowBlack);
    inkSet |= (seen[0] != 0 ? 1u : 0u) | (seen[1] != 0 ? 2u : 0u) | (seen[2] != 0 ? 4u : 0u) | (seen[3] != 0 ? 8u : 0u);
    ctx.inkSet |= inkSet;
}

void SeparateCmykReceipt(MCC4ContextData& ctx, std::uint32_t w) { SeparateCmykLine<true>(ctx, w); }

void SeparateMonochrome(MCC4ContextData& ctx, std::uint32_t w) {
    const std::size_t cap = ctx.capacity;
    const u8* R = ctx.rgb;
    const u8* G = R + cap;
    const u8* B = G + cap;
    const u8* gamma = ctx.gammaTable;
    const u8* density = ctx.density[3];
    const u8* trc = ctx.trc + 768;
    const u8 limit = ctx.param->dutyLimits[0];
    int lastIn = -1;
    u8 ink = 0;
    bool any = false;
    for (std::uint32_t x = 0; x < w; ++x) {
        int in = (R[x] << 16) | (G[x] << 8) | B[x];
        if (in != lastIn) {
            lastIn = in;
            if (in == 0xFFFFFF)
                ink = 0;
            else if (in == 0)
                ink = density[255];
            else
                ink = trc[density[255 - gamma[GreyOf(R[x], G[x], B[x])]]];
        }
        ctx.ink[x] = ink;
        if (in != 0xFFFFFF) ctx.duty[x] = limit;
        any |= ink != 0;
    }
    if (any) ctx.inkSet |= 1u;
}

void SeparateCodeColour(MCC4ContextData& ctx, std::uint32_t w) {
    struct Code {
        u8 r, g, b;
        unsigned inks; // bit 0 cyan, 1 magenta, 2 yellow, 3 black
    };
    static constexpr Code kCodes[] = {
        {0, 255, 255, 1},   {255, 0, 255, 2}, {255, 255, 0, 4}, {0, 0, 0, 8},
        {0, 0, 255, 3},     {0, 255, 0, 5},   {255, 0, 0, 6},   {2, 255, 255, 9},
        {255, 2, 255, 10},  {255, 255, 2, 12}, {2, 2, 2, 7},    {1, 1, 1, 15},
    };
    const std::size_t cap = ctx.capacity;
    const u8* R = ctx.rgb;
    const u8* G = R + cap;
    const u8* B = G + cap;
    const DutySets duty = DutyByInk(*ctx.param);
    for (std::uint32_t x = 0; x < w; ++x) {
        unsigned inks = 0;
        for (const Code& c : kCodes)
            if (c.r == R[x] && c.g == G[x] && c.b == B[x]) {
                inks = c.inks;
                break;
            }
        // Code colours print whole inks; they take the duty limits like any separated pixel.
        const u8* d = DutyFor(duty, inks);
        for (int k = 0; k < 4; ++k) {
            bool on = (inks >> k) & 1u;
            ctx.ink[k * cap + x] = on ? 255 : 0;
            if (inks != 0) ctx.duty[k * cap + x] = d[k];
        }
        ctx.inkSet |= inks;
    }
}

} // namespace vkr57cc
