// The error diffusions of the halftoning and of the quantised matching, checked line by line
// against a plain model of the same algorithms on generated pages.
//
// The model keeps every row as a full-width array, sums the shares a line sends into a
// separate array for the next line and computes its tables from their formulas, so that it
// shares nothing with the optimised loops but the arithmetic they are meant to do.
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace colourtest;

namespace {

using i32 = std::int32_t;
using i64 = std::int64_t;

constexpr i32 kOne = 4096;            // one ink level
constexpr i32 kDotFrom = 128 * kOne;  // a dot from here on
constexpr i32 kOneDot = 255 * kOne;   // what a dot takes away
constexpr i32 kBothFrom = 383 * kOne; // linked pair: both inks from here on

// ---------------------------------------------------------------------------------------------
// The model.

// T0..T7 from their definitions.
struct ModelTables {
    i32 t[8][256];
    ModelTables() {
        for (int idx = 0; idx < 256; ++idx) {
            int m, sign, q;
            if (idx < 128) {
                m = idx;
                sign = 1;
                q = idx;
            } else {
                m = 255 - idx;
                sign = -1;
                q = idx - 255;
            }
            t[0][idx] = sign * (m / 2) * kOne;
            t[1][idx] = sign * (277 * m / 1000) * kOne;
            t[2][idx] = sign * (145 * m / 1000) * kOne;
            t[3][idx] = sign * (78 * m / 1000) * kOne;
            t[4][idx] = 2048 * q;
            t[5][idx] = 1136 * q;
            t[6][idx] = 592 * q;
            t[7][idx] = 320 * q;
        }
    }
};

const ModelTables& Tables() {
    static const ModelTables tables;
    return tables;
}

int TableIndex(i32 v) {
    return (v >> 12) & 255;
}

// What is left of v after its whole levels, with the sign of v.
i32 LeftOver(i32 v) {
    return v - kOne * (v / kOne);
}

i32 ScaledInput(u8 ink, u8 duty) {
    return static_cast<i32>(static_cast<i64>(ink) * duty * kOne / 255);
}

// Adds a share for pixel x of the next line; shares aimed outside the line are dropped.
void AddBelow(std::vector<i32>& next, i64 x, i32 share) {
    if (x >= 0 && x < static_cast<i64>(next.size()))
        next[static_cast<std::size_t>(x)] += share;
}

void SetDot(u8* plane, std::uint32_t x) {
    plane[x / 8] = static_cast<u8>(plane[x / 8] | (0x80u >> (x % 8)));
}

// The i-th pixel visited on a line of w pixels.
std::uint32_t Visit(std::uint32_t i, std::uint32_t w, int dir) {
    return dir > 0 ? i : w - 1 - i;
}

// What the model saw, to make sure a page reaches the paths it is meant to reach.
struct Coverage {
    long dots = 0, blanks = 0;
    long both = 0, cyanOnly = 0, magentaOnly = 0;
    std::set<unsigned> shifts; // shifts applied to the pair's rows with something in them
    long quietWhiteBytes = 0;  // whole bytes without ink and without error from above
};

// True when pixels 8b .. 8b + 7 (all on the line) have no ink and nothing from above.
bool QuietByte(const u8* ink, const std::vector<i32>& above, std::uint32_t b) {
    for (std::uint32_t x = 8 * b; x < 8 * b + 8; ++x)
        if (ink[x] != 0 || above[x] != 0)
            return false;
    return true;
}

// Single-plane diffusion of one line; `row` is what the lines before left and becomes what
// this one leaves. `plane` is cleared first.
void ModelSingle(std::vector<i32>& row, const u8* ink, const u8* duty, std::uint32_t w,
                 std::uint32_t n, u8* plane, Coverage& cov) {
    const ModelTables& T = Tables();
    const int dir = n % 2 == 0 ? 1 : -1;
    std::fill(plane, plane + (w + 7) / 8, u8{0});
    for (std::uint32_t b = 0; b + 1 <= w / 8; ++b)
        cov.quietWhiteBytes += QuietByte(ink, row, b);
    std::vector<i32> next(w, 0);
    i32 carry = 0, r1 = 0, r2 = 0;
    for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint32_t x = Visit(i, w, dir);
        const i32 u = ScaledInput(ink[x], duty[x]) + row[x] + carry + r2;
        const bool dot = u >= kDotFrom;
        const i32 v = dot ? u - kOneDot : u;
        const int idx = TableIndex(v);
        carry = T.t[0][idx];
        AddBelow(next, x, T.t[1][idx]);
        AddBelow(next, static_cast<i64>(x) - dir, T.t[2][idx]);
        AddBelow(next, static_cast<i64>(x) - 2 * dir, T.t[3][idx]);
        r2 = r1;
        r1 = LeftOver(v);
        if (dot)
            SetDot(plane, x);
        ++(dot ? cov.dots : cov.blanks);
    }
    row = next;
}

