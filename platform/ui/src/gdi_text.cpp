// Text: logical fonts realised as cairo fonts of the system's font configuration, text metrics,
// TextOutW with its alignment and escapement, and DrawTextW's line layout.
#include "gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tlx::gdi::detail {
namespace {

// Used to turn escapement, which is in tenths of a degree, into radians.
constexpr double kPi = 3.14159265358979323846;

// The family that renders a face name. The interface faces of the platform's dialogs map to the
// system's default interface font.
std::string FamilyOf(const LOGFONTW& lf) {
    // Reads the face up to its first NUL, or the whole array if none is found.
    std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    static const char16_t* const kInterface[] = {u"",          u"System",       u"MS Shell Dlg",
                                                 u"MS Shell Dlg 2", u"MS Sans Serif", u"Tahoma",
                                                 u"Segoe UI",  u"Microsoft Sans Serif"};
    for (const char16_t* alias : kInterface)
        if (face == alias) {
            // Only an empty face name can become monospaced, when either the pitch bits say fixed
            // or the family nibble says modern. A named alias such as Tahoma always maps to the
            // proportional family.
            bool fixed = (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN;
            return face.empty() && fixed ? "DejaVu Sans Mono" : "DejaVu Sans";
        }
    // Any other name is passed on to cairo's toy font face unchanged, which asks the system's font
    // configuration to resolve it.
    return tlx::platform::ToUtf8(face);
}

// A logical font made real for one context.
class RealFont {
public:
    // The context is accepted but not used, so the result depends only on the logical font and the
    // screen resolution.
    RealFont(const Font& font, const Dc& dc) {
        lf_ = font.Current();
        (void)dc;
        face_ = cairo_toy_font_face_create(FamilyOf(lf_).c_str(),
                                           lf_.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                           lf_.lfWeight >= FW_SEMIBOLD ? CAIRO_FONT_WEIGHT_BOLD
                                                                       : CAIRO_FONT_WEIGHT_NORMAL);
        options_ = cairo_font_options_create();
        cairo_font_options_set_antialias(options_, lf_.lfQuality == NONANTIALIASED_QUALITY
                                                       ? CAIRO_ANTIALIAS_NONE
                                                       : CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        // A positive height is the cell (ascent + descent); a negative one the character size;
        // 0 a cell of 16 pixels.
        LONG height = lf_.lfHeight == 0 ? 16 : lf_.lfHeight;
        // A negative height is the character size and becomes the cairo font size directly. For
        // example, -12 gives size 12.
        if (height < 0) {
            size_ = -height;
        } else {
            // For a cell height, the font is measured once at size 1000 to find how tall its cell
            // is per unit of size.
            cairo_t* cr = Measure(1000.0);
            cairo_font_extents_t fe;
            cairo_font_extents(cr, &fe);
            cairo_destroy(cr);
            double cell = (fe.ascent + fe.descent) / 1000.0;
            // For example, if ascent plus descent at 1000 is 1200, the cell is 1.2, and a height
            // of 24 gives size 20. A font that reports no extents falls back to using the height
            // as the size.
            size_ = cell > 0 ? height / cell : height;
        }
        cairo_t* cr = Measure(size_);
        cairo_font_extents_t fe;
        cairo_font_extents(cr, &fe);
        cairo_destroy(cr);
        // Rounds up to whole pixels, with a tiny tolerance so a value such as 11.0000001 from
        // floating-point error stays 11.
        ascent_ = static_cast<int>(std::ceil(fe.ascent - 1e-6));
        descent_ = static_cast<int>(std::ceil(fe.descent - 1e-6));
        // Leading is the font's line height beyond ascent and descent. It is never negative.
        leading_ = std::max(0, static_cast<int>(std::lround(fe.height - fe.ascent - fe.descent)));
        maxAdvance_ = static_cast<int>(std::lround(fe.max_x_advance));
    }
    ~RealFont() {
        cairo_font_options_destroy(options_);
        cairo_font_face_destroy(face_);
    }
    RealFont(const RealFont&) = delete;
    RealFont& operator=(const RealFont&) = delete;

    // Sets the font on a context whose user space is the text's own (unrotated) space.
    void Apply(cairo_t* cr) const {
        cairo_set_font_face(cr, face_);
        cairo_set_font_size(cr, size_);
        cairo_set_font_options(cr, options_);
    }
    // Uses the advance, not the ink extents, so trailing spaces count toward the width and the
    // result matches where the next run would start.
    int Width(const std::string& utf8) const {
        if (utf8.empty()) return 0;
        cairo_t* cr = Measure(size_);
        cairo_text_extents_t te;
        cairo_text_extents(cr, utf8.c_str(), &te);
        cairo_destroy(cr);
        return static_cast<int>(std::lround(te.x_advance));
    }
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int height() const { return ascent_ + descent_; }
    int leading() const { return leading_; }
    int maxAdvance() const { return maxAdvance_; }
    double size() const { return size_; }
    const LOGFONTW& logFont() const { return lf_; }
    // Escapement is counter-clockwise in tenths of a degree, while cairo's y axis points down,
    // hence the sign. For example, 900 gives -π/2, and text runs upward.
    double angle() const { return -lf_.lfEscapement * kPi / 1800.0; }

private:
    // Every measurement uses a fresh context on one shared 1×1 surface, which is never freed. The
    // caller must destroy the returned context.
    cairo_t* Measure(double size) const {
        // Created once, on the first call, and shared by all fonts.
        static cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        cairo_set_font_face(cr, face_);
        cairo_set_font_size(cr, size);
        cairo_set_font_options(cr, options_);
        return cr;
    }

    LOGFONTW lf_{};
    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    double size_ = 11;
    int ascent_ = 0;
    int descent_ = 0;
    int leading_ = 0;
    int maxAdvance_ = 0;
};

// Takes only the red, green and blue bytes of the colour.
void SetSource(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Draws one run of text whose reference point is (x, y) by the alignment; returns its width.
int DrawRun(Canvas& canvas, const Dc& dc, const RealFont& font, int x, int y, UINT align,
            const std::string& utf8, const RECT* clip) {
    const int width = font.Width(utf8);
    int x0 = 0;
    // TA_CENTER contains the TA_RIGHT bit, so it is tested as a whole first. Likewise, TA_BASELINE
    // contains TA_BOTTOM. For example, with a width of 50, centring puts the run at x0 = -25.
    if ((align & TA_CENTER) == TA_CENTER)
        x0 = -(width / 2);
    else if (align & TA_RIGHT)
        x0 = -width;
    // By default the reference point is the top of the cell, so the baseline is drawn one ascent
    // below it.
    int baseline = font.ascent();
    if ((align & TA_BASELINE) == TA_BASELINE)
        baseline = 0;
    else if (align & TA_BOTTOM)
        baseline = -font.descent();
    // The width is worked out before this check. A context that cannot draw still returns the
    // width, so current-position updates stay correct.
    if (!canvas.ok()) return width;

    cairo_t* cr = canvas.NewContext();
    // The clip is set before the translation and rotation, so it is in the context's own pixels,
    // not in the text's rotated space.
    if (clip != nullptr) {
        cairo_rectangle(cr, clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top);
        cairo_clip(cr);
    }
    cairo_translate(cr, x, y);
    cairo_rotate(cr, font.angle());
    // The opaque background covers the whole cell, from the top of the ascent to the bottom of the
    // descent, for the run's width.
    if (dc.bkMode == OPAQUE && width > 0) {
        cairo_rectangle(cr, x0, baseline - font.ascent(), width, font.height());
        SetSource(cr, dc.bkColour);
        cairo_fill(cr);
    }
    SetSource(cr, dc.textColour);
    if (!utf8.empty()) {
        font.Apply(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_move_to(cr, x0, baseline);
        cairo_show_text(cr, utf8.c_str());
    }
    const LOGFONTW& lf = font.logFont();
    // The line thickness grows with the font: size 12 gives 1 pixel, and size 28 gives 2.
    double thickness = std::max(1.0, std::round(font.size() / 14.0));
    // Antialiasing is turned off here so the underline and strike-out rectangles fill whole
    // pixels.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (lf.lfUnderline) {
        // The underline sits about half a descent below the baseline, at least 1 pixel, centred on
        // its thickness.
        cairo_rectangle(cr, x0, baseline + std::max(1.0, std::round(font.descent() / 2.0)) - thickness / 2,
                        width, thickness);
        cairo_fill(cr);
    }
    if (lf.lfStrikeOut) {
        cairo_rectangle(cr, x0, baseline - std::round(font.ascent() / 3.0), width, thickness);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return width;
}

std::u16string TextOf(LPCWSTR text, int count) {
    if (text == nullptr) return {};
    // A negative count means the text ends at its first NUL. Otherwise exactly count characters
    // are taken, even if some are NUL.
    if (count < 0) {
        std::size_t n = 0;
        while (text[n] != 0) ++n;
        return std::u16string(text, n);
    }
    return std::u16string(text, static_cast<std::size_t>(count));
}

// DrawTextW's prefix characters: "&x" shows x, "&&" shows "&".
std::u16string StripPrefixes(const std::u16string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone '&' at the very end is dropped. For example, "&File" gives "File", and "A&&B"
        // gives "A&B".
        if (s[i] == u'&' && i + 1 < s.size()) {
            ++i;
            out += s[i];
        } else if (s[i] != u'&') {
            out += s[i];
        }
    }
    return out;
}

std::u16string ExpandTabs(const std::u16string& s, bool expand) {
    std::u16string out;
    for (char16_t c : s) {
        // With expansion, a tab fills with spaces up to the next multiple of 8 in the output so
        // far. For example, "ab" plus a tab becomes "ab" followed by 6 spaces. Without expansion,
        // a tab is one space.
        if (c != u'\t') {
            out += c;
        } else if (expand) {
            do out += u' ';
            while (out.size() % 8 != 0);
        } else {
            out += u' ';
        }
    }
    return out;
}

std::vector<std::u16string> SplitLines(const std::u16string& s) {
    std::vector<std::u16string> lines(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'\r' || s[i] == u'\n') {
            // CR, LF and CRLF each end one line. A trailing line end yields an empty last line,
            // and empty input gives one empty line.
            if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += s[i];
        }
    }
    return lines;
}

// Every width is measured on the UTF-8 form, the same text cairo draws.
int WidthOf(const RealFont& font, const std::u16string& s) { return font.Width(tlx::platform::ToUtf8(s)); }

// Breaks a line between words so that each piece fits `width` where it can; a word wider than
// the width stands on a line of its own.
std::vector<std::u16string> WrapLine(const RealFont& font, const std::u16string& line, int width) {
    std::vector<std::u16string> out;
    std::u16string current;
    std::size_t i = 0;
    // For example, if "aa bb" fits but "aa bb cc" does not: "aa " is taken, then "aa bb " fits,
    // and "cc" no longer does. So "aa bb" is pushed with its trailing space trimmed, and "cc"
    // starts the next piece.
    while (i < line.size()) {
        std::size_t wordEnd = i;
        while (wordEnd < line.size() && line[wordEnd] != u' ') ++wordEnd;
        std::size_t spaceEnd = wordEnd;
        while (spaceEnd < line.size() && line[spaceEnd] == u' ') ++spaceEnd;
        std::u16string word = line.substr(i, wordEnd - i);
        std::u16string candidate = current + word;
        // The first word of a piece is always taken, however wide. This is why an over-long word
        // stands alone.
        if (!current.empty() && WidthOf(font, candidate) > width) {
            while (!current.empty() && current.back() == u' ') current.pop_back();
            out.push_back(current);
            current = word;
        } else {
            current = candidate;
        }
        // Spaces after a word stay with the current piece, so they count when the next word is
        // tried.
        current += line.substr(wordEnd, spaceEnd - wordEnd);
        i = spaceEnd;
    }
    while (!current.empty() && current.back() == u' ') current.pop_back();
    // A line always yields at least one piece, even when it is empty.
    out.push_back(current);
    return out;
}

std::u16string WithEllipsis(const RealFont& font, std::u16string s, int width) {
    // Characters are removed from the end until the text plus "..." fits. If nothing fits, the
    // result is "..." alone, even if that is still wider.
    if (WidthOf(font, s) <= width) return s;
    while (!s.empty() && WidthOf(font, s + u"...") > width) s.pop_back();
    return s + u"...";
}

template <class F>
auto WithFont(HDC dc, F&& body) -> decltype(body(std::declval<Dc&>(), std::declval<const RealFont&>())) {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    // A context with no font selected uses the system stock font.
    Font* f = d->font != nullptr ? d->font : StockFont(SYSTEM_FONT);
    // The font is realised again on every call. Each drawing or measuring call therefore reflects
    // the font's and the screen's current values.
    RealFont font(*f, *d);
    return body(*d, font);
}

} // namespace
} // namespace tlx::gdi::detail

using namespace tlx::gdi::detail;

extern "C" {

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) noexcept {
    try {
        // A negative count is refused here, so TextOutW never uses TextOf's NUL-terminated path.
        if (count < 0 || (text == nullptr && count > 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return WithFont(dc, [&](Dc& d, const RealFont& font) -> BOOL {
            std::string utf8 = tlx::platform::ToUtf8(TextOf(text, count));
            // With TA_UPDATECP, the given point is ignored: the run starts at the context's
            // current position.
            const bool updateCp = (d.textAlign & TA_UPDATECP) != 0;
            if (updateCp) {
                x = d.position.x;
                y = d.position.y;
            }
            Canvas canvas(d);
            int width = DrawRun(canvas, d, font, x, y, d.textAlign, utf8, nullptr);
            // The position moves by the run's width along the escapement angle: forward for left
            // alignment, backward for right alignment, and not at all when centred. For example, a
            // width of 40 at angle 0 adds 40 to x.
            if (updateCp && (d.textAlign & TA_CENTER) != TA_CENTER) {
                int step = (d.textAlign & TA_RIGHT) ? -width : width;
                double a = font.angle();
                d.position.x += static_cast<LONG>(std::lround(step * std::cos(a)));
                d.position.y += static_cast<LONG>(std::lround(step * std::sin(a)));
            }
            return TRUE;
        });
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) noexcept {
    try {
        if (text == nullptr || rect == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return WithFont(dc, [&](Dc& d, const RealFont& font) -> int {
            std::u16string s = TextOf(text, count);
            // Prefixes are stripped before tabs are expanded, so the tab columns count only the
            // characters that are shown.
            if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
            s = ExpandTabs(s, (format & DT_EXPANDTABS) != 0);
            const int boxWidth = rect->right - rect->left;
            std::vector<std::u16string> lines;
            // A single line keeps all its text with the line breaks removed; word breaking is not
            // applied.
            if (format & DT_SINGLELINE) {
                std::u16string one;
                for (char16_t c : s)
                    if (c != u'\r' && c != u'\n') one += c;
                lines.push_back(one);
            } else {
                for (const std::u16string& line : SplitLines(s)) {
                    if (format & DT_WORDBREAK) {
                        for (std::u16string& piece : WrapLine(font, line, boxWidth)) lines.push_back(std::move(piece));
                    } else {
                        lines.push_back(line);
                    }
                }
            }
            // The ellipsis is applied after wrapping, so each wrapped piece is shortened on its
            // own.
            if (format & DT_END_ELLIPSIS)
                for (std::u16string& line : lines) line = WithEllipsis(font, line, boxWidth);
            const int lineHeight = font.height();
            const int total = lineHeight * static_cast<int>(lines.size());
            std::vector<int> widths;
            int widest = 0;
            for (const std::u16string& line : lines) {
                widths.push_back(WidthOf(font, line));
                widest = std::max(widest, widths.back());
            }
            // Only measures. The rectangle grows or shrinks to the widest line and the total
            // height, and nothing is drawn. Wrapping still uses the width that was passed in.
            if (format & DT_CALCRECT) {
                rect->right = rect->left + widest;
                rect->bottom = rect->top + total;
                return total;
            }
            // Vertical centring and bottom alignment apply only to a single line; otherwise text
            // starts at the top.
            int top = rect->top;
            const bool single = (format & DT_SINGLELINE) != 0;
            if (single && (format & DT_VCENTER))
                top = (rect->top + rect->bottom - lineHeight) / 2;
            else if (single && (format & DT_BOTTOM))
                top = rect->bottom - lineHeight;
            Canvas canvas(d);
            // Unless DT_NOCLIP is set, every line is clipped to the rectangle.
            const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                int w = widths[i];
                int left = rect->left;
                if (format & DT_CENTER)
                    left = (rect->left + rect->right - w) / 2;
                else if (format & DT_RIGHT)
                    left = rect->right - w;
                // Each line is drawn from its top-left corner. With an opaque background mode,
                // each line paints its own background box.
                DrawRun(canvas, d, font, left, top + lineHeight * static_cast<int>(i), TA_LEFT | TA_TOP,
                        tlx::platform::ToUtf8(lines[i]), clip);
            }
            // For a centred or bottom-aligned single line, the result is the distance from the
            // rectangle's top to the line's bottom. For example, with top 0, bottom 100 and a line
            // height of 20, the line starts at 40 and 60 is returned.
            if (single && (format & (DT_VCENTER | DT_BOTTOM))) return top + lineHeight - rect->top;
            return total;
        });
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept {
    try {
        if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return WithFont(dc, [&](Dc&, const RealFont& font) -> BOOL {
            size->cx = font.Width(tlx::platform::ToUtf8(TextOf(text, count)));
            // The height is ascent plus descent; leading is not included.
            size->cy = font.height();
            return TRUE;
        });
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) noexcept {
    try {
        if (tm == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return WithFont(dc, [&](Dc&, const RealFont& font) -> BOOL {
            *tm = TEXTMETRICW{};
            tm->tmHeight = font.height();
            tm->tmAscent = font.ascent();
            tm->tmDescent = font.descent();
            // The part of the cell above the character size, never below 0. For example, a cell of
            // 14 at size 12 gives 2.
            tm->tmInternalLeading = std::max(0L, static_cast<long>(font.height() - std::lround(font.size())));
            tm->tmExternalLeading = font.leading();
            // The average width of the lower-case letters, as the platform measures it.
            tm->tmAveCharWidth = (font.Width("abcdefghijklmnopqrstuvwxyz") + 13) / 26;
            tm->tmMaxCharWidth = font.maxAdvance();
            // A weight of 0 in the logical font is reported as normal.
            tm->tmWeight = font.logFont().lfWeight == 0 ? FW_NORMAL : font.logFont().lfWeight;
            tm->tmDigitizedAspectX = 96;
            tm->tmDigitizedAspectY = 96;
            tm->tmFirstChar = 0x20;
            tm->tmLastChar = 0xFFFC;
            tm->tmDefaultChar = 0x1F;
            tm->tmBreakChar = 0x20;
            tm->tmItalic = font.logFont().lfItalic;
            tm->tmUnderlined = font.logFont().lfUnderline;
            tm->tmStruckOut = font.logFont().lfStrikeOut;
            tm->tmPitchAndFamily = font.logFont().lfPitchAndFamily;
            tm->tmCharSet = font.logFont().lfCharSet;
            return TRUE;
        });
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

} // extern "C"
