// VKR57DI, the device information library: maps the model's device information file and answers
// typed questions about it by item identifier. Every other module gets its model data here.
#pragma once

#include "platform/windef.h"

#if defined(VKR57DI_BUILD)
#define DIFM_API extern "C" __attribute__((visibility("default")))
#else
#define DIFM_API extern "C"
#endif

// Opaque mapping handle; owned by the library from DifmMapper until DifmUnMapper.
typedef struct DifmMapping* HDIFM;

// Section selection flags of DifmMapper and DifmUnMapper.
inline constexpr DWORD DIFM_CAPABILITIES = 0x01;
inline constexpr DWORD DIFM_SETTINGS = 0x02;
inline constexpr DWORD DIFM_PAPERS = 0x04;
inline constexpr DWORD DIFM_TEXTS = 0x08;
inline constexpr DWORD DIFM_COMMANDS = 0x10;
inline constexpr DWORD DIFM_SETTING_TEMPLATES = 0x20;
inline constexpr DWORD DIFM_MEDIA = 0x40;
inline constexpr DWORD DIFM_ALL = 0x7F;

// Parameters of the setting command (DifmGetEsc_m). The caller zeroes the record, then sets
// the count and the sub-commands it wants.
struct DIFM_SETTING_PARAMS {
    WORD subCommandCount;           // sub-commands that follow the count, must be non-zero
    DWORD sleepTimerPresent;        // sleep timer (7000, or 7013 for the value 255)
    DWORD sleepTimerValue;
    DWORD registrationPresent;      // registration data (7001)
    BYTE registrationData[20];
    BYTE tableKind;                 // 1: table 7002, 2: table 7004, 0: no table
    WORD tableEntryCount;           // N
    const DWORD* firstTable;        // N x 6 values
    DWORD specialSettingsPresent;   // special settings (7006)
    BYTE specialSetting1;
    DWORD commitPresent;            // commit (7014)
    DWORD dateTimePresent;          // date and time (7003)
    BYTE reserveBytes[2];           // only enlarge the capacity estimate; never sent
    const DWORD* secondTable;       // N values; not part of the emitted command
    DWORD secondTablePresent;
    BYTE planeCount;                // not read by the getter (carried for the caller)
    DWORD regPaperTypePresent;      // registration paper type (7005)
    WORD regPaperType;
    WORD trailingValue;             // sent without a template when non-zero
    DWORD cutPositionPresent;       // cut position (7007)
    BYTE cutPosition[2];
    DWORD modeSelector;             // ASCII character code, 0 = none (7015, 7016, 7017)
    SHORT modeValue;
    DWORD tearOffSelector;          // '+' (7018) or '*' (7021), 0 = none
    DWORD tearOffValue;             // low byte sent
    BYTE reserveBlockFlag;          // 7019
    BYTE specialSetting2;
    BYTE flag7022;
    BYTE flag7023;
    BYTE flag7024;
    BYTE flag7025;                  // flag and value
    BYTE flag7026;
    BYTE specialSetting3;
};

// Mapping.
DIFM_API HDIFM DifmMapper(DWORD flags, LPCWSTR name) noexcept;
DIFM_API DWORD DifmUnMapper(DWORD flags, HDIFM handle) noexcept;

