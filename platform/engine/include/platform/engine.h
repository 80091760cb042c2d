// The graphics engine of this platform: the engine functions a rendering driver calls (bitmaps,
// banding surfaces, palettes, the drawing functions, brush realisation and colour translation),
// and the engine objects the print host builds to draw a page (devices, brushes, clip regions,
// colour translations, paths, fonts and strings). Pixel work is done by cairo and pixman.
//
// Pixel formats of the surfaces:
//   BMF_32BPP  four bytes a pixel; with a PAL_RGB palette the bytes are red, green, blue, unused
//              (the band surface of a colour job); with PAL_BGR blue, green, red, unused (cairo's
//              own order, used for the page sources' images)
//   BMF_24BPP  three bytes a pixel, in the order of the palette (PAL_RGB or PAL_BGR)
//   BMF_8BPP   one palette index a byte
//   BMF_1BPP   one palette index a bit, the first pixel of a byte in its most significant bit;
//              a device palette of a monochrome job has entry 0 black and entry 1 white
// Lines are lDelta bytes apart (rows of engine-allocated bitmaps are padded to 4 bytes).
#pragma once

#include "platform/winddi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {

// Surfaces. lWidth is the stride in bytes (0: the smallest stride padded to 4 bytes). Without
// pvBits the engine allocates the bits (zero-filled unless BMF_NOZEROINIT) and frees them with
// the surface; with pvBits the caller keeps ownership. BMF_TOPDOWN puts the first line at
// pvBits, else the last one (pvScan0 then points at the last line and lDelta is negative).
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) noexcept;
// Ties a surface to a device (as made by the print host): the surface takes the device's
// palette and device instance, and the driver takes over the drawing operations of flHooks.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) noexcept;
BOOL EngMarkBandingSurface(HSURF hsurf) noexcept;
BOOL EngDeleteSurface(HSURF hsurf) noexcept;
SURFOBJ* EngLockSurface(HSURF hsurf) noexcept;
void EngUnlockSurface(SURFOBJ* pso) noexcept;

// Palettes. PAL_INDEXED takes cColors entries 0x00BBGGRR; PAL_RGB and PAL_BGR take none;
// PAL_BITFIELDS takes the three masks.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue) noexcept;
BOOL EngDeletePalette(HPALETTE hpal) noexcept;

// Drawing. Each draws only inside the target surface and the clip region, and fails (FALSE, last
// error ERROR_INVALID_PARAMETER) when a surface it needs is missing or has no bits.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) noexcept;
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) noexcept;
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) noexcept;
BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo,
                      ROP4 rop4) noexcept;
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix) noexcept;
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) noexcept;
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) noexcept;
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) noexcept;
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) noexcept;

// Brushes. pvAllocRbrush gives zero-filled memory that lives as long as the brush; pvGetRbrush
// returns the driver's realisation, asking the driver's DrvRealizeBrush for one the first time;
// ulGetBrushColor returns the 0x00BBGGRR colour of a solid brush, 0xFFFFFFFF for a pattern.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) noexcept;
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) noexcept;
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) noexcept;

// Colour translation: a source colour (palette index or packed colour) to the target's.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) noexcept;

} // extern "C"

// The print host's side of the engine.
namespace tlx::engine {

// 0x00BBGGRR, as palettes hold colours.
constexpr ULONG Rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }
constexpr unsigned RedOf(ULONG c) { return c & 0xFF; }
constexpr unsigned GreenOf(ULONG c) { return c >> 8 & 0xFF; }
constexpr unsigned BlueOf(ULONG c) { return c >> 16 & 0xFF; }

// A device: the driver's function table, its device instance and the palette of its surfaces.
HDEV CreateDevice(const DRVFN* functions, ULONG count) noexcept;
void SetDeviceInstance(HDEV hdev, DHPDEV dhpdev, HPALETTE palette) noexcept;
PFN DriverFunction(HDEV hdev, ULONG index) noexcept; // null when the driver has none
void DeleteDevice(HDEV hdev) noexcept;

