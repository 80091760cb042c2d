// Throughput of the band encoder's raster primitives (VKR57GD), in bytes per second of plane
// data, on three kinds of plane blocks of the print head's width (5120 dots, 640-byte lines) in
// bands of 114 lines (the default band height):
//
//  - photo: the four halftoned ink planes (C, M, Y, K) that the colour library makes of a real
//    photograph (python-matplotlib-data's grace_hopper.jpg, 512 x 600, widened to 5120 pixels
//    and converted with the device mode's default colour settings: matching table of media
//    class 1, linked error diffusion);
//  - label: sparse black planes drawn like a shipping label (frame, text strokes, a barcode);
//  - zero: all-zero planes (the blocks of inks a band does not use).
//
// Compression runs against libtiff's PackBits encoder on the same blocks in the same run: one
// strip of 1-bit rows of the block's line size, written again and again into an in-memory TIFF
// through the public API (TIFFClientOpen, TIFFWriteEncodedStrip). The encoder's output is checked
// once against the byte-by-byte statement of the printer's run-length rule before timing.
#include "packbits_reference.h"
#include "raster.h"
#include "vkr57cc.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kWidth = 5120;
constexpr std::uint32_t kLineBytes = kWidth / 8;
constexpr std::uint32_t kBandLines = 114;
constexpr std::size_t kBlockBytes = std::size_t{kLineBytes} * kBandLines;
constexpr const char* kPhotoPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

struct Blocks {
    std::vector<Bytes> blocks; // plane blocks of kBlockBytes
    std::string error;
    std::size_t TotalBytes() const { return blocks.size() * kBlockBytes; }
};

// The photograph as rows of interleaved pixels (R, G, B, unused) of kWidth pixels each.
std::vector<Bytes> PhotoRows(std::string* error) {
    std::ifstream file(kPhotoPath, std::ios::binary);
    const Bytes jpeg((std::istreambuf_iterator<char>(file)), {});
    if (jpeg.empty()) {
        *error = std::string("cannot read ") + kPhotoPath + " (python-matplotlib-data, scripts/install-deps.sh)";
        return {};
    }
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::uint32_t w = info.output_width;
    Bytes source(std::size_t{w} * 3);
    std::vector<Bytes> rows;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = source.data();
        jpeg_read_scanlines(&info, &row, 1);
        // Widen to kWidth pixels, interpolating in 1/256 steps between source pixels.
        Bytes line(std::size_t{kWidth} * 4, 0);
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const std::uint32_t pos = x * (w - 1) * 256 / (kWidth - 1);
            const std::uint32_t x0 = pos >> 8, x1 = x0 + 1 < w ? x0 + 1 : x0, f = pos & 0xFF;
            for (int c = 0; c < 3; ++c)
                line[4 * x + c] = static_cast<std::uint8_t>((source[3 * x0 + c] * (256 - f) + source[3 * x1 + c] * f) >> 8);
        }
        rows.push_back(std::move(line));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

const Blocks& Photo() {
    static const Blocks blocks = [] {
        Blocks out;
        const std::vector<Bytes> rows = PhotoRows(&out.error);
        if (rows.empty()) return out;
        MCC4PARAM record{};
        record.colourSettings.planeCount = 4;
        record.colourSettings.colourMode = 0;
        record.colourSettings.colourModeSub = 2;
        record.colourSettings.gammaIndex = 2;
        record.colourSettings.halftoneMode = 3;
        record.colourSettings.mediaClass = 1;
        record.colourSettings.colourSpare568 = 1;
        record.lineWidth = kWidth;
        record.inputFormat = MCC4_INPUT_INTERLEAVED;
        HMCC4 ctx = MCC4Init(&record);
        if (ctx == nullptr) {
            out.error = "the colour library refused the default colour settings";
            return out;
        }
        Bytes line(4 * kLineBytes);
        const std::size_t bands = rows.size() / kBandLines;
        for (std::size_t b = 0; b < bands; ++b) {
            std::vector<Bytes> planes(4, Bytes(kBlockBytes, 0));
            for (std::uint32_t y = 0; y < kBandLines; ++y) {
                std::fill(line.begin(), line.end(), 0);
                MCC4Execution(ctx, rows[b * kBandLines + y].data(), line.data());
                ++record.lineCounter;
                for (int p = 0; p < 4; ++p)
                    std::memcpy(&planes[p][y * kLineBytes], &line[p * kLineBytes], kLineBytes);
            }
            for (Bytes& p : planes) out.blocks.push_back(std::move(p));
        }
        MCC4Close(ctx);
        return out;
    }();
    return blocks;
}

