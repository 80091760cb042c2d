// The objects behind the drawing handles, the lock that guards them, and the canvas through which
// every drawing call reaches the pixels of a device context.
#pragma once

#include "platform/gdi_surface.h"
#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tlx::gdi::detail {

// The lock of all drawing objects; every exported call holds it.
std::recursive_mutex& Lock();
#define TLX_GDI_LOCK std::lock_guard<std::recursive_mutex> tlxGdiGuard(::tlx::gdi::detail::Lock())

enum class Kind : std::uint32_t {
    Pen = OBJ_PEN,
    Brush = OBJ_BRUSH,
    Dc = OBJ_DC,
    Font = OBJ_FONT,
    Bitmap = OBJ_BITMAP,
    Icon = 100,
};

struct Dc;

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Kind kind;
    bool stock = false;
    int selections = 0;          // device contexts this object is selected into
    bool deletePending = false;  // deleted while selected: goes when it leaves the last one
};

struct Brush final : Object {
    Brush() : Object(Kind::Brush) {}
    bool hollow = false;
    COLORREF colour = 0;
};

struct Pen final : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct Font final : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW logFont{};
    // Stock fonts are sized in points and follow the screen's DPI.
    int points = 0;
    bool bold = false;
    LOGFONTW Current() const; // the logical font with the height at the screen's DPI
};

// A bitmap: a device-dependent bitmap (32 bits, top-down; or monochrome) or a DIB section
// (8, 24 or 32 bits, bottom-up for a positive height).
struct Bitmap final : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int stride = 0;
    bool topDown = true;
    bool dibSection = false;
    LONG headerHeight = 0;             // DIB sections: the height as created (sign: row order)
    std::vector<RGBQUAD> colours;      // 1 and 8 bits
    std::unique_ptr<BYTE[]> storage;
    BYTE* bits = nullptr;              // the first stored row (the bottom one when bottom-up)
    Dc* selectedIn = nullptr;
    // Row y counted from the top.
    BYTE* Row(int y) const {
        int stored = topDown ? y : height - 1 - y;
        return bits + static_cast<std::ptrdiff_t>(stored) * stride;
    }
};

struct Icon final : Object {
    Icon() : Object(Kind::Icon) {}
    ~Icon() override;
    cairo_surface_t* surface = nullptr; // ARGB32, premultiplied
    int width = 0;
    int height = 0;
    bool shared = false;
};

struct Dc final : Object {
    Dc() : Object(Kind::Dc) {}
    ~Dc() override;
    bool memory = false;
    cairo_surface_t* external = nullptr; // a window's picture (a reference held)
    int dpiX = 96;
    int dpiY = 96;
    Bitmap* bitmap = nullptr; // memory contexts
    Brush* brush = nullptr;
    Pen* pen = nullptr;
    Font* font = nullptr;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    POINT position{0, 0};
};

