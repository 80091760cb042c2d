// The window model's own records: windows, classes, thread queues, and the helpers the sources
// of the window system share.
//
// Locking: one recursive model lock guards every window, class and the focus; it is held only
// briefly and never while a window procedure runs or a thread waits. A thread queue has its own
// mutex, which may be taken while the model lock is held, never the other way round.
#pragma once

#include "platform/ui_front.h"
#include "platform/kernel.h"
#include "platform/winuser.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace tlx::ui::detail {

std::recursive_mutex& ModelLock();
using ModelGuard = std::lock_guard<std::recursive_mutex>;

struct ThreadQueue;
struct Window;

struct WndClass {
    std::u16string name;   // as registered
    std::u16string key;    // lower case, for lookups
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool system = false;   // registered by this layer
    int windows = 0;       // live windows of the class
};

struct SubclassEntry {
    SUBCLASSPROC proc = nullptr;
    UINT_PTR id = 0;
    DWORD_PTR refData = 0;
    bool removed = false;
};

// The state of a dialog window.
struct DialogInfo {
    bool ended = false;
    INT_PTR result = 0;
    bool modal = false;
    HWND focusSaved = nullptr;  // the control that had the focus when the dialog lost it
    int defId = 0;              // 0 = not set
    bool messageBox = false;
    UINT messageBoxType = 0;
    std::vector<int> buttons;
};

// The own state of the basic controls.
struct ButtonData {
    UINT check = BST_UNCHECKED;
    bool pushed = false;       // held down (BST_PUSHED)
    bool captured = false;     // the left button went down on it
    bool spaceDown = false;
    HANDLE image = nullptr;    // BM_SETIMAGE
    int imageType = 0;
};
struct EditData {
    int selStart = 0;
    int selEnd = 0;
    int limit = 0x7FFFFFFE;
    bool modified = false;
    WCHAR passwordChar = 0;
};
struct StaticData {
    HANDLE image = nullptr;    // STM_SETIMAGE / STM_SETICON
    int imageType = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t due = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WndClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    DWORD threadId = 0;
    HWND parent = nullptr;          // the parent of a child window
    HWND owner = nullptr;           // the owner of a top-level window
    std::vector<HWND> children;     // z-order: index 0 is the top
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    WNDPROC proc = nullptr;
    std::vector<std::uint8_t> extra;
    std::u16string text;
    RECT rect{};                    // in the parent's client coordinates; screen for top-level
    std::map<std::u16string, HANDLE> props;
    std::vector<std::shared_ptr<SubclassEntry>> subclasses;  // last installed first
    WNDPROC subclassOriginal = nullptr;
    HFONT font = nullptr;
    HICON iconSmall = nullptr;
    HICON iconBig = nullptr;
    BYTE alpha = 255;
    bool destroying = false;        // DestroyWindow runs
    bool gone = false;              // after WM_NCDESTROY
    bool created = false;           // WM_CREATE returned
    bool dirty = false;             // waits to be published
    // Painting.
    bool invalid = false;           // WM_PAINT pending
    bool hasPicture = false;
    bool pictureStale = true;
    cairo_surface_t* picture = nullptr;
    std::uint64_t pictureVersion = 0;
    int openDCs = 0;
    // Kinds.
    std::unique_ptr<DialogInfo> dialog;
    std::unique_ptr<ButtonData> button;
    std::unique_ptr<EditData> edit;
    std::unique_ptr<StaticData> stat;
};

// An entry of a thread's posted queue: a message, or a marker that ends an input action.
struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = true;
    bool IsDone() {
        std::lock_guard lock(m);
        return done;
    }
    void Finish(bool result) {
        std::lock_guard lock(m);
        done = true;
        ok = result;
        cv.notify_all();
    }
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, timeout, [&] { return done; })) return false;
        return ok;
    }
};
struct Posted {
    MSG msg{};
    // Set: not a message. A marker ends an input action: when the queue reaches it, the action
    // counts as handled once the thread next has nothing to do. A task runs on the thread when the
    // queue reaches it (what a person's action does beyond messages).
    std::shared_ptr<Completion> marker;
    std::function<void()> task;
};

