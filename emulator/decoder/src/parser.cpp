// Framing and decoding of single commands. A command's size comes from its first bytes (ESC F:
// 32-bit length; ESC m: its counted sub-commands; every other letter: 16-bit length); which
// command it is comes from the template whose head it carries.
#include "stream/parser.h"

#include "family.h"

#include <cstdio>

namespace tlx::stream {
namespace {

// Big-endian 16-bit read with no bounds check, so callers first make sure both bytes lie in the
// data.
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
// Little-endian counterpart, used for the 16-bit length or count in a command head.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Little-endian 32-bit read, used for the long raster length at bytes 2 to 5 of its head; e.g.
// bytes 00 00 01 00 give 0x10000.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Formats into a fixed 200-byte buffer with snprintf, so a message longer than 199 characters is
// cut short rather than overflowing.
std::string Format(const char* fmt, auto... args) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Reads the bytes of one command or sub-command; a byte past its end reads as 0, so a decoder
// never depends on the template announcing the length the language expects.
class Bytes {
public:
    Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    // Bounds-checked byte read; every wider read below is built on it and so inherits the zero
    // fill.
    std::uint8_t U8(std::size_t k) const { return k < n_ ? p_[k] : 0; }
    std::uint16_t U16(std::size_t k) const { return static_cast<std::uint16_t>(U8(k) << 8 | U8(k + 1)); }
    std::uint16_t U16le(std::size_t k) const { return static_cast<std::uint16_t>(U8(k) | U8(k + 1) << 8); }
    // Two big-endian halves, so bytes 00 01 00 02 give 0x00010002.
    std::uint32_t U32(std::size_t k) const { return static_cast<std::uint32_t>(U16(k)) << 16 | U16(k + 2); }
    std::string Text(std::size_t k, std::size_t count) const {
        std::string s;
        for (std::size_t i = 0; i < count; ++i) s += static_cast<char>(U8(k + i));
        return s;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// Compares the first four template bytes (ESC or group, letter or item, and the two-byte length or
// count field) with the data, or the whole template if it is shorter. Fewer available bytes than
// that is a mismatch, so the comparison never reads past `available`.
bool HeadMatches(std::span<const std::uint8_t> tmpl, const std::uint8_t* p, std::size_t available) {
    std::size_t head = std::min<std::size_t>(4, tmpl.size());
    if (head > available) return false;
    for (std::size_t i = 0; i < head; ++i)
        if (tmpl[i] != p[i]) return false;
    return true;
}

// The whole template, except the bytes that the getter overwrites with parameters.
bool WholeMatches(std::uint16_t id, std::span<const std::uint8_t> tmpl, const std::uint8_t* p, std::size_t size) {
    // A template longer than the command cannot match, which also keeps every p[i] inside the
    // command.
    if (tmpl.size() > size) return false;
    for (std::size_t i = 0; i < tmpl.size(); ++i)
        if (tmpl[i] != p[i] && !OverwrittenByGetter(id, i)) return false;
    return true;
}

// Offsets count from the end of the 4-byte command head. Fields are big-endian except formPage,
// which is little-endian, and bytes past the command's end read as 0.
PageSetup ReadPageSetup(const Bytes& b) {
    PageSetup s;
    s.paperKind = b.U8(0);
    s.format = b.U8(1);
    s.paperLength = b.U16(2);
    s.paperWidth = b.U16(4);
    s.topMargin = b.U16(6);
    s.printableLength = b.U16(8);
    s.leftOffset = b.U16(10);
    s.printableWidth = b.U16(12);
    s.extraLength = b.U16(14);
    s.extraLength2 = b.U16(16);
    s.lineBytes = b.U16(18);
    s.feed = b.U8(20);
    s.flags = b.U8(21);
    s.fixed22 = b.U8(22);
    s.adjustLevel = b.U8(23);
    s.borderless = b.U8(24);
    s.kind18 = b.U8(25);
    s.overlayWord = b.U16(26);
    s.formPage = b.U16le(28);
    s.xResolution = b.U16(30);
    s.yResolution = b.U16(32);
    s.headXResolution = b.U16(34);
    s.headYResolution = b.U16(36);
    return s;
}

// Decodes an identified setting sub-command's parameters from its data, which starts after the
// 4-byte sub-command head. Ids not listed here yield NoOperation.
sub::Params SubParams(std::uint16_t id, const Bytes& d, std::uint16_t length) {
    switch (id) {
    case 7000: return sub::SleepTimer{d.U16le(0), d.U16(2)};
    case 7001: {
        sub::Registration r;
        for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::int8_t>(d.U8(i));
        return r;
    }
    case 7002:
    case 7004: {
        // Both table ids share one layout: 7002 gives table kind 1 and 7004 kind 2, and the first
        // big-endian word is the block count.
        sub::Table t{static_cast<std::uint8_t>(id == 7002 ? 1 : 2), d.U16(0), {}};
        std::size_t values = (length - 4u) / 4u; // the length was checked to be 24 N + 4
        t.values.reserve(values);
        // Values are big-endian 32-bit words starting at offset 2; e.g. 2 blocks give a length of
        // 52, so 12 values are read at offsets 2, 6, ..., 46.
        for (std::size_t i = 0; i < values; ++i) t.values.push_back(d.U32(2 + 4 * i));
        return t;
    }
    case 7003: return sub::Clock{d.Text(0, 12)};
    case 7005: return sub::RegistrationPaperClass{d.U16le(0)};
    case 7006: return sub::SpecialSettings{d.U8(0), d.U8(1), d.U8(2)};
    case 7007: return sub::CutPosition{d.U8(0), d.U8(1)};
    case 7013: return sub::SleepNow{};
    case 7014: return sub::Commit{};
    case 7015: return sub::ServiceMode{d.U8(0)};
    case 7016: return sub::ServiceParameter{d.U8(0), static_cast<std::int16_t>(d.U16(2))};
    case 7017: return sub::ServiceReset{};
    case 7018: return sub::TearOff{d.U8(0)};
    case 7019: return sub::ReserveAreaClear{};
    // Only the value 1 turns the mode on; any other byte, including 0, gives false.
    case 7022: return sub::CrInkMode{d.U8(0) == 1};
    case 7023: return sub::CrAcknowledge{};
    case 7024: return sub::CrExchangeControl{d.U8(0), d.U8(1)};
    // Reads the second data byte, not the first.
    case 7025: return sub::CrExchangeMode{d.U8(1) == 1};
    case 7026: return sub::CrExchangePrepare{};
    default: return sub::NoOperation{};
    }
}

// Identifies one sub-command whose bytes [q, q + 4 + length) lie in the data.
std::variant<SubCommand, FramingError> ReadSubCommand(const std::uint8_t* base, std::size_t q,
                                                      const Templates& templates) {
    // The caller has already checked that the 4-byte head and the announced data fit, so p[0] to
    // p[3] are in range.
    const std::uint8_t* p = base + q;
    SubCommand s;
    s.offset = q;
    s.group = p[0];
    s.item = p[1];
    // Sub-command lengths are big-endian, unlike the little-endian lengths in command heads.
    s.length = Be16(p + 2);
    Bytes data(p + 4, s.length);
    std::uint16_t sameId = 0;
    // Scans setting templates in id order. The first with the same group and item is remembered
    // for the error message, and the first whose head also carries this length wins.
    for (std::uint16_t id = kFirstSettingId; id <= kLastSettingId; ++id) {
        auto t = templates.Bytes(id);
        if (t.size() < 2 || t[0] != p[0] || t[1] != p[1]) continue;
        if (!sameId) sameId = id;
        if (!HeadMatches(t, p, 4)) continue;
        s.templateId = id;
        if (id == 7021) { // the tear-off state request is an information request with a template
            s.params = sub::InformationRequest{s.item};
            return s;
        }
        // A table's length must be 24 per block plus 4; e.g. a count of 1 needs 28 bytes and a
        // count of 2 needs 52. A length under 4 is rejected before the count is trusted.
        if ((id == 7002 || id == 7004) &&
            (s.length < 4 || s.length != 24u * data.U16(0) + 4u))
            return FramingError{q, ErrorKind::BadLength,
                                Format("table sub-command %02X %02X: length %u, but %u blocks need %u", p[0], p[1],
                                       s.length, data.U16(0), s.length < 2 ? 4u : 24u * data.U16(0) + 4u)};
        s.params = SubParams(id, data, s.length);
        return s;
    }
    // Some template has the same group and item but none has this length, so this is a length
    // error reporting the length that the first such template carries in its bytes 2 and 3.
    if (sameId) {
        auto t = templates.Bytes(sameId);
        return FramingError{q, ErrorKind::BadLength,
                            Format("sub-command %02X %02X: length %u, its template (%u) announces %u", p[0], p[1],
                                   s.length, sameId, t.size() >= 4 ? Be16(t.data() + 2) : 0u)};
    }
    // No template has this group and item at all. A zero-length sub-command in the
    // information-request group still counts as a request, and anything else is kept as Unknown
    // rather than failing.
    auto request = templates.Bytes(7021);
    if (!request.empty() && s.group == request[0] && s.length == 0)
        s.params = sub::InformationRequest{s.item};
    else
        s.params = sub::Unknown{};
    return s;
}

// The step's next position stays at the failing offset, so the caller never advances past an
// error.
Step Fail(std::size_t offset, ErrorKind kind, std::string message) {
    return Step{FramingError{offset, kind, std::move(message)}, offset};
}

// The reserved bytes of each command (offsets from the command's start), which the printer
// requires to be 0.
struct ReservedRange {
    std::size_t from, to; // [from, to)
};
// e.g. for Copies, bytes 6 and 7 follow the 16-bit count at bytes 4 and 5; for PageSetup, bytes 42
// and 43 follow the 38 parameter bytes read after the head.
std::vector<ReservedRange> ReservedBytes(Family family) {
    switch (family) {
    case Family::JobHeader: return {{5, 8}};
    case Family::Compression:
    case Family::Control: return {{5, 6}};
    case Family::BlankLines:
    case Family::EmptyBlocks:
    case Family::Copies: return {{6, 8}};
    case Family::End: return {{7, 8}};
    case Family::InternalPage: return {{5, 6}, {18, 28}};
    case Family::PageSetup: return {{42, 44}};
    case Family::RasterLong: return {{6, 8}};
    default: return {};
    }
}

// The printer's rules beyond the framing for a command of `family`; nothing when it keeps them.
std::optional<FramingError> CheckStrict(Family family, const Command& c, const std::uint8_t* p) {
    // Ranges are clipped to the command size, so a short command is checked only over the bytes it
    // has; the reported offset is absolute in the data.
    for (const ReservedRange& r : ReservedBytes(family))
        for (std::size_t k = r.from; k < r.to && k < c.size; ++k)
            if (p[k] != 0)
                return FramingError{c.offset + k, ErrorKind::Reserved,
                                    Format("reserved byte %zu of ESC %c is %02X, not 0", k, c.letter, p[k])};
    if (family == Family::RasterShort || family == Family::RasterLong) {
        // The payload length after the 8-byte (long) or 4-byte (short) head.
        const std::size_t length = c.size - (family == Family::RasterLong ? 8 : 4);
        if (length % 4 != 0)
            return FramingError{c.offset, ErrorKind::BadLength,
                                Format("raster data of %zu bytes: not padded to a multiple of 4", length)};
        // The long form is accepted only when a 16-bit length could not hold the payload; e.g.
        // 0x10000 bytes pass and 0xFFFC bytes fail.
        if (family == Family::RasterLong && length <= 0xFFFF)
            return FramingError{c.offset, ErrorKind::BadLength,
                                Format("long raster data form for %zu bytes, which the short form carries", length)};
    }
    if (family == Family::BlockSize) {
        const auto* s = std::get_if<BlockSize>(&c.params);
        bool gap = false;
        // Plane letters fill bytes 4 to 11 from the front, and after the first 0 every byte must
        // stay 0, so C M 0 Y fails at the Y.
        for (std::size_t i = 4; i < 12; ++i) {
            if (p[i] == 0) gap = true;
            else if (gap)
                return FramingError{c.offset + i, ErrorKind::Reserved,
                                    Format("plane letter after the end of the plane set at byte %zu", i)};
        }
        // Whole strings are compared, so the order of the letters matters: MCYK fails.
        if (s && s->letters != "K" && s->letters != "CMYK" && s->letters != "CMYKcm")
            return FramingError{c.offset, ErrorKind::BadLength,
                                "plane set \"" + s->letters + "\" is none of K, CMYK and CMYKcm"};
    }
    return std::nullopt;
}

} // namespace

// Tests four fixed bytes at even positions among the first eight; Parse uses this to detect a form
// file in Auto mode.
bool HasFormSignature(std::span<const std::uint8_t> data) {
    return data.size() >= 8 && data[0] == 0x92 && data[2] == 0x8C && data[4] == 0x99 && data[6] == 0x8C;
}

Step ParseCommand(std::span<const std::uint8_t> data, std::size_t offset, const Templates& templates,
                  bool formStream, bool strict) {
    const std::size_t n = data.size();
    // Every failure in this function returns next = offset through Fail.
    if (offset >= n) return Fail(offset, ErrorKind::Truncated, "no command: end of the data");
    const std::uint8_t* p = data.data() + offset;
    const std::size_t left = n - offset;
    // The framing bytes come from the templates rather than being fixed in this code.
    const Letters letters = FramingLetters(templates);
    if (p[0] != letters.esc)
        return Fail(offset, ErrorKind::NotACommand, Format("byte %02X where a command must start", p[0]));
    if (left < 2) return Fail(offset, ErrorKind::Truncated, "command cut after its ESC byte");

    Command c;
    c.offset = offset;
    c.letter = p[1];
    // Letter 0 marks the end of the data: it is two bytes with no length field, and Parse stops
    // after it.
    if (c.letter == 0) {
        c.size = 2;
        c.params = EndOfData{};
        return Step{std::move(c), offset + 2};
    }

    // Size by the framing rules.
    Setting setting;
    if (c.letter == letters.longRaster) {
        if (left < 8) return Fail(offset, ErrorKind::Truncated, "long raster data head cut short");
        // Computed in 64 bits so a length near 2^32 plus the 8-byte head cannot wrap; e.g. a
        // length of 0x10000 gives a 0x10008-byte command.
        std::uint64_t size = 8ull + Le32(p + 2);
        if (size > left)
            return Fail(offset, ErrorKind::Truncated,
                        Format("raster data of %u bytes runs past the end of the data (%zu bytes left)", Le32(p + 2),
                               left - 8));
        c.size = static_cast<std::size_t>(size);
    } else if (c.letter == letters.setting) {
        if (left < 4) return Fail(offset, ErrorKind::Truncated, "setting command head cut short");
        // The count is little-endian, and each sub-command is a 4-byte head plus its big-endian
        // length, read at absolute positions q.
        setting.count = Le16(p + 2);
        std::size_t q = offset + 4;
        for (unsigned i = 0; i < setting.count && q < n; ++i) { // a short count ends with the data
            if (n - q < 4)
                return Fail(q, ErrorKind::Truncated, Format("head of setting sub-command %u cut short", i + 1));
            std::size_t subSize = 4u + Be16(data.data() + q + 2);
            if (subSize > n - q)
                return Fail(q, ErrorKind::Truncated,
                            Format("setting sub-command %u runs past the end of the data", i + 1));
            // An identification error stops the whole command, and the step reports the
            // sub-command's offset.
            auto sub = ReadSubCommand(data.data(), q, templates);
            if (auto* e = std::get_if<FramingError>(&sub)) return Step{std::move(*e), q};
            setting.subCommands.push_back(std::move(std::get<SubCommand>(sub)));
            q += subSize;
        }
        // The printer waits for every announced sub-command: a count the data end before is a
        // command cut short.
        if (strict && setting.subCommands.size() < setting.count)
            return Fail(q, ErrorKind::Truncated,
                        Format("setting command announces %u sub-commands, the data end after %zu", setting.count,
                               setting.subCommands.size()));
        // The command spans the head plus every sub-command read, so a short count in lenient mode
        // still yields a consistent size.
        c.size = q - offset;
    } else {
        if (left < 4) return Fail(offset, ErrorKind::Truncated, "command head cut short");
        // e.g. a length field of 0x0010 gives a 20-byte command.
        std::size_t size = 4u + Le16(p + 2);
        if (size > left)
            return Fail(offset, ErrorKind::Truncated,
                        Format("ESC %c of %zu bytes runs past the end of the data (%zu bytes left)",
                               c.letter >= 0x20 && c.letter < 0x7F ? c.letter : '?', size, left));
        c.size = size;
    }

    // Which command: the template whose head it carries.
    std::uint16_t headId = 0, sameLetter = 0;
    // The first template with this ESC and letter is kept for the error message. The first whose
    // first four bytes, length or count field included, match the data decides the family.
    for (std::uint16_t id = kFirstCommandId; id <= kLastCommandId; ++id) {
        auto t = templates.Bytes(id);
        if (t.size() < 2 || t[0] != p[0] || t[1] != p[1]) continue;
        if (!sameLetter) sameLetter = id;
        if (HeadMatches(t, p, c.size)) {
            headId = id;
            break;
        }
    }
    // A letter that no template knows is framed by its length and kept as Other, so parsing
    // continues past it.
    if (!sameLetter) {
        c.params = Other{};
        return Step{std::move(c), offset + c.size};
    }
    // The letter is known but no template carries this length, so this is an error naming the
    // length the first template announces.
    if (!headId) {
        auto t = templates.Bytes(sameLetter);
        return Fail(offset, ErrorKind::BadLength,
                    Format("ESC %c with length %u: its template (%u) announces %u", c.letter, Le16(p + 2), sameLetter,
                           t.size() >= 4 ? Le16(t.data() + 2) : 0u));
    }
    const Family family = FamilyOf(headId);
    // From the head match onward, the first template of the same family whose bytes all match,
    // except those the getter overwrites, names the exact command. If none matches, templateId
    // keeps its default and the parameters are still decoded by family.
    for (std::uint16_t id = headId; id <= kLastCommandId; ++id) {
        if (FamilyOf(id) != family) continue;
        auto t = templates.Bytes(id);
        if (t.size() >= 2 && t[1] == c.letter && WholeMatches(id, t, p, c.size)) {
            c.templateId = id;
            break;
        }
    }

    // Parameter offsets below count from the command's start, so the 4-byte head comes first and
    // most values begin at byte 4.
    Bytes b(p, c.size);
    std::size_t next = offset + c.size;
    switch (family) {
    case Family::JobHeader: c.params = JobHeader{b.U8(4)}; break;
    case Family::Compression: c.params = Compression{b.U8(4)}; break;
    case Family::Control: c.params = Control{b.U8(4)}; break;
    case Family::BlankLines: c.params = BlankLines{b.U16(4)}; break;
    case Family::EmptyBlocks: c.params = EmptyBlocks{b.U16(4)}; break;
    case Family::NoOperation: c.params = NoOperation{b.U16(4)}; break;
    case Family::Copies: c.params = Copies{b.U16(4)}; break;
    // PageSetup is read from after the head, matching ReadPageSetup's offsets.
    case Family::PageSetup: c.params = ReadPageSetup(Bytes(p + 4, c.size - 4)); break;
    case Family::End: c.params = End{b.U16(4), b.U8(6)}; break;
    case Family::InternalPage: c.params = InternalPage{b.U8(4), b.Text(6, 12)}; break;
    // The setting was built while framing, so its sub-commands are moved in rather than read
    // again.
    case Family::Setting: c.params = std::move(setting); break;
    case Family::BlockSize: {
        BlockSize s;
        // Zero bytes are skipped, so a gap in the plane set vanishes here; only the strict check
        // reports it.
        for (std::size_t i = 4; i < 12; ++i)
            if (b.U8(i)) s.letters += static_cast<char>(b.U8(i));
        s.blockSize = b.U32(12);
        c.params = std::move(s);
        break;
    }
    case Family::RasterShort:
    case Family::RasterLong: {
        bool longForm = family == Family::RasterLong;
        RasterData r;
        r.longForm = longForm;
        // dataOffset is absolute in the data and points past the head at the first raster byte.
        r.dataOffset = offset + (longForm ? 8 : 4);
        r.length = static_cast<std::uint32_t>(c.size - (longForm ? 8 : 4));
        c.params = r;
        // In a form stream a column-count block follows each raster command. next skips over it,
        // but it is neither counted in c.size nor decoded.
        if (formStream) {
            if (n - next < kColumnCountBytes)
                return Fail(offset, ErrorKind::Truncated, "column count block after the raster data cut short");
            next += kColumnCountBytes;
        }
        break;
    }
    }
    // On a strict failure the step's next is the offset of the offending byte.
    if (strict)
        if (auto e = CheckStrict(family, c, p)) return Step{std::move(*e), e->offset};
    return Step{std::move(c), next};
}

ParsedStream Parse(std::span<const std::uint8_t> data, const Templates& templates, ParseOptions options) {
    ParsedStream out;
    // Yes forces form parsing, Auto relies on the signature, and anything else parses a plain
    // stream.
    out.formFile = options.formFile == FormFile::Yes ||
                   (options.formFile == FormFile::Auto && HasFormSignature(data));
    std::size_t pos = 0;
    if (out.formFile) {
        if (data.size() < kFormHeaderBytes) {
            out.error = FramingError{0, ErrorKind::Truncated, "form file shorter than its 76-byte header"};
            return out;
        }
        pos = kFormHeaderBytes;
    }
    // Stops at the end of the data, at the first error, or after an end-of-data command; commands
    // read before an error stay in out.commands.
    while (pos < data.size()) {
        Step step = ParseCommand(data, pos, templates, out.formFile, options.strict);
        if (auto* e = std::get_if<FramingError>(&step.result)) {
            out.error = std::move(*e);
            break;
        }
        out.commands.push_back(std::move(std::get<Command>(step.result)));
        if (std::holds_alternative<EndOfData>(out.commands.back().params)) break;
        pos = step.next;
    }
    return out;
}

} // namespace tlx::stream
