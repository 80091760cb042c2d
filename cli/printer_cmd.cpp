// tlx printer add|list|show|remove|command|set|set-preferences|reset-preferences: installing and
// inspecting printers of this driver, sending them setting and utility commands, setting their
// printer data, and each user's own default settings of a printer.
#include "commands.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "driver_dir.h"
#include "model_text.h"
#include "platform/kernel.h"
#include "platform/printdrv.h"
#include "platform/spooler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace tlx::cli {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;

// Writes the message to standard error with the "tlx:" prefix and returns 1, so every command can
// return Fail(...) directly as its exit status.
int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx: %s\n", message.c_str());
    return 1;
}

// Maps the thread's last platform error to text. Three codes get a sentence; any other code is
// shown as "error " followed by its decimal value.
std::string LastErrorText() {
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED: return "you may not administer the printer store";
    case ERROR_INVALID_PRINTER_NAME: return "no such printer";
    case ERROR_ALREADY_EXISTS: return "a printer of that name exists already";
    default: return "error " + std::to_string(GetLastError());
    }
}

// The installer's call into the interface driver, as the print system makes it.
BOOL RunInitialiseEvent(const std::u16string& name) {
    // Uses the same driver directory that Add checks and records in the printer record, so the
    // event runs in the library the new printer points at.
    std::u16string path = ToUtf16(platform::ToPlatformPath((DriverDir() / "VKR57UI.dll").string()));
    // The library is loaded only for this one call and freed right after it. A missing library or
    // a missing export yields FALSE, which Add reports as a failed initialisation.
    HMODULE ui = LoadLibraryW(path.c_str());
    if (ui == nullptr) return FALSE;
    using Event = BOOL (*)(LPCWSTR, INT, DWORD, LPARAM);
    auto event = reinterpret_cast<Event>(GetProcAddress(ui, "DrvPrinterEvent"));
    // The printer name is the event's only real input; the flags and the parameter are passed as
    // zero.
    BOOL result = event ? event(name.c_str(), PRINTER_EVENT_INITIALIZE, 0, 0) : FALSE;
    FreeLibrary(ui);
    return result;
}

// Arguments are read left to right: --port takes the argument after it, and the first argument not
// starting with "--" becomes the name. Anything else fails, including a second name or a --port
// with no value after it. For example, "add Lab --port COM3" gives the name Lab and the port COM3.
int Add(const Args& args) {
    std::string name, port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // When --port is the last argument, the bound check fails and the argument falls through
        // to the else branches, where it is rejected because it starts with "--".
        if (args[i] == "--port" && i + 1 < args.size()) port = args[++i];
        else if (name.empty() && args[i].rfind("--", 0) != 0) name = args[i];
        else return Fail("printer add: unexpected argument " + args[i]);
    }
    if (name.empty() || port.empty()) return Fail("usage: tlx printer add NAME --port PORT");
    // Checked before anything is stored, so no printer record is created that points at a
    // directory without the interface library.
    if (!std::filesystem::exists(DriverDir() / "VKR57UI.dll"))
        return Fail("the driver directory " + DriverDir().string() + " holds no VKR57UI.dll");

    spooler::PrinterRecord record;
    record.name = ToUtf16(name);
    // Stored as an absolute, normalised path, so the record does not depend on the working
    // directory this command ran from.
    record.driverDirectory = std::filesystem::absolute(DriverDir()).lexically_normal().string();
    record.port = ToUtf16(port);
    // Starts from a zeroed buffer of the fixed device mode size, which MakeDefaultDevMode then
    // fills with the driver's defaults.
    record.devMode.assign(devmode::kSize, 0);
    MakeDefaultDevMode(record.devMode.data());
    // A built record that IsOwnDevMode does not recognise is reported as an unreadable device
    // information file, and nothing has been added yet.
    if (!IsOwnDevMode(record.devMode.data()))
        return Fail("the device information file of the driver could not be read");
    // Spooler failures are reported through LastErrorText, for example "a printer of that name
    // exists already" for a duplicate name.
    if (!spooler::AddPrinter(record)) return Fail("printer add: " + LastErrorText());

    // The initialise event runs only after the printer exists, because the event finds the printer
    // by its name.
    BOOL result = RunInitialiseEvent(record.name);
    // Any result other than TRUE counts as failure. A result of -1 is reported as an unreadable
    // device information file; FALSE, for example from a missing export, is reported as a failed
    // initialisation.
    if (result != TRUE) {
        spooler::RemovePrinter(record.name); // no half-installed printer remains
        return Fail(result == -1 ? "printer add: the device information file could not be read"
                                 : "printer add: the driver could not initialise the printer");
    }
    std::printf("Added printer \"%s\" on port %s\n", name.c_str(), port.c_str());
    return 0;
}

