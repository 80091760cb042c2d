// Engine objects: surfaces, devices, palettes, colour translation, brushes and clip regions.
#include "engine_internal.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace tlx::engine::detail {
namespace {

// The handle tables. A handle is the address of its object; the table tells live ones apart.
std::mutex& TableLock() {
    // One mutex guards all three handle tables. Each lookup and each insert or erase takes it only
    // for the duration of the table access.
    static std::mutex lock;
    return lock;
}
// Owns every live surface. The key is the SurfaceData's own address, so a handle converts straight
// back to its object once the lookup confirms it is still present.
std::unordered_map<HSURF, std::unique_ptr<SurfaceData>>& Surfaces() {
    static std::unordered_map<HSURF, std::unique_ptr<SurfaceData>> table;
    return table;
}
std::unordered_map<HDEV, std::unique_ptr<DeviceData>>& Devices() {
    static std::unordered_map<HDEV, std::unique_ptr<DeviceData>> table;
    return table;
}
// Palettes are held through shared pointers. A surface, device or translation that took a palette
// keeps it alive after its handle is erased by EngDeletePalette.
std::unordered_map<HPALETTE, PalettePtr>& Palettes() {
    static std::unordered_map<HPALETTE, PalettePtr> table;
    return table;
}

// Returns 0 for any format the engine does not draw. EngCreateBitmap and HasBits both treat that
// as a rejection.
unsigned BitsPerPixel(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_8BPP: return 8;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

PalettePtr MakePalette(ULONG mode, std::vector<ULONG> entries) {
    auto p = std::make_shared<PaletteData>();
    p->mode = mode;
    p->entries = std::move(entries);
    return p;
}

// Counts the zero bits below the mask's lowest set bit. For example, 0xF800 gives 11. A zero mask
// gives 0.
unsigned MaskShift(ULONG mask) {
    unsigned s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales a channel field to 0..255, rounding down. With mask 0xF800 the field maximum is 31, so a
// field of 31 gives 255 and a field of 16 gives 16*255/31 = 131. A zero mask contributes 0.
unsigned FromMask(ULONG value, ULONG mask) {
    if (mask == 0) return 0;
    const unsigned shift = MaskShift(mask);
    const ULONG max = mask >> shift;
    return static_cast<unsigned>(((value & mask) >> shift) * 255 / max);
}

// Inverse of FromMask, rounding to nearest. For mask 0xF800, level 128 gives (128*31+127)/255 =
// 16, shifted to 0x8000. Level 255 gives 31, which is 0xF800. The shift happens before the final
// AND with the mask.
ULONG ToMask(unsigned level, ULONG mask) {
    if (mask == 0) return 0;
    const unsigned shift = MaskShift(mask);
    const ULONG max = mask >> shift;
    return ((level * max + 127) / 255) << shift & mask;
}

} // namespace

// The defaults are built once and shared, so callers can compare palette pointers for identity.
// 1bpp gets black and white, 8bpp a 256-step grey ramp, and every other format, including unknown
// ones, an entry-less BGR palette.
PalettePtr DefaultPalette(ULONG format) {
    static const PalettePtr bgr = MakePalette(PAL_BGR, {});
    static const PalettePtr mono = MakePalette(PAL_INDEXED, {0x000000, 0xFFFFFF});
    static const PalettePtr grey = [] {
        std::vector<ULONG> e(256);
        for (unsigned i = 0; i < 256; ++i) e[i] = Rgb(i, i, i);
        return MakePalette(PAL_INDEXED, std::move(e));
    }();
    if (format == BMF_1BPP) return mono;
    if (format == BMF_8BPP) return grey;
    return bgr;
}

// Turns a raw pixel value into a colour in the engine's Rgb layout. An index past the end of an
// indexed palette yields 0. PAL_RGB passes the low 24 bits through, while PAL_BGR reads red from
// bits 16..23 and blue from bits 0..7.
ULONG ToColour(const PaletteData& palette, ULONG value) {
    switch (palette.mode) {
    case PAL_INDEXED: return value < palette.entries.size() ? palette.entries[value] & 0xFFFFFF : 0;
    case PAL_RGB: return value & 0xFFFFFF;
    case PAL_BGR: return Rgb(value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF);
    case PAL_BITFIELDS:
        return Rgb(FromMask(value, palette.masks[0]), FromMask(value, palette.masks[1]),
                   FromMask(value, palette.masks[2]));
    default: return 0;
    }
}

// Inverse of ToColour. For indexed palettes it picks the entry with the smallest squared RGB
// distance, stopping early on an exact match. Ties keep the lower index because the comparison is
// strict, and an empty palette returns 0. Example: against {black, white}, grey 200 is 3*200² away
// from black and 3*55² from white, so it maps to index 1.
ULONG FromColour(const PaletteData& palette, ULONG colour) {
    const unsigned r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
    switch (palette.mode) {
    case PAL_INDEXED: {
        ULONG best = 0;
        long bestDistance = -1;
        for (ULONG i = 0; i < palette.entries.size(); ++i) {
            const ULONG e = palette.entries[i];
            const long dr = long(RedOf(e)) - r, dg = long(GreenOf(e)) - g, db = long(BlueOf(e)) - b;
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0) break;
            }
        }
        return best;
    }
    case PAL_RGB: return colour & 0xFFFFFF;
    case PAL_BGR: return b | g << 8 | r << 16;
    case PAL_BITFIELDS:
        return ToMask(r, palette.masks[0]) | ToMask(g, palette.masks[1]) | ToMask(b, palette.masks[2]);
    default: return 0;
    }
}

