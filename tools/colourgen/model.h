// The printer colour model that the built-in colour tables are fitted to (model/colour.md).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace colourgen {

using Rgb = std::array<double, 3>; // linear sRGB (D65) band values
struct Lab {
    double L = 0, a = 0, b = 0;
};

struct MediaModel {
    std::uint32_t mediaClass = 0;
    std::string name;
    Rgb paper{};                 // reflectance of the bare stock
    std::array<Rgb, 4> solid{};  // solid ink layer, relative to the stock: cyan, magenta, yellow, black
    double spread = 1.0;         // area one drop covers, in pixel areas
    double blackStart = 0.25;    // grey amount where black ink begins
    double blackShape = 1.0;     // exponent of the black generation curve
    double richBlackLimit = 200; // cyan + magenta + yellow under full black, after the tone curves
};

struct ColourModel {
    double yuleNielsen = 1.7;
    std::array<double, 3> gammaExponent{0.8, 1.0, 1.25}; // GAMMA 127, 128, 129
    double gamutKnee = 0.85;
    std::uint32_t ditherSeed = 1;
    double ditherSigma = 1.5;
    std::vector<MediaModel> media;
};

// Reads the model from the fenced "colourgen" block of a Markdown file; throws on errors.
ColourModel ReadModel(const std::string& path);

// CIE L*a*b* of linear sRGB values relative to a white (both as linear sRGB).
Lab LabOf(const Rgb& rgb, const Rgb& white);
double DeltaE(const Lab& x, const Lab& y);
double Chroma(const Lab& x);
double Hue(const Lab& x); // degrees, 0..360

// The printed colour of ink amounts on one media: dot fractions from ink and duty, dot gain
// from the drop spread, Demichel mixing of the 16 ink overprints and the Yule-Nielsen factor.
class Printer {
public:
    Printer(const MediaModel& media, double yuleNielsen);
    // ink: amounts 0..255 after the tone curves; duty: limits 0..255 that apply to each ink.
    Rgb Reflectance(const double ink[4], const double duty[4]) const;
    Lab Print(const double ink[4], const double duty[4]) const {
        return LabOf(Reflectance(ink, duty), media_.paper);
    }
    const MediaModel& media() const { return media_; }

private:
    MediaModel media_;
    double n_;
    double primaryRoot_[16][3]; // overprint reflectance raised to 1/n
};

} // namespace colourgen
