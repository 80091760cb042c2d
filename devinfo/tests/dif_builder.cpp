/*
 * Produces the bytes of a device information file for tests. The free helpers write little-endian
 * integers and UTF-16 text, build item payloads (lists, messages, strings, templates) and the
 * 224-byte paper and 180-byte media records. DifBuilder gathers items by id, paper and media
 * records, a signature block and raw section overrides through chaining setters. Build then writes
 * a 68-byte header, the signature, and seven sections, recording each section's size and absolute
 * offset in the header. Directory sections are tables of 12-byte entries pointing at item bytes or
 * at a shared zero area; record sections are a count, an offset table and the records.
 */
#include "dif_builder.h"

namespace tlxtest {

// Only the low 16 bits of v are kept, low byte first; Utf16 relies on this for each code unit.
void PutLE16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLE32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes in place without growing b, so at + 4 must not exceed b.size(); each
// caller here sizes its buffer before writing.
void SetLE32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte is widened to 32 bits before its shift, since shifting a byte promoted to int by 24
// could reach the sign bit; the other three shifts stay inside int.
std::uint32_t GetLE32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Each code unit becomes two little-endian bytes and no terminator is added, so u"Ab" gives 41 00
// 62 00.
Bytes Utf16(const std::u16string& s) {
    Bytes b;
    for (char16_t c : s) PutLE16(b, c);
    return b;
}

// Header is record count, record size and a zero word; each record is taken by copy, then
// zero-padded or cut to `size`. Example: size 8 with one U32Record({1}) gives 12 header bytes plus
// 01 00 00 00 00 00 00 00, 20 bytes in all.
Bytes ListItem(std::uint32_t size, const std::vector<Bytes>& records) {
    Bytes b;
    PutLE32(b, static_cast<std::uint32_t>(records.size()));
    PutLE32(b, size);
    PutLE32(b, 0);
    for (auto r : records) {
        r.resize(size, 0);
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

Bytes U32Record(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (auto v : values) PutLE32(b, v);
    return b;
}

// Pads the UTF-16 text with zeros, or cuts it, to exactly `size` bytes.
Bytes TextRecord(const std::u16string& text, std::size_t size) {
    Bytes b = Utf16(text);
    b.resize(size, 0);
    return b;
}

// Both strings are zero-padded to the longer one's byte length s, stored after a count of 1; text
// u"Hi" (4 bytes) with caption u"Note" (8 bytes) gives s = 8 and an item of 8 + 8 + 8 + 8 = 32
// bytes.
Bytes MessageItem(const std::u16string& text, const std::u16string& caption, std::uint32_t a,
                  std::uint32_t b) {
    Bytes t = Utf16(text), c = Utf16(caption);
    std::size_t s = std::max(t.size(), c.size());
    t.resize(s, 0);
    c.resize(s, 0);
    Bytes item;
    PutLE32(item, 1);
    PutLE32(item, static_cast<std::uint32_t>(s));
    item.insert(item.end(), t.begin(), t.end());
    item.insert(item.end(), c.begin(), c.end());
    PutLE32(item, a);
    PutLE32(item, b);
    return item;
}

// Count 1, byte length, then the text unpadded, so u"Hi" makes a 12-byte item.
Bytes StringItem(const std::u16string& text) {
    Bytes t = Utf16(text), item;
    PutLE32(item, 1);
    PutLE32(item, static_cast<std::uint32_t>(t.size()));
    item.insert(item.end(), t.begin(), t.end());
    return item;
}

// A length word then the command bytes; an empty command yields only a zero length word, which the
// tests use as a zero-length template.
Bytes TemplateItem(const Bytes& command) {
    Bytes item;
    PutLE32(item, static_cast<std::uint32_t>(command.size()));
    item.insert(item.end(), command.begin(), command.end());
    return item;
}

// Starts from 224 zero bytes: id at 4, UTF-16 name from 8, then kind, borderless and the geometry
// words from 140 to 188; signed values are stored as their 32-bit two's-complement pattern.
Bytes PaperRecord(const PaperSpec& p) {
    Bytes r(224, 0);
    SetLE32(r, 4, p.id);
    Bytes name = Utf16(p.name);
    std::copy(name.begin(), name.end(), r.begin() + 8);
    SetLE32(r, 140, p.kind);
    SetLE32(r, 144, p.borderless);
    SetLE32(r, 148, static_cast<std::uint32_t>(p.width));
    SetLE32(r, 152, static_cast<std::uint32_t>(p.length));
    // A negative printable size means computed: with the defaults the width is 1016 - 22 - 22 =
    // 972 and the length 1524 - 15 - 15 = 1494.
    SetLE32(r, 156, static_cast<std::uint32_t>(p.printableWidth >= 0 ? p.printableWidth : p.width - p.left - p.right));
    SetLE32(r, 160, static_cast<std::uint32_t>(p.printableLength >= 0 ? p.printableLength : p.length - p.top - p.bottom));
    SetLE32(r, 164, static_cast<std::uint32_t>(p.top));
    SetLE32(r, 168, static_cast<std::uint32_t>(p.bottom));
    SetLE32(r, 172, static_cast<std::uint32_t>(p.left));
    SetLE32(r, 176, static_cast<std::uint32_t>(p.right));
    SetLE32(r, 180, static_cast<std::uint32_t>(p.extraLength));
    SetLE32(r, 184, static_cast<std::uint32_t>(p.leftExtension));
    SetLE32(r, 188, static_cast<std::uint32_t>(p.rightExtension));
    return r;
}

Bytes MediaRecord(std::uint32_t key, const std::u16string& name, std::uint32_t mediaClass) {
    Bytes r(180, 0);
    SetLE32(r, 0, key);
    Bytes n = Utf16(name);
    std::copy(n.begin(), n.end(), r.begin() + 4);
    SetLE32(r, 132, mediaClass);
    // Key at 0, name from 4 and class at 132; the eight words from 136 hold 100, 95 and so on down
    // to 65.
    for (int i = 0; i < 8; ++i) SetLE32(r, 136 + 4 * i, 100 - 5 * i);
    return r;
}

// ASCII first text, `zeros` zero bytes, the version text and one terminating zero; the block's
// length follows from the texts.
Bytes SignatureBlock(const std::string& first, const std::string& version, std::size_t zeros) {
    Bytes b(first.begin(), first.end());
    b.insert(b.end(), zeros, 0);
    b.insert(b.end(), version.begin(), version.end());
    b.push_back(0);
    return b;
}

DifBuilder::DifBuilder() : signature_(SignatureBlock("VKR57", "Test model, Version 2.05")) {}

// Keyed by id, so a later call with the same id replaces the earlier content; every setter returns
// the builder for chaining.
DifBuilder& DifBuilder::Item(unsigned id, Bytes content) {
    items_[id] = std::move(content);
    return *this;
}
DifBuilder& DifBuilder::Papers(std::vector<Bytes> records) {
    papers_ = std::move(records);
    return *this;
}
DifBuilder& DifBuilder::Media(std::vector<Bytes> records) {
    media_ = std::move(records);
    return *this;
}
DifBuilder& DifBuilder::Signature(Bytes block) {
    signature_ = std::move(block);
    return *this;
}
// Build indexes a seven-entry array with s, so s must be 0..6; the bytes replace the made section
// whole.
DifBuilder& DifBuilder::RawSection(int s, Bytes bytes) {
    raw_[s] = std::move(bytes);
    return *this;
}

// Writes `count` 12-byte entries with only the word at offset 8 of each set, then emptySize zero
// bytes. Each entry holds a section-relative offset: to its item's bytes appended after the zero
// area, or, when the id has no item, to the zero area at 12 * count. Example: Directory(6000,
// 1000, 4) puts the zero area at 12000, so a 10-byte item 6000 lands at 12004 and the next present
// item at 12014.
Bytes DifBuilder::Directory(unsigned first, unsigned count, std::size_t emptySize) const {
    Bytes s(12 * count, 0);
    std::size_t empty = s.size();
    s.resize(s.size() + emptySize, 0);
    for (unsigned i = 0; i < count; ++i) {
        std::size_t at = empty;
        // Only ids in [first, first + count) are looked up, so items outside every directory range
        // never reach the file.
        if (auto it = items_.find(first + i); it != items_.end()) {
            at = s.size();
            s.insert(s.end(), it->second.begin(), it->second.end());
        }
        SetLE32(s, 12 * i + 8, static_cast<std::uint32_t>(at));
    }
    return s;
}

// A count, one section-relative offset per record, then the records back to back and unpadded; the
// first offset is 4 + 4n, so two 224-byte papers sit at 12 and 236.
static Bytes Records(const std::vector<Bytes>& records) {
    Bytes s;
    PutLE32(s, static_cast<std::uint32_t>(records.size()));
    std::size_t at = 4 + 4 * records.size();
    for (const auto& r : records) {
        PutLE32(s, static_cast<std::uint32_t>(at));
        at += r.size();
    }
    for (const auto& r : records) s.insert(s.end(), r.begin(), r.end());
    return s;
}

Bytes DifBuilder::Build() const {
    // Index s follows the difm::Section order from kCaps to kMedia.
    Bytes sections[7] = {Directory(1000, 1000, 12), Directory(2000, 1000, 12), Records(papers_),
                         Directory(4000, 2000, 16), Directory(6000, 1000, 4),  Directory(7000, 1000, 4),
                         Records(media_)};
    // Raw sections are applied after all made ones, so any layout, damaged or not, can stand in
    // for a section.
    for (const auto& [s, bytes] : raw_) sections[s] = bytes;
    // Unwritten header words stay zero; the word at 4 is the signature length and the word at 8 is
    // 68, where the signature starts right after the header.
    Bytes file(68, 0);
    SetLE32(file, 4, static_cast<std::uint32_t>(signature_.size()));
    SetLE32(file, 8, 68);
    file.insert(file.end(), signature_.begin(), signature_.end());
    // Sections follow one another and each header offset is an absolute file offset, so section 0
    // starts at 68 plus the signature length.
    for (int s = 0; s < 7; ++s) {
        SetLE32(file, SectionSizeField(s), static_cast<std::uint32_t>(sections[s].size()));
        SetLE32(file, SectionOffsetField(s), static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), sections[s].begin(), sections[s].end());
    }
    return file;
}

} // namespace tlxtest
