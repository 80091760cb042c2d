// The mapping handle and bounded views over its loaded sections.
#pragma once

#include "vkr57di.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace difm {

inline constexpr int kSectionCount = 7;
enum Section : int { kCaps = 0, kSettings, kPapers, kTexts, kCommands, kSettingTemplates, kMedia };

// A read-only run of bytes; every access is checked against its size.
struct View {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    bool Has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size && length <= size - offset;
    }
    std::uint32_t U32(std::size_t offset) const; // offset + 4 must be within the view
    View Sub(std::size_t offset, std::size_t length) const { return {data + offset, length}; }
    bool empty() const { return size == 0; }
};

} // namespace difm

struct DifmMapping {
    std::uint32_t paperCount = 0;
    // The section table: one buffer per section, empty when the section is not loaded.
    std::unique_ptr<std::array<std::vector<std::uint8_t>, difm::kSectionCount>> sections;

    difm::View SectionView(difm::Section s) const {
        if (!sections) return {};
        const auto& v = (*sections)[s];
        return {v.data(), v.size()};
    }
};

namespace difm {

// Fixed-size records behind a record offset table (paper and media sections). Only records
// that lie wholly inside the section are usable; a damaged offset ends the usable run.
class RecordTable {
public:
    RecordTable(View section, std::size_t recordSize);
    std::uint32_t Usable() const { return usable_; }
    const std::uint8_t* Record(std::uint32_t i) const; // i < Usable()
    std::uint32_t CountNonZeroKeys(std::size_t keyOffset) const;

private:
    View section_;
    std::uint32_t usable_ = 0;
};

} // namespace difm
