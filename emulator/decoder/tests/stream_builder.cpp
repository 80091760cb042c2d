/*
 * Builds printer command streams for the decoder tests. Each command method runs an escape getter
 * from the device information mapping, which writes the command into a scratch buffer. Emit then
 * appends the bytes to data_ and returns the builder, so calls chain. K and FormPage patch bytes
 * after they are written, and FormPage depends on p having recorded where the last page set-up
 * begins. The shared templates and mapping are loaded once per process and abort on failure.
 */
#include "stream_builder.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/records.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace streamtest {

const tlx::stream::Templates& InstalledTemplates() {
    // The static local is built once; if loading fails, the failure is recorded and the process
    // aborts, because no test can go on without templates.
    static const tlx::stream::Templates templates = [] {
        std::string error;
        auto t = tlx::stream::LoadInstalledTemplates(&error);
        if (!t) {
            ADD_FAILURE() << error;
            std::abort();
        }
        return *t;
    }();
    return templates;
}

HDIFM Dif() {
    // The mapping is made on the first call only; a null handle aborts on this and every later
    // call.
    static HDIFM h = DifmMapper(DIFM_ALL, tlx::kModelName);
    if (!h) std::abort();
    return h;
}

Bytes SmallPageDevMode(std::uint32_t planeCount) {
    using namespace tlx::devmode;
    namespace paper = tlx::paper;
    // Starts from the default device mode and overwrites only the fields below, each stored
    // little-endian at its offset.
    Bytes r(kSize);
    tlx::MakeDefaultDevMode(r.data());
    tlx::StoreLE16(r.data() + kPrintQuality, 1200);
    tlx::StoreLE16(r.data() + kYResolution, 1200);
    tlx::StoreLE16(r.data() + kDefaultSource, 4);
    tlx::StoreLE32(r.data() + kAdjustLevel, 30);
    tlx::StoreLE32(r.data() + kRotate180, 0);
    tlx::StoreLE32(r.data() + kPlaneCount, planeCount);
    std::uint8_t* pp = r.data() + kCurrentPaper;
    // Offsets passed to set are relative to the current-paper record, not to the start of the
    // device mode.
    auto set = [&](std::size_t offset, std::uint32_t v) { tlx::StoreLE32(pp + offset, v); };
    set(paper::kKind, 2);
    set(paper::kBorderless, 0);
    set(paper::kWidth, 1016);
    set(paper::kLength, 254);
    set(paper::kPrintableWidth, 100);
    set(paper::kPrintableLength, 10);
    set(paper::kTopMargin, 15);
    set(paper::kBottomMargin, 15);
    set(paper::kLeftMargin, 20);
    set(paper::kExtraLength, 0);
    set(paper::kLeftExtension, 0);
    set(paper::kRightExtension, 0);
    return r;
}

// Empty input gives empty output with no padding.
Bytes Pack(std::span<const std::uint8_t> block) {
    Bytes out;
    std::size_t i = 0;
    while (i < block.size()) {
        std::size_t run = 1;
        while (i + run < block.size() && run < 128 && block[i + run] == block[i]) ++run;
        if (run >= 2) {
            // The run header is 257 - run: a run of 2 gives 0xFF and a run of 128 gives 0x81,
            // followed by the repeated byte once.
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(block[i]);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        // A literal stops, at most 128 bytes long, where the next two bytes are equal, leaving
        // them to start a run. For {5,5,5,1,2} the packer emits FE 05, then 01 01 02, which is
        // five bytes, padded to eight.
        while (i + literal < block.size() && literal < 128 &&
               !(i + literal + 1 < block.size() && block[i + literal] == block[i + literal + 1]))
            ++literal;
        // The literal header is the count minus one (0 to 127), followed by the bytes themselves.
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(i),
                   block.begin() + static_cast<std::ptrdiff_t>(i + literal));
        i += literal;
    }
    while (out.size() % 4) out.push_back(0x80);
    return out;
}

template <typename Getter>
StreamBuilder& StreamBuilder::Emit(Getter&& getter) {
    // The buffer holds 65536 bytes; only the first length bytes the getter reports are kept. On
    // failure nothing is appended and the test is marked failed.
    std::vector<BYTE> buffer(1 << 16);
    DWORD length = 0;
    if (!getter(Dif(), static_cast<DWORD>(buffer.size()), buffer.data(), &length)) {
        ADD_FAILURE() << "escape getter failed";
        return *this;
    }
    data_.insert(data_.end(), buffer.begin(), buffer.begin() + length);
    return *this;
}

StreamBuilder& StreamBuilder::K(std::uint8_t kind) {
    std::size_t at = data_.size();
    Emit([](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_K(h, cap, buf, len); });
    // The kind goes into byte 4 of the header that was just emitted, found through its start
    // offset saved before Emit.
    data_[at + 4] = kind;
    return *this;
}
StreamBuilder& StreamBuilder::b(DWORD which) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_b(h, cap, buf, len, which); });
}
StreamBuilder& StreamBuilder::c(DWORD type) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_c(h, cap, buf, len, type); });
}
StreamBuilder& StreamBuilder::e(WORD lines) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_e(h, cap, buf, len, lines); });
}
StreamBuilder& StreamBuilder::E(WORD blocks) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_E(h, cap, buf, len, blocks); });
}
StreamBuilder& StreamBuilder::n(WORD copies) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_n(h, cap, buf, len, copies); });
}
StreamBuilder& StreamBuilder::FormPage(WORD number) {
    // at() throws if the stream is too short to hold bytes 32 and 33 past the recorded page
    // set-up.
    data_.at(lastPageSetup_ + 32) = static_cast<std::uint8_t>(number);
    data_.at(lastPageSetup_ + 33) = static_cast<std::uint8_t>(number >> 8);
    return *this;
}
StreamBuilder& StreamBuilder::p(const Bytes& devmode) {
    // The offset is saved before emitting, so it points at the first byte of this page set-up
    // command.
    lastPageSetup_ = data_.size();
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) {
        return DifmGetEsc_p(h, cap, buf, len, devmode.data(), 1);
    });
}
StreamBuilder& StreamBuilder::u(DWORD blockSize, DWORD type) {
    return Emit(
        [&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_u(h, cap, buf, len, blockSize, type); });
}
StreamBuilder& StreamBuilder::z(BYTE type) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_z(h, cap, buf, len, &type); });
}
StreamBuilder& StreamBuilder::s(WORD level, DWORD type) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_s(h, cap, buf, len, level, type); });
}
StreamBuilder& StreamBuilder::m(const DIFM_SETTING_PARAMS& params) {
    return Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_m(h, cap, buf, len, &params); });
}
StreamBuilder& StreamBuilder::Raster(std::span<const std::uint8_t> data) {
    // Lengths up to 65535 use the short command with a 16-bit length; 65536 and above use the long
    // command with a 32-bit length. The data itself follows unchanged.
    if (data.size() <= 0xFFFF)
        Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) {
            return DifmGetEsc_f(h, cap, buf, len, static_cast<WORD>(data.size()));
        });
    else
        Emit([&](HDIFM h, DWORD cap, BYTE* buf, DWORD* len) {
            return DifmGetEsc_F(h, cap, buf, len, static_cast<DWORD>(data.size()));
        });
    data_.insert(data_.end(), data.begin(), data.end());
    return *this;
}
StreamBuilder& StreamBuilder::Raw(std::initializer_list<std::uint8_t> bytes) {
    // The bytes are appended as given, with no escape getter involved.
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

} // namespace streamtest
