// Raster pages kept on disk while a job streams in, then printed through the print host like any
// other document. Raster jobs (PWG and Apple raster) arrive line by line as the client sends them;
// the driver's print road wants to draw each page band by band, so the lines are spooled first.
#pragma once

#include "platform/print_host.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tlx::app {

enum class RasterColours : std::uint32_t { Grey = 1, Black = 2, Rgb = 3, Cmyk = 4 };

struct RasterPageFormat {
    std::uint32_t width = 0, height = 0;  // pixels
    std::uint32_t bitsPerPixel = 0;       // 8 (grey, black), 24 (RGB) or 32 (CMYK)
    RasterColours colours = RasterColours::Grey;
    std::uint32_t dpiX = 0, dpiY = 0;
    std::uint32_t BytesPerLine() const { return width * (bitsPerPixel / 8); }
};

// The largest page taken: wider than any paper at the highest resolution with room to spare.
inline constexpr std::uint32_t kMaxRasterSide = 32768;

// Why a page format cannot be spooled, or empty when it can.
std::string CheckRasterFormat(const RasterPageFormat& format);

class RasterSpoolWriter {
public:
    RasterSpoolWriter() = default;
    RasterSpoolWriter(const RasterSpoolWriter&) = delete;
    RasterSpoolWriter& operator=(const RasterSpoolWriter&) = delete;
    ~RasterSpoolWriter();
    bool Open(const std::string& path);
    bool StartPage(const RasterPageFormat& format);
    // One line of BytesPerLine() bytes; lines beyond the page's height are dropped.
    bool WriteLine(const std::uint8_t* line);
    // Missing lines are written white.
    bool EndPage();
    bool Close();
    int pages() const { return pages_; }

private:
    std::FILE* file_ = nullptr;
    RasterPageFormat page_;
    std::uint32_t lines_ = 0;
    bool inPage_ = false;
    int pages_ = 0;
};

// The pages of a spool file as a document; null with a message when the file is not one.
std::unique_ptr<print::PageSource> OpenRasterSpool(const std::string& path, std::string* error);

} // namespace tlx::app
