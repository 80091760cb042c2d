// Global memory blocks and the clipboard of this process.
//
// The clipboard holds formats, each either data (a global memory block the clipboard owns) or a
// promise of its owner (delayed rendering). Asking for a promised format sends WM_RENDERFORMAT to
// the owner, on the owner's thread, once; the owner answers with SetClipboardData while the
// asker still has the clipboard open. CF_TEXT (UTF-8, the system code page here) and
// CF_UNICODETEXT stand in for each other: asking for the one that is not there converts the other.
#include "controls_internal.h"

#include "platform/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace {

// A block is laid out as a header followed by its bytes. A fixed block's handle is the address of
// its bytes; a movable block's handle is the address of its handle record.
struct BlockHeader {
    std::uint32_t magic;
    UINT flags;
    std::size_t size;
    int locks;
    void* record;  // the handle record of a movable block
};
constexpr std::uint32_t kBlockMagic = 0x474D454Du;  // "GMEM"
constexpr std::size_t kHeader = (sizeof(BlockHeader) + 15) & ~static_cast<std::size_t>(15);

struct HandleRecord {
    std::uint32_t magic;
    unsigned char* bytes;
};
constexpr std::uint32_t kRecordMagic = 0x474D4856u;  // "GMHV"

std::mutex memoryMutex;
std::set<void*>& Records() {
    static std::set<void*> records;
    return records;
}
std::set<void*>& Fixed() {
    static std::set<void*> fixed;
    return fixed;
}

BlockHeader* HeaderOf(unsigned char* bytes) { return reinterpret_cast<BlockHeader*>(bytes - kHeader); }

// The bytes of a block by handle, or null for a handle that is not a live block.
unsigned char* BytesOf(HGLOBAL memory) {
    if (!memory) return nullptr;
    if (Records().count(memory)) return static_cast<HandleRecord*>(memory)->bytes;
    if (Fixed().count(memory)) return static_cast<unsigned char*>(memory);
    return nullptr;
}

