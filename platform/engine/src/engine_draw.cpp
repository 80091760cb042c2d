// Paths, lines and text: cairo renders the covered pixels (without antialiasing, as a printer
// engine draws) into a coverage mask of the target area, and the brush is composed through it.
#include "engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tlx::engine::detail {

// Replays the stored segments into cairo's current path. cairo_new_path first drops whatever path
// the context already held. A Curve hands over all three of its points, Move and Line only the
// first, and Close none.
void PathData::Trace(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const Segment& s : segments) {
        switch (s.kind) {
        case Segment::Move: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
        case Segment::Line: cairo_line_to(cr, s.p[0].x, s.p[0].y); break;
        case Segment::Curve: cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y); break;
        case Segment::Close: cairo_close_path(cr); break;
        }
    }
}

// Builds the box from every stored point, Bezier control points included, so the box can be larger
// than the curve but never smaller. Right and bottom are exclusive: for points (2.3, 4) and (7.6,
// 9) the result is {2, 4, 9, 10}.
bool PathData::Bounds(RECTL* out) const {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Segment& s : segments) {
        const int points = s.kind == Segment::Curve ? 3 : s.kind == Segment::Close ? 0 : 1;
        for (int i = 0; i < points; ++i) {
            // The first point seeds the box, so the zero start values cannot widen it.
            if (!any) {
                x0 = x1 = s.p[i].x;
                y0 = y1 = s.p[i].y;
                any = true;
            }
            x0 = std::min(x0, s.p[i].x);
            y0 = std::min(y0, s.p[i].y);
            x1 = std::max(x1, s.p[i].x);
            y1 = std::max(y1, s.p[i].y);
        }
    }
    // A path with no segments, or with only Close segments, has no box; every caller treats that
    // as nothing to draw and succeeds.
    if (!any) return false;
    // Coordinates are clamped to ±1e9 before the cast, so huge doubles still convert to LONG.
    auto clampL = [](double v) { return static_cast<LONG>(std::clamp(v, -1e9, 1e9)); };
    *out = RECTL{clampL(std::floor(x0)), clampL(std::floor(y0)), clampL(std::ceil(x1)) + 1, clampL(std::ceil(y1)) + 1};
    return true;
}