// Prints each printer's name padded to 32 columns, followed by its port. Returns 0 even when no
// printers exist.
int List() {
    auto printers = spooler::ListPrinters();
    if (printers.empty()) std::printf("No printers. Add one with: tlx printer add NAME --port PORT\n");
    for (const auto& p : printers) std::printf("%-32s %s\n", ToUtf8(p.name).c_str(), ToUtf8(p.port).c_str());
    return 0;
}

// Takes exactly one printer name, and errors from the removal are reported through LastErrorText.
int Remove(const Args& args) {
    if (args.size() != 1) return Fail("usage: tlx printer remove NAME");
    if (!spooler::RemovePrinter(ToUtf16(args[0]))) return Fail("printer remove: " + LastErrorText());
    std::printf("Removed printer \"%s\"\n", args[0].c_str());
    return 0;
}

// ---- show ----

struct Known {
    // The printer data value name, passed as is to GetPrinterDataW.
    const char16_t* name;
    // Selects how ShowValue formats the value's bytes.
    enum Kind { Number, Binary, Text, Papers, Media } kind;
};

// The printer data values that show looks up, in the order they are printed. Values the printer
// does not hold are skipped silently.
const Known kValues[] = {
    {u"APUI_PAPERNUM", Known::Number},        {u"APUI_PAPERINFO", Known::Papers},
    {u"APUI_PAPERSUPCOUNT", Known::Number},   {u"APUI_PAPERUSERMAX", Known::Number},
    {u"APUI_MEDIADATACOUNT", Known::Number},  {u"APUI_MEDIADATA", Known::Media},
    {u"APUI_BSCALING", Known::Number},        {u"APUI_DWPRINTLAYOUT", Known::Number},
    {u"APUI_BUTILITY", Known::Number},        {u"APUI_DRVHELPNAME", Known::Text},
    {u"APUI_DWSLEEPTIMER", Known::Number},    {u"APUI_DWCUTPOS", Known::Number},
    {u"APUI_DWCUTSTOPPOS", Known::Number},    {u"APUI_BREGPOSITION_BK", Known::Number},
    {u"APUI_REGPOSITION", Known::Binary},     {u"APUI_REGPAPERTYPE", Known::Binary},
    {u"APUI_DWBUTTONFLG", Known::Number},     {u"APUI_DWSTMONSTARTFLAG", Known::Number},
    {u"APUI_BYINKWSRESETFLAG", Known::Number}, {u"APUI_SPECIALSET", Known::Binary},
    {u"APUI_SPECIALSET_02", Known::Binary},   {u"APUI_SPECIALSET_03", Known::Binary},
    {u"APUI_SPECIALTEAROFF", Known::Binary},  {u"APUI_ENTRYSET", Known::Binary},
    {u"APUI_ENTRYSETDEFNUM", Known::Number},  {u"APUI_ENTRYSETNUM", Known::Number},
    {u"APUI_ENTRYSETMAXNUM", Known::Number},  {u"APGD_BRASTERSKIPFLAG", Known::Number},
    {u"APGD_BBLOCKSKIPFLAG", Known::Number},  {u"APGD_DWMASSDOTCNTBLOCKNUM", Known::Number},
    {u"APGD_DWMASSDOTCNTBLOCKUNIT", Known::Number}, {u"APGD_DWPEAKDOTCNTBLOCKNUM", Known::Number},
    {u"APGD_DWPEAKDOTCNTBLOCKUNIT", Known::Number}, {u"APGD_DWBANDHEIGHT", Known::Number},
    {u"APGD_DWMCC4DEVFLAG", Known::Number},   {u"APGD_MCC4DUTYPARAM", Known::Binary},
    {u"APGD_HSDATA", Known::Binary},          {u"APGD_RECEIPTCOL", Known::Binary},
    {u"APGD_RECEIPTCOLMSG", Known::Binary},   {u"APGD_RECEIPTCOLDEVMODE", Known::Binary},
    {u"APUI_PRINTER_SN", Known::Binary},      {u"APGI_BDRIVERCMDFLAG", Known::Number},
    {u"APGI_BSTRETCHMODEIGNOREFLAG", Known::Number}, {u"APGI_DWBANDINGFLAG", Known::Number},
    {u"APGI_DWOVERLAYTYPE", Known::Number},
};

// An all-zero value prints as a count, for example 8 zero bytes gives "8 zero bytes", and an empty
// value gives "0 zero bytes". Otherwise at most the first 24 bytes are printed as hex; a 30-byte
// value shows 24 hex pairs followed by "... (30 bytes)".
std::string Summary(const std::vector<std::uint8_t>& b) {
    bool allZero = true;
    for (auto c : b) allZero = allZero && c == 0;
    if (allZero) return std::to_string(b.size()) + " zero bytes";
    std::string s;
    // Holds two hex digits, the trailing space and the terminator.
    char hex[4];
    for (std::size_t i = 0; i < b.size() && i < 24; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", b[i]);
        s += hex;
    }
    return s + (b.size() > 24 ? "... (" + std::to_string(b.size()) + " bytes)" : "");
}

