/*
 * Builds the byte requests sent to the printer, finds tagged records in its replies and runs the
 * whole port exchange. AskItems drives the rest: for each item it reads a reply and checks it
 * through StatusByteOf and CheckStatus, which locate "DBS:" with FindTag. It then writes
 * kRequestHead and ItemRequest and feeds each polled read to a RecordCollector until that item's
 * "DAT:" record is complete, appending it and a zero byte to the answer. AnswerRecords and
 * ReadIdentification split that answer area back into records. The pipe helpers write and read the
 * fixed 1016-byte service request at fixed offsets, with the kind first in little-endian order.
 */
#include "printer_conversation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace vkr57ui::talk {
namespace {

constexpr std::string_view kAnswerTag = "DAT:";
constexpr std::string_view kStatusTag = "DBS:";
// Byte 4 of the head is 'r', byte 5 the item and bytes 6 and 7 the big-endian length, which counts
// only the data bytes after these 8.
constexpr std::size_t kRecordHead = 8; // tag, 'r', item, BE16 length

// Copies at most `size` bytes and adds no zero; a shorter text ends where the record's zero fill
// begins, and a text as long as the field fills it to the last byte.
void Put(std::vector<std::uint8_t>& record, std::size_t at, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(size, text.size());
    std::memcpy(record.data() + at, text.data(), n);
}

// Stops at the first zero byte, the field's end or the end of `bytes`; an offset past the end
// gives an empty text. For example, 10 bytes with at 4 and size 128 read bytes 4 to 9 only.
std::string Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    if (at >= bytes.size()) return {};
    const std::size_t end = std::min(bytes.size(), at + size);
    std::string out;
    for (std::size_t i = at; i < end && bytes[i] != 0; ++i) out += static_cast<char>(bytes[i]);
    return out;
}

} // namespace

// The first byte is 'r', the same letter that marks a record head at byte 4.
std::array<std::uint8_t, 4> ItemRequest(std::uint8_t item) { return {0x72, item, 0x00, 0x00}; }

std::optional<std::size_t> FindTag(std::span<const std::uint8_t> bytes, std::string_view tag, std::size_t positions) {
    if (bytes.size() < tag.size()) return std::nullopt;
    // Only starts that leave room for the whole tag are tried. For example, 6 bytes, a 4-byte tag
    // and 5120 positions give last = 3, so positions 0 to 2.
    const std::size_t last = std::min(positions, bytes.size() - tag.size() + 1);
    for (std::size_t i = 0; i < last; ++i)
        if (std::memcmp(bytes.data() + i, tag.data(), tag.size()) == 0) return i;
    return std::nullopt;
}

std::optional<std::uint8_t> StatusByteOf(std::span<const std::uint8_t> reply, std::size_t positions) {
    auto at = FindTag(reply, kStatusTag, positions);
    // The status byte is the first byte after the 4-byte tag; a tag with nothing after it counts
    // as no status.
    if (!at || *at + 4 >= reply.size()) return std::nullopt;
    return reply[*at + 4];
}

Readiness CheckStatus(std::span<const std::uint8_t> reply, std::size_t positions) {
    auto at = FindTag(reply, kStatusTag, positions);
    if (!at || *at + 4 >= reply.size()) return Readiness::NoStatus;
    const std::uint8_t status = reply[*at + 4];
    // Byte 4 of a reply that the status record opens is the status byte itself, and 7 (sleep
    // mode) is ready; any other byte 4 must be 0.
    if (*at != 0 && reply[4] != 0) return Readiness::Busy;
    return status == 0 || status == 7 ? Readiness::Ready : Readiness::Busy;
}

