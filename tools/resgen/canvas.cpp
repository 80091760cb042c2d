/*
 * Draws raster images with cairo and turns them into file bytes. A Canvas owns an ARGB32 image
 * surface and the cairo context drawing on it. Free helpers take that context, build a path, set
 * the source colour and fill or stroke it. The encoders (PNG, 8-bit palette or grey BMP, packed
 * 24-bit DIB) read pixels back through Pixel, which flushes the surface and undoes cairo's
 * premultiplied alpha. The BMP paths drop alpha entirely, so a caller who wants transparent pixels
 * shown against a background calls Flatten before encoding. ReadJpeg goes the other way: it
 * decodes a file with libjpeg into a new opaque canvas.
 */
#include "canvas.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace resgen {

// Interpolates each channel, alpha included, with no clamping, so t outside 0..1 can leave the
// 0..1 range. For example, red 0.2 mixed toward 1.0 at t = 0.25 gives 0.2 + 0.8 * 0.25 = 0.4.
Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// Both Lighter and Darker mix toward a target that carries c's own alpha, so only the colour moves
// and the opacity stays the same.
Colour Lighter(Colour c, double t) { return Mix(c, Colour{1, 1, 1, c.a}, t); }
Colour Darker(Colour c, double t) { return Mix(c, Colour{0, 0, 0, c.a}, t); }

// cairo reports a failed image surface through its status rather than a null pointer, so the
// constructor checks the status and throws.
Canvas::Canvas(int width, int height)
    : width_(width), height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot make a surface");
}

// The context is released before the surface it draws on.
Canvas::~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// The surface stores each pixel as a native-endian 32-bit ARGB value with premultiplied colour.
// The result is straight ARGB: fully transparent pixels come back as 0 and opaque ones unchanged.
// There is no bounds check, so x and y must lie inside the canvas. The flush makes pending drawing
// reach memory before it is read.
std::uint32_t Canvas::Pixel(int x, int y) const {
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    std::uint32_t p;
    std::memcpy(&p, data + y * stride + x * 4, 4);
    const std::uint32_t a = p >> 24;
    if (a == 0) return 0;
    if (a == 255) return p;
    // Divides by alpha with rounding. For a = 128 and a stored channel of 64: (64 * 255 + 64) /
    // 128 = 128. The min guards against rounding past 255.
    auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

// Offsetting the source by (-x, -y) puts the point (x, y) at the new canvas's origin. The SOURCE
// operator copies pixels, transparency included, instead of blending them onto the new canvas.
// OVER is set back afterwards so later drawing on the crop blends normally.
std::unique_ptr<Canvas> Canvas::Crop(int x, int y, int w, int h) const {
    auto out = std::make_unique<Canvas>(w, h);
    cairo_set_source_surface(out->cr(), surface_, -x, -y);
    cairo_set_operator(out->cr(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(out->cr());
    cairo_set_operator(out->cr(), CAIRO_OPERATOR_OVER);
    return out;
}

// DEST_OVER paints the colour behind what is already there, so every pixel becomes opaque. The
// alpha of under is ignored and forced to 1. save and restore keep the caller's operator and
// source.
void Canvas::Flatten(Colour under) {
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OVER);
    SetColour(cr_, {under.r, under.g, under.b, 1.0});
    cairo_paint(cr_);
    cairo_restore(cr_);
}

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// The radius is clamped to half the width and half the height; for example w 10, h 6, r 5 gives r
// 3, a capsule. The new sub-path stops cairo joining the first arc to an earlier current point.
// The arcs run clockwise from the top-right corner, since y grows downward.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Each fill and stroke helper consumes its path, but leaves its colour set as the context's
// source.
void FillRect(cairo_t* cr, double x, double y, double w, double h, Colour c) {
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, c);
    cairo_fill(cr);
}

void FillRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Colour c) {
    RoundedRect(cr, x, y, w, h, r);
    SetColour(cr, c);
    cairo_fill(cr);
}

// The path is inset by half the line width so the stroke stays inside x..x+w. For example, x 0, w
// 20, width 2 gives a path from 1 to 19 and paint from 0 to 20.
void StrokeRoundedRect(cairo_t* cr, double x, double y, double w, double h, double r, Colour c, double width) {
    RoundedRect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
    SetColour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void Line(cairo_t* cr, double x0, double y0, double x1, double y1, Colour c, double width) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    SetColour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Starting a new sub-path keeps cairo from drawing a line from the current point to the start of
// the arc.
void FillCircle(cairo_t* cr, double cx, double cy, double r, Colour c) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    SetColour(cr, c);
    cairo_fill(cr);
}

