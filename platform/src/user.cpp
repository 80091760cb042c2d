// Message boxes without a display: every box goes to the notification sink.
#include "platform/user.h"
#include "platform/kernel.h"

#include <cstdio>
#include <mutex>

namespace tlx::platform {
namespace {
// Guards g_sink between SetNotificationSink and MessageBoxW, which may run on different threads.
std::mutex g_sinkMutex;
NotificationSink g_sink;

// Fallback when no sink is set: writes "caption: text" to stderr and answers as the default button
// would.
int WriteToStderr(const Notification& n) {
    std::string caption = ToUtf8(n.caption);
    std::string text = ToUtf8(n.text);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(n.type);
}
} // namespace

NotificationSink SetNotificationSink(NotificationSink sink) {
    std::lock_guard lock(g_sinkMutex);
    NotificationSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

int DefaultAnswer(UINT type) noexcept {
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},     {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind > 5) kind = 0;
    // Either index out of range becomes 0: kind 3 with def 2 picks IDCANCEL, and kind 9 picks IDOK
    // from row 0.
    UINT def = (type & MB_DEFMASK) >> 8;
    if (def > 2) def = 0;
    return kButtons[kind][def];
}

} // namespace tlx::platform

extern "C" int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) noexcept {
    using namespace tlx::platform;
    try {
        Notification n{text ? std::u16string(text) : std::u16string(),
                       caption ? std::u16string(caption) : std::u16string(u"Error"), type};
        NotificationSink sink;
        {
            std::lock_guard lock(g_sinkMutex);
            // The sink is copied under the lock and called outside it, so a sink that shows
            // another box or sets a sink does not deadlock.
            sink = g_sink;
        }
        return sink ? sink(n) : WriteToStderr(n);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
