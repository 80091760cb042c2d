// The basic controls: buttons (push, default push, check boxes, radio buttons, group boxes,
// owner-drawn), edits and statics. They answer their messages and tell their parent what a person
// did, the way the platform's own controls do.
#include "window_internal.h"

#include "platform/wingdi.h"

#include <algorithm>
#include <cstring>

namespace tlx::ui::detail {
namespace {

// Runs the window procedures for buttons, edits and statics, keeping each control's check, press,
// selection, limit, image and font in the shared window model that `ModelLock` guards. Each
// handler locks the model only for a short block to read or change its fields, and closes that
// block before it sends messages, notifies the parent or calls `Changed`, which takes the lock
// itself. Edits read a clamped snapshot (`EditView`), build the new text outside the lock, write
// it back and then send EN_UPDATE and EN_CHANGE. `FillBasicState` copies the same model fields
// into a `WindowState`, masking password text.
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// The six button types that carry a check state. For any other type, BM_GETCHECK and BM_GETSTATE
// report no check, SetCheck ignores the request and FillBasicState reports 0.
bool IsCheckType(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
           type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Radio buttons move the tab stop with their check and may send BN_DOUBLECLICKED.
bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// Marks the window for the journal and, when it keeps a picture, for a new drawing.
void Changed(HWND hwnd) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) return;
    MarkDirty(*w);
    // Only windows that keep a picture get it marked stale and their queue woken; all others are
    // only marked dirty for the journal.
    if (w->hasPicture) {
        w->pictureStale = true;
        w->invalid = true;
        // A window without a queue is still marked, just not woken.
        if (w->queue) w->queue->Wake();
    }
}

// Tests the mouse point packed in lParam against the client rectangle. The coordinates are signed,
// so a release left of or above the control counts as outside. The max with 1 makes a zero-size
// control still accept (0,0): with a 0x0 client area the bounds become 1x1, so (0,0) is inside and
// (1,0) is not.
bool InsideClient(HWND hwnd, LPARAM lParam) {
    RECT c{};
    GetClientRect(hwnd, &c);
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    return x >= 0 && y >= 0 && x < std::max<LONG>(c.right, 1) && y < std::max<LONG>(c.bottom, 1);
}

void SetCheck(HWND hwnd, UINT state) {
    DWORD style = 0;
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->button) return;
        const DWORD type = w->style & BS_TYPEMASK;
        if (!IsCheckType(type)) return;
        // Only three-state types keep BST_INDETERMINATE; on any other check type it becomes
        // BST_CHECKED.
        if (state == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) state = BST_CHECKED;
        // Keeps the low two bits, so an out-of-range value such as 5 becomes 1 (checked).
        state &= 3;
        // An unchanged state returns here, so nothing is redrawn or journaled.
        if (w->button->check == state) return;
        w->button->check = state;
        // A checked radio button is where Tab enters its group.
        if (IsRadio(type)) {
            if (state == BST_CHECKED)
                w->style |= WS_TABSTOP;
            else
                w->style &= ~WS_TABSTOP;
        }
        style = w->style;
    }
    (void)style;
    // Called after the locked block has closed, because Changed takes the lock itself.
    Changed(hwnd);
}

