// difc: compiles the model data (device.json, texts.json, commands.json) into the binary device
// information file that VKR57DI maps. The layout written here:
//
//   header      17 u32: format tag, signature size/offset, then size/offset of sections 1..7
//   signature   "VKR57", zero bytes, the version text (zero-terminated)
//   section 1   capability lists     items 1000-1999, directory of 1000 entries
//   section 2   setting lists        items 2000-2999, directory of 1000 entries
//   section 3   paper table          count, record offsets, 224-byte records
//   section 4   messages and strings items 4000-5999, directory of 2000 entries
//   section 5   command templates    items 6000-6999, directory of 1000 entries
//   section 6   setting templates    items 7000-7999, directory of 1000 entries
//   section 7   media table          count, record offsets, 180-byte records
//
// A directory entry is (identifier, item length, item offset); every identifier of a range has
// one, and identifiers without content point at one shared empty item. The model is checked
// for consistency before anything is written; any fault stops the build with a message.
#include "platform/kernel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Every check failure throws; main catches it, prints the message and returns 1.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Writes the value little-endian, low byte first, and drops bits above 16.
void PutU16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four little-endian bytes at the given position, which must already exist.
void SetU32(Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Pads with zeros to a multiple of 4, which keeps every item and section 4-aligned.
void PadTo4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}
// Each UTF-16 unit becomes two little-endian bytes, with no terminator. The byte count is twice
// the unit count.
Bytes Utf16(const std::string& utf8) {
    std::u16string w = tlx::platform::ToUtf16(utf8);
    Bytes b;
    for (char16_t c : w) PutU16(b, c);
    return b;
}

json Load(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot open " + path);
    try {
        return json::parse(in);
    } catch (const std::exception& e) {
        Fail(path + ": " + e.what());
    }
}

// Accepts JSON integers or strings. Strings are parsed with base 0, so "0x1F" is hexadecimal and a
// leading 0 means octal. The value is cut to 32 bits, so -1 becomes 0xFFFFFFFF; this is how i32
// fields and negative paper values are written. Anything else fails.
std::uint32_t ParseNumber(const json& v, const std::string& where) {
    if (v.is_number_integer()) return static_cast<std::uint32_t>(v.get<long long>());
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        try {
            return static_cast<std::uint32_t>(std::stoll(s, nullptr, 0));
        } catch (...) {
        }
    }
    Fail(where + ": not a number: " + v.dump());
}

// Values the setting lists take from the paper table itself.
struct Derived {
    std::uint32_t paperCount = 0;
    std::uint32_t presetPaperCount = 0;
};

// Placeholder strings name counts taken from the paper table; every other value is read as a
// number.
std::uint32_t FieldNumber(const json& v, const Derived& d, const std::string& where) {
    if (v.is_string() && v.get<std::string>() == "@paperCount") return d.paperCount;
    if (v.is_string() && v.get<std::string>() == "@presetPaperCount") return d.presetPaperCount;
    return ParseNumber(v, where);
}

// One list record: fields laid out in order, padded with zeros to the record size.
Bytes EncodeRecord(const json& fields, size_t size, const Derived& d, const std::string& where) {
    Bytes r;
    for (const auto& field : fields) {
        for (const auto& [type, value] : field.items()) {
            std::vector<json> values = value.is_array() ? value.get<std::vector<json>>()
                                                        : std::vector<json>{value};
            if (type == "wstr") {
                Bytes t = Utf16(value.get<std::string>());
                if (t.size() + 2 > size) Fail(where + ": text does not fit the record");
                r.insert(r.end(), t.begin(), t.end());
                PutU16(r, 0);
            } else {
                for (const auto& v : values) {
                    std::uint32_t n = FieldNumber(v, d, where);
                    // u8 keeps only the low byte, and i32 is written the same way as u32.
                    if (type == "u8") r.push_back(static_cast<std::uint8_t>(n));
                    else if (type == "u16") PutU16(r, n);
                    else if (type == "u32" || type == "i32") PutU32(r, n);
                    else Fail(where + ": unknown field type " + type);
                }
            }
        }
    }
    if (r.size() > size) Fail(where + ": record longer than its size");
    r.resize(size, 0);
    return r;
}

// A section indexed by an item directory covering identifiers first..last.
class DirectorySection {
public:
    // The range is inclusive, so 1000..1999 gives 1000 directory entries.
    DirectorySection(unsigned first, unsigned last, Bytes emptyItem)
        : first_(first), count_(last - first + 1), emptyItem_(std::move(emptyItem)) {}

