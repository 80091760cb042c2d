// The printer's run-length code written out byte by byte, exactly as the rule reads: a literal
// stage of up to 128 bytes, a repeat count of the last byte, and a flag telling whether there is
// a last byte. Slow and plain on purpose: the tests, the fuzz target and the benchmark hold the
// band encoder's word-wise compressor against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlxtest {

inline std::vector<std::uint8_t> ReferenceCompress(const std::uint8_t* in, std::size_t n) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> stage;
    unsigned repeat = 0;
    std::uint8_t last = 0;
    bool haveLast = false;
    auto emitLiteral = [&](std::size_t count) {
        out.push_back(static_cast<std::uint8_t>(count - 1));
        out.insert(out.end(), stage.begin(), stage.begin() + static_cast<std::ptrdiff_t>(count));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (haveLast && b == last) {
            if (stage.size() > 1) { // literal bytes other than the last one go out first
                emitLiteral(stage.size() - 1);
                stage.assign(1, last);
            }
            if (++repeat == 127) { // 128 equal bytes
                out.push_back(0x81);
                out.push_back(b);
                repeat = 0;
                stage.clear();
                haveLast = false;
            }
            continue;
        }
        if (repeat > 0) {
            out.push_back(static_cast<std::uint8_t>(256 - repeat));
            out.push_back(last);
            repeat = 0;
            haveLast = false;
        }
        if (!haveLast) stage.clear();
        stage.push_back(b);
        if (stage.size() == 128) {
            emitLiteral(128);
            stage.clear();
            haveLast = false;
        } else {
            haveLast = true;
            last = b;
        }
    }
    if (repeat > 0) {
        out.push_back(static_cast<std::uint8_t>(256 - repeat));
        out.push_back(last);
    } else if (haveLast && !stage.empty()) {
        emitLiteral(stage.size());
    }
    return out;
}

} // namespace tlxtest
