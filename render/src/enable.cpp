// Driver entry, the device instance, the device mode merge, the page geometry and escapes.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/dif_mapping.h"
#include "common/printer_data.h"
#include "geometry.h"
#include "instance.h"
#include "platform/engine.h"
#include "platform/kernel.h"
#include "vkr57di.h"
#include "vkr57gd.h"
#include "vkr57gi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace tlx;
using namespace vkr57gi;

namespace {

// ---- device mode ----

// The resolution pair of the device mode, chosen from the device's list.
void ChooseResolution(std::uint8_t* dm) {
    // The device's data file is opened here and closed explicitly once the list and the default
    // pair have been copied out.
    DifMapping dif;
    if (!dif) return; // the device mode keeps its resolution
    // A damaged file's list (empty, or counting billions) keeps the device mode's pair.
    const std::vector<Resolution> list = ReadResolutionList(dif.get());
    std::uint8_t def[8] = {};
    // The default pair must read as exactly eight bytes, two little-endian 32-bit values for x
    // then y. A short read counts as having no default.
    bool haveDefault = DifmLoadDefValues(dif.get(), 1006, def, 8) == 8;
    // The list and the default pair are local copies, so nothing below reads from the mapping.
    dif.Close();
    // Without both a list and a default pair the device mode is left untouched. A chosen pair is
    // therefore always either listed or the file's default.
    if (list.empty() || !haveDefault) return;

    // Print quality is read signed because negative values select presets, while positive values
    // are compared with listed x resolutions.
    const std::int16_t q = LoadLE16s(dm + devmode::kPrintQuality);
    const std::int16_t yres = LoadLE16s(dm + devmode::kYResolution);
    // The choice starts as the file's default, so a positive pair that is not listed falls back to
    // it. In the tests a 300 by 300 request becomes 600 by 600.
    Resolution chosen{LoadLE32s(def), LoadLE32s(def + 4)};
    // The values -4 and -3 take the second listed pair, or the first when only one is listed. With
    // the tests' device, -4 gives 1200.
    if (q == -4 || q == -3) {
        chosen = list[list.size() >= 2 ? 1 : 0];
    } else if (q == -2 || q == -1) {
        chosen = list[0];
    } else {
        // Both x and y must match. If a pair is listed twice, the last match is the one kept.
        for (const Resolution& listed : list)
            if (listed.first == q && listed.second == yres) chosen = listed;
    }
    // Both fields are always rewritten with the chosen pair, even when it was already there.
    StoreLE16(dm + devmode::kPrintQuality, static_cast<std::uint32_t>(chosen.first));
    StoreLE16(dm + devmode::kYResolution, static_cast<std::uint32_t>(chosen.second));
}

// The job's device mode merged into a 1384-byte working copy. The engine hands in a full record
// (its buffer is at least the 1384 bytes of this driver's records), of which only what it
// declares is taken. False when there is no record at all (not even the driver's defaults).
bool MergeDevMode(const void* input, HANDLE printer, std::uint8_t* dm) {
    // The working copy is zeroed first, so bytes that a shorter input record does not declare read
    // as zero.
    std::memset(dm, 0, devmode::kSize);
    bool have = false;
    if (input != nullptr) {
        auto* in = static_cast<const std::uint8_t*>(input);
        // The copy length is the record's own declared size, with kSize passed as the bound. The
        // rest of the working copy stays zero.
        std::memcpy(dm, in, DeclaredDevModeBytes(in, devmode::kSize));
        have = true;
    } else {
        // Without a job record the printer's stored device mode is fetched, and its success alone
        // decides whether a record exists.
        have = GetPrinterDevMode(printer, dm, nullptr);
    }
    // A record that fails validation is replaced whole by the driver's defaults, not patched. In
    // the tests a changed signature gives paper size 257.
    if (!have || !ValidateDevMode(dm, printer)) {
        std::memset(dm, 0, devmode::kSize);
        // Only when even the defaults cannot be built does the merge fail. EnablePDEV then frees
        // the instance and returns null.
        if (!MakeDefaultDevMode(dm)) return false;
    }
    // With scaling off the scale is forced to 100, so the page geometry is not scaled. A record
    // with scale 50 and scaling off still reports 600 logical pixels.
    if (LoadLE32(dm + devmode::kScalingOn) == 0) StoreLE16(dm + devmode::kScale, 100);
    // The resolution is chosen last, so it is checked against the final record even when the
    // defaults replaced the job's record.
    ChooseResolution(dm);
    return true;
}

// Only the exact value 1 selects monochrome; any other value gives 24-bit colour.
bool Monochrome(const std::uint8_t* dm) { return LoadLE32(dm + devmode::kMonochrome) == 1; }

// ---- what the engine is told ----

void FillGdiInfo(const PageGeometry& g, bool mono, GDIINFO* info, ULONG size) {
    // The GDIINFO is built in a zeroed local, so every field not set here reads as zero.
    GDIINFO gi{};
    gi.ulVersion = 0x500;
    gi.ulTechnology = DT_RASPRINTER;
    // The bit depth matches the dither format FillDevInfo reports: 1 bit with BMF_1BPP, 24 bits
    // with BMF_24BPP.
    gi.cBitsPixel = mono ? 1 : 24;
    gi.cPlanes = 1;
    gi.ulNumColors = mono ? 2 : 8;
    gi.flTextCaps = 0x3DE7;
    gi.xStyleStep = 1, gi.yStyleStep = 1, gi.denStyleStep = 3;
    gi.ciDevice.Red = {6380, 3350, 0};
    gi.ciDevice.Green = {2345, 6075, 0};
    gi.ciDevice.Blue = {1410, 932, 0};
    gi.ciDevice.Cyan = {2000, 2450, 0};
    gi.ciDevice.Magenta = {5210, 2100, 0};
    gi.ciDevice.Yellow = {4750, 5100, 0};
    gi.ciDevice.AlignmentWhite = {3127, 3290, 0};
    gi.ciDevice.RedGamma = gi.ciDevice.GreenGamma = gi.ciDevice.BlueGamma = 12500;
    gi.ciDevice.MagentaInCyanDye = 585;
    gi.ciDevice.YellowInCyanDye = 120;
    gi.ciDevice.MagentaInYellowDye = 10000;
    gi.ulHTPatternSize = 14;
    gi.ulHTOutputFormat = mono ? 0 : 6;
    gi.flHTFlags = 1;
    // These page values come from ComputePageGeometry, already swapped for landscape and scaled.
    gi.ulLogPixelsX = g.logPixelsX, gi.ulLogPixelsY = g.logPixelsY;
    gi.ulAspectX = g.aspectX, gi.ulAspectY = g.aspectY, gi.ulAspectXY = g.aspectXY;
    gi.ulHorzSize = g.horzSizeMm, gi.ulVertSize = g.vertSizeMm;
    gi.ulHorzRes = g.horzRes, gi.ulVertRes = g.vertRes;
    gi.ptlPhysOffset = g.physOffset;
    gi.szlPhysSize = g.physSize;
    // At most `size` bytes are copied. A smaller caller buffer gets a prefix, and bytes past
    // sizeof(GDIINFO) in a larger one stay unchanged.
    std::memcpy(info, &gi, std::min<std::size_t>(size, sizeof gi));
}

bool FillDevInfo(DEVINSTANCE* dev, bool mono, DEVINFO* info, ULONG size) {
    // A palette left from an earlier call is deleted first. dev->palette is then overwritten
    // below, even when the new palette is null.
    if (dev->palette) EngDeletePalette(static_cast<HPALETTE>(dev->palette));
    DEVINFO di{};
    HPALETTE palette;
    if (mono) {
        // In the indexed palette, index 0 is black and index 1 is white.
        ULONG colours[2] = {0x000000, 0xFFFFFF};
        di.flGraphicsCaps = 0x400;
        di.iDitherFormat = BMF_1BPP;
        palette = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
    } else {
        di.flGraphicsCaps = 0x30;
        di.iDitherFormat = BMF_24BPP;
        // An RGB palette needs no colour table, hence the zero count and null pointer.
        palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    }
    dev->palette = palette;
    // On failure dev->palette has already been set to null, so FreeInstance does not delete the
    // handle just released.
    if (palette == nullptr) return false;
    di.hpalDefault = palette;
    // A null DEVINFO still gets a palette created and stored on the instance; only the copy-out is
    // skipped.
    if (info) std::memcpy(info, &di, std::min<std::size_t>(size, sizeof di));
    return true;
}

DEVINSTANCE* NewInstance() {
    // calloc zeroes the instance, so passthroughData and palette start null, which FreeInstance
    // relies on.
    void* memory = std::calloc(1, sizeof(DEVINSTANCE));
    return static_cast<DEVINSTANCE*>(memory);
}

void FreeInstance(DEVINSTANCE* dev) {
    if (dev == nullptr) return;
    std::free(dev->passthroughData);
    if (dev->palette) EngDeletePalette(static_cast<HPALETTE>(dev->palette));
    std::free(dev);
}

// ---- entry points ----

DHPDEV EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* patterns, ULONG cjCaps, ULONG* caps,
                  ULONG cjDevInfo, DEVINFO* devInfo, HDEV, LPWSTR, HANDLE printer) noexcept {
    try {
        // Every pattern slot the engine passes is cleared. The tests pass non-null sentinels and
        // check that the first and last come back null.
        if (patterns) std::fill(patterns, patterns + cPat, nullptr);
        DEVINSTANCE* dev = NewInstance();
        if (dev == nullptr) return nullptr;
        std::uint8_t* dm = dev->devMode;
        if (!MergeDevMode(pdm, printer, dm)) {
            FreeInstance(dev);
            return nullptr;
        }

        // The signature is written only after the merge succeeds.
        std::memcpy(dev->signature, kDeviceInstanceSignature, sizeof kDeviceInstanceSignature);
        dev->orientation = static_cast<DWORD>(LoadLE16s(dm + devmode::kOrientation));
        const LONG rotate = static_cast<LONG>(LoadLE32(dm + devmode::kRotate180));
        // Portrait takes rotate180 as it is; any other orientation takes its negation. Landscape
        // with rotate180 0 gives 1, as the tests expect.
        dev->brushFlip = dev->orientation == 1 ? rotate : !rotate;
        // This runs after brushFlip, so the rotate180 forced on a kind-132 paper does not change
        // the flip; the tests expect 0.
        if (LoadLE32(dm + devmode::kCurrentPaper + paper::kKind) == 132) StoreLE32(dm + devmode::kRotate180, 1);
        dev->bandCount = 1;
        dev->printer = printer;
        std::memcpy(dev->paper, dm + devmode::kCurrentPaper, paper::kSize);
        // A nonzero value makes StretchBlt and StretchBltROP pass HALFTONE whatever mode they are
        // given.
        dev->stretchModeOverride = ReadNumber(printer, u"APGI_BSTRETCHMODEIGNOREFLAG");

        const PageGeometry g = ComputePageGeometry(dm);
        const bool mono = Monochrome(dm);
        // A null caps buffer skips the GDIINFO; the geometry is still kept on the instance below.
        if (caps) FillGdiInfo(g, mono, reinterpret_cast<GDIINFO*>(caps), cjCaps);
        if (!FillDevInfo(dev, mono, devInfo, cjDevInfo)) {
            FreeInstance(dev);
            return nullptr;
        }
        // The band starts as the whole drawing page. pageLength is vertRes in portrait and horzRes
        // in landscape.
        dev->bandWidth = g.horzRes;
        dev->bandHeight = g.vertRes;
        dev->pageLength = g.pageLength;
        return reinterpret_cast<DHPDEV>(dev);
    } catch (...) {
        return nullptr;
    }
}

