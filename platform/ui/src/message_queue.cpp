// Message queues: one per thread. Sent messages across threads, posted messages, WM_QUIT,
// WM_PAINT, timers and the clock they run by, and the end of a thread's windows.
#include "window_internal.h"

#include "platform/kernel.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace tlx::ui::detail {
namespace {

// Maps thread ids to their queues, so other threads can post or send to a thread by its id.
struct Registry {
    std::mutex m;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

// The registry is allocated once and never deleted, so it stays usable from ThreadExit destructors
// that run late during thread or process exit.
Registry& R() {
    static Registry* r = new Registry;
    return *r;
}

// The clock timers run by: the steady clock, or a manual one for tests.
std::atomic<bool> g_manualClock{false};
// Reading of the manual clock in milliseconds. It is reset to the steady reading when manual mode
// is turned on, so due times stay comparable.
std::atomic<std::uint64_t> g_manualNow{1000};

// Milliseconds since the first call, offset by 1000, so the earliest readings are 1000 and up
// rather than 0.
std::uint64_t SteadyMs() {
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) +
           1000;
}

void CleanUpThread();

// Thread-local holder of this thread's queue. Its destructor runs CleanUpThread at thread exit,
// but only if the thread ever created a queue.
struct ThreadExit {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadExit() {
        if (queue) CleanUpThread();
    }
};
thread_local ThreadExit t_exit;

// A filter of -1 matches only thread messages that have no window, and null matches everything;
// any other filter matches the window itself and its children. A range of 0,0 means every message;
// otherwise the range is inclusive.
bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
    if (filter == reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd)) {
        return false;
    }
    if (min == 0 && max == 0) return true;
    return m.message >= min && m.message <= max;
}

enum class Got { Message, Nothing, Stopped };

// Each byte of keys holds 0x80 while the key is held and 0x01 as the toggle. The toggle flips only
// on a key-down that follows a key-up, so auto-repeated downs while the key is held flip it only
// once.
void UpdateKeys(ThreadQueue& q, const MSG& m) {
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        if (m.wParam < 256) {
            if (!(q.keys[m.wParam] & 0x80)) q.keys[m.wParam] ^= 0x01; // toggle state
            q.keys[m.wParam] |= 0x80;
        }
    } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
        if (m.wParam < 256) q.keys[m.wParam] &= static_cast<BYTE>(~0x80);
    }
}

// Finds a window of this thread whose picture waits for WM_PAINT.
HWND PaintCandidate(DWORD tid, HWND filter) {
    ModelGuard g(ModelLock());
    for (auto& w : AllWindows()) {
        // Windows of other threads are skipped, as are windows with nothing to repaint and windows
        // being destroyed; every ancestor must also be visible.
        if (w->threadId != tid || !w->invalid || w->destroying) continue;
        if (filter && w->handle != filter && !IsChild(filter, w->handle)) continue;
        if (!VisibleChain(w->handle)) continue;
        return w->handle;
    }
    return nullptr;
}