// Once the state is Found or TooLong every later piece is ignored, so a collector serves one
// record only. Data bytes still owed to another item's record are first cut from the front of the
// new piece.
RecordCollector::State RecordCollector::Add(std::span<const std::uint8_t> piece) {
    if (state_ != State::Waiting) return state_;
    std::size_t from = 0;
    if (skip_ > 0) {
        from = std::min(skip_, piece.size());
        skip_ -= from;
    }
    pending_.insert(pending_.end(), piece.begin() + static_cast<std::ptrdiff_t>(from), piece.end());
    for (;;) {
        if (skip_ > 0) { // another record's data, partly in what is pending
            const std::size_t drop = std::min(skip_, pending_.size());
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(drop));
            skip_ -= drop;
            if (skip_ > 0) return state_;
        }
        auto at = FindTag(pending_, kAnswerTag, pending_.size());
        if (!at) {
            // Keep what may be the start of a tag cut by the piece's end.
            const std::size_t keep = std::min<std::size_t>(pending_.size(), kAnswerTag.size() - 1);
            // For example, 10 pending bytes with no tag keep their last 3, so a "DA" at the end
            // can join a "T:" at the start of the next piece.
            pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(keep));
            return state_;
        }
        // Stray bytes before the tag are dropped, so the record head starts at index 0 from here
        // on.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(*at));
        // An incomplete head waits for the next piece, with the tag kept at the front.
        if (pending_.size() < kRecordHead) return state_;
        if (pending_[4] != 'r') { // not a record: look past this tag
            pending_.erase(pending_.begin(), pending_.begin() + 1);
            continue;
        }
        const std::uint8_t item = pending_[5];
        // For example, bytes 0x01 and 0x2C give 300 data bytes.
        const std::size_t length = static_cast<std::size_t>(pending_[6]) << 8 | pending_[7];
        // Another item's record: its head is dropped and its data bytes are skipped, even when
        // they arrive in later pieces.
        if (item != item_) {
            pending_.erase(pending_.begin(), pending_.begin() + kRecordHead);
            skip_ = length;
            continue;
        }
        // Checked as soon as the head is in, so an oversized record fails before its data arrives.
        if (kRecordHead + length > maxRecord_) {
            pending_.clear();
            return state_ = State::TooLong;
        }
        if (pending_.size() < kRecordHead + length) return state_;
        record_.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(kRecordHead + length));
        // Any bytes after the record are thrown away.
        pending_.clear();
        return state_ = State::Found;
    }
}

int ClassifyRead(int libraryResult, std::span<const std::uint8_t> bytes) {
    // AskItems treats every result below 2 as a printer that does not answer: a failed read, no
    // answer, or an empty read.
    if (libraryResult == 0) return -1;
    if (libraryResult < 0) return 0;
    if (bytes.empty()) return 1;
    return FindTag(bytes, kAnswerTag, bytes.size()) ? 3 : 2;
}

Exchange AskItems(const PortFunctions& port, const std::string& printerName, const std::string& portName,
                  std::span<const std::uint8_t> items, const ExchangeOptions& options) {
    Exchange out;
    HANDLE handle = nullptr;
    // A failed open returns without close; after this point every exit goes through finish, which
    // closes the port.
    if (port.open(printerName.c_str(), portName.c_str(), 1, 1, &handle) < 1) {
        out.code = kNoAnswer;
        return out;
    }
    auto finish = [&](int code) {
        port.close(&handle);
        out.code = code;
        return out;
    };
    std::vector<std::uint8_t> buffer(kReadCapacity);
    for (std::uint8_t item : items) {
        // The printer's status first.
        DWORD count = 0;
        const int read = port.read(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &count);
        std::span<const std::uint8_t> got(buffer.data(), std::min<std::size_t>(count, buffer.size()));
        if (read < 1 || got.empty()) return finish(kNoAnswer); // a printer that says nothing is not busy
        // Only the first status read is kept, while `status` is replaced for each item and ends
        // with the last one.
        if (out.statusRead.empty()) out.statusRead.assign(got.begin(), got.end());
        // The tag is searched among kReadCapacity - 4 = 5116 positions.
        out.status = StatusByteOf(got, kReadCapacity - 4);
        const Readiness readiness = CheckStatus(got, kReadCapacity - 4);
        // A reply with no status record ends the exchange even when stopWhenBusy is false; that
        // option lets only Busy through.
        if (readiness == Readiness::NoStatus || (options.stopWhenBusy && readiness == Readiness::Busy))
            return finish(kBusy);

        DWORD written = 0;
        const auto request = ItemRequest(item);
        // Write results are not checked; a failed write shows up only as polls that never find the
        // record.
        port.write(handle, kRequestHead.data(), static_cast<DWORD>(kRequestHead.size()), &written);
        port.write(handle, request.data(), static_cast<DWORD>(request.size()), &written);

        // Room for the record and its zero byte in what is left of the answer area.
        const std::size_t room = kAnswerArea > out.answer.size() + 1 ? kAnswerArea - out.answer.size() - 1 : 0;
        // For example, after one 20-byte record and its zero the answer holds 21 bytes, so room =
        // 4096 - 21 - 1 = 4074. This keeps each record and its zero inside kAnswerArea.
        RecordCollector collector(item, room);
        // Each poll checks the count and the cancel callback, then waits, then reads. With the
        // defaults that is 50 waits of at least 100 ms.
        for (int poll = 0;; ++poll) {
            if (poll >= options.maxPolls) return finish(kNoAnswer);
            if (options.cancelled && options.cancelled()) return finish(kNoAnswer);
            if (options.pause) options.pause();
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
            count = 0;
            const int r = port.read(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &count);
            got = std::span<const std::uint8_t>(buffer.data(), std::min<std::size_t>(count, buffer.size()));
            // A read without "DAT:" (result 2) still goes to the collector, because a record can
            // be split across reads.
            if (ClassifyRead(r, got) < 2) return finish(kNoAnswer);
            const RecordCollector::State state = collector.Add(got);
            if (state == RecordCollector::State::TooLong) return finish(kNoAnswer);
            if (state == RecordCollector::State::Found) break;
        }
        out.answer.insert(out.answer.end(), collector.Record().begin(), collector.Record().end());
        out.answer.push_back(0);
    }
    return finish(kAnswered);
}

