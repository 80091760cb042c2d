// The engine functions and objects: bitmap layout, raster operations, colour translation, the
// 1-bit format, stretching and halftoning, brushes and their realisation, clipping, paths,
// lines and text.
#include "platform/engine.h"
#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using tlx::engine::Bitmap;
using tlx::engine::Brush;
using tlx::engine::Palette;
using tlx::engine::Rgb;

// Bytes of a 32-bit pixel.
std::array<int, 4> Bytes(const Bitmap& b, LONG x, LONG y) {
    const BYTE* p = b.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

BOOL Fill(Bitmap& b, Brush& brush, RECTL r, POINTL origin = {0, 0}, CLIPOBJ* clip = nullptr) {
    return EngBitBlt(b.surface(), nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush.get(), &origin,
                     ROP4_PATCOPY);
}

TEST(Engine, BitmapLayout) {
    struct Case {
        ULONG format;
        LONG width, height, stride;
        FLONG flags;
        bool ok;
        LONG delta;
    };
    const Case cases[] = {
        {BMF_1BPP, 450, 3, 0, BMF_TOPDOWN, true, 60},   // 57 bytes padded to 60
        {BMF_1BPP, 450, 3, 57, BMF_TOPDOWN, true, 57},  // the caller's stride as given
        {BMF_32BPP, 10, 3, 0, 0, true, -40},            // bottom-up
        {BMF_24BPP, 5, 2, 0, BMF_TOPDOWN, true, 16},
        {BMF_32BPP, 10, 3, 39, BMF_TOPDOWN, false, 0},  // stride shorter than a line
        {BMF_4BPP, 10, 3, 0, BMF_TOPDOWN, false, 0},    // a format this engine does not keep
        {BMF_32BPP, 0, 3, 0, BMF_TOPDOWN, false, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        HBITMAP h = EngCreateBitmap(SIZEL{c.width, c.height}, c.stride, c.format, c.flags, nullptr);
        EXPECT_EQ(h != nullptr, c.ok) << c.format << " " << c.width;
        if (h == nullptr) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            continue;
        }
        SURFOBJ* so = EngLockSurface(h);
        ASSERT_NE(so, nullptr);
        EXPECT_EQ(so->lDelta, c.delta);
        EXPECT_EQ(so->cjBits, static_cast<ULONG>(std::abs(c.delta) * c.height));
        const BYTE* first = static_cast<BYTE*>(so->pvBits);
        EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), c.delta > 0 ? first : first + (c.height - 1) * -c.delta);
        EngUnlockSurface(so);
        EXPECT_TRUE(EngDeleteSurface(h));
        EXPECT_FALSE(EngDeleteSurface(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// With pattern bits 0xF0, source bits 0xCC and target bits 0xAA in every byte, a ROP3 gives
// its own code: bit i of the result is the operation's answer for (P, S, D) = bits of i.
TEST(Engine, RasterOperationsFollowTheirCodes) {
    Palette rgb(PAL_RGB);
    const ROP4 rops[] = {ROP4_SRCCOPY, ROP4_PATCOPY, ROP4_SRCINVERT, ROP4_SRCAND, ROP4_DSTINVERT, ROP4_MERGEPAINT,
                         ROP4_PATINVERT, ROP4_BLACKNESS, ROP4_WHITENESS, 0xB8B8, 0x1D1D, 0xE2E2};
    for (ROP4 rop : rops) {
        Bitmap target(1, 1, BMF_32BPP, rgb.handle()), source(1, 1, BMF_32BPP, rgb.handle());
        std::memset(target.Row(0), 0xAA, 3);
        std::memset(source.Row(0), 0xCC, 3);
        auto brush = Brush::Solid(target.surface(), Rgb(0xF0, 0xF0, 0xF0));
        RECTL r{0, 0, 1, 1};
        POINTL src{0, 0}, org{0, 0};
        ASSERT_TRUE(EngBitBlt(target.surface(), source.surface(), nullptr, nullptr, nullptr, &r, &src, nullptr,
                              brush->get(), &org, rop));
        const int code = static_cast<int>(rop & 0xFF);
        EXPECT_EQ(Bytes(target, 0, 0), (std::array<int, 4>{code, code, code, 0})) << std::hex << rop;
    }
    // A mask chooses between the ROP4's two halves: source where it is 1, target where it is 0.
    Bitmap target(2, 1, BMF_32BPP, rgb.handle()), source(2, 1, BMF_32BPP, rgb.handle()), mask(2, 1, BMF_1BPP);
    std::memset(target.Row(0), 0xAA, 8);
    std::memset(source.Row(0), 0xCC, 8);
    mask.Row(0)[0] = 0x40; // pixel 0: 0, pixel 1: 1
    RECTL r{0, 0, 2, 1};
    POINTL zero{0, 0};
    ASSERT_TRUE(EngBitBlt(target.surface(), source.surface(), mask.surface(), nullptr, nullptr, &r, &zero, &zero,
                          nullptr, nullptr, ROP4_SRCCOPY_MASKED));
    EXPECT_EQ(Bytes(target, 0, 0)[0], 0xAA);
    EXPECT_EQ(Bytes(target, 1, 0)[0], 0xCC);
}

TEST(Engine, ColourTranslation) {
    Palette rgb(PAL_RGB), bgr(PAL_BGR), mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
    Palette primaries(PAL_INDEXED, {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)});
    struct Case {
        HPALETTE from, to;
        ULONG in, out;
    };
    const Case cases[] = {
        {bgr.handle(), rgb.handle(), 0x112233, 0x332211},           // red 0x11, green 0x22, blue 0x33
        {rgb.handle(), bgr.handle(), 0x332211, 0x112233},
        {primaries.handle(), rgb.handle(), 2, 0xFF0000},            // blue, in red-low order
        {primaries.handle(), bgr.handle(), 0, 0xFF0000},            // red, in blue-low order
        {rgb.handle(), mono.handle(), Rgb(200, 200, 200), 1},       // nearest: white
        {rgb.handle(), mono.handle(), Rgb(60, 60, 60), 0},          // nearest: black
        {primaries.handle(), mono.handle(), 1, 0},                  // full green: one channel of three, nearer black
    };
    for (const Case& c : cases) {
        tlx::engine::Xlate x(c.from, c.to);
        EXPECT_EQ(XLATEOBJ_iXlate(x.get(), c.in), c.out) << std::hex << c.in;
    }
    // A copy from a blue-green-red bitmap into a red-green-blue band.
    Bitmap image(1, 1, BMF_32BPP, bgr.handle()), band(1, 1, BMF_32BPP, rgb.handle());
    *reinterpret_cast<std::uint32_t*>(image.Row(0)) = 0x00102030; // red 0x10, green 0x20, blue 0x30
    RECTL r{0, 0, 1, 1};
    POINTL src{0, 0};
    tlx::engine::Xlate x(image.surface(), band.surface());
    ASSERT_TRUE(EngCopyBits(band.surface(), image.surface(), nullptr, x.get(), &r, &src));
    EXPECT_EQ(Bytes(band, 0, 0), (std::array<int, 4>{0x10, 0x20, 0x30, 0}));
}

// Band images reach a colour band through the row copy (eight or four pixels at a time, the
// rest one by one): every pixel in place, red and blue swapped between the two orders, the
// unused byte cleared, and nothing outside the target rectangle touched.
TEST(Engine, BandImageCopyKeepsEveryPixel) {
    constexpr LONG kWidth = 83, kHeight = 3;
    Palette rgb(PAL_RGB), bgr(PAL_BGR);
    std::uint32_t seed = 11;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    struct Case {
        HPALETTE from, to;
        bool swapped;
    };
    for (const Case& c : {Case{bgr.handle(), rgb.handle(), true}, Case{rgb.handle(), bgr.handle(), true},
                          Case{rgb.handle(), rgb.handle(), false}}) {
        Bitmap image(kWidth, kHeight, BMF_32BPP, c.from);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) reinterpret_cast<std::uint32_t*>(image.Row(y))[x] = next();
        for (LONG left : {0, 3, 8}) {
            for (LONG sx : {0, 5}) {
                for (LONG width : {1, 7, 8, 9, 17, 33, kWidth - sx}) {
                    Bitmap band(left + kWidth + 4, kHeight, BMF_32BPP, c.to);
                    for (LONG y = 0; y < kHeight; ++y) std::memset(band.Row(y), 0xA5, 4 * static_cast<std::size_t>(left + kWidth + 4));
                    RECTL r{left, 0, left + width, kHeight};
                    POINTL src{sx, 0};
                    tlx::engine::Xlate x(image.surface(), band.surface());
                    ASSERT_TRUE(EngCopyBits(band.surface(), image.surface(), nullptr, x.get(), &r, &src));
                    for (LONG y = 0; y < kHeight; ++y) {
                        for (LONG px = 0; px < left + kWidth + 4; ++px) {
                            std::uint32_t got;
                            std::memcpy(&got, band.Row(y) + 4 * px, 4);
                            std::uint32_t want = 0xA5A5A5A5u;
                            if (px >= left && px < left + width) {
                                const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(image.Row(y))[sx + px - left];
                                want = c.swapped ? (v >> 16 & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16 : v & 0xFFFFFF;
                            }
                            ASSERT_EQ(got, want) << "left " << left << " sx " << sx << " width " << width << " row " << y
                                                 << " pixel " << px << " swapped " << c.swapped;
                        }
                    }
                }
            }
        }
    }
}

TEST(Engine, OneBitPixelsFirstInTheTopBitBlackIsZero) {
    Palette mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
    Bitmap band(40, 2, BMF_1BPP, mono.handle());
    auto white = Brush::Solid(band.surface(), Rgb(255, 255, 255));
    auto black = Brush::Solid(band.surface(), Rgb(0, 0, 0));
    EXPECT_EQ(black->get()->iSolidColor, 0u);
    EXPECT_EQ(white->get()->iSolidColor, 1u);
    ASSERT_TRUE(Fill(band, *white, RECTL{0, 0, 40, 2}));
    ASSERT_TRUE(Fill(band, *black, RECTL{3, 0, 11, 1}));
    const BYTE* row = band.Row(0);
    EXPECT_EQ(row[0], 0xE0); // pixels 0-2 white, 3-7 black
    EXPECT_EQ(row[1], 0x1F); // pixels 8-10 black, 11-15 white
    EXPECT_EQ(row[2], 0xFF);
    EXPECT_EQ(band.Row(1)[0], 0xFF);
}

TEST(Engine, StretchingNearestAndHalftone) {
    Palette rgb(PAL_RGB), mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
    // 2 x 2 to 4 x 4 without smoothing: each source pixel becomes a 2 x 2 block.
    Bitmap source(2, 2, BMF_32BPP);
    const std::uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080}; // blue-green-red order
    for (int i = 0; i < 4; ++i) reinterpret_cast<std::uint32_t*>(source.Row(i / 2))[i % 2] = colours[i];
    Bitmap band(4, 4, BMF_32BPP, rgb.handle());
    RECTL dst{0, 0, 4, 4}, src{0, 0, 2, 2};
    tlx::engine::Xlate x(source.surface(), band.surface());
    ASSERT_TRUE(EngStretchBlt(band.surface(), source.surface(), nullptr, nullptr, x.get(), nullptr, nullptr, &dst, &src,
                              nullptr, COLORONCOLOR));
    EXPECT_EQ(Bytes(band, 1, 1), (std::array<int, 4>{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(band, 2, 1), (std::array<int, 4>{0, 255, 0, 0}));
    EXPECT_EQ(Bytes(band, 1, 2), (std::array<int, 4>{0, 0, 255, 0}));
    EXPECT_EQ(Bytes(band, 3, 3), (std::array<int, 4>{128, 128, 128, 0}));

    // A mid grey halftoned onto 1 bit: about half the dots white, and the pattern is tied to
    // the halftone origin, so two half bands equal one whole band.
    Bitmap grey(1, 1, BMF_32BPP);
    *reinterpret_cast<std::uint32_t*>(grey.Row(0)) = 0x808080;
    RECTL one{0, 0, 1, 1};
    auto halftone = [&](Bitmap& b, LONG top) {
        RECTL d{0, 0, 16, b.surface()->sizlBitmap.cy};
        POINTL origin{0, -top};
        tlx::engine::Xlate t(grey.surface(), b.surface());
        return EngStretchBlt(b.surface(), grey.surface(), nullptr, nullptr, t.get(), nullptr, &origin, &d, &one,
                             nullptr, HALFTONE);
    };
    Bitmap whole(16, 16, BMF_1BPP, mono.handle()), top(16, 8, BMF_1BPP, mono.handle()), bottom(16, 8, BMF_1BPP, mono.handle());
    ASSERT_TRUE(halftone(whole, 0));
    ASSERT_TRUE(halftone(top, 0));
    ASSERT_TRUE(halftone(bottom, 8));
    int white = 0;
    for (LONG y = 0; y < 16; ++y) {
        const Bitmap& half = y < 8 ? top : bottom;
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(whole.Row(y)[b], half.Row(y % 8)[b]) << y;
            white += __builtin_popcount(whole.Row(y)[b]);
        }
    }
    EXPECT_NEAR(white, 128, 8);
}

// A band image halftoned onto 1 bit one to one (the monochrome print path) is taken sixteen
// pixels at a time where the source palette keeps red, green and blue in fixed bytes. Its dots
// must be those of the pixel-by-pixel rule, which a bit-field palette describing the same bytes
// still takes: pixels of every colour and runs of one, greys on the thresholds, both pixel
// orders, both target palettes (the dark dot as bit 0 or 1), rows starting inside a byte and
// widths that leave 1-15 pixels after the last sixteen.
TEST(Engine, HalftonedBandImageKeepsThePixelByPixelDots) {
    constexpr LONG kWidth = 83, kHeight = 6;
    Bitmap image(kWidth, kHeight, BMF_32BPP);
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (LONG y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.Row(y));
        for (LONG x = 0; x < kWidth; ++x) {
            const std::uint32_t grey = (next() % 256) * 0x010101u;
            row[x] = y == 2 ? grey : (y == 3 && x > 0 && x % 5 != 0) ? row[x - 1] : (next() & 0xFFFFFFu) | (next() << 24);
        }
    }
    struct Layout {
        ULONG mode;
        FLONG red, green, blue;
    };
    for (const Layout& layout : {Layout{PAL_RGB, 0xFF, 0xFF00, 0xFF0000}, Layout{PAL_BGR, 0xFF0000, 0xFF00, 0xFF}}) {
        Palette fixed(layout.mode);
        HPALETTE fields = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, layout.red, layout.green, layout.blue);
        ASSERT_NE(fields, nullptr);
        for (const std::vector<ULONG>& entries : {std::vector<ULONG>{0x000000, 0xFFFFFF}, std::vector<ULONG>{0xFFFFFF, 0x000000}}) {
            Palette mono(PAL_INDEXED, entries);
            for (LONG left : {0, 3, 8, 13}) {
                for (LONG width : {kWidth, kWidth - 9, 17, 16, 31}) {
                    auto halftone = [&](HPALETTE palette) {
                        Bitmap source(kWidth, kHeight, BMF_32BPP, image.surface()->lDelta, image.Row(0), palette);
                        Bitmap band(left + kWidth + 8, kHeight, BMF_1BPP, mono.handle());
                        for (LONG y = 0; y < kHeight; ++y) std::memset(band.Row(y), 0x5A, (left + kWidth + 15) / 8);
                        RECTL dst{left, 0, left + width, kHeight}, src{0, 0, width, kHeight};
                        POINTL origin{5, -3};
                        tlx::engine::Xlate t(source.surface(), band.surface());
                        EXPECT_TRUE(EngStretchBlt(band.surface(), source.surface(), nullptr, nullptr, t.get(), nullptr,
                                                  &origin, &dst, &src, nullptr, HALFTONE));
                        return band;
                    };
                    const Bitmap wide = halftone(fixed.handle()), plain = halftone(fields);
                    for (LONG y = 0; y < kHeight; ++y)
                        for (LONG b = 0; b < (left + kWidth + 15) / 8; ++b)
                            ASSERT_EQ(wide.Row(y)[b], plain.Row(y)[b]) << "mode " << layout.mode << " left " << left
                                                                      << " width " << width << " row " << y << " byte " << b;
                }
            }
        }
        EngDeletePalette(fields);
    }
}