void CompletePDEV(DHPDEV dhpdev, HDEV hdev) noexcept {
    // A null handle is ignored; otherwise the engine's device is remembered on the instance.
    if (DEVINSTANCE* dev = Instance(dhpdev)) dev->engineDevice = hdev;
}

BOOL ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) noexcept {
    DEVINSTANCE* from = Instance(oldPdev);
    DEVINSTANCE* to = Instance(newPdev);
    if (from == nullptr || to == nullptr) return FALSE;
    // Only document state moves: everything a started document owns. The device mode, palette,
    // geometry and band layout stay as the new instance computed them.
    to->state = from->state;
    to->commandTransform = from->commandTransform;
    to->overlayFile = from->overlayFile;
    to->overlayImage = from->overlayImage;
    to->overlaySize = from->overlaySize;
    to->recordedPageCounter = from->recordedPageCounter;
    to->overlayPages = from->overlayPages;
    to->lastOverlayPage = from->lastOverlayPage;
    to->currentOverlayPage = from->currentOverlayPage;
    // The pending bytes move only when there are some, so an empty old buffer does not overwrite
    // the new one.
    if (from->pendingLength != 0) {
        std::memcpy(to->pending, from->pending, sizeof to->pending);
        to->pendingLength = from->pendingLength;
    }
    to->mcc4Close = from->mcc4Close;
    to->mcc4Execution = from->mcc4Execution;
    to->mcc4Init = from->mcc4Init;
    to->mcc4Reset = from->mcc4Reset;
    to->colourModule = from->colourModule;
    to->jobId = from->jobId;
    // The old instance is freed next: the transform must work on the new one from now on, and
    // the old one must no longer own what moved.
    if (to->commandTransform) RebindCommandTransform(to->commandTransform, to);
    // After this the old instance no longer points at what moved, so DisablePDEV on it does not
    // close the transform the new instance now holds. The tests check that commandTransform is
    // null after reset.
    from->commandTransform = nullptr;
    from->overlayFile = nullptr;
    from->overlayImage = nullptr;
    from->overlayPages = nullptr;
    from->colourModule = nullptr;
    return TRUE;
}

