// Building the colour tables from the model.
#pragma once

#include "model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace colourgen {

using Bytes = std::vector<std::uint8_t>;

// GAMMA: one 256-byte curve, out = 255 (in / 255) ^ exponent.
Bytes BuildGamma(double exponent);

// TRC: four 256-byte curves (cyan, magenta, yellow, black) that make each ink's printed tone,
// measured as the colour difference from the bare stock, rise in equal steps; then 512 unused
// bytes. With null the curves are the identity (raw ink, for calibration prints).
Bytes BuildTrc(const Printer* printer);

// UCABG: cyan, magenta and yellow additions and black output by grey amount, so that the grey
// axis of device colours prints neutral with lightness falling evenly from the stock to the
// richest black. With null: black only, no additions.
Bytes BuildUcabg(const Printer* printer, const Bytes& trc, std::string* report);

// LUT: 16 x 16 x 16 nodes mapping sRGB into device colours of the separation that uses these
// UCABG and TRC tables, after gamut mapping into the printer's gamut.
Bytes BuildLut(const Printer& printer, const Bytes& ucabg, const Bytes& trc, double gamutKnee,
               std::string* report);

// DITHER: four 16 x 16 threshold matrices (ranks 0..255) with blue-noise character, one per ink.
Bytes BuildDither(std::uint32_t seed, double sigma, std::string* report);

} // namespace colourgen
