// The paper, output and arrangement pictures of the printing preferences pages.
#include "preview_pictures.h"

#include "common/bytes.h"
#include "common/records.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;
namespace pp = tlx::paper;

// Text shadow, extension margin, sheet shadow and grid line colours.
constexpr COLORREF kShadowGrey = RGB(200, 200, 200);
constexpr COLORREF kExtensionCyan = RGB(150, 255, 255);
constexpr COLORREF kSheetShadow = RGB(64, 64, 64);
constexpr COLORREF kGridGrey = RGB(80, 80, 80);

// Reads a 32-bit field of the current paper record, which starts at kCurrentPaper inside the
// device mode.
DWORD PaperField(const std::uint8_t* devMode, std::size_t offset) {
    return tlx::LoadLE32(devMode + dm::kCurrentPaper + offset);
}
DWORD Field(const std::uint8_t* devMode, std::size_t offset) { return tlx::LoadLE32(devMode + offset); }
// Orientation is a signed 16-bit value, and only 1 counts as portrait.
bool Portrait(const std::uint8_t* devMode) { return tlx::LoadLE16s(devMode + dm::kOrientation) == 1; }
// Paper kinds 0, 8 and 16 carry side and extra-length extensions that the paper picture adds to
// the size.
bool HasExtensions(DWORD kind) { return kind == 0 || kind == 8 || kind == 16; }

RECT Moved(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Each fill creates and deletes its own brush.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

HBITMAP LoadSection(HMODULE library, int id) {
    // Id 0 means no picture and returns null, so callers draw nothing. LR_CREATEDIBSECTION keeps
    // the bitmap a DIB section, whose bits CopyBitmapInto reads directly.
    if (library == nullptr || id == 0) return nullptr;
    return static_cast<HBITMAP>(LoadImageW(library, MAKEINTRESOURCEW(static_cast<WORD>(id)), IMAGE_BITMAP, 0, 0,
                                           LR_CREATEDIBSECTION));
}

// Stretches a whole bitmap over a rectangle of the context.
void StretchBitmap(HDC dc, const RECT& to, HBITMAP bitmap) {
    BITMAP bm{};
    // A null or unreadable bitmap draws nothing.
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) == 0) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, memory, 0, 0, bm.bmWidth, bm.bmHeight,
               SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

void StretchResource(HDC dc, const RECT& to, HMODULE library, int id) {
    HBITMAP bitmap = LoadSection(library, id);
    if (bitmap == nullptr) return;
    StretchBitmap(dc, to, bitmap);
    DeleteObject(bitmap);
}

std::u16string PaperName(const std::uint8_t* devMode) {
    const std::uint8_t* p = devMode + dm::kCurrentPaper + pp::kName;
    std::u16string name;
    // Reads UTF-16 units within pp::kNameBytes bytes and stops at the first zero.
    for (std::size_t i = 0; i + 1 < pp::kNameBytes; i += 2) {
        char16_t c = static_cast<char16_t>(tlx::LoadLE16(p + i));
        if (c == 0) break;
        name += c;
    }
    return name;
}

void WriteText(HDC dc, const PaperText& t) {
    // Grey text at the offset position first, then black on top, gives a drop shadow.
    SetTextColor(dc, kShadowGrey);
    TextOutW(dc, t.shadow.x, t.shadow.y, t.text.c_str(), static_cast<int>(t.text.size()));
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, t.black.x, t.black.y, t.text.c_str(), static_cast<int>(t.text.size()));
}

} // namespace

bool PaperPictureTarget(int target, int* control, int* background) noexcept {
    switch (target) {
    // Maps a page's target to its picture control and background bitmap; unknown targets return
    // false and write nothing.
    case kPreviewBasic: *control = 1103, *background = kBitmapBlueBackground; return true;
    case kPreviewColour: *control = 1300, *background = kBitmapGreyBackground; return true;
    case kPreviewLayout: *control = 1299, *background = kBitmapGreyBackground; return true;
    default: return false;
    }
}

// ---- paper picture ----

