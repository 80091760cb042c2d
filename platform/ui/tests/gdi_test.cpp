// The drawing services: what each call really puts into the pixels (read back from the surface
// or the bitmap's bits), object selection and deletion, bitmaps and DIB sections, text placement
// and icons from a module's resources.
#include "platform/gdi_surface.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "platform/wingdi.h"

#include "gdi_test_module.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Checks what the drawing services really put into pixels by drawing and then reading the result
// back, either from a cairo RGB24 surface through Picture or from a DIB section's bits through
// Section. Each test creates its own contexts, bitmaps, brushes and pens, selects them, draws,
// puts back what it displaced and deletes what it made, so that ownership and deletion rules are
// checked along with the pixels. The groups cover object lifetime, figures and lines, text
// placement, bitmaps and blits, and icons and bitmaps loaded from the test module's resources. The
// RECT equality here compares all four edges, so gtest can compare ink boxes directly.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

// RGB puts red in the low byte; the read-back helpers below rebuild the same COLORREF form, so
// these compare directly with what they return.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// SelectObject returns an HGDIOBJ; casting it to HBRUSH lets EXPECT_EQ compare it with a brush
// handle of the same type.
HBRUSH AsBrush(HGDIOBJ o) { return reinterpret_cast<HBRUSH>(o); }

// Fills only the header of an uncompressed bitmap and leaves the colour table zeroed, so 8-bit
// callers add their own table. A positive height means bottom-up rows and a negative one top-down.
BITMAPINFO Header(int width, int height, int bpp) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// A window-like picture: an RGB24 cairo surface with a device context over it.
class Picture {
public:
    // The surface is created before the context because members are initialised in declaration
    // order and surface_ is declared first. The whole picture is then painted with the background,
    // which gives Ink and Count a known starting colour.
    Picture(int width, int height, int dpi = 96, COLORREF background = kWhite)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          dc_(tlx::gdi::CreateDCForSurface(surface_, dpi, dpi)) {
        RECT all{0, 0, width, height};
        HBRUSH b = CreateSolidBrush(background);
        FillRect(dc_, &all, b);
        // The brush is never selected into the context, so it can be deleted straight after the
        // fill.
        DeleteObject(b);
    }
    // The context goes before the surface it draws into.
    ~Picture() {
        DeleteDC(dc_);
        cairo_surface_destroy(surface_);
    }
    // A copy would delete the same context and destroy the same surface a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    HDC dc() const { return dc_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // RGB24 stores each pixel as a native 32-bit word: red in bits 16 to 23, green in 8 to 15,
    // blue in 0 to 7, and the top byte unused. The flush makes pending drawing visible in memory.
    // There is no bounds check, so x and y must lie inside the surface; the word 0x000000FF reads
    // back as RGB(0, 0, 255).
    COLORREF At(int x, int y) const {
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        std::uint32_t p;
        std::memcpy(&p, row + 4 * x, 4);
        return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
    }
    // The bounding box of the pixels that differ from `background` (empty when none).
    RECT Ink(COLORREF background = kWhite) const {
        // The box starts inverted, with left at the width and right at 0, so the first differing
        // pixel sets all four edges. When no pixel differs it stays {width, height, 0, 0}, and a
        // right of 0 is how the tests detect that nothing was drawn.
        RECT r{width(), height(), 0, 0};
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x)
                if (At(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    // Right and bottom are one past the last differing pixel, as in any RECT: ink
                    // only at x 5 to 7 gives left 5 and right 8.
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    // Only exact matches count; a pixel of a near colour is not counted.
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) n += At(x, y) == c;
        return n;
    }

private:
    cairo_surface_t* surface_;
    HDC dc_;
};

// A 32-bit top-down DIB section selected into a memory context, read through its bits.
class Section {
public:
    // A sign of -1 makes the height negative, so rows are top-down and At can index by y times the
    // width. At also assumes 32 bits per pixel with no row padding, so a section built with
    // another depth is read through bits() instead. old_ keeps the bitmap the new context started
    // with.
    Section(int width, int height, int bpp = 32, int sign = -1) : width_(width), height_(height) {
        BITMAPINFO bi = Header(width, sign * height, bpp);
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    // The original bitmap goes back first because a bitmap still selected into a context is not
    // deleted, as a test below shows.
    ~Section() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    const BYTE* bits() const { return static_cast<const BYTE*>(bits_); }
    // A 32-bit row needs no padding, so row y starts at byte y * width * 4, and each pixel's bytes
    // are blue, green, red, unused.
    COLORREF At(int x, int y) const { // top-down 32 bits
        const BYTE* p = bits() + (y * width_ + x) * 4;
        return RGB(p[2], p[1], p[0]);
    }
    // Fills the whole section through the context, so the result also goes through the section's
    // format.
    void Clear(COLORREF c) {
        RECT all{0, 0, width_, height_};
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc_, &all, b);
        DeleteObject(b);
    }
    // Rows as text, one character a pixel: '#' for `ink`, '.' for anything else.
    std::vector<std::string> Rows(COLORREF ink) const {
        std::vector<std::string> rows;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x) row += At(x, y) == ink ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    // The bitmap the context held before the section; the destructor selects it back.
    HGDIOBJ old_ = nullptr;
    // Pixel memory of the section, set by CreateDIBSection and read by At and bits().
    void* bits_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Objects.

TEST(GdiObjects, NewMemoryContextHoldsTheDefaultsAndSelectReturnsThePrevious) {
    // A null reference gives a memory context of the default screen kind.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
    // A new context starts with the stock white brush, black pen and system font selected.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    // The default bitmap is 1 x 1 and monochrome, which is why a bitmap made compatible with a
    // fresh memory context is monochrome further down.
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);

