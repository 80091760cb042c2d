// Drawing services of the platform layer: device contexts, pens, brushes, fonts, bitmaps, device-
// independent bitmap sections, icons, text and the system colours, with the Windows names,
// arguments and results. Pixels are drawn by cairo into the surface behind the device context.
//
// Handles: a bitmap (HBITMAP) is a drawing bitmap of this layer (not an engine surface made by
// EngCreateBitmap; the two never meet). HGDIOBJ is the common type of pens, brushes, fonts and
// bitmaps; SelectObject and DeleteObject also take each of them directly, and the result of
// SelectObject or GetStockObject is turned back with reinterpret_cast (or a C-style cast).
// Every call is thread-safe (one lock for all objects).
#pragma once

#include "platform/windef.h"

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------------------------
// Records.

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // positive: bottom-up rows; negative: top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the 40-byte bitmap information header");

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// The header followed by the colour table (as many entries as the header says; the array is
// declared with one).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// The 14-byte header of a .bmp file (little-endian on disk; "BM", file size, two reserved words,
// offset of the pixels from the start of the file).
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14, "the 14-byte file header");

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

inline constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
    LONG lfHeight; // < 0: character height in pixels; > 0: cell height; 0: a default size
    LONG lfWidth;
    LONG lfEscapement; // tenths of a degree, counter-clockwise: 900 runs upwards, 2700 downwards
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    std::uintptr_t lbHatch;
};

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};

// ---------------------------------------------------------------------------------------------
// Constants (the standard values).

// GetDeviceCaps
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int RC_BITBLT = 0x1;
inline constexpr int RC_STRETCHBLT = 0x800;
inline constexpr int RC_DI_BITMAP = 0x80;
inline constexpr int RC_STRETCHDIB = 0x2000;

// GetStockObject
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int OEM_FIXED_FONT = 10;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int SYSTEM_FIXED_FONT = 16;
inline constexpr int DEFAULT_GUI_FONT = 17;

// GetObjectType, GetCurrentObject
inline constexpr DWORD OBJ_PEN = 1;
inline constexpr DWORD OBJ_BRUSH = 2;
inline constexpr DWORD OBJ_DC = 3;
inline constexpr DWORD OBJ_FONT = 6;
inline constexpr DWORD OBJ_BITMAP = 7;
inline constexpr DWORD OBJ_MEMDC = 10;

// Background modes, text alignment
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline HGDIOBJ const HGDI_ERROR = reinterpret_cast<HGDIOBJ>(~std::uintptr_t{0});

// DrawTextW
inline constexpr UINT DT_TOP = 0x0;
inline constexpr UINT DT_LEFT = 0x0;
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_EXPANDTABS = 0x40;
inline constexpr UINT DT_NOCLIP = 0x100;
inline constexpr UINT DT_CALCRECT = 0x400;
inline constexpr UINT DT_NOPREFIX = 0x800;
inline constexpr UINT DT_EDITCONTROL = 0x2000;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Raster operations
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Stretch modes
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
inline constexpr int STRETCH_ORSCANS = WHITEONBLACK;
inline constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
inline constexpr int STRETCH_HALFTONE = HALFTONE;

// Pens and brushes
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_DASHDOTDOT = 4;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_INSIDEFRAME = 6;
inline constexpr UINT BS_SOLID = 0;
inline constexpr UINT BS_NULL = 1;
inline constexpr UINT BS_HOLLOW = BS_NULL;

// Fonts
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_THIN = 100;
inline constexpr LONG FW_LIGHT = 300;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_MEDIUM = 500;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;
inline constexpr LONG FW_HEAVY = 900;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_PRECIS = 4;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE NONANTIALIASED_QUALITY = 3;
inline constexpr BYTE ANTIALIASED_QUALITY = 4;
inline constexpr BYTE CLEARTYPE_QUALITY = 5;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;

// Bitmaps
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

// LoadImageW, CopyImage
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0;
inline constexpr UINT LR_MONOCHROME = 0x1;
inline constexpr UINT LR_COPYRETURNORG = 0x4;
inline constexpr UINT LR_COPYDELETEORG = 0x8;
inline constexpr UINT LR_LOADFROMFILE = 0x10;
inline constexpr UINT LR_LOADTRANSPARENT = 0x20;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;
inline constexpr UINT LR_VGACOLOR = 0x80;
inline constexpr UINT LR_LOADMAP3DCOLORS = 0x1000;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline constexpr UINT LR_SHARED = 0x8000;

// DrawIconEx
inline constexpr UINT DI_MASK = 0x1;
inline constexpr UINT DI_IMAGE = 0x2;
inline constexpr UINT DI_NORMAL = 0x3;
inline constexpr UINT DI_COMPAT = 0x4;
inline constexpr UINT DI_DEFAULTSIZE = 0x8;

