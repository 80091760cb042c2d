// Blue-noise threshold matrices by the void-and-cluster method on a 16 x 16 torus.
//
// Each ink gets its own matrix from its own random start, so the dots of different inks are not
// aligned. Every rank 0..255 appears once: a level f prints the cells whose rank is below f.
#include "tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace colourgen {
namespace {

constexpr int kN = 16;
constexpr int kCells = kN * kN;

class VoidAndCluster {
public:
    explicit VoidAndCluster(double sigma) {
        for (int dy = 0; dy < kN; ++dy)
            for (int dx = 0; dx < kN; ++dx) {
                int x = std::min(dx, kN - dx), y = std::min(dy, kN - dy);
                kernel_[dy * kN + dx] = std::exp(-(x * x + y * y) / (2.0 * sigma * sigma));
            }
    }

    std::array<std::uint8_t, kCells> Build(std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::array<bool, kCells> proto{};
        int ones = 0;
        while (ones < kCells / 10) {
            int c = static_cast<int>(rng() % kCells);
            if (!proto[c]) proto[c] = true, ++ones;
        }
        // Spread the start: move the tightest cluster into the largest void until stable.
        for (int guard = 0; guard < 10000; ++guard) {
            int cluster = Extreme(proto, true, true);
            proto[cluster] = false;
            int hole = Extreme(proto, false, false);
            proto[hole] = true;
            if (hole == cluster) break;
        }
        std::array<std::uint8_t, kCells> rank{};
        auto p = proto;
        for (int r = ones - 1; r >= 0; --r) {
            int c = Extreme(p, true, true);
            p[c] = false;
            rank[c] = static_cast<std::uint8_t>(r);
        }
        p = proto;
        for (int r = ones; r < kCells / 2; ++r) {
            int c = Extreme(p, false, false);
            p[c] = true;
            rank[c] = static_cast<std::uint8_t>(r);
        }
        // Past half the minority are the empty cells: fill the tightest cluster of them first.
        for (int r = kCells / 2; r < kCells; ++r) {
            std::array<bool, kCells> inverse;
            for (int i = 0; i < kCells; ++i) inverse[i] = !p[i];
            int c = Extreme(inverse, true, true);
            p[c] = true;
            rank[c] = static_cast<std::uint8_t>(r);
        }
        return rank;
    }

private:
    double Energy(const std::array<bool, kCells>& p, int cell) const {
        int cx = cell % kN, cy = cell / kN;
        double e = 0;
        for (int i = 0; i < kCells; ++i)
            if (p[i]) {
                int dx = (i % kN - cx + kN) % kN, dy = (i / kN - cy + kN) % kN;
                e += kernel_[dy * kN + dx];
            }
        return e;
    }

    // The set cell of highest energy (cluster) or the clear cell of lowest energy (void).
    int Extreme(const std::array<bool, kCells>& p, bool set, bool highest) const {
        int best = -1;
        double bestE = 0;
        for (int i = 0; i < kCells; ++i) {
            if (p[i] != set) continue;
            double e = Energy(p, i);
            if (best < 0 || (highest ? e > bestE : e < bestE)) best = i, bestE = e;
        }
        return best;
    }

    std::array<double, kCells> kernel_{};
};

// Correlation of two matrices' ranks.
double Correlation(const std::uint8_t* a, const std::uint8_t* b) {
    double mean = (kCells - 1) / 2.0, sab = 0, saa = 0;
    for (int i = 0; i < kCells; ++i) {
        sab += (a[i] - mean) * (b[i] - mean);
        saa += (a[i] - mean) * (a[i] - mean);
    }
    return sab / saa;
}

// How evenly the dots of the sparse levels (and the holes of the dense ones) are spread: the
// smallest distance between two of them, against the spacing the level allows, at its worst.
double Spacing(const std::array<std::uint8_t, kCells>& rank) {
    double worst = 10.0;
    for (int level : {8, 16, 24, 32, 48, 64}) {
        for (bool holes : {false, true}) {
            int pts[kCells], n = 0;
            for (int i = 0; i < kCells; ++i)
                if (holes ? rank[i] >= kCells - level : rank[i] < level) pts[n++] = i;
            double best = 1e9;
            for (int a = 0; a < n; ++a)
                for (int b = a + 1; b < n; ++b) {
                    int dx = std::abs(pts[a] % kN - pts[b] % kN), dy = std::abs(pts[a] / kN - pts[b] / kN);
                    dx = std::min(dx, kN - dx), dy = std::min(dy, kN - dy);
                    best = std::min(best, std::sqrt(double(dx * dx + dy * dy)));
                }
            worst = std::min(worst, best / std::sqrt(double(kCells) / level));
        }
    }
    return worst;
}

} // namespace

Bytes BuildDither(std::uint32_t seed, double sigma, std::string* report) {
    VoidAndCluster vc(sigma);
    Bytes out(4 * kCells);
    // Each ink takes, of several random starts, the matrix whose sparse and dense levels are
    // spread most evenly among those that hardly correlate with the inks before it.
    for (int ink = 0; ink < 4; ++ink) {
        double bestSpacing = -1.0;
        for (std::uint32_t trial = 0; trial < 24; ++trial) {
            auto m = vc.Build(seed * 7919u + static_cast<std::uint32_t>(ink) * 104729u + trial);
            double corr = 0;
            for (int other = 0; other < ink; ++other)
                corr = std::max(corr, std::fabs(Correlation(m.data(), &out[other * kCells])));
            double spacing = Spacing(m);
            if (corr < 0.1 && spacing > bestSpacing) {
                bestSpacing = spacing;
                std::copy(m.begin(), m.end(), out.begin() + ink * kCells);
            }
        }
        if (bestSpacing < 0) throw std::runtime_error("dither: no matrix independent enough");
    }
    if (report != nullptr) {
        double worst = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                worst = std::max(worst, std::fabs(Correlation(&out[a * kCells], &out[b * kCells])));
        char line[128];
        std::snprintf(line, sizeof line, "dither: largest rank correlation between inks %.3f\n",
                      worst);
        *report += line;
    }
    return out;
}

} // namespace colourgen
