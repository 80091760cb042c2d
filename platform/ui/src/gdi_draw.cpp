// Filled and outlined figures, lines and single pixels. One-pixel pens are drawn pixel by pixel
// (the end point of a line left out, dash patterns continued along a polyline); wider pens and
// curved shapes go through cairo without antialiasing.
#include "gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tlx::gdi::detail {
namespace {

constexpr double kPi = 3.14159265358979323846;

// On and off runs of the styled one-pixel pens.
const std::vector<int>& DashPattern(int style) {
    // An empty pattern gives ThinLine a period of 0, so every pixel is drawn solid. This covers
    // PS_SOLID, PS_INSIDEFRAME and any style not listed.
    static const std::vector<int> none;
    static const std::vector<int> dash = {18, 6};
    static const std::vector<int> dot = {3, 3};
    // Runs alternate on and off, starting with on; for example 9 on, 6 off, 3 on, 6 off, a period
    // of 24 pixels.
    static const std::vector<int> dashDot = {9, 6, 3, 6};
    static const std::vector<int> dashDotDot = {9, 3, 3, 3, 3, 3};
    switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashDot;
    case PS_DASHDOTDOT: return dashDotDot;
    default: return none;
    }
}

// A null pen and a PS_NULL pen both mean no outline; callers test this before ThinPen, which
// dereferences the pen.
bool NoPen(const Dc& dc) { return dc.pen == nullptr || dc.pen->style == PS_NULL; }
// A width of 0 counts as a one-pixel pen.
bool ThinPen(const Dc& dc) { return dc.pen->width <= 1; }
bool NoBrush(const Dc& dc) { return dc.brush == nullptr || dc.brush->hollow; }