TEST(Engine, HatchRepeatsFromTheBrushOrigin) {
    Palette rgb(PAL_RGB);
    Bitmap band(16, 16, BMF_32BPP, rgb.handle());
    auto hatch = Brush::Hatch(band.surface(), HS_HORIZONTAL, Rgb(0, 0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(hatch->get()->iSolidColor, kPatternBrush);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(hatch->get()), kPatternBrush);
    ASSERT_TRUE(Fill(band, *hatch, RECTL{0, 0, 16, 16}, POINTL{5, 3}));
    for (LONG y = 0; y < 16; ++y) {
        const int expected = (y == 3 || y == 11) ? 0 : 255;
        for (LONG x : {0, 7, 15}) EXPECT_EQ(Bytes(band, x, y)[1], expected) << x << "," << y;
    }
}

TEST(Engine, ClipRegionLimitsDrawing) {
    Palette rgb(PAL_RGB);
    Bitmap band(8, 8, BMF_32BPP, rgb.handle());
    auto black = Brush::Solid(band.surface(), Rgb(0, 0, 0));
    auto white = Brush::Solid(band.surface(), Rgb(255, 255, 255));
    ASSERT_TRUE(Fill(band, *white, RECTL{0, 0, 8, 8}));
    tlx::engine::Clip clip(std::vector<RECTL>{{0, 0, 2, 2}, {6, 6, 8, 8}, {1, 1, 2, 2}});
    EXPECT_EQ(clip.get()->iDComplexity, DC_COMPLEX);
    ASSERT_TRUE(Fill(band, *black, RECTL{0, 0, 8, 8}, POINTL{0, 0}, clip.get()));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            const bool inside = (x < 2 && y < 2) || (x >= 6 && y >= 6);
            EXPECT_EQ(Bytes(band, x, y)[0], inside ? 0 : 255) << x << "," << y;
        }
}

