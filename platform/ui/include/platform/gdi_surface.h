// Where the window system meets drawing: a device context over a window's picture, and the
// pixels of an icon, for the window model and its fronts. The drawing calls themselves are in
// wingdi.h.
#pragma once

#include "platform/windef.h"

typedef struct _cairo_surface cairo_surface_t;

namespace tlx::gdi {

// A device context that draws into `surface` (a cairo image surface, RGB24 or ARGB32, that the
// caller owns and keeps alive until the context is deleted). GetDeviceCaps reports `dpiX` and
// `dpiY` for it. ReleaseDC or DeleteDC ends it. Null on failure.
// A null surface gives a context without pixels (the screen's, for GetDC of no window): it
// measures text and reports its DPI; drawing into it does nothing.
HDC CreateDCForSurface(cairo_surface_t* surface, int dpiX, int dpiY) noexcept;

// The screen's DPI, reported by memory contexts made compatible with no context (96 by 96 until
// set).
void SetScreenDpi(int dpiX, int dpiY) noexcept;

// The pixels of an icon at its own size as an ARGB32 cairo image surface (a new reference the
// caller destroys); null for a handle that is not an icon.
cairo_surface_t* IconSurface(HICON icon) noexcept;

// An icon's size in pixels; false for a handle that is not an icon.
bool IconSize(HICON icon, int* width, int* height) noexcept;

} // namespace tlx::gdi
