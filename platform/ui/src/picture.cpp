// Pictures: owner-drawn controls keep an RGB24 image of their client area at the screen's DPI,
// drawn by their owner through WM_DRAWITEM with a device context over it. Painting, device
// contexts of windows, the screen's DPI, and the PNG images fronts fetch.
#include "window_internal.h"

#include "platform/gdi_surface.h"
#include "platform/wingdi.h"

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tlx::ui::detail {
namespace {

// The DPI that every device context made here is created with. It starts at 96 and changes only
// through SetScreenDpi, which accepts 24 to 960. It is atomic, so code can read it without the
// model lock.
std::atomic<int> g_dpi{96};

// Contexts handed out by GetDC/BeginPaint and the window whose picture they draw into (null for
// contexts without pixels).
std::map<HDC, HWND>& OpenContexts() {
    // Allocated once and never deleted, so the map stays valid even for calls made while the
    // program exits. Each entry is removed by ReleaseDC.
    static auto* m = new std::map<HDC, HWND>;
    return *m;
}

// The picture surface at the window's client size (made or remade when the size changed and no
// context is open on it); model lock held.
cairo_surface_t* EnsureSurface(Window& w) {
    const RECT c = ClientRectOf(w);
    // A client area of zero or negative size still gets a 1x1 surface. For example, a 0x0 window
    // gets a one-pixel picture.
    const int width = std::max<int>(1, c.right - c.left);
    const int height = std::max<int>(1, c.bottom - c.top);
    if (w.picture && (cairo_image_surface_get_width(w.picture) != width ||
                      cairo_image_surface_get_height(w.picture) != height)) {
        // While any context draws into the old surface, the resize waits and the old-size surface
        // is returned. The first call after the last context closes remakes it at the new size.
        if (w.openDCs > 0) return w.picture;
        cairo_surface_destroy(w.picture);
        w.picture = nullptr;
    }
    if (!w.picture) {
        // Cairo's RGB24 keeps each pixel in 32 bits, with the top byte unused. EncodeRgbPng reads
        // pixels in this layout.
        w.picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        // Dialog face colour until the owner draws.
        cairo_t* cr = cairo_create(w.picture);
        cairo_set_source_rgb(cr, 240 / 255.0, 240 / 255.0, 240 / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return w.picture;
}

// The write callback for cairo's PNG stream. It appends each piece of output to the vector passed
// as closure and never reports a failure.
cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Flushing first makes any pending cairo drawing land in the pixels before they are encoded. A
// failed encode yields an empty vector rather than part of a PNG.
std::vector<std::uint8_t> Png(cairo_surface_t* surface) {
    std::vector<std::uint8_t> out;
    if (!surface) return out;
    cairo_surface_flush(surface);
    if (cairo_surface_write_to_png_stream(surface, AppendPng, &out) != CAIRO_STATUS_SUCCESS) out.clear();
    return out;
}

// Counts a finished drawing by incrementing pictureVersion and calling MarkDirty. If the window is
// gone by the time the drawing ends, nothing happens.
void PictureChanged(HWND hwnd) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return;
    ++w->pictureVersion;
    MarkDirty(*w);
}

} // namespace

void ReleasePicture(Window& w) {
    // A picture with contexts still open on it is kept. Disabling it then frees only the flag, and
    // the surface stays until a later release.
    if (w.picture && w.openDCs == 0) {
        cairo_surface_destroy(w.picture);
        w.picture = nullptr;
    }
}

void PaintWindow(HWND hwnd) {
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return;
        // The invalid flag is cleared before WM_PAINT and outside the lock. An InvalidateRect made
        // during painting therefore sets it again instead of being lost, and the window procedure
        // can call functions that take the model lock.
        w->invalid = false;
    }
    CallProc(hwnd, WM_PAINT, 0, 0);
}

void DrawOwnerPicture(HWND hwnd, UINT ctlType) {
    HWND parent = nullptr;
    DRAWITEMSTRUCT dis{};
    cairo_surface_t* surface = nullptr;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return;
        // Drawing an owner picture turns the picture on for the window even if EnablePicture was
        // never called.
        w->hasPicture = true;
        surface = EnsureSurface(*w);
        // The extra reference and the openDCs count keep the surface alive and unresized while the
        // parent draws outside the lock. The reference is dropped at the end of this function.
        cairo_surface_reference(surface);
        ++w->openDCs;
        parent = w->parent;
        dis.CtlType = ctlType;
        dis.CtlID = static_cast<UINT>(w->id);
        dis.itemID = 0;
        dis.itemAction = ODA_DRAWENTIRE;
        UINT state = 0;
        if (w->button) {
            if (w->button->pushed) state |= ODS_SELECTED;
            if (w->button->check == BST_CHECKED) state |= ODS_CHECKED;
        }
        if (w->style & WS_DISABLED) state |= ODS_DISABLED;
        if (FocusWindow() == hwnd) state |= ODS_FOCUS;
        dis.itemState = state;
        dis.hwndItem = hwnd;
        const RECT c = ClientRectOf(*w);
        dis.rcItem = RECT{0, 0, c.right - c.left, c.bottom - c.top};
        // The stale flag is cleared before the owner draws. An invalidation that arrives during
        // the drawing marks the picture stale again.
        w->pictureStale = false;
    }
    const int dpi = g_dpi;
    HDC dc = tlx::gdi::CreateDCForSurface(surface, dpi, dpi);
    dis.hDC = dc;
    // If the context could not be made or there is no parent, nothing is drawn. The picture still
    // counts as changed below.
    if (dc && parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    if (dc) DeleteDC(dc);
    {
        ModelGuard g(ModelLock());
        // The window is looked up again after the send, and the count is dropped only if the
        // handle is still found.
        if (auto w = FindAny(hwnd)) --w->openDCs;
    }
    cairo_surface_destroy(surface);
    PictureChanged(hwnd);
}

} // namespace tlx::ui::detail

