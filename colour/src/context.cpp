// Creating, resetting and closing a colour context.
#include "context.h"
#include "export.h"
#include "media.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vkr57cc {
namespace {

// Interleaved or planar input, optionally with the ink flag or the 3-byte flag but never both; 0
// and 0xC0000001 are rejected.
bool AcceptedInputFormat(DWORD f) {
    switch (f) {
    case 1: case 2: case 0x40000001: case 0x40000002: case 0x80000001: case 0x80000002:
        return true;
    default:
        return false;
    }
}

// calloc zero-fills the memory; a count of 0 is rounded up to 1, so a null result always means the
// allocation failed.
template <typename T> T* Zeroed(std::size_t count) {
    return static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T)));
}

// Frees every buffer, whether or not it was allocated, so Create's fail path can use it on a
// half-built context.
void Release(MCC4Context* ctx) {
    std::free(ctx->rgb);
    std::free(ctx->ink);
    std::free(ctx->duty);
    for (u8*& s : ctx->sharp) std::free(s);
    std::free(ctx->errRows);
    std::free(ctx->matchRows);
    std::free(ctx->sepCache.slots);
    std::free(ctx->nodeInks.entries);
    std::free(ctx->nodeInks.filled);
    for (DiagPicture& pic : ctx->diag) DiagRelease(pic);
    delete ctx;
}

// Caller-supplied limits win, and the multi-ink limits copy the single ones unless the caller
// supplied those as well; colourFlags bit 1 fixes all eight at 165; otherwise the media class's
// values are used, or the kOther values for an unknown class.
void SetDutyLimits(MCC4PARAM& p) {
    const MCC4ColourSettings& cs = p.colourSettings;
    if ((p.deviceFlags & MCC4_DEV_CALLER_DUTY) != 0) {
        if ((p.deviceFlags & MCC4_DEV_CALLER_MULTI_DUTY) == 0)
            std::memcpy(p.multiDutyLimits, p.dutyLimits, 4);
    } else if ((cs.colourFlags & 2) != 0) {
        std::memset(p.dutyLimits, 165, 4);
        std::memset(p.multiDutyLimits, 165, 4);
    } else {
        const MediaClassInfo* m = FindMediaClass(cs.mediaClass);
        std::memcpy(p.dutyLimits, m != nullptr ? m->single : kOtherSingle, 4);
        std::memcpy(p.multiDutyLimits, m != nullptr ? m->multi : kOtherMulti, 4);
    }
}