// What a click does: check boxes toggle, an automatic radio button checks itself and unchecks the
// others of its group; then the parent hears BN_CLICKED.
void Clicked(HWND hwnd) {
    // Reads and writes the check through BM_GETCHECK and BM_SETCHECK, so every change passes
    // through SetCheck's normalisation and tab-stop update.
    const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
    const UINT check = static_cast<UINT>(SendMessageW(hwnd, BM_GETCHECK, 0, 0));
    switch (type) {
    case BS_AUTOCHECKBOX: SendMessageW(hwnd, BM_SETCHECK, check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0); break;
    case BS_AUTO3STATE:
        // Cycles unchecked, then checked, then indeterminate, then back to unchecked.
        SendMessageW(hwnd, BM_SETCHECK,
                     check == BST_UNCHECKED ? BST_CHECKED : check == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED, 0);
        break;
    case BS_AUTORADIOBUTTON:
        // Clicking an already checked radio button changes nothing, but the parent still hears
        // BN_CLICKED.
        if (check != BST_CHECKED) {
            for (HWND other : GroupOf(hwnd)) {
                // Only other automatic radio buttons in the group are cleared; plain
                // BS_RADIOBUTTON siblings and other controls are left alone.
                if (other == hwnd || (StyleOf(other) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
                SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
            }
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        }
        break;
    default: break;
    }
    NotifyParent(hwnd, BN_CLICKED);
}

// Setting the same pressed state again returns before Changed, so no redraw is requested.
void SetPushed(HWND hwnd, bool pushed) {
    {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->button || w->button->pushed == pushed) return;
        w->button->pushed = pushed;
    }
    Changed(hwnd);
}

// Shared by the button and static image messages. A set stores the handle and type and returns the
// previous handle. A get returns the stored handle only when the requested type matches the stored
// one. For example, with an icon stored as type 1, a get asking for type 0 returns 0.
LRESULT ImageMessage(HANDLE& image, int& type, WPARAM wParam, LPARAM lParam, bool set) {
    HANDLE old = image;
    if (set) {
        image = reinterpret_cast<HANDLE>(lParam);
        type = static_cast<int>(wParam);
    } else if (static_cast<int>(wParam) != type) {
        return 0;
    }
    return reinterpret_cast<LRESULT>(old);
}

// ---- edits

struct EditView {
    // A copy of the edit's text taken under the lock, so callers can work on it after the lock is
    // released.
    std::u16string text;
    // ReadEdit guarantees 0 <= selStart <= selEnd <= text length.
    int selStart = 0;
    int selEnd = 0;
    int limit = 0;
    DWORD style = 0;
};

// When the window is gone or has no edit state, returns an empty view with limit 0, so
// ReplaceSelection then finds no room. A stored selection of 5..2 in a three-character text is
// clamped to 3..2 and swapped to 2..3.
EditView ReadEdit(HWND hwnd) {
    ModelGuard g(ModelLock());
    EditView v;
    auto w = Find(hwnd);
    if (!w || !w->edit) return v;
    v.text = w->text;
    v.selStart = std::clamp(w->edit->selStart, 0, static_cast<int>(v.text.size()));
    v.selEnd = std::clamp(w->edit->selEnd, 0, static_cast<int>(v.text.size()));
    if (v.selStart > v.selEnd) std::swap(v.selStart, v.selEnd);
    v.limit = w->edit->limit;
    v.style = w->style;
    return v;
}

// Stores offsets as given without clamping, so callers must pass positions inside `text`. It can
// set the modified flag but never clears it. It only marks the window dirty and does not request a
// redraw.
void WriteEdit(HWND hwnd, const std::u16string& text, int selStart, int selEnd, bool modified) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w || !w->edit) return;
    w->text = text;
    w->edit->selStart = selStart;
    w->edit->selEnd = selEnd;
    if (modified) w->edit->modified = true;
    MarkDirty(*w);
}

// Clamps both ends to the text and orders them, so any pair of integers yields a valid selection.
void SetSelection(HWND hwnd, int start, int end) {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w || !w->edit) return;
    const int len = static_cast<int>(w->text.size());
    w->edit->selStart = std::clamp(start, 0, len);
    w->edit->selEnd = std::clamp(end, 0, len);
    if (w->edit->selStart > w->edit->selEnd) std::swap(w->edit->selStart, w->edit->selEnd);
    MarkDirty(*w);
}

// Every text change made here sends EN_UPDATE first and EN_CHANGE after it.
void EditChanged(HWND hwnd) {
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
}

