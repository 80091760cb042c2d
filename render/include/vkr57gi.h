// VKR57GI, the rendering driver the print system loads for the printer: its three exports. The
// other entry points reach the engine through the function table of DrvEnableDriver.
#pragma once

#include "platform/winddi.h"

#if defined(VKR57GI_BUILD)
// When the library itself is built, the three exports get default visibility so they can be found
// by name in the shared object. C linkage keeps those names unmangled.
#define VKR57GI_API extern "C" __attribute__((visibility("default")))
#else
// Users of the header only need the matching C-linkage declarations.
#define VKR57GI_API extern "C"
#endif

// Answers a query into the caller's buffer of size bytes and reports the size required through
// needed.
VKR57GI_API BOOL DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, DWORD* needed) noexcept;
// Takes the engine's version and a structure of size bytes to fill. Like every export, it is
// noexcept, so an escaping exception ends the program instead of crossing the C boundary.
VKR57GI_API BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) noexcept;
// Takes nothing and returns nothing, so it cannot report a failure.
VKR57GI_API void DrvDisableDriver() noexcept;

#if defined(VKR57GI_BUILD)
// The entry points of the function table (internal to the library).
namespace vkr57gi {
// Builds the band-sized surface for a device instance; DisableSurface deletes it.
HSURF EnableSurface(DHPDEV dhpdev) noexcept;
void DisableSurface(DHPDEV dhpdev) noexcept;
// These functions carry the document, page and band steps to the command transform. Each finds its
// device instance through the surface it is given.
BOOL StartDoc(SURFOBJ* pso, LPWSTR docName, DWORD jobId) noexcept;
BOOL EndDoc(SURFOBJ* pso, FLONG flags) noexcept;
BOOL StartPage(SURFOBJ* pso) noexcept;
BOOL SendPage(SURFOBJ* pso) noexcept;
// Both write where the current band lies on the page into origin, and NextBand writes -1,-1 once
// it has passed the last band.
BOOL StartBanding(SURFOBJ* pso, POINTL* origin) noexcept;
BOOL NextBand(SURFOBJ* pso, POINTL* origin) noexcept;
// These drawing calls take engine objects for the target, clipping, colour translation and
// brushes, together with a raster operation or mix.
BOOL BitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
            POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) noexcept;
BOOL CopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
              POINTL* pptlSrc) noexcept;
BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                ULONG iMode) noexcept;
BOOL StretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) noexcept;
BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
             BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) noexcept;
BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                LINEATTRS* plineattrs, MIX mix) noexcept;
BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
              FLONG flOptions) noexcept;
BOOL StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                       LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                       FLONG flOptions) noexcept;
BOOL LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
            MIX mix) noexcept;
// Builds the driver's form of a brush from its pattern, mask and hatch.
BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                  ULONG iHatch) noexcept;
// Answers a colour request for a device instance, with pul receiving the result.
ULONG DitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul) noexcept;
} // namespace vkr57gi
#endif
