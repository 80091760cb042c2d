// Shared parts of the page sources.
#pragma once

#include "platform/print_host.h"

#include <cairo.h>

#include <cmath>
#include <memory>

namespace tlx::print {

// A band-sized cairo image (blue, green, red, unused) that the engine reads as a surface;
// kept from band to band and page to page.
class ScratchImage {
public:
    ScratchImage() = default;
    ScratchImage(const ScratchImage&) = delete;
    ScratchImage& operator=(const ScratchImage&) = delete;
    ~ScratchImage() { Release(); }
    // Makes the image at least `size`; false when it cannot be had.
    bool Fit(SIZEL size) {
        if (image_ != nullptr && width_ >= size.cx && height_ >= size.cy) return true;
        Release();
        image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.cx, size.cy);
        if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) {
            Release();
            return false;
        }
        width_ = size.cx;
        height_ = size.cy;
        bitmap_ = engine::Bitmap(width_, height_, BMF_32BPP, cairo_image_surface_get_stride(image_),
                                 cairo_image_surface_get_data(image_));
        return true;
    }
    cairo_surface_t* surface() const { return image_; }
    const engine::Bitmap& bitmap() const { return bitmap_; }

private:
    void Release() {
        bitmap_ = engine::Bitmap();
        if (image_ != nullptr) cairo_surface_destroy(image_);
        image_ = nullptr;
    }
    cairo_surface_t* image_ = nullptr;
    LONG width_ = 0, height_ = 0;
    engine::Bitmap bitmap_;
};

// Page pixels of a rectangle given in points.
inline RECTL ToPage(const Placement& p, double x, double y, double w, double h) {
    return RECTL{static_cast<LONG>(std::lround(x * p.scaleX + p.offsetX)),
                 static_cast<LONG>(std::lround(y * p.scaleY + p.offsetY)),
                 static_cast<LONG>(std::lround((x + w) * p.scaleX + p.offsetX)),
                 static_cast<LONG>(std::lround((y + h) * p.scaleY + p.offsetY))};
}

} // namespace tlx::print
