// The command transform: the state of one job (or of one run of setting commands) inside VKR57GD,
// and the job steps that drive it. The exports live in export.cpp; the job operations in
// document.cpp (document and page), band.cpp (bands) and framing.cpp (the commands around the
// raster); bytes leave through spool.cpp.
#pragma once

#include "common/device_instance.h"
#include "overlay.h"
#include "raster.h"
#include "vkr57cc.h"
#include "vkr57di.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tlx::gd {

inline constexpr DWORD kCommandBufferBytes = 4096;
inline constexpr DWORD kDefaultPeakBlocks = 40;
// The page trailer carries 24 bytes per peak block in one 4096-byte command buffer; counts
// beyond this cannot be sent and are treated as unreadable.
inline constexpr DWORD kMaxPeakBlocks = 160;
inline constexpr std::size_t kOverlayColumnBlockBytes = 2 * kHeadColumns;
// Largest work area a page may ask for; geometry beyond it is damaged and fails the page's bands.
inline constexpr std::size_t kMaxWorkAreaBytes = std::size_t{1} << 31;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using HeapBytes = std::unique_ptr<BYTE, FreeDeleter>;

// Dot conversions of lengths in tenths of a millimetre (unsigned 32-bit, every division
// truncating): truncating, and rounding up the intermediate thousandths of an inch.
inline DWORD DotsDown(DWORD v, DWORD resolution) { return resolution * ((v * 1000u) / 254u) / 1000u; }
inline DWORD DotsUp(DWORD v, DWORD resolution) { return resolution * ((v * 1000u + 253u) / 254u) / 1000u; }

} // namespace tlx::gd

struct CommandTransform {
    using Operation = BOOL (*)(CommandTransform&);

    Operation startDocument = nullptr;
    Operation startPage = nullptr;
    Operation band = nullptr;
    Operation endDocument = nullptr;
    HANDLE printer = nullptr;
    DWORD rasterSkip = 1;           // APGD_BRASTERSKIPFLAG
    DWORD blockSkip = 0;            // APGD_BBLOCKSKIPFLAG
    DWORD pendingEmptyBlocks = 0;   // empty plane blocks not yet announced
    DWORD pendingBlankLines = 0;    // blank raster lines not yet announced
    DWORD colourDeviceFlags = 0;    // APGD_DWMCC4DEVFLAG (+ 0x400 | 0x800 for user media duties)

    // The page's work area: one allocation holding every per-page array below.
    tlx::gd::HeapBytes workArea;
    std::size_t inputLineBytes = 0; // bytes of one rendered input line (landscape gather)
    BYTE* inputLine = nullptr;
    std::size_t planeAreaSize = 0;
    std::size_t planeBufferSize = 0; // one band of one ink
    BYTE* planes[tlx::gd::kMaxPlanes] = {}; // C, M, Y, K, light cyan, light magenta; K alone in [0]
    DWORD compression = 0;          // set at open and never cleared: raster data is compressed
    std::size_t outputBufferSize = 0;
    BYTE* outputBuffer = nullptr;   // compressed plane block; also the colour library's output line
    std::int32_t* columnCounters = nullptr; // kMaxPlanes x kHeadColumns, plane-major
    DWORD blockWidth = 0;
    DWORD peakBlockCount = tlx::gd::kDefaultPeakBlocks;
    DWORD peakBlockWidth = 0;
    DWORD* peakTable = nullptr;     // kMaxPlanes x peakBlockCount, plane-major
    std::int32_t* knockOutCounters = nullptr; // column counters of the knock-out plane (printer merge, behind)
    DWORD* knockOutPeaks = nullptr;           // and its peaks
    DWORD planeLeftOffset[tlx::gd::kMaxPlanes] = {};
    DWORD headColumns = 0;
    DWORD lineWidthRounded = 0;     // raster line width rounded up to 64 pixels
    DWORD planeLineBytes = 0;       // lineWidthRounded / 8
    std::size_t planeWriteOffset = 0;
    HDIFM dif = nullptr;
    HMCC4 colourContext = nullptr;
    MCC4PARAM colour{};             // the colour library keeps its address for the context's life
    DEVINSTANCE* instance = nullptr; // null for a device-mode transform
    BYTE* devMode = nullptr;        // the device mode in use (inside the instance, or the caller's)
    DWORD planeCycle = 0;           // position in the band's cycle of plane blocks
    tlx::gd::HeapBytes overlayColumnBlock; // 5124 16-bit column counts (form recording)
    std::vector<std::int32_t> recordCounts;
    std::vector<BYTE> rasterHead;       // the raster data command being sent // dots of the block being recorded, per column