// Work carried to a thread: a message sent from another thread, or a task of a front.
struct Incoming {
    std::function<void()> work;
    std::function<void()> cancel;  // the thread ended before the work ran
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t signal = 0;         // bumped on every wake-up
    std::deque<Posted> posted;
    std::deque<std::shared_ptr<Incoming>> incoming;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    // Owned by the thread itself (under the model lock).
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7F00;
    std::vector<HWND> dirty;          // windows to publish
    std::vector<HWND> destroyed;      // handles to publish as destroyed
    std::vector<std::shared_ptr<Completion>> idleWaiters;
    // The thread's input state (only the thread touches it).
    BYTE keys[256]{};
    MSG current{};
    int inSend = 0;
    HWND tracking = nullptr;          // TrackMouseEvent(TME_LEAVE)

    void Wake() {
        std::lock_guard lock(m);
        ++signal;
        cv.notify_all();
    }
};

// ---- windows (window_core.cpp)
std::shared_ptr<Window> Find(HWND hwnd);           // null for an unknown or destroyed handle
std::shared_ptr<Window> FindAny(HWND hwnd);        // also while WM_NCDESTROY runs
std::shared_ptr<WndClass> FindClass(std::u16string_view name);
std::vector<std::shared_ptr<Window>> AllWindows(); // creation order
std::u16string Lower(std::u16string_view s);
bool IsTopLevel(const Window& w);
RECT ClientRectOf(const Window& w);                // relative to the window's top-left
POINT ClientOriginOnScreen(const Window& w);
void MarkDirty(Window& w);                         // model lock held
bool VisibleChain(HWND hwnd);                      // it and its ancestors visible
bool EnabledChain(HWND hwnd);                      // it and its ancestors enabled
HWND TopLevelOf(HWND hwnd);
HWND FocusWindow();
HWND ActiveWindow();
void ForgetWindowState(HWND hwnd);                 // focus, capture, active (on destroy)
void RegisterSystemClasses();
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // on the owning thread
int Scaled(int value96);                           // value x DPI / 96

// ---- queues (message_queue.cpp)
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId);
DWORD CurrentThreadId();
void PostEntry(ThreadQueue& q, Posted entry, bool front = false);
// Runs `work` on the thread of `q`: at once when it is the calling thread, else carried there;
// false when the thread is gone or the wait timed out.
bool RunOn(const std::shared_ptr<ThreadQueue>& q, std::function<void()> work,
           std::chrono::milliseconds timeout);
// Handles the calling thread's own messages until `done` says so (a message loop with the dialog
// manager, as a modeless dialog's program runs).
void PumpUntil(const std::function<bool()>& done);
std::uint64_t Now();
void KillTimersOf(HWND hwnd);

// ---- journal (journal.cpp)
void Publish(ThreadQueue& q);                      // on the thread of q, without the model lock
void PublishAllFromThisThread();

// ---- dialogs (dialog.cpp)
// Creates a dialog from its compiled template; `modal` dialogs are top-level windows owned by
// `parent`. Null on failure.
HWND CreateDialogFromTemplate(std::string_view json, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param,
                              bool modal);
// Runs a modal dialog's loop (the owner disabled meanwhile) until EndDialog; destroys it and
// returns its result.
INT_PTR RunModalLoop(HWND dialog, HWND owner);

// ---- basic controls (controls_basic.cpp)
std::vector<HWND> GroupOf(HWND control);           // the control's WS_GROUP group among its siblings
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
void FillBasicState(const Window& w, WindowState& s);

// ---- pictures (picture.cpp)
void ReleasePicture(Window& w);                    // model lock held
void PaintWindow(HWND hwnd);                       // WM_PAINT now (the window counts as valid)
void DrawOwnerPicture(HWND hwnd, UINT ctlType);    // WM_DRAWITEM to the parent over the picture

// ---- message boxes (message_box.cpp)
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- text helpers
std::string Utf8(std::u16string_view s);
std::u16string Utf16(std::string_view s);
LRESULT NotifyParent(HWND control, UINT code);   // WM_COMMAND(id, code, control) to the parent

} // namespace tlx::ui::detail
