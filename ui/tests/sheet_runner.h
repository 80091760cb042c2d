// The printing preferences of a test printer run as the print system runs them (document
// properties with a prompt, on a user-interface thread of its own) while the test is the person in
// front of them: it finds the sheet's windows in the window model and acts through the input API.
#pragma once

#include "common/devmode.h"
#include "platform/compstui.h"
#include "platform/ui_front.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tlxtest {

using namespace std::chrono_literals;

// The newest visible window matching `match` among the published ones, waiting up to 10 s.
template <typename Match>
std::optional<tlx::ui::WindowState> WaitForWindow(Match match, std::chrono::milliseconds wait = 10s) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::uint64_t seen = 0;
    for (;;) {
        tlx::ui::ChangeSet all = tlx::ui::Snapshot();
        for (auto it = all.windows.rbegin(); it != all.windows.rend(); ++it)
            if (match(*it)) return *it;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        seen = tlx::ui::Changes(seen, 100ms).sequence;
    }
}

class PreferencesRun {
public:
    // Opens the sheet on its own thread: the input record (empty for none), the mode bits of the
    // document properties call.
    PreferencesRun(HANDLE printer, std::u16string name, std::vector<std::uint8_t> input,
                   DWORD mode = DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER | DM_USER_DEFAULT)
        : name_(std::move(name)), input_(std::move(input)), output(tlx::devmode::kSize, 0xA5) {
        answer_ = std::async(std::launch::async, [this, printer, mode] {
            return DocumentPropertiesW(nullptr, printer, name_.data(), output.data(),
                                       input_.empty() ? nullptr : input_.data(), mode);
        });
    }
    ~PreferencesRun() {
        if (!answer_.valid()) return;
        if (answer_.wait_for(0s) != std::future_status::ready) {
            if (HWND frame = Frame()) tlx::ui::Close(frame);
        }
        answer_.wait();
    }

    // The sheet's frame once it is shown; null when it never showed.
    HWND Frame() {
        if (!frame_) {
            auto w = WaitForWindow([](const tlx::ui::WindowState& s) {
                return s.className == "TlxPropertySheet" && s.visible;
            });
            if (w) frame_ = w->hwnd;
        }
        return tlx::ui::ToHwnd(frame_);
    }
    // The first page (the basic settings page): the frame's first dialog child.
    HWND Page() {
        if (!page_ && Frame()) {
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!page_ && std::chrono::steady_clock::now() < deadline) {
                tlx::ui::WaitIdle(tlx::ui::ToHwnd(frame_));
                for (const auto& s : tlx::ui::Snapshot().windows) // in creation order
                    if (s.parent == frame_ && s.className == "#32770") {
                        page_ = s.hwnd;
                        break;
                    }
                if (!page_) tlx::ui::Changes(tlx::ui::Sequence(), 100ms);
            }
        }
        return tlx::ui::ToHwnd(page_);
    }
    HWND Control(int id) { return ChildOf(Page(), id); }
    HWND Button(int id) { return ChildOf(Frame(), id); }
    tlx::ui::WindowState State(HWND hwnd) {
        tlx::ui::WaitIdle(Frame());
        auto s = tlx::ui::StateOf(hwnd);
        return s ? *s : tlx::ui::WindowState{};
    }
    // Waits for the call to return: IDOK, IDCANCEL or -1.
    LONG Finish() { return answer_.get(); }

private:
    HWND ChildOf(HWND parent, int id) {
        if (parent == nullptr) return nullptr;
        tlx::ui::WaitIdle(parent);
        tlx::ui::Handle p = tlx::ui::ToHandle(parent);
        auto w = WaitForWindow([&](const tlx::ui::WindowState& s) { return s.parent == p && s.id == id; }, 2s);
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }

    std::u16string name_;
    std::vector<std::uint8_t> input_;

public:
    std::vector<std::uint8_t> output;

private:
    std::future<LONG> answer_;
    tlx::ui::Handle frame_ = 0;
    tlx::ui::Handle page_ = 0;
};

// The printer properties on a thread of their own: the sheet's frame, the controls of its pages,
// and the controls of a dialog one of its operations opened.
class PropertiesRun {
public:
    explicit PropertiesRun(HANDLE printer)
        : done_(std::async(std::launch::async, [printer] { return PrinterProperties(nullptr, printer); })) {}
    PropertiesRun(const PropertiesRun&) = delete;
    PropertiesRun& operator=(const PropertiesRun&) = delete;
    ~PropertiesRun() {
        if (!done_.valid()) return;
        if (done_.wait_for(0s) != std::future_status::ready)
            if (HWND f = Frame()) tlx::ui::Close(f);
        done_.wait();
    }
    HWND Frame() {
        auto w = WaitForWindow([](const tlx::ui::WindowState& s) { return s.className == "TlxPropertySheet" && s.visible; });
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }
    // A control of one of the sheet's pages.
    HWND Control(int id) {
        HWND frame = Frame();
        if (frame == nullptr) return nullptr;
        tlx::ui::WaitIdle(frame);
        const tlx::ui::Handle f = tlx::ui::ToHandle(frame);
        auto w = WaitForWindow(
            [&](const tlx::ui::WindowState& s) {
                if (s.id != id) return false;
                auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
                return parent && parent->parent == f;
            },
            3s);
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }
    // A control of the visible top-level dialog that holds control `marker`.
    HWND DialogControl(int marker, int id) {
        auto dialog = WaitForWindow([&](const tlx::ui::WindowState& s) {
            if (s.id != marker) return false;
            auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
            return parent && parent->parent == 0 && parent->visible && parent->className == "#32770";
        });
        if (!dialog) return nullptr;
        const tlx::ui::Handle d = dialog->parent;
        auto w = WaitForWindow([&](const tlx::ui::WindowState& s) { return s.parent == d && s.id == id; }, 3s);
        return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
    }
    // Clicks a button whose operation runs modal loops: the click returns once it was handled.
    bool Press(int id) { return tlx::ui::Click(Control(id), 60s); }
    BOOL Finish() { return done_.get(); }

private:
    std::future<BOOL> done_;
};

} // namespace tlxtest
