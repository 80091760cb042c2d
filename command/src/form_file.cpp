// Reading form files: command framing over the file image, the page list, raster records and
// their run-length data. Nothing here reads outside the image it is given.
#include "overlay.h"

#include <algorithm>
#include <cstring>

namespace tlx::gd {
namespace {

constexpr BYTE kEsc = 0x1B;

// Little-endian readers; callers have already checked that these bytes lie inside the image.
std::uint32_t LE16At(const BYTE* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t LE32At(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Raster data commands: 'f' has a four-byte head with a 16-bit length, 'F' an eight-byte head with
// a 32-bit length.
bool IsRaster(BYTE letter) { return letter == 'f' || letter == 'F'; }
std::size_t RasterHead(BYTE letter) { return letter == 'F' ? 8 : 4; }

// Plane letters of a set, up to the first zero byte.
std::size_t LetterCount(const BYTE set[8]) {
    std::size_t n = 0;
    while (n < 8 && set[n] != 0) ++n;
    return n;
}

// True only for exactly these letters in this order, so a set "CMYKcm" does not match "CMYK".
bool SetIs(const BYTE set[8], const char* letters) {
    const std::size_t n = std::strlen(letters);
    return LetterCount(set) == n && std::memcmp(set, letters, n) == 0;
}

} // namespace

// Total bytes of the command at `at`, or 0 when no escape starts there, its letter is zero (the
// commands' end) or it would run past `size`. Most commands are a four-byte head with a 16-bit
// little-endian body length: ESC 'p' with length 16 gives 20.
std::size_t FormCommandSize(const BYTE* image, std::size_t size, std::size_t at) {
    if (at >= size || size - at < 2 || image[at] != kEsc || image[at + 1] == 0) return 0;
    const BYTE letter = image[at + 1];
    const std::size_t left = size - at;
    // Kept in 64 bits so a 32-bit 'F' length plus its head cannot wrap before the check against
    // what is left.
    std::uint64_t total = 0;
    if (letter == 'F') {
        if (left < 8) return 0;
        total = 8ull + LE32At(image + at + 2);
    } else if (letter == 'm') {
        if (left < 4) return 0;
        const std::uint32_t count = LE16At(image + at + 2);
        total = 4;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (total + 4 > left) return 0;
            const BYTE* sub = image + at + total;
            total += 4ull + (static_cast<std::uint32_t>(sub[2]) << 8 | sub[3]);
        }
    } else {
        if (left < 4) return 0;
        total = 4ull + LE16At(image + at + 2);
    }
    return total <= left ? static_cast<std::size_t>(total) : 0;
}

// Walks the commands after the header in order, passes each to `send` and collects the pages; a
// false `send` stops the walk with false. `out` is reset first, so a failed parse keeps no pages
// from an earlier one.
bool ParseForm(const BYTE* image, std::size_t size, FormPages& out,
               const std::function<bool(const BYTE*, std::size_t)>& send) {
    out = FormPages{};
    if (image == nullptr || size < kFormHeaderBytes || std::memcmp(image, kFormSignature, sizeof kFormSignature) != 0)
        return false;
    bool wantPlaneSet = false;
    std::size_t at = kFormHeaderBytes;
    while (at < size && image[at] == kEsc) {
        if (size - at >= 2 && image[at + 1] == 0) return true; // the commands end here
        const std::size_t length = FormCommandSize(image, size, at);
        if (length == 0) return false;
        const BYTE letter = image[at + 1];
        const BYTE* payload = image + at + 4;
        bool jobEnds = false;
        // A page setup opens a page, and the next 'u' block size gives that page's plane set.
        if (letter == 'p') {
            FormPage page;
            page.setupAt = at;
            std::memcpy(page.setup, payload, std::min(length - 4, kPageSetupBytes));
            if (length >= kFormPageNumberAt + 2) page.number = static_cast<WORD>(LE16At(image + at + kFormPageNumberAt));
            out.pages.push_back(page);
            wantPlaneSet = true;
        } else if (letter == 'u' && wantPlaneSet && !out.pages.empty()) {
            // A 'u' with no page or page end before it is sent but not kept.
            std::memcpy(out.pages.back().planeSet, payload, std::min<std::size_t>(length - 4, 8));
            out.pages.back().hasPlaneSet = true;
            wantPlaneSet = false;
        } else if (letter == 's' && length >= 7) {
            if (payload[2] == 1) wantPlaneSet = true; // a page ended: the next block size is a new page's
            // A job trailer takes the last page's number and ends the walk once it has been sent.
            if (payload[2] == 2) {
                out.lastPage = out.pages.empty() ? 0 : out.pages.back().number;
                jobEnds = true;
            }
        }
        if (!send(image + at, length)) return false;
        at += length;
        if (IsRaster(letter)) {
            // The column count block that follows every raster record stays in the file.
            if (size - at < kColumnCountBlockBytes) return false;
            at += kColumnCountBlockBytes;
        }
        if (jobEnds) return true;
    }
    // The image ends (or holds something other than a command where one should start).
    if (at < size) return false;
    // With no job trailer, the last page's number is taken as the last page.
    if (!out.pages.empty()) out.lastPage = out.pages.back().number;
    return true;
}

// Run-length decoding: control 0..127 copies the next control+1 bytes, -1..-127 repeats the next
// byte 1-control times (-3 gives four copies), -128 does nothing. Output stops at outBytes and
// input at length; bytes of out not reached keep their earlier contents.
void DecodeRecord(const BYTE* data, std::size_t length, BYTE* out, std::size_t outBytes) {
    std::size_t in = 0, o = 0;
    while (in < length && o < outBytes) {
        const auto control = static_cast<std::int8_t>(data[in++]);
        if (control == -128) continue; // no operation
        if (control >= 0) {
            const std::size_t n = std::min({static_cast<std::size_t>(control) + 1, length - in, outBytes - o});
            std::memcpy(out + o, data + in, n);
            o += n;
            in += static_cast<std::size_t>(control) + 1;
        } else {
            if (in >= length) break;
            const std::size_t n = std::min(static_cast<std::size_t>(1 - control), outBytes - o);
            std::memset(out + o, data[in++], n);
            o += n;
        }
    }
}

int PlaneOfLetter(BYTE letter) {
    switch (letter) {
    case 'C': return 0;
    case 'M': return 1;
    case 'Y': return 2;
    case 'K': return 3;
    case 'c': return 4;
    case 'm': return 5;
    default: return -1;
    }
}

// 1 for equal sets, 2 or 3 for a black job with a CMYK or CMYKcm form, 4 for a CMYK job with a
// black form, -1 for a CMYK job with a six-plane form or a six-plane job with a smaller form, 0
// when either set is none of these.
int ColourRelation(const BYTE job[8], const BYTE form[8]) {
    const bool jobK = SetIs(job, "K"), job4 = SetIs(job, "CMYK"), job6 = SetIs(job, "CMYKcm");
    const bool formK = SetIs(form, "K"), form4 = SetIs(form, "CMYK"), form6 = SetIs(form, "CMYKcm");
    if (jobK) return formK ? 1 : form4 ? 2 : form6 ? 3 : 0;
    if (job4) return formK ? 4 : form4 ? 1 : form6 ? -1 : 0;
    if (job6) return form6 ? 1 : (formK || form4) ? -1 : 0;
    return 0;
}

// Places the walker at a page's setup command; before_ counts the records already passed, so Find
// can carry on forward from there.
void FormRecordWalker::Start(const BYTE* image, std::size_t size, std::size_t pageAt, DWORD planesPerBand,
                             DWORD bandLines) {
    image_ = image;
    size_ = size;
    pageAt_ = pageAt;
    at_ = pageAt;
    before_ = 0;
    planesPerBand_ = planesPerBand;
    bandLines_ = bandLines;
}

// Finds record n, counted from 1, of the page, carrying on from the last position unless n is not
// beyond the records already passed.
bool FormRecordWalker::Find(DWORD n, FormRecord& record) {
    record = FormRecord{};
    if (image_ == nullptr || n == 0) return false;
    if (n <= before_) { // asked again for an earlier record: walk from the page's start
        at_ = pageAt_;
        before_ = 0;
    }
    while (true) {
        const std::size_t length = FormCommandSize(image_, size_, at_);
        if (length == 0) return false;
        const BYTE letter = image_[at_ + 1];
        // The page's own setup is passed over; another setup or a job trailer closes the page.
        if (letter == 's' || (letter == 'p' && at_ != pageAt_)) return false; // the page ends
        std::uint64_t covers = 0;
        // An 'E' covers its big-endian 16-bit count of records; an 'e' of blank lines covers
        // planesPerBand records per whole band, so 4 planes, 256 lines and 128-line bands give 8.
        if (IsRaster(letter)) covers = 1;
        else if (letter == 'E' && length >= 6) covers = image_[at_ + 4] << 8 | image_[at_ + 5];
        else if (letter == 'e' && length >= 6 && bandLines_ > 0)
            covers = static_cast<std::uint64_t>(planesPerBand_) * ((image_[at_ + 4] << 8 | image_[at_ + 5]) / bandLines_);
        // With before_ 3 and a raster record here, n = 4 is this record; at_ stays on it, so
        // asking for n = 5 next moves past it.
        if (covers > 0 && before_ + covers >= n) {
            if (!IsRaster(letter)) return false; // record n is a skipped block
            const std::size_t head = RasterHead(letter);
            const std::size_t end = at_ + length;
            if (size_ - end < kColumnCountBlockBytes) return false;
            record.data = image_ + at_ + head;
            record.length = length - head;
            record.counts = image_ + end;
            return true;
        }
        // Saturates instead of wrapping, so a huge skip cannot make before_ small again.
        before_ += static_cast<DWORD>(std::min<std::uint64_t>(covers, 0xFFFFFFFFu - before_));
        at_ += length + (IsRaster(letter) ? kColumnCountBlockBytes : 0);
    }
}

} // namespace tlx::gd