// Index of the brighter of the first two entries, with ties going to 1. Non-indexed palettes, or
// ones with fewer than two entries, also answer 1. The halftone brush paints this index wherever
// the level reaches the threshold.
ULONG BrighterEntry(const PaletteData& palette) {
    if (palette.mode != PAL_INDEXED || palette.entries.size() < 2) return 1;
    return Luminance(palette.entries[1]) >= Luminance(palette.entries[0]) ? 1 : 0;
}

namespace {
// The ordered-dither thresholds, 1..255, row by row: a 16 by 16 Bayer matrix built by
// recursion, its levels spread over 1..255.
const std::array<BYTE, 256>& DitherThresholds() {
    // Built on first use. The two bits of each level are xb^yb and yb, so v runs 0..255, and
    // v*254/255+1 maps that to 1..255. Worked cases: (0,0) gives v 0 and threshold 1. (1,1) gives
    // v 64 and threshold 64. (1,0) gives v 128 and threshold 128. Because the minimum is 1, level
    // 0 lights no pixel; because the maximum is 255, level 255 lights every pixel.
    static const std::array<BYTE, 256> thresholds = [] {
        std::array<BYTE, 256> m{};
        for (unsigned yy = 0; yy < 16; ++yy) {
            for (unsigned xx = 0; xx < 16; ++xx) {
                unsigned v = 0;
                // The finest level carries the most significant digit, so that neighbours
                // differ most: 0 top left, 1 bottom right, 2 top right, 3 bottom left.
                for (unsigned bit = 0; bit < 4; ++bit) {
                    const unsigned xb = xx >> bit & 1, yb = yy >> bit & 1;
                    v = v << 2 | ((xb ^ yb) << 1 | yb);
                }
                m[yy * 16 + xx] = static_cast<BYTE>(v * 254u / 255u + 1u);
            }
        }
        return m;
    }();
    return thresholds;
}
} // namespace

// Masking the unsigned-converted coordinate tiles the matrix over the whole plane, negative
// coordinates included. For example, x = -1 becomes column 15.
unsigned DitherThreshold(LONG x, LONG y) { return DitherThresholdRow(y)[static_cast<unsigned>(x) & 15]; }

// The returned pointer addresses 16 consecutive thresholds. Callers must index it with 0..15.
const BYTE* DitherThresholdRow(LONG y) { return DitherThresholds().data() + 16 * (static_cast<unsigned>(y) & 15); }

// Returns null for a handle that was never issued or has been deleted.
SurfaceData* FindSurface(HSURF hsurf) {
    std::lock_guard lock(TableLock());
    auto it = Surfaces().find(hsurf);
    return it == Surfaces().end() ? nullptr : it->second.get();
}

// Also requires pso to be the engine's own SURFOBJ inside that SurfaceData. A copy carrying a
// valid hsurf is therefore not mistaken for the surface.
SurfaceData* FindSurface(const SURFOBJ* pso) {
    if (pso == nullptr) return nullptr;
    SurfaceData* s = FindSurface(pso->hsurf);
    return s != nullptr && &s->so == pso ? s : nullptr;
}

DeviceData* FindDevice(HDEV hdev) {
    std::lock_guard lock(TableLock());
    auto it = Devices().find(hdev);
    return it == Devices().end() ? nullptr : it->second.get();
}

// Returns a shared pointer, so the caller's reference outlives a later EngDeletePalette on the
// same handle.
PalettePtr FindPalette(HPALETTE hpal) {
    std::lock_guard lock(TableLock());
    auto it = Palettes().find(hpal);
    return it == Palettes().end() ? nullptr : it->second;
}

// A null surface gets the 32bpp default. A surface the engine does not own, or one without a
// palette of its own, gets the default for its bitmap format.
PalettePtr PaletteOf(const SURFOBJ* pso) {
    if (pso == nullptr) return DefaultPalette(BMF_32BPP);
    SurfaceData* s = FindSurface(pso);
    if (s != nullptr && s->palette) return s->palette;
    return DefaultPalette(pso->iBitmapFormat);
}

// True only for a surface with memory bits, a positive size and a format BitsPerPixel accepts.
bool HasBits(const SURFOBJ* so) {
    return so != nullptr && so->pvScan0 != nullptr && so->sizlBitmap.cx > 0 && so->sizlBitmap.cy > 0 &&
           BitsPerPixel(so->iBitmapFormat) != 0;
}

ULONG ReadPixel(const SURFOBJ& so, LONG x, LONG y) {
    ULONG v = 0;
    ReadRow(so, x, y, 1, &v);
    return v;
}

// Performs no clipping, so x..x+n-1 and y must lie inside the bitmap. The 24bpp case assembles
// values with byte 0 as the low byte, and 32bpp drops the top byte. An unknown format yields n
// zeros.
void ReadRow(const SURFOBJ& so, LONG x, LONG y, LONG n, ULONG* out) {
    const BYTE* row = RowOf(so, y);
    switch (so.iBitmapFormat) {
    case BMF_1BPP:
        for (LONG i = 0; i < n; ++i) out[i] = Bit1(row, x + i);
        break;
    case BMF_8BPP:
        for (LONG i = 0; i < n; ++i) out[i] = row[x + i];
        break;
    case BMF_24BPP:
        for (LONG i = 0; i < n; ++i) {
            const BYTE* p = row + 3 * (x + i);
            out[i] = p[0] | p[1] << 8 | p[2] << 16;
        }
        break;
    case BMF_32BPP:
        std::memcpy(out, row + 4 * x, 4 * static_cast<std::size_t>(n));
        for (LONG i = 0; i < n; ++i) out[i] &= 0xFFFFFF;
        break;
    default: std::fill(out, out + n, 0u);
    }
}

