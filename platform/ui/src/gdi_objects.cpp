// Drawing objects and device contexts: the registry of handles, stock objects, pens, brushes,
// fonts, selection and deletion, the state of a device context, its capabilities, and the
// system colours.
#include "gdi_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace tlx::gdi::detail {
namespace {

// Owns every live drawing object and context. The key is the object's own address, which is also
// the value handed out as its handle, so looking up a handle is a single map search.
struct Registry {
    // Erasing an entry destroys the object it holds. A handle that was destroyed is no longer
    // found.
    std::unordered_map<const Object*, std::unique_ptr<Object>> objects;
};
// Never destroyed: objects may still be deleted while the program ends.
Registry& Objects() {
    static Registry* registry = new Registry;
    return *registry;
}

// The screen's resolution, 96 by default. Memory contexts created without a base copy it, and the
// system fonts' pixel heights and the default screen size are derived from it.
int g_screenDpiX = 96;
int g_screenDpiY = 96;

// Colours of the system's elements (a light theme).
constexpr std::array<COLORREF, 31> kSysColours = {
    RGB(200, 200, 200), // scroll bar
    RGB(0, 0, 0),       // desktop
    RGB(153, 180, 209), // active caption
    RGB(191, 205, 219), // inactive caption
    RGB(240, 240, 240), // menu
    RGB(255, 255, 255), // window
    RGB(100, 100, 100), // window frame
    RGB(0, 0, 0),       // menu text
    RGB(0, 0, 0),       // window text
    RGB(0, 0, 0),       // caption text
    RGB(180, 180, 180), // active border
    RGB(244, 247, 252), // inactive border
    RGB(171, 171, 171), // application workspace
    RGB(0, 120, 215),   // highlight
    RGB(255, 255, 255), // highlight text
    RGB(240, 240, 240), // button face
    RGB(160, 160, 160), // button shadow
    RGB(109, 109, 109), // grey text
    RGB(0, 0, 0),       // button text
    RGB(67, 78, 84),    // inactive caption text
    RGB(255, 255, 255), // button highlight
    RGB(105, 105, 105), // 3-D dark shadow
    RGB(227, 227, 227), // 3-D light
    RGB(0, 0, 0),       // tooltip text
    RGB(255, 255, 225), // tooltip background
    RGB(0, 0, 0),       // (unused index 25)
    RGB(0, 102, 204),   // hot-tracked item
    RGB(185, 209, 234), // gradient of the active caption
    RGB(215, 228, 242), // gradient of the inactive caption
    RGB(51, 153, 255),  // menu highlight
    RGB(240, 240, 240), // menu bar
};

// Stock objects are registered like any other object, so Find and SelectObject accept their
// handles. The stock flag makes DeleteObject a no-op for them.
template <class T>
T* MakeStock() {
    auto object = std::make_unique<T>();
    object->stock = true;
    return static_cast<T*>(Register(std::move(object)));
}

Brush* MakeStockBrush(COLORREF colour, bool hollow) {
    Brush* b = MakeStock<Brush>();
    b->colour = colour;
    b->hollow = hollow;
    return b;
}

Pen* MakeStockPen(COLORREF colour, int style) {
    Pen* p = MakeStock<Pen>();
    p->colour = colour;
    p->style = style;
    return p;
}

// Copies at most LF_FACESIZE - 1 characters and always writes a terminator. A longer name is cut
// short rather than overrunning the face buffer.
void CopyFace(WCHAR* to, const char16_t* from) {
    std::size_t i = 0;
    for (; from[i] != 0 && i + 1 < LF_FACESIZE; ++i) to[i] = from[i];
    to[i] = 0;
}

// Stores the size in points rather than a pixel height. Font::Current turns it into a height at
// the screen resolution each time it is asked, so a later SetScreenDpi changes what the stock
// fonts report.
Font* MakeStockFont(const char16_t* face, int points, bool bold, bool fixed) {
    Font* f = MakeStock<Font>();
    f->points = points;
    f->bold = bold;
    f->logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    f->logFont.lfCharSet = DEFAULT_CHARSET;
    // A fixed font is marked both fixed pitch and modern family. Either mark makes FamilyOf pick
    // the monospaced family when the face is one of the interface aliases with an empty name.
    f->logFont.lfPitchAndFamily = fixed ? (FIXED_PITCH | FF_MODERN) : (VARIABLE_PITCH | FF_SWISS);
    CopyFace(f->logFont.lfFaceName, face);
    return f;
}

// Holds the stock objects, indexed by the stock constants. It also holds one brush per system
// colour and the shared 1×1 bitmap that new memory contexts start with.
struct Stock {
    // Value-initialised, so any index that no stock object was stored in stays null, and
    // GetStockObject returns a null handle for it.
    std::array<Object*, 18> objects{};
    std::array<Brush*, kSysColours.size()> sysBrushes{};
    Bitmap* defaultBitmap = nullptr;
};

// Builds the whole set once, on first use, through a function-local static; every object in it is
// registered. Like the registry, it is never freed.
Stock& Stocks() {
    static Stock* stock = [] {
        auto* s = new Stock;
        s->objects[WHITE_BRUSH] = MakeStockBrush(RGB(255, 255, 255), false);
        s->objects[LTGRAY_BRUSH] = MakeStockBrush(RGB(192, 192, 192), false);
        s->objects[GRAY_BRUSH] = MakeStockBrush(RGB(128, 128, 128), false);
        s->objects[DKGRAY_BRUSH] = MakeStockBrush(RGB(64, 64, 64), false);
        s->objects[BLACK_BRUSH] = MakeStockBrush(RGB(0, 0, 0), false);
        s->objects[NULL_BRUSH] = MakeStockBrush(RGB(0, 0, 0), true);
        s->objects[WHITE_PEN] = MakeStockPen(RGB(255, 255, 255), PS_SOLID);
        s->objects[BLACK_PEN] = MakeStockPen(RGB(0, 0, 0), PS_SOLID);
        s->objects[NULL_PEN] = MakeStockPen(RGB(0, 0, 0), PS_NULL);
        s->objects[OEM_FIXED_FONT] = MakeStockFont(u"DejaVu Sans Mono", 9, false, true);
        s->objects[ANSI_FIXED_FONT] = MakeStockFont(u"DejaVu Sans Mono", 9, false, true);
        s->objects[ANSI_VAR_FONT] = MakeStockFont(u"DejaVu Sans", 8, false, false);
        s->objects[SYSTEM_FONT] = MakeStockFont(u"DejaVu Sans", 10, true, false);
        s->objects[DEVICE_DEFAULT_FONT] = MakeStockFont(u"DejaVu Sans", 10, true, false);
        s->objects[SYSTEM_FIXED_FONT] = MakeStockFont(u"DejaVu Sans Mono", 9, false, true);
        s->objects[DEFAULT_GUI_FONT] = MakeStockFont(u"DejaVu Sans", 8, false, false);
        // The system-colour brushes sit in their own array in colour order. BrushArgument and
        // GetSysColorBrush therefore both index it by colour.
        for (std::size_t i = 0; i < kSysColours.size(); ++i)
            s->sysBrushes[i] = MakeStockBrush(kSysColours[i], false);
        // Marked stock right after creation, so DeleteObject will not remove the bitmap that every
        // fresh memory context shares.
        s->defaultBitmap = NewBitmap(1, 1, 1, false, true, {});
        s->defaultBitmap->stock = true;
        return s;
    }();
    return *stock;
}

// Selects an object of the pen, brush or font kind into a slot; returns the previous one.
template <class T>
T* Swap(T*& slot, T* next) {
    // The new object's count is raised before the old one's is lowered. If an object marked for
    // deletion is selected into the slot it already occupies, its count goes up and then down and
    // never reaches zero in between, so it is not destroyed while still in the slot.
    T* previous = slot;
    slot = next;
    ++next->selections;
    if (previous != nullptr) {
        --previous->selections;
        // A deferred DeleteObject takes effect here, when the last context that held the object
        // lets it go.
        if (previous->deletePending && previous->selections == 0) Destroy(previous);
    }
    return previous;
}

// Drops a context's hold on whatever is in the slot and empties the slot. It finishes a pending
// deletion the same way Swap does.
template <class T>
void Release(T*& slot) {
    if (slot == nullptr) return;
    --slot->selections;
    if (slot->deletePending && slot->selections == 0) Destroy(slot);
    slot = nullptr;
}

// Every context starts with the white brush, the black pen and the system font selected. The
// selection counts are raised through Swap, so the DC's slots never need a null check before first
// use.
Dc* NewDc() {
    auto dc = std::make_unique<Dc>();
    Stock& s = Stocks();
    Dc* d = static_cast<Dc*>(Register(std::move(dc)));
    Swap(d->brush, static_cast<Brush*>(s.objects[WHITE_BRUSH]));
    Swap(d->pen, static_cast<Pen*>(s.objects[BLACK_PEN]));
    Swap(d->font, static_cast<Font*>(s.objects[SYSTEM_FONT]));
    return d;
}

} // namespace

