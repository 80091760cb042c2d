// Message boxes as windows: while a front is attached, MessageBoxW shows a dialog with the text,
// a label for the icon kind and the buttons of its type, and runs its modal loop until one is
// clicked (or Esc / the close button where the box allows it).
#include "window_internal.h"

#include <algorithm>

namespace tlx::ui::detail {
namespace {

std::atomic<int> g_fronts{0};

// A button to create: its command id, which BoxProc passes to EndDialog and which ShowMessageBox
// ends up returning, and its label, where & marks the mnemonic character.
struct Button {
    int id;
    const char16_t* text;
};

// Maps the button bits of the type to the buttons in left-to-right order, and any value not listed
// gives a single OK button. The order matters because the default-button bits pick a button by its
// index in this list.
std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    case 6: return {{IDCANCEL, u"Cancel"}, {IDTRYAGAIN, u"&Try Again"}, {IDCONTINUE, u"&Continue"}};
    default: return {{IDOK, u"OK"}};
    }
}

// The id the text label of a box has, as on the real platform.
constexpr int kTextId = 0xFFFF;

// A command whose id is one of this box's buttons ends the modal loop with that id; any other
// command is swallowed and the box stays open.
INT_PTR BoxProc(HWND box, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    // FALSE tells the dialog code not to move the focus itself; ShowMessageBox sets it on the
    // default button after showing the box.
    case WM_INITDIALOG: return FALSE; // the focus was given to the default button
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // The button ids are copied under the model lock so that EndDialog runs with the lock
        // released.
        std::vector<int> buttons;
        {
            ModelGuard g(ModelLock());
            auto w = Find(box);
            if (w && w->dialog) buttons = w->dialog->buttons;
        }
        // For example, Esc on a Yes/No box arrives as IDCANCEL, which is not in the list and is
        // not the OK-only case, so the box stays open.
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
            EndDialog(box, id);
        } else if (id == IDCANCEL && buttons.size() == 1 && buttons[0] == IDOK) {
            // Esc and the close button answer a box with only OK.
            EndDialog(box, IDOK);
        }
        return TRUE;
    }
    default: return FALSE;
    }
}

} // namespace

