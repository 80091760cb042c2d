// tlx preferences / tlx properties: the printer's sheets, shown in the user's browser.
#include "commands.h"
#include "sheet_front.h"
#include "platform/browser.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/ui_front.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tlx::cli {

// Returns true when args[i] was a sheet option and moves i past its value, false so the caller can
// try other options, and throws SettingsError when a value is missing or bad.
bool TakeSheetOption(const Args& args, std::size_t& i, SheetOptions& o) {
    if (args[i] == "--no-open") {
        o.open = false;
        return true;
    }
    if (args[i] == "--wait") {
        if (i + 1 >= args.size()) throw SettingsError{"--wait takes seconds"};
        char* end = nullptr;
        long seconds = std::strtol(args[++i].c_str(), &end, 10);
        // The value is rejected when no digits were read, when text follows the number (as in
        // "10s"), or when it is below 1.
        if (end == args[i].c_str() || *end != 0 || seconds < 1) throw SettingsError{"--wait takes seconds"};
        o.wait = std::chrono::seconds(seconds);
        return true;
    }
    return false;
}

// The browser front for one sheet: started, announced, and waited for.
bool ShowFront(browser::Front& front, const SheetOptions& o, const std::string& what) {
    std::string url = front.Start();
    // The address on a line of its own, so that it can be copied (or read by a program).
    std::printf("%s:\n%s\n", what.c_str(), url.c_str());
    std::fflush(stdout);
    // When the browser cannot be opened, the user is told to open the address by hand, and the
    // wait below still runs.
    if (o.open && !front.OpenInBrowser()) std::printf("Open the address above in a browser on this computer.\n");
    std::fflush(stdout);
    // The sheet is not requested unless someone opened the page within o.wait; the message then
    // gives that wait in seconds.
    if (!front.WaitForPage(o.wait)) {
        std::fprintf(stderr, "tlx: nobody opened the page within %lld s\n", static_cast<long long>(o.wait.count()));
        return false;
    }
    return true;
}

namespace {

using platform::ToUtf8;

// The first word that is not empty and has no leading dash names the printer. A second such word,
// an empty word, or any unknown option throws the usage text for `command`.
SheetOptions ParseSheetOptions(const Args& args, const char* command) {
    SheetOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (TakeSheetOption(args, i, o)) {
            continue;
        } else if (!args[i].empty() && args[i][0] != '-' && o.printer.empty()) {
            o.printer = args[i];
        } else {
            throw SettingsError{std::string("usage: tlx ") + command + " [PRINTER] [--no-open] [--wait SECONDS]"};
        }
    }
    return o;
}