// Each pass first runs one sent message, or takes one marker or task from the front of the posted
// list, and then loops. Otherwise it returns, in this order: a matching posted message, WM_QUIT,
// WM_PAINT, then a due timer. When none is found, it publishes, releases idle waiters, and then
// either waits or reports Nothing.
Got Retrieve(MSG* out, HWND filter, UINT min, UINT max, bool remove, bool wait, const std::function<bool()>* stop) {
    auto q = CurrentQueue();
    for (;;) {
        if (stop && (*stop)()) return Got::Stopped;
        // Messages sent from other threads and tasks of fronts come first.
        std::shared_ptr<Incoming> in;
        std::shared_ptr<Completion> marker;
        std::function<void()> task;
        std::uint64_t seen = 0;  // any wake-up after this point ends the wait below
        {
            std::lock_guard lock(q->m);
            // seen is read under the queue lock before the queues are checked, so a post that
            // lands between the check and the wait changes signal and ends the wait.
            seen = q->signal;
            if (!q->incoming.empty()) {
                in = q->incoming.front();
                q->incoming.pop_front();
            } else if (!q->posted.empty() && (q->posted.front().marker || q->posted.front().task)) {
                marker = std::move(q->posted.front().marker);
                task = std::move(q->posted.front().task);
                q->posted.pop_front();
            }
        }
        if (in) {
            in->work();
            continue;
        }
        if (marker) {
            ModelGuard g(ModelLock());
            // A marker is finished only when the queue next runs dry, which tells its waiter that
            // everything posted before it has been handled.
            q->idleWaiters.push_back(std::move(marker));
            continue;
        }
        if (task) {
            task();
            continue;
        }
        // Posted messages.
        {
            ModelGuard g(ModelLock());
            std::lock_guard lock(q->m);
            // The earliest matching message wins, and messages that the filter skips keep their
            // place. Without remove, the message stays queued and the key table is left unchanged.
            for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
                if (it->marker || it->task) continue;
                if (!Matches(it->msg, filter, min, max)) continue;
                *out = it->msg;
                if (remove) {
                    q->posted.erase(it);
                    UpdateKeys(*q, *out);
                }
                q->current = *out;
                return Got::Message;
            }
            // WM_QUIT once nothing else is posted.
            if (q->quit) {
                *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, static_cast<DWORD>(Now()), {}};
                // A peek that does not remove leaves the quit flag set, so the next GetMessageW
                // still ends the loop.
                if (remove) q->quit = false;
                return Got::Message;
            }
        }
        // Pictures out of date.
        if (HWND h = PaintCandidate(q->threadId, filter);
            h && (min == 0 && max == 0 ? true : (WM_PAINT >= min && WM_PAINT <= max))) {
            *out = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(Now()), {}};
            // WM_PAINT is made up on each pass while the window stays invalid and is never queued.
            // Removing it therefore changes nothing; only painting, which clears the invalid
            // state, stops it.
            GetCursorPos(&out->pt);
            q->current = *out;
            return Got::Message;
        }
        // Due timers.
        std::uint64_t nextDue = UINT64_MAX;
        {
            ModelGuard g(ModelLock());
            const std::uint64_t now = Now();
            Timer* best = nullptr;
            for (auto& t : q->timers) {
                // The probe lets timers go through the same window and range filter as posted
                // messages; lParam carries the callback.
                MSG probe{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {}};
                if (!Matches(probe, filter, min, max)) continue;
                // The timer most overdue wins, and on equal due times the earlier one in the list
                // wins. nextDue also counts matching timers that are not yet due, to size the wait
                // below.
                if (t.due <= now && (!best || t.due < best->due)) best = &t;
                nextDue = std::min(nextDue, t.due);
            }
            if (best) {
                *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc),
                           static_cast<DWORD>(now), {}};
                GetCursorPos(&out->pt);
                // The next due time counts from now, not from the old due time, so a late timer
                // yields one WM_TIMER rather than a burst. For example, due 100, elapse 50 and
                // retrieved at 180 gives a next due time of 230.
                if (remove) best->due = now + best->elapse;
                q->current = *out;
                return Got::Message;
            }
        }
        // Nothing to do: publish what changed, tell those who wait for this moment.
        Publish(*q);
        std::vector<std::shared_ptr<Completion>> idle;
        {
            ModelGuard g(ModelLock());
            idle.swap(q->idleWaiters);
        }
        // Finishing idle waiters can queue new work, so the loop scans again before it would
        // sleep.
        for (auto& c : idle) c->Finish(true);
        if (!idle.empty()) continue;
        if (!wait) return Got::Nothing;
        std::unique_lock lock(q->m);
        // This check is repeated under the lock because other threads may have queued work since
        // the scan above.
        if (!q->incoming.empty() || !q->posted.empty() || q->quit) continue;
        auto woken = [&] { return q->signal != seen; };
        // Under the manual clock, time never ends the wait; AdvanceClock and UseManualClock wake
        // the queues instead.
        if (nextDue != UINT64_MAX && !g_manualClock) {
            const std::uint64_t now = Now();
            // A due time already passed gives a zero-length wait.
            const auto delay = std::chrono::milliseconds(nextDue > now ? nextDue - now : 0);
            q->cv.wait_for(lock, delay, woken);
        } else {
            q->cv.wait(lock, woken);
        }
    }
}