// System colours (GetSysColor, GetSysColorBrush; FillRect also takes the index + 1 as a brush)
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_DESKTOP = COLOR_BACKGROUND;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_3DFACE = COLOR_BTNFACE;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DHIGHLIGHT = COLOR_BTNHIGHLIGHT;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_HOTLIGHT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr int COLOR_MENUHILIGHT = 29;
inline constexpr int COLOR_MENUBAR = 30;

// ---------------------------------------------------------------------------------------------
// Device contexts and objects.

// A memory device context compatible with `dc` (null: the screen); it starts with a 1 by 1
// monochrome bitmap selected.
HDC CreateCompatibleDC(HDC dc) noexcept;
BOOL DeleteDC(HDC dc) noexcept;
int GetDeviceCaps(HDC dc, int index) noexcept;

// Returns the object that was selected before (the same kind), null on failure (a bitmap
// selected into another context, or into a context that is not a memory context), HGDI_ERROR
// for a handle that is not an object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept;
HGDIOBJ GetCurrentObject(HDC dc, UINT type) noexcept;
// Stock objects are never deleted (TRUE, nothing happens). A pen, brush or font selected into a
// context is deleted when it leaves the context; a selected bitmap is not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ object) noexcept;
HGDIOBJ GetStockObject(int index) noexcept;
// Fills BITMAP (a bitmap), DIBSECTION (a DIB section, or BITMAP only), LOGFONTW, LOGBRUSH or
// LOGPEN; with a null buffer returns the size it needs. 0 on failure.
int GetObjectW(HANDLE object, int size, LPVOID buffer) noexcept;
DWORD GetObjectType(HGDIOBJ object) noexcept;

HBRUSH CreateSolidBrush(COLORREF colour) noexcept;
HPEN CreatePen(int style, int width, COLORREF colour) noexcept;
HFONT CreateFontIndirectW(const LOGFONTW* font) noexcept;
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) noexcept;

COLORREF SetTextColor(HDC dc, COLORREF colour) noexcept; // the previous colour
COLORREF GetTextColor(HDC dc) noexcept;
COLORREF SetBkColor(HDC dc, COLORREF colour) noexcept;
COLORREF GetBkColor(HDC dc) noexcept;
int SetBkMode(HDC dc, int mode) noexcept; // the previous mode; 0 on failure
int GetBkMode(HDC dc) noexcept;
UINT SetTextAlign(HDC dc, UINT align) noexcept; // the previous alignment; GDI_ERROR on failure
UINT GetTextAlign(HDC dc) noexcept;
int SetStretchBltMode(HDC dc, int mode) noexcept;
int GetStretchBltMode(HDC dc) noexcept;

// ---------------------------------------------------------------------------------------------
// Drawing.

// Fills [left, right) x [top, bottom). The brush may be a system colour index + 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;
// A one-pixel border just inside the rectangle, in the brush's colour.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) noexcept;
// Outlined with the pen and filled with the brush; the figure covers [left, right) x [top, bottom).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) noexcept;
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) noexcept;
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) noexcept;
// A line from the current position to (x, y), the end point itself not drawn.
BOOL LineTo(HDC dc, int x, int y) noexcept;
BOOL Polyline(HDC dc, const POINT* points, int count) noexcept;
BOOL Polygon(HDC dc, const POINT* points, int count) noexcept;
// A dotted frame (every other pixel inverted) just inside the rectangle; drawn twice it is gone.
BOOL DrawFocusRect(HDC dc, const RECT* rect) noexcept;
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) noexcept;
COLORREF GetPixel(HDC dc, int x, int y) noexcept; // CLR_INVALID outside the surface

// ---------------------------------------------------------------------------------------------
// Text.

// Draws at the reference point (x, y) as the text alignment says, rotated by the font's
// escapement; OPAQUE fills the text's cell with the background colour first.
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) noexcept;
// The height of the text drawn (0 on failure); DT_CALCRECT only measures and sets the
// rectangle's right (single line) and bottom. count -1: zero-terminated.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) noexcept;
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) noexcept;
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) noexcept;