void ShowValue(HANDLE printer, const Known& k) {
    DWORD type = 0, size = 0;
    // The first call passes a null buffer of size zero and only asks for the size. Any result
    // other than ERROR_MORE_DATA, including success on an empty value, is treated as an absent
    // value.
    if (GetPrinterDataW(printer, k.name, &type, nullptr, 0, &size) != ERROR_MORE_DATA) return; // absent
    std::vector<std::uint8_t> b(size);
    // The second call reads into a buffer of exactly the size reported by the first call.
    GetPrinterDataW(printer, k.name, &type, b.data(), size, &size);
    std::string name = ToUtf8(k.name);
    switch (k.kind) {
    case Known::Number:
        // Only a 4-byte value is decoded, as a little-endian 32-bit number; a value of any other
        // size falls back to the hex summary.
        std::printf("  %-28s %s\n", name.c_str(), b.size() == 4 ? std::to_string(LoadLE32(b.data())).c_str() : Summary(b).c_str());
        break;
    case Known::Text: std::printf("  %-28s \"%s\"\n", name.c_str(), FieldText(b.data(), b.size() + 1).c_str()); break;
    case Known::Binary: std::printf("  %-28s %s\n", name.c_str(), Summary(b).c_str()); break;
    case Known::Papers:
        // The count is the whole number of records. The loop stops once a full record no longer
        // fits, so bytes worth 2.5 records give "2 papers" and two lines.
        std::printf("  %-28s %zu papers\n", name.c_str(), b.size() / paper::kSize);
        for (std::size_t i = 0; i + paper::kSize <= b.size(); i += paper::kSize)
            std::printf("    %s\n", PaperLine(&b[i]).c_str());
        break;
    case Known::Media:
        // Handled the same way as papers, using the size of a media record.
        std::printf("  %-28s %zu media\n", name.c_str(), b.size() / media::kSize);
        for (std::size_t i = 0; i + media::kSize <= b.size(); i += media::kSize)
            std::printf("    %s\n", MediaLine(&b[i]).c_str());
        break;
    }
}

// DevModeSource::Driver, and any value outside the enumeration, both fall through to "the driver's
// defaults".
const char* SourceText(DevModeSource source) {
    switch (source) {
    case DevModeSource::User: return "your default settings";
    case DevModeSource::Printer: return "the printer's default settings";
    case DevModeSource::Driver: break;
    }
    return "the driver's defaults";
}

// The printer's default settings (an administrator's), the calling user's own, and which of them
// (or the driver's defaults) the user's jobs start from.
void ShowDefaults(HANDLE printer) {
    // One buffer is reused for all three reads; each record is printed before the next read
    // overwrites it.
    std::uint8_t record[devmode::kSize];
    if (GetPrinterDefaultDevMode(printer, record, nullptr)) {
        std::printf("Printer's default settings (set by an administrator):\n");
        PrintDevMode(record, "  ");
    } else {
        std::printf("Printer's default settings: none\n");
    }
    const std::string user = spooler::CurrentUser();
    // The result is kept in own because record is overwritten by StartingDevMode below.
    const bool own = GetUserDevMode(printer, record, nullptr);
    if (own) {
        std::printf("Your default settings (printing preferences of %s):\n", user.c_str());
        PrintDevMode(record, "  ");
    } else {
        std::printf("Your default settings (printing preferences of %s): none\n", user.c_str());
    }
    // StartingDevMode fills record and reports which source the user's jobs would start from.
    const DevModeSource source = StartingDevMode(printer, record);
    // The note appears only when the user has their own settings but jobs start from another
    // source, that is, when the stored user settings were passed over.
    std::printf("Your jobs start from: %s%s\n", SourceText(source),
                own && source != DevModeSource::User ? " (your default settings do not suit this printer)" : "");
}

// Looks the printer up through the spooler first, so a missing printer gets the plain "no such
// printer" message before any handle is opened.
int Show(const Args& args) {
    if (args.size() != 1) return Fail("usage: tlx printer show NAME");
    std::u16string name = ToUtf16(args[0]);
    auto record = spooler::FindPrinter(name);
    if (!record) return Fail("printer show: no such printer \"" + args[0] + "\"");
    HANDLE printer = nullptr;
    // Opened with no defaults, since show only reads the device modes and the printer data.
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return Fail("printer show: " + LastErrorText());
    std::printf("Printer \"%s\"\n  port      %s\n  driver    %s\n", args[0].c_str(), ToUtf8(record->port).c_str(),
                record->driverDirectory.c_str());
    ShowDefaults(printer);
    std::printf("Printer data:\n");
    // Every entry of kValues is tried in table order; ShowValue prints nothing for absent values.
    for (const auto& k : kValues) ShowValue(printer, k);
    ClosePrinter(printer);
    return 0;
}

