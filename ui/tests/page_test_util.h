// Helpers of the colour, form overlay and layout page tests: the sheet's pages found by a
// control they hold, message boxes answered and recorded, a small form file written by hand.
#pragma once

#include "common/bytes.h"
#include "platform/ui_front.h"
#include "platform/user.h"
#include "sheet_runner.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace tlxtest {

// The control with this id on the page that holds it (a dialog child of the sheet's frame).
inline HWND PageControl(PreferencesRun& run, int id) {
    HWND frame = run.Frame();
    if (frame == nullptr) return nullptr;
    tlx::ui::WaitIdle(frame);
    const tlx::ui::Handle f = tlx::ui::ToHandle(frame);
    auto w = WaitForWindow(
        [&](const tlx::ui::WindowState& s) {
            if (s.id != id) return false;
            auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
            return parent && parent->parent == f && parent->className == "#32770";
        },
        std::chrono::seconds(3));
    return w ? tlx::ui::ToHwnd(w->hwnd) : nullptr;
}

// Shows the sheet's page number `index` (0 = basic settings) through its tab control.
inline bool ShowPage(PreferencesRun& run, int index) {
    HWND tab = run.Button(12320);
    return tab != nullptr && tlx::ui::Select(tab, index);
}

inline int TabCount(PreferencesRun& run) {
    return static_cast<int>(run.State(run.Button(12320)).items.size());
}

// Message boxes of the test: each one recorded, answered with `answer`.
class MessageRecorder {
public:
    explicit MessageRecorder(int answer = IDOK) : answer_(answer) {
        previous_ = tlx::platform::SetNotificationSink([this](const tlx::platform::Notification& n) {
            std::lock_guard lock(mutex_);
            texts_.push_back(n.text);
            return answer_;
        });
    }
    ~MessageRecorder() { tlx::platform::SetNotificationSink(previous_); }
    std::vector<std::u16string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    void Answer(int answer) {
        std::lock_guard lock(mutex_);
        answer_ = answer;
    }

private:
    std::mutex mutex_;
    int answer_;
    std::vector<std::u16string> texts_;
    tlx::platform::NotificationSink previous_;
};

// A form file of one 64 x 64-dot page (600 dpi, four planes) whose upper half is cyan, named
// `name`: the form header, then job header, page set-up, block size, compression and one raster
// block of the cyan plane (followed by its column count block), and the end of the page.
inline std::vector<std::uint8_t> SmallFormFile(const std::u16string& name) {
    std::vector<std::uint8_t> f = {0x92, 0x00, 0x8C, 0x00, 0x99, 0x00, 0x8C, 0x00};
    f.resize(76, 0);
    for (std::size_t i = 0; i < name.size() && i < 31; ++i) {
        f[8 + 2 * i] = static_cast<std::uint8_t>(name[i]);
        f[9 + 2 * i] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    auto command = [&](char letter, const std::vector<std::uint8_t>& payload) {
        f.push_back(0x1B);
        f.push_back(static_cast<std::uint8_t>(letter));
        f.push_back(static_cast<std::uint8_t>(payload.size()));
        f.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        f.insert(f.end(), payload.begin(), payload.end());
    };
    auto be16 = [](std::vector<std::uint8_t>& p, std::size_t at, unsigned v) {
        p[at] = static_cast<std::uint8_t>(v >> 8);
        p[at + 1] = static_cast<std::uint8_t>(v);
    };
    command('K', {0, 0, 0, 0});
    std::vector<std::uint8_t> setup(34, 0);
    setup[1] = 3;
    be16(setup, 2, 64);  // paper length
    be16(setup, 4, 64);  // paper width
    be16(setup, 8, 64);  // printable length
    be16(setup, 12, 64); // printable width
    be16(setup, 30, 600);
    be16(setup, 32, 600);
    command('p', setup);
    command('u', {'C', 'M', 'Y', 'K', 0, 0, 0, 0, 0, 0, 0x02, 0x00}); // blocks of 512 bytes
    command('b', {0});
    std::vector<std::uint8_t> block(512, 0);
    std::fill(block.begin(), block.begin() + 256, 0xFF);
    command('f', block);
    f.insert(f.end(), 10248, 0);
    command('s', {0, 0, 1});
    return f;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace tlxtest
