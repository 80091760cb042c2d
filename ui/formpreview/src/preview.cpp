// Form file interpreter. The walk uses only the framing of the command language (it needs no
// templates): ESC F has an 8-byte head and a LE32 data length, ESC m a LE16 count of
// sub-records (each 4 bytes plus its BE16 length), every other known letter 4 bytes plus a LE16
// length. An unknown letter, a byte other than ESC, or a command or column count block that runs
// past the end of the image ends the walk; nothing outside the image is ever read.
#include "formpreview/preview.h"

#include "stream/decompress.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tlx::formpreview {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kHeaderSize = 76;
constexpr std::size_t kColumnBlockSize = 10248;

bool HasSignature(std::span<const std::uint8_t> image) {
    return image.size() >= 8 && image[0] == 0x92 && image[2] == 0x8C && image[4] == 0x99 && image[6] == 0x8C;
}

std::uint8_t Byte(std::span<const std::uint8_t> p, std::size_t i) { return i < p.size() ? p[i] : 0; }
std::uint16_t Be16(std::span<const std::uint8_t> p, std::size_t i) {
    return static_cast<std::uint16_t>(Byte(p, i) << 8 | Byte(p, i + 1));
}
std::uint32_t Be32(std::span<const std::uint8_t> p, std::size_t i) {
    return std::uint32_t{Be16(p, i)} << 16 | Be16(p, i + 2);
}

struct Command {
    char letter = 0;
    std::span<const std::uint8_t> payload; // after the head; the data of a raster data command
};

class Walker {
public:
    explicit Walker(std::span<const std::uint8_t> image)
        : image_(image), formFile_(HasSignature(image) && image.size() >= kHeaderSize),
          pos_(formFile_ ? kHeaderSize : 0) {}

    bool Next(Command& c) {
        const std::size_t left = pos_ <= image_.size() ? image_.size() - pos_ : 0;
        if (left < 4 || image_[pos_] != kEsc) return false;
        const std::uint8_t* at = image_.data() + pos_;
        const char letter = static_cast<char>(at[1]);
        std::size_t head = 4, size = 0;
        switch (letter) {
        case 'F':
            if (left < 8) return false;
            head = 8;
            size = 8 + (std::size_t{at[2]} | std::size_t{at[3]} << 8 | std::size_t{at[4]} << 16 |
                        std::size_t{at[5]} << 24);
            break;
        case 'm': {
            std::size_t count = at[2] | at[3] << 8;
            size = 4;
            for (std::size_t i = 0; i < count; ++i) {
                if (left - size < 4) return false;
                size += 4 + (std::size_t{at[size + 2]} << 8 | at[size + 3]);
                if (size > left) return false;
            }
            break;
        }
        case 'K': case 'b': case 'c': case 'd': case 'e': case 'E': case 'f':
        case 'j': case 'n': case 'p': case 's': case 'u': case 'y': case 'z':
            size = 4 + (std::size_t{at[2]} | std::size_t{at[3]} << 8);
            break;
        default: return false; // unknown letter (ESC 00 included) ends the walk
        }
        std::size_t next = size;
        if (formFile_ && (letter == 'f' || letter == 'F')) next += kColumnBlockSize;
        if (size > left || next > left) return false;
        c.letter = letter;
        c.payload = image_.subspan(pos_ + head, size - head);
        pos_ += next;
        return true;
    }

    bool FormFile() const { return formFile_; }

private:
    std::span<const std::uint8_t> image_;
    bool formFile_;
    std::size_t pos_;
};

bool IsEndOfPage(const Command& c) { return c.letter == 's' && Byte(c.payload, 2) == 1; }

unsigned CountPages(std::span<const std::uint8_t> image) {
    Walker w(image);
    Command c;
    unsigned pages = 0;
    while (w.Next(c))
        if (IsEndOfPage(c)) ++pages;
    return pages;
}

std::optional<std::uint16_t> JobKind(std::span<const std::uint8_t> image) {
    Walker w(image);
    Command c;
    std::optional<std::uint16_t> kind;
    while (w.Next(c))
        if (c.letter == 'K' && Byte(c.payload, 0) <= 4) kind = Byte(c.payload, 0);
    return kind;
}

std::uint16_t Difference(unsigned a, unsigned b, unsigned c) {
    return a >= b + c ? static_cast<std::uint16_t>(a - b - c) : 0;
}

// Page information from a page set-up payload (copies and job kind are left as they are).
void ReadPageSetup(std::span<const std::uint8_t> p, PageInfo& info) {
    info.paperKind = Byte(p, 0);
    info.format = Byte(p, 1);
    info.paperLength = Be16(p, 2);
    info.paperWidth = Be16(p, 4);
    info.topMargin = Be16(p, 6);
    info.printableLength = Be16(p, 8);
    info.leftOffset = Be16(p, 10);
    const unsigned unit = info.format == 3 ? 64 : 32;
    const unsigned rounded = (Be16(p, 12) + unit - 1) / unit * unit;
    // 65535 rounds to 65536, which a 16-bit field cannot hold: the widest raster that fits.
    info.printableWidth = static_cast<std::uint16_t>(std::min(rounded, 65536u - unit));
    info.xResolution = info.format == 3 ? Be16(p, 30) : 0;
    info.yResolution = info.format == 3 ? Be16(p, 32) : 0;
    info.bottomMargin = Difference(info.paperLength, info.printableLength, info.topMargin);
    info.rightMargin = Difference(info.paperWidth, info.printableWidth, info.leftOffset);
}