// Runs from the ThreadExit destructor. The main thread keeps its windows, while any other thread
// destroys its top-level windows first. The queue is then closed: senders get 0, markers and idle
// waiters finish with false, timers are dropped, and the thread leaves the registry.
void CleanUpThread() {
    auto q = t_exit.queue;
    if (!q) return;
    // On Linux, the main thread's thread id equals the process id.
    const bool mainThread = static_cast<pid_t>(q->threadId) == ::getpid();
    if (!mainThread) {
        // The thread's windows end with it, as on the real platform.
        std::vector<HWND> mine;
        for (auto& w : AllWindows())
            if (w->threadId == q->threadId && !w->parent) mine.push_back(w->handle);
        for (HWND h : mine) DestroyWindow(h);
        Publish(*q);
    }
    std::deque<std::shared_ptr<Incoming>> pending;
    std::deque<Posted> posted;
    {
        std::lock_guard lock(q->m);
        // Once alive is false, RunOn, SendMessageW, SendNotifyMessageW and PostMessageW refuse to
        // queue anything to this thread.
        q->alive = false;
        pending.swap(q->incoming);
        posted.swap(q->posted);
    }
    for (auto& p : posted)
        if (p.marker) p.marker->Finish(false);
    std::vector<std::shared_ptr<Completion>> idle;
    {
        ModelGuard g(ModelLock());
        idle.swap(q->idleWaiters);
        q->timers.clear();
    }
    for (auto& c : idle) c->Finish(false);
    // Work that never ran: senders get 0, the fronts' tasks fail.
    for (auto& in : pending)
        if (in->cancel) in->cancel();
    {
        std::lock_guard lock(R().m);
        R().queues.erase(q->threadId);
    }
    // The holder is cleared only at the end, so CurrentQueue calls made during the window
    // destruction above still find this queue instead of creating a new one.
    t_exit.queue.reset();
}

} // namespace

DWORD CurrentThreadId() {
    // The Linux thread id is cached per thread, so the system call runs once per thread.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

// Creates the calling thread's queue on first use and registers it under the thread id.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (t_exit.queue) return t_exit.queue;
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = CurrentThreadId();
    {
        std::lock_guard lock(R().m);
        R().queues[q->threadId] = q;
    }
    t_exit.queue = q;
    return q;
}

std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId) {
    std::lock_guard lock(R().m);
    auto it = R().queues.find(threadId);
    return it == R().queues.end() ? nullptr : it->second;
}

void PublishAllFromThisThread() {
    if (t_exit.queue) Publish(*t_exit.queue);
}

std::uint64_t Now() { return g_manualClock ? g_manualNow.load() : SteadyMs(); }

// With front set, the entry goes ahead of every posted entry; TranslateMessage uses this so that
// WM_CHAR is retrieved next. Raising signal wakes any thread waiting in Retrieve or WaitMessage.
void PostEntry(ThreadQueue& q, Posted entry, bool front) {
    std::lock_guard lock(q.m);
    if (front)
        q.posted.push_front(std::move(entry));
    else
        q.posted.push_back(std::move(entry));
    ++q.signal;
    q.cv.notify_all();
}

// On the queue's own thread, the work runs inline and the call returns true. Otherwise the work is
// queued as a sent item, and the result is whatever done->Wait gives; cancel finishes it with
// false if the thread ends first. The call returns false when there is no queue or the thread has
// ended.
bool RunOn(const std::shared_ptr<ThreadQueue>& q, std::function<void()> work, std::chrono::milliseconds timeout) {
    if (!q) return false;
    if (q->threadId == CurrentThreadId()) {
        work();
        return true;
    }
    auto done = std::make_shared<Completion>();
    auto in = std::make_shared<Incoming>();
    in->work = [work = std::move(work), done] {
        work();
        done->Finish(true);
    };
    in->cancel = [done] { done->Finish(false); };
    {
        std::lock_guard lock(q->m);
        if (!q->alive) return false;
        q->incoming.push_back(in);
        ++q->signal;
        q->cv.notify_all();
    }
    return done->Wait(timeout);
}

