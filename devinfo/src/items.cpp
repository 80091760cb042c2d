// Item resolution: identifier -> section -> directory entry or record offset -> bounded item.
#include "items.h"
#include "common/records.h"

namespace difm {
namespace {

// Byte count of every paper item: the whole leading block for id 3000, and the content size given
// to each paper record.
constexpr std::uint32_t kPaperItemSize = 212;

// Start of a directory section's id range, so that id minus first gives the entry index.
struct RangeInfo {
    Section section;
    unsigned first;
};

// Ids 3000 to 3999, 8000, and ids outside the listed ranges get nullopt here; Resolve handles
// papers and media itself.
std::optional<RangeInfo> DirectoryRange(unsigned id) {
    if (id >= 1000 && id <= 1999) return RangeInfo{kCaps, 1000};
    if (id >= 2000 && id <= 2999) return RangeInfo{kSettings, 2000};
    if (id >= 4000 && id <= 5999) return RangeInfo{kTexts, 4000};
    if (id >= 6000 && id <= 6999) return RangeInfo{kCommands, 6000};
    if (id >= 7000 && id <= 7999) return RangeInfo{kSettingTemplates, 7000};
    return std::nullopt;
}

// The item of a directory section, checked so that its header and content lie in the section.
std::optional<Item> DirectoryItem(View section, unsigned id, unsigned first) {
    // Each directory entry is 12 bytes, with the item offset in its last four; for id 1009 the
    // entry starts at 12 × 9 = 108 and the offset is read at 116.
    std::uint64_t entry = 12ull * (id - first);
    if (!section.Has(entry, 12)) return std::nullopt;
    std::uint32_t offset = section.U32(entry + 8);
    // Only the offset itself is checked here; each branch below checks its own header and content
    // against the bytes from that offset to the section end.
    if (!section.Has(offset, 0)) return std::nullopt;
    View rest = section.Sub(offset, section.size - offset);

    if (id < 3000) { // list items: count, size, unused, records
        if (!rest.Has(0, 12)) return std::nullopt;
        std::uint32_t count = rest.U32(0), size = rest.U32(4);
        // Widened to 64 bits so that a large count times a large size cannot wrap and slip past
        // the bounds check; count 3 of size 8 gives 24 bytes of records and a 36-byte item.
        std::uint64_t content = static_cast<std::uint64_t>(count) * size;
        if (!rest.Has(12, content)) return std::nullopt;
        return Item{Range::List, rest.Sub(0, 12 + content), count, size};
    }
    if (id < 6000) { // texts: count, size S, content
        if (!rest.Has(0, 8)) return std::nullopt;
        std::uint32_t count = rest.U32(0), s = rest.U32(4);
        if (id <= 4327) { // text, caption, two style words
            // Text and caption take S bytes each, then come 8 bytes of style words; S = 20 gives
            // 48 bytes of content after the 8-byte header.
            std::uint64_t content = 2ull * s + 8;
            if (!rest.Has(8, content)) return std::nullopt;
            return Item{Range::Message, rest.Sub(0, 8 + content), count, s};
        }
        if (id <= 5444) {
            if (!rest.Has(8, s)) return std::nullopt;
            return Item{Range::String, rest.Sub(0, 8 + s), count, s};
        }
        // Ids 5445 to 5999 keep only their 8-byte header, so ItemContent yields nothing for them.
        return Item{Range::Reserved, rest.Sub(0, 8), count, s};
    }
    // templates: length L, then L bytes
    if (!rest.Has(0, 4)) return std::nullopt;
    std::uint32_t length = rest.U32(0);
    if (!rest.Has(4, length)) return std::nullopt;
    // Ids 6000 to 7999, commands and setting templates alike, land here.
    return Item{Range::Template, rest.Sub(0, 4ull + length), 1, length};
}

} // namespace

std::optional<Item> Resolve(const DifmMapping* h, WORD id16) {
    if (h == nullptr) return std::nullopt;
    unsigned id = id16;
    if (auto range = DirectoryRange(id)) {
        View section = h->SectionView(range->section);
        if (section.empty()) return std::nullopt;
        return DirectoryItem(section, id, range->first);
    }
    if (id >= 3000 && id <= 3999) {
        View section = h->SectionView(kPapers);
        if (section.empty()) return std::nullopt;
        if (id == 3000) {
            if (!section.Has(0, kPaperItemSize)) return std::nullopt;
            return Item{Range::PaperSection, section.Sub(0, kPaperItemSize), 1, kPaperItemSize};
        }
        RecordTable table(section, tlx::paper::kSize);
        // Record 0 is never reached this way: id 3005 reads record 5, so only records 1 to 999 are
        // addressable. An index at or past the usable records reads as missing.
        if (id - 3000 >= table.Usable()) return std::nullopt;
        return Item{Range::Paper, View{table.Record(id - 3000), tlx::paper::kSize}, 1, kPaperItemSize};
    }
    if (id == 8000) {
        View section = h->SectionView(kMedia);
        if (section.empty()) return std::nullopt;
        return Item{Range::MediaSection, section, 1, 0};
    }
    return std::nullopt;
}

View ItemContent(const Item& item, std::uint32_t record) {
    switch (item.range) {
    case Range::List:
        if (record >= item.count) return {};
        // Records follow the 12-byte list header back to back; record 2 of size 8 spans bytes 28
        // to 35.
        return item.bytes.Sub(12 + static_cast<std::size_t>(record) * item.size, item.size);
    case Range::Paper:
    case Range::PaperSection:
        return record == 0 ? item.bytes.Sub(0, kPaperItemSize) : View{};
    case Range::Message:
        // The message content covers both texts and the two trailing style words.
        return record == 0 ? item.bytes.Sub(8, 2 * static_cast<std::size_t>(item.size) + 8) : View{};
    case Range::String:
        return record == 0 ? item.bytes.Sub(8, item.size) : View{};
    case Range::Template:
        return record == 0 ? item.bytes.Sub(4, item.size) : View{};
    case Range::Reserved:
    case Range::MediaSection:
        return {};
    }
    return {};
}

std::optional<View> Template(const DifmMapping* h, WORD id) {
    if (id < 6000 || id > 7999) return std::nullopt;
    auto item = Resolve(h, id);
    // A zero-length template counts as missing, so callers never receive an empty command view.
    if (!item || item->range != Range::Template || item->size == 0) return std::nullopt;
    return ItemContent(*item, 0);
}

} // namespace difm
