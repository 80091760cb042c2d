// Dialogs: creation from the compiled JSON templates, the default dialog procedure, the dialog
// manager's keyboard (IsDialogMessageW), modal loops, and the dialog item helpers.
#include "window_internal.h"

#include "platform/resource.h"
#include "platform/wingdi.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cwchar>

namespace tlx::ui::detail {
namespace {

// The dialog state of a window record, or null both for a missing window and for a window without
// dialog state. Callers treat a null result as "not a live dialog".
DialogInfo* Info(const std::shared_ptr<Window>& w) { return w ? w->dialog.get() : nullptr; }

// Reads a 32-bit style field. An absent key gives 0, and a signed or unsigned JSON integer is cast
// to DWORD, so -1 becomes 0xFFFFFFFF. Any other type throws, which CreateDialogFromTemplate
// reports as ERROR_INVALID_DATA.
DWORD Number(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return 0;
    const auto& v = j.at(key);
    if (v.is_number_unsigned()) return static_cast<DWORD>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<DWORD>(v.get<std::int64_t>());
    throw std::runtime_error("style is not a number");
}

// Returns the first string found under "text" or "caption", converted to UTF-16. A non-string
// value under one key is skipped in favour of the other, and with neither the text is empty.
std::u16string Text(const nlohmann::json& j) {
    for (const char* key : {"text", "caption"})
        if (j.contains(key) && j.at(key).is_string()) return Utf16(j.at(key).get<std::string>());
    return {};
}

// Template rectangles are [x, y, width, height] and become a RECT with right and bottom computed,
// e.g. [10, 20, 100, 30] gives {10, 20, 110, 50}. A missing rect is all zeros; a wrong shape
// throws, and get<int> throws on non-numbers.
RECT RectOf(const nlohmann::json& j) {
    RECT r{0, 0, 0, 0};
    if (!j.contains("rect")) return r;
    const auto& a = j.at("rect");
    if (!a.is_array() || a.size() != 4) throw std::runtime_error("rect needs four numbers");
    const int x = a[0].get<int>(), y = a[1].get<int>(), cx = a[2].get<int>(), cy = a[3].get<int>();
    return RECT{x, y, x + cx, y + cy};
}

// Messages whose answer is the dialog procedure's return value itself rather than DWLP_MSGRESULT.
// DefDlgProcW uses this to decide where a nonzero result comes from; the WM_CTLCOLOR messages form
// one contiguous range.
bool IsSpecialResult(UINT msg) {
    return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM ||
           msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

// The controls of a dialog in tab order: its children, descending into children that are
// themselves control parents (property pages inside a sheet) in their place.
void Flatten(HWND parent, std::vector<HWND>& out) {
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        const DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE));
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
        // A hidden control parent is not expanded: it is kept as a single entry, so none of its
        // controls enter the tab order.
        if ((ex & WS_EX_CONTROLPARENT) && (style & WS_VISIBLE)) {
            Flatten(h, out);
            continue;
        }
        out.push_back(h);
    }
}

// A control the keyboard can reach: it and its parents below the dialog are visible and enabled
// (the dialog itself may still be hidden, as it is while it initialises).
bool Usable(HWND dialog, HWND h) {
    ModelGuard g(ModelLock());
    // Walks up through the parents under the model lock. Reaching the dialog's handle means every
    // window on the way passed both checks. A chain that ends without meeting the dialog, such as
    // a stale handle or a window of another dialog, counts as unusable.
    for (auto w = Find(h); w; w = Find(w->parent)) {
        if (w->handle == dialog) return true;
        if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
    }
    return false;
}

