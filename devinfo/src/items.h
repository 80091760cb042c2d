// Item resolution and item reads over a mapping handle. A resolved item always lies wholly
// inside its section: items whose offsets, counts or sizes point outside read as missing.
#pragma once

#include "mapping.h"

namespace difm {

enum class Range { List, Paper, PaperSection, Message, String, Reserved, Template, MediaSection };

struct Item {
    Range range;
    View bytes;          // from the item start to the end of its content
    std::uint32_t count; // records of a list; 1 otherwise
    std::uint32_t size;  // record size of a list; S of a text; L of a template; 212 for a paper
};

std::optional<Item> Resolve(const DifmMapping* h, WORD id);

// Bytes of record `record` (lists) or of the whole content (other ranges, record 0 only);
// empty when there is nothing to read.
View ItemContent(const Item& item, std::uint32_t record);

// A template item's command bytes, or nothing when missing or empty.
std::optional<View> Template(const DifmMapping* h, WORD id);

} // namespace difm
