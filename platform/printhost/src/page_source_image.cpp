// Image pages: a PNG (read by cairo) or a JPEG (read by libjpeg) becomes one page the size of
// the image at its recorded resolution; every band stretches the part of it the band shows.
#include "page_source_internal.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <vector>

#include <jpeglib.h>

namespace tlx::print {
namespace {

// The resolution used when the file records none.
constexpr double kDefaultDpi = 96;

// A single page showing one image. The source owns the cairo surface, and bitmap_ is built from
// the surface's pixel pointer and stride.
class ImageSource final : public PageSource {
public:
    ImageSource(cairo_surface_t* image, double dpiX, double dpiY) : image_(image) {
        width_ = cairo_image_surface_get_width(image);
        height_ = cairo_image_surface_get_height(image);
        // Points are pixels × 72 / dpi, e.g. 300 px at 96 dpi gives 225 pt.
        widthPt_ = width_ * 72.0 / dpiX;
        heightPt_ = height_ * 72.0 / dpiY;
        bitmap_ = engine::Bitmap(width_, height_, BMF_32BPP, cairo_image_surface_get_stride(image),
                                 cairo_image_surface_get_data(image));
    }
    ~ImageSource() override {
        // bitmap_ is released first because it was built on the surface's pixels, which the next
        // line frees.
        bitmap_ = engine::Bitmap();
        cairo_surface_destroy(image_);
    }
    int PageCount() const override { return 1; }
    bool PageSize(int index, double* widthPt, double* heightPt) const override {
        // Only index 0 exists.
        if (index != 0) return false;
        *widthPt = widthPt_;
        *heightPt = heightPt_;
        return true;
    }
    bool BeginPage(int index, const PageGeometry&, const Placement& placement) override {
        // Only the placement is kept; the page geometry is not needed, because every band
        // recomputes the target from it.
        placement_ = placement;
        return index == 0;
    }
    bool DrawBand(BandCanvas& canvas) override {
        // Every band stretches the whole image to the same page rectangle, and the canvas clips
        // the result to the band. No band-specific source rectangle is computed.
        const RECTL target = ToPage(placement_, 0, 0, widthPt_, heightPt_);
        return canvas.StretchBitmap(bitmap_, RECTL{0, 0, width_, height_}, target, HALFTONE);
    }
    void EndPage() override {}

private:
    cairo_surface_t* image_;
    engine::Bitmap bitmap_;
    LONG width_ = 0, height_ = 0;
    double widthPt_ = 0, heightPt_ = 0;
    Placement placement_;
};

// Reads up to `bytes` bytes. A shorter file gives fewer, and a file that cannot be opened gives
// none, since gcount is then 0.
std::vector<unsigned char> ReadHead(const std::string& path, std::size_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(bytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(bytes));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// The resolution of a PNG's pHYs chunk (pixels per metre), when it has one.
bool PngResolution(const std::string& path, double* dpiX, double* dpiY) {
    std::ifstream in(path, std::ios::binary);
    unsigned char sig[8];
    // The 8-byte signature is skipped; OpenImage already checked it.
    if (!in.read(reinterpret_cast<char*>(sig), 8)) return false;
    for (;;) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
        // Chunk lengths are big-endian.
        const std::uint32_t length = std::uint32_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        // The search stops at image data or the end: pHYs is only looked for before IDAT.
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return false;
        // pHYs holds 4 bytes of x, 4 bytes of y and a unit byte.
        if (std::memcmp(head + 4, "pHYs", 4) == 0 && length == 9) {
            unsigned char d[9];
            if (!in.read(reinterpret_cast<char*>(d), 9)) return false;
            const std::uint32_t x = std::uint32_t(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3];
            const std::uint32_t y = std::uint32_t(d[4]) << 24 | d[5] << 16 | d[6] << 8 | d[7];
            // Unit 1 is the metre; any other unit, or a zero value, leaves the defaults.
            if (d[8] != 1 || x == 0 || y == 0) return false;
            *dpiX = x * 0.0254;
            *dpiY = y * 0.0254;
            return true;
        }
        // Skips the chunk's data plus its 4-byte CRC.
        in.seekg(length + 4, std::ios::cur);
        if (!in) return false;
    }
}

std::unique_ptr<PageSource> OpenPng(const std::string& path, std::string* error) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo hands back an error surface, not null, so the surface still has to be
    // destroyed.
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        if (error != nullptr) *error = path + ": " + cairo_status_to_string(cairo_surface_status(png));
        cairo_surface_destroy(png);
        return nullptr;
    }
    // Transparent parts are printed as the paper: flatten onto white.
    const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    // RGB24 keeps no alpha, so painting white first and the PNG over it flattens any transparency.
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(png);
    // Flushed so that the pixels are complete before their data pointer is used directly.
    cairo_surface_flush(image);
    // The created surface can itself be in an error state, e.g. when memory runs out.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        if (error != nullptr) *error = path + ": out of memory";
        cairo_surface_destroy(image);
        return nullptr;
    }
    double dpiX = kDefaultDpi, dpiY = kDefaultDpi;
    // The result is ignored: without a usable pHYs the 96 dpi defaults stay.
    PngResolution(path, &dpiX, &dpiY);
    return std::make_unique<ImageSource>(image, dpiX, dpiY);
}

