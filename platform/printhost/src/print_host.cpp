// The print host: the engine's side of a document, from loading the driver to the end of the
// spool document.
#include "platform/print_host.h"

#include "platform/kernel.h"
#include "platform/spooler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tlx::print {

// Maps page points to device pixels. With fit, the page is scaled to the largest size that fits
// and is centred. For example, at 600 dpi sx is 8.33; a 612 x 792 point page on a 4800 x 6600
// pixel area gives k = min(4800/5100, 6600/6600) = 0.941, a scale of 7.84, offsetX 0 and offsetY
// about 194. Without fit, the page keeps its true size and is centred on the physical sheet.
Placement PlacePage(double widthPt, double heightPt, const PageGeometry& page, bool fit) {
    Placement p;
    const double sx = page.dpiX / 72.0, sy = page.dpiY / 72.0;
    if (fit && widthPt > 0 && heightPt > 0) {
        const double k = std::min(page.width / (widthPt * sx), page.height / (heightPt * sy));
        p.scaleX = sx * k;
        p.scaleY = sy * k;
        p.offsetX = (page.width - widthPt * p.scaleX) / 2;
        p.offsetY = (page.height - heightPt * p.scaleY) / 2;
        return p;
    }
    p.scaleX = sx;
    p.scaleY = sy;
    if (page.physicalSize.cx > 0 && page.physicalSize.cy > 0) {
        // The sheet is centred on the physical size and then shifted by the printable area's
        // offset. For example, a 5100-pixel sheet and a 5100-pixel page with physicalOffset.x 150
        // give offsetX -150, so the page's left edge lies 150 pixels left of pixel 0.
        p.offsetX = (page.physicalSize.cx - widthPt * sx) / 2 - page.physicalOffset.x;
        p.offsetY = (page.physicalSize.cy - heightPt * sy) / 2 - page.physicalOffset.y;
    } else {
        // When the driver gives no physical size, the page is centred on the printable area
        // instead.
        p.offsetX = (page.width - widthPt * sx) / 2;
        p.offsetY = (page.height - heightPt * sy) / 2;
    }
    return p;
}

// ---------------------------------------------------------------------------------------------
// Drawing into one band.

BandCanvas::BandCanvas(SURFOBJ* band, POINTL origin, const PageGeometry& page, const Placement& placement)
    : band_(band), origin_(origin), page_(page), placement_(placement) {
    // The band's rectangle in page pixels, clamped to the page to find the part that can be drawn.
    const RECTL bandRect{origin.x, origin.y, origin.x + band->sizlBitmap.cx, origin.y + band->sizlBitmap.cy};
    onPage_ = RECTL{std::max<LONG>(bandRect.left, 0), std::max<LONG>(bandRect.top, 0), std::min(bandRect.right, page.width),
                    std::min(bandRect.bottom, page.height)};
    // A band lying wholly past the page would get right < left. For example, top 6700 against
    // height 6600 gives bottom 6600 < top, so bottom is raised to 6700 and the rectangle becomes
    // empty.
    if (onPage_.right < onPage_.left) onPage_.right = onPage_.left;
    if (onPage_.bottom < onPage_.top) onPage_.bottom = onPage_.top;
    // The clip is given in band pixels, so every drawing call is limited to the band's part of the
    // page.
    clip_ = std::make_unique<engine::Clip>(RECTL{onPage_.left - origin.x, onPage_.top - origin.y,
                                                 onPage_.right - origin.x, onPage_.bottom - origin.y});
    // Brushes are anchored at page pixel (0, 0), so hatches and halftones line up across band
    // boundaries.
    brushOrigin_ = POINTL{-origin.x, -origin.y};
}

HPALETTE BandCanvas::palette() const { return engine::SurfacePalette(band_->hsurf); }

std::unique_ptr<engine::Brush> BandCanvas::SolidBrush(ULONG colour) const {
    return engine::Brush::Solid(band_, colour);
}

