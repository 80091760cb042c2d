// Builds device information files for tests, independently of the model compiler: any layout,
// including damaged ones, can be written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace tlxtest {

using Bytes = std::vector<std::uint8_t>;

void PutLE16(Bytes& b, std::uint32_t v);
void PutLE32(Bytes& b, std::uint32_t v);
void SetLE32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t GetLE32(const std::uint8_t* p);
Bytes Utf16(const std::u16string& s);

// Item contents in the file's layouts.
Bytes ListItem(std::uint32_t size, const std::vector<Bytes>& records);
Bytes U32Record(std::initializer_list<std::uint32_t> values);
Bytes TextRecord(const std::u16string& text, std::size_t size);
Bytes MessageItem(const std::u16string& text, const std::u16string& caption, std::uint32_t styleA,
                  std::uint32_t styleB);
Bytes StringItem(const std::u16string& text);
Bytes TemplateItem(const Bytes& command);

struct PaperSpec {
    std::uint32_t id = 0;
    std::u16string name = u"Paper";
    std::uint32_t kind = 128;
    std::int32_t width = 1016, length = 1524;
    std::int32_t top = 15, bottom = 15, left = 22, right = 22;
    std::int32_t extraLength = 0, leftExtension = 0, rightExtension = 0;
    std::int32_t printableWidth = -1, printableLength = -1; // -1: computed
    std::uint32_t borderless = 0;
};
Bytes PaperRecord(const PaperSpec& p);
Bytes MediaRecord(std::uint32_t key, const std::u16string& name, std::uint32_t mediaClass);

class DifBuilder {
public:
    DifBuilder();
    // Items of the directory sections (1000-2999, 4000-7999).
    DifBuilder& Item(unsigned id, Bytes content);
    DifBuilder& Papers(std::vector<Bytes> records);
    DifBuilder& Media(std::vector<Bytes> records);
    DifBuilder& Signature(Bytes block);
    // Raw section bytes, replacing what the builder would make for section s (0..6).
    DifBuilder& RawSection(int s, Bytes bytes);
    Bytes Build() const;

    // Header fields of a built file.
    static constexpr std::size_t SectionSizeField(int s) { return 12 + 8 * s; }
    static constexpr std::size_t SectionOffsetField(int s) { return 16 + 8 * s; }

private:
    Bytes Directory(unsigned first, unsigned count, std::size_t emptySize) const;
    std::map<unsigned, Bytes> items_;
    std::vector<Bytes> papers_, media_;
    Bytes signature_;
    std::map<int, Bytes> raw_;
};

// A signature block: "VKR57", zeros, then the version text.
Bytes SignatureBlock(const std::string& first, const std::string& version, std::size_t zeros = 3);

} // namespace tlxtest
