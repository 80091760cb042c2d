// The journal: copies of the windows' states, published by the threads that own them, read by
// fronts. Every published change takes the next sequence number.
#include "window_internal.h"

#include <algorithm>

namespace tlx::ui::detail {
namespace {

// The state as last published, with the sequence number it was stamped with; Changes compares that
// number against the caller's cursor.
struct Entry {
    std::uint64_t sequence = 0;
    WindowState state;
};

// One mutex guards every field; cv is notified at the end of each Publish that had work, which
// wakes callers blocked in Changes.
struct Journal {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t sequence = 0;
    std::map<Handle, Entry> live;                           // by handle: creation order
    std::deque<std::pair<std::uint64_t, Handle>> destroyed; // oldest first
    // Set to the sequence of the oldest destroyed record dropped from the deque; a reader whose
    // cursor is below it can no longer be told about every removal.
    std::uint64_t floor = 0;                                // changes at or below it were dropped
};

// Allocated once and never deleted, so the journal stays usable from threads that are still
// running while statics are destroyed.
Journal& J() {
    static Journal* j = new Journal;
    return *j;
}

// Caps the destroyed deque; once a 4097th record is added, the oldest is dropped and floor takes
// its sequence.
constexpr std::size_t kDestroyedKept = 4096;

// SetClassDescriber stores each describer under Lower(className), and Publish looks it up by the
// window class's key.
struct Describers {
    std::mutex m;
    std::map<std::u16string, ClassDescriber> byClass;
};

Describers& D() {
    static Describers* d = new Describers;
    return *d;
}

// Converts edges to origin plus size, e.g. {10,20,110,70} becomes x 10, y 20, width 100, height
// 50.
Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

WindowState BuildState(const Window& w) {
    WindowState s;
    s.hwnd = ToHandle(w.handle);
    s.parent = ToHandle(w.parent);
    s.owner = ToHandle(w.owner);
    s.className = Utf8(w.cls->name);
    s.id = static_cast<int>(w.id);
    s.style = w.style;
    s.exStyle = w.exStyle;
    s.text = Utf8(w.text);
    s.rect = ToRect(w.rect);
    s.client = ToRect(ClientRectOf(w));
    // zOrder is the window's position in its parent's children list.
    if (w.parent) {
        if (auto p = Find(w.parent)) {
            auto it = std::find(p->children.begin(), p->children.end(), w.handle);
            s.zOrder = static_cast<int>(it - p->children.begin());
        }
    }
    s.visible = (w.style & WS_VISIBLE) != 0;
    s.enabled = (w.style & WS_DISABLED) == 0;
    s.focused = FocusWindow() == w.handle;
    s.active = ActiveWindow() == w.handle;
    s.minimized = (w.style & WS_MINIMIZE) != 0;
    s.alpha = w.alpha;
    s.hasPicture = w.hasPicture;
    s.pictureVersion = w.pictureVersion;
    if (!w.parent) {
        // Top-level windows only: the window's small icon, else its big icon, else the class's
        // small icon, else the class icon.
        HICON icon = w.iconSmall ? w.iconSmall : (w.iconBig ? w.iconBig : w.cls->iconSmall ? w.cls->iconSmall : w.cls->icon);
        if (icon) s.images.push_back(ToHandle(reinterpret_cast<HWND>(icon)));
    }
    if (w.dialog) {
        // A modal dialog counts as modal only until it has ended.
        s.modal = w.dialog->modal && !w.dialog->ended;
        s.isMessageBox = w.dialog->messageBox;
        s.messageBoxType = w.dialog->messageBoxType;
        s.buttons = w.dialog->buttons;
    }
    FillBasicState(w, s);
    return s;
}

} // namespace

// Takes the thread's pending lists by swapping them out under the model lock, so marks made while
// publishing land in fresh lists for the next call. States are built under the model lock,
// describers run with no lock held, and the journal lock is taken once to stamp the whole batch.
void Publish(ThreadQueue& q) {
    std::vector<HWND> dirty;
    std::vector<HWND> destroyed;
    {
        ModelGuard g(ModelLock());
        dirty.swap(q.dirty);
        destroyed.swap(q.destroyed);
    }
    if (dirty.empty() && destroyed.empty()) return;
    std::vector<WindowState> states;
    states.reserve(dirty.size());
    for (HWND h : dirty) {
        WindowState s;
        ClassDescriber describe;
        {
            ModelGuard g(ModelLock());
            auto w = Find(h);
            // A window that no longer exists publishes no entry.
            if (!w) continue;
            // The flag is cleared while the model lock is still held, before the state is read.
            w->dirty = false;
            s = BuildState(*w);
            // The describer is copied out under its own lock so the call below runs without
            // holding either lock.
            std::lock_guard dl(D().m);
            auto it = D().byClass.find(w->cls->key);
            if (it != D().byClass.end()) describe = it->second;
        }
        if (describe) describe(h, s);
        states.push_back(std::move(s));
    }
    auto& j = J();
    std::lock_guard lock(j.m);
    for (auto& s : states) {
        const Handle h = s.hwnd;
        // Each window gets its own number: with sequence at 10, three states are stamped 11, 12
        // and 13.
        j.live[h] = Entry{++j.sequence, std::move(s)};
    }
    for (HWND h : destroyed) {
        const Handle handle = ToHandle(h);
        j.live.erase(handle);
        // Removals consume numbers after this batch's updates.
        j.destroyed.emplace_back(++j.sequence, handle);
    }
    while (j.destroyed.size() > kDestroyedKept) {
        j.floor = j.destroyed.front().first;
        j.destroyed.pop_front();
    }
    j.cv.notify_all();
}

} // namespace tlx::ui::detail

