// Icons: drawn on a 16-unit grid and scaled to 16, 20, 24, 32, 40 and 48 pixels; edges of boxes
// fall on whole pixels and outlines are one pixel wide up to 24 pixels, two above.
#include "pictures.h"

#include <cmath>

namespace resgen {
namespace {

using namespace ink;

// Carries one icon's drawing state: the cairo context, the pixel size, the pixels per grid unit
// and the outline width. Every helper below takes coordinates on the 16-unit grid and converts
// them through it.
struct Pen {
    cairo_t* cr;
    int size;
    double k;  // pixels per grid unit
    double lw; // outline width in pixels

    // Derives scale and outline width from the size: s=20 gives k=1.25 and lw=1, s=32 gives k=2
    // and lw=2, and s=48 gives k=3 and lw=2.
    Pen(cairo_t* c, int s) : cr(c), size(s), k(s / 16.0), lw(s <= 24 ? 1.0 : 2.0) {}

    // Converts a grid coordinate to the nearest whole pixel. At s=20, u=2.5 gives 3.125, which
    // rounds to 3.
    double P(double u) const { return std::round(u * k); }

    // A box on the grid, filled and outlined, its edges on whole pixels.
    void Box(double x, double y, double w, double h, Colour fill, Colour line, double radius = 0) const {
        // Each edge is rounded on its own and the size is taken as the difference. Boxes that
        // share a grid edge therefore share a pixel edge. At s=20, x=0.5 and w=15 give x0=1, x1=19
        // and a width of 18.
        const double x0 = P(x), y0 = P(y), x1 = P(x + w), y1 = P(y + h);
        // Only the edges are snapped; the corner radius is scaled by k but left fractional.
        FillRoundedRect(cr, x0, y0, x1 - x0, y1 - y0, radius * k, fill);
        // The outline is drawn only when the line colour has some alpha, so a Colour with a=0
        // gives a box with no outline.
        if (line.a > 0) StrokeRoundedRect(cr, x0, y0, x1 - x0, y1 - y0, radius * k, line, lw);
    }
    void Fill(double x, double y, double w, double h, Colour fill) const {
        const double x0 = P(x), y0 = P(y), x1 = P(x + w), y1 = P(y + h);
        // Both sizes are clamped to at least one pixel so thin rules never vanish. At s=16, y=3.5
        // and h=0.7 round to 4 and 4, and the height of 0 becomes 1.
        FillRect(cr, x0, y0, std::max(1.0, x1 - x0), std::max(1.0, y1 - y0), fill);
    }
    // A horizontal bar at least one pixel high (text lines on a sheet).
    void Bar(double x, double y, double w, Colour c) const {
        // Bar height is 0.9 grid units rounded, never below one pixel: s=16 gives 1, s=48 gives
        // round(2.7)=3.
        const double h = std::max(1.0, std::round(k * 0.9));
        // Only the left and right ends are snapped to the grid; the top edge is snapped by P(y).
        FillRect(cr, P(x), P(y), P(x + w) - P(x), h, c);
    }
    // cairo_stroke consumes the current path, so each caller builds a fresh path before the next
    // Stroke or FillPath.
    void Stroke(Colour c, double width) const {
        SetColour(cr, c);
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }
    // Unlike Box and Fill, path points are scaled but not rounded, so strokes and curves may land
    // between pixels.
    void MoveTo(double x, double y) const { cairo_move_to(cr, x * k, y * k); }
    void LineTo(double x, double y) const { cairo_line_to(cr, x * k, y * k); }
    // Starting a new sub-path keeps the arc from being joined by a straight line to the previous
    // current point.
    void Circle(double cx, double cy, double r) const {
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx * k, cy * k, r * k, 0, 2 * M_PI);
    }
    // Fills with fill_preserve so the same path can then be outlined; the outline is drawn after
    // the fill and sits on top of it.
    void FillPath(Colour fill, Colour line) const {
        SetColour(cr, fill);
        if (line.a > 0) {
            cairo_fill_preserve(cr);
            Stroke(line, lw);
        } else {
            cairo_fill(cr);
        }
    }
};

// A paper sheet with a folded corner.
void Sheet(const Pen& p, double x, double y, double w, double h, Colour fill = kPaper) {
    // The folded corner is 30% of the shorter side in grid units. For w=11 and h=15 that is 3.3,
    // which gives f=3 pixels at s=16.
    const double fold = std::min(w, h) * 0.3;
    // Corners are moved inward by half the line width from the snapped box. A stroke centred on
    // the path then covers whole pixels inside the box; with lw=1 the path runs through pixel
    // centres.
    const double x0 = p.P(x) + p.lw / 2, y0 = p.P(y) + p.lw / 2;
    const double x1 = p.P(x + w) - p.lw / 2, y1 = p.P(y + h) - p.lw / 2;
    const double f = std::round(fold * p.k);
    cairo_t* cr = p.cr;
    // Traces the outline clockwise, cutting the top-right corner diagonally where the fold goes.
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 - f, y0);
    cairo_line_to(cr, x1, y0 + f);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x0, y1);
    cairo_close_path(cr);
    SetColour(cr, fill);
    cairo_fill_preserve(cr);
    p.Stroke(kOutline, p.lw);
    // The fold triangle is drawn after the body, so its shade and outline lie over the body's
    // corner.
    cairo_move_to(cr, x1 - f, y0);
    cairo_line_to(cr, x1 - f, y0 + f);
    cairo_line_to(cr, x1, y0 + f);
    cairo_close_path(cr);
    SetColour(cr, kPaperShade);
    cairo_fill_preserve(cr);
    p.Stroke(kOutline, p.lw);
}

