// PDF pages: poppler interprets a page once into a cairo recording surface; every band then
// replays the recording, scaled to device pixels and moved to the band, into a band-sized
// scratch image that is handed to the band through the engine.
#include "page_source_internal.h"

#include <poppler.h>

#include <algorithm>
#include <cmath>

namespace tlx::print {
namespace {

// Owns doc_ and releases it when destroyed. BeginPage records one page, DrawBand replays that
// recording once per band, and EndPage frees it. DrawBand fails until BeginPage has succeeded.
class PdfSource final : public PageSource {
public:
    explicit PdfSource(PopplerDocument* doc) : doc_(doc) {}
    ~PdfSource() override {
        EndPage();
        g_object_unref(doc_);
    }

    int PageCount() const override { return poppler_document_get_n_pages(doc_); }

    bool PageSize(int index, double* widthPt, double* heightPt) const override {
        if (index < 0 || index >= PageCount()) return false;
        // poppler_document_get_page returns a reference of the caller's own, which is released
        // once the size has been read.
        PopplerPage* page = poppler_document_get_page(doc_, index);
        if (page == nullptr) return false;
        poppler_page_get_size(page, widthPt, heightPt);
        g_object_unref(page);
        return true;
    }

    bool BeginPage(int index, const PageGeometry&, const Placement& placement) override {
        // Any earlier page's recording is freed first, so at most one recording is held.
        EndPage();
        double w = 0, h = 0;
        if (!PageSize(index, &w, &h)) return false;
        PopplerPage* page = poppler_document_get_page(doc_, index);
        const cairo_rectangle_t extents{0, 0, w, h};
        // The recording uses page points as its extent; the PageGeometry argument is not used.
        recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cairo_t* cr = cairo_create(recording_);
        poppler_page_render_for_printing(page, cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        g_object_unref(page);
        if (!ok || cairo_surface_status(recording_) != CAIRO_STATUS_SUCCESS) {
            EndPage();
            return false;
        }
        // The inked part of the page in page pixels: bands outside it stay white.
        double x = 0, y = 0, iw = 0, ih = 0;
        cairo_recording_surface_ink_extents(recording_, &x, &y, &iw, &ih);
        // Ink extents in points are mapped to device pixels the same way DrawBand maps them, then
        // widened by floor and ceil plus one pixel on each side. For example, x = 10, scaleX =
        // 4.1667 and offsetX = 50 give 91.67, floored to 91, so left = 90.
        ink_ = RECTL{static_cast<LONG>(std::floor(x * placement.scaleX + placement.offsetX)) - 1,
                     static_cast<LONG>(std::floor(y * placement.scaleY + placement.offsetY)) - 1,
                     static_cast<LONG>(std::ceil((x + iw) * placement.scaleX + placement.offsetX)) + 1,
                     static_cast<LONG>(std::ceil((y + ih) * placement.scaleY + placement.offsetY)) + 1};
        // A page with no ink gets an empty rectangle, so every band skips drawing.
        if (iw <= 0 || ih <= 0) ink_ = RECTL{0, 0, 0, 0};
        placement_ = placement;
        return true;
    }

    bool DrawBand(BandCanvas& canvas) override {
        if (recording_ == nullptr) return false;
        const RECTL on = canvas.bandOnPage();
        // The band is intersected with the ink rectangle, both given in page pixels.
        const RECTL r{std::max(on.left, ink_.left), std::max(on.top, ink_.top), std::min(on.right, ink_.right),
                      std::min(on.bottom, ink_.bottom)};
        // A band with no ink succeeds without writing to the canvas.
        if (r.right <= r.left || r.bottom <= r.top) return true;
        const POINTL o = canvas.origin();
        // The scratch image takes the size of the band's bitmap, so band-local coordinates index
        // it directly.
        if (!scratch_.Fit(canvas.surface()->sizlBitmap)) return false;
        cairo_t* cr = cairo_create(scratch_.surface());
        // The clip and white fill cover only the inked part, so pixels left in scratch from
        // earlier bands do not show through under the replay.
        cairo_rectangle(cr, r.left - o.x, r.top - o.y, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // Translating before scaling maps page point (x, y) to (x*scaleX + offsetX - o.x, y*scaleY
        // + offsetY - o.y), which matches ink_ after subtracting the band origin.
        cairo_translate(cr, placement_.offsetX - o.x, placement_.offsetY - o.y);
        cairo_scale(cr, placement_.scaleX, placement_.scaleY);
        cairo_set_source_surface(cr, recording_, 0, 0);
        cairo_paint(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        // The surface is flushed so cairo's drawing is in memory before the bitmap is handed on.
        cairo_surface_flush(scratch_.surface());
        if (!ok) return false;
        // Only the inked rectangle is passed, in band-local coordinates.
        return canvas.PutBandImage(scratch_.bitmap(), RECTL{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y});
    }

    void EndPage() override {
        if (recording_ != nullptr) cairo_surface_destroy(recording_);
        recording_ = nullptr;
    }

private:
    PopplerDocument* doc_;
    cairo_surface_t* recording_ = nullptr;
    RECTL ink_{0, 0, 0, 0};
    Placement placement_;
    ScratchImage scratch_;
};

} // namespace

// poppler opens files by URI, so the path is converted first. On failure, error gets "path:
// message", using a fixed text when no GError was set, and the GError is freed.
std::unique_ptr<PageSource> OpenPdf(const std::string& path, std::string* error) {
    GError* gerror = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &gerror);
    PopplerDocument* doc = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, &gerror) : nullptr;
    g_free(uri);
    if (doc == nullptr) {
        if (error != nullptr) *error = path + ": " + (gerror != nullptr ? gerror->message : "not a PDF document");
        if (gerror != nullptr) g_error_free(gerror);
        return nullptr;
    }
    return std::make_unique<PdfSource>(doc);
}

} // namespace tlx::print
