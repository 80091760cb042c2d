// The built-in tables, the exports as the command library finds them, the diagnostic files, and
// grey ramps through every mode with the real tables.
#include "fixture.h"
#include "media.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace colourtest;
namespace fs = std::filesystem;

namespace {

TEST(Tables, LayoutsAndShapes) {
    struct Expect {
        const char* type;
        unsigned id;
        std::size_t size;
    };
    const Expect present[] = {{"GAMMA", 127, 256},  {"GAMMA", 128, 256},   {"GAMMA", 129, 256},
                              {"UCABG", 119, 1024}, {"TRC", 126, 1536},    {"DITHER", 130, 1024}};
    for (const Expect& e : present) {
        std::size_t size = 0;
        EXPECT_NE(vkr57cc::FindTable(e.type, e.id, &size), nullptr) << e.type << e.id;
        EXPECT_EQ(size, e.size) << e.type << e.id;
    }
    for (const auto& m : vkr57cc::kMediaClasses) {
        std::size_t size = 0;
        EXPECT_NE(vkr57cc::FindTable("LUT", m.lut, &size), nullptr);
        EXPECT_EQ(size, 12288u);
        EXPECT_NE(vkr57cc::FindTable("UCABG", m.ucabg, &size), nullptr);
        EXPECT_EQ(size, 1024u);
        const u8* trc = vkr57cc::FindTable("TRC", m.trc, &size);
        ASSERT_NE(trc, nullptr);
        EXPECT_EQ(size, 1536u);
        for (int k = 0; k < 4; ++k) { // tone curves rise from 0 to 255
            EXPECT_EQ(trc[256 * k], 0);
            EXPECT_EQ(trc[256 * k + 255], 255);
            for (int i = 1; i < 256; ++i) ASSERT_GE(trc[256 * k + i], trc[256 * k + i - 1]);
        }
    }
    for (unsigned id : {106u, 115u, 122u, 100u}) {
        EXPECT_EQ(vkr57cc::FindTable("LUT", id), nullptr);
        EXPECT_EQ(vkr57cc::FindTable("UCABG", id), nullptr);
        EXPECT_EQ(vkr57cc::FindTable("TRC", id), nullptr);
    }
    EXPECT_EQ(vkr57cc::FindTable("lut", 102), nullptr);
    const u8* dither = vkr57cc::FindTable("DITHER", 130);
    for (int k = 0; k < 4; ++k) { // each matrix holds every rank once
        bool seen[256] = {};
        for (int i = 0; i < 256; ++i) seen[dither[256 * k + i]] = true;
        for (bool s : seen) ASSERT_TRUE(s) << "matrix " << k;
    }
}

TEST(Tables, DitherMatricesAreBlueNoiseAndIndependent) {
    const u8* m = vkr57cc::FindTable("DITHER", 130);
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 4; ++k) {
        // At an eighth of the cells no two dots touch, even across the tile's edges.
        const u8* a = m + 256 * k;
        for (int i = 0; i < 256; ++i) {
            if (a[i] >= 32) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    int j = ((i / 16 + dy + 16) % 16) * 16 + (i % 16 + dx + 16) % 16;
                    EXPECT_GE(a[j], 32) << "matrix " << k << " cell " << i;
                }
        }
        // Blue noise: at every level the power of the pattern at the lowest frequencies (up to
        // two cycles across the tile) is a small part of what a random pattern has.
        for (int level = 16; level <= 240; level += 16) {
            double power = 0;
            int count = 0;
            for (int u = -2; u <= 2; ++u)
                for (int v = -2; v <= 2; ++v) {
                    if (u == 0 && v == 0) continue;
                    std::complex<double> z;
                    for (int i = 0; i < 256; ++i)
                        if (a[i] < level)
                            z += std::polar(1.0, -2 * M_PI * (u * (i % 16) + v * (i / 16)) / 16);
                    power += std::norm(z);
                    ++count;
                }
            double random = level * (1.0 - level / 256.0);
            bool middle = level >= 32 && level <= 224;
            EXPECT_LT(power / count / random, middle ? 0.15 : 0.4)
                << "matrix " << k << " level " << level;
        }
        // Two inks' matrices are not aligned: their ranks hardly correlate.
        for (int j = 0; j < k; ++j) {
            double sum = 0, norm = 0;
            for (int i = 0; i < 256; ++i) {
                sum += (a[i] - 127.5) * (m[256 * j + i] - 127.5);
                norm += (a[i] - 127.5) * (a[i] - 127.5);
            }
            EXPECT_LT(std::abs(sum / norm), 0.15) << "matrices " << j << " and " << k;
        }
    }
}

