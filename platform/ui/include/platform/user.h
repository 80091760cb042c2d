// User interface services of the platform layer that work without a display: message boxes go
// to a notification sink (stderr for programs, a recorder in tests).
#pragma once

#include "platform/windef.h"

#include <functional>
#include <string>

extern "C" {
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept;

// Terminal session messages: a message box shown in a user's session rather than the caller's.
// On this platform the session is the user's number (see OpenThreadToken) and the message goes to
// the notification sink with that session; lengths are in bytes, without terminators.
inline const HANDLE WTS_CURRENT_SERVER_HANDLE = nullptr;
BOOL WTSSendMessageW(HANDLE server, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR text,
                     DWORD textBytes, DWORD style, DWORD timeoutSeconds, DWORD* response, BOOL wait) noexcept;
}

namespace tlx::platform {

struct Notification {
    std::u16string text;
    std::u16string caption;
    UINT type = 0;
    bool sessionMessage = false; // sent to a user's session (WTSSendMessageW), not a message box
    DWORD session = 0;
};

// Receives every message box and returns the answer (IDOK, IDYES ...).
using NotificationSink = std::function<int(const Notification&)>;

// Installs a sink and returns the previous one; an empty sink restores the default, which
// writes "caption: text" to stderr and answers with the box's default button.
NotificationSink SetNotificationSink(NotificationSink sink);

// The answer a box gets when nobody is there to click: its default button.
int DefaultAnswer(UINT type) noexcept;

} // namespace tlx::platform
