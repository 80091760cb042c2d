// The colour context and the pieces of the library that share it.
#pragma once

#include "diffuse.h"
#include "helper.h"
#include "pixel.h"
#include "vkr57cc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace vkr57cc {

// Built-in tables, looked up by type name and identifier (the generated table directory).
const u8* FindTable(const char* type, unsigned id, std::size_t* size = nullptr) noexcept;

inline constexpr std::uint32_t kDefaultWidth = 10240;
// Lines from this width on hand planes to the helper thread; narrower ones are not worth the
// handing over.
inline constexpr std::uint32_t kHelpedWidth = 1024;
inline constexpr int kErrTableSize = 256;
inline constexpr int kFix = 4096; // one ink level in the error diffusions' fixed point
// Whole-level errors of the linked diffusion whose shares are tabled: -512 to 511 levels.
inline constexpr int kLinkedLevels = 1024;
inline constexpr int kLinkedLevelBias = 512;

// An in-memory 24-bit picture kept for the diagnostic bitmaps.
struct DiagPicture {
    u8* rows = nullptr;
    std::uint32_t width = 0;    // pixels
    std::uint32_t stride = 0;   // bytes per row
    std::uint32_t capacity = 0; // rows allocated
    std::uint32_t used = 0;     // highest stored row + 1
};

enum DiagKind { kDiagInput, kDiagMatched, kDiagInk, kDiagCount };

// Separated inks of recently seen colours. Matched colours come from the table's nodes, so a
// page has few distinct ones; the cache holds them across lines. It is emptied when the
// separation settings change.
struct SeparationCache {
    static constexpr std::uint32_t kValid = 1u << 24;
    static constexpr int kSlots = 4096;
    struct Entry {
        std::uint32_t key = 0; // RGB + kValid when filled
        u8 ink[4] = {};
    };
    static int Slot(int rgb) {
        return static_cast<int>((static_cast<std::uint32_t>(rgb) * 2654435761u) >> 20);
    }
    void Use(const SeparationSetup& s) {
        if (slots != nullptr && !(s == setup)) {
            setup = s;
            for (int i = 0; i < kSlots; ++i) slots[i].key = 0;
        }
    }
    Entry* slots = nullptr;
    SeparationSetup setup{};
};

// Inks of the quantised matching's nodes. A quantised pixel is one of the colour table's 4096
// nodes, so the separation of its looked-up colour (four ink values and the four duty values
// that go with them) is worked out once per node and kept while the separation settings stay
// the same. An entry holds the inks of cyan, magenta, yellow and black in bytes 0-3 and their
// duty values in bytes 4-7 (little-endian).
struct NodeInkCache {
    static constexpr int kNodes = 4096;
    struct Key {
        SeparationSetup setup{};
        u8 duty[8] = {};   // single-ink and multi-ink limits by ink
        u8 solidBlack = 0; // black ink of a looked-up colour that is black
        bool operator==(const Key&) const = default;
    };
    void Use(const Key& k) {
        if (!(k == key)) {
            key = k;
            std::memset(filled, 0, kNodes);
        }
    }
    std::uint64_t* entries = nullptr;
    u8* filled = nullptr; // non-zero where the entry is worked out
    Key key{};
};

struct MCC4ContextData;
using SeparationProc = void (*)(MCC4ContextData& ctx, std::uint32_t width);
using HalftoneProc = void (*)(MCC4ContextData& ctx, std::uint32_t width, u8* output);

struct MCC4ContextData {
    MCC4PARAM* param = nullptr;
    SeparationProc separate = nullptr;
    HalftoneProc halftone = nullptr;

    std::uint32_t planes = 0;   // ink planes: 1 or 4
    std::uint32_t capacity = 0; // pixels the line buffers hold

    const u8* gammaTable = nullptr; // GAMMA, 256 bytes
    const u8* lut = nullptr;        // LUT, or null
    const u8* ucabg = nullptr;      // UCABG, 4 x 256 bytes
    const u8* trc = nullptr;        // TRC, 4 x 256 bytes used
    const u8* dither = nullptr;     // DITHER, 4 x 256 bytes, or null

    u8* rgb = nullptr;      // 3 planes of capacity bytes: red, green, blue
    u8* ink = nullptr;      // planes x capacity bytes
    u8* duty = nullptr;     // 4 planes of capacity bytes: cyan, magenta, yellow, black
    u8* sharp[3] = {};      // sharpening lines: previous, current, next (3 planes each)

    u8 density[4][256] = {};
    u8 gammaCurve[256] = {};
    bool hasGammaCurve = false;
    bool hasBalance = false;

