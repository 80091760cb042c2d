// The conversation with the printer about its information: the request bytes, the search for
// the tagged records of its replies, and the exchange over the port library's four functions.
// No window and no spooler here: the status monitor service runs the same exchange.
#pragma once

#include "platform/windef.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkr57ui::talk {

// Result codes of a printer information query.
inline constexpr int kUnavailable = 0; // a spooler call or memory failed
inline constexpr int kNoAnswer = 1;    // the port could not be opened, or the printer did not answer
inline constexpr int kAnswered = 2;
inline constexpr int kBusy = 3; // the status monitor runs, the printer is busy, or no port library

inline constexpr std::size_t kReadCapacity = 5120;
inline constexpr std::size_t kAnswerArea = 4096;

// The 12 bytes before each item request: a plain job header, a setting command of one record.
inline constexpr std::array<std::uint8_t, 12> kRequestHead = {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00,
                                                               0x00, 0x00, 0x1B, 0x6D, 0x01, 0x00};
// The 4 bytes asking one item.
std::array<std::uint8_t, 4> ItemRequest(std::uint8_t item);

// The first position of `tag` among the first `positions` positions of `bytes`.
std::optional<std::size_t> FindTag(std::span<const std::uint8_t> bytes, std::string_view tag, std::size_t positions);

enum class Readiness { Ready, Busy, NoStatus };
// The status record of a reply: ready when its status byte is 0 or 7 (and, when the record does
// not open the reply, the reply's byte 4 is 0); the tag is searched among the first `positions`.
Readiness CheckStatus(std::span<const std::uint8_t> reply, std::size_t positions);
// The status byte of the first status record, or nullopt.
std::optional<std::uint8_t> StatusByteOf(std::span<const std::uint8_t> reply, std::size_t positions);

// Gathers the answer record of one item from replies that may come in pieces, with records of
// other items and stray bytes before it. Keeps at most one record's bytes.
class RecordCollector {
public:
    enum class State { Waiting, Found, TooLong };
    // `maxRecord`: the longest record (tag to last data byte) the caller can take.
    RecordCollector(std::uint8_t item, std::size_t maxRecord) : item_(item), maxRecord_(maxRecord) {}
    State Add(std::span<const std::uint8_t> piece);
    State Current() const { return state_; }
    // The whole record, "DAT:" to its last data byte, once found.
    const std::vector<std::uint8_t>& Record() const { return record_; }

private:
    std::uint8_t item_;
    std::size_t maxRecord_;
    std::vector<std::uint8_t> pending_;
    std::size_t skip_ = 0; // data bytes of another item's record still to come
    std::vector<std::uint8_t> record_;
    State state_ = State::Waiting;
};

// What a port read gave (the port library's result folded): -1 failed, 0 no answer, 1 nothing
// read, 2 bytes without an answer tag, 3 bytes with one.
int ClassifyRead(int libraryResult, std::span<const std::uint8_t> bytes);

// The port library's functions (VKR57PC).
struct PortFunctions {
    int (*open)(const char*, const char*, int, int, HANDLE*) = nullptr;
    int (*read)(HANDLE, BYTE*, DWORD, DWORD*) = nullptr;
    int (*write)(HANDLE, const BYTE*, DWORD, DWORD*) = nullptr;
    int (*close)(HANDLE*) = nullptr;
};

struct Exchange {
    int code = kNoAnswer;
    std::optional<std::uint8_t> status;  // of the last status record read
    std::vector<std::uint8_t> answer;    // each item's record followed by a zero byte
    std::vector<std::uint8_t> statusRead; // the bytes of the first status read
};

struct ExchangeOptions {
    // A printer that is not ready ends the exchange with kBusy before the item is asked.
    bool stopWhenBusy = true;
    // Polls after the request (each `pause` apart) before the printer counts as not answering.
    int maxPolls = 50;
    std::function<void()> pause; // 100 ms by default
    // Asked before each poll: true ends the exchange as a printer that does not answer.
    std::function<bool()> cancelled;
};

// Opens the port, asks each item in turn (a status read, the request in two writes, then polls
// until the item's record is in) and closes the port.
Exchange AskItems(const PortFunctions& port, const std::string& printerName, const std::string& portName,
                  std::span<const std::uint8_t> items, const ExchangeOptions& options = {});

// The "DAT:" records of an answer area, in order (each the whole record).
std::vector<std::span<const std::uint8_t>> AnswerRecords(std::span<const std::uint8_t> answer);

// What the about box shows: the identification (the first record's first 10 data bytes) and the
// firmware version "Ver.%c%c%c%c%c" (the next record's first 5); nullopt when a record is missing.
struct Identification {
    std::string text;
    std::string version;
};
std::optional<Identification> ReadIdentification(std::span<const std::uint8_t> answer);

// The request record of the service's pipe (1016 bytes, all zero but the fields; one more zero
// byte is sent after it).
inline constexpr std::size_t kPipeRequestSize = 1016;
inline constexpr std::size_t kPipeReplySize = 4100;
struct PipeRequest {
    std::uint32_t kind = 0;
    std::string client;  // "COMPUTER\user" (empty when the computer name could not be read)
    std::string printer; // without a server part
    std::string port;
};
std::vector<std::uint8_t> BuildPipeRequest(const PipeRequest& r);
// The fields of a request record (texts end at their first zero or their field's end); nullopt
// for a record shorter than 4 bytes.
std::optional<PipeRequest> ParsePipeRequest(std::span<const std::uint8_t> bytes);
// The pipe's name: "\\.\pipe\VKR57\StatusMonitor", or for a server "SERVER\pipe\VKR57\StatusMonitor".
std::u16string PipeName(const char16_t* serverName);

} // namespace vkr57ui::talk