// mgr comes first, so the jpeg_error_mgr pointer libjpeg holds in info->err can be cast back to
// the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's error_exit must not return, so the message is saved and control jumps back to
// DecodeJpeg.
void OnJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Decodes into a cairo image; a separate function so that nothing with a destructor lives
// across the long jump.
cairo_surface_t* DecodeJpeg(std::FILE* file, double* dpiX, double* dpiY, char* message) {
    jpeg_decompress_struct info{};
    JpegError err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    // volatile keeps values assigned after setjmp readable in the error branch.
    cairo_surface_t* volatile image = nullptr;
    JSAMPLE* volatile line = nullptr;
    // setjmp returns 0 on the first pass and non-zero when OnJpegError jumps back, which frees
    // whatever was allocated so far.
    if (setjmp(err.jump)) {
        std::strcpy(message, err.message);
        jpeg_destroy_decompress(&info);
        if (image != nullptr) cairo_surface_destroy(image);
        std::free(line);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // CMYK and YCCK files are decoded as CMYK; every other colour space is asked for as RGB, so
    // three components per pixel.
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Density unit 1 is dots per inch; unit 2 is dots per cm, times 2.54, so 118 becomes 299.72.
    if (info.density_unit == 1 && info.X_density > 0 && info.Y_density > 0) {
        *dpiX = info.X_density;
        *dpiY = info.Y_density;
    } else if (info.density_unit == 2 && info.X_density > 0 && info.Y_density > 0) {
        *dpiX = info.X_density * 2.54;
        *dpiY = info.Y_density * 2.54;
    }
    jpeg_start_decompress(&info);
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                       static_cast<int>(info.output_height));
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        std::strcpy(message, "out of memory");
        jpeg_destroy_decompress(&info);
        cairo_surface_destroy(image);
        return nullptr;
    }
    // One decoded row, output_width × output_components samples, reused for every line.
    line = static_cast<JSAMPLE*>(std::malloc(static_cast<std::size_t>(info.output_width) * info.output_components));
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = line;
        // The row number is taken before the read, because jpeg_read_scanlines advances
        // output_scanline.
        const unsigned y = info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (unsigned x = 0; x < info.output_width; ++x) {
            const JSAMPLE* p = line + x * info.output_components;
            unsigned r = p[0], g = p[1], b = p[2];
            // Each colour channel is scaled by K / 255; e.g. C = 255 with K = 128 gives 128.
            if (cmyk) { // Adobe's inverted CMYK
                r = p[0] * p[3] / 255;
                g = p[1] * p[3] / 255;
                b = p[2] * p[3] / 255;
            }
            // Packed as 0x00RRGGBB, the word layout of cairo's RGB24.
            out[x] = r << 16 | g << 8 | b;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(line);
    // Marks the surface dirty, since its pixels were written directly rather than through cairo.
    cairo_surface_mark_dirty(image);
    return image;
}

std::unique_ptr<PageSource> OpenJpeg(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (error != nullptr) *error = path + ": cannot open";
        return nullptr;
    }
    double dpiX = kDefaultDpi, dpiY = kDefaultDpi;
    char message[JMSG_LENGTH_MAX] = {};
    cairo_surface_t* image = DecodeJpeg(file, &dpiX, &dpiY, message);
    // The file is closed here after both a successful and a failed decode.
    std::fclose(file);
    if (image == nullptr) {
        if (error != nullptr) *error = path + ": " + message;
        return nullptr;
    }
    return std::make_unique<ImageSource>(image, dpiX, dpiY);
}

} // namespace

std::unique_ptr<PageSource> OpenImage(const std::string& path, std::string* error) {
    const std::vector<unsigned char> head = ReadHead(path, 8);
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A PNG is recognised by the full 8-byte signature.
    if (head.size() == 8 && std::memcmp(head.data(), png, 8) == 0) return OpenPng(path, error);
    // A JPEG starts with FF D8 FF.
    if (head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return OpenJpeg(path, error);
    if (error != nullptr) *error = path + ": not a PNG or JPEG image";
    return nullptr;
}

std::unique_ptr<PageSource> OpenDocument(const std::string& path, std::string* error) {
    const std::vector<unsigned char> head = ReadHead(path, 5);
    // A missing or empty file gives no bytes and is reported as unreadable.
    if (head.empty()) {
        if (error != nullptr) *error = path + ": cannot read";
        return nullptr;
    }
    // "%PDF-" goes to the PDF reader; anything else is tried as an image, which reads its first
    // bytes again.
    if (head.size() == 5 && std::memcmp(head.data(), "%PDF-", 5) == 0) return OpenPdf(path, error);
    return OpenImage(path, error);
}

} // namespace tlx::print