// Text lines of a sheet: a blue heading and grey lines.
void SheetLines(const Pen& p, double x, double y, double w, int lines, double gap = 2) {
    // The heading is 60% of the width. The lines below alternate between full width (odd i) and
    // 75% width (even i), spaced `gap` grid units apart.
    p.Bar(x, y, w * 0.6, kBlue);
    for (int i = 1; i <= lines; ++i) p.Bar(x, y + i * gap, (i % 2 == 0) ? w * 0.75 : w, kText);
}

// A printer seen from the front: body, paper slot and a sheet coming out at the top.
void PrinterGlyph(const Pen& p, double x, double y, double w, double h, bool sheet) {
    // The sheet is drawn before the body so the body covers its lower part. With y=6 and h=7, as
    // in UtilityPage, the sheet spans y 2.15 to 7.75 and shows above the body's top at 6.
    if (sheet) {
        p.Box(x + w * 0.22, y - h * 0.55, w * 0.56, h * 0.8, kPaper, kOutline);
        p.Bar(x + w * 0.3, y - h * 0.35, w * 0.4, kBlue);
    }
    p.Box(x, y, w, h, kBody, kOutline, 1.2);
    // The slot is 0.9 grid units tall, which Fill raises to one pixel at the smallest sizes. The
    // green light sits at the upper right.
    p.Fill(x + w * 0.2, y + h * 0.55, w * 0.6, 0.9, kSlot);
    p.Fill(x + w * 0.72, y + h * 0.2, 1.2, 1.2, kGreen);
}

// A filled disc outlined in a 35% darker shade of its own colour. The mark helpers draw on it
// afterwards.
void Badge(const Pen& p, double cx, double cy, double r, Colour c) {
    p.Circle(cx, cy, r);
    p.FillPath(c, Darker(c, 0.35));
}

// Round caps and joins stay set on the context after return, as cairo state does, and affect later
// strokes of the same icon.
void CheckMark(const Pen& p, double cx, double cy, double r) {
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    p.MoveTo(cx - r * 0.5, cy);
    p.LineTo(cx - r * 0.1, cy + r * 0.45);
    p.LineTo(cx + r * 0.55, cy - r * 0.4);
    // The stroke is 1.1 grid units wide but never under 1.2 pixels: s=16 gives 1.2, s=32 gives
    // 2.2.
    p.Stroke(kPaper, std::max(1.2, p.k * 1.1));
}

// Draws a plus as two separate sub-paths stroked together, with arms reaching 55% of r from the
// centre.
void PlusMark(const Pen& p, double cx, double cy, double r) {
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    p.MoveTo(cx - r * 0.55, cy);
    p.LineTo(cx + r * 0.55, cy);
    p.MoveTo(cx, cy - r * 0.55);
    p.LineTo(cx, cy + r * 0.55);
    p.Stroke(kPaper, std::max(1.2, p.k * 1.1));
}

// Star takes pixel coordinates, so the centre and radii are scaled here by k. The inner radius is
// 45% of the outer.
void FavouriteStar(const Pen& p, double cx, double cy, double r) {
    Star(p.cr, cx * p.k, cy * p.k, r * p.k, r * 0.45 * p.k, 5);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    p.FillPath(kYellow, Darker(kOrange, 0.2));
}

