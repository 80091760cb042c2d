// tlx dif dump: prints the device information file back, item by item, as VKR57DI reads it.
#include "commands.h"
#include "model_text.h"
#include "vkr57di.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tlx::cli {
namespace {

// This is the 65536-byte buffer size used for list records and templates.
constexpr DWORD kBig = 1 << 16;

// Produces upper-case hex pairs separated by single spaces, for example bytes 1A 02 give "1A 02".
// b holds " XX" plus its terminator.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// A record that holds one zero-terminated UTF-16 text and zeros after it.
bool LooksLikeText(const std::uint8_t* p, std::size_t n) {
    // The record needs at least 4 bytes, an even length and a printable first unit. Every unit up
    // to the zero terminator must be at least 0x20, and every byte after it must be zero. A record
    // that fills its whole length with text and has no terminator also passes.
    if (n < 4 || n % 2 || LoadLE16(p) < 0x20) return false;
    std::size_t i = 0;
    while (i + 1 < n && LoadLE16(p + i) != 0) {
        if (LoadLE16(p + i) < 0x20) return false;
        i += 2;
    }
    for (; i < n; ++i)
        if (p[i]) return false;
    return true;
}

std::string RecordText(const std::uint8_t* p, std::size_t n) {
    // Text is tried first, so the 4-byte record 41 00 00 00 prints as "A" rather than 65.
    // Otherwise, 2 and 4 bytes print as unsigned numbers, 8 bytes as two signed 32-bit numbers,
    // and any other length as hex.
    if (LooksLikeText(p, n)) return "\"" + FieldText(p, n) + "\"";
    if (n == 2) return std::to_string(LoadLE16(p));
    if (n == 4) return std::to_string(LoadLE32(p));
    if (n == 8) return std::to_string(LoadLE32s(p)) + ", " + std::to_string(LoadLE32s(p + 4));
    return Hex(p, n);
}

bool DumpList(HDIFM h, WORD id) {
    std::vector<std::uint8_t> buf(kBig);
    // Record 0 is probed to see whether the list exists, and its size is reported as the record
    // size. The loop then rereads from record 0 and stops at the first empty record.
    DWORD size = DifmLoadValues(h, id, 0, buf.data(), kBig);
    if (size == 0) return false;
    std::vector<std::string> records;
    for (DWORD r = 0;; ++r) {
        DWORD n = DifmLoadValues(h, id, r, buf.data(), kBig);
        if (n == 0) break;
        records.push_back(RecordText(buf.data(), n));
    }
    std::printf("%u  list of %zu x %u bytes\n", id, records.size(), size);
    for (std::size_t r = 0; r < records.size(); ++r) std::printf("      [%zu] %s\n", r, records[r].c_str());
    return true;
}

bool DumpMessage(HDIFM h, WORD id) {
    DWORD tl = 0, cl = 0;
    // The first call only asks for lengths; a zero text length means there is no message. Both
    // buffers get two extra zeroed bytes so that a terminator always fits.
    DifmGetRealDataMsg(h, id, nullptr, &tl, nullptr, &cl, nullptr);
    if (tl == 0) return false;
    std::vector<std::uint8_t> text(tl + 2), caption(cl + 2);
    WORD style = 0;
    DifmGetRealDataMsg(h, id, reinterpret_cast<WCHAR*>(text.data()), &tl,
                       reinterpret_cast<WCHAR*>(caption.data()), &cl, &style);
    std::printf("%u  message [%s] style 0x%04X: %s\n", id, FieldText(caption.data(), caption.size()).c_str(),
                style, FieldText(text.data(), text.size()).c_str());
    return true;
}

bool DumpString(HDIFM h, WORD id) {
    DWORD len = 0;
    DifmGetRealDataStr(h, id, nullptr, &len);
    if (len == 0) return false;
    // The same two-step pattern is used: ask for the length, then fetch into a buffer two bytes
    // longer.
    std::vector<std::uint8_t> text(len + 2);
    DifmGetRealDataStr(h, id, reinterpret_cast<WCHAR*>(text.data()), &len);
    std::printf("%u  string: %s\n", id, FieldText(text.data(), text.size()).c_str());
    return true;
}

bool DumpTemplate(HDIFM h, WORD id) {
    std::vector<std::uint8_t> buf(kBig);
    DWORD n = DifmLoadDefValues(h, id, buf.data(), kBig);
    if (n == 0) return false;
    std::printf("%u  template (%u bytes): %s\n", id, n, Hex(buf.data(), n).c_str());
    return true;
}

void DumpPapers(HDIFM h) {
    DWORD count = DifmGetPaperInfo(h, nullptr, 0);
    std::vector<std::uint8_t> records(tlx::paper::kSize * (count ? count : 1));
    DifmGetPaperInfo(h, records.data(), 0);
    std::printf("paper table: %u papers\n", count);
    for (DWORD i = 0; i < count; ++i) std::printf("  %s\n", PaperLine(&records[tlx::paper::kSize * i]).c_str());
}

void DumpMedia(HDIFM h) {
    DWORD count = DifmGetMediaDataCnt(h);
    std::vector<std::uint8_t> records(tlx::media::kSize * (count ? count : 1));
    DifmGetMediaData(h, records.data());
    std::printf("media table: %u media\n", count);
    for (DWORD i = 0; i < count; ++i) std::printf("  %s\n", MediaLine(&records[tlx::media::kSize * i]).c_str());
}

// Identifiers select the reader by range: lists, single paper records, messages, strings and
// templates. 3000 and 8000 are the whole paper and media tables and always count as having
// content. Any other identifier returns false.
bool DumpItem(HDIFM h, unsigned id) {
    if (id >= 1000 && id <= 2999) return DumpList(h, static_cast<WORD>(id));
    if (id >= 3001 && id <= 3999) {
        std::vector<std::uint8_t> buf(tlx::paper::kSize);
        // A single paper record is read into a buffer of exactly one paper::kSize.
        if (DifmLoadValues(h, static_cast<WORD>(id), 0, buf.data(), static_cast<DWORD>(buf.size())) == 0) return false;
        std::printf("%u  paper record: %s\n", id, PaperLine(buf.data()).c_str());
        return true;
    }
    // The comma operator runs the table dump and then yields true.
    if (id == 3000) return DumpPapers(h), true;
    if (id == 8000) return DumpMedia(h), true;
    if (id >= 4000 && id <= 4327) return DumpMessage(h, static_cast<WORD>(id));
    if (id >= 4328 && id <= 5444) return DumpString(h, static_cast<WORD>(id));
    if (id >= 6000 && id <= 7999) return DumpTemplate(h, static_cast<WORD>(id));
    return false;
}

} // namespace