    // Form overlay of the document, fixed at its start from the device mode.
    tlx::gd::OverlayRole overlayRole = tlx::gd::OverlayRole::None;
    bool overlayBehind = false;        // the page covers the form (otherwise both print)
    std::vector<BYTE> knockOutMask;    // one bit per band pixel that is not white
    bool knockOutBuilt = false;        // the mask holds this band
    DWORD overlayBlockCounter = 0;     // plane blocks sent or skipped since the page started
    bool overlayPagePresent = false;   // the form holds the page this page is merged with
    std::size_t overlayPageIndex = 0;  // that page in the form's page list
    int overlayRelation = 0;           // colour relation of job and form planes (0 to 4)
    tlx::gd::FormRecordWalker formWalker;
    tlx::gd::FormRecord bandRecords[tlx::gd::kMaxPlanes]; // the form's records of this band, by plane
    std::vector<BYTE> decodedRecords[tlx::gd::kMaxPlanes];
    std::vector<BYTE> replacedRecords[tlx::gd::kMaxPlanes]; // knocked-out colour records, as commands
    bool overlayBandPrepared = false;
    bool overlayRefused = false;       // the form did not fit: every later step of the job fails
    DWORD callerValue = 0;          // a value a setting command's caller may set beforehand

    // Geometry of the current page (start of page).
    DWORD rasterLineWidth = 0;      // pixels of one raster line
    DWORD linesPerBand = 0;         // lines of a full band
    // Printer data copies held for the document (the record points into them).
    std::vector<BYTE> receiptColours;
    std::vector<BYTE> headShading;
};