using namespace tlx::ui::detail;

namespace tlx::ui {

void SetScreenDpi(int dpi) noexcept {
    // Out-of-range values are ignored without an error: 20 leaves the DPI as it was, and 144 is
    // taken. The value goes to both the UI and the GDI layer.
    if (dpi < 24 || dpi > 960) return;
    g_dpi = dpi;
    tlx::gdi::SetScreenDpi(dpi, dpi);
}

int ScreenDpi() noexcept { return g_dpi; }

void EnablePicture(HWND hwnd, bool enable) noexcept {
    std::shared_ptr<ThreadQueue> q;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return;
        w->hasPicture = enable;
        // Enabling only marks the picture stale and the window invalid. The pixels are made by the
        // next paint on the window's thread, which the wake below prompts.
        if (enable) {
            w->pictureStale = true;
            w->invalid = true;
        } else {
            ReleasePicture(*w);
        }
        MarkDirty(*w);
        q = w->queue;
    }
    // The queue is woken after the lock is released.
    if (q) q->Wake();
}

// Returns an empty vector when the window is missing, has no picture, RunOn fails or times out, or
// no pixels were copied.
std::vector<std::uint8_t> Picture(HWND hwnd, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> png;
    std::shared_ptr<ThreadQueue> q;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->hasPicture) return png;
        q = w->queue;
    }
    // The window's thread brings the picture up to date and copies its pixels; the encoding is
    // done here, so that the thread is free for the person's next move while the PNG is made.
    struct Copy {
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0, stride = 0;
    };
    // The copy target is shared with the lambda, so it stays alive as long as either side holds
    // it.
    auto out = std::make_shared<Copy>();
    const bool ok = RunOn(q, [hwnd, out] {
        bool stale = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w || !w->hasPicture) return;
            stale = w->pictureStale || !w->picture;
        }
        // A stale or never-made picture is repainted on the window's own thread before copying.
        // The window is looked up again afterwards, because painting can run code that destroys it
        // or turns its picture off.
        if (stale) PaintWindow(hwnd);
        cairo_surface_t* surface = nullptr;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w || !w->hasPicture) return;
            surface = EnsureSurface(*w);
            cairo_surface_reference(surface);
        }
        cairo_surface_flush(surface);
        out->width = cairo_image_surface_get_width(surface);
        out->height = cairo_image_surface_get_height(surface);
        out->stride = cairo_image_surface_get_stride(surface);
        const std::uint8_t* data = cairo_image_surface_get_data(surface);
        // Copies whole rows including padding. For example, 100x50 pixels with a stride of 400
        // gives 20000 bytes.
        if (data) out->pixels.assign(data, data + static_cast<std::size_t>(out->stride) * out->height);
        cairo_surface_destroy(surface);
    }, timeout);
    if (!ok || out->pixels.empty()) return png;
    return EncodeRgbPng(out->pixels.data(), out->width, out->height, out->stride);
}