void BuildCurves(MCC4Context& ctx) {
    const MCC4ColourSettings& cs = ctx.param->colourSettings;
    for (int k = 0; k < 4; ++k) {
        // Balance is a percent offset: a balance of -20 gives scale 80, so 255 maps to 204;
        // results are clamped to 0..255.
        long scale = static_cast<long>(cs.colourBalance[k]) + 100;
        if (cs.colourBalance[k] != 0) ctx.hasBalance = true;
        for (int i = 0; i < 256; ++i) {
            long v = scale * i / 100;
            ctx.density[k][i] = static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    if (cs.colourAdjustA != 0) {
        ctx.hasGammaCurve = true;
        // The exponent is (100 - A) / 100: with A = 50, input 64 becomes 255 * sqrt(64/255) ≈
        // 127.7, stored as 127.
        double exponent = (100.0 - cs.colourAdjustA) / 100.0;
        for (int i = 0; i < 256; ++i) {
            double v = std::pow(i / 255.0, exponent) * 255.0;
            ctx.gammaCurve[i] = static_cast<u8>(v >= 255.0 ? 255 : (v > 0.0 ? v : 0));
        }
    }
}

// The helper thread of a four-plane diffusing context whose lines can be wide enough for it;
// without a thread the context works alone.
void StartHelper(MCC4Context& ctx) {
    const bool diffuses = ctx.halftone == HalftoneLinked || ctx.halftone == HalftoneDiffusion;
    // Failure to allocate or start the helper leaves it null, and the context then works alone.
    if (!diffuses || ctx.planes != 4 || ctx.capacity < kHelpedWidth) return;
    std::unique_ptr<LineHelper> helper(new (std::nothrow) LineHelper());
    if (helper != nullptr && helper->Start()) ctx.helper = std::move(helper);
}

// Checks the settings in order, choosing the separation and halftone procedures and the tables;
// any failure releases what was built so far and returns null.
MCC4Context* Create(MCC4PARAM* p) {
    if (p == nullptr) return nullptr;
    const MCC4ColourSettings& cs = p->colourSettings;
    if (cs.planeCount == 6) return nullptr;

    MCC4Context* ctx = new (std::nothrow) MCC4Context();
    if (ctx == nullptr) return nullptr;
    ctx->param = p;
    auto fail = [ctx]() -> MCC4Context* {
        Release(ctx);
        return nullptr;
    };

    if (cs.planeCount == 1) {
        ctx->separate = SeparateMonochrome;
    } else if (cs.planeCount == 4) {
        // Code-colour separation is chosen only when the device flags equal exactly that flag.
        if (p->deviceFlags == MCC4_DEV_CODE_COLOUR)
            ctx->separate = SeparateCodeColour;
        else if (cs.colourFlags != 0)
            ctx->separate = SeparateCmykReceipt;
        else
            ctx->separate = SeparateCmyk;
    } else {
        return fail();
    }
    ctx->planes = cs.planeCount;
    switch (cs.halftoneMode) {
    case 1: ctx->halftone = HalftoneDither; break;
    case 2: ctx->halftone = HalftoneDiffusion; break;
    // Linked diffusion needs four planes; a single plane falls back to plain diffusion.
    case 3: ctx->halftone = cs.planeCount == 1 ? HalftoneDiffusion : HalftoneLinked; break;
    default: return fail();
    }
    if (!AcceptedInputFormat(p->inputFormat)) return fail();

    if (cs.gammaIndex < 1 || cs.gammaIndex > 3) return fail();
    // gammaIndex 1..3 selects GAMMA tables 127..129.
    ctx->gammaTable = FindTable("GAMMA", 126 + cs.gammaIndex);
    if (ctx->gammaTable == nullptr) return fail();

    const MediaClassInfo* media = FindMediaClass(cs.mediaClass);
    // A LUT is needed only when the system has not matched colours and colourMode is not 6; in
    // that case the mode must be 0, with a sub-mode of 1 or 2.
    if (cs.icmOn == 0 && cs.colourMode != 6) {
        if (cs.colourMode != 0 || (cs.colourModeSub != 1 && cs.colourModeSub != 2)) return fail();
        if (media == nullptr) return fail();
        ctx->lut = FindTable("LUT", media->lut);
        if (ctx->lut == nullptr) return fail();
    }
    // The media class is required even without matching, because it chooses the UCABG and TRC
    // tables.
    if (media == nullptr) return fail();
    ctx->ucabg = FindTable("UCABG", (p->deviceFlags & MCC4_DEV_UCABG119) ? kUcabgBlackOnly : media->ucabg);
    ctx->trc = FindTable("TRC", (p->deviceFlags & MCC4_DEV_TRC126) ? kTrcRaw : media->trc);
    if (ctx->ucabg == nullptr || ctx->trc == nullptr) return fail();
    if (cs.halftoneMode == 1) {
        ctx->dither = FindTable("DITHER", 130);
        if (ctx->dither == nullptr) return fail();
    }

    ctx->capacity = p->lineWidth != 0 ? p->lineWidth : kDefaultWidth;
    const std::size_t cap = ctx->capacity;
    ctx->rgb = Zeroed<u8>(3 * cap);
    ctx->ink = Zeroed<u8>(ctx->planes * cap);
    ctx->duty = Zeroed<u8>(4 * cap);
    if (ctx->rgb == nullptr || ctx->ink == nullptr || ctx->duty == nullptr) return fail();
    if (cs.colourAdjustC != 0) {
        for (u8*& s : ctx->sharp) {
            s = Zeroed<u8>(3 * cap);
            if (s == nullptr) return fail();
            // The sharpening lines start out white (255) in all three planes.
            std::memset(s, 255, 3 * cap);
        }
    }

    BuildErrorTables(ctx->errTables);
    BuildShareTables(*ctx);
    // Each plane's error row holds capacity + 4 slots.
    ctx->errRows = Zeroed<std::int32_t>(ctx->planes * ctx->RowStride());
    ctx->matchRows = Zeroed<std::int32_t>(4 * ctx->RowStride());
    if (ctx->errRows == nullptr || ctx->matchRows == nullptr) return fail();
    if (ctx->planes == 4) {
        ctx->sepCache.slots = Zeroed<SeparationCache::Entry>(SeparationCache::kSlots);
        ctx->nodeInks.entries = Zeroed<std::uint64_t>(NodeInkCache::kNodes);
        ctx->nodeInks.filled = Zeroed<u8>(NodeInkCache::kNodes);
        if (ctx->sepCache.slots == nullptr || ctx->nodeInks.entries == nullptr || ctx->nodeInks.filled == nullptr)
            return fail();
    }

    // Writes the duty limits into the caller's record; this runs only once every check has passed.
    SetDutyLimits(*p);
    TintOffsets(cs.colourOption, ctx->tint);
    BuildCurves(*ctx);
    StartHelper(*ctx);
    return ctx;
}

// Null gives FALSE; otherwise each diagnostic picture with stored rows is written out as a bitmap
// before everything is freed.
BOOL Close(MCC4Context* ctx) {
    if (ctx == nullptr) return FALSE;
    static const char* const kNames[kDiagCount] = {"MccIniRGB", "MccLutRGB", "MccRltCMYK"};
    for (int i = 0; i < kDiagCount; ++i)
        if (ctx->diag[i].used != 0) DiagWriteBitmap(ctx->diag[i], kNames[i]);
    Release(ctx);
    return TRUE;
}

} // namespace

void TintOffsets(std::uint32_t option, int out[3]) {
    static constexpr int kTints[8][3] = {{0, 0, 0},     {0, 0, 0},     {30, -30, -30},
                                         {10, -20, 30}, {-20, 0, 0},   {-20, 30, 0},
                                         {20, 20, -30}, {30, 0, -20}};
    // Options 1..7 index the table, and anything else gets no offsets; for example, option 2 gives
    // 30, -30, -30.
    const int* t = option >= 1 && option <= 7 ? kTints[option] : kTints[0];
    for (int i = 0; i < 3; ++i) out[i] = t[i];
}

void BuildErrorTables(std::int32_t* t) {
    for (int idx = 0; idx < 256; ++idx) {
        // Indices from 128 up are taken as negative errors: idx 200 gives m = 55 and q = -55, so
        // T0 = -27 * 4096 and T4 = -112640.
        int m = idx < 128 ? idx : 255 - idx;
        int sign = idx < 128 ? 1 : -1;
        int q = idx < 128 ? idx : idx - 255;
        t[0 * 256 + idx] = sign * (m / 2) * kFix;
        t[1 * 256 + idx] = sign * (277 * m / 1000) * kFix;
        t[2 * 256 + idx] = sign * (145 * m / 1000) * kFix;
        t[3 * 256 + idx] = sign * (78 * m / 1000) * kFix;
        t[4 * 256 + idx] = 2048 * q;
        t[5 * 256 + idx] = 1136 * q;
        t[6 * 256 + idx] = 592 * q;
        t[7 * 256 + idx] = 320 * q;
    }
}

// Must run after BuildErrorTables, since it copies T0-T3; linked index i stands for an error of i
// - 512 levels, so i = 0 is -512 * kFix.
void BuildShareTables(MCC4ContextData& ctx) {
    for (int idx = 0; idx < kErrTableSize; ++idx) {
        ctx.diffusionShares[idx] = Shares{ctx.T(0)[idx], ctx.T(1)[idx], ctx.T(2)[idx], ctx.T(3)[idx]};
    }
    for (int i = 0; i < kLinkedLevels; ++i) {
        ctx.linkedShares[i] = LinkedShares((i - kLinkedLevelBias) * kFix);
        ctx.linkedCarries[i] = ctx.linkedShares[i].next;
    }
}

} // namespace vkr57cc

MCC4_EXPORT HMCC4 MCC4Init(MCC4PARAM* param) noexcept {
    return vkr57cc::Create(param);
}

// The old context is closed, and its diagnostics written, before the new one is created; if
// creation fails, the result is null and the old context is already gone.
MCC4_EXPORT HMCC4 MCC4Reset(HMCC4 context, MCC4PARAM* param) noexcept {
    if (context != nullptr) vkr57cc::Close(context);
    return vkr57cc::Create(param);
}

MCC4_EXPORT BOOL MCC4Close(HMCC4 context) noexcept {
    return vkr57cc::Close(context);
}
