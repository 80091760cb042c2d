// The tone, grey and colour tables fitted to the printer model.
#include "tables.h"

#include "media.h"
#include "pixel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace colourgen {
namespace {

using vkr57cc::u8;

// Every argument is passed as a double, so each conversion in fmt must be a floating one. The
// colour-table report therefore prints its count with %.0f. Text beyond 255 characters is cut off.
std::string Format(const char* fmt, double a, double b = 0, double c = 0, double d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// Duty limits of a media class by ink: cyan, magenta, yellow, black.
struct Duty {
    double single[4];
    double multi[4];
};

// A class that FindMediaClass does not know falls back to the kOther tables. The library tables
// hold black at index 0 and cyan, magenta, yellow at 1 to 3. They are reordered here to the cyan,
// magenta, yellow, black order that Printer uses.
Duty DutyOf(std::uint32_t mediaClass) {
    const vkr57cc::MediaClassInfo* m = vkr57cc::FindMediaClass(mediaClass);
    const u8* s = m != nullptr ? m->single : vkr57cc::kOtherSingle;
    const u8* x = m != nullptr ? m->multi : vkr57cc::kOtherMulti;
    return {{double(s[1]), double(s[2]), double(s[3]), double(s[0])},
            {double(x[1]), double(x[2]), double(x[3]), double(x[0])}};
}

// Prints ink amounts (after the tone curves) with the duty the separation gives them.
Lab PrintInks(const Printer& p, const Duty& duty, const double ink[4]) {
    // Counts the inks with an amount of at least 0.5. Two or more print with the multi-ink duty;
    // otherwise the single-ink duty applies. For example, {0, 0, 0, 255} is black alone and gets
    // single duty.
    int used = 0;
    for (int i = 0; i < 4; ++i) used += ink[i] >= 0.5;
    return p.Print(ink, used >= 2 ? duty.multi : duty.single);
}

// Linear interpolation in a 256-entry curve. The index is capped at 254 so that i + 1 stays inside
// the curve, and x = 255 gives i = 254, f = 1, which is curve[255]. For example, x = 10.25 gives
// 0.75·curve[10] + 0.25·curve[11].
double Interp(const u8* curve, double x) {
    x = std::clamp(x, 0.0, 255.0);
    int i = std::min(254, static_cast<int>(x));
    double f = x - i;
    return curve[i] * (1.0 - f) + curve[i + 1] * f;
}

// Standard sRGB decoding of 0..255 values: a linear segment at or below 0.04045, and the 2.4 power
// curve above it.
Rgb SrgbToLinear(double r, double g, double b) {
    auto lin = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return {lin(r), lin(g), lin(b)};
}

// The printed colour of a device colour through the separation of the library.
class Device {
public:
    // Keeps raw pointers into ucabg and trc and a reference to the printer. All three must outlive
    // the Device, and neither byte table may be resized while it is in use.
    Device(const Printer& p, const Bytes& ucabg, const Bytes& trc)
        : p_(p), duty_(DutyOf(p.media().mediaClass)) {
        setup_.ucabg = ucabg.data();
        setup_.trc = trc.data();
    }
    Lab Print(int r, int g, int b) const {
        // Device white is returned as unprinted stock without separating, matching what Print
        // gives for no ink. Device black prints full black alone with single duty and no colour
        // ink. Every other colour goes through the library separation.
        if (r == 255 && g == 255 && b == 255) return {100.0, 0.0, 0.0};
        double ink[4];
        if (r == 0 && g == 0 && b == 0) {
            ink[0] = ink[1] = ink[2] = 0;
            ink[3] = 255;
            return p_.Print(ink, duty_.single);
        }
        u8 out[4];
        vkr57cc::SeparateCmykPixel(setup_, r, g, b, out);
        for (int i = 0; i < 4; ++i) ink[i] = out[i];
        return PrintInks(p_, duty_, ink);
    }

private:
    const Printer& p_;
    Duty duty_;
    vkr57cc::SeparationSetup setup_;
};

// Largest chroma by hue and lightness: the boundary of a gamut in each hue plane.
class GamutBoundary {
public:
    static constexpr int kHues = 180; // 2 degrees each
    static constexpr int kLs = 101;   // 1 unit each

    // Bins the colour by hue into 2-degree buckets and by rounded L*, keeping the largest chroma
    // per bin and the overall L* range. For example, hue 359.9 falls in bucket 179, and L* 50.4
    // falls in row 50.
    void Add(const Lab& c) {
        int h = static_cast<int>(Hue(c) / 2.0) % kHues;
        int l = std::clamp(static_cast<int>(std::lround(c.L)), 0, kLs - 1);
        double ch = Chroma(c);
        max_[h][l] = std::max(max_[h][l], ch);
        minL_ = std::min(minL_, c.L);
        maxL_ = std::max(maxL_, c.L);
    }

    // Fills lightness rows that no sample reached and smooths across neighbouring hues.
    void Finish() {
        // Within each hue row, bins between two nonzero bins are filled by linear interpolation,
        // limited to ceil(minL_)..floor(maxL_). Bins before the first or after the last nonzero
        // bin stay zero. For example, row[40] = 30 and row[43] = 36 give row[41] = 32 and row[42]
        // = 34.
        for (auto& row : max_) {
            int lo = static_cast<int>(std::ceil(minL_)), hi = static_cast<int>(std::floor(maxL_));
            int last = -1;
            for (int l = lo; l <= hi && l < kLs; ++l) {
                if (row[l] <= 0.0) continue;
                if (last >= 0)
                    for (int m = last + 1; m < l; ++m)
                        row[m] = row[last] + (row[l] - row[last]) * (m - last) / double(l - last);
                last = l;
            }
        }
        // Each bin then takes the larger of itself and 0.98 times either neighbouring hue,
        // wrapping between buckets 0 and 179. The values are read from the copy, so a raise does
        // not spread further than one bucket.
        auto copy = max_;
        for (int h = 0; h < kHues; ++h)
            for (int l = 0; l < kLs; ++l)
                max_[h][l] = std::max({copy[h][l], copy[(h + 1) % kHues][l] * 0.98,
                                       copy[(h + kHues - 1) % kHues][l] * 0.98});
    }

    // Returns 0 outside the sampled L* range. Bucket h is centred at 2h + 1 degrees, so hue/2 -
    // 0.5 is the bucket coordinate; for example, hue 4 gives 1.5, halfway between buckets 1 and 2.
    // The hue index wraps in both directions, so hue 0.5 gives h0 = -1, which is bucket 179. l0 is
    // capped at 99 so l0 + 1 stays within 100.
    double MaxChroma(double L, double hue) const {
        if (L < minL_ || L > maxL_) return 0.0;
        double hp = hue / 2.0 - 0.5;
        int h0 = static_cast<int>(std::floor(hp));
        double fh = hp - h0;
        double lp = std::clamp(L, 0.0, 100.0);
        int l0 = std::min(kLs - 2, static_cast<int>(lp));
        double fl = lp - l0;
        auto at = [&](int h, int l) { return max_[(h % kHues + kHues) % kHues][l]; };
        double a = at(h0, l0) * (1 - fl) + at(h0, l0 + 1) * fl;
        double b = at(h0 + 1, l0) * (1 - fl) + at(h0 + 1, l0 + 1) * fl;
        return a * (1 - fh) + b * fh;
    }

    // Lightness of the largest chroma at a hue.
    double CuspL(double hue) const {
        int h = static_cast<int>(hue / 2.0) % kHues;
        int best = 50;
        for (int l = 0; l < kLs; ++l)
            if (max_[h][l] > max_[h][best]) best = l;
        return best;
    }

    // Distance from (focusL, 0) along the unit direction (dl, dc) to the boundary.
    double Distance(double focusL, double dl, double dc, double hue) const {
        // Marches in 0.1 steps, up to 250, until L* leaves the sampled range or the chroma passes
        // the boundary. The result is the first step found outside. A focus that is itself outside
        // the L* range gives 0.
        double s = 0.0;
        for (; s < 250.0; s += 0.1) {
            double L = focusL + s * dl, C = s * dc;
            if (L < minL_ || L > maxL_ || C > MaxChroma(L, hue)) break;
        }
        return s;
    }

    double minL() const { return minL_; }

private:
    // Chroma indexed by hue bucket and L* row, where zero means no sample. The L* sentinels make
    // the first Add set both limits.
    std::array<std::array<double, kLs>, kHues> max_{};
    double minL_ = 1e9, maxL_ = -1e9;
};

// Solves cyan, magenta, yellow (before the tone curves) that print a neutral of lightness
// targetL under the black amount kOut; returns the remaining colour error.
double SolveNeutral(const Printer& p, const Duty& duty, const u8* trc, double kOut, double targetL,
                    double x[3]) {
    // The three unknowns are amounts before the tone curves. Each one goes through its own curve
    // (cyan at 0, magenta at 256, yellow at 512), and the black amount goes through the curve at
    // 768. The residual is (L* error, a*, b*), so zero means a neutral at targetL.
    auto eval = [&](const double v[3]) {
        double ink[4] = {Interp(trc, v[0]), Interp(trc + 256, v[1]), Interp(trc + 512, v[2]),
                         Interp(trc + 768, kOut)};
        Lab c = PrintInks(p, duty, ink);
        return std::array<double, 3>{c.L - targetL, c.a, c.b};
    };
    auto norm = [](const std::array<double, 3>& r) { return std::hypot(r[0], r[1], r[2]); };
    auto r = eval(x);
    // Newton iteration that stops after 60 rounds or once the residual norm is 0.01 or less. The
    // Jacobian is built from central differences of ±0.5. At 0 or 255 the clamp makes the
    // difference one-sided, and the division uses the actual span.
    for (int iter = 0; iter < 60 && norm(r) > 0.01; ++iter) {
        double J[3][3];
        for (int j = 0; j < 3; ++j) {
            double hi[3] = {x[0], x[1], x[2]}, lo[3] = {x[0], x[1], x[2]};
            hi[j] = std::min(255.0, x[j] + 0.5);
            lo[j] = std::max(0.0, x[j] - 0.5);
            auto rh = eval(hi), rl = eval(lo);
            for (int i = 0; i < 3; ++i) J[i][j] = (rh[i] - rl[i]) / (hi[j] - lo[j]);
        }
        // When the determinant is near zero, the Jacobian cannot be inverted and the solve stops
        // with the current x.
        double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                     J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                     J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
        if (std::fabs(det) < 1e-12) break;
        double d[3];
        // Cramer's rule for J·d = -r: column j of J is replaced by -r, and that determinant is
        // divided by det.
        for (int j = 0; j < 3; ++j) {
            double M[3][3];
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) M[i][k] = k == j ? -r[i] : J[i][k];
            d[j] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                    M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                    M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                   det;
        }
        // Limits the step so its largest component is at most 24 amount units. For example, d =
        // (60, 10, -5) is scaled by 0.4 to (24, 4, -2).
        double big = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
        double scale = big > 24.0 ? 24.0 / big : 1.0;
        // Halve the step until it helps.
        for (int tries = 0; tries < 8; ++tries, scale *= 0.5) {
            double t[3];
            for (int j = 0; j < 3; ++j) t[j] = std::clamp(x[j] + scale * d[j], 0.0, 255.0);
            auto rt = eval(t);
            // Accepts the first trial that lowers the residual. If none of the 8 trials helps, x
            // stays unchanged.
            if (norm(rt) < norm(r)) {
                std::copy(t, t + 3, x);
                r = rt;
                break;
            }
        }
    }
    return norm(r);
}

// SolveNeutral from the given start and from greys of a few amounts of colour ink; keeps the
// best solution in x.
double SolveNeutralRobust(const Printer& p, const Duty& duty, const u8* trc, double kOut,
                          double targetL, double x[3], double hint) {
    // The given start is tried first. If its error is above 0.05, greys are tried next, built from
    // hint, 0.5·hint and 1.5·hint, with cyan at 0.9 and magenta and yellow at 0.8 of the amount.
    // For example, hint 80 starts from (72, 64, 64), then (36, 32, 32), then (108, 96, 96). The
    // search stops once one reaches 0.05.
    double best[3] = {x[0], x[1], x[2]};
    double err = SolveNeutral(p, duty, trc, kOut, targetL, best);
    for (double amount : {hint, 0.5 * hint, 1.5 * hint}) {
        if (err <= 0.05) break;
        double t[3] = {std::min(255.0, 0.9 * amount), std::min(255.0, 0.8 * amount),
                       std::min(255.0, 0.8 * amount)};
        double e = SolveNeutral(p, duty, trc, kOut, targetL, t);
        if (e < err) std::copy(t, t + 3, best), err = e;
    }
    std::copy(best, best + 3, x);
    return err;
}

} // namespace