// Black planes of a shipping label: a frame, lines of text strokes and a barcode; mostly white.
const Blocks& Label() {
    static const Blocks blocks = [] {
        Blocks out;
        std::mt19937 rng(11);
        const std::uint32_t lines = 5 * kBandLines;
        Bytes page(std::size_t{lines} * kLineBytes, 0);
        auto dot = [&](std::uint32_t x, std::uint32_t y) { page[y * kLineBytes + x / 8] |= 0x80 >> (x % 8); };
        for (std::uint32_t y = 0; y < lines; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const bool frame = y < 24 || y >= lines - 24 || x < 24 || x >= kWidth - 24;
                const bool barcode = y >= 380 && y < 520 && x >= 400 && x < 4400 && (x / 12 * 2654435761u >> 13) % 3 == 0;
                if (frame || barcode) dot(x, y);
            }
        for (std::uint32_t row = 0; row < 5; ++row) // text: strokes 4 dots wide in 48-line rows
            for (std::uint32_t glyph = 0; glyph < 120; ++glyph)
                for (int s = 0; s < 3; ++s) {
                    const std::uint32_t x0 = 200 + glyph * 36 + rng() % 28, y0 = 80 + row * 56 + rng() % 10;
                    const bool vertical = rng() % 2;
                    for (std::uint32_t k = 0; k < 30; ++k)
                        for (std::uint32_t t = 0; t < 4; ++t) dot(vertical ? x0 + t : x0 + k, vertical ? y0 + k : y0 + t);
                }
        for (std::uint32_t b = 0; b < 5; ++b)
            out.blocks.emplace_back(page.begin() + b * kBlockBytes, page.begin() + (b + 1) * kBlockBytes);
        return out;
    }();
    return blocks;
}

const Blocks& Zero() {
    static const Blocks blocks = [] {
        Blocks out;
        out.blocks.assign(8, Bytes(kBlockBytes, 0));
        return out;
    }();
    return blocks;
}

const Blocks& Kind(int kind) { return kind == 0 ? Photo() : kind == 1 ? Label() : Zero(); }
const char* KindName(int kind) { return kind == 0 ? "photo" : kind == 1 ? "label" : "zero"; }

// Our encoder: each block compressed and padded as the band step does; checked against the rule.
void BM_Compress(benchmark::State& state) {
    const Blocks& in = Kind(static_cast<int>(state.range(0)));
    if (!in.error.empty()) return state.SkipWithError(in.error.c_str());
    Bytes out(tlx::gd::CompressBound(kBlockBytes) + 4);
    std::size_t compressed = 0;
    for (const Bytes& b : in.blocks) {
        const std::size_t n = tlx::gd::Compress(out.data(), b.data(), b.size());
        if (Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)) != tlxtest::ReferenceCompress(b.data(), b.size()))
            return state.SkipWithError("output differs from the run-length rule");
        compressed += n;
    }
    for (auto _ : state)
        for (const Bytes& b : in.blocks) {
            const std::size_t n = tlx::gd::PadToWord(out.data(), tlx::gd::Compress(out.data(), b.data(), b.size()));
            benchmark::DoNotOptimize(n);
            benchmark::ClobberMemory();
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.TotalBytes()));
    state.counters["out/in"] = static_cast<double>(compressed) / static_cast<double>(in.TotalBytes());
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// libtiff's PackBits encoder writing into memory.
struct MemoryTiff {
    Bytes data;
    toff_t pos = 0;
    static tsize_t Read(thandle_t, tdata_t, tsize_t) { return 0; }
    static tsize_t Write(thandle_t h, tdata_t buf, tsize_t size) {
        auto* m = static_cast<MemoryTiff*>(h);
        if (m->data.size() < m->pos + static_cast<toff_t>(size)) m->data.resize(m->pos + static_cast<toff_t>(size));
        std::memcpy(m->data.data() + m->pos, buf, static_cast<std::size_t>(size));
        m->pos += static_cast<toff_t>(size);
        return size;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        auto* m = static_cast<MemoryTiff*>(h);
        m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->data.size() + off;
        return m->pos;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryTiff*>(h)->data.size(); }
    static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void Unmap(thandle_t, tdata_t, toff_t) {}
};