// An arrow head at (x, y) pointing in direction `angle` (radians), filled.
void ArrowHead(const Pen& p, double x, double y, double angle, double len, Colour c) {
    // The half-angle of the head in radians. The two back corners lie `len` behind the tip, turned
    // ±0.5 rad from the reverse of `angle`. With angle 0 the head points right and its base lies
    // to the tip's left.
    const double a = 0.5;
    cairo_move_to(p.cr, x * p.k, y * p.k);
    cairo_line_to(p.cr, (x - len * std::cos(angle - a)) * p.k, (y - len * std::sin(angle - a)) * p.k);
    cairo_line_to(p.cr, (x - len * std::cos(angle + a)) * p.k, (y - len * std::sin(angle + a)) * p.k);
    cairo_close_path(p.cr);
    SetColour(p.cr, c);
    cairo_fill(p.cr);
}

// Builds the outline from 32 points, four per tooth, stepping 2π/32. Steps with i%4 of 0 and 1 sit
// on the outer radius and steps with 2 and 3 on 74% of it, so each tooth is a flat-topped notch.
void Gear(const Pen& p, double cx, double cy, double r, Colour fill) {
    const int teeth = 8;
    cairo_new_sub_path(p.cr);
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = i * 2 * M_PI / (teeth * 4);
        const double rr = (i % 4 < 2) ? r : r * 0.74;
        const double x = (cx + rr * std::cos(a)) * p.k, y = (cy + rr * std::sin(a)) * p.k;
        if (i == 0)
            cairo_move_to(p.cr, x, y);
        else
            cairo_line_to(p.cr, x, y);
    }
    cairo_close_path(p.cr);
    // The hub hole at 32% of the radius is a second sub-path. Even-odd filling leaves it empty
    // whatever its direction.
    cairo_new_sub_path(p.cr);
    cairo_arc_negative(p.cr, cx * p.k, cy * p.k, r * 0.32 * p.k, 2 * M_PI, 0);
    // The fill rule is context state, so it is put back to winding after the fill to keep later
    // shapes solid.
    cairo_set_fill_rule(p.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    p.FillPath(fill, kOutline);
    cairo_set_fill_rule(p.cr, CAIRO_FILL_RULE_WINDING);
}

// ---- the resource library's icons ----------------------------------------------------------

void UtilityPage(cairo_t* cr, int s) {
    // Draws the printer with a sheet coming out, then the wrench inside a group.
    Pen p(cr, s);
    PrinterGlyph(p, 0.5, 6, 12, 7, true);
    // A wrench across the lower right corner.
    cairo_push_group(cr);
    // The group keeps the CLEAR operator used for the jaw from erasing the printer underneath;
    // only the wrench's own pixels are cut.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    p.MoveTo(8.5, 14.5);
    p.LineTo(12.2, 10.8);
    // The wrench is drawn twice, first a wide outline-coloured stroke and head, then narrower
    // orange ones on top. That leaves a 0.8-unit rim: (3.2−1.6)/2 on the handle and 2.9−2.1 on the
    // head.
    p.Stroke(kOutline, 3.2 * p.k);
    p.Circle(13, 10, 2.9);
    SetColour(cr, kOutline);
    cairo_fill(cr);
    p.MoveTo(8.5, 14.5);
    p.LineTo(12.2, 10.8);
    p.Stroke(kOrange, 1.6 * p.k);
    p.Circle(13, 10, 2.1);
    SetColour(cr, kOrange);
    cairo_fill(cr);
    // The jaw.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // The operator is set before the save, so it survives the restore until it is reset below. The
    // rectangle is built in the rotated frame; the path keeps that shape after the restore, which
    // puts the transform back.
    cairo_save(cr);
    cairo_translate(cr, 13.9 * p.k, 9.1 * p.k);
    cairo_rotate(cr, -M_PI / 4);
    cairo_rectangle(cr, -1.1 * p.k, -2.5 * p.k, 2.2 * p.k, 3.2 * p.k);
    cairo_restore(cr);
    // Filling with CLEAR cuts the notch through both layers of the head, making the open jaw.
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Composites the finished wrench group over the printer.
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void BasicPage(cairo_t* cr, int s) {
    Pen p(cr, s);
    Sheet(p, 2.5, 0.5, 11, 15);
    SheetLines(p, 4.5, 4.5, 7, 4, 2.2);
}

// Multiply inside a group makes the three circles darken where they overlap, like inks. Their own
// colour is kept where they cover only the empty group.
void ColourPage(cairo_t* cr, int s) {
    Pen p(cr, s);
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    p.Circle(5.6, 6.0, 4.4);
    SetColour(cr, kCyan);
    cairo_fill(cr);
    p.Circle(10.4, 6.0, 4.4);
    SetColour(cr, kMagenta);
    cairo_fill(cr);
    p.Circle(8.0, 10.2, 4.4);
    SetColour(cr, kYellow);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    // Outlines are drawn after the group is painted, in 55% alpha outline colour, 0.8 px up to 24
    // px and 1.2 px above.
    for (auto [cx, cy] : {std::pair{5.6, 6.0}, {10.4, 6.0}, {8.0, 10.2}}) {
        p.Circle(cx, cy, 4.4);
        p.Stroke(Hex(0x3B4756, 0.55), s <= 24 ? 0.8 : 1.2);
    }
}

void LayoutPage(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(2, 0.5, 12, 15, kPaper, kOutline);
    const Colour tiles[] = {kBlue, kSky, kSky, kBlue};
    for (int i = 0; i < 4; ++i) {
        // Lays the four tiles out in two columns (i%2) and two rows (i/2): i=3 gives x=8.3 and
        // y=8.6.
        const double x = 3.7 + (i % 2) * 4.6, y = 2.4 + (i / 2) * 6.2;
        // Each tile is its colour lightened by 55% and outlined 10% darker.
        p.Box(x, y, 4, 5.2, Lighter(tiles[i], 0.55), Darker(tiles[i], 0.1));
    }
}

void OverlayPage(cairo_t* cr, int s) {
    Pen p(cr, s);
    // The form: a sheet with a table.
    p.Box(0.5, 0.5, 10, 12, Hex(0xEAF3FC), kOutline);
    // Three horizontal rules and one vertical rule make the form's table.
    for (double y : {3.5, 6.5, 9.5}) p.Fill(1.5, y, 8, 0.7, kSky);
    p.Fill(4.5, 1.5, 0.7, 10, kSky);
    // The job printed over it.
    cairo_push_group(cr);
    p.Box(5.5, 3.5, 10, 12, kPaper, kOutline);
    p.Bar(7, 5.5, 5, kMagenta);
    p.Bar(7, 8, 7, kText);
    p.Bar(7, 10.5, 6, kText);
    p.Bar(7, 13, 4, kText);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.92);
}

