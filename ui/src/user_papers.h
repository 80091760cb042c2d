// User paper sizes: the two callbacks the basic settings page hands to the custom-paper dialog
// (VKR57CP). The registration callback checks a proposed paper against the roll-label limits,
// gives it an id and stores the paper list; the deletion callback removes a user paper and
// repairs the stored favourites that used it. The printer's list is changed in one store
// transaction, so two sheets that edit papers at the same time lose none of each other's.
#pragma once

#include "../../outside/VKR57CP/include/vkr57cp.h"
#include "sheet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vkr57ui {

// Caption of every message of the callbacks.
inline constexpr char16_t kPaperCheckCaption[] = u"Checking Appropriateness";
// User papers get ids from this range.
inline constexpr DWORD kFirstUserPaperId = 336;
inline constexpr DWORD kLastUserPaperId = 385;

// The registration callback: `proposed` is the paper in tenths of a millimetre followed by the
// same paper in hundredths of an inch; `data` the dialog's CCPD_DATA. Returns 0 (registered),
// 0x40000 (an existing record overwritten), 1 (the user must correct something) or the code of
// the value out of range (8 width, 16 length, 128 top, 256 bottom, 512 left, 1024 right).
VKR57UI_INTERNAL DWORD RegisterUserPaper(HWND owner, HWND nameField, BYTE* proposed, DWORD idHint, void* data,
                                         BOOL skipConfirmation) noexcept;
// The deletion callback: 0 deleted, 0x80000 refused or cancelled at the favourites question,
// 0x100000 cancelled at the delete question, 1 not in the dialog's list.
VKR57UI_INTERNAL DWORD DeleteUserPaper(HWND owner, LPARAM unused1, BYTE* record, LPARAM unused2,
                                       void* data) noexcept;
// The third callback of the block: does nothing.
VKR57UI_INTERNAL DWORD CustomPaperNotify(HWND owner, LPARAM a, LPARAM b) noexcept;

// The value check of a proposed paper (metric record and inch record; the metric record's
// paperUnit says which one is checked): 0, or the code of the first value out of range, which is
// then set to the bound it passed and named in a message.
VKR57UI_INTERNAL DWORD CheckUserPaperValues(HWND owner, std::uint8_t* metric, std::uint8_t* inch);

// A bound as the range message prints it: one decimal for tenths of a millimetre (divisor 10), two
// for hundredths of an inch (divisor 100), the sign kept.
VKR57UI_INTERNAL std::u16string FormatBound(std::int32_t value, int divisor);

// The four paper-type limit records handed to SetCCPDPaperTypeInfo.
VKR57UI_INTERNAL std::vector<std::uint8_t> PaperTypeLimits();

} // namespace vkr57ui
