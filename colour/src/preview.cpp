// MCC4Preview: the picture adjustments of the colour settings applied to a 24-bit picture.
#include "context.h"
#include "export.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vkr57cc {
namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kSettingsBytes = 80; // colourBalance up to the first reserved word

std::uint32_t ReadU32(const u8* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Picture {
    u8* pixels;
    std::size_t width;
    std::size_t height;
    std::size_t stride;
};

void SaturatePicture(const Picture& pic) {
    for (std::size_t y = 0; y < pic.height; ++y) {
        u8* px = pic.pixels + y * pic.stride;
        for (std::size_t x = 0; x < pic.width; ++x, px += 3) Saturate(px[2], px[1], px[0]);
    }
}

// Sharpens every inner pixel from a copy of the picture; false when the copy cannot be made.
bool SharpenPicture(const Picture& pic, int strength) {
    int centre = 0, divisor = 1;
    if (!SharpenKernel(strength, &centre, &divisor)) return true; // no kernel: nothing to do
    if (pic.width < 3 || pic.height < 3) return true;
    const std::size_t bytes = pic.height * pic.stride;
    u8* work = static_cast<u8*>(std::malloc(bytes));
    if (work == nullptr) return false;
    std::memcpy(work, pic.pixels, bytes);
    for (std::size_t y = 1; y + 1 < pic.height; ++y) {
        const u8* cur = work + y * pic.stride;
        for (int ch = 0; ch < 3; ++ch)
            SharpenRow(cur - pic.stride + ch, cur + ch, cur + pic.stride + ch,
                       pic.pixels + y * pic.stride + ch, static_cast<std::uint32_t>(pic.width), 3,
                       centre, divisor);
    }
    std::free(work);
    return true;
}

int ClampBalance(long v) { return static_cast<int>(v < -50 ? -50 : (v > 50 ? 50 : v)); }

u8 ToneChannel(int x, const u8* gamma, int balance, int adjustA, int adjustB) {
    x = gamma[x];
    x = ClampByte(x - balance * (255 - x) / 100);
    if (adjustA != 0) {
        double v = 255.0 - 255.0 * std::pow((255 - x) / 255.0, (100.0 - adjustA) / 100.0);
        x = v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<int>(v));
    }
    if (adjustB != 0) x = Contrast(x, adjustB);
    return static_cast<u8>(x);
}

void TonePicture(const Picture& pic, const u8* gamma, const MCC4ColourSettings& cs) {
    const int bR = ClampBalance(static_cast<long>(cs.colourBalance[0]) + cs.colourBalance[3]);
    const int bG = ClampBalance(static_cast<long>(cs.colourBalance[1]) + cs.colourBalance[3]);
    const int bB = ClampBalance(static_cast<long>(cs.colourBalance[2]) + cs.colourBalance[3]);
    // Each channel maps through a fixed curve: build the three curves once.
    u8 curve[3][256];
    for (int i = 0; i < 256; ++i) {
        curve[0][i] = ToneChannel(i, gamma, bB, cs.colourAdjustA, cs.colourAdjustB);
        curve[1][i] = ToneChannel(i, gamma, bG, cs.colourAdjustA, cs.colourAdjustB);
        curve[2][i] = ToneChannel(i, gamma, bR, cs.colourAdjustA, cs.colourAdjustB);
    }
    for (std::size_t y = 0; y < pic.height; ++y) {
        u8* px = pic.pixels + y * pic.stride;
        for (std::size_t x = 0; x < pic.width; ++x, px += 3)
            for (int ch = 0; ch < 3; ++ch) px[ch] = curve[ch][px[ch]];
    }
}

void TintPicture(const Picture& pic, std::uint32_t option) {
    int t[3];
    TintOffsets(option, t);
    for (std::size_t y = 0; y < pic.height; ++y) {
        u8* px = pic.pixels + y * pic.stride;
        for (std::size_t x = 0; x < pic.width; ++x, px += 3) {
            if (px[0] == 255 && px[1] == 255 && px[2] == 255) continue;
            int grey = GreyOf(px[2], px[1], px[0]);
            px[2] = ClampByte(grey + t[0]);
            px[1] = ClampByte(grey + t[1]);
            px[0] = ClampByte(grey + t[2]);
        }
    }
}

LONG Preview(const u8* src, u8* dst, const LONG* settings) {
    if (src == nullptr || dst == nullptr || settings == nullptr) return MCC4_PREVIEW_NULL;
    if (src == dst) return MCC4_PREVIEW_SAME_BLOCK;
    const std::uint32_t headerSize = ReadU32(src);
    const std::int32_t width = static_cast<std::int32_t>(ReadU32(src + 4));
    const std::int32_t height = static_cast<std::int32_t>(ReadU32(src + 8));
    const unsigned bitCount = src[14] | src[15] << 8;
    if (bitCount != 24) return MCC4_PREVIEW_BITCOUNT;
    if (ReadU32(src + 16) != 0) return MCC4_PREVIEW_COMPRESSION;
    // The pixels follow the header in both blocks; the caller's pictures carry the 40-byte
    // information header, and a header of another size would place them where neither block
    // is known to reach.
    if (headerSize != kInfoHeaderSize) return MCC4_PREVIEW_HEADER;

    // The working record: the copied settings at their places, the picture's size as the line.
    MCC4PARAM param{};
    std::memcpy(reinterpret_cast<u8*>(&param.colourSettings) +
                    offsetof(MCC4ColourSettings, colourBalance),
                settings, kSettingsBytes);
    const MCC4ColourSettings& cs = param.colourSettings;
    // A bottom-up and a top-down picture differ only in row order, which the preview ignores.
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    const std::size_t h = height < 0 ? 0 - static_cast<std::size_t>(height) : height;
    param.lineWidth = static_cast<DWORD>(w);
    param.lineCount = static_cast<DWORD>(h);

    Picture pic{dst + kInfoHeaderSize, w, h, (3 * w + 3) & ~static_cast<std::size_t>(3)};
    std::memcpy(dst, src, kInfoHeaderSize);
    std::memcpy(pic.pixels, src + kInfoHeaderSize, pic.height * pic.stride);

    if (cs.colourSwitchC == 1) SaturatePicture(pic);
    if (cs.colourAdjustC != 0 && !SharpenPicture(pic, cs.colourAdjustC)) return MCC4_PREVIEW_NULL;
    if (cs.gammaIndex < 1 || cs.gammaIndex > 3) return MCC4_PREVIEW_GAMMA;
    const u8* gamma = FindTable("GAMMA", 126 + cs.gammaIndex);
    if (gamma == nullptr) return MCC4_PREVIEW_GAMMA;
    TonePicture(pic, gamma, cs);
    if (cs.colourOptionOn == 1) TintPicture(pic, cs.colourOption);
    return MCC4_PREVIEW_DONE;
}

} // namespace
} // namespace vkr57cc

MCC4_EXPORT LONG MCC4Preview(const BYTE* source, BYTE* destination, const LONG* settings) noexcept {
    return vkr57cc::Preview(source, destination, settings);
}
