// Controls with a range and a position: up-down controls (spinners), track bars, scroll bars
// (the "ScrollBar" control and the bars of windows with WS_HSCROLL / WS_VSCROLL) and progress
// bars.
#include "controls_internal.h"

#include "platform/kernel.h"
#include "platform/wingdi.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace tlx::ui::ctl {
namespace {

// ---------------------------------------------------------------------------------------------
// Up-down controls.

struct UpDown {
    // Per-spinner state. Step and FormatPos read the range as given, so lower may exceed upper;
    // Low and High sort the two ends when a check needs them in order.
    explicit UpDown(HWND h) : hwnd(h) {}
    HWND hwnd;
    int lower = 100;  // the range as the control starts: 100 (lower) to 0 (upper)
    int upper = 0;
    int pos = 0;
    // Number base for the buddy text. UDM_SETBASE accepts only 10 or 16 and keeps the old value
    // otherwise.
    int base = 10;
    HWND buddy = nullptr;
    // Step uses only the first entry's nInc as the step size. UDM_SETACCEL refuses an empty table,
    // so this vector keeps at least one entry.
    std::vector<UDACCEL> accel{UDACCEL{0, 1}};
    // Set on a button press so that WM_LBUTTONUP sends SB_ENDSCROLL once per press, and never for
    // a release without a press.
    bool pressed = false;
};

constexpr UINT_PTR kBuddySubclass = 0x75644275;  // "udBu"

// Base 16 prints the low 16 bits as four hex digits, so 255 gives "0x00FF" and -1 gives "0xFFFF".
// Base 10 adds a comma every three digits unless UDS_NOTHOUSANDS is set.
std::u16string FormatPos(const UpDown& ud) {
    char text[32];
    if (ud.base == 16) {
        std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(ud.pos) & 0xFFFFu);
        return Utf16(text);
    }
    std::snprintf(text, sizeof text, "%d", ud.pos);
    std::string digits = text;
    if (!(Style(ud.hwnd) & UDS_NOTHOUSANDS)) {
        // A leading minus sign is skipped when placing commas. Without it, "-123" would become
        // "-,123".
        const std::size_t start = digits[0] == '-' ? 1 : 0;
        // The loop inserts from the right. For "1234567", i=7 inserts at 4 to give "1234,567",
        // then i=4 inserts at 1 to give "1,234,567", then i=1 stops.
        for (std::size_t i = digits.size(); i > start + 3; i -= 3) digits.insert(i - 3, 1, ',');
    }
    return Utf16(digits);
}

// The buddy's text as a number: false when it is not one.
bool ParseBuddy(const UpDown& ud, int* value) {
    WCHAR buffer[64]{};
    GetWindowTextW(ud.buddy, buffer, 64);
    std::u16string text(buffer);
    std::string digits;
    // Commas and spaces are dropped so that FormatPos output such as "1,234" reads back. Any
    // non-ASCII character becomes '?', which stops strtol, so that text is rejected.
    for (char16_t ch : text)
        if (ch != u',' && ch != u' ') digits.push_back(static_cast<char>(ch < 0x80 ? ch : '?'));
    if (digits.empty()) return false;
    char* end = nullptr;
    long v = 0;
    if (ud.base == 16) {
        // With base 16, strtol accepts an optional "0x" prefix, so "0x00FF" written by FormatPos
        // parses as 255.
        v = std::strtol(digits.c_str(), &end, 16);
    } else {
        v = std::strtol(digits.c_str(), &end, 10);
    }
    // Any character left after the number fails the whole parse, for example "12a".
    if (!end || *end != 0) return false;
    *value = static_cast<int>(v);
    return true;
}

// Low and High give the range in ascending order, whichever way it was set. The default lower 100
// and upper 0 give 0..100.
int Low(const UpDown& ud) { return std::min(ud.lower, ud.upper); }
int High(const UpDown& ud) { return std::max(ud.lower, ud.upper); }

void ShowBuddyText(UpDown& ud) {
    // The buddy text is written only for UDS_SETBUDDYINT and only while the buddy is still a
    // window.
    if (!ud.buddy || !(Style(ud.hwnd) & UDS_SETBUDDYINT) || !IsWindow(ud.buddy)) return;
    const std::u16string text = FormatPos(ud);
    SetWindowTextW(ud.buddy, text.c_str());
}

// Reads the buddy's number into the position when it is one within the range.
bool TakeBuddyValue(UpDown& ud) {
    // With no buddy, or without UDS_SETBUDDYINT, there is nothing to read. This counts as success
    // and the position stays as it was.
    if (!ud.buddy || !(Style(ud.hwnd) & UDS_SETBUDDYINT)) return true;
    int value = 0;
    // Text that is not a number, or is outside Low..High, leaves pos as it was. UDM_GETPOS and
    // UDM_GETPOS32 report this as an error.
    if (!ParseBuddy(ud, &value) || value < Low(ud) || value > High(ud)) return false;
    ud.pos = value;
    return true;
}

// Clamps into Low..High, rewrites the buddy text and returns the position from before the call.
// For example, with range 0..100 and pos 40, SetPos(150) stores 100 and returns 40.
int SetPos(UpDown& ud, int pos) {
    const int previous = ud.pos;
    ud.pos = std::clamp(pos, Low(ud), High(ud));
    ShowBuddyText(ud);
    MarkChanged(ud.hwnd);
    return previous;
}

// Only with UDS_ALIGNRIGHT or UDS_ALIGNLEFT and a buddy. The buddy loses the spinner's width, the
// spinner sits at the chosen edge, and both take the buddy's height.
void Align(UpDown& ud) {
    const DWORD style = Style(ud.hwnd);
    if (!ud.buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    HWND parent = GetParent(ud.hwnd);
    RECT b{};
    GetWindowRect(ud.buddy, &b);
    POINT corner{b.left, b.top};
    // MoveWindow places a child in its parent's client coordinates, so the buddy's screen corner
    // is converted first. Without a parent, screen coordinates are used as they are.
    if (parent) ScreenToClient(parent, &corner);
    RECT own{};
    GetWindowRect(ud.hwnd, &own);
    const int w = own.right - own.left;
    const int bw = b.right - b.left;
    const int bh = b.bottom - b.top;
    // Example: a 100-wide buddy at x=10 with a 16-wide spinner. The buddy becomes 84 wide at x=10
    // and the spinner moves to x=94. With left alignment the spinner is at x=10 and the buddy at
    // x=26.
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(ud.buddy, corner.x, corner.y, std::max(0, bw - w), bh, TRUE);
        MoveWindow(ud.hwnd, corner.x + std::max(0, bw - w), corner.y, w, bh, TRUE);
    } else {
        MoveWindow(ud.buddy, corner.x + w, corner.y, std::max(0, bw - w), bh, TRUE);
        MoveWindow(ud.hwnd, corner.x, corner.y, w, bh, TRUE);
    }
}

