// The band step: blank band and empty block tests, top feed, conversion of the band into ink
// planes, dot counting, compression and the raster data commands; the last band closes the page.
#include "transform.h"

#include <algorithm>
#include <cstring>

namespace tlx::gd {
namespace {

bool FlushBlankLines(CommandTransform& t) {
    const DWORD lines = t.pendingBlankLines;
    t.pendingBlankLines = 0;
    return SendBlankLines(t, lines);
}

bool FlushEmptyBlocks(CommandTransform& t) {
    const DWORD blocks = t.pendingEmptyBlocks;
    t.pendingEmptyBlocks = 0;
    return t.blockSkip == 0 || SendEmptyBlocks(t, blocks);
}

// The whole band surface is white. The surface is reset to white before every band, so the
// lines beyond a short last band count as white.
bool BlankBand(const CommandTransform& t) {
    const DEVINSTANCE& di = *t.instance;
    const std::size_t bytes = static_cast<std::size_t>(di.bandStride) * di.bandHeight;
    const auto* bits = static_cast<const BYTE*>(di.bandBits);
    // On a 1-bit surface every bit is a pixel: only all-ones bytes are white.
    return OneBitSurface(t) ? IsAllOnes(bits, bytes) : IsWhite32(bits, bytes);
}

// Raster line j of a landscape band is band column (lines - 1 - j), read from row 0 down.
void GatherColumn32(const DEVINSTANCE& di, DWORD column, DWORD rows, BYTE* out) {
    const BYTE* from = static_cast<const BYTE*>(di.bandBits) + 4 * static_cast<std::size_t>(column);
    for (DWORD r = 0; r < rows; ++r, from += di.bandStride, out += 4) std::memcpy(out, from, 4);
}

// Colour surface: every raster line through the colour library into the plane buffers.
bool ConvertColour(CommandTransform& t, DWORD lines) {
    const DEVINSTANCE& di = *t.instance;
    const bool portrait = di.orientation == 1;
    const DWORD planes = JobPlanes(t);
    const std::size_t planeLine = (static_cast<std::size_t>(t.rasterLineWidth) + 7) / 8;
    const auto* bits = static_cast<const BYTE*>(di.bandBits);
    for (DWORD j = 0; j < lines; ++j) {
        const BYTE* input = bits + static_cast<std::size_t>(j) * di.bandStride;
        if (!portrait) {
            GatherColumn32(di, lines - 1 - j, t.rasterLineWidth, t.inputLine);
            input = t.inputLine;
        }
        std::memset(t.outputBuffer, 0, planes * planeLine);
        if (!di.mcc4Execution(t.colourContext, input, t.outputBuffer)) return false;
        for (DWORD p = 0; p < planes; ++p)
            std::memcpy(t.planes[p] + t.planeWriteOffset, t.outputBuffer + p * planeLine, planeLine);
        t.planeWriteOffset += t.planeLineBytes;
        ++t.colour.lineCounter;
    }
    return true;
}

// The plane that receives a 1-bit surface: black, the only plane of a one-plane job.
DWORD OneBitPlane(const CommandTransform& t) { return JobPlanes(t) == 1 ? 0 : 3; }

// 1-bit surface: rows (portrait) or columns packed eight pixels a byte (landscape) copied into
// the black plane, white where the surface has no pixel; inverted before encoding.
void ConvertOneBit(CommandTransform& t, DWORD lines) {
    const DEVINSTANCE& di = *t.instance;
    const DWORD width = t.rasterLineWidth;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const auto* bits = static_cast<const BYTE*>(di.bandBits);
    BYTE* plane = t.planes[OneBitPlane(t)];
    for (DWORD j = 0; j < lines; ++j) {
        BYTE* line = plane + t.planeWriteOffset;
        std::memset(line, 0xFF, t.planeLineBytes);
        if (di.orientation == 1) {
            std::memcpy(line, bits + static_cast<std::size_t>(j) * di.bandStride, rowBytes);
        } else {
            const DWORD column = lines - 1 - j;
            const BYTE* from = bits + column / 8;
            const unsigned shift = 7 - column % 8;
            std::memset(line, 0, rowBytes);
            for (DWORD r = 0; r < width; ++r, from += di.bandStride)
                line[r / 8] |= static_cast<BYTE>(((*from >> shift) & 1) << (7 - r % 8));
        }
        // Pixels past the line width are white whatever the surface holds there.
        if (width % 8 != 0) line[rowBytes - 1] |= static_cast<BYTE>(0xFF >> (width % 8));
        t.planeWriteOffset += t.planeLineBytes;
    }
}

enum class BlockFate { Skip, Send, Fail };

// Empty block test of one plane block (block skip).
BlockFate EmptyBlockTest(CommandTransform& t, const BYTE* block, std::size_t bytes, bool lastOfPage) {
    if (t.blockSkip == 0) return BlockFate::Send;
    // Behind a page the form's blocks are merged into every block the job sends: none is empty.
    const bool formBehind = DriverMerge(t) && t.overlayBehind && t.overlayPagePresent;
    const bool empty = !formBehind && IsAllZero(block, bytes);
    const DWORD planes = JobPlanes(t);
    if (empty && KeepsPlaneCycles(t) && !lastOfPage) {
        // Recorded and driver-merged bands announce their empty blocks band by band.
        if (t.planeCycle == planes) {
            t.planeCycle = 0;
            if (!FlushEmptyBlocks(t)) return BlockFate::Fail;
        }
        ++t.planeCycle;
    }
    if (empty) {
        ++t.pendingEmptyBlocks;
        if (DriverMerge(t)) ++t.overlayBlockCounter;
    }
    if (empty && !lastOfPage) return BlockFate::Skip;
    // A block that is sent, and the last block of the page, announce the empty blocks before it.
    if (!FlushEmptyBlocks(t)) return BlockFate::Fail;
    return empty ? BlockFate::Skip : BlockFate::Send;
}

// Compresses a plane block into the output buffer and sends it as raster data.
bool SendBlock(CommandTransform& t, const BYTE* block, std::size_t bytes) {
    const std::size_t length = PadToWord(t.outputBuffer, Compress(t.outputBuffer, block, bytes));
    return SendRasterData(t, length);
}

// The knock-out plane that follows the job's planes when the printer puts the form behind the page.
bool SendKnockOutPlane(CommandTransform& t, DWORD lines, bool lastOfPage) {
    const std::size_t bytes = static_cast<std::size_t>(t.planeLineBytes) * lines;
    if (!t.knockOutBuilt) t.knockOutMask.assign(bytes, 0);
    const BYTE* mask = t.knockOutMask.data();
    const BlockFate fate = EmptyBlockTest(t, mask, bytes, lastOfPage);
    if (fate != BlockFate::Send) return fate == BlockFate::Skip;
    CountDots(mask, t.planeLineBytes, lines, t.planeLeftOffset[0], t.knockOutCounters);
    return SendBlock(t, mask, bytes);
}

// Blank band while a form is recorded or merged by the driver: the band's cycle is closed and its
// lines are announced on their own, so that every blank band is one band of the form.
bool BlankBandKeepingCycles(CommandTransform& t, DWORD lines) {
    const DWORD planes = JobPlanes(t);
    t.planeCycle = planes;
    if (!FlushEmptyBlocks(t)) return false;
    t.overlayBlockCounter += planes;
    AddAllStoredCounts(t);
    if (!FlushBlankLines(t)) return false;
    t.pendingBlankLines = lines;
    t.colour.lineCounter += lines;
    return true;
}

} // namespace

BOOL Band(CommandTransform& t) {
    if (t.overlayRefused || !t.workArea || t.instance == nullptr || t.instance->bandBits == nullptr) return FALSE;
    const DEVINSTANCE& di = *t.instance;
    const DWORD bands = std::max<DWORD>(di.bandCount, 1);
    const bool first = di.bandIndex == 1 || bands == 1;
    const bool last = di.bandIndex == bands;
    DWORD lines = t.linesPerBand;
    if (last) {
        // The last band carries what is left of the page, never more than a full band.
        const std::uint64_t before = static_cast<std::uint64_t>(bands - 1) * t.linesPerBand;
        lines = di.pageLength > before ? static_cast<DWORD>(std::min<std::uint64_t>(di.pageLength - before, lines))
                                       : 0;
    }

    std::memset(t.planes[0], 0, t.planeAreaSize);
    t.planeWriteOffset = 0;
    const bool cycles = KeepsPlaneCycles(t);
    const DWORD planes = JobPlanes(t);

    if (first) {
        const DWORD top = PaperU32(t, paper::kTopMargin);
        if (top > 15) {
            const DWORD res = VerticalResolution(t);
            const DWORD feed = DotsUp(top, res) - DotsUp(15, res);
            if (!SendBlockSize(t, feed)) return FALSE;
            t.pendingBlankLines = feed;
            if (!FlushBlankLines(t)) return FALSE;
            // The feed's whole bands count as blocks of the form, as they do in its file.
            if (DriverMerge(t) && t.linesPerBand > 0) t.overlayBlockCounter += planes * (feed / t.linesPerBand);
        }
    }
    if (first || last) {
        if (!FlushEmptyBlocks(t)) return FALSE;
        if (cycles && t.rasterSkip != 0 && !FlushBlankLines(t)) return FALSE;
        if (!SendBlockSize(t, lines)) return FALSE;
    }
    // The form's records of this band, in place of the previous band's records and mask (the
    // page's plane set check has run by now).
    LoadBandRecords(t, lines);

    // A form behind the page gives way wherever the band has ink.
    const bool needsMask = t.overlayBehind && (DriverMerge(t) || PrinterMergeBehind(t));
    bool maskBuilt = false;
    if (t.rasterSkip != 0) {
        const bool blank = BlankBand(t);
        if (!blank && needsMask) {
            BuildKnockOutMask(t, lines);
            maskBuilt = true;
        }
        if (last) {
            if (blank) {
                t.pendingBlankLines += lines;
                t.colour.lineCounter += lines;
            }
            if (!FlushBlankLines(t)) return FALSE;
            if (blank) {
                t.overlayBlockCounter += planes;
                AddAllStoredCounts(t);
                return SendPageTrailer(t);
            }
        } else if (blank && cycles) {
            return BlankBandKeepingCycles(t, lines);
        } else if (blank) {
            t.pendingBlankLines += lines;
            t.colour.lineCounter += lines;
            return TRUE;
        } else if (!FlushBlankLines(t)) {
            return FALSE;
        }
    }
    if (!maskBuilt && needsMask) BuildKnockOutMask(t, lines);

    const bool oneBit = OneBitSurface(t);
    if (!oneBit && (t.colourContext == nullptr || di.mcc4Execution == nullptr)) return FALSE;
    if (oneBit) ConvertOneBit(t, lines);
    else if (!ConvertColour(t, lines)) return FALSE;
    if (!PrepareBehindColourRecords(t, lines)) return FALSE;

    const std::size_t blockBytes = static_cast<std::size_t>(t.planeLineBytes) * lines;
    const bool knockOutFollows = PrinterMergeBehind(t);
    for (DWORD i = 0; i < planes; ++i) {
        BYTE* block = t.planes[i];
        const DWORD plane = planes == 1 ? 3 : i;
        if (oneBit && i == OneBitPlane(t))
            for (std::size_t k = 0; k < blockBytes; ++k) block[k] = static_cast<BYTE>(~block[k]);
        // A form behind the page shows where the page leaves the paper white.
        if (DriverMerge(t) && t.overlayBehind) MergeRecordInto(t, plane, block, blockBytes, true);
        const BlockFate fate = EmptyBlockTest(t, block, blockBytes, last && i + 1 == planes && !knockOutFollows);
        if (fate == BlockFate::Fail) return FALSE;
        if (fate == BlockFate::Skip) {
            // The printer takes a skipped block from the form: its dots still count.
            if (DriverMerge(t)) AddStoredCounts(t, plane);
            continue;
        }
        if (DriverMerge(t)) {
            ++t.overlayBlockCounter;
            if (!t.overlayBehind) MergeRecordInto(t, plane, block, blockBytes, false);
        }
        CountBlockDots(t, block, lines, i, t.columnCounters + static_cast<std::size_t>(plane) * kHeadColumns);
        if (!SendFormColoursBefore(t) || !SendBlock(t, block, blockBytes) || !SendFormColoursAfter(t)) return FALSE;
    }
    if (knockOutFollows && !SendKnockOutPlane(t, lines, last)) return FALSE;
    if (DriverMerge(t) && !t.overlayBehind && (t.overlayRelation == 2 || t.overlayRelation == 3))
        AddStoredColourCounts(t);
    if (last && !SendPageTrailer(t)) return FALSE;
    return TRUE;
}

} // namespace tlx::gd
