// Throughput of the colour library's line conversion (MCC4Execution), in megapixels per second,
// for one and four ink planes and each halftoning mode, on two inputs at the print head's width
// (5120 pixels at 1200 dpi):
//
//  - photo: a real photograph shipped by Debian (python-matplotlib-data's grace_hopper.jpg,
//    512 x 600), scaled to the line width with bilinear interpolation, one line per picture row;
//  - label: a line set drawn like a shipping label: mostly white, text strokes, a barcode, flat
//    colour areas and a frame.
#include "vkr57cc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWidth = 5120;
constexpr const char* kPhoto = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

struct Lines {
    std::vector<std::vector<BYTE>> rows; // interleaved R, G, B, unused
    std::string error;
};

// Decodes a JPEG into RGB rows.
bool ReadJpeg(const char* path, int* w, int* h, std::vector<BYTE>* rgb) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *w = static_cast<int>(cinfo.output_width);
    *h = static_cast<int>(cinfo.output_height);
    rgb->resize(static_cast<std::size_t>(*w) * *h * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + static_cast<std::size_t>(cinfo.output_scanline) * *w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return true;
}

const Lines& PhotoLines() {
    static const Lines lines = [] {
        Lines out;
        int w = 0, h = 0;
        std::vector<BYTE> rgb;
        if (!ReadJpeg(kPhoto, &w, &h, &rgb) || w < 2) {
            out.error = std::string("cannot read ") + kPhoto +
                        " (package python-matplotlib-data, scripts/install-deps.sh)";
            return out;
        }
        for (int y = 0; y < h; ++y) {
            std::vector<BYTE> line(4 * kWidth, 0);
            const BYTE* src = rgb.data() + static_cast<std::size_t>(y) * w * 3;
            for (DWORD x = 0; x < kWidth; ++x) {
                double sx = (x + 0.5) * w / kWidth - 0.5;
                int x0 = sx < 0 ? 0 : static_cast<int>(sx);
                int x1 = x0 + 1 < w ? x0 + 1 : w - 1;
                double f = sx < 0 ? 0 : sx - x0;
                for (int c = 0; c < 3; ++c)
                    line[4 * x + c] = static_cast<BYTE>(src[3 * x0 + c] * (1 - f) +
                                                        src[3 * x1 + c] * f + 0.5);
            }
            out.rows.push_back(std::move(line));
        }
        return out;
    }();
    return lines;
}

void Paint(std::vector<BYTE>& line, DWORD x0, DWORD x1, BYTE r, BYTE g, BYTE b) {
    for (DWORD x = x0; x < x1 && x < kWidth; ++x) {
        line[4 * x] = r;
        line[4 * x + 1] = g;
        line[4 * x + 2] = b;
    }
}

const Lines& LabelLines() {
    static const Lines lines = [] {
        Lines out;
        const int rows = 600;
        std::uint32_t seed = 12345;
        auto rnd = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        // Barcode bar widths, fixed for all its lines.
        std::vector<DWORD> bars;
        for (DWORD x = 400; x < 3600;) {
            DWORD w = 8 + 8 * rnd(4);
            bars.push_back(x);
            bars.push_back(x + w);
            x += w + 8 + 8 * rnd(4);
        }
        for (int y = 0; y < rows; ++y) {
            std::vector<BYTE> line(4 * kWidth, 255);
            Paint(line, 100, 112, 0, 0, 0); // frame
            Paint(line, kWidth - 112, kWidth - 100, 0, 0, 0);
            if (y < 12 || y >= rows - 12) Paint(line, 100, kWidth - 100, 0, 0, 0);
            if (y >= 30 && y < 110) Paint(line, 200, 1400, 200, 30, 40); // logo block
            if (y >= 30 && y < 110) Paint(line, 1600, kWidth - 200, 20, 80, 160); // banner
            if ((y >= 140 && y < 190) || (y >= 210 && y < 260) || (y >= 520 && y < 560)) {
                // Text: strokes of 4 to 10 pixels, glyph cells of 40 pixels.
                for (DWORD cell = 200; cell + 40 < kWidth - 200; cell += 40)
                    if (rnd(5) != 0) Paint(line, cell + rnd(20), cell + 24 + rnd(6), 0, 0, 0);
            }
            if (y >= 290 && y < 480)
                for (std::size_t i = 0; i + 1 < bars.size(); i += 2)
                    Paint(line, bars[i], bars[i + 1], 0, 0, 0);
            if (y >= 290 && y < 480) Paint(line, 3900, 4800, 250, 200, 0); // warning sign area
            out.rows.push_back(std::move(line));
        }
        return out;
    }();
    return lines;
}

// Args: input (0 photo, 1 label), planes, halftone mode, quantised matching (colourSpare568 bit 0).
void BM_Execution(benchmark::State& state) {
    const Lines& lines = state.range(0) == 0 ? PhotoLines() : LabelLines();
    if (!lines.error.empty()) {
        state.SkipWithError(lines.error.c_str());
        return;
    }
    MCC4PARAM p{};
    MCC4ColourSettings& cs = p.colourSettings;
    cs.planeCount = static_cast<DWORD>(state.range(1));
    cs.halftoneMode = static_cast<DWORD>(state.range(2));
    cs.colourSpare568 = static_cast<DWORD>(state.range(3));
    cs.colourModeSub = 2;
    cs.gammaIndex = 2;
    cs.mediaClass = 1;
    cs.colourOption = 255;
    p.lineWidth = kWidth;
    p.inputFormat = MCC4_INPUT_INTERLEAVED;
    HMCC4 ctx = MCC4Init(&p);
    if (ctx == nullptr) {
        state.SkipWithError("MCC4Init failed");
        return;
    }
    std::vector<BYTE> out(cs.planeCount * ((kWidth + 7) / 8));
    std::size_t pixels = 0;
    for (auto _ : state) {
        ctx = MCC4Reset(ctx, &p);
        p.lineCounter = 0;
        for (const auto& line : lines.rows) {
            std::fill(out.begin(), out.end(), 0);
            if (MCC4Execution(ctx, line.data(), out.data()) == 0) state.SkipWithError("line failed");
            ++p.lineCounter;
            benchmark::DoNotOptimize(out.data());
        }
        pixels += lines.rows.size() * kWidth;
    }
    MCC4Close(ctx);
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
    static const char* const kInputs[] = {"photo", "label"};
    static const char* const kModes[] = {"", "dither", "diffusion", "linked"};
    state.SetLabel(std::string(kInputs[state.range(0)]) + " " + std::to_string(cs.planeCount) +
                   "-plane " + kModes[cs.halftoneMode] +
                   (cs.colourSpare568 & 1 ? " quantised" : " interpolated"));
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int input : {0, 1})
        for (int planes : {1, 4})
            for (int mode : {1, 2, 3}) b->Args({input, planes, mode, 1});
    // Interpolated matching instead of the default quantised matching, four planes.
    for (int input : {0, 1}) b->Args({input, 4, 3, 0});
}

BENCHMARK(BM_Execution)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
