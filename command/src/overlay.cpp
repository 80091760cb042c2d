// Form overlays in a job: the form file written while a job is recorded, the form read and sent
// ahead of a job printed with it, the page and plane set checks with their messages to the user,
// and the band steps that merge the form's records into the job's planes.
#include "common/bytes.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/user.h"
#include "transform.h"
#include "vkr57ui.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace tlx::gd {
namespace {

constexpr DWORD kOverlayOn = 0x80000000u;
constexpr DWORD kDeleteAfterReading = 0x10;
// Set in the start page value when the form page is fixed: the low 16 bits then give the page used
// for every job page, and NextFormPage stops advancing.
constexpr DWORD kExplicitStartPage = 0x80000000u;
constexpr DWORD kStopIconSystemModal = 0x1010;
// Counted in bytes; the buffer in FormMessage turns it into 1024 UTF-16 units.
constexpr std::size_t kMessageBufferBytes = 2048;
constexpr DWORD kPathUnits = 260;

// Dereferences without a test, so every caller except ChooseOverlayRole and ReleaseForm relies on
// a device instance being present.
DEVINSTANCE& Instance(CommandTransform& t) { return *t.instance; }
FormPages* Pages(const CommandTransform& t) { return static_cast<FormPages*>(t.instance->overlayPages); }
bool Mixed(const CommandTransform& t) { return DevModeU32(t, devmode::kOverlaySub) == 1; }
bool Printing(const CommandTransform& t) {
    return t.overlayRole == OverlayRole::DriverMerge || t.overlayRole == OverlayRole::PrinterMerge;
}
// Colour form with a black job: the form's colour planes ride along with the job's black.
bool ColourFormOnBlackJob(const CommandTransform& t) { return t.overlayRelation == 2 || t.overlayRelation == 3; }
// True only for a driver merge whose current form page number was found among the form's pages by
// CheckFormPage.
bool MergesHere(const CommandTransform& t) { return DriverMerge(t) && t.overlayPagePresent; }

// The form file path of the device mode, always terminated.
std::u16string FormFilePath(const CommandTransform& t) {
    std::u16string path;
    // Reads at most 260 UTF-16 units of the device mode, two bytes apart, and stops at the first
    // zero.
    for (DWORD i = 0; i < kPathUnits; ++i) {
        const WCHAR c = DevModeU16(t, devmode::kFormFilePath + 2 * i);
        if (c == 0) break;
        path.push_back(c);
    }
    return path;
}

// Form records per band: the job's planes for equal sets, the form's planes otherwise.
DWORD FormPlanesPerBand(const CommandTransform& t) {
    switch (t.overlayRelation) {
    case 1: return JobPlanes(t);
    // A black job with a four-colour form takes four form records per band, though the job itself
    // has one plane.
    case 2: return 4;
    case 3: return 6;
    case 4: return 1;
    default: return 0;
    }
}

// Builds the empty block command for `blocks` blocks from the device information into 64 bytes and
// sends it; fails when the builder fails or reports a length past the buffer.
bool SendEmpty(CommandTransform& t, WORD blocks) {
    BYTE buffer[64];
    DWORD length = 0;
    return DifmGetEsc_E(t.dif, sizeof buffer, buffer, &length, blocks) && length <= sizeof buffer &&
           Send(t, buffer, length);
}

// Message 4776 of the device information file.
std::u16string FormMessage(const CommandTransform& t) {
    WCHAR text[kMessageBufferBytes / 2] = {};
    // A message that cannot be loaded yields an empty string, which the callers show anyway.
    if (!LoadOneString2(t.dif, kFormMessage, text, kMessageBufferBytes)) return {};
    return std::u16string(text);
}

DWORD SessionOfThisThread() {
    HANDLE token = nullptr;
    // A thread has its own token only while it impersonates; without one the message goes to
    // session 0.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY, FALSE, &token))
        return 0;
    DWORD needed = 0, session = 0;
    // The first call only asks for the size; any answer other than one DWORD leaves the session at
    // 0.
    GetTokenInformation(token, TokenSessionId, nullptr, 0, &needed);
    if (needed != sizeof session || !GetTokenInformation(token, TokenSessionId, &session, sizeof session, &needed))
        session = 0;
    CloseHandle(token);
    return session;
}

// The form page does not fit the job's page: the user who prints is told in their own session.
void TellSessionFormDoesNotFit(CommandTransform& t) {
    DWORD needed = 0;
    // Size query first, then the real call; a size below PRINTER_INFO_2W means no usable answer
    // and no message.
    GetPrinterW(t.printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return;
    std::vector<BYTE> info(needed);
    if (!GetPrinterW(t.printer, 2, info.data(), needed, &needed)) return;
    const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    std::u16string title = printer->pPrinterName ? printer->pPrinterName : u"";
    std::u16string text = FormMessage(t);
    DWORD response = 0;
    // Title and text lengths are in bytes, two per UTF-16 unit; waiting with a zero timeout holds
    // the thread until the user closes the message.
    WTSSendMessageW(WTS_CURRENT_SERVER_HANDLE, SessionOfThisThread(), title.data(),
                    static_cast<DWORD>(title.size() * 2), text.data(), static_cast<DWORD>(text.size() * 2),
                    kStopIconSystemModal, 0, &response, TRUE);
}

// The form's plane set does not fit the job's.
void ShowPlaneSetDoesNotFit(CommandTransform& t) {
    const std::u16string text = FormMessage(t);
    MessageBoxW(nullptr, text.c_str(), u"Tarnovelle TLX-7200K", kStopIconSystemModal);
}

// Creates the form file: a new file, or an existing form file written over. Any other file at
// the path is left alone and recording fails.
HANDLE CreateFormFile(const std::u16string& path) {
    // No sharing, so no other handle opens the form file while it is recorded. CREATE_NEW fails
    // with ERROR_FILE_EXISTS when a file is there, which leads to the signature check below.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BYTE signature[sizeof kFormSignature] = {};
    DWORD read = 0;
    // The file is cut only after its first eight bytes match the form signature; the pointer must
    // come back as 0 so SetEndOfFile empties it. Any failure closes the handle and reports access
    // denied.
    if (!ReadFile(file, signature, sizeof signature, &read, nullptr) || read != sizeof signature ||
        std::memcmp(signature, kFormSignature, sizeof signature) != 0 ||
        SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(file)) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool BeginRecording(CommandTransform& t) {
    DEVINSTANCE& di = Instance(t);
    HANDLE file = CreateFormFile(FormFilePath(t));
    if (file == INVALID_HANDLE_VALUE) return false;
    // Stored before the header is sent, so a failed send still leaves the handle for ReleaseForm,
    // which PrepareForm calls on failure.
    di.overlayFile = file;
    BYTE header[kFormHeaderBytes] = {};
    std::memcpy(header, kFormSignature, sizeof kFormSignature);
    std::memcpy(header + sizeof kFormSignature, t.devMode + devmode::kFormName2, kFormNameBytes);
    // Header layout: 8 signature bytes, 64 name bytes from offset 8, the column count as LE32 at
    // 72, 76 bytes in all.
    StoreLE32(header + 72, kHeadColumns);
    if (!Send(t, header, sizeof header)) return false;
    di.recordedPageCounter = static_cast<WORD>(DevModeU32(t, devmode::kOverlayStartPage));
    // The block starts at zero; CountBlockDots adds into it and WriteColumnCounts sends and clears
    // it.
    std::memset(t.overlayColumnBlock.get(), 0, kOverlayColumnBlockBytes);
    return true;
}

// True when `path` still names the file that `info` describes.
bool SameFile(const std::u16string& path, const BY_HANDLE_FILE_INFORMATION& info) {
    // Opens the path again and compares volume serial and file index, so a file put at the path
    // after reading is not the one deleted.
    HANDLE again = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (again == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION now{};
    const bool same = GetFileInformationByHandle(again, &now) && now.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                      now.nFileIndexHigh == info.nFileIndexHigh && now.nFileIndexLow == info.nFileIndexLow;
    CloseHandle(again);
    return same;
}

// Reads the whole form file into the device instance. The file is deleted afterwards when the
// job asks for it, but only a file that was read whole and is a form file.
bool ReadFormFile(CommandTransform& t) {
    DEVINSTANCE& di = Instance(t);
    const std::u16string path = FormFilePath(t);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    BY_HANDLE_FILE_INFORMATION identity{};
    bool whole = false;
    BYTE* image = nullptr;
    // Only files that fit 32 bits and are not empty are read; the identity comes from the same
    // handle that is read.
    if (size != INVALID_FILE_SIZE && high == 0 && size > 0 && GetFileInformationByHandle(file, &identity)) {
        image = static_cast<BYTE*>(std::malloc(size));
        DWORD read = 0;
        whole = image != nullptr && ReadFile(file, image, size, &read, nullptr) && read == size;
    }
    CloseHandle(file);
    // A short read or failed allocation frees the image and leaves the device instance unchanged.
    if (!whole) {
        std::free(image);
        return false;
    }
    // The image is kept even when it is not a form file; ReleaseForm frees it.
    di.overlayImage = image;
    di.overlaySize = size;
    const bool isForm = size >= kFormHeaderBytes && std::memcmp(image, kFormSignature, sizeof kFormSignature) == 0;
    if (isForm && (DevModeU32(t, devmode::kOverlayMode) & kDeleteAfterReading) && SameFile(path, identity))
        DeleteFileW(path.c_str());
    return isForm;
}

// Reads and parses the form, then sends its commands to the printer: nothing of a damaged form
// reaches the printer. Runs of adjoining commands go out in one write.
bool LoadForm(CommandTransform& t) {
    DEVINSTANCE& di = Instance(t);
    if (!ReadFormFile(t)) return false;
    // Stored at once so that ReleaseForm, called by PrepareForm on any failure below, deletes it
    // with the image.
    auto* pages = new (std::nothrow) FormPages();
    if (pages == nullptr) return false;
    di.overlayPages = pages;
    std::vector<std::pair<std::size_t, std::size_t>> runs; // offset and length in the image
    const BYTE* image = di.overlayImage;
    // The callback only notes spans; nothing is sent while parsing. A span starting where the last
    // ended extends it: 10 bytes at 76 and 20 bytes at 86 make one run of 30 from 76, while a
    // skipped column count block between them starts a new run.
    if (!ParseForm(image, di.overlaySize, *pages, [&](const BYTE* data, std::size_t bytes) {
            const auto at = static_cast<std::size_t>(data - image);
            if (!runs.empty() && runs.back().first + runs.back().second == at) runs.back().second += bytes;
            else runs.emplace_back(at, bytes);
            return true;
        }))
        return false;
    const DWORD start = DevModeU32(t, devmode::kOverlayStartPage);
    // With the explicit bit the page number is the low 16 bits even if no form page carries it;
    // CheckFormPage then finds no page to merge.
    if (start & kExplicitStartPage) di.currentOverlayPage = static_cast<WORD>(start);
    else if (!pages->pages.empty()) di.currentOverlayPage = pages->pages.front().number;
    else return false; // a form without pages
    di.lastOverlayPage = pages->lastPage;
    // Runs go out in file order, one SpoolWrite each; the first failure ends the loop.
    for (const auto& [at, bytes] : runs)
        if (!SpoolWrite(t.printer, image + at, bytes)) return false;
    return true;
}

} // namespace

void ChooseOverlayRole(CommandTransform& t) {
    // Both fields are reset first, so a job without an instance or the overlay bit keeps no role
    // from an earlier job.
    t.overlayRole = OverlayRole::None;
    t.overlayBehind = false;
    if (t.instance == nullptr) return;
    const DWORD mode = DevModeU32(t, devmode::kOverlayMode);
    if (!(mode & kOverlayOn)) return;
    // Low nibble 1, 2 or 3 picks the role; any other value leaves the role None and behind false.
    switch (mode & 0xF) {
    case 1: t.overlayRole = OverlayRole::Record; break;
    case 2: t.overlayRole = OverlayRole::DriverMerge; break;
    case 3: t.overlayRole = OverlayRole::PrinterMerge; break;
    default: return;
    }
    // Sub-mode 2 is the behind case; sub-mode 1 is what Mixed tests.
    t.overlayBehind = DevModeU32(t, devmode::kOverlaySub) == 2;
}

bool Recording(const CommandTransform& t) { return t.overlayRole == OverlayRole::Record; }
bool DriverMerge(const CommandTransform& t) { return t.overlayRole == OverlayRole::DriverMerge; }
bool PrinterMergeBehind(const CommandTransform& t) {
    return t.overlayRole == OverlayRole::PrinterMerge && t.overlayBehind;
}
bool KeepsPlaneCycles(const CommandTransform& t) { return Recording(t) || DriverMerge(t); }

bool PrepareForm(CommandTransform& t) {
    // Nothing held from an earlier page or job may be sent with this one.
    Instance(t).pendingLength = 0;
    // Recording opens the form file, the two merge roles load and send the form, and a job with no
    // role is ready at once.
    const bool ready = Recording(t) ? BeginRecording(t) : !Printing(t) || LoadForm(t);
    if (!ready) {
        // Without its form the job cannot go on: nothing of it may reach the printer.
        ReleaseForm(t);
        t.overlayRefused = true;
    }
    return ready;
}

BYTE JobKind(const CommandTransform& t) {
    switch (t.overlayRole) {
    case OverlayRole::Record: return 1;
    case OverlayRole::DriverMerge: return 2;
    // A printer merge gives 3 when mixed, 4 when behind, and 0xFF when neither sub-mode is set.
    case OverlayRole::PrinterMerge: return Mixed(t) ? 3 : t.overlayBehind ? 4 : 0xFF;
    default: return 0;
    }
}

bool HoldCommands(CommandTransform& t, const BYTE* data, std::size_t bytes) {
    DEVINSTANCE& di = Instance(t);
    // The held length is tested first so the subtraction cannot wrap, then the room left; a
    // command that does not fit is refused whole and nothing is copied.
    if (di.pendingLength > kPendingCommandBytes || bytes > kPendingCommandBytes - di.pendingLength) return false;
    std::memcpy(di.pending + di.pendingLength, data, bytes);
    di.pendingLength += static_cast<DWORD>(bytes);
    return true;
}

bool CheckFormPage(CommandTransform& t, BYTE* buffer, std::size_t bytes) {
    DEVINSTANCE& di = Instance(t);
    FormPages* pages = Pages(t);
    // Page state is reset per page: the relation stays unknown until ReleaseHeldCommands sees the
    // plane set, and the block count restarts at zero.
    t.overlayPagePresent = false;
    t.overlayRelation = 0;
    t.overlayBlockCounter = 0;
    if (pages != nullptr) {
        for (std::size_t i = 0; i < pages->pages.size(); ++i) {
            if (pages->pages[i].number != di.currentOverlayPage) continue;
            t.overlayPagePresent = true;
            t.overlayPageIndex = i;
            break;
        }
    }
    // Needs the 4-byte command head plus the 14 set-up bytes compared below; a shorter command is
    // held without checks.
    if (t.overlayPagePresent && bytes >= 4 + 14) {
        const BYTE* job = buffer + 4;
        const BYTE* form = pages->pages[t.overlayPageIndex].setup;
        // Paper kind codes equal (or apart only in the source bit), same top margin, printable
        // length, left offset and printable width.
        const bool fits = job[0] == form[0] || (job[0] ^ form[0]) == 0x10;
        if (!fits || std::memcmp(job + 6, form + 6, 8) != 0) {
            TellSessionFormDoesNotFit(t);
            ReleaseForm(t);
            t.overlayRefused = true;
            return false;
        }
        // The printer fills what the job leaves blank from this page of the stored form.
        if (bytes >= kFormPageNumberAt + 2) StoreLE16(buffer + kFormPageNumberAt, di.currentOverlayPage);
    }
    // The set-up is held, not sent, until the block size command gives the plane set;
    // ReleaseHeldCommands sends it then.
    return HoldCommands(t, buffer, bytes);
}

bool ReleaseHeldCommands(CommandTransform& t, const BYTE* blockSize, std::size_t bytes) {
    DEVINSTANCE& di = Instance(t);
    if (di.pendingLength == 0) return true;
    if (t.overlayPagePresent && Pages(t) != nullptr) {
        const FormPage& page = Pages(t)->pages[t.overlayPageIndex];
        BYTE jobSet[8] = {};
        // The job's eight plane letters follow the 4-byte head; a command shorter than 12 bytes
        // leaves them all zero.
        if (bytes >= 12) std::memcpy(jobSet, blockSize + 4, 8);
        // A page without a plane set gives relation 0, which LoadBandRecords and the send steps
        // treat as no merge.
        t.overlayRelation = page.hasPlaneSet ? ColourRelation(jobSet, page.planeSet) : 0;
        if (t.overlayRelation < 0) {
            t.overlayRelation = 0;
            ShowPlaneSetDoesNotFit(t);
            ReleaseForm(t);
            t.overlayRefused = true;
            return false;
        }
        if (DriverMerge(t))
            t.formWalker.Start(di.overlayImage, di.overlaySize, page.setupAt, FormPlanesPerBand(t), t.linesPerBand);
    }
    const bool sent = SpoolWrite(t.printer, di.pending, di.pendingLength);
    // Cleared even when the write fails.
    di.pendingLength = 0;
    return sent;
}

bool WriteColumnCounts(CommandTransform& t) {
    if (!Recording(t)) return true;
    // Sent after each raster data command while recording, then cleared so the next block counts
    // from zero.
    const bool written = Send(t, t.overlayColumnBlock.get(), kOverlayColumnBlockBytes);
    std::memset(t.overlayColumnBlock.get(), 0, kOverlayColumnBlockBytes);
    return written;
}

void CountBlockDots(CommandTransform& t, const BYTE* block, DWORD lines, DWORD plane, std::int32_t* counters) {
    if (!Recording(t)) {
        CountDots(block, t.planeLineBytes, lines, t.planeLeftOffset[plane], counters);
        return;
    }
    // Counts of this block alone, so its own column totals can be added to the form file's block.
    t.recordCounts.assign(kHeadColumns, 0);
    CountDots(block, t.planeLineBytes, lines, t.planeLeftOffset[plane], t.recordCounts.data());
    BYTE* columns = t.overlayColumnBlock.get();
    for (DWORD k = 0; k < kHeadColumns; ++k) {
        const std::int32_t dots = t.recordCounts[k];
        if (dots == 0) continue;
        counters[k] += dots;
        // A column of one block never holds more dots than 16 bits count; held there if it did.
        const DWORD sum = std::min<DWORD>(LoadLE16(columns + 2 * k) + static_cast<DWORD>(dots), 0xFFFF);
        // For example 0xFFF0 held plus 32 new dots stores 0xFFFF, not 0x0010.
        StoreLE16(columns + 2 * k, static_cast<WORD>(sum));
    }
}

void ReleaseBandRecords(CommandTransform& t) {
    for (auto& r : t.bandRecords) r = FormRecord{};
    t.overlayBandPrepared = false;
    t.knockOutBuilt = false;
}

void LoadBandRecords(CommandTransform& t, DWORD lines) {
    // The previous band's records are dropped first, so a band with no merge has none.
    ReleaseBandRecords(t);
    if (!MergesHere(t) || t.overlayRelation <= 0 || Pages(t) == nullptr) return;
    const FormPage& page = Pages(t)->pages[t.overlayPageIndex];
    const DWORD perBand = FormPlanesPerBand(t);
    // Record numbers run on across the page: with 4 job planes and 8 blocks done, bandsDone is 2,
    // and with 4 form records per band this band asks for records 9 to 12.
    const DWORD bandsDone = t.overlayBlockCounter / JobPlanes(t);
    const std::size_t bytes = static_cast<std::size_t>(t.planeLineBytes) * lines;
    for (DWORD k = 0; k < perBand && k < 8; ++k) {
        // Records are filed by the plane of the form's letter, not by k; an unknown letter or a
        // record on a skip leaves that plane without one.
        const int plane = PlaneOfLetter(page.planeSet[k]);
        FormRecord record;
        if (plane < 0 || !t.formWalker.Find(bandsDone * perBand + k + 1, record)) continue;
        t.bandRecords[plane] = record;
        // The decode buffer is one band of the job's plane, zeroed, so data shorter than the band
        // leave blank lines.
        t.decodedRecords[plane].assign(bytes, 0);
        DecodeRecord(record.data, record.length, t.decodedRecords[plane].data(), bytes);
    }
}

bool HasBandRecord(const CommandTransform& t, DWORD plane) {
    return plane < kMaxPlanes && t.bandRecords[plane].data != nullptr;
}

void MergeRecordInto(CommandTransform& t, DWORD plane, BYTE* block, std::size_t bytes, bool knockOut) {
    if (!HasBandRecord(t, plane)) return;
    const BYTE* form = t.decodedRecords[plane].data();
    const std::size_t n = std::min(bytes, t.decodedRecords[plane].size());
    // Knock-out keeps only form bits where the mask shows no job ink: form 0xFF under mask 0x0F
    // adds 0xF0. Past the mask's end the form is merged whole.
    if (knockOut && t.knockOutBuilt) {
        const BYTE* mask = t.knockOutMask.data();
        const std::size_t m = std::min(n, t.knockOutMask.size());
        for (std::size_t k = 0; k < m; ++k) block[k] |= static_cast<BYTE>(form[k] & ~mask[k]);
        for (std::size_t k = m; k < n; ++k) block[k] |= form[k];
    } else {
        for (std::size_t k = 0; k < n; ++k) block[k] |= form[k];
    }
}

void AddStoredCounts(CommandTransform& t, DWORD plane) {
    if (!HasBandRecord(t, plane)) return;
    // One LE16 stored count per head column, added to this plane's slice of the counters.
    const BYTE* counts = t.bandRecords[plane].counts;
    std::int32_t* counters = t.columnCounters + static_cast<std::size_t>(plane) * kHeadColumns;
    for (DWORD k = 0; k < kHeadColumns; ++k) counters[k] += static_cast<std::int32_t>(LoadLE16(counts + 2 * k));
}

void AddStoredColourCounts(CommandTransform& t) {
    // Plane 3 is black; its stored counts are left out.
    for (DWORD plane = 0; plane < kMaxPlanes; ++plane)
        if (plane != 3) AddStoredCounts(t, plane);
}

void AddAllStoredCounts(CommandTransform& t) {
    for (DWORD plane = 0; plane < kMaxPlanes; ++plane) AddStoredCounts(t, plane);
}

bool PrepareBehindColourRecords(CommandTransform& t, DWORD lines) {
    // Runs once per band until ReleaseBandRecords clears the flag, and only for a behind driver
    // merge of a colour form on a black job.
    if (t.overlayBandPrepared || !MergesHere(t) || !t.overlayBehind || !ColourFormOnBlackJob(t)) return true;
    const std::size_t bytes = static_cast<std::size_t>(t.planeLineBytes) * lines;
    for (DWORD plane = 0; plane < kMaxPlanes; ++plane) {
        // Cleared for every plane, black included, so SendColourRecords sees only this band's
        // records.
        t.replacedRecords[plane].clear();
        if (plane == 3 || !HasBandRecord(t, plane)) continue;
        BYTE* form = t.decodedRecords[plane].data();
        // The mask cuts the decoded form in place, and the counts below come from the cut data, so
        // dots under job ink are not counted.
        if (t.knockOutBuilt)
            for (std::size_t k = 0; k < bytes && k < t.knockOutMask.size(); ++k) form[k] &= static_cast<BYTE>(~t.knockOutMask[k]);
        CountDots(form, t.planeLineBytes, lines, t.planeLeftOffset[plane],
                  t.columnCounters + static_cast<std::size_t>(plane) * kHeadColumns);
        // The output buffer is free until the job's own blocks are compressed.
        const std::size_t length = PadToWord(t.outputBuffer, Compress(t.outputBuffer, form, bytes));
        std::vector<BYTE>& command = t.replacedRecords[plane];
        if (!RasterDataHead(t, length, command)) return false;
        command.insert(command.end(), t.outputBuffer, t.outputBuffer + length);
    }
    t.overlayBandPrepared = true;
    return true;
}

namespace {
// The knocked-out colour records of `planes` in order, E(1) for each missing one, or one
// E(count) when the band has none of them.
bool SendColourRecords(CommandTransform& t, std::initializer_list<DWORD> planes) {
    bool any = false;
    // With planes {0, 1, 2} and none prepared, one E(3) goes out; with only plane 1 prepared it is
    // E(1), the record, E(1).
    for (DWORD p : planes) any = any || !t.replacedRecords[p].empty();
    if (!any) return SendEmpty(t, static_cast<WORD>(planes.size()));
    for (DWORD p : planes) {
        const std::vector<BYTE>& r = t.replacedRecords[p];
        if (!(r.empty() ? SendEmpty(t, 1) : Send(t, r.data(), r.size()))) return false;
    }
    return true;
}
} // namespace

bool SendFormColoursBefore(CommandTransform& t) {
    if (!MergesHere(t) || !ColourFormOnBlackJob(t)) return true;
    // Behind: the cut cyan, magenta and yellow records. Otherwise a mixed job gets three empty
    // blocks in their place, and other cases nothing.
    if (t.overlayBehind) return SendColourRecords(t, {0, 1, 2});
    return !Mixed(t) || SendEmpty(t, 3);
}

bool SendFormColoursAfter(CommandTransform& t) {
    // Only a six-colour form (relation 3) has the light cyan and light magenta planes 4 and 5.
    if (!MergesHere(t) || t.overlayRelation != 3) return true;
    if (t.overlayBehind) return SendColourRecords(t, {4, 5});
    return !Mixed(t) || SendEmpty(t, 2);
}

bool SendFormEmptyBefore(CommandTransform& t) {
    return !(MergesHere(t) && Mixed(t) && ColourFormOnBlackJob(t)) || SendEmpty(t, 3);
}

bool SendFormEmptyAfter(CommandTransform& t) {
    return !(MergesHere(t) && Mixed(t) && t.overlayRelation == 3) || SendEmpty(t, 2);
}

void BuildKnockOutMask(CommandTransform& t, DWORD lines) {
    const DEVINSTANCE& di = *t.instance;
    const std::size_t lineBytes = t.planeLineBytes;
    // One bit per raster dot in the job plane's layout, zeroed before filling; the flag is set
    // before the loop runs.
    t.knockOutMask.assign(lineBytes * lines, 0);
    t.knockOutBuilt = true;
    const auto* bits = static_cast<const BYTE*>(di.bandBits);
    const DWORD width = t.rasterLineWidth;
    const std::size_t stride = di.bandStride;
    const bool portrait = di.orientation == 1;
    const bool oneBit = OneBitSurface(t);
    // Raster line j is band row j (portrait), or band column lines - 1 - j read downwards.
    for (DWORD j = 0; j < lines; ++j) {
        BYTE* out = t.knockOutMask.data() + j * lineBytes;
        const DWORD column = lines - 1 - j;
        if (oneBit && portrait) { // a 1-bit row: ink where a bit is 0
            const BYTE* row = bits + j * stride;
            const std::size_t whole = width / 8;
            for (std::size_t k = 0; k < whole; ++k) out[k] = static_cast<BYTE>(~row[k]);
            // Only the first width % 8 bits of the last byte count: for width 13, 0xFF00 >> 5 is
            // 0x7F8, whose low byte 0xF8 keeps five bits.
            if (width % 8 != 0) out[whole] = static_cast<BYTE>(~row[whole] & (0xFF00 >> (width % 8)));
        } else if (oneBit) {
            // Landscape 1-bit: one bit per band row, the pointer stepping by the stride for each
            // dot x.
            const BYTE* at = bits + column / 8;
            const unsigned shift = 7 - column % 8;
            for (DWORD x = 0; x < width; ++x, at += stride)
                if (((*at >> shift) & 1) == 0) out[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        } else {
            const BYTE* px = portrait ? bits + j * stride : bits + 4 * std::size_t{column};
            const std::size_t step = portrait ? 4 : stride;
            for (DWORD x = 0; x < width; ++x, px += step)
                if ((px[0] & px[1] & px[2]) != 0xFF) out[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
}

bool NextFormPage(CommandTransform& t) {
    DEVINSTANCE& di = Instance(t);
    FormPages* pages = Pages(t);
    // A form without pages is released and the call fails.
    if (pages == nullptr || pages->pages.empty()) {
        ReleaseForm(t);
        return false;
    }
    if (DevModeU32(t, devmode::kOverlayStartPage) & kExplicitStartPage) return true;
    // Advances by one until the form's last page, then wraps to the first page's number: with
    // pages 1 to 3, page 3 is followed by page 1.
    di.currentOverlayPage = di.currentOverlayPage < di.lastOverlayPage ? static_cast<WORD>(di.currentOverlayPage + 1)
                                                                       : pages->pages.front().number;
    return true;
}

DWORD PeakPlanes(const CommandTransform& t) {
    // Counters and peaks must cover the form's four or six planes when a colour form rides on a
    // black job.
    if (MergesHere(t) && t.overlayRelation == 2) return 4;
    if (MergesHere(t) && t.overlayRelation == 3) return 6;
    return JobPlanes(t);
}

void ReleaseForm(CommandTransform& t) {
    ReleaseBandRecords(t);
    t.overlayRelation = 0;
    t.overlayPagePresent = false;
    // Band state is cleared even without a device instance; the rest lives in the instance.
    if (t.instance == nullptr) return;
    DEVINSTANCE& di = Instance(t);
    // Each pointer is nulled after release, so a second call finds nothing left to free.
    if (di.overlayFile != nullptr) CloseHandle(di.overlayFile);
    di.overlayFile = nullptr;
    std::free(di.overlayImage);
    di.overlayImage = nullptr;
    di.overlaySize = 0;
    delete Pages(t);
    di.overlayPages = nullptr;
    di.pendingLength = 0; // nothing held back for a form outlives it
    di.lastOverlayPage = 0;
    di.currentOverlayPage = 0;
}

} // namespace tlx::gd