// ---- command ----

// The setting and utility command codes of the printer command library, with what each sends.
struct CommandCode {
    // The number passed to ExecCommandTransform.
    DWORD code;
    // The text shown by --list and in the success message.
    const char* what;
};

// Only codes in this table are accepted; a code missing from it, such as 18, is rejected before
// any library is loaded.
const CommandCode kCommandCodes[] = {
    {10, "control 2 (maintenance)"},
    {11, "control 1 (maintenance)"},
    {12, "utility page 1"},
    {13, "utility page 3 (printer settings print)"},
    {14, "utility page 0 (head position adjustment page)"},
    {15, "sleep timer off (value 255)"},
    {16, "sleep timer from APUI_DWSLEEPTIMER"},
    {17, "special settings from APUI_SPECIALSET, _02, _03"},
    {19, "registration from APUI_REGPOSITION and APUI_REGPAPERTYPE"},
    {20, "reserve setting (commit only)"},
    {21, "registration paper type from APUI_REGPAPERTYPE, no job header"},
    {22, "setting value 0x7201, no job header"},
    {23, "setting value 0x721B, no job header"},
    {24, "cut position from APUI_DWCUTSTOPPOS and APUI_DWCUTPOS"},
    {28, "control 0 (maintenance)"},
    {29, "utility page 4"},
    {31, "tear-off from APUI_SPECIALTEAROFF"},
    {32, "control 5 (tank operation, phase one)"},
    {33, "control 4 (tank operation, phase two)"},
    {34, "reserve block"},
    {35, "mode '#'"},
    {36, "mode '$'"},
    {37, "mode '%'"},
    {38, "mode '&'"},
    {39, "mode '\''"},
    {40, "mode '('"},
    {41, "mode ')'"},
    {42, "tear-off '*'"},
    {45, "control 7 (waited operation)"},
    {46, "control 8"},
    {47, "utility page 5 (head position adjustment page)"},
    {48, "utility page 10 on paper 307 of APUI_PAPERINFO"},
    {49, "control 9"},
    {50, "setting 7022, value 1"},
    {51, "setting 7022, value 2"},
    {52, "control 10"},
    {53, "setting 7023 (CR ink exchange)"},
    {54, "setting 7024"},
    {55, "setting 7025, value 1 (CR ink exchange)"},
    {56, "setting 7025, value 2 (CR ink exchange)"},
    {57, "control 11 (CR ink exchange)"},
    {58, "control 12 (CR ink exchange)"},
    {59, "setting 7026 (CR ink exchange)"},
    {60, "control 13 (job header twice)"},
};

// Parses a plain decimal number and looks it up in kCommandCodes. Empty text, trailing characters
// and an explicit sign are rejected, so "12" finds utility page 1 while "12x", "+12" and "-12"
// give null.
const CommandCode* FindCommandCode(const std::string& text) {
    char* end = nullptr;
    // Empty text never reaches strtoul, so end is only dereferenced below after strtoul has set
    // it; the empty check comes first in the condition.
    unsigned long code = text.empty() ? 0 : std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || text[0] == '-' || text[0] == '+') return nullptr;
    for (const auto& c : kCommandCodes)
        if (c.code == code) return &c;
    return nullptr;
}