    // T0..T7, 256 values each.
    std::int32_t errTables[8 * kErrTableSize] = {};
    // T0-T3 by index, as the error diffusions use them.
    Shares diffusionShares[kErrTableSize];
    // Shares of the linked diffusion for errors of whole levels, from -512 levels on.
    Shares linkedShares[kLinkedLevels];
    // Their carries to the next pixel alone.
    std::int32_t linkedCarries[kLinkedLevels];
    std::int32_t* errRows = nullptr;   // halftoning: one row of capacity + 4 per ink plane
    // Quantised matching: the rows of the three channels interleaved, four values (red, green,
    // blue, an idle lane) for each of the capacity + 4 slots.
    std::int32_t* matchRows = nullptr;
    std::uint32_t lastLine[4] = {};

    int tint[3] = {};
    unsigned inkSet = 0;
    bool receiptHit = false;
    std::uint32_t receiptIndex = 0;

    // Diffuses planes of a line while the caller diffuses others (yellow and black beside the
    // linked pair; the third and fourth inked plane beside the first two): started with a
    // four-plane diffusing context whose lines can be wide; null otherwise, or when no thread
    // could be had.
    std::unique_ptr<LineHelper> helper;

    DiagPicture diag[kDiagCount];
    SeparationCache sepCache;
    NodeInkCache nodeInks;

    const std::int32_t* T(int t) const { return errTables + t * kErrTableSize; }
    std::size_t RowStride() const { return static_cast<std::size_t>(capacity) + 4; }
};

// Stages of the line conversion.
void SeparateMonochrome(MCC4ContextData& ctx, std::uint32_t width);
void SeparateCmyk(MCC4ContextData& ctx, std::uint32_t width);
void SeparateCmykReceipt(MCC4ContextData& ctx, std::uint32_t width);
void SeparateCodeColour(MCC4ContextData& ctx, std::uint32_t width);
// The CMYK separation of a line whose RGB planes hold quantised node values, straight from the
// nodes (the looked-up colours are separated through the node cache): the same inks, duty values
// where there is ink, and ink set as QuantisedMatching's look-up followed by SeparateCmyk.
void SeparateNodes(MCC4ContextData& ctx, std::uint32_t width);

void HalftoneDither(MCC4ContextData& ctx, std::uint32_t width, u8* output);
void HalftoneDiffusion(MCC4ContextData& ctx, std::uint32_t width, u8* output);
void HalftoneLinked(MCC4ContextData& ctx, std::uint32_t width, u8* output);

void BuildErrorTables(std::int32_t* tables);
void BuildShareTables(MCC4ContextData& ctx);
// Shares of an error g of the linked diffusion: 49, 28, 14 and 8 percent, truncated.
Shares LinkedShares(std::int32_t g);

// Colour matching of the RGB planes through the LUT and the GAMMA table.
void InterpolatedMatching(MCC4ContextData& ctx, std::uint32_t width);
void QuantisedMatching(MCC4ContextData& ctx, std::uint32_t width);
// Quantises the three RGB planes of the line (ctx.rgb) in place to the table's node values 0, 17,
// ..., 255 by error diffusion with the matching's error rows (ctx.matchRows), visiting from the
// left when leftToRight is set.
void QuantisePlanes(MCC4ContextData& ctx, std::uint32_t width, bool leftToRight);

// Receipt colour substitution of one pixel; true when an entry matched.
bool SubstituteReceipt(MCC4ContextData& ctx, u8& r, u8& g, u8& b, std::uint32_t x);

// Per-pixel picture adjustments shared by the line conversion and the preview.
void Saturate(u8& r, u8& g, u8& b);
void TintOffsets(std::uint32_t option, int out[3]);
// Sharpening kernel by strength 1..3: centre weight and divisor (neighbours weigh -1).
bool SharpenKernel(int strength, int* centre, int* divisor);
// Filters the inner values 1 .. count - 2 of one row of one channel; values are `step` bytes
// apart. The first and last value are left to the caller.
void SharpenRow(const u8* prev, const u8* cur, const u8* next, u8* out, std::uint32_t count,
                std::size_t step, int centre, int divisor);

// Diagnostics (device flags 0x8000 .. 0x40000).
// Writes the line's red, green and blue planes (planeStride bytes apart) as decimal text.
void DiagWriteRgbText(const u8* rgb, std::size_t planeStride, std::uint32_t width);
// The bytes of row `row` of a diagnostic picture (blue, green, red per pixel), grown as needed;
// null when it cannot grow.
u8* DiagRow(DiagPicture& pic, std::uint32_t width, std::uint32_t row);
void DiagWriteBitmap(const DiagPicture& pic, const char* name);
// The 62-byte file and information header of the picture's bitmap file (a two-colour table
// follows the information header); `dataBytes` takes the size of its pixel rows. False when the
// picture is too large for the file's 32-bit size fields.
bool DiagBitmapHeader(const DiagPicture& pic, u8 head[62], std::size_t* dataBytes);
void DiagRelease(DiagPicture& pic);

} // namespace vkr57cc

struct MCC4Context : vkr57cc::MCC4ContextData {};
