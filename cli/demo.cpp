// tlx demo: the main job of the package. Until the print path exists it shows the model data
// of the built-in printer as the driver reads it through VKR57DI.
#include "commands.h"
#include "common/dif_mapping.h"
#include "model_text.h"
#include "vkr57di.h"

#include <cstdio>
#include <vector>

namespace tlx::cli {

// Maps the device information file of the built-in model and prints what the driver reads from it:
// resolutions, copies, colour flag, paper extents, then the paper and media tables. It returns 1
// only when the mapping fails, otherwise 0 after unmapping.
int Demo(const Args&) {
    HDIFM h = DifmMapper(DIFM_ALL, u"Tarnovelle TLX-7200K");
    if (h == nullptr) {
        std::fprintf(stderr, "tlx: the device information file could not be mapped\n");
        return 1;
    }
    std::printf("Tarnovelle TLX-7200K: model data read through VKR57DI\n\n");

    const std::vector<tlx::Resolution> resolutions = tlx::ReadResolutionList(h);
    std::printf("Resolutions:");
    for (std::size_t i = 0; i < resolutions.size(); ++i)
        std::printf("%s %d x %d dpi", i ? "," : "", resolutions[i].first, resolutions[i].second);
    std::printf("  (default first)\n");
    std::printf("Copies: 1 to %u   Colour device: %s\n", DifmGetCopiesInf(h), DifmGetColorDeviceInf(h) ? "yes" : "no");
    // Each extent packs two 16-bit values; the low half is printed first and the high half second,
    // each converted by Millimetres.
    DWORD minExt = DifmGetDeviceCapsMinExtentInf(h), maxExt = DifmGetDeviceCapsMaxExtentInf(h);
    std::printf("Paper sizes: %s x %s mm to %s x %s mm\n", Millimetres(minExt & 0xFFFF).c_str(),
                Millimetres(minExt >> 16).c_str(), Millimetres(maxExt & 0xFFFF).c_str(),
                Millimetres(maxExt >> 16).c_str());

    // def starts at 0, so a call to DifmLoadDefValues that writes nothing makes the listing show
    // default 0.
    DWORD def = 0;
    DifmLoadDefValues(h, 2030, &def, sizeof def);
    // The count is asked for first with a null buffer; the buffer then holds that many paper
    // records, and always at least one so data() has storage when the table is empty.
    DWORD papers = DifmGetPaperInfo(h, nullptr, 0);
    std::vector<std::uint8_t> records(tlx::paper::kSize * (papers ? papers : 1));
    DifmGetPaperInfo(h, records.data(), 0);
    std::printf("\nPapers (%u; default %u):\n", papers, def);
    for (DWORD i = 0; i < papers; ++i) std::printf("  %s\n", PaperLine(&records[tlx::paper::kSize * i]).c_str());

    DWORD media = DifmGetMediaDataCnt(h);
    // The buffer is sized in the same way as the paper buffer: one media::kSize record per entry,
    // and one record when the count is zero.
    std::vector<std::uint8_t> mrec(tlx::media::kSize * (media ? media : 1));
    DifmGetMediaData(h, mrec.data());
    std::printf("\nMedia (%u):\n", media);
    for (DWORD i = 0; i < media; ++i) std::printf("  %s\n", MediaLine(&mrec[tlx::media::kSize * i]).c_str());

    // The unmap uses the same DIFM_ALL flag that the mapping was made with.
    DifmUnMapper(DIFM_ALL, h);
    return 0;
}

} // namespace tlx::cli
