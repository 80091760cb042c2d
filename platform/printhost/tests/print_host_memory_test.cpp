// The print host holds bands, never pages: printing a 300 mm page at 1200 dpi (4800 x 14173
// pixels, 272 MB as a 32-bit page) must grow the peak memory of a process by about what a
// 30 mm page does, a few band-sized buffers. Each print runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Probe {
    long growthKib = -1;
    long bands = 0;
};

Probe RunProbe(int lengthMm, const std::string& source) {
    // A sanitizer build keeps freed memory in quarantine; keep that small for the measurement.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=4:detect_leaks=0";
    const std::string command = "ASAN_OPTIONS='" + options + "' '" + TLX_MEMORY_PROBE + "' " + std::to_string(lengthMm) +
                                " 1200 '" + source + "'";
    Probe p;
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return p;
    long width = 0, height = 0;
    if (std::fscanf(out, "peak-growth-kib %ld pixels %ld %ld bands %ld", &p.growthKib, &width, &height, &p.bands) != 4)
        p.growthKib = -1;
    if (::pclose(out) != 0) p.growthKib = -1;
    return p;
}

TEST(PrintHostMemory, PeakGrowthFollowsTheBandNotThePage) {
    std::vector<std::string> sources{"test"};
    const char* guide = "/usr/share/doc/ghostscript/GS9_Color_Management.pdf";
    if (std::filesystem::exists(guide)) sources.push_back(guide);
    for (const std::string& source : sources) {
        const Probe shortPage = RunProbe(30, source), longPage = RunProbe(300, source);
        ASSERT_GE(shortPage.growthKib, 0) << source;
        ASSERT_GE(longPage.growthKib, 0) << source;
        EXPECT_EQ(shortPage.bands, 13) << source;  // 1417 lines in 114-line bands
        EXPECT_EQ(longPage.bands, 125) << source;  // 14173 lines
        // The long page as a 32-bit raster would be 265,000 KiB; a band is 2,137 KiB.
        EXPECT_LT(longPage.growthKib, 32 * 1024) << source;
        EXPECT_LT(longPage.growthKib - shortPage.growthKib, 16 * 1024) << source;
        std::printf("%s: peak growth %ld KiB for 30 mm, %ld KiB for 300 mm\n", source.c_str(), shortPage.growthKib,
                    longPage.growthKib);
    }
}

} // namespace
