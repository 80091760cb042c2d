// The maintenance wait dialogs: modal dialogs (template 102) that run one wait function of the
// wait library VKR57GS on a worker thread and end when that function reports the step done, or
// when the user gives up where the dialog lets them.
#pragma once

#include "platform/threads.h"
#include "platform/windef.h"
#include "sheet.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vkr57ui {

// The notifications a wait function posts to its dialog.
inline constexpr UINT kWaitDone = 0x8002;     // WM_APP + 2
inline constexpr UINT kWaitProgress = 0x8003; // WM_APP + 3: wParam kind (3 or 8), lParam -> b0, b1
inline constexpr UINT kWaitErrors = 0x8004;   // WM_APP + 4: lParam -> 2-byte entries ended by "DSC:"
inline constexpr int kWaitGoOn = 6;           // WM_COMMAND id the cleaning-start and drain waits accept

// Results of a wait dialog.
inline constexpr INT_PTR kWaitCompleted = 1;
inline constexpr INT_PTR kWaitCancelled = 2;

// Controls of template 102.
inline constexpr int kWaitText = 1218;
inline constexpr int kWaitButton = 1217;
inline constexpr int kWaitProgressBar = 1335;
inline constexpr int kWaitStatusLine = 1336;

enum class WaitKind {
    PreCheck,         // printer ready before a command (text 4679)
    PreCheckSettings, // printer ready before the sleep timer and special settings (text 4681)
    TankRelease,      // ink tank released
    EndAfterTank,     // end of commands 32 and 33
    EndAfterPowerful, // end of command 45
    CleaningStart,
    CrReplace,
    CrEnd,
    CrRemove,
    Drain,
    CrInsert,
    CrFill,
};

// How the dialog's cancel button and the close box behave.
enum class WaitButton {
    Shown,          // 1217 and IDCANCEL end with 2
    Hidden,         // 1217 hidden and disabled, the close box greyed
    AskCancel,      // 1217 / IDCANCEL ask message 4117: No keeps waiting
    AskCancelDrain, // as AskCancel, then message 4053
    AskInsert,      // 1217 / IDCANCEL ask message 4116: No keeps waiting
};

struct WaitRule {
    WaitKind kind;
    const char* function; // the wait library's export that runs on the worker
    WORD textItem;
    bool blankAfterCaption; // every wait but the two pre-checks
    WaitButton button;
    WORD progressItem;   // kind 3 status line; 0 = no progress shown
    WORD progressItem8;  // kind 8 status line; 0 = kind 8 not shown
    bool okEnds;         // IDOK ends with 2 (drain: after message 4053)
    bool cancelEnds;     // IDCANCEL ends with 2 without a question (Shown waits and cleaning start)
    bool buttonEnds;     // 1217 ends with 2 without a question
};

VKR57UI_INTERNAL const WaitRule& WaitRuleOf(WaitKind kind) noexcept;

// The status line of a progress notification: `format` (a text item with %d placeholders) filled
// with b1 and b0 for kind 3 and with b0 alone for kind 8; when b0 is 0 the text up to its first
// "(" instead. Only %d (and %%) are filled in: the text is data, never a format for the C library.
VKR57UI_INTERNAL std::u16string WaitProgressText(const std::u16string& format, WPARAM kind, std::uint8_t b0,
                                                 std::uint8_t b1);

// The fill wait's error list: walks the 2-byte entries from `entries` up to the tag "DSC:" (at
// most `maxBytes` bytes are read) and shows each entry's message with `show(messageId)`; a " "
// entry shows the cartridge warning with `warn(flags)`. Stops as soon as a box is answered OK.
VKR57UI_INTERNAL void WalkFillErrors(const std::uint8_t* entries, std::size_t maxBytes,
                                     const std::function<int(WORD)>& show,
                                     const std::function<int(std::uint8_t)>& warn);
// The cartridge warning's text: 5273, then a line per flag 0x1, 0x2, 0x4, 0x8 (5249..5252).
VKR57UI_INTERNAL std::u16string CartridgeWarningText(std::uint8_t flags);

// Runs the wait dialog of `kind` with the wait library's function of that name from the
// session's maintenance library; the worker gets `printer`. 1 completed, 2 cancelled, 6 go on.
VKR57UI_INTERNAL INT_PTR RunWait(HWND owner, WaitKind kind, HANDLE printer);
// The same with a given worker routine and parameter (null routine: the worker cannot start).
VKR57UI_INTERNAL INT_PTR RunWaitWith(HWND owner, WaitKind kind, LPTHREAD_START_ROUTINE routine, LPVOID parameter);

// How long a worker that was asked to stop is given to end before its handle is let go.
inline constexpr DWORD kWorkerStopWait = 5000;

} // namespace vkr57ui