namespace tlx::gd {

// Device mode access.
DWORD DevModeU32(const CommandTransform& t, std::size_t offset);
WORD DevModeU16(const CommandTransform& t, std::size_t offset);
// The job's plane set: 1, 4 or 6 (any other plane count is treated as four planes).
DWORD JobPlanes(const CommandTransform& t);
// True when the device mode asks for a 1-bit surface.
bool OneBitSurface(const CommandTransform& t);
DWORD VerticalResolution(const CommandTransform& t);
// Paper record field of the device mode's currentPaper (tenths of a millimetre and codes).
DWORD PaperU32(const CommandTransform& t, std::size_t offset);

// Job operations (document.cpp, band.cpp).
BOOL StartDocument(CommandTransform& t);
BOOL StartPage(CommandTransform& t);
BOOL Band(CommandTransform& t);
BOOL EndDocument(CommandTransform& t);
// Releases the colour context, the colour library and the printer data copies; false when the
// colour library could not close its context (nothing is released then).
bool ReleaseColour(CommandTransform& t);
// Rewrites the refreshed items of the colour parameter record from the device mode.
void RefreshColourRecord(CommandTransform& t, DWORD lineWidth);

// Commands (framing.cpp). Each builds its command in a command buffer and sends it; false when
// a getter or the write fails.
bool SendJobHeader(CommandTransform& t);
bool SendPageHeader(CommandTransform& t);
bool SendBlockSize(CommandTransform& t, DWORD lines);
bool SendBlankLines(CommandTransform& t, DWORD lines);   // counts above 65535 go out in parts
bool SendEmptyBlocks(CommandTransform& t, DWORD blocks); // likewise
bool SendRasterData(CommandTransform& t, std::size_t length); // from the output buffer
// Builds the raster data command for `length` bytes into `out` (its head only); false when the
// getter fails.
bool RasterDataHead(CommandTransform& t, std::size_t length, std::vector<BYTE>& out);
bool SendPageTrailer(CommandTransform& t);
bool SendJobTrailer(CommandTransform& t);

// Spool output (spool.cpp): all of `bytes` through WritePrinter, continuing after partial writes.
bool SpoolWrite(HANDLE printer, const BYTE* data, std::size_t bytes);
// Where the transform's commands go: the spooler, or the form file while a form is recorded.
bool Send(CommandTransform& t, const BYTE* data, std::size_t bytes);

// Form overlays (overlay.cpp).
// The document's role from the device mode (start of document).
void ChooseOverlayRole(CommandTransform& t);
bool Recording(const CommandTransform& t);
bool DriverMerge(const CommandTransform& t);
bool PrinterMergeBehind(const CommandTransform& t);
// Recording or merging by the driver: bands keep whole plane cycles.
bool KeepsPlaneCycles(const CommandTransform& t);
// Job header: creates the form file (recording) or reads, sends and parses the form (printing).
bool PrepareForm(CommandTransform& t);
// The job kind byte of the job header.
BYTE JobKind(const CommandTransform& t);
// Holds commands in the pending command buffer while a form is printed; false when they do not fit.
bool HoldCommands(CommandTransform& t, const BYTE* data, std::size_t bytes);
// Page header while a form is printed: finds the form page and checks its set-up.
bool CheckFormPage(CommandTransform& t, BYTE* pageSetup, std::size_t bytes);
// Before a raster block size command: the plane set check and the held commands.
bool ReleaseHeldCommands(CommandTransform& t, const BYTE* blockSize, std::size_t bytes);
// After each raster data command while recording: the column count block.
bool WriteColumnCounts(CommandTransform& t);
// Counts a plane block's dots (also into the column count block while recording).
void CountBlockDots(CommandTransform& t, const BYTE* block, DWORD lines, DWORD plane, std::int32_t* counters);
// Band steps of a form merged by the driver.
void LoadBandRecords(CommandTransform& t, DWORD lines);
void ReleaseBandRecords(CommandTransform& t);
bool HasBandRecord(const CommandTransform& t, DWORD plane);
void MergeRecordInto(CommandTransform& t, DWORD plane, BYTE* block, std::size_t bytes, bool knockOut);
void AddStoredCounts(CommandTransform& t, DWORD plane);
void AddStoredColourCounts(CommandTransform& t); // every plane of the band's records but black
void AddAllStoredCounts(CommandTransform& t);
bool PrepareBehindColourRecords(CommandTransform& t, DWORD lines);
bool SendFormColoursBefore(CommandTransform& t);
bool SendFormColoursAfter(CommandTransform& t);
// Empty block announcements around a flush while a colour form is merged with a black job.
bool SendFormEmptyBefore(CommandTransform& t);
bool SendFormEmptyAfter(CommandTransform& t);
// The knock-out mask of the band: a bit for every pixel that is not white.
void BuildKnockOutMask(CommandTransform& t, DWORD lines);
// End of page while printing a form: the next form page.
bool NextFormPage(CommandTransform& t);
// Planes the page trailer's peak table covers.
DWORD PeakPlanes(const CommandTransform& t);
// Releases the form image, the page list and every overlay state of the document; closes a form
// file being recorded.
void ReleaseForm(CommandTransform& t);

// Setting and utility commands of a device-mode transform (setting.cpp).
bool IsSettingCommand(DWORD kind);
BOOL SettingCommand(CommandTransform& t, DWORD kind);

} // namespace tlx::gd