// The gradient runs from y to y + h, so the top colour sits on the rectangle's top edge at every
// x. The context holds its own reference to the pattern, so dropping ours after the fill is
// harmless.
void VerticalGradient(cairo_t* cr, double x, double y, double w, double h, Colour top, Colour bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Builds 2 * points vertices, alternating between the outer and inner radius, pi / points apart,
// starting straight up at -pi/2. Five points gives ten vertices 36 degrees apart.
void Star(cairo_t* cr, double cx, double cy, double outer, double inner, int points) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < points * 2; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points;
        const double r = (i % 2 == 0) ? outer : inner;
        if (i == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void Drop(cairo_t* cr, double cx, double cy, double r) {
    // A round bottom of radius r centred at (cx, cy) and a point 1.6 r above the centre.
    cairo_new_sub_path(cr);
    // The tip is at cy - 1.9 r. Two Bezier curves join it to the circle's sides at (cx +/- r, cy),
    // and the arc from 0 to pi draws the lower half of the circle between them.
    cairo_move_to(cr, cx, cy - 1.9 * r);
    cairo_curve_to(cr, cx + 0.35 * r, cy - 1.2 * r, cx + r, cy - 0.6 * r, cx + r, cy);
    cairo_arc(cr, cx, cy, r, 0, M_PI);
    cairo_curve_to(cr, cx - r, cy - 0.6 * r, cx - 0.35 * r, cy - 1.2 * r, cx, cy - 1.9 * r);
    cairo_close_path(cr);
}

// Centres the ink box rather than the advance. For width 20, x_bearing 1 and cx 50, the move is to
// 39 and the ink spans 40..60. save and restore keep the caller's font and source.
void CentredText(cairo_t* cr, const std::string& text, double cx, double cy, double size, Colour c, bool bold) {
    cairo_save(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    SetColour(cr, c);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

// The stream callback appends each chunk cairo hands it to out, so the whole PNG ends up in
// memory. The flush comes first so the bytes include all drawing done so far.
std::vector<unsigned char> PngBytes(const Canvas& canvas) {
    std::vector<unsigned char> out;
    auto write = [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<unsigned char>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_flush(canvas.surface());
    if (cairo_surface_write_to_png_stream(canvas.surface(), write, &out) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write a PNG image");
    return out;
}

// The stream state is checked once after writing, which also catches a file that could not be
// opened, since writing to a failed stream leaves it failed.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error(path + ": cannot be written");
}

namespace {

// Little-endian writers, as BMP headers need.
void Put16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Writes the 40-byte BMP info header. A positive height means rows are stored bottom-up. There is
// one plane. A colour count of 0 is used for 24-bit images, which have no table. 3780 is pixels
// per metre.
void InfoHeader(std::vector<unsigned char>& b, int width, int height, unsigned bits, std::uint32_t imageSize,
                std::uint32_t colours) {
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, 0);          // no compression
    Put32(b, imageSize);
    Put32(b, 3780);       // 96 pixels per inch
    Put32(b, 3780);
    Put32(b, colours);
    Put32(b, 0);
}

// Drops alpha after un-premultiplying, so a half-transparent pixel keeps its full colour rather
// than being blended with any background.
std::uint32_t Rgb(const Canvas& canvas, int x, int y) { return canvas.Pixel(x, y) & 0xFFFFFF; }

// Channel 0 is red, 1 is green and 2 is blue, read at shifts 16, 8 and 0.
int Channel(std::uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF); }

// Colour table by popularity and median cut.
std::vector<std::uint32_t> ChoosePalette(const std::unordered_map<std::uint32_t, std::uint64_t>& histogram) {
    // Colours are sorted by pixel count, largest first, with ties broken by value, so the palette
    // does not depend on unordered_map iteration order. With 256 or fewer distinct colours the
    // palette is exact.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> colours(histogram.begin(), histogram.end());
    std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<std::uint32_t> palette;
    if (colours.size() <= 256) {
        for (const auto& c : colours) palette.push_back(c.first);
        return palette;
    }
    std::uint64_t total = 0;
    for (const auto& c : colours) total += c.second;
    // The flat colours of the drawing keep their exact values.
    std::size_t keep = 0;
    while (keep < 96 && keep < colours.size() && colours[keep].second * 400 >= total) ++keep;
    for (std::size_t i = 0; i < keep; ++i) palette.push_back(colours[i].first);

    using Box = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    // The remaining colours start in one box, which is split until there are 256 - keep boxes.
    // Each box yields one entry, so the palette never exceeds 256.
    std::vector<Box> boxes;
    boxes.emplace_back(colours.begin() + static_cast<std::ptrdiff_t>(keep), colours.end());
    const std::size_t wanted = 256 - keep;
    while (boxes.size() < wanted) {
        // Split the box with the widest channel range, weighted by its pixel count.
        std::size_t best = boxes.size();
        double bestScore = 0;
        int bestChannel = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].size() < 2) continue;
            std::uint64_t weight = 0;
            for (const auto& c : boxes[i]) weight += c.second;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (const auto& c : boxes[i]) {
                    lo = std::min(lo, Channel(c.first, ch));
                    hi = std::max(hi, Channel(c.first, ch));
                }
                // The score is the channel range times the square root of the box's pixel count.
                // Single-colour boxes are skipped. If no box can be split, the loop ends early
                // with fewer colours.
                const double score = (hi - lo) * std::sqrt(static_cast<double>(weight));
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        if (best == boxes.size()) break;
        Box& box = boxes[best];
        std::sort(box.begin(), box.end(), [bestChannel](const auto& a, const auto& b) {
            return Channel(a.first, bestChannel) < Channel(b.first, bestChannel);
        });
        std::uint64_t weight = 0;
        for (const auto& c : box) weight += c.second;
        std::uint64_t run = 0;
        // cut is the first point where the pixels before it reach half the box's weight, limited
        // to 1..size-1 so both halves are non-empty. With counts 1, 1, 10 the loop runs out at cut
        // 2, leaving {1, 1} and {10}.
        std::size_t cut = 1;
        for (; cut < box.size() - 1; ++cut) {
            run += box[cut - 1].second;
            if (run * 2 >= weight) break;
        }
        // The upper half is copied and the box shrunk before push_back, because push_back may move
        // the vector and leave the box reference dangling.
        Box upper(box.begin() + static_cast<std::ptrdiff_t>(cut), box.end());
        box.resize(cut);
        boxes.push_back(std::move(upper));
    }
    // Each box becomes the weighted mean of its colours, rounded per channel.
    for (const Box& box : boxes) {
        if (box.empty()) continue;
        double sum[3] = {0, 0, 0};
        double weight = 0;
        for (const auto& c : box) {
            for (int ch = 0; ch < 3; ++ch) sum[ch] += Channel(c.first, ch) * static_cast<double>(c.second);
            weight += static_cast<double>(c.second);
        }
        std::uint32_t rgb = 0;
        for (int ch = 0; ch < 3; ++ch)
            rgb = (rgb << 8) | static_cast<std::uint32_t>(std::lround(sum[ch] / weight));
        palette.push_back(rgb);
    }
    return palette;
}

// Rows are padded to a multiple of 4 bytes, so width 10 gives a stride of 12. The file size and
// pixel offset count the 14-byte file header, the 40-byte info header and 4 bytes per palette
// entry. indices must hold width * height entries, top row first; they are written bottom-up to
// match the positive height.
std::vector<unsigned char> Bitmap8With(const Canvas& canvas, const std::vector<std::uint32_t>& palette,
                                       const std::vector<unsigned char>& indices) {
    const int w = canvas.width();
    const int h = canvas.height();
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) + 3) & ~3u;
    const std::uint32_t tableSize = static_cast<std::uint32_t>(palette.size()) * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(h);
    std::vector<unsigned char> b = {'B', 'M'};
    Put32(b, 14 + 40 + tableSize + imageSize);
    Put32(b, 0);
    Put32(b, 14 + 40 + tableSize);
    InfoHeader(b, w, h, 8, imageSize, static_cast<std::uint32_t>(palette.size()));
    // Palette entries are stored blue, green, red, then a zero byte.
    for (std::uint32_t rgb : palette) {
        b.push_back(static_cast<unsigned char>(rgb & 0xFF));
        b.push_back(static_cast<unsigned char>((rgb >> 8) & 0xFF));
        b.push_back(static_cast<unsigned char>((rgb >> 16) & 0xFF));
        b.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) b.push_back(indices[static_cast<std::size_t>(y) * w + x]);
        for (std::uint32_t x = static_cast<std::uint32_t>(w); x < stride; ++x) b.push_back(0);
    }
    return b;
}

} // namespace

