// Helpers of the control tests: a dialog whose procedure records what its controls tell it
// (WM_COMMAND, WM_NOTIFY, WM_HSCROLL / WM_VSCROLL) in the order it came.
#pragma once

#include "ui_test_util.h"

#include "platform/commctrl.h"
#include "platform/gdi_surface.h"
#include "platform/wingdi.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ctltest {

using namespace uitest;

// One thing a control told its parent.
struct Note {
    UINT msg = 0;   // WM_COMMAND, WM_NOTIFY, WM_HSCROLL or WM_VSCROLL
    int id = 0;     // the control's id
    int code = 0;   // notification code, or the scroll code
    int pos = 0;    // the scroll position; the item of a list view notification
    UINT oldState = 0;
    UINT newState = 0;
    int delta = 0;  // UDN_DELTAPOS
    bool operator==(const Note&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Note& n) {
    return os << "{msg " << n.msg << " id " << n.id << " code " << n.code << " pos " << n.pos << " old " << n.oldState
              << " new " << n.newState << " delta " << n.delta << "}";
}

inline Note Command(int id, int code) { return Note{WM_COMMAND, id, code}; }
inline Note Notify(int id, UINT code, int item = 0) { return Note{WM_NOTIFY, id, static_cast<int>(code), item}; }
inline Note HScroll(int id, int code, int pos = 0) { return Note{WM_HSCROLL, id, code, pos}; }
inline Note VScroll(int id, int code, int pos = 0) { return Note{WM_VSCROLL, id, code, pos}; }

struct Recorder {
    std::vector<Note> notes;
    // Answers WM_NOTIFY (DWLP_MSGRESULT) when set; return a value for the codes it wants.
    std::function<LRESULT(const NMHDR*)> answer;
    // Runs for every message first; a nonzero result ends the procedure with it.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on;
};

inline Recorder& Rec() {
    static Recorder r;
    return r;
}

inline INT_PTR RecordingProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    Recorder& r = Rec();
    if (r.on)
        if (INT_PTR done = r.on(dlg, msg, wParam, lParam)) return done;
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        r.notes.push_back(Command(LOWORD(wParam), HIWORD(wParam)));
        return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        const int id = lParam ? GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) : 0;
        r.notes.push_back(Note{msg, id, LOWORD(wParam), static_cast<short>(HIWORD(wParam))});
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        Note n{WM_NOTIFY, static_cast<int>(hdr->idFrom), static_cast<int>(hdr->code)};
        if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_ITEMCHANGING) {
            const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
            n.pos = lv->iItem;
            n.oldState = lv->uOldState;
            n.newState = lv->uNewState;
        } else if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK) {
            n.pos = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
        } else if (hdr->code == LVN_KEYDOWN) {
            n.pos = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
        } else if (hdr->code == UDN_DELTAPOS) {
            const auto* ud = reinterpret_cast<const NMUPDOWN*>(lParam);
            n.pos = ud->iPos;
            n.delta = ud->iDelta;
        }
        r.notes.push_back(n);
        if (r.answer) {
            SetWindowLongPtrW(dlg, DWLP_MSGRESULT, r.answer(hdr));
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// The notes of one kind of message, or of all when msg is 0.
inline std::vector<Note> Notes(UINT msg = 0) {
    std::vector<Note> out;
    for (const auto& n : Rec().notes)
        if (!msg || n.msg == msg) out.push_back(n);
    return out;
}

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

// A square icon of one opaque colour.
inline HICON MakeIcon(int size, COLORREF colour) {
    const std::uint32_t argb = 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
                               (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), argb);
    HBITMAP colourBitmap = CreateBitmap(size, size, 1, 32, pixels.data());
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(((size + 15) / 16) * 2 * size), 0);
    HBITMAP maskBitmap = CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO info{TRUE, 0, 0, maskBitmap, colourBitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colourBitmap);
    DeleteObject(maskBitmap);
    return icon;
}

// The colour of an icon's pixel as 0xRRGGBB, and its size.
inline std::uint32_t IconColour(HICON icon, int x, int y) {
    cairo_surface_t* s = tlx::gdi::IconSurface(icon);
    if (!s) return 0xFFFFFFFFu;
    cairo_surface_flush(s);
    const auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
    cairo_surface_destroy(s);
    return px & 0xFFFFFFu;
}
inline int IconWidth(HICON icon) {
    int w = 0;
    int h = 0;
    return tlx::gdi::IconSize(icon, &w, &h) ? w : 0;
}

// A dialog made on the calling thread; the recorder starts empty.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rec() = Recorder{};
        RegisterProbe();
    }
    void TearDown() override {
        if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
        Rec() = Recorder{};
    }
    HWND Make(const std::vector<Control>& controls, int w = 400, int h = 300) {
        dialog_ = tlx::ui::CreateDialogFromJson(Template("Controls", kDialogStyle, controls, w, h), nullptr,
                                                RecordingProc, 0);
        EXPECT_TRUE(dialog_);
        Rec().notes.clear();  // what creation and the first focus told
        return dialog_;
    }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    std::optional<tlx::ui::WindowState> State(HWND hwnd) {
        tlx::ui::WaitIdle(hwnd);
        return tlx::ui::StateOf(hwnd);
    }
    HWND dialog_ = nullptr;
};

inline std::string Property(const tlx::ui::WindowState& s, const std::string& name) {
    for (const auto& [k, v] : s.properties)
        if (k == name) return v;
    return {};
}

} // namespace ctltest