    HBRUSH red = CreateSolidBrush(kRed);
    HBRUSH blue = CreateSolidBrush(kBlue);
    // Each SelectObject returns the object it displaced, so the chain white, red, blue, null
    // checks every step.
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(AsBrush(SelectObject(dc, blue)), red);
    // The null brush is selected last, so neither red nor blue is selected when they are deleted
    // and both really go.
    EXPECT_EQ(AsBrush(SelectObject(dc, GetStockObject(NULL_BRUSH))), blue);
    LOGBRUSH lb{};
    ASSERT_EQ(GetObjectW(red, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, kRed);
    EXPECT_EQ(lb.lbStyle, BS_SOLID);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
    // A deleted handle is no object at all: its type is 0, GetObjectW copies nothing and it cannot
    // be selected.
    EXPECT_EQ(GetObjectType(red), 0u);
    EXPECT_EQ(GetObjectW(red, sizeof lb, &lb), 0);
    EXPECT_EQ(SelectObject(dc, red), nullptr);
    EXPECT_TRUE(DeleteDC(dc));
    // A second DeleteDC on the same handle fails.
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, SelectedObjectsOutliveDeletionUntilTheyLeave) {
    Section s(4, 1);
    s.Clear(kWhite);
    // A brush deleted while selected keeps drawing, and goes when it is replaced.
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(s.dc(), red);
    // DeleteObject succeeds on a selected brush, but the brush lives on until it leaves the
    // context.
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_EQ(GetObjectType(red), OBJ_BRUSH);
    // With the null pen, Rectangle fills from the left and top edges up to right - 2 and bottom -
    // 2. For 0, 0, 3, 2 that is x 0 to 1 on the one row of the section.
    SelectObject(s.dc(), GetStockObject(NULL_PEN));
    Rectangle(s.dc(), 0, 0, 3, 2); // without a pen: pixels 0 and 1
    EXPECT_EQ(s.Rows(kRed), std::vector<std::string>{"##.."});
    // Putting old back displaces the deleted brush, which then goes.
    SelectObject(s.dc(), old);
    EXPECT_EQ(GetObjectType(red), 0u);

    // A bitmap is in one context only and is not deleted while it is in one.
    HDC other = CreateCompatibleDC(nullptr);
    // The section's bitmap is already selected into s, so another context cannot take it, and
    // SelectObject returns null.
    EXPECT_EQ(SelectObject(other, s.bitmap()), nullptr);
    EXPECT_FALSE(DeleteObject(s.bitmap()));
    EXPECT_EQ(GetObjectType(s.bitmap()), OBJ_BITMAP);
    DeleteDC(other);

    // Stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    // The stock brush still answers GetObjectW with its colour after the delete call.
    LOGBRUSH lb{};
    EXPECT_EQ(GetObjectW(GetStockObject(BLACK_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, kBlack);
}

TEST(GdiObjects, DeletingAContextFreesItsBitmapForAnother) {
    HDC a = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(a, 2, 2); // the default monochrome bitmap is selected
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    // The bitmap's depth comes from the bitmap currently selected into a, which is the default
    // monochrome one.
    EXPECT_EQ(bm.bmBitsPixel, 1) << "compatible with a memory context's monochrome bitmap";
    SelectObject(a, bmp);
    // Deleting a takes bmp out of it, so a second context can select it; a non-null return means
    // the selection was accepted.
    DeleteDC(a);
    HDC b = CreateCompatibleDC(nullptr);
    EXPECT_NE(SelectObject(b, bmp), nullptr);
    SelectObject(b, GetCurrentObject(b, OBJ_BITMAP));
    DeleteDC(b);
    // b is gone, so bmp is no longer selected anywhere and can be deleted.
    EXPECT_TRUE(DeleteObject(bmp));
}

TEST(GdiObjects, DeviceCapsOfSurfaceAndMemoryContexts) {
    // Picture takes the dpi for both axes, and the surface size becomes HORZRES and VERTRES.
    Picture p(190, 150, 144);
    EXPECT_EQ(GetDeviceCaps(p.dc(), LOGPIXELSX), 144);
    EXPECT_EQ(GetDeviceCaps(p.dc(), LOGPIXELSY), 144);
    EXPECT_EQ(GetDeviceCaps(p.dc(), HORZRES), 190);
    EXPECT_EQ(GetDeviceCaps(p.dc(), VERTRES), 150);
    // The RGB24 surface keeps 32 bits a pixel.
    EXPECT_EQ(GetDeviceCaps(p.dc(), BITSPIXEL), 32);
    HDC mem = CreateCompatibleDC(p.dc());
    // A memory context made from p takes p's dpi.
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 144);
    // A bitmap compatible with the surface context takes its 32 bits. It is a device bitmap, not a
    // DIB section, so it has no bits pointer.
    HBITMAP bmp = CreateCompatibleBitmap(p.dc(), 3, 3);
    BITMAP bm{};
    GetObjectW(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, nullptr);
    DeleteObject(bmp);
    DeleteDC(mem);

    // Contexts made with a null reference read the screen dpi set here. Later tests expect 96, so
    // it is put back at the end.
    tlx::gdi::SetScreenDpi(120, 120);
    HDC screen = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);
    DeleteDC(screen);
    tlx::gdi::SetScreenDpi(96, 96);
}

TEST(GdiObjects, SystemColoursAndTheirBrushes) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), kBlack);
    Section s(3, 1);
    RECT r{0, 0, 1, 1};
    FillRect(s.dc(), &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    r = {1, 0, 2, 1};
    // A brush handle may also be a system colour index plus one; FillRect resolves it to that
    // colour, as the pixel at x 1 checks.
    FillRect(s.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)));
    EXPECT_EQ(s.At(0, 0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(s.At(1, 0), GetSysColor(COLOR_BTNFACE));
    // System colour brushes are not deleted: the handle still names a brush afterwards.
    EXPECT_TRUE(DeleteObject(GetSysColorBrush(COLOR_HIGHLIGHT)));
    EXPECT_EQ(GetObjectType(GetSysColorBrush(COLOR_HIGHLIGHT)), OBJ_BRUSH);
}

// ---------------------------------------------------------------------------------------------
// Figures and lines.

TEST(GdiDraw, FiguresCoverTheirPixels) {
    // One drawing and the red pixels it must leave in a 6 x 5 section.
    struct Case {
        const char* what;
        void (*draw)(HDC);
        std::vector<std::string> red;
    };
    // Right and bottom coordinates are exclusive in all of these.
    const Case cases[] = {
        {"FillRect right and bottom edges exclusive",
         [](HDC dc) {
             // Covers x 1 to 3 and y 1 to 2.
             RECT r{1, 1, 4, 3};
             HBRUSH b = CreateSolidBrush(kRed);
             FillRect(dc, &r, b);
             DeleteObject(b);
         },
         {"......", ".###..", ".###..", "......", "......"}},
        {"FrameRect one pixel inside",
         [](HDC dc) {
             // The frame is one pixel wide and lies inside r: x 0 to 4, y 0 to 3.
             RECT r{0, 0, 5, 4};
             HBRUSH b = CreateSolidBrush(kRed);
             FrameRect(dc, &r, b);
             DeleteObject(b);
         },
         {"#####.", "#...#.", "#...#.", "#####.", "......"}},
        {"Rectangle with a red pen and a null brush",
         [](HDC dc) {
             // With a one-pixel pen, the outline lies on x 1 to 4 and y 0 to 2, one short of right
             // and bottom.
             HPEN p = CreatePen(PS_SOLID, 1, kRed);
             HGDIOBJ op = SelectObject(dc, p);
             HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
             Rectangle(dc, 1, 0, 5, 3);
             SelectObject(dc, op);
             SelectObject(dc, ob);
             DeleteObject(p);
         },
         {".####.", ".#..#.", ".####.", "......", "......"}},
        {"Rectangle without a pen is one pixel smaller",
         [](HDC dc) {
             HBRUSH b = CreateSolidBrush(kRed);
             HGDIOBJ ob = SelectObject(dc, b);
             HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
             // Without a pen, 0, 0, 4, 3 fills x 0 to 2 and y 0 to 1.
             Rectangle(dc, 0, 0, 4, 3);
             SelectObject(dc, ob);
             SelectObject(dc, op);
             DeleteObject(b);
         },
         {"###...", "###...", "......", "......", "......"}},
        {"LineTo leaves out its end point",
         [](HDC dc) {
             HPEN p = CreatePen(PS_SOLID, 1, kRed);
             HGDIOBJ op = SelectObject(dc, p);
             // Each LineTo leaves out its end point, but the next segment starts there and draws
             // it. Row 1 therefore gets x 0 to 4, column 4 gets y 2 to 3, and (4, 4) stays white.
             MoveToEx(dc, 0, 1, nullptr);
             LineTo(dc, 4, 1);
             LineTo(dc, 4, 4);
             SelectObject(dc, op);
             DeleteObject(p);
         },
         {"......", "#####.", "....#.", "....#.", "......"}},
        {"Polyline of a diagonal",
         [](HDC dc) {
             // Width 0 still draws one pixel wide. (3, 3) is drawn as the start of the second
             // segment, and the final (5, 3) is left out.
             HPEN p = CreatePen(PS_SOLID, 0, kRed);
             HGDIOBJ op = SelectObject(dc, p);
             POINT pts[] = {{0, 0}, {3, 3}, {5, 3}};
             Polyline(dc, pts, 3);
             SelectObject(dc, op);
             DeleteObject(p);
         },
         {"#.....", ".#....", "..#...", "...##.", "......"}},
        {"Polygon filled and outlined",
         [](HDC dc) {
             HBRUSH b = CreateSolidBrush(kRed);
             HGDIOBJ ob = SelectObject(dc, b);
             HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
             // With the null pen, the polygon fills x 1 to 4 and y 1 to 3; the vertices' right and
             // bottom edges are not filled.
             POINT pts[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
             Polygon(dc, pts, 4);
             SelectObject(dc, ob);
             SelectObject(dc, op);
             DeleteObject(b);
         },
         {"......", ".####.", ".####.", ".####.", "......"}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh white section, so no case sees another's ink.
        Section s(6, 5);
        s.Clear(kWhite);
        c.draw(s.dc());
        EXPECT_EQ(s.Rows(kRed), c.red) << c.what;
    }
}

TEST(GdiDraw, EllipseFillsInsideItsBoxAndOutlinesItsEdge) {
    Section s(21, 21);
    s.Clear(kWhite);
    HBRUSH b = CreateSolidBrush(kBlue);
    HPEN p = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ ob = SelectObject(s.dc(), b);
    HGDIOBJ op = SelectObject(s.dc(), p);
    Ellipse(s.dc(), 0, 0, 21, 21);
    SelectObject(s.dc(), ob);
    SelectObject(s.dc(), op);
    DeleteObject(b);
    DeleteObject(p);
    // The centre is filled blue, and the corners of the box lie outside the ellipse.
    EXPECT_EQ(s.At(10, 10), kBlue);
    EXPECT_EQ(s.At(0, 0), kWhite);
    EXPECT_EQ(s.At(20, 20), kWhite);
    // The outline touches the middle of each side of the box.
    EXPECT_EQ(s.At(0, 10), kRed);
    EXPECT_EQ(s.At(20, 10), kRed);
    EXPECT_EQ(s.At(10, 0), kRed);
    EXPECT_EQ(s.At(10, 20), kRed);
    // Every row of the figure begins and ends in red: the outline is closed.
    for (int y = 0; y < 21; ++y) {
        // The first and last pixels of the row that are not white.
        int first = -1, last = -1;
        for (int x = 0; x < 21; ++x)
            if (s.At(x, y) != kWhite) {
                if (first < 0) first = x;
                last = x;
            }
        // An empty row stops the test here, before the -1 index is read.
        ASSERT_GE(first, 0) << y;
        EXPECT_EQ(s.At(first, y), kRed) << y;
        EXPECT_EQ(s.At(last, y), kRed) << y;
    }
}

TEST(GdiDraw, DottedPenPatternContinuesAndFocusRectanglesCancel) {
    Section s(12, 3);
    s.Clear(kWhite);
    // The transparent background mode leaves the gaps of the dotted pen white instead of filling
    // them with the background colour.
    HPEN dot = CreatePen(PS_DOT, 1, kRed);
    HGDIOBJ op = SelectObject(s.dc(), dot);
    SetBkMode(s.dc(), TRANSPARENT);
    // Per the expectation, dots run three on and three off. The second segment carries on from x 4
    // without restarting, giving "###...###...".
    POINT pts[] = {{0, 0}, {4, 0}, {12, 0}};
    Polyline(s.dc(), pts, 3);
    EXPECT_EQ(s.Rows(kRed)[0], "###...###...") << "the pattern runs on along a polyline";
    // Separate LineTo calls restart the pattern. x 0 to 3 gives "###.", then from x 4 the pattern
    // starts again: "###...##" up to x 11.
    MoveToEx(s.dc(), 0, 1, nullptr);
    LineTo(s.dc(), 4, 1);
    LineTo(s.dc(), 12, 1);
    EXPECT_EQ(s.Rows(kRed)[1], "###.###...##") << "each line starts the pattern again";
    SelectObject(s.dc(), op);
    DeleteObject(dot);

    // DrawFocusRect inverts a dotted frame, so a second call on the same rectangle restores every
    // pixel.
    s.Clear(kWhite);
    RECT r{1, 0, 9, 3};
    DrawFocusRect(s.dc(), &r);
    int changed = 0;
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 3; ++y) changed += s.At(x, y) != kWhite;
    // More than 6 of the 36 pixels change, so the frame was drawn on every side.
    EXPECT_GT(changed, 6);
    EXPECT_EQ(s.At(0, 0), kWhite);
    EXPECT_EQ(s.At(1, 0), kWhite) << "every other pixel of the frame";
    EXPECT_NE(s.At(2, 0), kWhite);
    DrawFocusRect(s.dc(), &r);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(s.At(x, y), kWhite) << x << "," << y;
}

TEST(GdiDraw, ContextOverAWindowPictureDrawsIntoIt) {
    Picture p(20, 10);
    HBRUSH b = CreateSolidBrush(kBlue);
    RECT r{5, 2, 8, 4};
    // A successful FillRect returns non-zero.
    EXPECT_NE(FillRect(p.dc(), &r, b), 0);
    DeleteObject(b);
    // The ink box is exactly the filled rectangle.
    EXPECT_EQ(p.Ink(), (RECT{5, 2, 8, 4}));
    EXPECT_EQ(p.At(5, 2), kBlue);
    EXPECT_EQ(GetPixel(p.dc(), 7, 3), kBlue);
    // x 20 lies outside a 20-wide picture, so GetPixel gives CLR_INVALID.
    EXPECT_EQ(GetPixel(p.dc(), 20, 3), CLR_INVALID);

    // A context over no surface measures but draws nothing.
    HDC info = tlx::gdi::CreateDCForSurface(nullptr, 96, 96);
    ASSERT_NE(info, nullptr);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(info, u"Label", 5, &size));
    EXPECT_GT(size.cx, 10);
    // Drawing into a context over no surface still reports success.
    EXPECT_TRUE(Rectangle(info, 0, 0, 5, 5));
    DeleteDC(info);
}

// ---------------------------------------------------------------------------------------------
// Text.

TEST(GdiText, FontHeightsAndTheStockInterfaceFont) {
    HDC dc = CreateCompatibleDC(nullptr);
    TEXTMETRICW small{}, large{}, cell{};
    // A negative height asks for a 10-pixel character height. The cell (tmHeight) is larger,
    // between 11 and 13 by the checks below.
    HFONT f10 = CreateFontW(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"");
    HFONT f20 = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"");
    // A positive height asks for the cell itself.
    HFONT c20 = CreateFontW(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"");
    HGDIOBJ old = SelectObject(dc, f10);
    GetTextMetricsW(dc, &small);
    SelectObject(dc, f20);
    GetTextMetricsW(dc, &large);
    SIZE wide{}, narrow{};
    GetTextExtentPoint32W(dc, u"WWWW", 4, &wide);
    GetTextExtentPoint32W(dc, u"iiii", 4, &narrow);
    SelectObject(dc, c20);
    GetTextMetricsW(dc, &cell);
    SelectObject(dc, old);
    EXPECT_GE(small.tmHeight, 11);
    EXPECT_LE(small.tmHeight, 13);
    // The height roughly doubles, allowing 2 pixels of rounding: a small height of 12 needs a
    // large one of at least 22.
    EXPECT_GE(large.tmHeight, 2 * small.tmHeight - 2);
    EXPECT_EQ(large.tmHeight, large.tmAscent + large.tmDescent);
    EXPECT_NEAR(cell.tmHeight, 20, 1) << "a positive height is the cell";
    // The extents were measured with f20 selected, and a proportional font makes "WWWW" more than
    // twice as wide as "iiii".
    EXPECT_GT(wide.cx, 2 * narrow.cx);
    // The height of the extent is the cell height of the font it was measured in.
    EXPECT_EQ(wide.cy, large.tmHeight);
    DeleteObject(f10);
    DeleteObject(f20);
    DeleteObject(c20);
    DeleteDC(dc);

    LOGFONTW lf{};
    // At 96 dpi the stock interface font is 11 pixels high.
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -11);
    EXPECT_EQ(std::u16string(lf.lfFaceName), u"DejaVu Sans");
    // The stock font's height follows the screen dpi, so the dpi is put back to 96 before the test
    // ends.
    tlx::gdi::SetScreenDpi(192, 192);
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -21);
    tlx::gdi::SetScreenDpi(96, 96);
}

