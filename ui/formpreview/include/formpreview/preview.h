// The form file interpreter of the interface driver: follows one page of a form file (or of a
// plain command stream) the way the printer reads it, decodes the raster into one bit buffer
// per ink plane and composes a 24-bit picture with a fixed preview palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tlx::formpreview {

// Result codes of Preview().
enum Result : int {
    kUnknownCompression = 0, // a raster data command of the page uses an unknown compression code
    kPictureMade = 1,
    kEmptyPath = 10,
    kNoFile = 20,        // nothing at the path
    kNoRecord = 30,      // no path, no page information or no picture record given
    kFewerPages = 50,    // the file holds fewer pages than asked for (or page 0 was asked for)
    kNoJobHeader = 60,   // no job header with a job kind of 0 to 4
    kCannotOpen = 70,    // the path is not a regular file, or it cannot be opened
    kCannotRead = 80,
    kNoPicture = 90,     // the picture would exceed the memory limit
};

// Page information, in dots unless said otherwise.
struct PageInfo {
    std::uint16_t paperKind = 0;        // first page set-up byte
    std::uint16_t format = 0;           // page set-up block format (3 for this printer)
    std::uint16_t paperLength = 0;
    std::uint16_t paperWidth = 0;
    std::uint16_t printableLength = 0;
    std::uint16_t printableWidth = 0;   // rounded up to the raster line (64 dots, 32 for other formats)
    std::uint16_t topMargin = 0;
    std::uint16_t bottomMargin = 0;     // paper length - printable length - top margin, 0 when negative
    std::uint16_t rightMargin = 0;      // paper width - printable width - left offset, 0 when negative
    std::uint16_t leftOffset = 0;
    std::uint16_t copies = 0;
    std::uint16_t jobKind = 0;
    std::uint16_t xResolution = 0;
    std::uint16_t yResolution = 0;
};

// 24 bits per pixel, rows top-down, blue, green, red; width x height pixels exactly.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgr;
};

struct Limits {
    std::size_t maxPictureBytes = std::size_t{256} << 20; // bounds the picture and every plane buffer
};

// The file at `path`, page `page` (from 1).
int Preview(PageInfo* info, Picture* picture, const std::string* path, unsigned page, const Limits& limits = {});

// The same on a file image already in memory (a form file or a plain command stream).
int PreviewImage(std::span<const std::uint8_t> image, unsigned page, PageInfo* info, Picture* picture,
                 const Limits& limits = {});

// What `tlx form info` shows.
struct PageSummary {
    PageInfo info;
    std::string planes; // letters of the page's first raster block size command
};
struct FormSummary {
    bool formFile = false;       // carries the form file signature and header
    std::u16string name;         // form name of the header
    std::uint32_t columns = 0;   // head columns of the header
    unsigned pages = 0;          // end-of-page commands
    int jobKind = -1;            // last job header with a kind of 0 to 4, -1 when none
    std::vector<PageSummary> pageList; // one per page set-up command
};
FormSummary Describe(std::span<const std::uint8_t> image);

} // namespace tlx::formpreview
