// The band surface and the document, page and band entry points that drive the command
// transform: the page is drawn band by band into one band-sized surface.
#include "common/bytes.h"
#include "common/printer_data.h"
#include "geometry.h"
#include "instance.h"
#include "platform/engine.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "vkr57gd.h"
#include "vkr57gi.h"

#include <cstring>

using namespace tlx;

namespace vkr57gi {
namespace {

constexpr FLONG kBandHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_STROKEANDFILLPATH | HOOK_STRETCHBLTROP;
static_assert(kBandHooks == 0x2083);

bool Monochrome(const DEVINSTANCE* dev) { return LoadLE32(dev->devMode + devmode::kMonochrome) == 1; }

// A printer data number, or nothing when it cannot be read.
bool ReadOptional(HANDLE printer, const char16_t* name, DWORD* value) {
    std::uint8_t raw[4];
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name, &type, raw, 4, &needed) != ERROR_SUCCESS || needed != 4) return false;
    *value = LoadLE32(raw);
    return true;
}

// True when the surface's bits hold a whole band of the band surface's layout: top-down lines of
// the band stride, at least as many pixels and lines as the band has.
bool HoldsTheBand(const DEVINSTANCE* dev, const SURFOBJ* pso) {
    const std::uint64_t bytes = std::uint64_t{dev->bandStride} * dev->bandHeight;
    return pso->pvBits != nullptr && dev->bandStride != 0 && pso->lDelta == static_cast<LONG>(dev->bandStride) &&
           pso->sizlBitmap.cx >= 0 && static_cast<ULONG>(pso->sizlBitmap.cx) >= dev->bandWidth &&
           pso->sizlBitmap.cy >= 0 && static_cast<ULONG>(pso->sizlBitmap.cy) >= dev->bandHeight &&
           pso->cjBits >= bytes;
}

void WhitenBand(DEVINSTANCE* dev) {
    if (dev->bandBits) std::memset(dev->bandBits, 0xFF, std::size_t{dev->bandStride} * dev->bandHeight);
}

// Ends the document's transform after a failure. The job is cancelled as well: a stream that
// lost its page or job trailer must never reach the printer.
void Abandon(DEVINSTANCE* dev) {
    if (dev->commandTransform) CloseCommandTransform(dev->commandTransform);
    dev->commandTransform = nullptr;
    SetJobW(dev->printer, dev->jobId, 0, nullptr, JOB_CONTROL_CANCEL);
}

// Normalises overlayMode for printing or recording a form (only while the form overlay is on).
void NormaliseOverlay(DEVINSTANCE* dev) {
    std::uint8_t* dm = dev->devMode;
    const DWORD mode = LoadLE32(dm + devmode::kOverlayMode);
    if (!(mode & 0x80000000u)) return;
    if ((mode & 0xF) == 1) {
        StoreLE32(dm + devmode::kOverlayMode, 0x80000001u);
        return;
    }
    // The printer's form kind: the driver merges (2) or the printer does (3). Another value would
    // record over the form or switch the form off, so it is not taken. The job's own wish to delete
    // the form file after reading it is kept.
    DWORD type = 0;
    if (ReadOptional(dev->printer, u"APGI_DWOVERLAYTYPE", &type) && (type & 0x80000000u) &&
        ((type & 0xF) == 2 || (type & 0xF) == 3)) {
        StoreLE32(dm + devmode::kOverlayMode, type | (mode & 0x10));
    } else {
        StoreLE32(dm + devmode::kOverlayMode, 0x80000003u | (mode & 0x10));
        StoreLE32(dm + devmode::kOverlaySub, LoadLE32(dm + devmode::kOverlaySub) == 1 ? 1 : 2);
    }
}

} // namespace

HSURF EnableSurface(DHPDEV dhpdev) noexcept {
    DEVINSTANCE* dev = Instance(dhpdev);
    if (dev == nullptr) return nullptr;
    const PageGeometry page = ComputePageGeometry(dev->devMode);
    DWORD flag = 0, extent = 0;
    const bool wholePage = ReadOptional(dev->printer, u"APGI_DWBANDINGFLAG", &flag) && flag == 1;
    if (!ReadOptional(dev->printer, u"APGD_DWBANDHEIGHT", &extent)) extent = 114;
    const BandLayout bands = ComputeBands(page, Monochrome(dev), wholePage, extent);
    if (bands.bandWidth == 0 || bands.bandHeight == 0) return nullptr;

    HBITMAP bitmap = EngCreateBitmap(SIZEL{static_cast<LONG>(bands.bandWidth), static_cast<LONG>(bands.bandHeight)},
                                     static_cast<LONG>(bands.stride), Monochrome(dev) ? BMF_1BPP : BMF_32BPP,
                                     BMF_TOPDOWN, nullptr);
    if (bitmap == nullptr) return nullptr;
    if (!EngAssociateSurface(bitmap, static_cast<HDEV>(dev->engineDevice), kBandHooks)) {
        EngDeleteSurface(bitmap);
        return nullptr;
    }
    EngMarkBandingSurface(bitmap);
    // The bits are known from here on; a device instance that takes over an open document
    // (the device context was reset) gets no start of document to learn them from.
    if (SURFOBJ* so = EngLockSurface(bitmap)) {
        dev->bandBits = so->pvBits;
        EngUnlockSurface(so);
    }
    dev->bandWidth = bands.bandWidth;
    dev->bandHeight = bands.bandHeight;
    dev->bandCount = bands.bandCount;
    dev->bandStride = bands.stride;
    dev->pageLength = page.pageLength;
    dev->bandSurface = bitmap;
    return bitmap;
}