// One ink of the linked pair while a line is visited.
struct PairInk {
    std::vector<i32> next;
    i32 carry = 0, r1 = 0, r2 = 0;
    i32 s = 0, v = 0;

    i32 Share(int percent, i32 g) const {
        return static_cast<i32>(static_cast<i64>(percent) * g / 100);
    }

    void Pass(std::uint32_t x, int dir) {
        const i32 r = LeftOver(v);
        const i32 g = s != 0 ? v : v - r;
        carry = Share(49, g);
        AddBelow(next, x, Share(28, g));
        AddBelow(next, static_cast<i64>(x) - dir, Share(14, g));
        AddBelow(next, static_cast<i64>(x) - 2 * dir, Share(8, g));
        r2 = r1;
        r1 = r;
    }
};

// The linked cyan-magenta pair on line n; `last` is the line the pair was last processed on.
void ModelPair(std::vector<i32>& rowC, std::vector<i32>& rowM, const u8* inkC, const u8* dutyC,
               const u8* inkM, const u8* dutyM, std::uint32_t w, std::uint32_t n,
               std::uint32_t last, u8* planeC, u8* planeM, Coverage& cov) {
    const int dir = n % 2 == 0 ? 1 : -1;
    const bool fade = last != 0 && last != n - 1;
    const unsigned shift = fade ? (n - last) % 32 : 0;
    if (fade && (std::any_of(rowC.begin(), rowC.end(), [](i32 e) { return e != 0; }) ||
                 std::any_of(rowM.begin(), rowM.end(), [](i32 e) { return e != 0; })))
        cov.shifts.insert(shift);
    std::fill(planeC, planeC + (w + 7) / 8, u8{0});
    std::fill(planeM, planeM + (w + 7) / 8, u8{0});
    for (std::uint32_t b = 0; b + 1 <= w / 8; ++b)
        cov.quietWhiteBytes += QuietByte(inkC, rowC, b) && QuietByte(inkM, rowM, b);
    PairInk c{std::vector<i32>(w, 0)};
    PairInk m{std::vector<i32>(w, 0)};
    for (std::uint32_t i = 0; i < w; ++i) {
        const std::uint32_t x = Visit(i, w, dir);
        i32 pc = rowC[x], pm = rowM[x];
        if (fade) {
            pc >>= shift;
            pm >>= shift;
        }
        c.s = ScaledInput(inkC[x], dutyC[x]);
        m.s = ScaledInput(inkM[x], dutyM[x]);
        c.v = c.s + pc + c.carry + c.r2;
        m.v = m.s + pm + m.carry + m.r2;
        bool dotC = false, dotM = false;
        if (c.v + m.v < kDotFrom) {
            // neither
        } else if (c.v + m.v >= kBothFrom) {
            dotC = dotM = true;
        } else if (m.v >= c.v) {
            if (c.v < kDotFrom)
                dotM = true;
            else
                dotC = true;
        } else {
            if (m.v >= kDotFrom)
                dotM = true;
            else
                dotC = true;
        }
        if (dotC)
            c.v -= kOneDot;
        if (dotM)
            m.v -= kOneDot;
        c.Pass(x, dir);
        m.Pass(x, dir);
        if (dotC)
            SetDot(planeC, x);
        if (dotM)
            SetDot(planeM, x);
        if (dotC && dotM)
            ++cov.both;
        else if (dotC)
            ++cov.cyanOnly;
        else if (dotM)
            ++cov.magentaOnly;
        cov.dots += dotC + dotM;
        cov.blanks += !dotC + !dotM;
    }
    rowC = c.next;
    rowM = m.next;
}

// The halftoning model of one context: rows of every plane and the pair's last line.
struct HalftoneModel {
    std::uint32_t planes, width;
    bool linked;
    std::vector<std::vector<i32>> rows;
    std::uint32_t pairLast = 0;
    Coverage cov;

    HalftoneModel(std::uint32_t planeCount, std::uint32_t w, bool linkedPair)
        : planes(planeCount), width(w), linked(linkedPair),
          rows(planeCount, std::vector<i32>(w, 0)) {}

