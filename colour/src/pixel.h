// Per-pixel arithmetic of the colour path that does not depend on a colour context: the CMYK
// separation of one RGB pixel and the tetrahedral lookup in a 16 x 16 x 16 colour table. The
// line conversion calls these for every pixel; the table generator (tools/colourgen) calls the
// same code to predict what the printer makes of a device colour, so that the tables it builds
// are fitted to the real separation.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vkr57cc {

using u8 = std::uint8_t;

inline constexpr int kLutNodes = 16;
inline constexpr int kLutBytes = kLutNodes * kLutNodes * kLutNodes * 3;
inline constexpr int kCurveBytes = 256;

inline u8 ClampByte(int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Grey value of a pixel with the weights the printer uses for luminance.
inline int GreyOf(int r, int g, int b) { return (1225 * r + 2404 * g + 467 * b) >> 12; }

// Contrast adjustment of one channel by k percent (k non-zero).
inline u8 Contrast(int x, int k) {
    double v = x + (x - 127.5) * k / 100.0;
    if (v < 0.0) return 0;
    if (v > 255.0) return 255;
    return static_cast<u8>(v);
}

// Everything the CMYK separation of a pixel needs besides the pixel.
struct SeparationSetup {
    const u8* density[4] = {};   // cyan, magenta, yellow, black; null = no balance step
    const u8* gammaCurve = nullptr; // null = no gamma step
    const u8* ucabg = nullptr;   // four 256-byte curves: cyan, magenta, yellow addition, black
    const u8* trc = nullptr;     // four 256-byte tone curves, cyan, magenta, yellow, black
    int contrast = 0;            // colourAdjustB
    bool underColour = true;     // false: device flag 0x20
    bool forcePlain = false;     // colourSpare568 bit 1 or device flag 0x2000
    bool inkLimit = true;        // false: colourSpare568 bit 1

    bool operator==(const SeparationSetup&) const = default;
};

// Under-colour addition, chromatic form, for a pixel whose C, M, Y are not all equal.
inline void ChromaticUnderColour(const u8* uca, int& c, int& m, int& y, int& k) {
    const u8* uc = uca;
    const u8* um = uca + 256;
    const u8* uy = uca + 512;
    const u8* uk = uca + 768;
    int x = c;
    if (m > x) x = m;
    if (y > x) x = y;
    double w = x / 255.0;
    double rc = static_cast<double>(c) / x;
    double rm = static_cast<double>(m) / x;
    double ry = static_cast<double>(y) / x;
    double v = 1.0 - std::max(0.0, (1.0 - rc - rm + ry) / 2.0);
    w *= v;
    rc *= v;
    rm *= v;
    ry *= v;
    double a = k != 0 ? static_cast<double>(uk[k]) / k : 0.0;
    auto one = [&](int ink, double r, int add) {
        int base = std::min(255, ink + (static_cast<int>(r * k * w) & 255));
        double out = base + add * ((r - 1.0) * w + 1.0 + a);
        return out > 255.0 ? 255 : static_cast<int>(out);
    };
    int nc = one(c, rc, uc[k]);
    int nm = one(m, rm, um[k]);
    int ny = one(y, ry, uy[k]);
    double nk = k * w + uk[k] * (1.0 - w);
    k = nk > 255.0 ? 255 : static_cast<int>(nk);
    c = nc;
    m = nm;
    y = ny;
}

// Separates a pixel that is neither white nor black into cyan, magenta, yellow and black.
inline void SeparateCmykPixel(const SeparationSetup& s, int r, int g, int b, u8 ink[4]) {
    if (s.contrast != 0) {
        r = Contrast(r, s.contrast);
        g = Contrast(g, s.contrast);
        b = Contrast(b, s.contrast);
    }
    int k = std::min({255 - r, 255 - g, 255 - b});
    int c = 255 - r - k;
    int m = 255 - g - k;
    int y = 255 - b - k;
    if (s.density[0] != nullptr) {
        c = s.density[0][c];
        m = s.density[1][m];
        y = s.density[2][y];
        k = s.density[3][k];
    }
    if (s.gammaCurve != nullptr) {
        c = s.gammaCurve[c];
        m = s.gammaCurve[m];
        y = s.gammaCurve[y];
        k = s.gammaCurve[k];
    }
    if (s.underColour) {
        const u8* uca = s.ucabg;
        if (s.forcePlain || (r == g && g == b) || (c == m && m == y)) {
            c = std::min(255, c + uca[k]);
            m = std::min(255, m + uca[256 + k]);
            y = std::min(255, y + uca[512 + k]);
            k = uca[768 + k];
        } else {
            ChromaticUnderColour(uca, c, m, y, k);
        }
    }
    c = s.trc[c];
    m = s.trc[256 + m];
    y = s.trc[512 + y];
    k = s.trc[768 + k];
    int sum = c + m + y + k;
    if (s.inkLimit && sum > 510) {
        c = c * 510 / sum;
        m = m * 510 / sum;
        y = y * 510 / sum;
        k = k * 510 / sum;
    }
    ink[0] = static_cast<u8>(c);
    ink[1] = static_cast<u8>(m);
    ink[2] = static_cast<u8>(y);
    ink[3] = static_cast<u8>(k);
}

// Tetrahedral interpolation in a 16 x 16 x 16 table of 3-byte nodes (node (r, g, b) at byte
// 768 b + 48 g + 3 r, node n standing for the value 17 n). Corners outside the grid always carry
// weight 0 and are not read.
inline void InterpolateLut(const u8* lut, int r, int g, int b, u8 out[3]) {
    int r0 = r / 17, g0 = g / 17, b0 = b / 17;
    int fr = r % 17, fg = g % 17, fb = b % 17;
    const u8* base = lut + 768 * b0 + 48 * g0 + 3 * r0;
    constexpr int R = 3, G = 48, B = 768;
    // Corners after c000 and their weights, with c000 weighted w0.
    int w0, w1, w2, w3;
    int o1, o2; // offsets of the two middle corners; the last corner is c111
    if (fg < fr) {
        if (fb < fg) {
            w0 = 17 - fr, o1 = R, w1 = fr - fg, o2 = R + G, w2 = fg - fb, w3 = fb;
        } else if (fr < fb) {
            w0 = 17 - fb, o1 = B, w1 = fb - fr, o2 = R + B, w2 = fr - fg, w3 = fg;
        } else {
            w0 = 17 - fr, o1 = R, w1 = fr - fb, o2 = R + B, w2 = fb - fg, w3 = fg;
        }
    } else {
        if (fb < fr) {
            w0 = 17 - fg, o1 = G, w1 = fg - fr, o2 = R + G, w2 = fr - fb, w3 = fb;
        } else if (fg < fb) {
            w0 = 17 - fb, o1 = B, w1 = fb - fg, o2 = G + B, w2 = fg - fr, w3 = fr;
        } else {
            w0 = 17 - fg, o1 = G, w1 = fg - fb, o2 = G + B, w2 = fb - fr, w3 = fr;
        }
    }
    for (int k = 0; k < 3; ++k) {
        int sum = w0 * base[k];
        if (w1 != 0) sum += w1 * base[o1 + k];
        if (w2 != 0) sum += w2 * base[o2 + k];
        if (w3 != 0) sum += w3 * base[R + G + B + k];
        out[k] = static_cast<u8>(sum / 17);
    }
}

} // namespace vkr57cc
