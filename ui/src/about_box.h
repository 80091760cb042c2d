// The about box of the basic settings page.
#pragma once

#include "sheet.h"

namespace vkr57ui {

// Opens dialog 126 for the calling thread's sheet session (modal); -1 without a session.
VKR57UI_INTERNAL INT_PTR ShowAboutBox(HWND owner) noexcept;
// The message the about box shows for a query result that is not an answer (4076 for -1 and for
// an answer without the two records).
VKR57UI_INTERNAL WORD AboutMessage(int code) noexcept;

} // namespace vkr57ui