    // ink/duty: planes `stride` pixels apart. out: planes of (w + 7) / 8 bytes, untouched
    // where a plane is not processed.
    void Line(const u8* ink, const u8* duty, std::size_t stride, unsigned inkSet, std::uint32_t n,
              u8* out) {
        const std::size_t bytes = (width + 7) / 8;
        auto inkOf = [&](unsigned k) { return ink + k * stride; };
        auto dutyOf = [&](unsigned k) { return duty + k * stride; };
        if (!linked) {
            for (unsigned k = 0; k < planes; ++k)
                if (inkSet & (1u << k))
                    ModelSingle(rows[k], inkOf(k), dutyOf(k), width, n, out + k * bytes, cov);
            return;
        }
        const bool pair = (inkSet & 3u) != 0;
        if (pair) {
            ModelPair(rows[0], rows[1], inkOf(0), dutyOf(0), inkOf(1), dutyOf(1), width, n,
                      pairLast, out, out + bytes, cov);
            pairLast = n;
        }
        for (unsigned k = 2; k < 4; ++k)
            if (inkSet & (1u << k))
                ModelSingle(rows[k], inkOf(k), dutyOf(k), width, n, out + k * bytes, cov);
    }
};

// Quantisation of one channel to the node values 0, 17, ..., 255.
struct QuantiseModel {
    std::vector<i32> row;

    explicit QuantiseModel(std::uint32_t w) : row(w, 0) {}

    static int Level(i32 u) {
        if (u < 34816)
            return 0;
        if (u >= 1009664)
            return 255;
        for (int k = 0;; ++k)
            if (34816 + 69632 * k <= u && u < 34816 + 69632 * (k + 1))
                return 17 * (k + 1);
    }

    void Line(u8* plane, std::uint32_t w, bool leftToRight, long& quietNodeBytes) {
        const ModelTables& T = Tables();
        const int dir = leftToRight ? 1 : -1;
        for (std::uint32_t b = 0; b + 1 <= w / 8; ++b) {
            bool quiet = true;
            for (std::uint32_t x = 8 * b; x < 8 * b + 8; ++x)
                quiet = quiet && row[x] == 0 && plane[x] == plane[8 * b] &&
                        (plane[x] == 0 || plane[x] == 255);
            quietNodeBytes += quiet;
        }
        std::vector<i32> next(w, 0);
        i32 carry = 0, r1 = 0, r2 = 0;
        for (std::uint32_t i = 0; i < w; ++i) {
            const std::uint32_t x = Visit(i, w, dir);
            const i32 u = kOne * plane[x] + row[x] + carry + r2;
            const int level = Level(u);
            const i32 e = u - kOne * level;
            const int idx = TableIndex(e);
            carry = T.t[4][idx];
            AddBelow(next, x, T.t[5][idx]);
            AddBelow(next, static_cast<i64>(x) - dir, T.t[6][idx]);
            AddBelow(next, static_cast<i64>(x) - 2 * dir, T.t[7][idx]);
            r2 = r1;
            r1 = LeftOver(e);
            plane[x] = static_cast<u8>(level);
        }
        row = next;
    }
};

// The first byte where two outputs differ, described; empty when they agree.
std::string FirstDifference(const std::vector<u8>& expected, const u8* actual,
                            std::size_t planeBytes, int line, std::uint32_t counter) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == actual[i])
            continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "line %d (counter %u), plane %zu, byte %zu: expected 0x%02X, got 0x%02X",
                      line, counter, i / planeBytes, i % planeBytes, expected[i], actual[i]);
        return text;
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Generated pages of ink.

enum class Fill { White, Sparse, Low, Mid, High, Full, Noise, Ramp };
enum class DutyFill { Full, Zero, Flat, Varying, Alternate };

struct Stretch {
    std::uint32_t begin, end;
    Fill fill;
    DutyFill duty;
    u8 level, dutyLevel;
};

class InkPage {
  public:
    InkPage(unsigned seed, std::uint32_t width, std::uint32_t capacity, std::uint32_t planes)
        : rng_(seed), width_(width), capacity_(capacity), planes_(planes), layouts_(planes) {
        if (width_ >= 48) {
            leftMargin_ = 8 * (1 + Pick(3));
            rightMargin_ = 4 + Pick(20);
        }
    }

