// A module whose resources the menu tests load: menus in the compiled form the resource compiler
// writes, and one that is not a menu.
#include "platform/resource.h"

#include <cstring>

namespace {

const char kWhatsThis[] = R"({"id":391,"items":[{"text":"","items":[{"id":40002,"text":"What's This?"}]}]})";
const char kMonitor[] =
    R"({"id":392,"items":[{"text":"&Display","items":[{"id":40010,"text":"Normal"},{"id":40011,"text":"Minimised"},)"
    R"({"separator":true},{"id":2013,"text":"Always on top","checked":true}]},)"
    R"({"text":"&Printer","items":[{"id":40018,"text":"Clean","grayed":true}]}]})";
const char kBroken[] = "[1, 2, 3";

constexpr std::uint32_t kRtMenu = 4;

const tlx::res::ResourceEntry kEntries[] = {
    {nullptr, kRtMenu, nullptr, 391, reinterpret_cast<const unsigned char*>(kWhatsThis), sizeof kWhatsThis - 1},
    {nullptr, kRtMenu, nullptr, 392, reinterpret_cast<const unsigned char*>(kMonitor), sizeof kMonitor - 1},
    {nullptr, kRtMenu, nullptr, 393, reinterpret_cast<const unsigned char*>(kBroken), sizeof kBroken - 1},
};

} // namespace

extern "C" __attribute__((visibility("default"))) const tlx::res::ResourceTable tlx_resource_table{
    tlx::res::kResourceTableMagic, tlx::res::kResourceTableVersion, kEntries, sizeof kEntries / sizeof kEntries[0]};
