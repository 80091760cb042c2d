// Halftoning procedures: 8-bit ink planes scaled by the duty map in, packed dot planes out.
#include "context.h"
#include "diffuse.h"

namespace vkr57cc {
namespace {

constexpr std::int32_t kThreshold = 128 * kFix;   // a dot from here on
constexpr std::int32_t kDot = 255 * kFix;         // what one dot takes away
constexpr std::int32_t kTwoDots = 383 * kFix;     // linked pair: both inks from here on

inline std::int32_t Scaled(unsigned ink, unsigned duty) {
    return static_cast<std::int32_t>(ink * duty * kFix / 255u);
}

std::size_t PlaneBytes(std::uint32_t w) { return (static_cast<std::size_t>(w) + 7) / 8; }

// Single-plane error diffusion of ink plane k on line n, visiting in direction Dir.
template <int Dir>
void DiffusePlaneDir(MCC4ContextData& ctx, unsigned k, std::uint32_t w, u8* out) {
    const std::size_t cap = ctx.capacity;
    const u8* ink = ctx.ink + k * cap;
    const u8* duty = ctx.duty + k * cap;
    const std::int32_t* t0 = ctx.T(0);
    const std::int32_t* t1 = ctx.T(1);
    const std::int32_t* t2 = ctx.T(2);
    const std::int32_t* t3 = ctx.T(3);
    ErrorRow<Dir> er(ctx.errRows + k * ctx.RowStride());
    BitPacker<Dir> bits(out + k * PlaneBytes(w));
    const std::int32_t* const tables[] = {t0, t1, t2, t3};
    const bool skipClear = QuietBelowOneLevel(tables, 4);
    int x = Dir > 0 ? 0 : static_cast<int>(w) - 1;
    for (std::uint32_t i = 0; i < w; ++i, x += Dir) {
        // A whole byte of pixels without ink, clear above, on a settled row: no dots, zeros on
        // the row (white areas between and around the drawings).
        if (skipClear && StartsByte<Dir>(x, i, w) && er.Settled() && Bytes8<Dir>(ink, x) == 0 &&
            er.ClearAbove8(x)) {
            er.PassClear8(x);
            bits.PutClearByte(x);
            i += 7;
            x += 7 * Dir;
            continue;
        }
        std::int32_t u = Scaled(ink[x], duty[x]) + er.Above(x) + er.carry + er.TwoBack();
        if (u == 0) { // no ink and no error: nothing to print or pass on (index 0 is all zero)
            er.Quiet(x);
            bits.Put(x, false);
            continue;
        }
        bool dot = u >= kThreshold;
        std::int32_t v = dot ? u - kDot : u;
        int idx = ErrIndex(v);
        er.carry = t0[idx];
        er.Spread(x, t1[idx], t2[idx], t3[idx]);
        er.PushRemainder(FixRemainder(v));
        bits.Put(x, dot);
    }
    if (w != 0) {
        er.Finish(x - Dir);
        bits.Flush(x - Dir);
    }
}

void DiffusePlane(MCC4ContextData& ctx, unsigned k, std::uint32_t w, std::uint32_t n, u8* out) {
    if ((n & 1) == 0)
        DiffusePlaneDir<1>(ctx, k, w, out);
    else
        DiffusePlaneDir<-1>(ctx, k, w, out);
}

// One ink of the linked cyan-magenta pair.
template <int Dir> struct LinkedInk {
    const u8* ink;
    const u8* duty;
    ErrorRow<Dir> row;
    BitPacker<Dir> bits;
    std::int32_t s = 0; // scaled input of the current pixel
    std::int32_t v = 0; // value, then error, of the current pixel

    void Quiet(int x) {
        row.Quiet(x);
        bits.Put(x, false);
    }

    void Distribute(int x) {
        std::int32_t r = FixRemainder(v);
        std::int32_t g = s != 0 ? v : v - r;
        row.carry = 49 * g / 100;
        row.Spread(x, 28 * g / 100, 14 * g / 100, 8 * g / 100);
        row.PushRemainder(r);
    }
};

// The linked pair on line n; errors of a pair that skipped lines are shifted right by `shift`.
template <int Dir>
void LinkedPair(MCC4ContextData& ctx, std::uint32_t w, unsigned shift, u8* out) {
    const std::size_t cap = ctx.capacity;
    LinkedInk<Dir> c{ctx.ink, ctx.duty, ErrorRow<Dir>(ctx.errRows), BitPacker<Dir>(out)};
    LinkedInk<Dir> m{ctx.ink + cap, ctx.duty + cap, ErrorRow<Dir>(ctx.errRows + ctx.RowStride()),
                     BitPacker<Dir>(out + PlaneBytes(w))};
    int x = Dir > 0 ? 0 : static_cast<int>(w) - 1;
    for (std::uint32_t i = 0; i < w; ++i, x += Dir) {
        // A whole byte of pixels without either ink, clear above, on settled rows: no dots, zeros
        // on the rows. Errors below one level pass nothing on here whatever the tables say.
        if (StartsByte<Dir>(x, i, w) && c.row.Settled() && m.row.Settled() &&
            (Bytes8<Dir>(c.ink, x) | Bytes8<Dir>(m.ink, x)) == 0 && c.row.ClearAbove8(x) &&
            m.row.ClearAbove8(x)) {
            c.row.PassClear8(x);
            m.row.PassClear8(x);
            c.bits.PutClearByte(x);
            m.bits.PutClearByte(x);
            i += 7;
            x += 7 * Dir;
            continue;
        }
        c.s = Scaled(c.ink[x], c.duty[x]);
        m.s = Scaled(m.ink[x], m.duty[x]);
        c.v = c.s + (c.row.Above(x) >> shift) + c.row.carry + c.row.TwoBack();
        m.v = m.s + (m.row.Above(x) >> shift) + m.row.carry + m.row.TwoBack();
        if ((c.v | m.v) == 0) { // neither ink nor error: no dots, nothing to pass on
            c.Quiet(x);
            m.Quiet(x);
            continue;
        }
        bool dotC, dotM;
        std::int32_t sum = c.v + m.v;
        if (sum < kThreshold) {
            dotC = dotM = false;
        } else if (sum >= kTwoDots) {
            dotC = dotM = true;
        } else if (m.v >= c.v) {
            dotM = c.v < kThreshold;
            dotC = !dotM;
        } else {
            dotM = m.v >= kThreshold;
            dotC = !dotM;
        }
        if (dotC) c.v -= kDot;
        if (dotM) m.v -= kDot;
        c.Distribute(x);
        m.Distribute(x);
        c.bits.Put(x, dotC);
        m.bits.Put(x, dotM);
    }
    if (w != 0) {
        c.row.Finish(x - Dir);
        m.row.Finish(x - Dir);
        c.bits.Flush(x - Dir);
        m.bits.Flush(x - Dir);
    }
}

} // namespace

void HalftoneDither(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::size_t cap = ctx.capacity;
    const std::uint32_t n = ctx.param->lineCounter;
    for (unsigned k = 0; k < ctx.planes; ++k) {
        if ((ctx.inkSet & (1u << k)) == 0) continue;
        const u8* ink = ctx.ink + k * cap;
        const u8* duty = ctx.duty + k * cap;
        const u8* matrixRow = ctx.dither + 256 * k + 16 * (n % 16);
        BitPacker<1> bits(out + k * PlaneBytes(w));
        for (std::uint32_t x = 0; x < w; ++x) {
            unsigned f = static_cast<unsigned>(ink[x]) * duty[x] / 255u;
            bits.Put(static_cast<int>(x), f == 255 || matrixRow[x & 15] < f);
        }
        if (w != 0) bits.Flush(static_cast<int>(w) - 1);
    }
}

void HalftoneDiffusion(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::uint32_t n = ctx.param->lineCounter;
    for (unsigned k = 0; k < ctx.planes; ++k)
        if ((ctx.inkSet & (1u << k)) != 0) DiffusePlane(ctx, k, w, n, out);
}

void HalftoneLinked(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::uint32_t n = ctx.param->lineCounter;
    unsigned set = ctx.inkSet;
    if ((set & 3u) != 0) set = (set & ~3u) | 1u;
    if ((set & 1u) != 0) {
        const std::uint32_t last = ctx.lastLine[0];
        const unsigned shift = (last != 0 && last != n - 1) ? (n - last) % 32 : 0;
        if ((n & 1) == 0)
            LinkedPair<1>(ctx, w, shift, out);
        else
            LinkedPair<-1>(ctx, w, shift, out);
        ctx.lastLine[0] = n;
    }
    for (unsigned k = 2; k < 4; ++k) {
        if ((set & (1u << k)) == 0) continue;
        DiffusePlane(ctx, k, w, n, out);
        ctx.lastLine[k] = n;
    }
}

} // namespace vkr57cc