    void Add(unsigned id, const Bytes& item) {
        if (id < first_ || id >= first_ + count_) Fail("item " + std::to_string(id) + " out of range");
        if (!items_.emplace(id, item).second) Fail("item " + std::to_string(id) + " defined twice");
    }

    // The section holds 12-byte directory entries (identifier, length, offset), then the shared
    // empty item once, then each defined item in identifier order, each padded to 4. Offsets count
    // from the section start, and lengths exclude the padding. For example, the capability section
    // has 12000 directory bytes, the empty item at 12000, and the first defined item at 12012.
    Bytes Build() const {
        Bytes s(12 * count_, 0);
        size_t emptyAt = s.size();
        s.insert(s.end(), emptyItem_.begin(), emptyItem_.end());
        PadTo4(s);
        for (unsigned i = 0; i < count_; ++i) {
            unsigned id = first_ + i;
            size_t at = emptyAt, len = emptyItem_.size();
            if (auto it = items_.find(id); it != items_.end()) {
                at = s.size();
                len = it->second.size();
                s.insert(s.end(), it->second.begin(), it->second.end());
                PadTo4(s);
            }
            SetU32(s, 12 * i, id);
            SetU32(s, 12 * i + 4, static_cast<std::uint32_t>(len));
            SetU32(s, 12 * i + 8, static_cast<std::uint32_t>(at));
        }
        return s;
    }

private:
    unsigned first_;
    unsigned count_;
    Bytes emptyItem_;
    std::map<unsigned, Bytes> items_;
};

// A section of fixed-size records behind a record offset table.
Bytes RecordSection(const std::vector<Bytes>& records) {
    Bytes s;
    PutU32(s, static_cast<std::uint32_t>(records.size()));
    size_t base = 4 + 4 * records.size();
    size_t offset = base;
    for (const auto& r : records) {
        PutU32(s, static_cast<std::uint32_t>(offset));
        offset += r.size();
    }
    for (const auto& r : records) s.insert(s.end(), r.begin(), r.end());
    return s;
}

// The item holds a 12-byte header (record count, record size, zero) followed by the records. The
// first record's first word therefore sits at item bytes 12 to 15, which Compile reads as the
// setting value.
Bytes ListItem(const json& def, const Derived& d, const std::string& where) {
    size_t size = ParseNumber(def.at("size"), where);
    const json& records = def.at("records");
    if (size == 0 || records.empty()) Fail(where + ": empty list");
    Bytes item;
    PutU32(item, static_cast<std::uint32_t>(records.size()));
    PutU32(item, static_cast<std::uint32_t>(size));
    PutU32(item, 0);
    for (const auto& rec : records) {
        Bytes r = EncodeRecord(rec, size, d, where);
        item.insert(item.end(), r.begin(), r.end());
    }
    return item;
}

// ---- papers and media ----

struct Paper {
    std::uint32_t id = 0, kind = 0;
    std::int32_t width = 0, length = 0, top = 0, bottom = 0, left = 0, right = 0;
    std::int32_t extraLength = 0, leftExtension = 0, rightExtension = 0;
    std::string name;
};

// The identifier, name, kind, size and all four margins are required, and at() throws if any is
// absent. The three extension values default to 0.
Paper ReadPaper(const json& p) {
    Paper r;
    r.id = ParseNumber(p.at("id"), "paper");
    r.name = p.at("name").get<std::string>();
    std::string where = "paper " + r.name;
    r.kind = ParseNumber(p.at("kind"), where);
    r.width = static_cast<std::int32_t>(ParseNumber(p.at("width"), where));
    r.length = static_cast<std::int32_t>(ParseNumber(p.at("length"), where));
    const json& m = p.at("margins");
    r.top = static_cast<std::int32_t>(ParseNumber(m.at("top"), where));
    r.bottom = static_cast<std::int32_t>(ParseNumber(m.at("bottom"), where));
    r.left = static_cast<std::int32_t>(ParseNumber(m.at("left"), where));
    r.right = static_cast<std::int32_t>(ParseNumber(m.at("right"), where));
    r.extraLength = static_cast<std::int32_t>(ParseNumber(p.value("extraLength", json(0)), where));
    r.leftExtension = static_cast<std::int32_t>(ParseNumber(p.value("leftExtension", json(0)), where));
    r.rightExtension = static_cast<std::int32_t>(ParseNumber(p.value("rightExtension", json(0)), where));
    return r;
}

