// The sleep timer dialog (template 279) and the special settings dialog (template 5117): the
// values they read from the printer, store as printer data and send with setting commands.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

#include <cstdint>

namespace vkr57ui {

// APUI_DWSLEEPTIMER: the first timer in the low 16 bits, the second in the high 16 bits with its
// high byte in byte 2 and its low byte in byte 3 (bytes numbered from the least significant).
VKR57UI_INTERNAL DWORD PackSleepTimer(DWORD first, DWORD second) noexcept;
// A typed timer value brought into 1..max.
VKR57UI_INTERNAL int ClampTimer(int value, int max) noexcept;

// The special settings dialog's controls as the user left them.
struct SpecialChoices {
    bool lowTemp = false;
    bool mute = false;
    bool kosure = false;       // 9018
    bool kosureMode1 = false;  // 9019
    bool kosureMode2 = false;  // 9020
    bool reserved = false;     // 1279
    bool yobiAuto = false;     // 9026
    bool yobiOn = false;       // 9027
    bool density = false;
};
// S1 and S2 updated from the choices; bits the dialog does not own pass through (0x01 of S1),
// 0x40 and 0x80 of S1 are cleared.
VKR57UI_INTERNAL void ApplySpecialChoices(const SpecialChoices& c, std::uint8_t& s1, std::uint8_t& s2) noexcept;

// How the kosure check box and its mode buttons start.
struct KosureView {
    bool checked = false;      // 9018
    bool mode1 = false;        // 9019
    bool mode2 = false;        // 9020
    bool boxEnabled = false;   // 9018
    bool modesEnabled = false; // 9019, 9020
};
VKR57UI_INTERNAL KosureView ViewOfKosure(bool offered, std::uint8_t s1, std::uint8_t s2) noexcept;

} // namespace vkr57ui
