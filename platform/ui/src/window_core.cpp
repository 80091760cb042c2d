// Windows and their classes: the handle table, creation and destruction, the window tree, window
// data, the default window procedure and the subclass chains.
#include "window_internal.h"

#include "platform/kernel.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tlx::ui::detail {
namespace {

// Holds every window, every class, the top-level z-order and the focus, active and capture
// handles, shared by all threads under one lock. The lock is recursive because guarded helpers
// such as Find and TopLevelOf take it again while their caller already holds it.
struct Model {
    std::recursive_mutex lock;
    // Handles only grow, so walking this map visits the oldest windows first. An entry is erased
    // at the end of SendNcDestroy.
    std::map<std::uintptr_t, std::shared_ptr<Window>> windows;  // by handle value: creation order
    // Keyed by the lowercased name, so class lookup ignores ASCII case.
    std::map<std::u16string, std::shared_ptr<WndClass>> classes;
    std::vector<HWND> topLevels;                                 // z-order: index 0 on top
    // Each new window takes this value and advances it by 4. Handles are therefore never reused
    // and always lie above kDesktop's value.
    std::uintptr_t nextHandle = 0x10020;
    // These three may name a window of any thread. GetFocus, GetActiveWindow and GetCapture filter
    // them by the calling thread.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    bool systemClassesRegistered = false;
};

// Allocated once and never freed, so the model stays usable while static objects are destroyed at
// exit.
Model& M() {
    static Model* model = new Model;
    return *model;
}

// The desktop: a handle that names the screen.
HWND const kDesktop = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10010));

std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }

// The frame of a window: left, top, right, bottom insets of the client area.
RECT Insets(DWORD style, DWORD exStyle) {
    // The frame width comes from the first matching style: sizing frame, then dialog frame, then
    // plain border. Edges add to it, and a full caption adds to the top only. Because WS_CAPTION
    // contains WS_DLGFRAME, a captioned window without WS_THICKFRAME gets the fixed frame. At 96
    // dpi, WS_OVERLAPPEDWINDOW gives 4 on each side plus 23 on top, so {4, 27, 4, 4}.
    RECT r{0, 0, 0, 0};
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = GetSystemMetrics(SM_CXSIZEFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    else if (style & WS_BORDER)
        frame = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) frame += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) frame += GetSystemMetrics(SM_CXBORDER);
    r.left = r.right = r.top = r.bottom = frame;
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    return r;
}

// A window whose parent can no longer be found is treated as a top-level for z-order work.
std::vector<HWND>& SiblingList(Window& w) {
    if (w.parent) {
        auto p = Find(w.parent);
        if (p) return p->children;
    }
    return M().topLevels;
}

// Removes every copy of h. A handle that isn't in the list leaves it unchanged.
void RemoveFrom(std::vector<HWND>& list, HWND h) {
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

// The subclass frames of the messages running on this thread.
struct SubclassFrame {
    // One frame exists per message passing through SubclassDispatcher. It holds the window, a
    // snapshot of its subclass entries, the procedure that ran before subclassing, and the current
    // position in the snapshot, which is -1 before the first entry runs.
    HWND hwnd;
    std::vector<std::shared_ptr<SubclassEntry>> chain;
    WNDPROC original;
    int index;
};
// The innermost frame is last. DefSubclassProc searches from the back, so a nested message to the
// same window continues its own chain.
thread_local std::vector<SubclassFrame*> t_subclassFrames;

LRESULT SubclassDispatcher(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace

std::recursive_mutex& ModelLock() { return M().lock; }

// Only characters below 0x80 are folded. Others pass through unchanged, so non-ASCII class names
// stay case-sensitive.
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c < 0x80) c = static_cast<char16_t>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Returns null for a null handle, an unknown one, or a window already marked gone. FindAny below
// also returns gone windows, for use during teardown.
std::shared_ptr<Window> Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    ModelGuard g(ModelLock());
    auto it = M().windows.find(Key(hwnd));
    if (it == M().windows.end() || it->second->gone) return nullptr;
    return it->second;
}

std::shared_ptr<Window> FindAny(HWND hwnd) {
    if (!hwnd) return nullptr;
    ModelGuard g(ModelLock());
    auto it = M().windows.find(Key(hwnd));
    return it == M().windows.end() ? nullptr : it->second;
}

// The common controls register their classes the first time a class is looked up (outside the
// model lock: their registration takes it). Weak, so that the core stands without them.
[[gnu::weak]] void RegisterCommonControlClasses();

// The weak function's address is null when the common controls aren't linked in, so the call is
// skipped. System classes are registered lazily here, so every lookup sees them.
std::shared_ptr<WndClass> FindClass(std::u16string_view name) {
    if (RegisterCommonControlClasses) RegisterCommonControlClasses();
    ModelGuard g(ModelLock());
    RegisterSystemClasses();
    auto it = M().classes.find(Lower(name));
    return it == M().classes.end() ? nullptr : it->second;
}

// Returns a snapshot in creation order, which callers can keep using after the lock is released.
std::vector<std::shared_ptr<Window>> AllWindows() {
    ModelGuard g(ModelLock());
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [k, w] : M().windows)
        if (!w->gone) all.push_back(w);
    return all;
}

// A window with WS_CHILD but no parent counts as top-level, as does any owned popup.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0 || w.parent == nullptr; }