    // Fills the ink planes (planes_ of them) and the four duty planes for line i of the page and
    // returns the ink-set bits.
    unsigned Next(int i, u8* ink, u8* duty) {
        if (blockLeft_ == 0) {
            blockLeft_ = 4 + Pick(20);
            for (auto& l : layouts_)
                l.clear();
            if (i == 0) {
                // A heading at the end of the first lines, white paper before it that no error
                // has reached yet.
                const std::uint32_t head = width_ > 8 ? 8 * ((width_ - 1) / 8) : 0;
                for (auto& l : layouts_) {
                    if (head > 0)
                        l.push_back(Stretch{0, head, Fill::White, DutyFill::Full, 0, 0});
                    l.push_back(Stretch{head, width_, Fill::Mid, DutyFill::Full,
                                        static_cast<u8>(90 + Pick(76)), 255});
                }
            } else {
                // Margins white on the whole page, and paper between the drawings white in every
                // plane; within a drawing each plane has stretches of its own.
                std::vector<Stretch> regions;
                const std::uint32_t end = width_ - rightMargin_;
                if (leftMargin_ > 0)
                    regions.push_back(Stretch{0, leftMargin_, Fill::White, DutyFill::Full, 0, 0});
                for (std::uint32_t x = leftMargin_; x < end;) {
                    const bool white = Pick(10) < 3;
                    std::uint32_t len =
                        white ? 8 + Pick(std::min(90u, width_)) : 4 + Pick(std::min(120u, width_));
                    if (Pick(2) == 0)
                        len = 8 * ((x + len + 7) / 8) - x; // ends on a whole byte
                    regions.push_back(Stretch{x, std::min(end, x + len),
                                              white ? Fill::White : Fill::Mid, DutyFill::Full, 0,
                                              0});
                    x = regions.back().end;
                }
                if (rightMargin_ > 0)
                    regions.push_back(Stretch{end, width_, Fill::White, DutyFill::Full, 0, 0});
                for (auto& l : layouts_)
                    for (const Stretch& r : regions)
                        Layout(r, l);
            }
        }
        --blockLeft_;
        unsigned set = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            u8* d = duty + k * capacity_;
            if (k >= planes_) {
                for (std::uint32_t x = 0; x < capacity_; ++x)
                    d[x] = static_cast<u8>(Pick(256));
                continue;
            }
            u8* p = ink + k * capacity_;
            const bool blank = Blank(i, k) || Pick(25) == 0;
            for (const Stretch& s : layouts_[k])
                for (std::uint32_t x = s.begin; x < s.end; ++x) {
                    p[x] = blank ? 0 : InkAt(s, x, i);
                    d[x] = DutyAt(s, x, i);
                }
            // Past the line's end: anything but white, which must not matter.
            for (std::uint32_t x = width_; x < capacity_; ++x) {
                p[x] = static_cast<u8>(1 + Pick(255));
                d[x] = static_cast<u8>(Pick(256));
            }
            if (std::any_of(p, p + width_, [](u8 v) { return v != 0; }))
                set |= 1u << k;
        }
        return set;
    }

  private:
    unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    // Planes left without ink on line i: in every 40 lines the pair (planes 0 and 1) is skipped
    // for one, two and three lines, each ink of the pair alone once, yellow and black on their
    // own lines and every plane on one line.
    static bool Blank(int i, std::uint32_t k) {
        const int pos = i % 40;
        if (pos == 8 || pos == 16 || pos == 17 || (pos >= 26 && pos <= 28))
            return k < 2;
        if (pos == 33)
            return k == 0;
        if (pos == 35)
            return k == 1;
        if (pos == 12)
            return k == 2;
        if (pos == 20 || pos == 21)
            return k == 3;
        return pos == 38;
    }

    // Stretches of one plane over `region` (white paper, or a drawing), appended to `out`.
    void Layout(const Stretch& region, std::vector<Stretch>& out) {
        for (std::uint32_t x = region.begin; x < region.end;) {
            Stretch s{};
            const unsigned f = region.fill == Fill::White ? 0 : Pick(100);
            s.fill = f < 15   ? Fill::White
                     : f < 27 ? Fill::Sparse
                     : f < 40 ? Fill::Low
                     : f < 53 ? Fill::Mid
                     : f < 64 ? Fill::High
                     : f < 76 ? Fill::Full
                     : f < 90 ? Fill::Noise
                              : Fill::Ramp;
            const std::uint32_t len =
                s.fill == Fill::White ? 8 + Pick(90) : (Pick(4) == 0 ? 1 + Pick(4) : 1 + Pick(48));
            s.begin = x;
            s.end = region.fill == Fill::White ? region.end : std::min(region.end, x + len);
            const unsigned d = Pick(100);
            s.duty = (s.fill == Fill::Full && Pick(10) < 7) || d < 50 ? DutyFill::Full
                     : d < 60                                         ? DutyFill::Zero
                     : d < 75                                         ? DutyFill::Flat
                     : d < 90                                         ? DutyFill::Varying
                                                                      : DutyFill::Alternate;
            switch (s.fill) {
            case Fill::Low:
                s.level = static_cast<u8>(1 + Pick(40));
                break;
            case Fill::Mid:
                s.level = static_cast<u8>(90 + Pick(76));
                break;
            case Fill::High:
                s.level = static_cast<u8>(200 + Pick(55));
                break;
            default:
                s.level = 0;
                break;
            }
            s.dutyLevel = static_cast<u8>(1 + Pick(254));
            out.push_back(s);
            x = s.end;
        }
    }

    u8 InkAt(const Stretch& s, std::uint32_t x, int i) {
        switch (s.fill) {
        case Fill::White:
            return 0;
        case Fill::Sparse:
            return Pick(20) == 0 ? static_cast<u8>(1 + Pick(255)) : 0;
        case Fill::Low:
        case Fill::Mid:
        case Fill::High:
            return s.level;
        case Fill::Full:
            return 255;
        case Fill::Noise:
            return static_cast<u8>(Pick(256));
        case Fill::Ramp:
            return static_cast<u8>((7 * x + 3 * static_cast<unsigned>(i)) % 256);
        }
        return 0;
    }

    u8 DutyAt(const Stretch& s, std::uint32_t x, int i) {
        switch (s.duty) {
        case DutyFill::Full:
            return 255;
        case DutyFill::Zero:
            return 0;
        case DutyFill::Flat:
            return s.dutyLevel;
        case DutyFill::Varying:
            return static_cast<u8>(Pick(256));
        case DutyFill::Alternate:
            return (x + static_cast<unsigned>(i)) % 2 ? 255 : 0;
        }
        return 255;
    }

    std::mt19937 rng_;
    std::uint32_t width_, capacity_, planes_;
    std::vector<std::vector<Stretch>> layouts_;
    std::uint32_t leftMargin_ = 0, rightMargin_ = 0;
    int blockLeft_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Halftoning.

