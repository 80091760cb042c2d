// The dialog procedures of the printing preferences pages.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

namespace vkr57ui {

// The basic settings page (template 107).
VKR57UI_INTERNAL INT_PTR BasicPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The last custom paper size the user worked with, shared by every sheet of the process.
VKR57UI_INTERNAL std::array<std::uint8_t, tlx::paper::kSize>& SavedCustomPaper() noexcept;

} // namespace vkr57ui