TEST(Exports, TheCommandLibraryFindsThemByName) {
    const char* dir = std::getenv("TLX_DRIVER_DIR");
    ASSERT_NE(dir, nullptr);
    std::u16string path = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(dir)) + u"\\VKR57CC.dll";
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto init = reinterpret_cast<PFN_MCC4Init>(GetProcAddress(module, "MCC4Init"));
    auto exec = reinterpret_cast<PFN_MCC4Execution>(GetProcAddress(module, "MCC4Execution"));
    auto reset = reinterpret_cast<PFN_MCC4Reset>(GetProcAddress(module, "MCC4Reset"));
    auto close = reinterpret_cast<PFN_MCC4Close>(GetProcAddress(module, "MCC4Close"));
    auto preview = reinterpret_cast<PFN_MCC4Preview>(GetProcAddress(module, "MCC4Preview"));
    ASSERT_TRUE(init && exec && reset && close && preview);
    MCC4PARAM p = Record(4, 3, 8);
    HMCC4 ctx = init(&p);
    ASSERT_NE(ctx, nullptr);
    auto in = Line(8, 0, 0, 0);
    std::vector<u8> out(4);
    EXPECT_EQ(exec(ctx, in.data(), out.data()), 1);
    EXPECT_NE(out[3], 0); // black prints
    ctx = reset(ctx, &p);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(close(ctx), 1);
    EXPECT_EQ(preview(nullptr, nullptr, nullptr), 0);
    FreeLibrary(module);
}

class Diagnostics : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/colour-diag-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("TLX_COLOUR_DIAG_DIR", (root_ / "diag").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TLX_COLOUR_DIAG_DIR");
        fs::remove_all(root_);
    }
    void RunPage(DWORD lines) {
        MCC4PARAM p = Record(4, 3, 5);
        p.deviceFlags = 0x78000;
        Context ctx = Make(p);
        ASSERT_NE(ctx, nullptr);
        std::vector<u8> out(4);
        for (DWORD n = 0; n < lines; ++n, ++p.lineCounter) {
            auto in = Line(5, static_cast<u8>(40 * n), 255, 0);
            ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
        }
        p.lineCounter = 0; // the caller refreshes the record before it resets the context
    }
    std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::uint32_t U32(const std::string& s, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<u8>(s[at + i]);
        return v;
    }
    fs::path root_;
};

