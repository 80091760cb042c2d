// Raster data decoding. Control bytes are signed: n >= 0 announces a literal run, n < 0 a
// repeat, 0x80 is a no-operation (the driver pads its data with it).
#include "stream/decompress.h"

#include <algorithm>
#include <cstring>

namespace tlx::stream {
namespace {

constexpr std::uint8_t kNoOperation = 0x80;

class Output {
public:
    explicit Output(std::span<std::uint8_t> out) : out_(out) {}
    bool Full() const { return w_ == out_.size(); }
    std::size_t Written() const { return w_; }
    void Copy(const std::uint8_t* p, std::size_t n) {
        n = std::min(n, out_.size() - w_);
        if (n) std::memcpy(out_.data() + w_, p, n);
        w_ += n;
    }
    void Fill(std::uint8_t b, std::size_t n) {
        n = std::min(n, out_.size() - w_);
        std::memset(out_.data() + w_, b, n);
        w_ += n;
    }

private:
    std::span<std::uint8_t> out_;
    std::size_t w_ = 0;
};

// The control byte walk that every run-length code shares: after a control byte n at i - 1,
// `literal` (n >= 0) or `repeat` (n < 0) decodes what follows and returns where the next control
// byte is.
template <typename Literal, typename Repeat>
DecodeResult Walk(std::span<const std::uint8_t> in, std::span<std::uint8_t> block, Literal literal, Repeat repeat) {
    Output out(block);
    std::size_t i = 0;
    while (i < in.size() && !out.Full()) {
        int n = static_cast<std::int8_t>(in[i++]);
        if (n == -128) continue;
        i = n >= 0 ? literal(out, i, n) : repeat(out, i, n);
    }
    return {true, out.Written(), i};
}

DecodeResult RunLength(std::span<const std::uint8_t> in, std::span<std::uint8_t> block) {
    return Walk(
        in, block,
        [&](Output& out, std::size_t i, int n) {
            std::size_t k = std::min<std::size_t>(n + 1, in.size() - i);
            out.Copy(in.data() + i, k);
            return i + k;
        },
        [&](Output& out, std::size_t i, int n) {
            if (i == in.size()) return i;
            out.Fill(in[i], static_cast<std::size_t>(1 - n));
            return i + 1;
        });
}

// Codes 2 and 4: counts in 4-byte words. A literal run that reaches the end of the data or is
// followed by a no-operation byte gives its trailing no-operation bytes as zeros (they are the
// padding that the run swallowed), and still yields its full length. A repeat whose byte or unit
// is cut off by the end of the data ends the decoding.
DecodeResult WordRuns(std::span<const std::uint8_t> in, std::span<std::uint8_t> block, bool unitRuns) {
    return Walk(
        in, block,
        [&](Output& out, std::size_t i, int n) {
            std::size_t want = 4u * static_cast<std::size_t>(n + 1);
            std::size_t have = std::min(want, in.size() - i);
            std::size_t keep = have;
            if (i + have == in.size() || in[i + have] == kNoOperation)
                while (keep > 0 && in[i + keep - 1] == kNoOperation) --keep;
            out.Copy(in.data() + i, keep);
            out.Fill(0, want - keep);
            return i + have;
        },
        [&](Output& out, std::size_t i, int n) {
            std::size_t times = static_cast<std::size_t>(1 - n), unit = unitRuns ? 4 : 1;
            if (in.size() - i < unit) return in.size();
            if (unitRuns)
                for (std::size_t t = 0; t < times && !out.Full(); ++t) out.Copy(in.data() + i, 4);
            else
                out.Fill(in[i], 4 * times);
            return i + unit;
        });
}

} // namespace

bool IsKnownCompression(std::uint8_t code) {
    return code == kCompressionNone || code == kCompressionRunLength || code == kCompressionWordRuns ||
           code == kCompressionUnitRuns;
}

DecodeResult Decompress(std::uint8_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    switch (code) {
    case kCompressionNone: {
        std::size_t n = std::min(in.size(), out.size());
        if (n) std::memcpy(out.data(), in.data(), n);
        return {true, n, n};
    }
    case kCompressionRunLength: return RunLength(in, out);
    case kCompressionWordRuns: return WordRuns(in, out, false);
    case kCompressionUnitRuns: return WordRuns(in, out, true);
    default: return {false, 0, 0};
    }
}

} // namespace tlx::stream
