// The dialog procedures of the printing preferences pages.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

namespace vkr57ui {

// The basic settings page (template 107).
VKR57UI_INTERNAL INT_PTR BasicPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The colour settings page (template 109) and its colour detail dialog (8004).
VKR57UI_INTERNAL INT_PTR ColourPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
VKR57UI_INTERNAL INT_PTR ColourDetailProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The form overlay page (template 392) and the layout page (template 332).
VKR57UI_INTERNAL INT_PTR OverlayPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
VKR57UI_INTERNAL INT_PTR LayoutPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// What every page does on apply: runs the form-overlay check on the working device mode and,
// unless the overlay is on with a file that cannot be used, reports result 1 through the sheet
// callback and marks the page unchanged. Returns the page's answer to the apply notice.
VKR57UI_INTERNAL LONG_PTR ApplyPageWithOverlayCheck(HWND page, SheetSession& s);

// The last custom paper size the user worked with, shared by every sheet of the process.
VKR57UI_INTERNAL std::array<std::uint8_t, tlx::paper::kSize>& SavedCustomPaper() noexcept;

} // namespace vkr57ui