PaperLayout PaperPictureLayout(const std::uint8_t* devMode, int cx, int cy) {
    PaperLayout layout;
    const DWORD kind = PaperField(devMode, pp::kKind);
    const DWORD extra = PaperField(devMode, pp::kExtraLength);
    const DWORD leftExt = PaperField(devMode, pp::kLeftExtension);
    const DWORD rightExt = PaperField(devMode, pp::kRightExtension);
    DWORD w = PaperField(devMode, pp::kWidth);
    DWORD l = PaperField(devMode, pp::kLength);
    layout.extended = HasExtensions(kind);
    // Extended kinds grow the outer size: the width by both side extensions and the length by the
    // extra length. These totals are also what the size texts show.
    if (layout.extended) {
        w += leftExt + rightExt;
        l += extra;
    }
    layout.width = w;
    layout.length = l;
    // A zero width or length leaves drawn false, and PaintPaperPicture paints no sheet.
    if (w == 0 || l == 0) return layout;
    layout.drawn = true;

    // Centred with the proportion W : L; taller than wide fills half the height, otherwise half
    // the width.
    RECT& o = layout.outer;
    // Example: cx=200, cy=160 and 2100x2970 give h=80, width=80*2100/2970=56, top=40 and left=72,
    // so the outer rectangle runs from 72,40 to 128,120. Square or wide paper instead takes width
    // cx/2 and scales the height.
    if (static_cast<double>(w) / static_cast<double>(l) < 1.0) {
        const int h = cy / 2;
        const int width = static_cast<int>(static_cast<double>(h) * w / l);
        o.top = h - h / 2;
        o.left = cx / 2 - width / 2;
        o.right = o.left + width;
        o.bottom = o.top + h;
    } else {
        const int width = cx / 2;
        const int height = static_cast<int>(static_cast<double>(width) * l / w);
        o.left = width - width / 2;
        o.top = cy / 2 - height / 2;
        o.right = o.left + width;
        o.bottom = o.top + height;
    }
    layout.paper = o;
    if (layout.extended) {
        // The extensions in proportion: the extra length at the top and again at the bottom.
        const std::uint32_t width = static_cast<std::uint32_t>(o.right - o.left);
        const std::uint32_t height = static_cast<std::uint32_t>(o.bottom - o.top);
        // Example: an outer height of 80 and l=3000 including an extra 300 give dy = 8 off both
        // top and bottom. The sides shrink by each extension's share of w.
        const std::uint32_t dy = extra * height / l;
        RECT& p = layout.paper;
        p.top = o.top + static_cast<LONG>(dy);
        p.bottom = o.bottom - static_cast<LONG>(dy);
        p.left = o.left + static_cast<LONG>(leftExt * width / w);
        p.right = o.right - static_cast<LONG>(rightExt * width / w);
        // The clamps keep the inner rectangle from turning inside out when the extensions outweigh
        // it.
        if (p.bottom < p.top) p.top = p.bottom;
        if (p.right < p.left) p.left = p.right;
    }
    // The shadow sits 3 pixels right of and below the outer rectangle.
    layout.shadow = Moved(o, 3, 3);
    return layout;
}

std::u16string PaperSizeText(DWORD tenthsMm, DWORD measureUnit, bool usePoint, const std::u16string& unit) {
    // Measure unit 0 shows millimetres from tenths. Any other value converts to hundredths of an
    // inch, rounded to nearest: 2100 gives (210000+127)/254 = 827.
    if (measureUnit == 0) return FormatFixed(tenthsMm, 10, usePoint, 0) + unit;
    const DWORD hundredthsInch = (tenthsMm * 100 + 127) / 254;
    return FormatFixed(hundredthsInch, 100, usePoint, 1) + unit;
}

