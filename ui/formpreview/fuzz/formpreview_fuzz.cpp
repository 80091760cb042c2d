// libFuzzer target: arbitrary bytes as a form file (or plain command stream) through the form
// file interpreter and the form description.
//
//   cmake -DTLX_FUZZ=ON ... && build-fuzz/fuzz/formpreview_fuzz -max_total_time=600 corpus/
#include "formpreview/preview.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tlx::formpreview;
    std::span<const std::uint8_t> image(data, size);
    PageInfo info;
    Picture picture;
    // The last byte picks the page, so that later pages get explored too.
    unsigned page = size ? 1u + data[size - 1] % 3u : 1u;
    int result = PreviewImage(image, page, &info, &picture, Limits{std::size_t{4} << 20});
    if (result == kPictureMade) {
        if (picture.bgr.size() != std::size_t{picture.width} * picture.height * 3) std::abort();
        if (picture.width != info.printableWidth || picture.height != info.printableLength) std::abort();
    } else if (!picture.bgr.empty()) {
        std::abort();
    }
    FormSummary summary = Describe(image);
    if (summary.pages < page && result != kFewerPages && result != kNoJobHeader) std::abort();
    return 0;
}
