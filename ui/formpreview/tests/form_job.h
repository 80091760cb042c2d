// Form files and command streams for the interpreter's tests, built with the real escape getters.
#pragma once

#include "stream_builder.h"

#include <string>
#include <utility>

namespace formtest {

using namespace streamtest;

constexpr std::size_t kColumnBlockBytes = 10248;
constexpr std::uint32_t kPageBlock = kLineBytes * kPrintableLines; // the whole small page in one band

// A job written both as a plain stream and as a form file, the way the recorder writes it.
struct Job {
    Bytes plain, form;

    explicit Job(const std::u16string& name = u"Test form") {
        form = {0x92, 0x00, 0x8C, 0x00, 0x99, 0x00, 0x8C, 0x00};
        form.resize(76, 0);
        for (std::size_t i = 0; i < name.size() && i < 32; ++i) {
            form[8 + 2 * i] = static_cast<std::uint8_t>(name[i]);
            form[9 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
        }
        form[72] = 5124 & 0xFF;
        form[73] = 5124 >> 8;
    }
    Job& Add(const StreamBuilder& s) {
        plain.insert(plain.end(), s.data().begin(), s.data().end());
        form.insert(form.end(), s.data().begin(), s.data().end());
        return *this;
    }
    Job& Raster(std::span<const std::uint8_t> data) {
        Add(StreamBuilder().Raster(data));
        form.insert(form.end(), kColumnBlockBytes, 0x1B); // counts that look like commands
        return *this;
    }
    Job& Block(const Bytes& block) { return Raster(Pack(block)); }
};

// A block of the whole small page with the given dots (line, dot) set.
inline Bytes PageBlock(std::initializer_list<std::pair<unsigned, unsigned>> dots) {
    Bytes b(kPageBlock, 0);
    for (auto [line, dot] : dots) b[line * kLineBytes + dot / 8] |= static_cast<std::uint8_t>(0x80 >> (dot % 8));
    return b;
}

} // namespace formtest
