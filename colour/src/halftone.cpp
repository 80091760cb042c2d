// Halftoning procedures: 8-bit ink planes scaled by the duty map in, packed dot planes out.
#include "context.h"
#include "diffuse.h"

#include <type_traits>

namespace vkr57cc {
namespace {

constexpr std::int32_t kThreshold = 128 * kFix;   // a dot from here on
constexpr std::int32_t kDot = 255 * kFix;         // what one dot takes away
constexpr std::int32_t kTwoDots = 383 * kFix;     // linked pair: both inks from here on

std::size_t PlaneBytes(std::uint32_t w) { return (static_cast<std::size_t>(w) + 7) / 8; }

// Single-plane error diffusion of one ink plane on a line, visited in direction Dir.
template <int Dir> class PlaneDiffusion {
public:
    PlaneDiffusion(MCC4ContextData& ctx, unsigned k, std::uint32_t w)
        : ink_(ctx.ink + k * ctx.capacity), duty_(ctx.duty + k * ctx.capacity),
          shares_(ctx.diffusionShares), carries_(ctx.T(0)),
          er_(ctx.errRows + k * ctx.RowStride(), Dir > 0 ? 0 : static_cast<int>(w) - 1),
          plane_(nullptr), w_(w) {
        const std::int32_t* const tables[] = {ctx.T(0), ctx.T(1), ctx.T(2), ctx.T(3)};
        skipClear_ = QuietBelowOneLevel(tables, 4);
    }
    void Output(u8* out, unsigned k) { plane_ = out + k * PlaneBytes(w_); }

    // A whole byte of pixels without ink, with nothing carried in and nothing from above: no dots,
    // the row stays as it is (white areas between and around the drawings). False when the block
    // needs its pixels.
    bool PassBlock(int block, int x, int n) {
        if (Inked(x, n) || !Passable(x)) return false;
        plane_[block] = 0;
        return true;
    }
    // The same for a whole block known to be without ink.
    bool Passable(int x) const { return skipClear_ && er_.Quiet8(x); }
    bool Inked(int x, int n) const { return n != 8 || Bytes8<Dir>(ink_, x) != 0; }

    // Pixel x with scaled input s (unused in a block without ink, HasInk false), on `row`: the
    // block's copy of the row cursor, kept in registers while the block is visited. Its dot goes
    // into `bits`, the block's plane byte.
    //
    // The carry from the pixel before is added last, and the carry to the next pixel read from a
    // table of its own (4-byte entries, addressed without a shift): the next pixel waits only
    // for the add, the dot, the index and the load.
    template <bool HasInk> void Pixel(ErrorRow<Dir>& row, int x, std::int32_t s, unsigned& bits) const {
        std::int32_t v = row.Above(x) + row.TwoBack();
        if constexpr (HasInk) v += s;
        v += row.carry;
        if constexpr (HasInk) {
            const bool dot = v >= kThreshold;
            v = dot ? v - kDot : v;
            bits |= DotBit(x, dot);
        } else if (v >= kThreshold) {
            // Without ink a dot is rare: a jump that the processor learns to pass by.
            v -= kDot;
            bits |= DotBit(x, true);
        }
        const int index = ErrIndex(v);
        const Shares& shares = shares_[index];
        row.carry = carries_[index];
        row.Spread(x, shares.below, shares.back1, shares.back2);
        row.PushRemainder(FixRemainder(v));
    }
    ErrorRow<Dir> Cursor() const { return er_; }
    void Keep(const ErrorRow<Dir>& row) { er_ = row; }
    // The scaled inputs of block `block` (n pixels), by position.
    void Inputs(int block, int n, std::int32_t s[8]) const { ScaledInputs(ink_, duty_, 8 * block, n, s); }

    // The n pixels of block `block` from x on.
    void Block(int block, int x, int n) {
        unsigned bits = 0;
        ErrorRow<Dir> row = er_;
        if (Inked(x, n)) {
            std::int32_t s[8];
            Inputs(block, n, s);
            for (int j = 0; j < n; ++j, x += Dir) Pixel<true>(row, x, s[x - 8 * block], bits);
        } else {
            for (int j = 0; j < n; ++j, x += Dir) Pixel<false>(row, x, 0, bits);
        }
        er_ = row;
        plane_[block] = static_cast<u8>(bits);
    }

    void Store(int block, unsigned bits) { plane_[block] = static_cast<u8>(bits); }

private:
    const u8* ink_;
    const u8* duty_;
    const Shares* shares_;
    const std::int32_t* carries_; // T0 by index: the carries alone
    ErrorRow<Dir> er_;
    u8* plane_;
    std::uint32_t w_;
    bool skipClear_ = true;
};

template <int Dir> void DiffusePlaneDir(MCC4ContextData& ctx, unsigned k, std::uint32_t w, u8* out) {
    PlaneDiffusion<Dir> plane(ctx, k, w);
    plane.Output(out, k);
    ForEachBlock<Dir>(w, [&](int block, int x, int n) {
        if (!plane.PassBlock(block, x, n)) plane.Block(block, x, n);
    });
}

// Two planes diffused on the same line, pixel by pixel side by side: the two diffusions do not
// depend on each other, so the processor works on both at once where each alone would wait for
// its carry from the pixel before.
template <int Dir>
void DiffuseTwoPlanesDir(MCC4ContextData& ctx, unsigned k1, unsigned k2, std::uint32_t w, u8* out) {
    PlaneDiffusion<Dir> a(ctx, k1, w), b(ctx, k2, w);
    a.Output(out, k1);
    b.Output(out, k2);
    ForEachBlock<Dir>(w, [&](int block, int x, int n) {
        const bool inkedA = a.Inked(x, n), inkedB = b.Inked(x, n); // short blocks count as inked
        const bool passA = !inkedA && a.Passable(x);
        const bool passB = !inkedB && b.Passable(x);
        if (passA || passB) {
            if (passA) a.Store(block, 0);
            else a.Block(block, x, n);
            if (passB) b.Store(block, 0);
            else b.Block(block, x, n);
            return;
        }
        auto both = [&](auto inkedA, auto inkedB) {
            constexpr bool kInkedA = decltype(inkedA)::value, kInkedB = decltype(inkedB)::value;
            unsigned bitsA = 0, bitsB = 0;
            std::int32_t sA[8] = {}, sB[8] = {};
            if constexpr (kInkedA) a.Inputs(block, n, sA);
            if constexpr (kInkedB) b.Inputs(block, n, sB);
            ErrorRow<Dir> rowA = a.Cursor(), rowB = b.Cursor();
            for (int j = 0, p = x; j < n; ++j, p += Dir) {
                a.template Pixel<kInkedA>(rowA, p, sA[p - 8 * block], bitsA);
                b.template Pixel<kInkedB>(rowB, p, sB[p - 8 * block], bitsB);
            }
            a.Keep(rowA);
            b.Keep(rowB);
            a.Store(block, bitsA);
            b.Store(block, bitsB);
        };
        if (inkedA) {
            if (inkedB) both(std::true_type{}, std::true_type{});
            else both(std::true_type{}, std::false_type{});
        } else {
            if (inkedB) both(std::false_type{}, std::true_type{});
            else both(std::false_type{}, std::false_type{});
        }
    });
}

// Planes k1 and k2 of line n side by side.
void DiffuseTwoPlanes(MCC4ContextData& ctx, unsigned k1, unsigned k2, std::uint32_t w, std::uint32_t n,
                      u8* out) {
    if ((n & 1) == 0)
        DiffuseTwoPlanesDir<1>(ctx, k1, k2, w, out);
    else
        DiffuseTwoPlanesDir<-1>(ctx, k1, k2, w, out);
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
};

// Hands on the error v of pixel x of one ink of the pair on `row`: all of it where the pixel had
// input (scaled input s), its whole levels where it had none (their shares come from the table of
// whole levels). `HasInk` false says that the pixel's block has no ink (s is 0).
//
// The carry to the next pixel is read from a table of its own by whole level (4-byte entries,
// addressed without a shift), so that the next pixel waits for nothing but the level and the load.
template <bool HasInk, int Dir>
inline void DistributeLinked(ErrorRow<Dir>& row, int x, std::int32_t s, std::int32_t v, const Shares* levelShares,
                             const std::int32_t* levelCarries) {
    const std::int32_t level = WholeLevels(v);
    const std::int32_t r = v - level * kFix;
    const bool input = HasInk && s != 0;
    if (!input && static_cast<std::uint32_t>(level + kLinkedLevelBias) < kLinkedLevels) {
        const Shares& shares = levelShares[level + kLinkedLevelBias];
        row.carry = levelCarries[static_cast<std::ptrdiff_t>(level)];
        row.Spread(x, shares.below, shares.back1, shares.back2);
    } else {
        row.Hand(x, LinkedShares(input ? v : level * kFix));
    }
    row.PushRemainder(r);
}

// The linked pair on line n (errors of a pair that skipped lines already faded in its rows).
template <int Dir> void LinkedPair(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::size_t cap = ctx.capacity;
    const Shares* levelShares = ctx.linkedShares;
    const std::int32_t* levelCarries = ctx.linkedCarries + kLinkedLevelBias; // by level, from -512 on
    const int first = Dir > 0 ? 0 : static_cast<int>(w) - 1;
    LinkedInk<Dir> c{ctx.ink, ctx.duty, ErrorRow<Dir>(ctx.errRows, first)};
    LinkedInk<Dir> m{ctx.ink + cap, ctx.duty + cap, ErrorRow<Dir>(ctx.errRows + ctx.RowStride(), first)};
    u8* outC = out;
    u8* outM = out + PlaneBytes(w); // magenta's byte is stored with cyan's
    // The pixels of one byte; without ink both scaled inputs are 0 and are not computed.
    auto run = [&](int x, int n, auto inked) -> u8 {
        const int first = x;
        constexpr bool kInked = decltype(inked)::value;
        unsigned bitsC = 0, bitsM = 0; // the block's plane bytes, dots placed by column
        // The rows' cursors as the block's own copies, kept in registers while it is visited.
        ErrorRow<Dir> rowC = c.row, rowM = m.row;
        const int base = first & ~7;
        std::int32_t inputC[8] = {}, inputM[8] = {};
        if constexpr (kInked) {
            ScaledInputs(c.ink, c.duty, base, n, inputC);
            ScaledInputs(m.ink, m.duty, base, n, inputM);
        }
        for (int j = 0; j < n; ++j, x += Dir) {
            std::int32_t sC = 0, sM = 0; // scaled inputs
            if constexpr (kInked) {
                sC = inputC[x - base];
                sM = inputM[x - base];
            }
            // The carries from the pixel before are added last (they are the last to be known).
            std::int32_t vC = sC + rowC.Above(x) + rowC.TwoBack();
            std::int32_t vM = sM + rowM.Above(x) + rowM.TwoBack();
            vC += rowC.carry;
            vM += rowM.carry;
            const std::int32_t sum = vC + vM;
            if (sum >= kThreshold) { // most pixels without ink stay below and skip all this
                bool dotC, dotM;
                if (sum >= kTwoDots) {
                    dotC = dotM = true;
                } else if (vM >= vC) {
                    dotM = vC < kThreshold;
                    dotC = !dotM;
                } else {
                    dotM = vM >= kThreshold;
                    dotC = !dotM;
                }
                if (dotC) vC -= kDot;
                if (dotM) vM -= kDot;
                bitsC |= DotBit(x, dotC);
                bitsM |= DotBit(x, dotM);
            }
            DistributeLinked<kInked>(rowC, x, sC, vC, levelShares, levelCarries);
            DistributeLinked<kInked>(rowM, x, sM, vM, levelShares, levelCarries);
        }
        c.row = rowC;
        m.row = rowM;
        outM[first >> 3] = static_cast<u8>(bitsM);
        return static_cast<u8>(bitsC);
    };
    ForEachByte<Dir>(w, outC, [&](int x, int n) -> u8 {
        if (n != 8 || (Bytes8<Dir>(c.ink, x) | Bytes8<Dir>(m.ink, x)) != 0)
            return run(x, n, std::true_type{});
        // A whole byte of pixels without either ink, with nothing carried in and nothing from
        // above: no dots, the rows stay as they are. Errors below one level pass nothing on here
        // whatever the tables say.
        if (c.row.Quiet8(x) && m.row.Quiet8(x)) {
            outM[x >> 3] = 0;
            return 0;
        }
        return run(x, 8, std::false_type{});
    });
}

} // namespace

VKR57CC_PIXEL_LOOP void HalftoneDither(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::size_t cap = ctx.capacity;
    const std::uint32_t n = ctx.param->lineCounter;
    for (unsigned k = 0; k < ctx.planes; ++k) {
        if ((ctx.inkSet & (1u << k)) == 0) continue;
        const u8* ink = ctx.ink + k * cap;
        const u8* duty = ctx.duty + k * cap;
        const u8* matrixRow = ctx.dither + 256 * k + 16 * (n % 16);
        ForEachByte<1>(w, out + k * PlaneBytes(w), [&](int x, int count) -> u8 {
            unsigned bits = 0;
            for (int j = 0; j < count; ++j, ++x) {
                unsigned f = static_cast<unsigned>(ink[x]) * duty[x] / 255u;
                bits |= DotBit(x, f == 255 || matrixRow[x & 15] < f);
            }
            return static_cast<u8>(bits);
        });
    }
}

namespace {

// Single-plane diffusions of one line: the planes of `set` (a mask), two at a time side by side,
// the last one alone when their number is odd. A piece of work for the helper, so built for the
// processor like the procedures that call it.
struct PlaneGroup {
    MCC4ContextData* ctx;
    unsigned set;
    std::uint32_t w, n;
    u8* out;
};

VKR57CC_PIXEL_LOOP void DiffuseGroup(void* data) {
    const PlaneGroup& g = *static_cast<const PlaneGroup*>(data);
    unsigned waiting = 0, count = 0;
    for (unsigned k = 0; k < 4; ++k) {
        if ((g.set & (1u << k)) == 0) continue;
        if (count++ % 2 == 0)
            waiting = k;
        else
            DiffuseTwoPlanes(*g.ctx, waiting, k, g.w, g.n, g.out);
    }
    if (count % 2 != 0) DiffusePlane(*g.ctx, waiting, g.w, g.n, g.out);
}

// The two lowest planes of a mask, or the one it has.
unsigned LowestTwo(unsigned set) {
    const unsigned rest = set & (set - 1); // without the lowest
    return set & ~(rest & (rest - 1));      // without those above the second lowest
}

// Runs `own` (work of its own when `hasOwn`) here and diffuses `other` meanwhile on the helper,
// when the context has one and the line is wide enough to be worth it; otherwise one after the
// other. The line is complete on return either way.
template <typename Own> void WithHelper(MCC4ContextData& ctx, bool hasOwn, PlaneGroup& other, Own own) {
    LineHelper* helper = hasOwn && other.set != 0 && other.w >= kHelpedWidth ? ctx.helper.get() : nullptr;
    if (helper != nullptr) helper->Offer(DiffuseGroup, &other);
    own();
    if (helper != nullptr)
        helper->Finish();
    else
        DiffuseGroup(&other);
}

} // namespace

VKR57CC_PIXEL_LOOP void HalftoneDiffusion(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::uint32_t n = ctx.param->lineCounter;
    // The planes with ink, two at a time side by side: the first two here, the others on the
    // helper meanwhile.
    const unsigned set = ctx.inkSet & ((1u << ctx.planes) - 1);
    const unsigned first = LowestTwo(set);
    PlaneGroup mine{&ctx, first, w, n, out}, others{&ctx, set & ~first, w, n, out};
    WithHelper(ctx, first != 0, others, [&] { DiffuseGroup(&mine); });
}

Shares LinkedShares(std::int32_t g) {
    return Shares{49 * g / 100, 28 * g / 100, 14 * g / 100, 8 * g / 100};
}

VKR57CC_PIXEL_LOOP void HalftoneLinked(MCC4ContextData& ctx, std::uint32_t w, u8* out) {
    const std::uint32_t n = ctx.param->lineCounter;
    unsigned set = ctx.inkSet;
    if ((set & 3u) != 0) set = (set & ~3u) | 1u;
    // Yellow and black do not depend on the pair: the helper takes them meanwhile.
    PlaneGroup yellowBlack{&ctx, set & 12u, w, n, out};
    WithHelper(ctx, (set & 1u) != 0, yellowBlack, [&] {
        if ((set & 1u) == 0) return;
        const std::uint32_t last = ctx.lastLine[0];
        const unsigned shift = (last != 0 && last != n - 1) ? (n - last) % 32 : 0;
        // The errors of a pair that skipped lines fade by half a line; each row value is read
        // once, by its pixel, so the rows are faded before the line.
        if (shift != 0)
            for (int k = 0; k < 2; ++k) {
                std::int32_t* row = ctx.errRows + k * ctx.RowStride() + 2;
                for (std::uint32_t x = 0; x < w; ++x) row[x] >>= shift;
            }
        if ((n & 1) == 0)
            LinkedPair<1>(ctx, w, out);
        else
            LinkedPair<-1>(ctx, w, out);
        ctx.lastLine[0] = n;
    });
    for (unsigned k = 2; k < 4; ++k)
        if ((set & (1u << k)) != 0) ctx.lastLine[k] = n;
}

} // namespace vkr57cc
