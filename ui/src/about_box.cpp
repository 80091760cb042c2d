// The about box (dialog 126): the driver's name and version, and the printer's identification
// and firmware version as the printer information query reads them. When the query cannot read
// them, the box says why with the message of its result and closes.
#include "about_box.h"

#include "printer_query.h"
#include "sheet.h"

#include "platform/kernel.h"
#include "platform/winuser.h"

#include "VKR57UI_dialogs.h"

namespace vkr57ui {
namespace {

// Dialog resource the about box opens; the two ids after it are the controls that receive the
// identification text and the firmware version.
constexpr int kAboutDialog = 126;
constexpr int kIdentification = 1208;
constexpr int kFirmware = 1209;

// Passed by address as the dialog's init parameter; it lives on ShowAboutBox's stack, which
// outlasts the modal dialog.
struct AboutData {
    HANDLE printer = nullptr;
};

// Converts active-code-page text in two passes: the first call measures the UTF-16 length, the
// second fills a string of exactly that length. Empty input or a failed measurement gives an empty
// string.
std::u16string FromAnsi(const std::string& text) {
    if (text.empty()) return {};
    int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return {};
    std::u16string out(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
    return out;
}

// Exceptions are caught because the procedure is noexcept; a thrown message is reported as not
// handled.
INT_PTR AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        switch (message) {
        case WM_INITDIALOG: {
            auto* data = reinterpret_cast<AboutData*>(lParam);
            ScaleDialog(dialog, tlx::res::kDialog126Layout);
            std::vector<std::uint8_t> answer;
            const int code = query::QueryPrinterInformation(data != nullptr ? data->printer : nullptr, answer);
            std::optional<talk::Identification> id;
            // Only an answered query is read; an answer lacking the records leaves `id` empty and
            // falls to the message path.
            if (code == talk::kAnswered) id = talk::ReadIdentification(answer);
            if (id) {
                SetDlgItemTextW(dialog, kIdentification, FromAnsi(id->text).c_str());
                SetDlgItemTextW(dialog, kFirmware, FromAnsi(id->version).c_str());
                return TRUE;
            }
            // An answered but unreadable query is passed as -1, so AboutMessage gives its default
            // message.
            ShowDifMessage(dialog, AboutMessage(code == talk::kAnswered ? -1 : code), nullptr);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        }
    } catch (...) {
    }
    return FALSE;
}

} // namespace

WORD AboutMessage(int code) noexcept {
    switch (code) {
    case talk::kUnavailable: return 4073;
    case talk::kNoAnswer: return 4074;
    case talk::kBusy: return 4079;
    default: return 4076; // -1, and any answer that could not be used
    }
}

INT_PTR ShowAboutBox(HWND owner) noexcept {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return -1;
    AboutData data;
    // The caller's printer handle takes precedence over the session's own.
    data.printer = s->callerPrinter != nullptr ? s->callerPrinter : s->ownPrinter;
    HMODULE module = s->module != nullptr ? s->module : Library().module;
    return DialogBoxParamW(module, MAKEINTRESOURCEW(kAboutDialog), owner, &AboutProc, reinterpret_cast<LPARAM>(&data));
}

} // namespace vkr57ui
