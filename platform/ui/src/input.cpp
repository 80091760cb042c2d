// The input API: what a person does, carried into the window's thread as the messages the action
// produces there. Each action waits until the thread has handled them (it has nothing left to do)
// or the timeout passed.
#include "window_internal.h"

#include <algorithm>

namespace tlx::ui::detail {
namespace {

// Class input handlers, keyed by lower-cased class name, and the input observers, all guarded by
// m.
struct Handlers {
    std::mutex m;
    std::map<std::u16string, InputHandler> byClass;
    std::vector<InputObserver> observers;
};

Handlers& H() {
    // Allocated once and never freed, so it stays valid for the whole life of the process.
    static Handlers* h = new Handlers;
    return *h;
}

// Reads the class key under the model lock and releases it before taking H().m, so the two locks
// are never held together. The handler is returned as a copy, so it runs with no lock held;
// unknown windows or classes give an empty handler.
InputHandler HandlerOf(HWND hwnd) {
    std::u16string key;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return {};
        key = w->cls->key;
    }
    std::lock_guard lock(H().m);
    auto it = H().byClass.find(key);
    return it == H().byClass.end() ? InputHandler{} : it->second;
}

// Null for an unknown window, which Act, WaitIdle and RunOnWindowThread turn into false.
std::shared_ptr<ThreadQueue> QueueOfWindow(HWND hwnd) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    return w ? w->queue : nullptr;
}

// What the core does by default; runs on the window's thread. False refuses the action.
using Core = std::function<bool(HWND, const std::shared_ptr<ThreadQueue>&)>;

// Runs an action: on the window's thread the class handler (if any) or `core` queues the action's
// messages; a marker after them finishes the action once the thread is idle again.
bool Act(HWND hwnd, const Input& input, std::chrono::milliseconds timeout, Core core) {
    auto q = QueueOfWindow(hwnd);
    if (!q) return false;
    auto done = std::make_shared<Completion>();
    // Runs on the window's thread. A destroyed, hidden or disabled window, including one with a
    // hidden or disabled ancestor, fails the action before anything is posted.
    auto work = [hwnd, input, core, q, done] {
        if (!IsWindow(hwnd) || !VisibleChain(hwnd) || !EnabledChain(hwnd)) {
            done->Finish(false);
            return;
        }
        bool ok = false;
        InputResult r = InputResult::Default;
        std::vector<InputObserver> observers;
        {
            std::lock_guard lock(H().m);
            observers = H().observers;
        }
        for (const auto& observe : observers) observe(hwnd, input);
        // An observer may have destroyed the target, as the help pop-up observer does, so the
        // window is checked again.
        if (!IsWindow(hwnd)) {
            done->Finish(false);
            return;
        }
        if (auto handler = HandlerOf(hwnd)) r = handler(hwnd, input);
        // Handled succeeds without the core, and Default falls through to the core. Refused, or
        // Default with no core (Select, Scroll, DropDown), fails.
        if (r == InputResult::Handled)
            ok = true;
        else if (r == InputResult::Default && core)
            ok = core(hwnd, q);
        if (!ok) {
            done->Finish(false);
            return;
        }
        // The marker is posted last, so every message the handler or core queued lies ahead of it.
        PostEntry(*q, Posted{{}, done, {}});
    };
    // On the window's own thread, the work runs at once and this call pumps until done is
    // finished. The timeout does not apply here, and Wait(0) only reads the outcome.
    if (q->threadId == CurrentThreadId()) {
        work();
        PumpUntil([&] { return done->IsDone(); });
        return done->Wait(std::chrono::milliseconds(0));
    }
    // From another thread, the work goes into incoming under q->m, and bumping signal wakes the
    // window's thread. cancel, if called, reports failure instead of leaving the waiter to time
    // out.
    auto in = std::make_shared<Incoming>();
    in->work = work;
    in->cancel = [done] { done->Finish(false); };
    {
        std::lock_guard lock(q->m);
        // A queue whose thread has ended fails at once rather than waiting out the timeout.
        if (!q->alive) return false;
        q->incoming.push_back(in);
        ++q->signal;
        q->cv.notify_all();
    }
    return done->Wait(timeout);
}

void Post(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The time and cursor position are taken when the message is posted, as they would be for real
    // input.
    MSG m{hwnd, msg, wParam, lParam, static_cast<DWORD>(Now()), {}};
    GetCursorPos(&m.pt);
    PostEntry(*q, Posted{m, nullptr, {}});
}

void PostTask(const std::shared_ptr<ThreadQueue>& q, std::function<void()> task) {
    PostEntry(*q, Posted{{}, nullptr, std::move(task)});
}

