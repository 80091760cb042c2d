// The pictures of the printing preferences pages: the paper picture (a scaled outline of the
// paper with its name and sizes), the output picture (the printer with the printed sheet coming
// out) and the arrangement picture (several pages on one sheet). Each is computed from the
// working device mode every time it is drawn; the bitmaps come from the resource library.
//
// The geometry and the choice of bitmaps are small pure functions; the painters draw into any
// device context of a given client size; the entry points find the page's control and its
// context as the pages call them.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

#include <cstdint>
#include <string>

namespace vkr57ui {

// Owner-drawn controls and bitmaps of the pictures.
inline constexpr int kPreviewBasic = 2;  // targets of DrawPagePreview
inline constexpr int kPreviewColour = 4;
inline constexpr int kPreviewLayout = 5;
inline constexpr int kOutputPictureControl = 1105;
inline constexpr int kArrangementControl = 1150;
inline constexpr int kBitmapBlueBackground = 211;
inline constexpr int kBitmapGreyBackground = 241;
inline constexpr int kBitmapTrayPrinter = 212;
inline constexpr int kBitmapWebPrinter = 213;

// The paper picture's control and background bitmap of a target; false for an unknown target.
VKR57UI_INTERNAL bool PaperPictureTarget(int target, int* control, int* background) noexcept;

// ---- paper picture ----

// Where the paper goes in a client area of cx x cy pixels.
struct PaperLayout {
    DWORD width = 0;   // W: paper width, with the side extensions for kinds 0, 8 and 16
    DWORD length = 0;  // L: paper length, with the extra length for kinds 0, 8 and 16
    bool drawn = false;    // false when W or L is 0: no rectangle is painted
    bool extended = false; // kinds 0, 8 and 16: the outer rectangle includes the extensions
    RECT outer{};          // the paper with its extensions (the paper itself otherwise)
    RECT paper{};          // the paper proper
    RECT shadow{};         // the outer rectangle moved 3 pixels right and down
};
VKR57UI_INTERNAL PaperLayout PaperPictureLayout(const std::uint8_t* devMode, int cx, int cy);

// A size in tenths of a millimetre as the picture writes it: millimetres with one decimal when
// `measureUnit` is 0, else inches with two decimals, followed by the unit text.
VKR57UI_INTERNAL std::u16string PaperSizeText(DWORD tenthsMm, DWORD measureUnit, bool usePoint,
                                              const std::u16string& unit);

// The three texts and where they are written, black and grey shadow, for a client area.
struct PaperText {
    std::u16string text;
    POINT black{};
    POINT shadow{};
    bool downwards = false; // escapement 270 degrees
};
struct PaperTexts {
    PaperText name;
    PaperText width;
    PaperText length;
};
VKR57UI_INTERNAL PaperTexts PaperPictureTexts(const std::uint8_t* devMode, int cx, int cy, int dpiX,
                                              int dpiY, bool usePoint, const std::u16string& mmUnit,
                                              const std::u16string& inchUnit);

// Paints the paper picture into a context over a cx x cy client area.
VKR57UI_INTERNAL void PaintPaperPicture(HDC dc, int cx, int cy, HMODULE library, int background,
                                        const std::uint8_t* devMode, const PaperTexts& texts);

// ---- output picture ----

struct OutputChoice {
    int base = 0;  // 213 web printer (kinds below 128), 212 tray printer
    int inset = 0; // the printed sheet
    POINT at{};    // where the inset goes in the base picture
};
VKR57UI_INTERNAL OutputChoice OutputPictureChoice(const std::uint8_t* devMode);

// Paints the output picture into a context over a cx x cy client area; false when the base
// picture cannot be loaded (nothing drawn).
VKR57UI_INTERNAL bool PaintOutputPicture(HDC dc, int cx, int cy, HMODULE library, const std::uint8_t* devMode);

// Copies an 8-bit (through its colour table) or 24-bit DIB section into a 24-bit one so that the
// source's top-left pixel lands at (x, y) from the destination's top-left. Status: 0 copied,
// -2 a bitmap is missing, -4 the source does not fit at (x, y), -5 a depth that is not copied.
VKR57UI_INTERNAL bool CopyBitmapInto(HBITMAP source, HBITMAP destination, int x, int y, int* status) noexcept;

// ---- arrangement picture ----

// What the layout page keeps of the settings the arrangement shows.
struct LayoutPictureRecord {
    DWORD pagesPerSheet = 1;
    DWORD nupBorderOn = 0;
};

// The layout page's choice of arrangement bitmap (432..443), 0 for a count without a picture.
VKR57UI_INTERNAL int ArrangementPictureId(DWORD pagesPerSheet, int orientation, DWORD printableWidth,
                                          DWORD printableLength) noexcept;

struct ArrangementLayout {
    RECT sheet{};  // where the arrangement bitmap is stretched
    RECT shadow{}; // the sheet moved right and down by 3 pixels at 96 DPI
    bool grid = false;
    RECT frame{};  // the grid's outline: the sheet shrunk by 5 % on each side
    int columns = 0;
    int rows = 0;
    int columnWidth = 0;
    int rowHeight = 0;
};
// The sheet in a client area of cx x cy pixels.
VKR57UI_INTERNAL ArrangementLayout ArrangementPictureLayout(int pictureId, int orientation,
                                                            DWORD pagesPerSheet, DWORD nupBorderOn,
                                                            int cx, int cy, int dpiX, int dpiY) noexcept;

VKR57UI_INTERNAL void PaintArrangementPicture(HDC dc, const RECT& client, HMODULE library,
                                              const LayoutPictureRecord& layout,
                                              const std::uint8_t* devMode, int dpiX, int dpiY);

// ---- entry points (preview_controls.cpp) ----

// DrawPaperPicture then DrawOutputPicture; 1.
VKR57UI_INTERNAL int DrawPagePreview(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept;
// Into the target's paper picture control; 1.
VKR57UI_INTERNAL int DrawPaperPicture(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept;
// Into control 1105 of the basic page; 1 after drawing, 0 for any other target.
VKR57UI_INTERNAL int DrawOutputPicture(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept;
// Into the owner-draw message's context and rectangle; 1.
VKR57UI_INTERNAL int DrawArrangementPicture(HMODULE library, HWND page, int controlId, HDC dc,
                                            const RECT& controlRect, const LayoutPictureRecord& layout,
                                            const std::uint8_t* devMode) noexcept;

} // namespace vkr57ui