// Registry of live objects. The handle of an object is its Object address.
template <class H>
H HandleOf(Object* o) {
    return reinterpret_cast<H>(o);
}
Object* Find(const void* handle);
template <class T>
T* FindAs(const void* handle, Kind kind) {
    Object* o = Find(handle);
    return o != nullptr && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
inline Dc* FindDc(HDC dc) { return FindAs<Dc>(dc, Kind::Dc); }
// Takes ownership and returns the object.
Object* Register(std::unique_ptr<Object> object);
// Frees the object (the caller has checked that it may go).
void Destroy(Object* object);

// Stock objects.
Brush* StockBrush(int index);
Pen* StockPen(int index);
Font* StockFont(int index);
Bitmap* DefaultBitmap(); // the 1 by 1 monochrome bitmap of new memory contexts
// A brush argument: a brush handle or a system colour index + 1. Null when neither.
Brush* BrushArgument(HBRUSH brush);

int ScreenDpiX();
int ScreenDpiY();

// Pixels of cairo's RGB24/ARGB32 layout: 0xAARRGGBB in a native word.
inline std::uint32_t ToPixel(COLORREF c) {
    return 0xFF000000u | (std::uint32_t{GetRValue(c)} << 16) | (std::uint32_t{GetGValue(c)} << 8) |
           GetBValue(c);
}
inline COLORREF FromPixel(std::uint32_t p) {
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}
inline std::uint32_t PixelOf(const RGBQUAD& q) {
    return 0xFF000000u | (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}
// The index of the table entry nearest the colour.
BYTE NearestIndex(const std::vector<RGBQUAD>& table, std::uint32_t pixel);

// A bitmap's pixels as 0xFFRRGGBB words, row by row from the top, and back.
void ReadBitmapRow(const Bitmap& b, int y, std::uint32_t* out);
void WriteBitmapRow(Bitmap& b, int y, const std::uint32_t* in);

// What a device context draws on, opened for one call. Over a window's picture it is that
// surface; over a memory context's bitmap it is a copy that goes back into the bitmap when the
// canvas closes. A context without pixels (or a bitmap that cannot be copied) gives no canvas.
class Canvas {
public:
    explicit Canvas(Dc& dc);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    bool ok() const { return surface_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Direct pixel access: call Begin before and End after writing.
    void Begin() { cairo_surface_flush(surface_); }
    void End() { cairo_surface_mark_dirty(surface_); }
    std::uint32_t* Row(int y) const {
        return reinterpret_cast<std::uint32_t*>(data_ + static_cast<std::ptrdiff_t>(y) * stride_);
    }
    void Put(int x, int y, std::uint32_t p) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) Row(y)[x] = p;
    }
    // A new cairo context on the canvas (the caller destroys it); pixel coordinates.
    cairo_t* NewContext() const;
    cairo_surface_t* surface() const { return surface_; }

private:
    Bitmap* bitmap_ = nullptr;
    std::vector<std::uint32_t> original_; // the bitmap's pixels as the canvas opened
    cairo_surface_t* surface_ = nullptr;
    bool owned_ = false;
    BYTE* data_ = nullptr;
    int stride_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A copy of what a device context shows (its window's picture or its bitmap), as 0xFFRRGGBB.
struct Image {
    int width = 0;
    int height = 0;
    bool monochrome = false;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
bool ReadImage(Dc& dc, Image* out);

// A stretched copy of a source rectangle into a destination rectangle, then combined with the
// destination by the raster operation. Widths and heights may be negative (mirrored).
struct BlitSource {
    const Image* image = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    COLORREF bkColour = RGB(255, 255, 255); // the source context's (colour to monochrome)
};
bool Blit(Dc& dest, int x, int y, int width, int height, const BlitSource* source, DWORD rop);

// Fills a rectangle of the canvas (already clipped or not) with one pixel value.
void FillPixels(Canvas& canvas, RECT r, std::uint32_t pixel);

// Icons.
Icon* NewIcon(cairo_surface_t* argb); // takes the surface reference
cairo_surface_t* ScaleArgb(cairo_surface_t* source, int width, int height);

// A device-independent bitmap in memory: its header, colour table and rows.
struct DibLayout {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int stride = 0;
    bool topDown = false;
    std::vector<RGBQUAD> colours;
};
// Checks a header (1, 4, 8, 24 or 32 bits; BI_RGB, or BI_BITFIELDS with the usual masks for 32
// bits) and reads its colour table, which follows the header.
bool ReadDibLayout(const BITMAPINFO* info, DibLayout* out);
// Row y counted from the top of the picture, as 0xFFRRGGBB.
void ReadDibRow(const DibLayout& layout, const BYTE* bits, int y, std::uint32_t* out);
bool DibToImage(const DibLayout& layout, const BYTE* bits, Image* out);

// Bitmaps.
Bitmap* NewBitmap(int width, int height, int bitsPerPixel, bool dibSection, bool topDown,
                  const std::vector<RGBQUAD>& colours);
inline int DibStride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

} // namespace tlx::gdi::detail
