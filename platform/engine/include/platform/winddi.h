// The printer driver interface between our graphics engine and a rendering driver: the records
// the engine hands to the driver (surfaces, brushes, clipping, colour translation, paths, text),
// the records the driver fills for the engine (graphics and device information, its function
// table) and their constants. Our own definitions, limited to what the rendering driver and the
// print host use; values that cross the interface have the numbers the driver is written for.
#pragma once

#include "platform/windef.h"

#include <cstdint>

using ULONG = std::uint32_t;
using FLONG = std::uint32_t;
using ROP4 = ULONG;
using MIX = ULONG;
using FIX = LONG;           // 28.4 fixed point: 16 units to a pixel
using FLOATL = float;
using PVOID = void*;
using PFN = void (*)();

// Handles of engine objects.
using HDEV = struct TlxEngineDevice*;
using DHPDEV = struct TlxDriverDevice*; // the driver's device instance
using DHSURF = struct TlxDriverSurface*;
using HPALETTE = struct TlxEnginePalette*;

struct POINTL {
    LONG x;
    LONG y;
};
struct POINTFIX {
    FIX x;
    FIX y;
};
struct RECTL {
    LONG left;
    LONG top;
    LONG right;  // exclusive
    LONG bottom; // exclusive
};
struct SIZEL {
    LONG cx;
    LONG cy;
};

// The job's device mode: the 1384-byte record of common/devmode.h, read through its offsets.
struct DEVMODEW;

// ---------------------------------------------------------------------------------------------
// Surfaces.

// Bitmap formats.
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;

// EngCreateBitmap flags (fjBitmap).
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;

// Surface types (iType).
inline constexpr ULONG STYPE_BITMAP = 0;
inline constexpr ULONG STYPE_DEVICE = 1;
inline constexpr ULONG STYPE_DEVBITMAP = 3;

struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;     // device instance of the driver the surface is associated with
    HDEV hdev;
    SIZEL sizlBitmap;  // pixels
    ULONG cjBits;      // bytes of pvBits
    PVOID pvBits;      // first byte of the bitmap's memory
    PVOID pvScan0;     // first byte of the top line
    LONG lDelta;       // bytes from one line to the next (negative for bottom-up)
    ULONG iUniq;
    ULONG iBitmapFormat;
    WORD iType;
    WORD fjBitmap;
};

// Drawing operations a driver takes over on a surface (EngAssociateSurface).
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_STRETCHBLTROP = 0x00002000;

// ---------------------------------------------------------------------------------------------
// Palettes and colour translation.

inline constexpr ULONG PAL_INDEXED = 0x1;   // entries are 0x00BBGGRR colours
inline constexpr ULONG PAL_BITFIELDS = 0x2;
inline constexpr ULONG PAL_RGB = 0x4;       // a pixel holds 0x00BBGGRR (bytes red, green, blue, unused)
inline constexpr ULONG PAL_BGR = 0x8;       // a pixel holds 0x00RRGGBB (bytes blue, green, red, unused)

// XLATEOBJ::flXlate.
inline constexpr FLONG XO_TRIVIAL = 0x1; // colours pass unchanged
inline constexpr FLONG XO_TABLE = 0x2;   // pulXlate maps every source index

struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    WORD iSrcType; // PAL_* of the source
    WORD iDstType; // PAL_* of the target
    ULONG cEntries;
    ULONG* pulXlate;
};

// ---------------------------------------------------------------------------------------------
// Brushes.

struct BRUSHOBJ {
    ULONG iSolidColor; // target pixel value of a solid brush; 0xFFFFFFFF for a pattern brush
    PVOID pvRbrush;    // the driver's realisation, null until realised
    FLONG flColorType;
};
inline constexpr ULONG kPatternBrush = 0xFFFFFFFF; // iSolidColor of a brush that is not solid

// Hatch styles (the last argument of DrvRealizeBrush); a pattern brush that is not a hatch
// passes HS_DDI_MAX.
inline constexpr ULONG HS_HORIZONTAL = 0;
inline constexpr ULONG HS_VERTICAL = 1;
inline constexpr ULONG HS_FDIAGONAL = 2;
inline constexpr ULONG HS_BDIAGONAL = 3;
inline constexpr ULONG HS_CROSS = 4;
inline constexpr ULONG HS_DIAGCROSS = 5;
inline constexpr ULONG HS_DDI_MAX = 6;