// Performs no clipping, and only the low bits a format holds are stored. An unknown format writes
// nothing.
void WriteRow(const SURFOBJ& so, LONG x, LONG y, LONG n, const ULONG* in) {
    BYTE* row = RowOf(so, y);
    switch (so.iBitmapFormat) {
    case BMF_1BPP: {
        LONG i = 0;
        // Pixels up to the first byte boundary, whole bytes of eight pixels, then the rest.
        auto one = [&](LONG i) {
            const LONG px = x + i;
            const BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
            if (in[i] & 1) row[px >> 3] |= bit;
            else row[px >> 3] &= static_cast<BYTE>(~bit);
        };
        // Example: x = 5, n = 13 writes pixels 5..7 one by one, then pixels 8..15 as one whole
        // byte, then pixels 16 and 17 one by one.
        for (; i < n && ((x + i) & 7) != 0; ++i) one(i);
        for (; i + 8 <= n; i += 8) {
            unsigned byte = 0;
            // The first pixel of the group ends up in bit 7. This matches the single-pixel path,
            // and the whole byte can be stored without reading it.
            for (LONG k = 0; k < 8; ++k) byte = byte << 1 | (in[i + k] & 1);
            row[(x + i) >> 3] = static_cast<BYTE>(byte);
        }
        for (; i < n; ++i) one(i);
        break;
    }
    case BMF_8BPP:
        for (LONG i = 0; i < n; ++i) row[x + i] = static_cast<BYTE>(in[i]);
        break;
    case BMF_24BPP:
        for (LONG i = 0; i < n; ++i) {
            BYTE* p = row + 3 * (x + i);
            // Low byte first, matching the order ReadRow assembles for 24bpp.
            p[0] = static_cast<BYTE>(in[i]);
            p[1] = static_cast<BYTE>(in[i] >> 8);
            p[2] = static_cast<BYTE>(in[i] >> 16);
        }
        break;
    case BMF_32BPP:
        // Blue, green, red and an unused zero byte: the pixel value's low three bytes, in
        // little-endian memory order.
        for (LONG i = 0; i < n; ++i) {
            const std::uint32_t v = in[i] & 0xFFFFFFu;
            std::memcpy(row + 4 * static_cast<std::size_t>(x + i), &v, 4);
        }
        break;
    default: break;
    }
}

// An indexed source uses the table InitXlate precomputed, with out-of-range indices giving 0.
// Equal RGB or BGR modes pass values through. Bitfield palettes always go through a colour, since
// the two palettes' masks may differ.
ULONG XlateData::Translate(ULONG value) const {
    if (!table.empty()) return value < table.size() ? table[value] : 0;
    if (source->mode == target->mode && source->mode != PAL_INDEXED && source->mode != PAL_BITFIELDS)
        return value;
    return FromColour(*target, ToColour(*source, value));
}

XlateData* XlateOf(XLATEOBJ* pxlo) { return ImplOf<XlateCarrier>(pxlo); }

// Checks the cheap cases first. An attached XLATEOBJ decides alone. The same palette object is an
// identity, even for indexed or bitfield palettes. Otherwise the value goes through a colour,
// which for an indexed target repeats the nearest-entry search on every call.
ULONG Translation::ToTarget(ULONG value) const {
    if (xlate != nullptr) return xlate->Translate(value);
    if (source.get() == target.get()) return value;
    if (source->mode == target->mode && (source->mode == PAL_RGB || source->mode == PAL_BGR))
        return value;
    return FromColour(*target, detail::ToColour(*source, value));
}

ULONG Translation::ToColour(ULONG value) const { return detail::ToColour(*source, value); }

// Any rectangle IsEmpty rejects is normalised to all zeros, so no inverted or partial garbage
// escapes.
RECTL Intersect(const RECTL& a, const RECTL& b) {
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) r = RECTL{0, 0, 0, 0};
    return r;
}

} // namespace tlx::engine::detail

using namespace tlx::engine::detail;

// ---------------------------------------------------------------------------------------------
// Clip regions.

struct tlx::engine::Clip::Impl {
    // InitClip fills the tag and back pointer, so code holding only the CLIPOBJ can reach this
    // Impl through ImplOf.
    Carrier<CLIPOBJ, Impl, kClipTag> carrier{};
    std::vector<RECTL> rects; // disjoint
};
using ClipCarrier = Carrier<CLIPOBJ, tlx::engine::Clip::Impl, kClipTag>;

namespace tlx::engine {

namespace {
// Pixman's union merges overlapping and touching rectangles into non-overlapping boxes. For
// example, {0,0,10,10} and {5,0,15,10} become the single box {0,0,15,10} and get DC_RECT. Empty
// inputs are skipped. Zero or one resulting box is reported as DC_RECT and more as DC_COMPLEX. The
// bounds come from the region's extents.
void InitClip(Clip::Impl* impl, const std::vector<RECTL>& rects) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const RECTL& r : rects) {
        if (IsEmpty(r)) continue;
        pixman_region32_union_rect(&region, &region, r.left, r.top,
                                   static_cast<unsigned>(r.right - r.left),
                                   static_cast<unsigned>(r.bottom - r.top));
    }
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region, &n);
    for (int i = 0; i < n; ++i) impl->rects.push_back(RECTL{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
    const pixman_box32_t* ext = pixman_region32_extents(&region);
    pixman_region32_fini(&region);
    CLIPOBJ& co = impl->carrier.pub;
    co.rclBounds = RECTL{ext->x1, ext->y1, ext->x2, ext->y2};
    co.iDComplexity = impl->rects.size() > 1 ? DC_COMPLEX : DC_RECT;
    impl->carrier.tag = kClipTag;
    impl->carrier.impl = impl;
}
} // namespace

