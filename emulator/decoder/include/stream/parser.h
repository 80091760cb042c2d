// Walking a command stream by the framing rules of the command language: every command's size
// comes from its own first bytes, nothing is ever read outside the given data, and the first
// byte that does not fit the framing is reported with its offset.
#pragma once

#include "stream/commands.h"
#include "stream/templates.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tlx::stream {

enum class ErrorKind {
    NotACommand, // a byte other than ESC where a command must start
    Truncated,   // the command (or a sub-command) runs past the end of the data
    BadLength,   // a command or sub-command whose length disagrees with its template
    Reserved,    // a reserved byte that is not 0
};

struct FramingError {
    std::size_t offset = 0;
    ErrorKind kind = ErrorKind::NotACommand;
    std::string message;
};

// A recorded form file: 76-byte header, then the stream with a block of per-column dot counts
// after every raster data command.
inline constexpr std::size_t kFormHeaderBytes = 76;
inline constexpr std::size_t kColumnCountBytes = 10248;
bool HasFormSignature(std::span<const std::uint8_t> data);

enum class FormFile { Auto, No, Yes };

struct ParseOptions {
    FormFile formFile = FormFile::Auto; // Auto: by the form file signature
    bool strict = true;                 // the printer's rules (below); false: only the framing
};

// One step of the walk: the command at `offset` and where the next one starts, or the error.
struct Step {
    std::variant<Command, FramingError> result;
    std::size_t next = 0;
};

// Frames and decodes the command at `offset`. `formStream`: a raster data command is followed
// by a column count block, which is skipped. A Truncated error at the end of a partial buffer
// means "more bytes needed" to a reader that receives the stream in pieces.
// `strict` refuses, as the printer does, what the framing alone would let through: a setting
// command with fewer sub-commands than it announces (Truncated), raster data whose length is not
// a multiple of 4 or a long form of 65535 bytes or less (BadLength), a plane set other than K,
// CMYK or CMYKcm (BadLength), and reserved bytes that are not 0 (Reserved).
Step ParseCommand(std::span<const std::uint8_t> data, std::size_t offset, const Templates& templates,
                  bool formStream = false, bool strict = true);

struct ParsedStream {
    bool formFile = false;
    std::vector<Command> commands; // up to the first error or the end-of-data command
    std::optional<FramingError> error;
};

// Walks the whole stream.
ParsedStream Parse(std::span<const std::uint8_t> data, const Templates& templates, ParseOptions options = {});

// Text of a command for people: its letter, name and decoded parameters (no offset), e.g.
// "u  block size  CMYK, 2048 bytes  [6005]" (the template item it was built from). A sub-command
// with a table and a page set-up take several lines.
std::string Describe(const Command& command);
std::string Describe(const SubCommand& sub);
std::string Describe(const PageSetup& setup);
const char* ErrorKindName(ErrorKind kind);
// Names of job kinds, compression codes, control operations and internal page types.
const char* JobKindName(unsigned kind);
const char* CompressionName(unsigned code);
const char* OperationName(unsigned operation);
const char* InternalPageName(unsigned type);

} // namespace tlx::stream
