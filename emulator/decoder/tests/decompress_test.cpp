// Raster data decoding, every compression code and its edge cases in one table.
#include "stream/decompress.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tlx::stream;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
// n bytes without two equal neighbours, after `control` when it is given.
Bytes Distinct(std::size_t n, int control = -1) {
    Bytes b;
    if (control >= 0) b.push_back(static_cast<std::uint8_t>(control));
    // i * 2 + 1 gives 1, 3, 5 and so on; at 128 bytes the last is 255, so no value wraps onto an
    // earlier one.
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 2 + 1));
    return b;
}

} // namespace

TEST(Decompress, CodesAndEdgeCases) {
    // In code 1, a control byte 0x00 to 0x7F takes that many plus one literal bytes, 0x81 to 0xFF
    // repeats the next byte 257 minus it times, and 0x80 does nothing. So 0xFE gives three zeros
    // and 0x81 gives 128 copies. Code 4 repeats a 4-byte unit: 0xFE writes it 3 times, 12 bytes.
    // written counts only the bytes actually stored, which falls short of the block when the data
    // run out.
    struct Case {
        const char* name;
        std::uint8_t code;
        Bytes in;
        std::size_t block;
        Bytes expected;     // the whole block afterwards (it starts as zeros)
        std::size_t written;
    } cases[] = {
        {"run then literal", 1, {0xFE, 0x00, 0x01, 0x01, 0x02}, 5, {0, 0, 0, 1, 2}, 5},
        {"two equal bytes are a run", 1, {0x00, 0x01, 0xFF, 0x02, 0x00, 0x03}, 4, {1, 2, 2, 3}, 4},
        {"128 equal bytes", 1, {0x81, 0xAB}, 128, Repeat(0xAB, 128), 128},
        {"129 equal bytes", 1, {0x81, 0xAB, 0x00, 0xAB}, 129, Repeat(0xAB, 129), 129},
        {"128 literal bytes", 1, Distinct(128, 0x7F), 128, Distinct(128), 128},
        {"padding is no operation", 1, {0xFE, 0x00, 0x01, 0x01, 0x02, 0x80, 0x80, 0x80}, 5, {0, 0, 0, 1, 2}, 5},
        {"padding between runs", 1, {0x80, 0xFF, 0x07, 0x80, 0x00, 0x09}, 3, {7, 7, 9}, 3},
        {"a full block ignores the rest", 1, {0xFD, 0x11, 0xFD, 0x22, 0x00, 0x33}, 5, {0x11, 0x11, 0x11, 0x11, 0x22}, 5},
        {"data used up: the rest stays white", 1, {0x01, 0xAA, 0xBB}, 4, {0xAA, 0xBB, 0, 0}, 2},
        {"literal cut by the end of the data", 1, {0x03, 0xAA, 0xBB}, 4, {0xAA, 0xBB, 0, 0}, 2},
        {"repeat without its byte", 1, {0x00, 0xAA, 0xFF}, 3, {0xAA, 0, 0}, 1},
        {"only padding", 1, {0x80, 0x80, 0x80, 0x80}, 2, {0, 0}, 0},
        {"no data", 1, {}, 2, {0, 0}, 0},
        {"no compression copies", 0, {1, 2, 3}, 2, {1, 2}, 2},
        {"no compression, short data", 0, {1}, 2, {1, 0}, 1},
        {"word runs: literal of 4", 2, {0x00, 1, 2, 3, 4}, 4, {1, 2, 3, 4}, 4},
        {"word runs: a byte 4 x 2 times", 2, {0xFF, 0x07}, 8, Repeat(7, 8), 8},
        {"word runs: literal swallowing the padding", 2, {0x01, 0x11, 0x22, 0x80, 0x80}, 8, {0x11, 0x22, 0, 0, 0, 0, 0, 0}, 8},
        {"word runs: literal followed by padding", 2, {0x00, 0x11, 0x80, 0x22, 0x80, 0x80, 0xFF, 0x05}, 12,
         {0x11, 0x80, 0x22, 0, 5, 5, 5, 5, 5, 5, 5, 5}, 12},
        {"unit runs: a unit 3 times", 4, {0xFE, 1, 2, 3, 4}, 12, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}, 12},
        {"unit runs: unit cut by the end", 4, {0xFE, 1, 2}, 4, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block(c.block, 0);
        DecodeResult r = Decompress(c.code, c.in, block);
        // Every case in the table succeeds, cut and empty data included; only the unknown code
        // below makes ok false.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(block, c.expected);
    }
    Bytes block(4, 0);
    // Code 3 is not a known compression, so Decompress fails on it and IsKnownCompression agrees.
    EXPECT_FALSE(Decompress(3, Bytes{0x00, 0x01}, block).ok);
    EXPECT_FALSE(IsKnownCompression(3));
}
