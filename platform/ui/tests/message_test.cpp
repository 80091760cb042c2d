// Message queues: sending across threads, posting, WM_QUIT, filters, and timers on a clock the
// test moves.
#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace uitest;

namespace {

HWND MakeProbe(HWND parent = nullptr) {
    RegisterProbe();
    return CreateWindowExW(0, u"TlxProbe", u"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, nullptr,
                           nullptr);
}

// A window that answers WM_USER with the thread it ran on and, for WM_USER + 1, first sends
// WM_USER to the window in lParam (which may belong to the sender's thread).
LRESULT Echo(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return static_cast<LRESULT>(GetCurrentThreadId());
    if (m == WM_USER + 1) return SendMessageW(reinterpret_cast<HWND>(l), WM_USER, 0, 0) + 1;
    return DefWindowProcW(h, m, w, l);
}

HWND MakeEcho() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Echo;
        wc.lpszClassName = u"TlxEcho";
        RegisterClassExW(&wc);
    });
    return CreateWindowExW(0, u"TlxEcho", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TEST(Messages, SendingAcrossThreadsRunsOnTheOwnerAndServesSendsBack) {
    UiThread ui;
    HWND remote = ui.Call([] { return MakeEcho(); });
    ASSERT_TRUE(remote);
    EXPECT_EQ(static_cast<DWORD>(SendMessageW(remote, WM_USER, 0, 0)), ui.Id());
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(remote, &pid), ui.Id());

    // The UI thread sends back to a window of this thread while this thread waits for it.
    HWND local = MakeEcho();
    ASSERT_TRUE(local);
    const LRESULT r = SendMessageW(remote, WM_USER + 1, 0, reinterpret_cast<LPARAM>(local));
    EXPECT_EQ(static_cast<DWORD>(r - 1), GetCurrentThreadId());
    DestroyWindow(local);

    // Only the owner destroys a window.
    EXPECT_FALSE(DestroyWindow(remote));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ui.Call([remote] { return DestroyWindow(remote); });
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_EQ(SendMessageW(remote, WM_USER, 0, 0), 0);
}

TEST(Messages, PostedMessagesComeInOrderAndQuitComesLast) {
    HWND h = MakeProbe();
    ASSERT_TRUE(h);
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    PostMessageW(h, WM_USER + 1, 1, 0);
    PostQuitMessage(3);
    PostMessageW(h, WM_USER + 2, 2, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0);

    // Filters pick messages out of order; without a filter the order is the posting order.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);
    std::vector<UINT> got;
    int code = -1;
    for (;;) {
        const BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == 0) {
            code = static_cast<int>(m.wParam);
            break;
        }
        got.push_back(m.message);
        if (m.message == WM_USER + 3) {
            EXPECT_EQ(m.hwnd, nullptr);
        }
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    DestroyWindow(h);
}

TEST(Messages, KeysArePressedAsTheQueueGivesThem) {
    HWND h = MakeProbe();
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    PostMessageW(h, WM_KEYDOWN, VK_SHIFT, 1);
    PostMessageW(h, WM_KEYDOWN, 'A', 1);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(m.wParam, static_cast<WPARAM>('A'));
    // With Shift down the key gives the capital letter, queued before anything else.
    PostMessageW(h, WM_USER, 0, 0);
    EXPECT_TRUE(TranslateMessage(&m));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(u'A'));
    PostMessageW(h, WM_KEYUP, VK_SHIFT, 0);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    DestroyWindow(h);
}

std::atomic<int> g_procTicks{0};
void TickProc(HWND, UINT, UINT_PTR, DWORD) { ++g_procTicks; }

TEST(Messages, TimersFireWhenTheClockPassesThem) {
    tlx::ui::testing::UseManualClock(true);
    UiThread ui;
    HWND h = ui.Call([] { return MakeProbe(); });
    ASSERT_TRUE(h);
    auto ticks = [h] {
        int n = 0;
        for (const auto& e : Log().All())
            if (e.hwnd == h && e.msg == WM_TIMER && e.wParam == 4000) ++n;
        return n;
    };
    Log().Clear();
    ASSERT_EQ(ui.Call([h] { return SetTimer(h, 4000, 500, nullptr); }), 4000u);
    tlx::ui::testing::AdvanceClock(499ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(ticks(), 0);
    tlx::ui::testing::AdvanceClock(1ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(ticks(), 1);
    // A late timer fires once, not once for every period it missed.
    tlx::ui::testing::AdvanceClock(2000ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(ticks(), 2);
    tlx::ui::testing::AdvanceClock(500ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(ticks(), 3);
    EXPECT_TRUE(ui.Call([h] { return KillTimer(h, 4000); }));
    tlx::ui::testing::AdvanceClock(5000ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(ticks(), 3);
    EXPECT_FALSE(ui.Call([h] { return KillTimer(h, 4000); }));

    // A timer with a procedure calls it instead of the window procedure.
    g_procTicks = 0;
    ui.Call([h] { return SetTimer(h, 7, 100, TickProc); });
    tlx::ui::testing::AdvanceClock(100ms);
    ASSERT_TRUE(tlx::ui::WaitIdle(h));
    EXPECT_EQ(g_procTicks.load(), 1);
    // Destroying the window ends its timers.
    ui.Call([h] { return DestroyWindow(h); });
    tlx::ui::testing::UseManualClock(false);
}

TEST(Messages, ThreadTimersGetTheirOwnIds) {
    tlx::ui::testing::UseManualClock(true);
    const UINT_PTR a = SetTimer(nullptr, 0, 50, nullptr);
    const UINT_PTR b = SetTimer(nullptr, 0, 80, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    tlx::ui::testing::AdvanceClock(60ms);
    MSG m{};
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.wParam, a);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(nullptr, a));
    EXPECT_TRUE(KillTimer(nullptr, b));
    tlx::ui::testing::UseManualClock(false);
}

} // namespace
