// Printer replies: the status check, the answer record gathered from pieces of any size, the
// answer area's records and the about box's texts.
#include "printer_conversation.h"

#include <cstdlib>

namespace talk = vkr57ui::talk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t item = data[0];
    const std::size_t cut = data[1];
    std::span<const std::uint8_t> reply(data + 2, size - 2);
    (void)talk::CheckStatus(reply, 5116);
    (void)talk::StatusByteOf(reply, 5116);
    (void)talk::ClassifyRead(1, reply);
    // The same bytes whole and in pieces of `cut` + 1 bytes find the same record.
    talk::RecordCollector whole(item, 4095), pieces(item, 4095);
    whole.Add(reply);
    for (std::size_t at = 0; at < reply.size(); at += cut + 1)
        pieces.Add(reply.subspan(at, std::min(cut + 1, reply.size() - at)));
    if (whole.Current() != pieces.Current()) std::abort();
    if (whole.Current() == talk::RecordCollector::State::Found) {
        const auto& r = whole.Record();
        if (r != pieces.Record() || r.size() < 8 || r.size() > 4095 || r[5] != item) std::abort();
    }
    for (auto record : talk::AnswerRecords(reply))
        if (record.size() < 8 || record.data() < reply.data() || record.data() + record.size() > reply.data() + reply.size())
            std::abort();
    (void)talk::ReadIdentification(reply);
    return 0;
}
