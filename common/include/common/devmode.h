// The private device mode: every print setting of a job in one 1384-byte record (the 220-byte
// public record, then this driver's 1164 bytes). Records come from applications and saved
// documents, so each one is checked and repaired before use.
#pragma once

#include "common/records.h"
#include "platform/spooler.h"

#include <cstddef>
#include <cstdint>

namespace tlx {

inline constexpr char16_t kModelName[] = u"Tarnovelle TLX-7200K";

// Device mode request bits of the document properties call.
inline constexpr DWORD DM_UPDATE = 1;
inline constexpr DWORD DM_COPY = 2; // output buffer
inline constexpr DWORD DM_PROMPT = 4;
inline constexpr DWORD DM_MODIFY = 8; // take settings from the input buffer
inline constexpr DWORD DM_NOPERMISSION = 0x20;

// Fields bits of dmFields.
inline constexpr DWORD DM_ORIENTATION = 0x1;
inline constexpr DWORD DM_PAPERSIZE = 0x2;
inline constexpr DWORD DM_PAPERLENGTH = 0x4;
inline constexpr DWORD DM_PAPERWIDTH = 0x8;
inline constexpr DWORD DM_SCALE = 0x10;
inline constexpr DWORD kDefaultFields = 0x00800D0F;

// True when the record is this driver's: dmDriverExtra 1164 and the signature "VKR57".
bool IsOwnDevMode(const std::uint8_t* record);
// Fills all 1384 bytes with the driver's defaults; false, the record untouched, when the device
// information file cannot be read or names no default paper.
bool MakeDefaultDevMode(std::uint8_t* record);
// Repairs the record in place for this printer; true when it is usable. A usable record leaves
// with this driver's sizes (dmSize 220, dmDriverExtra 1164), whatever public size it declared:
// whoever copies it by its declared size copies exactly the 1384 bytes it has.
bool ValidateDevMode(std::uint8_t* record, HANDLE printer);
// Where the settings of a job come from when the application hands in none usable: the user's
// own default of the printer (their printing preferences), the printer's default (set by an
// administrator), or the driver's defaults.
enum class DevModeSource { User, Printer, Driver };

// The calling user's own default device mode of the printer (printer information level 9), or
// the printer's default (level 2): the declared bytes, at most 1384, copied into `record`
// (zero-filled first); false, `record` untouched, when there is none. Neither is validated.
bool GetUserDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut);
bool GetPrinterDefaultDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut);
// The stored record a job starts from, copied as above: the user's own default when it validates
// for this printer, else the printer's default (not validated here; callers validate it).
bool GetPrinterDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut);
// The validated record a job starts from: the user's own default, else the printer's default,
// else the driver's defaults, each taken only when it validates for this printer. When not even
// the driver's defaults can be made (no device information file), `record` is left as it was
// and Driver is returned.
DevModeSource StartingDevMode(HANDLE printer, std::uint8_t* record);
// The merge rule: the input record when it validates, else the record the printer's jobs start
// from (StartingDevMode), keeping the input's orientation when asked to. `inputSize` is the size
// of the buffer actually handed in: nothing beyond it is read, whatever the record declares.
// False, `output` untouched, when no record could be made (no device information file).
bool ResolveDevMode(HANDLE printer, const std::uint8_t* input, std::size_t inputSize,
                    std::uint8_t* output, DWORD modeBits);

// The number of bytes a record declares (dmSize + dmDriverExtra), bounded by 1384 and by the
// buffer it came in; 0 when the buffer cannot even hold the two size fields.
std::size_t DeclaredDevModeBytes(const std::uint8_t* record, std::size_t bufferSize);

} // namespace tlx