void CurrentSettings(cairo_t* cr, int s) {
    Pen p(cr, s);
    Sheet(p, 1, 0.5, 10, 14);
    SheetLines(p, 3, 4, 6, 3, 2.4);
    // A pencil writing on it.
    cairo_save(cr);
    // The pencil is built in a frame centred at (11.5, 11) and turned 45°. Its local +y axis, the
    // tip end, then points down and to the left onto the sheet.
    cairo_translate(cr, 11.5 * p.k, 11 * p.k);
    cairo_rotate(cr, M_PI / 4);
    const double w = 2.6 * p.k, l = 9 * p.k;
    // The body runs from −l/2 to l/4 along the pencil, the top band covers its first 16%, and the
    // tip triangle runs from l/4 to l/2.
    cairo_rectangle(cr, -w / 2, -l / 2, w, l * 0.75);
    SetColour(cr, kYellow);
    cairo_fill_preserve(cr);
    p.Stroke(kOutline, p.lw);
    cairo_rectangle(cr, -w / 2, -l / 2, w, l * 0.16);
    SetColour(cr, kMagenta);
    cairo_fill_preserve(cr);
    p.Stroke(kOutline, p.lw);
    cairo_move_to(cr, -w / 2, l * 0.25);
    cairo_line_to(cr, w / 2, l * 0.25);
    cairo_line_to(cr, 0, l * 0.5);
    cairo_close_path(cr);
    SetColour(cr, Hex(0xF3D9A6));
    cairo_fill_preserve(cr);
    p.Stroke(kOutline, p.lw);
    // Restoring returns the context to the unrotated frame.
    cairo_restore(cr);
}

void StandardSettings(cairo_t* cr, int s) {
    Pen p(cr, s);
    Sheet(p, 1, 0.5, 10, 14);
    SheetLines(p, 3, 4, 6, 3, 2.4);
    // The badge of radius 4 at (11.5, 11.5) reaches 15.5 and overlaps the sheet's lower right
    // corner.
    Badge(p, 11.5, 11.5, 4, kGreen);
    CheckMark(p, 11.5, 11.5, 4);
}

void StoredFavourite(cairo_t* cr, int s) {
    Pen p(cr, s);
    FavouriteStar(p, 8, 8.6, 7.4);
}

void NewFavourite(cairo_t* cr, int s) {
    Pen p(cr, s);
    FavouriteStar(p, 7, 7.6, 6.6);
    Badge(p, 12, 12, 3.6, kBlue);
    PlusMark(p, 12, 12, 3.6);
}

