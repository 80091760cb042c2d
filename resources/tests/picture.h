// Reading pictures back out of a module's resources in the tests.
#pragma once

#include "platform/kernel.h"
#include "platform/resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tlx::test {

// Copies the resource's bytes into a vector. When the module has no resource of that name and
// type, the vector is empty, which Bitmap8::Parse rejects for being under 54 bytes.
inline std::vector<unsigned char> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    return std::vector<unsigned char>(p, p + SizeofResource(module, found));
}

// Little-endian read with no bounds check; bytes 28 00 00 00 give 40. The top byte is widened to
// 32 bits before its 24-bit shift, so a byte of 0x80 or more does not land in the sign bit of int.
inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
// Big-endian, the byte order of PNG header fields.
inline std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Plain ints, so the tests can sum and subtract channels without wrapping.
struct Rgb {
    int r, g, b;
};

// An 8-bit .bmp with its colour table, as the resource compiler stores RT_BITMAP; `error` says
// what is wrong with it when it is not one.
struct Bitmap8 {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<Rgb> table;
    std::vector<unsigned char> index; // top-down
    std::string error;

    // No bounds check; only meaningful after a Parse that left error empty.
    Rgb At(int x, int y) const { return table[index[static_cast<std::size_t>(y) * width + x]]; }

    // Accepts one exact layout and nothing else. That is a 54-byte file and information header,
    // then a table of 1 to 256 four-byte colours, then uncompressed 8-bit rows ending exactly at
    // the file's end. On the first failed check it returns an empty bitmap whose error names that
    // check.
    static Bitmap8 Parse(const std::vector<unsigned char>& b) {
        Bitmap8 bmp;
        if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return Fail("no BM file header");
        if (Le32(b, 2) != b.size()) return Fail("file header size differs from the resource size");
        if (Le32(b, 14) != 40) return Fail("information header is not 40 bytes");
        bmp.width = static_cast<int>(Le32(b, 18));
        bmp.height = static_cast<int>(Le32(b, 22));
        bmp.bits = b[28] | (b[29] << 8);
        if (bmp.bits != 8) return Fail("not 8 bits per pixel: " + std::to_string(bmp.bits));
        if (Le32(b, 30) != 0) return Fail("compressed");
        const std::uint32_t colours = Le32(b, 46);
        if (colours == 0 || colours > 256) return Fail("colour table of " + std::to_string(colours));
        const std::uint32_t offset = Le32(b, 10);
        if (offset != 54 + 4 * colours) return Fail("pixels do not follow the colour table");
        // Rows pad to a multiple of 4 bytes: a 98-pixel row takes 100.
        const std::size_t stride = (static_cast<std::size_t>(bmp.width) + 3) & ~std::size_t{3};
        if (bmp.width <= 0 || bmp.height <= 0 || offset + stride * bmp.height != b.size())
            return Fail("rows do not fill the file");
        for (std::uint32_t i = 0; i < colours; ++i)
            bmp.table.push_back({b[54 + 4 * i + 2], b[54 + 4 * i + 1], b[54 + 4 * i]});
        bmp.index.resize(static_cast<std::size_t>(bmp.width) * bmp.height);
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) {
                // File rows run bottom-up, so output row y reads file row height - 1 - y.
                const unsigned char i = b[offset + static_cast<std::size_t>(bmp.height - 1 - y) * stride + x];
                if (i >= colours) return Fail("pixel outside the colour table");
                bmp.index[static_cast<std::size_t>(y) * bmp.width + x] = i;
            }
        return bmp;
    }

private:
    // Width, height and table stay empty, so callers must check error before using the bitmap.
    static Bitmap8 Fail(std::string why) {
        Bitmap8 bmp;
        bmp.error = std::move(why);
        return bmp;
    }
};

// Width, height and colour type of a PNG file, or zeros.
struct PngHeader {
    std::uint32_t width = 0, height = 0;
    // -1 means no header was read; width and height then stay 0.
    int colourType = -1;
};
// Needs 33 bytes: the 8-byte signature, then the first chunk's 4-byte length, its type at 12, its
// 13 data bytes from 16 (width at 16, height at 20, colour type at 25) and a 4-byte CRC. Only the
// signature and chunk type are checked.
inline PngHeader ReadPngHeader(const unsigned char* png, std::size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngHeader h;
    if (size < 33 || std::char_traits<unsigned char>::compare(png, kSignature, 8) != 0 || png[12] != 'I' ||
        png[13] != 'H' || png[14] != 'D' || png[15] != 'R')
        return h;
    h.width = Be32(png + 16);
    h.height = Be32(png + 20);
    h.colourType = png[25];
    return h;
}

} // namespace tlx::test