// DrvDitherColor results.
inline constexpr ULONG DCR_SOLID = 0;
inline constexpr ULONG DCR_DRIVER = 1;
inline constexpr ULONG DCR_HALFTONE = 2;
inline constexpr ULONG DM_DEFAULT = 0;
inline constexpr ULONG DM_MONOCHROME = 1;

// ---------------------------------------------------------------------------------------------
// Clipping.

inline constexpr WORD DC_TRIVIAL = 0; // nothing clipped
inline constexpr WORD DC_RECT = 1;    // clipped to rclBounds
inline constexpr WORD DC_COMPLEX = 3; // clipped to a set of rectangles inside rclBounds

struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

// ---------------------------------------------------------------------------------------------
// Paths and lines.

inline constexpr FLONG FP_ALTERNATEMODE = 1;
inline constexpr FLONG FP_WINDINGMODE = 2;

struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};

// A transform of world to device coordinates, used for geometric pens.
struct XFORMOBJ {
    FLOATL eM11, eM12, eM21, eM22, eDx, eDy;
};

union FLOAT_LONG {
    FLOATL e;
    LONG l;
};

inline constexpr FLONG LA_GEOMETRIC = 0x1; // elWidth.e is the width in device pixels
inline constexpr ULONG JOIN_ROUND = 0;
inline constexpr ULONG JOIN_BEVEL = 1;
inline constexpr ULONG JOIN_MITER = 2;
inline constexpr ULONG ENDCAP_ROUND = 0;
inline constexpr ULONG ENDCAP_SQUARE = 1;
inline constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth; // cosmetic lines (fl without LA_GEOMETRIC) are one pixel wide
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};

// ---------------------------------------------------------------------------------------------
// Text.

struct GLYPHPOS {
    ULONG hg;     // glyph index in the font
    PVOID pgdf;
    POINTL ptl;   // origin of the glyph on the baseline, in device pixels
};

struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround; // the box of the whole string
    GLYPHPOS* pgp;
    LPWSTR pwszOrg;
};

struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG iTTUniq;
    ULONG iFile;
    SIZEL sizLogResPpi;
    ULONG ulStyleSize;
    PVOID pvConsumer;
    PVOID pvProducer;
};

// ---------------------------------------------------------------------------------------------
// Raster operations. A ROP4 holds the ROP3 for a mask bit of 1 in its low byte and the one for
// a mask bit of 0 in its high byte; without a mask both bytes are equal. A ROP3's bit number
// (P << 2 | S << 1 | D) gives the result for pattern P, source S and target D. A MIX holds a
// ROP2 (1 to 16) for the foreground in its low byte and one for the background in the next.

inline constexpr ROP4 ROP4_BLACKNESS = 0x0000;
inline constexpr ROP4 ROP4_NOTSRCERASE = 0x1111;
inline constexpr ROP4 ROP4_DSTINVERT = 0x5555;
inline constexpr ROP4 ROP4_PATINVERT = 0x5A5A;
inline constexpr ROP4 ROP4_SRCINVERT = 0x6666;
inline constexpr ROP4 ROP4_SRCAND = 0x8888;
inline constexpr ROP4 ROP4_MERGEPAINT = 0xBBBB;
inline constexpr ROP4 ROP4_SRCCOPY = 0xCCCC;
inline constexpr ROP4 ROP4_SRCPAINT = 0xEEEE;
inline constexpr ROP4 ROP4_PATCOPY = 0xF0F0;
inline constexpr ROP4 ROP4_WHITENESS = 0xFFFF;
inline constexpr ROP4 ROP4_SRCCOPY_MASKED = 0xAACC; // source where the mask is 1, target kept elsewhere

inline constexpr MIX R2_BLACK = 1;
inline constexpr MIX R2_NOT = 6;
inline constexpr MIX R2_XORPEN = 7;
inline constexpr MIX R2_MASKPEN = 9;
inline constexpr MIX R2_NOP = 11;
inline constexpr MIX R2_MERGEPEN = 15;
inline constexpr MIX R2_COPYPEN = 13;
inline constexpr MIX R2_WHITE = 16;

