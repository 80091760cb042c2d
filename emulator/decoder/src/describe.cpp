// Text of commands for people: names and decoded parameters.
#include "stream/parser.h"

#include <algorithm>
#include <cstdio>

namespace tlx::stream {
namespace {

// Formats into a 256-byte stack buffer, so text longer than 255 characters is cut off; snprintf
// still ends it with a null, and the result is built from that prefix. The peak dot table is built
// piece by piece for this reason, so each call stays short.
std::string Format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Bytes outside printable ASCII (0x20 to 0x7E) show as '?', so a stray letter or group byte never
// puts control characters into the text.
char Printable(std::uint8_t b) { return b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?'; }

// An id of 0 means the command was recognised without a template item; otherwise the note is the
// item number, e.g. 6005 gives "  [6005]".
std::string TemplateNote(std::uint16_t id) { return id ? Format("  [%u]", id) : std::string("  [no template]"); }

// Visitor for std::visit over a sub-command's parameters, with one overload per alternative; each
// returns the text that follows the group and item head built in Describe(const SubCommand&).
struct SubText {
    std::string operator()(const sub::Unknown&) const { return "unknown sub-command, skipped"; }
    std::string operator()(const sub::NoOperation&) const { return "no operation"; }
    std::string operator()(const sub::InformationRequest& r) const {
        return Format("information request, item 0x%02X", r.item);
    }
    std::string operator()(const sub::SleepTimer& t) const {
        // A second timer of 0 gets " (off)" appended; the first timer is printed as it stands.
        return Format("sleep timer  first %u min, second %u min%s", t.first, t.second, t.second ? "" : " (off)");
    }
    std::string operator()(const sub::SleepNow&) const { return "enter sleep mode now"; }
    std::string operator()(const sub::Registration& r) const {
        // Prints byte 0 as the paper class and bytes 1 to 4 and 9 to 12 as the two groups; bytes 5
        // to 8 and any past 12 are not shown.
        const auto& b = r.bytes;
        return Format("head registration  paper class %d, group A %d %d %d %d, group B %d %d %d %d", b[0], b[1], b[2],
                      b[3], b[4], b[9], b[10], b[11], b[12]);
    }
    std::string operator()(const sub::Table& t) const {
        // Only kind 2 is named the peak dot table, the same kind the page model keeps as
        // Page::peaks; any other kind prints as a reserved table.
        std::string s = Format("%s  %u block%s per plane", t.kind == 2 ? "peak dot table" : "reserved table", t.blocks,
                               t.blocks == 1 ? "" : "s");
        static constexpr const char* kPlanes[] = {"C", "M", "Y", "K", "c", "m"};
        // Values are stored plane by plane, `blocks` per plane, so plane p, block i is at p *
        // blocks + i. With 3 blocks, M's values are indices 3 to 5. The size check stops at the
        // end of `values`, so a short table prints fewer numbers instead of reading past it.
        for (std::size_t plane = 0; plane < 6; ++plane) {
            s += Format("\n  %s:", kPlanes[plane]);
            for (std::size_t i = 0; i < t.blocks && plane * t.blocks + i < t.values.size(); ++i)
                s += Format(" %u", t.values[plane * t.blocks + i]);
        }
        return s;
    }
    std::string operator()(const sub::SpecialSettings& s) const {
        return Format("special settings  S1 0x%02X, S2 0x%02X, S3 0x%02X", s.s1, s.s2, s.s3);
    }
    std::string operator()(const sub::TearOff& t) const {
        // 0 is on and 1 is off; any other value is printed as unknown instead of being mapped to
        // either.
        return Format("tear-off  %s", t.value == 0 ? "on" : t.value == 1 ? "off" : "unknown value");
    }
    std::string operator()(const sub::Clock& c) const { return "printer clock  " + c.digits; }
    std::string operator()(const sub::CutPosition& c) const {
        return Format("cut position  stop %u, position %u", c.stop, c.position);
    }
    std::string operator()(const sub::Commit&) const { return "commit settings"; }
    std::string operator()(const sub::RegistrationPaperClass& r) const {
        return Format("registration paper class  %u", r.paperClass);
    }
    std::string operator()(const sub::ServiceMode& m) const { return Format("service mode  %u", m.mode); }
    std::string operator()(const sub::ServiceReset&) const { return "service mode reset"; }
    std::string operator()(const sub::ServiceParameter& p) const {
        return Format("service parameter  %u = %d", p.parameter, p.value);
    }
    std::string operator()(const sub::ReserveAreaClear&) const { return "reserve area clear"; }
    std::string operator()(const sub::CrInkMode& m) const { return Format("CR ink mode  %s", m.on ? "on" : "off"); }
    std::string operator()(const sub::CrExchangeMode& m) const {
        return Format("CR ink exchange mode  %s", m.enter ? "enter" : "leave");
    }
    std::string operator()(const sub::CrExchangePrepare&) const { return "CR ink exchange: prepare"; }
    std::string operator()(const sub::CrAcknowledge&) const { return "CR ink: acknowledge the waiting state"; }
    std::string operator()(const sub::CrExchangeControl& c) const {
        return Format("CR ink exchange control  function %u, %u", c.function, c.value);
    }
};

// Keeps the whole command because Other has no parameters of its own and its text needs the
// command's size.
struct CommandText {
    const Command& c;
    std::string operator()(const JobHeader& k) const { return Format("job header  kind %u (%s)", k.kind, JobKindName(k.kind)); }
    std::string operator()(const Compression& b) const {
        return Format("compression  code %u (%s)", b.code, CompressionName(b.code));
    }
    std::string operator()(const Control& x) const {
        return Format("control  operation %u (%s)", x.operation, OperationName(x.operation));
    }
    std::string operator()(const BlankLines& e) const { return Format("blank lines  %u", e.count); }
    std::string operator()(const EmptyBlocks& e) const { return Format("empty blocks  %u", e.count); }
    std::string operator()(const RasterData& r) const {
        return Format("raster data%s  %u bytes", r.longForm ? " (long)" : "", r.length);
    }
    std::string operator()(const NoOperation& j) const { return Format("no operation  0x%04X", j.value); }
    std::string operator()(const Setting& m) const {
        std::string s = Format("setting  %zu sub-command%s", m.subCommands.size(), m.subCommands.size() == 1 ? "" : "s");
        // The parsed sub-commands differ from the announced count only when the data ended first,
        // which the non-strict parse lets through. The note then shows the announced count.
        if (m.subCommands.size() != m.count) s += Format(" (count %u: the data ended first)", m.count);
        return s;
    }
    std::string operator()(const Copies& n) const { return Format("copies  %u", n.copies); }
    std::string operator()(const PageSetup& p) const {
        return Format("page set-up  printable %u x %u dots, raster line %u bytes, %u x %u dpi", p.printableWidth,
                      p.printableLength, p.lineBytes, p.xResolution, p.yResolution);
    }
    std::string operator()(const End& s) const {
        // Type 1 ends a page and 2 ends a job, the same split the page model makes; any other type
        // is still described with its level.
        return Format("%s  level %u", s.what == 1 ? "end of page" : s.what == 2 ? "end of job" : "end (unknown type)",
                      s.level);
    }
    std::string operator()(const BlockSize& u) const {
        return Format("block size  %s, %u bytes", u.letters.empty() ? "(no planes)" : u.letters.c_str(), u.blockSize);
    }
    std::string operator()(const InternalPage& z) const {
        return Format("internal page  type %u (%s), %s", z.type, InternalPageName(z.type), z.dateTime.c_str());
    }
    std::string operator()(const EndOfData&) const { return "end of data"; }
    std::string operator()(const Other&) const { return Format("unknown letter, skipped (%zu bytes)", c.size); }
};

} // namespace

// Kinds 3 and 4 match the page model's merge: 3 adds the form's dots to the page's, and 4 adds
// them only where the knock-out plane is clear. Numbers not listed fall through to "unknown kind".
const char* JobKindName(unsigned kind) {
    switch (kind) {
    case 0: return "normal job";
    case 1: return "form definition";
    case 2: return "merged with a form by the driver";
    case 3: return "merged with the stored form, mixed";
    case 4: return "merged with the stored form, behind";
    default: return "unknown kind";
    }
}

// Code 3 and anything above 4 have no name and read as "unknown code".
const char* CompressionName(unsigned code) {
    switch (code) {
    case 0: return "none";
    case 1: return "run-length";
    case 2: return "word runs";
    case 4: return "unit runs";
    default: return "unknown code";
    }
}

const char* OperationName(unsigned op) {
    switch (op) {
    case 0: return "nozzle flushing";
    case 1: return "powerful cleaning";
    case 2: return "head cleaning";
    case 4: return "ink tank exchange, phase two";
    case 5: return "ink tank exchange, phase one";
    case 7: return "ink charge";
    case 8: return "service operation 8";
    case 9: return "service operation 9";
    case 10: return "service operation 10";
    case 11: return "CR ink exchange: discharge";
    case 12: return "CR ink exchange: drain";
    default: return "unknown operation";
    }
}

const char* InternalPageName(unsigned type) {
    switch (type) {
    case 0: return "head position adjustment pattern";
    case 1: return "nozzle check pattern";
    case 3: return "printer settings page";
    case 4: return "print quality test page";
    case 5: return "detail head position adjustment pattern";
    case 10: return "reference label test page";
    default: return "unknown page";
    }
}

std::string Describe(const Command& c) {
    // A letter byte of 0 is shown as "00" instead of the '?' that Printable would give, so it
    // stays distinct from other unprintable letters.
    std::string head = c.letter ? std::string(1, Printable(c.letter)) : std::string("00");
    std::string text = head + "  " + std::visit(CommandText{c}, c.params);
    // Unknown letters and the end-of-data command get no template note.
    if (!std::holds_alternative<Other>(c.params) && !std::holds_alternative<EndOfData>(c.params))
        text += TemplateNote(c.templateId);
    return text;
}

std::string Describe(const SubCommand& s) {
    // Head is the group character and the item in two hex digits, e.g. group 'A' item 0x12 gives
    // "A 12  ".
    std::string text = Format("%c %02X  ", Printable(s.group), s.item) + std::visit(SubText{}, s.params);
    if (!std::holds_alternative<sub::Unknown>(s.params))
        text.insert(std::min(text.find('\n'), text.size()), TemplateNote(s.templateId)); // on the first line
    return text;
}

// Five lines, the last without a trailing newline, so a caller can add its own separator.
std::string Describe(const PageSetup& p) {
    std::string s;
    s += Format("paper kind %u, format %u, paper %u x %u dots (width x length)\n", p.paperKind, p.format,
                p.paperWidth, p.paperLength);
    s += Format("top margin %u, printable length %u, left offset %u, printable width %u\n", p.topMargin,
                p.printableLength, p.leftOffset, p.printableWidth);
    s += Format("extra length %u / %u, raster line %u bytes\n", p.extraLength, p.extraLength2, p.lineBytes);
    // Flag bit 0x08 is the same bit the page model reads as a one-plane (K) page; bit 0x02 is
    // shown as the page turned 180 degrees.
    s += Format("feed 0x%02X, flags 0x%02X%s%s, byte 22 0x%02X, adjustment level %u, borderless %u, byte 25 %u\n",
                p.feed, p.flags, p.flags & 8 ? " (monochrome)" : "", p.flags & 2 ? " (turned 180)" : "", p.fixed22,
                p.adjustLevel, p.borderless, p.kind18);
    s += Format("overlay word 0x%04X, form page %u, resolution %u x %u dpi, head %u x %u dpi", p.overlayWord,
                p.formPage, p.xResolution, p.yResolution, p.headXResolution, p.headYResolution);
    return s;
}

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotACommand: return "not a command";
    case ErrorKind::Truncated: return "truncated";
    case ErrorKind::BadLength: return "bad length";
    case ErrorKind::Reserved: return "reserved byte not 0";
    }
    // Reached only for a value outside the enumerators, e.g. one cast from an integer, since the
    // switch returns for every named kind.
    return "?";
}

} // namespace tlx::stream
