// Diagnostic output of the line conversion: the RGB text dump of the last line and the bitmap
// pictures written when a context closes.
//
// The files go to a diagnostics folder private to the user, never to a shared fixed folder:
// $TLX_COLOUR_DIAG_DIR when set, else $XDG_STATE_HOME/tlx/colour-diag, else
// ~/.local/state/tlx/colour-diag. Its two sub-folders "BMPOUT" (text dumps) and "LogBmp"
// (bitmaps) are created with mode 0700; a folder that is a link, belongs to another user or is
// open to others is not written to. Files are opened relative to the folder without following
// links; bitmaps are created exclusively under the first free number.
#include "context.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vkr57cc {
namespace {

constexpr std::uint32_t kGrowRows = 5000;
constexpr std::uint32_t kMaxRows = 1u << 20; // far beyond a page; guards a wild line counter

std::string BaseFolder() {
    if (const char* dir = std::getenv("TLX_COLOUR_DIAG_DIR"); dir != nullptr && dir[0] != 0)
        return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string(state) + "/tlx/colour-diag";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/state/tlx/colour-diag";
}

// Creates every missing folder of an absolute path with mode 0700.
bool MakeFolders(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Opens the diagnostics sub-folder `name`, creating it when missing; -1 when it cannot be used.
int OpenFolder(const char* name) noexcept try {
    std::string base = BaseFolder();
    if (base.empty() || base[0] != '/') return -1;
    std::string path = base + "/" + name;
    if (!MakeFolders(path)) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
} catch (...) { // out of memory for the path: no diagnostics
    return -1;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void PutU16(u8* p, unsigned v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void PutU32(u8* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

} // namespace

void DiagWriteRgbText(const u8* rgb, std::size_t planeStride, std::uint32_t width) {
    int dir = OpenFolder("BMPOUT");
    if (dir < 0) return;
    static const char kLetters[3] = {'R', 'G', 'B'};
    for (int ch = 0; ch < 3; ++ch) {
        char name[32];
        std::snprintf(name, sizeof name, "RGBData_%c.txt", kLetters[ch]);
        int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        // At most four characters a value: "255 ".
        char* text = static_cast<char*>(std::malloc(4 * static_cast<std::size_t>(width) + 2));
        if (text != nullptr) {
            const u8* plane = rgb + ch * planeStride;
            std::size_t len = 0;
            for (std::uint32_t x = 0; x < width; ++x)
                len += static_cast<std::size_t>(
                    std::snprintf(text + len, 5, x == 0 ? "%u" : " %u", unsigned(plane[x])));
            text[len++] = '\n';
            WriteAll(fd, text, len);
            std::free(text);
        }
        ::close(fd);
    }
    ::close(dir);
}

u8* DiagRow(DiagPicture& pic, std::uint32_t width, std::uint32_t row) {
    // A row's stride must fit its 32-bit field.
    if (width == 0 || row >= kMaxRows || width > (0xFFFFFFFFu - 3) / 3) return nullptr;
    if (pic.width == 0) {
        pic.width = width;
        pic.stride = (3 * width + 3) & ~3u;
    }
    if (width != pic.width) return nullptr;
    if (row >= pic.capacity) {
        std::uint32_t rows = (row / kGrowRows + 1) * kGrowRows;
        std::size_t bytes = static_cast<std::size_t>(rows) * pic.stride;
        u8* grown = static_cast<u8*>(std::realloc(pic.rows, bytes));
        if (grown == nullptr) return nullptr;
        // Lines never converted (blank lines the caller skipped) show as white.
        std::memset(grown + static_cast<std::size_t>(pic.capacity) * pic.stride, 0xFF,
                    bytes - static_cast<std::size_t>(pic.capacity) * pic.stride);
        pic.rows = grown;
        pic.capacity = rows;
    }
    if (row + 1 > pic.used) pic.used = row + 1;
    return pic.rows + static_cast<std::size_t>(row) * pic.stride;
}

bool DiagBitmapHeader(const DiagPicture& pic, u8 head[62], std::size_t* dataBytes) {
    // The file's size fields are 32 bits: a picture beyond them is not written.
    const std::uint64_t dataSize = std::uint64_t{pic.used} * pic.stride;
    if (dataSize + 62 > 0xFFFFFFFFu) return false;
    std::memset(head, 0, 62);
    head[0] = 'B';
    head[1] = 'M';
    PutU32(head + 2, static_cast<std::uint32_t>(dataSize + 62));
    PutU32(head + 10, 62);
    PutU32(head + 14, 40);
    PutU32(head + 18, pic.width);
    PutU32(head + 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(pic.used)));
    PutU16(head + 26, 1);
    PutU16(head + 28, 24);
    PutU32(head + 34, static_cast<std::uint32_t>(dataSize));
    PutU32(head + 38, 2834);
    PutU32(head + 42, 2834);
    head[54] = head[55] = head[56] = 0xFF; // then 00 and four zero bytes
    *dataBytes = static_cast<std::size_t>(dataSize);
    return true;
}

void DiagWriteBitmap(const DiagPicture& pic, const char* name) {
    if (pic.rows == nullptr || pic.used == 0) return;
    u8 head[62];
    std::size_t dataSize = 0;
    if (!DiagBitmapHeader(pic, head, &dataSize)) return;
    int dir = OpenFolder("LogBmp");
    if (dir < 0) return;
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "%s%03d.bmp", name, i);
        fd = ::openat(dir, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    ::close(dir);
    if (fd < 0) return;
    if (WriteAll(fd, head, sizeof head)) WriteAll(fd, pic.rows, dataSize);
    ::close(fd);
}

void DiagRelease(DiagPicture& pic) {
    std::free(pic.rows);
    pic = DiagPicture{};
}

} // namespace vkr57cc
