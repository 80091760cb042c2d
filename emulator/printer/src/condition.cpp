/*
 * Parses, applies and reports the printer's condition. ControlCommand splits a control-port line
 * into a verb and a fact list; ApplyFacts splits the list at commas and hands each trimmed fact to
 * ApplyOne on a copy, so the caller's Condition changes only when every fact is valid. StatusByte
 * picks one status by fixed precedence, ConditionData encodes the whole condition as item 0x0A's
 * twelve bytes, and Describe writes it back as a fact list that ApplyFacts accepts again.
 */
#include "condition.h"

#include <cctype>

namespace tlx::printer {
namespace {

// Bits of the flag byte of item 0x0A, one per boolean field of Condition.
constexpr std::uint8_t kFlagPaperOut = 0x01, kFlagJam = 0x02, kFlagCover = 0x04, kFlagLever = 0x08,
                       kFlagHead = 0x10, kFlagMaintenance = 0x20, kFlagPrinting = 0x40, kFlagSleeping = 0x80;

// Strips leading and trailing whitespace; an all-space string becomes empty.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool AnyInk(const Condition& c, InkLevel level) {
    for (InkLevel l : c.ink)
        if (l == level) return true;
    return false;
}

// Splits at the first colon: "ink-low:CM" gives name "ink-low" and argument "CM", while "jam" has
// no argument at all, unlike "jam:", whose argument is present but empty.
bool ApplyOne(const std::string& fact, bool clear, Condition& c, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    const std::size_t colon = fact.find(':');
    const std::string name = fact.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : fact.substr(colon + 1);
    const bool hasArg = colon != std::string::npos;
    if (name == "ink-low" || name == "ink-out") {
        // At most four letters; a repeated letter such as "CC" is accepted and simply sets the
        // same ink twice.
        if (arg.empty() || arg.size() > 4) return fail(name + " needs inks, e.g. " + name + ":CM");
        const InkLevel level = name == "ink-low" ? InkLevel::Low : InkLevel::Out;
        for (char letter : arg) {
            int index = -1;
            for (int i = 0; i < 4; ++i)
                if (std::toupper(static_cast<unsigned char>(letter)) == kInkLetters[i]) index = i;
            if (index < 0) return fail(std::string("no ink ") + letter + " (C, M, Y, K)");
            // Clearing resets only inks at this level: "clear ink-low:C" leaves a cyan that is out
            // unchanged.
            if (!clear) c.ink[index] = level;
            else if (c.ink[index] == level) c.ink[index] = InkLevel::Ok;
        }
        return true;
    }
    if (name == "printing") {
        unsigned pages = 0;
        if (hasArg) {
            // The length check keeps the digit loop from overflowing; "99999" passes it and is
            // then refused by the range check.
            if (arg.empty() || arg.size() > 5) return fail("printing:PAGES takes a number up to 65535");
            for (char d : arg) {
                if (!std::isdigit(static_cast<unsigned char>(d))) return fail("printing:PAGES takes a number");
                pages = pages * 10 + static_cast<unsigned>(d - '0');
            }
            if (pages > 65535) return fail("printing:PAGES takes a number up to 65535");
        }
        // "printing" without a count sets zero pages done; clearing also resets the count to zero.
        c.printing = !clear;
        c.pagesDone = clear ? 0 : pages;
        return true;
    }
    // From here on every fact takes no value, so "jam:1" is refused.
    if (hasArg) return fail(name + " takes no value");
    if (name == "ready") {
        // "ready" resets the whole condition, ink levels included; clearing "ready" changes
        // nothing.
        if (!clear) c = Condition{};
        return true;
    }
    bool* flag = name == "maintenance" ? &c.maintenance
                 : name == "paper-out" ? &c.paperOut
                 : name == "jam"       ? &c.paperJam
                 : name == "cover-open" ? &c.coverOpen
                 : name == "lever-open" ? &c.leverOpen
                 : name == "head-error" ? &c.headError
                 : name == "sleeping"   ? &c.sleeping
                                        : nullptr;
    // A name that matches no field is refused, which also rejects an empty name such as ":x".
    if (flag == nullptr) return fail("unknown fact '" + name + "'");
    *flag = !clear;
    return true;
}

} // namespace

// Same order as StatusByte, but maintenance, printing, sleep and low ink never block a job.
std::optional<std::string> Condition::Blocker() const {
    if (headError) return "head error";
    if (paperJam) return "paper jam";
    if (coverOpen) return "cover open";
    if (leverOpen) return "lever open";
    if (paperOut) return "paper out";
    if (AnyInk(*this, InkLevel::Out)) return "ink out";
    return std::nullopt;
}

