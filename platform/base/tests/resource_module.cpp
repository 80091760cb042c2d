// A library carrying a small resource table written out by hand, for the lookup tests.
#include "platform/resource.h"

namespace {
const unsigned char kBitmap[] = {'m', 'o', 'd', 'u', 'l', 'e'};
const unsigned char kSample[] = {1, 2, 3};
const tlx::res::ResourceEntry kEntries[] = {
    {nullptr, TLX_RT_BITMAP, nullptr, 211, kBitmap, sizeof kBitmap},
    {u"BIN", 0, nullptr, 397, kSample, sizeof kSample},
};
} // namespace

extern "C" const tlx::res::ResourceTable tlx_resource_table = {
    tlx::res::kResourceTableMagic, tlx::res::kResourceTableVersion, kEntries, 2};

extern "C" __attribute__((visibility("default"))) int ResourceProbeAnswer() { return 42; }