TEST(Engine, PathsAndLinesCoverTheirPixels) {
    Palette rgb(PAL_RGB);
    Bitmap band(12, 12, BMF_32BPP, rgb.handle());
    auto white = Brush::Solid(band.surface(), Rgb(255, 255, 255));
    auto red = Brush::Solid(band.surface(), Rgb(255, 0, 0));
    auto blue = Brush::Solid(band.surface(), Rgb(0, 0, 255));
    ASSERT_TRUE(Fill(band, *white, RECTL{0, 0, 12, 12}));
    tlx::engine::Path rect;
    rect.Rectangle(2, 2, 4, 3);
    POINTL org{0, 0};
    ASSERT_TRUE(EngFillPath(band.surface(), rect.get(), nullptr, red->get(), &org, R2_COPYPEN, FP_ALTERNATEMODE));
    // A line from (1, 9) to (6, 9): the last point is not drawn.
    ASSERT_TRUE(EngLineTo(band.surface(), nullptr, blue->get(), 1, 9, 6, 9, nullptr, R2_COPYPEN));
    for (LONG y = 0; y < 12; ++y)
        for (LONG x = 0; x < 12; ++x) {
            std::array<int, 4> expected{255, 255, 255, 0};
            if (x >= 2 && x < 6 && y >= 2 && y < 5) expected = {255, 0, 0, 0};
            if (y == 9 && x >= 1 && x < 6) expected = {0, 0, 255, 0};
            EXPECT_EQ(Bytes(band, x, y), expected) << x << "," << y;
        }
    // Stroke and fill: the fill inside, the outline on the path's pixels.
    tlx::engine::Path box;
    box.Rectangle(1, 1, 8, 8);
    LINEATTRS cosmetic{};
    ASSERT_TRUE(EngStrokeAndFillPath(band.surface(), box.get(), nullptr, nullptr, blue->get(), &cosmetic, red->get(),
                                     &org, R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_EQ(Bytes(band, 1, 1)[2], 255); // outline
    EXPECT_EQ(Bytes(band, 9, 5)[2], 255);
    EXPECT_EQ(Bytes(band, 5, 5)[0], 255); // fill
    EXPECT_EQ(Bytes(band, 5, 5)[2], 0);
    EXPECT_EQ(Bytes(band, 10, 10)[1], 255); // outside: white
}

TEST(Engine, TextInksOnlyInsideItsBox) {
    Palette mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
    Bitmap band(200, 80, BMF_1BPP, mono.handle());
    auto white = Brush::Solid(band.surface(), Rgb(255, 255, 255));
    auto black = Brush::Solid(band.surface(), Rgb(0, 0, 0));
    ASSERT_TRUE(Fill(band, *white, RECTL{0, 0, 200, 80}));
    tlx::engine::Font font("DejaVu Sans", 40);
    tlx::engine::Text text(font, u"Hi", 20, 50);
    const RECTL box = text.get()->rclBkGround;
    EXPECT_EQ(text.get()->cGlyphs, 2u);
    ASSERT_TRUE(EngTextOut(band.surface(), text.get(), text.font(), nullptr, nullptr, nullptr, black->get(), nullptr,
                           nullptr, R2_COPYPEN));
    int inside = 0, outside = 0;
    for (LONG y = 0; y < 80; ++y)
        for (LONG x = 0; x < 200; ++x) {
            if (tlx::engine::Bit1(band.Row(y), x)) continue;
            (x >= box.left && x < box.right && y >= box.top && y < box.bottom ? inside : outside)++;
        }
    EXPECT_GT(inside, 100); // "Hi" at 40 pixels has strokes some 5 pixels wide
    EXPECT_EQ(outside, 0);
}

// A driver's brush realisation, as the engine asks for it.
int g_realised = 0;
ULONG g_hatch = 0, g_colour0 = 0;
BOOL TestRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG hatch) {
    ++g_realised;
    g_hatch = hatch;
    g_colour0 = XLATEOBJ_iXlate(pxlo, 0);
    auto* r = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 20));
    r[1] = static_cast<ULONG>(pattern->sizlBitmap.cx);
    return TRUE;
}
ULONG g_dither = DCR_HALFTONE;
ULONG TestDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return g_dither; }

