// The browser front that shows a printer's sheets (tlx preferences, tlx properties, tlx print
// --preferences): its options and how it is started and announced.
#pragma once

#include "commands.h"
#include "platform/browser.h"

#include <chrono>
#include <string>

namespace tlx::cli {

struct SheetOptions {
    std::string printer;
    bool open = true;               // start the user's browser when a desktop is there
    std::chrono::seconds wait{600}; // how long to wait for the page to be opened
};

// When args[i] is --no-open or --wait SECONDS, takes it (advancing i) and returns true; throws
// SettingsError for a malformed value.
bool TakeSheetOption(const Args& args, std::size_t& i, SheetOptions& options);

// Starts the front, prints its address on a line of its own, opens the user's browser when asked
// and waits for the page; false (with a message) when nobody opened it in time.
bool ShowFront(browser::Front& front, const SheetOptions& options, const std::string& what);

} // namespace tlx::cli