PaperTexts PaperPictureTexts(const std::uint8_t* devMode, int cx, int cy, int dpiX, int dpiY, bool usePoint,
                             const std::u16string& mmUnit, const std::u16string& inchUnit) {
    const PaperLayout layout = PaperPictureLayout(devMode, cx, cy);
    const DWORD unit = Field(devMode, dm::kMeasureUnit);
    const std::u16string& unitText = unit == 0 ? mmUnit : inchUnit;
    auto sx = [&](int v) { return ScaleForDpi(v, dpiX); };
    auto sy = [&](int v) { return ScaleForDpi(v, dpiY); };
    PaperTexts t;
    t.name.text = PaperName(devMode);
    // The name sits at bottom centre, the width at top centre and the length at right middle; each
    // shadow is 2 scaled pixels right of and below its black text.
    t.name.black = POINT{cx / 2, cy - sy(20)};
    t.name.shadow = POINT{cx / 2 + sx(2), cy - sy(18)};
    t.width.text = PaperSizeText(layout.width, unit, usePoint, unitText);
    t.width.black = POINT{cx / 2, sy(10)};
    t.width.shadow = POINT{cx / 2 + sx(2), sy(12)};
    t.length.text = PaperSizeText(layout.length, unit, usePoint, unitText);
    t.length.black = POINT{cx - sx(25), cy / 2};
    t.length.shadow = POINT{cx - sx(23), cy / 2 + sy(2)};
    t.length.downwards = true;
    return t;
}

void PaintPaperPicture(HDC dc, int cx, int cy, HMODULE library, int background, const std::uint8_t* devMode,
                       const PaperTexts& texts) {
    // Layers: background bitmap, black shadow, cyan outer rectangle, then white paper on top, so
    // only the extension margins stay cyan.
    StretchResource(dc, RECT{0, 0, cx, cy}, library, background);

    const PaperLayout layout = PaperPictureLayout(devMode, cx, cy);
    if (layout.drawn) {
        Fill(dc, layout.shadow, RGB(0, 0, 0));
        if (layout.extended) Fill(dc, layout.outer, kExtensionCyan);
        Fill(dc, layout.paper, RGB(255, 255, 255));
    }

    // The interface font, and the same running downwards for the length.
    HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    // Escapement and orientation are in tenths of a degree: 2700 turns the text 270 degrees so it
    // reads downwards.
    lf.lfEscapement = 2700;
    lf.lfOrientation = 2700;
    HFONT down = CreateFontIndirectW(&lf);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    // TA_CENTER makes each text point the horizontal centre of its string.
    const UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_TOP);
    const COLORREF oldColour = GetTextColor(dc);
    HGDIOBJ oldFont = SelectObject(dc, font);
    WriteText(dc, texts.name);
    WriteText(dc, texts.width);
    SelectObject(dc, down);
    WriteText(dc, texts.length);
    // Restores the DC's font, colour, alignment and mode; only the created font is deleted, never
    // the stock one.
    SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    DeleteObject(down);
}

// ---- output picture ----

OutputChoice OutputPictureChoice(const std::uint8_t* devMode) {
    const DWORD kind = PaperField(devMode, pp::kKind);
    // Paper kinds 128 and up use the tray printer picture and its inset position; lower kinds use
    // the web printer picture.
    const bool tray = kind >= 128;
    OutputChoice c;
    c.base = tray ? kBitmapTrayPrinter : kBitmapWebPrinter;
    c.at = tray ? POINT{4, 70} : POINT{18, 47};

    // The shape by the single-precision ratio against the double bounds: exactly 9/10 is tall and
    // 11/10 wide.
    const DWORD w = PaperField(devMode, pp::kWidth);
    const DWORD l = PaperField(devMode, pp::kLength);
    // A zero width or length counts as 1, so the ratio is always defined.
    const float ratio = static_cast<float>(w == 0 ? 1 : w) / static_cast<float>(l == 0 ? 1 : l);
    enum Shape { Tall, Wide, Square };
    const Shape shape = static_cast<double>(ratio) <= 0.9 ? Tall : static_cast<double>(ratio) >= 1.1 ? Wide : Square;
    const int r = Field(devMode, dm::kRotate180) != 0 ? 1 : 0;
    const bool portrait = Portrait(devMode);
    // Borderless insets exist only for the tray picture.
    const bool borderless = tray && PaperField(devMode, pp::kBorderless) != 0;

    // {portrait base, landscape base, landscape turns the other way} by shape.
    struct Row {
        int portrait, landscape;
        bool landscapeAdds;
    };
    static constexpr std::array<Row, 3> kWeb = {{{230, 233, false}, {226, 229, false}, {234, 237, false}}};
    static constexpr std::array<Row, 3> kTray = {{{218, 221, false}, {214, 216, true}, {222, 225, false}}};
    static constexpr std::array<Row, 3> kBorderless = {{{371, 374, false}, {367, 370, false}, {375, 378, false}}};
    // Example: web paper 2100x2970 has ratio 0.71 and takes the tall row {230, 233}. Portrait with
    // rotation gives 231; landscape with rotation gives 232. Tray wide landscape with rotation
    // adds: 216+1 = 217.
    const Row& row = (!tray ? kWeb : borderless ? kBorderless : kTray)[static_cast<std::size_t>(shape)];
    if (portrait)
        c.inset = row.portrait + r;
    else
        c.inset = row.landscapeAdds ? row.landscape + r : row.landscape - r;
    return c;
}