// Where TextOutW puts the ink of "HHHH" (no descenders) for an alignment and escapement.
struct Placement {
    // Label printed when the check fails.
    const char* what;
    // Escapement in tenths of a degree; both escapement and orientation of the font are set to it.
    int escapement;
    // TA_ flags passed to SetTextAlign.
    UINT align;
    // Checks against the reference point (50, 50), the text's extent and ascent.
    bool (*ok)(const RECT& ink, const SIZE& extent, int ascent);
};

TEST(GdiText, TextOutPlacesTheReferencePointAsAligned) {
    const Placement cases[] = {
        {"left top: ink right of and below the point", 0, TA_LEFT | TA_TOP,
         [](const RECT& r, const SIZE& e, int a) {
             // For left and top, the ink must start at x 50 to 52, its top must lie within half
             // the ascent below y 50, and it must end within the measured extent plus one.
             return r.left >= 50 && r.left <= 52 && r.top >= 50 && r.top <= 50 + a / 2 && r.right <= 50 + e.cx + 1;
         }},
        {"centre top: ink centred on x", 0, TA_CENTER | TA_TOP,
         [](const RECT& r, const SIZE&, int) {
             // For centre and top, the middle of the ink must be within a pixel of x 50.
             return std::abs((r.left + r.right) / 2 - 50) <= 1 && r.top >= 50 && r.top <= 56;
         }},
        {"right baseline: ink ends at x and sits on y", 0, TA_RIGHT | TA_BASELINE,
         [](const RECT& r, const SIZE&, int) { return r.right >= 48 && r.right <= 50 && r.bottom == 50; }},
        {"centre bottom: ink above y", 0, TA_CENTER | TA_BOTTOM,
         [](const RECT& r, const SIZE&, int) { return r.bottom <= 48 && std::abs((r.left + r.right) / 2 - 50) <= 1; }},
        {"2700 centre top: runs down, centred on y, left of x", 2700, TA_CENTER | TA_TOP,
         [](const RECT& r, const SIZE& e, int a) {
             // At 2700 the text runs downward: the ink is taller than it is wide, centred on y 50,
             // and lies left of x 50 within half the ascent. Its length is at most the extent plus
             // one.
             return r.bottom - r.top > r.right - r.left && std::abs((r.top + r.bottom) / 2 - 50) <= 1 &&
                    r.right <= 50 && r.right >= 50 - a / 2 && r.bottom - r.top <= e.cx + 1;
         }},
        {"900 left top: runs up from y, right of x", 900, TA_LEFT | TA_TOP,
         [](const RECT& r, const SIZE& e, int a) {
             // At 900 the text runs upward from y 50, no longer than the extent plus one, and
             // starts right of x 50 within half the ascent.
             return r.bottom <= 50 && r.bottom >= 48 && r.top >= 50 - e.cx - 1 && r.left >= 50 && r.left <= 50 + a / 2;
         }},
    };
    for (const Placement& c : cases) {
        // A fresh white picture for each case, so Ink sees only this case's text.
        Picture p(100, 100);
        HFONT f = CreateFontW(-16, 0, c.escapement, c.escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                              0, 0, u"");
        HGDIOBJ old = SelectObject(p.dc(), f);
        SetBkMode(p.dc(), TRANSPARENT);
        SetTextColor(p.dc(), kBlack);
        SetTextAlign(p.dc(), c.align);
        SIZE extent{};
        // The extent is measured with the rotated font selected and is compared with the long side
        // of the ink.
        GetTextExtentPoint32W(p.dc(), u"HHHH", 4, &extent);
        TEXTMETRICW tm{};
        GetTextMetricsW(p.dc(), &tm);
        // "HHHH" has no descenders, so for baseline alignment the bottom of the ink is the
        // baseline itself.
        EXPECT_TRUE(TextOutW(p.dc(), 50, 50, u"HHHH", 4));
        SelectObject(p.dc(), old);
        DeleteObject(f);
        RECT ink = p.Ink();
        EXPECT_TRUE(c.ok(ink, extent, tm.tmAscent))
            << c.what << ": ink " << ink.left << "," << ink.top << "-" << ink.right << "," << ink.bottom
            << " extent " << extent.cx << " ascent " << tm.tmAscent;
    }
}