std::string PlaneLetters(std::span<const std::uint8_t> p) {
    std::string letters;
    for (std::size_t i = 0; i < 8; ++i)
        if (Byte(p, i) != 0) letters += static_cast<char>(Byte(p, i));
    return letters;
}

// The planes the preview keeps; blocks of other letters are followed but dropped.
constexpr std::array<char, 7> kPlaneLetters = {'C', 'M', 'Y', 'K', 'c', 'm', 'N'};
int PlaneIndex(char letter) {
    for (std::size_t i = 0; i < kPlaneLetters.size(); ++i)
        if (kPlaneLetters[i] == letter) return static_cast<int>(i);
    return -1;
}

struct Colour {
    std::uint8_t b, g, r;
};

// Indexed by C | M << 1 | Y << 2.
constexpr Colour kWhite{255, 255, 255};
constexpr std::array<Colour, 8> kFourPlane = {{kWhite, {255, 200, 0}, {128, 0, 255}, {255, 0, 0},
                                               {0, 255, 255}, {0, 255, 0}, {0, 0, 255}, {0, 128, 0}}};
constexpr std::array<Colour, 8> kLightCyan = {{kWhite, {128, 200, 200}, {128, 200, 200}, {255, 200, 200},
                                               {128, 200, 200}, {255, 200, 200}, {128, 200, 255}, {128, 128, 200}}};
constexpr std::array<Colour, 8> kLightMagenta = {{kWhite, {200, 128, 200}, {200, 128, 200}, {255, 128, 200},
                                                  {200, 128, 200}, {255, 128, 200}, {200, 128, 255}, {200, 128, 200}}};

class PageInterpreter {
public:
    PageInterpreter(unsigned page, const Limits& limits) : page_(page), limits_(limits) {}

    // Follows the image up to the end of the requested page and composes its picture.
    int Run(std::span<const std::uint8_t> image, PageInfo& info, Picture& picture) {
        Walker w(image);
        Command c;
        unsigned pageIndex = 0;
        while (w.Next(c)) {
            if (c.letter == 'K') info.jobKind = Byte(c.payload, 0);
            else if (c.letter == 'b') compression_ = Byte(c.payload, 0);
            else if (c.letter == 'p' && ++pageIndex == page_) {
                if (int r = StartPage(c.payload, info); r != kPictureMade) return r;
                continue;
            }
            if (pageIndex != page_) continue;
            switch (c.letter) {
            case 'n': info.copies = Be16(c.payload, 0); break;
            case 'u': BlockSize(c.payload, info); break;
            case 'E':
                for (unsigned n = Be16(c.payload, 0); n > 0; --n) Append(NextPlane(), blockSize_);
                break;
            case 'e':
                if (linesPerBlock_ != 0)
                    for (char letter : letters_)
                        Append(PlaneIndex(letter), std::size_t{Be16(c.payload, 0)} * (blockSize_ / linesPerBlock_));
                break;
            case 'f':
            case 'F':
                if (!stream::IsKnownCompression(compression_)) return kUnknownCompression;
                Decode(c.payload);
                break;
            case 's':
                if (IsEndOfPage(c)) return Compose(info, picture);
                break;
            default: break; // 'm', 'c', 'd', 'j', 'y', 'z' and a second 'K' or 'b' change nothing here
            }
        }
        return kFewerPages; // the page never ended
    }

private:
    int StartPage(std::span<const std::uint8_t> payload, PageInfo& info) {
        ReadPageSetup(payload, info);
        lineBytes_ = info.printableWidth / 8u;
        std::size_t bytes = std::size_t{lineBytes_} * info.printableLength;
        if (bytes * 8 * 3 > limits_.maxPictureBytes) return kNoPicture;
        maxPlaneBytes_ = bytes;
        return kPictureMade;
    }

    // A job of kind 4 (form behind the page, merged by the printer) sends the knock-out plane
    // after the letters its block size command names; the printer adds it to the cycle as N.
    void BlockSize(std::span<const std::uint8_t> payload, const PageInfo& info) {
        letters_ = PlaneLetters(payload);
        sixPlanes_ = letters_.size() > 4;
        if (info.jobKind == 4 && letters_.find('N') == std::string::npos) letters_ += 'N';
        blockSize_ = Be32(payload, 8);
        linesPerBlock_ = info.printableWidth ? static_cast<std::uint32_t>(std::uint64_t{blockSize_} * 8 / info.printableWidth) : 0;
    }

    int NextPlane() {
        if (letters_.empty()) return -1;
        return PlaneIndex(letters_[cycle_++ % letters_.size()]);
    }