// The name goes in at offset 8 and is limited to 126 bytes, so bytes 134 to 139 stay zero and
// terminate it. Printable width and length are the size minus the margins. The borderless flag at
// 144 is 1 only when all four margins are zero. Bytes 0 to 3 and from 192 on stay zero.
Bytes EncodePaper(const Paper& p) {
    Bytes r(224, 0);
    auto put = [&](size_t at, std::uint32_t v) { SetU32(r, at, v); };
    put(4, p.id);
    Bytes name = Utf16(p.name);
    if (name.size() > 126) Fail("paper name longer than 63 characters: " + p.name);
    std::copy(name.begin(), name.end(), r.begin() + 8);
    put(140, p.kind);
    bool borderless = p.top == 0 && p.bottom == 0 && p.left == 0 && p.right == 0;
    put(144, borderless ? 1 : 0);
    put(148, p.width);
    put(152, p.length);
    put(156, p.width - p.left - p.right);
    put(160, p.length - p.top - p.bottom);
    put(164, p.top);
    put(168, p.bottom);
    put(172, p.left);
    put(176, p.right);
    put(180, p.extraLength);
    put(184, p.leftExtension);
    put(188, p.rightExtension);
    return r;
}

// Identifiers must be 1..65535, outside 336..385, and unique. Kinds must be 0..19 or 128..132.
// Margins must leave a positive printable area. Record 256 must exist, must be the last entry, and
// must have a kind in 128..132.
void CheckPapers(const std::vector<Paper>& papers) {
    std::set<std::uint32_t> ids;
    for (size_t i = 0; i < papers.size(); ++i) {
        const Paper& p = papers[i];
        std::string where = "paper " + p.name;
        if (p.id == 0 || p.id > 0xFFFF) Fail(where + ": identifier must be 1..65535");
        if (p.id >= 336 && p.id <= 385) Fail(where + ": identifiers 336-385 belong to user papers");
        if (!ids.insert(p.id).second) Fail(where + ": identifier used twice");
        if (!(p.kind <= 19 || (p.kind >= 128 && p.kind <= 132))) Fail(where + ": unknown kind");
        if (p.width - p.left - p.right <= 0 || p.length - p.top - p.bottom <= 0)
            Fail(where + ": margins leave no printable area");
        if (p.id == 256) {
            if (i + 1 != papers.size()) Fail("the custom size record must be the last preset paper");
            if (p.kind < 128 || p.kind > 132) Fail("the custom size record needs a roll-label kind");
        }
    }
    if (!ids.count(256)) Fail("the paper table needs the custom size record (256)");
}

// Checks the key (nonzero, outside 262..271, and unique across calls through the shared keys set),
// the class, and eight duty values of at most 100. The 180-byte record holds the key at 0, the
// UTF-16 name at 4, the class at 132, and the duties at 136..167.
Bytes EncodeMedia(const json& m, std::set<std::uint32_t>& keys) {
    std::uint32_t key = ParseNumber(m.at("key"), "media");
    std::string name = m.at("name").get<std::string>();
    std::string where = "media " + name;
    std::uint32_t cls = ParseNumber(m.at("class"), where);
    const json& duty = m.at("duty");
    if (key == 0) Fail(where + ": key 0 marks an empty slot");
    if (key >= 262 && key <= 271) Fail(where + ": keys 262-271 belong to user media");
    if (!keys.insert(key).second) Fail(where + ": key used twice");
    if (cls != 1 && cls != 2 && cls != 5 && cls != 7 && cls != 8)
        Fail(where + ": media class must be 1, 2, 5, 7 or 8");
    if (duty.size() != 8) Fail(where + ": eight duty percentages expected");
    Bytes r(180, 0);
    SetU32(r, 0, key);
    Bytes n = Utf16(name);
    if (n.size() > 126) Fail(where + ": name longer than 63 characters");
    std::copy(n.begin(), n.end(), r.begin() + 4);
    SetU32(r, 132, cls);
    for (size_t i = 0; i < 8; ++i) {
        std::uint32_t v = ParseNumber(duty[i], where);
        if (v > 100) Fail(where + ": duty percentage above 100");
        SetU32(r, 136 + 4 * i, v);
    }
    return r;
}

// ---- texts and templates ----

Bytes MessageItem(const json& m, const std::string& where) {
    Bytes text = Utf16(m.at("text").get<std::string>());
    Bytes caption = Utf16(m.at("caption").get<std::string>());
    if (text.empty()) Fail(where + ": empty message");
    // Both texts take S bytes; S keeps room for a terminating zero after the longer one.
    size_t s = std::max(text.size(), caption.size()) + 2;
    text.resize(s, 0);
    caption.resize(s, 0);
    Bytes item;
    PutU32(item, 1);
    PutU32(item, static_cast<std::uint32_t>(s));
    item.insert(item.end(), text.begin(), text.end());
    item.insert(item.end(), caption.begin(), caption.end());
    PutU32(item, ParseNumber(m.at("styleA"), where));
    PutU32(item, ParseNumber(m.at("styleB"), where));
    return item;
}