bool CopyBitmapInto(HBITMAP source, HBITMAP destination, int x, int y, int* status) noexcept {
    int ignored = 0;
    // The status pointer is optional; a local absorbs writes when it is null.
    if (status == nullptr) status = &ignored;
    DIBSECTION s{}, d{};
    // Status -2 covers a missing bitmap or one that cannot be read as a DIB section with bits.
    if (source == nullptr || destination == nullptr ||
        GetObjectW(source, sizeof s, &s) != static_cast<int>(sizeof s) ||
        GetObjectW(destination, sizeof d, &d) != static_cast<int>(sizeof d) || s.dsBm.bmBits == nullptr ||
        d.dsBm.bmBits == nullptr) {
        *status = -2;
        return false;
    }
    const int sw = s.dsBm.bmWidth, sh = s.dsBm.bmHeight, dw = d.dsBm.bmWidth, dh = d.dsBm.bmHeight;
    // Status -4 when the source does not fit whole inside the destination at x,y; nothing is
    // clipped.
    if (x < 0 || y < 0 || x > dw - sw || y > dh - sh) {
        *status = -4;
        return false;
    }
    const int depth = s.dsBmih.biBitCount;
    // Status -5 unless the destination is 24-bit and the source 8- or 24-bit.
    if (d.dsBmih.biBitCount != 24 || (depth != 8 && depth != 24)) {
        *status = -5;
        return false;
    }
    std::array<RGBQUAD, 256> table{};
    if (depth == 8) {
        // The source's colour table, read without selecting it anywhere.
        std::vector<std::uint32_t> info((sizeof(BITMAPINFOHEADER) + sizeof table) / 4, 0);
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi->bmiHeader.biWidth = sw;
        bi->bmiHeader.biHeight = sh;
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = 8;
        HDC screen = CreateCompatibleDC(nullptr);
        const int got = GetDIBits(screen, source, 0, 0, nullptr, bi, DIB_RGB_COLORS);
        DeleteDC(screen);
        if (got == 0) {
            *status = -2;
            return false;
        }
        // At most 256 entries are copied; entries not copied stay zero, which is black.
        std::memcpy(table.data(), bi->bmiColors, std::min<std::size_t>(bi->bmiHeader.biClrUsed, 256) * sizeof(RGBQUAD));
    }
    const auto* from = static_cast<const std::uint8_t*>(s.dsBm.bmBits);
    auto* to = static_cast<std::uint8_t*>(d.dsBm.bmBits);
    // Both bitmaps are addressed by top-down row index. A positive height means the rows are
    // stored bottom-up, so row sy lies at sh-1-sy.
    const bool fromBottomUp = s.dsBmih.biHeight > 0, toBottomUp = d.dsBmih.biHeight > 0;
    for (int sy = 0; sy < sh; ++sy) {
        const std::uint8_t* in = from + static_cast<std::ptrdiff_t>(fromBottomUp ? sh - 1 - sy : sy) * s.dsBm.bmWidthBytes;
        const int ty = y + sy;
        // bmWidthBytes is the padded row stride, and the destination column starts 3 bytes per
        // pixel from x.
        std::uint8_t* out = to + static_cast<std::ptrdiff_t>(toBottomUp ? dh - 1 - ty : ty) * d.dsBm.bmWidthBytes + 3 * x;
        for (int sx = 0; sx < sw; ++sx, out += 3) {
            if (depth == 8) {
                // 8-bit pixels are palette indices turned into BGR triples; 24-bit pixels are
                // copied as they are.
                const RGBQUAD& q = table[in[sx]];
                out[0] = q.rgbBlue;
                out[1] = q.rgbGreen;
                out[2] = q.rgbRed;
            } else {
                std::memcpy(out, in + 3 * sx, 3);
            }
        }
    }
    *status = 0;
    return true;
}

