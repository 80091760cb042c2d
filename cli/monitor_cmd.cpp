// tlx monitor PRINTER [--once] [--interval MS]: the status monitor's record on the terminal. The
// printer is asked once a second (through the interface driver's query: the service's pipe when
// it is installed, else the printer's own port); each reply goes to the status interpreter
// VKR57AN, and every change of what it shows is printed on one line. --once prints one line and
// ends with a code scripts can test: 0 ready or busy, 1 a warning, 2 an error, 3 no answer.
#include "commands.h"
#include "driver_dir.h"
#include "vkr57an.h"

#include "platform/kernel.h"
#include "platform/spooler.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace tlx::cli {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx monitor: %s\n", message.c_str());
    return 2;
}

volatile std::sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

using Query = int (*)(HANDLE, int, BYTE*, DWORD, DWORD*, DWORD*);
using GetCommandDataFn = BOOL (*)(HMODULE, DWORD, const BYTE*, DWORD, BYTE*);

std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const BYTE* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }

HMODULE LoadDriverLibrary(const char* name) {
    return LoadLibraryW(platform::ToUtf16(platform::ToPlatformPath((DriverDir() / name).string())).c_str());
}

// Asks the printer once and hands what came to the interpreter.
bool Poll(HANDLE printer, Query query, GetCommandDataFn interpret, BYTE* record) {
    std::vector<BYTE> out(16384);
    DWORD statusBytes = 0, answerBytes = 0;
    const int code = query(printer, 1, out.data(), static_cast<DWORD>(out.size()), &statusBytes, &answerBytes);
    if (code != 2) {
        // No reply data: 0 nothing came, 1 the port or service cannot be used now, 3 any other failure.
        const BYTE state = code == 1 ? 0 : code == 3 ? 1 : 3;
        return interpret(nullptr, vkr57an::kKindStateCode, &state, 1, record) != FALSE;
    }
    const std::size_t got = std::min<std::size_t>(statusBytes + std::size_t{answerBytes}, out.size());
    std::vector<BYTE> reply(1 + got);
    reply[0] = 6; // a status the monitor leaves alone, until the status record names one
    for (DWORD i = 0; i + 4 < statusBytes; ++i)
        if (std::memcmp(out.data() + i, "DBS:", 4) == 0) {
            reply[0] = vkr57an::MonitorStateFromPrinterStatus(out[i + 4]);
            break;
        }
    std::memcpy(reply.data() + 1, out.data(), got);
    return interpret(nullptr, vkr57an::kKindReply, reply.data(), static_cast<DWORD>(reply.size()), record) != FALSE;
}

struct Line {
    std::string text;
    int severity = 0; // 0 fine, 1 warning, 2 error, 3 no answer
};

Line Describe(const BYTE* record) {
    Line line;
    const auto* list = reinterpret_cast<const BYTE*>(static_cast<std::uintptr_t>(U32(record + vkr57an::kEntries)));
    const std::uint32_t count = U32(record + vkr57an::kEntryCount);
    for (std::uint32_t i = 0; i < count && list != nullptr; ++i) {
        const BYTE* e = list + i * vkr57an::kEntrySize;
        const std::uint32_t code = U32(e + vkr57an::kEntryCode);
        const auto* text = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(U32(e + vkr57an::kEntryText)));
        if (!line.text.empty()) line.text += "; ";
        line.text += platform::ToUtf8(text != nullptr ? text : u"?");
        if (code == 1105 && U16(record + vkr57an::kValueV2) != 0)
            line.text += " (" + std::to_string(U16(record + vkr57an::kValueV2)) + " pages out)";
        const std::uint16_t icon = U16(e + vkr57an::kEntryIcon);
        int severity = icon == vkr57an::kIconError ? 2 : icon == vkr57an::kIconWarning ? 1 : 0;
        if (code >= 1300 && code <= 1303 && code != 1302) severity = 3;
        if (severity > line.severity) line.severity = severity;
    }
    // Inks as bars: full, low, out, or unknown before the printer said.
    static const char* names = "CMYK";
    const std::size_t field[4] = {vkr57an::kIcon1015, vkr57an::kIcon1016, vkr57an::kIcon1017, vkr57an::kIcon1018};
    line.text += " | ink";
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t icon = U16(record + field[i]);
        const char* bar = icon == 0xFFFF ? "?" : (icon - 170) % 3 == 0 ? "####" : (icon - 170) % 3 == 1 ? "#..." : "....";
        line.text += std::string(" ") + names[i] + " " + bar;
    }
    return line;
}

} // namespace

int Monitor(const Args& args) {
    std::string name;
    bool once = false;
    int interval = 1000;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--once") once = true;
        else if (args[i] == "--interval" && i + 1 < args.size()) {
            try {
                interval = std::stoi(args[++i]);
            } catch (...) {
                return Fail("--interval takes milliseconds");
            }
            if (interval < 100 || interval > 60000) return Fail("--interval takes 100 to 60000 milliseconds");
        } else if (name.empty() && args[i].rfind("--", 0) != 0) name = args[i];
        else return Fail("usage: tlx monitor PRINTER [--once] [--interval MS]");
    }
    if (name.empty()) return Fail("usage: tlx monitor PRINTER [--once] [--interval MS]");
    HANDLE printer = nullptr;
    if (!OpenPrinterW(platform::ToUtf16(name).c_str(), &printer, nullptr)) return Fail(name + ": no such printer");
    HMODULE ui = LoadDriverLibrary("VKR57UI.dll");
    HMODULE an = LoadDriverLibrary("VKR57AN.dll");
    auto query = ui != nullptr ? reinterpret_cast<Query>(GetProcAddress(ui, "VKR57UI_QueryPrinter")) : nullptr;
    auto interpret = an != nullptr ? reinterpret_cast<GetCommandDataFn>(GetProcAddress(an, "GetCommandData")) : nullptr;
    int result = 0;
    if (query == nullptr || interpret == nullptr) {
        result = Fail("VKR57UI.dll or VKR57AN.dll cannot be loaded from " + DriverDir().string());
    } else {
        BYTE record[vkr57an::kRecordSize] = {};
        std::signal(SIGINT, Stop);
        std::signal(SIGTERM, Stop);
        std::string last;
        while (!g_stop) {
            if (!Poll(printer, query, interpret, record)) {
                result = Fail("the printer's reply cannot be read");
                break;
            }
            const Line line = Describe(record);
            if (once) {
                std::printf("%s: %s\n", name.c_str(), line.text.c_str());
                result = line.severity;
                break;
            }
            if (line.text != last) {
                const std::time_t now = std::time(nullptr);
                char stamp[16];
                std::strftime(stamp, sizeof stamp, "%H:%M:%S", std::localtime(&now));
                std::printf("%s %s\n", stamp, line.text.c_str());
                std::fflush(stdout);
                last = line.text;
            }
            for (int waited = 0; waited < interval && !g_stop; waited += 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (an != nullptr) FreeLibrary(an);
    if (ui != nullptr) FreeLibrary(ui);
    ClosePrinter(printer);
    return result;
}

} // namespace tlx::cli
