// tlx form preview|info: the form overlay preview of a form file (or of a plain command stream)
// and a description of the form.
#include "commands.h"
#include "formpreview/preview.h"
#include "platform/kernel.h"

#include <png.h>

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tlx::cli {
namespace {

namespace fp = tlx::formpreview;

// Writes the message to standard error after "tlx: " and returns 1, so a caller can end with
// `return Fail(...)` and that becomes the command's exit code.
int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx: %s\n", message.c_str());
    return 1;
}

// Turns a result code of the form preview into text for the error line; a code with no case of its
// own is shown by its number, as in "result 7".
std::string ResultText(int result) {
    switch (result) {
    case fp::kUnknownCompression: return "a raster data command uses an unknown compression code";
    case fp::kEmptyPath: return "empty file path";
    case fp::kNoFile: return "no such file";
    case fp::kNoRecord: return "nothing to preview";
    case fp::kFewerPages: return "the file holds fewer pages";
    case fp::kNoJobHeader: return "no job header with a job kind of 0 to 4";
    case fp::kCannotOpen: return "the file cannot be opened (not a regular file?)";
    case fp::kCannotRead: return "the file cannot be read";
    case fp::kNoPicture: return "the picture is too large";
    default: return "result " + std::to_string(result);
    }
}

// libpng reports errors by a long jump back here, so this function keeps no state of its own
// across the calls.
bool WriteRows(png_structp png, png_infop info, FILE* f, const fp::Picture& picture, png_byte* row) {
    // libpng long-jumps back to this point on any error, and setjmp then returns nonzero, so the
    // function returns false. Every libpng call that can fail comes after this line in the same
    // frame, so the jump target is always still live.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The product is computed in size_t so that a wide picture cannot overflow 32 bits; a width of
    // 1000 gives 3000 bytes a row. The bgr buffer is read as height rows of exactly this many
    // bytes, with no padding.
    const std::size_t rowBytes = std::size_t{picture.width} * 3;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = picture.bgr.data() + y * rowBytes;
        for (std::size_t x = 0; x < rowBytes; x += 3) {
            // Blue and red change places: the source bytes 10, 20, 30 (blue, green, red) are
            // written as 30, 20, 10 for an RGB PNG.
            row[x] = in[x + 2];
            row[x + 1] = in[x + 1];
            row[x + 2] = in[x];
        }
        png_write_row(png, row);
    }
    // A null info here writes no chunks after the image data.
    png_write_end(png, nullptr);
    return true;
}

// Writes a blue-green-red picture as an 8-bit RGB PNG; the partial file is removed on failure.
bool WritePicture(const fp::Picture& picture, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // With no error functions given, libpng's own error handling makes the long jump to the point
    // that WriteRows sets.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One row of width × 3 bytes, owned by this vector and reused for every row that WriteRows
    // converts.
    std::vector<png_byte> row(std::size_t{picture.width} * 3);
    // Short-circuiting runs WriteRows only when both libpng structures were made.
    bool ok = png != nullptr && info != nullptr && WriteRows(png, info, f, picture, row.data());
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose always runs, even after a failed write, and a failed close also counts as a failure,
    // since buffered bytes may not have reached the file.
    ok = std::fclose(f) == 0 && ok;
    // No half-written PNG is left at the output path.
    if (!ok) std::remove(path.c_str());
    return ok;
}

int Preview(const Args& args) {
    const char* usage = "usage: tlx form preview FILE [--page N] -o OUT.png";
    std::string file, out;
    unsigned long page = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option that comes last with no value does not match here; it then fails the file test
        // below because it starts with '-', and the usage text is shown.
        if (args[i] == "-o" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--page" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            char* end = nullptr;
            page = std::strtoul(text.c_str(), &end, 10);
            // strtoul takes a leading '-' and negates the value, so that form is rejected here by
            // its first character. Text such as "3x" is caught by the end pointer. The page must
            // be 1 to 65535: "0" and "70000" both fail.
            if (text.empty() || *end != 0 || text[0] == '-' || page == 0 || page > 65535)
                return Fail("form preview: bad page number " + text);
        } else if (file.empty() && args[i].rfind("-", 0) != 0) {
            file = args[i];
        } else {
            return Fail(usage);
        }
    }
    if (file.empty() || out.empty()) return Fail(usage);
    fp::PageInfo info;
    fp::Picture picture;
    int result = fp::Preview(&info, &picture, &file, static_cast<unsigned>(page));
    // Any result other than a made picture is reported through ResultText, and nothing is written.
    if (result != fp::kPictureMade) return Fail("form preview: " + file + ": " + ResultText(result));
    if (!WritePicture(picture, out)) return Fail("form preview: cannot write " + out);
    std::printf("Wrote %s (%u x %u pixels, page %lu)\n", out.c_str(), picture.width, picture.height, page);
    return 0;
}

int Info(const Args& args) {
    if (args.size() != 1) return Fail("usage: tlx form info FILE");
    std::ifstream in(args[0], std::ios::binary);
    std::error_code ec;
    // Both tests are needed: the stream must open and the path must be a regular file. The
    // error_code form keeps filesystem from throwing.
    if (!in || !std::filesystem::is_regular_file(args[0], ec)) return Fail("form info: cannot read " + args[0]);
    // The whole file is read into memory and handed to Describe as one byte vector.
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fp::FormSummary s = fp::Describe(image);
    if (s.formFile)
        std::printf("Form file \"%s\" (%u head columns)\n", platform::ToUtf8(s.name).c_str(), static_cast<unsigned>(s.columns));
    else
        std::printf("Command stream (no form file header)\n");
    // A negative job kind means the summary found no job kind.
    if (s.jobKind < 0) std::printf("  job kind  none\n");
    else std::printf("  job kind  %d\n", s.jobKind);
    std::printf("  pages     %u\n", s.pages);
    // Pages are numbered from 1 here, while pageList is indexed from 0.
    for (std::size_t i = 0; i < s.pageList.size(); ++i) {
        const fp::PageInfo& p = s.pageList[i].info;
        std::printf("  page %zu: paper kind %u, %u x %u dpi, paper %u x %u dots, printable %u x %u dots "
                    "(margins top %u, bottom %u, left %u, right %u), copies %u, planes %s\n",
                    i + 1, p.paperKind, p.xResolution, p.yResolution, p.paperWidth, p.paperLength, p.printableWidth,
                    p.printableLength, p.topMargin, p.bottomMargin, p.leftOffset, p.rightMargin, p.copies,
                    s.pageList[i].planes.empty() ? "none" : s.pageList[i].planes.c_str());
    }
    return 0;
}

} // namespace

int Form(const Args& args) {
    if (args.empty()) return Fail("usage: tlx form preview FILE [--page N] -o OUT.png | info FILE");
    // The subcommand word is dropped, so Preview and Info see only their own arguments.
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "preview") return Preview(rest);
    if (args[0] == "info") return Info(rest);
    return Fail("unknown form command " + args[0]);
}

} // namespace tlx::cli