    // Appends zero bytes; a plane never grows past the picture, whatever the counts say.
    void Append(int plane, std::size_t bytes) {
        if (plane < 0) return;
        auto& p = planes_[static_cast<std::size_t>(plane)];
        p.resize(p.size() + std::min(bytes, maxPlaneBytes_ - p.size()), 0);
    }

    // One raster data command is one plane block: decoded into a block of the current block size
    // (data short of a block leave it white, data beyond it are dropped).
    void Decode(std::span<const std::uint8_t> data) {
        int plane = NextPlane();
        if (plane < 0) return;
        auto& p = planes_[static_cast<std::size_t>(plane)];
        std::size_t start = p.size();
        Append(plane, blockSize_);
        stream::Decompress(compression_, data, std::span<std::uint8_t>(p).subspan(start));
    }

    int Compose(const PageInfo& info, Picture& picture) {
        picture.width = info.printableWidth;
        picture.height = info.printableLength;
        picture.bgr.assign(std::size_t{picture.width} * picture.height * 3, 255);
        auto bit = [&](std::size_t plane, std::size_t i, int b) {
            const auto& p = planes_[plane];
            return i < p.size() && (p[i] >> (7 - b) & 1);
        };
        std::uint8_t* out = picture.bgr.data();
        for (std::size_t i = 0; i < maxPlaneBytes_; ++i)
            for (int b = 0; b < 8; ++b, out += 3) {
                Colour colour;
                const unsigned cmy = bit(0, i, b) | bit(1, i, b) << 1 | bit(2, i, b) << 2;
                if (bit(3, i, b)) colour = {0, 0, 0};
                else if (sixPlanes_ && bit(5, i, b)) colour = kLightMagenta[cmy];
                else if (sixPlanes_ && bit(4, i, b)) colour = kLightCyan[cmy];
                else colour = kFourPlane[cmy];
                out[0] = colour.b;
                out[1] = colour.g;
                out[2] = colour.r;
            }
        return kPictureMade;
    }

    unsigned page_;
    Limits limits_;
    std::uint8_t compression_ = 0;
    std::string letters_;
    bool sixPlanes_ = false; // light inks are shown when the page names more than four planes
    std::uint32_t blockSize_ = 0;
    std::uint32_t linesPerBlock_ = 0;
    std::uint32_t lineBytes_ = 0;
    std::size_t cycle_ = 0;
    std::size_t maxPlaneBytes_ = 0;
    std::array<std::vector<std::uint8_t>, kPlaneLetters.size()> planes_;
};

} // namespace

int PreviewImage(std::span<const std::uint8_t> image, unsigned page, PageInfo* info, Picture* picture,
                 const Limits& limits) {
    if (info == nullptr || picture == nullptr) return kNoRecord;
    *picture = {};
    if (page == 0 || CountPages(image) < page) return kFewerPages;
    std::optional<std::uint16_t> kind = JobKind(image);
    if (!kind) return kNoJobHeader;
    *info = {};
    info->jobKind = *kind;
    PageInterpreter interpreter(page, limits);
    int result = interpreter.Run(image, *info, *picture);
    if (result != kPictureMade) *picture = {};
    return result;
}

int Preview(PageInfo* info, Picture* picture, const std::string* path, unsigned page, const Limits& limits) {
    if (picture != nullptr) *picture = {};
    if (path == nullptr || info == nullptr || picture == nullptr) return kNoRecord;
    if (path->empty()) return kEmptyPath;
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(*path, ec);
    if (!std::filesystem::exists(status)) return kNoFile;
    if (!std::filesystem::is_regular_file(status)) return kCannotOpen;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return kCannotOpen;
    std::vector<std::uint8_t> image;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        image.insert(image.end(), buffer, buffer + in.gcount());
    if (in.bad()) return kCannotRead;
    return PreviewImage(image, page, info, picture, limits);
}

FormSummary Describe(std::span<const std::uint8_t> image) {
    FormSummary s;
    Walker w(image);
    s.formFile = w.FormFile();
    if (s.formFile) {
        for (std::size_t i = 8; i + 1 < 72; i += 2) {
            char16_t u = static_cast<char16_t>(image[i] | image[i + 1] << 8);
            if (u == 0) break;
            s.name += u;
        }
        s.columns = image[72] | image[73] << 8 | image[74] << 16 | static_cast<std::uint32_t>(image[75]) << 24;
    }
    s.pages = CountPages(image);
    if (auto kind = JobKind(image)) s.jobKind = *kind;
    Command c;
    while (w.Next(c)) {
        if (c.letter == 'p') {
            s.pageList.emplace_back();
            ReadPageSetup(c.payload, s.pageList.back().info);
            s.pageList.back().info.jobKind = static_cast<std::uint16_t>(std::max(s.jobKind, 0));
        } else if (s.pageList.empty()) {
            continue;
        } else if (c.letter == 'n') {
            s.pageList.back().info.copies = Be16(c.payload, 0);
        } else if (c.letter == 'u' && s.pageList.back().planes.empty()) {
            s.pageList.back().planes = PlaneLetters(c.payload);
        }
    }
    return s;
}

} // namespace tlx::formpreview