TEST(Engine, BrushesAreRealisedByTheDriverOnceAndGreysDitheredAsItSays) {
    DRVFN table[] = {{INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(TestRealizeBrush)},
                     {INDEX_DrvDitherColor, reinterpret_cast<PFN>(TestDitherColor)}};
    HDEV dev = tlx::engine::CreateDevice(table, 2);
    Palette mono(PAL_INDEXED, {0x000000, 0xFFFFFF});
    tlx::engine::SetDeviceInstance(dev, nullptr, mono.handle());
    HSURF h = EngCreateBitmap(SIZEL{16, 16}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    ASSERT_TRUE(EngAssociateSurface(h, dev, HOOK_BITBLT));
    EXPECT_EQ(tlx::engine::SurfaceHooks(h), FLONG{HOOK_BITBLT});
    SURFOBJ* so = EngLockSurface(h);

    g_realised = 0;
    auto hatch = Brush::Hatch(so, HS_CROSS, Rgb(0, 0, 0), Rgb(255, 255, 255));
    void* first = BRUSHOBJ_pvGetRbrush(hatch->get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(hatch->get()), first);
    EXPECT_EQ(g_realised, 1);
    EXPECT_EQ(g_hatch, HS_CROSS);
    EXPECT_EQ(g_colour0, 0u); // index 0 of the hatch is its line colour: black, entry 0
    EXPECT_EQ(static_cast<ULONG*>(first)[1], 8u);

    auto solid = Brush::Solid(so, Rgb(0, 0, 0));
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid->get()), nullptr);
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid->get()), Rgb(0, 0, 0));

    g_dither = DCR_SOLID;
    EXPECT_EQ(Brush::Solid(so, Rgb(100, 100, 100))->get()->iSolidColor, 0u);
    g_dither = DCR_HALFTONE;
    EXPECT_EQ(Brush::Solid(so, Rgb(100, 100, 100))->get()->iSolidColor, kPatternBrush);

    EngUnlockSurface(so);
    EngDeleteSurface(h);
    tlx::engine::DeleteDevice(dev);
}

TEST(Engine, CallsWithoutSurfacesFail) {
    SetLastError(0);
    RECTL r{0, 0, 1, 1};
    EXPECT_FALSE(EngBitBlt(nullptr, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr,
                           ROP4_WHITENESS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    Bitmap band(4, 4, BMF_32BPP);
    // A source operation without a source.
    EXPECT_FALSE(EngBitBlt(band.surface(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr,
                           ROP4_SRCCOPY));
    RECTL src{0, 0, 1, 1};
    EXPECT_FALSE(EngStretchBlt(band.surface(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &r, &src, nullptr,
                               HALFTONE));
    SetLastError(0);
    HSURF h = EngCreateBitmap(SIZEL{2, 2}, 0, BMF_32BPP, 0, nullptr);
    EXPECT_FALSE(EngAssociateSurface(h, reinterpret_cast<HDEV>(&r), 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EngDeleteSurface(h);
    EXPECT_FALSE(EngDeletePalette(nullptr));
}

} // namespace