// The nearest palette entry is worked out once per distinct colour rather than per pixel. The
// distance weighs green twice as much as red and blue, and ties go to the lowest index. The
// palette has at most 256 entries, so every index fits in a byte.
std::vector<unsigned char> Bitmap8(const Canvas& canvas) {
    std::unordered_map<std::uint32_t, std::uint64_t> histogram;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) ++histogram[Rgb(canvas, x, y)];
    const std::vector<std::uint32_t> palette = ChoosePalette(histogram);
    std::unordered_map<std::uint32_t, unsigned char> nearest;
    for (const auto& [rgb, count] : histogram) {
        int best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            long d = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const long diff = Channel(rgb, ch) - Channel(palette[i], ch);
                d += diff * diff * (ch == 1 ? 4 : 2); // the eye is most sensitive to green
            }
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        nearest[rgb] = static_cast<unsigned char>(best);
    }
    std::vector<unsigned char> indices(static_cast<std::size_t>(canvas.width()) * canvas.height());
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            indices[static_cast<std::size_t>(y) * canvas.width() + x] = nearest[Rgb(canvas, x, y)];
    return Bitmap8With(canvas, palette, indices);
}

// Uses a fixed palette of 256 greys, where index i is grey level i. Each pixel's index is its luma
// with 0.299 / 0.587 / 0.114 weights; pure red 255 gives 76.2, so 76.
std::vector<unsigned char> GreyBitmap8(const Canvas& canvas) {
    std::vector<std::uint32_t> palette(256);
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = (i << 16) | (i << 8) | i;
    std::vector<unsigned char> indices(static_cast<std::size_t>(canvas.width()) * canvas.height());
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const std::uint32_t rgb = Rgb(canvas, x, y);
            const double luma = 0.299 * Channel(rgb, 0) + 0.587 * Channel(rgb, 1) + 0.114 * Channel(rgb, 2);
            indices[static_cast<std::size_t>(y) * canvas.width() + x] =
                static_cast<unsigned char>(std::clamp(std::lround(luma), 0L, 255L));
        }
    return Bitmap8With(canvas, palette, indices);
}