std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* pixels, int width, int height, int stride) {
    std::vector<std::uint8_t> png;
    // Each pixel must occupy 4 bytes, so the stride must be at least 4 * width. For example, width
    // 10 with stride 36 is refused.
    if (!pixels || width <= 0 || height <= 0 || stride < 4 * width) return png;
    // The rows as PNG wants them: a filter byte, then red, green, blue. Filter 1 ("sub": each byte
    // less the one three to its left) costs little and roughly halves what deflate has to store.
    const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(width);
    std::vector<std::uint8_t> raw(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * rowBytes;
        row[0] = 1;
        std::uint8_t left[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            std::uint32_t p;
            // The pixel is read as one native-endian 32-bit word, which is how cairo's RGB24 keeps
            // it. Red is therefore bits 16 to 23, whatever the byte order in memory.
            std::memcpy(&p, in + 4 * static_cast<std::size_t>(x), 4);
            const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                         static_cast<std::uint8_t>(p)};
            for (int c = 0; c < 3; ++c) {
                row[1 + 3 * static_cast<std::size_t>(x) + c] = static_cast<std::uint8_t>(rgb[c] - left[c]);
                left[c] = rgb[c];
            }
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // compressBound sizes the buffer for the worst case. compress2 writes a zlib stream, which is
    // the form IDAT data takes, and sets packedSize to the real length.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return png;
    packed.resize(packedSize);

    auto put32 = [&png](std::uint32_t v) {
        for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    // A PNG chunk is the big-endian length, the four-letter type, the data, and a CRC-32 over the
    // type and data but not the length.
    auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t size) {
        put32(static_cast<std::uint32_t>(size));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        if (size) png.insert(png.end(), data, data + size);
        const uLong crc = crc32(crc32(0, nullptr, 0), png.data() + start, static_cast<uInt>(4 + size));
        put32(static_cast<std::uint32_t>(crc));
    };
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 8 bytes of signature, then 25 for IHDR (12 of framing plus 13 of data), 12 of framing around
    // the IDAT data, and 12 for the empty IEND.
    png.reserve(8 + 25 + 12 + packed.size() + 12);
    png.insert(png.end(), kSignature, kSignature + 8);
    std::uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        // Width and height are written most significant byte first, as PNG requires.
        header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB; compression, filter method and interlace stay 0
    chunk("IHDR", header, sizeof header);
    chunk("IDAT", packed.data(), packed.size());
    chunk("IEND", nullptr, 0);
    return png;
}

std::vector<std::uint8_t> IconPng(Handle icon) {
    cairo_surface_t* s = tlx::gdi::IconSurface(reinterpret_cast<HICON>(static_cast<std::uintptr_t>(icon)));
    if (!s) return {};
    auto png = Png(s);
    // IconPng owns the surface IconSurface returns and destroys it after encoding.
    cairo_surface_destroy(s);
    return png;
}

std::vector<std::uint8_t> BitmapPng(Handle bitmap) {
    auto* hbm = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(bitmap));
    BITMAP bm{};
    if (GetObjectW(hbm, sizeof bm, &bm) != sizeof bm || bm.bmWidth <= 0 || bm.bmHeight <= 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks GetDIBits for top-down rows, which matches the cairo surface's row
    // order.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bm.bmWidth, bm.bmHeight);
    // GetDIBits writes tightly packed 32-bit rows, so the surface's stride must equal width * 4.
    // Otherwise the bitmap is refused.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(s) != bm.bmWidth * 4) {
        cairo_surface_destroy(s);
        return {};
    }
    // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards. The
    // rows are copied between these two calls.
    cairo_surface_flush(s);
    // A context without pixels, used only so GetDIBits has a device to convert through.
    HDC dc = tlx::gdi::CreateDCForSurface(nullptr, ScreenDpi(), ScreenDpi());
    const int rows = GetDIBits(dc, hbm, 0, static_cast<UINT>(bm.bmHeight), cairo_image_surface_get_data(s), &info,
                               DIB_RGB_COLORS);
    if (dc) DeleteDC(dc);
    cairo_surface_mark_dirty(s);
    std::vector<std::uint8_t> png;
    // A PNG is made only if every row was copied. A partial copy yields an empty vector.
    if (rows == bm.bmHeight) png = Png(s);
    cairo_surface_destroy(s);
    return png;
}

} // namespace tlx::ui

// ---------------------------------------------------------------------------------------------
// Painting and device contexts of windows.

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) noexcept {
    // The rectangle and erase flag are not used. The whole client area is marked invalid.
    std::vector<std::shared_ptr<ThreadQueue>> wake;
    {
        ModelGuard g(ModelLock());
        auto mark = [&](Window& w) {
            w.invalid = true;
            if (w.hasPicture) w.pictureStale = true;
            // Queues are woken after the lock is released. A queue shared by several windows is
            // woken once per window.
            if (w.queue) wake.push_back(w.queue);
        };
        // A null handle invalidates every window, and this always succeeds.
        if (!hwnd) {
            for (auto& w : AllWindows()) mark(*w);
        } else {
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            mark(*w);
        }
    }
    for (auto& q : wake) q->Wake();
    return TRUE;
}

// Only the invalid flag is cleared; a stale picture stays stale. The rectangle is not used.
extern "C" BOOL ValidateRect(HWND hwnd, const RECT*) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    w->invalid = false;
    return TRUE;
}

