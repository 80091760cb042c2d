// Sub-commands of the tlx program.
#pragma once

#include <string>
#include <vector>

namespace tlx::cli {

using Args = std::vector<std::string>;

int DifDump(const Args& args);   // tlx dif dump [--item N]
int Demo(const Args& args);      // tlx demo

} // namespace tlx::cli