// Replaces the selection by `insert` as typing does; false when the limit refuses it.
bool ReplaceSelection(HWND hwnd, std::u16string_view insert, bool cut) {
    EditView v = ReadEdit(hwnd);
    std::u16string add(insert);
    // The room is the limit minus the text that survives once the selection is removed. With limit
    // 10, text length 8 and two characters selected, room = 10 - (8 - 2) = 4. The max with 0 keeps
    // text already over the limit at room 0.
    const std::size_t room =
        static_cast<std::size_t>(std::max(0, v.limit - (static_cast<int>(v.text.size()) - (v.selEnd - v.selStart))));
    if (add.size() > room) {
        // Typing refuses the whole insertion and sends EN_MAXTEXT. EM_REPLACESEL (cut) instead
        // truncates it, possibly to nothing, and still reports a change.
        if (!cut) {
            NotifyParent(hwnd, EN_MAXTEXT);
            return false;
        }
        add.resize(room);
    }
    std::u16string text = v.text.substr(0, static_cast<std::size_t>(v.selStart)) + add +
                          v.text.substr(static_cast<std::size_t>(v.selEnd));
    // The selection collapses to a caret just after the inserted text.
    const int caret = v.selStart + static_cast<int>(add.size());
    WriteEdit(hwnd, text, caret, caret, true);
    EditChanged(hwnd);
    return true;
}

// Out-of-range ends are clamped. An empty or reversed range returns without writing or notifying.
// Otherwise the caret lands at `from`.
void DeleteRange(HWND hwnd, int from, int to) {
    EditView v = ReadEdit(hwnd);
    from = std::clamp(from, 0, static_cast<int>(v.text.size()));
    to = std::clamp(to, 0, static_cast<int>(v.text.size()));
    if (from >= to) return;
    std::u16string text = v.text.substr(0, static_cast<std::size_t>(from)) + v.text.substr(static_cast<std::size_t>(to));
    WriteEdit(hwnd, text, from, from, true);
    EditChanged(hwnd);
}

// Lines of a multi-line edit: start offsets of every line (lines end at "\r\n").
std::vector<int> LineStarts(const std::u16string& text) {
    std::vector<int> starts{0};
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\r' && text[i + 1] == u'\n') starts.push_back(static_cast<int>(i + 2));
    return starts;
}

// upper_bound finds the first start greater than `index`, and the line before it holds `index`.
// With starts {0, 4}: index 4 gives 2 - 1 = 1, and index 3 (the '\n') gives 1 - 1 = 0.
int LineOf(const std::vector<int>& starts, int index) {
    auto it = std::upper_bound(starts.begin(), starts.end(), index);
    return static_cast<int>(it - starts.begin()) - 1;
}

// `line` must be a valid index into `starts`. A line's length excludes its "\r\n", and the last
// line runs to the end of the text. For "ab\r\ncd" both lines have length 2 (4 - 2 - 0, and 6 -
// 4).
int LineLength(const std::u16string& text, const std::vector<int>& starts, int line) {
    const int start = starts[static_cast<std::size_t>(line)];
    const int end = line + 1 < static_cast<int>(starts.size()) ? starts[static_cast<std::size_t>(line) + 1] - 2
                                                                : static_cast<int>(text.size());
    return end - start;
}