// Sets focus the way the dialog manager does: a control reporting DLGC_HASSETSEL, such as an edit
// field, also gets all its text selected (EM_SETSEL 0 to -1).
void DlgSetFocus(HWND control) {
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The focus a dialog gives when it gets the focus: the control that had it, else the first
// tab stop.
void RestoreFocus(HWND dialog) {
    HWND saved = nullptr;
    {
        // The saved handle is only copied out under the lock; the focus calls below run after the
        // guard is released.
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        if (!Info(w)) return;
        saved = w->dialog->focusSaved;
    }
    // The saved control is used only while it is still a descendant of this dialog and reachable
    // by keyboard. Otherwise focus goes to the first tab stop, which is null for a dialog without
    // any.
    if (saved && IsChild(dialog, saved) && Usable(dialog, saved)) {
        SetFocus(saved);
        return;
    }
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (first) DlgSetFocus(first);
}

// Returns the RT_DIALOG resource's bytes taken as JSON text. An empty string stands for every
// failure (no resource, nothing loaded, zero size), so callers treat empty as not found.
std::string TemplateOf(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return {};
    HGLOBAL loaded = LoadResource(instance, res);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(instance, res);
    if (!bytes || size == 0) return {};
    return std::string(static_cast<const char*>(bytes), size);
}

} // namespace

// Builds a dialog from JSON template text. A parse failure, and any exception thrown later, is
// reported as ERROR_INVALID_DATA with a null result.
HWND CreateDialogFromTemplate(std::string_view json, HINSTANCE instance, HWND parent, DLGPROC proc, LPARAM param,
                              bool modal) {
    nlohmann::json t;
    try {
        t = nlohmann::json::parse(json);
    } catch (...) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HWND dialog = nullptr;
    // The steps run in a fixed order: styles, geometry, window, procedure, font, controls,
    // WM_INITDIALOG, focus, show. The window is created without WS_VISIBLE, so the procedure sets
    // it up before it can be seen.
    try {
        DWORD style = Number(t, "style");
        DWORD exStyle = Number(t, "exStyle");
        // A modal dialog is always top level, whatever style the template gives.
        if (modal) style &= ~WS_CHILD;
        // DS_ flags map to their extended styles. WS_EX_CONTROLPARENT is what makes Flatten expand
        // this dialog's controls into an enclosing dialog's tab order.
        if (style & DS_CONTROL) exStyle |= WS_EX_CONTROLPARENT;
        if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
        if (style & DS_CONTEXTHELP) exStyle |= WS_EX_CONTEXTHELP;
        // A top-level dialog is owned by the root window of the given parent, never by a child
        // window.
        if (parent && !(style & WS_CHILD)) parent = GetAncestor(parent, GA_ROOT);
        // The template gives the client area; the window is that plus its frame.
        RECT client = RectOf(t);
        // Example: a client rect {10, 20, 310, 220} gives a 300 x 200 frame. AdjustWindowRectEx
        // grows it, leaving frame.left and frame.top negative. So x and y move up and left by the
        // border and caption, while cx and cy grow by the whole frame.
        RECT frame{0, 0, client.right - client.left, client.bottom - client.top};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        int x = client.left + frame.left;
        int y = client.top + frame.top;
        const int cx = frame.right - frame.left;
        const int cy = frame.bottom - frame.top;
        if (!(style & WS_CHILD)) {
            RECT area{};
            if (parent) {
                GetWindowRect(parent, &area);
                POINT o{0, 0};
                // Without DS_ABSALIGN, the template position is taken relative to the parent's
                // client origin in screen coordinates. With it, the position is already in screen
                // coordinates.
                if (!(style & DS_ABSALIGN) && ClientToScreen(parent, &o)) {
                    x += o.x;
                    y += o.y;
                }
            } else {
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
            }
            // DS_CENTER replaces the position entirely, using the parent's window rectangle or the
            // work area. For example, area left 0, width 400 and cx 300 give x = 0 + (400 - 300) /
            // 2 = 50.
            if (style & DS_CENTER) {
                x = area.left + ((area.right - area.left) - cx) / 2;
                y = area.top + ((area.bottom - area.top) - cy) / 2;
            }
        }
        const std::u16string caption = Text(t);
        // The creation parameter reaches the window as lpCreateParams and is passed again with
        // WM_INITDIALOG.
        dialog = CreateWindowExW(exStyle, u"#32770", caption.c_str(), style & ~WS_VISIBLE, x, y, cx, cy, parent,
                                 nullptr, instance, reinterpret_cast<LPVOID>(param));
        if (!dialog) return nullptr;
        // The procedure is installed only after CreateWindowExW returns, so it sees none of the
        // messages sent during creation.
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
        HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        // The dialog itself gets the stock GUI font only with DS_SETFONT, while every control
        // receives it regardless.
        if (style & DS_SETFONT) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (t.contains("controls")) {
            for (const auto& c : t.at("controls")) {
                const std::u16string cls = Utf16(c.at("class").get<std::string>());
                const std::u16string text = Text(c);
                const RECT r = RectOf(c);
                // Controls without an id get 0. GetDlgItem can still match that id, and the first
                // such child wins.
                const int id = c.contains("id") ? c.at("id").get<int>() : 0;
                // Every control is forced to be a visible child. WS_EX_NOPARENTNOTIFY keeps the
                // dialog from receiving WM_PARENTNOTIFY as controls are created and destroyed.
                const DWORD cstyle = Number(c, "style") | WS_CHILD | WS_VISIBLE;
                const DWORD cex = Number(c, "exStyle") | WS_EX_NOPARENTNOTIFY;
                HWND control = CreateWindowExW(cex, cls.c_str(), text.c_str(), cstyle, r.left, r.top,
                                               r.right - r.left, r.bottom - r.top, dialog,
                                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), instance, nullptr);
                if (!control) {
                    // With DS_NOFAILCREATE, a control that cannot be created is skipped. Otherwise
                    // the whole dialog is destroyed and null returned.
                    if (style & DS_NOFAILCREATE) continue;
                    DestroyWindow(dialog);
                    return nullptr;
                }
                SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            }
        }
        // The first tab stop is offered to the procedure in WM_INITDIALOG's wParam.
        HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (!IsWindow(dialog)) return nullptr;
        const LRESULT r = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
        // The procedure may destroy the dialog while handling WM_INITDIALOG, so the handle is
        // checked again before anything else touches it.
        if (!IsWindow(dialog)) return nullptr;
        // The focus goes to the control the procedure was offered, when it agreed; a child dialog
        // takes it only where it can be seen.
        if (r && first && IsWindow(first) && (!(style & WS_CHILD) || IsWindowVisible(parent))) DlgSetFocus(first);
        // A dialog whose procedure already called EndDialog during WM_INITDIALOG is never shown
        // here.
        bool ended = false;
        {
            ModelGuard g(ModelLock());
            auto w = Find(dialog);
            ended = Info(w) && w->dialog->ended;
        }
        // The dialog is shown only when the template asked for WS_VISIBLE: a child without
        // activation, a top-level window normally.
        if ((style & WS_VISIBLE) && !ended) ShowWindow(dialog, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOWNORMAL);
        return dialog;
    } catch (...) {
        // An exception after creation destroys the partly built dialog, so no half-initialised
        // window survives.
        if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
}

