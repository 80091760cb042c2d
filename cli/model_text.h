// Small helpers for showing model data read through VKR57DI.
#pragma once

#include "common/bytes.h"
#include "common/records.h"
#include "platform/kernel.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace tlx::cli {

// UTF-16LE text of a fixed field, up to its first zero.
inline std::string FieldText(const std::uint8_t* p, std::size_t bytes) {
    std::u16string s;
    // Reads whole 16-bit units only: with an odd byte count the last byte is skipped, and a
    // 64-byte field gives at most 32 characters. The first zero unit ends the text.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t c = static_cast<char16_t>(LoadLE16(p + i));
        if (c == 0) break;
        s += c;
    }
    return platform::ToUtf8(s);
}

inline std::string Millimetres(std::int32_t tenths) {
    char buf[32];
    // Tenths become "whole.tenth": 2970 gives "297.0" and -25 gives "-2.5". The tenth digit is
    // taken from the absolute value, so it never carries a minus sign.
    std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, (tenths < 0 ? -tenths : tenths) % 10);
    return buf;
}

inline std::string PaperLine(const std::uint8_t* r) {
    using namespace tlx::paper;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%5u  %-24s kind %3u  %s x %s mm  margins t%d b%d l%d r%d%s",
                  LoadLE32(r + kId), FieldText(r + kName, kNameBytes).c_str(), LoadLE32(r + kKind),
                  Millimetres(LoadLE32s(r + kWidth)).c_str(), Millimetres(LoadLE32s(r + kLength)).c_str(),
                  LoadLE32s(r + kTopMargin), LoadLE32s(r + kBottomMargin), LoadLE32s(r + kLeftMargin),
                  LoadLE32s(r + kRightMargin), LoadLE32(r + kBorderless) ? "  borderless" : "");
    std::string line = buf;
    // The extension part is added only when at least one of the three values is nonzero, so most
    // lines stay short.
    if (LoadLE32s(r + kExtraLength) || LoadLE32s(r + kLeftExtension) || LoadLE32s(r + kRightExtension)) {
        std::snprintf(buf, sizeof buf, "  extensions length %d left %d right %d", LoadLE32s(r + kExtraLength),
                      LoadLE32s(r + kLeftExtension), LoadLE32s(r + kRightExtension));
        line += buf;
    }
    return line;
}

inline std::string MediaLine(const std::uint8_t* r) {
    using namespace tlx::media;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%5u  %-24s class %u  duty", LoadLE32(r + kKey),
                  FieldText(r + kName, 128).c_str(), LoadLE32(r + kClass));
    std::string line = buf;
    // Eight duty values follow the class, each read as 4 bytes from kDutyPercent onward.
    for (int i = 0; i < 8; ++i) line += " " + std::to_string(LoadLE32(r + kDutyPercent + 4 * i));
    return line;
}

} // namespace tlx::cli