TEST_F(Diagnostics, WritesPrivateFilesIntoTheUsersFolder) {
    RunPage(3);
    fs::path diag = root_ / "diag";
    EXPECT_EQ(Read(diag / "BMPOUT" / "RGBData_R.txt"), "80 80 80 80 80\n"); // the last line
    EXPECT_EQ(Read(diag / "BMPOUT" / "RGBData_B.txt"), "0 0 0 0 0\n");
    for (const char* name : {"MccIniRGB000.bmp", "MccLutRGB000.bmp", "MccRltCMYK000.bmp"}) {
        std::string bmp = Read(diag / "LogBmp" / name);
        ASSERT_EQ(bmp.size(), 62u + 3 * 16) << name; // three rows of 16 bytes
        EXPECT_EQ(bmp.substr(0, 2), "BM");
        EXPECT_EQ(U32(bmp, 2), bmp.size());
        EXPECT_EQ(U32(bmp, 10), 62u);
        EXPECT_EQ(U32(bmp, 18), 5u);
        EXPECT_EQ(static_cast<std::int32_t>(U32(bmp, 22)), -3); // top-down, three rows
        EXPECT_EQ(bmp[28], 24);
        EXPECT_EQ(U32(bmp, 38), 2834u);
        EXPECT_EQ(U32(bmp, 54), 0x00FFFFFFu);
        struct stat st {};
        ASSERT_EQ(::stat((diag / "LogBmp" / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    std::string ini = Read(diag / "LogBmp" / "MccIniRGB000.bmp");
    EXPECT_EQ(static_cast<u8>(ini[62 + 16 + 2]), 40); // row 1, pixel 0: red 40 stored third
    EXPECT_EQ(static_cast<u8>(ini[62 + 16 + 1]), 255);
    struct stat st {};
    ASSERT_EQ(::stat((diag / "LogBmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    RunPage(1);
    EXPECT_TRUE(fs::exists(diag / "LogBmp" / "MccIniRGB001.bmp")); // the next free number
}

TEST_F(Diagnostics, RefusesAFolderOthersCanReachOrALink) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(root_ / "diag");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "diag" / "LogBmp");
    fs::create_directories(root_ / "diag" / "BMPOUT");
    ::chmod((root_ / "diag" / "BMPOUT").c_str(), 0777);
    RunPage(2);
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    EXPECT_TRUE(fs::is_empty(root_ / "diag" / "BMPOUT"));
}

// Grey ramps through every halftoning mode with the built-in tables: the printed dot density
// rises with darkness, and a neutral grey prints balanced cyan, magenta and yellow, or black.
TEST(GreyRamp, DensityRisesAndGreysStayBalanced) {
    constexpr DWORD kWidth = 96, kLines = 96;
    for (DWORD planes : {1u, 4u})
        for (DWORD halftone : {1u, 2u, 3u})
            for (DWORD spare : {0u, 1u})
                for (DWORD media : {1u, 2u, 5u, 7u, 8u, 0u}) {
                    // Media 0 stands for media 1 with the black-only grey table (flag 0x10).
                    const bool blackOnly = media == 0;
                    if (planes == 1 && (spare == 1 || media > 1)) continue;
                    SCOPED_TRACE(testing::Message() << "planes " << planes << " halftone "
                                                    << halftone << " quantised " << spare
                                                    << " media " << media);
                    double lastTotal = -1;
                    for (int grey = 255; grey >= 0; grey -= 17) {
                        MCC4PARAM p = Record(planes, halftone, kWidth);
                        p.colourSettings.colourSpare568 = spare;
                        p.colourSettings.mediaClass = blackOnly ? 1 : media;
                        p.deviceFlags = blackOnly ? MCC4_DEV_UCABG119 : 0;
                        Context ctx = Make(p);
                        ASSERT_NE(ctx, nullptr);
                        auto in = Line(kWidth, static_cast<u8>(grey), static_cast<u8>(grey),
                                       static_cast<u8>(grey));
                        long dots[4] = {};
                        std::vector<u8> out(planes * PlaneBytes(kWidth));
                        for (DWORD n = 0; n < kLines; ++n, ++p.lineCounter) {
                            std::fill(out.begin(), out.end(), 0);
                            ASSERT_EQ(MCC4Execution(ctx.get(), in.data(), out.data()), 1);
                            for (DWORD k = 0; k < planes; ++k)
                                dots[k] += CountDots(out.data() + k * PlaneBytes(kWidth), kWidth);
                        }
                        double share[4];
                        for (int k = 0; k < 4; ++k) share[k] = dots[k] / double(kWidth * kLines);
                        // Darkness: a black dot absorbs about as much as cyan, magenta and
                        // yellow dots together.
                        double total = planes == 1 ? share[0]
                                                   : share[3] + (share[0] + share[1] + share[2]) / 3;
                        if (grey == 255) {
                            EXPECT_EQ(total, 0.0);
                        }
                        EXPECT_GT(total, lastTotal) << "grey " << grey;
                        lastTotal = total;
                        if (planes == 4) {
                            double lo = std::min({share[0], share[1], share[2]});
                            double hi = std::max({share[0], share[1], share[2]});
                            // Colour inks either balanced (within a factor of two of each
                            // other) or absent with black carrying the grey.
                            if (blackOnly) {
                                EXPECT_EQ(hi, 0.0) << "grey " << grey;
                                EXPECT_EQ(share[3] > 0, grey != 255) << "grey " << grey;
                            } else if (hi > 0.02) {
                                EXPECT_LT(hi, 2.0 * lo + 0.02) << "grey " << grey;
                            }
                        }
                    }
                }
}

} // namespace

// A picture's pixel rows are as large as its rows times its stride; a picture too large for the
// bitmap file's 32-bit size fields is not written at all (the sizes would wrap, and the file
// would claim a few bytes of a picture of gigabytes).
TEST(DiagnosticBitmap, HeaderSizesAreExactOrThePictureIsLeftOut) {
    struct Case {
        std::uint32_t width, used;
        bool written;
        std::uint64_t dataBytes;
    } cases[] = {
        {5, 3, true, 3 * 16},
        {4000, 1000, true, 1000ull * 12000},
        {2000, 1u << 20, false, 0},          // 6000-byte rows, a million of them: over 4 GiB
        {1431655000, 2, false, 0},           // rows of almost 4 GiB each
        {21845, 65535, true, 65535ull * 65536}, // the largest that fits with the headers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.used));
        vkr57cc::DiagPicture pic;
        pic.width = c.width;
        pic.stride = (3 * c.width + 3) & ~3u;
        pic.used = c.used;
        pic.capacity = c.used;
        u8 head[62];
        std::size_t bytes = 0;
        ASSERT_EQ(vkr57cc::DiagBitmapHeader(pic, head, &bytes), c.written);
        if (!c.written) continue;
        EXPECT_EQ(bytes, c.dataBytes);
        auto u32 = [&](int at) { return std::uint32_t{head[at]} | head[at + 1] << 8 | head[at + 2] << 16 |
                                        std::uint32_t{head[at + 3]} << 24; };
        EXPECT_EQ(u32(2), c.dataBytes + 62);
        EXPECT_EQ(u32(34), c.dataBytes);
    }
}
