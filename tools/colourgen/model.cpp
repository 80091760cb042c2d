// Reading the colour model and the printer's forward model.
#include "model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace colourgen {
namespace {

// Strips spaces, tabs and carriage returns from both ends. A line holding only those characters
// becomes empty, which ReadModel then skips as a blank line.
std::string Trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Reads whitespace-separated numbers from value until the first token that is not a number, and
// requires exactly count of them. For example, "0.8 1.0" for gamma, which needs 3, throws "model:
// gamma needs 3 numbers".
std::vector<double> Numbers(const std::string& value, std::size_t count, const std::string& key) {
    std::istringstream in(value);
    std::vector<double> out;
    double v;
    while (in >> v) out.push_back(v);
    if (out.size() != count)
        throw std::runtime_error("model: " + key + " needs " + std::to_string(count) + " numbers");
    return out;
}

// Takes three numbers and requires each to lie in (0, 1]. Zero and anything above 1 are rejected,
// so every paper and solid-ink band that a media section sets is a positive fraction.
Rgb Triple(const std::string& value, const std::string& key) {
    auto v = Numbers(value, 3, key);
    for (double x : v)
        if (x <= 0.0 || x > 1.0) throw std::runtime_error("model: " + key + " outside (0, 1]");
    return {v[0], v[1], v[2]};
}

// The CIE L*a*b* function f(t) uses epsilon 216/24389 and kappa 24389/27. It is a cube root above
// epsilon and (kappa t + 16) / 116 below it. At t = 1 it gives 1, so the white itself comes out as
// L* = 116 - 16 = 100.
double F(double t) {
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

} // namespace

// Only lines between a "```colourgen" line and the next "```" line are read, and several such
// blocks are read in order. Key lines before any header, or after "[global]", set model-wide
// values. "[media N]" appends a MediaModel, and the key lines after it fill that entry. When a key
// repeats, the later value wins.
ColourModel ReadModel(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    ColourModel model;
    // Points at the last element of model.media. It is refreshed right after each emplace_back,
    // because growing the vector may move the elements.
    MediaModel* media = nullptr;
    bool inBlock = false, seenBlock = false;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        if (!inBlock) {
            // Lines outside the fences are skipped, including other code blocks. seenBlock records
            // that at least one block was opened.
            if (t == "```colourgen") inBlock = seenBlock = true;
            continue;
        }
        if (t == "```") {
            inBlock = false;
            continue;
        }
        if (t.empty() || t[0] == '#') continue;
        if (t.front() == '[') {
            // Takes the text between '[' and the first ']'. Without a ']', find returns npos and
            // substr runs to the end of the line.
            std::istringstream sec(t.substr(1, t.find(']') - 1));
            std::string word;
            sec >> word;
            if (word == "global") {
                media = nullptr;
            } else if (word == "media") {
                model.media.emplace_back();
                media = &model.media.back();
                // The class number follows the word, as in "[media 2]". A media header without a
                // number throws.
                if (!(sec >> media->mediaClass))
                    throw std::runtime_error("model line " + std::to_string(lineNo) + ": class");
            } else {
                throw std::runtime_error("model line " + std::to_string(lineNo) + ": section");
            }
            continue;
        }
        // Splits at the first '=' only, so the value may itself contain '='.
        std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error("model line " + std::to_string(lineNo) + ": no '='");
        std::string key = Trim(t.substr(0, eq));
        std::string value = Trim(t.substr(eq + 1));
        if (media == nullptr) {
            if (key == "yule_nielsen") model.yuleNielsen = Numbers(value, 1, key)[0];
            else if (key == "gamma") {
                auto v = Numbers(value, 3, key);
                model.gammaExponent = {v[0], v[1], v[2]};
            } else if (key == "gamut_knee") model.gamutKnee = Numbers(value, 1, key)[0];
            else if (key == "dither_seed")
                model.ditherSeed = static_cast<std::uint32_t>(Numbers(value, 1, key)[0]);
            else if (key == "dither_sigma") model.ditherSigma = Numbers(value, 1, key)[0];
            else throw std::runtime_error("model: unknown key " + key);
        } else {
            if (key == "name") media->name = value;
            else if (key == "paper") media->paper = Triple(value, key);
            else if (key == "cyan") media->solid[0] = Triple(value, key);
            else if (key == "magenta") media->solid[1] = Triple(value, key);
            else if (key == "yellow") media->solid[2] = Triple(value, key);
            else if (key == "black") media->solid[3] = Triple(value, key);
            else if (key == "spread") media->spread = Numbers(value, 1, key)[0];
            else if (key == "black_start") media->blackStart = Numbers(value, 1, key)[0];
            else if (key == "black_shape") media->blackShape = Numbers(value, 1, key)[0];
            else if (key == "rich_black_limit") media->richBlackLimit = Numbers(value, 1, key)[0];
            else throw std::runtime_error("model: unknown key " + key);
        }
    }
    // Range checks on each media. spread must be at least 1 so a drop never covers less than its
    // pixel. blackStart must be below 1 so the (1 - blackStart) divisor in BuildUcabg stays
    // positive. blackShape must be positive.
    if (!seenBlock) throw std::runtime_error(path + ": no colourgen block");
    if (model.media.empty()) throw std::runtime_error(path + ": no media");
    for (const MediaModel& m : model.media)
        if (m.spread < 1.0 || m.blackStart < 0.0 || m.blackStart >= 1.0 || m.blackShape <= 0.0)
            throw std::runtime_error("model: media " + std::to_string(m.mediaClass) +
                                     " has values out of range");
    return model;
}

