// The paper, output and arrangement pictures: their geometry and choice of bitmaps as pure
// functions, and the pictures painted into a 190 x 150 picture with the resource library's
// bitmaps, read back pixel by pixel. The pictures are also written as PNG files under
// <build>/tests/pictures/ for people to look at.
#include "../src/preview_pictures.h"
#include "sheet_fixture.h"

#include "common/bytes.h"
#include "common/records.h"
#include "platform/gdi_surface.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Checks the paper, output and arrangement preview pictures in two ways. First, the pure geometry
// and bitmap-choice functions are run over tables of device modes built with the Mode builder.
// Second, the painting functions draw into a Picture, which is a cairo RGB24 surface wrapped in a
// device context. The result is read back by single pixels, by the bounding boxes of one colour or
// of dark ink, or by pixel-for-pixel comparison with the library's bitmaps drawn 1:1. The library
// fixtures load VKR57RD.dll from TLX_DRIVER_DIR. The last fixture hosts owner-draw buttons whose
// window procedure calls DrawPagePreview with the session's working record, and compares each
// captured control picture with a direct paint.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Prints {left, top, right, bottom} in failure messages. Both operators sit at global scope, next
// to RECT, so argument-dependent lookup finds them from inside gtest.
static std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

namespace dm = tlx::devmode;
namespace pp = tlx::paper;
using namespace vkr57ui;

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The colour the extension bands are painted in.
constexpr COLORREF kCyan = RGB(150, 255, 255);
// The colour of the text shadows drawn two pixels right of and below the black text.
constexpr COLORREF kGrey = RGB(200, 200, 200);

// A device mode with the fields the pictures read.
class Mode {
public:
    // The record starts zeroed at dm::kSize bytes, with orientation 1 and one page per sheet.
    Mode() : b_(dm::kSize, 0) {
        Orientation(1);
        PagesPerSheet(1);
    }
    // Stores the kind, width and length in the current-paper block. The printable sizes are taken
    // as 44 and 30 less, but only when the side is larger, which avoids unsigned wrap: 2100 x 2970
    // gives 2056 x 2940. The arrangement test adds 44 and 30 back to get exact printable sizes.
    Mode& Paper(DWORD kind, DWORD width, DWORD length) {
        Put(pp::kKind, kind);
        Put(pp::kWidth, width);
        Put(pp::kLength, length);
        Put(pp::kPrintableWidth, width > 44 ? width - 44 : width);
        Put(pp::kPrintableLength, length > 30 ? length - 30 : length);
        return *this;
    }
    Mode& Extensions(DWORD extra, DWORD left, DWORD right) {
        Put(pp::kExtraLength, extra);
        Put(pp::kLeftExtension, left);
        Put(pp::kRightExtension, right);
        return *this;
    }
    Mode& Printable(DWORD width, DWORD length) {
        Put(pp::kPrintableWidth, width);
        Put(pp::kPrintableLength, length);
        return *this;
    }
    Mode& Borderless(DWORD flag) { return Put(pp::kBorderless, flag); }
    // At most 63 units are written and no terminator is added. The zeroed buffer supplies the
    // terminator as long as no longer name was written before.
    Mode& Name(const std::u16string& name) {
        for (std::size_t i = 0; i < name.size() && i < 63; ++i)
            tlx::StoreLE16(&b_[dm::kCurrentPaper + pp::kName + 2 * i], name[i]);
        return *this;
    }
    // Orientation is a 16-bit field at dm::kOrientation, outside the current-paper block.
    Mode& Orientation(int o) {
        tlx::StoreLE16(&b_[dm::kOrientation], static_cast<std::uint32_t>(o));
        return *this;
    }
    Mode& Rotate(DWORD r) {
        tlx::StoreLE32(&b_[dm::kRotate180], r);
        return *this;
    }
    Mode& Unit(DWORD u) {
        tlx::StoreLE32(&b_[dm::kMeasureUnit], u);
        return *this;
    }
    Mode& PagesPerSheet(DWORD n) {
        tlx::StoreLE32(&b_[dm::kPagesPerSheet], n);
        return *this;
    }
    const std::uint8_t* data() const { return b_.data(); }

private:
    // Every paper field is an offset inside the current-paper block, so kCurrentPaper is added to
    // each one here.
    Mode& Put(std::size_t field, DWORD v) {
        tlx::StoreLE32(&b_[dm::kCurrentPaper + field], v);
        return *this;
    }
    std::vector<std::uint8_t> b_;
};

