// The built-in test pages: drawn with the engine's primitives, so that every drawing path of a
// driver (block transfers with solid and hatched brushes, stretched images, text, paths and
// lines) is exercised on every band.
#include "page_source_internal.h"

#include <cmath>
#include <numbers>

namespace tlx::print {
namespace {

using engine::Rgb;

// The page size in points: 288 x 216 is 4 x 3 inches, and PageSize reports it for both pages.
constexpr double kWidthPt = 288, kHeightPt = 216;

class TestPageSource final : public PageSource {
public:
    // The ramp is built once per source and reused unchanged by every band of every page.
    TestPageSource() {
        // A 16 x 16 colour ramp for the stretched image: red grows to the right, green down.
        ramp_ = engine::Bitmap(16, 16, BMF_32BPP);
        for (LONG y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(ramp_.Row(y));
            // Each pixel packs red in bits 16-23 and green in bits 8-15, scaled by 17 so that
            // 0..15 spans 0..255 (15 * 17 = 255); blue stays at 128.
            for (LONG x = 0; x < 16; ++x) row[x] = std::uint32_t(x * 17) << 16 | std::uint32_t(y * 17) << 8 | 128;
        }
    }
    // Index 0 is the chart and index 1 the grey ramp, as DrawBand chooses.
    int PageCount() const override { return 2; }
    bool PageSize(int index, double* widthPt, double* heightPt) const override {
        if (index < 0 || index >= PageCount()) return false;
        *widthPt = kWidthPt;
        *heightPt = kHeightPt;
        return true;
    }
    // Keeps the page and placement for DrawBand. The font is 14 points in device pixels (about 117
    // pixels at a scaleY of 8.33) and is made again for each page, because the placement can
    // differ from page to page.
    bool BeginPage(int index, const PageGeometry&, const Placement& placement) override {
        page_ = index;
        p_ = placement;
        font_ = std::make_unique<engine::Font>("DejaVu Sans", 14 * p_.scaleY);
        return true;
    }
    // Every band redraws the whole page; the canvas clip keeps only what falls inside the band.
    bool DrawBand(BandCanvas& c) override { return page_ == 0 ? Chart(c) : Ramp(c); }
    // Drops the font that BeginPage made.
    void EndPage() override { font_.reset(); }

private:
    // X and Y map points to page pixels through the placement; XL and YL round these to the
    // nearest pixel for calls that take whole pixels.
    double X(double pt) const { return pt * p_.scaleX + p_.offsetX; }
    double Y(double pt) const { return pt * p_.scaleY + p_.offsetY; }
    LONG XL(double pt) const { return static_cast<LONG>(std::lround(X(pt))); }
    LONG YL(double pt) const { return static_cast<LONG>(std::lround(Y(pt))); }

    // Each draw is chained with ok &&, so after the first failure the remaining calls are skipped
    // and false is returned.
    bool Chart(BandCanvas& c) {
        bool ok = true;
        for (const TestPatch& patch : TestPagePatches()) {
            // A patch whose hatch is HS_DDI_MAX is drawn solid; the others hatch their colour on
            // white.
            auto brush = patch.hatch == HS_DDI_MAX ? c.SolidBrush(patch.colour)
                                                   : c.HatchBrush(patch.hatch, patch.colour, Rgb(255, 255, 255));
            ok = ok && c.FillRect(ToPage(p_, patch.x, patch.y, patch.w, patch.h), *brush);
        }
        ok = ok && c.StretchBitmap(ramp_, RECTL{0, 0, 16, 16}, ToPage(p_, 18, 90, 72, 72), HALFTONE);

        auto black = c.SolidBrush(Rgb(0, 0, 0));
        engine::Text title(*font_, u"TLX-7200K test page", XL(100), YL(110));
        ok = ok && c.TextOut(title, *black);

        engine::Path ellipse;
        ellipse.Ellipse(X(150), Y(160), 40 * p_.scaleX, 25 * p_.scaleY);
        auto yellow = c.SolidBrush(Rgb(255, 255, 0));
        ok = ok && c.StrokeAndFillPath(ellipse, *black, static_cast<float>(2 * p_.scaleX), *yellow);

        engine::Path star;
        for (int i = 0; i < 5; ++i) {
            // A step of 4pi/5 (144 degrees) visits every second corner of a pentagon, starting at
            // the top (-pi/2 with y growing downward), so the five lines form a pentagram; the
            // winding fill mode fills its centre as well.
            const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
            const double x = X(240 + 30 * std::cos(a)), y = Y(150 + 30 * std::sin(a));
            if (i == 0) star.MoveTo(x, y);
            else star.LineTo(x, y);
        }
        star.Close();
        auto magenta = c.SolidBrush(Rgb(255, 0, 255));
        ok = ok && c.FillPath(star, *magenta, FP_WINDINGMODE);

        ok = ok && c.LineTo(XL(18), YL(200), XL(270), YL(200), *black);
        ok = ok && c.LineTo(XL(18), YL(205), XL(270), YL(190), *black);
        return ok;
    }

