// The test rendering driver (see fake_driver.h).
#include "fake_driver.h"

#include "platform/engine.h"
#include "platform/kernel.h"
#include "platform/spooler.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The one driver-wide record of configuration and observations; tests reach it through
// FakeDriverState.
FakeState g_state;

// Per-device data: allocated by FakeEnablePDEV, handed to the engine as the DHPDEV and deleted by
// FakeDisablePDEV.
struct Instance {
    HANDLE printer = nullptr;
    HDEV hdev = nullptr;
    HPALETTE palette = nullptr;
    HSURF surface = nullptr;
    // Bands per page, set by FakeEnableSurface.
    LONG bands = 1;
    // Band index within the current page; reset by StartBanding and when the page ends.
    LONG counter = 0;
    // Pages started, counted from 1 and compared with failStartPage.
    LONG page = 0;
    POINTL current{0, 0}; // origin of the band being drawn
};
// Instance whose surface was enabled last; the document, page and banding hooks act on it, not on
// the surface they receive, so FakeEnableSurface must have succeeded first.
Instance* g_current = nullptr;

void Call(const std::string& name) { g_state.calls.push_back(name); }

void Write(Instance* inst, const std::string& text) {
    DWORD written = 0;
    // Sends the marker text into the job through the handle kept by FakeEnablePDEV; the written
    // count is not checked.
    WritePrinter(inst->printer, text.data(), static_cast<DWORD>(text.size()), &written);
}

// 0xFF is white both in the 1-bit palette, where index 1 is 0xFFFFFF, and in the 32-bit format, so
// each band starts blank.
void White(SURFOBJ* pso) { std::memset(pso->pvBits, 0xFF, pso->cjBits); }

// Copies the band just drawn into the assembled page.
void Keep(SURFOBJ* pso, POINTL origin) {
    const FakeConfig& c = g_state.config;
    // Nothing is assembled when keeping is off or no page has been started.
    if (!c.keepPages || g_state.pages.empty()) return;
    auto& page = g_state.pages.back();
    for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
        const LONG py = origin.y + y;
        // Rows beyond the page are skipped, so a band reaching past the bottom adds only its rows
        // inside the page.
        if (py < 0 || py >= c.height) continue;
        const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
        // Page rows are pageStride apart, while band rows step by the surface's lDelta, which may
        // include padding.
        BYTE* out = page.data() + static_cast<std::size_t>(py) * g_state.pageStride;
        for (LONG x = 0; x < pso->sizlBitmap.cx; ++x) {
            const LONG px = origin.x + x;
            if (px < 0 || px >= c.width) continue;
            if (c.mono) {
                // Page bits run most significant first: px 10 lands in byte 1 under mask 0x20, and
                // the source bit replaces what the page held.
                const BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
                if (tlx::engine::Bit1(row, x)) out[px >> 3] |= bit;
                else out[px >> 3] &= static_cast<BYTE>(~bit);
            } else {
                // Four bytes a pixel, matching the 32-bit band surface.
                std::memcpy(out + 4 * px, row + 4 * x, 4);
            }
        }
    }
}

// Portrait bands from the top; landscape strips from the right-most one, the last held at 0.
POINTL Origin(LONG counter) {
    const FakeConfig& c = g_state.config;
    // Band 3 of 50 lines starts at y 150.
    if (!c.landscape) return POINTL{0, c.bandExtent * counter};
    // With width 480 and extent 50, counter 0 gives x 430, counter 8 gives 30, and counter 9, at
    // -20, is clamped to 0.
    return POINTL{std::max<LONG>(c.width - (counter + 1) * c.bandExtent, 0), 0};
}

} // namespace

extern "C" {

DHPDEV FakeEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                      ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    Call("EnablePDEV");
    // Undersized buffers are refused before anything is allocated.
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) return nullptr;
    for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
    g_state.devMode.clear();
    if (pdm != nullptr) {
        const auto* bytes = reinterpret_cast<const BYTE*>(pdm);
        // The length is the sum of the little-endian 16-bit values at bytes 68 to 71, capped at
        // 1384; a JobDevMode record gives 220 plus 1164, exactly the cap.
        const std::size_t size = (bytes[68] | bytes[69] << 8) + (bytes[70] | bytes[71] << 8);
        g_state.devMode.assign(bytes, bytes + std::min<std::size_t>(size, 1384));
    }
    const FakeConfig& c = g_state.config;
    auto* gdi = reinterpret_cast<GDIINFO*>(pdevcaps);
    *gdi = GDIINFO{};
    gdi->ulVersion = 0x500;
    gdi->ulTechnology = DT_RASPRINTER;
    gdi->ulHorzRes = static_cast<ULONG>(c.width);
    gdi->ulVertRes = static_cast<ULONG>(c.height);
    gdi->ulLogPixelsX = gdi->ulLogPixelsY = c.dpi;
    gdi->szlPhysSize = SIZEL{c.width, c.height};
    gdi->cBitsPixel = c.mono ? 1 : 24;
    *pdi = DEVINFO{};
    // Its hdev stays null until FakeCompletePDEV.
    auto* inst = new Instance;
    inst->printer = hDriver;
    if (c.mono) {
        // Index 0 is black and index 1 white, so a clear bit in a band is ink.
        ULONG entries[2] = {0x000000, 0xFFFFFF};
        inst->palette = EngCreatePalette(PAL_INDEXED, 2, entries, 0, 0, 0);
        pdi->iDitherFormat = BMF_1BPP;
        pdi->flGraphicsCaps = GCAPS_MONO_DITHER;
    } else {
        inst->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        pdi->iDitherFormat = BMF_24BPP;
        pdi->flGraphicsCaps = GCAPS_HALFTONE | GCAPS_COLOR_DITHER;
    }
    pdi->hpalDefault = inst->palette;
    return reinterpret_cast<DHPDEV>(inst);
}

void FakeCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    Call("CompletePDEV");
    // FakeEnableSurface associates the surface with this hdev, so CompletePDEV must come first.
    reinterpret_cast<Instance*>(dhpdev)->hdev = hdev;
}

void FakeDisablePDEV(DHPDEV dhpdev) {
    Call("DisablePDEV");
    auto* inst = reinterpret_cast<Instance*>(dhpdev);
    EngDeletePalette(inst->palette);
    // Clears the current pointer so later hooks cannot reach the deleted instance.
    if (g_current == inst) g_current = nullptr;
    delete inst;
}

HSURF FakeEnableSurface(DHPDEV dhpdev) {
    Call("EnableSurface");
    auto* inst = reinterpret_cast<Instance*>(dhpdev);
    const FakeConfig& c = g_state.config;
    const LONG length = c.landscape ? c.width : c.height;
    // The cap keeps one whole band: a bandExtent of 500 on a 360-line portrait page gives a single
    // band of 360 lines.
    const LONG extent = std::min(c.bandExtent, length);
    // Rounded up: 360 lines in bands of 50 give 8 bands, the last holding 10 page lines.
    inst->bands = (length + extent - 1) / extent;
    const SIZEL size = c.landscape ? SIZEL{extent, c.height} : SIZEL{c.width, extent};
    // Mono rows are padded to 4 bytes (100 pixels need 13 bytes and take 16); colour rows hold 4
    // bytes a pixel, 480 pixels taking 1920.
    const LONG stride = c.mono ? ((size.cx + 7) / 8 + 3) / 4 * 4 : size.cx * 4;
    HSURF h = EngCreateBitmap(size, stride, c.mono ? BMF_1BPP : BMF_32BPP, BMF_TOPDOWN, nullptr);
    if (h == nullptr) return nullptr;
    // On either failure the bitmap is deleted and neither the surface nor the current instance
    // changes.
    if (!EngAssociateSurface(h, inst->hdev, c.hooks) || !EngMarkBandingSurface(h)) {
        EngDeleteSurface(h);
        return nullptr;
    }
    inst->surface = h;
    g_current = inst;
    return h;
}

void FakeDisableSurface(DHPDEV dhpdev) {
    Call("DisableSurface");
    auto* inst = reinterpret_cast<Instance*>(dhpdev);
    EngDeleteSurface(inst->surface);
    inst->surface = nullptr;
}

BOOL FakeStartDoc(SURFOBJ* pso, LPWSTR, DWORD jobId) {
    Call("StartDoc");
    g_state.jobId = jobId;
    // Keeps the band surface's size, format, row step and buffer size as the engine reports them.
    g_state.bandSize = pso->sizlBitmap;
    g_state.bandFormat = pso->iBitmapFormat;
    g_state.bandDelta = pso->lDelta;
    g_state.cjBits = pso->cjBits;
    Write(g_current, "doc;");
    return TRUE;
}

BOOL FakeEndDoc(SURFOBJ*, FLONG fl) {
    // An aborted document is logged apart from a normal end.
    Call(fl & ED_ABORTDOC ? "EndDoc(abort)" : "EndDoc");
    Write(g_current, "end;");
    return TRUE;
}

BOOL FakeStartPage(SURFOBJ*) {
    Call("StartPage");
    Instance* inst = g_current;
    // The count rises before the check, so a failing page still uses up its number.
    ++inst->page;
    // Failing returns before a page buffer is added or a marker written, so pages holds only
    // started pages.
    if (inst->page == g_state.config.failStartPage) return FALSE;
    const FakeConfig& c = g_state.config;
    if (c.keepPages) {
        // Page rows are unpadded: 480 pixels take 60 bytes mono and 1920 colour; each page starts
        // all white.
        g_state.pageStride = c.mono ? (c.width + 7) / 8 : c.width * 4;
        g_state.pages.emplace_back(static_cast<std::size_t>(g_state.pageStride) * c.height, 0xFF);
    }
    Write(inst, "page;");
    return TRUE;
}

BOOL FakeSendPage(SURFOBJ*) {
    Call("SendPage");
    return TRUE;
}

BOOL FakeStartBanding(SURFOBJ* pso, POINTL* pptl) {
    Call("StartBanding");
    Instance* inst = g_current;
    inst->counter = 0;
    *pptl = inst->current = Origin(0);
    g_state.origins.push_back(*pptl);
    White(pso);
    return TRUE;
}