// A message loop that stops once done returns true. WM_QUIT is posted again, so an enclosing loop
// also sees it and ends.
void PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        MSG m{};
        if (Retrieve(&m, nullptr, 0, 0, true, true, &done) == Got::Stopped) return;
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        // The dialog check uses the top-level window, so keys typed in a child control reach
        // dialog navigation.
        HWND top = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
        bool isDialog = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(top);
            isDialog = w && w->dialog;
        }
        if (isDialog && IsDialogMessageW(top, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Removes every timer of the window from the queue of the thread that owns the window.
void KillTimersOf(HWND hwnd) {
    ModelGuard g(ModelLock());
    auto w = FindAny(hwnd);
    if (!w || !w->queue) return;
    auto& t = w->queue->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

} // namespace tlx::ui::detail

using namespace tlx::ui::detail;

namespace tlx::ui::testing {
// Turning on manual mode starts the manual clock at the current steady reading. Every queue is
// woken so that any timed wait is recomputed under the new clock.
void UseManualClock(bool manual) noexcept {
    if (manual && !g_manualClock) g_manualNow = SteadyMs();
    g_manualClock = manual;
    std::lock_guard lock(R().m);
    for (auto& [id, q] : R().queues) q->Wake();
}
// Every queue is woken so its loop checks for timers that are now due.
void AdvanceClock(std::chrono::milliseconds step) noexcept {
    g_manualNow += static_cast<std::uint64_t>(step.count());
    std::lock_guard lock(R().m);
    for (auto& [id, q] : R().queues) q->Wake();
}
std::uint64_t ClockNow() noexcept { return Now(); }
} // namespace tlx::ui::testing

extern "C" DWORD GetCurrentThreadId() noexcept { return CurrentThreadId(); }

// On the same thread, the window procedure is called directly. Otherwise the call is queued on the
// target thread and waits there, meanwhile running sends aimed at this thread, so two threads
// sending to each other do not block each other. The result is 0 for a gone window or an ended
// thread.
extern "C" LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        std::shared_ptr<ThreadQueue> target;
        {
            ModelGuard g(ModelLock());
            auto w = FindAny(hwnd);
            if (!w || w->gone) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            target = w->queue;
        }
        if (!target || target->threadId == CurrentThreadId()) return CallProc(hwnd, msg, wParam, lParam);
        auto me = CurrentQueue();
        struct State {
            bool done = false;
            LRESULT result = 0;
        };
        auto state = std::make_shared<State>();
        // finish stores the result under the sender's lock and wakes the sender. It is reached
        // from the target thread through work, or through cancel with 0 when that thread ends.
        auto finish = [state, me](LRESULT r) {
            std::lock_guard lock(me->m);
            state->done = true;
            state->result = r;
            ++me->signal;
            me->cv.notify_all();
        };
        auto in = std::make_shared<Incoming>();
        in->work = [=] {
            auto self = CurrentQueue();
            // inSend is raised while the procedure runs, so InSendMessage can tell that a
            // cross-thread send is in progress.
            ++self->inSend;
            LRESULT r = CallProc(hwnd, msg, wParam, lParam);
            --self->inSend;
            finish(r);
        };
        in->cancel = [=] { finish(0); };
        {
            std::lock_guard lock(target->m);
            if (!target->alive) return 0;
            target->incoming.push_back(in);
            ++target->signal;
            target->cv.notify_all();
        }
        for (;;) {
            std::shared_ptr<Incoming> mine;
            {
                std::unique_lock lock(me->m);
                // The wait ends for the result or for a send aimed at this thread; posted messages
                // are not handled while waiting.
                me->cv.wait(lock, [&] { return state->done || !me->incoming.empty(); });
                if (state->done) return state->result;
                mine = me->incoming.front();
                me->incoming.pop_front();
            }
            mine->work();
        }
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// Like SendMessageW, but it does not wait: the result is dropped, and no cancel is set for when
// the target thread ends.
extern "C" BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        std::shared_ptr<ThreadQueue> target;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            target = w->queue;
        }
        if (target->threadId == CurrentThreadId()) {
            CallProc(hwnd, msg, wParam, lParam);
            return TRUE;
        }
        auto in = std::make_shared<Incoming>();
        in->work = [=] { CallProc(hwnd, msg, wParam, lParam); };
        std::lock_guard lock(target->m);
        if (!target->alive) return FALSE;
        target->incoming.push_back(in);
        ++target->signal;
        target->cv.notify_all();
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        std::shared_ptr<ThreadQueue> target;
        // A null window posts a thread message to the caller's own queue.
        if (!hwnd) {
            target = CurrentQueue();
        } else {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            target = w->queue;
        }
        MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(Now()), {}};
        GetCursorPos(&m.pt);
        {
            std::lock_guard lock(target->m);
            // The lock is released before PostEntry, which takes it again.
            if (!target->alive) return FALSE;
        }
        PostEntry(*target, Posted{m, nullptr, {}});
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

