// VKR57CP, the custom-paper dialog, as the interface driver's basic settings page calls it: the
// four entry points, the callback block the page hands over, the paper-type limit records and the
// data block of one showing of the dialog. Paper records are the 224-byte paper information
// records of the settings model (common/records.h).
#pragma once

#include "platform/windef.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Registration callback of the interface driver: checks the proposed paper and stores the paper
// list. `proposed` points at two paper records: the paper in tenths of a millimetre, then the
// same values in hundredths of an inch (its paperUnit says in which the user typed). The name is
// the text of `nameField`. Returns kCcpdStored, kCcpdReplaced, kCcpdCorrect or a range code.
typedef DWORD (*CCPD_REGISTER)(HWND owner, HWND nameField, BYTE* proposed, DWORD idHint, void* data,
                               BOOL skipConfirmation);
// Deletion callback: removes the user paper `record` (matched by name) from the list.
// Returns kCcpdDeleted, kCcpdRefused, kCcpdKept or kCcpdNotFound.
typedef DWORD (*CCPD_DELETE)(HWND owner, LPARAM unused1, BYTE* record, LPARAM unused2, void* data);
// The third callback of the block; the page's does nothing and returns 0.
typedef DWORD (*CCPD_NOTIFY)(HWND owner, LPARAM a, LPARAM b);

// The callback block (80 bytes).
struct CCPD_CALLBACKS {
    CCPD_REGISTER registerPaper;
    CCPD_DELETE deletePaper;
    CCPD_NOTIFY notify;
    WCHAR helpTopic[28]; // appended to the printer's help file path, e.g. "::/HPS_PCD_INFO.html"
};
static_assert(sizeof(CCPD_CALLBACKS) == 80);

// Results of the registration callback.
inline constexpr DWORD kCcpdStored = 0;          // registered (or changed), the list stored
inline constexpr DWORD kCcpdReplaced = 0x40000;  // an existing record was overwritten
inline constexpr DWORD kCcpdCorrect = 1;         // the user must correct something
inline constexpr DWORD kCcpdWidthRange = 8;      // the value was set to the bound it passed
inline constexpr DWORD kCcpdLengthRange = 16;
inline constexpr DWORD kCcpdTopRange = 128;
inline constexpr DWORD kCcpdBottomRange = 256;
inline constexpr DWORD kCcpdLeftRange = 512;
inline constexpr DWORD kCcpdRightRange = 1024;
// Results of the deletion callback.
inline constexpr DWORD kCcpdDeleted = 0;
inline constexpr DWORD kCcpdRefused = 0x80000;   // refused, or cancelled at the favourites question
inline constexpr DWORD kCcpdKept = 0x100000;     // cancelled at the delete question
inline constexpr DWORD kCcpdNotFound = 1;

// Paper-type limit records handed over by SetCCPDPaperTypeInfo: 212 bytes each, one per roll
// paper type (kinds 128, 129, 130, 131 in that order), little-endian 32-bit values at these
// offsets (metric in tenths of a millimetre, inch in hundredths of an inch).
inline constexpr std::size_t kCcpdLimitSize = 212;
namespace ccpd_limit {
inline constexpr std::size_t kMinWidth = 4, kMinLength = 8, kMinLeft = 12, kMinTop = 16, kMinRight = 20,
                             kMinBottom = 24, kMinPrintableWidth = 48, kMinPrintableLength = 52, kMaxWidth = 56,
                             kMaxLength = 60;
inline constexpr std::size_t kInchMinWidth = 108, kInchMinLength = 112, kInchMinLeft = 116, kInchMinTop = 120,
                             kInchMinRight = 124, kInchMinBottom = 128, kInchMinPrintableWidth = 152,
                             kInchMinPrintableLength = 156, kInchMaxWidth = 160, kInchMaxLength = 164;
} // namespace ccpd_limit

// The data of one showing of the dialog. The record buffer has room for paperSupCount +
// paperUserMax + 1 records; the preset records come first, the last of them (number
// paperSupCount counted from 1) the custom size, then the user papers. The callbacks write the
// stored list back into it. On return `current` is the paper chosen and `measureUnit` the unit
// shown last (0 millimetres, 1 inches).
struct CCPD_DATA {
    HWND page;
    BYTE* records;
    DWORD count;
    DWORD paperSupCount;
    DWORD paperUserMax;
    DWORD currentId;
    BYTE current[224];
    DWORD marginRule; // 1: the narrow-margin rule of the registration applies
    DWORD userDefault;
    DWORD measureUnit;
};

// The entry points, with the names the page looks up.
typedef HANDLE (*CCPD_OPEN)(HWND page, HANDLE printer, void* pageState, const CCPD_CALLBACKS* callbacks);
typedef BOOL (*CCPD_SETTYPES)(HANDLE dialog, DWORD count, DWORD flags, const BYTE* limits);
typedef BOOL (*CCPD_DISPLAY)(HANDLE dialog, CCPD_DATA* data);
typedef BOOL (*CCPD_CLOSE)(HANDLE dialog);

} // extern "C"
