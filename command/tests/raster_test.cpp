// The band encoder's primitives: compression, blank tests, dot counting and peaks.
#include "packbits_reference.h"
#include "raster.h"
#include "stream/decompress.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tlx::gd;

Bytes Compressed(const Bytes& in) {
    Bytes out(CompressBound(in.size()) + 4, 0xEE);
    out.resize(Compress(out.data(), in.data(), in.size()));
    return out;
}

Bytes Repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }
Bytes Distinct(std::size_t n) { // no two equal neighbours
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return v;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes v;
    for (const Bytes& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(Compression, EdgeCases) {
    const Bytes d128 = Distinct(128);
    struct Row {
        const char* what;
        Bytes in, out;
    };
    const std::vector<Row> rows = {
        {"run then literal", {0, 0, 0, 1, 2}, {0xFE, 0, 0x01, 1, 2}},
        {"pair inside literals", {1, 2, 2, 3}, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {"128 equal bytes", Repeat(128, 9), {0x81, 9}},
        {"129 equal bytes", Repeat(129, 9), {0x81, 9, 0x00, 9}},
        {"130 equal bytes", Repeat(130, 9), {0x81, 9, 0xFF, 9}},
        {"256 equal bytes", Repeat(256, 0), {0x81, 0, 0x81, 0}},
        {"128 distinct bytes", d128, Cat({{0x7F}, d128})},
        {"129 distinct bytes", Distinct(129), Cat({{0x7F}, d128, {0x00, Distinct(129)[128]}})},
        // The stage of 128 goes out before the 129th byte is looked at, so its equal
        // neighbour starts a stage of its own.
        {"128 distinct, then the last repeated", Cat({d128, {d128[127]}}), Cat({{0x7F}, d128, {0x00, d128[127]}})},
        {"single byte", {5}, {0x00, 5}},
        {"two equal bytes", {5, 5}, {0xFF, 5}},
        {"empty", {}, {}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Compressed(r.in), r.out) << r.what;
        EXPECT_EQ(tlxtest::ReferenceCompress(r.in.data(), r.in.size()), r.out) << r.what;
    }
}

TEST(Compression, PaddingToWholeWords) {
    struct Row {
        std::size_t length, padded;
    };
    for (const Row r : {Row{5, 8}, Row{8, 8}, Row{0, 0}, Row{1, 4}, Row{7, 8}}) {
        Bytes out(16, 0x11);
        EXPECT_EQ(PadToWord(out.data(), r.length), r.padded);
        for (std::size_t i = r.length; i < r.padded; ++i) EXPECT_EQ(out[i], 0x80);
        EXPECT_EQ(out[r.padded], 0x11); // nothing past the padding
    }
}

// Plane-like buffers of every kind, against the byte-by-byte rule and through the decoder.
TEST(Compression, MatchesTheRuleAndDecodesBack) {
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, Bytes>> inputs;
    Bytes noise(20000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    inputs.emplace_back("noise", noise);
    Bytes halftone(20000); // dither-like: bytes of a few bits
    for (auto& b : halftone) b = static_cast<std::uint8_t>(rng() & rng() & rng());
    inputs.emplace_back("halftone", halftone);
    Bytes sparse(20000, 0);
    for (int i = 0; i < 60; ++i) sparse[rng() % sparse.size()] = static_cast<std::uint8_t>(rng());
    inputs.emplace_back("sparse", sparse);
    Bytes runs; // every run length from 1 to 300, alternating values
    for (int len = 1; len <= 300; ++len) runs.insert(runs.end(), len, static_cast<std::uint8_t>(len & 1 ? 0xAA : 0x55));
    inputs.emplace_back("runs", runs);
    Bytes mixed; // short literals broken by pairs, around the 128-byte limits
    for (int k = 0; k < 400; ++k) {
        const Bytes lit = Distinct(static_cast<std::size_t>(rng() % 140));
        mixed.insert(mixed.end(), lit.begin(), lit.end());
        mixed.insert(mixed.end(), 1 + rng() % 3, static_cast<std::uint8_t>(rng()));
    }
    inputs.emplace_back("mixed", mixed);
    inputs.emplace_back("zeros", Bytes(20000, 0));

    for (const auto& [name, in] : inputs) {
        const Bytes fast = Compressed(in);
        EXPECT_EQ(fast, tlxtest::ReferenceCompress(in.data(), in.size())) << name;
        EXPECT_LE(fast.size(), CompressBound(in.size())) << name;
        Bytes back(in.size(), 0);
        auto r = tlx::stream::Decompress(tlx::stream::kCompressionRunLength, fast, back);
        EXPECT_TRUE(r.ok && r.written == in.size() && back == in) << name;
    }
}

TEST(BlankTests, WordsAndTails) {
    struct Row {
        const char* what;
        Bytes data;
        bool zero, ones, white32;
    };
    Bytes white(4096, 0xFF);
    Bytes whiteZeroTop = white;
    for (std::size_t i = 3; i < whiteZeroTop.size(); i += 4) whiteZeroTop[i] = 0;
    Bytes lastPixelBlue = white;
    lastPixelBlue[4094] = 0xFE;
    Bytes oneBitBlackInByte3 = white; // a 1-bit surface: eight black pixels where a pixel's unused byte sits
    oneBitBlackInByte3[2047] = 0;
    Bytes tail(4099, 0xFF);
    tail[4098] = 0;
    Bytes zeros(4099, 0);
    Bytes zerosTail = zeros;
    zerosTail[4098] = 1;
    Bytes firstPixelGreen = white; // in the first 16 bytes of a 64-byte chunk
    firstPixelGreen[1] = 0x7F;
    Bytes zerosOneInSecondLoad = zeros; // bytes 16-31 of the first chunk
    zerosOneInSecondLoad[20] = 0x10;
    Bytes redInThirdLoad = white; // bytes 32-47 of the second chunk
    redInThirdLoad[64 + 34] = 0;
    // A pixel's unused byte is white only as FF or 00: another value there is not a white pixel,
    // in the 64-byte chunks and in the words after them.
    Bytes unusedByte7F = white;
    unusedByte7F[64 + 7] = 0x7F;
    Bytes unusedByte01InWords(4104, 0xFF); // past the last whole chunk
    unusedByte01InWords[4103] = 0x01;
    Bytes mixedUnusedBytes = whiteZeroTop;
    for (std::size_t i = 7; i < mixedUnusedBytes.size(); i += 8) mixedUnusedBytes[i] = 0xFF;
    const std::vector<Row> rows = {
        {"white", white, false, true, true},
        {"unused byte 7F in a chunk", unusedByte7F, false, false, false},
        {"unused byte 01 in the last word", unusedByte01InWords, false, false, false},
        {"unused bytes FF and 00 mixed", mixedUnusedBytes, false, false, true},
        {"white with zero unused bytes", whiteZeroTop, false, false, true},
        {"one pixel not white", lastPixelBlue, false, false, false},
        {"1-bit black byte at a pixel's top byte", oneBitBlackInByte3, false, false, true},
        {"short tail not white", tail, false, false, false},
        {"zeros", zeros, true, false, false},
        {"zeros but the tail", zerosTail, false, false, false},
        {"first pixel not white", firstPixelGreen, false, false, false},
        {"zeros but a byte early on", zerosOneInSecondLoad, false, false, false},
        {"a pixel without red", redInThirdLoad, false, false, false},
        {"nothing", {}, true, true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsAllZero(r.data.data(), r.data.size()), r.zero) << r.what;
        EXPECT_EQ(IsAllOnes(r.data.data(), r.data.size()), r.ones) << r.what;
        EXPECT_EQ(IsWhite32(r.data.data(), r.data.size()), r.white32) << r.what;
    }
}

// The nibble table gives each column its bit; columns off the head are not counted.
TEST(DotCounting, EveryBitOnItsColumn) {
    std::mt19937 rng(3);
    struct Row {
        std::size_t lineBytes, lines;
        DWORD start;
    };
    for (const Row r : {Row{96, 9, 0}, Row{8, 3, 7}, Row{650, 4, 378}, Row{656, 2, 5100}, Row{40, 2, 5124},
                        Row{41, 3, 4800}}) {
        Bytes block(r.lineBytes * r.lines);
        for (auto& b : block) b = static_cast<std::uint8_t>(rng() % 3 ? 0 : rng());
        std::vector<std::int32_t> counters(kHeadColumns + 16, 0);
        for (std::size_t i = kHeadColumns; i < counters.size(); ++i) counters[i] = -7; // must stay untouched
        CountDots(block.data(), r.lineBytes, r.lines, r.start, counters.data());
        std::vector<std::int32_t> expected(kHeadColumns + 16, 0);
        for (std::size_t i = kHeadColumns; i < expected.size(); ++i) expected[i] = -7;
        for (std::size_t y = 0; y < r.lines; ++y)
            for (std::size_t bit = 0; bit < r.lineBytes * 8; ++bit) {
                const std::size_t column = r.start + bit;
                if (column < kHeadColumns) expected[column] += (block[y * r.lineBytes + bit / 8] >> (7 - bit % 8)) & 1;
            }
        EXPECT_EQ(counters, expected) << r.lineBytes << " bytes from column " << r.start;
    }
}

TEST(Peaks, BlocksAndReversal) {
    std::vector<std::int32_t> counters(kHeadColumns, 0);
    counters[126] = 5;  // last column of block 0
    counters[127] = 9;  // first column of block 1
    counters[5123] = 4; // held in the last block
    DWORD peaks[40] = {};
    ComputePeaks(counters.data(), kHeadColumns, 128, 40, peaks);
    EXPECT_EQ(peaks[0], 5u);
    EXPECT_EQ(peaks[1], 9u);
    EXPECT_EQ(peaks[39], 4u);

    DWORD few[3] = {};
    ComputePeaks(counters.data(), kHeadColumns, 128, 3, few); // blocks past the third are held there
    EXPECT_EQ(few[0], 5u);
    EXPECT_EQ(few[1], 9u);
    EXPECT_EQ(few[2], 4u);

    DWORD table[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ReversePeaks(table, 10, 2, 39); // the far end held at the last block
    EXPECT_EQ(std::vector<DWORD>(table, table + 10), (std::vector<DWORD>{0, 1, 9, 8, 7, 6, 5, 4, 3, 2}));
    ReversePeaks(table, 10, 7, 3); // nothing
    EXPECT_EQ(table[3], 8u);
}

} // namespace
