// The property sheet session of the printing preferences and the printer properties, and the
// helpers every page and dialog of the interface driver shares: texts and message boxes from the
// device information file, number fields, help, the administrator check and layout scaling.
#pragma once

#include "common/records.h"
#include "platform/windef.h"
#include "vkr57di.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Functions of the library's inside that its tests call: visible in the ELF object, not exports
// of the driver's interface.
#define VKR57UI_INTERNAL __attribute__((visibility("default")))

namespace tlx::res {
struct TextEntry;
struct Layout;
} // namespace tlx::res

namespace vkr57ui {

using Record = std::array<std::uint8_t, tlx::devmode::kSize>;

// Library state: the module and the screen's DPI, measured each time a sheet is created.
struct LibraryState {
    HMODULE module = nullptr;
    int dpiX = 96;
    int dpiY = 96;
};
VKR57UI_INTERNAL LibraryState& Library() noexcept;
// Measures the screen DPI (96 by 96 when no screen device context can be had).
VKR57UI_INTERNAL void MeasureScreenDpi() noexcept;

// The common sheet's function the driver calls to add pages and report results.
using ComPropSheetFn = LONG_PTR (*)(HANDLE sheet, UINT function, LPARAM a, LPARAM b);

inline constexpr int kMaxPageHandles = 6;

// The basic settings page's summary of its settings, compared with the snapshot taken when the
// page or a favourite was loaded to tell whether the user departed from the favourite.
struct BasicSummary {
    WORD paperId = 0;
    WORD mediaIndex = 0;
    WORD scalingOn = 0;
    WORD scale = 0;
    WORD copies = 0;
    WORD orientation = 0;
    DWORD rotate = 0;
    std::array<DWORD, 4> dormant{};
    DWORD paperIndex = 0;
    DWORD orientationLock = 0;
};

// The basic settings page's working state.
struct BasicPageState {
    HWND page = nullptr;
    BasicSummary snapshot;
    BasicSummary current;
    DWORD copyLimit = 999;
    DWORD scalingAllowed = 0;
    bool favouritesRead = false;
    bool settingCopies = false; // the page itself writes the copies field (no user edit)
    HWND listTip = nullptr;  // tracking tooltip of the open paper or media list
    HWND paperTip = nullptr; // tracking tooltip of the paper picture
    void* favouriteImages = nullptr; // image list of the favourites list
};

// One open sheet on one thread, found through the thread slot.
struct SheetSession {
    HMODULE module = nullptr;
    HMODULE resourceLibrary = nullptr;
    HANDLE callerPrinter = nullptr;
    HANDLE ownPrinter = nullptr;
    HDIFM dif = nullptr;
    std::u16string printerName;
    std::u16string helpPath;
    Record working{};
    std::vector<std::uint8_t> papers; // APUI_PAPERINFO, paperCount records
    DWORD paperCount = 0;
    std::vector<std::uint8_t> media; // APUI_MEDIADATA, mediaCount records
    DWORD mediaCount = 0;
    bool userDefault = false;
    DWORD reserved = 0;
    bool inputValid = false;
    Record input{};
    HANDLE activationContext = nullptr;
    HMODULE systemLibrary = nullptr;
    FARPROC createActCtx = nullptr;
    FARPROC releaseActCtx = nullptr;
    HMODULE colourLibrary = nullptr;
    HMODULE maintenanceLibrary = nullptr;
    bool utilityFromDocument = false;
    HANDLE sheet = nullptr;
    ComPropSheetFn sheetCallback = nullptr;
    std::array<HANDLE, kMaxPageHandles> pages{};
    BasicPageState basic;
};

// The session of the calling thread, or null.
VKR57UI_INTERNAL SheetSession* CurrentSession() noexcept;
// Steps shared by both sheets: allocates the session into the thread slot, opens the printer by
// name for use, the device information file, copies the name and the help path. The result
// follows the sheet convention: 1 success, 0 no memory, -1 a basic resource missing (the session
// is then already freed).
VKR57UI_INTERNAL LONG BeginSession(HANDLE callerPrinter, LPCWSTR printerName);
// Frees everything the session holds and clears the thread slot; false without a session.
VKR57UI_INTERNAL bool EndSession() noexcept;

// The rest of a document sheet's session: paper and media lists (false when there is no paper
// list) and the working device mode from the caller's record, the printer's, or the defaults.
VKR57UI_INTERNAL bool ReadSessionLists(SheetSession& s);
VKR57UI_INTERNAL void TakeWorkingDevMode(SheetSession& s, const std::uint8_t* input, std::size_t inputSize);

// Texts of the device information file.
VKR57UI_INTERNAL BOOL LoadDifString(WORD id, WCHAR* buffer, DWORD bufferBytes) noexcept;
VKR57UI_INTERNAL std::u16string DifText(WORD id); // empty when missing
VKR57UI_INTERNAL void SetDifTexts(HWND dialog, const tlx::res::TextEntry* table) noexcept;
VKR57UI_INTERNAL void AddDifTooltips(HWND dialog, const tlx::res::TextEntry* table) noexcept;
VKR57UI_INTERNAL int ShowDifMessage(HWND owner, WORD id, LPCWSTR argument) noexcept;
VKR57UI_INTERNAL void OpenHelpTopic(HWND owner, HANDLE printer, LPCWSTR topic) noexcept;

// Number fields.
VKR57UI_INTERNAL DWORD ReadIntField(HWND edit) noexcept; // 0x7FFFFFFF for an empty field
VKR57UI_INTERNAL void WriteIntField(HWND control, int value) noexcept;
VKR57UI_INTERNAL void InstallNumericEditFilter(HWND edit) noexcept;

// Numbers as the user's locale writes them.
VKR57UI_INTERNAL bool LocaleUsesPoint() noexcept;
VKR57UI_INTERNAL void FormatFixed(DWORD value, DWORD divisor, bool usePoint, int digitsMode, WCHAR* buffer,
                 DWORD bufferBytes, DWORD* sizeOut) noexcept;
VKR57UI_INTERNAL std::u16string FormatFixed(DWORD value, DWORD divisor, bool usePoint, int digitsMode);

VKR57UI_INTERNAL bool CheckAdminAccess(HWND owner, LPCWSTR printerName, bool warn) noexcept;
VKR57UI_INTERNAL void ShowFavouriteName(HWND dialog, int controlId, const std::uint8_t* devMode) noexcept;
VKR57UI_INTERNAL void StripTabs(WCHAR* text) noexcept;

// Layout scaling for the screen's DPI.
VKR57UI_INTERNAL int ScaleForDpi(int value, int dpi) noexcept;
VKR57UI_INTERNAL void ScalePage(HWND page, const tlx::res::Layout& layout) noexcept;
// The first page also scales the sheet frame around it: the frame grows so that the scaled page
// fits, and its tab control and buttons move with it.
VKR57UI_INTERNAL void ScaleSheetFrame(HWND page, const tlx::res::Layout& layout) noexcept;
VKR57UI_INTERNAL void ScaleDialog(HWND dialog, const tlx::res::Layout& layout) noexcept;
VKR57UI_INTERNAL HICON LoadScaledIcon(HMODULE library, int iconId) noexcept;
VKR57UI_INTERNAL void SetLayoutIcons(HWND dialog, const tlx::res::Layout& layout) noexcept;
VKR57UI_INTERNAL void FreeLayoutIcons(HWND dialog, const tlx::res::Layout& layout) noexcept;

// What's-this help of a page or dialog with its {control, text item} table: handles WM_HELP and
// WM_CONTEXTMENU; true when the message was one of them.
VKR57UI_INTERNAL bool HandleWhatsThis(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                     const tlx::res::TextEntry* table) noexcept;

} // namespace vkr57ui