// Disables the owner, marks the dialog modal and pumps messages until the dialog has ended. Then
// it re-enables the owner, destroys the dialog and returns the EndDialog result, or 0 when WM_QUIT
// stopped the pump.
INT_PTR RunModalLoop(HWND dialog, HWND owner) {
    bool disabledOwner = false;
    // An owner that was already disabled stays disabled afterwards, because only a disable done
    // here is undone.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    {
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        if (Info(w)) {
            // The modal flag lets EndDialog re-enable the owner itself, before the loop has
            // noticed the end.
            w->dialog->modal = true;
            MarkDirty(*w);
        }
    }
    // A dialog whose state is gone also counts as ended, so the loop never waits on a destroyed
    // window.
    auto ended = [dialog] {
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        return !Info(w) || w->dialog->ended;
    };
    // A modal dialog is shown even when its template lacked WS_VISIBLE, unless it ended during
    // WM_INITDIALOG.
    if (!ended() && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
    // The loop ends with EndDialog, or with WM_QUIT, which it leaves in the queue for the loop
    // outside.
    PumpUntil(ended);
    // If the dialog has not ended after the pump returns, the pump stopped for WM_QUIT.
    const bool quit = !ended();
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    INT_PTR result = 0;
    {
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        if (Info(w)) {
            result = w->dialog->result;
            w->dialog->modal = false;
            MarkDirty(*w);
        }
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return quit ? 0 : result;
}

} // namespace tlx::ui::detail