// Gives the client area relative to the window's own top-left corner. The clamps turn a window
// smaller than its frame into an empty client. For example, a 100 by 20 overlapped window at 96
// dpi first gives {4, 27, 96, 16}, and the bottom is then raised to 27.
RECT ClientRectOf(const Window& w) {
    RECT in = Insets(w.style, w.exStyle);
    RECT r{in.left, in.top, (w.rect.right - w.rect.left) - in.right, (w.rect.bottom - w.rect.top) - in.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// For a child, rect is relative to its parent's client area; for a top-level, it is relative to
// the screen. The screen origin is built by adding each ancestor's client origin. A top-level at
// (100, 50) with insets {4, 27} has client origin (104, 77). A frameless child at (10, 10) inside
// it has (114, 87).
POINT ClientOriginOnScreen(const Window& w) {
    RECT c = ClientRectOf(w);
    POINT p{w.rect.left + c.left, w.rect.top + c.top};
    if (w.parent) {
        if (auto parent = Find(w.parent)) {
            POINT o = ClientOriginOnScreen(*parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

// The dirty flag keeps a window on its queue's dirty list at most once. Windows without a queue,
// or already gone, are skipped.
void MarkDirty(Window& w) {
    if (w.dirty || w.gone || !w.queue) return;
    w.dirty = true;
    w.queue->dirty.push_back(w.handle);
}

// Every window from hwnd up through its parents must carry WS_VISIBLE. The final check makes an
// unknown handle false, since the loop alone would fall through to true.
bool VisibleChain(HWND hwnd) {
    ModelGuard g(ModelLock());
    for (auto w = Find(hwnd); w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return Find(hwnd) != nullptr;
}

// Same walk as VisibleChain, looking for WS_DISABLED instead.
bool EnabledChain(HWND hwnd) {
    ModelGuard g(ModelLock());
    for (auto w = Find(hwnd); w; w = Find(w->parent))
        if (w->style & WS_DISABLED) return false;
    return Find(hwnd) != nullptr;
}

// Follows parent links only, not owners. It uses FindAny so a parent being torn down still counts,
// and it stops at a parent no longer in the model. An unknown handle gives null.
HWND TopLevelOf(HWND hwnd) {
    ModelGuard g(ModelLock());
    auto w = FindAny(hwnd);
    while (w && w->parent) {
        auto p = FindAny(w->parent);
        if (!p) break;
        w = p;
    }
    return w ? w->handle : nullptr;
}

HWND FocusWindow() {
    ModelGuard g(ModelLock());
    return M().focus;
}

HWND ActiveWindow() {
    ModelGuard g(ModelLock());
    return M().active;
}

// Only clears the handles; no WM_KILLFOCUS or WM_CAPTURECHANGED is sent.
void ForgetWindowState(HWND hwnd) {
    ModelGuard g(ModelLock());
    if (M().focus == hwnd) M().focus = nullptr;
    if (M().active == hwnd) M().active = nullptr;
    if (M().capture == hwnd) M().capture = nullptr;
}

// Converts a size given at 96 dpi to the screen's dpi, rounding to nearest. At 144 dpi, Scaled(23)
// = (3312 + 48) / 96 = 35.
int Scaled(int value96) {
    const int dpi = ScreenDpi();
    return (value96 * dpi + 48) / 96;
}

// Calls the window procedure directly, not through any queue. The procedure is read under the lock
// but called after the lock is released, so other threads aren't held up while it runs. Unknown or
// gone windows answer 0, and a null procedure falls back to DefWindowProcW.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        ModelGuard g(ModelLock());
        auto w = FindAny(hwnd);
        if (!w || (w->gone)) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::string Utf8(std::u16string_view s) { return tlx::platform::ToUtf8(s); }
std::u16string Utf16(std::string_view s) { return tlx::platform::ToUtf16(s); }

// WM_COMMAND carries the control id, cut to 16 bits, in the low word and the notification code in
// the high word. A control with neither parent nor owner notifies no one.
LRESULT NotifyParent(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    const int id = GetDlgCtrlID(control);
    return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id & 0xFFFF, static_cast<int>(code)),
                        reinterpret_cast<LPARAM>(control));
}

namespace {

// Moves to the next entry not yet removed, so entries removed mid-message are skipped without
// touching the snapshot. The index is restored afterwards, so a procedure that calls
// DefSubclassProc twice reaches the same next step both times. With chain [A, B], the first step
// runs A at index 0. A's DefSubclassProc runs B at index 1, and B's reaches the original
// procedure, or DefWindowProcW if there is none.
LRESULT SubclassStep(SubclassFrame& frame, UINT msg, WPARAM wParam, LPARAM lParam) {
    const int saved = frame.index;
    int next = frame.index + 1;
    while (next < static_cast<int>(frame.chain.size()) && frame.chain[static_cast<std::size_t>(next)]->removed) ++next;
    LRESULT r;
    frame.index = next;
    if (next < static_cast<int>(frame.chain.size())) {
        auto& e = *frame.chain[static_cast<std::size_t>(next)];
        r = e.proc(frame.hwnd, msg, wParam, lParam, e.id, e.refData);
    } else {
        r = frame.original ? CallWindowProcW(frame.original, frame.hwnd, msg, wParam, lParam)
                           : DefWindowProcW(frame.hwnd, msg, wParam, lParam);
    }
    frame.index = saved;
    return r;
}

// Copies the chain under the lock and runs it outside, so procedures may add or remove subclasses
// meanwhile. Such changes apply from the next message. After WM_NCDESTROY has gone through the
// chain, every entry is dropped so none runs on the dead window.
LRESULT SubclassDispatcher(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SubclassFrame frame{hwnd, {}, nullptr, -1};
    {
        ModelGuard g(ModelLock());
        auto w = FindAny(hwnd);
        if (!w) return 0;
        frame.chain = w->subclasses;
        frame.original = w->subclassOriginal;
    }
    t_subclassFrames.push_back(&frame);
    LRESULT r = SubclassStep(frame, msg, wParam, lParam);
    t_subclassFrames.pop_back();
    if (msg == WM_NCDESTROY) {
        ModelGuard g(ModelLock());
        if (auto w = FindAny(hwnd)) {
            for (auto& e : w->subclasses) e->removed = true;
            w->subclasses.clear();
        }
    }
    return r;
}

// Sends WM_DESTROY to the window and then to its descendants, parents first.
void SendDestroy(HWND hwnd) {
    // The child list is copied, so procedures may change it during the loop. Each child is flagged
    // as destroying before its own WM_DESTROY, and children already gone are skipped.
    CallProc(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        ModelGuard g(ModelLock());
        if (auto w = FindAny(hwnd)) children = w->children;
    }
    for (HWND c : children) {
        {
            ModelGuard g(ModelLock());
            auto cw = FindAny(c);
            if (!cw || cw->gone) continue;
            cw->destroying = true;
        }
        SendDestroy(c);
    }
}

// Sends WM_NCDESTROY from the deepest child back up and takes the windows out of the model.
void SendNcDestroy(HWND hwnd) {
    // Timers go before WM_NCDESTROY. The procedure gets that message while the window is still in
    // the model, so it can still read its data.
    std::vector<HWND> children;
    {
        ModelGuard g(ModelLock());
        if (auto w = FindAny(hwnd)) children = w->children;
    }
    for (HWND c : children) SendNcDestroy(c);
    KillTimersOf(hwnd);
    CallProc(hwnd, WM_NCDESTROY, 0, 0);
    ModelGuard g(ModelLock());
    auto w = FindAny(hwnd);
    // A procedure may already have torn this window down while handling WM_NCDESTROY. The gone
    // flag stops the teardown from running twice.
    if (!w || w->gone) return;
    w->gone = true;
    if (w->parent) {
        if (auto p = FindAny(w->parent)) RemoveFrom(p->children, hwnd);
    } else {
        RemoveFrom(M().topLevels, hwnd);
    }
    ForgetWindowState(hwnd);
    ReleasePicture(*w);
    // UnregisterClassW checks this count before removing a class.
    if (w->cls) --w->cls->windows;
    for (auto& e : w->subclasses) e->removed = true;
    w->subclasses.clear();
    // The handle goes onto the queue's destroyed list and off its dirty list, so a pending redraw
    // never names a window that is gone.
    if (w->queue) {
        w->queue->destroyed.push_back(hwnd);
        RemoveFrom(w->queue->dirty, hwnd);
    }
    M().windows.erase(Key(hwnd));
}

// True when h is root itself or lies below it. FindAny lets the walk pass through windows being
// torn down.
bool InTree(HWND root, HWND h) {
    ModelGuard g(ModelLock());
    for (auto w = FindAny(h); w; w = FindAny(w->parent))
        if (w->handle == root) return true;
    return false;
}

// The window that becomes active when `leaving` stops being active: its owner when it can be,
// else the topmost visible, enabled top-level window of the same thread.
HWND NextActive(HWND leaving) {
    ModelGuard g(ModelLock());
    auto w = FindAny(leaving);
    if (!w) return nullptr;
    // The scan skips the leaving window and windows already being destroyed. It runs in z-order,
    // so the highest match wins.
    if (auto o = Find(w->owner); o && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->handle;
    for (HWND h : M().topLevels) {
        if (h == leaving) continue;
        auto t = Find(h);
        if (t && !t->destroying && t->threadId == w->threadId && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED))
            return h;
    }
    return nullptr;
}

} // namespace

void RegisterSystemClasses() {
    ModelGuard g(ModelLock());
    // The flag makes this run once per process, always under the lock.
    if (M().systemClassesRegistered) return;
    M().systemClassesRegistered = true;
    struct Def {
        const char16_t* name;
        WNDPROC proc;
        int extra;
    } defs[] = {
        {u"Button", ButtonProc, 0},
        {u"Edit", EditProc, 0},
        {u"Static", StaticProc, 0},
        {u"#32770", DefDlgProcW, DLGWINDOWEXTRA},
    };
    // The dialog class reserves DLGWINDOWEXTRA bytes of window data. Each class is marked as a
    // system class so UnregisterClassW refuses it, and is stored under a lowercase key like any
    // other class.
    for (const auto& d : defs) {
        auto c = std::make_shared<WndClass>();
        c->name = d.name;
        c->key = Lower(d.name);
        c->style = CS_GLOBALCLASS | CS_DBLCLKS;
        c->proc = d.proc;
        c->wndExtra = d.extra;
        c->system = true;
        M().classes[c->key] = c;
    }
}

} // namespace tlx::ui::detail

using namespace tlx::ui::detail;

// ---------------------------------------------------------------------------------------------
// Classes.

extern "C" WORD RegisterClassExW(const WNDCLASSEXW* wc) noexcept {
    // cbSize must match exactly. The name must be a non-empty string rather than an atom, and the
    // extra byte counts must not be negative.
    try {
        if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
            !*wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbClsExtra < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        ModelGuard g(ModelLock());
        // System classes are registered first, so the duplicate check below also refuses their
        // names, in any ASCII case.
        RegisterSystemClasses();
        auto c = std::make_shared<WndClass>();
        c->name = wc->lpszClassName;
        c->key = Lower(c->name);
        if (M().classes.count(c->key)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
        c->style = wc->style;
        c->proc = wc->lpfnWndProc;
        c->clsExtra = wc->cbClsExtra;
        c->wndExtra = wc->cbWndExtra;
        c->instance = wc->hInstance;
        c->icon = wc->hIcon;
        c->iconSmall = wc->hIconSm;
        c->cursor = wc->hCursor;
        c->background = wc->hbrBackground;
        M().classes[c->key] = c;
        // Atoms count up from 0xC000. Once 0xFFFF is reached, every further class gets 0xFFFF. The
        // atom isn't stored: classes are only found by name, and every lookup in this file refuses
        // atom-form names.
        static WORD atom = 0xC000;
        return atom < 0xFFFF ? atom++ : atom;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// The instance argument is ignored; classes are matched by name alone.
extern "C" BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) noexcept {
    try {
        if (!className || IS_INTRESOURCE(className)) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        ModelGuard g(ModelLock());
        auto it = M().classes.find(Lower(className));
        // A system class reports as missing rather than being removed.
        if (it == M().classes.end() || it->second->system) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        // Refused while any live window still uses the class; the count drops in SendNcDestroy.
        if (it->second->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        M().classes.erase(it);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) noexcept {
    try {
        if (!className || IS_INTRESOURCE(className) || !wc) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        auto c = FindClass(className);
        if (!c) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return FALSE;
        }
        ModelGuard g(ModelLock());
        wc->cbSize = sizeof(WNDCLASSEXW);
        wc->style = c->style;
        wc->lpfnWndProc = c->proc;
        wc->cbClsExtra = c->clsExtra;
        wc->cbWndExtra = c->wndExtra;
        wc->hInstance = c->instance;
        wc->hIcon = c->icon;
        wc->hCursor = c->cursor;
        wc->hbrBackground = c->background;
        // Menu names aren't kept, so this is always null.
        wc->lpszMenuName = nullptr;
        // Points into the model's own copy of the name, not into caller storage.
        wc->lpszClassName = c->name.c_str();
        wc->hIconSm = c->iconSmall;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const auto& name = w->cls->name;
    // The name is cut to leave room for the terminator, and the result is the number of characters
    // copied. For "Button" with size 4, the buffer gets "But" and the result is 3.
    const int n = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

extern "C" DWORD_PTR GetClassLongPtrW(HWND hwnd, int index) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const auto& c = *w->cls;
    // Only these indices can be read. Others, such as the class extra bytes, fail with
    // ERROR_INVALID_PARAMETER and return 0, the same value as a stored null.
    switch (index) {
    case GCLP_HICON: return reinterpret_cast<DWORD_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<DWORD_PTR>(c.iconSmall);
    case GCLP_HCURSOR: return reinterpret_cast<DWORD_PTR>(c.cursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<DWORD_PTR>(c.background);
    case GCLP_WNDPROC: return reinterpret_cast<DWORD_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    case GCL_CBWNDEXTRA: return static_cast<DWORD_PTR>(c.wndExtra);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

extern "C" DWORD_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Changes the class shared by every window of it, not a per-window copy.
    auto& c = *w->cls;
    DWORD_PTR old = 0;
    // The window procedure can't be changed here: GCLP_WNDPROC falls to the default case. Windows
    // copy the class procedure when they are created.
    switch (index) {
    case GCLP_HICON: old = reinterpret_cast<DWORD_PTR>(c.icon); c.icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM:
        old = reinterpret_cast<DWORD_PTR>(c.iconSmall);
        c.iconSmall = reinterpret_cast<HICON>(value);
        break;
    case GCLP_HCURSOR:
        old = reinterpret_cast<DWORD_PTR>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        break;
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<DWORD_PTR>(c.background);
        c.background = reinterpret_cast<HBRUSH>(value);
        break;
    case GCL_STYLE: old = c.style; c.style = static_cast<UINT>(value); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    // Every window of this class is queued for redraw.
    for (auto& [k, win] : M().windows)
        if (win->cls.get() == &c) MarkDirty(*win);
    return old;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction.

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                                LPVOID param) noexcept {
    // The window is put into the model first. It then receives WM_NCCREATE, WM_CREATE, WM_SIZE and
    // WM_MOVE, its parents get WM_PARENTNOTIFY, and only then is it shown. Any of these procedures
    // may destroy it, hence the checks after each stage.
    try {
        if (!className || IS_INTRESOURCE(className)) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        auto cls = FindClass(className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // The desktop and HWND_MESSAGE both mean no parent, so such windows join the top-level
        // list like any other.
        if (parent == kDesktop || parent == HWND_MESSAGE) parent = nullptr;
        if ((style & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto queue = CurrentQueue();
        auto w = std::make_shared<Window>();
        HWND owner = nullptr;
        {
            ModelGuard g(ModelLock());
            if (parent && !Find(parent)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A top-level created with a parent is owned by that parent's top-level ancestor, not
            // by the parent itself.
            if (!(style & WS_CHILD) && parent) owner = TopLevelOf(parent);
            const bool child = (style & WS_CHILD) != 0;
            if (!child) {
                const RECT work = [] {
                    RECT r{};
                    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
                    return r;
                }();
                // Giving CW_USEDEFAULT for x also replaces y, and giving it for width also
                // replaces height. With a 1920 by 1080 screen at 96 dpi, the work area is {0, 0,
                // 1920, 1040}, so the window lands at (64, 64) with size 1280 by 693.
                if (x == CW_USEDEFAULT) {
                    x = work.left + Scaled(64);
                    y = work.top + Scaled(64);
                }
                if (width == CW_USEDEFAULT) {
                    width = (work.right - work.left) * 2 / 3;
                    height = (work.bottom - work.top) * 2 / 3;
                }
            } else {
                if (x == CW_USEDEFAULT) x = y = 0;
                if (width == CW_USEDEFAULT) width = height = 0;
            }
            // Handles are taken under the lock, so two threads never get the same one.
            w->handle = reinterpret_cast<HWND>(M().nextHandle);
            M().nextHandle += 4;
            w->cls = cls;
            w->queue = queue;
            w->threadId = queue->threadId;
            w->parent = child ? parent : nullptr;
            w->owner = owner;
            // WS_VISIBLE is held back and applied by ShowWindow at the end, so the window becomes
            // visible only after WM_CREATE succeeded.
            w->style = style & ~WS_VISIBLE;
            w->exStyle = exStyle;
            if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME)) w->exStyle |= WS_EX_WINDOWEDGE;
            // Only child windows take menuOrId as their id; for top-levels it is dropped.
            w->id = child ? reinterpret_cast<LONG_PTR>(menuOrId) : 0;
            w->instance = instance;
            w->proc = cls->proc;
            w->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
            // Negative sizes become zero.
            w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
            const std::u16string key = cls->key;
            // Built-in control state is chosen by class key, so only windows of these exact class
            // names get it.
            if (key == u"button") w->button = std::make_unique<ButtonData>();
            if (key == u"edit") w->edit = std::make_unique<EditData>();
            if (key == u"static") w->stat = std::make_unique<StaticData>();
            if (key == u"#32770") w->dialog = std::make_unique<DialogInfo>();
            // Owner-drawn buttons and statics keep a picture and start out invalid.
            if (key == u"button" && (style & BS_TYPEMASK) == BS_OWNERDRAW) w->hasPicture = true;
            if (key == u"static" && (style & SS_TYPEMASK) == SS_OWNERDRAW) w->hasPicture = true;
            if (w->hasPicture) w->invalid = true;
            ++cls->windows;
            M().windows[Key(w->handle)] = w;
            // Children are appended, so a parent's children stay in creation order. A new
            // top-level goes to the front of the z-order.
            if (child) {
                Find(parent)->children.push_back(w->handle);
            } else {
                M().topLevels.insert(M().topLevels.begin(), w->handle);
            }
            MarkDirty(*w);
        }
        HWND hwnd = w->handle;
        // CREATESTRUCTW fields run lpCreateParams, hInstance, hMenu, hwndParent, cy, cx, y, x,
        // style, name, class, exStyle. hwndParent is the parent after desktop mapping, and the
        // position and size include any defaults applied above.
        CREATESTRUCTW cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
        // On failure the window gets WM_DESTROY only if WM_CREATE was reached. It then gets
        // WM_NCDESTROY and leaves the model.
        auto fail = [&](bool sendDestroy) -> HWND {
            {
                ModelGuard g(ModelLock());
                w->destroying = true;
            }
            if (sendDestroy) SendDestroy(hwnd);
            SendNcDestroy(hwnd);
            return nullptr;
        };
        // Returning FALSE from WM_NCCREATE, or -1 from WM_CREATE, aborts creation.
        if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail(false);
        if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail(true);
        RECT client{};
        POINT origin{};
        {
            ModelGuard g(ModelLock());
            // The procedure may have destroyed the window while handling WM_CREATE.
            if (w->gone) return nullptr;
            w->created = true;
            client = ClientRectOf(*w);
            origin = POINT{w->rect.left + client.left, w->rect.top + client.top};
        }
        // Size and origin are those of the client area. For a child, the origin is relative to its
        // parent's client area.
        CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
        CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        // Each parent in turn receives the notice. The climb goes on only past parents that are
        // themselves children without WS_EX_NOPARENTNOTIFY, so the first top-level reached hears
        // it last.
        if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
            for (HWND p = parent; p;) {
                SendMessageW(p, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(w->id)),
                             reinterpret_cast<LPARAM>(hwnd));
                auto pw = Find(p);
                if (!pw || !(pw->style & WS_CHILD) || (pw->exStyle & WS_EX_NOPARENTNOTIFY)) break;
                p = pw->parent;
            }
        }
        if (!IsWindow(hwnd)) return nullptr;
        // Children are shown without activation, top-levels with it.
        if (style & WS_VISIBLE) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
        return IsWindow(hwnd) ? hwnd : nullptr;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Only the creating thread may destroy a window. A second call while destruction is already
// running returns TRUE at once.
extern "C" BOOL DestroyWindow(HWND hwnd) noexcept {
    try {
        std::vector<HWND> owned;
        HWND parent = nullptr;
        LONG_PTR id = 0;
        bool notify = false;
        bool wasActive = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            if (w->threadId != CurrentThreadId()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            if (w->destroying) return TRUE;
            w->destroying = true;
            // Owned windows are collected under the lock and destroyed before this one, outside
            // it.
            for (auto& [k, o] : M().windows)
                if (o->owner == hwnd && !o->gone) owned.push_back(o->handle);
            parent = w->parent;
            id = w->id;
            notify = (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
            // Focus inside the dying tree is dropped without WM_KILLFOCUS.
            if (M().focus && InTree(hwnd, M().focus)) {
                if (auto f = Find(M().focus)) MarkDirty(*f);
                M().focus = nullptr;
            }
            wasActive = M().active == hwnd;
            // The window is hidden by clearing its flag directly; no WM_SHOWWINDOW is sent.
            if (w->style & WS_VISIBLE) {
                w->style &= ~WS_VISIBLE;
                MarkDirty(*w);
            }
        }
        for (HWND o : owned) DestroyWindow(o);
        // The successor is chosen first. Clearing the active handle before activating it means
        // SetActiveWindow finds no previous window, so the dying one gets no WA_INACTIVE.
        if (wasActive) {
            HWND next = NextActive(hwnd);
            {
                ModelGuard g(ModelLock());
                M().active = nullptr;
            }
            if (next) SetActiveWindow(next);
        }
        // The parent hears of the destruction before any WM_DESTROY is sent.
        if (notify && parent)
            SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<int>(id)),
                         reinterpret_cast<LPARAM>(hwnd));
        SendDestroy(hwnd);
        SendNcDestroy(hwnd);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// ---------------------------------------------------------------------------------------------
// The window tree.

extern "C" BOOL IsWindow(HWND hwnd) noexcept { return hwnd == kDesktop || Find(hwnd) != nullptr; }

// Strict: a window isn't its own child, and only parent links count, not owners.
extern "C" BOOL IsChild(HWND parent, HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    for (auto p = Find(w->parent); p; p = Find(p->parent))
        if (p->handle == parent) return TRUE;
    return FALSE;
}

extern "C" HWND GetParent(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child reports its parent; a top-level reports its owner, or null.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Only the tree links move; WS_CHILD is left as it was. The window goes to the top of its new
// sibling list, and the old parent is returned, or the desktop handle if there was none.
extern "C" HWND SetParent(HWND hwnd, HWND newParent) noexcept {
    try {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (newParent == kDesktop) newParent = nullptr;
        if (!w || (newParent && !Find(newParent))) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        HWND old = w->parent ? w->parent : kDesktop;
        RemoveFrom(SiblingList(*w), hwnd);
        w->parent = newParent;
        if (newParent) {
            Find(newParent)->children.insert(Find(newParent)->children.begin(), hwnd);
        } else {
            M().topLevels.insert(M().topLevels.begin(), hwnd);
        }
        MarkDirty(*w);
        return old;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" HWND GetAncestor(HWND hwnd, UINT flags) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return nullptr;
    switch (flags) {
    // A top-level's parent is reported as the desktop handle.
    case GA_PARENT: return w->parent ? w->parent : kDesktop;
    case GA_ROOT: return TopLevelOf(hwnd);
    case GA_ROOTOWNER: {
        // The owner chain starts from the root window, not from hwnd.
        HWND h = TopLevelOf(hwnd);
        for (auto t = Find(h); t && t->owner; t = Find(t->owner)) h = t->owner;
        return h;
    }
    default: return nullptr;
    }
}

extern "C" HWND GetWindow(HWND hwnd, UINT cmd) noexcept {
    ModelGuard g(ModelLock());
    // The desktop's first child is the topmost top-level window.
    if (hwnd == kDesktop && cmd == GW_CHILD) return M().topLevels.empty() ? nullptr : M().topLevels.front();
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    switch (cmd) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return w->owner;
    // Sibling order is z-order with the front first, for top-levels and children alike.
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        auto& list = SiblingList(*w);
        if (list.empty()) return nullptr;
        if (cmd == GW_HWNDFIRST) return list.front();
        if (cmd == GW_HWNDLAST) return list.back();
        auto it = std::find(list.begin(), list.end(), hwnd);
        if (it == list.end()) return nullptr;
        if (cmd == GW_HWNDNEXT) return (it + 1) == list.end() ? nullptr : *(it + 1);
        return it == list.begin() ? nullptr : *(it - 1);
    }
    // Returns the first visible, enabled top-level directly owned by hwnd, taken in z-order.
    case GW_ENABLEDPOPUP: {
        for (HWND h : M().topLevels) {
            auto t = Find(h);
            if (t && t->owner == hwnd && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED)) return h;
        }
        return nullptr;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

extern "C" HWND GetTopWindow(HWND hwnd) noexcept {
    // A null handle asks for the topmost top-level window.
    return GetWindow(hwnd ? hwnd : kDesktop, GW_CHILD);
}

extern "C" HWND GetDesktopWindow() noexcept { return kDesktop; }

// The list is collected depth-first under the lock, each window before its own children. Callbacks
// run after the lock is released, so they may create or destroy windows; windows destroyed
// meanwhile are skipped. A null or desktop parent enumerates every top-level and its tree. The
// result is TRUE even when the callback stops early.
extern "C" BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) noexcept {
    if (!proc) return FALSE;
    std::vector<HWND> all;
    {
        ModelGuard g(ModelLock());
        std::function<void(HWND)> collect = [&](HWND h) {
            auto w = Find(h);
            if (!w) return;
            for (HWND c : w->children) {
                all.push_back(c);
                collect(c);
            }
        };
        if (parent == nullptr || parent == kDesktop) {
            for (HWND h : M().topLevels) {
                all.push_back(h);
                collect(h);
            }
        } else {
            collect(parent);
        }
    }
    for (HWND h : all)
        if (IsWindow(h) && !proc(h, param)) break;
    return TRUE;
}

// Only top-level windows of that thread are visited, in z-order. Unlike EnumChildWindows, this
// returns FALSE when the callback stops it.
extern "C" BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) noexcept {
    if (!proc) return FALSE;
    std::vector<HWND> list;
    {
        ModelGuard g(ModelLock());
        for (HWND h : M().topLevels)
            if (auto w = Find(h); w && w->threadId == threadId) list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

extern "C" HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) noexcept {
    try {
        ModelGuard g(ModelLock());
        // An atom or null class name matches any class. The window name must match exactly,
        // including case.
        const std::u16string key = className && !IS_INTRESOURCE(className) ? Lower(className) : std::u16string();
        for (HWND h : M().topLevels) {
            auto w = Find(h);
            // Windows being destroyed are passed over, and the first match in z-order is returned.
            if (!w || w->destroying) continue;
            if (!key.empty() && w->cls->key != key) continue;
            if (windowName && w->text != windowName) continue;
            return h;
        }
        // A miss clears the last error, so the caller can tell it apart from a failure.
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Every window lives in this process, so the process id is the host's own.
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return w->threadId;
}

// ---------------------------------------------------------------------------------------------
// Window data.

namespace {

// The bytes must lie wholly inside the window's extra data. With 8 extra bytes, a 4-byte access at
// index 4 fits (4 + 4 = 8), but an 8-byte access there doesn't.
bool ExtraRange(const Window& w, int index, std::size_t bytes) {
    return index >= 0 && static_cast<std::size_t>(index) + bytes <= w.extra.size();
}

// The well-known negative indices are served first. Any other index reads the window's extra bytes
// in place, 8 or 4 at a time.
LONG_PTR GetLong(HWND hwnd, int index, std::size_t bytes) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default: break;
    }
    if (!ExtraRange(*w, index, bytes)) {
        SetLastError(1413); // ERROR_INVALID_INDEX
        return 0;
    }
    if (bytes == 8) {
        std::int64_t v;
        std::memcpy(&v, w->extra.data() + index, 8);
        return static_cast<LONG_PTR>(v);
    }
    // A 4-byte read is sign-extended to LONG_PTR.
    std::int32_t v;
    std::memcpy(&v, w->extra.data() + index, 4);
    return v;
}

LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value, std::size_t bytes) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    // The last error is cleared first, so a caller reading back a stored 0 can tell it from a
    // failure.
    SetLastError(ERROR_SUCCESS);
    switch (index) {
    case GWLP_WNDPROC:
        // Only the owning thread may replace the window procedure.
        if (w->threadId != CurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        // Only a top-level's owner can be changed this way; for a child the call just returns its
        // owner.
        if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
        MarkDirty(*w);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        MarkDirty(*w);
        return old;
    // Style changes take effect at once and send no messages. Setting WS_VISIBLE here shows the
    // window without WM_SHOWWINDOW.
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        MarkDirty(*w);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        MarkDirty(*w);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default: break;
    }
    if (!ExtraRange(*w, index, bytes)) {
        SetLastError(1413);
        return 0;
    }
    if (bytes == 8) {
        std::int64_t v = value;
        std::int64_t o;
        std::memcpy(&o, w->extra.data() + index, 8);
        std::memcpy(w->extra.data() + index, &v, 8);
        return static_cast<LONG_PTR>(o);
    }
    // Only the low 32 bits are stored.
    std::int32_t v = static_cast<std::int32_t>(value);
    std::int32_t o;
    std::memcpy(&o, w->extra.data() + index, 4);
    std::memcpy(w->extra.data() + index, &v, 4);
    return o;
}

} // namespace

// The pointer forms move 8 bytes of extra data, the plain forms 4.
extern "C" LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) noexcept { return GetLong(hwnd, index, 8); }
extern "C" LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept {
    return SetLong(hwnd, index, value, 8);
}
extern "C" LONG GetWindowLongW(HWND hwnd, int index) noexcept {
    return static_cast<LONG>(GetLong(hwnd, index, 4));
}
extern "C" LONG SetWindowLongW(HWND hwnd, int index, LONG value) noexcept {
    return static_cast<LONG>(SetLong(hwnd, index, value, 4));
}

namespace {
// An atom name becomes '#' followed by its decimal value, so atom and string names share one map.
// The string "#5" and atom 5 name the same property.
std::u16string PropKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + Utf16(std::to_string(reinterpret_cast<std::uintptr_t>(name)));
    return name;
}
} // namespace

extern "C" BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) noexcept {
    try {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !name) {
            SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // An existing property of that name is overwritten.
        w->props[PropKey(name)] = data;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" HANDLE GetPropW(HWND hwnd, LPCWSTR name) noexcept {
    try {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !name) return nullptr;
        // A missing property and one stored as null both give null.
        auto it = w->props.find(PropKey(name));
        return it == w->props.end() ? nullptr : it->second;
    } catch (...) {
        return nullptr;
    }
}

extern "C" HANDLE RemovePropW(HWND hwnd, LPCWSTR name) noexcept {
    try {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !name) return nullptr;
        auto it = w->props.find(PropKey(name));
        if (it == w->props.end()) return nullptr;
        HANDLE h = it->second;
        w->props.erase(it);
        return h;
    } catch (...) {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Window procedures and subclassing.

extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    // A null procedure yields 0.
    if (!proc) return 0;
    return proc(hwnd, msg, wParam, lParam);
}

// Only the thread that owns the window may subclass it.
extern "C" BOOL SetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData) noexcept {
    try {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !proc || w->threadId != CurrentThreadId()) return FALSE;
        // The same procedure and id pair updates its reference data instead of adding a second
        // entry.
        for (auto& e : w->subclasses)
            if (e->proc == proc && e->id == id) {
                e->refData = refData;
                return TRUE;
            }
        // The first entry saves the current procedure and installs the dispatcher in its place.
        if (w->subclasses.empty() && w->proc != SubclassDispatcher) {
            w->subclassOriginal = w->proc;
            w->proc = SubclassDispatcher;
        }
        auto e = std::make_shared<SubclassEntry>();
        e->proc = proc;
        e->id = id;
        e->refData = refData;
        // New entries go to the front, so the most recently added subclass sees messages first.
        w->subclasses.insert(w->subclasses.begin(), e);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" BOOL GetWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* refData) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return FALSE;
    for (auto& e : w->subclasses)
        if (e->proc == proc && e->id == id) {
            if (refData) *refData = e->refData;
            return TRUE;
        }
    return FALSE;
}

extern "C" BOOL RemoveWindowSubclass(HWND hwnd, SUBCLASSPROC proc, UINT_PTR id) noexcept {
    ModelGuard g(ModelLock());
    // FindAny lets a subclass remove itself while the window is being torn down.
    auto w = FindAny(hwnd);
    if (!w) return FALSE;
    for (auto it = w->subclasses.begin(); it != w->subclasses.end(); ++it) {
        // The entry is flagged as well as erased, so a dispatch already holding a snapshot skips
        // it.
        if ((*it)->proc == proc && (*it)->id == id) {
            (*it)->removed = true;
            w->subclasses.erase(it);
            // The saved procedure comes back only if the dispatcher is still installed; a
            // procedure set since then is kept.
            if (w->subclasses.empty() && w->proc == SubclassDispatcher) w->proc = w->subclassOriginal;
            return TRUE;
        }
    }
    return FALSE;
}

// Continues the innermost running chain for this window. Without one, as when called outside a
// subclass procedure, it falls back to DefWindowProcW.
extern "C" LRESULT DefSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    for (auto it = t_subclassFrames.rbegin(); it != t_subclassFrames.rend(); ++it)
        if ((*it)->hwnd == hwnd) return SubclassStep(**it, msg, wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        switch (msg) {
        // Stores the initial title and returns TRUE. A procedure that answers WM_NCCREATE itself
        // must return nonzero, or creation fails.
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                ModelGuard g(ModelLock());
                if (auto w = FindAny(hwnd)) w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) return FALSE;
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            // A null string clears the text.
            w->text = text ? std::u16string(text) : std::u16string();
            MarkDirty(*w);
            return TRUE;
        }
        case WM_GETTEXT: {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            auto* buffer = reinterpret_cast<LPWSTR>(lParam);
            // wParam is the buffer size in characters, terminator included. Text "Hello" with
            // wParam 3 copies "He" and returns 2.
            if (!w || !buffer || wParam == 0) return 0;
            const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
            std::copy_n(w->text.data(), n, buffer);
            buffer[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        // Closing destroys the window by default.
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are masked off before matching.
            switch (wParam & 0xFFF0) {
            case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
            case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
            case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
            case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
            default: break;
            }
            return 0;
        // The flags here are the ones SetWindowPos computed, with SWP_NOMOVE and SWP_NOSIZE added
        // when nothing changed. WM_MOVE and WM_SIZE therefore follow only a real change.
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (!wp) return 0;
            RECT c{};
            POINT origin{};
            bool minimized = false;
            {
                ModelGuard g(ModelLock());
                auto w = Find(hwnd);
                if (!w) return 0;
                c = ClientRectOf(*w);
                origin = POINT{w->rect.left + c.left, w->rect.top + c.top};
                minimized = (w->style & WS_MINIMIZE) != 0;
            }
            if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
            if (!(wp->flags & SWP_NOSIZE))
                SendMessageW(hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                             MAKELPARAM(c.right - c.left, c.bottom - c.top));
            return 0;
        }
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Turns a right-button release into WM_CONTEXTMENU with screen coordinates.
            ClientToScreen(hwnd, &p);
            SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
            return 0;
        }
        case WM_CONTEXTMENU:
        case WM_HELP: {
            HWND parent = nullptr;
            {
                ModelGuard g(ModelLock());
                auto w = Find(hwnd);
                if (w && (w->style & WS_CHILD)) parent = w->parent;
            }
            // Children pass context menu and help requests up to their parent; at a top-level they
            // stop here.
            if (parent) return SendMessageW(parent, msg, wParam, lParam);
            return msg == WM_HELP ? TRUE : 0;
        }
        case WM_KEYDOWN:
            // F1 alone, with neither Shift nor Ctrl down, asks for help on this window at the
            // current pointer position.
            if (wParam == VK_F1 && !(GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000)) {
                HELPINFO hi{};
                hi.cbSize = sizeof hi;
                hi.iContextType = HELPINFO_WINDOW;
                hi.iCtrlId = GetDlgCtrlID(hwnd);
                hi.hItemHandle = hwnd;
                hi.dwContextId = 0;
                GetCursorPos(&hi.MousePos);
                SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
            }
            return 0;
        case WM_ACTIVATE:
            // An activated window that isn't minimized takes the focus itself. The high word of
            // wParam is the minimized flag.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        // Every point counts as client area.
        case WM_NCHITTEST: return HTCLIENT;
        case WM_PAINT: {
            ModelGuard g(ModelLock());
            // By default, painting just marks the window valid.
            if (auto w = Find(hwnd)) w->invalid = false;
            return 0;
        }
        case WM_SETICON: {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) return 0;
            // Any wParam other than ICON_BIG selects the small icon.
            HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            MarkDirty(*w);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) return 0;
            return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
        }
        case WM_NOTIFYFORMAT: return 2; // NFR_UNICODE
        case WM_QUERYENDSESSION: return TRUE;
        case WM_MOUSEACTIVATE: return 1; // MA_ACTIVATE
        default: return 0;
        }
    } catch (...) {
        // Any exception becomes a 0 result.
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Text.

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) noexcept {
    // Goes through SendMessageW, so the window procedure and its subclasses see WM_SETTEXT. Null
    // text becomes empty.
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

extern "C" int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) noexcept {
    if (!buffer || size <= 0) return 0;
    // The buffer is emptied first, so it holds a valid string even when the handle is invalid.
    buffer[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

extern "C" int GetWindowTextLengthW(HWND hwnd) noexcept {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// State and geometry.

extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) noexcept {
    // Returns nonzero when the window was disabled before the call.
    bool wasDisabled = false;
    bool loseFocus = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Asking for the current state changes nothing and sends no messages.
        if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        MarkDirty(*w);
        // Focus inside the disabled tree is moved out with SetFocus(nullptr), which sends
        // WM_KILLFOCUS, unlike DestroyWindow.
        loseFocus = !enable && M().focus && InTree(hwnd, M().focus);
        // An owner-drawn window gets its picture marked stale and itself marked invalid.
        if (w->hasPicture) {
            w->pictureStale = true;
            w->invalid = true;
        }
    }
    if (loseFocus) SetFocus(nullptr);
    // WM_ENABLE goes out after focus has moved, outside the lock.
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

extern "C" BOOL IsWindowEnabled(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    // Only the window's own flag counts, so a window under a disabled parent still reports
    // enabled. EnabledChain is the one that checks ancestors.
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// A window is visible only if every ancestor is visible too.
extern "C" BOOL IsWindowVisible(HWND hwnd) noexcept { return VisibleChain(hwnd) ? TRUE : FALSE; }

extern "C" BOOL IsIconic(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

extern "C" BOOL IsZoomed(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Returns whether the window was visible before. Every command except SW_HIDE shows, so
// SW_MINIMIZE also makes a hidden window visible.
extern "C" BOOL ShowWindow(HWND hwnd, int cmd) noexcept {
    bool wasVisible = false;
    bool topLevel = false;
    bool show = cmd != SW_HIDE;
    bool loseFocus = false;
    bool stateChanged = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        topLevel = IsTopLevel(*w);
        const DWORD before = w->style;
        // Commands other than these, such as SW_SHOW or SW_SHOWNA, leave the minimized and
        // maximized bits alone. The rectangle never changes here; minimizing and maximizing only
        // flip style bits.
        switch (cmd) {
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE: w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE; break;
        case SW_MAXIMIZE: w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE; break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT: w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE); break;
        default: break;
        }
        stateChanged = before != w->style;
        if (stateChanged) MarkDirty(*w);
        if (!show && M().focus && InTree(hwnd, M().focus)) loseFocus = true;
    }
    // A change of visibility sends WM_SHOWWINDOW, then goes through SetWindowPos with only the
    // show or hide flag, so size, position and z-order stay.
    if (show != wasVisible) {
        if (loseFocus) SetFocus(nullptr);
        SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        const bool activate = topLevel && show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                              cmd != SW_SHOWMINNOACTIVE;
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                         (activate ? 0 : SWP_NOACTIVATE));
        // Hiding the active top-level passes activation to NextActive's choice, or clears it when
        // no window qualifies.
        if (!show && topLevel && ActiveWindow() == hwnd) {
            HWND next = NextActive(hwnd);
            if (next) {
                SetActiveWindow(next);
            } else {
                ModelGuard g(ModelLock());
                M().active = nullptr;
            }
        }
    } else if (show && topLevel && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
               ActiveWindow() != hwnd) {
        // An already visible top-level is still activated by a showing command that allows
        // activation.
        SetActiveWindow(hwnd);
    }
    // WM_SIZE reports a minimize or restore only when the window was visible and stays so. When
    // visibility changes too, SetWindowPos runs with SWP_NOSIZE, so no WM_SIZE is sent at all.
    if (stateChanged && show == wasVisible && show) {
        RECT c{};
        {
            ModelGuard g(ModelLock());
            if (auto w = Find(hwnd)) c = ClientRectOf(*w);
        }
        SendMessageW(hwnd, WM_SIZE, IsIconic(hwnd) ? SIZE_MINIMIZED : SIZE_RESTORED,
                     MAKELPARAM(c.right - c.left, c.bottom - c.top));
    }
    return wasVisible ? TRUE : FALSE;
}

// For the parts the flags keep, WM_WINDOWPOSCHANGING sees the current geometry. Its procedure may
// edit position, size, flags and insertAfter before they are applied.
extern "C" BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) noexcept {
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
    bool topLevel = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        topLevel = IsTopLevel(*w);
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    {
        ModelGuard g(ModelLock());
        // The window is looked up again because the procedure may have destroyed it.
        auto w = Find(hwnd);
        if (!w) return FALSE;
        UINT effective = wp.flags;
        const RECT before = w->rect;
        // Negative sizes count as zero.
        RECT after{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
        if (!(wp.flags & SWP_NOMOVE)) {
            after.right = after.left + (((wp.flags & SWP_NOSIZE) ? before.right - before.left : std::max(wp.cx, 0)));
            after.bottom = after.top + (((wp.flags & SWP_NOSIZE) ? before.bottom - before.top : std::max(wp.cy, 0)));
        } else {
            after.left = before.left;
            after.top = before.top;
            after.right = before.left + ((wp.flags & SWP_NOSIZE) ? before.right - before.left : std::max(wp.cx, 0));
            after.bottom = before.top + ((wp.flags & SWP_NOSIZE) ? before.bottom - before.top : std::max(wp.cy, 0));
        }
        // SWP_NOMOVE and SWP_NOSIZE are added when the rectangle didn't really move or resize.
        // Moving a window to where it already is adds SWP_NOMOVE, so no WM_MOVE follows.
        if (after.left == before.left && after.top == before.top) effective |= SWP_NOMOVE;
        if (after.right - after.left == before.right - before.left &&
            after.bottom - after.top == before.bottom - before.top)
            effective |= SWP_NOSIZE;
        w->rect = after;
        // A real resize discards an owner-drawn window's picture.
        if (!(effective & SWP_NOSIZE) && w->hasPicture) {
            ReleasePicture(*w);
            w->pictureStale = true;
            w->invalid = true;
        }
        // HWND_TOP is a null handle, so a call without SWP_NOZORDER and with a null insertAfter
        // brings the window to the front.
        if (!(wp.flags & SWP_NOZORDER)) {
            auto& list = SiblingList(*w);
            HWND a = wp.hwndInsertAfter;
            if (a == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (a == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
            RemoveFrom(list, hwnd);
            // Both topmost markers move the window to the front of its list; WindowFromPoint still
            // tries topmost windows first. An insertAfter handle not found among the siblings puts
            // the window at the end.
            if (a == HWND_TOP || a == HWND_TOPMOST || a == HWND_NOTOPMOST) {
                list.insert(list.begin(), hwnd);
            } else if (a == HWND_BOTTOM) {
                list.push_back(hwnd);
            } else {
                auto it = std::find(list.begin(), list.end(), a);
                list.insert(it == list.end() ? list.end() : it + 1, hwnd);
            }
            // Every sibling in the reordered list is queued for redraw.
            for (HWND s : list)
                if (auto sw = Find(s)) MarkDirty(*sw);
        }
        if (wp.flags & SWP_SHOWWINDOW) {
            w->style |= WS_VISIBLE;
            if (w->hasPicture) w->invalid = true;
        }
        if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        MarkDirty(*w);
        // The flags, possibly edited by the procedure, are replaced by the effective ones before
        // WM_WINDOWPOSCHANGED.
        wp.flags = effective;
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // Activation follows the flags passed in, not any edited during WM_WINDOWPOSCHANGING.
    if (topLevel && (flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE)) SetActiveWindow(hwnd);
    return TRUE;
}

extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) noexcept {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

extern "C" BOOL BringWindowToTop(HWND hwnd) noexcept {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

extern "C" BOOL GetWindowRect(HWND hwnd, RECT* rect) noexcept {
    if (!rect) return FALSE;
    // The desktop's rectangle is the whole screen.
    if (hwnd == kDesktop) {
        *rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    POINT o{0, 0};
    // Child rectangles are stored relative to the parent's client area. Adding that area's screen
    // origin gives screen coordinates.
    if (w->parent)
        if (auto p = Find(w->parent)) o = ClientOriginOnScreen(*p);
    *rect = RECT{w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
    return TRUE;
}

extern "C" BOOL GetClientRect(HWND hwnd, RECT* rect) noexcept {
    if (!rect) return FALSE;
    if (hwnd == kDesktop) return GetWindowRect(hwnd, rect);
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The client rectangle always starts at (0, 0).
    RECT c = ClientRectOf(*w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

extern "C" BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) noexcept {
    if (!rect) return FALSE;
    // Reverses ClientRectOf's insets. For a client of {0, 0, 200, 100} with WS_OVERLAPPEDWINDOW at
    // 96 dpi, the result is {-4, -27, 204, 104}. A menu adds SM_CYMENU above that.
    RECT in = Insets(style, exStyle);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    if (menu) rect->top -= GetSystemMetrics(SM_CYMENU);
    return TRUE;
}

namespace {
bool Origin(HWND hwnd, POINT& o) {
    // A null or desktop handle stands for screen coordinates.
    if (!hwnd || hwnd == kDesktop) {
        o = POINT{0, 0};
        return true;
    }
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return false;
    o = ClientOriginOnScreen(*w);
    return true;
}
} // namespace

extern "C" BOOL ScreenToClient(HWND hwnd, POINT* point) noexcept {
    POINT o;
    if (!point || !Origin(hwnd, o)) return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

extern "C" BOOL ClientToScreen(HWND hwnd, POINT* point) noexcept {
    POINT o;
    if (!point || !Origin(hwnd, o)) return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

extern "C" int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) noexcept {
    POINT a, b;
    if (!Origin(from, a) || !Origin(to, b)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const int dx = a.x - b.x;
    const int dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(ERROR_SUCCESS);
    // The offset is packed with dx in the low word and dy in the high word, each cut to 16 bits.
    // Mapping from a client origin of (114, 87) to one of (104, 77) moves the points by (10, 10).
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

namespace {
// Statics without SS_NOTIFY, and group boxes, let WindowFromPoint fall through to whatever lies
// behind them.
bool Transparent(const Window& w) {
    if (w.cls->key == u"static") return (w.style & SS_NOTIFY) == 0;
    if (w.cls->key == u"button" && (w.style & BS_TYPEMASK) == BS_GROUPBOX) return true;
    return false;
}

// Only direct children are checked, in list order. The first whose rectangle, in the parent's
// client coordinates, holds the point wins.
HWND ChildAt(const Window& parent, POINT client, UINT flags) {
    for (HWND h : parent.children) {
        auto c = Find(h);
        if (!c) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
        if (client.x >= c->rect.left && client.x < c->rect.right && client.y >= c->rect.top &&
            client.y < c->rect.bottom)
            return h;
    }
    return nullptr;
}
} // namespace

extern "C" HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(parent);
    if (!w) return nullptr;
    RECT c = ClientRectOf(*w);
    // The point is in client coordinates. A point outside the client area gives null, and one not
    // over any qualifying child gives the parent itself.
    if (point.x < 0 || point.y < 0 || point.x >= c.right - c.left || point.y >= c.bottom - c.top) return nullptr;
    HWND h = ChildAt(*w, point, flags);
    return h ? h : parent;
}

extern "C" HWND ChildWindowFromPoint(HWND parent, POINT point) noexcept {
    return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

extern "C" HWND WindowFromPoint(POINT point) noexcept {
    ModelGuard g(ModelLock());
    std::vector<HWND> order;
    // Topmost windows are tried first, then the rest, each group in z-order.
    for (HWND h : M().topLevels)
        if (auto w = Find(h); w && (w->exStyle & WS_EX_TOPMOST)) order.push_back(h);
    for (HWND h : M().topLevels)
        if (auto w = Find(h); w && !(w->exStyle & WS_EX_TOPMOST)) order.push_back(h);
    for (HWND h : order) {
        auto w = Find(h);
        // Hidden or disabled top-levels are passed over, so the point reaches windows below them.
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
        if (point.x < w->rect.left || point.x >= w->rect.right || point.y < w->rect.top || point.y >= w->rect.bottom)
            continue;
        // Descend through the children that take the point.
        HWND found = h;
        for (;;) {
            auto cur = Find(found);
            POINT o = ClientOriginOnScreen(*cur);
            POINT local{point.x - o.x, point.y - o.y};
            HWND next = nullptr;
            for (HWND ch : cur->children) {
                auto c = Find(ch);
                if (!c || !(c->style & WS_VISIBLE) || Transparent(*c)) continue;
                if (local.x >= c->rect.left && local.x < c->rect.right && local.y >= c->rect.top &&
                    local.y < c->rect.bottom) {
                    // A disabled child under the point stops the descent and yields its parent,
                    // not the child or anything behind it.
                    next = (c->style & WS_DISABLED) ? nullptr : ch;
                    if (!next) return found;
                    break;
                }
            }
            if (!next) return found;
            found = next;
        }
    }
    return nullptr;
}

extern "C" BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The color key is ignored, and alpha changes only when LWA_ALPHA is given.
    if (flags & LWA_ALPHA) w->alpha = alpha;
    MarkDirty(*w);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Focus and activation.

extern "C" HWND SetFocus(HWND hwnd) noexcept {
    // A window of another thread can't take the focus. Asking for the current focus returns it
    // without messages, and SetFocus(nullptr) just drops focus.
    HWND old = nullptr;
    {
        ModelGuard g(ModelLock());
        old = M().focus;
        if (hwnd) {
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (w->threadId != CurrentThreadId()) return nullptr;
        }
        if (old == hwnd) return old;
    }
    if (hwnd) {
        HWND top = TopLevelOf(hwnd);
        // Focusing inside an inactive top-level activates it first. Its WM_ACTIVATE, if left to
        // DefWindowProcW, calls SetFocus on the top-level, so the focus is read again. The child
        // then takes focus from the top-level.
        if (ActiveWindow() != top) {
            SetActiveWindow(top);
            ModelGuard g(ModelLock());
            old = M().focus;
            if (old == hwnd) return old;
        }
    }
    {
        ModelGuard g(ModelLock());
        M().focus = hwnd;
        if (auto o = Find(old)) MarkDirty(*o);
        if (auto n = Find(hwnd)) {
            MarkDirty(*n);
            // Each dialog ancestor records the new focus in focusSaved.
            for (auto p = Find(n->parent); p; p = Find(p->parent))
                if (p->dialog) p->dialog->focusSaved = hwnd;
        }
    }
    // WM_KILLFOCUS goes out first. WM_SETFOCUS follows only if the old window's handler didn't
    // move the focus elsewhere.
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd && IsWindow(hwnd) && FocusWindow() == hwnd)
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

extern "C" HWND GetFocus() noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(M().focus);
    // The focus window is reported only to its own thread.
    return w && w->threadId == CurrentThreadId() ? w->handle : nullptr;
}

extern "C" HWND GetActiveWindow() noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(M().active);
    return w && w->threadId == CurrentThreadId() ? w->handle : nullptr;
}

extern "C" HWND GetForegroundWindow() noexcept {
    ModelGuard g(ModelLock());
    // Any thread sees the active window here.
    return Find(M().active) ? M().active : nullptr;
}

extern "C" HWND SetActiveWindow(HWND hwnd) noexcept {
    HWND old = nullptr;
    {
        ModelGuard g(ModelLock());
        // Any window is lifted to its top-level ancestor. Disabled windows, or ones being
        // destroyed, can't be activated.
        hwnd = TopLevelOf(hwnd);
        auto w = Find(hwnd);
        if (!w || (w->style & WS_DISABLED) || w->destroying) return nullptr;
        old = M().active;
        if (old == hwnd) return old;
        M().active = hwnd;
        // Activation also brings the window to the top of the z-order.
        RemoveFrom(M().topLevels, hwnd);
        M().topLevels.insert(M().topLevels.begin(), hwnd);
        MarkDirty(*w);
        if (auto o = Find(old)) MarkDirty(*o);
    }
    // The old window hears first, with the new one in lParam. The new one gets WA_ACTIVE only if
    // it is still active, with the high word set when minimized.
    if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
    if (ActiveWindow() == hwnd)
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    return old;
}

extern "C" BOOL SetForegroundWindow(HWND hwnd) noexcept {
    if (!IsWindow(hwnd)) return FALSE;
    // TRUE is returned even when SetActiveWindow refuses the window.
    SetActiveWindow(hwnd);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The pointer.

namespace {
// The pointer position is only what SetCursorPos stored; nothing else updates it.
POINT g_cursor{0, 0};
HCURSOR g_cursorShape = nullptr;
} // namespace

extern "C" BOOL GetCursorPos(POINT* point) noexcept {
    if (!point) return FALSE;
    ModelGuard g(ModelLock());
    *point = g_cursor;
    return TRUE;
}

extern "C" BOOL SetCursorPos(int x, int y) noexcept {
    ModelGuard g(ModelLock());
    g_cursor = POINT{x, y};
    return TRUE;
}

namespace tlx::ui {
POINT CursorPos() noexcept {
    POINT p{};
    GetCursorPos(&p);
    return p;
}
} // namespace tlx::ui

extern "C" HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) noexcept {
    // Only system cursors load: a null instance with an integer id.
    if (instance || !IS_INTRESOURCE(name)) {
        SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    // A system cursor is a token: nothing draws pointers here.
    return reinterpret_cast<HCURSOR>(reinterpret_cast<std::uintptr_t>(name) | 0x1000000u);
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) noexcept {
    ModelGuard g(ModelLock());
    HCURSOR old = g_cursorShape;
    g_cursorShape = cursor;
    return old;
}

extern "C" HWND SetCapture(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    HWND old = M().capture;
    // An unknown window leaves capture unchanged, yet the previous holder is still returned. The
    // previous holder gets no WM_CAPTURECHANGED here.
    if (Find(hwnd)) M().capture = hwnd;
    return old;
}

extern "C" BOOL ReleaseCapture() noexcept {
    HWND old;
    {
        ModelGuard g(ModelLock());
        old = M().capture;
        M().capture = nullptr;
    }
    // The old holder is told only after capture has been cleared.
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

extern "C" HWND GetCapture() noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(M().capture);
    return w && w->threadId == CurrentThreadId() ? w->handle : nullptr;
}

extern "C" BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) noexcept {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each queue tracks at most one window. A cancel affects only the window being tracked. Only
    // TME_LEAVE is recorded; other requests succeed without effect.
    auto q = CurrentQueue();
    ModelGuard g(ModelLock());
    if (track->dwFlags & TME_CANCEL) {
        if (q->tracking == track->hwndTrack) q->tracking = nullptr;
        return TRUE;
    }
    if (!Find(track->hwndTrack)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (track->dwFlags & TME_LEAVE) q->tracking = track->hwndTrack;
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The screen.

namespace {
// These are defaults until SetScreenSize is called. They are atomic, so any thread can read them
// without the model lock.
std::atomic<int> g_screenW{1920};
std::atomic<int> g_screenH{1080};
} // namespace

namespace tlx::ui {
void SetScreenSize(int width, int height) noexcept {
    // A non-positive value leaves that dimension unchanged.
    if (width > 0) g_screenW = width;
    if (height > 0) g_screenH = height;
}
} // namespace tlx::ui

// Sizes are given at 96 dpi and scaled, and unknown indices return 0. At 96 dpi with a 1080-pixel
// screen, SM_CYMAXIMIZED is 1040, matching the bottom of the work area.
extern "C" int GetSystemMetrics(int index) noexcept {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return g_screenW;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return g_screenH;
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED: return g_screenW;
    // Also subtracts the caption height, so 1080 - 40 - 23 = 1017 at 96 dpi.
    case SM_CYFULLSCREEN: return g_screenH - Scaled(40) - Scaled(23);
    case SM_CYMAXIMIZED: return g_screenH - Scaled(40);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return Scaled(17);
    case SM_CYCAPTION: return Scaled(23);
    case SM_CYSMCAPTION: return Scaled(19);
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return Scaled(3);
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return Scaled(4);
    case SM_CXEDGE:
    case SM_CYEDGE: return Scaled(2);
    case SM_CXPADDEDBORDER: return Scaled(4);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return Scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return Scaled(16);
    case SM_CYMENU: return Scaled(20);
    case SM_CXSIZE:
    case SM_CYSIZE: return Scaled(36);
    case SM_CXMIN: return Scaled(136);
    case SM_CYMIN: return Scaled(39);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return Scaled(4);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return Scaled(15);
    case SM_CMONITORS: return 1;
    default: return 0;
    }
}

extern "C" BOOL SystemParametersInfoW(UINT action, UINT, LPVOID pvParam, UINT) noexcept {
    // Only the work area is supported: the full screen width, and the screen height less
    // Scaled(40) at the bottom. Any other action fails.
    if (action == SPI_GETWORKAREA && pvParam) {
        *static_cast<RECT*>(pvParam) = RECT{0, 0, g_screenW, g_screenH - Scaled(40)};
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Makes no sound and always succeeds.
extern "C" BOOL MessageBeep(UINT) noexcept { return TRUE; }
