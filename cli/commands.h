// Sub-commands of the tlx program.
#pragma once

#include "platform/windef.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tlx::cli {

using Args = std::vector<std::string>;

int DifDump(const Args& args);   // tlx dif dump [--item N]
int Demo(const Args& args);      // tlx demo
int Printer(const Args& args);   // tlx printer add|list|show|remove|command|set|set-preferences|...
int DevMode(const Args& args);   // tlx devmode show|default|validate
int Print(const Args& args);     // tlx print [options] FILE...
int Stream(const Args& args);    // tlx stream dump|render
int Form(const Args& args);      // tlx form preview|info
int Service(const Args& args);   // tlx service install|remove|status
int Monitor(const Args& args);   // tlx monitor PRINTER [--once] [--interval MS]

int Preferences(const Args& args); // tlx preferences [PRINTER]: the printing preferences in a browser
int Properties(const Args& args);  // tlx properties [PRINTER]: the printer properties in a browser

// The printer named, or the default printer (installed when missing); throws for an unknown name.
std::u16string NamedOrDefaultPrinter(const std::string& printer);

// Prints the main settings of a 1384-byte device mode record.
void PrintDevMode(const std::uint8_t* record, const char* indent);

// Job settings given on the command line: by tlx print for one job, by tlx printer
// set-preferences for the user's own defaults. Unset members leave the record as it is.
struct SettingOptions {
    std::optional<int> copies;
    std::optional<int> orientation; // 1 portrait, 2 landscape
    std::string paper, media;        // id, name, or (paper) a custom size WxHmm / WxHin
    std::optional<int> resolution;
    std::optional<bool> mono;        // true one black plane, false colour
    bool Any() const { return copies || orientation || !paper.empty() || !media.empty() || resolution || mono; }
};
struct SettingsError {
    std::string message;
};
// When args[i] is a settings option, takes it (and its value, advancing i) and returns true;
// throws SettingsError for a missing or malformed value.
bool TakeSettingOption(const Args& args, std::size_t& i, SettingOptions& options);
// Writes the options into a 1384-byte device mode for the printer; throws SettingsError for a
// value the printer does not offer.
void ApplySettingOptions(const SettingOptions& options, HANDLE printer, std::uint8_t* record);
// The settings options as the usage text lists them.
inline constexpr char kSettingOptionsUsage[] =
    "[--copies N] [--landscape|--portrait] [--paper ID|NAME|WxHmm|WxHin] [--media ID|NAME] "
    "[--resolution 600|1200] [--mono|--colour]";

} // namespace tlx::cli
