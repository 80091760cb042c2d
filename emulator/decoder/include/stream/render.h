// What a decoded page looks like on paper: the ink planes composed subtractively into an RGB
// picture, written as PNG, and a small JSON summary of the page.
#pragma once

#include "stream/page.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlx::stream {

struct Rgb {
    std::uint8_t r = 255, g = 255, b = 255;
    bool operator==(const Rgb&) const = default;
};

// The colour of one ink printed alone on white paper; 'N' and unknown letters print nothing.
Rgb InkColour(char letter);

// Colour of a dot position from the inks printed there: the product of the inks' colours
// (each ink absorbs its share of the light the others let through).
Rgb Compose(const std::string& inks);

// One raster line of the page as RGB triples (Width() pixels, 3 bytes each).
void ComposeLine(const Page& page, std::uint32_t line, std::uint8_t* rgb);

// Writes the page as an 8-bit RGB PNG, Width() x lines. False (with `error`) when the page has no
// lines or the file cannot be written.
bool WritePng(const Page& page, const std::string& path, std::string* error = nullptr);

// Page number (from 1), role, job kind, geometry, plane letters, lines, width and dots per plane.
nlohmann::ordered_json Summary(const Page& page, int number);

} // namespace tlx::stream
