// The resource library's bitmaps: paper picture backgrounds, the output pictures (printer with
// a web or a tray, and the printed sheet insets), the arrangement pictures, the utility page's
// buttons, the head adjustment pattern previews and the colour page's sample.
#include "pictures.h"

#include <cmath>
#include <stdexcept>

namespace resgen {
namespace {

using namespace ink;

// ---- a printed page --------------------------------------------------------------------------

// The picture printed on a page: sky, sun and hills, in (x, y, w, h).
void Landscape(cairo_t* cr, double x, double y, double w, double h) {
    // Saving and clipping to the box confines the sky gradient, sun and hill curves to (x, y, w,
    // h). The matching restore at the end removes the clip again, so drawing after this call is
    // not cut to the picture.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    VerticalGradient(cr, x, y, w, h, Hex(0x5DAAE8), Hex(0xD7EEFF));
    // The sun is sized from the shorter side so it keeps its proportion in wide or tall boxes. For
    // example, a 62 x 35 box gives m = 35 and a sun radius of 5.6, centred at 74 % across and 30 %
    // down.
    const double m = std::min(w, h);
    FillCircle(cr, x + w * 0.74, y + h * 0.3, m * 0.16, kYellow);
    // Far hill: it starts at 72 % of the height on the left edge, curves to 70 % at 62 % of the
    // width and rises to 62 % at the right edge. It is then closed along the bottom edge.
    cairo_move_to(cr, x, y + h * 0.72);
    cairo_curve_to(cr, x + w * 0.25, y + h * 0.45, x + w * 0.45, y + h * 0.5, x + w * 0.62, y + h * 0.7);
    cairo_line_to(cr, x + w, y + h * 0.62);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
    SetColour(cr, Hex(0x2E8B47));
    cairo_fill(cr);
    // Near hill: it starts lower, at 86 %, and is filled after the far hill, so it covers the far
    // hill's lower part.
    cairo_move_to(cr, x, y + h * 0.86);
    cairo_curve_to(cr, x + w * 0.4, y + h * 0.7, x + w * 0.7, y + h * 0.74, x + w, y + h * 0.8);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
    SetColour(cr, Hex(0x5CBF5F));
    cairo_fill(cr);
    cairo_restore(cr);
}

// A page upright in (0, 0, w, h): the picture above a heading and text lines. Printed to the
// edges (`bleed`) the picture and a coloured ground cover the whole page.
void PrintedPage(cairo_t* cr, double w, double h, bool bleed) {
    // Margin: 0 when printed to the edges, otherwise 10 % of the shorter side, rounded and at
    // least 2. For example, w = 40 gives 4, and w = 12 gives round(1.2) = 1, which is raised to 2.
    const double m = bleed ? 0 : std::max(2.0, std::round(std::min(w, h) * 0.1));
    const double innerW = w - 2 * m, innerH = h - 2 * m;
    if (bleed) FillRect(cr, 0, 0, w, h, Hex(0xDCEBFA));
    // The picture takes 64 % of the inner height with bleed and 56 % without. For example, 40 x 54
    // without bleed has innerH = 46 and pictureH = round(25.76) = 26.
    const double pictureH = std::round(innerH * (bleed ? 0.64 : 0.56));
    Landscape(cr, m, m, innerW, pictureH);
    // Text bar thickness is 6 % of the inner height, at least 1.5 (46 gives round(2.76) = 3). The
    // heading then starts 0.9 of a bar below the picture, at least 2 px.
    const double line = std::max(1.5, std::round(innerH * 0.06));
    double y = m + pictureH + std::max(2.0, line * 0.9);
    // With bleed there is no page margin, so the text is pulled in from both sides by 8 % of the
    // inner width (at least 2). Without bleed it starts at the margin and uses the full inner
    // width.
    const double x = m + (bleed ? std::max(2.0, innerW * 0.08) : 0);
    const double textW = innerW - (bleed ? 2 * std::max(2.0, innerW * 0.08) : 0);
    FillRect(cr, x, y, std::round(textW * 0.62), line, Hex(0x1F5FAF));
    y += line * 2;
    // At most three body lines, alternately 95 % and 70 % of the text width. The loop stops as
    // soon as the next line would reach past the bottom margin (2 px higher with bleed). Tracing
    // 40 x 54 without bleed: heading at y = 32.7, first line at 38.7 and second at 43.5. The third
    // would end at 51.3 > 50, so only two are drawn.
    for (int i = 0; i < 3 && y + line <= h - m - (bleed ? 2 : 0); ++i) {
        FillRect(cr, x, y, std::round(textW * (i % 2 == 0 ? 0.95 : 0.7)), std::max(1.0, line * 0.7), Hex(0x8E99A5));
        y += line * 1.6;
    }
}

// A page in the box (x, y, w, h): turned a quarter turn to the left for landscape and by half a
// turn when rotated.
void PageInBox(cairo_t* cr, double x, double y, double w, double h, bool landscape, bool rotated, bool bleed) {
    // The clip keeps the rotated page inside the box. The page is drawn around the box centre:
    // translate to the centre, rotate, then move back by half the page's own size.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    // In cairo's y-down space, -π/2 turns the page a quarter turn to the left on screen. π turns
    // it upside down, and both are added when the page is landscape and rotated.
    cairo_rotate(cr, (landscape ? -M_PI / 2 : 0) + (rotated ? M_PI : 0));
    // For landscape the page is drawn with width and height swapped, so after the quarter turn it
    // exactly covers the box. For example, a 72 x 48 box draws a 48 x 72 upright page and turns
    // it.
    const double pw = landscape ? h : w, ph = landscape ? w : h;
    cairo_translate(cr, -pw / 2, -ph / 2);
    PrintedPage(cr, pw, ph, bleed);
    cairo_restore(cr);
}

// ---- printers --------------------------------------------------------------------------------

// A printer in three-quarter view: front face (x, y, w, h) and depth (dx, dy) to the back.
void Printer3D(cairo_t* cr, double x, double y, double w, double h, double dx, double dy) {
    // Shadow on the floor.
    cairo_save(cr);
    // The floor shadow is a unit circle scaled into an ellipse 5 px high. It sits 2 px below the
    // front face and is centred under the front plus half the depth. In WebScene, w = 146 and dx =
    // 22 give a horizontal radius of 94.08. The restore undoes the scale before the faces are
    // drawn.
    cairo_translate(cr, x + w / 2 + dx / 2, y + h + 2);
    cairo_scale(cr, (w + dx) * 0.56, 5);
    FillCircle(cr, 0, 0, 1, Hex(0x1E2A36, 0.18));
    cairo_restore(cr);
    // Top.
    cairo_move_to(cr, x, y);
    // The top face is a parallelogram from the front's top edge to the same edge moved by (dx,
    // dy). Both scenes pass a negative dy, so the back edge lies above the front and the top is
    // visible.
    cairo_line_to(cr, x + w, y);
    cairo_line_to(cr, x + w + dx, y + dy);
    cairo_line_to(cr, x + dx, y + dy);
    cairo_close_path(cr);
    SetColour(cr, Hex(0xEEF2F5));
    // fill_preserve keeps the path for the outline. The 1.2 line width set here is not reset, so
    // the side and front outlines below are stroked with it as well.
    cairo_fill_preserve(cr);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    // Lid seam on the top.
    Line(cr, x + dx * 0.55, y + dy * 0.55, x + w + dx * 0.55, y + dy * 0.55, Hex(0xB8C3CE), 1);
    // Side.
    cairo_move_to(cr, x + w, y);
    // The side face joins the front's right edge to the back's right edge, offset by the same (dx,
    // dy) as the top.
    cairo_line_to(cr, x + w + dx, y + dy);
    cairo_line_to(cr, x + w + dx, y + h + dy);
    cairo_line_to(cr, x + w, y + h);
    cairo_close_path(cr);
    SetColour(cr, Hex(0xAEB9C4));
    cairo_fill_preserve(cr);
    SetColour(cr, kOutline);
    cairo_stroke(cr);
    // Front.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.89, 0.92, 0.94);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.77, 0.81, 0.85);
    cairo_rectangle(cr, x, y, w, h);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    SetColour(cr, kOutline);
    cairo_stroke(cr);
    // Feet.
    FillRect(cr, x + 6, y + h, 12, 3, kSlot);
    FillRect(cr, x + w - 18, y + h, 12, 3, kSlot);
}

// Display, buttons and light on the front at (x, y).
void ControlPanel(cairo_t* cr, double x, double y) {
    // The panel is a fixed 34 x 16 display with its buttons and light 26 px below (x, y). The
    // whole group therefore needs about 34 x 29 px on the printer front.
    FillRoundedRect(cr, x, y, 34, 16, 2, Hex(0x26313C));
    FillRect(cr, x + 4, y + 4, 16, 2, Hex(0x7CE0A0));
    FillRect(cr, x + 4, y + 9, 22, 2, Hex(0x5C8FA8));
    FillCircle(cr, x + 6, y + 26, 3, kBlue);
    FillCircle(cr, x + 16, y + 26, 3, Hex(0x9AA5B1));
    FillCircle(cr, x + 30, y + 26, 2, kGreen);
}

void SceneBackground(cairo_t* cr, int w, int h) {
    // Laid down first by both scenes so everything else is composited over it.
    VerticalGradient(cr, 0, 0, w, h, Hex(0xF5F8FB), Hex(0xD6E0EA));
}

// ---- output pictures -------------------------------------------------------------------------

constexpr int kBaseW = 190, kBaseH = 146;
// The crop rectangles for the insets, in scene coordinates. The web crop starts at the slot row y
// = 47, where the web begins, and spans x 18–80 around the 46-px web at 26–72. The tray crop spans
// x 4–102 and y 70–145, enough to take in the tray and its (2, 3) shadow. These sizes must match
// the "62 x 79" and "98 x 75" in the descriptions in LibraryBitmaps.
constexpr int kWebInsetX = 18, kWebInsetY = 47, kWebInsetW = 62, kWebInsetH = 79;
constexpr int kTrayInsetX = 4, kTrayInsetY = 70, kTrayInsetW = 98, kTrayInsetH = 75;

// Printer with the continuous web hanging from its front; with an inset given, the printed label on it.
std::unique_ptr<Canvas> WebScene(const InsetLook* item) {
    auto c = std::make_unique<Canvas>(kBaseW, kBaseH);
    cairo_t* cr = c->cr();
    SceneBackground(cr, kBaseW, kBaseH);
    // A large printer placed centrally, front face 146 x 78 at (12, 26), with a back offset of
    // (22, -16), so the web can hang from its front.
    Printer3D(cr, 12, 26, 146, 78, 22, -16);
    ControlPanel(cr, 114, 40);
    Line(cr, 96, 94, 150, 94, kBlue, 2);
    // Paper slot and the web coming out of it.
    FillRoundedRect(cr, 22, 44, 56, 6, 2, kSlot);
    const double webX = 26, webW = 46;
    // The web runs from the slot down to the bottom edge of the canvas. Its edge lines sit at
    // half-pixel offsets so the 1-px lines fall on whole pixels.
    FillRect(cr, webX, 47, webW, kBaseH - 47, Hex(0xF3EEE2));
    Line(cr, webX + 0.5, 47, webX + 0.5, kBaseH, Hex(0xB9AE98), 1);
    Line(cr, webX + webW - 0.5, 47, webX + webW - 0.5, kBaseH, Hex(0xB9AE98), 1);
    // An 8-px band just under the slot fades from 45 % alpha to fully transparent.
    VerticalGradient(cr, webX + 1, 47, webW - 2, 8, Hex(0x5B6878, 0.45), Hex(0x5B6878, 0.0));
    if (item != nullptr) {
        // Label sizes indexed by item->shape: 0 is 32 x 50, 1 is 42 x 30 and 2 is 38 x 38. shape
        // must be 0, 1 or 2, because it indexes the table directly.
        const double sizes[3][2] = {{32, 50}, {42, 30}, {38, 38}};
        const double w = sizes[item->shape][0], h = sizes[item->shape][1];
        // The label is centred on the web and vertically on y = 86.5, then rounded. Tall gives x =
        // round(33) = 33 and y = round(61.5) = 62; wide gives x = 28 and y = round(71.5) = 72.
        const double x = std::round(webX + (webW - w) / 2), y = std::round(86.5 - h / 2);
        // A half-transparent shadow offset by 1 px goes under the label. The page is then clipped
        // to the label's rounded corners. bleed is always false here, so web labels show the
        // margined page whatever item->borderless says.
        FillRoundedRect(cr, x + 1, y + 1, w, h, 2.5, Hex(0x8C7F66, 0.5));
        FillRoundedRect(cr, x, y, w, h, 2.5, kPaper);
        cairo_save(cr);
        RoundedRect(cr, x, y, w, h, 2.5);
        cairo_clip(cr);
        PageInBox(cr, x, y, w, h, item->landscape, item->rotated, false);
        cairo_restore(cr);
    }
    return c;
}

// Printer with its output tray; with an inset given, the printed sheet lying in the tray.
std::unique_ptr<Canvas> TrayScene(const InsetLook* item) {
    auto c = std::make_unique<Canvas>(kBaseW, kBaseH);
    cairo_t* cr = c->cr();
    SceneBackground(cr, kBaseW, kBaseH);
    // A smaller printer placed to the right, leaving room at the left for the tray in front of it.
    Printer3D(cr, 74, 24, 96, 68, 16, -14);
    ControlPanel(cr, 128, 34);
    FillRoundedRect(cr, 80, 62, 42, 5, 2, kSlot);
    // The paper guide from the slot down to the tray.
    cairo_move_to(cr, 80, 66);
    cairo_line_to(cr, 122, 66);
    cairo_line_to(cr, 92, 82);
    cairo_line_to(cr, 44, 82);
    cairo_close_path(cr);
    SetColour(cr, Hex(0xA3AFBB));
    cairo_fill_preserve(cr);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The tray in front of the printer, seen from above.
    FillRoundedRect(cr, 9, 79, 92, 66, 6, Hex(0x1E2A36, 0.2));
    FillRoundedRect(cr, 7, 76, 92, 66, 6, Hex(0xB9C4CF));
    StrokeRoundedRect(cr, 7, 76, 92, 66, 6, kOutline, 1.2);
    FillRoundedRect(cr, 12, 81, 82, 56, 4, Hex(0xDDE4EA));
    Line(cr, 40, 78.5, 80, 78.5, Hex(0x8C99A6), 2); // finger grip
    if (item != nullptr) {
        // Sheet sizes indexed by shape: tall 40 x 54, wide 72 x 48 and square 52 x 52. Each is
        // centred on the tray floor's centre (53, 109); wide gives x = 17 and y = 85.
        const double sizes[3][2] = {{40, 54}, {72, 48}, {52, 52}};
        const double w = sizes[item->shape][0], h = sizes[item->shape][1];
        const double x = std::round(53 - w / 2), y = std::round(109 - h / 2);
        FillRect(cr, x + 2, y + 2, w, h, Hex(0x1E2A36, 0.3));
        FillRect(cr, x, y, w, h, kPaper);
        // bleed follows item->borderless. Otherwise the page keeps its margins and the white
        // kPaper fill beneath shows as a border. The outline is stroked after the page so it lies
        // on top of the page's edge pixels.
        PageInBox(cr, x, y, w, h, item->landscape, item->rotated, item->borderless);
        cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
        SetColour(cr, Hex(0x8C99A6));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    return c;
}

std::unique_ptr<Canvas> Inset(const InsetLook& look) {
    // Each inset is the full 190 x 146 scene drawn with the look, cut down to the web or tray
    // rectangle defined above.
    if (look.web) return WebScene(&look)->Crop(kWebInsetX, kWebInsetY, kWebInsetW, kWebInsetH);
    return TrayScene(&look)->Crop(kTrayInsetX, kTrayInsetY, kTrayInsetW, kTrayInsetH);
}

// Any value other than 0 or 1 is named "square", matching index 2 of the size tables.
const char* ShapeName(int shape) { return shape == 0 ? "tall" : shape == 1 ? "wide" : "square"; }

// ---- paper picture backgrounds ---------------------------------------------------------------

std::unique_ptr<Canvas> GradientBackground(Colour top, Colour bottom) {
    // The same 190 x 146 size as the output scenes.
    auto c = std::make_unique<Canvas>(kBaseW, kBaseH);
    VerticalGradient(c->cr(), 0, 0, kBaseW, kBaseH, top, bottom);
    return c;
}

// ---- arrangement pictures --------------------------------------------------------------------

std::unique_ptr<Canvas> Arrangement(int width, int height, int across, int down) {
    // A white sheet with a 1-px outline at a half-pixel inset.
    auto c = std::make_unique<Canvas>(width, height);
    cairo_t* cr = c->cr();
    FillRect(cr, 0, 0, width, height, kPaper);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    SetColour(cr, Hex(0x9AA5B1));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The pages fill the sheet less 5 % on each side, in equal cells (as the page frames do).
    const int x0 = static_cast<int>(width * 0.05), y0 = static_cast<int>(height * 0.05);
    const int innerW = width - 2 * x0, innerH = height - 2 * y0;
    const int cellW = innerW / across, cellH = innerH / down;
    // Pages are numbered left to right, then top to bottom. number advances in the inner loop
    // header together with col.
    int number = 1;
    for (int row = 0; row < down; ++row)
        for (int col = 0; col < across; ++col, ++number) {
            // Cells lose a 1-px gap on each side for nine or more pages and 2 px otherwise.
            const double gap = across * down >= 9 ? 1 : 2;
            const double x = x0 + col * cellW + gap, y = y0 + row * cellH + gap;
            const double w = cellW - 2 * gap, h = cellH - 2 * gap;
            FillRect(cr, x, y, w, h, Hex(0xF7FAFD));
            // A single page is drawn as a full miniature printed page. Multi-page cells get a
            // header band (12 % of the height, at least 2) and the page number. The number's size
            // is min(62 % of width, 50 % of height), centred 45 % down the area below the band.
            if (across * down == 1) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                PrintedPage(cr, w, h, false);
                cairo_restore(cr);
            } else {
                const double band = std::max(2.0, std::round(h * 0.12));
                FillRect(cr, x, y, w, band, Hex(0x5DAAE8));
                const double size = std::min(w * 0.62, h * 0.5);
                CentredText(cr, std::to_string(number), x + w / 2, y + band + (h - band) * 0.45, size,
                            Hex(0x1F5FAF), true);
                // The two text strokes are drawn only when the cell is taller than 30 px. For 96 x
                // 120 with 4 x 4, cellH = 27 and h = 25, so they are left out. With 2 x 2, cellH =
                // 54 and h = 50, so they are drawn.
                if (h > 30) {
                    FillRect(cr, x + w * 0.2, y + h * 0.8, w * 0.6, 1, Hex(0x8E99A5));
                    FillRect(cr, x + w * 0.2, y + h * 0.87, w * 0.45, 1, Hex(0x8E99A5));
                }
            }
            cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
            SetColour(cr, Hex(0xB4BCC4));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    return c;
}

// ---- utility page buttons --------------------------------------------------------------------

using Pictogram = void (*)(cairo_t*);

// A 12-px-high head body of width w, with four ink bars beneath it from y + 12 to y + 15. Each bar
// takes a quarter of w - 6, less 2 px. For w = 28 the slots are 5.5 px and the bars 3.5 px.
void HeadBlock(cairo_t* cr, double x, double y, double w) {
    FillRoundedRect(cr, x, y, w, 12, 2, Hex(0x4A5666));
    StrokeRoundedRect(cr, x, y, w, 12, 2, kOutline, 1);
    const Colour inks[] = {kCyan, kMagenta, kYellow, kBlack};
    for (int i = 0; i < 4; ++i) FillRect(cr, x + 3 + i * (w - 6) / 4, y + 12, (w - 6) / 4 - 2, 3, inks[i]);
}

void Sparkle(cairo_t* cr, double cx, double cy, double r, Colour c) {
    // Four curves pass through tips at distance r above, right, below and left of the centre.
    // Their control points are pulled in to 0.15 r, which makes the sides concave, like a
    // four-point star.
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + r * 0.15, cy - r * 0.15, cx + r * 0.15, cy - r * 0.15, cx + r, cy);
    cairo_curve_to(cr, cx + r * 0.15, cy + r * 0.15, cx + r * 0.15, cy + r * 0.15, cx, cy + r);
    cairo_curve_to(cr, cx - r * 0.15, cy + r * 0.15, cx - r * 0.15, cy + r * 0.15, cx - r, cy);
    cairo_curve_to(cr, cx - r * 0.15, cy - r * 0.15, cx - r * 0.15, cy - r * 0.15, cx, cy - r);
    cairo_close_path(cr);
    SetColour(cr, c);
    cairo_fill(cr);
}

void InkDrop(cairo_t* cr, double cx, double cy, double r, Colour c) {
    // The path built by Drop is filled with c and kept for the outline, which is c darkened by
    // 0.4.
    Drop(cr, cx, cy, r);
    SetColour(cr, c);
    cairo_fill_preserve(cr);
    SetColour(cr, Darker(c, 0.4));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void SmallSheet(cairo_t* cr, double x, double y, double w, double h) {
    FillRect(cr, x, y, w, h, kPaper);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void ClockFace(cairo_t* cr, double cx, double cy, double r) {
    // The ring is stroked at radius r - 1 with width 2 so it stays inside the disc of radius r.
    // new_sub_path keeps the arc from being joined to any earlier current point.
    FillCircle(cr, cx, cy, r, kPaper);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r - 1, 0, 2 * M_PI);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // i = 0, 3, 6 and 9 give the angles 0, π/2, π and 3π/2: four dots at r - 4 from the centre.
    for (int i = 0; i < 12; i += 3)
        FillCircle(cr, cx + (r - 4) * std::cos(i * M_PI / 6), cy + (r - 4) * std::sin(i * M_PI / 6), 1.2, kOutline);
    // The round cap stays set on cr after this function. Inside a button it is undone by the
    // restore in UtilityButton.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Line(cr, cx, cy, cx, cy - r * 0.62, kOutline, 2);
    Line(cr, cx, cy, cx + r * 0.45, cy + r * 0.1, kBlue, 2);
}

void Moon(cairo_t* cr, double cx, double cy, double r) {
    // The crescent is built in a separate group. The CLEAR operator punches the offset circle out
    // of the yellow disc, leaving it transparent, so the button face shows through. The colour
    // passed for that circle has no effect under CLEAR. The operator is set back to OVER before
    // painting so later fills composite normally.
    cairo_push_group(cr);
    FillCircle(cr, cx, cy, r, kYellow);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    FillCircle(cr, cx + r * 0.55, cy - r * 0.35, r * 0.85, kPaper);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void CircleArrows(cairo_t* cr, double cx, double cy, double r, Colour c) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int half = 0; half < 2; ++half) {
        // Each half draws an arc 0.7π long (0.1π to 0.8π and 1.1π to 1.8π), leaving two 0.3π gaps.
        const double a0 = M_PI * (half + 0.1), a1 = M_PI * (half + 0.8);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, r, a0, a1);
        SetColour(cr, c);
        cairo_set_line_width(cr, 2.6);
        cairo_stroke(cr);
        const double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
        // t = a1 + π/2 is the tangent in the direction of increasing angle. The arrowhead's tip
        // lies 4.5 px along it, and its base corners lie 4 px out at ±2.2 rad.
        const double t = a1 + M_PI / 2;
        cairo_move_to(cr, ex + 4.5 * std::cos(t), ey + 4.5 * std::sin(t));
        cairo_line_to(cr, ex + 4 * std::cos(t + 2.2), ey + 4 * std::sin(t + 2.2));
        cairo_line_to(cr, ex + 4 * std::cos(t - 2.2), ey + 4 * std::sin(t - 2.2));
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void PrinterSmall(cairo_t* cr, double x, double y, double w, double h) {
    FillRoundedRect(cr, x, y, w, h, 3, kBody);
    StrokeRoundedRect(cr, x, y, w, h, 3, kOutline, 1.5);
    FillRect(cr, x + w * 0.2, y + h * 0.6, w * 0.6, 2, kSlot);
    FillCircle(cr, x + w * 0.82, y + h * 0.28, 1.5, kGreen);
}

void Gear48(cairo_t* cr, double cx, double cy, double r, Colour fill) {
    // Eight teeth of four points each: two at radius r and two at 0.76 r, giving 32 points and
    // flat-topped teeth.
    const int teeth = 8;
    cairo_new_sub_path(cr);
    for (int i = 0; i < teeth * 4; ++i) {
        const double a = i * 2 * M_PI / (teeth * 4);
        const double rr = (i % 4 < 2) ? r : r * 0.76;
        if (i == 0)
            cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
        else
            cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    // The centre hole is a separate circle of 0.32 r. With the even-odd rule it becomes a hole
    // whatever its direction. The rule is set back to winding afterwards so later fills are
    // unaffected, and the stroke outlines both the teeth and the hole.
    cairo_arc_negative(cr, cx, cy, r * 0.32, 2 * M_PI, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetColour(cr, fill);
    cairo_fill_preserve(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

void HeadCleaning(cairo_t* cr) {
    // The pictograms draw at fixed coordinates inside the 48 x 48 button and rely on UtilityButton
    // for the background, the pressed offset and the saved state.
    HeadBlock(cr, 10, 8, 28);
    Sparkle(cr, 17, 32, 7, kSky);
    Sparkle(cr, 31, 36, 5, kBlue);
    Sparkle(cr, 33, 26, 3, kSky);
}

void DotCheck(cairo_t* cr) {
    SmallSheet(cr, 9, 7, 30, 34);
    const Colour inks[] = {kCyan, kMagenta, kYellow, kBlack};
    // Four rows 7 px apart, one per ink, each of six steps 4 px apart. Alternate steps are dropped
    // by 2 px.
    for (int row = 0; row < 4; ++row)
        for (int step = 0; step < 6; ++step)
            FillRect(cr, 12 + step * 4, 11 + row * 7 + (step % 2) * 2, 3.2, 3, inks[row]);
}

void Flushing(cairo_t* cr) {
    HeadBlock(cr, 10, 6, 28);
    const Colour inks[] = {kCyan, kMagenta, kYellow, kBlack};
    // The drops are 6.6 px apart, and every second one is 6 px lower.
    for (int i = 0; i < 4; ++i) InkDrop(cr, 14 + i * 6.6, 30 + (i % 2) * 6, 3.2, inks[i]);
}

void HeadAdjustment(cairo_t* cr) {
    // Two rows of five bars; the lower row is offset 4 px to the right of the upper. A
    // double-headed arrow lies between them.
    for (int i = 0; i < 5; ++i) FillRect(cr, 10 + i * 6, 9, 3, 11, kBlack);
    for (int i = 0; i < 5; ++i) FillRect(cr, 14 + i * 6, 28, 3, 11, kCyan);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Line(cr, 14, 24, 34, 24, kOrange, 2);
    // Both arrowheads, with tips at x = 10 and x = 38, are built in one path and filled together.
    cairo_move_to(cr, 10, 24);
    cairo_line_to(cr, 15, 20.5);
    cairo_line_to(cr, 15, 27.5);
    cairo_close_path(cr);
    cairo_move_to(cr, 38, 24);
    cairo_line_to(cr, 33, 20.5);
    cairo_line_to(cr, 33, 27.5);
    cairo_close_path(cr);
    SetColour(cr, kOrange);
    cairo_fill(cr);
}

void PrinterSettings(cairo_t* cr) {
    SmallSheet(cr, 15, 6, 18, 20);
    // The first line is shorter and in kBlue; the other three are full-width kText lines.
    for (int i = 0; i < 4; ++i) FillRect(cr, 18, 10 + i * 4, i == 0 ? 8 : 12, 2, i == 0 ? kBlue : kText);
    PrinterSmall(cr, 7, 22, 34, 18);
}

void SleepNow(cairo_t* cr) {
    Moon(cr, 20, 26, 12);
    CentredText(cr, "z", 33, 15, 11, kBlue, true);
    CentredText(cr, "z", 39, 8, 8, kBlue, true);
}

void SleepTimer(cairo_t* cr) {
    ClockFace(cr, 21, 25, 14);
    Moon(cr, 37, 12, 7);
}

void CrInkExchange(cairo_t* cr) {
    FillRoundedRect(cr, 17, 10, 14, 28, 3, Hex(0x4A5666));
    StrokeRoundedRect(cr, 17, 10, 14, 28, 3, kOutline, 1);
    FillRect(cr, 19, 17, 10, 12, kMagenta);
    FillRect(cr, 21, 6, 6, 4, Hex(0x8C99A6));
    // The arrows circle the cartridge with radius 17 around (24, 24).
    CircleArrows(cr, 24, 24, 17, kGreen);
}

void StatusMonitor(cairo_t* cr) {
    FillRoundedRect(cr, 7, 8, 34, 24, 2, Hex(0x26313C));
    FillRect(cr, 10, 11, 28, 18, Hex(0xE8F4FF));
    PrinterSmall(cr, 13, 15, 14, 9);
    FillCircle(cr, 32, 20, 4, kGreen);
    FillRect(cr, 21, 32, 6, 5, kBodyDark);
    FillRoundedRect(cr, 14, 37, 20, 3, 1, kBodyDark);
}

void SpecialSettings(cairo_t* cr) {
    Gear48(cr, 19, 20, 11, kBody);
    Gear48(cr, 32, 32, 8, Hex(0xF3D9A6));
}

void ReceiptNumber(cairo_t* cr) {
    cairo_move_to(cr, 12, 6);
    cairo_line_to(cr, 36, 6);
    // The bottom edge zigzags. Points step 3 px leftwards from x = 36 to 12, alternating between y
    // = 42 and 39. Closing the path returns to (12, 6).
    for (int i = 0; i <= 8; ++i) cairo_line_to(cr, 36 - i * 3, (i % 2 == 0) ? 42 : 39);
    cairo_close_path(cr);
    SetColour(cr, kPaper);
    cairo_fill_preserve(cr);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    FillRect(cr, 15, 9, 6, 8, kRed);
    FillRect(cr, 21, 9, 6, 8, kGreen);
    FillRect(cr, 27, 9, 6, 8, kBlue);
    CentredText(cr, "No.123", 24, 27, 7.5, kOutline, true);
    FillRect(cr, 15, 33, 18, 1.5, kText);
}

void PowerfulCleaning(cairo_t* cr) {
    HeadBlock(cr, 10, 6, 28);
    Sparkle(cr, 16, 31, 8, kSky);
    Sparkle(cr, 30, 35, 7, kBlue);
    Sparkle(cr, 36, 25, 4, kSky);
    // The flash is a closed seven-point polygon over the sparkles, outlined with kOrange darkened
    // by 0.35.
    cairo_move_to(cr, 26, 22);
    cairo_line_to(cr, 22, 31);
    cairo_line_to(cr, 26, 31);
    cairo_line_to(cr, 23, 41);
    cairo_line_to(cr, 31, 28);
    cairo_line_to(cr, 27, 28);
    cairo_line_to(cr, 30, 22);
    cairo_close_path(cr);
    SetColour(cr, kOrange);
    cairo_fill_preserve(cr);
    SetColour(cr, Darker(kOrange, 0.35));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void InkTank(cairo_t* cr) {
    FillRoundedRect(cr, 11, 9, 16, 32, 3, Hex(0xE9EEF2));
    // The tank is filled with kCyan from y = 22 down, under the outline stroked after it.
    FillRect(cr, 12, 22, 14, 18, kCyan);
    StrokeRoundedRect(cr, 11, 9, 16, 32, 3, kOutline, 1.5);
    FillRect(cr, 15, 5, 8, 4, kBodyDark);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The upper arrow points right (tip at x = 43) and the lower one points left (tip at x = 30).
    Line(cr, 31, 18, 40, 18, kGreen, 2.5);
    cairo_move_to(cr, 43, 18);
    cairo_line_to(cr, 38, 14);
    cairo_line_to(cr, 38, 22);
    cairo_close_path(cr);
    SetColour(cr, kGreen);
    cairo_fill(cr);
    Line(cr, 33, 31, 42, 31, kOrange, 2.5);
    cairo_move_to(cr, 30, 31);
    cairo_line_to(cr, 35, 27);
    cairo_line_to(cr, 35, 35);
    cairo_close_path(cr);
    SetColour(cr, kOrange);
    cairo_fill(cr);
}

void UserMedia(cairo_t* cr) {
    FillRect(cr, 17, 26, 25, 12, Hex(0xF3EEE2));
    cairo_rectangle(cr, 17.5, 26.5, 24, 11);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    FillRect(cr, 24, 28, 6, 8, kPaper);
    FillRect(cr, 33, 28, 6, 8, kPaper);
    // The roll disc is drawn after the strip, so it covers the strip's left end.
    FillCircle(cr, 16, 24, 12, Hex(0xF7F3EA));
    cairo_new_sub_path(cr);
    cairo_arc(cr, 16, 24, 11.3, 0, 2 * M_PI);
    SetColour(cr, kOutline);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    FillCircle(cr, 16, 24, 4, kBodyDark);
    // The user's own media: a person badge.
    FillCircle(cr, 35, 13, 8, kBlue);
    FillCircle(cr, 35, 10.5, 2.6, kPaper);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 35, 18.5, 4.6, M_PI, 2 * M_PI);
    cairo_close_path(cr);
    SetColour(cr, kPaper);
    cairo_fill(cr);
}

std::unique_ptr<Canvas> UtilityButton(Pictogram pictogram, bool pressed) {
    // The button is drawn in five layers: flat surround, a rounded face with a vertical gradient,
    // an optional highlight line, the border, and the pictogram. Pressed buttons get a face that
    // runs darker to lighter, a thicker, darker border and no highlight.
    constexpr int kSize = 48;
    auto c = std::make_unique<Canvas>(kSize, kSize);
    cairo_t* cr = c->cr();
    FillRect(cr, 0, 0, kSize, kSize, Hex(0xF0F0F0));
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kSize);
    if (pressed) {
        cairo_pattern_add_color_stop_rgb(g, 0, 0.76, 0.81, 0.86);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.88, 0.91, 0.94);
    } else {
        cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 1.0, 1.0);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.85, 0.89, 0.92);
    }
    RoundedRect(cr, 1, 1, kSize - 2, kSize - 2, 6);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    if (!pressed) Line(cr, 6, 2.5, kSize - 6, 2.5, kPaper, 1);
    StrokeRoundedRect(cr, 1, 1, kSize - 2, kSize - 2, 6, pressed ? Hex(0x4A5666) : Hex(0x8C99A6), pressed ? 2 : 1);
    // When pressed, the pictogram is shifted by (1, 1). The save/restore also discards any line
    // cap, operator or source the pictogram sets.
    cairo_save(cr);
    if (pressed) cairo_translate(cr, 1, 1);
    pictogram(cr);
    cairo_restore(cr);
    return c;
}

// ---- head position adjustment previews -------------------------------------------------------

constexpr int kPatternW = 264, kPatternH = 270;

// One vernier row in (x0, y0)-(x1, y1): upper and lower line sets, the lower ones stepping
// against the upper ones so that one column lines up.
void VernierRow(cairo_t* cr, double x0, double y0, double x1, double y1, Colour upper, Colour lower, bool printed,
                int columns, double lineWidth = 2) {
    // Columns are spread between 4 px in from each end: pitch = (x1 - x0 - 8) / (columns - 1), so
    // columns must be at least 2. Row A3 (x0 = 37, x1 = 236, 15 columns) gives a pitch of 191 / 14
    // ≈ 13.64.
    const double mid = (y0 + y1) / 2;
    const double pitch = (x1 - x0 - 8) / (columns - 1);
    for (int i = 0; i < columns; ++i) {
        const double x = x0 + 4 + i * pitch;
        // columns / 2 is an integer division, so for 15 columns column 7 has shift 0 and the ends
        // move by ±4.9. For 25 columns column 12 is exact and the ends move by ±8.4.
        const double shift = (i - columns / 2) * 0.7;
        if (printed) {
            FillRect(cr, x - lineWidth / 2, y0 + 2, lineWidth, mid - y0 - 2, upper);
            FillRect(cr, x - lineWidth / 2 + shift, mid, lineWidth, y1 - mid - 2, lower);
        } else {
            FillRect(cr, x - 0.5, y0 + 2, 1, mid - y0 - 2, Hex(0xC8CFD6));
            FillRect(cr, x - 0.5 + shift, mid, 1, y1 - mid - 2, Hex(0xC8CFD6));
        }
    }
    // The centre column's tick.
    const double cx = x0 + 4 + (columns / 2) * pitch;
    // The tick marks the column whose lower line has zero shift.
    FillRect(cr, cx - 2, y1 - 1, 4, 1.5, printed ? kOrange : Hex(0xC8CFD6));
}

void GroupFrame(cairo_t* cr, double x0, double y0, double x1, double y1, bool printed) {
    FillRect(cr, x0, y0, x1 - x0, y1 - y0, printed ? kPaper : Hex(0xF7F9FB));
    cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
    SetColour(cr, printed ? Hex(0x9AA5B1) : Hex(0xD0D6DC));
    // Not yet printed, the border is dashed 3 on, 2 off. The dash is cleared after the stroke so
    // later strokes on cr are solid.
    if (!printed) {
        const double dash[] = {3, 2};
        cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void RowLabel(cairo_t* cr, const char* text, double x, double cy, bool printed) {
    CentredText(cr, text, x, cy, 9, printed ? kOutline : Hex(0xB4BCC4), true);
}

std::unique_ptr<Canvas> AdjustmentPattern(bool printed) {
    auto c = std::make_unique<Canvas>(kPatternW, kPatternH);
    cairo_t* cr = c->cr();
    FillRect(cr, 0, 0, kPatternW, kPatternH, Hex(0xEEF2F5));
    // Group A's frame spans y 6–130 and group B's spans y 139–264. The three rows of each group
    // sit inside.
    GroupFrame(cr, 8, 6, 256, 130, printed);
    GroupFrame(cr, 8, 139, 256, 264, printed);
    struct Row {
        const char* label;
        double x0, y0, x1, y1;
        Colour upper, lower;
    };
    const Row rows[] = {
        {"A3", 37, 15, 236, 41, kBlack, kBlack},   {"A4", 37, 52, 236, 80, kBlack, kCyan},
        {"A4'", 37, 94, 236, 123, kBlack, kMagenta}, {"B3", 36, 150, 231, 176, kCyan, kCyan},
        {"B4", 36, 186, 231, 212, kCyan, kMagenta},  {"B4'", 36, 225, 231, 251, kCyan, kYellow},
    };
    for (const Row& r : rows) {
        // A lower colour whose red component exceeds 0.9 goes through Darker with 0.15; the others
        // go through Darker with 0.
        VernierRow(cr, r.x0, r.y0, r.x1, r.y1, r.upper, Darker(r.lower, r.lower.r > 0.9 ? 0.15 : 0), printed, 15);
        RowLabel(cr, r.label, 22, (r.y0 + r.y1) / 2, printed);
    }
    // The row labels stand at x = 22 on the left, and the group letters at x = 246 on the right,
    // centred on each group.
    RowLabel(cr, "A", 246, 70, printed);
    RowLabel(cr, "B", 246, 201, printed);
    // The "1" between the two frames is drawn only on the not-yet-printed preview.
    if (!printed) CentredText(cr, "1", 132, 135, 7, Hex(0xB4BCC4), false);
    return c;
}

std::unique_ptr<Canvas> DetailPattern(bool printed) {
    auto c = std::make_unique<Canvas>(kPatternW, kPatternH);
    cairo_t* cr = c->cr();
    FillRect(cr, 0, 0, kPatternW, kPatternH, Hex(0xEEF2F5));
    // The three row tops of each group. Each frame spans from the first row minus 8 to the last
    // plus 21; group 1 gives y 21–79, with its label centred at (29 + 58 + 13) / 2 = 50.
    const double groups[3][3] = {{29, 43, 58}, {117, 131, 146}, {209, 223, 238}};
    const char* names[3] = {"1", "2", "3"};
    const Colour inks[3] = {kBlack, kCyan, kMagenta};
    for (int g = 0; g < 3; ++g) {
        GroupFrame(cr, 8, groups[g][0] - 8, 256, groups[g][2] + 21, printed);
        RowLabel(cr, names[g], 18, (groups[g][0] + groups[g][2] + 13) / 2, printed);
        for (int r = 0; r < 3; ++r) {
            // Printed, the middle row of each group gets a light band under its lines.
            if (printed && r == 1) FillRect(cr, 30, groups[g][r], 215, 14, Hex(0xF1F5F9));
            // 25 columns 1 px wide between x 30 and 245 (pitch 207 / 24 ≈ 8.63). The upper lines
            // are kBlack, and the lower lines use the row's ink.
            VernierRow(cr, 30, groups[g][r] - 1, 245, groups[g][r] + 15, kBlack, inks[r], printed, 25, 1);
        }
    }
    return c;
}

// ---- the colour sample -----------------------------------------------------------------------

constexpr int kSampleW = 160, kSampleH = 120;

// The photograph cut to 4:3 around its upper part (the face) and scaled to the sample's size.
std::unique_ptr<Canvas> SamplePhoto(const std::string& photo) {
    std::unique_ptr<Canvas> source = ReadJpeg(photo);
    const double sw = source->width(), sh = source->height();
    // The crop is 4:3 at full width unless that is taller than the photo; then it uses full height
    // and the width follows. For 600 x 800: cropH = 450, cropX = 0, cropY = min(350, 48) = 48. For
    // 800 x 400: cropH = 400, cropW ≈ 533.3, cropX ≈ 133.3, cropY = min(0, 24) = 0.
    double cropW = sw, cropH = sw * 3 / 4;
    if (cropH > sh) {
        cropH = sh;
        cropW = sh * 4 / 3;
    }
    const double cropX = (sw - cropW) / 2;
    const double cropY = std::min(sh - cropH, sh * 0.06);
    auto c = std::make_unique<Canvas>(kSampleW, kSampleH);
    cairo_t* cr = c->cr();
    // Both scale factors are equal because the crop and 160 x 120 are both 4:3. The negative
    // source offset puts the crop's corner at the origin. The best filter is set on the source
    // pattern for the downscaling.
    cairo_scale(cr, kSampleW / cropW, kSampleH / cropH);
    cairo_set_source_surface(cr, source->surface(), -cropX, -cropY);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    return c;
}

BitmapDesign Bmp(int id, std::string name, std::string description, std::function<std::unique_ptr<Canvas>()> draw) {
    // The second field is left empty, storage is Palette8, and the drawing is handed over as a
    // function rather than run here.
    return {id, "", std::move(name), std::move(description), Storage::Palette8, std::move(draw)};
}

} // namespace

std::vector<InsetLook> OutputInsets() {
    std::vector<InsetLook> out;
    // Ids by shape, orientation and rotation: portrait id + R, landscape id - R (or + R where the
    // landscape pair counts upwards).
    struct Family {
        bool web, borderless;
        int tall, wide, square;  // portrait, not rotated
        int tallL, wideL, squareL; // landscape, not rotated
        bool wideLandscapeUp;      // the wide landscape pair counts upwards (id + R)
    };
    // Each family gives 3 shapes × 2 orientations × 2 rotations = 12 insets, 36 in all.
    const Family families[] = {
        {true, false, 230, 226, 234, 233, 229, 237, false},
        {false, false, 218, 214, 222, 221, 216, 225, true},
        {false, true, 371, 367, 375, 374, 370, 378, false},
    };
    for (const Family& f : families) {
        const int portrait[3] = {f.tall, f.wide, f.square};
        const int landscape[3] = {f.tallL, f.wideL, f.squareL};
        for (int shape = 0; shape < 3; ++shape)
            for (int r = 0; r < 2; ++r) {
                // Portrait ids count upwards with rotation. Web tall gives 230 and 231, and its
                // landscape pair gives 233 and 232. In the tray family the wide landscape pair
                // counts up instead: 216 and 217.
                out.push_back({portrait[shape] + r, f.web, f.borderless, shape, false, r == 1});
                const bool up = shape == 1 && f.wideLandscapeUp;
                out.push_back({landscape[shape] + (up ? r : -r), f.web, f.borderless, shape, true, r == 1});
            }
    }
    return out;
}

std::vector<BitmapDesign> LibraryBitmaps(const std::string& photo) {
    // Entries are appended in this order: backgrounds, bare scenes, insets, arrangements, buttons,
    // adjustment patterns and the two samples.
    std::vector<BitmapDesign> out;
    out.push_back(Bmp(211, "bg-blue", "190 x 146, blue gradient (paper and arrangement picture background)",
                      [] { return GradientBackground(Hex(0xEAF3FC), Hex(0x8DB8E6)); }));
    out.push_back(Bmp(241, "bg-grey", "190 x 146, grey gradient (paper picture background, colour and layout pages)",
                      [] { return GradientBackground(Hex(0xF7F7F7), Hex(0xBFC4C9)); }));
    out.push_back(Bmp(213, "printer-web", "190 x 146, printer with the continuous web hanging from its front",
                      [] { return WebScene(nullptr); }));
    out.push_back(Bmp(212, "printer-tray", "190 x 146, printer with its output tray",
                      [] { return TrayScene(nullptr); }));
    for (const InsetLook& s : OutputInsets()) {
        std::string what = s.web ? "62 x 79, label on the web" : s.borderless ? "98 x 75, borderless sheet in the tray"
                                                                              : "98 x 75, sheet with a white border in the tray";
        // For example, the rotated web tall portrait look (id 231) is described as "62 x 79, label
        // on the web, tall, portrait, turned by 180 degrees".
        what += std::string(", ") + ShapeName(s.shape) + ", " + (s.landscape ? "landscape" : "portrait") +
                (s.rotated ? ", turned by 180 degrees" : "");
        // The look is captured by value, so each entry's function keeps its own copy after the
        // loop ends.
        out.push_back(Bmp(s.id, "inset-" + std::to_string(s.id), what, [s] { return Inset(s); }));
    }
    struct Arr {
        int id, w, h, across, down;
        const char* what;
    };
    const Arr arrangements[] = {
        {432, 96, 120, 1, 1, "one page, portrait"},       {433, 120, 96, 1, 1, "one page, landscape"},
        {434, 120, 96, 2, 1, "two pages side by side"},   {439, 96, 120, 1, 2, "two pages one above the other"},
        {435, 96, 120, 2, 2, "four pages, portrait"},     {440, 120, 96, 2, 2, "four pages, landscape"},
        {436, 120, 96, 3, 2, "six pages, three across"},  {441, 96, 120, 2, 3, "six pages, three down"},
        {437, 96, 120, 3, 3, "nine pages, portrait"},     {442, 120, 96, 3, 3, "nine pages, landscape"},
        {438, 96, 120, 4, 4, "sixteen pages, portrait"},  {443, 120, 96, 4, 4, "sixteen pages, landscape"},
    };
    for (const Arr& a : arrangements)
        out.push_back(Bmp(a.id, "arrange-" + std::to_string(a.id),
                          std::to_string(a.w) + " x " + std::to_string(a.h) + ", " + a.what,
                          [a] { return Arrangement(a.w, a.h, a.across, a.down); }));
    struct Button {
        int normal, pressed;
        const char* what;
        Pictogram pictogram;
    };
    const Button buttons[] = {
        {178, 179, "head cleaning (print head and sparkles)", HeadCleaning},
        {471, 472, "dot check (nozzle check steps in four inks)", DotCheck},
        {180, 181, "flushing (print head and falling drops)", Flushing},
        {194, 191, "head position adjustment (offset bars and arrows)", HeadAdjustment},
        {193, 192, "printer settings (printer and settings sheet)", PrinterSettings},
        {184, 177, "sleep now (moon)", SleepNow},
        {183, 182, "sleep timer (clock and moon)", SleepTimer},
        {202, 201, "CR ink exchange (cartridge and turning arrows)", CrInkExchange},
        {188, 187, "status monitor (screen with the printer)", StatusMonitor},
        {186, 185, "special settings (gears)", SpecialSettings},
        {481, 480, "receipt colour and number print (receipt with colours and a number)", ReceiptNumber},
        {479, 478, "powerful cleaning (print head, sparkles and a flash)", PowerfulCleaning},
        {477, 476, "ink tank replacement (tank and exchange arrows)", InkTank},
        {499, 498, "user media (label roll and a person)", UserMedia},
    };
    for (const Button& b : buttons) {
        // Each button yields two entries sharing one pictogram and differing only in the pressed
        // flag. The pressed id is not always normal + 1 (for example 194 and 191).
        out.push_back(Bmp(b.normal, "button-" + std::to_string(b.normal), std::string("48 x 48, ") + b.what,
                          [b] { return UtilityButton(b.pictogram, false); }));
        out.push_back(Bmp(b.pressed, "button-" + std::to_string(b.pressed),
                          std::string("48 x 48, ") + b.what + ", pressed",
                          [b] { return UtilityButton(b.pictogram, true); }));
    }
    out.push_back(Bmp(500, "adjust-printed", "264 x 270, head adjustment pattern as printed (rows A3..B4')",
                      [] { return AdjustmentPattern(true); }));
    out.push_back(Bmp(501, "adjust-fresh", "264 x 270, head adjustment pattern not yet printed (grey outline)",
                      [] { return AdjustmentPattern(false); }));
    out.push_back(Bmp(483, "detail-printed", "264 x 270, detail adjustment pattern as printed (three groups)",
                      [] { return DetailPattern(true); }));
    out.push_back(Bmp(485, "detail-fresh", "264 x 270, detail adjustment pattern not yet printed",
                      [] { return DetailPattern(false); }));
    // Both samples draw the same SamplePhoto and differ in storage and second field. The photo
    // path is captured by value, so it outlives this function's argument.
    out.push_back({395, "", "sample-black", "160 x 120, the sample photograph in grey (black-only printing), 256 greys",
                   Storage::Grey8, [photo] { return SamplePhoto(photo); }});
    out.push_back({397, "BIN", "sample", "160 x 120 photograph, 24-bit device-independent bitmap (colour sample)",
                   Storage::Dib24Data, [photo] { return SamplePhoto(photo); }});
    return out;
}

} // namespace resgen