void DisablePDEV(DHPDEV dhpdev) noexcept {
    DEVINSTANCE* dev = Instance(dhpdev);
    if (dev == nullptr) {
        // A null handle can only be reported through the thread's last error, since there is no
        // return value.
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    // A document that never ended still holds a transform: release it with its instance.
    if (dev->commandTransform) CloseCommandTransformPDEV(dev->commandTransform, dev);
    FreeInstance(dev);
}

ULONG Escape(SURFOBJ* pso, ULONG escape, ULONG cjIn, PVOID pvIn, ULONG, PVOID) noexcept {
    if (escape == QUERYESCSUPPORT) {
        // The query's input must be exactly one 32-bit escape number; any other size returns 0, as
        // with the tests' 3-byte input.
        if (cjIn != 4 || pvIn == nullptr) return 0;
        ULONG which = LoadLE32(static_cast<const std::uint8_t*>(pvIn));
        // Only escapes 1, 8 and 17 are reported as supported.
        return which == 1 || which == 8 || which == 17 ? 1 : 0;
    }
    if (escape == PASSTHROUGH) {
        DEVINSTANCE* dev = Instance(pso);
        // The header is 12 bytes: a 32-bit value at offset 4, which must be 1, and the data length
        // at offset 8. The first four bytes are not read.
        if (dev == nullptr || pvIn == nullptr || cjIn < 12) return 0;
        auto* in = static_cast<const std::uint8_t*>(pvIn);
        const ULONG length = LoadLE32(in + 8);
        // The data must lie inside what was handed in.
        if (LoadLE32(in + 4) != 1 || length < 1 || length > 1028 || length > cjIn - 12) return 0;
        // cjIn - 12 cannot wrap, because cjIn >= 12 was checked. With 17 bytes handed in, length 5
        // passes and 6 is refused. The new copy is made before the old one is freed, so a failed
        // allocation or a refused escape keeps the previous data and length.
        auto* copy = static_cast<BYTE*>(std::malloc(length));
        if (copy == nullptr) return 0;
        std::memcpy(copy, in + 12, length);
        std::free(dev->passthroughData);
        dev->passthroughData = copy;
        dev->passthroughLength = length;
        return 1;
    }
    // Every other escape returns 0.
    return 0;
}

// Every draw escape returns 0xFFFFFFFF, whatever its number or input.
ULONG DrawEscape(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID) noexcept { return 0xFFFFFFFF; }

} // namespace

