// The four exports of VKR57GD: opening a command transform on a device instance or a device mode,
// running its operations by kind, and closing it.
#include "common/bytes.h"
#include "common/records.h"
#include "platform/spooler.h"
#include "transform.h"
#include "vkr57gd.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tlx::gd {
namespace {

// Device information file sections mapped for a transform: all of them.
constexpr DWORD kAllSections = 127;

bool StartsWithWide(const void* record, const char16_t* text) {
    const auto* p = static_cast<const BYTE*>(record);
    for (std::size_t i = 0; text[i] != 0; ++i)
        if (LoadLE16(p + 2 * i) != text[i]) return false;
    return true;
}

// A 32-bit printer data value of exactly four bytes; `fallback` when it is missing, larger or
// shorter.
DWORD ReadFlag(HANDLE printer, const char16_t* name, DWORD fallback) {
    BYTE raw[4] = {};
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name, &type, raw, sizeof raw, &needed) != ERROR_SUCCESS || needed != 4)
        return fallback;
    return LoadLE32(raw);
}

// Operations of a device-mode transform: the job steps have nothing to do, and there is no band.
BOOL NothingToDo(CommandTransform&) { return TRUE; }
BOOL NoBand(CommandTransform&) { return FALSE; }

// A failed step keeps the transform with what is left of it, so that closing it again picks up
// where this close stopped (a transform already unmapped still holds its colour context).
BOOL Close(CommandTransform* t) {
    if (t == nullptr) return FALSE;
    if (t->dif != nullptr) {
        if (!DifmUnMapper(kAllSections, t->dif)) return FALSE;
        t->dif = nullptr;
    }
    if (!ReleaseColour(*t)) return FALSE;
    // A document that ended early leaves its form behind: the image and file go with it.
    if (t->overlayRole != OverlayRole::None) ReleaseForm(*t);
    delete t; // the work area and the overlay column count block go with it
    return TRUE;
}

} // namespace

DWORD DevModeU32(const CommandTransform& t, std::size_t offset) { return LoadLE32(t.devMode + offset); }
WORD DevModeU16(const CommandTransform& t, std::size_t offset) { return LoadLE16(t.devMode + offset); }
DWORD PaperU32(const CommandTransform& t, std::size_t offset) {
    return LoadLE32(t.devMode + devmode::kCurrentPaper + offset);
}
DWORD JobPlanes(const CommandTransform& t) {
    const DWORD planes = DevModeU32(t, devmode::kPlaneCount);
    return planes == 1 || planes == 6 ? planes : 4;
}
bool OneBitSurface(const CommandTransform& t) { return DevModeU32(t, devmode::kMonochrome) == 1; }
DWORD VerticalResolution(const CommandTransform& t) { return DevModeU16(t, devmode::kYResolution); }

} // namespace tlx::gd

using namespace tlx;
using namespace tlx::gd;

VKR57GD_API HCOMMANDTRANSFORM OpenCommandTransform(void* source, HANDLE printer) noexcept {
    try {
        if (source == nullptr || printer == nullptr) return nullptr;
        std::unique_ptr<CommandTransform> t(new (std::nothrow) CommandTransform());
        if (!t) return nullptr;
        t->overlayColumnBlock.reset(static_cast<BYTE*>(std::calloc(1, kOverlayColumnBlockBytes)));
        if (!t->overlayColumnBlock) return nullptr;
        t->printer = printer;

        // A device mode's signature wins over a device instance's.
        auto* bytes = static_cast<BYTE*>(source);
        if (StartsWithWide(bytes + devmode::kSignature, u"VKR57")) {
            t->devMode = bytes;
            t->startDocument = NothingToDo;
            t->startPage = NothingToDo;
            t->band = NoBand;
            t->endDocument = NothingToDo;
        } else if (IsDeviceInstance(source)) {
            t->instance = static_cast<DEVINSTANCE*>(source);
            t->devMode = t->instance->devMode;
            t->startDocument = StartDocument;
            t->startPage = StartPage;
            t->band = Band;
            t->endDocument = EndDocument;
        } else {
            return nullptr;
        }

        t->rasterSkip = ReadFlag(printer, u"APGD_BRASTERSKIPFLAG", 1);
        t->blockSkip = ReadFlag(printer, u"APGD_BBLOCKSKIPFLAG", 0);
        // A count of no blocks, or of more than one page trailer can carry, is no count at all.
        t->peakBlockCount = ReadFlag(printer, u"APGD_DWPEAKDOTCNTBLOCKNUM", kDefaultPeakBlocks);
        if (t->peakBlockCount == 0 || t->peakBlockCount > kMaxPeakBlocks) t->peakBlockCount = kDefaultPeakBlocks;
        t->headColumns = kHeadColumns;
        t->blockWidth = kHeadColumns / t->peakBlockCount;
        if (VerticalResolution(*t) != 1200) t->blockWidth /= 2;
        t->peakBlockWidth = t->blockWidth;
        t->compression = 1;

        // The device name field need not hold its terminator.
        WCHAR deviceName[33] = {};
        for (std::size_t i = 0; i < 32; ++i) deviceName[i] = LoadLE16(t->devMode + devmode::kDeviceName + 2 * i);
        t->dif = DifmMapper(kAllSections, deviceName);
        if (t->dif == nullptr) return nullptr;
        return t.release();
    } catch (...) {
        return nullptr;
    }
}

VKR57GD_API BOOL ExecCommandTransform(HCOMMANDTRANSFORM transform, DWORD kind, void* /*extra*/) noexcept {
    try {
        if (transform == nullptr) return FALSE;
        CommandTransform::Operation op = nullptr;
        switch (kind) {
        case CT_START_DOC: op = transform->startDocument; break;
        case CT_START_PAGE: op = transform->startPage; break;
        case CT_BAND: op = transform->band; break;
        case CT_END_DOC: op = transform->endDocument; break;
        default: return IsSettingCommand(kind) ? SettingCommand(*transform, kind) : FALSE;
        }
        return op == nullptr ? TRUE : op(*transform);
    } catch (...) {
        return FALSE;
    }
}

VKR57GD_API BOOL CloseCommandTransform(HCOMMANDTRANSFORM transform) noexcept {
    try {
        return Close(transform);
    } catch (...) {
        return FALSE;
    }
}

VKR57GD_API BOOL CloseCommandTransformPDEV(HCOMMANDTRANSFORM transform, DEVINSTANCE* instance) noexcept {
    try {
        if (transform == nullptr || instance == nullptr) return FALSE;
        transform->instance = instance;
        transform->devMode = instance->devMode;
        return Close(transform);
    } catch (...) {
        return FALSE;
    }
}

VKR57GD_API BOOL RebindCommandTransform(HCOMMANDTRANSFORM transform, DEVINSTANCE* instance) noexcept {
    if (transform == nullptr || instance == nullptr || transform->instance == nullptr) return FALSE;
    transform->instance = instance;
    transform->devMode = instance->devMode;
    return TRUE;
}
