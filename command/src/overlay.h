// Form overlays: recording a job into a form file, reading a form file back, and the state the
// band encoder keeps while a form is merged into a job's planes (by the driver) or sent to the
// printer for it to merge.
#pragma once

#include "platform/windef.h"
#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tlx::gd {

// Form file: 8 signature bytes, the form's name (32 UTF-16 units), the head's column count, then
// the recorded command stream with a column count block after every raster data command.
inline constexpr BYTE kFormSignature[8] = {0x92, 0x00, 0x8C, 0x00, 0x99, 0x00, 0x8C, 0x00};
inline constexpr std::size_t kFormNameBytes = 64;
inline constexpr std::size_t kFormHeaderBytes = 76;
inline constexpr std::size_t kColumnCountBlockBytes = 2 * kHeadColumns;
inline constexpr std::size_t kPageSetupBytes = 40;
inline constexpr std::size_t kFormPageNumberAt = 32; // command byte of the page set-up's page number
inline constexpr WORD kFormMessage = 4776;

// What a document does with a form.
enum class OverlayRole {
    None,
    Record,       // the job is written into a form file instead of being printed
    DriverMerge,  // the form is sent ahead and merged into the job's planes here
    PrinterMerge, // the form is sent ahead and the printer merges it (a knock-out plane when behind)
};

// One page of a form, as found while the form file was read.
struct FormPage {
    WORD number = 0;
    std::size_t setupAt = 0;          // offset of the page set-up command in the file image
    BYTE setup[kPageSetupBytes] = {}; // its payload
    BYTE planeSet[8] = {};            // plane letters of the page's first raster block size command
    bool hasPlaneSet = false;
};

// The pages of the form being printed (kept in the device instance for the document).
struct FormPages {
    std::vector<FormPage> pages;
    WORD lastPage = 0;
};

// Size of the command at `at` of a form image by the command framing (0 when it does not fit, or
// the letter is 0 which ends the commands).
std::size_t FormCommandSize(const BYTE* image, std::size_t size, std::size_t at);

// Walks a form file image from its header on: collects the pages and hands every command, in
// order and unchanged, to `send` (the column count blocks after raster data are skipped). False
// when the image is not a form (signature, size) or a command does not fit it, or `send` fails.
bool ParseForm(const BYTE* image, std::size_t size, FormPages& out,
               const std::function<bool(const BYTE*, std::size_t)>& send);

// Run-length decoding of one raster data record into `out` (stops when `out` is full; what the
// data leave of `out` stays as it was).
void DecodeRecord(const BYTE* data, std::size_t length, BYTE* out, std::size_t outBytes);

// Plane index (C 0, M 1, Y 2, K 3, light cyan 4, light magenta 5) of a plane letter, or -1.
int PlaneOfLetter(BYTE letter);

// Colour relation of a job's plane set and a form's: 1 same planes, 2 black job with a
// four-colour form, 3 black job with a six-colour form, 4 four-colour job with a black form,
// -1 a pair that cannot be merged, 0 anything else.
int ColourRelation(const BYTE jobPlanes[8], const BYTE formPlanes[8]);

// One raster record of the form for the band being encoded.
struct FormRecord {
    const BYTE* data = nullptr;   // compressed data, after the command's head
    std::size_t length = 0;
    const BYTE* counts = nullptr; // the record's column count block (5124 LE16)
};

// Walks the raster records of one form page in order; records are numbered from 1 across the
// page, an empty block command standing for its count, a blank line command for `planesPerBand`
// records per full band of lines.
class FormRecordWalker {
public:
    void Start(const BYTE* image, std::size_t size, std::size_t pageAt, DWORD planesPerBand, DWORD bandLines);
    // Record `n`, or nothing when it falls on a skip, past the page's end, or `n` is 0.
    bool Find(DWORD n, FormRecord& record);

private:
    const BYTE* image_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pageAt_ = 0;
    std::size_t at_ = 0;      // next command not yet passed
    DWORD before_ = 0;        // records before it
    DWORD planesPerBand_ = 0;
    DWORD bandLines_ = 0;
};

} // namespace tlx::gd