// Adjustment level: a small and a large drop, in colour while the level is on, grey when off.
void LevelDrop(cairo_t* cr, int s, double r, bool on) {
    Pen p(cr, s);
    const Colour c = on ? kCyan : Hex(0xB4BCC4);
    // The centre moves with r: r=3.2 gives y=10.34 and r=5.2 gives y=9.74.
    Drop(cr, 8 * p.k, (9.5 + (6 - r) * 0.3) * p.k, r * p.k);
    p.FillPath(c, on ? Darker(kCyan, 0.45) : Hex(0x7D8893));
    // A translucent white highlight placed left of and above the centre, scaled to the drop.
    FillCircle(cr, (8 - r * 0.35) * p.k, (9.5 - r * 0.1) * p.k, r * 0.22 * p.k, Hex(0xFFFFFF, 0.7));
}

// Paper class: a roll of labels of the class's width, highlighted when it is the current class.
void PaperClass(cairo_t* cr, int s, double width, bool current) {
    Pen p(cr, s);
    // The current class is marked by a pale yellow rounded panel with an orange outline filling
    // the whole icon.
    if (current) p.Box(0.5, 0.5, 15, 15, Hex(0xFFF3C4), kOrange, 2);
    // The roll is centred on the grid: width 12 gives x=2, and width 5 gives x=5.5.
    const double x = 8 - width / 2;
    p.Box(x, 2, width, 12, Hex(0xF2EEE4), kOutline);
    p.Box(x + 1, 3.5, width - 2, 4, kPaper, kBodyDark, 0.6);
    p.Box(x + 1, 8.5, width - 2, 4, kPaper, kBodyDark, 0.6);
    // Only the wider rolls (widths 12 and 8 in the lists below) get a text bar. The bar is blue
    // for the current class.
    if (width >= 6) p.Bar(x + 2, 5, width - 4, current ? kBlue : kText);
}

// ---- the interface driver's settings list icons ----------------------------------------------

void PaperSize(cairo_t* cr, int s) {
    Pen p(cr, s);
    Sheet(p, 3, 0.5, 10, 12);
    SheetLines(p, 5, 4, 6, 2, 2.2);
    // Butt caps end the shaft exactly at 3.8 and 12.2, under the arrow heads.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    p.MoveTo(3.8, 14.5);
    p.LineTo(12.2, 14.5);
    p.Stroke(kBlue, std::max(1.0, p.k));
    // The heads point outward (π to the left, 0 to the right). Their tips are at 2.6 and 13.4 and
    // their bases 2.2 units inward, overlapping the shaft ends.
    ArrowHead(p, 2.6, 14.5, M_PI, 2.2, kBlue);
    ArrowHead(p, 13.4, 14.5, 0, 2.2, kBlue);
}

void MediaRoll(cairo_t* cr, int s) {
    Pen p(cr, s);
    // The web running off the roll, with labels on it.
    p.Box(5, 9.5, 10.5, 5, Hex(0xF2EEE4), kOutline);
    p.Box(8, 10.5, 3, 3, kPaper, kBodyDark, 0.5);
    p.Box(12, 10.5, 3, 3, kPaper, kBodyDark, 0.5);
    p.Circle(5.5, 8, 5);
    p.FillPath(Hex(0xF7F3EA), kOutline);
    p.Circle(5.5, 8, 3.3);
    p.Stroke(Hex(0xD8D0C0), std::max(1.0, 0.6 * p.k));
    p.Circle(5.5, 8, 1.8);
    p.FillPath(kBodyDark, kOutline);
}

