// A module whose resources the drawing tests load: bitmaps and icons made when it is loaded, in
// the payload formats the resource compiler writes, so that every pixel is known to the tests.
#include "gdi_test_module.h"

#include "platform/resource.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A .bmp file: rows given from the top, stored bottom-up, padded to 4 bytes.
Bytes BmpFile(int width, int height, int bpp, const std::vector<std::uint32_t>& table,
              const std::vector<std::vector<std::uint32_t>>& rowsFromTop) {
    const int stride = ((width * bpp + 31) / 32) * 4;
    const std::uint32_t tableBytes = static_cast<std::uint32_t>(table.size() * 4);
    const std::uint32_t offset = 14 + 40 + tableBytes;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, offset + static_cast<std::uint32_t>(stride * height));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bpp));
    Put32(b, 0);
    Put32(b, static_cast<std::uint32_t>(stride * height));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<std::uint32_t>(table.size()));
    Put32(b, 0);
    for (std::uint32_t c : table) Put32(b, c); // 0x00RRGGBB is blue, green, red, 0 in memory
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        for (std::uint32_t v : rowsFromTop[static_cast<std::size_t>(y)]) {
            if (bpp == 8) {
                row.push_back(static_cast<unsigned char>(v));
            } else {
                row.push_back(static_cast<unsigned char>(v));
                row.push_back(static_cast<unsigned char>(v >> 8));
                row.push_back(static_cast<unsigned char>(v >> 16));
            }
        }
        row.resize(static_cast<std::size_t>(stride), 0);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG of one colour (with alpha) at a size.
Bytes Png(int size, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    Bytes png;
    cairo_surface_write_to_png_stream(s, Append, &png);
    cairo_surface_destroy(s);
    return png;
}

struct Image {
    int size;
    Bytes png;
};

Bytes IconGroup(const std::vector<Image>& images) {
    Bytes b(tlx::res::kIconGroupMagic, tlx::res::kIconGroupMagic + 8);
    Put16(b, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(10 + 12 * images.size());
    for (const Image& i : images) {
        Put16(b, static_cast<std::uint32_t>(i.size));
        Put16(b, static_cast<std::uint32_t>(i.size));
        Put32(b, offset);
        Put32(b, static_cast<std::uint32_t>(i.png.size()));
        offset += static_cast<std::uint32_t>(i.png.size());
    }
    for (const Image& i : images) b.insert(b.end(), i.png.begin(), i.png.end());
    return b;
}

// The entries live in a fixed array so that the exported table below is constant (a program that
// exports a table of its own must not be written through when this module loads).
tlx::res::ResourceEntry g_entries[gdi_test_module::kResourceCount] = {};

struct Store {
    std::vector<Bytes> payloads;
    Store() {
        using namespace gdi_test_module;
        // 8 bits, 5 x 3, a table whose entries 0 and 3 are both black.
        std::vector<std::uint32_t> table = {0x000000, 0xFF0000, 0x00FF00, 0x000000, 0x0000FF};
        payloads.reserve(kResourceCount);
        payloads.push_back(BmpFile(5, 3, 8, table, {{1, 1, 2, 2, 3}, {2, 4, 4, 0, 1}, {4, 3, 0, 1, 2}}));
        Add(2, kBitmap8);
        payloads.push_back(BmpFile(3, 2, 24, {}, {{0xFF0000, 0x00FF00, 0x0000FF}, {0x102030, 0xFFFFFF, 0x000000}}));
        Add(2, kBitmap24);
        payloads.push_back(IconGroup({{16, Png(16, 1, 0, 0, 1)},
                                      {24, Png(24, 0, 1, 0, 1)},
                                      {32, Png(32, 0, 0, 1, 1)},
                                      {48, Png(48, 1, 1, 0, 1)}}));
        Add(14, kIconSizes);
        payloads.push_back(IconGroup({{16, Png(16, 1, 1, 1, 0.5)}}));
        Add(14, kIconHalfWhite);
    }
    void Add(std::uint32_t type, std::uint32_t id) {
        const Bytes& p = payloads.back();
        g_entries[payloads.size() - 1] = {nullptr, type, nullptr, id, p.data(), static_cast<std::uint32_t>(p.size())};
    }
};

// Made when the module loads.
const Store g_store;

} // namespace

extern "C" __attribute__((visibility("default"))) const tlx::res::ResourceTable tlx_resource_table = {
    tlx::res::kResourceTableMagic, tlx::res::kResourceTableVersion, g_entries,
    gdi_test_module::kResourceCount};
