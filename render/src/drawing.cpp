// Drawing on the band surface: the engine draws everything itself; the driver keeps pattern
// brushes aligned across bands, forces halftone stretching when the printer asks for it, and
// refuses surfaces without bits.
#include "geometry.h"
#include "instance.h"
#include "platform/engine.h"
#include "vkr57gi.h"

#include <cstring>

namespace vkr57gi {
namespace {

// The driver's realisation of a brush.
struct RealisedBrush {
    ULONG hatch;
    ULONG patternWidth;
    ULONG patternHeight;
    ULONG colourOne;
    ULONG colourZero;
};
static_assert(sizeof(RealisedBrush) == 20);

const RealisedBrush* Realisation(BRUSHOBJ* pbo) {
    if (pbo == nullptr) return nullptr;
    if (pbo->pvRbrush != nullptr && pbo->iSolidColor == kPatternBrush)
        return static_cast<const RealisedBrush*>(pbo->pvRbrush);
    return static_cast<const RealisedBrush*>(BRUSHOBJ_pvGetRbrush(pbo));
}

// The brush origin that lines a pattern up with the bands already drawn.
POINTL BandBrushOrigin(const DEVINSTANCE* dev, BRUSHOBJ* pbo) {
    const RealisedBrush* brush = Realisation(pbo);
    if (brush == nullptr || dev == nullptr) return POINTL{0, 0};
    const bool landscape = dev->orientation != 1;
    // Patterns must run on across bands in page coordinates; the command library turns the whole
    // image afterwards. Bands go top to bottom in portrait and strips right to left in landscape,
    // so the origin follows the order of the bands: the far-end rule (the flip switch's) is the
    // landscape one. Taking the switch as it is, with rotate180 folded in, shifted hatches by
    // half a period at every band boundary of a turned page.
    BrushBand band{landscape, landscape, dev->bandIndex, dev->bandCount,
                   landscape ? dev->bandWidth : dev->bandHeight, dev->pageLength};
    return BrushOrigin(band, brush->patternWidth, brush->patternHeight);
}

ULONG StretchMode(const DEVINSTANCE* dev, ULONG mode) {
    return dev != nullptr && dev->stretchModeOverride != 0 ? HALFTONE : mode;
}

} // namespace

BOOL BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
            POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL*, ROP4 rop4) noexcept {
    if (!Drawable(psoTrg)) return FALSE;
    POINTL origin = pbo ? BandBrushOrigin(Instance(psoTrg), pbo) : POINTL{0, 0};
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, &origin, rop4);
}

BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                ULONG iMode) noexcept {
    if (!Drawable(psoDest) || !Drawable(psoSrc)) return FALSE;
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                         StretchMode(Instance(psoDest), iMode));
}

BOOL StretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) noexcept {
    if (!Drawable(psoDest)) return FALSE;
    return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask,
                            StretchMode(Instance(psoDest), iMode), pbo, rop4);
}

BOOL StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                       LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                       FLONG flOptions) noexcept {
    if (!Drawable(pso)) return FALSE;
    return EngStrokeAndFillPath(pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg, mixFill,
                                flOptions);
}

BOOL CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
              POINTL* pptlSrc) noexcept {
    return EngCopyBits(psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
             BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) noexcept {
    return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
              FLONG flOptions) noexcept {
    return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
            MIX mix) noexcept {
    return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL StrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) noexcept {
    return TRUE; // nothing is drawn
}

ULONG DitherColor(DHPDEV, ULONG, ULONG, ULONG*) noexcept { return DCR_HALFTONE; }

BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) noexcept {
    if (psoPattern == nullptr) return FALSE;
    if (pbo == nullptr || pbo->pvRbrush != nullptr) return TRUE;
    auto* brush = static_cast<RealisedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, sizeof(RealisedBrush)));
    if (brush == nullptr) return FALSE;
    brush->hatch = iHatch;
    brush->patternWidth = static_cast<ULONG>(psoPattern->sizlBitmap.cx);
    brush->patternHeight = static_cast<ULONG>(psoPattern->sizlBitmap.cy);
    brush->colourOne = pxlo ? XLATEOBJ_iXlate(pxlo, 1) : 0;
    brush->colourZero = pxlo ? XLATEOBJ_iXlate(pxlo, 0) : 0;
    pbo->pvRbrush = brush;
    return TRUE;
}

} // namespace vkr57gi