// ---------------------------------------------------------------------------------------------
// Bitmaps.

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) noexcept;
// planes 1; bitsPerPixel 1 (monochrome, rows padded to 2 bytes), 8, 24 or 32. bits may be null.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) noexcept;
// 8 (with the colour table of `info`), 24 or 32 bits, BI_RGB. *bits receives the address of the
// pixels (rows padded to 4 bytes; bottom-up for a positive height). section must be null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) noexcept;
// Copies `lines` rows from row `start` (counted from the bottom for a bottom-up layout) into
// `bits` in the layout of `info` (8, 24 or 32 bits); with null bits and a bit count of 0 in the
// header only fills the header. The number of rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) noexcept;
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) noexcept;
// The colour table of the DIB section selected into a memory context: entries start ..
// start + count - 1 that it has; the number copied (0 for a bitmap without a table).
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) noexcept;
// The source rectangle is in the image's own coordinates (origin at the lower left for a
// bottom-up image). The number of rows drawn, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) noexcept;
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc,
            DWORD rop) noexcept;
// Negative widths or heights mirror. COLORONCOLOR picks the nearest pixel, HALFTONE averages.
BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, HDC src, int xSrc,
                int ySrc, int srcWidth, int srcHeight, DWORD rop) noexcept;

// ---------------------------------------------------------------------------------------------
// Images from a module's resources, icons, system colours.

// IMAGE_BITMAP from RT_BITMAP (8 bits with its colour table, 24 or 32 bits; with
// LR_CREATEDIBSECTION a DIB section of the resource's own depth, else a 32-bit bitmap; a
// nonzero size stretches); IMAGE_ICON from RT_GROUP_ICON at the asked size (0 with
// LR_DEFAULTSIZE: 32; 0 without: the size of the image nearest 32), taking the exact image or
// else scaling the nearest larger (or the largest). LR_SHARED gives the same handle for the same
// module, name and size every time; shared icons are not destroyed. LR_VGACOLOR,
// LR_DEFAULTCOLOR accepted.
HANDLE LoadImageW(HMODULE module, LPCWSTR name, UINT type, int width, int height, UINT flags) noexcept;
HICON LoadIconW(HMODULE module, LPCWSTR name) noexcept;      // 32 x 32, shared
HBITMAP LoadBitmapW(HMODULE module, LPCWSTR name) noexcept; // as LoadImageW, IMAGE_BITMAP, 0, 0, 0
HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags) noexcept;
BOOL DestroyIcon(HICON icon) noexcept;
// hbmColor (24 or 32 bits; with a non-zero alpha anywhere the alpha is used) and hbmMask (bits
// set are transparent). The caller keeps both bitmaps.
HICON CreateIconIndirect(ICONINFO* info) noexcept;
BOOL GetIconInfo(HICON icon, ICONINFO* info) noexcept; // new 32-bit colour and mask bitmaps
// Draws the icon blended over the target at (x, y), at width x height (0: its own size, or 32
// with DI_DEFAULTSIZE).
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH flickerFreeDraw, UINT flags) noexcept;
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) noexcept;

DWORD GetSysColor(int index) noexcept;      // 0 for an unknown index
HBRUSH GetSysColorBrush(int index) noexcept; // a stock brush; null for an unknown index

} // extern "C"

// The other handle types of drawing objects where HGDIOBJ is asked for.
inline HGDIOBJ SelectObject(HDC dc, HBRUSH o) noexcept { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(o)); }
inline HGDIOBJ SelectObject(HDC dc, HPEN o) noexcept { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(o)); }
inline HGDIOBJ SelectObject(HDC dc, HFONT o) noexcept { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(o)); }
inline HGDIOBJ SelectObject(HDC dc, HBITMAP o) noexcept { return SelectObject(dc, reinterpret_cast<HGDIOBJ>(o)); }
inline BOOL DeleteObject(HBRUSH o) noexcept { return DeleteObject(reinterpret_cast<HGDIOBJ>(o)); }
inline BOOL DeleteObject(HPEN o) noexcept { return DeleteObject(reinterpret_cast<HGDIOBJ>(o)); }
inline BOOL DeleteObject(HFONT o) noexcept { return DeleteObject(reinterpret_cast<HGDIOBJ>(o)); }
inline BOOL DeleteObject(HBITMAP o) noexcept { return DeleteObject(reinterpret_cast<HGDIOBJ>(o)); }
inline DWORD GetObjectType(HBRUSH o) noexcept { return GetObjectType(reinterpret_cast<HGDIOBJ>(o)); }
inline DWORD GetObjectType(HPEN o) noexcept { return GetObjectType(reinterpret_cast<HGDIOBJ>(o)); }
inline DWORD GetObjectType(HFONT o) noexcept { return GetObjectType(reinterpret_cast<HGDIOBJ>(o)); }
inline DWORD GetObjectType(HBITMAP o) noexcept { return GetObjectType(reinterpret_cast<HGDIOBJ>(o)); }
inline DWORD GetObjectType(HDC o) noexcept { return GetObjectType(reinterpret_cast<HGDIOBJ>(o)); }
