// Threads of the platform layer: starting a thread on a routine, waiting for it, reading its exit
// code, and sleeping.
//
// This platform never ends a thread from outside: there is no TerminateThread. A thread that may
// have to stop early is asked to (RequestThreadStop) and ends itself: its waits made with
// SleepUnlessStopped return at once, and it reads ThreadStopRequested between steps. That way a
// stopped thread never leaves a lock held or a connection half read.
#pragma once

#include "platform/windef.h"

#include <cstddef>

using SIZE_T = std::size_t;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259;

extern "C" {

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Starts `start(parameter)` on a new thread. Security and stack size are ignored; flags must be 0.
// Returns the thread's handle (closed with CloseHandle; closing it does not stop the thread) and
// stores its number in *threadId when threadId is not null. Null on failure (last error set).
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, DWORD* threadId) noexcept;

// Waits until a thread has ended (or another waitable object of the platform is signalled).
// WAIT_OBJECT_0 when it has, WAIT_TIMEOUT after `milliseconds` (INFINITE: no time limit),
// WAIT_FAILED for a handle that cannot be waited on (last error ERROR_INVALID_HANDLE).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) noexcept;

// The thread's exit code (the start routine's result), STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept;

void Sleep(DWORD milliseconds) noexcept;

// Our platform has no TerminateThread: a thread is asked to stop and ends itself.
BOOL RequestThreadStop(HANDLE thread) noexcept;       // sets the thread's stop request and wakes its waits
bool ThreadStopRequested() noexcept;                  // asked by the running thread about itself
bool SleepUnlessStopped(DWORD milliseconds) noexcept; // false at once when a stop is requested

} // extern "C"

namespace tlx::platform {

// Other areas' waitable handles (named mutexes, for instance) plug into WaitForSingleObject: a
// waiter returns false for a handle that is not one of its own; for its own it waits and stores
// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (and any other result its kind defines) in *result.
// Waiters are asked in the order they registered; registering the same waiter twice is harmless.
using HandleWaiter = bool (*)(HANDLE object, DWORD milliseconds, DWORD* result) noexcept;
void RegisterHandleWaiter(HandleWaiter waiter) noexcept;

// Whether `handle` is a live thread handle of this platform.
bool IsThreadHandle(HANDLE handle) noexcept;

} // namespace tlx::platform