// For example, exponent 0.8 maps input 128 to round(255 × (128/255)^0.8) = 147. Inputs 0 and 255
// map to themselves for any positive exponent.
Bytes BuildGamma(double exponent) {
    Bytes g(256);
    for (int i = 0; i < 256; ++i)
        g[i] = static_cast<u8>(std::lround(255.0 * std::pow(i / 255.0, exponent)));
    return g;
}

// Makes 1536 bytes: four 256-byte curves at 256·ink, followed by zero bytes. Without a printer
// each curve is the identity.
Bytes BuildTrc(const Printer* printer) {
    Bytes trc(1536, 0);
    for (int ink = 0; ink < 4; ++ink) {
        u8* curve = trc.data() + 256 * ink;
        if (printer == nullptr) {
            for (int i = 0; i < 256; ++i) curve[i] = static_cast<u8>(i);
            continue;
        }
        Duty duty = DutyOf(printer->media().mediaClass);
        // Tone of each raw amount: its colour difference from the bare stock.
        std::vector<double> tone(256);
        // Prints each raw amount of this ink alone. Its tone is the distance from L* 100, a* 0, b*
        // 0, which is what Print gives for bare stock, so tone[0] measures no ink.
        for (int u = 0; u < 256; ++u) {
            double amounts[4] = {0, 0, 0, 0};
            amounts[ink] = u;
            tone[u] = DeltaE(printer->Print(amounts, duty.single), Lab{100.0, 0.0, 0.0});
        }
        curve[0] = 0;
        int u = 0;
        // Inverts the tone: output v gets the raw amount whose tone is v/255 of the full tone. For
        // example, with tone[255] = 60, v = 51 targets 12. If tone[20] = 11.5 and tone[21] = 12.5,
        // then u = 20, frac = 0.5, and lround gives 21. u only moves forward because the targets
        // rise with v.
        for (int v = 1; v < 256; ++v) {
            double target = tone[255] * v / 255.0;
            while (u < 255 && tone[u + 1] < target) ++u;
            // At u = 255 there is no next entry, and a flat stretch gives frac 0. The clamp to
            // curve[v - 1] keeps each curve non-decreasing.
            double step = u < 255 ? tone[u + 1] - tone[u] : 1.0;
            double frac = step > 0 ? (target - tone[u]) / step : 0.0;
            curve[v] = static_cast<u8>(std::clamp<long>(std::lround(u + frac), curve[v - 1], 255));
        }
        curve[255] = 255;
    }
    return trc;
}