// One command code through a command transform opened on the printer's device mode.
int Command(const Args& args) {
    // The argument count must be 2 even for --list, so listing the codes also needs the name of an
    // existing printer.
    const char* usage = "usage: tlx printer command NAME CODE|--list";
    if (args.size() != 2) return Fail(usage);
    std::u16string name = ToUtf16(args[0]);
    if (!spooler::FindPrinter(name)) return Fail("printer command: no such printer \"" + args[0] + "\"");
    // --list is checked before the code is parsed, so it never reaches FindCommandCode.
    if (args[1] == "--list") {
        for (const auto& c : kCommandCodes) std::printf("%3u  %s\n", static_cast<unsigned>(c.code), c.what);
        return 0;
    }
    const CommandCode* code = FindCommandCode(args[1]);
    if (code == nullptr) return Fail("printer command: unknown command code " + args[1] + " (see --list)");

    // The command library is loaded from the driver directory for this call only, and it is freed
    // on every path after it loads.
    std::u16string path = ToUtf16(platform::ToPlatformPath((DriverDir() / "VKR57GD.dll").string()));
    HMODULE gd = LoadLibraryW(path.c_str());
    if (gd == nullptr) return Fail("printer command: the driver directory " + DriverDir().string() + " holds no VKR57GD.dll");
    using Open = void* (*)(void*, HANDLE);
    using Exec = BOOL (*)(void*, DWORD, void*);
    using Close = BOOL (*)(void*);
    // All three exports are needed. If any is missing, that is reported before the printer is
    // opened.
    auto open = reinterpret_cast<Open>(GetProcAddress(gd, "OpenCommandTransform"));
    auto exec = reinterpret_cast<Exec>(GetProcAddress(gd, "ExecCommandTransform"));
    auto close = reinterpret_cast<Close>(GetProcAddress(gd, "CloseCommandTransform"));
    HANDLE printer = nullptr;
    // Holds the first failure, so that one cleanup path (ClosePrinter, then FreeLibrary) runs
    // before anything is reported.
    std::string error;
    if (open == nullptr || exec == nullptr || close == nullptr) {
        error = "VKR57GD.dll lacks the command transform";
    } else if (!OpenPrinterW(name.c_str(), &printer, nullptr)) {
        error = LastErrorText();
    } else {
        std::vector<std::uint8_t> devMode(devmode::kSize, 0);
        // Fills the zeroed buffer with this printer's device mode, on which the transform is then
        // opened.
        ResolveDevMode(printer, nullptr, 0, devMode.data(), 0);
        // The transform receives the device mode and the open printer handle. It is closed before
        // the printer handle is closed.
        void* transform = open(devMode.data(), printer);
        if (transform == nullptr) {
            error = "the command transform could not be opened";
        } else {
            // The table's code is passed with no extra data, and only TRUE counts as sent.
            if (exec(transform, code->code, nullptr) != TRUE) error = "command " + args[1] + " was not sent";
            close(transform);
        }
        ClosePrinter(printer);
    }
    FreeLibrary(gd);
    if (!error.empty()) return Fail("printer command: " + error);
    std::printf("Sent command %u (%s) to \"%s\"\n", static_cast<unsigned>(code->code), code->what, args[0].c_str());
    return 0;
}

// ---- set ----

// The printer data values an administrator may set, all 32-bit numbers. APGI_DWOVERLAYTYPE is
// the overlay mode used for form jobs: overlay on (bit 31), merge kind 2 (the driver) or 3 (the
// printer), optionally bit 0x10 (delete the form file after reading); 2 and 3 stand for the
// mode of that kind.
struct Settable {
    // The value name written by SetPrinterDataW.
    const char16_t* name;
    // An inclusive range checked by Accepts for every key except APGI_DWOVERLAYTYPE, which has its
    // own check.
    DWORD low, high;
    // The accepted values, shown when a value is rejected.
    const char* accepted;
};

// Only these keys can be set. A key is matched by its exact text, case included.
const Settable kSettable[] = {
    {u"APGI_DWOVERLAYTYPE", 2, 3, "2, 3, 0x80000002, 0x80000003, 0x80000012, 0x80000013"},
    {u"APGI_DWBANDINGFLAG", 0, 1, "0 or 1"},
    {u"APGD_DWBANDHEIGHT", 1, 65535, "1 to 65535"},
    {u"APGD_BRASTERSKIPFLAG", 0, 1, "0 or 1"},
    {u"APGD_BBLOCKSKIPFLAG", 0, 1, "0 or 1"},
    {u"APUI_BSCALING", 0, 1, "0 or 1"},
    {u"APUI_DWPRINTLAYOUT", 0, 1, "0 or 1"},
    {u"APUI_DWSLEEPTIMER", 0, 255, "0 to 255"},
    {u"APGI_BSTRETCHMODEIGNOREFLAG", 0, 1, "0 or 1"},
};

// A decimal or 0x-prefixed hexadecimal 32-bit number, nothing else.
bool ParseNumber(const std::string& text, DWORD* value) {
    // The first character must be a hex digit, which rejects empty text, signs and leading spaces.
    // A decimal value starting with a letter, such as "a1", then fails because the base-10 parse
    // stops at the 'a'.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
    // "0x" alone is not treated as hex; the base-10 parse stops at the 'x' and the value is
    // rejected.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char* end = nullptr;
    // errno is cleared so that an out-of-range error from this call can be told apart from any
    // earlier one.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Rejects trailing characters, range errors and anything above 32 bits; for example
    // "0x100000000" fails.
    if (*end != 0 || errno != 0 || v > 0xFFFFFFFFull) return false;
    *value = static_cast<DWORD>(v);
    return true;
}

