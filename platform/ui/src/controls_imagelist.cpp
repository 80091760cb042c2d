// Image lists: pictures of one size, each kept as an icon of that size made from the icon the
// program adds (which stays the program's to destroy). The lists live in a registry so that a
// stale or foreign handle is refused instead of followed.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

// A handle is the address of one of these records. Lookup accepts it only while that address is in
// the registry set.
struct TlxImageList {
    int width = 0;
    int height = 0;
    UINT flags = 0;
    int grow = 0;
    std::vector<HICON> icons;  // null for an empty image
};

namespace tlx::ui::ctl {
namespace {

// Guards the registry and the fields of every list. The functions below copy what they need and
// release the lock before calling CopyImage, DestroyIcon or DrawIconEx.
std::mutex listMutex;
std::set<TlxImageList*>& Lists() {
    static std::set<TlxImageList*> lists;
    return lists;
}

// The list behind a handle, with the registry locked; null (and ERROR_INVALID_HANDLE) when the
// handle is not a live list.
TlxImageList* Lookup(HIMAGELIST handle) {
    // Only the pointer value is compared against the set, so a handle that is not registered is
    // never dereferenced. Callers hold listMutex.
    if (!handle || !Lists().count(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handle;
}

} // namespace

// Empty images appear as 0 in the returned handles, in the list's order.
std::vector<Handle> ImageListIcons(HIMAGELIST list) {
    std::lock_guard lock(listMutex);
    std::vector<Handle> out;
    if (TlxImageList* l = Lookup(list))
        for (HICON icon : l->icons) out.push_back(static_cast<Handle>(reinterpret_cast<std::uintptr_t>(icon)));
    return out;
}

bool IsImageList(HIMAGELIST list) noexcept {
    std::lock_guard lock(listMutex);
    return list && Lists().count(list) != 0;
}

} // namespace tlx::ui::ctl

using tlx::ui::ctl::Lookup;
using tlx::ui::ctl::listMutex;
using tlx::ui::ctl::Lists;

extern "C" {

// initial only reserves room (clamped to 0–4096); the image count starts at 0, and grow is kept at
// least 1. The record leaves the unique_ptr only after it is in the registry, so an insert that
// throws frees it.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow) noexcept {
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        auto list = std::make_unique<TlxImageList>();
        list->width = width;
        list->height = height;
        list->flags = flags;
        list->grow = std::max(grow, 1);
        list->icons.reserve(static_cast<std::size_t>(std::clamp(initial, 0, 4096)));
        std::lock_guard lock(listMutex);
        Lists().insert(list.get());
        return list.release();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// The list leaves the registry and is deleted under the lock, so a later call with the same handle
// is refused. Its icons are destroyed after the lock is dropped.
BOOL ImageList_Destroy(HIMAGELIST handle) noexcept {
    std::vector<HICON> icons;
    {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list) return FALSE;
        Lists().erase(list);
        icons.swap(list->icons);
        delete list;
    }
    for (HICON icon : icons)
        if (icon) DestroyIcon(icon);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) noexcept {
    std::lock_guard lock(listMutex);
    TlxImageList* list = Lookup(handle);
    return list ? static_cast<int>(list->icons.size()) : 0;
}

// Shrinking destroys the cut icons outside the lock; growing adds empty images. With 5 icons, a
// count of 2 drops the last three, and a count of 7 adds two null entries.
BOOL ImageList_SetImageCount(HIMAGELIST handle, UINT count) noexcept {
    std::vector<HICON> dropped;
    try {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list) return FALSE;
        while (list->icons.size() > count) {
            dropped.push_back(list->icons.back());
            list->icons.pop_back();
        }
        list->icons.resize(count, nullptr);
    } catch (...) {
        return FALSE;
    }
    for (HICON icon : dropped)
        if (icon) DestroyIcon(icon);
    return TRUE;
}

// Index -1 appends; any other index replaces that image. The icon is copied at the list's size
// with the lock released, so the list is looked up and the index checked again afterwards. If the
// list is gone or has shrunk, or the insert throws, the copy is destroyed and -1 returned. The
// caller's own icon is never stored. With 3 images, -1 returns 3, and index 3 is refused.
int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) noexcept {
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list) return -1;
        if (index < -1 || index >= static_cast<int>(list->icons.size())) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        width = list->width;
        height = list->height;
    }
    HICON copy = static_cast<HICON>(CopyImage(icon, IMAGE_ICON, width, height, 0));
    if (!copy) return -1;
    HICON old = nullptr;
    int at = -1;
    try {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (list && index < static_cast<int>(list->icons.size())) {
            if (index == -1) {
                list->icons.push_back(copy);
                at = static_cast<int>(list->icons.size()) - 1;
            } else {
                old = list->icons[static_cast<std::size_t>(index)];
                list->icons[static_cast<std::size_t>(index)] = copy;
                at = index;
            }
        }
    } catch (...) {
        at = -1;
    }
    if (at < 0) {
        DestroyIcon(copy);
        return -1;
    }
    // The replaced image is destroyed only after its successor is in place and the lock is
    // released.
    if (old) DestroyIcon(old);
    return at;
}

// Index -1 empties the list. Otherwise later images move down one place, so the image at index 4
// becomes index 3.
BOOL ImageList_Remove(HIMAGELIST handle, int index) noexcept {
    std::vector<HICON> dropped;
    {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list) return FALSE;
        if (index == -1) {
            dropped.swap(list->icons);
        } else {
            if (index < 0 || index >= static_cast<int>(list->icons.size())) return FALSE;
            dropped.push_back(list->icons[static_cast<std::size_t>(index)]);
            list->icons.erase(list->icons.begin() + index);
        }
    }
    for (HICON icon : dropped)
        if (icon) DestroyIcon(icon);
    return TRUE;
}

// Returns a new copy that the caller must destroy; an empty image gives null. flags is not read.
HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT flags) noexcept {
    (void)flags;
    HICON icon = nullptr;
    {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list || index < 0 || index >= static_cast<int>(list->icons.size())) return nullptr;
        icon = list->icons[static_cast<std::size_t>(index)];
    }
    return icon ? static_cast<HICON>(CopyImage(icon, IMAGE_ICON, 0, 0, 0)) : nullptr;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height) noexcept {
    std::lock_guard lock(listMutex);
    TlxImageList* list = Lookup(handle);
    if (!list || !width || !height) return FALSE;
    *width = list->width;
    *height = list->height;
    return TRUE;
}

// An empty image draws nothing but still succeeds. Icons are drawn at the list's size, and style
// is not read.
BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style) noexcept {
    (void)style;
    HICON icon = nullptr;
    int width = 0;
    int height = 0;
    {
        std::lock_guard lock(listMutex);
        TlxImageList* list = Lookup(handle);
        if (!list || index < 0 || index >= static_cast<int>(list->icons.size())) return FALSE;
        icon = list->icons[static_cast<std::size_t>(index)];
        width = list->width;
        height = list->height;
    }
    if (!icon) return TRUE;
    return DrawIconEx(dc, x, y, icon, width, height, 0, nullptr, DI_NORMAL);
}

} // extern "C"