bool PaintOutputPicture(HDC dc, int cx, int cy, HMODULE library, const std::uint8_t* devMode) {
    const OutputChoice choice = OutputPictureChoice(devMode);
    // The base bitmap is required, because it fixes the size of the composed picture.
    HBITMAP base = LoadSection(library, choice.base);
    DIBSECTION ds{};
    if (base == nullptr || GetObjectW(base, sizeof ds, &ds) != static_cast<int>(sizeof ds)) {
        if (base != nullptr) DeleteObject(base);
        return false;
    }
    // A missing inset leaves the base alone; CopyBitmapInto then only sets a status, which is not
    // read.
    HBITMAP inset = LoadSection(library, choice.inset);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = ds.dsBm.bmWidth;
    bi.bmiHeader.biHeight = ds.dsBm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A fresh 24-bit DIB section, the only destination depth CopyBitmapInto accepts.
    HBITMAP picture = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture != nullptr) {
        int status = 0;
        CopyBitmapInto(base, picture, 0, 0, &status);
        CopyBitmapInto(inset, picture, choice.at.x, choice.at.y, &status);
        StretchBitmap(dc, RECT{0, 0, cx, cy}, picture);
        DeleteObject(picture);
    }
    if (inset != nullptr) DeleteObject(inset);
    DeleteObject(base);
    // True only when the composed picture was created and drawn.
    return picture != nullptr;
}

// ---- arrangement picture ----

int ArrangementPictureId(DWORD pagesPerSheet, int orientation, DWORD printableWidth, DWORD printableLength) noexcept {
    const bool portrait = orientation == 1;
    // 64-bit values, so doubling and tripling the sides cannot overflow.
    const std::uint64_t longer = std::max(printableWidth, printableLength);
    const std::uint64_t shorter = std::min(printableWidth, printableLength);
    switch (pagesPerSheet) {
    case 1: return portrait ? 432 : 433;
    // Two pages give 434 while the longer side is under twice the shorter: 2000x2900 gives 2900 <
    // 4000, so 434.
    case 2: return longer < 2 * shorter ? 434 : 439;
    case 4: return portrait ? 435 : 440;
    case 6: {
        // The side across the sheet in the chosen orientation: the width in portrait.
        const DWORD across = portrait ? printableWidth : printableLength;
        const DWORD along = portrait ? printableLength : printableWidth;
        const bool acrossLonger = across > along;
        // Six pages count as elongated from 3:2, with equality counting only when the across side
        // is longer. Portrait 2000x3000 has across 2000: 6000 > 6000 fails, giving 436. Landscape
        // has across 3000: 6000 >= 6000 holds, giving 441.
        const bool elongated = acrossLonger ? 2 * longer >= 3 * shorter : 2 * longer > 3 * shorter;
        return elongated ? 441 : 436;
    }
    case 9: return portrait ? 437 : 442;
    case 16: return portrait ? 438 : 443;
    // Other page counts give 0, which LoadSection turns into no bitmap.
    default: return 0;
    }
}

