// Finding a modal dialog that a page opened, and its controls, in the published window model.
#pragma once

#include "platform/ui_front.h"
#include "sheet_runner.h"

#include <string>

namespace tlxtest {

// The visible top-level dialog with this caption, waiting up to 10 s; null when none shows.
inline HWND WaitForDialog(const std::string& caption) {
    auto w = WaitForWindow([&](const tlx::ui::WindowState& s) {
        return s.parent == 0 && s.className == "#32770" && s.visible && s.text == caption && !s.isMessageBox;
    });
    return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
}

// True once no visible dialog with this caption is left (waiting up to 10 s).
inline bool WaitForDialogGone(const std::string& caption) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool shown = false;
        for (const auto& s : tlx::ui::Snapshot().windows)
            shown |= s.parent == 0 && s.className == "#32770" && s.visible && s.text == caption;
        if (!shown) return true;
        tlx::ui::Changes(tlx::ui::Sequence(), std::chrono::milliseconds(100));
    }
    return false;
}

// A control of a dialog by its id.
inline HWND ControlOf(HWND dialog, int id) {
    if (dialog == nullptr) return nullptr;
    tlx::ui::WaitIdle(dialog);
    tlx::ui::Handle parent = tlx::ui::ToHandle(dialog);
    auto w = WaitForWindow([&](const tlx::ui::WindowState& s) { return s.parent == parent && s.id == id; },
                           std::chrono::seconds(2));
    return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
}

inline tlx::ui::WindowState StateAfterIdle(HWND window) {
    tlx::ui::WaitIdle(window);
    auto s = tlx::ui::StateOf(window);
    return s ? *s : tlx::ui::WindowState{};
}

} // namespace tlxtest