VKR57GI_API BOOL DrvQueryDriverInfo(DWORD query, PVOID buffer, DWORD size, DWORD* needed) noexcept {
    // Only the user-mode query is answered; any other query fails with ERROR_INVALID_PARAMETER.
    if (query != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The needed size is reported before the buffer check, so a caller with too small a buffer
    // still learns it needs 4 bytes.
    if (needed) *needed = 4;
    if (buffer == nullptr || size < 4) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The answer is the 32-bit value 1, written little-endian.
    StoreLE32(static_cast<std::uint8_t*>(buffer), 1);
    return TRUE;
}

// There is nothing to release here: the function table is static and each instance is freed by
// DisablePDEV.
VKR57GI_API void DrvDisableDriver() noexcept {}

VKR57GI_API BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) noexcept {
    // The tests show the limits: engine version 0x1FFFF fails, a size of 15 fails, and 0x20000
    // with 16 succeeds.
    if (engineVersion < DDI_DRIVER_VERSION_NT5 || size < 16 || data == nullptr) return FALSE;
    // The table is static, so the pointer handed to the engine stays valid after return.
    // EnablePDEV, CompletePDEV, DisablePDEV, ResetPDEV, Escape and DrawEscape come from this
    // file's unnamed namespace; the rest come from the vkr57gi namespace.
    static DRVFN table[] = {
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
        {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&vkr57gi::EnableSurface)},
        {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&vkr57gi::DisableSurface)},
        {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&vkr57gi::StartDoc)},
        {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&vkr57gi::EndDoc)},
        {INDEX_DrvStartPage, reinterpret_cast<PFN>(&vkr57gi::StartPage)},
        {INDEX_DrvSendPage, reinterpret_cast<PFN>(&vkr57gi::SendPage)},
        {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&vkr57gi::CopyBits)},
        {INDEX_DrvLineTo, reinterpret_cast<PFN>(&vkr57gi::LineTo)},
        {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&vkr57gi::StrokePath)},
        {INDEX_DrvTextOut, reinterpret_cast<PFN>(&vkr57gi::TextOut)},
        {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&ResetPDEV)},
        {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&vkr57gi::BitBlt)},
        {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&vkr57gi::StretchBlt)},
        {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(&vkr57gi::StretchBltROP)},
        {INDEX_DrvDitherColor, reinterpret_cast<PFN>(&vkr57gi::DitherColor)},
        {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&vkr57gi::RealizeBrush)},
        {INDEX_DrvFillPath, reinterpret_cast<PFN>(&vkr57gi::FillPath)},
        {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&vkr57gi::StrokeAndFillPath)},
        {INDEX_DrvEscape, reinterpret_cast<PFN>(&Escape)},
        {INDEX_DrvDrawEscape, reinterpret_cast<PFN>(&DrawEscape)},
        {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(&DrvDisableDriver)},
        {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&vkr57gi::StartBanding)},
        {INDEX_DrvNextBand, reinterpret_cast<PFN>(&vkr57gi::NextBand)},
    };
    static_assert(sizeof table / sizeof table[0] == 26, "the driver's function table has 26 entries");
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    // The count is a literal; the static_assert above ties it to the table, so adding an entry
    // without updating it fails to compile.
    data->c = 26;
    data->pdrvfn = table;
    return TRUE;
}