// Centre of the client area in screen coordinates; for example, a 100x40 client area at screen
// (500,300) gives (550,320).
POINT CentreOnScreen(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    POINT p{r.right / 2, r.bottom / 2};
    ClientToScreen(hwnd, &p);
    return p;
}

// The pointer moves to a point on the screen: the window that tracked the pointer hears
// WM_MOUSELEAVE when the pointer is no longer over it.
void MovePointer(const std::shared_ptr<ThreadQueue>& q, POINT screen, HWND over) {
    SetCursorPos(screen.x, screen.y);
    HWND tracking = nullptr;
    {
        ModelGuard g(ModelLock());
        tracking = q->tracking;
        // Tracking is cleared under the model lock before WM_MOUSELEAVE is posted, so the leave is
        // posted only once. Staying over the tracked window posts nothing.
        if (tracking && tracking != over) q->tracking = nullptr;
    }
    if (tracking && tracking != over && IsWindow(tracking)) Post(q, tracking, WM_MOUSELEAVE, 0, 0);
}

// The window a mouse message at this point goes to: the control itself, or the ancestor that
// takes the point when the control lets it through (labels, group boxes).
HWND MouseTarget(HWND hwnd, POINT screen) {
    HWND at = WindowFromPoint(screen);
    // When the window under the point is neither hwnd nor an ancestor of it, for example a window
    // covering it, the message still goes to hwnd.
    if (at && (at == hwnd || IsChild(at, hwnd))) return at;
    return hwnd;
}

LPARAM ClientPoint(HWND hwnd, POINT screen) {
    POINT p = screen;
    ScreenToClient(hwnd, &p);
    // MAKELPARAM keeps 16 bits of each coordinate, so negative client coordinates survive as
    // two's-complement words.
    return MAKELPARAM(p.x, p.y);
}

void ActivateTopLevel(HWND hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top && GetForegroundWindow() != top) SetActiveWindow(top);
}

// The order matters: the pointer moves and leave tracking updates, and the top-level window
// activates, before the move and button messages are queued.
void PostClick(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, bool twice) {
    const POINT screen = CentreOnScreen(hwnd);
    const HWND target = MouseTarget(hwnd, screen);
    MovePointer(q, screen, target);
    ActivateTopLevel(hwnd);
    const LPARAM at = ClientPoint(target, screen);
    Post(q, target, WM_MOUSEMOVE, 0, at);
    Post(q, target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Post(q, target, WM_LBUTTONUP, 0, at);
    // The second press is WM_LBUTTONDBLCLK only if the target's class has CS_DBLCLKS; otherwise it
    // is a second plain press.
    if (twice) {
        bool dblclk = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(target);
            dblclk = w && (w->cls->style & CS_DBLCLKS);
        }
        Post(q, target, dblclk ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, at);
        Post(q, target, WM_LBUTTONUP, 0, at);
    }
}

bool IsClass(HWND hwnd, std::u16string_view key) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    return w && w->cls->key == key;
}

LPARAM KeyData(bool up) { return up ? static_cast<LPARAM>(0xC0000001u) : 1; }

// Modifiers are pressed in the order Shift, Control, Alt and released in reverse, around the key.
// With Alt, the key itself uses the SYS messages. For example, Ctrl+S posts Ctrl down, S down, S
// up, Ctrl up.
void PostKey(const std::shared_ptr<ThreadQueue>& q, HWND hwnd, UINT vk, unsigned modifiers) {
    const bool alt = (modifiers & kAlt) != 0;
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    if (modifiers & kShift) Post(q, hwnd, down, VK_SHIFT, KeyData(false));
    if (modifiers & kControl) Post(q, hwnd, down, VK_CONTROL, KeyData(false));
    if (alt) Post(q, hwnd, WM_SYSKEYDOWN, VK_MENU, KeyData(false));
    Post(q, hwnd, down, vk, KeyData(false));
    Post(q, hwnd, up, vk, KeyData(true));
    if (alt) Post(q, hwnd, WM_SYSKEYUP, VK_MENU, KeyData(true));
    if (modifiers & kControl) Post(q, hwnd, up, VK_CONTROL, KeyData(true));
    if (modifiers & kShift) Post(q, hwnd, up, VK_SHIFT, KeyData(true));
}

} // namespace
} // namespace tlx::ui::detail

namespace tlx::ui::detail {
// Menus (menu.cpp): choosing from a window's menu bar or system menu, and whether the system menu
// lets a window close. Weak, so that the core stands without them.
[[gnu::weak]] bool ChooseFromMenuBar(HWND hwnd, UINT id);
[[gnu::weak]] bool SystemCommandAllowed(HWND hwnd, UINT command);
} // namespace tlx::ui::detail

