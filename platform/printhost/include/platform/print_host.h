// The print host: plays the graphics engine's part for one document. It loads the printer's
// rendering driver, enables it with the job's device mode and, page by page and band by band,
// draws the document's pages into the driver's band surface through the engine (calling the
// driver's own drawing functions where it hooks them) and hands each band to the driver. Only
// band-sized pixel buffers are ever held: pages are drawn again into every band.
//
//   auto pdf = tlx::print::OpenDocument("label.pdf", &error);      // PDF, PNG or JPEG
//   std::vector<tlx::print::PageRef> pages{{pdf.get(), 0}, {pdf.get(), 1}};
//   tlx::print::PrintOptions options;
//   options.documentName = u"label.pdf";
//   tlx::print::PrintResult r = tlx::print::PrintDocument(u"TLX", devMode, pages, options);
#pragma once

#include "platform/engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlx::print {

// The device page as the driver describes it: the drawing page is width x height pixels (the
// printable area), at dpiX x dpiY pixels per inch.
struct PageGeometry {
    LONG width = 0;
    LONG height = 0;
    double dpiX = 0;
    double dpiY = 0;
    POINTL physicalOffset{0, 0}; // printable area's corner on the paper
    SIZEL physicalSize{0, 0};    // the paper
};

// Where a document page lands on the device page: device pixel = point * scale + offset.
struct Placement {
    double scaleX = 1, scaleY = 1;
    double offsetX = 0, offsetY = 0;
};

// Actual size: 1 point = dpi / 72 pixels, the page centred on the paper; fit: scaled (keeping
// its proportions) to the largest size that fits the printable area, centred on it.
Placement PlacePage(double widthPt, double heightPt, const PageGeometry& page, bool fit);

// One band of the page being drawn. Drawing calls take page pixels (objects built for the page
// are moved to the band and back) and are clipped to the band and the page. Brushes are
// aligned to the page: their origin is the page's corner.
class BandCanvas {
public:
    BandCanvas(SURFOBJ* band, POINTL origin, const PageGeometry& page, const Placement& placement);
    SURFOBJ* surface() const { return band_; }
    POINTL origin() const { return origin_; }
    RECTL bandOnPage() const { return onPage_; } // page pixels covered by this band
    const PageGeometry& page() const { return page_; }
    const Placement& placement() const { return placement_; }
    bool monochrome() const { return band_->iBitmapFormat == BMF_1BPP; }
    HPALETTE palette() const;

    std::unique_ptr<engine::Brush> SolidBrush(ULONG colour) const;
    std::unique_ptr<engine::Brush> HatchBrush(ULONG hatch, ULONG foreground, ULONG background) const;

    bool FillRect(const RECTL& pageRect, engine::Brush& brush, ROP4 rop = ROP4_PATCOPY);
    // Stretches `source` (srcRect of it) onto pageRect.
    bool StretchBitmap(const engine::Bitmap& source, const RECTL& srcRect, const RECTL& pageRect, ULONG mode);
    // Puts an image of band-relative pixels at (x, y) of the band: copied on a colour band,
    // halftoned (page-aligned dither) on a 1-bit band.
    bool PutBandImage(const engine::Bitmap& image, const RECTL& bandRect);
    bool FillPath(engine::Path& path, engine::Brush& brush, FLONG fillMode = FP_ALTERNATEMODE);
    bool StrokePath(engine::Path& path, engine::Brush& brush, float width);
    bool StrokeAndFillPath(engine::Path& path, engine::Brush& stroke, float width, engine::Brush& fill);
    bool LineTo(LONG x1, LONG y1, LONG x2, LONG y2, engine::Brush& brush);
    bool TextOut(engine::Text& text, engine::Brush& brush);

private:
    template <class Fn>
    Fn Hooked(FLONG hook, ULONG index) const;
    SURFOBJ* band_;
    POINTL origin_;
    RECTL onPage_;
    PageGeometry page_;
    Placement placement_;
    std::unique_ptr<engine::Clip> clip_;
    POINTL brushOrigin_;
};

// A document: pages that can be drawn again into any band.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int PageCount() const = 0;
    // The page's size in points (1/72 inch).
    virtual bool PageSize(int index, double* widthPt, double* heightPt) const = 0;
    // Starts preparing a page on the host's second thread while the job is set up, so that
    // BeginPage finds the work done; nothing when the source has nothing to prepare.
    virtual void Prefetch(int /*index*/) {}
    // Prepares a page (a PDF page is interpreted here, once) for the bands that follow.
    virtual bool BeginPage(int index, const PageGeometry& page, const Placement& placement) = 0;
    virtual bool DrawBand(BandCanvas& canvas) = 0;
    virtual void EndPage() = 0;
};

// PDF (poppler), PNG (cairo) or JPEG (libjpeg), told apart by their first bytes. Images without
// a recorded resolution are taken at 96 pixels per inch. Null with a message on failure.
std::unique_ptr<PageSource> OpenDocument(const std::string& path, std::string* error);
std::unique_ptr<PageSource> OpenPdf(const std::string& path, std::string* error);
std::unique_ptr<PageSource> OpenImage(const std::string& path, std::string* error);

// Built-in test pages, 4 x 3 inches, drawn with engine primitives. Page 0: solid colour
// patches, hatched patches, a stretched colour ramp, text, a filled and outlined ellipse, a
// filled star and lines. Page 1: a grey ramp in solid brushes, a diagonal-cross hatch across
// the whole page and a frame.
std::unique_ptr<PageSource> TestPages();

// Where the built-in test page 0 puts its patches (points from the page's corner), for tests
// and tools that check a print.
struct TestPatch {
    double x, y, w, h; // points
    ULONG colour;      // solid 0x00BBGGRR, or the hatch's foreground
    ULONG hatch;       // HS_* for a hatched patch, HS_DDI_MAX for a solid one
};
const std::vector<TestPatch>& TestPagePatches();

struct PageRef {
    PageSource* source;
    int index;
};

struct Progress {
    int page;       // 1-based page of the document
    int pages;      // pages of the document
    int band;       // bands done on this page (0 when the page starts)
    bool pageDone;
};

struct PrintOptions {
    std::u16string documentName = u"Document";
    std::u16string outputFile; // empty: the printer's port
    bool fit = false;
    std::function<void(const Progress&)> progress;
};

struct PrintResult {
    bool ok = false;
    DWORD jobId = 0;
    int pagesPrinted = 0;
    long bands = 0;
    DWORD error = 0;     // last error of the failing call
    std::string message; // what failed, for people
};

// Prints the pages on the printer with the job's device mode (a 1384-byte record; empty: the
// printer's default). A driver that fails a page gets the job cancelled (nothing reaches the
// port).
PrintResult PrintDocument(const std::u16string& printer, const std::vector<std::uint8_t>& devMode,
                          const std::vector<PageRef>& pages, const PrintOptions& options);

} // namespace tlx::print
