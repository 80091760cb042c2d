// The printer information query: the monitor-running test, the choice of road, the port library
// on the printer's own port, and the service's pipe.
#include "printer_query.h"

#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/psapi.h"
#include "platform/spooler.h"
#include "platform/winsvc.h"

#include <cstring>
#include <memory>
#include <string>

namespace vkr57ui::query {
namespace {

using talk::kAnswered;
using talk::kBusy;
using talk::kNoAnswer;
using talk::kUnavailable;

// Item codes for the printer's record requests. The status query sends all three and the about
// query the last two. Condition records in the service's status reply are found by this code at
// byte 5.
constexpr std::uint8_t kItemCondition = 0x0A;
constexpr std::uint8_t kItemIdentification = 0x12;
constexpr std::uint8_t kItemFirmware = 0x06;

// PRINTER_INFO_2W in a buffer of its own.
struct PrinterInfo {
    // The buffer holds the whole level-2 result, because the structure's string pointers point
    // into these same bytes. They stay valid only while the buffer is neither freed nor
    // reallocated.
    std::vector<std::uint8_t> bytes;
    const PRINTER_INFO_2W* info() const { return reinterpret_cast<const PRINTER_INFO_2W*>(bytes.data()); }
};

// Two calls: the first, with no buffer, only reports the size. Any size smaller than the
// structure, zero included, counts as no information.
std::optional<PrinterInfo> ReadPrinterInfo(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return std::nullopt;
    PrinterInfo p;
    p.bytes.resize(needed);
    if (!GetPrinterW(printer, 2, p.bytes.data(), needed, &needed)) return std::nullopt;
    return p;
}

// Null or empty text gives an empty string. With length -1 the conversion also writes the
// terminator, so the string is cut at its first zero byte.
std::string Ansi(const char16_t* text) {
    if (text == nullptr || text[0] == 0) return {};
    int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// VKR57PC from the printer's driver directory, with its four functions; unloaded on destruction.
struct PortLibrary {
    HMODULE module = nullptr;
    talk::PortFunctions functions;
    // An early return from LoadPortLibrary after LoadLibraryW succeeded drops the unique_ptr, so
    // this destructor unloads the module again.
    ~PortLibrary() {
        if (module != nullptr) FreeLibrary(module);
    }
};

// The port library is looked for beside the driver file: the text of pDriverPath up to its last
// backslash, plus the fixed name, so "A\B\drv.dll" becomes "A\B\VKR57PC.dll". A path with no
// backslash, a failed load or any of the four exports missing gives null.
std::unique_ptr<PortLibrary> LoadPortLibrary(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (needed < sizeof(DRIVER_INFO_3W)) return nullptr;
    std::vector<std::uint8_t> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return nullptr;
    const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    if (driver->pDriverPath == nullptr) return nullptr;
    std::u16string path(driver->pDriverPath);
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return nullptr;
    path = path.substr(0, slash) + u"\\" + u"VKR57PC.dll";
    auto library = std::make_unique<PortLibrary>();
    library->module = LoadLibraryW(path.c_str());
    if (library->module == nullptr) return nullptr;
    auto& f = library->functions;
    f.open = reinterpret_cast<decltype(f.open)>(GetProcAddress(library->module, "XPROpenPort"));
    f.read = reinterpret_cast<decltype(f.read)>(GetProcAddress(library->module, "XPRReadPort"));
    f.write = reinterpret_cast<decltype(f.write)>(GetProcAddress(library->module, "XPRWritePort"));
    f.close = reinterpret_cast<decltype(f.close)>(GetProcAddress(library->module, "XPRClosePort"));
    if (f.open == nullptr || f.read == nullptr || f.write == nullptr || f.close == nullptr) return nullptr;
    return library;
}

// Every road starts the same: the monitor test, the printer's information, the road.
struct Road {
    // Callers end the query on any value of zero or more. ChooseRoad sets this only to kBusy or
    // kUnavailable.
    int early = -1; // a result code that ends the query before any road
    std::optional<PrinterInfo> printer;
    bool pipe = false;
};

// A running monitor program ends the query as busy before the spooler is asked anything; only then
// does a failed printer read give unavailable. The pipe is chosen for a printer with a non-empty
// server name, or for any printer while the service is installed here.
Road ChooseRoad(HANDLE printer) {
    Road road;
    if (MonitorRunning()) {
        road.early = kBusy;
        return road;
    }
    road.printer = ReadPrinterInfo(printer);
    if (!road.printer) {
        road.early = kUnavailable;
        return road;
    }
    const PRINTER_INFO_2W* pi = road.printer->info();
    road.pipe = (pi->pServerName != nullptr && pi->pServerName[0] != 0) || ServiceInstalled();
    return road;
}

// The port library lives only for this exchange, and one that cannot be loaded is reported as
// busy. The exchange is handed back whole, so callers can use its status read even when the code
// is not kAnswered.
int Direct(HANDLE printer, const PrinterInfo& info, std::span<const std::uint8_t> items, bool stopWhenBusy,
           talk::Exchange& exchange) {
    std::unique_ptr<PortLibrary> library = LoadPortLibrary(printer);
    if (!library) return kBusy;
    talk::ExchangeOptions options;
    options.stopWhenBusy = stopWhenBusy;
    exchange = talk::AskItems(library->functions, Ansi(info.info()->pPrinterName), Ansi(info.info()->pPortName),
                              items, options);
    return exchange.code;
}

} // namespace

bool MonitorRunning() noexcept {
    try {
        // A call that fills the buffer exactly (16384 bytes for 4096 IDs) may have been cut short.
        // The buffer then doubles to 8192 IDs and the enumeration repeats until the returned size
        // is smaller.
        std::vector<DWORD> ids(4096);
        DWORD needed = 0;
        for (;;) {
            // A failed enumeration counts as the program running, so callers end the query as
            // busy.
            if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed)) return true;
            if (needed < ids.size() * sizeof(DWORD)) break;
            ids.resize(ids.size() * 2);
        }
        ids.resize(needed / sizeof(DWORD));
        for (DWORD id : ids) {
            HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
            if (process == nullptr) continue; // processes we may not look into are not ours
            HMODULE module = nullptr;
            DWORD bytes = 0;
            WCHAR name[260] = {};
            // A one-handle buffer receives only the first module, the executable. Its base name
            // must equal kMonitorProgram exactly, case included.
            bool match = EnumProcessModules(process, &module, sizeof module, &bytes) &&
                         GetModuleBaseNameW(process, module, name, 260) > 0 &&
                         std::u16string_view(name) == kMonitorProgram;
            CloseHandle(process);
            if (match) return true;
        }
        return false;
    } catch (...) {
        // Any exception, such as a failed allocation while growing the list, also counts as
        // running.
        return true;
    }
}