TEST(GdiText, OpaqueBackgroundFillsTheCellTransparentDoesNot) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        Picture p(80, 30);
        // The test draws with both background modes in turn, on a fresh picture each time.
        SetBkMode(p.dc(), mode);
        SetBkColor(p.dc(), kBlue);
        SetTextColor(p.dc(), kRed);
        SelectObject(p.dc(), GetStockObject(DEFAULT_GUI_FONT));
        SIZE e{};
        GetTextExtentPoint32W(p.dc(), u"ab", 2, &e);
        TextOutW(p.dc(), 2, 3, u"ab", 2);
        if (mode == OPAQUE) {
            EXPECT_EQ(p.At(2, 3), kBlue);
            // Opaque mode fills the whole text cell from (2, 3) with the background colour. Both
            // corners of the cell are blue, and the ink box is exactly 2, 3 to 2 + cx, 3 + cy.
            EXPECT_EQ(p.At(2 + e.cx - 1, 3 + e.cy - 1), kBlue);
            EXPECT_EQ(p.Ink(), (RECT{2, 3, 2 + e.cx, 3 + e.cy}));
        } else {
            // Transparent mode leaves the background out but still draws the red glyphs.
            EXPECT_EQ(p.Count(kBlue), 0);
            EXPECT_GT(p.Count(kRed), 0);
        }
    }
}

