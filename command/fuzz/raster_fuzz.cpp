// Arbitrary plane blocks through the band encoder's primitives: the compressor must agree with
// the byte-by-byte run-length rule, stay within its bound and decode back to the block; dot
// counting must never touch a counter past the head, whatever the start column and line size.
#include "packbits_reference.h"
#include "raster.h"
#include "stream/decompress.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const DWORD start = static_cast<DWORD>(data[0] | data[1] << 8) % 5200;
    const std::size_t lineBytes = 1 + data[2] % 200;
    data += 3;
    size -= 3;

    std::vector<std::uint8_t> out(tlx::gd::CompressBound(size));
    const std::size_t n = tlx::gd::Compress(out.data(), data, size);
    if (n > tlx::gd::CompressBound(size)) std::abort();
    out.resize(n);
    if (out != tlxtest::ReferenceCompress(data, size)) std::abort();
    std::vector<std::uint8_t> back(size);
    const auto r = tlx::stream::Decompress(tlx::stream::kCompressionRunLength, out, back);
    if (!r.ok || r.written != size || (size != 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();

    std::vector<std::int32_t> counters(tlx::gd::kHeadColumns, 0); // the sanitizer guards the end
    tlx::gd::CountDots(data, lineBytes, size / lineBytes, start, counters.data());
    return 0;
}