extern "C" BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    if (rect) {
        const RECT c = ClientRectOf(*w);
        *rect = w->invalid ? RECT{0, 0, c.right - c.left, c.bottom - c.top} : RECT{0, 0, 0, 0};
    }
    return w->invalid ? TRUE : FALSE;
}

extern "C" BOOL UpdateWindow(HWND hwnd) noexcept {
    bool invalid = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        // Painting happens only on the thread that owns the window. From any other thread the call
        // returns TRUE without painting.
        invalid = w->invalid && w->threadId == CurrentThreadId();
    }
    if (invalid && IsWindowVisible(hwnd)) PaintWindow(hwnd);
    return TRUE;
}

extern "C" BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) noexcept {
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    std::vector<HWND> targets{hwnd};
    // Index-based loop because the vector grows while it is walked and inserts may reallocate. A
    // window with children A and B, where A has child C, yields [window, A, B, C].
    if (hwnd && (flags & RDW_ALLCHILDREN)) {
        ModelGuard g(ModelLock());
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (auto w = Find(targets[i]))
                targets.insert(targets.end(), w->children.begin(), w->children.end());
    }
    for (HWND h : targets) {
        // With a null handle the target list holds only null, so InvalidateRect marks every
        // window. UPDATENOW skips null, so it paints nothing in that case.
        if (flags & RDW_INVALIDATE) InvalidateRect(h, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
        if (flags & RDW_VALIDATE) ValidateRect(h, rect);
    }
    if (flags & RDW_UPDATENOW)
        for (HWND h : targets)
            if (h) UpdateWindow(h);
    return TRUE;
}

extern "C" HDC GetDC(HWND hwnd) noexcept {
    try {
        const int dpi = g_dpi;
        // The screen's context has no pixels. It is still recorded, with no owner, so ReleaseDC
        // can find and delete it.
        if (!hwnd || hwnd == GetDesktopWindow()) {
            HDC dc = tlx::gdi::CreateDCForSurface(nullptr, dpi, dpi);
            if (dc) {
                ModelGuard g(ModelLock());
                OpenContexts()[dc] = nullptr;
            }
            return dc;
        }
        cairo_surface_t* surface = nullptr;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // Only windows that keep a picture have pixels; the context of any other window
            // measures and reports the DPI.
            if (w->hasPicture) {
                surface = EnsureSurface(*w);
                // The surface pointer is held without a cairo reference. The openDCs count stops
                // EnsureSurface and ReleasePicture from destroying it until ReleaseDC.
                ++w->openDCs;
            }
        }
        // The context is created outside the lock. If creation fails, the openDCs increment is
        // undone.
        HDC dc = tlx::gdi::CreateDCForSurface(surface, dpi, dpi);
        ModelGuard g(ModelLock());
        if (!dc) {
            if (surface)
                if (auto w = Find(hwnd)) --w->openDCs;
            return nullptr;
        }
        // Contexts of windows without a picture are recorded with no owner, so releasing them does
        // not count as a picture change.
        OpenContexts()[dc] = surface ? hwnd : nullptr;
        return dc;
    } catch (...) {
        // Any exception, such as a failed map insert, yields a null context.
        return nullptr;
    }
}

// There is no separate non-client context: the window DC is the client DC.
extern "C" HDC GetWindowDC(HWND hwnd) noexcept { return GetDC(hwnd); }

extern "C" int ReleaseDC(HWND, HDC dc) noexcept {
    // The window argument is not used; the owner comes from the recorded context. A context not
    // found here returns 0 and is not deleted.
    HWND owner = nullptr;
    {
        ModelGuard g(ModelLock());
        auto it = OpenContexts().find(dc);
        if (it == OpenContexts().end()) return 0;
        owner = it->second;
        OpenContexts().erase(it);
    }
    DeleteDC(dc);
    if (owner) {
        {
            ModelGuard g(ModelLock());
            if (auto w = FindAny(owner)) {
                --w->openDCs;
                // Drawing through the released context counts as the new picture, so the stale
                // mark is cleared and a change is reported.
                w->pictureStale = false;
            }
        }
        PictureChanged(owner);
    }
    return 1;
}

extern "C" HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) noexcept {
    if (!paint) return nullptr;
    RECT c{};
    if (!GetClientRect(hwnd, &c)) return nullptr;
    // The whole window is validated before the context is handed out. An InvalidateRect made
    // during painting therefore leaves it invalid again.
    ValidateRect(hwnd, nullptr);
    *paint = PAINTSTRUCT{};
    paint->hdc = GetDC(hwnd);
    // rcPaint is always the whole client rectangle.
    paint->rcPaint = c;
    return paint->hdc;
}

extern "C" BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) noexcept {
    if (!paint) return FALSE;
    // A failed BeginPaint leaves hdc null, and then nothing is released.
    if (paint->hdc) ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}