// Builds the box, its text label and its buttons, then blocks in RunModalLoop and returns the id
// the loop ends with, or 0 when the window cannot be created.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::u16string body = text ? text : u"";
    const std::u16string title = caption ? caption : u"Error";
    const auto buttons = ButtonsOf(type);
    // The default-button bits are shifted down to a position, so a value of 1 selects the second
    // button. An index past the list falls back to the first button, so asking for the third
    // button on an OK-only box gives 0.
    int defIndex = static_cast<int>((type & MB_DEFMASK) >> 8);
    if (defIndex >= static_cast<int>(buttons.size())) defIndex = 0;
    // The box is owned by, and centered on, the top-level window rather than a child.
    if (owner) owner = GetAncestor(owner, GA_ROOT);

    // Layout: the text in lines of up to 60 characters, 7 pixels a character and 16 a line at
    // 96 DPI; the buttons 75 x 23 under it, right-aligned.
    int lines = 1;
    // longest is the widest line in characters after wrapping, and it sets textW.
    int longest = 0;
    {
        int col = 0;
        for (char16_t c : body) {
            if (c == u'\n') {
                ++lines;
                col = 0;
                continue;
            }
            // A carriage return takes no column, so "\r\n" counts as a single line break.
            if (c == u'\r') continue;
            // The 61st character on a line starts a new line in column 1, so 130 characters
            // without newlines give 3 lines and longest 60.
            if (++col > 60) {
                ++lines;
                col = 1;
            }
            longest = std::max(longest, col);
        }
    }
    const int margin = Scaled(12);
    const int bw = Scaled(75), bh = Scaled(23), gap = Scaled(6);
    // Room is made for a 32-pixel icon plus a 10-pixel gap, but only when an icon bit is set.
    const int iconSpace = (type & MB_ICONMASK) ? Scaled(32 + 10) : 0;
    // The text is at least 100 scaled pixels wide, so a short message still gives a box of
    // reasonable width.
    const int textW = std::max(Scaled(7) * longest, Scaled(100));
    const int textH = Scaled(16) * lines;
    // For example, three buttons take 3 * (75 + 6) - 6 = 237 pixels at 96 DPI.
    const int buttonsW = static_cast<int>(buttons.size()) * (bw + gap) - gap;
    const int clientW = std::max(iconSpace + textW, buttonsW) + 2 * margin;
    // The height is the taller of the text and the icon, then the button row, with a margin above,
    // between and below.
    const int clientH = margin + std::max(textH, iconSpace ? Scaled(32) : 0) + margin + bh + margin;

    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    RECT frame{0, 0, clientW, clientH};
    // This grows the client size to the outer size of the frame, because CreateWindowExW takes
    // outer dimensions.
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    RECT area{};
    if (owner)
        GetWindowRect(owner, &area);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int cx = frame.right - frame.left, cy = frame.bottom - frame.top;
    // The box is centered on the owner's window rectangle, or on the work area when there is no
    // owner. The position goes negative when the box is larger than that area.
    const int x = area.left + ((area.right - area.left) - cx) / 2;
    const int y = area.top + ((area.bottom - area.top) - cy) / 2;

    HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME | ((type & MB_TOPMOST) ? WS_EX_TOPMOST : 0), u"#32770",
                               title.c_str(), style, x, y, cx, cy, owner, nullptr, nullptr, nullptr);
    if (!box) return 0;
    {
        ModelGuard g(ModelLock());
        auto w = Find(box);
        // The button ids stored here are what BoxProc reads back to decide which commands close
        // the box.
        w->dialog->messageBox = true;
        w->dialog->messageBoxType = type;
        for (const auto& b : buttons) w->dialog->buttons.push_back(b.id);
        MarkDirty(*w);
    }
    // The procedure is installed only after the button list is stored, so the first command
    // already sees that list.
    SetWindowLongPtrW(box, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&BoxProc));
    // SS_NOPREFIX makes an & in the message print as it stands instead of underlining the next
    // character.
    CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Static", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                    margin + iconSpace, margin, textW, textH, box,
                    reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kTextId)), nullptr, nullptr);
    // The row starts at the right edge minus the total button width, so the buttons end at the
    // right margin; each next button sits 81 pixels further at 96 DPI.
    int bx = clientW - margin - buttonsW;
    HWND defButton = nullptr;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const bool isDefault = static_cast<int>(i) == defIndex;
        // The first button starts the tab group, and only the default button gets
        // BS_DEFPUSHBUTTON.
        HWND b = CreateWindowExW(WS_EX_NOPARENTNOTIFY, u"Button", buttons[i].text,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                                     (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                 bx, clientH - margin - bh, bw, bh, box,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(buttons[i].id)), nullptr, nullptr);
        if (isDefault) defButton = b;
        bx += bw + gap;
    }
    // This registers the default button's id, so Enter chooses that button.
    SendMessageW(box, DM_SETDEFID, static_cast<WPARAM>(buttons[static_cast<std::size_t>(defIndex)].id), 0);
    // WM_INITDIALOG is sent by hand because the box is built with CreateWindowExW rather than from
    // a template; wParam names the default button as the focus control.
    SendMessageW(box, WM_INITDIALOG, reinterpret_cast<WPARAM>(defButton), 0);
    ShowWindow(box, SW_SHOWNORMAL);
    if (defButton) SetFocus(defButton);
    return static_cast<int>(RunModalLoop(box, owner));
}

} // namespace tlx::ui::detail

namespace tlx::ui {
void AttachFront() noexcept { ++detail::g_fronts; }
// The compare-exchange loop keeps the count from going below zero when detaches outnumber
// attaches. On failure, compare_exchange_weak reloads n, and it may also fail spuriously, so the
// loop simply retries.
void DetachFront() noexcept {
    int n = detail::g_fronts.load();
    while (n > 0 && !detail::g_fronts.compare_exchange_weak(n, n - 1)) {
    }
}
bool FrontAttached() noexcept { return detail::g_fronts.load() > 0; }
} // namespace tlx::ui
