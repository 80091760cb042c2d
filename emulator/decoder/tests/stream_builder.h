// Command streams for the decoder's tests, built with the escape getters of VKR57DI from the
// built device information file, plus raster data packed by a small run-length packer.
#pragma once

#include "stream/templates.h"
#include "vkr57di.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace streamtest {

using Bytes = std::vector<std::uint8_t>;

// The installed templates (loaded once) and a mapping of the device information file for the
// escape getters.
const tlx::stream::Templates& InstalledTemplates();
HDIFM Dif();

// A device mode with a small page: 1200 x 1200 dpi, four planes, a paper of kind 2 whose page
// set-up announces 471 x 46 printable dots, 64-byte raster lines.
Bytes SmallPageDevMode(std::uint32_t planeCount = 4);
inline constexpr std::uint32_t kLineBytes = 64;
inline constexpr std::uint32_t kPrintableLines = 46;

// Run-length packing: runs of two to 128 equal bytes, literals otherwise, padded with 80 to a
// multiple of 4 (any valid packing decodes to the same block).
Bytes Pack(std::span<const std::uint8_t> block);

class StreamBuilder {
public:
    StreamBuilder& K(std::uint8_t kind = 0); // job header with the kind byte written
    StreamBuilder& b(DWORD which = 1);
    StreamBuilder& c(DWORD type);
    StreamBuilder& e(WORD lines);
    StreamBuilder& E(WORD blocks);
    StreamBuilder& n(WORD copies);
    StreamBuilder& p(const Bytes& devmode);
    StreamBuilder& u(DWORD blockSize, DWORD type);
    StreamBuilder& z(BYTE type);
    StreamBuilder& s(WORD level, DWORD type);
    StreamBuilder& m(const DIFM_SETTING_PARAMS& params);
    StreamBuilder& Raster(std::span<const std::uint8_t> data); // short or long form by the length
    StreamBuilder& Block(std::span<const std::uint8_t> block) { return Raster(Pack(block)); }
    StreamBuilder& Raw(std::initializer_list<std::uint8_t> bytes);
    // Writes the form page number (LE16, command bytes 32-33) into the last page set-up.
    StreamBuilder& FormPage(WORD number);

    // Page set-up and copies 1 (the page header), then the end of page (peak table left out).
    StreamBuilder& PageHeader(const Bytes& devmode) { return p(devmode).n(1); }
    StreamBuilder& PageEnd() { return s(0, 1); }

    const Bytes& data() const { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    template <typename Getter>
    StreamBuilder& Emit(Getter&& getter);
    Bytes data_;
    std::size_t lastPageSetup_ = 0;
};

} // namespace streamtest