Clip::Clip(const RECTL& bounds) : impl_(new Impl) { InitClip(impl_, {bounds}); }
Clip::Clip(const std::vector<RECTL>& rects) : impl_(new Impl) { InitClip(impl_, rects); }
Clip::~Clip() { delete impl_; }
// The CLIPOBJ lives inside the Impl and is valid only while this Clip exists.
CLIPOBJ* Clip::get() { return &impl_->carrier.pub; }

} // namespace tlx::engine

// A null or DC_TRIVIAL clip yields bounds itself. An engine DC_COMPLEX clip yields each of its
// rectangles cut to bounds. Anything else, including a DC_COMPLEX CLIPOBJ not built here, falls
// back to rclBounds cut to bounds. Empty pieces are dropped, so the result can be empty.
std::vector<RECTL> tlx::engine::detail::ClipRects(CLIPOBJ* pco, const RECTL& bounds) {
    std::vector<RECTL> out;
    if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
        if (!IsEmpty(bounds)) out.push_back(bounds);
        return out;
    }
    auto* impl = ImplOf<ClipCarrier>(pco);
    if (pco->iDComplexity == DC_COMPLEX && impl != nullptr) {
        for (const RECTL& r : impl->rects) {
            const RECTL i = Intersect(r, bounds);
            if (!IsEmpty(i)) out.push_back(i);
        }
        return out;
    }
    const RECTL i = Intersect(pco->rclBounds, bounds);
    if (!IsEmpty(i)) out.push_back(i);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Surfaces.

extern "C" HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) noexcept {
    const unsigned bpp = BitsPerPixel(iFormat);
    // The comma expression records the error and still returns null from the noexcept entry point.
    if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0 || lWidth < 0) return (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
    const std::uint64_t minStride = (static_cast<std::uint64_t>(sizl.cx) * bpp + 7) / 8;
    // lWidth 0 means rows padded to whole 32-bit words. Examples: 1bpp width 10 needs 2 bytes and
    // gets stride 4, and 24bpp width 5 needs 15 and gets 16. An explicit lWidth is used as given
    // but must cover the pixels.
    std::uint64_t stride = lWidth == 0 ? (minStride + 3) / 4 * 4 : static_cast<std::uint64_t>(lWidth);
    if (stride < minStride) return (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
    const std::uint64_t bytes = stride * static_cast<std::uint64_t>(sizl.cy);
    // Caps a surface at 2^34 bytes. The size is computed in 64 bits, so large widths times heights
    // cannot wrap before the check.
    if (bytes > (std::uint64_t{1} << 34)) return (SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr);
    try {
        auto s = std::make_unique<SurfaceData>();
        BYTE* bits = static_cast<BYTE*>(pvBits);
        if (bits == nullptr) {
            // Without BMF_NOZEROINIT the trailing () value-initialises the buffer to zeros.
            // Caller-supplied pvBits are never owned or freed by the engine.
            s->ownBits.reset((fl & BMF_NOZEROINIT) ? new (std::nothrow) BYTE[bytes] : new (std::nothrow) BYTE[bytes]());
            if (!s->ownBits) return (SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr);
            bits = s->ownBits.get();
        }
        SURFOBJ& so = s->so;
        so.sizlBitmap = sizl;
        so.cjBits = static_cast<ULONG>(bytes);
        so.pvBits = bits;
        if (fl & BMF_TOPDOWN) {
            so.pvScan0 = bits;
            so.lDelta = static_cast<LONG>(stride);
        } else {
            // A bottom-up bitmap starts scan 0 at the last row in memory and steps back with a
            // negative lDelta. Row y is still pvScan0 + y*lDelta in both layouts.
            so.pvScan0 = bits + (bytes - stride);
            so.lDelta = -static_cast<LONG>(stride);
        }
        so.iBitmapFormat = iFormat;
        so.iType = STYPE_BITMAP;
        so.fjBitmap = static_cast<WORD>(fl & BMF_TOPDOWN);
        // The counter is incremented under the table lock, so concurrent creations each get a
        // distinct iUniq.
        static ULONG uniq = 0;
        std::lock_guard lock(TableLock());
        so.iUniq = ++uniq;
        HSURF h = reinterpret_cast<HSURF>(s.get());
        so.hsurf = h;
        Surfaces().emplace(h, std::move(s));
        return h;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Copies the device's instance and hook flags onto the surface. The surface takes the device
// palette only when the device has one, otherwise keeping its own.
extern "C" BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    DeviceData* d = FindDevice(hdev);
    if (s == nullptr || d == nullptr) return Fail(ERROR_INVALID_HANDLE);
    s->so.hdev = hdev;
    s->so.dhpdev = d->dhpdev;
    s->hooks = flHooks;
    if (d->palette) s->palette = d->palette;
    return TRUE;
}

extern "C" BOOL EngMarkBandingSurface(HSURF hsurf) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    if (s == nullptr) return Fail(ERROR_INVALID_HANDLE);
    s->banding = true;
    return TRUE;
}

// Ownership is moved out under the lock, and the SurfaceData is destroyed only when gone leaves
// scope after the lock is released. The lock count is not consulted.
extern "C" BOOL EngDeleteSurface(HSURF hsurf) noexcept {
    std::unique_ptr<SurfaceData> gone;
    {
        std::lock_guard lock(TableLock());
        auto it = Surfaces().find(hsurf);
        if (it == Surfaces().end()) return Fail(ERROR_INVALID_HANDLE);
        gone = std::move(it->second);
        Surfaces().erase(it);
    }
    return TRUE;
}

extern "C" SURFOBJ* EngLockSurface(HSURF hsurf) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    if (s == nullptr) return (SetLastError(ERROR_INVALID_HANDLE), nullptr);
    // Counts nested locks. EngUnlockSurface decrements the count.
    ++s->locks;
    return &s->so;
}

