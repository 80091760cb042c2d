// Pages as pictures: subtractive composition of the inks, the PNG file, the JSON summary.
#include "stream/render.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace tlx::stream;

namespace {

// Two lines of eight dots: cyan at dot 0 of line 0, black at dot 7 of line 1, cyan and magenta
// together at dot 3 of line 1.
Page SmallPage() {
    Page page;
    page.lineBytes = 1;
    page.lines = 2;
    page.setup.xResolution = page.setup.yResolution = 1200;
    // Each plane holds one byte per line, read most significant bit first, so 0x80 is dot 0, 0x10
    // is dot 3 and 0x01 is dot 7; the Y plane stays blank on both lines.
    page.planes = {Plane{'C', {0x80, 0x10}}, Plane{'M', {0x00, 0x10}}, Plane{'Y', {0x00, 0x00}}, Plane{'K', {0x00, 0x01}}};
    return page;
}

// A decoded 8-bit RGB image: At reads the three bytes of dot x at offset 3 * x of row y, so it is
// only valid once rows has been filled.
struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<std::vector<png_byte>> rows;
    Rgb At(int x, int y) const { return {rows[y][3 * x], rows[y][3 * x + 1], rows[y][3 * x + 2]}; }
};

Picture ReadPng(const std::string& path) {
    Picture pic;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    // Every failure yields an empty Picture, so the callers' size assertions fail instead of
    // reading rows that are not there.
    if (!f) return pic;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on a read error; the FILE is still closed by the unique_ptr deleter.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Picture{};
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    // Only 8-bit RGB fills rows; any other format keeps width and height but leaves rows empty,
    // which the rows.size() assertion catches.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
        pic.rows.assign(pic.height, std::vector<png_byte>(png_get_rowbytes(png, info)));
        for (auto& row : pic.rows) png_read_row(png, row.data(), nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return pic;
}

} // namespace

TEST(Render, InksComposeSubtractively) {
    // No ink at all leaves white paper, and so does the knock-out mask 'N'.
    EXPECT_EQ(Compose(""), (Rgb{255, 255, 255}));
    EXPECT_EQ(InkColour('N'), (Rgb{255, 255, 255})); // the knock-out mask prints nothing
    const std::string inks = "CMYKcm";
    for (char a : inks) {
        EXPECT_EQ(Compose(std::string(1, a)), InkColour(a));
        EXPECT_NE(InkColour(a), (Rgb{255, 255, 255})) << a;
        for (char b : inks) {
            // Two inks let through no more light than either alone, whatever their order.
            Rgb both = Compose(std::string{a, b});
            EXPECT_EQ(both, Compose(std::string{b, a}));
            for (Rgb one : {InkColour(a), InkColour(b)}) {
                EXPECT_LE(both.r, one.r);
                EXPECT_LE(both.g, one.g);
                EXPECT_LE(both.b, one.b);
            }
        }
    }
    // Each primary takes away its own third of the light.
    EXPECT_LT(InkColour('C').r, 64);
    EXPECT_LT(InkColour('M').g, 64);
    EXPECT_LT(InkColour('Y').b, 64);
    Rgb cmy = Compose("CMY");
    // Cyan, magenta and yellow together must come out nearly black, every channel averaging under
    // 64.
    EXPECT_LT(cmy.r + cmy.g + cmy.b, 3 * 64);
    // Light inks are lighter than their full-strength inks.
    EXPECT_GT(InkColour('c').r, InkColour('C').r);
    EXPECT_GT(InkColour('m').g, InkColour('M').g);
}

TEST(Render, PngShowsEveryDotInItsColour) {
    // The process id keeps parallel test processes from writing the same file.
    std::string path = (std::filesystem::temp_directory_path() / ("tlx-render-" + std::to_string(::getpid()) + ".png")).string();
    ASSERT_TRUE(WritePng(SmallPage(), path));
    Picture pic = ReadPng(path);
    // The file is removed before any assertion can stop the test, so it never lingers.
    std::filesystem::remove(path);
    ASSERT_EQ(pic.width, 8u);
    ASSERT_EQ(pic.height, 2u);
    ASSERT_EQ(pic.rows.size(), 2u);
    EXPECT_EQ(pic.At(0, 0), InkColour('C'));
    EXPECT_EQ(pic.At(1, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(pic.At(7, 1), InkColour('K'));
    EXPECT_EQ(pic.At(3, 1), Compose("CM"));

    std::vector<std::uint8_t> line(8 * 3);
    ComposeLine(SmallPage(), 1, line.data());
    // ComposeLine writes three bytes per dot into the caller's buffer, so dot 3 starts at byte 9.
    EXPECT_EQ((Rgb{line[9], line[10], line[11]}), Compose("CM"));

    Page empty;
    std::string error;
    // A default Page with no lines or planes must be refused with a message and must not leave a
    // file behind.
    EXPECT_FALSE(WritePng(empty, path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Render, SummaryOfAPage) {
    Page page = SmallPage();
    page.copies = 2;
    page.jobKind = 3;
    page.formPage = 0;
    auto j = Summary(page, 4);
    EXPECT_EQ(j["page"], 4);
    EXPECT_EQ(j["planes"], "CMYK");
    EXPECT_EQ(j["width"], 8);
    EXPECT_EQ(j["lines"], 2);
    EXPECT_EQ(j["copies"], 2);
    // A stored formPage of 0 is expected to appear as 1 in the summary.
    EXPECT_EQ(j["formPage"], 1);
    EXPECT_EQ(j["dots"]["C"], 2);
    EXPECT_EQ(j["dots"]["M"], 1);
    EXPECT_EQ(j["dots"]["Y"], 0);
    EXPECT_EQ(j["dots"]["K"], 1);
    EXPECT_EQ(j["role"], "printed");
}
