// Message boxes: a box window in the window model while a front is attached, else the
// notification sink.
#include "platform/user.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"

#include <cstdio>
#include <mutex>

namespace tlx::platform {
namespace {
// Guards g_sink. It is held only to swap or copy the sink, never while a sink runs.
std::mutex g_sinkMutex;
NotificationSink g_sink;

// Used when no sink is set. It prints one line and answers as if the default button had been
// pressed, so callers still get a button id.
int WriteToStderr(const Notification& n) {
    std::string caption = ToUtf8(n.caption);
    std::string text = ToUtf8(n.text);
    if (n.sessionMessage)
        std::fprintf(stderr, "[session %u] %s: %s\n", static_cast<unsigned>(n.session), caption.c_str(), text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(n.type);
}
} // namespace

// Returns the sink it replaces, so a caller can install its own and later put the earlier one
// back. An empty sink sends messages back to stderr.
NotificationSink SetNotificationSink(NotificationSink sink) {
    std::lock_guard lock(g_sinkMutex);
    NotificationSink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

// The row is the box kind and the column is the default-button number. MB_YESNO | MB_DEFBUTTON2
// gives row 4, column 1, so the answer is IDNO. A kind past the table, or a default button past
// the third, falls back to the first row or column.
int DefaultAnswer(UINT type) noexcept {
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},          {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},     {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind > 5) kind = 0;
    UINT def = (type & MB_DEFMASK) >> 8;
    if (def > 2) def = 0;
    return kButtons[kind][def];
}

} // namespace tlx::platform

namespace {
int Deliver(const tlx::platform::Notification& n) {
    using namespace tlx::platform;
    NotificationSink sink;
    {
        std::lock_guard lock(g_sinkMutex);
        // The sink is copied so it runs after the lock is released. A sink that calls
        // SetNotificationSink therefore doesn't block on this non-recursive mutex.
        sink = g_sink;
    }
    return sink ? sink(n) : WriteToStderr(n);
}
} // namespace

namespace tlx::ui::detail {
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
}

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) noexcept {
    using namespace tlx::platform;
    try {
        // With a front attached, the box and its answer come from the window model. The sink is
        // used only without a front.
        if (tlx::ui::FrontAttached()) return tlx::ui::detail::ShowMessageBox(owner, text, caption, type);
        Notification n{text ? std::u16string(text) : std::u16string(),
                       caption ? std::u16string(caption) : std::u16string(u"Error"), type};
        return Deliver(n);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

// The server handle, the timeout and the wait flag are ignored. The message goes to the same sink
// as a box shown without a front, tagged with its session.
extern "C" BOOL WTSSendMessageW(HANDLE, DWORD session, LPWSTR title, DWORD titleBytes, LPWSTR text,
                                DWORD textBytes, DWORD style, DWORD, DWORD* response, BOOL) noexcept {
    using namespace tlx::platform;
    // Lengths are byte counts of UTF-16 text, so they must be even. A null string is allowed only
    // with length zero.
    if ((title == nullptr && titleBytes != 0) || (text == nullptr && textBytes != 0) || titleBytes % 2 != 0 ||
        textBytes % 2 != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        // Strings are taken by length, half the byte count, not up to a terminator.
        Notification n{std::u16string(text ? text : u"", textBytes / 2),
                       std::u16string(title ? title : u"", titleBytes / 2), style};
        n.sessionMessage = true;
        n.session = session;
        const int answer = Deliver(n);
        if (response != nullptr) *response = static_cast<DWORD>(answer);
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