// The item holds a count of 1, the byte length, and the UTF-16 text without a terminator. For
// example, "Hi" gives 1, 4 and four text bytes.
Bytes StringItem(const json& s, const std::string& where) {
    Bytes text = Utf16(s.at("text").get<std::string>());
    if (text.empty()) Fail(where + ": empty string");
    Bytes item;
    PutU32(item, 1);
    PutU32(item, static_cast<std::uint32_t>(text.size()));
    item.insert(item.end(), text.begin(), text.end());
    return item;
}

// The hex text is whitespace-separated two-character tokens, such as "1B 40". A token that is not
// hexadecimal makes stoul throw, and main reports it. The item is the byte count followed by the
// bytes.
Bytes TemplateItem(const json& t, const std::string& where) {
    std::istringstream hex(t.at("hex").get<std::string>());
    Bytes bytes;
    std::string tok;
    while (hex >> tok) {
        if (tok.size() != 2) Fail(where + ": bad hex byte " + tok);
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
    }
    if (bytes.empty()) Fail(where + ": empty template");
    Bytes item;
    PutU32(item, static_cast<std::uint32_t>(bytes.size()));
    item.insert(item.end(), bytes.begin(), bytes.end());
    return item;
}

// The whole key must be read as a number. "12a" fails here, and an empty key makes stoul throw.
unsigned Id(const std::string& key) {
    size_t used = 0;
    unsigned long v = std::stoul(key, &used);
    if (used != key.size()) Fail("bad identifier " + key);
    return static_cast<unsigned>(v);
}

// ---- the whole file ----

struct Model {
    json device, texts, commands;
};

