// Images from a module's resources (bitmaps and icons), copies of images, icons made from
// bitmaps, and drawing icons; the icon pixels that fronts show.
#include "gdi_internal.h"
#include "platform/resource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace tlx::gdi::detail {
namespace {

// The size used in place of a zero width or height when LR_DEFAULTSIZE or DI_DEFAULTSIZE is given,
// and the target size when picking an image from a group for a zero dimension.
constexpr int kSystemIconSize = 32; // the large icon size of the screen

// The bytes of a resource, or an empty span (last error set by the lookup).
struct Bytes {
    // A null pointer means the lookup failed; callers test only this field.
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// Finds, loads and locks the resource in turn, and returns an empty span if any step fails. The
// span points into the module's resource memory and nothing here frees it.
Bytes FindBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return {static_cast<const BYTE*>(data), SizeofResource(module, found)};
}

// Reads a little-endian 32-bit value from bytes that may be unaligned. The top byte is widened
// first so the shift by 24 cannot overflow a signed int; bytes 36 00 00 00 give 54.
std::uint32_t Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

// Copies pixel (sx, sy) of one bitmap to (dx, dy) of another of the same depth.
void CopyStoredPixel(const Bitmap& from, int sx, int sy, Bitmap& to, int dx, int dy) {
    // Row maps y from the top to the stored row, so bottom-up and top-down bitmaps copy alike. The
    // depth comes from the source, so the destination must have the same depth.
    const BYTE* s = from.Row(sy);
    BYTE* d = to.Row(dy);
    switch (from.bitsPerPixel) {
    case 1: {
        // The leftmost pixel is the high bit: for sx = 10 this is byte 1, shifted right by 5.
        bool bit = (s[sx >> 3] >> (7 - (sx & 7))) & 1;
        BYTE mask = static_cast<BYTE>(0x80 >> (dx & 7));
        // Only the target bit is set or cleared, so the other seven pixels in the byte keep their
        // values.
        d[dx >> 3] = static_cast<BYTE>(bit ? (d[dx >> 3] | mask) : (d[dx >> 3] & ~mask));
        break;
    }
    case 8: d[dx] = s[sx]; break;
    case 24: std::memcpy(d + 3 * dx, s + 3 * sx, 3); break;
    // Any depth other than 1, 8 or 24 is copied as 4 bytes, which covers 32 bits.
    default: std::memcpy(d + 4 * dx, s + 4 * sx, 4); break;
    }
}

// A copy of a bitmap at another size (nearest pixel) and, when `asSection` differs from the
// source or the depth changes, in another form: a DIB section of the same depth and colours, or a
// 32-bit device bitmap (a monochrome one stays monochrome).
Bitmap* CopyBitmap(const Bitmap& from, int width, int height, bool asSection) {
    // Sections keep the source depth. Device bitmaps become 32 bits unless the source is
    // monochrome.
    int bpp = from.bitsPerPixel;
    if (!asSection && bpp != 1) bpp = 32;
    // A section keeps the source row order and colour table, while a device bitmap is always
    // top-down.
    Bitmap* to = NewBitmap(width, height, bpp, asSection, asSection ? from.topDown : true, from.colours);
    if (to == nullptr) return nullptr;
    // These word buffers are used only on the converting path below.
    std::vector<std::uint32_t> row(static_cast<std::size_t>(from.width)), out(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Nearest-pixel sampling at pixel centres: sy = floor((2y+1)·H / 2h). Halving 4 rows to 2
        // takes rows 1 and 3, and doubling 2 rows to 4 takes 0, 0, 1, 1. The 64-bit product keeps
        // large sizes from overflowing.
        int sy = static_cast<int>((2LL * y + 1) * from.height / (2LL * height));
        // At the same depth the stored bits, including palette indices, are copied as they are.
        // Otherwise every pixel passes through 0xFFRRGGBB words.
        if (bpp == from.bitsPerPixel) {
            for (int x = 0; x < width; ++x)
                CopyStoredPixel(from, static_cast<int>((2LL * x + 1) * from.width / (2LL * width)), sy, *to, x, y);
        } else {
            // The row is converted to words once, then sampled across x into out.
            ReadBitmapRow(from, sy, row.data());
            for (int x = 0; x < width; ++x)
                out[static_cast<std::size_t>(x)] = row[static_cast<std::size_t>((2LL * x + 1) * from.width / (2LL * width))];
            WriteBitmapRow(*to, y, out.data());
        }
    }
    return to;
}

// A .bmp file image: as a DIB section of its own depth (4 bits become 8) or a 32-bit device bitmap.
Bitmap* BitmapFromFile(const BYTE* data, std::size_t size, bool asSection) {
    // The size of the .bmp file header that precedes the info header.
    constexpr std::size_t kFileHeader = 14;
    // The file must hold the file header and a full 40-byte info header, and must start with the
    // "BM" signature.
    if (size < kFileHeader + sizeof(BITMAPINFOHEADER) || data[0] != 'B' || data[1] != 'M') return nullptr;
    // The offset of the pixels is stored at byte 10 of the file header. The info header's own size
    // is its first field.
    const std::uint32_t pixelsAt = Le32(data + 10);
    const std::uint32_t headerSize = Le32(data + kFileHeader);
    // The info header must fit in the file, and the pixel offset must lie inside the file and
    // after the header. Subtracting 14 from the size cannot wrap after the first check.
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > size - kFileHeader || pixelsAt > size ||
        pixelsAt < kFileHeader + headerSize)
        return nullptr;
    // The header and colour table, copied to aligned memory; the header is read as 40 bytes.
    std::vector<std::uint32_t> info((sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 12 + 3) / 4, 0);
    // The buffer holds 40 header bytes, 256 RGBQUADs and 12 bytes of masks, rounded up to whole
    // words. It is zero-filled, so any table entries not copied read as zero.
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    std::memcpy(bi, data + kFileHeader, sizeof(BITMAPINFOHEADER));
    // The table is whatever lies between the end of the header and the pixels, capped at the
    // buffer's room. For a 40-byte header with pixels at byte 118, that is 64 bytes, or 16
    // entries.
    std::size_t tableBytes = std::min<std::size_t>(pixelsAt - kFileHeader - headerSize, 256 * sizeof(RGBQUAD) + 12);
    std::memcpy(reinterpret_cast<BYTE*>(info.data()) + sizeof(BITMAPINFOHEADER), data + kFileHeader + headerSize,
                tableBytes);
    // Larger headers are cut to 40 bytes, but their table was copied from after the full header.
    // biSize is reset so ReadDibLayout finds the table straight after 40 bytes.
    bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    DibLayout layout;
    if (!ReadDibLayout(bi, &layout)) return nullptr;
    // The colour table the header declares must fit in the bytes actually present before the
    // pixels.
    if (layout.bitsPerPixel <= 8 && layout.colours.size() * sizeof(RGBQUAD) > tableBytes) return nullptr;
    // Every row must fit between the pixel offset and the end of the file.
    if (static_cast<std::size_t>(layout.stride) * layout.height > size - pixelsAt) return nullptr;
    const BYTE* pixels = data + pixelsAt;
    // Device bitmaps are always 32 bits. Sections keep the file's depth, except that 4 bits are
    // widened to 8 because sections have no 4-bit form.
    const int bpp = !asSection ? 32 : (layout.bitsPerPixel == 4 ? 8 : layout.bitsPerPixel);
    Bitmap* b = NewBitmap(layout.width, layout.height, bpp, asSection, asSection && layout.topDown, layout.colours);
    if (b == nullptr) return nullptr;
    // Equal depths copy the file's rows in one block. This relies on the new bitmap having the
    // file's stride and row order.
    if (bpp == layout.bitsPerPixel) {
        std::memcpy(b->bits, pixels, static_cast<std::size_t>(layout.stride) * layout.height);
        return b;
    }
    std::vector<std::uint32_t> row(static_cast<std::size_t>(layout.width));
    for (int y = 0; y < layout.height; ++y) {
        // Each 4-bit index becomes one byte holding the same palette index, high nibble first. For
        // x = 3 the pixel is the low nibble of byte 1.
        if (bpp == 8) { // from 4 bits: the same indices
            // The file rows are raw, so row y from the top is found by the file's own row order.
            int stored = layout.topDown ? y : layout.height - 1 - y;
            const BYTE* src = pixels + static_cast<std::ptrdiff_t>(stored) * layout.stride;
            BYTE* dst = b->Row(y);
            for (int x = 0; x < layout.width; ++x) dst[x] = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        } else {
            // Other depth changes go through 0xFFRRGGBB words.
            ReadDibRow(layout, pixels, y, row.data());
            WriteBitmapRow(*b, y, row.data());
        }
    }
    return b;
}