unsigned char* NewBlock(std::size_t size, UINT flags) {
    auto* raw = static_cast<unsigned char*>(std::calloc(1, kHeader + (size ? size : 1)));
    if (!raw) return nullptr;
    auto* h = reinterpret_cast<BlockHeader*>(raw);
    h->magic = kBlockMagic;
    h->flags = flags;
    h->size = size;
    h->locks = 0;
    h->record = nullptr;
    return raw + kHeader;
}

} // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes) noexcept {
    try {
        std::lock_guard lock(memoryMutex);
        unsigned char* data = NewBlock(bytes, flags);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (!(flags & GMEM_MOVEABLE)) {
            Fixed().insert(data);
            return data;
        }
        auto* record = new HandleRecord{kRecordMagic, data};
        HeaderOf(data)->record = record;
        Records().insert(record);
        return record;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL memory, std::size_t bytes, UINT flags) noexcept {
    try {
        std::lock_guard lock(memoryMutex);
        unsigned char* data = BytesOf(memory);
        if (!data) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        BlockHeader* h = HeaderOf(data);
        const bool movable = h->record != nullptr;
        if (!movable && bytes > h->size && !(flags & GMEM_MOVEABLE)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (movable && h->locks > 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        unsigned char* fresh = NewBlock(bytes, h->flags);
        if (!fresh) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        std::memcpy(fresh, data, std::min(bytes, h->size));
        if (!(flags & GMEM_ZEROINIT) && bytes > h->size) std::memset(fresh + h->size, 0, bytes - h->size);
        BlockHeader* nh = HeaderOf(fresh);
        if (movable) {
            auto* record = static_cast<HandleRecord*>(h->record);
            record->bytes = fresh;
            nh->record = record;
            std::free(reinterpret_cast<unsigned char*>(h));
            return record;
        }
        Fixed().erase(data);
        std::free(reinterpret_cast<unsigned char*>(h));
        Fixed().insert(fresh);
        return fresh;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID GlobalLock(HGLOBAL memory) noexcept {
    std::lock_guard lock(memoryMutex);
    unsigned char* data = BytesOf(memory);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    BlockHeader* h = HeaderOf(data);
    if (h->record && h->locks < 0xFF) ++h->locks;
    return data;
}

BOOL GlobalUnlock(HGLOBAL memory) noexcept {
    std::lock_guard lock(memoryMutex);
    unsigned char* data = BytesOf(memory);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BlockHeader* h = HeaderOf(data);
    if (!h->record) return TRUE;  // a fixed block is always locked
    if (h->locks == 0) {
        SetLastError(158);  // ERROR_NOT_LOCKED
        return FALSE;
    }
    --h->locks;
    if (h->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

std::size_t GlobalSize(HGLOBAL memory) noexcept {
    std::lock_guard lock(memoryMutex);
    unsigned char* data = BytesOf(memory);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return HeaderOf(data)->size;
}

UINT GlobalFlags(HGLOBAL memory) noexcept {
    std::lock_guard lock(memoryMutex);
    unsigned char* data = BytesOf(memory);
    if (!data) return GMEM_INVALID_HANDLE;
    const BlockHeader* h = HeaderOf(data);
    return static_cast<UINT>(h->locks & 0xFF) | (h->flags & GMEM_SHARE);
}

HGLOBAL GlobalFree(HGLOBAL memory) noexcept {
    std::lock_guard lock(memoryMutex);
    unsigned char* data = BytesOf(memory);
    if (!data) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    BlockHeader* h = HeaderOf(data);
    if (h->record) {
        Records().erase(h->record);
        delete static_cast<HandleRecord*>(h->record);
    } else {
        Fixed().erase(data);
    }
    h->magic = 0;
    std::free(reinterpret_cast<unsigned char*>(h));
    return nullptr;
}

} // extern "C"

// ---------------------------------------------------------------------------------------------
// The clipboard.

namespace {

struct Format {
    HANDLE data = nullptr;  // null: promised by the owner
};

struct Clipboard {
    std::mutex m;
    bool open = false;
    std::thread::id opener;
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    std::map<UINT, Format> formats;  // in the order of their numbers
    std::vector<UINT> order;         // in the order they were set
    UINT rendering = 0;              // a format being rendered by the owner now
};

Clipboard& Board() {
    static Clipboard* board = new Clipboard;
    return *board;
}

bool OpenedHere(const Clipboard& c) { return c.open && c.opener == std::this_thread::get_id(); }

void Drop(Clipboard& c) {
    for (auto& [format, f] : c.formats)
        if (f.data) GlobalFree(f.data);
    c.formats.clear();
    c.order.clear();
}

// The text of a block as UTF-16 (CF_UNICODETEXT) or UTF-8 (CF_TEXT), up to its terminator.
std::u16string BlockText(HANDLE data, UINT format) {
    const std::size_t size = GlobalSize(data);
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(data));
    if (!bytes) return {};
    std::u16string text;
    if (format == CF_UNICODETEXT) {
        for (std::size_t i = 0; i + 1 < size; i += 2) {
            const char16_t ch = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (!ch) break;
            text.push_back(ch);
        }
    } else {
        std::size_t n = 0;
        while (n < size && bytes[n]) ++n;
        text = tlx::platform::ToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), n));
    }
    GlobalUnlock(data);
    return text;
}

HANDLE TextBlock(const std::u16string& text, UINT format) {
    if (format == CF_UNICODETEXT) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
        auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
        if (!bytes) return nullptr;
        for (std::size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
        GlobalUnlock(block);
        return block;
    }
    const std::string utf8 = tlx::platform::ToUtf8(text);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, utf8.size() + 1);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    if (!bytes) return nullptr;
    std::memcpy(bytes, utf8.data(), utf8.size());
    GlobalUnlock(block);
    return block;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT || format == CF_OEMTEXT; }

// Has the owner render a promised format (on its own thread); true when the data is there now.
bool Render(UINT format, std::unique_lock<std::mutex>& lock) {
    Clipboard& c = Board();
    auto it = c.formats.find(format);
    if (it == c.formats.end()) return false;
    if (it->second.data) return true;
    HWND owner = c.owner;
    if (!owner || !IsWindow(owner)) return false;
    c.rendering = format;
    lock.unlock();
    SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    lock.lock();
    c.rendering = 0;
    it = c.formats.find(format);
    return it != c.formats.end() && it->second.data;
}

// The data of a format, rendering or converting as needed; the clipboard keeps owning it.
HANDLE DataOf(UINT format, std::unique_lock<std::mutex>& lock) {
    Clipboard& c = Board();
    if (c.formats.count(format)) return Render(format, lock) ? c.formats[format].data : nullptr;
    if (!IsText(format)) return nullptr;
    for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
        if (other == format || !c.formats.count(other)) continue;
        if (!Render(other, lock)) continue;
        const std::u16string text = BlockText(c.formats[other].data, other);
        HANDLE converted = TextBlock(text, format == CF_UNICODETEXT ? CF_UNICODETEXT : CF_TEXT);
        if (!converted) return nullptr;
        c.formats[format].data = converted;
        return converted;
    }
    return nullptr;
}

constexpr UINT_PTR kOwnerSubclass = 0x636C6970u;  // "clip"

bool HasPromises(const Clipboard& c) {
    for (const auto& [format, f] : c.formats)
        if (!f.data) return true;
    return false;
}