// Guards the registry and every context. Being recursive, it can be taken again by a thread that
// already holds it.
std::recursive_mutex& Lock() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Returns null both for a null handle and for one not in the registry. Callers use the null result
// to report an invalid handle.
Object* Find(const void* handle) {
    if (handle == nullptr) return nullptr;
    auto& objects = Objects().objects;
    auto it = objects.find(static_cast<const Object*>(handle));
    return it == objects.end() ? nullptr : it->second.get();
}

// The returned raw pointer stays valid until Destroy erases the entry, since the registry owns the
// object.
Object* Register(std::unique_ptr<Object> object) {
    Object* raw = object.get();
    Objects().objects.emplace(raw, std::move(object));
    return raw;
}

// A pointer that is not registered is ignored, so destroying the same object twice does nothing
// the second time.
void Destroy(Object* object) {
    auto& objects = Objects().objects;
    auto it = objects.find(object);
    if (it == objects.end()) return;
    // Taken out first: a context that goes releases the objects selected into it.
    std::unique_ptr<Object> holder = std::move(it->second);
    objects.erase(it);
}

// These accessors do no range or kind check. The caller must pass an index that was filled with an
// object of the kind asked for.
Brush* StockBrush(int index) { return static_cast<Brush*>(Stocks().objects[static_cast<std::size_t>(index)]); }
Pen* StockPen(int index) { return static_cast<Pen*>(Stocks().objects[static_cast<std::size_t>(index)]); }
Font* StockFont(int index) { return static_cast<Font*>(Stocks().objects[static_cast<std::size_t>(index)]); }
Bitmap* DefaultBitmap() { return Stocks().defaultBitmap; }