void Scaling(cairo_t* cr, int s) {
    Pen p(cr, s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The handle is stroked before the lens, so the lens disc hides its inner end.
    p.MoveTo(10, 10);
    p.LineTo(14.5, 14.5);
    p.Stroke(kOutline, 2.6 * p.k);
    p.Circle(6.5, 6.5, 5);
    p.FillPath(Hex(0xE4F1FC), kOutline);
    p.MoveTo(4.2, 6.5);
    p.LineTo(8.8, 6.5);
    p.MoveTo(6.5, 4.2);
    p.LineTo(6.5, 8.8);
    p.Stroke(kBlue, std::max(1.0, 1.1 * p.k));
}

void Orientation(cairo_t* cr, int s) {
    Pen p(cr, s);
    // The portrait sheet is drawn first and the landscape sheet overlaps its lower right.
    p.Box(0.5, 0.5, 8, 11, kPaper, kOutline);
    p.Bar(2, 2.5, 4, kBlue);
    p.Bar(2, 5, 5, kText);
    p.Box(5.5, 8, 10, 7.5, Hex(0xEAF3FC), kOutline);
    p.Bar(7, 10, 6, kBlue);
    p.Bar(7, 12.5, 7, kText);
}

void Rotate180(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(4, 3, 8, 10, kPaper, kOutline);
    p.Bar(5.5, 10.5, 4, kBlue); // the heading at the bottom: the page is upside down
    p.Bar(5.5, 8, 5, kText);
    p.Bar(5.5, 5.5, 5, kText);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // A new sub-path stops the arc from being joined to the end of the last bar's path.
    cairo_new_sub_path(cr);
    // Cairo angles grow clockwise on screen, so 1.15π to 1.85π is the upper arc and 0.15π to 0.85π
    // further down is the lower one.
    cairo_arc(cr, 8 * p.k, 8 * p.k, 6.6 * p.k, M_PI * 1.15, M_PI * 1.85);
    p.Stroke(kOrange, std::max(1.2, 1.3 * p.k));
    // The tip sits just past the arc end at 1.9π. The clockwise tangent there is 1.9π+0.5π, which
    // is 0.4π, turned a further 0.15 rad.
    ArrowHead(p, 8 + 6.6 * std::cos(M_PI * 1.9), 8 + 6.6 * std::sin(M_PI * 1.9), M_PI * 0.4 + 0.15, 3, kOrange);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 8 * p.k, 8 * p.k, 6.6 * p.k, M_PI * 0.15, M_PI * 0.85);
    p.Stroke(kOrange, std::max(1.2, 1.3 * p.k));
    ArrowHead(p, 8 + 6.6 * std::cos(M_PI * 0.9), 8 + 6.6 * std::sin(M_PI * 0.9), M_PI * 1.4 + 0.15, 3, kOrange);
}

void ColourWheel(cairo_t* cr, int s) {
    Pen p(cr, s);
    const Colour hues[] = {Hex(0xE53935), Hex(0xF7C600), Hex(0x43A047), Hex(0x00A3DD), Hex(0x1E50C8), Hex(0xDD2B8A)};
    for (int i = 0; i < 6; ++i) {
        cairo_move_to(cr, 8 * p.k, 8 * p.k);
        // Six 60° wedges, each a pie slice closed back to the centre, starting at the top (−π/2).
        cairo_arc(cr, 8 * p.k, 8 * p.k, 7 * p.k, -M_PI / 2 + i * M_PI / 3, -M_PI / 2 + (i + 1) * M_PI / 3);
        cairo_close_path(cr);
        SetColour(cr, hues[i]);
        cairo_fill(cr);
    }
    p.Circle(8, 8, 7);
    p.Stroke(kOutline, p.lw);
    // The white hub covers the point where the wedges meet.
    p.Circle(8, 8, 2.6);
    p.FillPath(kPaper, kOutline);
}

void MonochromeTint(cairo_t* cr, int s) {
    Pen p(cr, s);
    // A vertical gradient from light tan at grid y=2 to dark brown at y=15 in pixels.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 2 * p.k, 0, 15 * p.k);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.93, 0.84, 0.66);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.36, 0.24, 0.12);
    Drop(cr, 8 * p.k, 10.2 * p.k, 5.2 * p.k);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    // The context keeps its own reference to the pattern after cairo_set_source, so it can be
    // released here before the outline is stroked.
    cairo_pattern_destroy(g);
    p.Stroke(kOutline, p.lw);
    FillCircle(cr, 6.2 * p.k, 9.6 * p.k, 1.2 * p.k, Hex(0xFFFFFF, 0.6));
}

void ReceiptColour(cairo_t* cr, int s) {
    Pen p(cr, s);
    // Edges are snapped and inset by half the line width, as in Sheet.
    const double x0 = p.P(3) + p.lw / 2, x1 = p.P(13) - p.lw / 2, y0 = p.P(0.5) + p.lw / 2;
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y0);
    const int teeth = 5;
    const double yb = 15 * p.k, tooth = 1.4 * p.k;
    // Walks the bottom edge from right to left in 11 points. Even i sits on yb and odd i sits
    // `tooth` higher, giving five notches; i=10 lands on x0, so the closing line runs straight up
    // the left edge.
    for (int i = 0; i <= teeth * 2; ++i) {
        const double x = x1 - (x1 - x0) * i / (teeth * 2.0);
        cairo_line_to(cr, x, (i % 2 == 0) ? yb : yb - tooth);
    }
    cairo_close_path(cr);
    p.FillPath(kPaper, kOutline);
    p.Fill(4.5, 2.5, 7, 3, kRed);
    p.Bar(4.5, 7.5, 7, kText);
    p.Bar(4.5, 10, 5, kText);
}