namespace tlx::ui {

using namespace detail;

// An empty handler removes the class's entry. Names are lower-cased, so registration ignores case.
void SetClassInputHandler(std::u16string_view className, InputHandler handler) {
    std::lock_guard lock(H().m);
    if (handler)
        H().byClass[Lower(className)] = std::move(handler);
    else
        H().byClass.erase(Lower(className));
}

// Empty observers are ignored, and observers once added stay for the life of the process.
void AddInputObserver(InputObserver observer) {
    if (!observer) return;
    std::lock_guard lock(H().m);
    H().observers.push_back(std::move(observer));
}

bool Click(HWND hwnd, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Click;
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        PostClick(q, h, false);
        return true;
    });
}

bool DoubleClick(HWND hwnd, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::DoubleClick;
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        PostClick(q, h, true);
        return true;
    });
}

bool Check(HWND hwnd, int state, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Check;
    in.index = state;
    // Works out how many clicks reach the wanted state. An auto three-state button cycles, so
    // clicks = (state - current) mod 3; for example, current 2 and wanted 0 gives ((0-2)%3+3)%3 =
    // 1. A plain three-state or check box takes one click if the state differs.
    return Act(hwnd, in, timeout, [state](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        if (!IsClass(h, u"button")) return false;
        const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
        const int current = static_cast<int>(SendMessageW(h, BM_GETCHECK, 0, 0));
        int clicks = 0;
        switch (type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
            if (state != BST_CHECKED && state != BST_UNCHECKED) return false;
            clicks = current == state ? 0 : 1;
            break;
        case BS_3STATE:
        case BS_AUTO3STATE:
            if (state < 0 || state > 2) return false;
            clicks = type == BS_AUTO3STATE ? ((state - current) % 3 + 3) % 3 : (current == state ? 0 : 1);
            break;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            // A person can check a radio button, not uncheck it.
            if (state != BST_CHECKED) return current == BST_UNCHECKED;
            clicks = current == BST_CHECKED ? 0 : 1;
            break;
        // Any other button type refuses the action.
        default: return false;
        }
        for (int i = 0; i < clicks; ++i) PostClick(q, h, false);
        return true;
    });
}

bool Select(HWND hwnd, int index, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Select;
    in.index = index;
    // No core: selection succeeds only when the class handler handles it.
    return Act(hwnd, in, timeout, nullptr);
}

bool Type(HWND hwnd, std::u16string_view text, bool replace, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Type;
    in.text = std::u16string(text);
    in.open = replace;
    // The text is copied into the lambda because the view may not outlive the call. An unfocused
    // control is clicked first, and replace selects everything before any character is posted.
    return Act(hwnd, in, timeout, [text = std::u16string(text), replace](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        if (GetFocus() != h) PostClick(q, h, false);
        if (replace) Post(q, h, EM_SETSEL, 0, -1);
        const bool multi = (GetWindowLongPtrW(h, GWL_STYLE) & ES_MULTILINE) != 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char16_t c = text[i];
            // "\r\n" sends a single '\r', because the '\n' after '\r' is skipped. A lone '\n'
            // becomes '\r' in a multi-line edit and is dropped otherwise. For example, "a\r\nb"
            // sends 'a', '\r', 'b'.
            if (c == u'\n') {
                if (i > 0 && text[i - 1] == u'\r') continue;
                if (!multi) continue;
                c = u'\r';
            }
            Post(q, h, WM_CHAR, c, 1);
        }
        return true;
    });
}

bool Type(HWND hwnd, std::string_view utf8, bool replace, std::chrono::milliseconds timeout) {
    // The UTF-16 temporary lives until the full expression ends, which covers the whole call.
    return Type(hwnd, std::u16string_view(Utf16(utf8)), replace, timeout);
}

bool Key(HWND hwnd, UINT virtualKey, unsigned modifiers, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Key;
    in.key = virtualKey;
    in.modifiers = modifiers;
    return Act(hwnd, in, timeout, [virtualKey, modifiers](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        // Focus is set directly on the window's thread before the key messages are queued, so they
        // reach a focused window.
        if (GetFocus() != h) SetFocus(h);
        PostKey(q, h, virtualKey, modifiers);
        return true;
    });
}

bool Scroll(HWND hwnd, int code, int pos, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Scroll;
    in.code = code;
    in.pos = pos;
    // No core: scrolling succeeds only when the class handler handles it.
    return Act(hwnd, in, timeout, nullptr);
}

bool Focus(HWND hwnd, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Focus;
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        // Focus is set from a task, so it happens in queue order after messages posted earlier.
        PostTask(q, [h] {
            if (IsWindow(h)) SetFocus(h);
        });
        return true;
    });
}

bool Hover(HWND hwnd, int item, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Hover;
    in.index = item;
    // Moves the pointer and posts one move with no button. The item index reaches only the class
    // handler and observers.
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        const POINT screen = CentreOnScreen(h);
        const HWND target = MouseTarget(h, screen);
        MovePointer(q, screen, target);
        Post(q, target, WM_MOUSEMOVE, 0, ClientPoint(target, screen));
        return true;
    });
}

