// One command of the TLX-7200K command stream, with its parameters decoded (model/commands.md
// is the reference of every byte named here).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tlx::stream {

// ---- setting command sub-commands (ESC m) ----
namespace sub {

struct Unknown {};            // id without a template: skipped by its length
struct NoOperation {};        // reserved no-operation ids
struct InformationRequest {   // group 'r', no data: the printer answers on its return channel
    std::uint8_t item = 0;
};
struct SleepTimer {
    std::uint16_t first = 0;  // minutes, 1-60
    std::uint16_t second = 0; // minutes, 1-720, 0 = off
};
struct SleepNow {};
struct Registration {
    std::array<std::int8_t, 20> bytes{}; // byte 0 paper class, 1-4 group A, 9-12 group B
};
struct Table {
    std::uint8_t kind = 0;               // 1 reserved table, 2 page peak dot table
    std::uint16_t blocks = 0;            // N, head column blocks per plane
    std::vector<std::uint32_t> values;   // 6 x N, plane-major: C, M, Y, K, light cyan, light magenta
};
struct SpecialSettings {
    std::uint8_t s1 = 0, s2 = 0, s3 = 0;
};
struct TearOff {
    std::uint8_t value = 0; // 0 tear-off on, 1 off
};
struct Clock {
    std::string digits; // yyyyMMddHHmm
};
struct CutPosition {
    std::uint8_t stop = 0, position = 0;
};
struct Commit {};
struct RegistrationPaperClass {
    std::uint16_t paperClass = 0;
};
struct ServiceMode {
    std::uint8_t mode = 0;
};
struct ServiceReset {};
struct ServiceParameter {
    std::uint8_t parameter = 0;
    std::int16_t value = 0;
};
struct ReserveAreaClear {};
struct CrInkMode {
    bool on = false;
};
struct CrExchangeMode {
    bool enter = false;
};
struct CrExchangePrepare {};
struct CrAcknowledge {};
struct CrExchangeControl {
    std::uint8_t function = 0, value = 0;
};

using Params = std::variant<Unknown, NoOperation, InformationRequest, SleepTimer, SleepNow, Registration, Table,
                            SpecialSettings, TearOff, Clock, CutPosition, Commit, RegistrationPaperClass,
                            ServiceMode, ServiceReset, ServiceParameter, ReserveAreaClear, CrInkMode,
                            CrExchangeMode, CrExchangePrepare, CrAcknowledge, CrExchangeControl>;

} // namespace sub

struct SubCommand {
    std::size_t offset = 0;       // in the stream
    std::uint8_t group = 0;       // id byte 0 ('w', 'x', 'r', 't', 'n')
    std::uint8_t item = 0;        // id byte 1
    std::uint16_t length = 0;     // data bytes after the 4-byte head
    std::uint16_t templateId = 0; // 7000-7026, 0 when no template matches
    sub::Params params;
};

// ---- commands ----

// The 40-byte page set-up block.
struct PageSetup {
    std::uint8_t paperKind = 0;        // 0
    std::uint8_t format = 0;           // 1, 3 for this printer
    std::uint16_t paperLength = 0;     // 2, dots
    std::uint16_t paperWidth = 0;      // 4
    std::uint16_t topMargin = 0;       // 6
    std::uint16_t printableLength = 0; // 8, raster lines the page keeps
    std::uint16_t leftOffset = 0;      // 10
    std::uint16_t printableWidth = 0;  // 12, dots
    std::uint16_t extraLength = 0;     // 14
    std::uint16_t extraLength2 = 0;    // 16
    std::uint16_t lineBytes = 0;       // 18, raster line size in bytes
    std::uint8_t feed = 0;             // 20
    std::uint8_t flags = 0;            // 21: 8 monochrome, 2 turned by 180 degrees
    std::uint8_t fixed22 = 0;          // 22
    std::uint8_t adjustLevel = 0;      // 23
    std::uint8_t borderless = 0;       // 24
    std::uint8_t kind18 = 0;           // 25
    std::uint16_t overlayWord = 0;     // 26
    std::uint16_t formPage = 0;        // 28, little-endian: page number inside a recorded form
    std::uint16_t xResolution = 0;     // 30
    std::uint16_t yResolution = 0;     // 32
    std::uint16_t headXResolution = 0; // 34
    std::uint16_t headYResolution = 0; // 36
};
inline constexpr std::size_t kPageSetupBytes = 40;

struct JobHeader {
    std::uint8_t kind = 0; // 0 normal, 1 form definition, 2 merged by the driver, 3 mixed, 4 behind
};
struct Compression {
    std::uint8_t code = 0; // 0 none, 1 run-length, 2 and 4 word-wise variants
};
struct Control {
    std::uint8_t operation = 0;
};
struct BlankLines {
    std::uint16_t count = 0;
};
struct EmptyBlocks {
    std::uint16_t count = 0;
};
struct RasterData {
    std::size_t dataOffset = 0; // first data byte in the stream
    std::uint32_t length = 0;   // data bytes
    bool longForm = false;      // ESC F
};
struct NoOperation {
    std::uint16_t value = 0;
};
struct Setting {
    std::uint16_t count = 0;             // announced sub-commands
    std::vector<SubCommand> subCommands; // fewer than `count` only when the data ended first
};
struct Copies {
    std::uint16_t copies = 0;
};
struct End {
    std::uint16_t level = 0; // adjustment level, 0 = the printer's own
    std::uint8_t what = 0;   // 1 end of page, 2 end of job
};
struct BlockSize {
    std::string letters;        // the non-zero plane letters, in cycle order
    std::uint32_t blockSize = 0; // bytes of one plane block
};
struct InternalPage {
    std::uint8_t type = 0;
    std::string dateTime; // yyyyMMddHHmm
};
struct EndOfData {}; // ESC 00: the reader stops
struct Other {};     // a letter outside the language, skipped by its 16-bit length

using Params = std::variant<JobHeader, Compression, Control, BlankLines, EmptyBlocks, RasterData, NoOperation,
                            Setting, Copies, PageSetup, End, BlockSize, InternalPage, EndOfData, Other>;

struct Command {
    std::size_t offset = 0;       // of the ESC byte
    std::size_t size = 0;         // bytes of the command, data included
    std::uint8_t letter = 0;
    std::uint16_t templateId = 0; // the template the command was built from, 0 when none matches whole
    Params params;
};

// End of a page or of a job.
inline bool IsEndOfPage(const Command& c) {
    auto* e = std::get_if<End>(&c.params);
    return e && e->what == 1;
}

} // namespace tlx::stream