extern "C" void EngUnlockSurface(SURFOBJ* pso) noexcept {
    // Ignores SURFOBJs the engine does not own, and never lets the count go below zero.
    if (SurfaceData* s = FindSurface(pso); s != nullptr && s->locks > 0) --s->locks;
}

// ---------------------------------------------------------------------------------------------
// Palettes and colour translation.

extern "C" HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                     FLONG flGreen, FLONG flBlue) noexcept {
    if (iMode != PAL_INDEXED && iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_BITFIELDS)
        return (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
    // Indexed palettes need 1..256 entries. RGB and BGR ignore both colours and masks, and only
    // PAL_BITFIELDS stores the three masks.
    if (iMode == PAL_INDEXED && (cColors == 0 || cColors > 256 || pulColors == nullptr))
        return (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
    try {
        auto p = std::make_shared<PaletteData>();
        p->mode = iMode;
        if (iMode == PAL_INDEXED) p->entries.assign(pulColors, pulColors + cColors);
        if (iMode == PAL_BITFIELDS) {
            p->masks[0] = flRed;
            p->masks[1] = flGreen;
            p->masks[2] = flBlue;
        }
        // The handle is the PaletteData's address, which SurfacePalette later matches by pointer
        // identity.
        HPALETTE h = reinterpret_cast<HPALETTE>(const_cast<PaletteData*>(p.get()));
        std::lock_guard lock(TableLock());
        Palettes().emplace(h, std::move(p));
        return h;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" BOOL EngDeletePalette(HPALETTE hpal) noexcept {
    std::lock_guard lock(TableLock());
    // Removes only the handle. Surfaces, devices and translations holding the palette keep using
    // it.
    if (Palettes().erase(hpal) == 0) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// Engine-built translations use their own Translate. A foreign XLATEOBJ is honoured only as a
// lookup table, giving 0 past its end. A null one, or any other foreign one, passes the value
// through unchanged.
extern "C" ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) noexcept {
    if (pxlo == nullptr) return iColor;
    if (XlateData* x = XlateOf(pxlo)) return x->Translate(iColor);
    if ((pxlo->flXlate & XO_TABLE) && pxlo->pulXlate != nullptr)
        return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0;
    return iColor;
}

namespace tlx::engine {

struct Xlate::Impl {
    XlateCarrier carrier{};
    XlateData data;
};

namespace {
// An indexed source gets a precomputed table of the nearest target value for each entry. For
// example, {black, white} into the 8bpp grey default gives {0, 255}. pulXlate points into that
// table, so the XLATEOBJ is valid only while the Xlate lives. Equal non-bitfield modes are marked
// XO_TRIVIAL, and other pairs leave flXlate zero.
void InitXlate(Xlate::Impl* impl, PalettePtr source, PalettePtr target) {
    XlateData& d = impl->data;
    d.source = std::move(source);
    d.target = std::move(target);
    XLATEOBJ& x = impl->carrier.pub;
    x.iSrcType = static_cast<WORD>(d.source->mode);
    x.iDstType = static_cast<WORD>(d.target->mode);
    if (d.source->mode == PAL_INDEXED) {
        for (ULONG e : d.source->entries) d.table.push_back(FromColour(*d.target, e));
        x.flXlate = XO_TABLE;
        x.cEntries = static_cast<ULONG>(d.table.size());
        x.pulXlate = d.table.data();
    } else if (d.source->mode == d.target->mode && d.source->mode != PAL_BITFIELDS) {
        x.flXlate = XO_TRIVIAL;
    }
    impl->carrier.tag = kXlateTag;
    impl->carrier.impl = &d;
}
} // namespace

// A null or unknown handle on either side falls back to the 32bpp default palette.
Xlate::Xlate(HPALETTE source, HPALETTE target) : impl_(new Impl) {
    PalettePtr s = source != nullptr ? FindPalette(source) : nullptr;
    PalettePtr t = target != nullptr ? FindPalette(target) : nullptr;
    InitXlate(impl_, s ? s : DefaultPalette(BMF_32BPP), t ? t : DefaultPalette(BMF_32BPP));
}
Xlate::Xlate(const SURFOBJ* source, const SURFOBJ* target) : impl_(new Impl) {
    InitXlate(impl_, PaletteOf(source), PaletteOf(target));
}
Xlate::~Xlate() { delete impl_; }
XLATEOBJ* Xlate::get() { return &impl_->carrier.pub; }

// ---------------------------------------------------------------------------------------------
// Devices.

HDEV CreateDevice(const DRVFN* functions, ULONG count) noexcept {
    try {
        auto d = std::make_unique<DeviceData>();
        for (ULONG i = 0; i < count; ++i)
            if (functions[i].iFunc < INDEX_LAST) d->functions[functions[i].iFunc] = functions[i].pfn;
        HDEV h = reinterpret_cast<HDEV>(d.get());
        std::lock_guard lock(TableLock());
        Devices().emplace(h, std::move(d));
        return h;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

void SetDeviceInstance(HDEV hdev, DHPDEV dhpdev, HPALETTE palette) noexcept {
    if (DeviceData* d = FindDevice(hdev)) {
        d->dhpdev = dhpdev;
        // An unknown palette handle leaves the device without a palette, so later
        // EngAssociateSurface calls keep each surface's own.
        d->palette = palette != nullptr ? FindPalette(palette) : nullptr;
    }
}

PFN DriverFunction(HDEV hdev, ULONG index) noexcept {
    DeviceData* d = FindDevice(hdev);
    return d != nullptr && index < INDEX_LAST ? d->functions[index] : nullptr;
}

// The guard is declared after gone, so it is destroyed first. The DeviceData is therefore freed
// outside the table lock.
void DeleteDevice(HDEV hdev) noexcept {
    std::unique_ptr<DeviceData> gone;
    std::lock_guard lock(TableLock());
    auto it = Devices().find(hdev);
    if (it != Devices().end()) {
        gone = std::move(it->second);
        Devices().erase(it);
    }
}

FLONG SurfaceHooks(HSURF hsurf) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    return s != nullptr ? s->hooks : 0;
}

bool IsBandingSurface(HSURF hsurf) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    return s != nullptr && s->banding;
}

// Finds a handle by scanning for the same palette object, so this is linear in the number of
// palettes. Default palettes and palettes whose handle was deleted report null.
HPALETTE SurfacePalette(HSURF hsurf) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    if (s == nullptr || !s->palette) return nullptr;
    std::lock_guard lock(TableLock());
    for (auto& [h, p] : Palettes())
        if (p == s->palette) return h;
    return nullptr;
}

bool SetSurfacePalette(HSURF hsurf, HPALETTE hpal) noexcept {
    SurfaceData* s = FindSurface(hsurf);
    PalettePtr p = FindPalette(hpal);
    if (s == nullptr || !p) return false;
    s->palette = std::move(p);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Owned bitmaps and palettes.

Bitmap::Bitmap(LONG width, LONG height, ULONG format, HPALETTE palette) {
    // Always top-down with stride 0, meaning word-padded rows. Any failure, invalid arguments
    // included, surfaces as std::bad_alloc.
    handle_ = EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr);
    if (handle_ == nullptr) throw std::bad_alloc();
    surface_ = &FindSurface(handle_)->so;
    if (palette != nullptr) SetSurfacePalette(handle_, palette);
}
// The caller's bits are borrowed, not owned, and must outlive the Bitmap.
Bitmap::Bitmap(LONG width, LONG height, ULONG format, LONG stride, void* bits, HPALETTE palette) {
    handle_ = EngCreateBitmap(SIZEL{width, height}, stride, format, BMF_TOPDOWN, bits);
    if (handle_ == nullptr) throw std::bad_alloc();
    surface_ = &FindSurface(handle_)->so;
    if (palette != nullptr) SetSurfacePalette(handle_, palette);
}
Bitmap::Bitmap(Bitmap&& other) noexcept : handle_(other.handle_), surface_(other.surface_) {
    other.handle_ = nullptr;
    other.surface_ = nullptr;
}
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        // The current surface is deleted before the other's is taken over. Self-assignment is
        // skipped so a surface is never deleted while still in use.
        if (handle_ != nullptr) EngDeleteSurface(handle_);
        handle_ = other.handle_;
        surface_ = other.surface_;
        other.handle_ = nullptr;
        other.surface_ = nullptr;
    }
    return *this;
}
Bitmap::~Bitmap() {
    if (handle_ != nullptr) EngDeleteSurface(handle_);
}
BYTE* Bitmap::Row(LONG y) const { return RowOf(*surface_, y); }
ULONG Bitmap::PixelColour(LONG x, LONG y) const {
    // Translates the raw pixel through the surface's palette, or through the format default when
    // the surface has none.
    return ToColour(*PaletteOf(surface_), ReadPixel(*surface_, x, y));
}

Palette::Palette(ULONG mode, std::vector<ULONG> colours) {
    // An indexed palette with no colours is rejected by EngCreatePalette and so throws. The masks
    // are always zero here.
    handle_ = EngCreatePalette(mode, static_cast<ULONG>(colours.size()), colours.empty() ? nullptr : colours.data(), 0, 0, 0);
    if (handle_ == nullptr) throw std::bad_alloc();
}
Palette::~Palette() { EngDeletePalette(handle_); }

// ---------------------------------------------------------------------------------------------
// Brushes.

struct Brush::Impl {
    Carrier<BRUSHOBJ, Impl, kBrushTag> carrier{};
    HSURF target = nullptr;
    // Every brush keeps the requested colour in Rgb form, so PatternOf can recompute the value for
    // a different target.
    ULONG colour = 0;         // solid colour, or the hatch's foreground
    ULONG background = 0;
    // HS_DDI_MAX marks a brush that is not a hatch. The value is handed to DrvRealizeBrush as is.
    ULONG hatch = HS_DDI_MAX;
    bool solid = true;
    ULONG solidValue = 0;     // raw target value of a solid brush
    Bitmap pattern;           // the pattern in its own format
    std::unique_ptr<Palette> patternPalette;
    Expanded expanded;        // the pattern in raw values of the target
    // Together with expandedFormat, this is the cache key for expanded. It is compared only by
    // address, never dereferenced.
    const PaletteData* expandedFor = nullptr;
    ULONG expandedFormat = 0;
    // Owns every buffer BRUSHOBJ_pvAllocRbrush handed out, so they are freed with the brush.
    std::vector<std::unique_ptr<BYTE[]>> realisations;
    BYTE* lastRealisation = nullptr;

    // Converts the pattern once per target palette and format into raw target values. Repeated
    // fills onto the same kind of surface reuse the result. A change of target palette object, or
    // of format, rebuilds it. Each pixel goes through Translation::ToTarget, so an indexed target
    // costs a nearest-entry search per pixel.
    void Expand(const SURFOBJ& target) {
        PalettePtr tp = PaletteOf(&target);
        if (expandedFor == tp.get() && expandedFormat == target.iBitmapFormat) return;
        const SURFOBJ& p = *pattern.surface();
        Translation t{PaletteOf(&p), tp, nullptr};
        expanded.width = p.sizlBitmap.cx;
        expanded.height = p.sizlBitmap.cy;
        expanded.values.assign(static_cast<std::size_t>(expanded.width) * expanded.height, 0);
        for (LONG y = 0; y < expanded.height; ++y) {
            ULONG* row = expanded.values.data() + static_cast<std::size_t>(y) * expanded.width;
            ReadRow(p, 0, y, expanded.width, row);
            for (LONG x = 0; x < expanded.width; ++x) row[x] = t.ToTarget(row[x]);
        }
        expandedFor = tp.get();
        expandedFormat = target.iBitmapFormat;
    }
};
using BrushCarrier = Carrier<BRUSHOBJ, Brush::Impl, kBrushTag>;

namespace {

// iSolidColor starts as kPatternBrush. Only Solid replaces it, and only when the brush ends up
// solid.
Brush::Impl* NewBrush(SURFOBJ* target) {
    auto* impl = new Brush::Impl;
    impl->target = target != nullptr ? target->hsurf : nullptr;
    impl->carrier.tag = kBrushTag;
    impl->carrier.impl = impl;
    impl->carrier.pub.iSolidColor = kPatternBrush;
    return impl;
}

// Coordinates are within the 8 by 8 hatch cell. For example, HS_BDIAGONAL marks the anti-diagonal
// (0,7) through (7,0).
bool HatchBit(ULONG hatch, LONG x, LONG y) { // true on a hatch line
    switch (hatch) {
    case HS_HORIZONTAL: return y == 0;
    case HS_VERTICAL: return x == 0;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 0 || y == 0;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
    }
}

} // namespace

std::unique_ptr<Brush> Brush::Solid(SURFOBJ* target, ULONG colour) {
    Impl* impl = NewBrush(target);
    // The Brush owns impl before anything below can throw, so an exception still frees it through
    // ~Brush.
    std::unique_ptr<Brush> brush(new Brush(impl));
    impl->colour = colour & 0xFFFFFF;
    PalettePtr tp = PaletteOf(target);
    const ULONG nearest = FromColour(*tp, impl->colour);
    // Non-indexed targets always take the nearest value. An indexed target stays solid only when
    // some entry reproduces the colour exactly.
    if (tp->mode != PAL_INDEXED || ToColour(*tp, nearest) == impl->colour) {
        impl->solidValue = nearest;
        impl->carrier.pub.iSolidColor = nearest;
        return brush;
    }
    // A colour the target cannot show: ask the driver how to dither it.
    ULONG dither = DCR_HALFTONE;
    std::array<ULONG, 64> driverPattern{};
    SurfaceData* ts = FindSurface(target);
    if (ts != nullptr) {
        // A driver without DrvDitherColor leaves the choice at DCR_HALFTONE. A two-entry palette
        // is reported to the driver as monochrome.
        if (auto fn = reinterpret_cast<PFN_DrvDitherColor>(DriverFunction(ts->so.hdev, INDEX_DrvDitherColor)))
            dither = fn(ts->so.dhpdev, tp->entries.size() == 2 ? DM_MONOCHROME : DM_DEFAULT, impl->colour,
                        driverPattern.data());
    }
    if (dither == DCR_SOLID) {
        impl->solidValue = nearest;
        impl->carrier.pub.iSolidColor = nearest;
        return brush;
    }
    // The pattern palette copies the target's entries, so pattern indices name the same colours as
    // the target's.
    std::vector<ULONG> entries = tp->entries;
    impl->patternPalette = std::make_unique<Palette>(PAL_INDEXED, entries);
    impl->solid = false;
    if (dither == DCR_DRIVER) {
        impl->pattern = Bitmap(8, 8, BMF_8BPP, impl->patternPalette->handle());
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x) impl->pattern.Row(y)[x] = static_cast<BYTE>(driverPattern[y * 8 + x]);
    } else {
        // Halftone: the 16 by 16 ordered dither of the colour's grey level.
        const ULONG bright = BrighterEntry(*tp);
        const unsigned level = Luminance(impl->colour);
        impl->pattern = Bitmap(16, 16, BMF_8BPP, impl->patternPalette->handle());
        for (LONG y = 0; y < 16; ++y)
            for (LONG x = 0; x < 16; ++x)
                impl->pattern.Row(y)[x] = static_cast<BYTE>(level >= DitherThreshold(x, y) ? bright : 1 - bright);
    }
    return brush;
}

