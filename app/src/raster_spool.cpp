// The raster spool: a small file of pages (a header, then the lines), written and read by this
// program only.
#include "raster_spool.h"

#include "platform/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tlx::app {
namespace {

constexpr char kMagic[4] = {'T', 'L', 'X', 'R'};
constexpr std::size_t kHeaderWords = 7;
// Each header is these four bytes and then seven little-endian 32-bit words, 4 + 28 = 32 bytes in
// all. The page's lines follow right after it, so the next page's header starts at data +
// BytesPerLine × height.
constexpr std::size_t kHeaderBytes = 4 + 4 * kHeaderWords;

// Stores the least significant byte first, so the file layout does not depend on the host's byte
// order; GetWord reads it back the same way.
void PutWord(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetWord(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Returns the bits per pixel each colour space must declare. A value outside the enum, which a
// header read from disk can carry, gives 0, so CheckRasterFormat rejects it.
std::uint32_t ExpectedBits(RasterColours c) {
    switch (c) {
    case RasterColours::Grey:
    case RasterColours::Black: return 8;
    case RasterColours::Rgb: return 24;
    case RasterColours::Cmyk: return 32;
    }
    return 0;
}

} // namespace

// Both the writer and the reader use this check: StartPage refuses a failing format and
// OpenRasterSpool treats one as damage. With sides of at most kMaxRasterSide and at most 4 bytes a
// pixel, a line is at most 131072 bytes.
std::string CheckRasterFormat(const RasterPageFormat& f) {
    if (f.width == 0 || f.height == 0) return "an empty page";
    if (f.width > kMaxRasterSide || f.height > kMaxRasterSide) return "a page larger than the printer can print";
    // bitsPerPixel must match the colour space exactly, so Rgb with 32 fails; BytesPerLine divides
    // by 8 and relies on this match.
    if (ExpectedBits(f.colours) == 0 || f.bitsPerPixel != ExpectedBits(f.colours))
        return "a raster colour space this printer does not take";
    if (f.dpiX < 50 || f.dpiY < 50 || f.dpiX > 4800 || f.dpiY > 4800) return "an unusable raster resolution";
    return {};
}

RasterSpoolWriter::~RasterSpoolWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RasterSpoolWriter::Open(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_TRUNC drops any earlier
    // content at the path. The mode 0600 applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // If this succeeds, the stream owns fd and Close or the destructor releases it; if it fails,
    // fd is closed here.
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

bool RasterSpoolWriter::StartPage(const RasterPageFormat& format) {
    // A page starts only on an open file and outside another page, so headers and line data never
    // interleave.
    if (file_ == nullptr || inPage_ || !CheckRasterFormat(format).empty()) return false;
    std::uint8_t header[kHeaderBytes];
    std::memcpy(header, kMagic, 4);
    const std::uint32_t words[kHeaderWords] = {format.width, format.height, format.bitsPerPixel,
                                               static_cast<std::uint32_t>(format.colours), format.dpiX, format.dpiY, 0};
    for (std::size_t i = 0; i < kHeaderWords; ++i) PutWord(header + 4 + 4 * i, words[i]);
    // A failed header write leaves inPage_ false, so WriteLine and EndPage then return false.
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) return false;
    // The format is kept for BytesPerLine and for the blank fill in EndPage.
    page_ = format;
    lines_ = 0;
    inPage_ = true;
    return true;
}

bool RasterSpoolWriter::WriteLine(const std::uint8_t* line) {
    if (!inPage_) return false;
    // Lines past the height succeed without being written. This keeps the data at exactly height
    // lines, so the next header lands where the reader looks for it.
    if (lines_ >= page_.height) return true;
    // The caller's buffer must hold this many bytes: 1800 Rgb pixels need 5400.
    const std::size_t bytes = page_.BytesPerLine();
    if (std::fwrite(line, 1, bytes, file_) != bytes) return false;
    ++lines_;
    return true;
}

bool RasterSpoolWriter::EndPage() {
    if (!inPage_) return false;
    // White: full grey and RGB values, no ink for black and CMYK.
    const std::uint8_t paper =
        page_.colours == RasterColours::Grey || page_.colours == RasterColours::Rgb ? 0xFF : 0x00;
    // For a 100-line page with 60 lines written, 40 lines of this paper value are added.
    std::vector<std::uint8_t> blank(page_.BytesPerLine(), paper);
    // Padding goes through WriteLine so lines_ keeps counting. A short write stops here with
    // inPage_ still true, so Close then reports failure.
    while (lines_ < page_.height)
        if (!WriteLine(blank.data())) return false;
    inPage_ = false;
    // Only pages that were ended are counted.
    ++pages_;
    return true;
}

bool RasterSpoolWriter::Close() {
    if (file_ == nullptr) return false;
    // Fails when a page is still open, when the flush fails, or when any earlier stream write set
    // the error flag. The stream is closed in every case.
    const bool ok = !inPage_ && std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    // Cleared so the destructor does not close the stream again; a second Close returns false.
    file_ = nullptr;
    return ok && closed;
}

namespace {

struct SpooledPage {
    RasterPageFormat format;
    off_t data = 0; // offset of the first line
};

// Each band reads the lines it shows (with two lines of context either side) and stretches them
// onto the band; lines at the device's own resolution land one to one.
class RasterSource final : public print::PageSource {
public:
    // Takes ownership of fd, which the destructor closes; pages holds the formats and offsets that
    // OpenRasterSpool parsed.
    RasterSource(int fd, std::vector<SpooledPage> pages) : fd_(fd), pages_(std::move(pages)) {}
    ~RasterSource() override {
        bitmap_ = engine::Bitmap();
        ::close(fd_);
    }
    int PageCount() const override { return static_cast<int>(pages_.size()); }
    // Works out the page size in points from pixels and dpi: 1800 pixels at 600 dpi give 216 pt,
    // which is 3 in.
    bool PageSize(int index, double* widthPt, double* heightPt) const override {
        if (index < 0 || index >= PageCount()) return false;
        const RasterPageFormat& f = pages_[static_cast<std::size_t>(index)].format;
        *widthPt = f.width * 72.0 / f.dpiX;
        *heightPt = f.height * 72.0 / f.dpiY;
        return true;
    }
    // page_ points into pages_, which is never changed after construction. It stays valid until
    // EndPage clears it, and DrawBand needs it set.
    bool BeginPage(int index, const print::PageGeometry&, const print::Placement& placement) override {
        if (index < 0 || index >= PageCount()) return false;
        page_ = &pages_[static_cast<std::size_t>(index)];
        placement_ = placement;
        return true;
    }
    bool DrawBand(print::BandCanvas& canvas) override {
        const RasterPageFormat& f = page_->format;
        const RECTL on = canvas.bandOnPage();
        // Device rows to raster lines: row = line * 72 / dpi * scale + offset.
        const double perLine = 72.0 / f.dpiY * placement_.scaleY;
        if (perLine <= 0) return false;
        // With a band from 12 to 24, an offset of 0 and 0.12 per line, first = 100 − 2 = 98 and
        // last = 200 + 2 = 202. Both are then clamped to 0 and the page height.
        long first = static_cast<long>(std::floor((on.top - placement_.offsetY) / perLine)) - 2;
        long last = static_cast<long>(std::ceil((on.bottom - placement_.offsetY) / perLine)) + 2;
        first = std::max<long>(first, 0);
        last = std::min<long>(last, static_cast<long>(f.height));
        // A band that lies wholly above or below the page's lines draws nothing and still
        // succeeds.
        if (last <= first) return true;
        const long lines = last - first;
        const std::size_t bpl = f.BytesPerLine();
        raw_.resize(bpl * static_cast<std::size_t>(lines));
        // Lines are stored back to back after the header, so line `first` starts first × bpl bytes
        // past data.
        const off_t at = page_->data + static_cast<off_t>(first) * static_cast<off_t>(bpl);
        std::size_t done = 0;
        while (done < raw_.size()) {
            // pread at absolute offsets leaves the file position alone, and the loop goes on after
            // short reads. End of file (0) or an error fails the band.
            const ssize_t got = ::pread(fd_, raw_.data() + done, raw_.size() - done, at + static_cast<off_t>(done));
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        // Each raster pixel becomes one 32-bit pixel, matching the stride of 4 × width declared
        // below.
        pixels_.resize(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(lines));
        Convert(f, lines);
        bitmap_ = engine::Bitmap(static_cast<LONG>(f.width), static_cast<LONG>(lines), BMF_32BPP,
                                 static_cast<LONG>(4 * f.width), pixels_.data());
        if (!bitmap_) return false;
        const double wPt = f.width * 72.0 / f.dpiX;
        auto row = [&](long line) {
            return static_cast<LONG>(std::lround(line * 72.0 / f.dpiY * placement_.scaleY + placement_.offsetY));
        };
        // The target spans the page's full width in points, scaled and offset. Its top and bottom
        // use the same mapping as the source lines, context lines included, so source and target
        // keep one proportion.
        const RECTL target{static_cast<LONG>(std::lround(placement_.offsetX)), row(first),
                           static_cast<LONG>(std::lround(wPt * placement_.scaleX + placement_.offsetX)), row(last)};
        const bool ok = canvas.StretchBitmap(bitmap_, RECTL{0, 0, static_cast<LONG>(f.width), static_cast<LONG>(lines)},
                                             target, HALFTONE);
        // The bitmap is released as soon as the band is drawn, so none outlives the band.
        bitmap_ = engine::Bitmap();
        return ok;
    }
    void EndPage() override { page_ = nullptr; }

private:
    // Into 0x00RRGGBB pixels.
    void Convert(const RasterPageFormat& f, long lines) {
        const std::size_t n = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(lines);
        const std::uint8_t* s = raw_.data();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t r, g, b;
            switch (f.colours) {
            case RasterColours::Grey: r = g = b = s[i]; break;
            // Black values are ink amounts, so 0 becomes white 255 and 255 becomes black 0.
            case RasterColours::Black: r = g = b = 255u - s[i]; break;
            case RasterColours::Rgb:
                r = s[3 * i];
                g = s[3 * i + 1];
                b = s[3 * i + 2];
                break;
            case RasterColours::Cmyk: {
                // For C=255, M=Y=K=0: k=255, giving r=0, g=255, b=255. With K=128, k=127, so g =
                // 255×127/255 = 127.
                const std::uint32_t k = 255u - s[4 * i + 3];
                r = (255u - s[4 * i]) * k / 255u;
                g = (255u - s[4 * i + 1]) * k / 255u;
                b = (255u - s[4 * i + 2]) * k / 255u;
                break;
            }
            // Any colour value outside the four known spaces is drawn white.
            default: r = g = b = 255; break;
            }
            pixels_[i] = r << 16 | g << 8 | b;
        }
    }

    int fd_;
    std::vector<SpooledPage> pages_;
    const SpooledPage* page_ = nullptr;
    print::Placement placement_;
    std::vector<std::uint8_t> raw_;
    std::vector<std::uint32_t> pixels_;
    engine::Bitmap bitmap_;
};

} // namespace

std::unique_ptr<print::PageSource> OpenRasterSpool(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<print::PageSource> {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("the raster spool cannot be opened");
    // The size comes from seeking to the end; headers are read with pread, so the file position
    // left behind does not matter.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<SpooledPage> pages;
    off_t at = 0;
    // Walks the pages back to back, so every byte must belong to a header or to line data. A
    // trailing piece shorter than a header counts as damage.
    while (at < size) {
        std::uint8_t header[kHeaderBytes];
        if (size - at < static_cast<off_t>(kHeaderBytes) || ::pread(fd, header, sizeof header, at) != sizeof header ||
            std::memcmp(header, kMagic, 4) != 0) {
            ::close(fd);
            return fail("the raster spool is damaged");
        }
        SpooledPage p;
        p.format.width = GetWord(header + 4);
        p.format.height = GetWord(header + 8);
        p.format.bitsPerPixel = GetWord(header + 12);
        // Any stored number is cast here; CheckRasterFormat below rejects values outside the enum.
        p.format.colours = static_cast<RasterColours>(GetWord(header + 16));
        p.format.dpiX = GetWord(header + 20);
        p.format.dpiY = GetWord(header + 24);
        p.data = at + static_cast<off_t>(kHeaderBytes);
        // Computed in off_t rather than the 32-bit width product: a 32768 × 32768 CMYK page holds
        // 4 GiB.
        const off_t bytes = static_cast<off_t>(p.format.BytesPerLine()) * static_cast<off_t>(p.format.height);
        // The format check bounds width, height and depth before the data length is compared with
        // what is left of the file.
        if (!CheckRasterFormat(p.format).empty() || size - p.data < bytes) {
            ::close(fd);
            return fail("the raster spool is damaged");
        }
        at = p.data + bytes;
        pages.push_back(p);
    }
    // An empty file never enters the loop and ends here.
    if (pages.empty()) {
        ::close(fd);
        return fail("the job has no pages");
    }
    // The descriptor passes to RasterSource, which closes it.
    return std::make_unique<RasterSource>(fd, std::move(pages));
}

} // namespace tlx::app
