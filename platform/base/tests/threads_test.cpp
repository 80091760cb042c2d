/*
 * Tests the platform thread layer: creating threads, exit codes and waits, cooperative stop
 * requests, closing a handle while its thread runs, refusing bad handles and arguments, and
 * waiters registered for other kinds of handle. Gate holds a thread at a promise the test fulfils,
 * so the test can observe a thread that is certainly still running and then let it finish.
 * StopProbe and the local Probe structs record from inside the thread what SleepUnlessStopped and
 * ThreadStopRequested returned, with -1 meaning not yet written. FakeWaiter claims a single object
 * and records the timeout it was given, showing that WaitForSingleObject consults registered
 * waiters.
 */
#include "platform/threads.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

namespace {

// A routine that waits until the test opens its gate, then returns the code it was given.
struct Gate {
    std::promise<void> open;
    // Shared so that the thread's wait and the test's set_value go through one future.
    std::shared_future<void> opened = open.get_future().share();
    DWORD code = 0;
};
DWORD WaitAtGate(LPVOID p) {
    auto* g = static_cast<Gate*>(p);
    // Blocks until the test calls open.set_value, and only then returns the code as the thread's
    // exit code.
    g->opened.wait();
    return g->code;
}

// A routine that sleeps "for ever" unless stopped, and reports what it saw.
struct StopProbe {
    std::promise<void> sleeping;
    std::atomic<int> sleepResult{-1};
    std::atomic<int> sawStop{-1};
};
DWORD SleepUntilStopped(LPVOID p) {
    auto* s = static_cast<StopProbe*>(p);
    // Tells the test the thread is about to sleep. The stop request may still arrive just before
    // or after the sleep starts.
    s->sleeping.set_value();
    // True means the full time elapsed and false means a stop cut it short. An INFINITE sleep can
    // only end the second way.
    s->sleepResult = SleepUnlessStopped(INFINITE) ? 1 : 0;
    s->sawStop = ThreadStopRequested() ? 1 : 0;
    return 7;
}

} // namespace

TEST(Threads, ExitCodeIsStillActiveUntilTheRoutineReturnsItsResult) {
    Gate gate;
    gate.code = 42;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, &WaitAtGate, &gate, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    // While the thread waits at the gate, its exit code reads STILL_ACTIVE.
    EXPECT_EQ(code, STILL_ACTIVE);
    // A zero timeout polls without blocking.
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    gate.open.set_value();
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    // After the routine returns, its return value becomes the exit code.
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0); // an ended thread stays signalled
    EXPECT_TRUE(CloseHandle(t));
}

TEST(Threads, AStopRequestWakesASleepAndIsSeenByTheThread) {
    StopProbe probe;
    auto sleeping = probe.sleeping.get_future();
    HANDLE t = CreateThread(nullptr, 0, &SleepUntilStopped, &probe, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Waiting here makes the request target a thread that is already in, or entering, its sleep.
    sleeping.wait();
    EXPECT_TRUE(RequestThreadStop(t));
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    // 0 shows the sleep was ended by the stop rather than running out.
    EXPECT_EQ(probe.sleepResult.load(), 0);
    // The stop request stays visible after the sleep has returned.
    EXPECT_EQ(probe.sawStop.load(), 1);
    CloseHandle(t);
}

TEST(Threads, AStopRequestedBeforeTheSleepEndsItAtOnce) {
    // The gate keeps the thread from sleeping until the request is in.
    struct Probe {
        Gate gate;
        std::atomic<int> result{-1};
    } p;
    // A lambda without captures converts to the plain function pointer that CreateThread takes.
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID v) -> DWORD {
        auto* q = static_cast<Probe*>(v);
        q->gate.opened.wait();
        q->result = SleepUnlessStopped(INFINITE) ? 1 : 0;
        return 0;
    }, &p, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The request is made while the thread is still held at the gate, before its sleep starts.
    ASSERT_TRUE(RequestThreadStop(t));
    p.gate.open.set_value();
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(p.result.load(), 0);
    CloseHandle(t);
}

TEST(Threads, OutsideAPlatformThreadNothingAsksToStop) {
    EXPECT_FALSE(ThreadStopRequested());
    // A thread not made by CreateThread has no stop request, so a zero-length sleep completes and
    // returns true.
    EXPECT_TRUE(SleepUnlessStopped(0));
}

TEST(Threads, ClosingTheHandleLetsTheThreadRunToItsEnd) {
    struct Probe {
        Gate gate;
        std::promise<void> finished;
    } p;
    auto finished = p.finished.get_future();
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID v) -> DWORD {
        auto* q = static_cast<Probe*>(v);
        q->gate.opened.wait();
        q->finished.set_value();
        return 0;
    }, &p, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The handle is closed while the thread is still blocked. The thread keeps running and later
    // reaches finished.
    EXPECT_TRUE(CloseHandle(t));
    p.gate.open.set_value();
    EXPECT_EQ(finished.wait_for(std::chrono::minutes(5)), std::future_status::ready);
}

TEST(Threads, HandlesThatAreNotThreadsAreRefused) {
    std::uint64_t notAHandle = 0; // a live object of nobody's kind
    DWORD code = 0;
    struct Case {
        HANDLE handle;
    } cases[] = {{nullptr}, {INVALID_HANDLE_VALUE}, {&notAHandle}};
    for (const Case& c : cases) {
        SetLastError(0);
        // Each is refused with WAIT_FAILED and ERROR_INVALID_HANDLE instead of being treated as a
        // thread.
        EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetExitCodeThread(c.handle, &code));
        EXPECT_FALSE(RequestThreadStop(c.handle));
    }
}

TEST(Threads, CreationRefusesAMissingRoutineAndUnknownFlags) {
    Gate gate;
    SetLastError(0);
    // A null routine fails with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A flag value the creator does not accept makes creation fail.
    EXPECT_EQ(CreateThread(nullptr, 0, &WaitAtGate, &gate, 0x4, nullptr), nullptr);
}

namespace {
int g_fakeObject = 0;
DWORD g_askedMs = 0;
bool FakeWaiter(HANDLE object, DWORD milliseconds, DWORD* result) noexcept {
    // Returning false lets WaitForSingleObject try other waiters or its own handle checks.
    if (object != &g_fakeObject) return false;
    g_askedMs = milliseconds;
    *result = WAIT_TIMEOUT;
    return true;
}
} // namespace

TEST(Threads, OtherAreasWaitOnTheirOwnHandles) {
    tlx::platform::RegisterHandleWaiter(&FakeWaiter);
    tlx::platform::RegisterHandleWaiter(&FakeWaiter); // twice is harmless
    // The call reaches FakeWaiter, which records 1234 ms.
    EXPECT_EQ(WaitForSingleObject(&g_fakeObject, 1234), WAIT_TIMEOUT);
    EXPECT_EQ(g_askedMs, 1234u);
    int other = 0;
    // No waiter claims an unrelated address, so the wait fails.
    EXPECT_EQ(WaitForSingleObject(&other, 0), WAIT_FAILED);
}