std::unique_ptr<Brush> Brush::Hatch(SURFOBJ* target, ULONG hatch, ULONG foreground, ULONG background) {
    Impl* impl = NewBrush(target);
    std::unique_ptr<Brush> brush(new Brush(impl));
    impl->solid = false;
    // Styles at or past HS_DDI_MAX fall back to HS_CROSS.
    impl->hatch = hatch < HS_DDI_MAX ? hatch : HS_CROSS;
    impl->colour = foreground & 0xFFFFFF;
    impl->background = background & 0xFFFFFF;
    // Index 0 draws the hatch line in the foreground colour, index 1 the background.
    impl->patternPalette = std::make_unique<Palette>(PAL_INDEXED, std::vector<ULONG>{impl->colour, impl->background});
    impl->pattern = Bitmap(8, 8, BMF_1BPP, impl->patternPalette->handle());
    for (LONG y = 0; y < 8; ++y) {
        ULONG row[8];
        // Pixels on a hatch line get index 0 and the rest index 1. The first row of HS_HORIZONTAL
        // is therefore all foreground.
        for (LONG x = 0; x < 8; ++x) row[x] = HatchBit(impl->hatch, x, y) ? 0 : 1;
        WriteRow(*impl->pattern.surface(), 0, y, 8, row);
    }
    return brush;
}