// Small brush values are read as a system colour index plus one, not as an address. For example,
// the value 1 yields the brush of colour 0 (scroll bar), and the value 31 the last one (menu bar).
// Any other value must be a registered brush.
Brush* BrushArgument(HBRUSH brush) {
    auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= kSysColours.size()) return Stocks().sysBrushes[value - 1];
    return FindAs<Brush>(brush, Kind::Brush);
}

int ScreenDpiX() { return g_screenDpiX; }
int ScreenDpiY() { return g_screenDpiY; }

LOGFONTW Font::Current() const {
    LOGFONTW lf = logFont;
    // Converts points to pixels at the screen resolution, rounded to the nearest pixel. The
    // negative sign asks for a character height rather than a cell height. For example, 8 points
    // at 96 dpi gives (1536 + 72) / 144 = 11, so lfHeight is -11; 9 points gives -12.
    if (points > 0) lf.lfHeight = -((points * ScreenDpiY() * 2 + 72) / 144);
    return lf;
}

Dc::~Dc() {
    Release(brush);
    Release(pen);
    Release(font);
    // The bitmap loses only its count and its back link here. A bitmap is never deleted through a
    // context, because DeleteObject refuses to mark a selected bitmap as pending.
    if (bitmap != nullptr) {
        bitmap->selectedIn = nullptr;
        --bitmap->selections;
        bitmap = nullptr;
    }
    // Gives back the reference that CreateDCForSurface took, so the caller's own reference to the
    // surface is untouched.
    if (external != nullptr) cairo_surface_destroy(external);
}

Icon::~Icon() {
    if (surface != nullptr) cairo_surface_destroy(surface);
}

} // namespace tlx::gdi::detail

using namespace tlx::gdi::detail;

