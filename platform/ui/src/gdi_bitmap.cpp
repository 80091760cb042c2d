// Bitmaps and DIB sections, the canvas of a device context, and block transfers (BitBlt,
// StretchBlt, StretchDIBits) with their stretch modes and raster operations.
#include "gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace tlx::gdi::detail {
namespace {

// Ceiling on the pixel storage of one bitmap, 256 MiB; NewBitmap refuses larger sizes with
// ERROR_NOT_ENOUGH_MEMORY.
constexpr long long kMaxBitmapBytes = 256LL * 1024 * 1024;
// Largest width or height accepted, 32768, for bitmaps and for DIB headers alike.
constexpr int kMaxSide = 1 << 15;

// Default two-entry table, index 0 black and index 1 white, used wherever a bitmap carries no
// colours of its own; the function-local static is built once and shared.
const std::vector<RGBQUAD>& BlackAndWhite() {
    static const std::vector<RGBQUAD> table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    return table;
}

// Device-dependent rows are padded to whole 16-bit words. Example: 10 pixels at 1 bit take (10 +
// 15) / 16 = 1 word, 2 bytes; 10 pixels at 24 bits take (240 + 15) / 16 = 15 words, 30 bytes.
int DdbStride(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 15) / 16) * 2; }

// Evaluates a ternary raster operation bitwise on all colour bits at once: bit i of rop is the
// result for the pattern, source and destination bits given by i's bits of value 4, 2 and 1. For
// SRCCOPY's 0xCC the set bits are 2, 3, 6 and 7, each with the source term set, so the union is s.
std::uint32_t Rop3(unsigned rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if ((rop >> i) & 1u) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    // The complements set the top byte in some terms, so only the 24 colour bits are kept and the
    // pixel is always marked opaque.
    return 0xFF000000u | (r & 0x00FFFFFFu);
}

// An operation reads the source when flipping the source bit of its index changes the result:
// shifting by 2 pairs bit i with bit i + 2 for i in 0, 1, 4 and 5, hence mask 0x33. PATCOPY 0xF0
// gives 0xF0 ^ 0x3C = 0xCC, masked to 0, so no source; SRCCOPY 0xCC gives 0xCC ^ 0x33 = 0xFF,
// masked to 0x33.
bool RopUsesSource(unsigned rop3) { return (((rop3 >> 2) ^ rop3) & 0x33u) != 0; }

// The source pixels a destination pixel takes along one axis, with their weights.
struct Tap {
    // Offset into the source rectangle; the caller adds the rectangle's first pixel.
    int index;
    // Share of this source pixel; 1.0 except in HALFTONE, where the weights of one destination
    // pixel add up to the source span it covers.
    double weight;
};
using Taps = std::vector<Tap>;

// For each of `count` destination pixels: the source pixels (0 .. sourceCount-1 relative to the
// source rectangle) by the stretch mode. An empty list marks a pixel that takes nothing.
std::vector<Taps> AxisTaps(int count, int sourceCount, bool mirror, int mode) {
    std::vector<Taps> taps(static_cast<std::size_t>(count));
    const bool shrinking = sourceCount > count;
    for (int i = 0; i < count; ++i) {
        Taps& t = taps[static_cast<std::size_t>(i)];
        // HALFTONE with differing sizes is a box filter: destination pixel i covers the source
        // span from i*sourceCount/count to (i+1)*sourceCount/count and each overlapped source
        // pixel weighs by its overlap. Example: 3 source pixels onto 2 give taps {0: 1.0, 1: 0.5}
        // and {1: 0.5, 2: 1.0}. Equal sizes fall through to the one-to-one mapping below.
        if (mode == HALFTONE && count != sourceCount) {
            double a = static_cast<double>(i) * sourceCount / count;
            double b = static_cast<double>(i + 1) * sourceCount / count;
            for (int j = static_cast<int>(std::floor(a)); j < b && j < sourceCount; ++j) {
                double w = std::min<double>(b, j + 1) - std::max<double>(a, j);
                // Overlaps of essentially zero, from rounding at span edges, are dropped.
                if (w > 1e-9) t.push_back({j, w});
            }
        } else if ((mode == BLACKONWHITE || mode == WHITEONBLACK) && shrinking) {
            int a = static_cast<int>(static_cast<long long>(i) * sourceCount / count);
            int b = static_cast<int>(static_cast<long long>(i + 1) * sourceCount / count);
            for (int j = a; j < std::max(b, a + 1) && j < sourceCount; ++j) t.push_back({j, 1.0});
        } else {
            // Otherwise the source pixel under the destination pixel's centre is taken, in
            // integers as (2i + 1) * sourceCount / (2 * count). Example: 2 source pixels onto 4
            // give 0, 0, 1, 1; equal sizes give j = i.
            int j = static_cast<int>((2LL * i + 1) * sourceCount / (2LL * count));
            t.push_back({j, 1.0});
        }
        // Mirroring reflects inside the source rectangle, so the last source pixel feeds the first
        // destination pixel.
        if (mirror)
            for (Tap& tap : t) tap.index = sourceCount - 1 - tap.index;
    }
    return taps;
}