// Stretch modes.
inline constexpr ULONG BLACKONWHITE = 1;
inline constexpr ULONG WHITEONBLACK = 2;
inline constexpr ULONG COLORONCOLOR = 3;
inline constexpr ULONG HALFTONE = 4;

struct COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma, caGreenGamma, caBlueGamma;
    WORD caReferenceBlack, caReferenceWhite;
    SHORT caContrast, caBrightness, caColorfulness, caRedGreenTint;
};

// ---------------------------------------------------------------------------------------------
// What a driver tells the engine about its device.

struct CIECHROMA {
    LONG x;
    LONG y;
    LONG Y;
};

struct COLORINFO {
    CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
    LONG RedGamma, GreenGamma, BlueGamma;
    LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye;
    LONG YellowInMagentaDye, CyanInYellowDye, MagentaInYellowDye;
};

inline constexpr ULONG DT_RASPRINTER = 2;

// Graphics information: the page geometry and colour capabilities.
struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;   // printable width, millimetres
    ULONG ulVertSize;   // printable height, millimetres
    ULONG ulHorzRes;    // printable width, pixels: the width of the drawing page
    ULONG ulVertRes;    // printable height, pixels: the height of the drawing page
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    FLONG flRaster;
    ULONG ulLogPixelsX; // pixels per inch
    ULONG ulLogPixelsY;
    FLONG flTextCaps;
    ULONG ulDACRed, ulDACGreen, ulDACBlue;
    ULONG ulAspectX, ulAspectY, ulAspectXY;
    LONG xStyleStep, yStyleStep, denStyleStep;
    POINTL ptlPhysOffset; // pixels from the paper's corner to the printable area's
    SIZEL szlPhysSize;    // the paper, pixels
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    FLONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
};

// Graphics capabilities (DEVINFO::flGraphicsCaps).
inline constexpr FLONG GCAPS_HALFTONE = 0x00000010;
inline constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
inline constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;

struct DEVINFO {
    FLONG flGraphicsCaps;
    ULONG cFonts;
    ULONG iDitherFormat; // BMF_* of the device's pixels
    ULONG cxDither;
    ULONG cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};

// ---------------------------------------------------------------------------------------------
// The driver's entry points and their table.

inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x20000;

struct DRVFN {
    ULONG iFunc; // one of the INDEX_Drv* numbers
    PFN pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;        // entries of pdrvfn
    DRVFN* pdrvfn;
};

inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDisableDriver = 8;
inline constexpr ULONG INDEX_DrvRealizeBrush = 12;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvStrokePath = 14;
inline constexpr ULONG INDEX_DrvFillPath = 15;
inline constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvDrawEscape = 25;
inline constexpr ULONG INDEX_DrvLineTo = 31;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;
inline constexpr ULONG INDEX_DrvStretchBltROP = 69;
inline constexpr ULONG INDEX_LAST = 89; // one past the highest index the engine looks up

// DrvQueryDriverInfo.
inline constexpr DWORD DRVQUERY_USERMODE = 1;

// DrvEndDoc flags.
inline constexpr FLONG ED_ABORTDOC = 1;

// Escapes.
inline constexpr ULONG QUERYESCSUPPORT = 8;
inline constexpr ULONG PASSTHROUGH = 19;

// Signatures of the entry points, as the engine calls them.
extern "C" {
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvQueryDriverInfo = BOOL (*)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded);
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                     HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                                     ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                     LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                                PVOID pvOut);
using PFN_DrvDrawEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn,
                                    PVOID pvIn);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                               BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 RECTL* prclDest, POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                   CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                   POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                   POINTL* pptlMask, ULONG iMode);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                      CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                                      POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                   BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs,
                                   MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                 POINTL* pptlBrushOrg, MIX mix, FLONG flOptions);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                          XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1,
                               LONG x2, LONG y2, RECTL* prclBounds, MIX mix);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                     SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);
using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
} // extern "C"