// Checks a parsed value against the key's rules. For APGI_DWOVERLAYTYPE, *value may be changed by
// setting bit 31.
bool Accepts(const Settable& key, const std::string& text, DWORD* value) {
    // Compares the key's text, not the pointer, so the check does not depend on where the table's
    // string lives.
    if (key.name == std::u16string_view(u"APGI_DWOVERLAYTYPE")) {
        // Only the exact texts "2" and "3" get bit 31 added. "02" parses as 2 but keeps bit 31
        // clear, so it is rejected below.
        if (text == "2" || text == "3") *value |= 0x80000000u; // the kind alone
        // Clears only bit 31 and bit 0x10. So 0x80000012 leaves 2 and is accepted, while
        // 0x90000002 leaves 0x10000002 and is rejected.
        DWORD kind = *value & ~0x80000010u;
        return (*value & 0x80000000u) != 0 && (kind == 2 || kind == 3);
    }
    // Every other key uses its inclusive range; for example APUI_DWSLEEPTIMER=256 is rejected.
    return *value >= key.low && *value <= key.high;
}

int Set(const Args& args) {
    if (args.size() != 2) return Fail("usage: tlx printer set NAME KEY=VALUE");
    // Splits at the first '='. A value with a further '=' then fails ParseNumber, and an empty
    // key, as in "=1", fails as an unknown key.
    std::size_t eq = args[1].find('=');
    if (eq == std::string::npos) return Fail("usage: tlx printer set NAME KEY=VALUE");
    std::string keyText = args[1].substr(0, eq), valueText = args[1].substr(eq + 1);
    const Settable* key = nullptr;
    for (const auto& k : kSettable)
        if (ToUtf8(k.name) == keyText) key = &k;
    if (key == nullptr) return Fail("printer set: unknown key " + keyText + " (see the README for the keys)");
    DWORD value = 0;
    // The value is checked before the printer is looked up or opened, so a rejected value never
    // reaches the printer.
    if (!ParseNumber(valueText, &value) || !Accepts(*key, valueText, &value))
        return Fail("printer set: bad value " + valueText + " for " + keyText + " (accepted: " + key->accepted + ")");

    std::u16string name = ToUtf16(args[0]);
    if (!spooler::FindPrinter(name)) return Fail("printer set: no such printer \"" + args[0] + "\"");
    // Full access is requested because setting printer data needs administer access. A user
    // without it gets the access-denied message from LastErrorText.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.c_str(), &printer, &defaults)) return Fail("printer set: " + LastErrorText());
    std::uint8_t bytes[4];
    // Stored as four little-endian bytes under REG_DWORD; for example 255 is stored as FF 00 00
    // 00.
    StoreLE32(bytes, value);
    DWORD error = SetPrinterDataW(printer, key->name, REG_DWORD, bytes, sizeof bytes);
    ClosePrinter(printer);
    if (error != ERROR_SUCCESS) {
        // SetPrinterDataW returns its error code instead of setting the last error, so the code is
        // put there for LastErrorText to read.
        SetLastError(error);
        return Fail("printer set: " + LastErrorText());
    }
    std::printf("Set %s of \"%s\" to %u\n", keyText.c_str(), args[0].c_str(), static_cast<unsigned>(value));
    return 0;
}

// ---- the user's own default settings ----

// Opens the printer for use; null (the message written) when there is none of that name.
HANDLE OpenForUse(const std::string& command, const std::string& name) {
    // Callers return 1 on null without writing anything more, because this function has already
    // written the message.
    std::u16string wide = ToUtf16(name);
    HANDLE printer = nullptr;
    // The spooler lookup comes first, so a missing printer gets "no such printer" rather than the
    // open's error text.
    if (!spooler::FindPrinter(wide)) {
        Fail("printer " + command + ": no such printer \"" + name + "\"");
    } else if (!OpenPrinterW(wide.c_str(), &printer, nullptr)) {
        Fail("printer " + command + ": " + LastErrorText());
        // Keeps the handle null on a failed open, so callers see null on every failure.
        printer = nullptr;
    }
    return printer;
}

