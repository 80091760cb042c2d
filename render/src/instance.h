// Helpers on the device instance shared by the rendering driver's entry points.
#pragma once

#include "common/device_instance.h"
#include "platform/winddi.h"

namespace vkr57gi {

inline DEVINSTANCE* Instance(DHPDEV dhpdev) { return reinterpret_cast<DEVINSTANCE*>(dhpdev); }
inline DEVINSTANCE* Instance(SURFOBJ* pso) { return pso ? Instance(pso->dhpdev) : nullptr; }

// True for a surface the drawing functions may draw on: it has a size and bits.
inline bool Drawable(const SURFOBJ* pso) {
    return pso != nullptr && pso->sizlBitmap.cx > 0 && pso->sizlBitmap.cy > 0 && pso->pvBits != nullptr;
}

} // namespace vkr57gi