// Escape command getters: each writes its command at the start of `buffer` (never beyond
// `capacity`) and sets `*length`; 1 on success, 0 on failure (with `*length` set to the capacity
// needed when the buffer was too small).
DIFM_API BOOL DifmGetEsc_K(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length) noexcept;
DIFM_API BOOL DifmGetEsc_b(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD which) noexcept;
DIFM_API BOOL DifmGetEsc_c(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD type) noexcept;
DIFM_API BOOL DifmGetEsc_e(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept;
DIFM_API BOOL DifmGetEsc_E(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept;
DIFM_API BOOL DifmGetEsc_n(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept;
DIFM_API BOOL DifmGetEsc_s(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value,
                           DWORD type) noexcept;
DIFM_API BOOL DifmGetEsc_f(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept;
DIFM_API BOOL DifmGetEsc_F(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD value) noexcept;
DIFM_API BOOL DifmGetEsc_u(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD value,
                           DWORD type) noexcept;
DIFM_API BOOL DifmGetEsc_z(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length,
                           const BYTE* type) noexcept;
DIFM_API BOOL DifmGetEsc_p(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, const void* devmode,
                           DWORD marginMode) noexcept;
DIFM_API BOOL DifmGetEsc_m(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length,
                           const DIFM_SETTING_PARAMS* params) noexcept;

// Generic item readers: clear `length` bytes of `buffer`, then copy the item's record (at most
// `length` bytes); the result is the number of bytes copied.
DIFM_API DWORD DifmLoadRegData(HDIFM h, WORD id, void* buffer, DWORD length) noexcept;
DIFM_API DWORD DifmLoadValues(HDIFM h, WORD id, DWORD record, void* buffer, DWORD length) noexcept;
DIFM_API DWORD DifmLoadDefValues(HDIFM h, WORD id, void* buffer, DWORD length) noexcept;

// Capability lists: record count; with a buffer, the whole list is copied into it.
DIFM_API DWORD DifmGetBinNamesInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetBinsInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetEnumResolutionsInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetMediaReadyInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetNupInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetPersonalityInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetMaxExtentInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetMinExtentInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetColorMophingInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetColorMophingMcc3Inf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetTargetTypeInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetGammaMcc3Inf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetCurveMcc3Inf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetMatchingMcc3Inf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetGammaInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetResolutionInf(HDIFM h, void* buffer) noexcept;
// Writes the first (default) record of the dependent file list.
DIFM_API void DifmGetFileDependenciesInf(HDIFM h, void* buffer) noexcept;

// Capability values (0 when missing).
DIFM_API DWORD DifmGetCollateInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetColorDeviceInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetCopiesInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetDuplexInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetOrientationInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetPrinterMemInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetPrintRateInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetPrintRatePPMInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetPrintRateUnitInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetStapleInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetTrueTypeInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetManufacturerInf(HDIFM h) noexcept;
// Largest and smallest paper packed as length x 65536 + width.
DIFM_API DWORD DifmGetDeviceCapsMaxExtentInf(HDIFM h) noexcept;
DIFM_API DWORD DifmGetDeviceCapsMinExtentInf(HDIFM h) noexcept;

// Paper table.
DIFM_API DWORD DifmGetPaperCnt(HDIFM h) noexcept;
DIFM_API DWORD DifmGetPaperInfo(HDIFM h, void* records, DWORD id) noexcept;
DIFM_API DWORD DifmGetPaperNamesInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetPapersInf(HDIFM h, WORD* buffer) noexcept;
DIFM_API DWORD DifmGetPaperSizeInf(HDIFM h, void* buffer) noexcept;
DIFM_API DWORD DifmGetPaperIndex(HDIFM h, DWORD id) noexcept;

// Media table.
DIFM_API DWORD DifmGetMediaDataCnt(HDIFM h) noexcept;
DIFM_API DWORD DifmGetMediaData(HDIFM h, void* buffer) noexcept;

// Texts (UTF-16). Lengths are in bytes.
DIFM_API BOOL DifmGetRealDataStr(HDIFM h, WORD id, WCHAR* buffer, DWORD* length) noexcept;
DIFM_API BOOL DifmGetRealDataMsg(HDIFM h, WORD id, WCHAR* text, DWORD* textLength, WCHAR* caption,
                                 DWORD* captionLength, WORD* style) noexcept;
DIFM_API BOOL DifmGetRealDataSM(HDIFM h, WORD id, WCHAR* first, DWORD* firstLength, WCHAR* second,
                                DWORD* secondLength, WORD* valueA, WORD* valueB) noexcept;