// The options on top of the settings the user's jobs start from now, stored as the user's own
// default settings of the printer. Any user may do this, for themselves.
int SetPreferences(const Args& args) {
    // The usage text includes the option summary shared with the other commands that take setting
    // options.
    const std::string usage = std::string("usage: tlx printer set-preferences NAME ") + kSettingOptionsUsage;
    // The first argument must be the printer name, not an option.
    if (args.empty() || args[0].rfind("--", 0) == 0) return Fail(usage);
    SettingOptions options;
    try {
        // Options start after the name. An unknown argument fails here, and a bad option value
        // arrives as a SettingsError.
        for (std::size_t i = 1; i < args.size(); ++i)
            if (!TakeSettingOption(args, i, options))
                return Fail("printer set-preferences: unexpected argument " + args[i]);
    } catch (const SettingsError& e) {
        return Fail("printer set-preferences: " + e.message);
    }
    // At least one option is needed; otherwise there would be nothing to store.
    if (!options.Any()) return Fail(usage);

    HANDLE printer = OpenForUse("set-preferences", args[0]);
    if (printer == nullptr) return 1;
    std::vector<std::uint8_t> dm(devmode::kSize, 0);
    std::string error;
    // Starts from the settings the user's jobs would start from now, so settings the options leave
    // alone carry over unchanged.
    StartingDevMode(printer, dm.data());
    try {
        if (!IsOwnDevMode(dm.data())) throw SettingsError{"the driver's defaults could not be built"};
        ApplySettingOptions(options, printer, dm.data());
        // The favourite index is cleared because the options have changed the settings.
        StoreLE32(dm.data() + devmode::kFavouriteIndex, 0); // changed since a favourite was chosen
        // Validation runs after the edits and before storing, so settings the printer cannot use
        // are never saved as the user's defaults.
        if (!ValidateDevMode(dm.data(), printer)) throw SettingsError{"the settings are not usable on this printer"};
        PRINTER_INFO_9W info{dm.data()};
        // Level 9 stores the calling user's own default device mode for this printer; no
        // administer access is needed.
        if (!SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&info), 0)) throw SettingsError{LastErrorText()};
    } catch (const SettingsError& e) {
        error = e.message;
    }
    // The printer is closed after the try block, so it is closed on success and on every thrown
    // error.
    ClosePrinter(printer);
    if (!error.empty()) return Fail("printer set-preferences: " + error);
    std::printf("Saved your default settings of \"%s\" (printing preferences of %s):\n", args[0].c_str(),
                spooler::CurrentUser().c_str());
    // Prints the record exactly as it was stored.
    PrintDevMode(dm.data(), "  ");
    return 0;
}

// Deletes the user's own default settings: their jobs start from the printer's again.
int ResetPreferences(const Args& args) {
    // Takes exactly one printer name.
    if (args.size() != 1) return Fail("usage: tlx printer reset-preferences NAME");
    HANDLE printer = OpenForUse("reset-preferences", args[0]);
    if (printer == nullptr) return 1;
    std::uint8_t record[devmode::kSize];
    // Read only to choose between the two messages below.
    const bool had = GetUserDevMode(printer, record, nullptr);
    PRINTER_INFO_9W none{nullptr};
    // A level-9 record with a null device mode deletes the user's own default settings.
    const bool removed = SetPrinterW(printer, 9, reinterpret_cast<BYTE*>(&none), 0) != FALSE;
    // The error text is read right after SetPrinterW, before later calls can change the last
    // error.
    const std::string error = removed ? std::string() : LastErrorText();
    // Read after the deletion and before the handle closes, so the message names where the user's
    // jobs start from now.
    const DevModeSource source = StartingDevMode(printer, record);
    ClosePrinter(printer);
    if (!removed) return Fail("printer reset-preferences: " + error);
    if (had)
        std::printf("Removed your default settings of \"%s\"; your jobs start from %s\n", args[0].c_str(),
                    SourceText(source));
    else
        std::printf("You have no default settings of \"%s\"; your jobs start from %s\n", args[0].c_str(),
                    SourceText(source));
    return 0;
}

// ---- tlx printer status ----

const char* StatusText(std::uint8_t status) {
    // Maps the byte after "DBS:" to text. Unknown values give null, and the caller then prints the
    // byte in hex.
    switch (status) {
    case 0x00: return "ready";
    case 0x07: return "ready (sleep mode)";
    case 0x01: return "printing";
    case 0x02: return "busy with maintenance";
    case 0x10: return "paper out";
    case 0x11: return "paper jam";
    case 0x12: return "cover open";
    case 0x13: return "lever open";
    case 0x14: return "ink out";
    case 0x15: return "head error";
    default: return nullptr;
    }
}

