// Helpers of the window model's tests: a message log, a probe window class that logs what it
// gets, a UI thread with a message loop, dialog templates built in code, and waiting for a window
// to show up in the journal.
#pragma once

#include "platform/kernel.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

using namespace std::chrono_literals;

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

class MessageLog {
public:
    void Add(HWND h, UINT m, WPARAM w, LPARAM l) {
        std::lock_guard lock(m_);
        log_.push_back(Logged{h, m, w, l, GetCurrentThreadId()});
    }
    void Clear() {
        std::lock_guard lock(m_);
        log_.clear();
    }
    std::vector<Logged> All() {
        std::lock_guard lock(m_);
        return log_;
    }
    // The messages of one window, in order, leaving out the ones not in `only` (when given).
    std::vector<UINT> Of(HWND h, std::vector<UINT> only = {}) {
        std::vector<UINT> r;
        for (const auto& e : All())
            if (e.hwnd == h && (only.empty() || std::find(only.begin(), only.end(), e.msg) != only.end()))
                r.push_back(e.msg);
        return r;
    }
    // All logged messages of the given kinds, as (window, message).
    std::vector<std::pair<HWND, UINT>> Sequence(std::vector<UINT> only) {
        std::vector<std::pair<HWND, UINT>> r;
        for (const auto& e : All())
            if (std::find(only.begin(), only.end(), e.msg) != only.end()) r.emplace_back(e.hwnd, e.msg);
        return r;
    }

private:
    std::mutex m_;
    std::vector<Logged> log_;
};

inline MessageLog& Log() {
    static MessageLog log;
    return log;
}

// "TlxProbe": logs every message and leaves it to DefWindowProcW.
inline LRESULT ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log().Add(h, m, w, l);
    return DefWindowProcW(h, m, w, l);
}

inline void RegisterProbe() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ProbeProc;
        wc.lpszClassName = u"TlxProbe";
        RegisterClassExW(&wc);
    });
}

// A thread with a message loop like a program's: thread messages carry work to run there, and
// messages of dialogs go through the dialog manager.
class UiThread {
public:
    static constexpr UINT kRun = WM_APP + 0x3F00;

    UiThread() {
        std::promise<DWORD> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            MSG m;
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
            ready.set_value(GetCurrentThreadId());
            Loop();
        });
        id_ = started.get();
    }
    ~UiThread() {
        PostThreadMessageW(id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    DWORD Id() const { return id_; }

    void Post(std::function<void()> f) {
        PostThreadMessageW(id_, kRun, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(f))));
    }
    template <class F>
    auto Call(F f) -> decltype(f()) {
        using R = decltype(f());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result.get();
    }

private:
    static bool IsDialog(HWND h) {
        WCHAR name[16] = {};
        return h && GetClassNameW(h, name, 16) && std::u16string_view(name) == u"#32770";
    }
    void Loop() {
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            if (!m.hwnd && m.message == kRun) {
                std::unique_ptr<std::function<void()>> f(reinterpret_cast<std::function<void()>*>(m.lParam));
                (*f)();
                continue;
            }
            HWND top = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
            if (IsDialog(top) && IsDialogMessageW(top, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    std::thread thread_;
    DWORD id_ = 0;
};

// Waits until the journal shows a window that matches.
inline std::optional<tlx::ui::WindowState> WaitFor(const std::function<bool(const tlx::ui::WindowState&)>& pred,
                                                   std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto snap = tlx::ui::Snapshot();
        for (const auto& s : snap.windows)
            if (pred(s)) return s;
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        tlx::ui::Changes(snap.sequence, 100ms);
    }
}

inline HWND H(tlx::ui::Handle h) { return tlx::ui::ToHwnd(h); }

// Dialog templates in the compiled form (styles as numbers).
struct Control {
    int id;
    std::string cls;
    DWORD style;
    std::string text;
    int x, y, w, h;
};

inline std::string Template(const std::string& caption, DWORD style, const std::vector<Control>& controls,
                            int w = 300, int h = 200) {
    nlohmann::json t;
    t["id"] = 100;
    t["style"] = style;
    t["caption"] = caption;
    t["rect"] = {0, 0, w, h};
    t["controls"] = nlohmann::json::array();
    for (const auto& c : controls)
        t["controls"].push_back({{"id", c.id},
                                 {"class", c.cls},
                                 {"style", c.style | WS_CHILD | WS_VISIBLE},
                                 {"text", c.text},
                                 {"rect", {c.x, c.y, c.w, c.h}}});
    return t.dump();
}

inline std::u16string TextOf(HWND h) {
    WCHAR buffer[512] = {};
    GetWindowTextW(h, buffer, 512);
    return buffer;
}

} // namespace uitest
