// The engine's objects behind the handles and records of the driver interface.
#pragma once

#include "platform/engine.h"
#include "platform/kernel.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tlx::engine::detail {

// ---------------------------------------------------------------------------------------------
// Palettes and colour.

struct PaletteData {
    ULONG mode = PAL_RGB;
    std::vector<ULONG> entries; // PAL_INDEXED: 0x00BBGGRR
    ULONG masks[3] = {0, 0, 0}; // PAL_BITFIELDS: red, green, blue
};
using PalettePtr = std::shared_ptr<const PaletteData>;

// The palette a surface is read with when it has none of its own.
PalettePtr DefaultPalette(ULONG format);
// A pixel value of a surface with this palette as 0x00BBGGRR, and back (nearest entry for an
// indexed palette).
ULONG ToColour(const PaletteData& palette, ULONG value);
ULONG FromColour(const PaletteData& palette, ULONG colour);
// The entry of a two-entry palette that is brighter (for halftoning onto 1-bit surfaces).
ULONG BrighterEntry(const PaletteData& palette);

// Ordered-dither threshold (1..255) of a 16 by 16 matrix at a page position.
unsigned DitherThreshold(LONG x, LONG y);
// The 16 thresholds of the matrix row at page row y: DitherThreshold(x, y) is entry x & 15.
const BYTE* DitherThresholdRow(LONG y);
inline unsigned Luminance(ULONG c) { // 0..255
    return (RedOf(c) * 77 + GreenOf(c) * 151 + BlueOf(c) * 28) >> 8;
}

// ---------------------------------------------------------------------------------------------
// Surfaces and devices.

struct SurfaceData {
    SURFOBJ so{};
    std::unique_ptr<BYTE[]> ownBits;
    FLONG hooks = 0;
    bool banding = false;
    PalettePtr palette; // null: the default of its format
    int locks = 0;
};

struct DeviceData {
    std::array<PFN, INDEX_LAST> functions{};
    DHPDEV dhpdev = nullptr;
    PalettePtr palette;
};

// Looks up engine objects; null for an unknown handle or record.
SurfaceData* FindSurface(HSURF hsurf);
SurfaceData* FindSurface(const SURFOBJ* pso);
DeviceData* FindDevice(HDEV hdev);
PalettePtr FindPalette(HPALETTE hpal);
PalettePtr PaletteOf(const SURFOBJ* pso);

// Raw pixel access.
inline BYTE* RowOf(const SURFOBJ& so, LONG y) {
    return static_cast<BYTE*>(so.pvScan0) + static_cast<std::ptrdiff_t>(y) * so.lDelta;
}
ULONG ReadPixel(const SURFOBJ& so, LONG x, LONG y);
// Reads n pixels of line y from x on as raw values.
void ReadRow(const SURFOBJ& so, LONG x, LONG y, LONG n, ULONG* out);
void WriteRow(const SURFOBJ& so, LONG x, LONG y, LONG n, const ULONG* in);
bool HasBits(const SURFOBJ* so);

// ---------------------------------------------------------------------------------------------
// Records the host builds: each public record is the first member of a standard-layout carrier
// with a tag, so that a record handed back by a driver can be checked before it is used.

inline constexpr std::uint32_t kBrushTag = 0x42525348;
inline constexpr std::uint32_t kClipTag = 0x434C4950;
inline constexpr std::uint32_t kXlateTag = 0x584C4154;
inline constexpr std::uint32_t kPathTag = 0x50415448;
inline constexpr std::uint32_t kFontTag = 0x464F4E54;
inline constexpr std::uint32_t kTextTag = 0x54455854;

template <class Record, class Impl, std::uint32_t Tag>
struct Carrier {
    static constexpr std::uint32_t kTag = Tag;
    Record pub;
    std::uint32_t tag;
    Impl* impl;
};

template <class C, class Record>
auto* ImplOf(Record* record) {
    if (record == nullptr) return static_cast<decltype(C::impl)>(nullptr);
    auto* carrier = reinterpret_cast<C*>(record);
    if (carrier->tag != C::kTag) return static_cast<decltype(C::impl)>(nullptr);
    return carrier->impl;
}

// A pattern expanded into the raw pixel values of one target.
struct Expanded {
    LONG width = 0;
    LONG height = 0;
    std::vector<ULONG> values;
};