struct HalftoneCase {
    DWORD planes, mode;
    std::uint32_t width, capacity;
    DWORD firstLine;
    int lines;
    unsigned seed;
};

std::string HalftoneName(const testing::TestParamInfo<HalftoneCase>& info) {
    const HalftoneCase& c = info.param;
    std::ostringstream s;
    s << "planes" << c.planes << "_mode" << c.mode << "_width" << c.width;
    if (c.capacity != c.width)
        s << "_in" << c.capacity;
    if (c.firstLine != 0)
        s << "_from" << c.firstLine;
    return s.str();
}

std::vector<HalftoneCase> HalftoneCases() {
    std::vector<HalftoneCase> cases;
    const std::uint32_t widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 61, 64, 300};
    const DWORD configs[][2] = {{4, 2}, {4, 3}, {1, 2}, {1, 3}};
    unsigned seed = 1;
    for (const auto& cfg : configs)
        for (std::uint32_t w : widths)
            cases.push_back({cfg[0], cfg[1], w, w, 0, 240, seed++});
    // Lines shorter than the buffers, and pages whose first line is visited right to left.
    cases.push_back({4, 3, 300, 320, 1, 160, seed++});
    cases.push_back({4, 2, 257, 264, 7, 160, seed++});
    cases.push_back({1, 3, 61, 70, 3, 120, seed++});
    cases.push_back({4, 3, 509, 509, 0, 200, seed++});
    // Lines wide enough for planes to be handed to the helper thread.
    cases.push_back({4, 3, 1500, 1500, 0, 200, seed++});
    cases.push_back({4, 3, 1100, 1200, 5, 160, seed++});
    cases.push_back({4, 2, 1500, 1500, 0, 200, seed++});
    cases.push_back({4, 2, 1100, 1200, 3, 160, seed++});
    return cases;
}

class HalftoneAgainstModel : public testing::TestWithParam<HalftoneCase> {};