    bool Ramp(BandCanvas& c) {
        auto hatch = c.HatchBrush(HS_DIAGCROSS, Rgb(0, 0, 160), Rgb(255, 255, 255));
        bool ok = c.FillRect(ToPage(p_, 0, 0, kWidthPt, kHeightPt), *hatch);
        for (int i = 0; i < 8; ++i) {
            // Eight greys from black to white: i * 255 / 7 in integers gives 0, 36, 72, 109 and so
            // on up to 255.
            const unsigned level = static_cast<unsigned>(i * 255 / 7);
            auto grey = c.SolidBrush(Rgb(level, level, level));
            // Bars are 27 points wide at a 31-point pitch, so the last one ends at 18 + 7 * 31 +
            // 27 = 262 of the 288 points.
            ok = ok && c.FillRect(ToPage(p_, 18 + i * 31, 72, 27, 72), *grey);
        }
        engine::Path frame;
        // A frame inset 9 points from every edge of the page.
        frame.Rectangle(X(9), Y(9), (kWidthPt - 18) * p_.scaleX, (kHeightPt - 18) * p_.scaleY);
        auto red = c.SolidBrush(Rgb(200, 0, 0));
        ok = ok && c.StrokePath(frame, *red, static_cast<float>(3 * p_.scaleX));
        return ok;
    }

    engine::Bitmap ramp_;
    int page_ = 0;
    Placement p_;
    std::unique_ptr<engine::Font> font_;
};

} // namespace

const std::vector<TestPatch>& TestPagePatches() {
    // Built once on the first call and shared by every later call and by Chart: eight solid
    // patches in a row at y = 18, then four hatched ones at y = 54.
    static const std::vector<TestPatch> patches = [] {
        std::vector<TestPatch> v;
        const ULONG solid[] = {Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(0, 0, 255), Rgb(0, 255, 255),
                               Rgb(255, 0, 255), Rgb(255, 255, 0), Rgb(0, 0, 0),   Rgb(128, 128, 128)};
        // HS_DDI_MAX marks a solid patch, as Chart tests; these patches are 27 points wide at a
        // 31-point pitch.
        for (int i = 0; i < 8; ++i) v.push_back(TestPatch{18.0 + i * 31, 18, 27, 27, solid[i], HS_DDI_MAX});
        const ULONG hatches[] = {HS_HORIZONTAL, HS_VERTICAL, HS_CROSS, HS_DIAGCROSS};
        const ULONG colours[] = {Rgb(0, 0, 255), Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(0, 128, 0)};
        // Hatched patches are 40 points wide at a 46-point pitch, so the fourth ends at 18 + 3 *
        // 46 + 40 = 196 points.
        for (int i = 0; i < 4; ++i) v.push_back(TestPatch{18.0 + i * 46, 54, 40, 27, colours[i], hatches[i]});
        return v;
    }();
    return patches;
}

// Each call returns a new source with its own ramp and state.
std::unique_ptr<PageSource> TestPages() { return std::make_unique<TestPageSource>(); }

} // namespace tlx::print