// The owner is about to go: it renders every format it still promises (WM_RENDERALLFORMATS,
// before WM_DESTROY as on the platform); what it leaves unrendered is dropped.
LRESULT OwnerSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (msg == WM_DESTROY) {
        Clipboard& c = Board();
        bool render = false;
        {
            std::lock_guard lock(c.m);
            render = c.owner == hwnd && HasPromises(c);
        }
        if (render) DefSubclassProc(hwnd, WM_RENDERALLFORMATS, 0, 0);
        std::lock_guard lock(c.m);
        if (c.owner == hwnd) {
            for (auto it = c.formats.begin(); it != c.formats.end();) {
                if (!it->second.data) {
                    c.order.erase(std::remove(c.order.begin(), c.order.end(), it->first), c.order.end());
                    it = c.formats.erase(it);
                } else {
                    ++it;
                }
            }
            c.owner = nullptr;
        }
    } else if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, OwnerSubclass, id);
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

} // namespace

extern "C" {

BOOL OpenClipboard(HWND owner) noexcept {
    try {
        Clipboard& c = Board();
        std::lock_guard lock(c.m);
        if (c.open) {
            if (OpenedHere(c) && c.openWindow == owner) return TRUE;
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        c.open = true;
        c.opener = std::this_thread::get_id();
        c.openWindow = owner;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL CloseClipboard() noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    if (!OpenedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.open = false;
    c.openWindow = nullptr;
    c.opener = std::thread::id();
    return TRUE;
}

BOOL EmptyClipboard() noexcept {
    try {
        Clipboard& c = Board();
        HWND previous = nullptr;
        {
            std::lock_guard lock(c.m);
            if (!OpenedHere(c)) {
                SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
                return FALSE;
            }
            previous = c.owner;
            Drop(c);
            c.owner = c.openWindow;
        }
        if (previous && IsWindow(previous)) SendMessageW(previous, WM_DESTROYCLIPBOARD, 0, 0);
        HWND owner = GetClipboardOwner();
        if (owner && GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId())
            SetWindowSubclass(owner, OwnerSubclass, kOwnerSubclass, 0);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

HANDLE SetClipboardData(UINT format, HANDLE data) noexcept {
    try {
        Clipboard& c = Board();
        std::lock_guard lock(c.m);
        const bool answering = c.rendering != 0 && c.owner && GetWindowThreadProcessId(c.owner, nullptr) == GetCurrentThreadId();
        if (!OpenedHere(c) && !answering) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        if (!data && (!c.owner || !IsWindow(c.owner))) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);  // a promise needs an owner to keep it
            return nullptr;
        }
        auto it = c.formats.find(format);
        if (it != c.formats.end() && it->second.data && it->second.data != data) GlobalFree(it->second.data);
        if (it == c.formats.end()) c.order.push_back(format);
        c.formats[format].data = data;
        SetLastError(ERROR_SUCCESS);  // a kept promise returns null too: the last error tells
        // A text format set anew replaces what was converted from the other one.
        if (IsText(format) && data) {
            for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
                if (other == format) continue;
                auto o = c.formats.find(other);
                if (o != c.formats.end() && std::find(c.order.begin(), c.order.end(), other) == c.order.end()) {
                    if (o->second.data) GlobalFree(o->second.data);
                    c.formats.erase(o);
                }
            }
        }
        return data;
    } catch (...) {
        return nullptr;
    }
}

HANDLE GetClipboardData(UINT format) noexcept {
    try {
        Clipboard& c = Board();
        std::unique_lock lock(c.m);
        if (!OpenedHere(c)) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        return DataOf(format, lock);
    } catch (...) {
        return nullptr;
    }
}

BOOL IsClipboardFormatAvailable(UINT format) noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    if (c.formats.count(format)) return TRUE;
    if (IsText(format))
        for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT})
            if (c.formats.count(other)) return TRUE;
    return FALSE;
}

int CountClipboardFormats() noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    return static_cast<int>(c.order.size());
}

UINT EnumClipboardFormats(UINT format) noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    if (!OpenedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    if (format == 0) return c.order.empty() ? 0 : c.order.front();
    auto it = std::find(c.order.begin(), c.order.end(), format);
    if (it == c.order.end() || ++it == c.order.end()) return 0;
    return *it;
}

HWND GetClipboardOwner() noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    return c.owner && IsWindow(c.owner) ? c.owner : nullptr;
}

HWND GetOpenClipboardWindow() noexcept {
    Clipboard& c = Board();
    std::lock_guard lock(c.m);
    return c.open ? c.openWindow : nullptr;
}

} // extern "C"

namespace tlx::ui {

std::optional<std::string> ClipboardText() {
    // Waits for the clipboard if a program has it open just now (it is never held for long).
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (OpenClipboard(nullptr)) {
            std::optional<std::string> text;
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) text = platform::ToUtf8(BlockText(data, CF_UNICODETEXT));
            CloseClipboard();
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

} // namespace tlx::ui
