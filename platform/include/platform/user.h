// User interface services of the platform layer that work without a display: message boxes go
// to a notification sink (stderr for programs, a recorder in tests).
#pragma once

#include "platform/windef.h"

#include <functional>
#include <string>

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept;

namespace tlx::platform {

struct Notification {
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
};

// Receives every message box and returns the answer (IDOK, IDYES ...).
using NotificationSink = std::function<int(const Notification&)>;

// Installs a sink and returns the previous one; an empty sink restores the default, which
// writes "caption: text" to stderr and answers with the box's default button.
NotificationSink SetNotificationSink(NotificationSink sink);

// The answer a box gets when nobody is there to click: its default button.
int DefaultAnswer(UINT type) noexcept;

} // namespace tlx::platform