// A control's picture: an RGB24 surface with a context over it.
class Picture {
public:
    // surface_ is declared before dc_, so it exists when the initialiser of dc_ uses it. The same
    // DPI is used for both axes.
    Picture(int width, int height, int dpi = 96)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
          dc_(tlx::gdi::CreateDCForSurface(surface_, dpi, dpi)) {}
    // The context is deleted before the surface it draws on.
    ~Picture() {
        DeleteDC(dc_);
        cairo_surface_destroy(surface_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    HDC dc() const { return dc_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // RGB24 keeps each pixel as a native 32-bit word with red in bits 16 to 23. The flush makes
    // drawing done through the context visible before the bytes are read, and the word is then
    // repacked as a COLORREF. There is no bounds check, so x and y must lie inside the surface.
    COLORREF At(int x, int y) const {
        cairo_surface_flush(surface_);
        std::uint32_t p;
        std::memcpy(&p, cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_) + 4 * x, 4);
        return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
    }
    // The bounding box of the pixels of one colour inside an area (empty when none).
    RECT Box(COLORREF c, RECT area) const {
        // The box starts inverted, so the first match sets all four sides. When nothing matches it
        // stays inverted with right equal to area.left; the no-paper test relies on this.
        RECT r{area.right, area.bottom, area.left, area.top};
        for (LONG y = area.top; y < area.bottom; ++y)
            for (LONG x = area.left; x < area.right; ++x)
                if (At(x, y) == c) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
        return r;
    }
    // The bounding box of the dark pixels (text ink) inside an area.
    RECT Dark(RECT area) const {
        RECT r{area.right, area.bottom, area.left, area.top};
        for (LONG y = area.top; y < area.bottom; ++y)
            for (LONG x = area.left; x < area.right; ++x) {
                COLORREF c = At(x, y);
                // A pixel counts as ink when all three channels are below 100. This takes in
                // antialiased text edges but leaves out the 200-grey shadow.
                if (GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x + 1);
                    r.bottom = std::max(r.bottom, y + 1);
                }
            }
        return r;
    }
    // The PNG goes to tests/pictures under the current working directory, and the folder is
    // created when needed.
    void Save(const std::string& name) const {
        std::filesystem::path folder = std::filesystem::current_path() / "tests" / "pictures";
        std::filesystem::create_directories(folder);
        cairo_surface_write_to_png(surface_, (folder / (name + ".png")).c_str());
    }

private:
    cairo_surface_t* surface_;
    HDC dc_;
};

// ---------------------------------------------------------------------------------------------
// Geometry and choices.

TEST(PaperPicture, PlacesThePaperByItsProportion) {
    // The expected rectangles match centring with halves rounded up. In the square case the paper
    // is 95 x 95, so left = (190 - 95) / 2 = 47.5, which becomes 48, and top = (150 - 95) / 2 =
    // 27.5, which becomes 28. In the wide case the height is 2100 / 2970 * 95 = 67, so the top is
    // 42.
    struct Case {
        const char* what;
        Mode mode;
        RECT outer, paper;
    } cases[] = {
        {"tall A4: 75 high, 53 wide, top 38, left 69", Mode().Paper(128, 2100, 2970), {69, 38, 122, 113}, {69, 38, 122, 113}},
        {"square: half the width by the second rule", Mode().Paper(128, 1000, 1000), {48, 28, 143, 123}, {48, 28, 143, 123}},
        {"wide", Mode().Paper(128, 2970, 2100), {48, 42, 143, 109}, {48, 42, 143, 109}},
        {"kind 8 with extensions: the paper inside the bands",
         Mode().Paper(8, 1000, 2000).Extensions(200, 100, 50), {76, 38, 115, 113}, {79, 44, 114, 107}},
        {"kind 0, extra length longer than the paper: the top comes down to the bottom",
         Mode().Paper(0, 1000, 100).Extensions(2000, 0, 0), {78, 38, 113, 113}, {78, 42, 113, 42}},
    };
    for (const Case& c : cases) {
        PaperLayout l = PaperPictureLayout(c.mode.data(), 190, 150);
        EXPECT_TRUE(l.drawn) << c.what;
        EXPECT_EQ(l.outer, c.outer) << c.what;
        EXPECT_EQ(l.paper, c.paper) << c.what;
        // The shadow is always the outer rectangle moved 3 pixels right and down.
        EXPECT_EQ(l.shadow, (RECT{c.outer.left + 3, c.outer.top + 3, c.outer.right + 3, c.outer.bottom + 3})) << c.what;
    }
    // For kind 16 the extensions count: the width is 1000 + 100 + 50 = 1150 and the length is 2000
    // + 200 = 2200.
    PaperLayout ext = PaperPictureLayout(Mode().Paper(16, 1000, 2000).Extensions(200, 100, 50).data(), 190, 150);
    EXPECT_EQ(ext.width, 1150u) << "the sizes include the extensions";
    EXPECT_EQ(ext.length, 2200u);
    EXPECT_TRUE(ext.extended);
    PaperLayout plain = PaperPictureLayout(Mode().Paper(130, 1000, 2000).Extensions(200, 100, 50).data(), 190, 150);
    EXPECT_EQ(plain.width, 1000u) << "extensions count for kinds 0, 8 and 16 only";
    EXPECT_FALSE(plain.extended);
    // A zero width or length leaves the paper undrawn.
    EXPECT_FALSE(PaperPictureLayout(Mode().Paper(128, 0, 2970).data(), 190, 150).drawn);
    EXPECT_FALSE(PaperPictureLayout(Mode().Paper(128, 2100, 0).data(), 190, 150).drawn);
}

// Sizes are given in tenths of a millimetre. In unit 1, 2100 / 254 = 8.267 inches, which prints as
// 8.27. The boolean picks a point or a comma as the decimal separator.
TEST(PaperPicture, SizeTextsInMillimetresOrInches) {
    EXPECT_EQ(PaperSizeText(2100, 0, true, u"mm"), u"210.0mm");
    EXPECT_EQ(PaperSizeText(2100, 0, false, u" mm"), u"210,0 mm");
    EXPECT_EQ(PaperSizeText(2100, 1, true, u"in"), u"8.27in");
    EXPECT_EQ(PaperSizeText(2159, 1, true, u"in"), u"8.50in");
    EXPECT_EQ(PaperSizeText(0, 1, false, u"in"), u"0,00in");

    PaperTexts t = PaperPictureTexts(Mode().Paper(8, 1000, 2000).Extensions(200, 100, 50).Unit(0).Name(u"Roll").data(),
                                     190, 150, 96, 96, true, u" mm", u" in");
    EXPECT_EQ(t.name.text, u"Roll");
    EXPECT_EQ(t.width.text, u"115.0 mm");
    EXPECT_EQ(t.length.text, u"220.0 mm");
    // At 96 dpi the name is centred at x 95 with y 130 = 150 - 20, and each shadow lies 2 pixels
    // further right and down. The length text stands at x 165 = 190 - 25 and runs downwards.
    EXPECT_EQ(t.name.black.x, 95);
    EXPECT_EQ(t.name.black.y, 130);
    EXPECT_EQ(t.name.shadow.x, 97);
    EXPECT_EQ(t.name.shadow.y, 132);
    EXPECT_EQ(t.width.black.y, 10);
    EXPECT_EQ(t.width.shadow.y, 12);
    EXPECT_EQ(t.length.black.x, 165);
    EXPECT_EQ(t.length.shadow.x, 167);
    EXPECT_EQ(t.length.shadow.y, 77);
    EXPECT_TRUE(t.length.downwards);
    // Offsets scale per axis.
    PaperTexts big = PaperPictureTexts(Mode().Paper(128, 2100, 2970).data(), 285, 225, 144, 120, true, u"", u"");
    EXPECT_EQ(big.name.black.y, 225 - 25);
    EXPECT_EQ(big.name.shadow.x, 142 + 3);
    EXPECT_EQ(big.length.black.x, 285 - 37);
    EXPECT_EQ(big.width.black.y, 12);
}

// A width-to-length ratio of at most 9/10 is tall, at least 11/10 is wide, and anything between is
// square. A zero side is taken as 1. In every row, base 213 comes with the position {18, 47} and
// base 212 with {4, 70}. The borderless flag only changes the inset for kinds from 128 up.
TEST(OutputPicture, BaseInsetAndPositionByShapeKindOrientationAndRotation) {
    struct Case {
        const char* what;
        Mode mode;
        int base, inset;
        POINT at;
    } cases[] = {
        {"1000 x 900 kind 0 landscape rotated", Mode().Paper(0, 1000, 900).Orientation(2).Rotate(1), 213, 228, {18, 47}},
        {"kind 130 borderless tall portrait", Mode().Paper(130, 1000, 2000).Borderless(1), 212, 371, {4, 70}},
        {"web tall portrait rotated", Mode().Paper(0, 1000, 2000).Rotate(1), 213, 231, {18, 47}},
        {"web square landscape", Mode().Paper(16, 1000, 1000).Orientation(2), 213, 237, {18, 47}},
        {"tray wide landscape adds the rotation", Mode().Paper(128, 2000, 1000).Orientation(2).Rotate(1), 212, 217, {4, 70}},
        {"tray wide landscape", Mode().Paper(128, 2000, 1000).Orientation(2), 212, 216, {4, 70}},
        {"tray tall landscape rotated", Mode().Paper(128, 1000, 2000).Orientation(0).Rotate(1), 212, 220, {4, 70}},
        {"tray square portrait", Mode().Paper(200, 1000, 1000), 212, 222, {4, 70}},
        {"borderless wide landscape rotated", Mode().Paper(129, 2000, 1000).Borderless(1).Orientation(2).Rotate(5), 212, 369, {4, 70}},
        {"borderless square landscape", Mode().Paper(129, 1000, 1000).Borderless(1).Orientation(2), 212, 378, {4, 70}},
        {"borderless flag ignored below 128", Mode().Paper(8, 1000, 2000).Borderless(1), 213, 230, {18, 47}},
        {"exactly 9/10 is tall", Mode().Paper(0, 900, 1000), 213, 230, {18, 47}},
        {"exactly 11/10 is wide", Mode().Paper(0, 1100, 1000), 213, 226, {18, 47}},
        {"just inside 9/10 is square", Mode().Paper(0, 901, 1000), 213, 234, {18, 47}},
        {"width 0 taken as 1: tall", Mode().Paper(128, 0, 2000), 212, 218, {4, 70}},
        {"length 0 taken as 1: wide", Mode().Paper(0, 2000, 0), 213, 226, {18, 47}},
    };
    for (const Case& c : cases) {
        OutputChoice o = OutputPictureChoice(c.mode.data());
        EXPECT_EQ(o.base, c.base) << c.what;
        EXPECT_EQ(o.inset, c.inset) << c.what;
        EXPECT_EQ(o.at.x, c.at.x) << c.what;
        EXPECT_EQ(o.at.y, c.at.y) << c.what;
    }
}

// For two pages, a portrait sheet picks 439 once the length reaches twice the width (1000 x 2000).
// Counts with no picture, such as 3 and 0, give 0.
TEST(ArrangementPicture, ChoosesTheBitmapByCountOrientationAndPrintableSizes) {
    struct Case {
        DWORD pages;
        int orientation;
        DWORD width, length;
        int id;
    } cases[] = {
        {1, 1, 1000, 1500, 432}, {1, 2, 1000, 1500, 433},
        {2, 1, 1000, 1999, 434}, {2, 1, 1000, 2000, 439}, {2, 2, 2000, 1000, 439},
        {4, 1, 1000, 1500, 435}, {4, 2, 1000, 1500, 440},
        // Six pages: exactly 1.5 counts only when the side across the sheet is the longer one.
        {6, 1, 1000, 1500, 436}, {6, 1, 1000, 1501, 441}, {6, 2, 1000, 1500, 441}, {6, 1, 1500, 1000, 441},
        {6, 2, 1500, 1000, 436}, {6, 1, 1000, 1000, 436},
        {9, 1, 1000, 1500, 437}, {9, 2, 1000, 1500, 442},
        {16, 1, 1000, 1500, 438}, {16, 2, 1000, 1500, 443},
        {3, 1, 1000, 1500, 0}, {0, 1, 1000, 1500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrangementPictureId(c.pages, c.orientation, c.width, c.length), c.id)
            << c.pages << " pages, orientation " << c.orientation << ", " << c.width << " x " << c.length;
}

// In these rows, the portrait sheets are 100 x 125 at {45, 13} and the landscape sheets 125 x 100
// at {33, 25}. A picture that is turned swaps the two. Only the bordered multi-page rows get a
// grid, and its columns and rows follow the sheet's turn.
TEST(ArrangementPicture, SheetTurnsAndGridsBySettings) {
    struct Case {
        const char* what;
        int id, orientation;
        DWORD pages, border;
        RECT sheet;
        int columns, rows;
    } cases[] = {
        {"one page portrait", 432, 1, 1, 1, {45, 13, 145, 138}, 0, 0},
        {"one page landscape", 433, 2, 1, 0, {33, 25, 158, 125}, 0, 0},
        {"two pages turned in portrait: 2 across", 434, 1, 2, 1, {33, 25, 158, 125}, 2, 1},
        {"two pages, 439 in portrait stays upright", 439, 1, 2, 1, {45, 13, 145, 138}, 1, 2},
        {"six pages 436 turned in portrait", 436, 1, 6, 1, {33, 25, 158, 125}, 3, 2},
        {"six pages 441 turned in landscape", 441, 2, 6, 1, {45, 13, 145, 138}, 2, 3},
        {"four pages without border: no grid", 435, 1, 4, 0, {45, 13, 145, 138}, 0, 0},
        {"sixteen pages", 438, 1, 16, 1, {45, 13, 145, 138}, 4, 4},
    };
    for (const Case& c : cases) {
        ArrangementLayout a = ArrangementPictureLayout(c.id, c.orientation, c.pages, c.border, 190, 150, 96, 96);
        EXPECT_EQ(a.sheet, c.sheet) << c.what;
        EXPECT_EQ(a.shadow, (RECT{c.sheet.left + 3, c.sheet.top + 3, c.sheet.right + 3, c.sheet.bottom + 3})) << c.what;
        EXPECT_EQ(a.grid, c.columns != 0) << c.what;
        EXPECT_EQ(a.columns, c.columns) << c.what;
        EXPECT_EQ(a.rows, c.rows) << c.what;
    }
    ArrangementLayout four = ArrangementPictureLayout(435, 1, 4, 1, 190, 150, 96, 96);
    // The frame is 5 % off each side: 100 * 5 % = 5 and 125 * 5 % = 6.25, which becomes 6. That
    // gives 45 + 5 = 50 and 138 - 6 = 132. The frame is 90 wide and 113 high, so two columns are
    // 45 wide and two rows are 56 high.
    EXPECT_EQ(four.frame, (RECT{50, 19, 140, 132})) << "5 % of 100 and of 125 off each side";
    EXPECT_EQ(four.columnWidth, 45);
    EXPECT_EQ(four.rowHeight, 56);
    ArrangementLayout scaled = ArrangementPictureLayout(432, 1, 1, 0, 190, 150, 144, 192);
    // The 3-pixel shadow scales per axis: 3 * 144 / 96 = 4.5 is truncated to 4, and 3 * 192 / 96 =
    // 6.
    EXPECT_EQ(scaled.shadow.left - scaled.sheet.left, 4);
    EXPECT_EQ(scaled.shadow.top - scaled.sheet.top, 6);
}

// ---------------------------------------------------------------------------------------------
// Pictures painted with the resource library.

class PicturesWithLibrary : public ::testing::Test {
protected:
    // The ASSERTs end the test when TLX_DRIVER_DIR is unset or the library fails to load.
    void SetUp() override {
        const char* dir = std::getenv("TLX_DRIVER_DIR");
        ASSERT_NE(dir, nullptr);
        std::string path = std::string(dir) + "/VKR57RD.dll";
        library = LoadLibraryW(tlx::platform::ToUtf16(path).c_str());
        ASSERT_NE(library, nullptr) << path;
    }
    void TearDown() override { FreeLibrary(library); }
    // LR_CREATEDIBSECTION keeps the bitmap as a DIB section, so GetObjectW can fill a DIBSECTION
    // in the size test. Each caller must DeleteObject the bitmap it receives.
    HBITMAP Load(int id) const {
        return static_cast<HBITMAP>(
            LoadImageW(library, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    // A bitmap of the library drawn 1:1 into a picture of its size.
    std::unique_ptr<Picture> Drawn(int id) const {
        // The bitmap is copied 1:1 into a Picture of its own size to serve as the reference for
        // pixel comparisons. The old object is selected back before the memory context is deleted,
        // and the bitmap is deleted after the copy.
        HBITMAP b = Load(id);
        BITMAP bm{};
        GetObjectW(b, sizeof bm, &bm);
        auto p = std::make_unique<Picture>(bm.bmWidth, bm.bmHeight);
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, b);
        BitBlt(p->dc(), 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(b);
        return p;
    }
    HMODULE library = nullptr;
};

// GetObjectW returns the full DIBSECTION size only for a DIB section, so that check also proves
// the load flag took effect. All listed ids must be 8-bit.
TEST_F(PicturesWithLibrary, TheBitmapsHaveTheirSizesAndEightBitTables) {
    struct Case {
        int first, last, width, height;
    } cases[] = {{211, 213, 190, 146}, {241, 241, 190, 146}, {226, 237, 62, 79}, {214, 225, 98, 75}, {367, 378, 98, 75}};
    for (const Case& c : cases)
        for (int id = c.first; id <= c.last; ++id) {
            HBITMAP b = Load(id);
            ASSERT_NE(b, nullptr) << id;
            DIBSECTION ds{};
            ASSERT_EQ(GetObjectW(b, sizeof ds, &ds), static_cast<int>(sizeof ds)) << id;
            EXPECT_EQ(ds.dsBm.bmWidth, c.width) << id;
            EXPECT_EQ(ds.dsBm.bmHeight, c.height) << id;
            EXPECT_EQ(ds.dsBmih.biBitCount, 8) << id;
            DeleteObject(b);
        }
    for (int id = 432; id <= 443; ++id) {
        HBITMAP b = Load(id);
        BITMAP bm{};
        ASSERT_NE(GetObjectW(b, sizeof bm, &bm), 0) << id;
        // Each arrangement bitmap is either 96 x 120 or 120 x 96.
        EXPECT_TRUE((bm.bmWidth == 96 && bm.bmHeight == 120) || (bm.bmWidth == 120 && bm.bmHeight == 96)) << id;
        DeleteObject(b);
    }
}

// The white box must equal the layout's outer rectangle from the geometry table, and black shadow
// pixels sit 3 pixels to its right and below it.
TEST_F(PicturesWithLibrary, PaperPictureOnA190By150Control) {
    Mode a4 = Mode().Paper(128, 2100, 2970).Name(u"A4 label");
    Picture p(190, 150);
    PaintPaperPicture(p.dc(), 190, 150, library, kBitmapBlueBackground, a4.data(),
                      PaperPictureTexts(a4.data(), 190, 150, 96, 96, true, u" mm", u" in"));
    p.Save("paper-a4-basic");
    // The paper: white from (69, 38) to (121, 112), its shadow 3 pixels right and down.
    EXPECT_EQ(p.Box(kWhite, RECT{60, 30, 130, 120}), (RECT{69, 38, 122, 113}));
    EXPECT_EQ(p.At(122, 41), kBlack);
    EXPECT_EQ(p.At(124, 115), kBlack);
    EXPECT_EQ(p.At(72, 115), kBlack);
    EXPECT_NE(p.At(71, 115), kBlack) << "the shadow starts 3 pixels right";
    EXPECT_NE(p.At(122, 40), kBlack) << "and 3 pixels down";
    // The background is stretched over the rest.
    auto bg = Drawn(kBitmapBlueBackground);
    // The background is stretched from 146 rows to 150 by row centres: y maps to (2y + 1) * 146 /
    // 300. So y 40 reads row 39 and y 149 reads row 145.
    for (int y : {0, 40, 149})
        EXPECT_EQ(p.At(5, y), bg->At(5, (2 * y + 1) * 146 / 300)) << y;
    // Texts in black, each with a grey shadow two pixels right and down.
    RECT width = p.Dark(RECT{0, 0, 190, 37});
    EXPECT_LE(std::abs((width.left + width.right) / 2 - 95), 2) << "width text centred: " << width;
    EXPECT_GE(width.top, 10);
    EXPECT_LE(width.top, 14);
    // The grey shadow must lie inside the black text's box moved by up to 3 pixels.
    RECT widthShadow = p.Box(kGrey, RECT{0, 0, 190, 37});
    EXPECT_LT(widthShadow.left, widthShadow.right) << "the grey shadow shows";
    EXPECT_GE(widthShadow.left, width.left + 1);
    EXPECT_GE(widthShadow.top, width.top + 1);
    EXPECT_LE(widthShadow.right, width.right + 3);
    EXPECT_LE(widthShadow.bottom, width.bottom + 3);
    RECT name = p.Dark(RECT{0, 117, 190, 150});
    EXPECT_LE(std::abs((name.left + name.right) / 2 - 95), 2) << name;
    EXPECT_GE(name.top, 130);
    RECT length = p.Dark(RECT{126, 0, 190, 150});
    EXPECT_GT(length.bottom - length.top, length.right - length.left) << "runs downwards: " << length;
    EXPECT_LE(length.right, 165);
    EXPECT_LE(std::abs((length.top + length.bottom) / 2 - 75), 2) << length;
}

// The outer rectangle is {76, 38, 115, 113} and the paper is {79, 44, 114, 107}. The bands fill
// the outer rectangle around the paper, so the cyan box equals the outer rectangle.
TEST_F(PicturesWithLibrary, ExtendedPaperShowsCyanBands) {
    Mode roll = Mode().Paper(8, 1000, 2000).Extensions(200, 100, 50).Name(u"Fan-fold");
    Picture p(190, 150);
    PaintPaperPicture(p.dc(), 190, 150, library, kBitmapGreyBackground, roll.data(),
                      PaperPictureTexts(roll.data(), 190, 150, 96, 96, true, u" mm", u" in"));
    p.Save("paper-extended-layout");
    // Outer {76, 38, 115, 113}, paper {79, 44, 114, 107}.
    EXPECT_EQ(p.At(77, 80), kCyan) << "left band";
    EXPECT_EQ(p.At(114, 80), kCyan) << "right band";
    EXPECT_EQ(p.At(95, 40), kCyan) << "top band";
    EXPECT_EQ(p.At(95, 110), kCyan) << "bottom band";
    EXPECT_EQ(p.At(79, 44), kWhite);
    EXPECT_EQ(p.At(113, 106), kWhite);
    EXPECT_EQ(p.Box(kCyan, RECT{60, 30, 130, 120}), (RECT{76, 38, 115, 113}));
}

TEST_F(PicturesWithLibrary, NoPaperWithoutSizeButTheTextsStay) {
    Mode none = Mode().Paper(128, 0, 2970).Name(u"Nothing");
    Picture p(190, 150);
    PaintPaperPicture(p.dc(), 190, 150, library, kBitmapBlueBackground, none.data(),
                      PaperPictureTexts(none.data(), 190, 150, 96, 96, true, u" mm", u" in"));
    // A box with nothing found keeps right at area.left: 40 here, and 0 for the two text areas
    // that start at x 0. A right edge other than 0 therefore means black text was found.
    EXPECT_EQ(p.Box(kWhite, RECT{40, 30, 150, 120}).right, 40) << "no paper painted";
    EXPECT_NE(p.Box(kBlack, RECT{0, 117, 190, 150}).right, 0) << "the name is written";
    EXPECT_NE(p.Box(kBlack, RECT{0, 0, 190, 37}).right, 0) << "the width text is written";
}

// The output picture must match, pixel for pixel, the base bitmap with the inset copied over it at
// choice.at.
TEST_F(PicturesWithLibrary, OutputPictureCopiesTheInsetIntoTheBase) {
    struct Case {
        const char* name;
        Mode mode;
    } cases[] = {
        {"output-web-wide-landscape-rotated", Mode().Paper(0, 1000, 900).Orientation(2).Rotate(1)},
        {"output-tray-borderless-tall", Mode().Paper(130, 1000, 2000).Borderless(1)},
        {"output-tray-square", Mode().Paper(128, 1000, 1000)},
    };
    for (const Case& c : cases) {
        OutputChoice choice = OutputPictureChoice(c.mode.data());
        Picture p(190, 146);
        ASSERT_TRUE(PaintOutputPicture(p.dc(), 190, 146, library, c.mode.data()));
        p.Save(c.name);
        auto base = Drawn(choice.base);
        auto inset = Drawn(choice.inset);
        int differences = 0;
        for (int y = 0; y < 146; ++y)
            for (int x = 0; x < 190; ++x) {
                bool inInset = x >= choice.at.x && x < choice.at.x + inset->width() && y >= choice.at.y &&
                               y < choice.at.y + inset->height();
                COLORREF want = inInset ? inset->At(x - choice.at.x, y - choice.at.y) : base->At(x, y);
                differences += p.At(x, y) != want;
            }
        EXPECT_EQ(differences, 0) << c.name;
    }
    // Stretched over a larger control.
    Picture big(285, 219);
    ASSERT_TRUE(PaintOutputPicture(big.dc(), 285, 219, library, Mode().Paper(0, 1000, 2000).data()));
    big.Save("output-web-tall-144dpi");
    auto base = Drawn(kBitmapWebPrinter);
    EXPECT_EQ(big.At(0, 0), base->At(0, 0));
    EXPECT_EQ(big.At(284, 218), base->At(189, 145));
}

// Bitmap 371 is 98 x 75. A null source gives -2. Positions that pass the edge give -4: 93 + 98 =
// 191 > 190, and y -1 is outside. A 32-bit source gives -5. At (92, 71) the copy fills exactly to
// 190 and to 146, and the status is 0.
TEST_F(PicturesWithLibrary, CopyBitmapIntoReportsWhatItCannotCopy) {
    HBITMAP inset = Load(371);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 190, 146, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dest = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dest, nullptr);
    int status = 1;
    EXPECT_FALSE(CopyBitmapInto(nullptr, dest, 0, 0, &status));
    EXPECT_EQ(status, -2);
    EXPECT_FALSE(CopyBitmapInto(inset, dest, 93, 0, &status)) << "98 wide from 93 passes 190";
    EXPECT_EQ(status, -4);
    EXPECT_FALSE(CopyBitmapInto(inset, dest, 0, -1, &status));
    EXPECT_EQ(status, -4);
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 4;
    HBITMAP deep = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_FALSE(CopyBitmapInto(deep, dest, 0, 0, &status));
    EXPECT_EQ(status, -5);
    EXPECT_TRUE(CopyBitmapInto(inset, dest, 92, 71, &status)) << "right to the edges";
    EXPECT_EQ(status, 0);
    DeleteObject(deep);
    DeleteObject(dest);
    DeleteObject(inset);
}

// Mode::Paper takes 44 and 30 off, so adding them back gives printable sizes equal to the row's
// width and length. The layout's sheet must be wide exactly when the chosen bitmap is wide.
TEST_F(PicturesWithLibrary, ArrangementSheetsTakeTheShapeOfTheirPictures) {
    struct Case {
        DWORD pages;
        int orientation;
        DWORD width, length;
    } cases[] = {{1, 1, 1000, 1500}, {1, 2, 1000, 1500}, {2, 1, 1000, 1500}, {2, 1, 1000, 2500},
                 {2, 2, 1000, 1500}, {2, 2, 1000, 2500}, {4, 1, 1000, 1500}, {4, 2, 1000, 1500},
                 {6, 1, 1000, 1500}, {6, 1, 1000, 1600}, {6, 2, 1000, 1500}, {6, 2, 1000, 1400},
                 {9, 1, 1000, 1500}, {9, 2, 1000, 1500}, {16, 1, 1000, 1500}, {16, 2, 1000, 1500}};
    for (const Case& c : cases) {
        const int id = ArrangementPictureId(c.pages, c.orientation, c.width, c.length);
        HBITMAP b = Load(id);
        BITMAP bm{};
        ASSERT_NE(GetObjectW(b, sizeof bm, &bm), 0) << id;
        DeleteObject(b);
        ArrangementLayout a = ArrangementPictureLayout(id, c.orientation, c.pages, 1, 190, 150, 96, 96);
        const bool sheetWide = a.sheet.right - a.sheet.left > a.sheet.bottom - a.sheet.top;
        EXPECT_EQ(sheetWide, bm.bmWidth > bm.bmHeight) << id << " for " << c.pages << " pages, orientation " << c.orientation;
        Mode mode = Mode().Paper(128, c.width + 44, c.length + 30).Orientation(c.orientation);
        Picture p(190, 150);
        PaintArrangementPicture(p.dc(), RECT{0, 0, 190, 150}, library, LayoutPictureRecord{c.pages, 1}, mode.data(), 96, 96);
        p.Save("arrangement-" + std::to_string(id) + "-" + std::to_string(c.pages) + "-" + std::to_string(c.orientation));
    }
}

// The sheet is {45, 13, 145, 138}, so the shadow covers x 146 and y 139 but starts at y 16. The
// grid is 3 vertical lines of 113 pixels and 3 horizontal lines of 90, and the 9 crossings are
// counted twice. A count of 3 has no picture, so the shadow colour shows through where the sheet
// would be.
TEST_F(PicturesWithLibrary, ArrangementPictureShadowPictureAndGrid) {
    Mode mode = Mode().Paper(128, 1000, 1500).Orientation(1);
    const RECT client{0, 0, 190, 150};
    Picture framed(190, 150), plain(190, 150);
    PaintArrangementPicture(framed.dc(), client, library, LayoutPictureRecord{4, 1}, mode.data(), 96, 96);
    PaintArrangementPicture(plain.dc(), client, library, LayoutPictureRecord{4, 0}, mode.data(), 96, 96);
    framed.Save("arrangement-4-portrait-border");
    // The shadow shows 3 pixels right of and below the sheet {45, 13, 145, 138}.
    EXPECT_EQ(plain.At(146, 100), RGB(64, 64, 64));
    EXPECT_EQ(plain.At(100, 139), RGB(64, 64, 64));
    EXPECT_NE(plain.At(146, 14), RGB(64, 64, 64));
    // The border adds exactly the grid: outline {50, 19, 140, 132} and the lines at x 95 and y 75.
    int outside = 0, onGrid = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 190; ++x) {
            bool grid = ((x == 50 || x == 139 || x == 95) && y >= 19 && y < 132) ||
                        ((y == 19 || y == 131 || y == 75) && x >= 50 && x < 140);
            if (grid)
                onGrid += framed.At(x, y) == RGB(80, 80, 80);
            else
                outside += framed.At(x, y) != plain.At(x, y);
        }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(onGrid, 3 * 113 + 3 * 90 - 9);

    // A count without a picture: the background and the shadow, nothing in the sheet.
    Picture none(190, 150), background(190, 150);
    PaintArrangementPicture(none.dc(), client, library, LayoutPictureRecord{3, 1}, mode.data(), 96, 96);
    HBITMAP bg = Load(kBitmapBlueBackground);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bg);
    StretchBlt(background.dc(), 0, 0, 190, 150, memory, 0, 0, 190, 146, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bg);
    EXPECT_EQ(none.At(40, 40), background.At(40, 40));
    EXPECT_EQ(none.At(146, 100), RGB(64, 64, 64));
    EXPECT_EQ(none.At(100, 100), RGB(64, 64, 64)) << "only the shadow where the sheet would be";

    // Within a control rectangle that does not start at the origin.
    Picture offset(200, 160);
    PaintArrangementPicture(offset.dc(), RECT{10, 10, 200, 160}, library, LayoutPictureRecord{1, 0},
                            Mode().Paper(128, 1000, 1500).Orientation(2).data(), 96, 96);
    offset.Save("arrangement-1-landscape");
    // The landscape sheet's right edge is at 158, so with the control at 10 the shadow is seen at
    // x 169.
    EXPECT_EQ(offset.At(10 + 158 + 1, 10 + 100), RGB(64, 64, 64));
}

// ---------------------------------------------------------------------------------------------
// The entry points, as a page calls them on its owner-draw message, with a session's device mode
// and texts.

HMODULE g_library = nullptr;
// Chooses the picture DrawPagePreview paints. A test that changes it puts it back before
// asserting.
int g_target = kPreviewBasic;

// Every owner-draw child of the host paints through here, but only while a session exists. Without
// one the message falls to the default procedure.
LRESULT HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && CurrentSession() != nullptr) {
        DrawPagePreview(g_library, hwnd, CurrentSession()->working.data(), g_target);
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class PreviewEntryPoints : public tlxtest::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        const char* dir = std::getenv("TLX_DRIVER_DIR");
        ASSERT_NE(dir, nullptr);
        g_library = LoadLibraryW(tlx::platform::ToUtf16(std::string(dir) + "/VKR57RD.dll").c_str());
        ASSERT_NE(g_library, nullptr);
        // The function-local static registers the class once per process. SetUp runs for every
        // test, and a second registration would fail.
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = HostProc;
            wc.lpszClassName = u"TlxPreviewHost";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        host = CreateWindowExW(0, u"TlxPreviewHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (host != nullptr) DestroyWindow(host);
        FreeLibrary(g_library);
        g_library = nullptr;
        SessionFixture::TearDown();
    }
    // An owner-draw button with the given control id. Tests place controls at different x values
    // so they do not overlap.
    HWND Control(int id, int x, int width, int height) {
        return CreateWindowExW(0, u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, x, 0, width, height, host,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    }
    // A control's picture, decoded, in a Picture of its size.
    std::unique_ptr<Picture> Shown(HWND control) {
        const std::vector<std::uint8_t> png = tlx::ui::Picture(control);
        struct Reader {
            const std::vector<std::uint8_t>* data;
            std::size_t at = 0;
        } reader{&png};
        cairo_surface_t* img = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* out, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
                std::memcpy(out, r->data->data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(img);
            return nullptr;
        }
        auto p = std::make_unique<Picture>(cairo_image_surface_get_width(img), cairo_image_surface_get_height(img));
        cairo_t* cr = cairo_create(p->surface());
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(img);
        return p;
    }
    HWND host = nullptr;
};

TEST_F(PreviewEntryPoints, BasicPageDrawsBothPicturesIntoItsControls) {
    HWND paper = Control(1103, 0, 190, 150);
    HWND output = Control(1105, 200, 190, 146);
    ASSERT_TRUE(paper && output);
    // The working record of the fixture's session is what HostProc also hands to DrawPagePreview.
    const std::uint8_t* working = session->working.data();
    auto shown = Shown(paper);
    ASSERT_NE(shown, nullptr);
    shown->Save("entry-basic-paper");
    // The paper of the session's device mode, where the layout puts it, and the size texts.
    PaperLayout layout = PaperPictureLayout(working, 190, 150);
    ASSERT_TRUE(layout.drawn);
    EXPECT_EQ(shown->Box(kWhite, RECT{layout.outer.left - 5, layout.outer.top - 5, layout.outer.right + 5,
                                      layout.outer.bottom + 5}),
              layout.paper);
    EXPECT_LT(shown->Dark(RECT{0, 0, 190, layout.outer.top - 1}).left, 95) << "the width text";
    // The same picture painted directly, with the texts the session's device information gives.
    Picture direct(190, 150);
    // The direct paint uses the same decimal separator and unit texts the entry point takes from
    // the locale and the device information. Zero differences mean the entry point adds nothing
    // else.
    PaintPaperPicture(direct.dc(), 190, 150, g_library, kBitmapBlueBackground, working,
                      PaperPictureTexts(working, 190, 150, 96, 96, LocaleUsesPoint(), DifText(4833), DifText(4832)));
    int differences = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 190; ++x) differences += shown->At(x, y) != direct.At(x, y);
    EXPECT_EQ(differences, 0);
    EXPECT_FALSE(DifText(4833).empty()) << "the unit text comes from the device information file";

    auto out = Shown(output);
    ASSERT_NE(out, nullptr);
    out->Save("entry-basic-output");
    Picture outputDirect(190, 146);
    ASSERT_TRUE(PaintOutputPicture(outputDirect.dc(), 190, 146, g_library, working));
    differences = 0;
    for (int y = 0; y < 146; ++y)
        for (int x = 0; x < 190; ++x) differences += out->At(x, y) != outputDirect.At(x, y);
    EXPECT_EQ(differences, 0);
}

TEST_F(PreviewEntryPoints, OtherTargetsDrawThePaperOnlyOnGrey) {
    // Both non-basic targets make DrawOutputPicture return 0, and the unknown target 9 makes
    // DrawPagePreview return 1.
    EXPECT_EQ(DrawOutputPicture(g_library, host, session->working.data(), kPreviewColour), 0);
    EXPECT_EQ(DrawOutputPicture(g_library, host, session->working.data(), kPreviewLayout), 0);
    EXPECT_EQ(DrawPagePreview(g_library, host, session->working.data(), 9), 1) << "an unknown target draws nothing";
    g_target = kPreviewLayout;
    HWND paper = Control(1299, 0, 190, 150);
    auto shown = Shown(paper);
    // The target is restored before the ASSERT, so a failure cannot leave it changed for later
    // tests.
    g_target = kPreviewBasic;
    ASSERT_NE(shown, nullptr);
    shown->Save("entry-layout-paper");
    HBITMAP grey = static_cast<HBITMAP>(LoadImageW(g_library, MAKEINTRESOURCEW(kBitmapGreyBackground), IMAGE_BITMAP,
                                                   0, 0, LR_CREATEDIBSECTION));
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, grey);
    // Under the layout target the background must come from the grey bitmap, checked at one corner
    // pixel.
    EXPECT_EQ(shown->At(3, 3), GetPixel(memory, 3, 3));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(grey);
}

} // namespace