namespace tlx::ui {

using namespace detail;

Handle ToHandle(HWND hwnd) noexcept { return static_cast<Handle>(reinterpret_cast<std::uintptr_t>(hwnd)); }
HWND ToHwnd(Handle handle) noexcept { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

ChangeSet Changes(std::uint64_t after, std::chrono::milliseconds timeout) {
    // Publishes the calling thread's pending changes first, so the caller sees its own edits.
    PublishAllFromThisThread();
    auto& j = J();
    std::unique_lock lock(j.m);
    // Returns early once anything newer than after exists; on timeout the set may be empty.
    j.cv.wait_for(lock, timeout, [&] { return j.sequence > after; });
    ChangeSet c;
    c.sequence = j.sequence;
    // E.g. floor 500 and after 450: removals were lost, so every live window is sent and the
    // destroyed list is left empty.
    c.reset = after < j.floor;
    for (auto& [h, e] : j.live)
        if (c.reset || e.sequence > after) c.windows.push_back(e.state);
    if (!c.reset)
        for (auto& [seq, h] : j.destroyed)
            if (seq > after) c.destroyed.push_back(h);
    return c;
}

ChangeSet Snapshot() {
    PublishAllFromThisThread();
    auto& j = J();
    std::lock_guard lock(j.m);
    ChangeSet c;
    c.sequence = j.sequence;
    c.reset = true;
    for (auto& [h, e] : j.live) c.windows.push_back(e.state);
    return c;
}

std::optional<WindowState> StateOf(HWND hwnd) {
    PublishAllFromThisThread();
    auto& j = J();
    std::lock_guard lock(j.m);
    auto it = j.live.find(ToHandle(hwnd));
    if (it == j.live.end()) return std::nullopt;
    return it->second.state;
}

// Unlike the other readers, does not publish pending changes first.
std::uint64_t Sequence() noexcept {
    auto& j = J();
    std::lock_guard lock(j.m);
    return j.sequence;
}

// An empty describer removes the one registered for the class.
void SetClassDescriber(std::u16string_view className, ClassDescriber describer) {
    std::lock_guard lock(D().m);
    if (describer)
        D().byClass[Lower(className)] = std::move(describer);
    else
        D().byClass.erase(Lower(className));
}

// Failures are swallowed because the function is noexcept.
void MarkChanged(HWND hwnd) noexcept {
    std::shared_ptr<ThreadQueue> q;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return;
        try {
            MarkDirty(*w);
        } catch (...) {
            return;
        }
        q = w->queue;
    }
    // A change made on another thread is published when the owner next waits.
    if (q && q->threadId != CurrentThreadId()) q->Wake();
}

// Fills the header with the control and its id and sends WM_NOTIFY to the parent; returns 0
// without a header or parent.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header) noexcept {
    if (!header) return 0;
    HWND parent = GetParent(control);
    if (!parent) return 0;
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

} // namespace tlx::ui
