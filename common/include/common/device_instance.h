// The device instance: the rendering record that the rendering driver (VKR57GI) creates for a
// printer device context and that the printer command library (VKR57GD) reads band geometry and
// bits from and keeps its cross-document state in. This header is the one definition both
// libraries compile against; users add colour/include to their include directories for the
// colour library's entry point types.
//
// The record lives in memory only (it never goes to a file), so it is a plain structure with the
// platform's natural alignment. The two embedded records (paper information record and private
// device mode) are byte images read and written through the accessors of common/bytes.h at the
// offsets of common/records.h.
#pragma once

#include "common/records.h"
#include "platform/windef.h"
#include "vkr57cc.h"

#include <cstddef>

struct CommandTransform; // VKR57GD's command transform (opaque here)

// State bits of DEVINSTANCE::state.
inline constexpr DWORD DEVSTATE_DOCUMENT_STARTED = 0x01;
inline constexpr DWORD DEVSTATE_PAGE_STARTED = 0x02;
inline constexpr DWORD DEVSTATE_BANDING_STARTED = 0x04;
inline constexpr DWORD DEVSTATE_BAND_PROCESSED = 0x08;
inline constexpr DWORD DEVSTATE_DOCUMENT_ENDED = 0x10;

inline constexpr std::size_t kPendingCommandBytes = 4096;

// The signature at the start of every device instance: "APPDEV" and its terminator.
inline constexpr WCHAR kDeviceInstanceSignature[] = u"APPDEV";

struct DEVINSTANCE {
    WCHAR signature[8];          // "APPDEV", zero-terminated
    DWORD state;                 // DEVSTATE_* bits
    HANDLE engineDevice;         // the engine's device handle (DrvCompletePDEV)
    HANDLE bandSurface;          // the banding bitmap (DrvEnableSurface)
    void* bandBits;              // its pixel bits, as the engine reports them at DrvStartDoc
    HANDLE printer;              // spooler printer handle given to DrvEnablePDEV
    DWORD orientation;           // dmOrientation: 1 portrait band, anything else landscape
    LONG brushFlip;              // portrait: rotate180; landscape: its negation
    DWORD bandCount;             // bands of one page; 1 after creation
    DWORD bandIndex;             // 1-based index of the band being processed; 0 before the first
    DWORD bandWidth;             // pixels of one band line
    DWORD bandHeight;            // lines of one band
    DWORD bandStride;            // bytes of one band line
    DWORD pageLength;            // pixels of the page along the paper feed
    CommandTransform* commandTransform; // the VKR57GD transform of the current document, or null
    BYTE paper[tlx::paper::kSize];      // copy of currentPaper of the device mode
    BYTE devMode[tlx::devmode::kSize];  // the merged device mode, public and private part
    DWORD passthroughLength;     // bytes of the kept passthrough data
    BYTE* passthroughData;       // copy of the last accepted passthrough escape data
    DWORD stretchModeOverride;   // APGI_BSTRETCHMODEIGNOREFLAG, 0 when missing
    HANDLE palette;              // engine palette of the device information record
    HANDLE overlayFile;          // open form overlay file
    BYTE* overlayImage;          // the whole form overlay file read into memory
    DWORD overlaySize;           // its size in bytes
    WORD recordedPageCounter;    // next page number while a form is recorded
    void* overlayPages;          // pages parsed from the form overlay file
    WORD lastOverlayPage;        // number of the form's last page
    WORD currentOverlayPage;     // form page for the next job page
    BYTE pending[kPendingCommandBytes]; // commands held back while a form is printed
    DWORD pendingLength;         // bytes used in `pending`
    // Colour library entry points and module, filled by VKR57GD when it loads VKR57CC.
    PFN_MCC4Close mcc4Close;
    PFN_MCC4Execution mcc4Execution;
    PFN_MCC4Init mcc4Init;
    PFN_MCC4Reset mcc4Reset;
    HMODULE colourModule;
    DWORD jobId;                 // spooler job number given to DrvStartDoc
};

static_assert(offsetof(DEVINSTANCE, signature) == 0, "the signature opens the record");
static_assert(sizeof(DEVINSTANCE::paper) == 224 && sizeof(DEVINSTANCE::devMode) == 1384);

// True when `record` begins with the device instance signature.
inline bool IsDeviceInstance(const void* record) {
    const auto* p = static_cast<const BYTE*>(record);
    for (std::size_t i = 0; i < 6; ++i) {
        const WCHAR c = static_cast<WCHAR>(p[2 * i] | p[2 * i + 1] << 8);
        if (c != kDeviceInstanceSignature[i]) return false;
    }
    return true;
}