// Draws the same picture as the library's form overlay page icon.
void FormOverlay(cairo_t* cr, int s) { OverlayPage(cr, s); }

void FormFile(cairo_t* cr, int s) {
    Pen p(cr, s);
    Sheet(p, 2.5, 0.5, 11, 15, Hex(0xF4F9FE));
    for (double y : {5.0, 8.0, 11.0}) p.Fill(4, y, 8, 0.7, kSky);
    p.Fill(7.5, 3.5, 0.7, 10, kSky);
    p.Bar(4, 3, 3, kBlue);
}

void PagesPerSheet(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(1.5, 0.5, 13, 15, kPaper, kOutline);
    for (int i = 0; i < 4; ++i) {
        const double x = 3 + (i % 2) * 5.4, y = 2 + (i / 2) * 6.4;
        p.Box(x, y, 4.6, 5.6, kPaper, kBodyDark);
        p.Bar(x + 1, y + 1.2, 2.4, kBlue);
    }
}

void PageOrder(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(0.5, 0.5, 8, 9.5, kPaper, kOutline);
    p.Box(5, 5.5, 8, 9.5, kPaper, kOutline);
    // Digits are legible only from 24 pixels up; smaller sizes show a heading bar on each page
    // instead.
    if (s >= 24) {
        CentredText(cr, "1", 4.5 * p.k, 5 * p.k, 6 * p.k, kBlue, true);
        CentredText(cr, "2", 9 * p.k, 10.5 * p.k, 6 * p.k, kBlue, true);
    } else {
        p.Bar(2, 3, 4, kBlue);
        p.Bar(6.5, 8.5, 4, kBlue);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    p.MoveTo(14.5, 1.5);
    p.LineTo(14.5, 5.5);
    p.Stroke(kOrange, std::max(1.0, 1.2 * p.k));
    // The arrow points down (π/2, with y growing downward). Its tip is at 7.5 and its base at
    // about 5.4, meeting the shaft that ends at 5.5.
    ArrowHead(p, 14.5, 7.5, M_PI / 2, 2.4, kOrange);
}

void AdjustLevel(cairo_t* cr, int s) {
    Pen p(cr, s);
    for (int i = 0; i < 4; ++i) {
        // Heights 3.5, 7, 10.5 and 14 share the bottom at 15.5. The first three bars are blue
        // lightened by 0.45, 0.3 and 0.15; the fourth is grey.
        const double h = 3.5 + i * 3.5;
        p.Box(0.5 + i * 4, 15.5 - h, 3, h, i < 3 ? Lighter(kBlue, 0.15 * (3 - i)) : Hex(0xD5DCE3), kOutline);
    }
}

void PrintQuality(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(0.5, 0.5, 15, 15, kPaper, kOutline, 1.5);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) FillCircle(cr, (3.5 + x * 3) * p.k, (3.5 + y * 3) * p.k, 1.0 * p.k, kBlack);
}

void GammaCurve(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(0.5, 0.5, 15, 15, kPaper, kOutline, 1.5);
    p.MoveTo(2.5, 13.5);
    p.LineTo(13.5, 2.5);
    // A grey diagonal marks the straight tone line; the magenta curve bows above it.
    p.Stroke(Hex(0xB4BCC4), std::max(1.0, 0.6 * p.k));
    p.MoveTo(2.5, 13.5);
    cairo_curve_to(cr, 3.5 * p.k, 6 * p.k, 7 * p.k, 3 * p.k, 13.5 * p.k, 2.5 * p.k);
    p.Stroke(kMagenta, std::max(1.0, 1.2 * p.k));
}

void Halftone(cairo_t* cr, int s) {
    Pen p(cr, s);
    p.Box(0.5, 0.5, 15, 15, kPaper, kOutline, 1.5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The dot radius grows along the diagonal, from 0.25 at the top left to
            // 0.25+8×0.16=1.53 at the bottom right.
            const double r = 0.25 + (x + y) * 0.16;
            FillCircle(cr, (2.8 + x * 2.6) * p.k, (2.8 + y * 2.6) * p.k, r * p.k, kBlack);
        }
}

void OtherSetting(cairo_t* cr, int s) {
    Pen p(cr, s);
    Gear(p, 8, 8, 6.5, kBody);
}

// Packs the id, name, description and drawing function into an IconDesign in that order.
IconDesign Icon(int id, const char* name, const char* description, std::function<void(cairo_t*, int)> draw) {
    return {id, name, description, std::move(draw)};
}

} // namespace

