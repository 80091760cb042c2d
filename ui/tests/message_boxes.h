// Message boxes of the code under test recorded and answered from a script (Yes when no answer
// is left), through the platform's notification sink (no front attached).
#pragma once

#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/winuser.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tlxtest {

class MessageBoxes {
public:
    MessageBoxes() {
        previous_ = tlx::platform::SetNotificationSink([this](const tlx::platform::Notification& n) {
            std::lock_guard g(lock_);
            shown_.push_back(tlx::platform::ToUtf8(n.text));
            captions_.push_back(tlx::platform::ToUtf8(n.caption));
            if (answers_.empty()) return IDYES;
            int a = answers_.front();
            answers_.pop_front();
            return a;
        });
    }
    ~MessageBoxes() { tlx::platform::SetNotificationSink(std::move(previous_)); }
    MessageBoxes(const MessageBoxes&) = delete;
    MessageBoxes& operator=(const MessageBoxes&) = delete;

    std::vector<std::string> Shown() {
        std::lock_guard g(lock_);
        return shown_;
    }
    std::vector<std::string> Captions() {
        std::lock_guard g(lock_);
        return captions_;
    }
    // Forgets what was shown and answers the next boxes in this order.
    void Expect(std::deque<int> answers = {}) {
        std::lock_guard g(lock_);
        shown_.clear();
        captions_.clear();
        answers_ = std::move(answers);
    }

private:
    std::mutex lock_;
    std::vector<std::string> shown_, captions_;
    std::deque<int> answers_;
    tlx::platform::NotificationSink previous_;
};

} // namespace tlxtest