bool ServiceInstalled() noexcept {
    // Any failure to open the manager or the service, access denial included, reads as not
    // installed.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, READ_CONTROL);
    const bool installed = service != nullptr;
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return installed;
}

int CallService(HANDLE printer, std::uint32_t kind, std::vector<std::uint8_t>& data) noexcept {
    data.clear();
    try {
        auto info = ReadPrinterInfo(printer);
        if (!info) return 1;
        const PRINTER_INFO_2W* pi = info->info();
        // A missing or empty server name becomes null, which marks the printer as local both for
        // the name below and for talk::PipeName.
        const char16_t* server = pi->pServerName != nullptr && pi->pServerName[0] != 0 ? pi->pServerName : nullptr;
        talk::PipeRequest request;
        request.kind = kind;
        // For server "\\srv" (5 characters), the name "\\srv\P" is cut after 6 characters to "P".
        // std::min turns a shorter name into an empty one instead of throwing.
        std::u16string name = pi->pPrinterName != nullptr ? pi->pPrinterName : u"";
        // A printer of another computer is named there without the server part.
        if (server != nullptr) name = name.substr(std::min(name.size(), std::char_traits<char16_t>::length(server) + 1));
        request.printer = Ansi(name.c_str());
        request.port = Ansi(pi->pPortName);
        WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        // The client is computer, backslash, user. It ends at the backslash when the user name
        // cannot be read, and stays at the request's default when the computer name cannot.
        if (GetComputerNameW(computer, &size)) {
            WCHAR user[UNLEN + 1];
            DWORD userSize = UNLEN + 1;
            std::string client = Ansi(computer) + "\\";
            if (GetUserNameW(user, &userSize)) client += Ansi(user);
            request.client = client;
        }
        std::vector<std::uint8_t> bytes = talk::BuildPipeRequest(request);
        bytes.push_back(0); // one byte more than the record, zero
        // The reply buffer is zero-filled at its fixed size. On status 2 the data is the whole
        // rest after the four status bytes, with zeros past what was read.
        std::vector<std::uint8_t> reply(talk::kPipeReplySize, 0);
        DWORD read = 0;
        const std::u16string pipe = talk::PipeName(server);
        // A failed call, or a reply too short for the status word, gives 1.
        if (!CallNamedPipeW(pipe.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()), reply.data(),
                            static_cast<DWORD>(reply.size()), &read, NMPWAIT_USE_DEFAULT_WAIT) ||
            read < 4)
            return 1;
        std::int32_t status = 0;
        std::memcpy(&status, reply.data(), 4);
        if (status == 2) data.assign(reply.begin() + 4, reply.end());
        return status;
    } catch (...) {
        return 1;
    }
}

namespace {

// The service road: asks for the printer's status first and, when it is ready, for `kind`;
// the answer of that request goes to `answer`.
int AskServiceWhenReady(HANDLE printer, std::uint32_t kind, std::vector<std::uint8_t>& answer) {
    std::vector<std::uint8_t> data;
    // A status call that does not give 2 ends with kNoAnswer. Its data, at most the first 1028
    // bytes, must read Ready, or the query ends as busy before the real request is sent.
    if (CallService(printer, kKindStatus, data) != 2) return kNoAnswer;
    if (talk::CheckStatus(std::span(data).first(std::min<std::size_t>(data.size(), 1024 + 4)), 1024) !=
        talk::Readiness::Ready)
        return kBusy;
    // data is cleared again by CallService. The service's status is returned unchanged, and answer
    // is filled only on 2.
    const int status = CallService(printer, kind, data);
    if (status == 2) answer = data;
    return status;
}

} // namespace

