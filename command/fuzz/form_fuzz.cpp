// Arbitrary form files through everything that reads one: the command library's form parser,
// the record walker and run-length decoding of every record the walker finds, and the form file
// interpreter of the preview. Nothing may read outside the image (AddressSanitizer watches).
//
//   make fuzz && build-fuzz/fuzz/form_fuzz -max_total_time=600 corpus/
#include "formpreview/preview.h"
#include "overlay.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace gd = tlx::gd;
    if (size < 3) return 0;
    // Three steering bytes: planes per band, band lines and line bytes of the walk; the rest is
    // the file, given a form header when it lacks one (the parser stops at once without it).
    const DWORD perBand = 1 + data[0] % 6;
    const DWORD bandLines = data[1] % 64;
    const std::size_t lineBytes = 1 + data[2] % 32;
    std::vector<std::uint8_t> image(data + 3, data + size);
    if (image.size() < gd::kFormHeaderBytes || std::memcmp(image.data(), gd::kFormSignature, 8) != 0) {
        std::vector<std::uint8_t> header(gd::kFormHeaderBytes, 0);
        std::memcpy(header.data(), gd::kFormSignature, 8);
        image.insert(image.begin(), header.begin(), header.end());
    }

    gd::FormPages pages;
    std::size_t sent = 0;
    const bool parsed = gd::ParseForm(image.data(), image.size(), pages, [&](const BYTE* p, std::size_t n) {
        if (p < image.data() || p + n > image.data() + image.size()) std::abort();
        sent += n;
        return true;
    });
    if (sent > image.size()) std::abort();
    if (parsed) {
        std::vector<std::uint8_t> block(lineBytes * (bandLines ? bandLines : 1));
        for (const gd::FormPage& page : pages.pages) {
            if (page.setupAt >= image.size()) std::abort();
            gd::FormRecordWalker walker;
            walker.Start(image.data(), image.size(), page.setupAt, perBand, bandLines);
            for (DWORD n = 1; n <= 64; ++n) {
                gd::FormRecord r;
                if (!walker.Find(n, r)) continue;
                if (r.data < image.data() || r.data + r.length > image.data() + image.size() ||
                    r.counts + gd::kColumnCountBlockBytes > image.data() + image.size())
                    std::abort();
                gd::DecodeRecord(r.data, r.length, block.data(), block.size());
            }
        }
    }

    // The preview's interpreter on the same bytes.
    tlx::formpreview::PageInfo info;
    tlx::formpreview::Picture picture;
    tlx::formpreview::PreviewImage(image, 1, &info, &picture, tlx::formpreview::Limits{std::size_t{4} << 20});
    return 0;
}