// Holds one printer handle opened for use and closes it on destruction. Copying is deleted so that
// only one owner closes the handle, and get() returns null when the open failed.
class OpenPrinter {
public:
    explicit OpenPrinter(const std::u16string& name) {
        PRINTER_DEFAULTSW use{nullptr, nullptr, PRINTER_ACCESS_USE};
        if (!OpenPrinterW(name.c_str(), &h_, &use)) h_ = nullptr;
    }
    ~OpenPrinter() {
        if (h_) ClosePrinter(h_);
    }
    OpenPrinter(const OpenPrinter&) = delete;
    OpenPrinter& operator=(const OpenPrinter&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = nullptr;
};

// The record the preferences start from: the user's own default, else the printer's.
std::vector<std::uint8_t> StartingRecord(HANDLE printer) {
    DWORD needed = 0;
    // The first call, with no buffer, only reports in `needed` how many bytes level 9 takes.
    GetPrinterW(printer, 9, nullptr, 0, &needed);
    // A size below the structure itself means there is no level-9 data to read.
    if (needed >= sizeof(PRINTER_INFO_9W)) {
        std::vector<std::uint8_t> buffer(needed);
        if (GetPrinterW(printer, 9, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const PRINTER_INFO_9W*>(buffer.data());
            if (info->pDevMode != nullptr) {
                const auto* record = static_cast<const std::uint8_t*>(info->pDevMode);
                // The size of the device mode is not read here, so everything from the record to
                // the end of the buffer is kept, and that can include bytes after it.
                std::size_t available = static_cast<std::size_t>(buffer.data() + buffer.size() - record);
                return std::vector<std::uint8_t>(record, record + available);
            }
        }
    }
    // An empty result makes Preferences leave DM_IN_BUFFER out, so the sheet starts from the
    // driver's own record.
    return {};
}

} // namespace

int Preferences(const Args& args) {
    try {
        SheetOptions o = ParseSheetOptions(args, "preferences");
        std::u16string name = NamedOrDefaultPrinter(o.printer);
        OpenPrinter printer(name);
        if (printer.get() == nullptr) {
            std::fprintf(stderr, "tlx: the printer \"%s\" cannot be opened\n", ToUtf8(name).c_str());
            return 1;
        }
        // With mode 0 and no buffers, the call returns the number of bytes a device mode needs;
        // zero or less means the driver gives none.
        LONG size = DocumentPropertiesW(nullptr, printer.get(), name.data(), nullptr, nullptr, 0);
        if (size <= 0) {
            std::fprintf(stderr, "tlx: the printer's driver gives no device mode\n");
            return 1;
        }
        std::vector<std::uint8_t> input = StartingRecord(printer.get());
        std::vector<std::uint8_t> output(static_cast<std::size_t>(size), 0);

        browser::Front front;
        // The address is printed and the page waited for before the sheet is requested. front.Stop
        // runs after the sheet call, whatever its answer.
        if (!ShowFront(front, o, "Printing preferences of \"" + ToUtf8(name) + "\"")) return 1;
        DWORD mode = DM_IN_PROMPT | DM_OUT_BUFFER | DM_USER_DEFAULT | (input.empty() ? 0 : DM_IN_BUFFER);
        LONG answer = DocumentPropertiesW(nullptr, printer.get(), name.data(), output.data(),
                                          input.empty() ? nullptr : input.data(), mode);
        front.Stop();
        if (answer == IDOK) {
            // On OK, the output record is stored at level 9 as this user's default for the
            // printer.
            PRINTER_INFO_9W info{output.data()};
            if (!SetPrinterW(printer.get(), 9, reinterpret_cast<BYTE*>(&info), 0)) {
                std::fprintf(stderr, "tlx: the preferences could not be stored (error %u)\n", GetLastError());
                return 1;
            }
            std::printf("Saved as your printing preferences of \"%s\".\n", ToUtf8(name).c_str());
            return 0;
        }
        if (answer == IDCANCEL) {
            std::printf("Cancelled: nothing changed.\n");
            return 0;
        }
        std::fprintf(stderr, "tlx: the printing preferences could not be shown\n");
        return 1;
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "tlx: %s\n", e.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tlx: %s\n", e.what());
        return 1;
    }
}

// Follows the same steps as Preferences, with no device mode: the printer is opened, the browser
// page is waited for, and the properties sheet is shown. Only a failure to show the sheet gives
// exit code 1.
int Properties(const Args& args) {
    try {
        SheetOptions o = ParseSheetOptions(args, "properties");
        std::u16string name = NamedOrDefaultPrinter(o.printer);
        OpenPrinter printer(name);
        if (printer.get() == nullptr) {
            std::fprintf(stderr, "tlx: the printer \"%s\" cannot be opened\n", ToUtf8(name).c_str());
            return 1;
        }
        browser::Front front;
        if (!ShowFront(front, o, "Printer properties of \"" + ToUtf8(name) + "\"")) return 1;
        BOOL shown = PrinterProperties(nullptr, printer.get());
        front.Stop();
        if (!shown) {
            std::fprintf(stderr, "tlx: the printer properties could not be shown\n");
            return 1;
        }
        return 0;
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "tlx: %s\n", e.message.c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tlx: %s\n", e.what());
        return 1;
    }
}

} // namespace tlx::cli
