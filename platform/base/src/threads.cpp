// Threads. A thread handle is a record in a registry of live handles; the record shares the
// thread's state (ended, exit code, stop request) with the running thread, so either may go first.
#include "platform/threads.h"

#include "platform/kernel.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>

namespace {

// The handle and the running thread share this state through a shared_ptr. mutex guards all three
// fields, and changed is signalled when ended or stopRequested is set.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool stopRequested = false;
    DWORD exitCode = STILL_ACTIVE;
};

struct ThreadHandle {
    std::uint32_t tag = 0x54485244u; // other areas read the first word of a handle as their tag
    std::shared_ptr<ThreadState> state;
    // This comes from g_nextId, which starts at 1; it is not the system's thread id.
    DWORD id = 0;
};

// The registry of open thread handles: a handle is only ever dereferenced after it was found here.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::unordered_set<ThreadHandle*>& Registry() {
    static std::unordered_set<ThreadHandle*> r;
    return r;
}

// The shared_ptr is copied under the registry lock, so the state stays alive even if the handle is
// closed right after. A null, closed or foreign pointer gives null.
std::shared_ptr<ThreadState> StateOf(HANDLE handle) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(static_cast<ThreadHandle*>(handle));
    return it == Registry().end() ? nullptr : (*it)->state;
}

// This is set only inside threads started by CreateThread, so in other threads the stop calls fall
// back to plain behaviour.
thread_local std::shared_ptr<ThreadState> t_self;
std::atomic<DWORD> g_nextId{1};

constexpr std::size_t kMaxWaiters = 8;
// Slots fill front to back and readers stop at the first empty one; a waiter beyond eight slots is
// dropped.
std::array<std::atomic<tlx::platform::HandleWaiter>, kMaxWaiters> g_waiters{};

// The handle leaves the registry under the lock before it is deleted, so later lookups fail
// instead of reaching freed memory. The shared state lives on while the thread or another holder
// keeps it. Pointers not in the registry give false.
bool CloseThreadHandle(HANDLE handle) noexcept {
    ThreadHandle* h = nullptr;
    {
        std::lock_guard lock(RegistryMutex());
        auto it = Registry().find(static_cast<ThreadHandle*>(handle));
        if (it == Registry().end()) return false;
        h = *it;
        Registry().erase(it);
    }
    delete h;
    return true;
}

// Waits on `state` until `done(state)` holds or the time is up; true when it holds.
template <typename Done>
bool WaitOn(ThreadState& state, DWORD milliseconds, Done done) {
    // The predicate is re-checked after spurious wakeups. INFINITE is waited on without a deadline
    // rather than converted to a duration.
    std::unique_lock lock(state.mutex);
    if (milliseconds == INFINITE) {
        state.changed.wait(lock, [&] { return done(state); });
        return true;
    }
    // wait_for returns the predicate's final value, so a condition that holds exactly at the
    // timeout still counts as met.
    return state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done(state); });
}

void RegisterCloserOnce() {
    static const bool registered = [] {
        // The lambda runs exactly once, on the first CreateThread.
        tlx::platform::RegisterHandleCloser(&CloseThreadHandle);
        return true;
    }();
    (void)registered;
}

} // namespace

extern "C" HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                               DWORD* threadId) noexcept {
    // Any flag, such as starting suspended, is rejected.
    if (start == nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RegisterCloserOnce();
    try {
        auto state = std::make_shared<ThreadState>();
        auto handle = std::make_unique<ThreadHandle>();
        handle->state = state;
        handle->id = g_nextId.fetch_add(1);
        {
            std::lock_guard lock(RegistryMutex());
            // The handle is registered before the thread starts, and removed again if starting
            // fails; the unique_ptr then deletes it.
            Registry().insert(handle.get());
        }
        try {
            // The thread holds its own copy of state, so the state outlives a closed handle. The
            // thread is detached and never joined, and its end is seen only through ended.
            std::thread([state, start, parameter] {
                t_self = state;
                const DWORD code = start(parameter);
                {
                    std::lock_guard lock(state->mutex);
                    state->exitCode = code;
                    state->ended = true;
                }
                // ended and exitCode are set under the lock before waiters are woken, so a woken
                // waiter's predicate sees them.
                state->changed.notify_all();
                t_self.reset();
            }).detach();
        } catch (...) {
            std::lock_guard lock(RegistryMutex());
            Registry().erase(handle.get());
            throw;
        }
        if (threadId != nullptr) *threadId = handle->id;
        SetLastError(ERROR_SUCCESS);
        return handle.release();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) noexcept {
    // Thread handles are handled here. Any other handle is offered to each registered waiter in
    // turn, and the first one that returns true supplies the result.
    if (auto state = StateOf(object)) {
        try {
            return WaitOn(*state, milliseconds, [](const ThreadState& s) { return s.ended; }) ? WAIT_OBJECT_0
                                                                                             : WAIT_TIMEOUT;
        } catch (...) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return WAIT_FAILED;
        }
    }
    // Null and INVALID_HANDLE_VALUE are never passed to the waiters.
    if (object != nullptr && object != INVALID_HANDLE_VALUE) {
        for (auto& slot : g_waiters) {
            tlx::platform::HandleWaiter waiter = slot.load();
            if (waiter == nullptr) break;
            DWORD result = WAIT_FAILED;
            if (waiter(object, milliseconds, &result)) return result;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

extern "C" BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept {
    auto state = StateOf(thread);
    if (state == nullptr || exitCode == nullptr) {
        SetLastError(state == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(state->mutex);
    *exitCode = state->ended ? state->exitCode : STILL_ACTIVE;
    return TRUE;
}

extern "C" void Sleep(DWORD milliseconds) noexcept {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// This only sets the flag and wakes SleepUnlessStopped; the thread stops only if its code checks
// the request.
extern "C" BOOL RequestThreadStop(HANDLE thread) noexcept {
    auto state = StateOf(thread);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(state->mutex);
        state->stopRequested = true;
    }
    state->changed.notify_all();
    return TRUE;
}

extern "C" bool ThreadStopRequested() noexcept {
    if (!t_self) return false;
    std::lock_guard lock(t_self->mutex);
    return t_self->stopRequested;
}

// The result is true if the whole time passed with no stop request, and false as soon as one
// arrives, at once if it was already set. Threads not started by CreateThread just sleep and get
// true.
extern "C" bool SleepUnlessStopped(DWORD milliseconds) noexcept {
    if (!t_self) {
        Sleep(milliseconds);
        return true;
    }
    try {
        return !WaitOn(*t_self, milliseconds, [](const ThreadState& s) { return s.stopRequested; });
    } catch (...) {
        // If waiting throws, the flag is reported without waiting.
        return !ThreadStopRequested();
    }
}

void tlx::platform::RegisterHandleWaiter(HandleWaiter waiter) noexcept {
    if (waiter == nullptr) return;
    for (auto& slot : g_waiters) {
        HandleWaiter expected = nullptr;
        // An empty slot is claimed; if a slot already holds this waiter, it is not added twice.
        // When all slots are full the waiter is dropped.
        if (slot.compare_exchange_strong(expected, waiter) || expected == waiter) return;
    }
}

// This is true only for handles made by CreateThread that have not been closed yet.
bool tlx::platform::IsThreadHandle(HANDLE handle) noexcept { return StateOf(handle) != nullptr; }