std::unique_ptr<Brush> Brush::Pattern(SURFOBJ* target, const Bitmap& pattern) {
    Impl* impl = NewBrush(target);
    std::unique_ptr<Brush> brush(new Brush(impl));
    impl->solid = false;
    const SURFOBJ& src = *pattern.surface();
    PalettePtr sp = PaletteOf(&src);
    // Copies raw pixels, with an indexed source's entries copied too, so later changes to the
    // source bitmap or its palette do not alter the brush. Other sources get a fresh palette of
    // the same mode.
    impl->patternPalette = sp->mode == PAL_INDEXED ? std::make_unique<Palette>(PAL_INDEXED, sp->entries)
                                                    : std::make_unique<Palette>(sp->mode);
    impl->pattern = Bitmap(src.sizlBitmap.cx, src.sizlBitmap.cy, src.iBitmapFormat, impl->patternPalette->handle());
    std::vector<ULONG> row(static_cast<std::size_t>(src.sizlBitmap.cx));
    for (LONG y = 0; y < src.sizlBitmap.cy; ++y) {
        ReadRow(src, 0, y, src.sizlBitmap.cx, row.data());
        WriteRow(*impl->pattern.surface(), 0, y, src.sizlBitmap.cx, row.data());
    }
    return brush;
}

Brush::~Brush() { delete impl_; }
BRUSHOBJ* Brush::get() { return &impl_->carrier.pub; }

} // namespace tlx::engine