std::vector<std::span<const std::uint8_t>> AnswerRecords(std::span<const std::uint8_t> answer) {
    std::vector<std::span<const std::uint8_t>> records;
    std::size_t from = 0;
    while (from < answer.size()) {
        // The whole rest of the area is searched, so the zero byte after each record is passed
        // over.
        auto at = FindTag(answer.subspan(from), kAnswerTag, answer.size() - from);
        if (!at) break;
        const std::size_t start = from + *at;
        // A head shorter than 8 bytes ends the list.
        if (answer.size() - start < kRecordHead) break;
        const std::size_t length = static_cast<std::size_t>(answer[start + 6]) << 8 | answer[start + 7];
        const std::size_t end = std::min(answer.size(), start + kRecordHead + length); // a cut record keeps what is there
        records.push_back(answer.subspan(start, end - start));
        // The next search starts after this record's data, so "DAT:" inside the data is never
        // taken as a new record.
        from = end;
    }
    return records;
}

std::optional<Identification> ReadIdentification(std::span<const std::uint8_t> answer) {
    auto records = AnswerRecords(answer);
    // Records after the second are ignored.
    if (records.size() < 2) return std::nullopt;
    auto data = [](std::span<const std::uint8_t> record, std::size_t size) {
        std::string text;
        // Data bytes are copied as they are, zeros included, up to `size` or the record's end.
        for (std::size_t i = kRecordHead; i < record.size() && i < kRecordHead + size; ++i)
            text += static_cast<char>(record[i]);
        return text;
    };
    Identification id;
    id.text = data(records[0], 10);
    std::string v = data(records[1], 5);
    // A short version is padded with spaces, so "1.0" becomes "Ver.1.0  ".
    v.resize(5, ' ');
    id.version = "Ver." + v;
    return id;
}

std::vector<std::uint8_t> BuildPipeRequest(const PipeRequest& r) {
    std::vector<std::uint8_t> record(kPipeRequestSize, 0);
    // The kind fills bytes 0 to 3 in little-endian order.
    for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(r.kind >> (8 * i));
    // Client at 4 to 131, printer at 132 to 572, port at 573 to 1013; bytes 1014 and 1015 stay
    // zero.
    Put(record, 132, 441, r.printer);
    Put(record, 573, 441, r.port);
    Put(record, 4, 128, r.client);
    return record;
}

std::optional<PipeRequest> ParsePipeRequest(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return std::nullopt;
    PipeRequest r;
    r.kind = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // These are the same offsets BuildPipeRequest writes. A record too short for a field gives
    // that field an empty text.
    r.client = Field(bytes, 4, 128);
    r.printer = Field(bytes, 132, 441);
    r.port = Field(bytes, 573, 441);
    return r;
}

std::u16string PipeName(const char16_t* serverName) {
    // A non-empty server name is used as given before "\pipe\"; a null or empty one means the
    // local "\\.\pipe\".
    std::u16string name = serverName != nullptr && serverName[0] != 0 ? std::u16string(serverName) + u"\\pipe\\"
                                                                      : std::u16string(u"\\\\.\\pipe\\");
    return name + u"VKR57" + u"\\StatusMonitor";
}

} // namespace vkr57ui::talk
