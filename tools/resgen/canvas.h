// Drawing helpers of the picture generator: cairo surfaces, colours, shapes, and the files the
// pictures are stored in (PNG for icons, .bmp with a colour table, 24-bit device-independent
// bitmaps).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace resgen {

struct Colour {
    double r, g, b, a = 1.0;
};
// 0xRRGGBB.
constexpr Colour Hex(std::uint32_t rgb, double a = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}
Colour Mix(Colour a, Colour b, double t);
Colour Lighter(Colour c, double t); // towards white
Colour Darker(Colour c, double t);  // towards black

// The palette every picture draws from, so that icons and bitmaps look like one family.
namespace ink {
inline constexpr Colour kOutline = Hex(0x3B4756);
inline constexpr Colour kPaper = Hex(0xFFFFFF);
inline constexpr Colour kPaperShade = Hex(0xE6EBF0);
inline constexpr Colour kBody = Hex(0xD5DCE3);
inline constexpr Colour kBodyDark = Hex(0x8C99A6);
inline constexpr Colour kSlot = Hex(0x2E3742);
inline constexpr Colour kBlue = Hex(0x2F7FD8);
inline constexpr Colour kSky = Hex(0x8FC6F2);
inline constexpr Colour kCyan = Hex(0x00A3DD);
inline constexpr Colour kMagenta = Hex(0xDD2B8A);
inline constexpr Colour kYellow = Hex(0xF7C600);
inline constexpr Colour kBlack = Hex(0x2A2A2A);
inline constexpr Colour kGreen = Hex(0x3AA655);
inline constexpr Colour kOrange = Hex(0xF08C1A);
inline constexpr Colour kRed = Hex(0xD9342B);
inline constexpr Colour kText = Hex(0x9AA5B1);
} // namespace ink

// An ARGB image with its drawing context.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixel (x, y) as 0xAARRGGBB with the colour not premultiplied.
    std::uint32_t Pixel(int x, int y) const;
    // A copy of the rectangle (x, y, w, h).
    std::unique_ptr<Canvas> Crop(int x, int y, int w, int h) const;
    // The picture over an opaque colour (bitmaps have no transparency).
    void Flatten(Colour under);

private:
    int width_;
    int height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Shapes, in the context's current coordinates.
void SetColour(cairo_t* cr, Colour c);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void FillRect(cairo_t* cr, double x, double y, double w, double h, Colour c);
void FillRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Colour c);
void StrokeRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Colour c, double width);
void Line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c, double width);
void FillCircle(cairo_t* cr, double cx, double cy, double r, Colour c);
void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, Colour top, Colour bottom);
void Star(cairo_t* cr, double cx, double cy, double outer, double inner, int points);
void Drop(cairo_t* cr, double cx, double cy, double r); // an ink drop, point up
// Text centred on (cx, cy), DejaVu Sans.
void CentredText(cairo_t* cr, const std::string& text, double cx, double cy, double size, Colour c, bool bold);

// Files.
std::vector<unsigned char> PngBytes(const Canvas& canvas);
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);
// A .bmp file, 8 bits per pixel with a colour table of at most 256 colours (exact when the
// picture has no more colours, else chosen by median cut and matched to the nearest).
std::vector<unsigned char> Bitmap8(const Canvas& canvas);
// A .bmp file with a 256-step grey colour table from the picture's luminance.
std::vector<unsigned char> GreyBitmap8(const Canvas& canvas);
// A 24-bit device-independent bitmap: 40-byte information header and bottom-up rows, no file header.
std::vector<unsigned char> Dib24(const Canvas& canvas);

// A JPEG photograph decoded into a canvas.
std::unique_ptr<Canvas> ReadJpeg(const std::string& path);

} // namespace resgen