int QueryPrinterInformation(HANDLE printer, std::vector<std::uint8_t>& answer) noexcept {
    answer.clear();
    try {
        Road road = ChooseRoad(printer);
        if (road.early >= 0) return road.early;
        // The port road asks for identification and firmware with stopWhenBusy set.
        if (road.pipe) return AskServiceWhenReady(printer, kKindAbout, answer);
        const std::uint8_t items[] = {kItemIdentification, kItemFirmware};
        talk::Exchange exchange;
        const int code = Direct(printer, *road.printer, items, true, exchange);
        if (code == kAnswered) answer = exchange.answer;
        return code;
    } catch (...) {
        return kUnavailable;
    }
}

int QueryPrinterReport(HANDLE printer, std::vector<std::uint8_t>& answer,
                       const std::function<bool()>& cancelled) noexcept {
    answer.clear();
    try {
        Road road = ChooseRoad(printer);
        if (road.early >= 0) return road.early;
        if (road.pipe) return AskServiceWhenReady(printer, kKindReport, answer);
        // The options are built here rather than through Direct so that cancelled reaches the
        // exchange.
        std::unique_ptr<PortLibrary> library = LoadPortLibrary(printer);
        if (!library) return kBusy;
        talk::ExchangeOptions options;
        options.cancelled = cancelled;
        const PRINTER_INFO_2W* pi = road.printer->info();
        talk::Exchange exchange = talk::AskItems(library->functions, Ansi(pi->pPrinterName), Ansi(pi->pPortName),
                                                 kReportItems, options);
        if (exchange.code == kAnswered) answer = exchange.answer;
        return exchange.code;
    } catch (...) {
        return kUnavailable;
    }
}

int QueryPrinterStatus(HANDLE printer, std::vector<std::uint8_t>& status, std::vector<std::uint8_t>& answer) noexcept {
    status.clear();
    answer.clear();
    try {
        Road road = ChooseRoad(printer);
        if (road.early >= 0) return road.early;
        if (road.pipe) {
            std::vector<std::uint8_t> data;
            if (CallService(printer, kKindStatus, data) != 2) return kNoAnswer;
            status = data;
            // The service's status reply carries the condition record after the status record.
            for (auto record : talk::AnswerRecords(data))
                if (record.size() > 5 && record[5] == kItemCondition) {
                    answer.insert(answer.end(), record.begin(), record.end());
                    // The zero byte after each copied condition record keeps several records
                    // apart.
                    answer.push_back(0);
                }
            // The about reply's status is the result. status and the condition records may already
            // be filled even when this call fails.
            const int code = CallService(printer, kKindAbout, data);
            if (code == 2) answer.insert(answer.end(), data.begin(), data.end());
            return code;
        }
        const std::uint8_t items[] = {kItemCondition, kItemIdentification, kItemFirmware};
        talk::Exchange exchange;
        // Since stopWhenBusy is false, the exchange goes on whatever state the printer reports,
        // and its status read is copied even when the code is not kAnswered.
        const int code = Direct(printer, *road.printer, items, false, exchange);
        status = exchange.statusRead;
        if (code == kAnswered) answer = exchange.answer;
        return code;
    } catch (...) {
        return kUnavailable;
    }
}

} // namespace vkr57ui::query

// For the command line (tlx printer status): the query on an open printer. `which` 0: the about
// box's query; 1: the status query. The status bytes (which 1) and then the answer bytes are
// written to `out` (at most `size`), `*statusBytes` and `*answerBytes` say how many of each.
extern "C" VKR57UI_INTERNAL int VKR57UI_QueryPrinter(HANDLE printer, int which, BYTE* out, DWORD size,
                                                     DWORD* statusBytes, DWORD* answerBytes) noexcept {
    if (out == nullptr || statusBytes == nullptr || answerBytes == nullptr) return vkr57ui::talk::kUnavailable;
    *statusBytes = *answerBytes = 0;
    std::vector<std::uint8_t> status, answer;
    // Any value of which other than 0 runs the status query, the only one that fills status.
    const int code = which == 0 ? vkr57ui::query::QueryPrinterInformation(printer, answer)
                                : vkr57ui::query::QueryPrinterStatus(printer, status, answer);
    // If the parts exceed size, nothing is copied, the counts stay zero and the query's own code
    // is replaced by kUnavailable. For example, 40 status bytes and 30 answer bytes need a size of
    // at least 70.
    if (status.size() + answer.size() > size) return vkr57ui::talk::kUnavailable;
    if (!status.empty()) std::memcpy(out, status.data(), status.size());
    // The answer follows straight after the status bytes, so the caller splits out with the two
    // counts.
    if (!answer.empty()) std::memcpy(out + status.size(), answer.data(), answer.size());
    *statusBytes = static_cast<DWORD>(status.size());
    *answerBytes = static_cast<DWORD>(answer.size());
    return code;
}
