// The commands that frame the raster: job header and trailer, page header and trailer, raster
// block size, blank line and empty block skips, and the raster data command. Every command is
// built by an escape getter of VKR57DI in a 4096-byte command buffer; commands built together go
// out with one write.
#include "common/bytes.h"
#include "common/records.h"
#include "transform.h"

#include <algorithm>
#include <cstring>

namespace tlx::gd {
namespace {

// One command buffer; getters append behind what is already there.
class Commands {
public:
    explicit Commands(HDIFM dif) : dif_(dif) {}
    template <class Getter>
    bool Add(Getter getter) {
        DWORD length = 0;
        const DWORD room = kCommandBufferBytes - used_;
        if (!getter(dif_, room, buffer_ + used_, &length) || length > room) return false;
        used_ += length;
        return true;
    }
    BYTE* data() { return buffer_; }
    DWORD size() const { return used_; }
    bool SendTo(CommandTransform& t) { return Send(t, buffer_, used_); }

private:
    HDIFM dif_;
    DWORD used_ = 0;
    BYTE buffer_[kCommandBufferBytes];
};

// Raster block size type of the job's plane set; the next type announces the knock-out plane of
// a form the printer puts behind the page.
DWORD BlockSizeType(const CommandTransform& t) {
    const DWORD behind = PrinterMergeBehind(t) ? 1 : 0;
    switch (DevModeU32(t, devmode::kPlaneCount)) {
    case 1: return 1 + behind;
    case 4: return 3 + behind;
    case 6: return 5 + behind;
    default: return 3;
    }
}

// Sends `count` through a 16-bit skip command, in parts of at most 65535.
template <class Getter>
bool SendCounted(CommandTransform& t, DWORD count, Getter getter) {
    while (count > 0) {
        const WORD part = static_cast<WORD>(std::min<DWORD>(count, 0xFFFF));
        Commands c(t.dif);
        if (!c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return getter(h, cap, b, len, part); }) ||
            !c.SendTo(t))
            return false;
        count -= part;
    }
    return true;
}

// The peak dot table of the page, from the column dot counters; returns the planes processed.
DWORD BuildPeakTable(CommandTransform& t) {
    const DWORD planes = PeakPlanes(t);
    const bool oneBlackPlane = planes == 1;
    const bool fullResolution = VerticalResolution(t) == 1200;
    const DWORD columns = fullResolution ? kHeadColumns : kHeadColumns / 2;
    const DWORD blocks = t.peakBlockCount;
    const bool turned = DevModeU32(t, devmode::kRotate180) == 1;
    DWORD first = 0, last = 0;
    if (turned) {
        // Blocks of the printable width, counted from the left margin less 2.0 mm; a margin
        // below 2.0 mm counts from the first block.
        const LONG left = static_cast<LONG>(PaperU32(t, paper::kLeftMargin)) - 20;
        const LONG right = left + static_cast<LONG>(PaperU32(t, paper::kPrintableWidth));
        const DWORD unit = fullResolution ? 128 : 64;
        const DWORD res = VerticalResolution(t);
        first = std::min<DWORD>(DotsUp(static_cast<DWORD>(std::max<LONG>(left, 0)), res) / unit, 39);
        last = std::min<DWORD>(DotsUp(static_cast<DWORD>(std::max<LONG>(right, 0)), res) / unit, 39);
    }
    for (DWORD i = 0; i < kMaxPlanes; ++i) {
        const bool used = oneBlackPlane ? i == 3 : i < planes;
        if (!used) continue;
        DWORD* peaks = t.peakTable + static_cast<std::size_t>(i) * blocks;
        ComputePeaks(t.columnCounters + static_cast<std::size_t>(i) * kHeadColumns, columns,
                     t.peakBlockWidth, blocks, peaks);
        if (turned) ReversePeaks(peaks, blocks, first, last);
    }
    if (t.knockOutPeaks != nullptr) {
        ComputePeaks(t.knockOutCounters, columns, t.peakBlockWidth, blocks, t.knockOutPeaks);
        if (turned) ReversePeaks(t.knockOutPeaks, blocks, first, last);
    }
    return planes;
}

} // namespace

bool SendJobHeader(CommandTransform& t) {
    if (!PrepareForm(t)) return false;
    Commands c(t.dif);
    if (!c.Add([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_K(h, cap, b, len); }))
        return false;
    const DWORD headerBytes = c.size();
    if (!c.Add([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_b(h, cap, b, len, 1); }))
        return false;
    // The job kind byte follows the header's four-byte head: 0 for a normal job. A form printed
    // by the printer with a placement it does not know keeps the template's byte.
    const BYTE kind = JobKind(t);
    if (headerBytes > 4 && kind != 0xFF) c.data()[4] = kind;
    if (t.overlayRole == OverlayRole::DriverMerge || t.overlayRole == OverlayRole::PrinterMerge)
        return HoldCommands(t, c.data(), c.size()); // sent with the first page's block size
    return c.SendTo(t);
}