// Makes 1024 bytes: cyan, magenta and yellow additions at 0, 256 and 512, and black output at 768,
// each indexed by grey amount. Without a printer the black output is the identity and all
// additions stay zero.
Bytes BuildUcabg(const Printer* printer, const Bytes& trc, std::string* report) {
    Bytes t(1024, 0);
    u8* uc = t.data();
    u8* uk = t.data() + 768;
    if (printer == nullptr) {
        for (int k = 0; k < 256; ++k) uk[k] = static_cast<u8>(k);
        return t;
    }
    const MediaModel& m = printer->media();
    const Duty duty = DutyOf(m.mediaClass);
    // Black generation: no black below blackStart, then a curve up to full black.
    double black[256];
    for (int k = 0; k < 256; ++k) {
        double x = k / 255.0;
        // For example, with blackStart 0.25 and blackShape 1, k = 153 gives x = 0.6 and u =
        // 0.35/0.75 ≈ 0.467, so black is 119. Every k at or below 0.25·255 gets no black.
        double u = x <= m.blackStart ? 0.0 : (x - m.blackStart) / (1.0 - m.blackStart);
        black[k] = 255.0 * std::pow(u, m.blackShape);
        uk[k] = static_cast<u8>(std::lround(black[k]));
    }
    // Darkest neutral under full black within the rich black limit.
    // Start at the lightness of black alone and go darker while a neutral can be made.
    double x[3] = {0, 0, 0};
    double blackOnly[4] = {0, 0, 0, Interp(trc.data() + 768, uk[255])};
    // The search starts at the lightness of full black alone, rounded up.
    double darkL = std::ceil(PrintInks(*printer, duty, blackOnly).L);
    bool found = false;
    // Steps darker by 0.25 L*. Each trial starts from the last solution that fitted, with hint 80.
    // A step fits when the neutral error is at most 0.3 and the cyan, magenta and yellow after the
    // curves sum to no more than richBlackLimit. If nothing fits, darkL stays at the black-alone
    // lightness.
    for (double L = darkL; L > 0.0; L -= 0.25) {
        double trial[3] = {x[0], x[1], x[2]};
        double err = SolveNeutralRobust(*printer, duty, trc.data(), uk[255], L, trial, 80.0);
        double sum = Interp(trc.data(), trial[0]) + Interp(trc.data() + 256, trial[1]) +
                     Interp(trc.data() + 512, trial[2]);
        bool fits = err <= 0.3 && sum <= m.richBlackLimit;
        if (!fits && found) break; // the first failure after a success ends the search
        if (!fits) continue;       // black alone may be off neutral: go on until one fits
        found = true;
        std::copy(trial, trial + 3, x);
        darkL = L;
    }
    // The grey axis: lightness falls evenly from the stock to that black.
    double cmy[256][3] = {};
    double worst = 0.0;
    double y[3] = {0, 0, 0};
    // For each k, target L* falls linearly from 100 at k = 0 to darkL at k = 255. For example,
    // darkL 20 and k = 51 give L* 84. Each solve starts from the previous k's solution in y, with
    // hint k. Row k = 0 stays zero, which means stock with no ink.
    for (int k = 1; k < 256; ++k) {
        double L = 100.0 - (100.0 - darkL) * k / 255.0;
        double err = SolveNeutralRobust(*printer, duty, trc.data(), uk[k], L, y, k);
        worst = std::max(worst, err);
        std::copy(y, y + 3, cmy[k]);
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int k = 0; k < 256; ++k) {
            // A light 5-tap smoothing takes out the solver's ripple.
            double s = 0, n = 0;
            // Averages k-2..k+2 but only indices of 1 or more, so the k = 0 row never enters. At
            // the edges fewer taps are used; for example, k = 1 averages rows 1 to 3.
            for (int d = -2; d <= 2; ++d)
                if (k + d >= 1 && k + d < 256) s += cmy[k + d][ch], n += 1;
            uc[256 * ch + k] = k == 0 ? 0 : static_cast<u8>(std::lround(std::clamp(s / n, 0.0, 255.0)));
        }
    if (report != nullptr)
        *report += Format("  grey axis: black L* %.1f, largest neutral error %.2f\n", darkL, worst);
    return t;
}