int DifDump(const Args& args) {
    long item = -1;
    // Only --item N is accepted. Any other argument, including --item as the last argument, ends
    // with status 2.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--item" && i + 1 < args.size()) {
            char* end = nullptr;
            item = std::strtol(args[++i].c_str(), &end, 10);
            // The value must be fully consumed as a decimal number in 0 to 65535.
            if (*end != 0 || item < 0 || item > 0xFFFF) {
                std::fprintf(stderr, "tlx dif dump: --item takes an identifier 0-65535\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "tlx dif dump: unknown argument %s\n", args[i].c_str());
            return 2;
        }
    }
    HDIFM h = DifmMapper(DIFM_ALL, u"Tarnovelle TLX-7200K");
    if (h == nullptr) {
        std::fprintf(stderr, "tlx: the device information file could not be mapped\n");
        return 1;
    }
    int status = 0;
    // With --item, one item is dumped, and status 1 means it had no content. Without --item,
    // everything is dumped in identifier order, except the single paper records 3001 to 3999.
    // Items without content are skipped silently and the status stays 0.
    if (item >= 0) {
        if (!DumpItem(h, static_cast<unsigned>(item))) {
            std::fprintf(stderr, "tlx dif dump: item %ld has no content\n", item);
            status = 1;
        }
    } else {
        for (unsigned id = 1000; id <= 2999; ++id) DumpList(h, static_cast<WORD>(id));
        DumpPapers(h);
        for (unsigned id = 4000; id <= 5444; ++id) DumpItem(h, id);
        for (unsigned id = 6000; id <= 7999; ++id) DumpTemplate(h, static_cast<WORD>(id));
        DumpMedia(h);
    }
    DifmUnMapper(DIFM_ALL, h);
    return status;
}

} // namespace tlx::cli