// A foreign BRUSHOBJ is usable only when its iSolidColor holds a value. An engine solid brush
// drawn onto a surface other than the one it was made for has its value recomputed from the stored
// colour. Pattern brushes are expanded for the target, and the returned pointer stays valid only
// until the brush is expanded for another target or destroyed.
bool tlx::engine::detail::PatternOf(BRUSHOBJ* pbo, const SURFOBJ& target, PatternSource* out) {
    if (pbo == nullptr) return false;
    tlx::engine::Brush::Impl* impl = ImplOf<tlx::engine::BrushCarrier>(pbo);
    if (impl == nullptr || impl->solid) {
        if (pbo->iSolidColor == kPatternBrush) return false;
        out->solid = true;
        out->value = pbo->iSolidColor;
        if (impl != nullptr && target.hsurf != impl->target)
            out->value = FromColour(*PaletteOf(&target), impl->colour);
        return true;
    }
    impl->Expand(target);
    out->solid = false;
    out->pattern = &impl->expanded;
    return true;
}

extern "C" PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) noexcept {
    tlx::engine::Brush::Impl* impl = ImplOf<tlx::engine::BrushCarrier>(pbo);
    if (impl == nullptr || cj == 0) return (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
    try {
        // The buffer is zero-filled. Its address is also recorded so BRUSHOBJ_pvGetRbrush can
        // adopt the buffer allocated during realisation.
        impl->realisations.emplace_back(new BYTE[cj]());
        impl->lastRealisation = impl->realisations.back().get();
        return impl->lastRealisation;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) noexcept {
    if (pbo == nullptr) return nullptr;
    // Once realised, the brush returns its cached realisation without calling the driver again.
    if (pbo->pvRbrush != nullptr) return pbo->pvRbrush;
    tlx::engine::Brush::Impl* impl = ImplOf<tlx::engine::BrushCarrier>(pbo);
    // Solid brushes, and brushes not made by the engine, are never realised here. Nor is a brush
    // whose creation target no longer exists.
    if (impl == nullptr || impl->solid) return nullptr;
    SurfaceData* ts = FindSurface(impl->target);
    if (ts == nullptr) return nullptr;
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(tlx::engine::DriverFunction(ts->so.hdev, INDEX_DrvRealizeBrush));
    if (realize == nullptr) return nullptr;
    try {
        tlx::engine::Xlate xlate(impl->pattern.surface(), &ts->so);
        // Cleared first, so that only a buffer allocated during this DrvRealizeBrush call can be
        // adopted. A pvRbrush the driver set itself takes precedence.
        impl->lastRealisation = nullptr;
        if (!realize(pbo, &ts->so, impl->pattern.surface(), nullptr, xlate.get(), impl->hatch)) return nullptr;
        if (pbo->pvRbrush == nullptr) pbo->pvRbrush = impl->lastRealisation;
        return pbo->pvRbrush;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) noexcept {
    tlx::engine::Brush::Impl* impl = ImplOf<tlx::engine::BrushCarrier>(pbo);
    // Engine brushes report the requested Rgb colour, not the target value, or kPatternBrush for
    // patterns. Foreign brushes report their iSolidColor, and null reports kPatternBrush.
    if (impl != nullptr) return impl->solid ? impl->colour : kPatternBrush;
    return pbo != nullptr ? pbo->iSolidColor : kPatternBrush;
}