// The device is sampled every 5 steps, giving 52 values per axis. Samples at multiples of 15 (18
// per axis) are also kept as seeds for the per-node search.
Bytes BuildLut(const Printer& printer, const Bytes& ucabg, const Bytes& trc, double knee,
               std::string* report) {
    const Device device(printer, ucabg, trc);
    // Both gamuts, sampled on a grid of device colours and of sRGB colours.
    GamutBoundary printerGamut, sourceGamut;
    struct Sample {
        Lab lab;
        u8 r, g, b;
    };
    std::vector<Sample> coarse;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                Lab c = device.Print(r, g, b);
                printerGamut.Add(c);
                if (r % 15 == 0 && g % 15 == 0 && b % 15 == 0)
                    coarse.push_back({c, u8(r), u8(g), u8(b)});
            }
    printerGamut.Finish();
    // sRGB black goes to the darkest grey of the device grey axis, where grey nodes must land.
    double blackL = 100.0;
    // blackL is the darkest L* anywhere on the device grey axis. compressL maps sRGB L* 0..100
    // linearly onto blackL..100; for example, with blackL 20, L* 50 becomes 60.
    for (int v = 0; v < 256; ++v) blackL = std::min(blackL, device.Print(v, v, v).L);
    auto compressL = [&](double L) { return blackL + L * (100.0 - blackL) / 100.0; };
    auto srgbLab = [&](int r, int g, int b) {
        // White (1, 1, 1) is the sRGB white. It maps to L* 100, which compressL leaves at 100.
        Lab c = LabOf(SrgbToLinear(r, g, b), Rgb{1.0, 1.0, 1.0});
        c.L = compressL(c.L);
        return c;
    };
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) sourceGamut.Add(srgbLab(r, g, b));
    sourceGamut.Finish();

    // Colours below 0.5 chroma go straight to the neutral axis. Otherwise the colour moves along
    // the line from a focus on the L* axis at the printer's cusp lightness, clamped to 35..75.
    // Distances up to knee·dp are kept. Beyond that, [k, ds] is squeezed onto [k, dp]. For
    // example, knee 0.85, dp 40, ds 60 and t 50 give nt = 34 + 16·6/26 ≈ 37.7. If ds ≤ dp, the
    // colour is only clipped at dp. Hue is kept by scaling a* and b* alike.
    auto mapToPrinter = [&](Lab c) {
        double C = Chroma(c);
        if (C < 0.5) return Lab{c.L, 0.0, 0.0};
        double h = Hue(c);
        double focus = std::clamp(printerGamut.CuspL(h), 35.0, 75.0);
        double dl = c.L - focus, dc = C;
        double t = std::hypot(dl, dc);
        dl /= t, dc /= t;
        double dp = printerGamut.Distance(focus, dl, dc, h);
        double ds = std::max(t, sourceGamut.Distance(focus, dl, dc, h));
        double k = knee * dp;
        double nt = t;
        if (t > k) nt = ds > dp ? k + (t - k) * (dp - k) / (ds - k) : std::min(t, dp);
        double L = focus + nt * dl, nc = nt * dc;
        return Lab{L, nc * c.a / C, nc * c.b / C};
    };

    Bytes lut(vkr57cc::kLutBytes);
    double sumIn = 0, maxIn = 0;
    int countIn = 0;
    for (int bi = 0; bi < 16; ++bi)
        for (int gi = 0; gi < 16; ++gi)
            for (int ri = 0; ri < 16; ++ri) {
                // Nodes are 3 bytes each, with red varying fastest. Grid value 17·index puts index
                // 15 at 255.
                u8* node = lut.data() + 768 * bi + 48 * gi + 3 * ri;
                Lab src = srgbLab(17 * ri, 17 * gi, 17 * bi);
                Lab target = mapToPrinter(src);
                int best[3];
                double bestErr;
                if (ri == gi && gi == bi) {
                    // Greys stay on the device grey axis, which the grey tables keep neutral.
                    bestErr = std::numeric_limits<double>::max();
                    // Every step of the device grey axis is searched, so a grey node always lands
                    // on a device grey.
                    for (int v = 0; v < 256; ++v) {
                        double e = DeltaE(device.Print(v, v, v), target);
                        if (e < bestErr) bestErr = e, best[0] = best[1] = best[2] = v;
                    }
                } else {
                    // The search starts from the nearest coarse sample. It then moves to a better
                    // neighbour among the 26 around the current point, at steps 8, 4, 2 and 1,
                    // repeating each step until nothing improves by more than 1e-9. For d, red =
                    // d%3 - 1, green = d/3%3 - 1 and blue = d/9 - 1, so d = 13 is the centre.
                    const Sample* start = &coarse[0];
                    bestErr = std::numeric_limits<double>::max();
                    for (const Sample& s : coarse) {
                        double e = DeltaE(s.lab, target);
                        if (e < bestErr) bestErr = e, start = &s;
                    }
                    best[0] = start->r, best[1] = start->g, best[2] = start->b;
                    for (int step = 8; step >= 1; step /= 2) {
                        bool moved = true;
                        while (moved) {
                            moved = false;
                            int base[3] = {best[0], best[1], best[2]};
                            for (int d = 0; d < 27; ++d) {
                                if (d == 13) continue;
                                int c[3] = {base[0] + (d % 3 - 1) * step,
                                            base[1] + (d / 3 % 3 - 1) * step,
                                            base[2] + (d / 9 - 1) * step};
                                if (std::min({c[0], c[1], c[2]}) < 0 ||
                                    std::max({c[0], c[1], c[2]}) > 255)
                                    continue;
                                double e = DeltaE(device.Print(c[0], c[1], c[2]), target);
                                if (e < bestErr - 1e-9) {
                                    bestErr = e;
                                    std::copy(c, c + 3, best);
                                    moved = true;
                                }
                            }
                        }
                    }
                }
                // The white node is set to device white, which Device::Print leaves as bare stock.
                if (ri == 15 && gi == 15 && bi == 15) best[0] = best[1] = best[2] = 255;
                for (int k = 0; k < 3; ++k) node[k] = static_cast<u8>(best[k]);
                // Only nodes that gamut mapping moved by less than 0.5 are counted as inside the
                // gamut for the report.
                if (DeltaE(src, target) < 0.5) {
                    sumIn += bestErr;
                    maxIn = std::max(maxIn, bestErr);
                    ++countIn;
                }
            }
    if (report != nullptr)
        *report += Format("  colour table: printer black L* %.1f; %.0f nodes inside the gamut, "
                          "mean error %.2f, largest %.2f\n",
                          blackL, countIn, countIn ? sumIn / countIn : 0.0, maxIn);
    return lut;
}

} // namespace colourgen