TEST(GdiText, DrawTextCentresWrapsAndMeasures) {
    Picture p(120, 60);
    SelectObject(p.dc(), GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(p.dc(), TRANSPARENT);
    RECT box{20, 10, 100, 50};
    // A length of -1 means the string ends at its null. '&' marks the next character as a prefix
    // and is not drawn itself. A positive return is the height of the drawn text.
    EXPECT_GT(DrawTextW(p.dc(), u"&Middle", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    RECT ink = p.Ink();
    // The centre of the box 20..100 by 10..50 is (60, 30); vertical centring is allowed 3 pixels.
    EXPECT_LE(std::abs((ink.left + ink.right) / 2 - 60), 1);
    EXPECT_LE(std::abs((ink.top + ink.bottom) / 2 - 30), 3);
    SIZE noPrefix{};
    GetTextExtentPoint32W(p.dc(), u"Middle", 6, &noPrefix);
    EXPECT_LE(ink.right - ink.left, noPrefix.cx) << "the prefix character is not drawn";

    // Measuring draws nothing; wrapping at 40 pixels gives several lines.
    Picture q(120, 60);
    SelectObject(q.dc(), GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(q.dc(), &tm);
    // The bottom of 0 is filled in by the call. A width of 40 makes DT_WORDBREAK split the words.
    RECT calc{0, 0, 40, 0};
    int h = DrawTextW(q.dc(), u"one two three four", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    // A right of 0 is Ink's empty result: no pixel changed.
    EXPECT_EQ(q.Ink().right, 0) << "DT_CALCRECT only measures";
    EXPECT_GE(h, 3 * tm.tmHeight);
    // DT_CALCRECT sets the bottom to the height that it returns.
    EXPECT_EQ(calc.bottom, h);
    EXPECT_LE(calc.right, 40);
    RECT single{0, 0, 5, 0};
    // In single-line mode DT_CALCRECT widens the rectangle from 5 to the full text width.
    DrawTextW(q.dc(), u"one two", -1, &single, DT_SINGLELINE | DT_CALCRECT);
    SIZE e{};
    GetTextExtentPoint32W(q.dc(), u"one two", 7, &e);
    EXPECT_EQ(single.right, e.cx);
    EXPECT_EQ(single.bottom, tm.tmHeight);
    // Drawn wrapped text stays inside the rectangle's width and takes its lines.
    RECT wrap{10, 0, 50, 60};
    DrawTextW(q.dc(), u"one two three four", -1, &wrap, DT_WORDBREAK);
    RECT wink = q.Ink();
    EXPECT_GE(wink.left, 10);
    EXPECT_LE(wink.right, 50);
    EXPECT_GT(wink.bottom - wink.top, 2 * tm.tmHeight);
}

// ---------------------------------------------------------------------------------------------
// Bitmaps.

TEST(GdiBitmaps, DibSectionsAreBottomUpWithPaddedRows) {
    // Both depths run the same checks; only the stride and the pixel size differ.
    for (int bpp : {24, 32}) {
        BITMAPINFO bi = Header(5, 3, bpp);
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP b = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(bits, nullptr);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectW(b, sizeof ds, &ds), static_cast<int>(sizeof ds));
        // Rows are padded to four bytes: 5 pixels of 3 bytes make 15 bytes, padded to 16, while 5
        // of 4 make 20, already aligned.
        const int stride = bpp == 24 ? 16 : 20;
        EXPECT_EQ(ds.dsBm.bmWidthBytes, stride);
        EXPECT_EQ(ds.dsBm.bmBits, bits);
        EXPECT_EQ(ds.dsBmih.biBitCount, bpp);
        EXPECT_EQ(ds.dsBmih.biHeight, 3);
        HGDIOBJ old = SelectObject(dc, b);
        SetPixel(dc, 0, 0, RGB(1, 2, 3));   // top left: the last stored row
        SetPixel(dc, 4, 2, RGB(4, 5, 6));   // bottom right: the first stored row
        const auto* p = static_cast<const BYTE*>(bits);
        const int px = bpp / 8;
        // A positive height is bottom-up, so the top row y 0 is the last stored row, at 2 *
        // stride. Bytes are blue, green, red, so RGB(1, 2, 3) is stored as 3, 2, 1.
        EXPECT_EQ(p[2 * stride + 0], 3);
        EXPECT_EQ(p[2 * stride + 1], 2);
        EXPECT_EQ(p[2 * stride + 2], 1);
        // (4, 2) is the bottom row, stored first, starting at byte 4 * px.
        EXPECT_EQ(p[4 * px + 0], 6);
        EXPECT_EQ(p[4 * px + 2], 4);
        // Writing the bits directly shows in the context.
        static_cast<BYTE*>(bits)[stride + 2 * px + 2] = 0xAB; // middle row, x 2, red
        // The middle of three rows is y 1 counted from either end, and byte 2 of the pixel is red.
        // Green and blue were not written, so they read 0.
        EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xAB, 0, 0));
        SelectObject(dc, old);
        DeleteObject(b);
        DeleteDC(dc);
    }
    // A negative height is top-down.
    Section top(2, 2, 24, -1);
    // Top-down 24-bit: row 0 is stored first, pixel x 1 starts at byte 3, and red is the third
    // byte of the pixel.
    SetPixel(top.dc(), 1, 0, kRed);
    EXPECT_EQ(top.bits()[3 + 2], 255);
}

TEST(GdiBitmaps, EightBitSectionsKeepTheirColourTable) {
    // 32-bit words give the header plus a 256-entry table enough room, aligned for BITMAPINFO.
    std::vector<std::uint32_t> storage(64 + 256, 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(storage.data());
    bi->bmiHeader = Header(4, 2, 8).bmiHeader;
    // Only the four entries copied from table are in use.
    bi->bmiHeader.biClrUsed = 4;
    RGBQUAD table[4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}}; // black, red, blue, black
    std::memcpy(bi->bmiColors, table, sizeof table);
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(b, nullptr);
    auto* p = static_cast<BYTE*>(bits);
    p[0] = 3; // bottom row, x 0: the second black
    HGDIOBJ old = SelectObject(dc, b);
    RECT r{1, 0, 3, 2};
    // The brush is near red but not exact. On an 8-bit section it lands as the nearest table
    // entry, index 1.
    HBRUSH nearRed = CreateSolidBrush(RGB(230, 10, 20));
    FillRect(dc, &r, nearRed);
    DeleteObject(nearRed);
    // SetPixel returns the colour actually stored: the table's blue, index 2.
    EXPECT_EQ(SetPixel(dc, 3, 0, RGB(10, 20, 240)), kBlue) << "the table's nearest colour";
    // Stride 4: bottom row first.
    EXPECT_EQ(p[0], 3) << "a pixel not drawn keeps its index";
    // The fill covered x 1 to 2 of both rows. The bottom row is stored in p[0..3] and the top row
    // in p[4..7], so the SetPixel at (3, 0) is p[7].
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[4 + 1], 1);
    EXPECT_EQ(p[4 + 3], 2);
    EXPECT_EQ(GetPixel(dc, 1, 1), kRed);
    RGBQUAD got[8] = {};
    // Asking for 8 entries from index 1 gets only the 3 that exist among the 4 in use, starting
    // with red.
    EXPECT_EQ(GetDIBColorTable(dc, 1, 8, got), 3u);
    EXPECT_EQ(got[0].rgbRed, 255);
    EXPECT_EQ(got[1].rgbBlue, 255);

    // GetDIBits: the table and indices at 8 bits, colours at 32.
    std::vector<std::uint32_t> outInfo(64 + 256, 0);
    auto* oi = reinterpret_cast<BITMAPINFO*>(outInfo.data());
    oi->bmiHeader = Header(4, 2, 8).bmiHeader;
    BYTE indices[8] = {};
    // An 8-bit request returns indices in stored, bottom-up order and fills the caller's table;
    // the return is the 2 scan lines copied.
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, indices, oi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(indices[4 + 3], 2);
    EXPECT_EQ(oi->bmiColors[1].rgbRed, 255);
    // A negative height asks for top-down 32-bit colours: colours[3] is the top row's x 3, and
    // each word is 0x00RRGGBB.
    BITMAPINFO b32 = Header(4, -2, 32);
    std::uint32_t colours[8] = {};
    SelectObject(dc, old);
    EXPECT_EQ(GetDIBits(dc, b, 0, 2, colours, &b32, DIB_RGB_COLORS), 2);
    EXPECT_EQ(colours[3], 0x000000FFu) << "top-down: top right is blue";
    EXPECT_EQ(colours[4 + 1], 0x00FF0000u) << "bottom row, x 1: red";

    // SetDIBits writes colours back as the nearest indices.
    std::uint32_t in[8] = {0x00FF0000, 0, 0, 0, 0, 0, 0, 0x000000FF};
    EXPECT_EQ(SetDIBits(dc, b, 0, 2, in, &b32, DIB_RGB_COLORS), 2);
    EXPECT_EQ(p[4 + 0], 1) << "top left red";
    EXPECT_EQ(p[3], 2) << "bottom right blue";
    DeleteObject(b);
    DeleteDC(dc);
}

TEST(GdiBitmaps, BitBltCopiesAndCombinesWithinBounds) {
    Section src(4, 4), dst(6, 6);
    src.Clear(kRed);
    SetPixel(src.dc(), 0, 0, kBlue);
    dst.Clear(kWhite);
    // The 4 x 4 copy to (4, 4) runs past the 6 x 6 destination. Only the 2 x 2 that fits is
    // written, and the call still succeeds.
    EXPECT_TRUE(BitBlt(dst.dc(), 4, 4, 4, 4, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(4, 4), kBlue);
    EXPECT_EQ(dst.At(5, 5), kRed);
    EXPECT_EQ(dst.At(3, 3), kWhite);
    // XOR with itself clears; AND with white keeps the source.
    EXPECT_TRUE(BitBlt(dst.dc(), 4, 4, 2, 2, src.dc(), 0, 0, SRCINVERT));
    EXPECT_EQ(dst.At(4, 4), kBlack);
    EXPECT_EQ(dst.At(5, 4), kBlack);
    // SRCAND over white keeps the source, because white AND x is x.
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, SRCAND));
    EXPECT_EQ(dst.At(0, 0), kBlue);
    EXPECT_EQ(dst.At(1, 1), kRed);
    // BLACKNESS reads no source, so a null source context is accepted.
    EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, nullptr, 0, 0, BLACKNESS));
    EXPECT_EQ(dst.At(0, 0), kBlack);
    // SRCCOPY needs a source, so a null one fails.
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiBitmaps, StretchModesAndMirroring) {
    // A 2 x 2 source: red, blue / white, black.
    Section src(2, 2);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 1, 0, kBlue);
    SetPixel(src.dc(), 0, 1, kWhite);
    SetPixel(src.dc(), 1, 1, kBlack);

    Section big(4, 4);
    // COLORONCOLOR repeats pixels without blending, so each source pixel becomes a 2 x 2 block.
    SetStretchBltMode(big.dc(), COLORONCOLOR);
    EXPECT_TRUE(StretchBlt(big.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(big.Rows(kRed), (std::vector<std::string>{"##..", "##..", "....", "...."}));
    EXPECT_EQ(big.Rows(kBlack), (std::vector<std::string>{"....", "....", "..##", "..##"}));

    // Mirrored across: a negative destination width runs left from its corner.
    EXPECT_TRUE(StretchBlt(big.dc(), 3, 0, -4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(big.Rows(kRed), (std::vector<std::string>{"..##", "..##", "....", "...."}));

    // Halftone averages: the four pixels into one.
    Section one(1, 1);
    // HALFTONE blends the source pixels instead of picking them.
    SetStretchBltMode(one.dc(), HALFTONE);
    EXPECT_EQ(GetStretchBltMode(one.dc()), HALFTONE);
    EXPECT_TRUE(StretchBlt(one.dc(), 0, 0, 1, 1, src.dc(), 0, 0, 2, 2, SRCCOPY));
    COLORREF avg = one.At(0, 0);
    // The average of red, blue, white and black: red and blue each get 255 + 255 over 4, about
    // 127, and green gets only white's 255 over 4, about 63.
    EXPECT_NEAR(GetRValue(avg), (255 + 255) / 4, 1);
    EXPECT_NEAR(GetGValue(avg), 255 / 4, 1);
    EXPECT_NEAR(GetBValue(avg), (255 + 255) / 4, 1);
}

TEST(GdiBitmaps, StretchDIBitsCountsBottomUpRowsFromTheBottom) {
    // 2 x 3 bottom-up, 24 bits: rows stored bottom first: green, blue, red (so red is on top).
    BITMAPINFO bi = Header(2, 3, 24);
    // Each 2-pixel 24-bit row is 6 bytes, padded to 8.
    BYTE bits[3 * 8] = {};
    const BYTE colour[3][3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}}; // B, G, R of each stored row
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 2; ++x) std::memcpy(bits + row * 8 + x * 3, colour[row], 3);
    Picture p(4, 6);
    SetStretchBltMode(p.dc(), COLORONCOLOR);
    // The whole picture doubled: red on top, green at the bottom.
    EXPECT_EQ(StretchDIBits(p.dc(), 0, 0, 4, 6, 0, 0, 2, 3, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 3);
    EXPECT_EQ(p.At(0, 0), kRed);
    // The middle stored row, blue, becomes destination rows 2 to 3.
    EXPECT_EQ(p.At(3, 3), kBlue);
    EXPECT_EQ(p.At(3, 5), RGB(0, 255, 0));
    // The source row 0 is the bottom (green) one.
    Picture q(2, 1);
    // A 2 x 1 destination takes that row unscaled.
    StretchDIBits(q.dc(), 0, 0, 2, 1, 0, 0, 2, 1, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(q.At(0, 0), RGB(0, 255, 0));
}

TEST(GdiBitmaps, MonochromeAndColourMeetThroughTheContextColours) {
    const BYTE maskBits[2] = {0x40, 0}; // row 0: pixel 1 set (white), others black; padded to 2 bytes
    // A 3 x 1 bitmap of one bit per pixel, read from the high bit of each byte.
    HBITMAP mono = CreateBitmap(3, 1, 1, 1, maskBits);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mono);
    Section colour(3, 1);
    SetTextColor(colour.dc(), kRed);
    SetBkColor(colour.dc(), kBlue);
    // A monochrome source goes into colour through the destination's text and background colours.
    BitBlt(colour.dc(), 0, 0, 3, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(colour.At(0, 0), kRed) << "0 bits take the text colour";
    EXPECT_EQ(colour.At(1, 0), kBlue) << "1 bits the background colour";
    // Back into monochrome: the source's background colour becomes white.
    SetBkColor(colour.dc(), kRed);
    // Pixels that equal the colour context's background (red, at x 0) become white; all others
    // become black.
    BitBlt(mdc, 0, 0, 3, 1, colour.dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mdc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(mdc, 1, 0), kBlack);
    SelectObject(mdc, old);
    DeleteObject(mono);
    DeleteDC(mdc);
}

// ---------------------------------------------------------------------------------------------
// Resources and icons.

class GdiResources : public ::testing::Test {
protected:
    void SetUp() override {
        std::string path = TLX_GDI_TEST_MODULE;
        // Each byte of the path becomes one UTF-16 unit, so the path must be ASCII.
        module_ = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
        // A failed load stops the test before the body runs.
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }
    HMODULE module_ = nullptr;
};

COLORREF IconPixel(HICON icon, int x, int y, int* alpha = nullptr) {
    // IconSurface gives a cairo image that this function destroys after reading one pixel. A null
    // result, as for a destroyed icon, returns CLR_INVALID.
    cairo_surface_t* s = tlx::gdi::IconSurface(icon);
    if (s == nullptr) return CLR_INVALID;
    cairo_surface_flush(s);
    std::uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x, 4);
    cairo_surface_destroy(s);
    // The top byte of the word is alpha, returned only when the caller asks for it. There is no
    // bounds check on x and y.
    if (alpha != nullptr) *alpha = static_cast<int>(p >> 24);
    return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
}

TEST_F(GdiResources, IconsAtTheAskedSizeFromTheNearestImage) {
    using namespace gdi_test_module;
    // ask is the size passed to LoadImageW, size the expected result, and colour the expected
    // centre pixel, which tells which image of the resource was used.
    struct Case {
        int ask;
        UINT flags;
        int size;
        COLORREF colour;
    } cases[] = {
        {16, 0, 16, kRed},
        {24, 0, 24, RGB(0, 255, 0)},
        {20, 0, 20, RGB(0, 255, 0)},   // scaled down from 24
        {64, 0, 64, RGB(255, 255, 0)}, // scaled up from 48
        {0, LR_DEFAULTSIZE, 32, kBlue},
        {0, 0, 32, kBlue},             // the image nearest the system size, at its own size
    };
    for (const Case& c : cases) {
        HICON icon = static_cast<HICON>(
            LoadImageW(module_, MAKEINTRESOURCEW(kIconSizes), IMAGE_ICON, c.ask, c.ask, c.flags | LR_VGACOLOR));
        ASSERT_NE(icon, nullptr) << c.ask;
        int w = 0, h = 0;
        EXPECT_TRUE(tlx::gdi::IconSize(icon, &w, &h));
        EXPECT_EQ(w, c.size) << c.ask;
        EXPECT_EQ(h, c.size) << c.ask;
        EXPECT_EQ(IconPixel(icon, w / 2, h / 2), c.colour) << c.ask;
        // Once the icon is destroyed its handle no longer answers IconSize.
        EXPECT_TRUE(DestroyIcon(icon));
        EXPECT_FALSE(tlx::gdi::IconSize(icon, &w, &h));
    }
    // Clearing the error first makes the check read the code set by the failing load.
    SetLastError(0);
    EXPECT_EQ(LoadImageW(module_, MAKEINTRESOURCEW(999), IMAGE_ICON, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(GdiResources, SharedIconsAreOneHandleAndNotDestroyed) {
    using namespace gdi_test_module;
    // Shared loads at the same size return one handle, and a different size gives another.
    HANDLE a = LoadImageW(module_, MAKEINTRESOURCEW(kIconSizes), IMAGE_ICON, 16, 16, LR_SHARED);
    HANDLE b = LoadImageW(module_, MAKEINTRESOURCEW(kIconSizes), IMAGE_ICON, 16, 16, LR_SHARED);
    HANDLE c = LoadImageW(module_, MAKEINTRESOURCEW(kIconSizes), IMAGE_ICON, 24, 24, LR_SHARED);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // DestroyIcon reports success on a shared icon, but the handle stays valid.
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(a)));
    EXPECT_TRUE(tlx::gdi::IconSize(static_cast<HICON>(a), nullptr, nullptr));
    // LoadIconW loads at 32 pixels.
    HICON big = LoadIconW(module_, MAKEINTRESOURCEW(kIconSizes));
    int w = 0;
    EXPECT_TRUE(tlx::gdi::IconSize(big, &w, nullptr));
    EXPECT_EQ(w, 32);
    // A copy at another size is an icon of its own.
    HICON copy = static_cast<HICON>(CopyImage(big, IMAGE_ICON, 8, 8, 0));
    EXPECT_TRUE(tlx::gdi::IconSize(copy, &w, nullptr));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(IconPixel(copy, 4, 4), kBlue);
    EXPECT_TRUE(DestroyIcon(copy));
}

TEST_F(GdiResources, DrawIconExBlendsAndScales) {
    using namespace gdi_test_module;
    HICON half = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(kIconHalfWhite), IMAGE_ICON, 16, 16, 0));
    HICON red = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(kIconSizes), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(half, nullptr);
    int alpha = 0;
    // The icon's pixels carry about half alpha.
    IconPixel(half, 3, 3, &alpha);
    EXPECT_NEAR(alpha, 128, 1);
    Picture p(40, 40, 96, kBlack);
    // Sizes of 0 with DI_NORMAL draw the icon at its loaded 16 pixels from (2, 2). Its ink reaches
    // at most x 17, which leaves (18, 18) black.
    EXPECT_TRUE(DrawIconEx(p.dc(), 2, 2, half, 0, 0, 0, nullptr, DI_NORMAL));
    COLORREF c = p.At(5, 5);
    // White at alpha 128 over black gives about 128 in each channel.
    EXPECT_NEAR(GetRValue(c), 128, 2) << "white at half opacity over black";
    EXPECT_EQ(p.At(18, 18), kBlack);
    // Scaled to 8 x 8 at x 20, the red icon ends at x 27, so its ink ends at 28, exclusive.
    EXPECT_TRUE(DrawIconEx(p.dc(), 20, 0, red, 8, 8, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(p.Ink(kBlack).right, 28);
    EXPECT_EQ(p.At(27, 7), kRed);
    EXPECT_EQ(p.At(28, 7), kBlack);
    DestroyIcon(half);
    DestroyIcon(red);
}

TEST_F(GdiResources, BitmapsKeepEightBitsAndTheTableAsDibSections) {
    using namespace gdi_test_module;
    HBITMAP section = static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(kBitmap8), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(section, nullptr);
    DIBSECTION ds{};
    // LR_CREATEDIBSECTION keeps the resource as a section: GetObjectW fills a whole DIBSECTION.
    ASSERT_EQ(GetObjectW(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidth, 5);
    EXPECT_EQ(ds.dsBm.bmHeight, 3);
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    EXPECT_EQ(ds.dsBmih.biHeight, 3) << "bottom-up like the file";
    // Five table entries are kept.
    EXPECT_EQ(ds.dsBmih.biClrUsed, 5u);
    const auto* bits = static_cast<const BYTE*>(ds.dsBm.bmBits);
    // Stored bottom row first (stride 8): {4, 3, 0, 1, 2}; the top row {1, 1, 2, 2, 3}.
    EXPECT_EQ(std::vector<int>(bits, bits + 5), (std::vector<int>{4, 3, 0, 1, 2}));
    // Each 5-byte row is padded to 8, and the top of three rows is stored third, at offset 16.
    EXPECT_EQ(std::vector<int>(bits + 16, bits + 21), (std::vector<int>{1, 1, 2, 2, 3}));

    HBITMAP device = LoadBitmapW(module_, MAKEINTRESOURCEW(kBitmap8));
    BITMAP bm{};
    // LoadBitmapW gives a 32-bit device bitmap. Given a buffer the size of a DIBSECTION,
    // GetObjectW fills only a BITMAP, which shows it is not a section.
    ASSERT_EQ(GetObjectW(device, sizeof(DIBSECTION), &bm), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmBitsPixel, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, device);
    // GetPixel reads through the table's colours, which the device bitmap keeps.
    EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
    EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 255, 0));
    SelectObject(dc, old);

    HBITMAP colour24 = static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(kBitmap24), IMAGE_BITMAP, 6, 4, LR_CREATEDIBSECTION));
    ASSERT_EQ(GetObjectW(colour24, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_EQ(ds.dsBm.bmWidth, 6) << "stretched to the asked size";
    SelectObject(dc, colour24);
    EXPECT_EQ(GetPixel(dc, 5, 0), kBlue);
    EXPECT_EQ(GetPixel(dc, 0, 3), RGB(0x10, 0x20, 0x30));
    // old is put back so the context can be deleted without holding colour24.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
    DeleteObject(device);
    DeleteObject(colour24);
}

TEST_F(GdiResources, CopyImageOfBitmapsBySizeAndForm) {
    using namespace gdi_test_module;
    HBITMAP section = static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(kBitmap8), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(section, nullptr);
    // Twice the size, still an 8-bit section with its table: each index repeated.
    HBITMAP doubled = static_cast<HBITMAP>(CopyImage(section, IMAGE_BITMAP, 10, 6, LR_CREATEDIBSECTION));
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(doubled, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biBitCount, 8);
    EXPECT_EQ(ds.dsBm.bmWidth, 10);
    const auto* bits = static_cast<const BYTE*>(ds.dsBm.bmBits); // bottom row first, stride 12
    EXPECT_EQ(std::vector<int>(bits, bits + 10), (std::vector<int>{4, 4, 3, 3, 0, 0, 1, 1, 2, 2}));
    // As a device bitmap: 32 bits with the same colours; the original can go with the copy.
    HBITMAP device = static_cast<HBITMAP>(CopyImage(section, IMAGE_BITMAP, 0, 0, LR_COPYDELETEORG));
    EXPECT_EQ(GetObjectType(section), 0u);
    BITMAP bm{};
    GetObjectW(device, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 5);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, device);
    EXPECT_EQ(GetPixel(dc, 1, 2), kBlack) << "index 3, the second black";
    EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
    SelectObject(dc, old);
    // LR_COPYRETURNORG with the same size and form returns the original handle itself.
    EXPECT_EQ(CopyImage(device, IMAGE_BITMAP, 0, 0, LR_COPYRETURNORG), device);
    // Asking for an icon from a bitmap handle fails with null.
    EXPECT_EQ(CopyImage(device, IMAGE_ICON, 0, 0, 0), nullptr) << "a bitmap is not an icon";
    DeleteDC(dc);
    DeleteObject(doubled);
    DeleteObject(device);
}

TEST(GdiIcons, IconFromBitmapsUsesAlphaOrTheMask) {
    // 2 x 1 colour: red, blue; mask: the second pixel transparent.
    HDC dc = CreateCompatibleDC(nullptr);
    // A bitmap compatible with a surface context has 32 bits; one made from a plain memory context
    // would be monochrome.
    HDC screen = tlx::gdi::CreateDCForSurface(nullptr, 96, 96);
    HBITMAP colour = CreateCompatibleBitmap(screen, 2, 1);
    DeleteDC(screen);
    // 0x40 sets pixel 1, reading from the high bit. A set mask bit marks that pixel transparent,
    // which shows as alpha 0 below.
    const BYTE maskBits[2] = {0x40, 0};
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, maskBits);
    HGDIOBJ old = SelectObject(dc, colour);
    SetPixel(dc, 0, 0, kRed);
    SetPixel(dc, 1, 0, kBlue);
    SelectObject(dc, old);
    // fIcon TRUE with hotspot 0, 0, the mask and the colour bitmap. Both are deleted at the end by
    // this test, separately from the icon.
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    int a0 = 0, a1 = 0;
    EXPECT_EQ(IconPixel(icon, 0, 0, &a0), kRed);
    IconPixel(icon, 1, 0, &a1);
    EXPECT_EQ(a0, 255);
    EXPECT_EQ(a1, 0);
    ICONINFO back{};
    // GetIconInfo hands back bitmaps of the icon that the caller deletes; their width matches the
    // colour bitmap.
    ASSERT_TRUE(GetIconInfo(icon, &back));
    BITMAP bm{};
    GetObjectW(back.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    DeleteObject(back.hbmColor);
    DeleteObject(back.hbmMask);
    DestroyIcon(icon);
    DeleteObject(colour);
    DeleteObject(mask);
    DeleteDC(dc);
}

} // namespace