std::unique_ptr<engine::Brush> BandCanvas::HatchBrush(ULONG hatch, ULONG foreground, ULONG background) const {
    return engine::Brush::Hatch(band_, hatch, foreground, background);
}

// The driver's function when it hooks the operation on this surface, else null.
template <class Fn>
Fn BandCanvas::Hooked(FLONG hook, ULONG index) const {
    // A null result makes each caller fall back to the engine's own Eng function for the
    // operation.
    if (!(engine::SurfaceHooks(band_->hsurf) & hook)) return nullptr;
    return reinterpret_cast<Fn>(engine::DriverFunction(band_->hdev, index));
}

namespace {
// Turns page pixels into band pixels by subtracting the band's origin.
RECTL Moved(const RECTL& r, POINTL by) { return RECTL{r.left - by.x, r.top - by.y, r.right - by.x, r.bottom - by.y}; }
} // namespace

// The brush origin is copied because the driver call takes a non-const pointer; the rectangle
// arrives in page pixels.
bool BandCanvas::FillRect(const RECTL& pageRect, engine::Brush& brush, ROP4 rop) {
    RECTL r = Moved(pageRect, origin_);
    POINTL org = brushOrigin_;
    if (auto fn = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
        return fn(band_, nullptr, nullptr, clip_->get(), nullptr, &r, nullptr, nullptr, brush.get(), &org, rop);
    return EngBitBlt(band_, nullptr, nullptr, clip_->get(), nullptr, &r, nullptr, nullptr, brush.get(), &org, rop);
}

// The Xlate converts the source's colours to the band's format; ht anchors the halftone pattern at
// the page origin.
bool BandCanvas::StretchBitmap(const engine::Bitmap& source, const RECTL& srcRect, const RECTL& pageRect, ULONG mode) {
    RECTL dst = Moved(pageRect, origin_);
    RECTL src = srcRect;
    POINTL ht = brushOrigin_;
    engine::Xlate xlate(source.surface(), band_);
    if (auto fn = Hooked<PFN_DrvStretchBlt>(HOOK_STRETCHBLT, INDEX_DrvStretchBlt))
        return fn(band_, source.surface(), nullptr, clip_->get(), xlate.get(), nullptr, &ht, &dst, &src, nullptr, mode);
    return EngStretchBlt(band_, source.surface(), nullptr, clip_->get(), xlate.get(), nullptr, &ht, &dst, &src, nullptr,
                         mode);
}

// bandRect is in band pixels and is the same rectangle in the band-sized image. On a monochrome
// band the image is halftoned through a 1:1 stretch; the rectangle is moved back to page pixels
// because StretchBitmap subtracts the origin again.
bool BandCanvas::PutBandImage(const engine::Bitmap& image, const RECTL& bandRect) {
    RECTL dst = bandRect;
    if (monochrome()) return StretchBitmap(image, bandRect, Moved(dst, POINTL{-origin_.x, -origin_.y}), HALFTONE);
    POINTL src{bandRect.left, bandRect.top};
    engine::Xlate xlate(image.surface(), band_);
    if (auto fn = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
        return fn(band_, image.surface(), nullptr, clip_->get(), xlate.get(), &dst, &src, nullptr, nullptr, nullptr,
                  ROP4_SRCCOPY);
    return EngBitBlt(band_, image.surface(), nullptr, clip_->get(), xlate.get(), &dst, &src, nullptr, nullptr, nullptr,
                     ROP4_SRCCOPY);
}

// The path is moved into band pixels for the call and moved back afterwards, even when the call
// fails, so the caller's path keeps page pixels.
bool BandCanvas::FillPath(engine::Path& path, engine::Brush& brush, FLONG fillMode) {
    path.Offset(-origin_.x, -origin_.y);
    POINTL org = brushOrigin_;
    bool ok;
    if (auto fn = Hooked<PFN_DrvFillPath>(HOOK_FILLPATH, INDEX_DrvFillPath))
        ok = fn(band_, path.get(), clip_->get(), brush.get(), &org, R2_COPYPEN, fillMode);
    else
        ok = EngFillPath(band_, path.get(), clip_->get(), brush.get(), &org, R2_COPYPEN, fillMode);
    path.Offset(origin_.x, origin_.y);
    return ok;
}

namespace {
// A geometric pen with round joins and caps; the width is in device pixels.
LINEATTRS Pen(float width) {
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = width;
    la.eMiterLimit = 10;
    return la;
}
} // namespace

bool BandCanvas::StrokePath(engine::Path& path, engine::Brush& brush, float width) {
    path.Offset(-origin_.x, -origin_.y);
    POINTL org = brushOrigin_;
    LINEATTRS la = Pen(width);
    bool ok;
    if (auto fn = Hooked<PFN_DrvStrokePath>(HOOK_STROKEPATH, INDEX_DrvStrokePath))
        ok = fn(band_, path.get(), clip_->get(), nullptr, brush.get(), &org, &la, R2_COPYPEN);
    else
        ok = EngStrokePath(band_, path.get(), clip_->get(), nullptr, brush.get(), &org, &la, R2_COPYPEN);
    path.Offset(origin_.x, origin_.y);
    return ok;
}

// The fill always uses alternate mode here.
bool BandCanvas::StrokeAndFillPath(engine::Path& path, engine::Brush& stroke, float width, engine::Brush& fill) {
    path.Offset(-origin_.x, -origin_.y);
    POINTL org = brushOrigin_;
    LINEATTRS la = Pen(width);
    bool ok;
    if (auto fn = Hooked<PFN_DrvStrokeAndFillPath>(HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath))
        ok = fn(band_, path.get(), clip_->get(), nullptr, stroke.get(), &la, fill.get(), &org, R2_COPYPEN,
                FP_ALTERNATEMODE);
    else
        ok = EngStrokeAndFillPath(band_, path.get(), clip_->get(), nullptr, stroke.get(), &la, fill.get(), &org,
                                  R2_COPYPEN, FP_ALTERNATEMODE);
    path.Offset(origin_.x, origin_.y);
    return ok;
}

bool BandCanvas::LineTo(LONG x1, LONG y1, LONG x2, LONG y2, engine::Brush& brush) {
    x1 -= origin_.x;
    x2 -= origin_.x;
    y1 -= origin_.y;
    y2 -= origin_.y;
    // The bounds cover both endpoints, so each maximum gets +1 as an exclusive edge. For example,
    // (10,5)-(20,5) gives {10, 5, 21, 6}.
    RECTL bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    if (auto fn = Hooked<PFN_DrvLineTo>(HOOK_LINETO, INDEX_DrvLineTo))
        return fn(band_, clip_->get(), brush.get(), x1, y1, x2, y2, &bounds, R2_COPYPEN);
    return EngLineTo(band_, clip_->get(), brush.get(), x1, y1, x2, y2, &bounds, R2_COPYPEN);
}

bool BandCanvas::TextOut(engine::Text& text, engine::Brush& brush) {
    // The text is moved into band pixels and back afterwards, as FillPath does with paths.
    text.Offset(-origin_.x, -origin_.y);
    POINTL org = brushOrigin_;
    bool ok;
    FONTOBJ* font = text.font();
    if (auto fn = Hooked<PFN_DrvTextOut>(HOOK_TEXTOUT, INDEX_DrvTextOut))
        ok = fn(band_, text.get(), font, clip_->get(), nullptr, nullptr, brush.get(), nullptr, &org, R2_COPYPEN);
    else
        ok = EngTextOut(band_, text.get(), font, clip_->get(), nullptr, nullptr, brush.get(), nullptr, &org, R2_COPYPEN);
    text.Offset(origin_.x, origin_.y);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// The document.

namespace {

// Everything the host holds for one document, released in the reverse order of taking.
struct Session {
    // The handles are filled in the order they are taken; a null handle or false flag tells the
    // destructor there is nothing to release.
    HANDLE printer = nullptr;
    HMODULE module = nullptr;
    HDEV hdev = nullptr;
    DHPDEV dhpdev = nullptr;
    HSURF hsurf = nullptr;
    SURFOBJ* surface = nullptr;
    // While true, the destructor aborts the spool document, so an early return or an exception
    // leaves no half-written job.
    bool documentOpen = false; // spool document started
    DWORD jobId = 0;

    template <class Fn>
    Fn Function(ULONG index) const {
        // Looks up a driver entry by index in the table that the device was created from; it can
        // be null.
        return reinterpret_cast<Fn>(engine::DriverFunction(hdev, index));
    }

    // Releases in reverse order: abort the spool document, unlock the surface, disable the
    // surface, the PDEV and the driver, then delete the device, free the module and close the
    // printer.
    ~Session() {
        if (documentOpen) AbortPrinter(printer);
        if (surface != nullptr) EngUnlockSurface(surface);
        if (hsurf != nullptr)
            if (auto fn = Function<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) fn(dhpdev);
        if (dhpdev != nullptr)
            if (auto fn = Function<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) fn(dhpdev);
        if (hdev != nullptr) {
            if (auto fn = Function<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver)) fn();
            engine::DeleteDevice(hdev);
        }
        if (module != nullptr) FreeLibrary(module);
        if (printer != nullptr) ClosePrinter(printer);
    }
};

// Records GetLastError at the point of failure, so it must be called right after the failing call,
// before another call can change the error.
PrintResult Failed(PrintResult r, const std::string& what) {
    r.ok = false;
    r.error = GetLastError();
    r.message = what;
    return r;
}

// The driver's path: pDriverPath of the printer's level 3 driver information.
std::u16string DriverPath(HANDLE printer) {
    // The first call asks only for the size needed; an empty answer means no driver information.
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (needed == 0) return {};
    // The buffer is made of max_align_t so that the DRIVER_INFO_3W record it holds is suitably
    // aligned.
    std::vector<std::max_align_t> buffer((needed + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* bytes = reinterpret_cast<BYTE*>(buffer.data());
    if (!GetPrinterDriverW(printer, nullptr, 3, bytes, needed, &needed)) return {};
    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(bytes);
    if (info->pDriverPath == nullptr) return {};
    std::u16string path(info->pDriverPath);
    const auto cut = path.rfind(u'\\');
    // The driver file's directory, including its trailing backslash, with a fixed file name
    // appended; with no backslash, only the name is returned.
    return (cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1)) + u"VKR57GI.dll";
}

} // namespace

PrintResult PrintDocument(const std::u16string& printerName, const std::vector<std::uint8_t>& devMode,
                          const std::vector<PageRef>& pages, const PrintOptions& options) {
    PrintResult result;
    try {
        Session s;
        // The job's device mode, in a buffer of the whole record's size.
        std::vector<std::uint8_t> mode(std::max<std::size_t>(devMode.size(), 1384), 0);
        std::copy(devMode.begin(), devMode.end(), mode.begin());
        // A record shorter than 220 bytes is not used; null is passed to OpenPrinterW and
        // DrvEnablePDEV instead.
        const bool haveMode = devMode.size() >= 220;
        PRINTER_DEFAULTSW defaults{nullptr, haveMode ? mode.data() : nullptr, PRINTER_ACCESS_USE};
        // The first page's interpretation (host work) overlaps the setting up of the job.
        if (!pages.empty() && pages.front().source != nullptr) pages.front().source->Prefetch(pages.front().index);
        // Every early return from here on relies on the Session destructor to release whatever has
        // been taken so far.
        if (!OpenPrinterW(printerName.c_str(), &s.printer, &defaults)) return Failed(result, "cannot open the printer");

        const std::u16string driverPath = DriverPath(s.printer);
        if (driverPath.empty()) return Failed(result, "the printer has no driver");
        s.module = LoadLibraryW(driverPath.c_str());
        if (s.module == nullptr) return Failed(result, "cannot load " + platform::ToUtf8(driverPath));
        auto enableDriver = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(s.module, "DrvEnableDriver"));
        if (enableDriver == nullptr) return Failed(result, "the driver has no DrvEnableDriver");
        DRVENABLEDATA ded{};
        // Fills ded with the driver's function table, which the engine device is built from.
        if (!enableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded) || ded.pdrvfn == nullptr)
            return Failed(result, "DrvEnableDriver failed");
        s.hdev = engine::CreateDevice(ded.pdrvfn, ded.c);
        if (s.hdev == nullptr) return Failed(result, "out of memory");

        auto enablePdev = s.Function<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
        auto completePdev = s.Function<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
        auto enableSurface = s.Function<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
        auto startDoc = s.Function<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
        auto endDoc = s.Function<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
        auto startPage = s.Function<PFN_DrvStartPage>(INDEX_DrvStartPage);
        auto sendPage = s.Function<PFN_DrvSendPage>(INDEX_DrvSendPage);
        auto startBanding = s.Function<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
        auto nextBand = s.Function<PFN_DrvNextBand>(INDEX_DrvNextBand);
        // Entries needed by every surface are checked here; the banding and page entries are
        // checked once the surface type is known.
        if (enablePdev == nullptr || completePdev == nullptr || enableSurface == nullptr || startDoc == nullptr ||
            endDoc == nullptr || startPage == nullptr)
            return Failed(result, "the driver's function table lacks a required entry");

        GDIINFO gdi{};
        DEVINFO devInfo{};
        std::array<HSURF, HS_DDI_MAX> patterns{};
        std::u16string name = printerName;
        // An empty string whose data() gives a null-terminated buffer the driver can be handed.
        std::u16string logAddress;
        s.dhpdev = enablePdev(haveMode ? reinterpret_cast<DEVMODEW*>(mode.data()) : nullptr, logAddress.data(),
                              HS_DDI_MAX, patterns.data(), sizeof gdi, reinterpret_cast<ULONG*>(&gdi), sizeof devInfo,
                              &devInfo, s.hdev, name.data(), s.printer);
        if (s.dhpdev == nullptr) return Failed(result, "DrvEnablePDEV failed");
        // The device learns its PDEV and default palette before DrvCompletePDEV is called.
        engine::SetDeviceInstance(s.hdev, s.dhpdev, devInfo.hpalDefault);
        completePdev(s.dhpdev, s.hdev);
        s.hsurf = enableSurface(s.dhpdev);
        if (s.hsurf == nullptr) return Failed(result, "DrvEnableSurface failed");
        // Locking gives the SURFOBJ that every later driver call takes; the destructor unlocks it.
        s.surface = EngLockSurface(s.hsurf);
        if (s.surface == nullptr) return Failed(result, "the driver's surface is not an engine surface");
        // Banding decides the page loop below: bands driven by DrvStartBanding and DrvNextBand, or
        // one whole-page draw sent with DrvSendPage.
        const bool banding = engine::IsBandingSurface(s.hsurf);
        if (banding && (startBanding == nullptr || nextBand == nullptr))
            return Failed(result, "a banding surface without DrvStartBanding and DrvNextBand");
        if (!banding && sendPage == nullptr) return Failed(result, "a page surface without DrvSendPage");

        PageGeometry geometry;
        geometry.width = static_cast<LONG>(gdi.ulHorzRes);
        geometry.height = static_cast<LONG>(gdi.ulVertRes);
        geometry.dpiX = gdi.ulLogPixelsX;
        geometry.dpiY = gdi.ulLogPixelsY;
        geometry.physicalOffset = gdi.ptlPhysOffset;
        geometry.physicalSize = gdi.szlPhysSize;
        if (geometry.width <= 0 || geometry.height <= 0 || geometry.dpiX <= 0 || geometry.dpiY <= 0)
            return Failed(result, "the driver describes no page");

        std::u16string document = options.documentName;
        std::u16string output = options.outputFile;
        std::u16string datatype = u"RAW";
        // An empty output file passes null, so the job is not redirected to a file.
        DOC_INFO_1W doc{document.data(), output.empty() ? nullptr : output.data(), datatype.data()};
        s.jobId = StartDocPrinterW(s.printer, 1, &doc);
        if (s.jobId == 0) return Failed(result, "cannot start the spool document");
        s.documentOpen = true;
        result.jobId = s.jobId;

        // A failure from here on cancels the job: the driver's partial output never reaches
        // the port.
        auto cancel = [&](const std::string& what) {
            PrintResult r = Failed(result, what);
            SetJobW(s.printer, s.jobId, 0, nullptr, JOB_CONTROL_CANCEL);
            endDoc(s.surface, ED_ABORTDOC);
            EndDocPrinter(s.printer);
            s.documentOpen = false;
            return r;
        };

        if (!startDoc(s.surface, document.data(), s.jobId)) return cancel("DrvStartDoc failed");
        const int pageCount = static_cast<int>(pages.size());
        for (int p = 0; p < pageCount; ++p) {
            PageSource* source = pages[p].source;
            double w = 0, h = 0;
            // Each page's size and placement are worked out separately, so pages of different
            // sizes and sources can be mixed.
            if (source == nullptr || !source->PageSize(pages[p].index, &w, &h)) return cancel("no such page");
            const Placement placement = PlacePage(w, h, geometry, options.fit);
            if (!source->BeginPage(pages[p].index, geometry, placement)) return cancel("cannot read the page");
            if (options.progress) options.progress(Progress{p + 1, pageCount, 0, false});
            // Every failure after BeginPage calls EndPage first, so the source lets go of its page
            // before the job is cancelled.
            if (!startPage(s.surface)) {
                source->EndPage();
                return cancel("DrvStartPage failed");
            }
            int band = 0;
            if (banding) {
                POINTL origin{0, 0};
                // DrvStartBanding sets the first band's origin.
                if (!startBanding(s.surface, &origin)) {
                    source->EndPage();
                    return cancel("DrvStartBanding failed");
                }
                // Each DrvNextBand hands over the band just drawn and returns the next
                // origin; the call after the last band returns (-1, -1).
                while (!(origin.x == -1 && origin.y == -1)) {
                    BandCanvas canvas(s.surface, origin, geometry, placement);
                    const RECTL on = canvas.bandOnPage();
                    // A band lying wholly off the page is not drawn but is still handed to the
                    // driver.
                    if (on.right > on.left && on.bottom > on.top && !source->DrawBand(canvas)) {
                        source->EndPage();
                        return cancel("drawing a band failed");
                    }
                    // Hands over the band just drawn and returns the next band's origin.
                    if (!nextBand(s.surface, &origin)) {
                        source->EndPage();
                        return cancel("DrvNextBand failed");
                    }
                    if (origin.x == -1 && origin.y == -1) break;
                    ++band;
                    ++result.bands;
                    if (options.progress) options.progress(Progress{p + 1, pageCount, band, false});
                }
            } else {
                // Without banding, the whole page is one canvas at origin (0, 0) that is sent with
                // DrvSendPage.
                BandCanvas canvas(s.surface, POINTL{0, 0}, geometry, placement);
                if (!source->DrawBand(canvas) || !sendPage(s.surface)) {
                    source->EndPage();
                    return cancel("drawing or sending the page failed");
                }
                band = 1;
                ++result.bands;
            }
            source->EndPage();
            ++result.pagesPrinted;
            if (options.progress) options.progress(Progress{p + 1, pageCount, band, true});
        }
        // 0 ends the driver's document normally.
        if (!endDoc(s.surface, 0)) return cancel("DrvEndDoc failed");
        // Cleared before EndDocPrinter, so a failure there is reported without the destructor
        // aborting the job.
        s.documentOpen = false;
        if (!EndDocPrinter(s.printer)) return Failed(result, "the job could not be sent to the port");
        result.ok = true;
        return result;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return Failed(result, "out of memory");
    }
}

} // namespace tlx::print
