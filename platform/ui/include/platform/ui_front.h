// The window model as fronts see it: the browser front, the terminal front and the scripted user
// of tests read the windows through a journal of copies and act through one input API.
//
// Threads. Every window belongs to the thread that created it and only that thread changes it.
// The journal is written by the owning threads (each publishes the windows it changed before it
// waits for messages and after it handled an input action) and read by anyone. Input actions are
// carried into the owning thread's queue as the messages a person's action produces there, and
// the caller waits until they were handled (a modal loop that an action opens counts as handled
// once the loop waits for the next message). Called on the owning thread itself, an action runs
// the thread's messages right away, as a modeless dialog's message loop would.
#pragma once

#include "platform/winuser.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlx::ui {

// A window handle as a number (what fronts keep and send back).
using Handle = std::uint64_t;
Handle ToHandle(HWND hwnd) noexcept;
HWND ToHwnd(Handle handle) noexcept;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// An entry of a list-like control: combo box and list view items, tabs, menu items.
struct Item {
    std::string text;
    int image = -1;                     // index into `images`, -1 = none
    std::vector<std::string> subItems;  // further columns of a list view row
    bool selected = false;
    bool checked = false;
    bool enabled = true;
    int id = 0;                         // menu items: the command id
    bool operator==(const Item&) const = default;
};

struct Column {
    std::string text;
    int width = 0;
    bool operator==(const Column&) const = default;
};

// Everything a front draws of one window.
struct WindowState {
    Handle hwnd = 0;
    Handle parent = 0;  // the parent of a child window, 0 for a top-level one
    Handle owner = 0;   // the owner of a top-level window
    std::string className;
    int id = 0;         // control id (GWLP_ID) of a child
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::string text;   // UTF-8; a password edit shows one '*' per character
    Rect rect;          // window rectangle, in the parent's client coordinates (screen for a
                        // top-level window), device pixels of the current DPI
    Rect client;        // client area, relative to the window's own top-left corner
    int zOrder = 0;     // position among its siblings, 0 = top (the first child)
    bool visible = false;  // its own WS_VISIBLE (fronts combine it with the ancestors')
    bool enabled = true;   // its own state (not WS_DISABLED)
    bool focused = false;
    bool active = false;   // the active top-level window

    // The control part. The basic controls fill what applies to them; the common controls fill
    // theirs through a class describer (SetClassDescriber).
    int checked = 0;                 // BST_UNCHECKED / BST_CHECKED / BST_INDETERMINATE
    bool pushed = false;             // a button held down
    bool isDefault = false;          // the dialog's default push button
    std::vector<Item> items;
    int selection = -1;              // the current item, -1 = none
    int highlight = -1;              // the item under the pointer or in an open list
    std::vector<Column> columns;
    int rangeMin = 0;
    int rangeMax = 0;
    int pos = 0;
    int page = 0;
    Handle buddy = 0;
    int selStart = 0;                // edit selection (characters)
    int selEnd = 0;
    int limit = 0;                   // edit text limit
    bool readOnly = false;
    std::vector<Handle> images;      // icons (HICON) of an attached image list or of the control
                                     // itself; fetch the pixels with IconPng
    Handle bitmap = 0;               // a bitmap (HBITMAP) the control shows; see BitmapPng
    bool hasPicture = false;         // owner-drawn: fetch the pixels with Picture
    std::uint64_t pictureVersion = 0;  // bumped whenever the picture changed
    bool dropped = false;            // a drop-down list is open
    std::string tip;                 // text of the tooltip that belongs to this control, or the
                                     // text a tooltip window shows
    bool tipVisible = false;         // a tooltip window is showing
    bool modal = false;              // a dialog running its modal loop
    bool isMessageBox = false;
    std::uint32_t messageBoxType = 0;  // MB_* of a message box
    std::vector<int> buttons;        // a message box's buttons (IDOK, IDCANCEL ...) in order
    std::uint8_t alpha = 255;        // SetLayeredWindowAttributes
    bool minimized = false;
    // Anything else a class wants to show, as name and value.
    std::vector<std::pair<std::string, std::string>> properties;

    bool operator==(const WindowState&) const = default;
};

// What changed after a sequence number.
struct ChangeSet {
    std::uint64_t sequence = 0;        // the latest sequence number; ask for changes after it
    std::vector<WindowState> windows;  // windows changed (or created) since, in creation order
    std::vector<Handle> destroyed;     // windows destroyed since
    bool reset = false;                // the journal no longer reaches back that far: `windows`
                                       // then holds every live window and the front starts over
};

// Blocks until something changed after `after` or the timeout passed; thread-safe.
ChangeSet Changes(std::uint64_t after, std::chrono::milliseconds timeout);
// Every live window (reset is set).
ChangeSet Snapshot();
// The state of one window as last published; nullopt when it is unknown or gone.
std::optional<WindowState> StateOf(HWND hwnd);
// The latest sequence number.
std::uint64_t Sequence() noexcept;

