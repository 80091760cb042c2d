// The form-overlay check every page of the printing preferences runs when the user applies the
// sheet, and what the form overlay page tells about a form file.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

#include <cstdint>
#include <string>

namespace vkr57ui {

// Bits of the check's result.
inline constexpr DWORD kOverlayConsistent = 0x10000000;
inline constexpr DWORD kOverlayOnBit = 0x01000000;
inline constexpr DWORD kOverlayOffBit = 0x02000000;
inline constexpr DWORD kOverlayFileProblem = 0x4;
inline constexpr DWORD kOverlayBadMode = 2;
inline constexpr DWORD kOverlayBadSub = 3;

// Checks the form overlay fields of a private device mode: the overlay's state, its mode and
// placement, and whether the form file path can be used (record: the folder exists, a name is
// given and the extension is exactly ".ofe"; use: the file exists with that extension).
VKR57UI_INTERNAL DWORD CheckOverlay(const std::uint8_t* devMode) noexcept;
// True when the result blocks the sheet: the overlay is on and its file cannot be used.
VKR57UI_INTERNAL bool OverlayCheckFails(DWORD result) noexcept;
// The check as the pages run it on apply: true when the sheet may hand back its device mode.
VKR57UI_INTERNAL bool FormOverlayAllowsApply(const std::uint8_t* devMode) noexcept;

// A form file's path (UTF-16, as the device mode holds it) as a path of this system.
VKR57UI_INTERNAL std::string FormFileSystemPath(const std::u16string& path);

// What the form overlay page shows about a form file: valid when the file starts with the form
// signature; then its form name and the page set-up of the recorded commands.
struct FormFileFacts {
    bool valid = false;
    std::u16string formName;
    bool hasPageSetup = false;
    int paperKind = 0;
    int resolution = 0;      // 600 or 1200 dots per inch
    int paperWidth = 0;      // dots
    int paperLength = 0;
    int topMargin = 0;
    int leftOffset = 0;
    int printableWidth = 0;
    int printableLength = 0;
};
VKR57UI_INTERNAL FormFileFacts ReadFormFileFacts(const std::u16string& path);
// The text of the information box for those facts, lengths in millimetres (unit 0) or inches.
VKR57UI_INTERNAL std::u16string DescribeFormFile(const FormFileFacts& facts, DWORD measureUnit);

} // namespace vkr57ui
