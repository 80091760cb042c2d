// Favourite settings: complete device modes stored under a name in the printer's favourites
// record (APUI_ENTRYSET, ten slots of an in-use flag and a device mode), the store operations and
// the favourites editor (dialog 8000) of the basic settings page.
#pragma once

#include "sheet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vkr57ui {

inline constexpr std::size_t kFavouriteSlots = 10;
inline constexpr std::size_t kFavouriteSlotSize = 4 + tlx::devmode::kSize;
inline constexpr std::size_t kFavouritesSize = kFavouriteSlots * kFavouriteSlotSize; // 13880
inline constexpr char16_t kEntrySet[] = u"APUI_ENTRYSET";
inline constexpr char16_t kEntrySetNum[] = u"APUI_ENTRYSETNUM";
inline constexpr char16_t kEntrySetDefNum[] = u"APUI_ENTRYSETDEFNUM";
inline constexpr char16_t kEntrySetMaxNum[] = u"APUI_ENTRYSETMAXNUM";
inline constexpr WORD kCurrentSettingsText = 4714;
inline constexpr WORD kDefaultSettingsText = 4713;
inline constexpr int kFavouritesDialog = 8000;

// The store operations: ReadFavourites gives the 13880-byte record, or nothing; the writers
// need a printer handle that may change printer data.
VKR57UI_INTERNAL std::vector<std::uint8_t> ReadFavourites(HANDLE printer);
VKR57UI_INTERNAL bool WriteFavourites(HANDLE printer, const std::vector<std::uint8_t>& record);
// APUI_ENTRYSETNUM = count, then APUI_ENTRYSET.
VKR57UI_INTERNAL bool StoreFavourites(HANDLE printer, DWORD count, const std::vector<std::uint8_t>& record);
// APUI_ENTRYSETNUM read, nonzero, stored one less; then APUI_ENTRYSET.
VKR57UI_INTERNAL bool DropFavourite(HANDLE printer, const std::vector<std::uint8_t>& record);

VKR57UI_INTERNAL bool FavouriteSlotInUse(const std::vector<std::uint8_t>& record, DWORD slot);
VKR57UI_INTERNAL const std::uint8_t* FavouriteRecord(const std::vector<std::uint8_t>& record, DWORD slot);
VKR57UI_INTERNAL std::u16string FavouriteName(const std::uint8_t* devMode);

// Every stored favourite whose paper is `paperId` takes the default device mode's paper; done in
// one store transaction on the printer named. False when the favourites cannot be changed.
VKR57UI_INTERNAL bool RepairFavouritesUsingPaper(const std::u16string& printerName, DWORD paperId);

// The favourites editor, modal to `owner`, for this thread's sheet session: IDOK when it was
// closed with OK (the session's favouriteIndex is then the entry chosen), IDCANCEL, or -1.
VKR57UI_INTERNAL INT_PTR ShowFavouritesEditor(HWND owner) noexcept;
VKR57UI_INTERNAL INT_PTR FavouritesEditorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

} // namespace vkr57ui
