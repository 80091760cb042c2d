// Windows: creation and destruction order, failures, window data, subclass chains, the tree and
// geometry.
#include "ui_test_util.h"

#include "platform/kernel.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// Creates a window of the probe class, whose procedure is ProbeProc. The id goes in the HMENU
// argument, and GetDlgCtrlID later reads it back as a child's control id. It is widened through
// intptr_t first so the integer-to-pointer cast is well defined.
HWND Make(LPCWSTR text, DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0) {
    return CreateWindowExW(0, u"TlxProbe", text, style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr, nullptr);
}

// Every test starts with the probe class registered and an empty message log. Any window passed
// through Keep is destroyed afterwards.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterProbe();
        Log().Clear();
    }
    void TearDown() override {
        // IsWindow skips windows a test already destroyed, or that went down with a parent, so
        // DestroyWindow is only called on live handles.
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
    }
    // Returns h unchanged so creating and keeping fit in one expression. Children are usually not
    // kept because they go down with their kept parent.
    HWND Keep(HWND h) {
        made_.push_back(h);
        return h;
    }
    std::vector<HWND> made_;
};

TEST_F(Windows, ChildCreationSendsItsMessagesThenTellsTheParent) {
    HWND parent = Keep(Make(u"Parent", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200));
    ASSERT_TRUE(parent);
    // Drops the parent's own creation messages so only the child's creation and the parent's
    // notification remain.
    Log().Clear();
    HWND child = Make(u"Child", WS_CHILD | WS_VISIBLE, 5, 6, 50, 20, parent, 7);
    ASSERT_TRUE(child);

    // Of lists one window's messages in arrival order. With WS_VISIBLE in the style, the show
    // message comes after the size and move reports and is followed by the position-change pair.
    EXPECT_EQ(Log().Of(child), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                                                  WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}));
    // The parent hears of the child after its WM_CREATE and before it is shown.
    auto seq = Log().Sequence({WM_CREATE, WM_PARENTNOTIFY, WM_SHOWWINDOW});
    // Sequence keeps only the listed messages, across all windows, in the order they arrived.
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[0], std::make_pair(child, WM_CREATE));
    EXPECT_EQ(seq[1], std::make_pair(parent, WM_PARENTNOTIFY));
    EXPECT_EQ(seq[2], std::make_pair(child, WM_SHOWWINDOW));
    for (const auto& e : Log().All()) {
        if (e.msg == WM_PARENTNOTIFY) {
            // The low word of wParam carries the event (WM_CREATE). The high word carries the
            // child's id, 7, and lParam carries the child handle.
            EXPECT_EQ(LOWORD(e.wParam), WM_CREATE);
            EXPECT_EQ(HIWORD(e.wParam), 7);
            EXPECT_EQ(reinterpret_cast<HWND>(e.lParam), child);
        }
        if (e.msg == WM_SIZE && e.hwnd == child) {
            // lParam packs width low and height high, so here MAKELPARAM(50, 20).
            EXPECT_EQ(e.lParam, MAKELPARAM(50, 20));
        }
        if (e.msg == WM_MOVE && e.hwnd == child) {
            // The move report is the child's position relative to its parent, as given at
            // creation.
            EXPECT_EQ(e.lParam, MAKELPARAM(5, 6));
        }
    }
    EXPECT_EQ(TextOf(child), u"Child");
    EXPECT_EQ(GetDlgCtrlID(child), 7);
    EXPECT_EQ(GetParent(child), parent);
}