using namespace tlx::ui::detail;

// Creates a modeless dialog from a resource. A missing or empty resource returns null without
// setting an error code here; any escaping exception reports ERROR_NOT_ENOUGH_MEMORY.
extern "C" HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc,
                                   LPARAM param) noexcept {
    try {
        const std::string json = TemplateOf(instance, templateName);
        if (json.empty()) return nullptr;
        return CreateDialogFromTemplate(json, instance, parent, proc, param, false);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Returns -1 for a missing template or failed creation, otherwise the modal result. The owner is
// reduced to its root window before both creation and the loop, so the window disabled is the one
// re-enabled.
extern "C" INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                   LPARAM param) noexcept {
    try {
        const std::string json = TemplateOf(instance, templateName);
        if (json.empty()) return -1;
        if (owner) owner = GetAncestor(owner, GA_ROOT);
        HWND dialog = CreateDialogFromTemplate(json, instance, owner, proc, param, true);
        if (!dialog) return -1;
        return RunModalLoop(dialog, owner);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
}

namespace tlx::ui {
// Creates a modeless dialog from JSON text the caller holds, with no module instance.
HWND CreateDialogFromJson(std::string_view json, HWND parent, DLGPROC proc, LPARAM param) noexcept {
    try {
        return CreateDialogFromTemplate(json, nullptr, parent, proc, param, false);
    } catch (...) {
        return nullptr;
    }
}
INT_PTR DialogBoxFromJson(std::string_view json, HWND owner, DLGPROC proc, LPARAM param) noexcept {
    try {
        if (owner) owner = GetAncestor(owner, GA_ROOT);
        HWND dialog = CreateDialogFromTemplate(json, nullptr, owner, proc, param, true);
        if (!dialog) return -1;
        return RunModalLoop(dialog, owner);
    } catch (...) {
        return -1;
    }
}
} // namespace tlx::ui

// Only records the result and the ended flag, then hides the dialog. Destroying it is left to
// RunModalLoop, whose predicate reads that flag. The window's queue is woken after the state
// change.
extern "C" BOOL EndDialog(HWND dialog, INT_PTR result) noexcept {
    std::shared_ptr<ThreadQueue> q;
    {
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        if (!Info(w)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        w->dialog->ended = true;
        w->dialog->result = result;
        MarkDirty(*w);
        q = w->queue;
    }
    // The owner comes back and the dialog goes away at once; the loop destroys it.
    HWND owner = GetWindow(dialog, GW_OWNER);
    bool modal = false;
    {
        ModelGuard g(ModelLock());
        auto w = Find(dialog);
        modal = Info(w) && w->dialog->modal;
    }
    // For a modal dialog the owner is enabled before the dialog is hidden, so it can take
    // activation as the dialog disappears. A non-modal dialog's owner is left as it is.
    if (modal && owner && !IsWindowEnabled(owner)) EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    if (q) q->Wake();
    return TRUE;
}

// The dialog procedure is asked first, and a nonzero return means it handled the message. For
// special messages that return value is the answer; for all others the answer is DWLP_MSGRESULT.
// That slot is cleared to 0 beforehand, so a value left by an earlier message cannot leak.
extern "C" LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
        INT_PTR r = 0;
        if (proc) {
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
            r = proc(dialog, msg, wParam, lParam);
        }
        if (r) {
            if (IsSpecialResult(msg)) return r;
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
        }
        // An unhandled WM_INITDIALOG answers 0, so CreateDialogFromTemplate sets no focus.
        // Unhandled special messages also answer 0 and never reach DefWindowProcW.
        if (msg == WM_INITDIALOG || IsSpecialResult(msg)) return 0;
        switch (msg) {
        // The dialog passes focus straight on to a control: the remembered one, or else the first
        // tab stop.
        case WM_SETFOCUS: RestoreFocus(dialog); return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) RestoreFocus(dialog);
            return 0;
        // Closing acts like clicking Cancel, but posted rather than sent. A disabled Cancel button
        // blocks it, while a dialog without one still gets the command, with a null control
        // handle.
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        // The stored default id wins. With none set, the first control in tab order that reports
        // DLGC_DEFPUSHBUTTON supplies it. The answer carries DC_HASDEFID in the high word, so id 1
        // gives MAKELRESULT(1, DC_HASDEFID), and 0 means no default.
        case DM_GETDEFID: {
            int id = 0;
            {
                ModelGuard g(ModelLock());
                auto w = Find(dialog);
                if (Info(w)) id = w->dialog->defId;
            }
            if (!id) {
                std::vector<HWND> all;
                Flatten(dialog, all);
                for (HWND h : all)
                    if (SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
                        id = GetDlgCtrlID(h);
                        break;
                    }
            }
            return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
        }
        // Records the new id and restyles the buttons. Any default push button with another id
        // becomes a plain push button, and a plain push button with this id becomes the default
        // one.
        case DM_SETDEFID: {
            const int id = static_cast<int>(wParam);
            int old = 0;
            {
                ModelGuard g(ModelLock());
                auto w = Find(dialog);
                if (!Info(w)) return FALSE;
                old = w->dialog->defId;
                w->dialog->defId = id;
            }
            std::vector<HWND> all;
            Flatten(dialog, all);
            for (HWND h : all) {
                const int hid = GetDlgCtrlID(h);
                const LRESULT code = SendMessageW(h, WM_GETDLGCODE, 0, 0);
                if (hid != id && (code & DLGC_DEFPUSHBUTTON)) SendMessageW(h, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
                if (hid == id && (code & DLGC_UNDEFPUSHBUTTON)) SendMessageW(h, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            }
            (void)old;
            return TRUE;
        }
        // A nonzero low word of lParam means wParam is the target control itself. Otherwise wParam
        // picks the previous (nonzero) or next tab stop, counted from the focus.
        case WM_NEXTDLGCTL: {
            HWND target = nullptr;
            if (LOWORD(lParam))
                target = reinterpret_cast<HWND>(wParam);
            else
                target = GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
            if (target && IsWindow(target)) DlgSetFocus(target);
            return 0;
        }
        // The font lives in the window record, so WM_GETFONT answers with whatever the last
        // WM_SETFONT stored.
        case WM_GETFONT: {
            ModelGuard g(ModelLock());
            auto w = Find(dialog);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_SETFONT: {
            ModelGuard g(ModelLock());
            if (auto w = Find(dialog)) w->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        }
        default: return DefWindowProcW(dialog, msg, wParam, lParam);
        }
    } catch (...) {
        return 0;
    }
}

// Messages for windows outside this dialog return FALSE. Messages for the dialog or its
// descendants always return TRUE: anything not consumed here is translated and dispatched. FALSE
// also comes back after an exception.
extern "C" BOOL IsDialogMessageW(HWND dialog, MSG* msg) noexcept {
    try {
        if (!msg || !dialog || !msg->hwnd) return FALSE;
        if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
        switch (msg->message) {
        case WM_KEYDOWN: {
            // The target control is asked first, with the message attached, so it can claim the
            // key through its dialog code.
            const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
            if (code & DLGC_WANTMESSAGE) break;
            // The high bit of GetKeyState means Shift is down, which reverses the Tab direction.
            const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB) break;
                // Tab is consumed even when there is no tab stop to move to.
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), shift ? TRUE : FALSE)) DlgSetFocus(next);
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS) break;
                // Left and up move to the previous item of the control's group; right and down
                // move to the next.
                const bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dialog, msg->hwnd, previous ? TRUE : FALSE);
                // When no other usable item is in the group, the arrow key is swallowed without
                // moving.
                if (next && next != msg->hwnd) {
                    const LRESULT nextCode = SendMessageW(next, WM_GETDLGCODE, 0, 0);
                    SetFocus(next);
                    // Moving onto an automatic radio button checks it.
                    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(next, GWL_STYLE));
                    // BM_CLICK both checks the radio button and notifies the dialog. An edit field
                    // that is not a radio button gets its text selected instead.
                    if ((nextCode & DLGC_RADIOBUTTON) && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
                        SendMessageW(next, BM_GETCHECK, 0, 0) != BST_CHECKED)
                        SendMessageW(next, BM_CLICK, 0, 0);
                    else if (nextCode & DLGC_HASSETSEL)
                        SendMessageW(next, EM_SETSEL, 0, -1);
                }
                return TRUE;
            }
            case VK_RETURN: {
                HWND focus = GetFocus();
                int id = 0;
                HWND button = nullptr;
                // A focused push button answers Enter itself. Otherwise the id comes from
                // DM_GETDEFID, falling back to IDOK when none is set. The command is sent even
                // when no control has that id, with a null handle.
                if (focus && IsChild(dialog, focus) &&
                    (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
                    button = focus;
                    id = GetDlgCtrlID(focus);
                } else {
                    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                    id = HIWORD(static_cast<std::uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<std::uintptr_t>(def)) : IDOK;
                    button = GetDlgItem(dialog, id);
                }
                // A disabled target beeps and still consumes the key.
                if (button && !IsWindowEnabled(button)) {
                    MessageBeep(0);
                    return TRUE;
                }
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE: {
                // Escape sends the Cancel command synchronously, unlike WM_CLOSE's posted one. A
                // disabled Cancel button beeps; a missing one still sends the command with a null
                // handle.
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel)) {
                    MessageBeep(0);
                    return TRUE;
                }
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return TRUE;
            }
            default: break;
            }
            break;
        }
        case WM_CHAR: {
            const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
            // A control that wants characters, or wants this particular message, gets every
            // character.
            if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
            if (msg->wParam == u'\t' && (code & DLGC_WANTTAB)) break;
            // Tab, Enter and Escape (0x1B) characters that follow the key-downs handled above are
            // swallowed, so the control does not also type them.
            if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B) return TRUE;
            break;
        }
        default: break;
        }
        TranslateMessage(msg);
        DispatchMessageW(msg);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