// A read cursor over a PNG held in memory, used by cairo's stream reader.
struct PngReader {
    const BYTE* data;
    std::size_t size;
    std::size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // A read past the end fails the decode. The subtraction cannot wrap because at never exceeds
    // size.
    if (length > r->size - r->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A PNG file as an ARGB32 surface, or null.
cairo_surface_t* DecodePng(const BYTE* data, std::size_t size) {
    // The reader lives on the stack, which works because cairo reads the whole stream inside the
    // create call.
    PngReader reader{data, size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
    // On failure cairo returns an error surface rather than null, and that surface must still be
    // destroyed.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // A PNG decoded to another format is redrawn into ARGB32 at the same size, so every icon
    // surface is ARGB32. The result may be null.
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return s;
    cairo_surface_t* argb = ScaleArgb(s, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_surface_destroy(s);
    return argb;
}

// Which image of a group to take for a size: the exact one, else the smallest larger one, else
// the largest.
std::size_t ChooseImage(const std::vector<tlx::res::IconImage>& images, int width, int height) {
    // images.size() serves as the "none found" marker.
    std::size_t best = images.size();
    for (std::size_t i = 0; i < images.size(); ++i)
        if (static_cast<int>(images[i].width) == width && static_cast<int>(images[i].height) == height) return i;
    // Among images at least as large in both dimensions, the one with the least area wins. Asked
    // for 32×32 from 16, 48 and 64, this picks 48.
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (static_cast<int>(images[i].width) < width || static_cast<int>(images[i].height) < height) continue;
        if (best == images.size() || images[i].width * images[i].height < images[best].width * images[best].height)
            best = i;
    }
    if (best != images.size()) return best;
    // When nothing is large enough, the largest area wins, and ties keep the earlier image. This
    // needs a non-empty list, which IconFromGroup ensures.
    best = 0;
    for (std::size_t i = 1; i < images.size(); ++i)
        if (images[i].width * images[i].height > images[best].width * images[best].height) best = i;
    return best;
}

Icon* IconFromGroup(const Bytes& bytes, int width, int height, bool defaultSize) {
    // At most 32 images of a group are read. The std::min below guards against a reported count
    // larger than the buffer.
    std::array<tlx::res::IconImage, 32> buffer{};
    std::size_t count = 0;
    if (!tlx::res::ReadIconGroup(bytes.data, bytes.size, buffer.data(), buffer.size(), &count) || count == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    std::vector<tlx::res::IconImage> images(buffer.begin(), buffer.begin() + std::min(count, buffer.size()));
    // With LR_DEFAULTSIZE a zero dimension becomes 32. Without it, zero means the chosen image's
    // own size.
    if (width == 0 && defaultSize) width = kSystemIconSize;
    if (height == 0 && defaultSize) height = kSystemIconSize;
    // A zero dimension still targets 32 when choosing. For width 0 without LR_DEFAULTSIZE and
    // images of 16 and 48, the 48 is chosen and the width becomes 48.
    std::size_t chosen = ChooseImage(images, width != 0 ? width : kSystemIconSize, height != 0 ? height : kSystemIconSize);
    if (width == 0) width = static_cast<int>(images[chosen].width);
    if (height == 0) height = static_cast<int>(images[chosen].height);
    // The chosen image is decoded as PNG. A failed decode is reported as ERROR_INVALID_DATA.
    cairo_surface_t* surface = DecodePng(images[chosen].png, images[chosen].size);
    if (surface == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // The image is scaled only when its decoded size differs from the requested one.
    if (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height) {
        cairo_surface_t* scaled = ScaleArgb(surface, width, height);
        cairo_surface_destroy(surface);
        surface = scaled;
        // A failed scale returns null without setting a last error here.
        if (surface == nullptr) return nullptr;
    }
    // NewIcon takes over the surface reference.
    return NewIcon(surface);
}

// Icons loaded with LR_SHARED, by module, name and size.
using SharedKey = std::tuple<HMODULE, std::u16string, int, int>;
// The map is created once and never freed, so it outlives static destruction. Its icons stay for
// the life of the process.
std::map<SharedKey, Icon*>& SharedIcons() {
    static auto* icons = new std::map<SharedKey, Icon*>;
    return *icons;
}

// Integer ids become "#" followed by one char16_t holding the id. String names are upper-cased in
// ASCII a–z only, so those letters match in either case.
std::u16string NameKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return u"#" + std::u16string(1, static_cast<char16_t>(reinterpret_cast<std::uintptr_t>(name)));
    std::u16string s;
    // Subtracting 32 maps a–z onto A–Z.
    for (; *name != 0; ++name) s += (*name >= u'a' && *name <= u'z') ? static_cast<char16_t>(*name - 32) : *name;
    return s;
}

HANDLE LoadImageLocked(HMODULE module, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    // A null name, a negative size and loading from a file are all refused.
    if (name == nullptr || width < 0 || height < 0 || (flags & LR_LOADFROMFILE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) {
        // BitmapFromFile expects the "BM" file header, so a bitmap resource without one fails with
        // ERROR_INVALID_DATA.
        Bytes bytes = FindBytes(module, name, RT_BITMAP);
        if (bytes.data == nullptr) return nullptr;
        const bool asSection = (flags & LR_CREATEDIBSECTION) != 0;
        Bitmap* b = BitmapFromFile(bytes.data, bytes.size, asSection);
        if (b == nullptr) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        // The bitmap is copied only when a nonzero dimension differs from its own. A zero keeps
        // that dimension.
        if ((width != 0 && width != b->width) || (height != 0 && height != b->height)) {
            // The original is destroyed whether or not the copy succeeds, so a failed copy returns
            // null.
            Bitmap* sized = CopyBitmap(*b, width != 0 ? width : b->width, height != 0 ? height : b->height, asSection);
            Destroy(b);
            b = sized;
        }
        return static_cast<Object*>(b);
    }
    if (type != IMAGE_ICON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Zero sizes under LR_DEFAULTSIZE are keyed as 32, so they share entries with explicit 32×32
    // loads.
    const bool defaultSize = (flags & LR_DEFAULTSIZE) != 0;
    SharedKey key{module, NameKey(name), width == 0 && defaultSize ? kSystemIconSize : width,
                  height == 0 && defaultSize ? kSystemIconSize : height};
    // A cache hit returns the same handle again, and no count of users is kept.
    if (flags & LR_SHARED) {
        auto it = SharedIcons().find(key);
        if (it != SharedIcons().end()) return static_cast<Object*>(it->second);
    }
    Bytes bytes = FindBytes(module, name, RT_GROUP_ICON);
    if (bytes.data == nullptr) return nullptr;
    Icon* icon = IconFromGroup(bytes, width, height, defaultSize);
    // Only loads with LR_SHARED are cached. The shared mark keeps DestroyIcon and LR_COPYDELETEORG
    // from freeing the icon.
    if (icon != nullptr && (flags & LR_SHARED)) {
        icon->shared = true;
        SharedIcons()[key] = icon;
    }
    return static_cast<Object*>(icon);
}

} // namespace

// The icon's size is read from the surface. Register takes ownership of the icon, and the returned
// address is the handle.
Icon* NewIcon(cairo_surface_t* argb) {
    auto icon = std::make_unique<Icon>();
    icon->surface = argb;
    icon->width = cairo_image_surface_get_width(argb);
    icon->height = cairo_image_surface_get_height(argb);
    return static_cast<Icon*>(Register(std::move(icon)));
}

// Draws the source into a new ARGB32 surface of the given size. The source is left to its caller.
// Returns null if the new surface cannot be created.
cairo_surface_t* ScaleArgb(cairo_surface_t* source, int width, int height) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(out);
        return nullptr;
    }
    cairo_t* cr = cairo_create(out);
    double sx = static_cast<double>(width) / cairo_image_surface_get_width(source);
    double sy = static_cast<double>(height) / cairo_image_surface_get_height(source);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, source, 0, 0);
    // PAD repeats the edge pixels, so filtering does not blend the border with transparency from
    // outside the source.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // SOURCE replaces the pixels instead of blending over them, so the source's alpha is kept
    // exactly.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The flush ensures that callers reading the pixel data directly see what was drawn.
    cairo_surface_flush(out);
    return out;
}

} // namespace tlx::gdi::detail

using namespace tlx::gdi::detail;

namespace tlx::gdi {

// Returns a new reference that the caller must destroy, or null for a handle that is not an icon.
cairo_surface_t* IconSurface(HICON icon) noexcept {
    TLX_GDI_LOCK;
    Icon* i = FindAs<Icon>(icon, Kind::Icon);
    return i != nullptr ? cairo_surface_reference(i->surface) : nullptr;
}

// Either output pointer may be null.
bool IconSize(HICON icon, int* width, int* height) noexcept {
    TLX_GDI_LOCK;
    Icon* i = FindAs<Icon>(icon, Kind::Icon);
    if (i == nullptr) return false;
    if (width != nullptr) *width = i->width;
    if (height != nullptr) *height = i->height;
    return true;
}

} // namespace tlx::gdi

extern "C" {

// The lock is taken inside the try, so any exception releases it before being reported as
// ERROR_NOT_ENOUGH_MEMORY.
HANDLE LoadImageW(HMODULE module, LPCWSTR name, UINT type, int width, int height, UINT flags) noexcept {
    try {
        TLX_GDI_LOCK;
        return LoadImageLocked(module, name, type, width, height, flags);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Shared at the default size, so repeated calls for the same name return the same handle.
HICON LoadIconW(HMODULE module, LPCWSTR name) noexcept {
    return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

// With no flags the result is a 32-bit device bitmap (monochrome stays monochrome) at the bitmap's
// own size.
HBITMAP LoadBitmapW(HMODULE module, LPCWSTR name) noexcept {
    return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags) noexcept {
    try {
        TLX_GDI_LOCK;
        Object* o = Find(image);
        // A negative size is reported here as ERROR_INVALID_HANDLE.
        if (o == nullptr || width < 0 || height < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        Object* copy = nullptr;
        if (type == IMAGE_BITMAP && o->kind == Kind::Bitmap) {
            auto* b = static_cast<Bitmap*>(o);
            int w = width != 0 ? width : b->width, h = height != 0 ? height : b->height;
            bool asSection = (flags & LR_CREATEDIBSECTION) != 0;
            // LR_COPYRETURNORG returns the original only when the size and form would not change.
            // Otherwise a copy is made.
            if ((flags & LR_COPYRETURNORG) && w == b->width && h == b->height && asSection == b->dibSection)
                return image;
            copy = CopyBitmap(*b, w, h, asSection);
        } else if (type == IMAGE_ICON && o->kind == Kind::Icon) {
            auto* i = static_cast<Icon*>(o);
            // A zero dimension becomes 32 with LR_DEFAULTSIZE, else the icon's own.
            int w = width != 0 ? width : ((flags & LR_DEFAULTSIZE) ? kSystemIconSize : i->width);
            int h = height != 0 ? height : ((flags & LR_DEFAULTSIZE) ? kSystemIconSize : i->height);
            if ((flags & LR_COPYRETURNORG) && w == i->width && h == i->height) return image;
            // A new surface is made even at the same size, so the copy never shares pixels with
            // the original.
            cairo_surface_t* s = ScaleArgb(i->surface, w, h);
            if (s != nullptr) copy = NewIcon(s);
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The original is destroyed only after a successful copy, and only if it is not stock, not
        // selected into a context and not a shared icon. An early return of the original never
        // gets here.
        if (copy != nullptr && (flags & LR_COPYDELETEORG) && !o->stock && o->selections == 0 &&
            !(o->kind == Kind::Icon && static_cast<Icon*>(o)->shared))
            Destroy(o);
        return copy;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// A shared icon is reported as destroyed but stays alive.
BOOL DestroyIcon(HICON icon) noexcept {
    TLX_GDI_LOCK;
    Icon* i = FindAs<Icon>(icon, Kind::Icon);
    if (i == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!i->shared) Destroy(i);
    return TRUE;
}

// Only the colour bitmap is required. The mask is optional, and fIcon and the hotspot are not
// read. A null info is refused like a missing colour bitmap.
HICON CreateIconIndirect(ICONINFO* info) noexcept {
    try {
        TLX_GDI_LOCK;
        Bitmap* colour = info != nullptr ? FindAs<Bitmap>(info->hbmColor, Kind::Bitmap) : nullptr;
        Bitmap* mask = info != nullptr ? FindAs<Bitmap>(info->hbmMask, Kind::Bitmap) : nullptr;
        if (colour == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        const int w = colour->width, h = colour->height;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(s);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The flush comes before the pixel data is written directly.
        cairo_surface_flush(s);
        // A 32-bit colour bitmap with any alpha carries its own transparency.
        bool hasAlpha = false;
        // Only a 32-bit colour bitmap is scanned for alpha, reading the fourth byte of each pixel.
        // Any nonzero alpha means the alpha channel is used and the mask is ignored.
        if (colour->bitsPerPixel == 32)
            for (int y = 0; y < h && !hasAlpha; ++y)
                for (int x = 0; x < w; ++x)
                    if (colour->Row(y)[4 * x + 3] != 0) {
                        hasAlpha = true;
                        break;
                    }
        // The mask row matches the mask's own width. Pixels beyond the mask's size stay opaque.
        std::vector<std::uint32_t> row(static_cast<std::size_t>(w)), maskRow;
        if (mask != nullptr) maskRow.resize(static_cast<std::size_t>(mask->width));
        BYTE* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < h; ++y) {
            ReadBitmapRow(*colour, y, row.data());
            if (mask != nullptr && y < mask->height) ReadBitmapRow(*mask, y, maskRow.data());
            auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                unsigned alpha = 255;
                if (hasAlpha)
                    alpha = colour->Row(y)[4 * x + 3];
                else if (mask != nullptr && y < mask->height && x < mask->width)
                    alpha = (maskRow[static_cast<std::size_t>(x)] & 0xFFFFFFu) != 0 ? 0 : 255;
                std::uint32_t p = row[static_cast<std::size_t>(x)];
                // Premultiplies with rounding: a channel of 200 at alpha 128 gives (25600 + 127) /
                // 255 = 100.
                auto pre = [&](unsigned c) { return (c * alpha + 127) / 255; };
                // Each pixel is written as 0xAARRGGBB, the layout cairo uses for ARGB32.
                out[x] = alpha << 24 | pre((p >> 16) & 0xFF) << 16 | pre((p >> 8) & 0xFF) << 8 | pre(p & 0xFF);
            }
        }
        // Tells cairo that the pixels were changed directly.
        cairo_surface_mark_dirty(s);
        return HandleOf<HICON>(NewIcon(s));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Every call creates a new 32-bit colour bitmap and a monochrome mask, and the caller owns both
// handles. The hotspot is set to the centre.
BOOL GetIconInfo(HICON icon, ICONINFO* info) noexcept {
    try {
        TLX_GDI_LOCK;
        Icon* i = FindAs<Icon>(icon, Kind::Icon);
        if (i == nullptr || info == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Bitmap* colour = NewBitmap(i->width, i->height, 32, false, true, {});
        // If the mask cannot be made, the colour bitmap is destroyed and FALSE is returned without
        // setting a last error.
        Bitmap* mask = colour != nullptr ? NewBitmap(i->width, i->height, 1, false, true, {}) : nullptr;
        if (mask == nullptr) {
            if (colour != nullptr) Destroy(colour);
            return FALSE;
        }
        cairo_surface_flush(i->surface);
        const BYTE* data = cairo_image_surface_get_data(i->surface);
        const int stride = cairo_image_surface_get_stride(i->surface);
        for (int y = 0; y < i->height; ++y) {
            auto* in = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            BYTE* c = colour->Row(y);
            BYTE* m = mask->Row(y);
            for (int x = 0; x < i->width; ++x) {
                unsigned a = in[x] >> 24;
                // Undoes the premultiplication with rounding, clamped to 255. A fully transparent
                // pixel gives black. For v = 100 and a = 128 the result is (25500 + 64) / 128 =
                // 199.
                auto un = [&](unsigned v) { return a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a); };
                // The colour bitmap stores blue, green, red, then alpha.
                c[4 * x] = static_cast<BYTE>(un(in[x] & 0xFF));
                c[4 * x + 1] = static_cast<BYTE>(un((in[x] >> 8) & 0xFF));
                c[4 * x + 2] = static_cast<BYTE>(un((in[x] >> 16) & 0xFF));
                c[4 * x + 3] = static_cast<BYTE>(a);
                // Only fully transparent pixels set the mask bit. Partly transparent ones keep
                // their alpha in the colour bitmap.
                if (a == 0) m[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
            }
        }
        info->fIcon = TRUE;
        info->xHotspot = static_cast<DWORD>(i->width / 2);
        info->yHotspot = static_cast<DWORD>(i->height / 2);
        info->hbmColor = HandleOf<HBITMAP>(colour);
        info->hbmMask = HandleOf<HBITMAP>(mask);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// The step argument is ignored. A zero size becomes 32 with DI_DEFAULTSIZE, else the icon's own.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT /*step*/,
                HBRUSH flickerFreeDraw, UINT flags) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dc);
        Icon* i = FindAs<Icon>(icon, Kind::Icon);
        if (d == nullptr || i == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (width == 0) width = (flags & DI_DEFAULTSIZE) ? kSystemIconSize : i->width;
        if (height == 0) height = (flags & DI_DEFAULTSIZE) ? kSystemIconSize : i->height;
        Canvas canvas(*d);
        // A context without pixels draws nothing but still returns TRUE.
        if (!canvas.ok()) return TRUE;
        if (flickerFreeDraw != nullptr) {
            Brush* b = BrushArgument(flickerFreeDraw);
            // The background brush fills the target rectangle directly before the icon is drawn. A
            // hollow brush is skipped.
            if (b != nullptr && !b->hollow) FillPixels(canvas, RECT{x, y, x + width, y + height}, ToPixel(b->colour));
        }
        cairo_t* cr = canvas.NewContext();
        // The clip keeps the padded source from painting outside the target rectangle.
        cairo_rectangle(cr, x, y, width, height);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        // Maps the icon's pixels onto the requested size. For example, a 16-pixel icon drawn at 32
        // is scaled by 2.
        cairo_scale(cr, static_cast<double>(width) / i->width, static_cast<double>(height) / i->height);
        cairo_set_source_surface(cr, i->surface, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // At 1:1 nearest filtering keeps the pixels exact.
        cairo_pattern_set_filter(cairo_get_source(cr),
                                 width == i->width && height == i->height ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        // DI_NORMAL is both the DI_MASK and DI_IMAGE bits. Neither bit, or both, takes the normal
        // alpha-blended path.
        const UINT parts = flags & DI_NORMAL;
        if (parts == DI_MASK) {
            // The mask alone: black where the icon covers, white where it is clear.
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            // The icon's alpha is used as coverage, so black is painted in proportion to how much
            // each pixel covers.
            cairo_mask_surface(cr, i->surface, 0, 0);
        } else if (parts == DI_IMAGE) {
            // The image alone: its colours without the transparency, over black.
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
            cairo_set_source_surface(cr, i->surface, 0, 0);
            // Painting premultiplied pixels over black leaves exactly each pixel's premultiplied
            // colour.
            cairo_paint(cr);
        } else {
            // The default OVER operator blends the icon onto the canvas by its alpha.
            cairo_paint(cr);
        }
        cairo_destroy(cr);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// Draws the whole icon at 32×32 without a background brush.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) noexcept {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

} // extern "C"
