// The settings-information dialog: the settings list of a device mode and its copy to the
// clipboard. The text is promised to the clipboard when the user copies and written only when
// someone asks for it (or when the dialog goes away while it is still promised).
#include "settings_info.h"

#include "VKR57UI_dialogs.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/commctrl.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winuser.h"

#include <cstring>
#include <vector>

namespace vkr57ui {
namespace {

// What one open dialog shows.
struct SettingsInfoData {
    Record devMode{};
    HMODULE module = nullptr;
    HDIFM dif = nullptr;
    HANDLE printer = nullptr; // the caller's printer: media list and driver name
    std::u16string printerName;
    bool promised = false; // the clipboard holds our promise of text not yet written
};

SettingsInfoData* DataOf(HWND dialog) {
    return reinterpret_cast<SettingsInfoData*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// The name of the printer's driver; the model name when the printer cannot tell.
std::u16string DriverName(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
            PRINTER_INFO_2W info;
            std::memcpy(&info, buffer.data(), sizeof info);
            if (info.pDriverName != nullptr && info.pDriverName[0] != 0)
                return info.pDriverName;
        }
    }
    return tlx::kModelName;
}

// The clipboard text as 8-bit text of the system code page, with its terminator.
std::vector<char> ClipboardBytes(const SettingsInfoData& data) {
    DifSettingsWords words(data.dif, data.printer);
    std::u16string text = BuildSettingsClipboardText(data.devMode.data(), DriverName(data.printer),
                                                     data.printerName, words);
    int length = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::vector<char> out(static_cast<std::size_t>(bytes > 0 ? bytes : 0) + 1, 0);
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// Answers the clipboard's request for the promised text (the clipboard is open already).
void RenderText(SettingsInfoData& data) {
    std::vector<char> bytes = ClipboardBytes(data);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (memory == nullptr)
        return;
    if (void* p = GlobalLock(memory)) {
        std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(memory);
        if (SetClipboardData(CF_TEXT, memory) != nullptr) {
            data.promised = false;
            return;
        }
    }
    GlobalFree(memory);
}

void PromiseText(HWND dialog, SettingsInfoData& data) {
    if (!OpenClipboard(dialog))
        return;
    EmptyClipboard();
    // A promise is data null; the call answers null for it whether or not it was kept, so the
    // promise counts as open until the clipboard asks for it or drops it.
    SetClipboardData(CF_TEXT, nullptr);
    data.promised = true;
    CloseClipboard();
}

// Writes a promise that is still open before the dialog goes away.
void RenderAll(HWND dialog, SettingsInfoData& data) {
    if (!data.promised || GetClipboardOwner() != dialog)
        return;
    if (!OpenClipboard(dialog))
        return;
    if (GetClipboardOwner() == dialog)
        RenderText(data);
    CloseClipboard();
}

INT_PTR Open(HWND owner, const std::uint8_t* devMode) {
    SheetSession* s = CurrentSession();
    if (s == nullptr || devMode == nullptr)
        return -1;
    SettingsInfoData data;
    std::memcpy(data.devMode.data(), devMode, data.devMode.size());
    data.module = s->module != nullptr ? s->module : Library().module;
    data.dif = s->dif;
    data.printer = s->callerPrinter != nullptr ? s->callerPrinter : s->ownPrinter;
    data.printerName = s->printerName;
    return DialogBoxParamW(data.module, MAKEINTRESOURCEW(kSettingsInfoDialog), owner,
                           &SettingsInfoProc, reinterpret_cast<LPARAM>(&data));
}

} // namespace

INT_PTR SettingsInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    try {
        switch (message) {
        case WM_INITDIALOG: {
            auto* data = reinterpret_cast<SettingsInfoData*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (data == nullptr)
                return TRUE;
            ScaleDialog(dialog, tlx::res::kDialog396Layout);
            SetDifTexts(dialog, tlx::res::kDialog396Texts);
            DifSettingsWords words(data->dif, nullptr);
            std::u16string title = words.Text(settings_text::kTitle);
            if (!title.empty())
                SetWindowTextW(dialog, title.c_str());
            DWORD scaling = tlx::ReadNumber(data->printer, tlx::value::kScaling);
            FillSettingsList(data->module, dialog, scaling, kSettingsInfoList, data->devMode.data(),
                             data->dif, data->printer, 1);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case kSettingsInfoCopy:
                if (SettingsInfoData* data = DataOf(dialog))
                    PromiseText(dialog, *data);
                return TRUE;
            case IDOK:
            case IDCANCEL:
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_RENDERFORMAT:
            if (SettingsInfoData* data = DataOf(dialog); data != nullptr && wParam == CF_TEXT)
                RenderText(*data);
            return TRUE;
        case WM_RENDERALLFORMATS:
            if (SettingsInfoData* data = DataOf(dialog))
                RenderAll(dialog, *data);
            return TRUE;
        case WM_DESTROYCLIPBOARD:
            if (SettingsInfoData* data = DataOf(dialog))
                data->promised = false;
            return TRUE;
        case WM_DESTROY:
            // The text must outlive the dialog that promised it.
            if (SettingsInfoData* data = DataOf(dialog))
                RenderAll(dialog, *data);
            if (HWND list = GetDlgItem(dialog, kSettingsInfoList)) {
                if (HIMAGELIST images = ListView_SetImageList(list, nullptr, LVSIL_SMALL))
                    ImageList_Destroy(images);
            }
            return FALSE;
        }
    } catch (...) {
    }
    return FALSE;
}

INT_PTR ShowSettingsInformation(HWND owner) noexcept {
    try {
        SheetSession* s = CurrentSession();
        if (s == nullptr)
            return -1;
        return Open(owner, s->working.data());
    } catch (...) {
        return -1;
    }
}

INT_PTR ShowSettingsInformationFor(HWND owner, const std::uint8_t* devMode) noexcept {
    try {
        return Open(owner, devMode);
    } catch (...) {
        return -1;
    }
}

} // namespace vkr57ui
