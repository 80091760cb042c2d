// VKR57CC, the colour library: the colour parameter record that its caller fills, and its five
// exports. The command library loads VKR57CC.dll at run time and finds the exports by name;
// the interface driver does the same for MCC4Preview. Both include this header for the record
// and for the entry point types.
#pragma once

#include "platform/windef.h"

#include <cstddef>

extern "C" {

// A copy of the private device mode's colour settings block (96 bytes, device mode offset 488).
struct MCC4ColourSettings {
    DWORD planeCount;       // 1 = black only, 4 = cyan, magenta, yellow, black
    DWORD colourFlags;      // bit 0 receipt colour substitution, bit 1 fixed duty limits
    LONG colourBalance[4];  // percent, cyan, magenta, yellow, black
    LONG colourAdjustA;     // gamma adjustment, percent
    LONG colourAdjustB;     // contrast adjustment, percent
    DWORD colourMode;       // 0 = matching with a built-in table, 6 = no matching
    DWORD colourModeSub;    // 1 or 2 when a matching table is used
    DWORD gammaIndex;       // 1, 2 or 3
    DWORD halftoneMode;     // 1 ordered dither, 2 error diffusion, 3 linked error diffusion
    DWORD mediaClass;       // 1, 2, 5, 7, 8 (4 has no tables)
    DWORD icmOn;            // non-zero = colours already matched by the system
    DWORD colourOptionOn;   // 1 = monochrome tint
    DWORD colourOption;     // tint choice 1..7
    DWORD colourSwitchC;    // 1 = saturation enhancement
    LONG colourAdjustC;     // 0 = no sharpening, 1..3 sharpening strength
    BYTE colourBytes[4];    // not read by the colour library
    DWORD simulationTarget; // not read by the colour library
    DWORD colourSpare568;   // bit 0 quantised matching, bit 1 plain under-colour addition, no ink limit
    BYTE colourReserved[12];
};

// The colour parameter record. The caller owns it and keeps it alive for the context's life; the
// library keeps its address, reads the line counter from it on every line and writes the two
// duty limit fields while creating a context.
struct MCC4PARAM {
    MCC4ColourSettings colourSettings;
    BYTE dutyLimits[4];      // single-ink dot limit out of 255: black, cyan, magenta, yellow
    DWORD lineWidth;         // pixels; 0 sizes the buffers for 10240
    DWORD lineCount;         // not read by the line conversion (the preview keeps the height here)
    DWORD lineCounter;       // line within the page, from 0
    DWORD inputFormat;       // MCC4_INPUT_* below
    LONG registration[4];    // command library fields, not read here
    const BYTE* headShading; // command library field, not read here
    DWORD receiptCount;      // entries of receiptTable
    const BYTE* receiptTable; // receiptCount entries of 8 bytes
    DWORD deviceFlags;       // MCC4_DEV_* below
    BYTE multiDutyLimits[4]; // limit for a dot of a pixel that carries two or more inks
};

// Input formats.
inline constexpr DWORD MCC4_INPUT_INTERLEAVED = 0x00000001; // pixels of R, G, B, unused
inline constexpr DWORD MCC4_INPUT_PLANAR = 0x00000002;      // R plane, G plane, B plane
inline constexpr DWORD MCC4_INPUT_INK = 0x40000000;         // pixels hold C, M, Y, K already
inline constexpr DWORD MCC4_INPUT_3BYTE = 0x80000000;       // 3 bytes per interleaved pixel

// Device flags.
inline constexpr DWORD MCC4_DEV_TRC126 = 0x0001;
inline constexpr DWORD MCC4_DEV_UCABG119 = 0x0010;
inline constexpr DWORD MCC4_DEV_NO_UCA = 0x0020;
inline constexpr DWORD MCC4_DEV_NO_MATCHING = 0x0040;
inline constexpr DWORD MCC4_DEV_CODE_COLOUR = 0x0100; // as the whole value: code-colour separation
inline constexpr DWORD MCC4_DEV_CALLER_DUTY = 0x0400;
inline constexpr DWORD MCC4_DEV_CALLER_MULTI_DUTY = 0x0800;
inline constexpr DWORD MCC4_DEV_PLAIN_UCA = 0x2000;
inline constexpr DWORD MCC4_DEV_INK_OUTPUT = 0x4000; // as the whole value: 8-bit planes out
inline constexpr DWORD MCC4_DEV_DUMP_RGB_TEXT = 0x8000;
inline constexpr DWORD MCC4_DEV_DUMP_INPUT_BMP = 0x10000;
inline constexpr DWORD MCC4_DEV_DUMP_MATCHED_BMP = 0x20000;
inline constexpr DWORD MCC4_DEV_DUMP_INK_BMP = 0x40000;

// Receipt colour table entry (8 bytes): flags, RGB to look for, RGB to use instead, unused.
inline constexpr BYTE MCC4_RECEIPT_ON = 0x01;
inline constexpr BYTE MCC4_RECEIPT_FORCE_DUTY = 0x02;
inline constexpr BYTE MCC4_RECEIPT_VALID = 0x10;

// Results of MCC4Preview.
inline constexpr LONG MCC4_PREVIEW_DONE = 1;
inline constexpr LONG MCC4_PREVIEW_NULL = 0;
inline constexpr LONG MCC4_PREVIEW_BITCOUNT = -1;
inline constexpr LONG MCC4_PREVIEW_COMPRESSION = -2;
inline constexpr LONG MCC4_PREVIEW_GAMMA = -3;
inline constexpr LONG MCC4_PREVIEW_SAME_BLOCK = -4;
// The source's header is not the 40-byte information header: the offset of its pixels is not
// trusted (the destination is left untouched).
inline constexpr LONG MCC4_PREVIEW_HEADER = -5;

// Colour context: owned by the library, opaque to the caller.
typedef struct MCC4Context* HMCC4;

// The exports. The names are looked up with GetProcAddress; the types below serve the caller.
typedef HMCC4 (*PFN_MCC4Init)(MCC4PARAM* param);
typedef HMCC4 (*PFN_MCC4Reset)(HMCC4 context, MCC4PARAM* param);
typedef BOOL (*PFN_MCC4Execution)(HMCC4 context, const BYTE* input, BYTE* output);
typedef BOOL (*PFN_MCC4Close)(HMCC4 context);
// source and destination: a 40-byte bitmap information header followed by 24-bit pixel rows;
// settings: the address of colourBalance inside a colour settings block.
typedef LONG (*PFN_MCC4Preview)(const BYTE* source, BYTE* destination, const LONG* settings);

// Prototypes, for code that links the library directly (its tests and benchmarks).
HMCC4 MCC4Init(MCC4PARAM* param) noexcept;
HMCC4 MCC4Reset(HMCC4 context, MCC4PARAM* param) noexcept;
BOOL MCC4Execution(HMCC4 context, const BYTE* input, BYTE* output) noexcept;
BOOL MCC4Close(HMCC4 context) noexcept;
LONG MCC4Preview(const BYTE* source, BYTE* destination, const LONG* settings) noexcept;

} // extern "C"

static_assert(sizeof(MCC4ColourSettings) == 96, "colour settings block");
static_assert(offsetof(MCC4ColourSettings, colourBalance) == 8);
static_assert(offsetof(MCC4ColourSettings, gammaIndex) == 40);
static_assert(offsetof(MCC4ColourSettings, mediaClass) == 48);
static_assert(offsetof(MCC4ColourSettings, colourAdjustC) == 68);
static_assert(offsetof(MCC4ColourSettings, colourSpare568) == 80);
static_assert(offsetof(MCC4PARAM, dutyLimits) == 96);
static_assert(offsetof(MCC4PARAM, lineWidth) == 100);
static_assert(offsetof(MCC4PARAM, lineCounter) == 108);
static_assert(offsetof(MCC4PARAM, inputFormat) == 112);
static_assert(offsetof(MCC4PARAM, receiptCount) == 144);
static_assert(offsetof(MCC4PARAM, deviceFlags) == 160);
static_assert(offsetof(MCC4PARAM, multiDutyLimits) == 164);
