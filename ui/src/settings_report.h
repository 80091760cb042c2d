// The printer settings output of the utility page (template 393): the printer prints its own
// settings page, or the printer's and the driver's settings are saved as a text report.
#pragma once

#include "platform/windef.h"
#include "settings_list.h"
#include "sheet.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vkr57ui {

inline constexpr int kSettingsOutputDialog = 393;

// What the report is made of besides the text items.
struct ReportInputs {
    std::u16string driverName;
    std::u16string printerName;
    // The printer's records of the report's nine items, in order, each followed by a zero byte.
    std::span<const std::uint8_t> answer;
    // The head registration (r0..r11), the capability record (nine u32) and the kosure modes
    // (four u32); all zero when they could not be read.
    std::array<std::int8_t, 12> registration{};
    std::array<std::uint8_t, 36> capabilities{};
    std::array<std::uint8_t, 16> kosureModes{};
    const std::uint8_t* devMode = nullptr; // 1384 bytes
};

// The report text in the user's code page, lines ended by CR LF. A record that is missing from
// the answer reads as zero bytes.
VKR57UI_INTERNAL std::string BuildSettingsReport(const ReportInputs& in, SettingsWords& words);

// The printer prints its settings only on paper of at least 85.0 by 49.0 mm.
VKR57UI_INTERNAL bool PaperFitsSettingsPrint(const std::uint8_t* devMode) noexcept;

// The settings output dialog, modal to `owner`: 1 when the user chose to print (the paper was
// checked), 2 when they cancelled or the report was saved.
VKR57UI_INTERNAL INT_PTR ShowSettingsOutput(HWND owner);

} // namespace vkr57ui