TEST_P(HalftoneAgainstModel, EveryLineMatchesThePlainAlgorithm) {
    const HalftoneCase c = GetParam();
    MCC4PARAM p = Record(c.planes, c.mode, c.capacity);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->capacity, c.capacity);
    const bool linked = c.mode == 3 && c.planes == 4;
    const std::size_t bytes = PlaneBytes(c.width);
    HalftoneModel model(c.planes, c.width, linked);
    InkPage page(c.seed, c.width, c.capacity, c.planes);
    std::vector<u8> ink(c.planes * std::size_t{c.capacity}), duty(4 * std::size_t{c.capacity});
    std::vector<u8> expected(c.planes * bytes);
    std::vector<u8> out(c.planes * bytes);
    long processed = 0;
    for (int i = 0; i < c.lines; ++i) {
        const DWORD n = c.firstLine + static_cast<DWORD>(i);
        const unsigned set = page.Next(i, ink.data(), duty.data());
        std::copy(ink.begin(), ink.end(), ctx->ink);
        std::copy(duty.begin(), duty.end(), ctx->duty);
        ctx->inkSet = set;
        p.lineCounter = n;
        std::fill(expected.begin(), expected.end(), u8{0xAA});
        std::fill(out.begin(), out.end(), u8{0xAA});
        model.Line(ink.data(), duty.data(), c.capacity, set, n, expected.data());
        ctx->halftone(*ctx, c.width, out.data());
        processed += set != 0;
        const std::string diff = FirstDifference(expected, out.data(), bytes, i, n);
        ASSERT_TRUE(diff.empty()) << diff << " (ink set 0x" << std::hex << set << ")";
    }
    // The page reached what it was made for.
    EXPECT_GE(processed, 40); // enough for errors to build up and travel
    EXPECT_GT(model.cov.dots, 0);
    EXPECT_GT(model.cov.blanks, 0);
    if (c.width >= 16) {
        EXPECT_GT(model.cov.quietWhiteBytes, 0);
    }
    if (linked) {
        for (unsigned shift : {2u, 3u, 4u})
            EXPECT_EQ(model.cov.shifts.count(shift), 1u) << shift;
        if (c.width >= 61) {
            EXPECT_GT(model.cov.both, 0);
            EXPECT_GT(model.cov.cyanOnly, 0);
            EXPECT_GT(model.cov.magentaOnly, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, HalftoneAgainstModel, testing::ValuesIn(HalftoneCases()),
                         HalftoneName);

// ---------------------------------------------------------------------------------------------
// Quantised matching.

enum class RgbContent { Text, Mixed };
enum class Visits { Alternate, Random };

struct QuantiseCase {
    std::uint32_t width, capacity;
    RgbContent content;
    Visits visits;
    int lines;
    unsigned seed;
};

std::string QuantiseName(const testing::TestParamInfo<QuantiseCase>& info) {
    const QuantiseCase& c = info.param;
    std::ostringstream s;
    s << (c.content == RgbContent::Text ? "text" : "mixed") << "_width" << c.width;
    if (c.capacity != c.width)
        s << "_in" << c.capacity;
    s << (c.visits == Visits::Alternate ? "_alternate" : "_random");
    return s.str();
}

// Lines of RGB: a text page (white paper, thin dark strokes with grey edges, colour patches)
// or stretches of node values, other values, noise and ramps.
class RgbPage {
  public:
    RgbPage(unsigned seed, std::uint32_t width, RgbContent content)
        : rng_(seed), width_(width), content_(content) {}

    void Next(int i, u8* r, u8* g, u8* b) {
        if (blockLeft_ == 0) {
            blockLeft_ = 6 + Pick(14);
            content_ == RgbContent::Text ? NewTextBlock() : NewMixedBlock();
        }
        const int y = blockHeight_ - blockLeft_;
        --blockLeft_;
        u8* ch[3] = {r, g, b};
        if (content_ == RgbContent::Mixed) {
            for (int k = 0; k < 3; ++k)
                for (const Run& s : runs_[k])
                    for (std::uint32_t x = s.begin; x < s.end; ++x)
                        ch[k][x] = MixedAt(s, x, i);
            return;
        }
        for (int k = 0; k < 3; ++k)
            std::fill(ch[k], ch[k] + width_, u8{255});
        for (const Patch& p : patches_) {
            if (y < p.top || y >= p.bottom)
                continue;
            for (std::uint32_t x = p.left; x < p.right; ++x)
                for (int k = 0; k < 3; ++k)
                    ch[k][x] = p.noisy ? static_cast<u8>(Pick(256)) : p.rgb[k];
        }
        for (const Glyph& gl : glyphs_) {
            if (y < gl.top || y >= gl.bottom)
                continue;
            const bool bar = y == gl.top || y == gl.bottom - 1 || y == (gl.top + gl.bottom) / 2;
            const std::uint32_t from = gl.left, to = bar ? gl.left + gl.width : gl.left + gl.stroke;
            for (std::uint32_t x = from; x < to && x < width_; ++x)
                Ink(ch, x, gl.rgb, 256);
            // Anti-aliased edges on either side of the stroke.
            if (from > 0)
                Ink(ch, from - 1, gl.rgb, 40 + Pick(200));
            if (to < width_)
                Ink(ch, to, gl.rgb, 40 + Pick(200));
        }
    }

  private:
    struct Patch {
        std::uint32_t left, right;
        int top, bottom;
        u8 rgb[3];
        bool noisy;
    };
    struct Glyph {
        std::uint32_t left, width, stroke;
        int top, bottom;
        u8 rgb[3];
    };
    enum class Kind { White, Black, Node, Other, Noise, NodeNoise, Ramp };
    struct Run {
        std::uint32_t begin, end;
        Kind kind;
        u8 value;
    };

    unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    // Lays colour c over pixel x with coverage a / 256.
    static void Ink(u8* ch[3], std::uint32_t x, const u8 c[3], unsigned a) {
        for (int k = 0; k < 3; ++k)
            ch[k][x] = static_cast<u8>((ch[k][x] * (256 - a) + c[k] * a) / 256);
    }

    void NewTextBlock() {
        blockHeight_ = blockLeft_;
        patches_.clear();
        glyphs_.clear();
        if (Pick(3) == 0 && width_ > 1) {
            static const u8 colours[][3] = {{255, 204, 0},   {0, 153, 255}, {200, 17, 90},
                                            {136, 136, 136}, {17, 34, 51},  {250, 128, 114}};
            Patch p{};
            p.left = Pick(width_);
            p.right = std::min(width_, p.left + 1 + Pick(60));
            p.top = static_cast<int>(Pick(static_cast<unsigned>(blockHeight_)));
            p.bottom = p.top + 1 + static_cast<int>(Pick(10));
            const auto& c = colours[Pick(6)];
            std::copy(c, c + 3, p.rgb);
            p.noisy = Pick(4) == 0;
            patches_.push_back(p);
        }
        // A line of text: glyphs with gaps, a few words apart.
        for (std::uint32_t x = Pick(12); x < width_;) {
            Glyph gl{};
            gl.left = x;
            gl.width = 3 + Pick(5);
            gl.stroke = 1 + Pick(2);
            gl.top = 1 + static_cast<int>(Pick(2));
            gl.bottom = std::max(gl.top + 2, blockHeight_ - 1 - static_cast<int>(Pick(3)));
            const bool blue = Pick(6) == 0;
            gl.rgb[0] = blue ? 20 : 0;
            gl.rgb[1] = blue ? 30 : 0;
            gl.rgb[2] = blue ? 110 : 0;
            glyphs_.push_back(gl);
            x += gl.width + 1 + Pick(3) + (Pick(5) == 0 ? 8 + Pick(40) : 0);
        }
        // Blank lines between lines of text now and then.
        if (Pick(3) == 0)
            glyphs_.clear();
    }

    void NewMixedBlock() {
        blockHeight_ = blockLeft_;
        for (auto& runs : runs_) {
            runs.clear();
            for (std::uint32_t x = 0; x < width_;) {
                Run s{};
                const unsigned k = Pick(7);
                s.kind = static_cast<Kind>(k);
                s.value = s.kind == Kind::Node ? static_cast<u8>(17 * Pick(16))
                                               : static_cast<u8>(Pick(256));
                const std::uint32_t len = s.kind == Kind::White ? 8 + Pick(60) : 1 + Pick(40);
                s.begin = x;
                s.end = std::min(width_, x + len);
                runs.push_back(s);
                x = s.end;
            }
        }
    }

    u8 MixedAt(const Run& s, std::uint32_t x, int i) {
        switch (s.kind) {
        case Kind::White:
            return 255;
        case Kind::Black:
            return 0;
        case Kind::Node:
        case Kind::Other:
            return s.value;
        case Kind::Noise:
            return static_cast<u8>(Pick(256));
        case Kind::NodeNoise:
            return static_cast<u8>(17 * Pick(16));
        case Kind::Ramp:
            return static_cast<u8>((5 * x + 11 * static_cast<unsigned>(i)) % 256);
        }
        return 255;
    }

    std::mt19937 rng_;
    std::uint32_t width_;
    RgbContent content_;
    int blockLeft_ = 0, blockHeight_ = 0;
    std::vector<Patch> patches_;
    std::vector<Glyph> glyphs_;
    std::vector<Run> runs_[3];
};

std::vector<QuantiseCase> QuantiseCases() {
    std::vector<QuantiseCase> cases;
    unsigned seed = 101;
    for (std::uint32_t w : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 61u, 64u, 300u})
        cases.push_back({w, w, RgbContent::Text, Visits::Alternate, 120, seed++});
    for (std::uint32_t w : {9u, 17u, 64u, 300u})
        cases.push_back({w, w, RgbContent::Mixed, Visits::Alternate, 120, seed++});
    cases.push_back({300, 320, RgbContent::Text, Visits::Random, 160, seed++});
    cases.push_back({61, 61, RgbContent::Mixed, Visits::Random, 160, seed++});
    cases.push_back({509, 512, RgbContent::Mixed, Visits::Random, 160, seed++});
    return cases;
}

class QuantiseAgainstModel : public testing::TestWithParam<QuantiseCase> {};

TEST_P(QuantiseAgainstModel, EveryLineMatchesThePlainAlgorithm) {
    const QuantiseCase c = GetParam();
    MCC4PARAM p = Record(4, 3, c.capacity);
    Context ctx = Make(p);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->capacity, c.capacity);
    const std::size_t cap = c.capacity;
    QuantiseModel model[3] = {QuantiseModel(c.width), QuantiseModel(c.width),
                              QuantiseModel(c.width)};
    RgbPage page(c.seed, c.width, c.content);
    std::mt19937 order(c.seed * 7 + 1);
    std::vector<u8> expected(3 * std::size_t{c.width}), got(3 * std::size_t{c.width});
    std::vector<u8> beyond;
    long quiet = 0;
    std::set<int> levels;
    bool bothWays[2] = {false, false};
    for (int i = 0; i < c.lines; ++i) {
        u8* rgb = ctx->rgb;
        page.Next(i, rgb, rgb + cap, rgb + 2 * cap);
        // Past the line's end: left as it is.
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t x = c.width; x < cap; ++x)
                rgb[k * cap + x] = static_cast<u8>(order() % 256);
        beyond.clear();
        for (std::size_t k = 0; k < 3; ++k)
            beyond.insert(beyond.end(), rgb + k * cap + c.width, rgb + (k + 1) * cap);
        for (std::size_t k = 0; k < 3; ++k)
            std::copy(rgb + k * cap, rgb + k * cap + c.width, expected.begin() + k * c.width);
        const bool leftToRight = c.visits == Visits::Alternate ? (i & 1) != 0 : order() % 2 == 0;
        bothWays[leftToRight] = true;
        for (std::size_t k = 0; k < 3; ++k)
            model[k].Line(expected.data() + k * c.width, c.width, leftToRight, quiet);
        vkr57cc::QuantisePlanes(*ctx, c.width, leftToRight);
        for (std::size_t k = 0; k < 3; ++k)
            std::copy(rgb + k * cap, rgb + k * cap + c.width, got.begin() + k * c.width);
        const std::string diff =
            FirstDifference(expected, got.data(), c.width, i, static_cast<DWORD>(i));
        ASSERT_TRUE(diff.empty()) << diff << (leftToRight ? " (left to right)" : " (right to left)")
                                  << " [byte = pixel, plane = channel]";
        for (std::size_t k = 0; k < 3; ++k)
            ASSERT_TRUE(
                std::equal(rgb + k * cap + c.width, rgb + (k + 1) * cap,
                           beyond.begin() + static_cast<std::ptrdiff_t>(k * (cap - c.width))))
                << "line " << i << ": channel " << k << " changed past the line's end";
        levels.insert(expected.begin(), expected.end());
    }
    EXPECT_TRUE(bothWays[0] && bothWays[1]);
    if (c.width >= 16) {
        EXPECT_GT(quiet, 0);
    }
    if (c.width >= 61) {
        EXPECT_GE(levels.size(), 8u);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, QuantiseAgainstModel, testing::ValuesIn(QuantiseCases()),
                         QuantiseName);

