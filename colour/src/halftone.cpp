// Halftoning procedures: 8-bit ink planes scaled by the duty map in, packed dot planes out.
#include "context.h"
#include "diffuse.h"

namespace vkr57cc {
namespace {

constexpr std::int32_t kThreshold = 128 * kFix;   // a dot from here on
constexpr std::int32_t kDot = 255 * kFix;         // what one dot takes away
constexpr std::int32_t kTwoDots = 383 * kFix;     // linked pair: both inks from here on

inline std::int32_t Scaled(int ink, int duty) { return ink * duty * kFix / 255; }

// Collects the dots of a line into whole bytes, most significant bit first, in either direction
// of visit; a byte is stored when its last pixel in the order of visit is done.
class BitPacker {
public:
    BitPacker(u8* plane, std::uint32_t w, int dir) : plane_(plane), w_(w), dir_(dir) {}
    void Put(int x, bool dot) {
        if (dot) acc_ |= static_cast<u8>(0x80u >> (x & 7));
        bool last = dir_ > 0 ? ((x & 7) == 7 || static_cast<std::uint32_t>(x) + 1 == w_)
                             : (x & 7) == 0;
        if (last) {
            plane_[x >> 3] = acc_;
            acc_ = 0;
        }
    }

private:
    u8* plane_;
    std::uint32_t w_;
    int dir_;
    u8 acc_ = 0;
};

std::size_t PlaneBytes(std::uint32_t w) { return (static_cast<std::size_t>(w) + 7) / 8; }

// Single-plane error diffusion of ink plane k on line n.
void DiffusePlane(MCC4ContextData& ctx, unsigned k, std::uint32_t w, std::uint32_t n, u8* out) {
    const std::size_t cap = ctx.capacity;
    const u8* ink = ctx.ink + k * cap;
    const u8* duty = ctx.duty + k * cap;
    const std::int32_t* t0 = ctx.T(0);
    const std::int32_t* t1 = ctx.T(1);
    const std::int32_t* t2 = ctx.T(2);
    const std::int32_t* t3 = ctx.T(3);
    const int dir = (n & 1) == 0 ? 1 : -1;
    ErrorRow er(ctx.errRows + k * ctx.RowStride(), dir);
    BitPacker bits(out + k * PlaneBytes(w), w, dir);
    int x = dir > 0 ? 0 : static_cast<int>(w) - 1;
    for (std::uint32_t i = 0; i < w; ++i, x += dir) {
        std::int32_t u = Scaled(ink[x], duty[x]) + er.Above(x) + er.carry + er.TwoBack();
        bool dot = u >= kThreshold;
        std::int32_t v = dot ? u - kDot : u;
        int idx = ErrIndex(v);
        er.carry = t0[idx];
        er.Spread(x, t1[idx], t2[idx], t3[idx]);
        er.PushRemainder(FixRemainder(v));
        bits.Put(x, dot);
    }
    if (w != 0) er.Finish(x - dir);
}

// One ink of the linked cyan-magenta pair.
struct LinkedInk {
    const u8* ink;
    const u8* duty;
    ErrorRow row;
    BitPacker bits;
    std::int32_t s = 0; // scaled input of the current pixel
    std::int32_t v = 0; // value, then error, of the current pixel

    void Distribute(int x) {
        std::int32_t r = FixRemainder(v);
        std::int32_t g = s != 0 ? v : v - r;
        row.carry = 49 * g / 100;
        row.Spread(x, 28 * g / 100, 14 * g / 100, 8 * g / 100);
        row.PushRemainder(r);
    }
};

} // namespace

void HalftoneDither(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::size_t cap = ctx.capacity;
    const std::uint32_t n = ctx.param->lineCounter;
    for (unsigned k = 0; k < ctx.planes; ++k) {
        if ((ctx.inkSet & (1u << k)) == 0) continue;
        const u8* ink = ctx.ink + k * cap;
        const u8* duty = ctx.duty + k * cap;
        const u8* matrixRow = ctx.dither + 256 * k + 16 * (n % 16);
        BitPacker bits(out + k * PlaneBytes(w), w, 1);
        for (std::uint32_t x = 0; x < w; ++x) {
            int f = ink[x] * duty[x] / 255;
            bits.Put(static_cast<int>(x), f == 255 || matrixRow[x & 15] < f);
        }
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
        const std::size_t cap = ctx.capacity;
        const int dir = (n & 1) == 0 ? 1 : -1;
        const std::uint32_t last = ctx.lastLine[0];
        const unsigned shift = (last != 0 && last != n - 1) ? (n - last) % 32 : 0;
        LinkedInk c{ctx.ink, ctx.duty, ErrorRow(ctx.errRows, dir), BitPacker(out, w, dir)};
        LinkedInk m{ctx.ink + cap, ctx.duty + cap, ErrorRow(ctx.errRows + ctx.RowStride(), dir),
                    BitPacker(out + PlaneBytes(w), w, dir)};
        int x = dir > 0 ? 0 : static_cast<int>(w) - 1;
        for (std::uint32_t i = 0; i < w; ++i, x += dir) {
            c.s = Scaled(c.ink[x], c.duty[x]);
            m.s = Scaled(m.ink[x], m.duty[x]);
            c.v = c.s + (c.row.Above(x) >> shift) + c.row.carry + c.row.TwoBack();
            m.v = m.s + (m.row.Above(x) >> shift) + m.row.carry + m.row.TwoBack();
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
            c.row.Finish(x - dir);
            m.row.Finish(x - dir);
        }
        ctx.lastLine[0] = n;
    }
    for (unsigned k = 2; k < 4; ++k) {
        if ((set & (1u << k)) == 0) continue;
        DiffusePlane(ctx, k, w, n, out);
        ctx.lastLine[k] = n;
    }
}

} // namespace vkr57cc