// Colour translation between two palettes.
struct XlateData {
    PalettePtr source;
    PalettePtr target;
    std::vector<ULONG> table; // indexed source: every entry translated
    ULONG Translate(ULONG value) const;
};
using XlateCarrier = Carrier<XLATEOBJ, XlateData, kXlateTag>;
XlateData* XlateOf(XLATEOBJ* pxlo);

// The translation for drawing: from the source surface's palette to the target's, as given by
// the caller's XLATEOBJ when it is one of ours, else from the two surfaces' palettes.
struct Translation {
    PalettePtr source;
    PalettePtr target;
    const XlateData* xlate = nullptr;
    ULONG ToTarget(ULONG value) const;
    ULONG ToColour(ULONG value) const; // source value as 0x00BBGGRR
};

// ---------------------------------------------------------------------------------------------
// Composition: every drawing operation ends here. For each pixel of the area it combines the
// pattern P (brush), the source S and the target D with the ROP3 the mask selects.

struct SourceRows {
    virtual ~SourceRows() = default;
    // n raw target values of the source for target pixels (x .. x+n-1, y).
    virtual void Row(LONG x, LONG y, LONG n, ULONG* out) = 0;
    // Copies the row straight into the target when the source can (what Row would give, written
    // as WriteRow would); false when it cannot, and nothing is written.
    virtual bool CopyRow(const SURFOBJ& /*target*/, LONG /*x*/, LONG /*y*/, LONG /*n*/) { return false; }
};

struct MaskRows {
    virtual ~MaskRows() = default;
    // n mask bits (0 or 1) for target pixels (x .. x+n-1, y).
    virtual void Row(LONG x, LONG y, LONG n, BYTE* out) = 0;
};

struct PatternSource {
    bool solid = true;
    ULONG value = 0;                 // solid: raw target value
    const Expanded* pattern = nullptr;
    POINTL origin{0, 0};             // pattern pixel (0, 0) lands here
};

// The brush's pattern for a target, or false when the record cannot be drawn with.
bool PatternOf(BRUSHOBJ* pbo, const SURFOBJ& target, PatternSource* out);

// The clip region as rectangles inside `bounds` (target pixels); empty when nothing is drawn.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& bounds);
RECTL Intersect(const RECTL& a, const RECTL& b);
inline bool IsEmpty(const RECTL& r) { return r.right <= r.left || r.bottom <= r.top; }

void Compose(const SURFOBJ& target, const std::vector<RECTL>& rects, ROP4 rop4, SourceRows* source,
             const PatternSource* pattern, MaskRows* mask);

// ROP2 (1..16) as the ROP3 that uses only the pattern and the target.
BYTE Rop3FromRop2(MIX rop2);

// An 8-bit coverage mask rendered by cairo over `area` (target pixels): values above zero draw.
class CoverageMask final : public MaskRows {
public:
    explicit CoverageMask(const RECTL& area);
    ~CoverageMask() override;
    CoverageMask(const CoverageMask&) = delete;
    CoverageMask& operator=(const CoverageMask&) = delete;
    // A cairo context drawing in target pixels, without antialiasing.
    cairo_t* context() const { return cr_; }
    bool ok() const { return cr_ != nullptr; }
    void Row(LONG x, LONG y, LONG n, BYTE* out) override;
    void Set(LONG x, LONG y); // marks one pixel (ignored outside the area)

private:
    RECTL area_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

// Path records.
struct PathData {
    struct Point {
        double x, y;
    };
    struct Segment {
        enum Kind { Move, Line, Curve, Close } kind;
        Point p[3];
    };
    std::vector<Segment> segments;
    void Trace(cairo_t* cr) const;
    bool Bounds(RECTL* out) const; // false for an empty path
};
using PathCarrier = Carrier<PATHOBJ, PathData, kPathTag>;

struct FontData {
    cairo_scaled_font_t* font = nullptr;
};
using FontCarrier = Carrier<FONTOBJ, FontData, kFontTag>;

struct TextData {
    FontData* font = nullptr;
    std::vector<GLYPHPOS> glyphs;
    std::u16string text;
};
using TextCarrier = Carrier<STROBJ, TextData, kTextTag>;

// Fails a call: sets the last error and returns FALSE.
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace tlx::engine::detail