// Flat blocks of node values keep their value while the error a pixel brings stays within half a
// node step (34816) either way; white cannot go up and black cannot go down. The error is put in
// the row above pixel 3 of a flat line (the rows hold, slot by slot from pixel -2, red, green,
// blue and an idle lane) and both lines after it are compared with the model.
TEST(QuantiseAgainstModel, NodesKeepTheirValueUpToHalfAStepOfError) {
    const std::uint32_t w = 16;
    const u8 values[3] = {0, 119, 255}; // black, a middle node, white: one per channel
    int moved = 0;
    for (i32 error : {-34817, -34816, -34815, 34815, 34816, 34817}) {
        MCC4PARAM p = Record(4, 3, w);
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        const std::size_t cap = ctx->capacity;
        QuantiseModel model[3] = {QuantiseModel(w), QuantiseModel(w), QuantiseModel(w)};
        for (int ch = 0; ch < 3; ++ch) {
            model[ch].row[3] = error;
            ctx->matchRows[4 * (3 + 2) + ch] = error;
        }
        long quiet = 0;
        for (int line = 0; line < 2; ++line) {
            std::vector<u8> expected(3 * w);
            for (int ch = 0; ch < 3; ++ch) {
                std::fill(ctx->rgb + ch * cap, ctx->rgb + ch * cap + w, values[ch]);
                std::fill(expected.begin() + ch * w, expected.begin() + (ch + 1) * w, values[ch]);
                model[ch].Line(expected.data() + ch * w, w, true, quiet);
            }
            vkr57cc::QuantisePlanes(*ctx, w, true);
            for (int ch = 0; ch < 3; ++ch)
                for (std::uint32_t x = 0; x < w; ++x) {
                    ASSERT_EQ(ctx->rgb[ch * cap + x], expected[ch * w + x])
                        << "error " << error << ", line " << line << ", channel " << ch << ", pixel " << x;
                    moved += expected[ch * w + x] != values[ch];
                }
        }
    }
    EXPECT_GT(moved, 0); // the errors past the limits do move pixels off their nodes
}

} // namespace
