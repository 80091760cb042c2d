// Pages as pictures: inks composed subtractively, rows written to PNG one at a time.
#include "stream/render.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <memory>

namespace tlx::stream {
namespace {

// Ink colours on white label stock (sRGB), as a solid patch of the ink alone prints.
constexpr std::array<std::pair<char, Rgb>, 6> kInks{{
    {'C', {0, 160, 227}},
    {'M', {229, 0, 125}},
    {'Y', {255, 237, 0}},
    {'K', {30, 28, 28}},
    {'c', {140, 208, 242}},
    {'m', {241, 155, 200}},
}};

// Multiplies two 0..255 channels with rounding. 255 leaves the other value unchanged, and e.g.
// Mul(160, 237) = 38047 / 255 = 149.
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Colour of every combination of the page's planes (bit i = planes[i] has a dot).
std::vector<Rgb> Palette(const Page& page) {
    // Holds one entry per subset of planes: four planes give 16 entries and eight give 256.
    std::vector<Rgb> palette(std::size_t{1} << page.planes.size());
    for (std::size_t mask = 0; mask < palette.size(); ++mask) {
        std::string inks;
        for (std::size_t i = 0; i < page.planes.size(); ++i)
            if (mask >> i & 1) inks += page.planes[i].letter;
        // e.g. with planes C, M, Y, K, mask 0b0101 holds C and Y, so its entry is Compose("CY").
        palette[mask] = Compose(inks);
    }
    return palette;
}

// Each byte of each plane holds eight pixels, most significant bit leftmost, and every pixel takes
// 3 bytes, so rgb must hold 24 bytes per line byte.
void Compose(const Page& page, const std::vector<Rgb>& palette, std::uint32_t line, std::uint8_t* rgb) {
    const std::size_t base = std::size_t{line} * page.lineBytes;
    for (std::size_t x = 0; x < page.lineBytes; ++x) {
        std::uint8_t bytes[8] = {};
        // Only the first eight planes fit in the palette's index bits; WritePng rejects pages with
        // more.
        for (std::size_t i = 0; i < page.planes.size() && i < 8; ++i) {
            const auto& bits = page.planes[i].bits;
            bytes[i] = base + x < bits.size() ? bits[base + x] : 0; // a plane cut short reads white
        }
        for (int bit = 7; bit >= 0; --bit) {
            std::size_t mask = 0;
            // Bit i of mask is plane i's dot at this pixel, matching how Palette indexes its
            // entries.
            for (std::size_t i = 0; i < page.planes.size() && i < 8; ++i) mask |= std::size_t{(bytes[i] >> bit) & 1u} << i;
            const Rgb& c = palette[mask];
            *rgb++ = c.r;
            *rgb++ = c.g;
            *rgb++ = c.b;
        }
    }
}

// Owns the file and the libpng structures, so every early return, including one after a longjmp,
// releases them; the write struct is destroyed before the file is closed.
struct PngWriter {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

} // namespace

Rgb InkColour(char letter) {
    for (const auto& [l, c] : kInks)
        if (l == letter) return c;
    return {};
}

Rgb Compose(const std::string& inks) {
    Rgb out;
    for (char letter : inks) {
        Rgb c = InkColour(letter);
        // Multiplying channels means each added ink can only keep or darken a channel.
        out = {Mul(out.r, c.r), Mul(out.g, c.g), Mul(out.b, c.b)};
    }
    return out;
}

void ComposeLine(const Page& page, std::uint32_t line, std::uint8_t* rgb) { Compose(page, Palette(page), line, rgb); }

bool WritePng(const Page& page, const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // These checks run before the file is opened, so a rejected page leaves no file behind.
    if (page.lines == 0 || page.Width() == 0) return fail("the page has no raster lines");
    if (page.planes.size() > 8) return fail("more planes than a picture can show");
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) return fail("cannot write " + path);
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return fail("cannot start a PNG");
    w.info = png_create_info_struct(w.png);
    if (!w.info) return fail("cannot start a PNG");
    // One row buffer is reused for every line, so the whole page is never held as RGB at once.
    std::vector<png_byte> row(std::size_t{page.Width()} * 3);
    const std::vector<Rgb> palette = Palette(page);
    // libpng's default error handler longjmps back here; setjmp then returns nonzero, the function
    // fails, and PngWriter cleans up.
    if (setjmp(png_jmpbuf(w.png))) return fail("writing " + path + " failed");
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, page.Width(), page.lines, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Treats the resolutions as dots per inch and converts them to dots per metre with rounding,
    // so 300 gives 11811. Without both values no pHYs chunk is written.
    if (page.setup.xResolution && page.setup.yResolution)
        png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(page.setup.xResolution / 0.0254 + 0.5),
                     static_cast<png_uint_32>(page.setup.yResolution / 0.0254 + 0.5), PNG_RESOLUTION_METER);
    png_write_info(w.png, w.info);
    for (std::uint32_t y = 0; y < page.lines; ++y) {
        Compose(page, palette, y, row.data());
        png_write_row(w.png, row.data());
    }
    png_write_end(w.png, nullptr);
    // Flushing catches a write error still sitting in stdio's buffer, which the unchecked fclose
    // in PngWriter would hide.
    if (std::fflush(w.file) != 0) return fail("writing " + path + " failed");
    return true;
}

nlohmann::ordered_json Summary(const Page& page, int number) {
    nlohmann::ordered_json dots = nlohmann::ordered_json::object();
    for (const Plane& p : page.planes) dots[std::string(1, p.letter)] = p.Dots();
    nlohmann::ordered_json j{
        {"page", number},
        {"role", page.role == PageRole::StoredForm ? "stored form page (not printed)" : "printed"},
        {"offset", page.offset},
        {"jobKind", page.jobKind},
        {"copies", page.copies},
        {"planes", page.PlaneLetters()},
        {"cycle", page.cycle},
        {"width", page.Width()},
        {"lines", page.lines},
        {"lineBytes", page.lineBytes},
        {"printableWidth", page.setup.printableWidth},
        {"printableLength", page.setup.printableLength},
        {"topMargin", page.setup.topMargin},
        {"leftOffset", page.setup.leftOffset},
        {"resolution", {page.setup.xResolution, page.setup.yResolution}},
        {"dots", dots},
    };
    if (page.knockOut) j["knockOutDots"] = page.knockOut->Dots();
    // A negative formPage means none; the summary counts form pages from 1.
    if (page.formPage >= 0) j["formPage"] = page.formPage + 1;
    if (page.internalPage) j["internalPage"] = *page.internalPage;
    return j;
}

} // namespace tlx::stream