// The printer's state and identification, asked through the interface driver's query (the
// service's pipe when the service is installed, else the printer's own port).
int Status(const Args& args) {
    // Opens the printer directly; a missing printer is reported through LastErrorText.
    if (args.size() != 1) return Fail("usage: tlx printer status NAME");
    const std::u16string name = ToUtf16(args[0]);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return Fail(args[0] + ": " + LastErrorText());
    std::u16string path = ToUtf16(platform::ToPlatformPath((DriverDir() / "VKR57UI.dll").string()));
    HMODULE ui = LoadLibraryW(path.c_str());
    using Query = int (*)(HANDLE, int, BYTE*, DWORD, DWORD*, DWORD*);
    // The export is looked up only if the library loaded. Either failure takes the single error
    // path below.
    auto query = ui != nullptr ? reinterpret_cast<Query>(GetProcAddress(ui, "VKR57UI_QueryPrinter")) : nullptr;
    if (query == nullptr) {
        if (ui != nullptr) FreeLibrary(ui);
        ClosePrinter(printer);
        return Fail("the interface driver VKR57UI.dll cannot be loaded from " + DriverDir().string());
    }
    // One buffer receives the status record followed directly by the answer records; statusBytes
    // and answerBytes give the length of each.
    std::vector<BYTE> out(16384);
    DWORD statusBytes = 0, answerBytes = 0;
    const int code = query(printer, 1, out.data(), static_cast<DWORD>(out.size()), &statusBytes, &answerBytes);
    FreeLibrary(ui);
    ClosePrinter(printer);
    std::printf("Printer: %s\n", args[0].c_str());
    // Only code 2 means the information was read. Every other code ends the command with a message
    // and exit status 1.
    switch (code) {
    case 2: break;
    case 1: return Fail("the printer does not answer (its port cannot be opened, or it said nothing in time)");
    case 3: return Fail("the printer cannot be asked now: the status monitor is running, or the port library cannot be used");
    default: return Fail("the printer's information is not available (code " + std::to_string(code) + ")");
    }
    // The answer records start right after the status record in the same buffer.
    std::span<const BYTE> status(out.data(), statusBytes), answer(out.data() + statusBytes, answerBytes);
    // The status record, then the answer records of items 0x0A, 0x12, 0x06 (each followed by a zero).
    std::string state;
    // The bound i + 4 < size guarantees that the status byte after "DBS:" exists. Only the first
    // "DBS:" found is used.
    for (std::size_t i = 0; i + 4 < status.size(); ++i)
        if (std::memcmp(status.data() + i, "DBS:", 4) == 0) {
            const char* text = StatusText(status[i + 4]);
            if (text != nullptr) state = text;
            if (text != nullptr) std::printf("State: %s\n", text);
            else std::printf("State: status %02X\n", status[i + 4]);
            break;
        }
    std::size_t at = 0;
    // Each answer record has an 8-byte header: "DAT:", 'r', the item byte and a big-endian
    // two-byte length. Bytes that do not start such a header are skipped one at a time.
    while (at + 8 <= answer.size()) {
        if (std::memcmp(answer.data() + at, "DAT:", 4) != 0 || answer[at + 4] != 'r') {
            ++at;
            continue;
        }
        const std::uint8_t item = answer[at + 5];
        // The length is capped at the bytes that remain. If the header says 0x0010 (16) but only
        // 10 bytes follow, 10 bytes are read.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(answer[at + 6]) << 8 | answer[at + 7],
                                                     answer.size() - at - 8);
        std::span<const BYTE> data = answer.subspan(at + 8, n);
        // Item 0x0A needs at least 8 bytes: flags in byte 1, a big-endian page count in bytes 2-3
        // and the four ink levels in bytes 4-7.
        if (item == 0x0A && data.size() >= 8) {
            static const char* const kFlags[] = {"paper out", "paper jam", "cover open", "lever open",
                                                 "head error", "maintenance running", "printing", "sleep mode"};
            for (int bit = 0; bit < 8; ++bit)
                if ((data[1] & (1u << bit)) && state != kFlags[bit]) std::printf("Condition: %s\n", kFlags[bit]);
            // Bit 0x40 is the "printing" flag, so the page count is printed only while the printer
            // reports printing.
            if (data[1] & 0x40) std::printf("Pages done: %u\n", static_cast<unsigned>(data[2] << 8 | data[3]));
            static const char* const kInks[] = {"cyan", "magenta", "yellow", "black"};
            for (int ink = 0; ink < 4; ++ink)
                std::printf("Ink %s: %s\n", kInks[ink], data[4 + ink] == 0 ? "enough" : data[4 + ink] == 1 ? "low" : "out");
        } else if (item == 0x12) {
            std::string text(data.begin(), data.end());
            while (!text.empty() && text.back() == ' ') text.pop_back();
            std::printf("Identification: %s\n", text.c_str());
        } else if (item == 0x06) {
            std::printf("Firmware: %s\n", std::string(data.begin(), data.end()).c_str());
        }
        // Moves past the header and the data just read, even when the item was not one of the
        // three known ones.
        at += 8 + n;
    }
    return 0;
}

} // namespace

// Dispatches on the first word and passes only the words after it. list ignores any extra words.
int Printer(const Args& args) {
    if (args.empty())
        return Fail("usage: tlx printer add|list|show|remove|command|set|set-preferences|reset-preferences ...");
    Args rest(args.begin() + 1, args.end());
    if (args[0] == "add") return Add(rest);
    if (args[0] == "list") return List();
    if (args[0] == "show") return Show(rest);
    if (args[0] == "remove") return Remove(rest);
    if (args[0] == "command") return Command(rest);
    if (args[0] == "set") return Set(rest);
    if (args[0] == "set-preferences") return SetPreferences(rest);
    if (args[0] == "reset-preferences") return ResetPreferences(rest);
    if (args[0] == "status") return Status(rest);
    return Fail("unknown printer command " + args[0]);
}

} // namespace tlx::cli