namespace tlx::gdi {

// A null surface gives a context with no pixels of its own; GetDeviceCaps then reports the default
// screen size for it. Resolutions must be positive because they are later divisors in
// GetDeviceCaps.
HDC CreateDCForSurface(cairo_surface_t* surface, int dpiX, int dpiY) noexcept {
    try {
        TLX_GDI_LOCK;
        if (dpiX <= 0 || dpiY <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (surface != nullptr) {
            // Only image surfaces of 24- or 32-bit RGB formats are accepted, and a surface already
            // in an error state is refused.
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
                cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            cairo_format_t f = cairo_image_surface_get_format(surface);
            if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
        Dc* dc = NewDc();
        dc->dpiX = dpiX;
        dc->dpiY = dpiY;
        // The context holds its own reference, which its destructor drops, so the caller may
        // destroy its reference at any time.
        if (surface != nullptr) dc->external = cairo_surface_reference(surface);
        return HandleOf<HDC>(dc);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

void SetScreenDpi(int dpiX, int dpiY) noexcept {
    TLX_GDI_LOCK;
    if (dpiX > 0) g_screenDpiX = dpiX;
    if (dpiY > 0) g_screenDpiY = dpiY;
}

} // namespace tlx::gdi

extern "C" {

HDC CreateCompatibleDC(HDC dc) noexcept {
    try {
        TLX_GDI_LOCK;
        Dc* base = nullptr;
        // A null base is allowed and means the screen. A non-null handle that is not a live
        // context is an error, not a fallback.
        if (dc != nullptr && (base = FindDc(dc)) == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        Dc* d = NewDc();
        d->memory = true;
        d->dpiX = base != nullptr ? base->dpiX : g_screenDpiX;
        d->dpiY = base != nullptr ? base->dpiY : g_screenDpiY;
        // The default bitmap is linked and counted by hand rather than through SelectObject.
        // Releasing it from this context will therefore balance the count.
        d->bitmap = DefaultBitmap();
        d->bitmap->selectedIn = d;
        ++d->bitmap->selections;
        return HandleOf<HDC>(d);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL DeleteDC(HDC dc) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Destroying the context runs its destructor, which releases the selected pen, brush, font and
    // bitmap. Any of them that were waiting for deletion may go with it.
    Destroy(d);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr) return 0;
    // Without a surface, the size is a 1920×1080 screen scaled by the screen resolution. At 144
    // dpi that is 2880×1620.
    int width = 1920 * g_screenDpiX / 96;
    int height = 1080 * g_screenDpiY / 96;
    if (d->external != nullptr) {
        width = cairo_image_surface_get_width(d->external);
        height = cairo_image_surface_get_height(d->external);
    }
    switch (index) {
    case LOGPIXELSX: return d->dpiX;
    case LOGPIXELSY: return d->dpiY;
    case HORZRES: return width;
    case VERTRES: return height;
    // Converts pixels to millimetres at the context's own resolution, as pixels × 25.4 / dpi in
    // integers. For example, 1920 × 254 / 960 = 508 mm at 96 dpi.
    case HORZSIZE: return width * 254 / (d->dpiX * 10);
    case VERTSIZE: return height * 254 / (d->dpiY * 10);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP | RC_STRETCHDIB;
    default: return 0;
    }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    Object* o = Find(object);
    if (d == nullptr || o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (o->kind) {
    case Kind::Brush: return HandleOf<HGDIOBJ>(Swap(d->brush, static_cast<Brush*>(o)));
    case Kind::Pen: return HandleOf<HGDIOBJ>(Swap(d->pen, static_cast<Pen*>(o)));
    case Kind::Font: return HandleOf<HGDIOBJ>(Swap(d->font, static_cast<Font*>(o)));
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        // A bitmap can only go into a memory context. For other contexts, null is returned without
        // setting an error.
        if (!d->memory) return nullptr;
        // Reselecting the current bitmap changes nothing and returns that same bitmap.
        if (b == d->bitmap) return HandleOf<HGDIOBJ>(b);
        // The shared default bitmap can be in many contexts; any other in one only.
        if (b->selectedIn != nullptr && b != DefaultBitmap()) return nullptr;
        // The previous bitmap only loses its back link if it still points at this context. The
        // shared default bitmap may name another context that selected it later.
        Bitmap* previous = d->bitmap;
        if (previous != nullptr) {
            --previous->selections;
            if (previous->selectedIn == d) previous->selectedIn = nullptr;
        }
        d->bitmap = b;
        b->selectedIn = d;
        ++b->selections;
        return HandleOf<HGDIOBJ>(previous);
    }
    // Any kind other than the four handled above (for example, a context or an icon handle) cannot
    // be selected, so it fails with HGDI_ERROR.
    default: SetLastError(ERROR_INVALID_HANDLE); return HGDI_ERROR;
    }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    if (d == nullptr) return nullptr;
    switch (type) {
    case OBJ_BRUSH: return HandleOf<HGDIOBJ>(d->brush);
    case OBJ_PEN: return HandleOf<HGDIOBJ>(d->pen);
    case OBJ_FONT: return HandleOf<HGDIOBJ>(d->font);
    // Only memory contexts have a bitmap to report. Others return null even though the field
    // exists.
    case OBJ_BITMAP: return d->memory ? HandleOf<HGDIOBJ>(d->bitmap) : nullptr;
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) noexcept {
    TLX_GDI_LOCK;
    Object* o = Find(object);
    if (o == nullptr || o->kind == Kind::Dc || o->kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but keeps it alive, since other contexts may share
    // it.
    if (o->stock) return TRUE;
    // A pen, brush or font that is still selected is only marked; Swap or Release destroys it when
    // its last selection ends. A selected bitmap is refused outright.
    if (o->selections > 0) {
        if (o->kind == Kind::Bitmap) return FALSE;
        o->deletePending = true;
        return TRUE;
    }
    Destroy(o);
    return TRUE;
}

HGDIOBJ GetStockObject(int index) noexcept {
    TLX_GDI_LOCK;
    try {
        // The range is the size of the stock table, which is 18 slots.
        if (index < 0 || index >= static_cast<int>(Stocks().objects.size())) return nullptr;
        return HandleOf<HGDIOBJ>(Stocks().objects[static_cast<std::size_t>(index)]);
    } catch (...) {
        return nullptr;
    }
}

int GetObjectW(HANDLE object, int size, LPVOID buffer) noexcept {
    TLX_GDI_LOCK;
    Object* o = Find(object);
    if (o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Handles the common ways of asking. With no buffer, it returns the size of the full record. A
    // size of zero or less copies nothing. A smaller buffer receives a truncated prefix, and the
    // count copied is returned.
    auto give = [&](const void* record, int recordSize) -> int {
        if (buffer == nullptr) return recordSize;
        if (size <= 0) return 0;
        int n = std::min(size, recordSize);
        std::memcpy(buffer, record, static_cast<std::size_t>(n));
        return n;
    };
    switch (o->kind) {
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        ds.dsBm.bmWidthBytes = b->stride;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bitsPerPixel);
        ds.dsBm.bmBits = b->dibSection ? b->bits : nullptr;
        if (!b->dibSection) {
            // A bitmap that is not a DIB section reports only its BITMAP part. A non-null buffer
            // too small to hold all of it gets nothing.
            if (buffer != nullptr && size < static_cast<int>(sizeof(BITMAP))) return 0;
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b->width;
        ds.dsBmih.biHeight = b->headerHeight;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = static_cast<WORD>(b->bitsPerPixel);
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(b->stride) * static_cast<DWORD>(b->height);
        ds.dsBmih.biClrUsed = static_cast<DWORD>(b->colours.size());
        // For a DIB section, the answer depends on the buffer. Asking with no buffer returns the
        // size of the whole DIBSECTION. A buffer big enough for it gets all of it; a buffer that
        // can hold only a BITMAP gets just the BITMAP part; anything smaller gets nothing.
        if (buffer == nullptr) return sizeof(DIBSECTION);
        if (size >= static_cast<int>(sizeof(DIBSECTION))) return give(&ds, sizeof(DIBSECTION));
        if (size >= static_cast<int>(sizeof(BITMAP))) return give(&ds.dsBm, sizeof(BITMAP));
        return 0;
    }
    case Kind::Font: {
        // Goes through Current, so a stock font reports its pixel height at the present screen
        // resolution rather than a stored height.
        LOGFONTW lf = static_cast<Font*>(o)->Current();
        return give(&lf, sizeof lf);
    }
    case Kind::Brush: {
        auto* b = static_cast<Brush*>(o);
        // A brush is reported as solid or as hollow (BS_NULL); the hatch field is always 0.
        LOGBRUSH lb{b->hollow ? BS_NULL : BS_SOLID, b->colour, 0};
        return give(&lb, sizeof lb);
    }
    case Kind::Pen: {
        auto* p = static_cast<Pen*>(o);
        // The pen's width goes in the x of the point; y is unused and set to 0.
        LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->colour};
        return give(&lp, sizeof lp);
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

DWORD GetObjectType(HGDIOBJ object) noexcept {
    TLX_GDI_LOCK;
    Object* o = Find(object);
    if (o == nullptr || o->kind == Kind::Icon) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (o->kind == Kind::Dc) return static_cast<Dc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    // For the remaining kinds, the Kind value itself is returned. The enumerators of brushes,
    // pens, fonts and bitmaps are therefore the numbers callers see as object types.
    return static_cast<DWORD>(o->kind);
}

HBRUSH CreateSolidBrush(COLORREF colour) noexcept {
    try {
        TLX_GDI_LOCK;
        auto b = std::make_unique<Brush>();
        // The top byte of the colour is dropped, so only the red, green and blue bytes are kept.
        b->colour = colour & 0x00FFFFFF;
        return HandleOf<HBRUSH>(Register(std::move(b)));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HPEN CreatePen(int style, int width, COLORREF colour) noexcept {
    try {
        TLX_GDI_LOCK;
        // Accepts only the styles from PS_SOLID through PS_INSIDEFRAME.
        if (style < PS_SOLID || style > PS_INSIDEFRAME) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto p = std::make_unique<Pen>();
        p->style = style;
        // A negative width is stored as 0.
        p->width = std::max(width, 0);
        p->colour = colour & 0x00FFFFFF;
        return HandleOf<HPEN>(Register(std::move(p)));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HFONT CreateFontIndirectW(const LOGFONTW* font) noexcept {
    try {
        TLX_GDI_LOCK;
        if (font == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto f = std::make_unique<Font>();
        f->logFont = *font;
        // Forces a terminator into the last slot of the face name, so later code that reads up to
        // a NUL stays inside the array.
        f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
        return HandleOf<HFONT>(Register(std::move(f)));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR face) noexcept {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // The record was zero-initialised. Copying at most LF_FACESIZE - 1 characters therefore leaves
    // a terminator after the face; a null face leaves the name empty.
    if (face != nullptr) {
        std::size_t i = 0;
        for (; face[i] != 0 && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

// Each use produces a setter that returns the old value and a getter, both returning the failure
// value for an unknown context. The setter stores any value without checking it.
#define TLX_DC_STATE(Type, Getter, Setter, field, failure)                                      \
    Type Setter(HDC dc, Type value) noexcept {                                                   \
        TLX_GDI_LOCK;                                                                            \
        Dc* d = FindDc(dc);                                                                      \
        if (d == nullptr) return failure;                                                        \
        Type previous = d->field;                                                                \
        d->field = value;                                                                        \
        return previous;                                                                         \
    }                                                                                            \
    Type Getter(HDC dc) noexcept {                                                               \
        TLX_GDI_LOCK;                                                                            \
        Dc* d = FindDc(dc);                                                                      \
        return d == nullptr ? failure : d->field;                                                \
    }

TLX_DC_STATE(COLORREF, GetTextColor, SetTextColor, textColour, CLR_INVALID)
TLX_DC_STATE(COLORREF, GetBkColor, SetBkColor, bkColour, CLR_INVALID)
TLX_DC_STATE(UINT, GetTextAlign, SetTextAlign, textAlign, GDI_ERROR)
#undef TLX_DC_STATE

int SetBkMode(HDC dc, int mode) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    // An unknown context and a mode other than TRANSPARENT or OPAQUE both report
    // ERROR_INVALID_PARAMETER and return 0. Since no valid mode is 0, a caller can tell failure
    // apart from success.
    if (d == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = d->bkMode;
    d->bkMode = mode;
    return previous;
}

int GetBkMode(HDC dc) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    return d == nullptr ? 0 : d->bkMode;
}

int SetStretchBltMode(HDC dc, int mode) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    // Only the modes from BLACKONWHITE through HALFTONE are accepted; anything else leaves the
    // context unchanged.
    if (d == nullptr || mode < BLACKONWHITE || mode > HALFTONE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int previous = d->stretchMode;
    d->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc) noexcept {
    TLX_GDI_LOCK;
    Dc* d = FindDc(dc);
    return d == nullptr ? 0 : d->stretchMode;
}

DWORD GetSysColor(int index) noexcept {
    // Indexes by colour number from 0. An index outside the table gives 0.
    if (index < 0 || index >= static_cast<int>(kSysColours.size())) return 0;
    return kSysColours[static_cast<std::size_t>(index)];
}

HBRUSH GetSysColorBrush(int index) noexcept {
    TLX_GDI_LOCK;
    try {
        // Unlike BrushArgument, this takes the colour number itself, so index 0 is the scroll-bar
        // brush.
        if (index < 0 || index >= static_cast<int>(kSysColours.size())) return nullptr;
        return HandleOf<HBRUSH>(Stocks().sysBrushes[static_cast<std::size_t>(index)]);
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