// A rectangle given by a corner and signed extents as its first pixel and pixel count; a
// negative extent runs back from the corner's pixel.
void Normalise(int at, int extent, int* first, int* count) {
    // Example: at 5 with extent -3 gives first 3 and count 3, pixels 3, 4 and 5; at 5 with extent
    // 3 gives pixels 5, 6 and 7.
    if (extent >= 0) {
        *first = at;
        *count = extent;
    } else {
        *first = at + extent + 1;
        *count = -extent;
    }
}

} // namespace

// Picks the entry at the least squared RGB distance from the pixel's low 24 bits; on ties the
// earlier entry wins, an exact match stops the search, only the first 256 entries are looked at,
// and an empty table gives index 0.
BYTE NearestIndex(const std::vector<RGBQUAD>& table, std::uint32_t pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    long best = -1;
    BYTE bestIndex = 0;
    for (std::size_t i = 0; i < table.size() && i < 256; ++i) {
        long dr = table[i].rgbRed - r, dg = table[i].rgbGreen - g, db = table[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            bestIndex = static_cast<BYTE>(i);
            if (d == 0) break;
        }
    }
    return bestIndex;
}

// Expands one stored row, as Row returns it, into opaque 0xFFRRGGBB pixels; out must hold width
// values.
void ReadBitmapRow(const Bitmap& b, int y, std::uint32_t* out) {
    const BYTE* row = b.Row(y);
    // A bitmap with no table reads as black and white; an index past the end of the table reads as
    // opaque black.
    const std::vector<RGBQUAD>& table = b.colours.empty() ? BlackAndWhite() : b.colours;
    auto entry = [&](unsigned i) { return i < table.size() ? PixelOf(table[i]) : 0xFF000000u; };
    switch (b.bitsPerPixel) {
    case 1:
        // Bits are packed with the leftmost pixel in the most significant bit of each byte.
        for (int x = 0; x < b.width; ++x) out[x] = entry((row[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case 8:
        for (int x = 0; x < b.width; ++x) out[x] = entry(row[x]);
        break;
    // Direct colours are stored blue, green, red in that byte order.
    case 24:
        for (int x = 0; x < b.width; ++x, row += 3)
            out[x] = 0xFF000000u | (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
        break;
    // Every depth other than 1, 8 and 24 is read as 32 bits per pixel, ignoring the fourth byte.
    default:
        for (int x = 0; x < b.width; ++x, row += 4)
            out[x] = 0xFF000000u | (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
        break;
    }
}

// Packs one row of pixels back into the bitmap's storage; only the low 24 bits of each pixel
// matter.
void WriteBitmapRow(Bitmap& b, int y, const std::uint32_t* in) {
    BYTE* row = b.Row(y);
    switch (b.bitsPerPixel) {
    // A pixel sets its bit when its nearest entry is any index other than 0 and clears it
    // otherwise; the bits of the other pixels in the byte are kept.
    case 1: {
        const std::vector<RGBQUAD>& table = b.colours.empty() ? BlackAndWhite() : b.colours;
        for (int x = 0; x < b.width; ++x) {
            BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
            if (NearestIndex(table, in[x]) != 0)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= static_cast<BYTE>(~bit);
        }
        break;
    }
    case 8: {
        // The last colour and its index are remembered so a run of equal pixels costs one table
        // search rather than one per pixel.
        std::uint32_t lastPixel = 0;
        BYTE lastIndex = 0;
        bool have = false;
        for (int x = 0; x < b.width; ++x) {
            if (!have || in[x] != lastPixel) {
                lastPixel = in[x];
                // Uses the bitmap's own table even when empty, in which case every pixel gets
                // index 0.
                lastIndex = NearestIndex(b.colours, in[x]);
                have = true;
            }
            row[x] = lastIndex;
        }
        break;
    }
    case 24:
        for (int x = 0; x < b.width; ++x, row += 3) {
            row[0] = static_cast<BYTE>(in[x]);
            row[1] = static_cast<BYTE>(in[x] >> 8);
            row[2] = static_cast<BYTE>(in[x] >> 16);
        }
        break;
    default: // 32 bits: the fourth byte is left as it is
        for (int x = 0; x < b.width; ++x, row += 4) {
            row[0] = static_cast<BYTE>(in[x]);
            row[1] = static_cast<BYTE>(in[x] >> 8);
            row[2] = static_cast<BYTE>(in[x] >> 16);
        }
        break;
    }
}

// Validates the size and the total bytes, allocates value-initialised (all-zero) storage and hands
// the bitmap to Register; a failed check sets the last error and returns null.
Bitmap* NewBitmap(int width, int height, int bitsPerPixel, bool dibSection, bool topDown,
                  const std::vector<RGBQUAD>& colours) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // DIB sections use DibStride, plain bitmaps the 16-bit padding of DdbStride, so the same size
    // can need different strides.
    int stride = dibSection ? DibStride(width, bitsPerPixel) : DdbStride(width, bitsPerPixel);
    // The product is taken in 64 bits: at the 32768 limit with 4 bytes per pixel it reaches 2^32,
    // past the range of int.
    if (static_cast<long long>(stride) * height > kMaxBitmapBytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto b = std::make_unique<Bitmap>();
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bitsPerPixel;
    b->stride = stride;
    b->topDown = topDown;
    b->dibSection = dibSection;
    // Header height follows the DIB convention, negative for top-down rows.
    b->headerHeight = topDown ? -height : height;
    // Only indexed depths keep a table; a 1-bit bitmap with none gets black and white, while an
    // 8-bit one may be left with an empty table.
    if (bitsPerPixel <= 8) b->colours = colours.empty() && bitsPerPixel == 1 ? BlackAndWhite() : colours;
    b->storage = std::make_unique<BYTE[]>(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    b->bits = b->storage.get();
    // Register takes the object; the raw pointer it gives back is what HandleOf turns into a
    // handle.
    return static_cast<Bitmap*>(Register(std::move(b)));
}

// ---------------------------------------------------------------------------------------------
// Canvas and images.

Canvas::Canvas(Dc& dc) {
    // A context with an external cairo surface draws straight into it; a memory context with a
    // selected bitmap gets a private RGB24 surface filled from the bitmap; any other context
    // leaves surface_ null and the canvas draws nothing.
    if (dc.external != nullptr) {
        surface_ = dc.external;
    } else if (dc.memory && dc.bitmap != nullptr) {
        bitmap_ = dc.bitmap;
        // Cairo's RGB24 stores each pixel as a 32-bit word with the colour in the low 24 bits, the
        // layout ReadBitmapRow produces, so rows are decoded straight into the surface.
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap_->width, bitmap_->height);
        // On failure the canvas has neither surface nor bitmap, which the destructor treats as
        // nothing to write back.
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
            bitmap_ = nullptr;
            return;
        }
        owned_ = true;
        // Flushed before the data is touched directly and marked dirty afterwards, as cairo
        // requires when pixels change behind its back.
        cairo_surface_flush(surface_);
        BYTE* data = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        // original_ keeps the pixels as first read so the destructor can tell which ones drawing
        // changed.
        original_.resize(static_cast<std::size_t>(bitmap_->width) * bitmap_->height);
        for (int y = 0; y < bitmap_->height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            ReadBitmapRow(*bitmap_, y, row);
            std::copy(row, row + bitmap_->width, original_.begin() + static_cast<std::ptrdiff_t>(y) * bitmap_->width);
        }
        cairo_surface_mark_dirty(surface_);
    }
    if (surface_ != nullptr) {
        // Caches pointer, stride and size for Row and for the clipping tests of callers.
        cairo_surface_flush(surface_);
        data_ = cairo_image_surface_get_data(surface_);
        stride_ = cairo_image_surface_get_stride(surface_);
        width_ = cairo_image_surface_get_width(surface_);
        height_ = cairo_image_surface_get_height(surface_);
    }
}

// Changes reach the bitmap only here, so its storage shows drawing only once the canvas is gone.
Canvas::~Canvas() {
    if (surface_ == nullptr) return;
    cairo_surface_flush(surface_);
    if (bitmap_ != nullptr) {
        // Only what changed goes back, so that untouched pixels keep their index or fourth byte.
        std::vector<std::uint32_t> row(static_cast<std::size_t>(width_));
        for (int y = 0; y < height_; ++y) {
            const std::uint32_t* now = Row(y);
            const std::uint32_t* before = original_.data() + static_cast<std::ptrdiff_t>(y) * width_;
            bool changed = false;
            for (int x = 0; x < width_; ++x)
                if ((now[x] & 0xFFFFFFu) != (before[x] & 0xFFFFFFu)) changed = true;
            if (!changed) continue;
            ReadBitmapRow(*bitmap_, y, row.data());
            for (int x = 0; x < width_; ++x)
                if ((now[x] & 0xFFFFFFu) != (before[x] & 0xFFFFFFu)) row[x] = now[x] | 0xFF000000u;
            // Pixels not drawn are written back as they were read: the same colour, and for
            // 8 bits the same index unless the table holds that colour twice.
            if (bitmap_->bitsPerPixel == 8) {
                // Only changed pixels are re-indexed in place, so an untouched index is never
                // replaced by another entry of the same colour.
                BYTE* stored = bitmap_->Row(y);
                for (int x = 0; x < width_; ++x)
                    if ((now[x] & 0xFFFFFFu) != (before[x] & 0xFFFFFFu))
                        stored[x] = NearestIndex(bitmap_->colours, now[x]);
            } else {
                // Other depths take the merged row, where unchanged pixels carry the colour just
                // read back.
                WriteBitmapRow(*bitmap_, y, row.data());
            }
        }
    } else {
        // An external surface was written directly, so cairo is only told its data changed.
        cairo_surface_mark_dirty(surface_);
    }
    // Only the private surface is destroyed; an external one stays with its context.
    if (owned_) cairo_surface_destroy(surface_);
}

// Returns a new cairo context on the surface with antialiasing off, so shapes cover whole pixels;
// the caller releases it with cairo_destroy before the canvas goes away.
cairo_t* Canvas::NewContext() const {
    cairo_t* cr = cairo_create(surface_);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return cr;
}

// Copies a context's pixels into a top-down Image of opaque 0xFFRRGGBB values and returns false
// for a context with no pixels. Only a 1-bit memory bitmap is marked monochrome, which Blit uses
// to map colours.
bool ReadImage(Dc& dc, Image* out) {
    if (dc.external != nullptr) {
        cairo_surface_flush(dc.external);
        out->width = cairo_image_surface_get_width(dc.external);
        out->height = cairo_image_surface_get_height(dc.external);
        out->monochrome = false;
        const BYTE* data = cairo_image_surface_get_data(dc.external);
        int stride = cairo_image_surface_get_stride(dc.external);
        out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
        for (int y = 0; y < out->height; ++y) {
            auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < out->width; ++x)
                out->pixels[static_cast<std::size_t>(y) * out->width + x] = row[x] | 0xFF000000u;
        }
        return true;
    }
    if (dc.memory && dc.bitmap != nullptr) {
        const Bitmap& b = *dc.bitmap;
        out->width = b.width;
        out->height = b.height;
        out->monochrome = b.bitsPerPixel == 1;
        out->pixels.resize(static_cast<std::size_t>(b.width) * b.height);
        for (int y = 0; y < b.height; ++y)
            ReadBitmapRow(b, y, out->pixels.data() + static_cast<std::ptrdiff_t>(y) * b.width);
        return true;
    }
    return false;
}

// Fills a rectangle, right and bottom exclusive, after clipping it to the canvas; an empty or
// wholly outside rectangle returns before Begin.
void FillPixels(Canvas& canvas, RECT r, std::uint32_t pixel) {
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, canvas.width());
    r.bottom = std::min<LONG>(r.bottom, canvas.height());
    if (r.left >= r.right || r.top >= r.bottom) return;
    canvas.Begin();
    for (LONG y = r.top; y < r.bottom; ++y) std::fill(canvas.Row(y) + r.left, canvas.Row(y) + r.right, pixel);
    canvas.End();
}

// Checks a DIB header and copies what later reads need into out: width, absolute height, depth,
// stride, row order and colour table. Only uncompressed data is accepted, or BI_BITFIELDS at 32
// bits with the masks that equal the uncompressed byte order.
bool ReadDibLayout(const BITMAPINFO* info, DibLayout* out) {
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
        return false;
    // A negative height marks top-down rows, so both signs are bounded.
    if (h.biWidth > kMaxSide || h.biHeight > kMaxSide || h.biHeight < -kMaxSide) return false;
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
    // Masks or colour table start right after the header, biSize bytes in, which lets larger
    // header versions through.
    const BYTE* afterHeader = reinterpret_cast<const BYTE*>(info) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        if (bpp != 32) return false;
        DWORD masks[3];
        std::memcpy(masks, afterHeader, sizeof masks);
        if (masks[0] != 0xFF0000u || masks[1] != 0xFF00u || masks[2] != 0xFFu) return false;
    } else if (h.biCompression != BI_RGB) {
        return false;
    }
    out->width = h.biWidth;
    out->height = std::abs(h.biHeight);
    out->bitsPerPixel = bpp;
    out->stride = DibStride(out->width, bpp);
    out->topDown = h.biHeight < 0;
    out->colours.clear();
    if (bpp <= 8) {
        // A biClrUsed of 0 means a full table, otherwise it is capped at 2^bpp. Example: 4 bits
        // with biClrUsed 0 reads 16 entries, with biClrUsed 20 still 16.
        std::size_t count = h.biClrUsed != 0 ? std::min<std::size_t>(h.biClrUsed, std::size_t{1} << bpp)
                                             : std::size_t{1} << bpp;
        out->colours.resize(count);
        std::memcpy(out->colours.data(), afterHeader, count * sizeof(RGBQUAD));
    }
    return true;
}

// Reads picture row y counted from the top whatever the stored order. Example: bottom-up with
// height 10, y = 0 reads stored row 9.
void ReadDibRow(const DibLayout& layout, const BYTE* bits, int y, std::uint32_t* out) {
    int stored = layout.topDown ? y : layout.height - 1 - y;
    const BYTE* row = bits + static_cast<std::ptrdiff_t>(stored) * layout.stride;
    auto entry = [&](unsigned i) {
        return i < layout.colours.size() ? PixelOf(layout.colours[i]) : 0xFF000000u;
    };
    switch (layout.bitsPerPixel) {
    case 1:
        for (int x = 0; x < layout.width; ++x) out[x] = entry((row[x >> 3] >> (7 - (x & 7))) & 1u);
        break;
    case 4:
        // At 4 bits the high nibble holds the left pixel of each byte.
        for (int x = 0; x < layout.width; ++x) out[x] = entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu);
        break;
    case 8:
        for (int x = 0; x < layout.width; ++x) out[x] = entry(row[x]);
        break;
    case 24:
        for (int x = 0; x < layout.width; ++x, row += 3)
            out[x] = 0xFF000000u | (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
        break;
    default:
        for (int x = 0; x < layout.width; ++x, row += 4)
            out[x] = 0xFF000000u | (std::uint32_t{row[2]} << 16) | (std::uint32_t{row[1]} << 8) | row[0];
        break;
    }
}

// Decodes the whole DIB into a top-down Image; monochrome stays false, so Blit passes even 1-bit
// DIB colours through unmapped. Always returns true.
bool DibToImage(const DibLayout& layout, const BYTE* bits, Image* out) {
    out->width = layout.width;
    out->height = layout.height;
    out->monochrome = false;
    out->pixels.resize(static_cast<std::size_t>(layout.width) * layout.height);
    for (int y = 0; y < layout.height; ++y)
        ReadDibRow(layout, bits, y, out->pixels.data() + static_cast<std::ptrdiff_t>(y) * layout.width);
    return true;
}

// Draws into dest by the raster operation in bits 16 to 23 of rop, taking the source, when the
// operation reads one, from source->image resampled by the context's stretch mode; the pattern is
// the brush's solid colour. Returns false only when a needed source is missing; pixels outside the
// canvas, or whose taps leave the image, are left untouched.
bool Blit(Dc& dest, int x, int y, int width, int height, const BlitSource* source, DWORD rop) {
    // Example: SRCCOPY 0x00CC0020 gives 0xCC.
    const unsigned rop3 = (rop >> 16) & 0xFFu;
    const bool usesSource = RopUsesSource(rop3);
    if (usesSource && (source == nullptr || source->image == nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    int dx, dw, dy, dh;
    Normalise(x, width, &dx, &dw);
    Normalise(y, height, &dy, &dh);
    // Nothing to draw counts as success.
    if (dw == 0 || dh == 0) return true;

    Canvas canvas(dest);
    if (!canvas.ok()) return true; // a context without pixels draws nothing
    const Image* img = usesSource ? source->image : nullptr;

    // Without a source the axes map one to one; img stays null and s stays opaque black, which the
    // operation ignores.
    int sx = 0, sw = dw, sy = 0, sh = dh;
    bool mirrorX = false, mirrorY = false;
    if (img != nullptr) {
        Normalise(source->x, source->width, &sx, &sw);
        Normalise(source->y, source->height, &sy, &sh);
        if (sw == 0 || sh == 0) return true;
        // The picture is flipped on an axis when exactly one of the two extents on it is negative.
        mirrorX = (width < 0) != (source->width < 0);
        mirrorY = (height < 0) != (source->height < 0);
    }
    const int mode = dest.stretchMode;
    const std::vector<Taps> columns = AxisTaps(dw, sw, mirrorX, mode);
    const std::vector<Taps> rows = AxisTaps(dh, sh, mirrorY, mode);

    const Brush* brush = dest.brush;
    // No brush or a hollow brush acts as a black pattern.
    const std::uint32_t pattern = brush != nullptr && !brush->hollow ? ToPixel(brush->colour) : 0xFF000000u;
    // Monochrome and colour meet through the contexts' colours.
    const bool destMono = dest.memory && dest.bitmap != nullptr && dest.bitmap->bitsPerPixel == 1;
    const bool srcMono = img != nullptr && img->monochrome;
    const std::uint32_t srcBk = source != nullptr ? (ToPixel(source->bkColour) & 0xFFFFFFu) : 0;
    auto convert = [&](std::uint32_t s) -> std::uint32_t {
        // Colour into monochrome: pixels matching the source context's background colour become
        // white, all others black.
        if (destMono && !srcMono) return (s & 0xFFFFFFu) == srcBk ? 0xFFFFFFFFu : 0xFF000000u;
        // Monochrome into colour: black pixels take the destination's text colour, all others its
        // background colour.
        if (srcMono && !destMono)
            return (s & 0xFFFFFFu) == 0 ? ToPixel(dest.textColour) : ToPixel(dest.bkColour);
        return s;
    };

    canvas.Begin();
    for (int j = 0; j < dh; ++j) {
        int ty = dy + j;
        if (ty < 0 || ty >= canvas.height()) continue;
        std::uint32_t* out = canvas.Row(ty);
        const Taps& rt = rows[static_cast<std::size_t>(j)];
        for (int i = 0; i < dw; ++i) {
            int tx = dx + i;
            if (tx < 0 || tx >= canvas.width()) continue;
            std::uint32_t s = 0xFF000000u;
            if (img != nullptr) {
                const Taps& ct = columns[static_cast<std::size_t>(i)];
                // A pixel whose taps reach outside the image is skipped and keeps its destination
                // value.
                bool inside = !ct.empty() && !rt.empty();
                double sum[3] = {0, 0, 0}, total = 0;
                std::uint32_t andAll = 0xFFFFFFFFu, orAll = 0xFF000000u;
                for (const Tap& r : rt) {
                    int py = sy + r.index;
                    if (py < 0 || py >= img->height) {
                        inside = false;
                        break;
                    }
                    for (const Tap& c : ct) {
                        int px = sx + c.index;
                        if (px < 0 || px >= img->width) {
                            inside = false;
                            break;
                        }
                        std::uint32_t v = convert(img->At(px, py));
                        double w = r.weight * c.weight;
                        sum[0] += w * ((v >> 16) & 0xFF);
                        sum[1] += w * ((v >> 8) & 0xFF);
                        sum[2] += w * (v & 0xFF);
                        total += w;
                        andAll &= v;
                        orAll |= v;
                    }
                    if (!inside) break;
                }
                if (!inside) continue;
                // HALFTONE averages by weight and rounds each channel. Example: taps of 200 at
                // weight 1.0 and 100 at 0.5 give (200 + 50) / 1.5 = 166.7, rounded to 167.
                if (mode == HALFTONE) {
                    auto channel = [&](int k) {
                        return static_cast<std::uint32_t>(std::lround(sum[k] / total)) & 0xFFu;
                    };
                    s = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
                } else if (mode == WHITEONBLACK) {
                    s = orAll;
                } else {
                    s = andAll;
                }
            }
            // SRCCOPY writes the source directly; every other operation combines pattern, source
            // and the current destination pixel.
            out[tx] = rop3 == 0xCC ? (s | 0xFF000000u) : Rop3(rop3, pattern, s, out[tx]);
        }
    }
    canvas.End();
    return true;
}

} // namespace tlx::gdi::detail

using namespace tlx::gdi::detail;

extern "C" {

// Makes a bitmap shaped after the one selected into a memory context: a monochrome plain bitmap
// for a monochrome one, a bottom-up DIB section of the same depth and table for a DIB section,
// otherwise a 32-bit plain bitmap. A zero width or height gives a 1 by 1 monochrome bitmap;
// negative sizes fail in NewBitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dc);
        if (d == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (width == 0 || height == 0) return HandleOf<HBITMAP>(NewBitmap(1, 1, 1, false, true, {}));
        Bitmap* selected = d->memory ? d->bitmap : nullptr;
        Bitmap* b = nullptr;
        if (selected != nullptr && selected->bitsPerPixel == 1 && !selected->dibSection)
            b = NewBitmap(width, height, 1, false, true, {});
        else if (selected != nullptr && selected->dibSection)
            b = NewBitmap(width, height, selected->bitsPerPixel, true, false, selected->colours);
        else
            b = NewBitmap(width, height, 32, false, true, {});
        return HandleOf<HBITMAP>(b);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Only 1, 24 and 32 bits on one plane are accepted.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) noexcept {
    try {
        TLX_GDI_LOCK;
        if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (width == 0 || height == 0) return HandleOf<HBITMAP>(NewBitmap(1, 1, 1, false, true, {}));
        Bitmap* b = NewBitmap(width, height, static_cast<int>(bitsPerPixel), false, true, {});
        // bits must hold stride times height bytes with rows padded to 16-bit words as DdbStride
        // computes, top row first; null bits leave the storage all zero.
        if (b != nullptr && bits != nullptr)
            std::memcpy(b->bits, bits, static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(b->height));
        return HandleOf<HBITMAP>(b);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Creates a DIB section from the header and hands the caller a pointer into its storage, which the
// bitmap keeps owning. A null dc is allowed, a non-null one must be known. Palette-index usage, a
// file-mapping section and 4-bit headers are refused; the offset is ignored.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD /*offset*/) noexcept {
    try {
        TLX_GDI_LOCK;
        // Cleared first so every failure leaves the caller's pointer null.
        if (bits != nullptr) *bits = nullptr;
        DibLayout layout;
        if (dc != nullptr && FindDc(dc) == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (usage != DIB_RGB_COLORS || section != nullptr || !ReadDibLayout(info, &layout) ||
            layout.bitsPerPixel == 4) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        Bitmap* b = NewBitmap(layout.width, layout.height, layout.bitsPerPixel, true, layout.topDown,
                              layout.colours);
        if (b == nullptr) return nullptr;
        if (bits != nullptr) *bits = b->bits;
        return HandleOf<HBITMAP>(b);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// With bits null and biBitCount 0 only fills in the header; otherwise converts rows into the
// caller's layout, 24 or 32 bits from any bitmap, 1 or 8 bits only from a bitmap of that depth.
// Returns the rows copied, or the bitmap height when no buffer is given.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) noexcept {
    try {
        TLX_GDI_LOCK;
        Bitmap* b = FindAs<Bitmap>(bitmap, Kind::Bitmap);
        if (FindDc(dc) == nullptr || b == nullptr || info == nullptr ||
            info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        BITMAPINFOHEADER& h = info->bmiHeader;
        if (bits == nullptr && h.biBitCount == 0) {
            h.biWidth = b->width;
            h.biHeight = b->height;
            h.biPlanes = 1;
            h.biBitCount = static_cast<WORD>(b->bitsPerPixel);
            h.biCompression = BI_RGB;
            // The reported header is bottom-up, with a positive height.
            h.biSizeImage = static_cast<DWORD>(DibStride(b->width, b->bitsPerPixel) * b->height);
            h.biClrUsed = 0;
            h.biClrImportant = 0;
            return b->height;
        }
        int bpp = h.biBitCount;
        bool toIndexed = bpp == 8 || bpp == 1;
        if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Indexed layouts only from a bitmap of the same depth: its own table and indices.
        if (toIndexed && b->bitsPerPixel != bpp) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (h.biWidth <= 0) h.biWidth = b->width;
        if (h.biHeight == 0) h.biHeight = b->height;
        // A width of 0 or less and a height of 0 default to the bitmap's; the stride follows the
        // header's width, not the bitmap's.
        const int stride = DibStride(h.biWidth, bpp);
        h.biPlanes = 1;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<DWORD>(stride * std::abs(h.biHeight));
        if (toIndexed) {
            const std::vector<RGBQUAD>& table = b->colours.empty() ? BlackAndWhite() : b->colours;
            std::size_t n = std::min<std::size_t>(table.size(), std::size_t{1} << bpp);
            // The caller's bmiColors must have room for n entries.
            std::memcpy(info->bmiColors, table.data(), n * sizeof(RGBQUAD));
            h.biClrUsed = static_cast<DWORD>(n);
        }
        if (bits == nullptr) return b->height;
        const bool topDown = h.biHeight < 0;
        const int width = std::min<int>(h.biWidth, b->width);
        std::vector<std::uint32_t> row(static_cast<std::size_t>(b->width));
        int copied = 0;
        for (UINT i = 0; i < lines; ++i) {
            long scan = static_cast<long>(start) + i; // scan 0 is the bottom row for bottom-up
            if (scan >= b->height) break;
            // Example: bottom-up with a bitmap of 100 rows, start 0 maps scan 0 to row 99 from the
            // top.
            int fromTop = topDown ? static_cast<int>(scan) : b->height - 1 - static_cast<int>(scan);
            BYTE* out = static_cast<BYTE*>(bits) + static_cast<std::ptrdiff_t>(i) * stride;
            if (toIndexed) {
                // Indexed rows are copied raw, up to the shorter of the two strides.
                std::memcpy(out, b->Row(fromTop), static_cast<std::size_t>(std::min(stride, b->stride)));
            } else {
                ReadBitmapRow(*b, fromTop, row.data());
                for (int x = 0; x < width; ++x) {
                    // Pixels go out blue, green, red, with a zero fourth byte at 32 bits; columns
                    // past the narrower of header and bitmap are not written.
                    BYTE* p = out + x * (bpp / 8);
                    p[0] = static_cast<BYTE>(row[x]);
                    p[1] = static_cast<BYTE>(row[x] >> 8);
                    p[2] = static_cast<BYTE>(row[x] >> 16);
                    if (bpp == 32) p[3] = 0;
                }
            }
            ++copied;
        }
        return copied;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Converts rows of a DIB into the bitmap through its colour table or as direct colours; dc is not
// used. Returns the rows written.
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) noexcept {
    try {
        TLX_GDI_LOCK;
        (void)dc;
        Bitmap* b = FindAs<Bitmap>(bitmap, Kind::Bitmap);
        DibLayout layout;
        if (b == nullptr || bits == nullptr || usage != DIB_RGB_COLORS || !ReadDibLayout(info, &layout)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The buffer holds `lines` stored rows, scans start .. start + lines - 1 of the picture
        // the header describes (scan 0 is the bottom row of a bottom-up picture); each lands on
        // the bitmap's row at the same place from the top.
        DibLayout one = layout;
        // A one-row, top-down copy of the layout lets ReadDibRow decode any single stored row at
        // the pointer it is given.
        one.height = 1;
        one.topDown = true;
        std::vector<std::uint32_t> in(static_cast<std::size_t>(layout.width));
        std::vector<std::uint32_t> row(static_cast<std::size_t>(b->width));
        const auto* data = static_cast<const BYTE*>(bits);
        const int width = std::min(layout.width, b->width);
        int copied = 0;
        for (UINT i = 0; i < lines; ++i) {
            long scan = static_cast<long>(start) + i;
            if (scan >= layout.height) break;
            int fromTop = layout.topDown ? static_cast<int>(scan) : layout.height - 1 - static_cast<int>(scan);
            // Rows below the bitmap's bottom are skipped and not counted.
            if (fromTop >= b->height) continue;
            ReadDibRow(one, data + static_cast<std::ptrdiff_t>(i) * layout.stride, 0, in.data());
            // Reading the bitmap's row first keeps its pixels past the DIB's width.
            ReadBitmapRow(*b, fromTop, row.data());
            std::copy(in.begin(), in.begin() + width, row.begin());
            WriteBitmapRow(*b, fromTop, row.data());
            ++copied;
        }
        return copied;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Copies up to count entries, from start, of the table of the DIB section selected into a memory
// context; returns the entries copied, 0 for any other context or a start past the table. Example:
// 16 entries, start 10, count 10 copies 6.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr || colours == nullptr || !d->memory || d->bitmap == nullptr || !d->bitmap->dibSection) return 0;
    const std::vector<RGBQUAD>& table = d->bitmap->colours;
    if (start >= table.size()) return 0;
    UINT n = std::min<UINT>(count, static_cast<UINT>(table.size()) - start);
    std::copy(table.begin() + start, table.begin() + start + n, colours);
    return n;
}

// Draws a caller's DIB: the whole picture is decoded to a top-down Image, then handed to Blit with
// the source rectangle moved into top-down rows. Returns the absolute source height on success, 0
// on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dc);
        DibLayout layout;
        if (d == nullptr || bits == nullptr || usage != DIB_RGB_COLORS || !ReadDibLayout(info, &layout)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        Image image;
        DibToImage(layout, static_cast<const BYTE*>(bits), &image);
        BlitSource source;
        source.image = &image;
        source.x = xSrc;
        source.width = srcWidth;
        source.height = srcHeight;
        // A bottom-up picture counts its rows from the bottom.
        source.y = layout.topDown ? ySrc : layout.height - ySrc - srcHeight;
        if (!Blit(*d, xDest, yDest, destWidth, destHeight, &source, rop)) return 0;
        return std::abs(srcHeight);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// The source context is looked up only when the operation reads a source, so pattern-only
// operations accept any src. Its pixels are copied into an Image before Blit opens the destination
// canvas.
BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, HDC src, int xSrc,
                int ySrc, int srcWidth, int srcHeight, DWORD rop) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dest);
        if (d == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Image image;
        BlitSource source;
        BlitSource* from = nullptr;
        if (RopUsesSource((rop >> 16) & 0xFFu)) {
            Dc* s = FindDc(src);
            if (s == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            if (!ReadImage(*s, &image)) return TRUE; // a context without pixels gives nothing
            source.image = &image;
            source.x = xSrc;
            source.y = ySrc;
            source.width = srcWidth;
            source.height = srcHeight;
            // The source's background colour decides which pixels turn white when colour is drawn
            // into monochrome.
            source.bkColour = s->bkColour;
            from = &source;
        }
        return Blit(*d, xDest, yDest, destWidth, destHeight, from, rop) ? TRUE : FALSE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// Equal source and destination sizes make each axis map one to one in every stretch mode.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) noexcept {
    return StretchBlt(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

} // extern "C"