extern "C" BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        auto q = QueueOf(threadId);
        if (!q) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        MSG m{nullptr, msg, wParam, lParam, static_cast<DWORD>(Now()), {}};
        GetCursorPos(&m.pt);
        PostEntry(*q, Posted{m, nullptr, {}});
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

// Only a flag is set, and nothing is queued, so Retrieve reports WM_QUIT once no posted message
// matches; a second call replaces the code.
extern "C" void PostQuitMessage(int exitCode) noexcept {
    try {
        auto q = CurrentQueue();
        std::lock_guard lock(q->m);
        q->quit = true;
        q->quitCode = exitCode;
        ++q->signal;
        q->cv.notify_all();
    } catch (...) {
    }
}

// Blocks, then returns 0 for WM_QUIT, -1 for bad arguments and 1 otherwise. A window of -1 is
// accepted as the thread-message filter.
extern "C" BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) noexcept {
    try {
        if (!msg) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1)) && !IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        Retrieve(msg, hwnd, filterMin, filterMax, true, true, nullptr);
        return msg->message == WM_QUIT ? 0 : 1;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

// Returns TRUE only when a message was found; without PM_REMOVE, that message stays where it is.
extern "C" BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) noexcept {
    try {
        if (!msg) return FALSE;
        return Retrieve(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, false, nullptr) == Got::Message
                   ? TRUE
                   : FALSE;
    } catch (...) {
        return FALSE;
    }
}

// Returns at once if a send, post or quit is pending; otherwise it waits for the next signal. Due
// timers and invalid windows are not checked here.
extern "C" BOOL WaitMessage() noexcept {
    try {
        auto q = CurrentQueue();
        Publish(*q);
        std::unique_lock lock(q->m);
        const std::uint64_t seen = q->signal;
        if (!q->incoming.empty() || !q->posted.empty() || q->quit) return TRUE;
        q->cv.wait(lock, [&] { return q->signal != seen; });
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

namespace {
// The character a key gives on a US keyboard (0 = none).
WCHAR CharOfKey(UINT vk, bool shift, bool control) {
    // Control with a letter gives 1 to 26, so 'A' gives 1 and 'C' gives 3. Shift gives the capital
    // letter, otherwise the lower-case one.
    if (vk >= 'A' && vk <= 'Z') {
        if (control) return static_cast<WCHAR>(vk - 'A' + 1);
        return static_cast<WCHAR>(shift ? vk : vk - 'A' + 'a');
    }
    if (control) return 0;
    if (vk >= '0' && vk <= '9') {
        // The shifted digits are indexed by digit, so Shift+'1' gives '!' and Shift+'0' gives ')'.
        static const char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<WCHAR>(vk);
    }
    // Numeric keypad digits ignore Shift.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WCHAR>('0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_BACK: return 0x08;
    case VK_TAB: return 0x09;
    case VK_RETURN: return 0x0D;
    case VK_ESCAPE: return 0x1B;
    case VK_SPACE: return u' ';
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case 0xBD: return shift ? u'_' : u'-';
    case 0xBB: return shift ? u'+' : u'=';
    case 0xBC: return shift ? u'<' : u',';
    case 0xBE: return shift ? u'>' : u'.';
    case 0xBF: return shift ? u'?' : u'/';
    case 0xBA: return shift ? u':' : u';';
    default: return 0;
    }
}
} // namespace

// Posts WM_CHAR, or WM_SYSCHAR for WM_SYSKEYDOWN, at the front of the queue so it is retrieved
// next. Shift and Control come from the thread's key table, which Retrieve updates when it removes
// key messages.
extern "C" BOOL TranslateMessage(const MSG* msg) noexcept {
    try {
        if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
        auto q = CurrentQueue();
        // Only the generic Shift and Control entries are read here; GetKeyState also folds in the
        // left and right keys.
        const bool shift = (q->keys[VK_SHIFT] & 0x80) != 0;
        const bool control = (q->keys[VK_CONTROL] & 0x80) != 0;
        const WCHAR c = CharOfKey(static_cast<UINT>(msg->wParam), shift, control);
        if (!c) return FALSE;
        MSG ch = *msg;
        ch.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        ch.wParam = c;
        PostEntry(*q, Posted{ch, nullptr, {}}, true);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" LRESULT DispatchMessageW(const MSG* msg) noexcept {
    try {
        if (!msg) return 0;
        // A timer that has a callback goes to that callback, even when it has no window, and the
        // current time is passed as the fourth argument.
        if (msg->message == WM_TIMER && msg->lParam) {
            auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
            proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(Now()));
            return 0;
        }
        if (!msg->hwnd) return 0;
        {
            ModelGuard g(ModelLock());
            auto w = Find(msg->hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // A window that belongs to another thread is not dispatched from this thread.
            if (w->threadId != CurrentThreadId()) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
        }
        if (msg->message == WM_PAINT) {
            PaintWindow(msg->hwnd);
            return 0;
        }
        return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    } catch (...) {
        return 0;
    }
}

// TRUE while this thread is running a message that SendMessageW brought over from another thread.
extern "C" BOOL InSendMessage() noexcept { return CurrentQueue()->inSend > 0 ? TRUE : FALSE; }

extern "C" DWORD GetMessagePos() noexcept {
    const MSG& m = CurrentQueue()->current;
    // Each coordinate is cut to 16 bits, so a negative value survives only as its low word.
    return MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y));
}

