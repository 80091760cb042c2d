/*
 * Asks a store printer for its state through its interface driver's query function, and turns the
 * bytes it answers into a PrinterCondition, IPP reasons and marker levels. AskPrinter checks the
 * store record and opens the printer, then gets the query from QueryOf, which caches one function
 * per driver directory under a mutex. It calls the query into one buffer and hands both parts of
 * the result to ReadCondition. ReasonsOf and MarkerLevel only read the condition they are given
 * and share no state.
 */
#include "printer_state.h"

#include "pappl/printer.h"
#include "platform/kernel.h"
#include "platform/spooler.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace tlx::app {
namespace {

// The condition flags of item 0x0A.
constexpr std::uint8_t kPaperOut = 0x01, kJam = 0x02, kCoverOpen = 0x04, kLeverOpen = 0x08, kHeadError = 0x10;
constexpr std::uint8_t kItemCondition = 0x0A;

using Query = int (*)(HANDLE, int, BYTE*, DWORD, DWORD*, DWORD*);

// The printer status query of the interface driver in `driverDirectory`. Each driver is loaded
// once and stays loaded for the application's life (the query runs on PAPPL's threads, often;
// unloading under them gains nothing).
Query QueryOf(const std::string& driverDirectory) {
    static std::mutex mutex;
    static std::map<std::string, Query> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    // A directory whose library failed is not cached, so every later call tries LoadLibraryW
    // again.
    if (auto it = loaded.find(driverDirectory); it != loaded.end()) return it->second;
    const std::u16string library = platform::ToUtf16(platform::ToPlatformPath(driverDirectory + "/VKR57UI.dll"));
    HMODULE ui = LoadLibraryW(library.c_str());
    Query query = ui != nullptr ? reinterpret_cast<Query>(GetProcAddress(ui, "VKR57UI_QueryPrinter")) : nullptr;
    // The library is kept only when it exports the query; otherwise it is freed at once.
    if (query == nullptr && ui != nullptr) FreeLibrary(ui);
    if (query != nullptr) loaded.emplace(driverDirectory, query);
    return query;
}

} // namespace

std::optional<PrinterCondition> ReadCondition(std::span<const std::uint8_t> status,
                                              std::span<const std::uint8_t> answer) {
    PrinterCondition c;
    bool found = false;
    // The bound keeps the status byte after "DBS:" in range: with five bytes only i = 0 is tried,
    // and status[4] is read.
    for (std::size_t i = 0; i + 4 < status.size(); ++i)
        if (std::memcmp(status.data() + i, "DBS:", 4) == 0) {
            c.status = status[i + 4];
            found = true;
            break;
        }
    if (!found) return std::nullopt;
    // Moves one byte at a time until "DAT:" followed by 'r' starts an 8-byte header: item at +5,
    // big-endian length at +6 and +7. For example, length bytes 0x00 0x0C give n = 12.
    for (std::size_t at = 0; at + 8 <= answer.size();) {
        if (std::memcmp(answer.data() + at, "DAT:", 4) != 0 || answer[at + 4] != 'r') {
            ++at;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(answer[at + 6]) << 8 | answer[at + 7];
        // The subtraction cannot wrap, since the loop guarantees at + 8 <= size.
        if (n > answer.size() - at - 8) break; // a record cut short is no record
        // Other items, and a condition record shorter than 8 bytes, are skipped whole by jumping
        // past header and data.
        if (answer[at + 5] == kItemCondition && n >= 8) {
            const std::uint8_t* d = answer.data() + at + 8;
            c.flags = d[1];
            c.pagesDone = static_cast<unsigned>(d[2]) << 8 | d[3];
            // Ink bytes above 2 become Unknown.
            for (int ink = 0; ink < 4; ++ink) c.inks[ink] = d[4 + ink] <= 2 ? static_cast<Ink>(d[4 + ink]) : Ink::Unknown;
            c.haveRecord = true;
            break;
        }
        at += 8 + n;
    }
    // Without a condition record the result still carries the status byte, with haveRecord false
    // and all inks Unknown.
    return c;
}

unsigned ReasonsOf(const PrinterCondition& c) {
    unsigned r = PAPPL_PREASON_NONE;
    // The status byte names the first fault; the flags name every one that holds.
    const std::uint8_t flags = c.flags | (c.status == 0x10 ? kPaperOut : 0) | (c.status == 0x11 ? kJam : 0) |
                               (c.status == 0x12 ? kCoverOpen : 0) | (c.status == 0x13 ? kLeverOpen : 0) |
                               (c.status == 0x15 ? kHeadError : 0);
    if (flags & kPaperOut) r |= PAPPL_PREASON_MEDIA_EMPTY;
    if (flags & kJam) r |= PAPPL_PREASON_MEDIA_JAM;
    if (flags & kCoverOpen) r |= PAPPL_PREASON_COVER_OPEN;
    if (flags & (kLeverOpen | kHeadError)) r |= PAPPL_PREASON_OTHER;
    // Status 0x14 counts as out of ink even when every ink reads Unknown; Unknown inks set neither
    // low nor out.
    bool low = false, out = c.status == 0x14;
    for (Ink ink : c.inks) {
        low = low || ink == Ink::Low;
        out = out || ink == Ink::Out;
    }
    if (low) r |= PAPPL_PREASON_MARKER_SUPPLY_LOW;
    if (out) r |= PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
    return r;
}

int MarkerLevel(Ink ink) {
    switch (ink) {
    case Ink::Enough: return 100;
    case Ink::Low: return 10;
    case Ink::Out: return 0;
    default: return -1;
    }
}

AskedState AskPrinter(const std::string& name) {
    AskedState s;
    const auto record = spooler::FindPrinter(platform::ToUtf16(name));
    if (!record) {
        s.detail = "the printer is no longer in the store";
        return s;
    }
    HANDLE printer = nullptr;
    const std::u16string wide = platform::ToUtf16(name);
    if (!OpenPrinterW(wide.c_str(), &printer, nullptr)) {
        s.detail = "the printer cannot be opened";
        return s;
    }
    const Query query = QueryOf(record->driverDirectory);
    if (query == nullptr) {
        ClosePrinter(printer);
        s.code = 3;
        s.detail = "the interface driver cannot be loaded";
        return s;
    }
    // The query puts the status read in the first statusBytes bytes and the answer records right
    // after them.
    std::vector<BYTE> out(16384);
    DWORD statusBytes = 0, answerBytes = 0;
    s.code = query(printer, 1, out.data(), static_cast<DWORD>(out.size()), &statusBytes, &answerBytes);
    ClosePrinter(printer);
    // An answer that holds no status record is reported as code 1, the same as no answer.
    if (s.code == 2) {
        s.condition = ReadCondition(std::span<const std::uint8_t>(out.data(), statusBytes),
                                    std::span<const std::uint8_t>(out.data() + statusBytes, answerBytes));
        s.detail = s.condition ? "the printer answered" : "the printer's answer holds no status";
        if (!s.condition) s.code = 1;
    } else if (s.code == 1) {
        s.detail = "the printer does not answer";
    } else if (s.code == 3) {
        s.detail = "the printer cannot be asked now (status monitor running or port library unusable)";
    } else {
        s.detail = "the printer's information is not available";
    }
    return s;
}

} // namespace tlx::app