// Searches only direct children, so controls inside nested control parents are not found. The
// first child with the id wins.
extern "C" HWND GetDlgItem(HWND dialog, int id) noexcept {
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
        if (GetDlgCtrlID(h) == id) return h;
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

// Reads the id stored in the window record. An unknown handle gives 0, which is also a valid id;
// only the error code tells the two apart.
extern "C" int GetDlgCtrlID(HWND hwnd) noexcept {
    ModelGuard g(ModelLock());
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(w->id);
}

// Searches the flattened control list circularly for the next or previous tab stop that Usable
// accepts. A null or unlisted control starts at the ends: step 1 tests index 0 going forward, or
// n-1 going backward. If nothing qualifies, the given control is returned, which is null when none
// was given.
extern "C" HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) noexcept {
    try {
        std::vector<HWND> all;
        Flatten(dialog, all);
        if (all.empty()) return nullptr;
        auto eligible = [&](HWND h) {
            return (GetWindowLongPtrW(h, GWL_STYLE) & WS_TABSTOP) && Usable(dialog, h);
        };
        const int n = static_cast<int>(all.size());
        int at = -1;
        if (control) {
            auto it = std::find(all.begin(), all.end(), control);
            if (it == all.end()) {
                // A control inside a child that is no tab container: step from that child.
                for (auto p = GetParent(control); p && p != dialog; p = GetParent(p)) {
                    it = std::find(all.begin(), all.end(), p);
                    if (it != all.end()) break;
                }
            }
            if (it != all.end()) at = static_cast<int>(it - all.begin());
        }
        // Steps run up to n, so the starting control itself is tested last. The double modulo
        // keeps a negative index in range: with n = 5, at = 0 and previous, step 1 gives ((-1 % 5)
        // + 5) % 5 = 4.
        for (int step = 1; step <= n; ++step) {
            int i;
            if (at < 0)
                i = previous ? n - step : step - 1;
            else
                i = ((previous ? at - step : at + step) % n + n) % n;
            if (eligible(all[static_cast<std::size_t>(i)])) return all[static_cast<std::size_t>(i)];
        }
        return control;
    } catch (...) {
        return nullptr;
    }
}

