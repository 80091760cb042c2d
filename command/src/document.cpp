// Start of document (job header, colour library binding, colour context), start of page (work
// area, plane offsets, colour reset, page header) and end of document.
#include "common/bytes.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "transform.h"

#include <algorithm>
#include <cstring>

namespace tlx::gd {
namespace {

constexpr DWORD kUserMediaFirst = 262;
constexpr DWORD kUserMediaLast = 271;

// A whole printer data value; false when it is missing or cannot be read.
bool ReadWhole(HANDLE printer, const char16_t* name, std::vector<BYTE>& out) {
    DWORD type = 0, needed = 0;
    const DWORD first = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
    if (first == ERROR_SUCCESS) { // an empty value
        out.clear();
        return true;
    }
    if (first != ERROR_MORE_DATA) return false;
    out.assign(needed, 0);
    if (GetPrinterDataW(printer, name, &type, out.data(), needed, &needed) != ERROR_SUCCESS) return false;
    if (needed < out.size()) out.resize(needed);
    return true;
}

// The duty limits of APGD_MCC4DUTYPARAM: the first four bytes, and the multi-ink limits from the
// next four when the value holds all eight. Missing bytes of a short value read as 0.
bool ReadDutyLimits(CommandTransform& t) {
    BYTE raw[4] = {};
    DWORD type = 0, needed = 0;
    const DWORD rc = GetPrinterDataW(t.printer, u"APGD_MCC4DUTYPARAM", &type, raw, sizeof raw, &needed);
    if (rc == ERROR_SUCCESS) {
        std::memcpy(t.colour.dutyLimits, raw, sizeof raw);
        return true;
    }
    if (rc != ERROR_MORE_DATA) return false;
    std::vector<BYTE> whole;
    if (!ReadWhole(t.printer, u"APGD_MCC4DUTYPARAM", whole) || whole.size() < 4) return false;
    std::memcpy(t.colour.dutyLimits, whole.data(), 4);
    if (whole.size() >= 8) std::memcpy(t.colour.multiDutyLimits, whole.data() + 4, 4);
    return true;
}

// Duty limits of a user media from its media data record: bits 0x400 and 0x800 join the flags.
void TakeUserMediaDuties(CommandTransform& t) {
    const DWORD mediaId = DevModeU32(t, devmode::kMediaId);
    if (mediaId < kUserMediaFirst || mediaId > kUserMediaLast) return;
    ByteVector list;
    const DWORD count = ReadMediaList(t.printer, &list);
    for (DWORD i = 0; i < count && (i + 1) * media::kSize <= list.size(); ++i) {
        const BYTE* record = list.data() + static_cast<std::size_t>(i) * media::kSize;
        if (LoadLE32(record + media::kKey) != mediaId) continue;
        for (int k = 0; k < 8; ++k) {
            // Percentages beyond 100 are damaged values; they give the full amount.
            const DWORD percent = std::min<DWORD>(LoadLE32(record + media::kDutyPercent + 4 * k), 100);
            const BYTE duty = static_cast<BYTE>(percent * 255 / 100);
            if (k < 4) t.colour.dutyLimits[k] = duty;
            else t.colour.multiDutyLimits[k - 4] = duty;
        }
        t.colourDeviceFlags |= MCC4_DEV_CALLER_DUTY | MCC4_DEV_CALLER_MULTI_DUTY;
        return;
    }
}

void ForgetColourLibrary(DEVINSTANCE& di) {
    if (di.colourModule != nullptr) FreeLibrary(di.colourModule);
    di.colourModule = nullptr;
    di.mcc4Close = nullptr;
    di.mcc4Execution = nullptr;
    di.mcc4Init = nullptr;
    di.mcc4Reset = nullptr;
}

// Loads VKR57CC from the driver directory into the device instance, unless it is there already.
bool LoadColourLibrary(CommandTransform& t) {
    DEVINSTANCE& di = *t.instance;
    if (di.colourModule != nullptr) return true;
    const std::u16string dir = DriverDirectory(t.printer);
    if (dir.empty()) return false;
    const std::u16string path = dir + u"\\VKR57CC.dll";
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return false;
    di.colourModule = module;
    di.mcc4Init = reinterpret_cast<PFN_MCC4Init>(GetProcAddress(module, "MCC4Init"));
    di.mcc4Close = reinterpret_cast<PFN_MCC4Close>(GetProcAddress(module, "MCC4Close"));
    di.mcc4Execution = reinterpret_cast<PFN_MCC4Execution>(GetProcAddress(module, "MCC4Execution"));
    di.mcc4Reset = reinterpret_cast<PFN_MCC4Reset>(GetProcAddress(module, "MCC4Reset"));
    if (di.mcc4Init && di.mcc4Close && di.mcc4Execution && di.mcc4Reset) return true;
    ForgetColourLibrary(di); // a library without its entry points cannot convert a line
    return false;
}

// Binds the colour library and reads the colour settings of the document.
bool BindColour(CommandTransform& t) {
    DEVINSTANCE& di = *t.instance;
    if (!LoadColourLibrary(t)) return false;

    BYTE registration[12] = {};
    DWORD type = 0, needed = 0;
    if (!ReadDutyLimits(t) ||
        GetPrinterDataW(t.printer, u"APUI_REGPOSITION", &type, registration, sizeof registration, &needed) !=
            ERROR_SUCCESS) {
        ForgetColourLibrary(di);
        return false;
    }

    t.colourDeviceFlags = ReadNumber(t.printer, u"APGD_DWMCC4DEVFLAG");
    if (t.colourDeviceFlags == 0) TakeUserMediaDuties(t);

    t.receiptColours.clear();
    t.colour.receiptCount = 0;
    t.colour.receiptTable = nullptr;
    if (ReadWhole(t.printer, u"APGD_RECEIPTCOL", t.receiptColours) && t.receiptColours.size() >= 8) {
        t.colour.receiptCount = static_cast<DWORD>(t.receiptColours.size() / 8);
        t.colour.receiptTable = t.receiptColours.data();
    }

    const DWORD kind = LoadLE32(di.paper + paper::kKind);
    const LONG base = kind >= 128 && kind <= 132 ? 22 : 0;
    t.headShading.clear();
    t.colour.headShading = nullptr;
    if (DevModeU32(t, devmode::kColourFlags) & 0x4) {
        if (ReadWhole(t.printer, u"APGD_HSDATA", t.headShading) && !t.headShading.empty()) {
            t.colour.headShading = t.headShading.data();
            // A user paper of a label kind may have a left margin under the kinds' 2.2 mm: its
            // columns lie left of the base, by the rounded-up dots of the difference.
            const std::int64_t margin = std::int64_t{LoadLE32s(di.paper + paper::kLeftMargin)} - base;
            const DWORD q = DevModeU16(t, devmode::kPrintQuality);
            const std::int64_t magnitude = margin < 0 ? -margin : margin;
            const std::int64_t dots = magnitude == 0 || magnitude > 0xFFFFFFFF / 1000
                                          ? 0
                                          : std::int64_t{DotsUp(static_cast<DWORD>(magnitude), q)};
            const std::int64_t d = margin < 0 ? -dots : dots;
            for (int i = 0; i < 4; ++i)
                t.colour.registration[i] = static_cast<LONG>(static_cast<std::int8_t>(registration[i]) + d + 30);
        } else {
            StoreLE32(t.devMode + devmode::kColourFlags, DevModeU32(t, devmode::kColourFlags) & ~DWORD{0x4});
        }
    }

    RefreshColourRecord(t, di.orientation == 1 ? di.bandWidth : di.bandHeight);
    return true;
}

// Frees the page's work area.
void FreeWorkArea(CommandTransform& t) {
    t.workArea.reset();
    t.inputLine = nullptr;
    std::fill(std::begin(t.planes), std::end(t.planes), nullptr);
    t.outputBuffer = nullptr;
    t.columnCounters = nullptr;
    t.peakTable = nullptr;
    t.knockOutCounters = nullptr;
    t.knockOutPeaks = nullptr;
}

// One zero-filled allocation for every per-page array; left absent when the geometry is too
// large or memory runs out (the page's bands then fail).
void BuildWorkArea(CommandTransform& t, DWORD planes) {
    FreeWorkArea(t);
    auto aligned = [](std::size_t n) { return (n + 15) & ~std::size_t{15}; };
    const std::size_t colourLine = static_cast<std::size_t>(planes) * ((t.rasterLineWidth + 7) / 8);
    t.outputBufferSize = std::max({2 * t.planeBufferSize, CompressBound(t.planeBufferSize), colourLine});
    t.planeAreaSize = planes * t.planeBufferSize;
    const std::size_t counters = sizeof(std::int32_t) * kMaxPlanes * kHeadColumns;
    const std::size_t peaks = sizeof(DWORD) * kMaxPlanes * t.peakBlockCount;
    // The knock-out plane of a form the printer puts behind the page has its own counters.
    const bool knockOut = PrinterMergeBehind(t);
    const std::size_t knockOutCounters = knockOut ? sizeof(std::int32_t) * kHeadColumns : 0;
    const std::size_t knockOutPeaks = knockOut ? sizeof(DWORD) * t.peakBlockCount : 0;
    const std::size_t total = aligned(t.inputLineBytes) + aligned(t.planeAreaSize) + aligned(t.outputBufferSize) +
                              aligned(counters) + aligned(peaks) + aligned(knockOutCounters) + aligned(knockOutPeaks);
    if (t.planeBufferSize > kMaxWorkAreaBytes || total > kMaxWorkAreaBytes) return;
    t.workArea.reset(static_cast<BYTE*>(std::calloc(1, total)));
    if (!t.workArea) return;
    BYTE* p = t.workArea.get();
    t.inputLine = p;
    p += aligned(t.inputLineBytes);
    // The plane buffers follow each other without gaps: one clear covers them all.
    for (DWORD i = 0; i < planes; ++i) t.planes[i] = p + i * t.planeBufferSize;
    p += aligned(t.planeAreaSize);
    t.outputBuffer = p;
    p += aligned(t.outputBufferSize);
    t.columnCounters = reinterpret_cast<std::int32_t*>(p);
    p += aligned(counters);
    t.peakTable = reinterpret_cast<DWORD*>(p);
    p += aligned(peaks);
    if (knockOut) {
        t.knockOutCounters = reinterpret_cast<std::int32_t*>(p);
        p += aligned(knockOutCounters);
        t.knockOutPeaks = reinterpret_cast<DWORD*>(p);
    }
}

} // namespace

void RefreshColourRecord(CommandTransform& t, DWORD lineWidth) {
    MCC4ColourSettings& cs = t.colour.colourSettings;
    std::memcpy(&cs, t.devMode + devmode::kColourSettings, sizeof cs);
    // Colour simulation selects the matching of a simulated printer group (colourMode 2 for the
    // group 4, 1 for the group 8). The colour library matches with its own tables only in mode 0
    // when the system has not matched the colours already, so the simulated modes are taken only
    // together with system colour management; otherwise the job prints with the built-in
    // matching instead of failing to start.
    if ((cs.simulationTarget & 1) != 0 && cs.colourMode == 0 && cs.icmOn != 0) {
        const DWORD group = cs.simulationTarget & ~DWORD{1};
        if (group == 4) cs.colourMode = 2;
        else if (group == 8) cs.colourMode = 1;
    }
    if (cs.colourSwitchC == 1 || cs.colourAdjustC != 0 || cs.colourOptionOn == 1 || cs.icmOn == 1)
        cs.colourFlags &= ~DWORD{1};
    t.colour.lineWidth = lineWidth;
    t.colour.lineCounter = 0;
    t.colour.inputFormat = MCC4_INPUT_INTERLEAVED;
    t.colour.deviceFlags = t.colourDeviceFlags;
}

bool ReleaseColour(CommandTransform& t) {
    if (t.colourContext == nullptr) return true;
    DEVINSTANCE* di = t.instance;
    if (di == nullptr || di->mcc4Close == nullptr || !di->mcc4Close(t.colourContext)) return false;
    t.colourContext = nullptr;
    ForgetColourLibrary(*di);
    t.receiptColours.clear();
    t.headShading.clear();
    t.colour.receiptTable = nullptr;
    t.colour.receiptCount = 0;
    t.colour.headShading = nullptr;
    return true;
}

BOOL StartDocument(CommandTransform& t) {
    DEVINSTANCE& di = *t.instance;
    // A form is recorded or printed only by a document that starts its own job.
    const bool header = (di.state & DEVSTATE_DOCUMENT_STARTED) == 0;
    t.overlayRefused = false;
    if (header) ChooseOverlayRole(t);
    else t.overlayRole = OverlayRole::None;
    if (header && !SendJobHeader(t)) return FALSE;
    if (t.colourContext != nullptr) { // a second start of document on one transform
        if (di.mcc4Close == nullptr || !di.mcc4Close(t.colourContext)) return FALSE;
        t.colourContext = nullptr;
    }
    if (!BindColour(t)) return FALSE;
    t.colourContext = di.mcc4Init(&t.colour);
    return t.colourContext != nullptr;
}

BOOL StartPage(CommandTransform& t) {
    if (t.overlayRefused) return FALSE;
    DEVINSTANCE& di = *t.instance;
    const bool portrait = di.orientation == 1;
    t.rasterLineWidth = portrait ? di.bandWidth : di.bandHeight;
    t.linesPerBand = portrait ? di.bandHeight : di.bandWidth;
    if (portrait) t.inputLineBytes = di.bandStride;
    else if (OneBitSurface(t)) t.inputLineBytes = (static_cast<std::size_t>(t.rasterLineWidth) + 7) / 8;
    else t.inputLineBytes = static_cast<std::size_t>(t.rasterLineWidth) * 4;

    const std::uint64_t rounded = (static_cast<std::uint64_t>(t.rasterLineWidth) + 63) & ~std::uint64_t{63};
    t.lineWidthRounded = static_cast<DWORD>(std::min<std::uint64_t>(rounded, 0xFFFFFFC0u));
    t.planeLineBytes = t.lineWidthRounded / 8;
    t.planeBufferSize = static_cast<std::size_t>(t.planeLineBytes) * t.linesPerBand;
    BuildWorkArea(t, JobPlanes(t));
    t.planeWriteOffset = 0;
    t.pendingBlankLines = 0;
    t.pendingEmptyBlocks = 0;
    t.planeCycle = 0;

    RefreshColourRecord(t, t.rasterLineWidth);

    // Every plane starts at the paper's left margin, less the 2.0 mm the head starts inside it.
    const DWORD kind = PaperU32(t, paper::kKind);
    LONG margin = static_cast<LONG>(PaperU32(t, paper::kLeftMargin));
    if (kind == 0 || kind == 16) margin += static_cast<LONG>(PaperU32(t, paper::kLeftExtension));
    else if (kind == 8) margin += static_cast<LONG>(PaperU32(t, paper::kLeftExtension)) - 8;
    const DWORD res = VerticalResolution(t);
    const DWORD marginDots = margin > 0 ? DotsUp(static_cast<DWORD>(margin), res) : 0;
    const DWORD offset = marginDots > DotsUp(20, res) ? marginDots - DotsUp(20, res) : 0;
    std::fill(std::begin(t.planeLeftOffset), std::end(t.planeLeftOffset), offset);

    if (di.mcc4Reset == nullptr) return FALSE;
    t.colourContext = di.mcc4Reset(t.colourContext, &t.colour);
    if (t.colourContext == nullptr) return FALSE;
    return SendPageHeader(t);
}

BOOL EndDocument(CommandTransform& t) {
    const bool sent = SendJobTrailer(t);
    if (!ReleaseColour(t)) return FALSE;
    FreeWorkArea(t);
    return sent;
}

} // namespace tlx::gd