void BM_LibtiffPackBits(benchmark::State& state) {
    const Blocks& in = Kind(static_cast<int>(state.range(0)));
    if (!in.error.empty()) return state.SkipWithError(in.error.c_str());
    MemoryTiff sink;
    sink.data.reserve(4 * kBlockBytes);
    TIFF* tif = TIFFClientOpen("plane", "w", &sink, MemoryTiff::Read, MemoryTiff::Write, MemoryTiff::Seek,
                               MemoryTiff::Close, MemoryTiff::Size, MemoryTiff::Map, MemoryTiff::Unmap);
    if (tif == nullptr) return state.SkipWithError("TIFFClientOpen failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kBandLines);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kBandLines);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // PackBits on 1-bit rows neither swaps nor predicts: the encoder reads the block in place.
    auto strip = [&](const Bytes& b) {
        return TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint8_t*>(b.data()), static_cast<tmsize_t>(kBlockBytes));
    };
    for (auto _ : state)
        for (const Bytes& b : in.blocks)
            if (strip(b) < 0) {
                TIFFClose(tif);
                return state.SkipWithError("TIFFWriteEncodedStrip failed");
            }
    TIFFClose(tif);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.TotalBytes()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

// The empty block test over all-zero blocks (the whole block is read).
void BM_EmptyBlockTest(benchmark::State& state) {
    const Blocks& in = Zero();
    for (auto _ : state)
        for (const Bytes& b : in.blocks) benchmark::DoNotOptimize(tlx::gd::IsAllZero(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.TotalBytes()));
}

// The blank band test over a white 32-bit band of the head's width (unused bytes 0, as the
// engine leaves them after drawing white).
void BM_BlankBandTest(benchmark::State& state) {
    Bytes band(std::size_t{kWidth} * 4 * kBandLines, 0xFF);
    for (std::size_t i = 3; i < band.size(); i += 4) band[i] = 0;
    for (auto _ : state) benchmark::DoNotOptimize(tlx::gd::IsWhite32(band.data(), band.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * band.size()));
}

// Column dot counting of whole blocks into the 5124 head column counters.
void BM_CountDots(benchmark::State& state) {
    const Blocks& in = Kind(static_cast<int>(state.range(0)));
    if (!in.error.empty()) return state.SkipWithError(in.error.c_str());
    std::vector<std::int32_t> counters(tlx::gd::kHeadColumns, 0);
    for (auto _ : state) {
        for (const Bytes& b : in.blocks) tlx::gd::CountDots(b.data(), kLineBytes, kBandLines, 2, counters.data());
        benchmark::DoNotOptimize(counters.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.TotalBytes()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_Compress)->DenseRange(0, 2)->MinTime(0.3);
BENCHMARK(BM_LibtiffPackBits)->DenseRange(0, 2)->MinTime(0.3);
BENCHMARK(BM_EmptyBlockTest)->MinTime(0.3);
BENCHMARK(BM_BlankBandTest)->MinTime(0.3);
BENCHMARK(BM_CountDots)->DenseRange(0, 2)->MinTime(0.3);

} // namespace

BENCHMARK_MAIN();