bool DropDown(HWND hwnd, bool open, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::DropDown;
    in.open = open;
    return Act(hwnd, in, timeout, nullptr);
}

bool ContextMenu(HWND hwnd, std::optional<POINT> screenPoint, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::ContextMenu;
    if (screenPoint) in.point = *screenPoint;
    // Uses the given screen point or the centre, then follows the same order as a click, with the
    // right button.
    return Act(hwnd, in, timeout, [screenPoint](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        const POINT screen = screenPoint ? *screenPoint : CentreOnScreen(h);
        const HWND target = MouseTarget(h, screen);
        MovePointer(q, screen, target);
        ActivateTopLevel(h);
        const LPARAM at = ClientPoint(target, screen);
        Post(q, target, WM_MOUSEMOVE, 0, at);
        Post(q, target, WM_RBUTTONDOWN, MK_RBUTTON, at);
        Post(q, target, WM_RBUTTONUP, 0, at);
        return true;
    });
}

bool Help(HWND hwnd, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Help;
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        const POINT screen = CentreOnScreen(h);
        MovePointer(q, screen, h);
        // WM_HELP is sent from a task, so it follows earlier queued messages, and MousePos reads
        // the cursor MovePointer placed.
        PostTask(q, [h] {
            if (!IsWindow(h)) return;
            HELPINFO hi{};
            hi.cbSize = sizeof hi;
            hi.iContextType = HELPINFO_WINDOW;
            hi.iCtrlId = GetDlgCtrlID(h);
            hi.hItemHandle = h;
            hi.dwContextId = 0;
            GetCursorPos(&hi.MousePos);
            SendMessageW(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
        });
        return true;
    });
}

bool Close(HWND hwnd, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::Close;
    return Act(hwnd, in, timeout, [](HWND h, const std::shared_ptr<ThreadQueue>& q) {
        // A greyed Close in the system menu disables the close button.
        if (SystemCommandAllowed && !SystemCommandAllowed(h, static_cast<UINT>(SC_CLOSE))) return false;
        Post(q, h, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    });
}

bool AnswerMessageBox(HWND box, int result, std::chrono::milliseconds timeout) {
    bool isBox = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(box);
        isBox = w && w->dialog && w->dialog->messageBox;
    }
    if (!isBox) return false;
    // result is the id of the box's button; clicking it takes the normal click path, including
    // observers and class handlers.
    HWND button = GetDlgItem(box, result);
    if (!button) return false;
    return Click(button, timeout);
}

bool ChooseMenuItem(HWND menu, UINT id, std::chrono::milliseconds timeout) {
    Input in;
    in.action = Action::ChooseMenuItem;
    in.index = static_cast<int>(id);
    return Act(menu, in, timeout, [id](HWND h, const std::shared_ptr<ThreadQueue>&) {
        // False when the menu code is not linked in.
        return ChooseFromMenuBar && ChooseFromMenuBar(h, id);
    });
}

bool ChooseMenuItem(UINT id, std::chrono::milliseconds timeout) {
    HWND menu = nullptr;
    {
        ModelGuard g(ModelLock());
        // Takes the visible window of class #32768; with several, the last in AllWindows order
        // wins.
        for (auto& w : AllWindows())
            if (w->cls->key == u"#32768" && (w->style & WS_VISIBLE)) menu = w->handle;
    }
    return menu && ChooseMenuItem(menu, id, timeout);
}

bool WaitIdle(HWND hwnd, std::chrono::milliseconds timeout) {
    auto q = QueueOfWindow(hwnd);
    if (!q) return false;
    auto done = std::make_shared<Completion>();
    // On the window's own thread, this pumps until the idle waiter completes and returns true,
    // with no timeout.
    if (q->threadId == CurrentThreadId()) {
        {
            ModelGuard g(ModelLock());
            q->idleWaiters.push_back(done);
        }
        PumpUntil([&] { return done->IsDone(); });
        return true;
    }
    {
        std::lock_guard lock(q->m);
        // A queue whose thread has ended fails before a waiter is registered.
        if (!q->alive) return false;
    }
    {
        ModelGuard g(ModelLock());
        q->idleWaiters.push_back(done);
    }
    // Wakes the window's thread so an already idle thread still completes the waiter, which then
    // gets at most timeout.
    q->Wake();
    return done->Wait(timeout);
}

bool RunOnWindowThread(HWND hwnd, std::function<void()> task, std::chrono::milliseconds timeout) {
    auto q = QueueOfWindow(hwnd);
    if (!q) return false;
    // An unknown window fails without running the task.
    return RunOn(q, std::move(task), timeout);
}

} // namespace tlx::ui