// One click of an arrow (or arrow key): ask the parent (UDN_DELTAPOS), move, tell it (WM_VSCROLL
// or WM_HSCROLL with SB_THUMBPOSITION, sent whether the position moved or not).
void Step(UpDown& ud, bool up) {
    // The handle is kept apart from ud because the parent can destroy the control during the
    // notifications below. The IsWindow checks then stop any further work on it.
    HWND hwnd = ud.hwnd;
    // Text typed into the buddy is taken first, so the step starts from what the user sees. Its
    // result is ignored, and unreadable text leaves the old position.
    TakeBuddyValue(ud);
    int delta = ud.accel.empty() ? 1 : static_cast<int>(ud.accel[0].nInc);
    if (!up) delta = -delta;
    // The sign flips when the range runs downwards. With the default lower 100 and upper 0, an up
    // click gives delta -1 and moves pos toward 0.
    if (ud.upper < ud.lower) delta = -delta;
    NMUPDOWN nm{};
    nm.iPos = ud.pos;
    nm.iDelta = delta;
    // A nonzero reply from the parent cancels the move. Otherwise the parent may rewrite
    // nm.iDelta, and that value is the one applied.
    if (!SendNotify(hwnd, UDN_DELTAPOS, &nm.hdr)) {
        if (!IsWindow(hwnd)) return;
        int next = ud.pos + nm.iDelta;
        if (next < Low(ud) || next > High(ud)) {
            // With UDS_WRAP, passing one end jumps to the other: range 0..10, pos 10, delta +1
            // gives 11, then 0. Without it, 11 clamps to 10, pos does not change and SetPos is
            // skipped.
            if (Style(hwnd) & UDS_WRAP) next = next < Low(ud) ? High(ud) : Low(ud);
            else next = std::clamp(next, Low(ud), High(ud));
        }
        if (next != ud.pos) SetPos(ud, next);
    }
    if (!IsWindow(hwnd)) return;
    // MAKEWPARAM keeps only the low 16 bits of the position, so a 32-bit position reaches the
    // parent truncated.
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, (Style(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(SB_THUMBPOSITION, ud.pos), reinterpret_cast<LPARAM>(hwnd));
}

// Ends a press or key hold with SB_ENDSCROLL. It goes to the parent through the same WM_HSCROLL or
// WM_VSCROLL choice as Step.
void EndScroll(HWND hwnd) {
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, (Style(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                     reinterpret_cast<LPARAM>(hwnd));
}

// The class check makes a handle that is not a spinner give null rather than data of another type.
UpDown* UpDownOf(HWND hwnd) { return IsClass(hwnd, u"msctls_updown32") ? Data<UpDown>(hwnd) : nullptr; }

// The buddy's arrow keys work the spinner (UDS_ARROWKEYS).
LRESULT BuddyKeys(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    // ref holds the spinner handle that SetBuddy passed to SetWindowSubclass.
    HWND spinner = reinterpret_cast<HWND>(ref);
    UpDown* ud = IsWindow(spinner) ? UpDownOf(spinner) : nullptr;
    // The buddy == hwnd check lets a window that is no longer this spinner's buddy pass every
    // message through unchanged.
    if (ud && ud->buddy == hwnd && (Style(spinner) & UDS_ARROWKEYS) && IsWindowEnabled(spinner)) {
        const bool horz = (Style(spinner) & UDS_HORZ) != 0;
        const UINT upKey = horz ? VK_RIGHT : VK_UP;
        const UINT downKey = horz ? VK_LEFT : VK_DOWN;
        // For a horizontal spinner, the right arrow steps up and the left arrow steps down.
        if (msg == WM_KEYDOWN && (wParam == upKey || wParam == downKey)) {
            Step(*ud, wParam == upKey);
            return 0;
        }
        if (msg == WM_KEYUP && (wParam == upKey || wParam == downKey)) {
            EndScroll(spinner);
            return 0;
        }
        // Adding DLGC_WANTARROWS makes the dialog manager deliver arrow keys to the buddy instead
        // of using them to move focus.
        if (msg == WM_GETDLGCODE) return DefSubclassProc(hwnd, msg, wParam, lParam) | DLGC_WANTARROWS;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// Takes the key subclass off the old buddy and puts it on the new one, then aligns the pair. A
// null buddy just clears the link. Returns the old buddy.
HWND SetBuddy(UpDown& ud, HWND buddy) {
    HWND previous = ud.buddy;
    if (previous && IsWindow(previous)) RemoveWindowSubclass(previous, BuddyKeys, kBuddySubclass);
    ud.buddy = buddy;
    if (buddy && IsWindow(buddy)) {
        SetWindowSubclass(buddy, BuddyKeys, kBuddySubclass, reinterpret_cast<DWORD_PTR>(ud.hwnd));
        Align(ud);
    }
    MarkChanged(ud.hwnd);
    return previous;
}

// Decides which arrow a click hit. Vertical: the top half steps up, so on a 24-high control y=11
// is up and y=12 is down. Horizontal: the right half steps up.
bool UpperHalf(HWND hwnd, LPARAM lParam) {
    const RECT rc = ClientRect(hwnd);
    if (Style(hwnd) & UDS_HORZ) return GET_X_LPARAM(lParam) >= rc.right / 2;
    return GET_Y_LPARAM(lParam) < rc.bottom / 2;
}

LRESULT UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // When Lifetime reports the message as taken, nothing below runs: WM_NCDESTROY returns 0 and
    // every other such message goes to DefWindowProcW.
    if (Lifetime<UpDown>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    UpDown* ud = Data<UpDown>(hwnd);
    if (!ud) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_CREATE:
        // UDS_AUTOBUDDY takes the window before this one in the Z order (GW_HWNDPREV) as the buddy
        // when the spinner is created.
        if (Style(hwnd) & UDS_AUTOBUDDY) {
            HWND previous = GetWindow(hwnd, GW_HWNDPREV);
            if (previous) SetBuddy(*ud, previous);
        }
        return 0;
    case WM_DESTROY:
        // Removing the subclass stops the buddy from routing arrow keys to a spinner that is being
        // destroyed.
        if (ud->buddy && IsWindow(ud->buddy)) RemoveWindowSubclass(ud->buddy, BuddyKeys, kBuddySubclass);
        return 0;
    case UDM_SETRANGE:
        // The low word is upper and the high word is lower, each sign-extended through short. For
        // example, lParam 0xFFFB000A gives upper 10 and lower -5.
        ud->upper = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        ud->lower = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        ud->pos = std::clamp(ud->pos, Low(*ud), High(*ud));
        MarkChanged(hwnd);
        return 0;
    case UDM_SETRANGE32:
        ud->lower = static_cast<int>(static_cast<std::intptr_t>(wParam));
        ud->upper = static_cast<int>(lParam);
        ud->pos = std::clamp(ud->pos, Low(*ud), High(*ud));
        MarkChanged(hwnd);
        return 0;
    case UDM_GETRANGE:
        // Packs both ends back into 16-bit words in the same order UDM_SETRANGE reads them, so
        // 32-bit values come back truncated.
        return MAKELONG(static_cast<WORD>(ud->upper), static_cast<WORD>(ud->lower));
    case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = ud->lower;
        if (lParam) *reinterpret_cast<int*>(lParam) = ud->upper;
        return 0;
    case UDM_SETPOS:
        // Only the low word is used, sign-extended, so 0xFFFF sets -1 before clamping.
        return SetPos(*ud, static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))));
    case UDM_SETPOS32:
        return SetPos(*ud, static_cast<int>(lParam));
    case UDM_GETPOS: {
        const bool ok = TakeBuddyValue(*ud);
        // The high word is 1 when the buddy text could not be read. The low word carries the
        // position truncated to 16 bits.
        return MAKELONG(static_cast<WORD>(ud->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
        const bool ok = TakeBuddyValue(*ud);
        // *lParam receives TRUE on failure and FALSE on success, the reverse of ok.
        if (lParam) *reinterpret_cast<BOOL*>(lParam) = ok ? FALSE : TRUE;
        return ud->pos;
    }
    case UDM_SETBUDDY:
        return reinterpret_cast<LRESULT>(SetBuddy(*ud, reinterpret_cast<HWND>(wParam)));
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(ud->buddy);
    case UDM_SETBASE: {
        // Any other base leaves the current one and returns 0. A change does not rewrite the buddy
        // text until the next SetPos.
        if (wParam != 10 && wParam != 16) return 0;
        const int previous = ud->base;
        ud->base = static_cast<int>(wParam);
        return previous;
    }
    case UDM_GETBASE:
        return ud->base;
    case UDM_SETACCEL: {
        const auto* accel = reinterpret_cast<const UDACCEL*>(lParam);
        if (!accel || wParam == 0) return FALSE;
        // wParam entries are copied, so the caller's array need not outlive the call.
        ud->accel.assign(accel, accel + wParam);
        return TRUE;
    }
    case UDM_GETACCEL: {
        auto* out = reinterpret_cast<UDACCEL*>(lParam);
        // Copies at most wParam entries into out, but always returns the full count. A null out
        // therefore just queries the count.
        const std::size_t n = std::min<std::size_t>(wParam, ud->accel.size());
        if (out) std::copy_n(ud->accel.begin(), n, out);
        return static_cast<LRESULT>(ud->accel.size());
    }
    case WM_LBUTTONDOWN:
        ud->pressed = true;
        // A click counts as one step. Holding the button does not repeat it here.
        Step(*ud, UpperHalf(hwnd, lParam));
        return 0;
    case WM_LBUTTONUP:
        if (ud->pressed) {
            ud->pressed = false;
            EndScroll(hwnd);
        }
        return 0;
    case WM_KEYDOWN:
        // The spinner's own arrow keys step whatever its orientation: up and right step up, down
        // and left step down.
        if (wParam == VK_UP || wParam == VK_RIGHT) Step(*ud, true);
        else if (wParam == VK_DOWN || wParam == VK_LEFT) Step(*ud, false);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN || wParam == VK_LEFT) EndScroll(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void DescribeUpDown(HWND hwnd, WindowState& s) {
    const UpDown* ud = Data<UpDown>(hwnd);
    if (!ud) return;
    // The ends are reported as stored, so rangeMin can be larger than rangeMax, as with the
    // default 100 and 0.
    s.rangeMin = ud->lower;
    s.rangeMax = ud->upper;
    s.pos = ud->pos;
    s.buddy = ud->buddy ? ToHandle(ud->buddy) : 0;
}

InputResult UpDownInput(HWND hwnd, const Input& input) {
    if (input.action != Action::Scroll) return InputResult::Default;
    // Only line up and line down have an arrow to press. Other scroll codes are refused.
    if (input.code != SB_LINEUP && input.code != SB_LINEDOWN) return InputResult::Refused;
    const RECT rc = ClientRect(hwnd);
    // A click is simulated at the quarter point inside the matching half. On a 16x24 vertical
    // spinner, SB_LINEUP clicks (8,6) and SB_LINEDOWN clicks (8,18). Horizontal SB_LINEUP clicks
    // at three quarters of the width, in the right half.
    POINT pt{rc.right / 2, input.code == SB_LINEUP ? rc.bottom / 4 : (rc.bottom * 3) / 4};
    if (Style(hwnd) & UDS_HORZ) pt = POINT{input.code == SB_LINEUP ? (rc.right * 3) / 4 : rc.right / 4, rc.bottom / 2};
    SendMouse(hwnd, WM_LBUTTONDOWN, pt, MK_LBUTTON);
    // The button-up message is sent only if the press did not destroy the window.
    if (IsWindow(hwnd)) SendMouse(hwnd, WM_LBUTTONUP, pt);
    return InputResult::Handled;
}

// ---------------------------------------------------------------------------------------------
// Track bars.

struct Trackbar {
    explicit Trackbar(HWND h) : hwnd(h) {}
    HWND hwnd;
    int min = 0;
    int max = 100;
    int pos = 0;
    // The default of 20 equals one fifth of the default range 0..100, matching what RangeChanged
    // computes.
    int page = 20;
    // Once TBM_SETPAGESIZE has been sent, range changes no longer recompute page.
    bool pageSet = false;
    int line = 1;
    // Kept at 1 or more by TBM_SETTICFREQ, so the division in TBM_GETNUMTICS cannot divide by
    // zero.
    int ticFreq = 1;
    // Tic positions in the order they were added. Duplicates are kept.
    std::vector<int> tics;
    int selStart = 0;
    int selEnd = 0;
    // Slot 0 is set by TBM_SETBUDDY with a nonzero wParam, slot 1 with zero. The handles are only
    // stored and returned.
    HWND buddies[2]{};
};

void RangeChanged(Trackbar& tb) {
    // A maximum below the minimum is raised to it. Then pos is clamped and, unless page was set
    // explicitly, page becomes a fifth of the span but at least 1. For 0..3 that gives 3/5=0, so
    // page is 1.
    if (tb.max < tb.min) tb.max = tb.min;
    tb.pos = std::clamp(tb.pos, tb.min, tb.max);
    if (!tb.pageSet) tb.page = std::max(1, (tb.max - tb.min) / 5);
    MarkChanged(tb.hwnd);
}

void TrackNotify(HWND hwnd, int code, int pos) {
    if (HWND parent = GetParent(hwnd)) {
        // Only thumb codes carry the position, in the high word truncated to 16 bits. Other codes
        // send 0 there.
        const bool thumb = code == TB_THUMBPOSITION || code == TB_THUMBTRACK;
        SendMessageW(parent, (Style(hwnd) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, thumb ? pos : 0),
                     reinterpret_cast<LPARAM>(hwnd));
    }
}

// A person moved the thumb: the position moves, then the parent is told (and told that the
// move ended, unless the thumb is still being dragged).
void TrackAction(Trackbar& tb, int code, int to) {
    HWND hwnd = tb.hwnd;
    int pos = tb.pos;
    switch (code) {
    case TB_LINEUP: pos -= tb.line; break;
    case TB_LINEDOWN: pos += tb.line; break;
    case TB_PAGEUP: pos -= tb.page; break;
    case TB_PAGEDOWN: pos += tb.page; break;
    case TB_TOP: pos = tb.min; break;
    case TB_BOTTOM: pos = tb.max; break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK: pos = to; break;
    default: return;
    }
    tb.pos = std::clamp(pos, tb.min, tb.max);
    MarkChanged(hwnd);
    TrackNotify(hwnd, code, tb.pos);
    // A drag in progress (TB_THUMBTRACK) gets no TB_ENDTRACK yet. The IsWindow check covers a
    // parent that destroyed the control while handling the first notification.
    if (code != TB_THUMBTRACK && IsWindow(hwnd)) TrackNotify(hwnd, TB_ENDTRACK, 0);
}

LRESULT TrackbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<Trackbar>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Trackbar* tb = Data<Trackbar>(hwnd);
    if (!tb) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // lParam read as a signed int, shared by the cases that take a plain value in lParam.
    const int value = static_cast<int>(lParam);
    switch (msg) {
    case TBM_GETPOS:
        return tb->pos;
    case TBM_SETPOS:
        // TBM_SETPOS moves silently. TBM_SETPOSNOTIFY below also sends TB_THUMBPOSITION, but not
        // TB_ENDTRACK.
        tb->pos = std::clamp(value, tb->min, tb->max);
        MarkChanged(hwnd);
        return 0;
    case TBM_SETPOSNOTIFY:
        tb->pos = std::clamp(value, tb->min, tb->max);
        MarkChanged(hwnd);
        TrackNotify(hwnd, TB_THUMBPOSITION, tb->pos);
        return 0;
    case TBM_SETRANGE:
        // Low word is min and high word is max, each sign-extended through short.
        tb->min = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        tb->max = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        RangeChanged(*tb);
        return 0;
    case TBM_SETRANGEMIN:
        tb->min = value;
        RangeChanged(*tb);
        return 0;
    case TBM_SETRANGEMAX:
        tb->max = value;
        RangeChanged(*tb);
        return 0;
    case TBM_GETRANGEMIN:
        return tb->min;
    case TBM_GETRANGEMAX:
        return tb->max;
    case TBM_SETTICFREQ:
        // Values below 1, including 0 and negative ones, become 1.
        tb->ticFreq = std::max(1, static_cast<int>(static_cast<std::intptr_t>(wParam)));
        MarkChanged(hwnd);
        return 0;
    case TBM_SETTIC:
        // Tics outside min..max are refused with FALSE. Tics already stored are not rechecked when
        // the range shrinks later.
        if (value < tb->min || value > tb->max) return FALSE;
        tb->tics.push_back(value);
        MarkChanged(hwnd);
        return TRUE;
    case TBM_CLEARTICS:
        tb->tics.clear();
        MarkChanged(hwnd);
        return 0;
    case TBM_GETTIC: {
        const int i = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // An index outside the stored tics returns -1.
        if (i < 0 || i >= static_cast<int>(tb->tics.size())) return -1;
        return tb->tics[static_cast<std::size_t>(i)];
    }
    case TBM_GETNUMTICS:
        if (Style(hwnd) & TBS_NOTICKS) return 0;
        // With TBS_AUTOTICKS, the count is one tic per ticFreq step plus the end tic. For 0..10
        // with frequency 3: 10/3=3, plus 1, plus 1 for the remainder, gives 5 (0, 3, 6, 9 and 10).
        if (Style(hwnd) & TBS_AUTOTICKS) return (tb->max - tb->min) / tb->ticFreq + 1 + ((tb->max - tb->min) % tb->ticFreq ? 1 : 0);
        // The +2 counts the tics at the two ends alongside the stored ones.
        return static_cast<LRESULT>(tb->tics.size()) + 2;
    case TBM_SETPAGESIZE: {
        const int previous = tb->page;
        // Stored as given, and it pins page so later range changes keep it.
        tb->page = value;
        tb->pageSet = true;
        return previous;
    }
    case TBM_GETPAGESIZE:
        return tb->page;
    case TBM_SETLINESIZE: {
        const int previous = tb->line;
        tb->line = value;
        return previous;
    }
    case TBM_GETLINESIZE:
        return tb->line;
    case TBM_SETSEL:
        // Start and end are stored as given, sign-extended from the two words. They are neither
        // clamped to the range nor put in order.
        tb->selStart = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
        tb->selEnd = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
        MarkChanged(hwnd);
        return 0;
    case TBM_SETSELSTART:
        tb->selStart = value;
        MarkChanged(hwnd);
        return 0;
    case TBM_SETSELEND:
        tb->selEnd = value;
        MarkChanged(hwnd);
        return 0;
    case TBM_GETSELSTART:
        return tb->selStart;
    case TBM_GETSELEND:
        return tb->selEnd;
    case TBM_CLEARSEL:
        tb->selStart = tb->selEnd = 0;
        MarkChanged(hwnd);
        return 0;
    case TBM_SETBUDDY: {
        // Any nonzero wParam selects slot 0.
        HWND& slot = tb->buddies[wParam ? 0 : 1];
        HWND previous = slot;
        slot = reinterpret_cast<HWND>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case TBM_GETBUDDY:
        return reinterpret_cast<LRESULT>(tb->buddies[wParam ? 0 : 1]);
    case WM_GETDLGCODE:
        // Asking for the arrow keys keeps the dialog manager from using them to move focus.
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        // Left and up both step toward min, right and down toward max. Page keys step by page, and
        // Home and End jump to the ends.
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: TrackAction(*tb, TB_LINEUP, 0); break;
        case VK_RIGHT:
        case VK_DOWN: TrackAction(*tb, TB_LINEDOWN, 0); break;
        case VK_PRIOR: TrackAction(*tb, TB_PAGEUP, 0); break;
        case VK_NEXT: TrackAction(*tb, TB_PAGEDOWN, 0); break;
        case VK_HOME: TrackAction(*tb, TB_TOP, 0); break;
        case VK_END: TrackAction(*tb, TB_BOTTOM, 0); break;
        default: break;
        }
        return 0;
    case WM_LBUTTONDOWN:
        // A click only takes focus. It does not move the thumb.
        if (GetFocus() != hwnd) SetFocus(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void DescribeTrackbar(HWND hwnd, WindowState& s) {
    const Trackbar* tb = Data<Trackbar>(hwnd);
    if (!tb) return;
    s.rangeMin = tb->min;
    s.rangeMax = tb->max;
    s.pos = tb->pos;
    s.page = tb->page;
    // Extra values go out as decimal strings under fixed keys.
    s.properties.emplace_back("lineSize", std::to_string(tb->line));
    s.properties.emplace_back("ticFrequency", std::to_string(tb->ticFreq));
    s.properties.emplace_back("selStart", std::to_string(tb->selStart));
    s.properties.emplace_back("selEnd", std::to_string(tb->selEnd));
}

InputResult TrackbarInput(HWND hwnd, const Input& input) {
    Trackbar* tb = Data<Trackbar>(hwnd);
    if (!tb) return InputResult::Refused;
    if (input.action != Action::Scroll) return InputResult::Default;
    // TB_LINEUP through TB_BOTTOM includes the thumb codes, which use input.pos. TB_ENDTRACK and
    // anything beyond it are refused.
    if (input.code < TB_LINEUP || input.code > TB_BOTTOM) return InputResult::Refused;
    // Taking focus can run other window code, so the window is checked again before TrackAction
    // uses tb.
    if (GetFocus() != hwnd) SetFocus(hwnd);
    if (IsWindow(hwnd)) TrackAction(*tb, input.code, input.pos);
    return InputResult::Handled;
}

// ---------------------------------------------------------------------------------------------
// Scroll bars.

struct ScrollState {
    int min = 0;
    int max = 100;
    // 0 means no proportional page. A nonzero page shortens the reachable range (see MaxPos).
    UINT page = 0;
    int pos = 0;
    // Thumb position during a drag. ReadInfo reports it only while tracking is set.
    int track = 0;
    bool tracking = false;
    UINT arrows = ESB_ENABLE_BOTH;
    // Set by ShowScrollBar for window bars.
    bool shown = true;
};

int MaxPos(const ScrollState& s) {
    // The highest position the thumb can reach is max minus page plus one, but not below min. For
    // min 0, max 100, page 10 that gives 91; page 0 or 1 gives 100.
    return std::max(s.min, s.max - std::max(static_cast<int>(s.page) - 1, 0));
}

int ApplyInfo(ScrollState& s, const SCROLLINFO& info) {
    // The maximum is raised to nMin if it is smaller, so a range is never inverted.
    if (info.fMask & SIF_RANGE) {
        s.min = info.nMin;
        s.max = std::max(info.nMin, info.nMax);
    }
    // Page is capped at the span plus one. With range 0..100, a page of 200 becomes 101, which
    // makes MaxPos 0.
    if (info.fMask & SIF_PAGE) s.page = std::min<UINT>(info.nPage, static_cast<UINT>(s.max - s.min + 1));
    if (info.fMask & SIF_POS) s.pos = info.nPos;
    // The position is clamped even without SIF_POS, so a range or page change keeps it reachable.
    // The value returned is the position after this clamp.
    s.pos = std::clamp(s.pos, s.min, MaxPos(s));
    return s.pos;
}

BOOL ReadInfo(const ScrollState& s, SCROLLINFO* info) {
    // Fails when info is null or asks for none of the SIF_ALL fields. Fields not asked for are
    // left alone.
    if (!info || !(info->fMask & SIF_ALL)) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.min;
        info->nMax = s.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s.page;
    if (info->fMask & SIF_POS) info->nPos = s.pos;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.tracking ? s.track : s.pos;
    return TRUE;
}

struct ScrollBar {
    explicit ScrollBar(HWND h) : hwnd(h) {}
    HWND hwnd;
    ScrollState state;
};

// The bars of ordinary windows (SB_HORZ, SB_VERT), by window.
struct WindowBars {
    ScrollState bars[2];
    // set[] is indexed by SB_HORZ or SB_VERT, like bars[].
    bool set[2]{};  // the program gave the bar a state (the window shows it then)
};
// Guards Bars(). FindBar takes it for window bars, and callers hold it through the returned lock
// while they use the state.
std::mutex barsMutex;
std::map<HWND, WindowBars>& Bars() {
    // Function-local static, built on first use and shared by every window that has bar state.
    static std::map<HWND, WindowBars> bars;
    return bars;
}

void ScrollNotify(HWND hwnd, int code, int pos) {
    if (HWND parent = GetParent(hwnd)) {
        // Only thumb codes carry the position in the high word, truncated to 16 bits.
        const bool thumb = code == SB_THUMBPOSITION || code == SB_THUMBTRACK;
        SendMessageW(parent, (Style(hwnd) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL,
                     MAKEWPARAM(code, thumb ? pos : 0), reinterpret_cast<LPARAM>(hwnd));
    }
}

// What a person does to a scroll bar: the parent is told and moves the bar itself.
void ScrollAction(ScrollBar& sb, int code, int pos) {
    HWND hwnd = sb.hwnd;
    // A drag only records the clamped track position and reports it. There is no SB_ENDSCROLL
    // until the drag ends with another code.
    if (code == SB_THUMBTRACK) {
        sb.state.tracking = true;
        sb.state.track = std::clamp(pos, sb.state.min, MaxPos(sb.state));
        ScrollNotify(hwnd, code, sb.state.track);
        return;
    }
    // No other code moves pos here. The parent is expected to answer with SBM_SETPOS or
    // SetScrollInfo, which clamps.
    if (code == SB_THUMBPOSITION) pos = std::clamp(pos, sb.state.min, MaxPos(sb.state));
    ScrollNotify(hwnd, code, pos);
    if (!IsWindow(hwnd)) return;
    // Any code other than the drag ends tracking, so ReadInfo goes back to reporting pos.
    // SB_ENDSCROLL is sent once, not twice when it is itself the code.
    sb.state.tracking = false;
    if (code != SB_ENDSCROLL) ScrollNotify(hwnd, SB_ENDSCROLL, 0);
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<ScrollBar>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    ScrollBar* sb = Data<ScrollBar>(hwnd);
    if (!sb) return DefWindowProcW(hwnd, msg, wParam, lParam);
    ScrollState& s = sb->state;
    switch (msg) {
    case WM_CREATE:
        EnablePicture(hwnd, true);
        return 0;
    case SBM_SETPOS: {
        const int previous = s.pos;
        // wParam is the new position, clamped to min..MaxPos. lParam is ignored. Returns the
        // previous position.
        s.pos = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), s.min, MaxPos(s));
        MarkChanged(hwnd);
        return previous;
    }
    case SBM_GETPOS:
        return s.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
        const int previous = s.pos;
        s.min = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // A maximum below the new minimum is raised to it. Both messages do the same thing and
        // return the position from before the call.
        s.max = std::max(s.min, static_cast<int>(lParam));
        s.pos = std::clamp(s.pos, s.min, MaxPos(s));
        MarkChanged(hwnd);
        return previous;
    }
    case SBM_GETRANGE:
        if (wParam) *reinterpret_cast<int*>(wParam) = s.min;
        if (lParam) *reinterpret_cast<int*>(lParam) = s.max;
        return 0;
    case SBM_SETSCROLLINFO: {
        const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
        // A null info changes nothing and returns the current position.
        if (!info) return s.pos;
        const int pos = ApplyInfo(s, *info);
        MarkChanged(hwnd);
        return pos;
    }
    case SBM_GETSCROLLINFO:
        return ReadInfo(s, reinterpret_cast<SCROLLINFO*>(lParam));
    case SBM_ENABLE_ARROWS:
        // The flags are stored as given, and the message always returns TRUE.
        s.arrows = static_cast<UINT>(wParam);
        MarkChanged(hwnd);
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: ScrollAction(*sb, SB_LINEUP, 0); break;
        case VK_RIGHT:
        case VK_DOWN: ScrollAction(*sb, SB_LINEDOWN, 0); break;
        case VK_PRIOR: ScrollAction(*sb, SB_PAGEUP, 0); break;
        case VK_NEXT: ScrollAction(*sb, SB_PAGEDOWN, 0); break;
        case VK_HOME: ScrollAction(*sb, SB_TOP, 0); break;
        case VK_END: ScrollAction(*sb, SB_BOTTOM, 0); break;
        default: break;
        }
        return 0;
    case WM_PAINT: {
        // The background comes from the parent (WM_CTLCOLORSCROLLBAR), as on the platform: a
        // brush to fill with, or the null brush when the parent painted the context itself.
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            const RECT rc = ClientRect(hwnd);
            HWND parent = GetParent(hwnd);
            LRESULT brush = parent ? SendMessageW(parent, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc),
                                                  reinterpret_cast<LPARAM>(hwnd))
                                   : 0;
            // A zero reply, or no parent, falls back to the system scroll bar color brush.
            if (!brush) brush = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
            // The null brush means the parent painted the background itself, so nothing is filled.
            // Only the background is painted in this handler.
            if (reinterpret_cast<HGDIOBJ>(brush) != GetStockObject(NULL_BRUSH))
                FillRect(dc, &rc, reinterpret_cast<HBRUSH>(brush));
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void DescribeScrollBar(HWND hwnd, WindowState& s) {
    const ScrollBar* sb = Data<ScrollBar>(hwnd);
    if (!sb) return;
    s.rangeMin = sb->state.min;
    s.rangeMax = sb->state.max;
    s.pos = sb->state.pos;
    s.page = static_cast<int>(sb->state.page);
    s.properties.emplace_back("vertical", (Style(hwnd) & SBS_VERT) ? "1" : "0");
    s.properties.emplace_back("arrows", std::to_string(sb->state.arrows));
    // trackPos appears only during a drag, when it can differ from pos.
    if (sb->state.tracking) s.properties.emplace_back("trackPos", std::to_string(sb->state.track));
}

InputResult ScrollBarInput(HWND hwnd, const Input& input) {
    ScrollBar* sb = Data<ScrollBar>(hwnd);
    if (!sb) return InputResult::Refused;
    if (input.action != Action::Scroll) return InputResult::Default;
    // SB_LINEUP through SB_ENDSCROLL covers every scroll code.
    if (input.code < SB_LINEUP || input.code > SB_ENDSCROLL) return InputResult::Refused;
    ScrollAction(*sb, input.code, input.pos);
    return InputResult::Handled;
}

// The class check means an SB_CTL call on any other kind of window finds no state.
ScrollBar* ScrollBarOf(HWND hwnd) { return IsClass(hwnd, u"ScrollBar") ? Data<ScrollBar>(hwnd) : nullptr; }

// The scroll state a call names: the control's own, or one bar of a window (made on first use
// when `create`). Null when there is none.
ScrollState* FindBar(HWND hwnd, int bar, bool create, std::unique_lock<std::mutex>& lock) {
    // A control's state lives in its window data and no lock is taken for it. For a window bar,
    // the returned lock holds barsMutex and the pointer stays valid only while the caller keeps
    // that lock.
    if (!IsWindow(hwnd)) return nullptr;
    if (bar == SB_CTL) {
        ScrollBar* sb = ScrollBarOf(hwnd);
        return sb ? &sb->state : nullptr;
    }
    if (bar != SB_HORZ && bar != SB_VERT) return nullptr;
    lock = std::unique_lock<std::mutex>(barsMutex);
    auto& all = Bars();
    auto it = all.find(hwnd);
    // A bar exists if the window has the WS_HSCROLL or WS_VSCROLL style for it, or if the program
    // set it earlier. A query on a styled window with no entry still creates one with defaults
    // 0..100, position 0.
    const bool styled = (Style(hwnd) & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL)) != 0;
    if (!create && !styled && (it == all.end() || !it->second.set[bar])) return nullptr;
    if (it == all.end()) {
        // Entries for windows that no longer exist are swept out only when a new window is added,
        // which keeps dead handles from building up in the map.
        for (auto k = all.begin(); k != all.end();) k = IsWindow(k->first) ? std::next(k) : all.erase(k);
        it = all.emplace(hwnd, WindowBars{}).first;
    }
    // Only calls that set state mark the bar as given, so queries never make a bar count as set.
    if (create) it->second.set[bar] = true;
    return &it->second.bars[bar];
}

// ---------------------------------------------------------------------------------------------
// Progress bars.

struct Progress {
    explicit Progress(HWND h) : hwnd(h) {}
    HWND hwnd;
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    bool marquee = false;
    // Marquee interval in milliseconds. PBM_SETMARQUEE with lParam 0 keeps the current value.
    UINT marqueeMs = 30;
    // CLR_DEFAULT means no color was set. DescribeProgress leaves such colors out.
    COLORREF bar = CLR_DEFAULT;
    COLORREF bk = CLR_DEFAULT;
    int state = PBST_NORMAL;
};

int SetProgress(Progress& p, int pos) {
    const int previous = p.pos;
    // When high is below low, the upper bound becomes low, so every position is pinned to low.
    p.pos = std::clamp(pos, p.low, std::max(p.low, p.high));
    MarkChanged(p.hwnd);
    return previous;
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (Lifetime<Progress>(hwnd, msg)) {
        if (msg == WM_NCDESTROY) return 0;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Progress* p = Data<Progress>(hwnd);
    if (!p) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case PBM_SETRANGE: {
        const LRESULT previous = MAKELONG(static_cast<WORD>(p->low), static_cast<WORD>(p->high));
        // Both words are read unsigned, so this message gives 0..65535. The return value packs the
        // old range into 16-bit words.
        p->low = LOWORD(static_cast<std::uintptr_t>(lParam));
        p->high = HIWORD(static_cast<std::uintptr_t>(lParam));
        p->pos = std::clamp(p->pos, p->low, std::max(p->low, p->high));
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_SETRANGE32: {
        // The previous range is returned packed into 16-bit words, so 32-bit ends come back
        // truncated.
        const LRESULT previous = MAKELONG(static_cast<WORD>(p->low), static_cast<WORD>(p->high));
        p->low = static_cast<int>(static_cast<std::intptr_t>(wParam));
        p->high = static_cast<int>(lParam);
        p->pos = std::clamp(p->pos, p->low, std::max(p->low, p->high));
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_GETRANGE:
        if (lParam) {
            auto* range = reinterpret_cast<PBRANGE*>(lParam);
            range->iLow = p->low;
            range->iHigh = p->high;
        }
        // A nonzero wParam returns low and zero returns high. The PBRANGE, if given, gets both.
        return wParam ? p->low : p->high;
    case PBM_SETPOS:
        return SetProgress(*p, static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_DELTAPOS:
        return SetProgress(*p, p->pos + static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_GETPOS:
        return p->pos;
    case PBM_SETSTEP: {
        const int previous = p->step;
        p->step = static_cast<int>(static_cast<std::intptr_t>(wParam));
        return previous;
    }
    case PBM_GETSTEP:
        return p->step;
    case PBM_STEPIT: {
        const int previous = p->pos;
        // Stepping past either end wraps by the span. Low 0, high 100, step 10, pos 95 gives 105,
        // which wraps to 5. Step -10 from 5 gives -5, then 95. Landing exactly on high does not
        // wrap.
        int pos = p->pos + p->step;
        const int span = p->high - p->low;
        if (span > 0 && (pos > p->high || pos < p->low)) {
            pos = (pos - p->low) % span;
            if (pos < 0) pos += span;
            pos += p->low;
        }
        // With an empty or inverted span no wrap happens, and the clamp pins the position to low.
        p->pos = std::clamp(pos, p->low, std::max(p->low, p->high));
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_SETMARQUEE:
        p->marquee = wParam != 0;
        // Returns whether marquee mode is now on.
        if (lParam) p->marqueeMs = static_cast<UINT>(lParam);
        MarkChanged(hwnd);
        return p->marquee ? TRUE : FALSE;
    case PBM_SETBARCOLOR: {
        const COLORREF previous = p->bar;
        p->bar = static_cast<COLORREF>(lParam);
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_SETBKCOLOR: {
        const COLORREF previous = p->bk;
        p->bk = static_cast<COLORREF>(lParam);
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_GETBARCOLOR:
        return p->bar;
    case PBM_GETBKCOLOR:
        return p->bk;
    case PBM_SETSTATE: {
        const int previous = p->state;
        p->state = static_cast<int>(static_cast<std::intptr_t>(wParam));
        MarkChanged(hwnd);
        return previous;
    }
    case PBM_GETSTATE:
        return p->state;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void DescribeProgress(HWND hwnd, WindowState& s) {
    const Progress* p = Data<Progress>(hwnd);
    if (!p) return;
    s.rangeMin = p->low;
    s.rangeMax = p->high;
    s.pos = p->pos;
    s.page = p->step;
    // Marquee is reported only when the flag is set and the window has the PBS_MARQUEE style. The
    // step is reported in the page field.
    const bool marquee = p->marquee && (Style(hwnd) & PBS_MARQUEE);
    s.properties.emplace_back("marquee", marquee ? "1" : "0");
    if (marquee) s.properties.emplace_back("marqueeMs", std::to_string(p->marqueeMs));
    if (p->bar != CLR_DEFAULT) s.properties.emplace_back("barColor", std::to_string(p->bar));
    if (p->bk != CLR_DEFAULT) s.properties.emplace_back("backColor", std::to_string(p->bk));
    s.properties.emplace_back("state", std::to_string(p->state));
}

} // namespace

// Progress bars get a describer but no input handler here.
void RegisterRangeControls() {
    RegisterControlClass(u"msctls_updown32", UpDownProc);
    RegisterControlClass(u"msctls_trackbar32", TrackbarProc);
    RegisterControlClass(u"ScrollBar", ScrollBarProc);
    RegisterControlClass(u"msctls_progress32", ProgressProc);
    SetClassDescriber(u"msctls_updown32", DescribeUpDown);
    SetClassDescriber(u"msctls_trackbar32", DescribeTrackbar);
    SetClassDescriber(u"ScrollBar", DescribeScrollBar);
    SetClassDescriber(u"msctls_progress32", DescribeProgress);
    SetClassInputHandler(u"msctls_updown32", UpDownInput);
    SetClassInputHandler(u"msctls_trackbar32", TrackbarInput);
    SetClassInputHandler(u"ScrollBar", ScrollBarInput);
}

} // namespace tlx::ui::ctl

using namespace tlx::ui::ctl;
using tlx::ui::MarkChanged;

extern "C" {

// Window bars are created and marked as set on first use. The return value is the position after
// clamping. Any exception is caught, so this C entry point returns 0 instead of letting it escape.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) noexcept {
    (void)redraw;
    try {
        if (!info) return 0;
        // The redraw flag is passed as wParam, which SBM_SETSCROLLINFO ignores.
        if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
        std::unique_lock<std::mutex> lock;
        ScrollState* s = FindBar(hwnd, bar, true, lock);
        if (!s) return 0;
        const int pos = ApplyInfo(*s, *info);
        // Assigning an empty lock releases barsMutex before MarkChanged, so the mutex is not held
        // while the change is reported.
        lock = {};
        MarkChanged(hwnd);
        return pos;
    } catch (...) {
        return 0;
    }
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) noexcept {
    try {
        if (!info) return FALSE;
        if (bar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
        std::unique_lock<std::mutex> lock;
        // create is false, so a query does not mark the bar as set. The lock stays held until
        // ReadInfo has copied the state.
        ScrollState* s = FindBar(hwnd, bar, false, lock);
        return s ? ReadInfo(*s, info) : FALSE;
    } catch (...) {
        return FALSE;
    }
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) noexcept {
    try {
        // The new position goes in wParam and the redraw flag in lParam. Returns the previous
        // position, or 0 for an unknown window or bar.
        if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
        std::unique_lock<std::mutex> lock;
        ScrollState* s = FindBar(hwnd, bar, true, lock);
        if (!s) return 0;
        const int previous = s->pos;
        s->pos = std::clamp(pos, s->min, MaxPos(*s));
        lock = {};
        MarkChanged(hwnd);
        return previous;
    } catch (...) {
        return 0;
    }
}

int GetScrollPos(HWND hwnd, int bar) noexcept {
    try {
        if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
        std::unique_lock<std::mutex> lock;
        ScrollState* s = FindBar(hwnd, bar, false, lock);
        return s ? s->pos : 0;
    } catch (...) {
        return 0;
    }
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) noexcept {
    try {
        if (bar == SB_CTL) {
            SendMessageW(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
            // For a control, success means only that the window still exists after the message.
            return IsWindow(hwnd);
        }
        std::unique_lock<std::mutex> lock;
        ScrollState* s = FindBar(hwnd, bar, true, lock);
        if (!s) return FALSE;
        // Only SIF_RANGE is set, so the page and position stay and the position is re-clamped to
        // the new range.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
        ApplyInfo(*s, info);
        lock = {};
        MarkChanged(hwnd);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) noexcept {
    try {
        if (!minPos || !maxPos) return FALSE;
        if (bar == SB_CTL) {
            if (!ScrollBarOf(hwnd)) return FALSE;
            SendMessageW(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
            return TRUE;
        }
        std::unique_lock<std::mutex> lock;
        // A window bar that has no state reports 0..0 and still succeeds.
        ScrollState* s = FindBar(hwnd, bar, false, lock);
        *minPos = s ? s->min : 0;
        *maxPos = s ? s->max : 0;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) noexcept {
    try {
        // For a control, the scroll bar window itself is shown or hidden.
        if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
        const int first = bar == SB_BOTH ? SB_HORZ : bar;
        const int last = bar == SB_BOTH ? SB_VERT : bar;
        // SB_BOTH runs over SB_HORZ then SB_VERT, each under its own lock. A bar value that
        // FindBar rejects returns FALSE, possibly after an earlier bar was already changed.
        for (int b = first; b <= last; ++b) {
            std::unique_lock<std::mutex> lock;
            if (ScrollState* s = FindBar(hwnd, b, true, lock)) s->shown = show != 0;
            else return FALSE;
        }
        MarkChanged(hwnd);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) noexcept {
    try {
        if (bar == static_cast<UINT>(SB_CTL)) return static_cast<BOOL>(SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
        // The flags are stored without MarkChanged, unlike the other setters.
        std::unique_lock<std::mutex> lock;
        ScrollState* s = FindBar(hwnd, static_cast<int>(bar), true, lock);
        if (!s) return FALSE;
        s->arrows = arrows;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

} // extern "C"