LRESULT EditChar(HWND hwnd, WCHAR c) {
    EditView v = ReadEdit(hwnd);
    const bool multi = (v.style & ES_MULTILINE) != 0;
    // Backspace deletes the selection if there is one, otherwise the character before the caret.
    if (c == 0x08) {
        if (v.style & ES_READONLY) return 0;
        if (v.selStart != v.selEnd) {
            DeleteRange(hwnd, v.selStart, v.selEnd);
        } else if (v.selStart > 0) {
            int from = v.selStart - 1;
            // In a multi-line edit a "\r\n" pair goes as one. For "a\r\nb" with the caret at 3,
            // `from` steps from 2 to 1 and the result is "ab".
            if (multi && from > 0 && v.text[static_cast<std::size_t>(from)] == u'\n' &&
                v.text[static_cast<std::size_t>(from) - 1] == u'\r')
                --from;
            DeleteRange(hwnd, from, v.selStart);
        }
        return 0;
    }
    if (c == 0x0D) {
        // Enter inserts a line break only in an editable multi-line edit. Otherwise it is dropped
        // without a beep.
        if (!multi || (v.style & ES_READONLY)) return 0;
        ReplaceSelection(hwnd, u"\r\n", false);
        return 0;
    }
    // A tab that fails this test falls through to the control-character check below and is
    // dropped.
    if (c == 0x09 && multi && !(v.style & ES_READONLY)) {
        ReplaceSelection(hwnd, u"\t", false);
        return 0;
    }
    // Other control characters are dropped silently. Only printable characters beep in a read-only
    // or numeric edit.
    if (c < 0x20) return 0;
    if (v.style & ES_READONLY) {
        MessageBeep(0);
        return 0;
    }
    // ES_NUMBER accepts only the ASCII digits.
    if ((v.style & ES_NUMBER) && (c < u'0' || c > u'9')) {
        MessageBeep(0);
        return 0;
    }
    // The case styles map ASCII letters only.
    if ((v.style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
    if ((v.style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    const char16_t s[1] = {c};
    ReplaceSelection(hwnd, std::u16string_view(s, 1), false);
    return 0;
}

// Handles caret keys by computing a target offset and passing it to `move`. Every path returns 0
// except keys left to DefWindowProcW.
LRESULT EditKey(HWND hwnd, WPARAM key, LPARAM lParam) {
    EditView v = ReadEdit(hwnd);
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const int len = static_cast<int>(v.text.size());
    // With Shift the range only grows to include `to`. From 2..5, Shift+Left gives 1..5 and
    // Shift+Right gives 2..6.
    auto move = [&](int to) {
        to = std::clamp(to, 0, len);
        // Without Shift the caret moves and the selection goes; with it the selection grows.
        if (shift)
            SetSelection(hwnd, std::min(v.selStart, to), std::max(v.selEnd, to));
        else
            SetSelection(hwnd, to, to);
    };
    switch (key) {
    case VK_DELETE:
        if (v.style & ES_READONLY) return 0;
        if (v.selStart != v.selEnd) {
            DeleteRange(hwnd, v.selStart, v.selEnd);
        } else if (v.selStart < len) {
            // Delete removes a "\r\n" pair as one, mirroring Backspace.
            int to = v.selStart + 1;
            if (to < len && v.text[static_cast<std::size_t>(v.selStart)] == u'\r' &&
                v.text[static_cast<std::size_t>(to)] == u'\n')
                ++to;
            DeleteRange(hwnd, v.selStart, to);
        }
        return 0;
    // Without Shift, Left on a selection collapses it to its start without moving further. With no
    // selection the caret steps one left, and `move` stops it at 0.
    case VK_LEFT: move(v.selStart == v.selEnd || shift ? v.selStart - 1 : v.selStart); return 0;
    // Right mirrors Left: a selection collapses to its end, and `move` stops the caret at the text
    // length.
    case VK_RIGHT: move(v.selStart == v.selEnd || shift ? v.selEnd + 1 : v.selEnd); return 0;
    case VK_HOME: move(0); return 0;
    case VK_END: move(len); return 0;
    // Up, Down and every other key go to the default procedure.
    default: return DefWindowProcW(hwnd, WM_KEYDOWN, key, lParam);
    }
}

} // namespace

// Lists the parent's children in z-order (first child, then each next sibling). The group runs
// from the nearest sibling at or before `control` that has WS_GROUP (or the first child) up to,
// but not including, the next WS_GROUP sibling. With siblings A(WS_GROUP), B, C(WS_GROUP), D, the
// control B yields {A, B} and C yields {C, D}. A control with no parent, or not found among the
// children, forms a group by itself. Non-button siblings are included.
std::vector<HWND> GroupOf(HWND control) {
    std::vector<HWND> group;
    HWND parent = GetParent(control);
    if (!parent) return {control};
    std::vector<HWND> siblings;
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) siblings.push_back(h);
    auto it = std::find(siblings.begin(), siblings.end(), control);
    if (it == siblings.end()) return {control};
    // Back to the control that starts the group, then on to the next group's start.
    auto start = it;
    while (start != siblings.begin() && !(StyleOf(*start) & WS_GROUP)) --start;
    group.push_back(*start);
    for (auto i = start + 1; i != siblings.end() && !(StyleOf(*i) & WS_GROUP); ++i) group.push_back(*i);
    return group;
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Read from the window's style on every message, so a BM_SETSTYLE applies from the next
    // message on.
    const DWORD style = StyleOf(hwnd);
    const DWORD type = style & BS_TYPEMASK;
    switch (msg) {
    case WM_GETDLGCODE:
        switch (type) {
        case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
        }
    // A group box is transparent to hit tests, so clicks go to whatever lies beneath it.
    case WM_NCHITTEST: return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX) return 0;
        // With BS_NOTIFY, a double click on a radio or owner-draw button only notifies the parent.
        // On other buttons it acts as a second press.
        if (msg == WM_LBUTTONDBLCLK && (style & BS_NOTIFY) && (IsRadio(type) || type == BS_OWNERDRAW)) {
            NotifyParent(hwnd, BN_DOUBLECLICKED);
            return 0;
        }
        // Takes focus and capture and records `captured`, so the matching WM_LBUTTONUP can tell
        // that the press began on this button.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        SetCapture(hwnd);
        {
            ModelGuard g(ModelLock());
            if (auto w = Find(hwnd); w && w->button) w->button->captured = true;
        }
        SetPushed(hwnd, true);
        return 0;
    case WM_LBUTTONUP: {
        bool captured = false;
        {
            ModelGuard g(ModelLock());
            if (auto w = Find(hwnd); w && w->button) {
                captured = w->button->captured;
                w->button->captured = false;
            }
        }
        // A release without a recorded press does nothing.
        if (!captured) return 0;
        if (GetCapture() == hwnd) ReleaseCapture();
        SetPushed(hwnd, false);
        // Releasing outside the client area only unpresses the button; no click is reported.
        if (InsideClient(hwnd, lParam)) Clicked(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        // `spaceDown` pairs this press with the Space key-up that completes the click. Group boxes
        // never set it.
        if (wParam == VK_SPACE && type != BS_GROUPBOX) {
            {
                ModelGuard g(ModelLock());
                if (auto w = Find(hwnd); w && w->button) w->button->spaceDown = true;
            }
            SetPushed(hwnd, true);
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            bool down = false;
            {
                ModelGuard g(ModelLock());
                if (auto w = Find(hwnd); w && w->button) {
                    down = w->button->spaceDown;
                    w->button->spaceDown = false;
                }
            }
            // A key-up after focus was lost finds `spaceDown` cleared and produces no click.
            if (down) {
                SetPushed(hwnd, false);
                Clicked(hwnd);
            }
            return 0;
        }
        return 0;
    // Characters are answered here and not passed to the default procedure.
    case WM_CHAR: return 0;
    case BM_CLICK:
        if (!IsWindowEnabled(hwnd)) return 0;
        // The synthetic press and release use point (0,0), which InsideClient accepts even for a
        // zero-size control. Any type except the group box, whose press is ignored, therefore gets
        // a click.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_GETCHECK: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        // Types without a check state report 0 even if a check value is stored.
        return w && w->button && IsCheckType(type) ? w->button->check : 0;
    }
    case BM_SETCHECK: SetCheck(hwnd, static_cast<UINT>(wParam)); return 0;
    case BM_GETSTATE: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->button) return 0;
        // Combines the check, BST_PUSHED and BST_FOCUS into one value.
        return static_cast<LRESULT>((IsCheckType(type) ? w->button->check : 0) | (w->button->pushed ? BST_PUSHED : 0) |
                                    (FocusWindow() == hwnd ? BST_FOCUS : 0));
    }
    case BM_SETSTATE: SetPushed(hwnd, wParam != 0); return 0;
    case BM_SETSTYLE: {
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w) return 0;
            // Replaces only the low 16 bits (the button type and BS_ flags) and keeps the high
            // window-style bits. A wParam of 0x12345 contributes only 0x2345.
            w->style = (w->style & 0xFFFF0000u) | static_cast<DWORD>(wParam & 0xFFFF);
            // Recomputed, so switching to or from owner-draw turns picture tracking on or off.
            w->hasPicture = (w->style & BS_TYPEMASK) == BS_OWNERDRAW;
        }
        Changed(hwnd);
        return 0;
    }
    case BM_SETIMAGE:
    case BM_GETIMAGE: {
        LRESULT r;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w || !w->button) return 0;
            r = ImageMessage(w->button->image, w->button->imageType, wParam, lParam, msg == BM_SETIMAGE);
        }
        // Only a set redraws; a get changes nothing.
        if (msg == BM_SETIMAGE) Changed(hwnd);
        return r;
    }
    case WM_SETFOCUS:
        Changed(hwnd);
        if (style & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        {
            ModelGuard g(ModelLock());
            // Losing focus cancels a pending Space press and the pushed look, so a later key-up
            // cannot click.
            if (auto w = Find(hwnd); w && w->button) w->button->spaceDown = false;
        }
        SetPushed(hwnd, false);
        Changed(hwnd);
        if (style & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE: Changed(hwnd); return 0;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        Changed(hwnd);
        return r;
    }
    // The font is only stored and no redraw is requested.
    case WM_SETFONT: {
        ModelGuard g(ModelLock());
        if (auto w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT:
        // Owner-draw buttons get their picture drawn before the default paint.
        if (type == BS_OWNERDRAW) DrawOwnerPicture(hwnd, ODT_BUTTON);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        const DWORD style = StyleOf(hwnd);
        // DLGC_WANTALLKEYS is added only for a multi-line edit with ES_WANTRETURN, so only such an
        // edit receives Enter.
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_CREATE: return 0;
    case WM_SETTEXT: {
        // Stores the text through the default procedure. The selection and modified flag are then
        // reset.
        DefWindowProcW(hwnd, msg, wParam, lParam);
        bool created = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w || !w->edit) return FALSE;
            w->edit->selStart = w->edit->selEnd = 0;
            w->edit->modified = false;
            created = w->created;
        }
        // No EN_UPDATE or EN_CHANGE is sent until the window is marked created, so text set during
        // creation is silent.
        if (created) EditChanged(hwnd);
        return TRUE;
    }
    case WM_CHAR: return EditChar(hwnd, static_cast<WCHAR>(wParam));
    case WM_KEYDOWN: return EditKey(hwnd, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // The caret goes to the end of the text (positions inside the text are not modelled).
        EditView v = ReadEdit(hwnd);
        const int len = static_cast<int>(v.text.size());
        // A double click selects all of the text.
        if (msg == WM_LBUTTONDBLCLK)
            SetSelection(hwnd, 0, len);
        else
            SetSelection(hwnd, len, len);
        return 0;
    }
    case WM_SETFOCUS:
        Changed(hwnd);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Changed(hwnd);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case EM_GETSEL: {
        EditView v = ReadEdit(hwnd);
        // The full offsets are written through the pointers before the 16-bit check, so callers
        // with large text still get them.
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(v.selStart);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(v.selEnd);
        // If either end exceeds 0xFFFF it cannot be packed, so the result is -1. A start of 70000
        // returns -1.
        if (v.selStart > 0xFFFF || v.selEnd > 0xFFFF) return -1;
        return MAKELONG(static_cast<WORD>(v.selStart), static_cast<WORD>(v.selEnd));
    }
    case EM_SETSEL: {
        EditView v = ReadEdit(hwnd);
        const int len = static_cast<int>(v.text.size());
        int start = static_cast<int>(static_cast<std::intptr_t>(wParam));
        int end = static_cast<int>(lParam);
        // A start of -1 removes the selection and leaves the caret at the current end.
        if (start == -1) {
            SetSelection(hwnd, v.selEnd, v.selEnd);
            return 0;
        }
        // Out-of-range ends mean the end of the text. With length 5, (2, -1) selects 2..5, and (7,
        // 1) becomes 5..1, which SetSelection orders to 1..5.
        if (end < 0 || end > len) end = len;
        if (start < 0 || start > len) start = len;
        SetSelection(hwnd, start, end);
        return 0;
    }
    case EM_REPLACESEL: {
        auto* text = reinterpret_cast<LPCWSTR>(lParam);
        // Uses the truncating path, so text beyond the limit is cut rather than refused. A null
        // pointer inserts nothing and just deletes the selection.
        ReplaceSelection(hwnd, text ? std::u16string_view(text) : std::u16string_view(), true);
        return 0;
    }
    case EM_LIMITTEXT: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        // Zero means the largest limit, 0x7FFFFFFE, and larger requests are capped there. Existing
        // text is not trimmed.
        if (w && w->edit) w->edit->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
        if (w) MarkDirty(*w);
        return 0;
    }
    case EM_GETLIMITTEXT: return ReadEdit(hwnd).limit;
    case EM_GETLINECOUNT: {
        EditView v = ReadEdit(hwnd);
        // A single-line edit always reports one line. A multi-line edit reports the number of
        // "\r\n" pairs plus one.
        if (!(v.style & ES_MULTILINE)) return 1;
        return static_cast<LRESULT>(LineStarts(v.text).size());
    }
    case EM_LINEINDEX: {
        EditView v = ReadEdit(hwnd);
        auto starts = LineStarts(v.text);
        int line = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // -1 asks for the line holding the caret. Any other out-of-range line returns -1.
        if (line == -1) line = LineOf(starts, v.selStart);
        if (line < 0 || line >= static_cast<int>(starts.size())) return -1;
        return starts[static_cast<std::size_t>(line)];
    }
    case EM_LINEFROMCHAR: {
        EditView v = ReadEdit(hwnd);
        auto starts = LineStarts(v.text);
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // A negative index means the caret. An index past the end is clamped, which gives the last
        // line.
        if (index < 0) index = v.selStart;
        return LineOf(starts, std::min(index, static_cast<int>(v.text.size())));
    }
    case EM_LINELENGTH: {
        EditView v = ReadEdit(hwnd);
        auto starts = LineStarts(v.text);
        int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
        if (index < 0) index = v.selStart;
        return LineLength(v.text, starts, LineOf(starts, std::min(index, static_cast<int>(v.text.size()))));
    }
    case EM_GETLINE: {
        EditView v = ReadEdit(hwnd);
        auto starts = LineStarts(v.text);
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        const int line = static_cast<int>(wParam);
        if (!buffer || line < 0 || line >= static_cast<int>(starts.size())) return 0;
        WORD size;
        // The first WORD of the buffer holds its capacity in characters. It is read before the
        // copy overwrites it.
        std::memcpy(&size, buffer, sizeof size);
        // Copies at most that many characters, with no terminator, and returns the count. A
        // capacity of 1 on the line "cd" copies 'c' and returns 1.
        const int n = std::min<int>(size, LineLength(v.text, starts, line));
        std::copy_n(v.text.data() + starts[static_cast<std::size_t>(line)], n, buffer);
        return n;
    }
    case EM_GETMODIFY: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        return w && w->edit && w->edit->modified ? TRUE : FALSE;
    }
    case EM_SETMODIFY: {
        ModelGuard g(ModelLock());
        if (auto w = Find(hwnd); w && w->edit) w->edit->modified = wParam != 0;
        return 0;
    }
    case EM_SETREADONLY: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w) return FALSE;
        if (wParam)
            w->style |= ES_READONLY;
        else
            w->style &= ~static_cast<DWORD>(ES_READONLY);
        MarkDirty(*w);
        return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->edit) return 0;
        // A zero character also clears ES_PASSWORD.
        w->edit->passwordChar = static_cast<WCHAR>(wParam);
        if (wParam)
            w->style |= ES_PASSWORD;
        else
            w->style &= ~static_cast<DWORD>(ES_PASSWORD);
        MarkDirty(*w);
        return 0;
    }
    case EM_GETPASSWORDCHAR: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        if (!w || !w->edit || !(w->style & ES_PASSWORD)) return 0;
        // With ES_PASSWORD set but no stored character (as after creating with that style), '*' is
        // reported.
        return w->edit->passwordChar ? w->edit->passwordChar : u'*';
    }
    case EM_CANUNDO:
    case EM_UNDO:
    // No undo history is kept, so these report that nothing can be undone.
    case WM_UNDO: return FALSE;
    case EM_SCROLLCARET:
    case EM_EMPTYUNDOBUFFER: return 0;
    case WM_CLEAR:
    case WM_CUT: {
        EditView v = ReadEdit(hwnd);
        // Both only delete the selection, and nothing is put on the clipboard. An empty selection
        // or a read-only edit leaves the text unchanged.
        if (!(v.style & ES_READONLY)) DeleteRange(hwnd, v.selStart, v.selEnd);
        return 0;
    }
    case WM_SETFONT: {
        ModelGuard g(ModelLock());
        if (auto w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ENABLE: Changed(hwnd); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const DWORD style = StyleOf(hwnd);
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    // Without SS_NOTIFY the static is transparent to hit tests and never gets the mouse messages
    // below.
    case WM_NCHITTEST: return (style & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
        if (style & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (style & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        // The parent hears STN_ENABLE or STN_DISABLE according to wParam, and only with SS_NOTIFY.
        if (style & SS_NOTIFY) NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
        Changed(hwnd);
        return 0;
    case STM_SETICON:
    case STM_GETICON:
    case STM_SETIMAGE:
    case STM_GETIMAGE: {
        const bool set = msg == STM_SETICON || msg == STM_SETIMAGE;
        const WPARAM type = (msg == STM_SETICON || msg == STM_GETICON) ? static_cast<WPARAM>(1) /* IMAGE_ICON */ : wParam;
        // STM_SETICON carries the icon in wParam and always stores it as type 1.
        const LPARAM value = msg == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam;
        LRESULT r;
        {
            ModelGuard g(ModelLock());
            auto w = Find(hwnd);
            if (!w || !w->stat) return 0;
            // STM_GETICON returns the stored image only when it was stored as type 1.
            if (msg == STM_GETICON) return reinterpret_cast<LRESULT>(w->stat->imageType == 1 ? w->stat->image : nullptr);
            r = ImageMessage(w->stat->image, w->stat->imageType, type, value, set);
        }
        if (set) Changed(hwnd);
        return r;
    }
    case WM_SETTEXT: {
        LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        Changed(hwnd);
        return r;
    }
    case WM_SETFONT: {
        ModelGuard g(ModelLock());
        if (auto w = Find(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        ModelGuard g(ModelLock());
        auto w = Find(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT:
        // Owner-draw statics get their picture drawn before the default paint.
        if ((style & SS_TYPEMASK) == SS_OWNERDRAW) DrawOwnerPicture(hwnd, ODT_STATIC);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Copies button, edit and static fields from the model into `s`. A check stored on a non-check
// type is reported as 0. An image of type 1 goes into `images`, and any other type goes into
// `bitmap`.
void FillBasicState(const Window& w, WindowState& s) {
    if (w.button) {
        s.checked = static_cast<int>(w.button->check);
        s.pushed = w.button->pushed;
        const DWORD type = w.style & BS_TYPEMASK;
        s.isDefault = type == BS_DEFPUSHBUTTON;
        if (!IsCheckType(type)) s.checked = 0;
        if (w.button->image) {
            if (w.button->imageType == 1)
                s.images.push_back(ToHandle(reinterpret_cast<HWND>(w.button->image)));
            else
                s.bitmap = ToHandle(reinterpret_cast<HWND>(w.button->image));
        }
    }
    if (w.edit) {
        s.selStart = w.edit->selStart;
        s.selEnd = w.edit->selEnd;
        s.limit = w.edit->limit;
        s.readOnly = (w.style & ES_READONLY) != 0;
        if (w.style & ES_PASSWORD) {
            // Password text is replaced by the same number of mask characters. The stored password
            // character is used only if it is ASCII, otherwise '*'. A four-character text with '#'
            // shows "####". Without ES_PASSWORD, `s.text` is not touched here.
            const char mask = w.edit->passwordChar && w.edit->passwordChar < 0x80 ? static_cast<char>(w.edit->passwordChar) : '*';
            s.text.assign(w.text.size(), mask);
        }
    }
    if (w.stat && w.stat->image) {
        if (w.stat->imageType == 1)
            s.images.push_back(ToHandle(reinterpret_cast<HWND>(w.stat->image)));
        else
            s.bitmap = ToHandle(reinterpret_cast<HWND>(w.stat->image));
    }
}

} // namespace tlx::ui::detail