// The first fact that holds wins: paper out with the cover open reports kStatusCoverOpen (0x12).
std::uint8_t StatusByte(const Condition& c) {
    if (c.headError) return kStatusHeadError;
    if (c.paperJam) return kStatusPaperJam;
    if (c.coverOpen) return kStatusCoverOpen;
    if (c.leverOpen) return kStatusLeverOpen;
    if (c.paperOut) return kStatusPaperOut;
    if (AnyInk(c, InkLevel::Out)) return kStatusInkOut;
    if (c.maintenance) return kStatusMaintenance;
    if (c.printing) return kStatusPrinting;
    if (c.sleeping) return kStatusSleeping;
    return kStatusReady;
}

std::vector<std::uint8_t> ConditionData(const Condition& c) {
    std::uint8_t flags = 0;
    if (c.paperOut) flags |= kFlagPaperOut;
    if (c.paperJam) flags |= kFlagJam;
    if (c.coverOpen) flags |= kFlagCover;
    if (c.leverOpen) flags |= kFlagLever;
    if (c.headError) flags |= kFlagHead;
    if (c.maintenance) flags |= kFlagMaintenance;
    if (c.printing) flags |= kFlagPrinting;
    if (c.sleeping) flags |= kFlagSleeping;
    // Pages done go big-endian in two bytes; ApplyOne keeps the count at 65535 or less, so nothing
    // is lost.
    std::vector<std::uint8_t> d{StatusByte(c), flags, static_cast<std::uint8_t>(c.pagesDone >> 8),
                                static_cast<std::uint8_t>(c.pagesDone)};
    for (InkLevel l : c.ink) d.push_back(static_cast<std::uint8_t>(l));
    // Four trailing zero bytes bring the record to twelve bytes.
    d.insert(d.end(), 4, 0);
    return d;
}

std::string Describe(const Condition& c) {
    std::string out;
    // Facts are joined by commas, e.g. paper out with low cyan and magenta gives
    // "paper-out,ink-low:CM".
    auto add = [&](const std::string& fact) { out += (out.empty() ? "" : ",") + fact; };
    if (c.printing) add("printing:" + std::to_string(c.pagesDone));
    if (c.maintenance) add("maintenance");
    if (c.paperOut) add("paper-out");
    if (c.paperJam) add("jam");
    if (c.coverOpen) add("cover-open");
    if (c.leverOpen) add("lever-open");
    if (c.headError) add("head-error");
    if (c.sleeping) add("sleeping");
    // Low inks are listed before inks that are out, each in C, M, Y, K order.
    for (InkLevel level : {InkLevel::Low, InkLevel::Out}) {
        std::string inks;
        for (int i = 0; i < 4; ++i)
            if (c.ink[i] == level) inks += kInkLetters[i];
        if (!inks.empty()) add((level == InkLevel::Low ? "ink-low:" : "ink-out:") + inks);
    }
    return out.empty() ? "ready" : out;
}

bool ApplyFacts(const std::string& list, bool clear, Condition& c, std::string* error) {
    // Facts apply to a copy, so with "jam,bogus" the jam is not set either.
    Condition next = c;
    std::size_t start = 0;
    const std::string text = Trim(list);
    if (text.empty()) {
        if (error) *error = "no facts given";
        return false;
    }
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string fact = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Catches doubled, leading or trailing commas such as "jam,,paper-out" or "jam,".
        if (fact.empty()) {
            if (error) *error = "an empty fact in the list";
            return false;
        }
        if (!ApplyOne(fact, clear, next, error)) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    c = next;
    return true;
}

std::string ControlCommand(const std::string& line, Condition& c) {
    const std::string text = Trim(line);
    const std::size_t space = text.find(' ');
    const std::string verb = text.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : Trim(text.substr(space + 1));
    std::string error;
    // A bare "state" only reports the current condition.
    if (verb == "state" && rest.empty()) return "ok " + Describe(c);
    if (verb == "state" || verb == "set" || verb == "clear") {
        // "state LIST" starts from ready, so the list replaces the whole condition; "set" and
        // "clear" change the current one.
        Condition next = verb == "state" ? Condition{} : c;
        if (!ApplyFacts(rest, verb == "clear", next, &error)) return "error " + error;
        c = next;
        return "ok " + Describe(c);
    }
    return "error unknown command (state [FACTS], set FACTS, clear FACTS)";
}

} // namespace tlx::printer