// Moves circularly through the list GroupOf gives, skipping members Usable rejects. Steps run only
// to n-1, so the start is never tested. A control missing from its own group, or with no other
// usable member, returns itself; a null control falls back to the first or last tab stop.
extern "C" HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) noexcept {
    try {
        if (!control) return GetNextDlgTabItem(dialog, nullptr, previous);
        std::vector<HWND> group = GroupOf(control);
        const int n = static_cast<int>(group.size());
        auto it = std::find(group.begin(), group.end(), control);
        if (it == group.end()) return control;
        const int at = static_cast<int>(it - group.begin());
        for (int step = 1; step < n; ++step) {
            const int i = ((previous ? at - step : at + step) % n + n) % n;
            if (Usable(dialog, group[static_cast<std::size_t>(i)])) return group[static_cast<std::size_t>(i)];
        }
        return control;
    } catch (...) {
        return nullptr;
    }
}

// Answers 0 when no direct child has the id, which cannot be told apart from a control's own
// answer of 0.
extern "C" LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) noexcept {
    HWND h = GetDlgItem(dialog, id);
    return h ? SendMessageW(h, msg, wParam, lParam) : 0;
}

// The buffer is emptied first, so a missing control still leaves a terminated empty string. The
// result is the number of characters copied.
extern "C" UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) noexcept {
    if (buffer && size > 0) buffer[0] = 0;
    HWND h = GetDlgItem(dialog, id);
    return h ? static_cast<UINT>(GetWindowTextW(h, buffer, size)) : 0;
}