BOOL FakeNextBand(SURFOBJ* pso, POINTL* pptl) {
    Call("NextBand");
    Instance* inst = g_current;
    // The counter runs from 1 to bands, each step first storing the band just drawn at its old
    // origin and then moving on; past bands, (-1, -1) ends the page and the counter resets without
    // storing.
    if (++inst->counter > inst->bands) {
        *pptl = POINTL{-1, -1};
        inst->counter = 0;
        g_state.origins.push_back(*pptl);
        return TRUE;
    }
    Keep(pso, inst->current);
    Write(inst, "band;");
    *pptl = inst->current = Origin(inst->counter);
    g_state.origins.push_back(*pptl);
    White(pso);
    return TRUE;
}

BOOL FakeBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    // Defaults: the current band origin, brush origin (0, 0) when none is passed, no pattern
    // brush, no realised hatch.
    FakeBlt b{g_current->current, pptlBrush != nullptr ? *pptlBrush : POINTL{0, 0}, false, 0xFFFFFFFF};
    // For a pattern brush the hatch comes from the first entry of this driver's realisation, if it
    // exists.
    if (pbo != nullptr && pbo->iSolidColor == kPatternBrush) {
        b.patternBrush = true;
        if (const auto* r = static_cast<const ULONG*>(BRUSHOBJ_pvGetRbrush(pbo))) b.realisedHatch = r[0];
    }
    g_state.blts.push_back(b);
    // The engine then draws, so the band still shows the call.
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL FakeStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                    ULONG iMode) {
    g_state.stretchModes.push_back(iMode);
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
}

BOOL FakeStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                       ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) {
    g_state.stretchModes.push_back(iMode);
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                            pbo, rop4);
}

BOOL FakeStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                           LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                           FLONG flOptions) {
    ++g_state.strokeAndFills;
    return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill, flOptions);
}

// The realisation: hatch, pattern width and height, translated colours of indexes 1 and 0.
BOOL FakeRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
    if (psoPattern == nullptr) return FALSE;
    // An existing realisation is kept, so realisations counts each brush once.
    if (pbo == nullptr || pbo->pvRbrush != nullptr) return TRUE;
    // Twenty bytes hold the five ULONG entries listed above; without a translation object both
    // colours are 0.
    auto* r = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 20));
    if (r == nullptr) return FALSE;
    r[0] = iHatch;
    r[1] = static_cast<ULONG>(psoPattern->sizlBitmap.cx);
    r[2] = static_cast<ULONG>(psoPattern->sizlBitmap.cy);
    r[3] = pxlo != nullptr ? XLATEOBJ_iXlate(pxlo, 1) : 0;
    r[4] = pxlo != nullptr ? XLATEOBJ_iXlate(pxlo, 0) : 0;
    pbo->pvRbrush = r;
    ++g_state.realisations;
    return TRUE;
}

// Every colour request is left for the engine to halftone.
ULONG FakeDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

void FakeDisableDriver() { Call("DisableDriver"); }

// Exports the symbol from the shared object so GetProcAddress can find it.
#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // Static so pdrvfn stays valid after this function returns.
    static DRVFN table[] = {
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(FakeEnablePDEV)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(FakeCompletePDEV)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(FakeDisablePDEV)},
        {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(FakeEnableSurface)},
        {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(FakeDisableSurface)},
        {INDEX_DrvStartDoc, reinterpret_cast<PFN>(FakeStartDoc)},
        {INDEX_DrvEndDoc, reinterpret_cast<PFN>(FakeEndDoc)},
        {INDEX_DrvStartPage, reinterpret_cast<PFN>(FakeStartPage)},
        {INDEX_DrvSendPage, reinterpret_cast<PFN>(FakeSendPage)},
        {INDEX_DrvStartBanding, reinterpret_cast<PFN>(FakeStartBanding)},
        {INDEX_DrvNextBand, reinterpret_cast<PFN>(FakeNextBand)},
        {INDEX_DrvBitBlt, reinterpret_cast<PFN>(FakeBitBlt)},
        {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(FakeStretchBlt)},
        {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(FakeStretchBltROP)},
        {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(FakeStrokeAndFillPath)},
        {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(FakeRealizeBrush)},
        {INDEX_DrvDitherColor, reinterpret_cast<PFN>(FakeDitherColor)},
        {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(FakeDisableDriver)},
    };
    // An older engine or an undersized buffer is refused before the call is logged.
    if (iEngineVersion < DDI_DRIVER_VERSION_NT5 || cj < sizeof(DRVENABLEDATA)) return FALSE;
    Call("EnableDriver");
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    // The entry count comes from the array itself.
    pded->c = sizeof table / sizeof table[0];
    pded->pdrvfn = table;
    return TRUE;
}

// Returns the driver's own state object, which the fixture looks up by name after loading the
// library.
FAKE_EXPORT FakeState* FakeDriverState() { return &g_state; }

} // extern "C"