// The library's icons. The four level icons pair the small and large drop radii (3.2 and 5.2) with
// on and off, and the six class icons pair the roll widths 12, 8 and 5 with not current and
// current.
std::vector<IconDesign> LibraryIcons() {
    return {
        Icon(150, "utility", "utility page: printer with a wrench", UtilityPage),
        Icon(151, "basic", "basic settings page: paper sheet with text", BasicPage),
        Icon(152, "colour", "colour settings page: cyan, magenta and yellow circles", ColourPage),
        Icon(355, "layout", "layout page: sheet with four pages", LayoutPage),
        Icon(455, "overlay", "form overlay page: a job sheet over a form", OverlayPage),
        Icon(291, "fav-current", "favourites: current settings (sheet and pencil)", CurrentSettings),
        Icon(296, "fav-standard", "favourites: standard settings (sheet with a check mark)", StandardSettings),
        Icon(298, "fav-stored", "favourites: stored favourite (star)", StoredFavourite),
        Icon(299, "fav-new", "favourites: new favourite (star with a plus)", NewFavourite),
        Icon(601, "level-low-on", "layout page, level on: light end (small drop)",
             [](cairo_t* cr, int s) { LevelDrop(cr, s, 3.2, true); }),
        Icon(602, "level-high-on", "layout page, level on: strong end (large drop)",
             [](cairo_t* cr, int s) { LevelDrop(cr, s, 5.2, true); }),
        Icon(603, "level-low-off", "layout page, level off: light end (grey)",
             [](cairo_t* cr, int s) { LevelDrop(cr, s, 3.2, false); }),
        Icon(604, "level-high-off", "layout page, level off: strong end (grey)",
             [](cairo_t* cr, int s) { LevelDrop(cr, s, 5.2, false); }),
        Icon(611, "class4", "head adjustment: paper class 4 (wide roll)",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 12, false); }),
        Icon(612, "class5", "head adjustment: paper class 5 (medium roll)",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 8, false); }),
        Icon(613, "class6", "head adjustment: paper class 6 (narrow roll)",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 5, false); }),
        Icon(621, "class4-current", "head adjustment: paper class 4, the current class",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 12, true); }),
        Icon(622, "class5-current", "head adjustment: paper class 5, the current class",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 8, true); }),
        Icon(623, "class6-current", "head adjustment: paper class 6, the current class",
             [](cairo_t* cr, int s) { PaperClass(cr, s, 5, true); }),
    };
}

// The interface driver's icons. The four favourites entries repeat the library's ids and drawing
// functions, while "overlay" uses id 388 here but draws the same picture as the library's 455.
std::vector<IconDesign> InterfaceIcons() {
    return {
        Icon(175, "paper", "paper (sheet with a width arrow)", PaperSize),
        Icon(176, "media", "media (label roll)", MediaRoll),
        Icon(283, "scaling", "scaling (magnifier)", Scaling),
        Icon(173, "orientation", "orientation (portrait and landscape sheets)", Orientation),
        Icon(171, "rotate", "turn by 180 degrees (sheet upside down, turning arrows)", Rotate180),
        Icon(145, "colour-mode", "colour mode (colour wheel)", ColourWheel),
        Icon(140, "tint", "monochrome tint (sepia drop)", MonochromeTint),
        Icon(177, "receipt", "receipt colour (receipt with a red band)", ReceiptColour),
        Icon(388, "overlay", "form overlay (a job sheet over a form)", FormOverlay),
        Icon(386, "form-file", "form file (sheet with a form grid)", FormFile),
        Icon(343, "pages-per-sheet", "pages per sheet (four pages on a sheet)", PagesPerSheet),
        Icon(342, "page-order", "page order (pages 1 and 2 with an arrow)", PageOrder),
        Icon(381, "adjust-level", "adjustment level (rising bars)", AdjustLevel),
        Icon(142, "quality", "print quality (fine dots)", PrintQuality),
        Icon(144, "gamma", "gamma (tone curve)", GammaCurve),
        Icon(143, "halftone", "halftone (growing dots)", Halftone),
        Icon(394, "setting", "any other setting (gear)", OtherSetting),
        // The favourites icons, also carried here for the lists of this library's own dialogs.
        Icon(291, "fav-current", "favourites: current settings", CurrentSettings),
        Icon(296, "fav-standard", "favourites: standard settings", StandardSettings),
        Icon(298, "fav-stored", "favourites: stored favourite", StoredFavourite),
        Icon(299, "fav-new", "favourites: new favourite", NewFavourite),
    };
}

} // namespace resgen
