// Sub-commands of the tlx program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlx::cli {

using Args = std::vector<std::string>;

int DifDump(const Args& args);   // tlx dif dump [--item N]
int Demo(const Args& args);      // tlx demo
int Printer(const Args& args);   // tlx printer add|list|show|remove|command|set
int DevMode(const Args& args);   // tlx devmode show|default|validate
int Print(const Args& args);     // tlx print [options] FILE...
int Stream(const Args& args);    // tlx stream dump|render
int Form(const Args& args);      // tlx form preview|info

// Prints the main settings of a 1384-byte device mode record.
void PrintDevMode(const std::uint8_t* record, const char* indent);

} // namespace tlx::cli