// Both colours go through the linear sRGB (D65) to XYZ matrix, and each XYZ component is divided
// by the white's. Printer::Print passes the paper as the white, so bare stock gives L* 100, a* 0,
// b* 0.
Lab LabOf(const Rgb& c, const Rgb& white) {
    auto xyz = [](const Rgb& v) {
        return std::array<double, 3>{0.4124 * v[0] + 0.3576 * v[1] + 0.1805 * v[2],
                                     0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2],
                                     0.0193 * v[0] + 0.1192 * v[1] + 0.9505 * v[2]};
    };
    auto p = xyz(c), w = xyz(white);
    double fx = F(p[0] / w[0]), fy = F(p[1] / w[1]), fz = F(p[2] / w[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Plain Euclidean distance in L*a*b*. For example, L* 50 against 53 with equal a* and b* gives 3.
double DeltaE(const Lab& x, const Lab& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) +
                     (x.b - y.b) * (x.b - y.b));
}

double Chroma(const Lab& x) { return std::hypot(x.a, x.b); }

// atan2 gives (-180, 180], and negatives are moved up by 360. For example, a* 0 and b* -10 gives
// -90, which becomes 270.
double Hue(const Lab& x) {
    double h = std::atan2(x.b, x.a) * 180.0 / M_PI;
    return h < 0 ? h + 360.0 : h;
}

// Bit i of s means ink i (cyan, magenta, yellow, black) is present in overprint s. Each band is
// the paper times every present solid. For example, s = 5 is cyan over yellow: paper × cyan ×
// yellow. The result is stored as its 1/n power for the Yule-Nielsen sum in Reflectance.
Printer::Printer(const MediaModel& media, double yuleNielsen) : media_(media), n_(yuleNielsen) {
    for (int s = 0; s < 16; ++s)
        for (int band = 0; band < 3; ++band) {
            double r = media.paper[band];
            for (int ink = 0; ink < 4; ++ink)
                if (s & (1 << ink)) r *= media.solid[ink][band];
            primaryRoot_[s][band] = std::pow(r, 1.0 / n_);
        }
}

// Ink times duty divided by 65025 (255 × 255) gives a dot fraction. For example, ink 255 at duty
// 128 gives about 0.502. Spread then raises it to 1 - (1 - a)^spread, so 0.5 with spread 2 becomes
// 0.75. Each overprint's Demichel weight multiplies area for present inks and 1 - area for absent
// ones, and the 16 weights sum to 1. The weighted sum of roots is raised back to the power n.
Rgb Printer::Reflectance(const double ink[4], const double duty[4]) const {
    double area[4];
    for (int i = 0; i < 4; ++i) {
        double a = std::clamp(ink[i] * duty[i] / 65025.0, 0.0, 1.0);
        area[i] = 1.0 - std::pow(1.0 - a, media_.spread);
    }
    double sum[3] = {0, 0, 0};
    for (int s = 0; s < 16; ++s) {
        double w = 1.0;
        for (int i = 0; i < 4; ++i) w *= (s & (1 << i)) ? area[i] : 1.0 - area[i];
        // An overprint with zero weight adds nothing, so its row is skipped.
        if (w == 0.0) continue;
        for (int band = 0; band < 3; ++band) sum[band] += w * primaryRoot_[s][band];
    }
    return {std::pow(sum[0], n_), std::pow(sum[1], n_), std::pow(sum[2], n_)};
}

} // namespace colourgen