extern "C" LONG GetMessageTime() noexcept { return static_cast<LONG>(CurrentQueue()->current.time); }

// The result holds 0x8000 while the key is down and 0x01 for the toggle. Shift and Control merge
// the generic entry with the left and right entries.
extern "C" SHORT GetKeyState(int virtualKey) noexcept {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    auto q = CurrentQueue();
    BYTE k = q->keys[virtualKey];
    if (virtualKey == static_cast<int>(VK_SHIFT)) k |= q->keys[VK_LSHIFT] | q->keys[VK_RSHIFT];
    if (virtualKey == static_cast<int>(VK_CONTROL)) k |= q->keys[VK_LCONTROL] | q->keys[VK_RCONTROL];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

extern "C" SHORT GetAsyncKeyState(int virtualKey) noexcept {
    // Only the held bit from the thread's key table is returned.
    return static_cast<SHORT>(GetKeyState(virtualKey) & 0x8000);
}

// ---------------------------------------------------------------------------------------------
// Timers.

extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) noexcept {
    // A thread timer, which has no window, gets a fresh id from nextTimerId when its id is 0 or
    // not in use; an id already in use is re-armed. A window timer is keyed by window and id, and
    // setting it again replaces its elapse, callback and due time.
    try {
        auto q = CurrentQueue();
        ModelGuard g(ModelLock());
        if (hwnd) {
            auto w = Find(hwnd);
            if (!w || w->threadId != q->threadId) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
        }
        // The elapse is clamped, so 0 becomes 10 milliseconds.
        elapseMs = std::clamp<UINT>(elapseMs, 10u, 0x7FFFFFFFu);
        if (!hwnd) {
            bool existing = false;
            for (auto& t : q->timers)
                if (!t.hwnd && t.id == id) existing = true;
            if (!existing || id == 0) id = q->nextTimerId++;
        }
        for (auto& t : q->timers) {
            if (t.hwnd == hwnd && t.id == id) {
                t.elapse = elapseMs;
                t.proc = proc;
                t.due = Now() + elapseMs;
                // A window timer with id 0 reports 1, so success never returns 0.
                return hwnd ? (id ? id : 1) : id;
            }
        }
        q->timers.push_back(Timer{hwnd, id, elapseMs, proc, Now() + elapseMs});
        q->Wake();
        return hwnd ? (id ? id : 1) : id;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// A window's timers are looked up in the queue of the window's own thread; a null window means a
// thread timer of the caller. ERROR_INVALID_PARAMETER means no timer matched that window and id.
extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR id) noexcept {
    std::shared_ptr<ThreadQueue> q;
    {
        ModelGuard g(ModelLock());
        if (hwnd) {
            auto w = FindAny(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            q = w->queue;
        }
    }
    if (!q) q = CurrentQueue();
    ModelGuard g(ModelLock());
    auto& t = q->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.erase(it);
    return TRUE;
}