// Each 0..255 channel is scaled to cairo's 0..1 range.
void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A one-pixel line with the pen's style; the last point is not drawn. `phase` carries the dash
// position from one segment to the next.
void ThinLine(Canvas& canvas, const Dc& dc, int x0, int y0, int x1, int y1, int* phase) {
    const std::vector<int>& dashes = DashPattern(dc.pen->style);
    int period = 0;
    for (int d : dashes) period += d;
    const std::uint32_t on = ToPixel(dc.pen->colour);
    const std::uint32_t off = ToPixel(dc.bkColour);
    // dy is kept negative so a single error term serves every octant of this Bresenham walk.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    // The loop stops on reaching (x1, y1) before drawing it, so a zero-length segment draws
    // nothing.
    while (x != x1 || y != y1) {
        bool draw = true;
        if (period > 0) {
            // Finds the run that holds the current position. With {18, 6} and phase 20, pos drops
            // to 2 with i = 1, which is odd, so the pixel is off.
            int pos = *phase % period, i = 0;
            while (pos >= dashes[static_cast<std::size_t>(i)]) pos -= dashes[static_cast<std::size_t>(i++)];
            draw = (i % 2) == 0;
            // Advances once per pixel, off pixels included, so the pattern carries on into the
            // next segment.
            ++*phase;
        }
        // Off pixels are painted in the background colour only in OPAQUE mode; otherwise they are
        // left untouched.
        if (draw)
            canvas.Put(x, y, on);
        else if (dc.bkMode == OPAQUE)
            canvas.Put(x, y, off);
        // Comparing twice the error against dx and dy decides whether this step moves in x, in y,
        // or diagonally.
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// A path through the centres of the given pixels, stroked with a wide pen.
void WideStroke(Canvas& canvas, const Dc& dc, const POINT* points, int count, bool close) {
    // Gets a fresh cairo context for each stroke; it is destroyed once the stroke is done.
    cairo_t* cr = canvas.NewContext();
    cairo_set_line_width(cr, dc.pen->width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (int i = 0; i < count; ++i)
        (i == 0 ? cairo_move_to : cairo_line_to)(cr, points[i].x + 0.5, points[i].y + 0.5);
    if (close) cairo_close_path(cr);
    SetSource(cr, dc.pen->colour);
    cairo_stroke(cr);
    cairo_destroy(cr);
}

void OutlinePoints(Canvas& canvas, const Dc& dc, const POINT* points, int count, bool close) {
    // Fewer than two points give nothing to join.
    if (NoPen(dc) || count < 2) return;
    if (!ThinPen(dc)) {
        WideStroke(canvas, dc, points, count, close);
        return;
    }
    // A single phase runs through all segments, the closing one included, so dashes do not restart
    // at each vertex.
    int phase = 0;
    // Begin and End bracket the direct pixel writes made by ThinLine.
    canvas.Begin();
    for (int i = 0; i + 1 < count; ++i)
        ThinLine(canvas, dc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, &phase);
    // The closing segment leaves out its end, points[0], which the first segment has already
    // drawn.
    if (close) ThinLine(canvas, dc, points[count - 1].x, points[count - 1].y, points[0].x, points[0].y, &phase);
    canvas.End();
}

// Scales a unit circle into the ellipse. The save and restore keep that scale out of later
// drawing. A radius of zero or less adds no path.
void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // A new sub-path stops the arc joining the previous figure; the even-odd ring in Ellipse needs
    // two separate loops.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void Order(int* a, int* b) {
    if (*a > *b) std::swap(*a, *b);
}

// Takes the lock, looks up the context and builds a Canvas for it, then runs `draw`. An unknown
// handle fails with ERROR_INVALID_HANDLE. A canvas that is not ok skips drawing but still returns
// TRUE. Any exception becomes FALSE with ERROR_NOT_ENOUGH_MEMORY.
template <class F>
BOOL WithCanvas(HDC dc, F&& draw) {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dc);
        if (d == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        Canvas canvas(*d);
        if (canvas.ok()) draw(canvas, *d);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

} // namespace
} // namespace tlx::gdi::detail

using namespace tlx::gdi::detail;

extern "C" {

// A hollow brush succeeds without drawing. The result is the int from WithCanvas, 1 on success.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept {
    TLX_GDI_LOCK;
    Brush* b = BrushArgument(brush);
    if (rect == nullptr || b == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithCanvas(dc, [&](Canvas& canvas, Dc&) {
        if (!b->hollow) FillPixels(canvas, *rect, ToPixel(b->colour));
    });
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept {
    TLX_GDI_LOCK;
    Brush* b = BrushArgument(brush);
    if (rect == nullptr || b == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return WithCanvas(dc, [&](Canvas& canvas, Dc&) {
        const RECT& r = *rect;
        // An empty or inverted rectangle draws nothing.
        if (b->hollow || r.right <= r.left || r.bottom <= r.top) return;
        std::uint32_t p = ToPixel(b->colour);
        // Four one-pixel strips on the inner edges of the half-open box. For (0,0,4,3) they are
        // row 0, row 2, column 0 and column 3.
        FillPixels(canvas, RECT{r.left, r.top, r.right, r.top + 1}, p);
        FillPixels(canvas, RECT{r.left, r.bottom - 1, r.right, r.bottom}, p);
        FillPixels(canvas, RECT{r.left, r.top, r.left + 1, r.bottom}, p);
        FillPixels(canvas, RECT{r.right - 1, r.top, r.right, r.bottom}, p);
    });
}

// Order lets the corners be given in either order.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) noexcept {
    Order(&left, &right);
    Order(&top, &bottom);
    return WithCanvas(dc, [&](Canvas& canvas, Dc& d) {
        if (NoPen(d)) {
            // Without a pen the figure is one pixel smaller on the right and at the bottom.
            if (!NoBrush(d)) FillPixels(canvas, RECT{left, top, right - 1, bottom - 1}, ToPixel(d.brush->colour));
            return;
        }
        const int w = std::max(d.pen->width, 1);
        // Here the whole figure stays inside the box and the brush is inset by the pen width. For
        // the box 0,0,10,10 with an inside-frame pen of width 3, the fill spans 3..7.
        if (d.pen->width <= 1 || d.pen->style == PS_INSIDEFRAME) {
            if (!NoBrush(d))
                FillPixels(canvas, RECT{left + w, top + w, right - w, bottom - w}, ToPixel(d.brush->colour));
            if (d.pen->width <= 1 && d.pen->style != PS_INSIDEFRAME) {
                // The corners at right-1 and bottom-1 keep the outline inside the half-open box.
                // Since each segment leaves out its end, every corner is drawn once.
                POINT corners[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
                OutlinePoints(canvas, d, corners, 4, true);
            } else {
                std::uint32_t p = ToPixel(d.pen->colour);
                // The min and max clamp each strip to the box when the box is narrower than twice
                // the pen width.
                FillPixels(canvas, RECT{left, top, right, std::min(top + w, bottom)}, p);
                FillPixels(canvas, RECT{left, std::max(bottom - w, top), right, bottom}, p);
                FillPixels(canvas, RECT{left, top, std::min(left + w, right), bottom}, p);
                FillPixels(canvas, RECT{std::max(right - w, left), top, right, bottom}, p);
            }
            return;
        }
        // A wide ordinary pen is centred on the box edge. The box is filled, then a rectangle
        // through the outer pixel centres is stroked, so half the pen lies outside.
        if (!NoBrush(d)) FillPixels(canvas, RECT{left, top, right, bottom}, ToPixel(d.brush->colour));
        cairo_t* cr = canvas.NewContext();
        cairo_set_line_width(cr, w);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_rectangle(cr, left + 0.5, top + 0.5, right - left - 1, bottom - top - 1);
        SetSource(cr, d.pen->colour);
        cairo_stroke(cr);
        cairo_destroy(cr);
    });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) noexcept {
    Order(&left, &right);
    Order(&top, &bottom);
    return WithCanvas(dc, [&](Canvas& canvas, Dc& d) {
        const bool pen = !NoPen(d);
        // Without a pen the figure is one pixel smaller on the right and at the bottom.
        double r = pen ? right : right - 1, b = pen ? bottom : bottom - 1;
        // With a pen, the box 0,0,10,6 gives cx 5, cy 3, rx 5, ry 3.
        double cx = (left + r) / 2.0, cy = (top + b) / 2.0, rx = (r - left) / 2.0, ry = (b - top) / 2.0;
        cairo_t* cr = canvas.NewContext();
        if (!NoBrush(d)) {
            EllipsePath(cr, cx, cy, rx, ry);
            SetSource(cr, d.brush->colour);
            cairo_fill(cr);
        }
        if (pen) {
            // The outline is the ring between two ellipses: inside the bounding box for one-pixel
            // and inside-frame pens, centred on the box's ellipse for wider pens.
            double w = std::max(d.pen->width, 1);
            // The ring runs from radius minus outer to radius minus inner. A thin pen gives rx
            // down to rx-1. A width of 3 gives outer -1 and inner 2, so the ring runs from rx+1 to
            // rx-2.
            double outer = 0, inner = w;
            if (d.pen->width > 1 && d.pen->style != PS_INSIDEFRAME) {
                outer = 0.5 - w / 2;
                inner = 0.5 + w / 2;
            }
            // Even-odd fills only the area between the two ellipses. If the inner radius is not
            // positive, EllipsePath adds nothing and the whole outer ellipse is filled.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            EllipsePath(cr, cx, cy, rx - outer, ry - outer);
            EllipsePath(cr, cx, cy, rx - inner, ry - inner);
            SetSource(cr, d.pen->colour);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
    });
}

// The old position is reported before it is overwritten; a null `previous` is allowed.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (previous != nullptr) *previous = d->position;
    d->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) noexcept {
    TLX_GDI_LOCK;
    BOOL ok = WithCanvas(dc, [&](Canvas& canvas, Dc& d) {
        POINT points[2] = {d.position, POINT{x, y}};
        OutlinePoints(canvas, d, points, 2, false);
    });
    // A context without pixels still moves its position.
    if (ok) FindDc(dc)->position = POINT{x, y};
    return ok;
}

BOOL Polyline(HDC dc, const POINT* points, int count) noexcept {
    // Arguments are checked before the context is looked up.
    if (points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithCanvas(dc, [&](Canvas& canvas, Dc& d) { OutlinePoints(canvas, d, points, count, false); });
}

BOOL Polygon(HDC dc, const POINT* points, int count) noexcept {
    if (points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithCanvas(dc, [&](Canvas& canvas, Dc& d) {
        if (!NoBrush(d)) {
            cairo_t* cr = canvas.NewContext();
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            // The fill uses the exact integer vertices, without the +0.5 pixel-centre offset.
            for (int i = 0; i < count; ++i) (i == 0 ? cairo_move_to : cairo_line_to)(cr, points[i].x, points[i].y);
            cairo_close_path(cr);
            SetSource(cr, d.brush->colour);
            cairo_fill(cr);
            cairo_destroy(cr);
        }
        // The outline is drawn after the fill so that it lies on top.
        OutlinePoints(canvas, d, points, count, true);
    });
}

// Inverts a checkerboard of pixels along the edge; drawing the same rectangle again restores them.
BOOL DrawFocusRect(HDC dc, const RECT* rect) noexcept {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return WithCanvas(dc, [&](Canvas& canvas, Dc&) {
        const RECT r = *rect;
        if (r.right <= r.left || r.bottom <= r.top) return;
        canvas.Begin();
        auto invert = [&](LONG x, LONG y) {
            // Pixels with odd x+y are skipped, as is anything outside the canvas.
            if (((x + y) & 1) != 0 || x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) return;
            std::uint32_t& p = canvas.Row(y)[x];
            // Flips the colour bits and forces alpha to opaque.
            p = (p ^ 0x00FFFFFFu) | 0xFF000000u;
        };
        for (LONG x = r.left; x < r.right; ++x) {
            invert(x, r.top);
            // For a one-row rectangle, the bottom edge is skipped so that no pixel is inverted
            // twice and undone.
            if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
        }
        // The sides leave out the top and bottom rows, which the loop above has already inverted.
        for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
            invert(r.left, y);
            if (r.right - 1 > r.left) invert(r.right - 1, y);
        }
        canvas.End();
    });
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) noexcept {
    TLX_GDI_LOCK;
    // Stays CLR_INVALID when the handle is unknown, the canvas is unusable or the point lies
    // outside.
    COLORREF result = CLR_INVALID;
    WithCanvas(dc, [&](Canvas& canvas, Dc& d) {
        if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) return;
        canvas.Begin();
        canvas.Put(x, y, ToPixel(colour));
        canvas.End();
        // The alpha byte is masked off, leaving the RGB colour.
        result = colour & 0x00FFFFFFu;
        // An indexed bitmap keeps the nearest colour of its table.
        if (d.memory && d.bitmap != nullptr && d.bitmap->bitsPerPixel <= 8 && !d.bitmap->colours.empty())
            result = FromPixel(PixelOf(d.bitmap->colours[NearestIndex(d.bitmap->colours, ToPixel(colour))]));
    });
    return result;
}

// Reads only; on any failure it returns CLR_INVALID without setting an error code.
COLORREF GetPixel(HDC dc, int x, int y) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* d = FindDc(dc);
        if (d == nullptr) return CLR_INVALID;
        // A memory context with a bitmap is read from the bitmap itself, one whole row at a time,
        // without building a canvas.
        if (d->memory && d->bitmap != nullptr) {
            const Bitmap& b = *d->bitmap;
            if (x < 0 || y < 0 || x >= b.width || y >= b.height) return CLR_INVALID;
            std::vector<std::uint32_t> row(static_cast<std::size_t>(b.width));
            ReadBitmapRow(b, y, row.data());
            return FromPixel(row[static_cast<std::size_t>(x)]);
        }
        COLORREF result = CLR_INVALID;
        Canvas canvas(*d);
        if (canvas.ok() && x >= 0 && y >= 0 && x < canvas.width() && y < canvas.height())
            result = FromPixel(canvas.Row(y)[x]);
        return result;
    } catch (...) {
        return CLR_INVALID;
    }
}

} // extern "C"