void DisableSurface(DHPDEV dhpdev) noexcept {
    DEVINSTANCE* dev = Instance(dhpdev);
    if (dev == nullptr || dev->bandSurface == nullptr) return;
    EngDeleteSurface(static_cast<HSURF>(dev->bandSurface));
    dev->bandSurface = nullptr;
    dev->bandBits = nullptr; // they went with the surface
}

BOOL StartDoc(SURFOBJ* pso, LPWSTR, DWORD jobId) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr) return FALSE;
    // Every band is whitened and read through these bits for stride x height bytes: a surface
    // that cannot hold that is refused.
    if (!HoldsTheBand(dev, pso)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NormaliseOverlay(dev);
    dev->jobId = jobId;
    dev->bandBits = pso->pvBits;
    if (dev->commandTransform) {
        CloseCommandTransformPDEV(dev->commandTransform, dev);
        dev->commandTransform = nullptr;
    }
    if ((dev->state & DEVSTATE_DOCUMENT_STARTED) && (dev->state & DEVSTATE_DOCUMENT_ENDED)) dev->state = 0;
    dev->commandTransform = OpenCommandTransform(dev, dev->printer);
    if (dev->commandTransform == nullptr) return FALSE;
    if (!ExecCommandTransform(dev->commandTransform, CT_START_DOC, nullptr)) {
        CloseCommandTransform(dev->commandTransform);
        dev->commandTransform = nullptr;
        return FALSE;
    }
    dev->state |= DEVSTATE_DOCUMENT_STARTED;
    return TRUE;
}

BOOL StartPage(SURFOBJ* pso) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr || dev->commandTransform == nullptr) return FALSE;
    if (!ExecCommandTransform(dev->commandTransform, CT_START_PAGE, nullptr)) {
        Abandon(dev);
        return FALSE;
    }
    dev->state |= DEVSTATE_PAGE_STARTED;
    return TRUE;
}

BOOL StartBanding(SURFOBJ* pso, POINTL* origin) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr || origin == nullptr) return FALSE;
    dev->bandIndex = 0;
    *origin = dev->orientation == 1 ? POINTL{0, 0}
                                    : POINTL{static_cast<LONG>(dev->pageLength - dev->bandWidth), 0};
    WhitenBand(dev);
    dev->state |= DEVSTATE_BANDING_STARTED;
    return TRUE;
}

BOOL NextBand(SURFOBJ* pso, POINTL* origin) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr || origin == nullptr || dev->commandTransform == nullptr) return FALSE;
    dev->bandIndex += 1;
    if (dev->bandIndex > dev->bandCount) {
        *origin = POINTL{-1, -1};
        dev->bandIndex = 0;
        return TRUE;
    }
    if (dev->orientation == 1) {
        *origin = POINTL{0, static_cast<LONG>(dev->bandHeight * dev->bandIndex)};
    } else {
        const std::int64_t x = std::int64_t{dev->pageLength} - std::int64_t{dev->bandIndex + 1} * dev->bandWidth;
        *origin = POINTL{static_cast<LONG>(x < 0 ? 0 : x), 0};
    }
    if (!ExecCommandTransform(dev->commandTransform, CT_BAND, nullptr)) {
        Abandon(dev);
        return FALSE;
    }
    WhitenBand(dev);
    dev->state |= DEVSTATE_BAND_PROCESSED;
    return TRUE;
}

BOOL SendPage(SURFOBJ* pso) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr || dev->commandTransform == nullptr) return FALSE;
    dev->bandIndex = 1;
    if (!ExecCommandTransform(dev->commandTransform, CT_BAND, nullptr)) {
        Abandon(dev);
        return FALSE;
    }
    WhitenBand(dev);
    return TRUE;
}

BOOL EndDoc(SURFOBJ* pso, FLONG) noexcept {
    DEVINSTANCE* dev = Instance(pso);
    if (dev == nullptr || dev->commandTransform == nullptr) return FALSE;
    const BOOL trailer = ExecCommandTransform(dev->commandTransform, CT_END_DOC, nullptr);
    const BOOL closed = CloseCommandTransform(dev->commandTransform);
    dev->commandTransform = nullptr;
    dev->overlayFile = nullptr;
    dev->state |= DEVSTATE_DOCUMENT_ENDED;
    if (!trailer) {
        // Without its job trailer the stream is incomplete: the job is not sent.
        SetJobW(dev->printer, dev->jobId, 0, nullptr, JOB_CONTROL_CANCEL);
        return FALSE;
    }
    return closed;
}

} // namespace vkr57gi