// Produces a packed DIB, which starts at the info header and has no BMP file header or colour
// table. Rows are padded to 4 bytes, so width 5 gives 15 bytes and a stride of 16. Pixels are
// stored blue, green, red and bottom-up.
std::vector<unsigned char> Dib24(const Canvas& canvas) {
    const int w = canvas.width();
    const int h = canvas.height();
    const std::uint32_t stride = (3 * static_cast<std::uint32_t>(w) + 3) & ~3u;
    std::vector<unsigned char> b;
    InfoHeader(b, w, h, 24, stride * static_cast<std::uint32_t>(h), 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t rgb = Rgb(canvas, x, y);
            b.push_back(static_cast<unsigned char>(rgb & 0xFF));
            b.push_back(static_cast<unsigned char>((rgb >> 8) & 0xFF));
            b.push_back(static_cast<unsigned char>((rgb >> 16) & 0xFF));
        }
        for (std::uint32_t x = 3 * static_cast<std::uint32_t>(w); x < stride; ++x) b.push_back(0);
    }
    return b;
}

namespace {
// The manager comes first so libjpeg's err pointer, which points at it, can be cast back to the
// whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
// Replaces libjpeg's default exit on error with a jump back into ReadJpeg.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
} // namespace

std::unique_ptr<Canvas> ReadJpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path + ": cannot be read");
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    // setjmp returns 0 on the first pass and nonzero after OnJpegError jumps here. The error
    // branch frees the decoder and the file, then throws.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        throw std::runtime_error(path + ": not a JPEG file this tool can read");
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Requesting RGB after reading the header makes libjpeg output three bytes per pixel, matching
    // the buffer's packed layout. Rows are decoded one at a time into their place in the buffer.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels.resize(static_cast<std::size_t>(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + static_cast<std::size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);

    // Every pixel is written with alpha 255, so premultiplied and straight values are the same.
    // mark_dirty tells cairo that its memory was changed directly, outside of cairo.
    auto canvas = std::make_unique<Canvas>(width, height);
    cairo_surface_flush(canvas->surface());
    unsigned char* data = cairo_image_surface_get_data(canvas->surface());
    const int stride = cairo_image_surface_get_stride(canvas->surface());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            const std::uint32_t argb = 0xFF000000u | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            std::memcpy(data + y * stride + x * 4, &argb, 4);
        }
    cairo_surface_mark_dirty(canvas->surface());
    return canvas;
}

} // namespace resgen
