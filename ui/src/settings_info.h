// The settings-information dialog (template 396): every setting of a device mode in the settings
// list (1298), and a button (103) that copies them to the clipboard as text.
#pragma once

#include "settings_list.h"
#include "sheet.h"

#include <cstdint>

namespace vkr57ui {

inline constexpr int kSettingsInfoDialog = 396;
inline constexpr int kSettingsInfoList = 1298;
inline constexpr int kSettingsInfoCopy = 103;

// Opens the dialog, modal to `owner`, for the working device mode of this thread's sheet session.
// Returns the dialog's result (IDOK or IDCANCEL), or -1 when there is no session or the dialog
// cannot be created.
VKR57UI_INTERNAL INT_PTR ShowSettingsInformation(HWND owner) noexcept;

// The same for another device mode (1384 bytes) of the session's printer, such as the one kept
// with a receipt colour registration.
VKR57UI_INTERNAL INT_PTR ShowSettingsInformationFor(HWND owner,
                                                    const std::uint8_t* devMode) noexcept;

// The dialog procedure; WM_INITDIALOG's parameter is the device mode to show.
VKR57UI_INTERNAL INT_PTR SettingsInfoProc(HWND dialog, UINT message, WPARAM wParam,
                                          LPARAM lParam) noexcept;

} // namespace vkr57ui