// What the engine knows of a surface.
FLONG SurfaceHooks(HSURF hsurf) noexcept;
bool IsBandingSurface(HSURF hsurf) noexcept;
HPALETTE SurfacePalette(HSURF hsurf) noexcept;
// Gives a surface of the host's own a palette (surfaces without one are read as PAL_BGR for
// 24 and 32 bits, as black and white for 1 bit and as grey levels for 8 bits).
bool SetSurfacePalette(HSURF hsurf, HPALETTE hpal) noexcept;

// An owned surface.
class Bitmap {
public:
    Bitmap() = default;
    Bitmap(LONG width, LONG height, ULONG format, HPALETTE palette = nullptr);
    // A surface over bits the caller keeps (top-down, `stride` bytes a line).
    Bitmap(LONG width, LONG height, ULONG format, LONG stride, void* bits, HPALETTE palette = nullptr);
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    ~Bitmap();
    explicit operator bool() const { return surface_ != nullptr; }
    HSURF handle() const { return handle_; }
    SURFOBJ* surface() const { return surface_; }
    BYTE* Row(LONG y) const;
    // The whole surface read as 0x00BBGGRR colours (tests and tools; small surfaces only).
    ULONG PixelColour(LONG x, LONG y) const;

private:
    HSURF handle_ = nullptr;
    SURFOBJ* surface_ = nullptr;
};

// An owned palette.
class Palette {
public:
    Palette(ULONG mode, std::vector<ULONG> colours = {});
    Palette(const Palette&) = delete;
    Palette& operator=(const Palette&) = delete;
    ~Palette();
    HPALETTE handle() const { return handle_; }

private:
    HPALETTE handle_ = nullptr;
};

// The colour translation from one palette to another (either may be null for a surface's
// default). Indexed targets take the nearest entry.
class Xlate {
public:
    Xlate(HPALETTE source, HPALETTE target);
    Xlate(const SURFOBJ* source, const SURFOBJ* target); // from the surfaces' palettes
    Xlate(const Xlate&) = delete;
    Xlate& operator=(const Xlate&) = delete;
    ~Xlate();
    XLATEOBJ* get();
    struct Impl;

private:
    Impl* impl_;
};

// A brush for drawing on one target surface. A solid colour the target cannot show exactly
// (a grey on a 1-bit surface) becomes a halftone pattern, unless the driver's DrvDitherColor
// asks for the nearest colour. Hatches are 8 by 8 pixels.
class Brush {
public:
    static std::unique_ptr<Brush> Solid(SURFOBJ* target, ULONG colour);
    static std::unique_ptr<Brush> Hatch(SURFOBJ* target, ULONG hatch, ULONG foreground,
                                        ULONG background);
    // A pattern repeated from the brush origin; its pixels are read through its palette.
    static std::unique_ptr<Brush> Pattern(SURFOBJ* target, const Bitmap& pattern);
    ~Brush();
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    BRUSHOBJ* get();
    struct Impl;

private:
    explicit Brush(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

// A clip region: a set of rectangles in target pixels.
class Clip {
public:
    explicit Clip(const RECTL& bounds);          // a rectangle
    explicit Clip(const std::vector<RECTL>& rects); // their union
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    CLIPOBJ* get();
    struct Impl;

private:
    Impl* impl_;
};

// A path in device pixels (kept in 28.4 fixed point).
class Path {
public:
    Path();
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void BezierTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void Close();
    void Rectangle(double x, double y, double w, double h);
    void Ellipse(double cx, double cy, double rx, double ry);
    // The same path moved by (dx, dy) pixels.
    void Offset(double dx, double dy);
    PATHOBJ* get();
    struct Impl;

private:
    Impl* impl_;
};

// A font of the system's font configuration, at a pixel size.
class Font {
public:
    Font(const std::string& family, double pixelSize, bool bold = false);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    FONTOBJ* get();
    struct Impl;

private:
    Impl* impl_;
};

// A string laid out in a font, its baseline starting at (x, y) device pixels.
class Text {
public:
    Text(Font& font, const std::u16string& text, LONG x, LONG y);
    ~Text();
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    STROBJ* get();
    FONTOBJ* font();
    // The same string moved by (dx, dy) pixels.
    void Offset(LONG dx, LONG dy);
    struct Impl;

private:
    Impl* impl_;
};

// Helpers for the 1-bit format.
inline bool Bit1(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

} // namespace tlx::engine
