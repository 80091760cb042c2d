// samplelabel: draws the package's sample label, a 4 x 6 inch shipping label with text, an EAN-13
// barcode, a colour logo and a photograph, as a one-page PDF.
//
//   samplelabel PHOTO.png OUT.pdf
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// PDF user space is 72 points per inch: 4 × 72 = 288 and 6 × 72 = 432.
constexpr double kWidth = 288, kHeight = 432; // points: 4 x 6 inches

// EAN-13: left-hand codes of the digits (odd parity); even parity and the right-hand codes are
// derived from them.
const char* const kOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                              "0110001", "0101111", "0111011", "0110111", "0001011"};
// The first digit is not drawn as bars. It picks one row here, which decides for each of the six
// left-hand digits whether its L (odd) or G (even) code is used.
const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

// Inverts every module of the odd code, e.g. "0001101" becomes "1110010".
std::string RightCode(int d) {
    std::string s = kOdd[d];
    for (char& c : s) c = c == '0' ? '1' : '0';
    return s;
}
// The right-hand code reversed, e.g. "1110010" becomes "0100111".
std::string EvenCode(int d) {
    std::string r = RightCode(d);
    return std::string(r.rbegin(), r.rend());
}

// The 95 modules of an EAN-13 symbol for 12 digits and their check digit.
std::string Ean13(const std::string& twelve, std::string* digits) {
    // Weights alternate 1, 3, 1, … from the first digit. The check digit is (10 - sum % 10) % 10,
    // so a sum of 89 gives 1 and 90 gives 0 rather than 10. The string must hold at least twelve
    // digit characters; nothing checks this. The result is 3 + 6 × 7 + 5 + 6 × 7 + 3 = 95 modules.
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    *digits = twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
    const int first = (*digits)[0] - '0';
    std::string m = "101";
    for (int i = 1; i <= 6; ++i) {
        int d = (*digits)[i] - '0';
        m += kParity[first][i - 1] == 'L' ? kOdd[d] : EvenCode(d);
    }
    m += "01010";
    for (int i = 7; i <= 12; ++i) m += RightCode((*digits)[i] - '0');
    return m + "101";
}

// The font is selected on every call. The text starts with its baseline at (x, y), in whatever
// source colour is current.
void Text(cairo_t* cr, double x, double y, double size, bool bold, const char* text) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

// Three overlapping circles of radius 16 at alpha 0.85, so their overlaps mix colours. The text
// starts 40 points right of the first centre.
void Logo(cairo_t* cr, double x, double y) {
    const double r = 16;
    const struct {
        double dx, dy, red, green, blue;
    } circles[] = {{0, 0, 0.0, 0.62, 0.89}, {18, 0, 0.90, 0.0, 0.49}, {9, 15, 1.0, 0.85, 0.0}};
    for (const auto& c : circles) {
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.85);
        cairo_arc(cr, x + c.dx, y + c.dy, r, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, x + 40, y + 4, 17, true, "TARNOVELLE");
    cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
    Text(cr, x + 40, y + 18, 9, false, "Labels that last.");
}

// Each '1' module becomes a rectangle, and all of them are filled with a single cairo_fill. Guard
// modules 0–2, 45–49 and 92–94 run 6 points longer. At 2 points per module the symbol is 190
// points wide.
void Barcode(cairo_t* cr, double x, double y, double moduleWidth, double height) {
    std::string digits;
    std::string modules = Ean13("400638133393", &digits);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i] != '1') continue;
        // Guard bars run longer than the digit bars.
        bool guard = i < 3 || (i >= 45 && i < 50) || i >= 92;
        cairo_rectangle(cr, x + i * moduleWidth, y, moduleWidth, height + (guard ? 6 : 0));
    }
    cairo_fill(cr);
    // The first digit sits left of the bars, the left six digits start under module 6 and the
    // right six under module 52.
    Text(cr, x - 8, y + height + 12, 10, false, digits.substr(0, 1).c_str());
    Text(cr, x + 6 * moduleWidth, y + height + 12, 10, false, digits.substr(1, 6).c_str());
    Text(cr, x + 52 * moduleWidth, y + height + 12, 10, false, digits.substr(7, 6).c_str());
}

// Returns false when the PNG cannot be loaded, releasing the error surface. The larger ratio
// scales the image to cover the whole area, and the clip crops the overflow. Example: a 600 × 400
// image into 252 × 120 uses scale 0.42, giving a height of 168 that is centred at offset -24.
bool Photo(cairo_t* cr, const char* path, double x, double y, double w, double h) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    const double scale = std::max(w / iw, h / ih); // cover the area, cropped to it
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x + (w - iw * scale) / 2, y + (h - ih * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(image);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: samplelabel PHOTO.png OUT.pdf\n");
        return 2;
    }
    // The page size is given in points, so the PDF page measures 4 × 6 inches.
    cairo_surface_t* pdf = cairo_pdf_surface_create(argv[2], kWidth, kHeight);
    cairo_t* cr = cairo_create(pdf);

    // Frame and header rule.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_rectangle(cr, 8, 8, kWidth - 16, kHeight - 16);
    cairo_stroke(cr);
    Logo(cr, 30, 34);
    // The header rule sits below the logo, between the two sides of the frame.
    cairo_move_to(cr, 8, 64);
    cairo_line_to(cr, kWidth - 8, 64);
    cairo_stroke(cr);

    // Addresses.
    cairo_set_source_rgb(cr, 0, 0, 0);
    Text(cr, 18, 80, 7, true, "FROM");
    Text(cr, 18, 91, 8, false, "Tarnovelle Labs, 7 Quay Street, Bristol BS1 4DJ");
    Text(cr, 18, 112, 9, true, "SHIP TO");
    Text(cr, 18, 130, 15, true, "Marta Okonkwo");
    Text(cr, 18, 148, 12, false, "42 Harbour Lane");
    Text(cr, 18, 164, 12, false, "Portsmouth PO1 3AX");
    Text(cr, 18, 180, 12, false, "United Kingdom");

    // Service box in a flat colour.
    cairo_set_source_rgb(cr, 0.85, 0.12, 0.15);
    cairo_rectangle(cr, 184, 104, 88, 40);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    Text(cr, 192, 130, 13, true, "EXPRESS");

    // Photograph of the contents.
    if (!Photo(cr, argv[1], 18, 194, kWidth - 36, 120)) {
        std::fprintf(stderr, "samplelabel: cannot read the photograph %s\n", argv[1]);
        return 1;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 0.75);
    // The border is stroked after the photograph so that it stays on top of the image edges.
    cairo_rectangle(cr, 18, 194, kWidth - 36, 120);
    cairo_stroke(cr);

    Barcode(cr, 44, 330, 2.0, 60);
    Text(cr, 18, 420, 7, false, "Printed on a Tarnovelle TLX-7200K");

    cairo_show_page(cr);
    cairo_destroy(cr);
    // Finishing flushes the PDF to the file before the status is read, so write errors show in the
    // exit code.
    cairo_surface_finish(pdf);
    bool ok = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    return ok ? 0 : 1;
}