ArrangementLayout ArrangementPictureLayout(int pictureId, int orientation, DWORD pagesPerSheet, DWORD nupBorderOn,
                                           int cx, int cy, int dpiX, int dpiY) noexcept {
    ArrangementLayout a;
    const bool portrait = orientation == 1;
    // The sheet size comes from the client height: cy=120 gives s=100, so portrait is 80x100 and
    // landscape 100x80.
    const double s = cy / 1.2;
    int width = portrait ? static_cast<int>(0.8 * s) : static_cast<int>(s);
    int height = portrait ? static_cast<int>(s) : static_cast<int>(0.8 * s);
    // Pictures drawn across the sheet are turned a quarter about the centre.
    const bool turned = (portrait && (pictureId == 434 || pictureId == 436)) ||
                        (!portrait && (pictureId == 439 || pictureId == 441));
    // A turned picture swaps the sheet's sides before centring.
    if (turned) std::swap(width, height);
    a.sheet.left = cx / 2 - width / 2;
    a.sheet.top = cy / 2 - height / 2;
    a.sheet.right = a.sheet.left + width;
    a.sheet.bottom = a.sheet.top + height;
    // The shadow is offset 3 pixels scaled for the DPI.
    a.shadow = Moved(a.sheet, ScaleForDpi(3, dpiX), ScaleForDpi(3, dpiY));

    // Pages across the longer and the shorter side of the sheet.
    int alongLonger = 0, alongShorter = 0;
    switch (pagesPerSheet) {
    case 2: alongLonger = 2, alongShorter = 1; break;
    case 4: alongLonger = 2, alongShorter = 2; break;
    case 6: alongLonger = 3, alongShorter = 2; break;
    case 9: alongLonger = 3, alongShorter = 3; break;
    case 16: alongLonger = 4, alongShorter = 4; break;
    default: break;
    }
    // There is no grid for one page, with borders off, or for an unknown count.
    if (pagesPerSheet == 1 || nupBorderOn == 0 || alongLonger == 0) return a;
    a.grid = true;
    // A 5% margin on each side: 80x100 gives mx=4 and my=5, a frame of 72x90.
    const int mx = width * 5 / 100, my = height * 5 / 100;
    a.frame = RECT{a.sheet.left + mx, a.sheet.top + my, a.sheet.right - mx, a.sheet.bottom - my};
    // The larger count runs along the longer side: six pages on 80x100 give 2 columns of 36 and 3
    // rows of 30. Integer division can leave a remainder at the right and bottom.
    a.columns = width >= height ? alongLonger : alongShorter;
    a.rows = width >= height ? alongShorter : alongLonger;
    a.columnWidth = (a.frame.right - a.frame.left) / a.columns;
    a.rowHeight = (a.frame.bottom - a.frame.top) / a.rows;
    return a;
}

void PaintArrangementPicture(HDC dc, const RECT& client, HMODULE library, const LayoutPictureRecord& layout,
                             const std::uint8_t* devMode, int dpiX, int dpiY) {
    // The layout is computed at the origin, and each rectangle is moved by the client offset
    // before drawing.
    const int cx = client.right - client.left, cy = client.bottom - client.top;
    StretchResource(dc, client, library, kBitmapBlueBackground);
    const int orientation = tlx::LoadLE16s(devMode + dm::kOrientation);
    const int id = ArrangementPictureId(layout.pagesPerSheet, orientation, PaperField(devMode, pp::kPrintableWidth),
                                        PaperField(devMode, pp::kPrintableLength));
    ArrangementLayout a =
        ArrangementPictureLayout(id, orientation, layout.pagesPerSheet, layout.nupBorderOn, cx, cy, dpiX, dpiY);
    Fill(dc, Moved(a.shadow, client.left, client.top), kSheetShadow);
    // Id 0 draws no sheet bitmap, only the shadow.
    StretchResource(dc, Moved(a.sheet, client.left, client.top), library, id);
    if (!a.grid) return;
    const RECT f = Moved(a.frame, client.left, client.top);
    HPEN pen = CreatePen(PS_SOLID, 1, kGridGrey);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // NULL_BRUSH makes Rectangle draw only the frame outline, so the sheet picture stays visible.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, f.left, f.top, f.right, f.bottom);
    // Only interior lines are drawn, from 1 to columns-1; Rectangle supplies the frame edges.
    for (int i = 1; i < a.columns; ++i) {
        MoveToEx(dc, f.left + i * a.columnWidth, f.top, nullptr);
        LineTo(dc, f.left + i * a.columnWidth, f.bottom);
    }
    for (int j = 1; j < a.rows; ++j) {
        MoveToEx(dc, f.left, f.top + j * a.rowHeight, nullptr);
        LineTo(dc, f.right, f.top + j * a.rowHeight);
    }
    // Restores the DC's brush and pen before deleting the created pen.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

} // namespace vkr57ui