// ---------------------------------------------------------------------------------------------
// The input API: what a person does. Each call is thread-safe, carries the action to the window's
// thread and waits until it was handled or `timeout` passed. False when the window is gone, not
// visible (itself or an ancestor), disabled (itself or an ancestor, as the owner of a modal dialog
// is), the action does not apply to its class, or the wait timed out.
//
// The actions produce the messages the real control produces when a person acts, through the
// window's whole subclass chain: Click is WM_LBUTTONDOWN and WM_LBUTTONUP at the control's centre
// (a button takes the focus, toggles or checks as its style says and tells its parent
// BN_CLICKED); Type is one WM_CHAR per character; Key is WM_KEYDOWN, WM_CHAR for a character
// key, WM_KEYUP, through the dialog manager (Tab, arrows, Enter, Esc). What programs set
// (BM_SETCHECK, WM_SETTEXT, CB_SETCURSEL ...) does not go through here.

inline constexpr std::chrono::milliseconds kDefaultTimeout{10000};

// Modifier keys held during an action.
enum Modifiers : unsigned { kNoModifiers = 0, kShift = 1, kControl = 2, kAlt = 4 };

bool Click(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
bool DoubleClick(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
// A check box or radio button clicked until it shows `state` (no click when it already does).
bool Check(HWND hwnd, int state, std::chrono::milliseconds timeout = kDefaultTimeout);
// An item chosen in a list (combo box, list view, tab control ...): the class's input handler.
bool Select(HWND hwnd, int index, std::chrono::milliseconds timeout = kDefaultTimeout);
// The control gets the focus (as by a click into it), then one WM_CHAR per character; with
// `replace` the whole text is selected first, so that the typing replaces it. "\b" is a backspace.
bool Type(HWND hwnd, std::u16string_view text, bool replace = false,
          std::chrono::milliseconds timeout = kDefaultTimeout);
bool Type(HWND hwnd, std::string_view utf8, bool replace = false,
          std::chrono::milliseconds timeout = kDefaultTimeout);
// A key pressed and released while `hwnd` has the focus (it gets it first if it has not).
bool Key(HWND hwnd, UINT virtualKey, unsigned modifiers = kNoModifiers,
         std::chrono::milliseconds timeout = kDefaultTimeout);
// A scroll bar, track bar or spinner moved: `code` is SB_* / TB_* as the control sends it.
bool Scroll(HWND hwnd, int code, int pos, std::chrono::milliseconds timeout = kDefaultTimeout);
// The focus moved to the control, as when a person clicks into it.
bool Focus(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
// The pointer moved over the control (item -1) or over one of its items.
bool Hover(HWND hwnd, int item = -1, std::chrono::milliseconds timeout = kDefaultTimeout);
// A drop-down list opened or closed.
bool DropDown(HWND hwnd, bool open, std::chrono::milliseconds timeout = kDefaultTimeout);
// The right button clicked at a screen point (default: the control's centre); the control's
// window procedure turns it into WM_CONTEXTMENU, which climbs to the dialog.
bool ContextMenu(HWND hwnd, std::optional<POINT> screenPoint = std::nullopt,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
// F1 pressed on the control, or the control clicked in what's-this mode: WM_HELP with
// HELPINFO_WINDOW, the control's handle and id and the pointer position, climbing to the dialog.
bool Help(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
// The window's close button (WM_SYSCOMMAND SC_CLOSE).
bool Close(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
// The button of a message box that gives `result` (IDOK, IDYES ...) clicked.
bool AnswerMessageBox(HWND box, int result, std::chrono::milliseconds timeout = kDefaultTimeout);
// An item of an open popup menu chosen (the menu window's class input handler).
bool ChooseMenuItem(HWND menu, UINT id, std::chrono::milliseconds timeout = kDefaultTimeout);
// The same for the open popup menu found among the visible windows (class "#32768").
// Given a window with a menu bar (SetMenu) or a system menu, the command is chosen from those:
// WM_COMMAND or WM_SYSCOMMAND is posted to the window after WM_INITMENU.
bool ChooseMenuItem(UINT id, std::chrono::milliseconds timeout = kDefaultTimeout);
// The menu bar of a window (SetMenu) as fronts show it: its items in order, each popup's items
// after it indented by two spaces, `id` the command (0 for popups and separators). Thread-safe;
// the window is published again when its bar changes. Empty when it has none.
std::vector<Item> MenuBar(HWND hwnd);
// Waits until the thread that owns `hwnd` has nothing left to do now (its queue is empty and no
// timer is due) and has published its changes.
bool WaitIdle(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);

// ---------------------------------------------------------------------------------------------
// Pictures for fronts.

// PNG bytes of an owner-drawn control's picture (its client size at the current DPI). The owner
// is asked to draw (WM_DRAWITEM) first when the picture is out of date. Empty when the window is
// gone or keeps no picture.
std::vector<std::uint8_t> Picture(HWND hwnd, std::chrono::milliseconds timeout = kDefaultTimeout);
// PNG bytes (8-bit RGB) of `width` x `height` pixels whose rows start `stride` bytes apart, each
// pixel a 32-bit 0x00RRGGBB (a cairo RGB24 surface's layout). Written for speed rather than size:
// pictures change with every move of a control and travel over the loopback only.
std::vector<std::uint8_t> EncodeRgbPng(const std::uint8_t* pixels, int width, int height, int stride);
// PNG bytes of an icon at its own size; empty when the handle is not an icon.
std::vector<std::uint8_t> IconPng(Handle icon);
// PNG bytes of a bitmap; empty when the handle is not a bitmap.
std::vector<std::uint8_t> BitmapPng(Handle bitmap);

// ---------------------------------------------------------------------------------------------
// The screen.

// The DPI that GetDeviceCaps(LOGPIXELSX / LOGPIXELSY) of a screen context reports and that
// system metrics are scaled by; set by the front before a sheet is created (96 x the browser's
// device pixel ratio). 96 until set.
void SetScreenDpi(int dpi) noexcept;
int ScreenDpi() noexcept;
// The screen size in device pixels (1920 x 1080 until set); the work area leaves 40 pixels of
// task bar at the bottom, scaled by the DPI.
void SetScreenSize(int width, int height) noexcept;
POINT CursorPos() noexcept;

// While at least one front is attached, MessageBoxW shows a message box window in the model
// (WindowState::isMessageBox, buttons by the MB_ type, answered by a click or AnswerMessageBox) and
// runs its modal loop; without one, boxes go to the notification sink (platform/user.h).
void AttachFront() noexcept;
void DetachFront() noexcept;
bool FrontAttached() noexcept;

// ---------------------------------------------------------------------------------------------
// Extension points for control classes (called on the window's own thread).

// Fills the control part of WindowState for windows of a class; runs when the window is
// published. The core has filled the window part (and, for its own classes, the control part).
using ClassDescriber = std::function<void(HWND, WindowState&)>;
void SetClassDescriber(std::u16string_view className, ClassDescriber describer);

// One input action as the class input handler sees it.
enum class Action {
    Click, DoubleClick, Check, Select, Type, Key, Scroll, Focus, Hover, DropDown, ContextMenu,
    Help, Close, ChooseMenuItem
};
struct Input {
    Action action = Action::Click;
    int index = -1;          // Select, Hover: item; Check: state; ChooseMenuItem: command id
    int code = 0;            // Scroll: code
    int pos = 0;             // Scroll: position
    bool open = false;       // DropDown
    UINT key = 0;            // Key: virtual key
    unsigned modifiers = 0;  // Key
    std::u16string text;     // Type
    POINT point{};           // ContextMenu: screen point
};
enum class InputResult {
    Handled,   // the handler did what a person's action does
    Refused,   // the action does not apply (the caller gets false)
    Default,   // let the core do its default for the action
};
// Runs on the window's thread, inside its message loop, for every action on windows of the class.
// The handler produces the action's messages itself (post them with PostMessageW to go through the
// application's loop, or send them).
using InputHandler = std::function<InputResult(HWND, const Input&)>;
void SetClassInputHandler(std::u16string_view className, InputHandler handler);
// Runs on the window's thread before every input action on one of that thread's windows, before
// the class handler (pop-ups that close on the next click or key watch the actions with it).
using InputObserver = std::function<void(HWND, const Input&)>;
void AddInputObserver(InputObserver observer);

// Puts a window into the journal (to be published again); call after a change that the
// describer shows.
void MarkChanged(HWND hwnd) noexcept;
// Sends WM_NOTIFY from a control to its parent: fills hwndFrom, idFrom and code of `header`
// (which opens the notification's record) and returns the parent's result.
LRESULT SendNotify(HWND control, UINT code, NMHDR* header) noexcept;
// Gives a window of a control class a picture (as owner-drawn buttons have), which then
// gets WM_PAINT when out of date and is what Picture returns.
void EnablePicture(HWND hwnd, bool enable) noexcept;
// Runs `task` on the window's thread, inside its message loop, and waits for it to finish (or
// the timeout; false then, and when the window is gone).
bool RunOnWindowThread(HWND hwnd, std::function<void()> task,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

// The text on the clipboard (UTF-8), with formats the owner promised rendered on the owner's
// thread first; nullopt when the clipboard holds no text. Thread-safe.
std::optional<std::string> ClipboardText();

// Dialogs from a compiled template given directly (the same JSON as the dialog resources), for
// tools and tests that have no module with resources.
HWND CreateDialogFromJson(std::string_view json, HWND parent, DLGPROC proc, LPARAM param) noexcept;
INT_PTR DialogBoxFromJson(std::string_view json, HWND owner, DLGPROC proc, LPARAM param) noexcept;

namespace testing {
// A clock that only moves when told: timers then fire when AdvanceClock passes their time.
void UseManualClock(bool manual) noexcept;
void AdvanceClock(std::chrono::milliseconds step) noexcept;
// Milliseconds on the clock that timers run by.
std::uint64_t ClockNow() noexcept;
} // namespace testing

} // namespace tlx::ui