extern "C" BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) noexcept {
    HWND h = GetDlgItem(dialog, id);
    return h ? SetWindowTextW(h, text) : FALSE;
}

// Parses the control's text after trimming spaces (not tabs), accepting a leading minus only in
// signed mode, then decimal digits only. Any other character, an empty text, or a value out of
// range gives 0 with *translated left FALSE.
extern "C" UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) noexcept {
    if (translated) *translated = FALSE;
    HWND h = GetDlgItem(dialog, id);
    if (!h) return 0;
    WCHAR buffer[64] = {};
    GetWindowTextW(h, buffer, 64);
    std::u16string_view s(buffer);
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    bool negative = false;
    if (isSigned && !s.empty() && s.front() == u'-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    std::uint64_t v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - u'0');
        // The limit is checked after every digit, so v stays small. Signed mode allows 2147483647,
        // or 2147483648 after a minus; unsigned allows 4294967295. So "-2147483648" passes and
        // "4294967296" fails on its last digit.
        if (v > (isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull)) return 0;
    }
    if (translated) *translated = TRUE;
    // The negated value is cast to UINT, so "-5" returns 4294967291, which a caller reads back as
    // int -5.
    if (negative) return static_cast<UINT>(-static_cast<std::int64_t>(v));
    return static_cast<UINT>(v);
}

// Signed mode reinterprets the value as int, so 4294967295 is written as "-1". The ASCII digits
// are widened character by character into UTF-16.
extern "C" BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) noexcept {
    const std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string text(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

// Returns TRUE as soon as the control is found; the button's own reply to BM_SETCHECK is not
// consulted.
extern "C" BOOL CheckDlgButton(HWND dialog, int id, UINT check) noexcept {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return FALSE;
    SendMessageW(h, BM_SETCHECK, check, 0);
    return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int id) noexcept {
    HWND h = GetDlgItem(dialog, id);
    return h ? static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0)) : 0;
}

// Checks checkId and unchecks every other direct child whose id lies in firstId..lastId inclusive,
// whatever its class. Returns TRUE when at least one child was in range, even if checkId itself is
// absent.
extern "C" BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) noexcept {
    bool any = false;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(h);
        if (id < firstId || id > lastId) continue;
        SendMessageW(h, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        any = true;
    }
    return any ? TRUE : FALSE;
}

extern "C" BOOL MapDialogRect(HWND dialog, RECT* rect) noexcept { return IsWindow(dialog) && rect ? TRUE : FALSE; }