Bytes Compile(const Model& m) {
    // Papers first: the setting lists refer to the table's counts.
    std::vector<Paper> papers;
    for (const auto& p : m.device.at("papers")) papers.push_back(ReadPaper(p));
    CheckPapers(papers);
    // Both counts are the number of papers in the table.
    Derived d{static_cast<std::uint32_t>(papers.size()), static_cast<std::uint32_t>(papers.size())};

    DirectorySection caps(1000, 1999, Bytes(12, 0));
    for (const auto& [key, def] : m.device.at("capabilities").items())
        caps.Add(Id(key), ListItem(def, d, "item " + key));
    DirectorySection settings(2000, 2999, Bytes(12, 0));
    std::map<unsigned, std::uint32_t> settingValue;
    for (const auto& [key, def] : m.device.at("settings").items()) {
        Bytes item = ListItem(def, d, "item " + key);
        settings.Add(Id(key), item);
        // Reads the first word of the item's first record, little-endian, as the setting's value
        // for the checks below.
        settingValue[Id(key)] = item[12] | item[13] << 8 | item[14] << 16 | item[15] << 24;
    }

    // Consistency of the setting defaults with the tables.
    auto need = [&](unsigned id) {
        if (!settingValue.count(id)) Fail("setting item " + std::to_string(id) + " missing");
        return settingValue[id];
    };
    bool defaultPaperFound = false;
    // The default paper setting must hold the identifier of a paper in the table.
    for (const auto& p : papers) defaultPaperFound |= p.id == need(2030);
    if (!defaultPaperFound) Fail("item 2030 names no paper of the table");
    if (need(2025) > 50) Fail("item 2025: at most 50 user papers");
    if (need(2029) > 10) Fail("item 2029: at most 10 favourites");
    for (unsigned id : {2000u, 2001u, 2004u, 2005u, 2006u, 2008u, 2009u, 2010u, 2011u, 2012u, 2013u,
                        2015u, 2016u, 2017u, 2018u, 2019u, 2020u, 2021u, 2024u, 2026u, 2027u, 2028u})
        need(id);
    if (need(2018) < 40) Fail("item 2018: at least 40 peak dot count blocks");
    if (need(2015) == 0) Fail("item 2015: band height 0");

    std::vector<Bytes> paperRecords;
    for (const auto& p : papers) paperRecords.push_back(EncodePaper(p));

    std::vector<Bytes> mediaRecords;
    std::set<std::uint32_t> keys;
    bool key1Class1 = false;
    for (const auto& md : m.device.at("media")) {
        mediaRecords.push_back(EncodeMedia(md, keys));
        // A media with key 1 and class 1 must be present.
        key1Class1 |= ParseNumber(md.at("key"), "media") == 1 && ParseNumber(md.at("class"), "media") == 1;
    }
    if (!key1Class1) Fail("the media table needs key 1 of class 1 (the default media)");

    // Texts: a message item is 16 bytes even when empty (header and two style words).
    DirectorySection texts(4000, 5999, Bytes(16, 0));
    for (const auto& [key, def] : m.texts.at("messages").items()) {
        unsigned id = Id(key);
        // Messages and strings share one directory, in separate identifier ranges.
        if (id < 4000 || id > 4327) Fail("message " + key + " outside 4000-4327");
        texts.Add(id, MessageItem(def, "message " + key));
    }
    for (const auto& [key, def] : m.texts.at("strings").items()) {
        unsigned id = Id(key);
        if (id < 4328 || id > 5444) Fail("string " + key + " outside 4328-5444");
        texts.Add(id, StringItem(def, "string " + key));
    }

    DirectorySection commands(6000, 6999, Bytes(4, 0));
    DirectorySection settingTemplates(7000, 7999, Bytes(4, 0));
    std::set<unsigned> templateIds;
    for (const auto& [key, def] : m.commands.at("templates").items()) {
        unsigned id = Id(key);
        Bytes item = TemplateItem(def, "template " + key);
        (id < 7000 ? commands : settingTemplates).Add(id, item);
        templateIds.insert(id);
    }
    // Templates 6000..6041 and 7000..7026 must all be defined.
    for (unsigned id = 6000; id <= 6041; ++id)
        if (!templateIds.count(id)) Fail("template " + std::to_string(id) + " missing");
    for (unsigned id = 7000; id <= 7026; ++id)
        if (!templateIds.count(id)) Fail("template " + std::to_string(id) + " missing");

    // Signature block.
    const json& sig = m.device.at("signature");
    Bytes signature;
    // The magic text is followed by three zero bytes, then the version text with its terminator,
    // padded to 4.
    for (char c : sig.at("magic").get<std::string>()) signature.push_back(static_cast<std::uint8_t>(c));
    signature.insert(signature.end(), 3, 0);
    std::string version = sig.at("version").get<std::string>();
    if (version.find("Version 2.05") == std::string::npos) Fail("version text lacks Version 2.05");
    for (char c : version) signature.push_back(static_cast<std::uint8_t>(c));
    signature.push_back(0);
    PadTo4(signature);

    std::vector<Bytes> sections = {caps.Build(),     settings.Build(),         RecordSection(paperRecords),
                                   texts.Build(),    commands.Build(),         settingTemplates.Build(),
                                   RecordSection(mediaRecords)};

    // The header is 17 words (68 bytes). The signature's size and offset are at 4 and 8. Section i
    // has its size at 12 + 8i and its offset at 16 + 8i, so the last section uses bytes 60 and 64.
    // Offsets are absolute in the file, and each section starts 4-aligned.
    Bytes file(68, 0);
    SetU32(file, 0, 0x00020005); // format tag (not read by the library)
    SetU32(file, 4, static_cast<std::uint32_t>(signature.size()));
    SetU32(file, 8, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), signature.begin(), signature.end());
    for (size_t i = 0; i < sections.size(); ++i) {
        PadTo4(file);
        SetU32(file, 12 + 8 * i, static_cast<std::uint32_t>(sections[i].size()));
        SetU32(file, 16 + 8 * i, static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), sections[i].begin(), sections[i].end());
    }
    return file;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    // Arguments are read as "--name value" pairs. A trailing unpaired argument is ignored, and a
    // repeated name keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* k : {"--device", "--texts", "--commands", "--out"}) {
        if (!args.count(k)) {
            std::fprintf(stderr, "usage: difc --device F --texts F --commands F --out VKR57DI.dif\n");
            return 2;
        }
    }
    try {
        // All three files are parsed and the whole image is compiled before anything is written.
        Model m{Load(args["--device"]), Load(args["--texts"]), Load(args["--commands"])};
        Bytes file = Compile(m);
        // The output is written to a .tmp file and then renamed, so the output path never holds a
        // partly written file.
        std::string tmp = args["--out"] + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
            // The stream state is checked after the write. Exit codes are 2 for usage, 1 for any
            // failure and 0 for success.
            if (!out) Fail("cannot write " + tmp);
        }
        if (std::rename(tmp.c_str(), args["--out"].c_str()) != 0) Fail("cannot write " + args["--out"]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "difc: %s\n", e.what());
        return 1;
    }
    return 0;
}