bool SendPageHeader(CommandTransform& t) {
    Commands c(t.dif);
    const WORD copies = DevModeU16(t, devmode::kCopies);
    if (!c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_p(h, cap, b, len, t.devMode, 1); }) ||
        !c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_n(h, cap, b, len, copies); }))
        return false;
    if (Recording(t)) {
        // Each recorded page carries its form page number.
        if (c.size() >= kFormPageNumberAt + 2)
            StoreLE16(c.data() + kFormPageNumberAt, t.instance->recordedPageCounter);
        ++t.instance->recordedPageCounter;
    } else if (t.overlayRole != OverlayRole::None) {
        return CheckFormPage(t, c.data(), c.size());
    }
    return c.SendTo(t);
}

bool SendBlockSize(CommandTransform& t, DWORD lines) {
    const std::uint64_t value = static_cast<std::uint64_t>(t.planeLineBytes) * lines;
    if (value > 0xFFFFFFFFu) return false; // a block the 32-bit size field cannot announce
    const DWORD type = BlockSizeType(t);
    Commands c(t.dif);
    return c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) {
        return DifmGetEsc_u(h, cap, b, len, static_cast<DWORD>(value), type);
    }) && (t.overlayRole == OverlayRole::None || Recording(t) || ReleaseHeldCommands(t, c.data(), c.size())) &&
           c.SendTo(t);
}

bool SendBlankLines(CommandTransform& t, DWORD lines) { return SendCounted(t, lines, DifmGetEsc_e); }

bool SendEmptyBlocks(CommandTransform& t, DWORD blocks) {
    // A colour form merged into a black job keeps its colour blocks in step around the job's.
    if (blocks == 0) return true;
    return SendFormEmptyBefore(t) && SendCounted(t, blocks, DifmGetEsc_E) && SendFormEmptyAfter(t);
}

bool RasterDataHead(CommandTransform& t, std::size_t length, std::vector<BYTE>& out) {
    if (length > 0xFFFFFFFFu) return false;
    Commands c(t.dif);
    const bool ok = length <= 0xFFFF
                        ? c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) {
                              return DifmGetEsc_f(h, cap, b, len, static_cast<WORD>(length));
                          })
                        : c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) {
                              return DifmGetEsc_F(h, cap, b, len, static_cast<DWORD>(length));
                          });
    if (!ok) return false;
    out.assign(c.data(), c.data() + c.size());
    return true;
}

bool SendRasterData(CommandTransform& t, std::size_t length) {
    std::vector<BYTE>& head = t.rasterHead;
    if (!RasterDataHead(t, length, head)) return false;
    const DWORD cycle = JobPlanes(t) + (PrinterMergeBehind(t) ? 1 : 0);
    if (t.planeCycle >= cycle) t.planeCycle = 0;
    ++t.planeCycle;
    // A recorded form keeps the block's column counts after its data.
    return Send(t, head.data(), head.size()) && Send(t, t.outputBuffer, length) && WriteColumnCounts(t);
}

bool SendPageTrailer(CommandTransform& t) {
    const DWORD bottom = PaperU32(t, paper::kBottomMargin);
    if (bottom > 15) {
        const DWORD res = VerticalResolution(t);
        const DWORD lines = DotsDown(bottom, res) - DotsDown(15, res);
        if (!SendBlockSize(t, lines) || !SendBlankLines(t, lines)) return false;
    }
    DIFM_SETTING_PARAMS peak{};
    peak.subCommandCount = 1;
    peak.tableKind = 2;
    peak.tableEntryCount = static_cast<WORD>(t.peakBlockCount);
    peak.firstTable = t.peakTable;
    peak.planeCount = static_cast<BYTE>(BuildPeakTable(t));
    if (t.knockOutPeaks != nullptr) { // the knock-out plane's peaks
        peak.secondTable = t.knockOutPeaks;
        peak.secondTablePresent = 1;
    }
    Commands c(t.dif);
    if (!c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_m(h, cap, b, len, &peak); }) ||
        !c.Add([](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_s(h, cap, b, len, 0, 1); }))
        return false;
    if (t.overlayRole != OverlayRole::None) {
        t.planeCycle = 0;
        if (t.overlayRole != OverlayRole::Record) {
            t.overlayBlockCounter = 0;
            if (!NextFormPage(t)) return false;
        }
    }
    return c.SendTo(t);
}

bool SendJobTrailer(CommandTransform& t) {
    if (t.overlayRefused) { // a job refused for its form ends without a trailer
        ReleaseForm(t);
        return false;
    }
    const WORD level = static_cast<WORD>(DevModeU32(t, devmode::kAdjustLevel));
    Commands c(t.dif);
    if (!c.Add([&](HDIFM h, DWORD cap, BYTE* b, DWORD* len) { return DifmGetEsc_s(h, cap, b, len, level, 2); }))
        return false;
    t.planeCycle = 0;
    if (Recording(t)) {
        const bool written = c.SendTo(t);
        ReleaseForm(t); // the form file is closed whether or not the trailer reached it
        return written;
    }
    if (t.overlayRole != OverlayRole::None) {
        // A job without pages still sends its header; then the form state goes.
        const bool held = t.instance->pendingLength == 0 ||
                          SpoolWrite(t.printer, t.instance->pending, t.instance->pendingLength);
        t.instance->pendingLength = 0;
        ReleaseForm(t);
        if (!held) return false;
    }
    return c.SendTo(t);
}

} // namespace tlx::gd