TEST_F(Windows, DestructionGoesDownWithWmDestroyAndBackUpWithWmNcDestroy) {
    // Not kept: the test destroys the whole tree itself and then checks that every handle is dead.
    HWND top = Make(u"Top", WS_OVERLAPPED, 0, 0, 200, 200);
    HWND a = Make(u"A", WS_CHILD, 0, 0, 10, 10, top, 1);
    HWND a1 = Make(u"A1", WS_CHILD, 0, 0, 5, 5, a, 2);
    HWND b = Make(u"B", WS_CHILD, 20, 0, 10, 10, top, 3);
    HWND owned = Make(u"Owned", WS_POPUP, 0, 0, 10, 10, top);
    ASSERT_TRUE(top && a && a1 && b && owned);
    // A WS_POPUP created with a parent gets it as owner rather than parent, yet still goes down
    // with top.
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    Log().Clear();
    ASSERT_TRUE(DestroyWindow(top));
    using P = std::pair<HWND, UINT>;
    // The owned popup is destroyed completely first. Then WM_DESTROY runs from top downward in
    // creation order. WM_NCDESTROY then returns deepest first: each child before its parent, and
    // top last.
    EXPECT_EQ(Log().Sequence({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<P>{{owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY}, {a, WM_DESTROY},
                              {a1, WM_DESTROY}, {b, WM_DESTROY}, {a1, WM_NCDESTROY}, {a, WM_NCDESTROY},
                              {b, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
    for (HWND h : {top, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
    // A second destroy of the dead handle fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Logs every message, then refuses creation by answering -1 to WM_CREATE.
LRESULT FailOnCreate(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().Add(h, m, w, l);
    if (m == WM_CREATE) return -1;
    return DefWindowProcW(h, m, w, l);
}
// Refuses creation one step earlier, by answering FALSE to WM_NCCREATE.
LRESULT FailOnNcCreate(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().Add(h, m, w, l);
    if (m == WM_NCCREATE) return FALSE;
    return DefWindowProcW(h, m, w, l);
}

TEST_F(Windows, CreationFailsAsTheProcedureOrTheArgumentsSay) {
    // The registration results are not checked; the classes only need to exist for the calls
    // below.
    for (auto [name, proc] : {std::pair{u"TlxFailCreate", &FailOnCreate}, std::pair{u"TlxFailNcCreate", &FailOnNcCreate}}) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = proc;
        wc.lpszClassName = name;
        RegisterClassExW(&wc);
    }
    Log().Clear();
    EXPECT_EQ(CreateWindowExW(0, u"TlxFailCreate", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    std::vector<UINT> kinds;
    for (auto& e : Log().All()) kinds.push_back(e.msg);
    // A refusal in WM_CREATE still tears the half-made window down with WM_DESTROY and
    // WM_NCDESTROY.
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));

    Log().Clear();
    EXPECT_EQ(CreateWindowExW(0, u"TlxFailNcCreate", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    kinds.clear();
    for (auto& e : Log().All()) kinds.push_back(e.msg);
    // A refusal in WM_NCCREATE skips WM_CREATE and WM_DESTROY; only WM_NCDESTROY follows.
    EXPECT_EQ(kinds, (std::vector<UINT>{WM_NCCREATE, WM_NCDESTROY}));

    // An unknown class name fails before any window exists and sets ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // A WS_CHILD window without a parent is refused.
    EXPECT_EQ(Make(u"", WS_CHILD, 0, 0, 1, 1, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    WNDCLASSEXW again{};
    again.cbSize = sizeof again;
    again.lpfnWndProc = ProbeProc;
    again.lpszClassName = u"tlxprobe"; // names compare without case
    // Registering a second time returns atom 0 because SetUp already registered the probe class.
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(Windows, UnregisteringAClassWaitsForItsWindows) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ProbeProc;
    // 16 extra bytes per window. Offset 8 is the last place a LONG_PTR fits, so offset 9 runs past
    // the end.
    wc.cbWndExtra = 16;
    wc.lpszClassName = u"TlxShortLived";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND h = CreateWindowExW(0, u"TlxShortLived", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    // The class's extra bytes are there, zeroed, and end where the class says.
    EXPECT_EQ(GetWindowLongPtrW(h, 8), 0);
    // SetWindowLongPtrW returns the previous value, which is 0 for fresh bytes.
    EXPECT_EQ(SetWindowLongPtrW(h, 8, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), 1234);
    EXPECT_EQ(GetWindowLongPtrW(h, 9), 0);
    // Reading past the end returns 0 and sets the error code the test expects.
    EXPECT_EQ(GetLastError(), 1413u);
    // A class cannot be unregistered while any of its windows exists.
    EXPECT_FALSE(UnregisterClassW(u"TlxShortLived", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClassW(u"TlxShortLived", nullptr));
    // Once the class is unregistered, its name no longer creates windows.
    EXPECT_EQ(CreateWindowExW(0, u"TlxShortLived", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST_F(Windows, TextGoesThroughTheMessagesAndIsCutToTheBuffer) {
    HWND h = Keep(Make(u"Tarnovelle", WS_POPUP, 0, 0, 10, 10));
    // The length counts characters without the terminator: ten here.
    EXPECT_EQ(GetWindowTextLengthW(h), 10);
    WCHAR small[5];
    // A five-character buffer takes four characters plus the terminator, and the count copied is
    // returned.
    EXPECT_EQ(GetWindowTextW(h, small, 5), 4);
    EXPECT_EQ(std::u16string(small), u"Tarn");
    Log().Clear();
    EXPECT_TRUE(SetWindowTextW(h, u"TLX-7200K"));
    // Setting the text passes through the procedure as exactly one WM_SETTEXT.
    EXPECT_EQ(Log().Of(h), (std::vector<UINT>{WM_SETTEXT}));
    EXPECT_EQ(TextOf(h), u"TLX-7200K");
    // The filter keeps only WM_GETTEXT, and reading the text above produced exactly one.
    EXPECT_EQ(Log().Of(h, {WM_GETTEXT}), (std::vector<UINT>{WM_GETTEXT}));
}

TEST_F(Windows, WindowDataByIndex) {
    HWND h = Keep(Make(u"", WS_POPUP, 0, 0, 10, 10));
    // Returns the old value, 0 on a new window.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 42);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), WS_POPUP);
    // The return is not checked; reading back through the 32-bit GetWindowLongW shows the extended
    // style took effect.
    SetWindowLongPtrW(h, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
    // Without replacement or subclassing, GWLP_WNDPROC reads back as the class procedure.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &ProbeProc);
    // A property stores a HANDLE-sized value under a string name. RemovePropW hands back the value
    // it removes, and a later GetPropW finds nothing.
    EXPECT_TRUE(SetPropW(h, u"Tlx.Page", reinterpret_cast<HANDLE>(7)));
    EXPECT_EQ(GetPropW(h, u"Tlx.Page"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(RemovePropW(h, u"Tlx.Page"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropW(h, u"Tlx.Page"), nullptr);
}

// Subclassing by replacing the procedure: the newest replacement sees a message first and passes
// it on with CallWindowProcW.
std::vector<std::string> g_calls;
// These are the procedures the two replacements forward to, filled from the return values of
// SetWindowLongPtrW in the test.
WNDPROC g_prevA = nullptr;
WNDPROC g_prevB = nullptr;
// Records A for WM_USER and always forwards to the procedure it replaced.
LRESULT ReplacementA(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) g_calls.push_back("A");
    return CallWindowProcW(g_prevA, h, m, w, l);
}
// Records B for WM_USER. With wParam 1 it answers 99 itself, so older procedures never see that
// message.
LRESULT ReplacementB(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) {
        g_calls.push_back("B");
        if (w == 1) return 99; // swallowed
    }
    return CallWindowProcW(g_prevB, h, m, w, l);
}

TEST_F(Windows, ReplacedProceduresRunNewestFirst) {
    HWND h = Keep(Make(u"", WS_POPUP, 0, 0, 10, 10));
    g_calls.clear();
    // Each install returns the procedure it displaced, forming the chain ReplacementB,
    // ReplacementA, ProbeProc.
    g_prevA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReplacementA)));
    g_prevB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReplacementB)));
    EXPECT_EQ(g_prevA, &ProbeProc);
    EXPECT_EQ(g_prevB, &ReplacementA);
    Log().Clear();
    SendMessageW(h, WM_USER, 0, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B", "A"}));
    // ProbeProc, at the end of the chain, logs the message once.
    EXPECT_EQ(Log().Of(h), (std::vector<UINT>{WM_USER}));
    g_calls.clear();
    Log().Clear();
    EXPECT_EQ(SendMessageW(h, WM_USER, 1, 0), 99);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B"}));
    // The swallowed message never reached ProbeProc, so nothing was logged.
    EXPECT_TRUE(Log().Of(h).empty());
}

// The subclass chain of SetWindowSubclass.
LRESULT Sub(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref) {
    // Records the id and reference data, for example sub2:20, for WM_USER only.
    if (m == WM_USER) {
        g_calls.push_back("sub" + std::to_string(id) + ":" + std::to_string(ref));
        // Subclass 2 takes itself out while it runs; the message still goes on down the chain.
        if (id == 2 && w == 1) RemoveWindowSubclass(h, Sub, 2);
    }
    return DefSubclassProc(h, m, w, l);
}

TEST_F(Windows, SubclassChainRunsLatestFirstAndSurvivesRemoval) {
    HWND h = Keep(Make(u"", WS_POPUP, 0, 0, 10, 10));
    g_calls.clear();
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 1, 10));
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 2, 20));
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 3, 30));
    ASSERT_TRUE(SetWindowSubclass(h, Sub, 1, 11)); // same id: new reference data, same place
    DWORD_PTR ref = 0;
    // The lookup by procedure and id returns the reference data currently stored.
    EXPECT_TRUE(GetWindowSubclass(h, Sub, 1, &ref));
    EXPECT_EQ(ref, 11u);
    Log().Clear();
    SendMessageW(h, WM_USER, 0, 0);
    // The latest subclass runs first: 3, then 2, then 1, which kept its old place with its new
    // data.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sub3:30", "sub2:20", "sub1:11"}));
    EXPECT_EQ(Log().Of(h), (std::vector<UINT>{WM_USER}));

    g_calls.clear();
    SendMessageW(h, WM_USER, 1, 0);
    // Subclass 2 removes itself during this message, but all three still run.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sub3:30", "sub2:20", "sub1:11"}));
    g_calls.clear();
    SendMessageW(h, WM_USER, 0, 0);
    // From the next message on, subclass 2 is gone.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"sub3:30", "sub1:11"}));

    EXPECT_TRUE(RemoveWindowSubclass(h, Sub, 3));
    EXPECT_TRUE(RemoveWindowSubclass(h, Sub, 1));
    // Removing an id that is no longer installed fails.
    EXPECT_FALSE(RemoveWindowSubclass(h, Sub, 1));
    // With the chain empty the window has its own procedure back.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC)), &ProbeProc);
    g_calls.clear();
    SendMessageW(h, WM_USER, 0, 0);
    // ProbeProc does not write to g_calls, so an empty list shows that no subclass ran.
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Windows, TreeNavigationFollowsCreationOrder) {
    HWND top = Keep(Make(u"", WS_POPUP, 0, 0, 100, 100));
    // The children are not kept: they go with top, and c3 is moved out and destroyed by hand
    // below.
    HWND c1 = Make(u"", WS_CHILD, 0, 0, 1, 1, top, 1);
    HWND c2 = Make(u"", WS_CHILD, 0, 0, 1, 1, top, 2);
    HWND c3 = Make(u"", WS_CHILD, 0, 0, 1, 1, top, 3);
    // The first child and each next sibling follow creation order.
    EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    EXPECT_EQ(GetWindow(c3, GW_HWNDPREV), c2);
    EXPECT_EQ(GetWindow(c3, GW_HWNDNEXT), nullptr);
    // GetDlgItem looks a child up by control id, and an unknown id gives null.
    EXPECT_EQ(GetDlgItem(top, 3), c3);
    EXPECT_EQ(GetDlgItem(top, 9), nullptr);
    EXPECT_TRUE(IsChild(top, c2));
    EXPECT_EQ(GetAncestor(c2, GA_ROOT), top);
    // Moving one to the bottom of the z-order changes the order the dialog manager sees.
    SetWindowPos(c1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // With c1 at the bottom, c2 is first and c1 comes after c3.
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2);
    EXPECT_EQ(GetWindow(c3, GW_HWNDNEXT), c1);
    // SetParent returns the old parent. With a null parent, c3 becomes top-level and is no longer
    // top's child.
    EXPECT_EQ(SetParent(c3, nullptr), top);
    EXPECT_FALSE(IsChild(top, c3));
    // Destroyed here because TearDown only handles kept windows, and c3 no longer goes with top.
    DestroyWindow(c3);
}

TEST_F(Windows, GeometryInScreenAndClientCoordinates) {
    const DWORD style = WS_POPUP | WS_CAPTION;
    HWND top = Keep(Make(u"", style | WS_VISIBLE, 100, 50, 400, 300));
    RECT frame{0, 0, 0, 0};
    // On an empty rectangle, this yields the frame's insets: negative left and top, positive right
    // and bottom.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    // The arithmetic below depends on this: the top inset (caption plus border) is larger than the
    // side inset.
    ASSERT_LT(frame.top, frame.left); // the caption is above the client area
    HWND child = Make(u"", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top, 5);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(child, &r));
    // The child's screen x is the window x 100 minus the negative left inset, plus the child's own
    // 10.
    EXPECT_EQ(r.left, 100 - frame.left + 10);
    EXPECT_EQ(r.top, 50 - frame.top + 20);
    EXPECT_EQ(r.right - r.left, 30);
    EXPECT_EQ(r.bottom - r.top, 40);
    RECT c{};
    GetClientRect(top, &c);
    // The client size is the window size minus the whole frame's width and height.
    EXPECT_EQ(c.right, 400 - (frame.right - frame.left));
    EXPECT_EQ(c.bottom, 300 - (frame.bottom - frame.top));

    POINT p{1, 2};
    ClientToScreen(child, &p);
    EXPECT_EQ(p.x, r.left + 1);
    EXPECT_EQ(p.y, r.top + 2);
    // A screen point 3,4 inside the child. Converted into top's client coordinates, the same point
    // finds the child as top's direct child.
    POINT q{r.left + 3, r.top + 4};
    EXPECT_EQ(WindowFromPoint(q), child);
    ScreenToClient(top, &q);
    EXPECT_EQ(ChildWindowFromPoint(top, q), child);
    POINT pts[1] = {{0, 0}};
    // The child's client origin mapped into top's client coordinates is its creation position,
    // 10,20.
    MapWindowPoints(child, top, pts, 1);
    EXPECT_EQ(pts[0].x, 10);
    EXPECT_EQ(pts[0].y, 20);

    // A group box lets the point through to what is under it.
    HWND group = CreateWindowExW(0, u"Button", u"Orientation", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 200, 100, 80, 80,
                                 top, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    RECT g{};
    GetWindowRect(group, &g);
    // A point inside the group box resolves to the window under it, top, not to the box.
    EXPECT_EQ(WindowFromPoint(POINT{g.left + 5, g.top + 5}), top);

    Log().Clear();
    // A real move and resize sends the position-change pair, then WM_MOVE and WM_SIZE.
    MoveWindow(child, 15, 25, 35, 45, TRUE);
    EXPECT_EQ(Log().Of(child, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    Log().Clear();
    // Repeating the same geometry reports neither a move nor a size.
    MoveWindow(child, 15, 25, 35, 45, TRUE);
    EXPECT_EQ(Log().Of(child, {WM_MOVE, WM_SIZE}), std::vector<UINT>{});
}

TEST_F(Windows, DisablingOrHidingTheFocusTakesTheFocusAway) {
    HWND top = Keep(Make(u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100));
    HWND a = Make(u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
    HWND b = Make(u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 2);
    SetFocus(a);
    ASSERT_EQ(GetFocus(), a);
    Log().Clear();
    // Moving the focus sends the old window's WM_KILLFOCUS before the new window's WM_SETFOCUS.
    SetFocus(b);
    auto seq = Log().Sequence({WM_KILLFOCUS, WM_SETFOCUS});
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[0], std::make_pair(a, WM_KILLFOCUS));
    EXPECT_EQ(seq[1], std::make_pair(b, WM_SETFOCUS));
    Log().Clear();
    // Disabling the focused window clears the focus, with WM_KILLFOCUS coming before WM_ENABLE.
    EXPECT_FALSE(EnableWindow(b, FALSE)); // it was enabled
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(Log().Of(b, {WM_KILLFOCUS, WM_ENABLE}), (std::vector<UINT>{WM_KILLFOCUS, WM_ENABLE}));
    // TRUE because b was disabled before this call.
    EXPECT_TRUE(EnableWindow(b, TRUE));
    SetFocus(a);
    // TRUE because a was visible before; hiding the focused window also clears the focus.
    EXPECT_TRUE(ShowWindow(a, SW_HIDE));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_FALSE(IsWindowVisible(a));
    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(b)); // hidden with its parent
    // Visibility depends on the ancestors too, while b's own WS_VISIBLE style bit stays set.
    EXPECT_TRUE(GetWindowLongPtrW(b, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Windows, WindowsEndWithTheirThread) {
    HWND made = nullptr;
    // The window is created on a thread that has finished by the time join returns.
    std::thread t([&] { made = Make(u"Worker's", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10); });
    t.join();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindow(made));
    // Once the handle is gone, tlx::ui keeps no state for it.
    EXPECT_FALSE(tlx::ui::StateOf(made).has_value());
}

TEST_F(Windows, ScreenMetricsFollowTheDpi) {
    const int base = GetSystemMetrics(SM_CYCAPTION);
    // At 192 dpi, twice the base 96, the caption height doubles and the small icon grows from 16
    // to 32.
    tlx::ui::SetScreenDpi(192);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 2 * base);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 32);
    // Resets to 96 so later tests see the base metrics.
    tlx::ui::SetScreenDpi(96);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
    // The work area spans the full screen width but ends above the screen's bottom.
    EXPECT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN));
}

} // namespace