namespace {

using PathCarrierT = PathCarrier;

RECTL Grow(const RECTL& r, LONG by) { return RECTL{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// The shape is cut to the surface's bitmap, and to the clip bounds only when the clip is not
// trivial; the result may be empty.
RECTL DrawBounds(const SURFOBJ& so, CLIPOBJ* pco, const RECTL& shape) {
    RECTL b = Intersect(shape, RECTL{0, 0, so.sizlBitmap.cx, so.sizlBitmap.cy});
    if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) b = Intersect(b, pco->rclBounds);
    return b;
}

// The mask is rendered with a margin around the drawn area: cairo's rasteriser cuts edges at
// the border of its surface a little differently, so a shape must come out the same whether a
// band border crosses it or not.
constexpr LONG kMaskMargin = 8;
// The margin is also cut to the shape, because beyond the shape's box there is nothing to render.
RECTL MaskArea(const RECTL& drawn, const RECTL& shape) { return Intersect(Grow(drawn, kMaskMargin), shape); }

// Composes the brush through the mask with the foreground ROP2 of `mix`.
BOOL ComposeMask(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& area, CoverageMask& mask, BRUSHOBJ* pbo,
                 POINTL* pptlBrushOrg, MIX mix) {
    // Only the low byte of `mix`, the foreground ROP2, is used.
    const BYTE rop3 = Rop3FromRop2(mix & 0xFF);
    PatternSource pattern;
    // The brush is looked up only when the ROP3's result depends on P, that is, when its P=1 half
    // (high nibble) differs from its P=0 half (low nibble). Otherwise the default solid value 0 is
    // passed and never read.
    if ((rop3 >> 4 & 0x0F) != (rop3 & 0x0F) && !PatternOf(pbo, *pso, &pattern)) return Fail(ERROR_INVALID_PARAMETER);
    if (pptlBrushOrg != nullptr) pattern.origin = *pptlBrushOrg;
    // As a ROP4, the low byte applies where the mask draws and the high byte 0xAA (keep D) where
    // it does not. The clip rectangles are limited to `area`, so the mask's margin is never
    // composed.
    Compose(*pso, ClipRects(pco, area), 0xAA00u | rop3, nullptr, &pattern, &mask);
    return TRUE;
}

// An empty path or an empty drawing area counts as success and draws nothing. FP_WINDINGMODE
// selects the nonzero winding rule; without it, the even-odd rule is used.
BOOL Fill(SURFOBJ* pso, PathData* path, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options) {
    RECTL shape;
    if (!path->Bounds(&shape)) return TRUE;
    const RECTL area = DrawBounds(*pso, pco, shape);
    if (IsEmpty(area)) return TRUE;
    CoverageMask mask(MaskArea(area, shape));
    if (!mask.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    path->Trace(mask.context());
    cairo_set_fill_rule(mask.context(), (options & FP_WINDINGMODE) ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(mask.context());
    return ComposeMask(pso, pco, area, mask, pbo, org, mix);
}

// Bounds covers only the path's points, so the shape is grown by the reach of the stroke before it
// is clipped.
BOOL Stroke(SURFOBJ* pso, PathData* path, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
            LINEATTRS* la, MIX mix) {
    RECTL shape;
    if (!path->Bounds(&shape)) return TRUE;
    double width = 1;
    if (la != nullptr && (la->fl & LA_GEOMETRIC)) {
        width = la->elWidth.e;
        // A geometric width is scaled by the square root of the transform's absolute determinant.
        // With eM11 = eM22 = 2 and no shear, the determinant is 4, so a width of 3 becomes 6.
        if (pxo != nullptr) width *= std::sqrt(std::fabs(double(pxo->eM11) * pxo->eM22 - double(pxo->eM12) * pxo->eM21));
        // The test also catches NaN: any width that is not positive falls back to 1.
        if (!(width > 0)) width = 1;
    }
    const double miter = la != nullptr && la->eMiterLimit > 1 ? la->eMiterLimit : 10.0;
    // The reach is the width times the miter limit (capped at 10), rounded up, plus 2. A width of
    // 6 with a miter limit of 10 grows the shape by 62 pixels on each side.
    const LONG grow = static_cast<LONG>(std::ceil(width * std::min(miter, 10.0))) + 2;
    const RECTL area = DrawBounds(*pso, pco, Grow(shape, grow));
    if (IsEmpty(area)) return TRUE;
    CoverageMask mask(MaskArea(area, Grow(shape, grow)));
    if (!mask.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    cairo_t* cr = mask.context();
    // A point of a path stands for the pixel it names: strokes run through pixel centres.
    cairo_translate(cr, 0.5, 0.5);
    path->Trace(cr);
    cairo_set_line_width(cr, width);
    // Only geometric lines set joins and caps; cosmetic lines keep cairo's defaults. An
    // unrecognised join becomes a miter join, and an unrecognised cap becomes a butt cap.
    if (la != nullptr && (la->fl & LA_GEOMETRIC)) {
        cairo_set_line_join(cr, la->iJoin == JOIN_ROUND ? CAIRO_LINE_JOIN_ROUND
                                : la->iJoin == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                          : CAIRO_LINE_JOIN_MITER);
        cairo_set_line_cap(cr, la->iEndCap == ENDCAP_ROUND ? CAIRO_LINE_CAP_ROUND
                               : la->iEndCap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_miter_limit(cr, miter);
    }
    cairo_stroke(cr);
    return ComposeMask(pso, pco, area, mask, pbo, org, mix);
}

} // namespace
} // namespace tlx::engine::detail

using namespace tlx::engine::detail;

extern "C" BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                            FLONG flOptions) noexcept {
    try {
        // ImplOf returns null for a null record or one whose carrier tag is not the path tag. Such
        // a record is rejected here, before any drawing.
        PathData* path = ImplOf<PathCarrier>(ppo);
        if (!HasBits(pso) || path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        return Fill(pso, path, pco, pbo, pptlBrushOrg, mix, flOptions);
    } catch (...) {
        // These entry points are noexcept. Any exception, such as a failed vector allocation, is
        // reported as ERROR_NOT_ENOUGH_MEMORY.
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                              POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) noexcept {
    try {
        PathData* path = ImplOf<PathCarrier>(ppo);
        if (!HasBits(pso) || path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        return Stroke(pso, path, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

extern "C" BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                     LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                     FLONG flOptions) noexcept {
    try {
        PathData* path = ImplOf<PathCarrier>(ppo);
        if (!HasBits(pso) || path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        // The fill runs first, so the stroke lands on top of it. A failed fill returns before the
        // stroke. Both passes use mixFill and the same brush origin.
        if (!Fill(pso, path, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
        return Stroke(pso, path, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The trailing RECTL is unnamed and never read.
extern "C" BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*,
                          MIX mix) noexcept {
    try {
        if (!HasBits(pso)) return Fail(ERROR_INVALID_PARAMETER);
        // The shape is the inclusive box of both endpoints. The mask gets no margin, because its
        // pixels are set one by one rather than rasterised.
        const RECTL shape{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        const RECTL area = DrawBounds(*pso, pco, shape);
        if (IsEmpty(area)) return TRUE;
        CoverageMask mask(area);
        if (!mask.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        // Bresenham from the first point up to, not including, the last one.
        const LONG dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        const LONG sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
        LONG err = dx + dy, x = x1, y = y1;
        // Equal endpoints mark nothing, but the empty mask is still composed.
        while (x != x2 || y != y2) {
            mask.Set(x, y);
            const LONG e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        // No brush origin is passed, so the pattern keeps origin (0, 0).
        return ComposeMask(pso, pco, area, mask, pbo, nullptr, mix);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The order is: opaque rectangle, then glyphs, then extra rectangles. Each later step draws over
// the earlier ones, and any failure returns at once.
extern "C" BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                           MIX mix) noexcept {
    try {
        FontData* font = ImplOf<FontCarrier>(pfo);
        if (!HasBits(pso) || pstro == nullptr || font == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        const RECTL whole{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
        if (prclOpaque != nullptr && pboOpaque != nullptr) {
            RECTL r = *prclOpaque;
            // The opaque box is filled with PATCOPY, whatever `mix` says.
            if (!EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &r, nullptr, nullptr, pboOpaque, pptlOrg, ROP4_PATCOPY))
                return FALSE;
        }
        const RECTL area = DrawBounds(*pso, pco, pstro->rclBkGround);
        // The glyph mask covers rclBkGround. Glyph positions are baseline origins in target
        // pixels, as Text stores them.
        if (!IsEmpty(area) && pstro->cGlyphs > 0 && pstro->pgp != nullptr) {
            CoverageMask mask(MaskArea(area, pstro->rclBkGround));
            if (!mask.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
            std::vector<cairo_glyph_t> glyphs(pstro->cGlyphs);
            for (ULONG i = 0; i < pstro->cGlyphs; ++i)
                glyphs[i] = cairo_glyph_t{pstro->pgp[i].hg, double(pstro->pgp[i].ptl.x), double(pstro->pgp[i].ptl.y)};
            cairo_set_scaled_font(mask.context(), font->font);
            cairo_show_glyphs(mask.context(), glyphs.data(), static_cast<int>(glyphs.size()));
            if (!ComposeMask(pso, pco, area, mask, pboFore, pptlOrg, mix)) return FALSE;
        }
        // Underlines and strike-outs: rectangles up to an empty one.
        for (RECTL* r = prclExtra; r != nullptr && !(r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0); ++r) {
            RECTL box = Intersect(*r, whole);
            if (!IsEmpty(box) && !EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &box, nullptr, nullptr, pboFore, pptlOrg,
                                            ROP4_PATCOPY))
                return FALSE;
        }
        return TRUE;
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// ---------------------------------------------------------------------------------------------
// The host's paths, fonts and strings.

namespace tlx::engine {

// The carrier and the data share one heap block. carrier.impl points at data, so that pointer
// holds for the Path's whole life.
struct Path::Impl {
    PathCarrier carrier{};
    PathData data;
};

Path::Path() : impl_(new Impl) {
    // The tag lets ImplOf accept the record that get() hands out.
    impl_->carrier.tag = kPathTag;
    impl_->carrier.impl = &impl_->data;
    impl_->carrier.pub.fl = 0;
}
Path::~Path() { delete impl_; }
void Path::MoveTo(double x, double y) { impl_->data.segments.push_back({PathData::Segment::Move, {{x, y}, {}, {}}}); }
void Path::LineTo(double x, double y) { impl_->data.segments.push_back({PathData::Segment::Line, {{x, y}, {}, {}}}); }
void Path::BezierTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    impl_->data.segments.push_back({PathData::Segment::Curve, {{x1, y1}, {x2, y2}, {x3, y3}}});
    // Only BezierTo increments cCurves.
    ++impl_->carrier.pub.cCurves;
}
void Path::Close() { impl_->data.segments.push_back({PathData::Segment::Close, {}}); }
// The corners are added in order from (x, y) and closed. Rectangle(0, 0, 10, 5) gives Bounds {0,
// 0, 11, 6}.
void Path::Rectangle(double x, double y, double w, double h) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    Close();
}
void Path::Ellipse(double cx, double cy, double rx, double ry) {
    // Each of the four quarter arcs runs from the rightmost point through bottom, left and top,
    // then back to the start.
    constexpr double k = 0.5522847498; // control distance of a quarter circle
    MoveTo(cx + rx, cy);
    BezierTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    BezierTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    BezierTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    BezierTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    Close();
}
// All three slots of every segment are shifted, so Bounds and Trace move by exactly (dx, dy).
void Path::Offset(double dx, double dy) {
    for (auto& s : impl_->data.segments)
        for (auto& p : s.p) {
            p.x += dx;
            p.y += dy;
        }
}
// The record stays valid only as long as this Path exists.
PATHOBJ* Path::get() { return &impl_->carrier.pub; }

struct Font::Impl {
    FontCarrier carrier{};
    FontData data;
};

// Antialiasing is turned off so glyph coverage matches the masks' pixel rendering. Metric hinting
// is turned off so advances are not rounded. The font matrix scales by pixelSize, and the CTM is
// the identity.
Font::Font(const std::string& family, double pixelSize, bool bold) : impl_(new Impl) {
    cairo_font_face_t* face = cairo_toy_font_face_create(family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                                                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size, identity;
    cairo_matrix_init_scale(&size, pixelSize, pixelSize);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    impl_->data.font = cairo_scaled_font_create(face, &size, &identity, options);
    cairo_font_options_destroy(options);
    // The face can be released here because the scaled font holds its own cairo reference to it.
    cairo_font_face_destroy(face);
    impl_->carrier.tag = kFontTag;
    impl_->carrier.impl = &impl_->data;
    impl_->carrier.pub.sizLogResPpi = SIZEL{0, 0};
    // ulStyleSize takes the pixel size truncated toward zero.
    impl_->carrier.pub.ulStyleSize = static_cast<ULONG>(pixelSize);
}
Font::~Font() {
    cairo_scaled_font_destroy(impl_->data.font);
    delete impl_;
}
FONTOBJ* Font::get() { return &impl_->carrier.pub; }

struct Text::Impl {
    TextCarrier carrier{};
    TextData data;
    Font* owner = nullptr;
};

Text::Text(Font& font, const std::u16string& text, LONG x, LONG y) : impl_(new Impl) {
    TextData& d = impl_->data;
    d.font = ImplOf<FontCarrier>(font.get());
    impl_->owner = &font;
    d.text = text;
    const std::string utf8 = tlx::platform::ToUtf8(text);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    STROBJ& so = impl_->carrier.pub;
    // The glyphs are laid out with (x, y) as the baseline origin, and each position is rounded to
    // whole pixels.
    if (cairo_scaled_font_text_to_glyphs(d.font->font, x, y, utf8.data(), static_cast<int>(utf8.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < count; ++i)
            d.glyphs.push_back(GLYPHPOS{static_cast<ULONG>(glyphs[i].index), nullptr,
                                        POINTL{static_cast<LONG>(std::lround(glyphs[i].x)),
                                               static_cast<LONG>(std::lround(glyphs[i].y))}});
        cairo_text_extents_t ext;
        cairo_scaled_font_glyph_extents(d.font->font, glyphs, count, &ext);
        cairo_font_extents_t fe;
        cairo_scaled_font_extents(d.font->font, &fe);
        // The background box runs from min(0, x_bearing) to max(advance, x_bearing + width)
        // across, and from ascent to descent down, widened by one pixel each way. At x = 100, with
        // bearing 1, width 20 and advance 22, it spans 99 to 123.
        so.rclBkGround = RECTL{x + static_cast<LONG>(std::floor(std::min(0.0, ext.x_bearing))) - 1,
                               y - static_cast<LONG>(std::ceil(fe.ascent)) - 1,
                               x + static_cast<LONG>(std::ceil(std::max(ext.x_advance, ext.x_bearing + ext.width))) + 1,
                               y + static_cast<LONG>(std::ceil(fe.descent)) + 1};
        cairo_glyph_free(glyphs);
    }
    // If conversion fails, there are no glyphs and rclBkGround stays zero, so EngTextOut draws
    // only the opaque and extra rectangles.
    so.cGlyphs = static_cast<ULONG>(d.glyphs.size());
    // pgp and pwszOrg point into this Text's own storage. Offset edits the glyphs in place, so
    // these pointers stay valid.
    so.pgp = d.glyphs.data();
    so.pwszOrg = d.text.data();
    impl_->carrier.tag = kTextTag;
    impl_->carrier.impl = &d;
}
Text::~Text() { delete impl_; }
STROBJ* Text::get() { return &impl_->carrier.pub; }
// Only a pointer to the Font passed to the constructor is kept, so that Font has to outlive the
// Text.
FONTOBJ* Text::font() { return impl_->owner->get(); }
// The glyphs and the background box move together, so the mask area in EngTextOut still covers the
// glyphs.
void Text::Offset(LONG dx, LONG dy) {
    for (GLYPHPOS& g : impl_->data.glyphs) {
        g.ptl.x += dx;
        g.ptl.y += dy;
    }
    RECTL& r = impl_->carrier.pub.rclBkGround;
    r = RECTL{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace tlx::engine
