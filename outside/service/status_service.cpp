#include "status_service.h"

#include "printer_conversation.h"

#include "platform/kernel.h"
#include "platform/spooler.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace tlx::service {
namespace {

namespace talk = vkr57ui::talk;

constexpr std::uint8_t kItemCondition = 0x0A;
// Items of each request kind: 5 the about box, 6 the settings report.
constexpr std::uint8_t kAboutItems[] = {0x12, 0x06};
constexpr std::uint8_t kReportItems[] = {0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09};

// The printer's port library, loaded from its driver directory for one request.
struct PortLibrary {
    HMODULE module = nullptr;
    talk::PortFunctions functions;
    ~PortLibrary() {
        if (module != nullptr) FreeLibrary(module);
    }
    bool Load(const std::string& driverDirectory) {
        std::u16string path = platform::ToUtf16(platform::ToPlatformPath(driverDirectory + "/VKR57PC.dll"));
        module = LoadLibraryW(path.c_str());
        if (module == nullptr) return false;
        auto& f = functions;
        f.open = reinterpret_cast<decltype(f.open)>(GetProcAddress(module, "XPROpenPort"));
        f.read = reinterpret_cast<decltype(f.read)>(GetProcAddress(module, "XPRReadPort"));
        f.write = reinterpret_cast<decltype(f.write)>(GetProcAddress(module, "XPRWritePort"));
        f.close = reinterpret_cast<decltype(f.close)>(GetProcAddress(module, "XPRClosePort"));
        return f.open && f.read && f.write && f.close;
    }
};

} // namespace

std::vector<std::uint8_t> Reply(std::int32_t status, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> reply(talk::kPipeReplySize, 0);
    std::memcpy(reply.data(), &status, 4);
    if (!data.empty()) std::memcpy(reply.data() + 4, data.data(), std::min<std::size_t>(data.size(), talk::kAnswerArea));
    return reply;
}

std::mutex& StatusService::PrinterLock(const std::string& printer) {
    std::lock_guard guard(locksGuard_);
    auto& lock = locks_[printer];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

std::vector<std::uint8_t> StatusService::Handle(std::span<const std::uint8_t> request) {
    std::optional<talk::PipeRequest> r = talk::ParsePipeRequest(request);
    if (!r || request.size() < talk::kPipeRequestSize) return Reply(kReplyNoPrinter);
    std::span<const std::uint8_t> items;
    if (r->kind == 5) items = kAboutItems;
    else if (r->kind == 6) items = kReportItems;
    else if (r->kind != 0) return Reply(kReplyNoPrinter); // the status monitor's kinds come with it
    // Only printers of the store, on the port the store gives them: the request's port is not
    // taken, so no client makes the service connect anywhere else.
    std::optional<spooler::PrinterRecord> printer = spooler::FindPrinter(platform::ToUtf16(r->printer));
    if (!printer) return Reply(kReplyNoPrinter);

    std::lock_guard one(PrinterLock(r->printer));
    PortLibrary library;
    if (!library.Load(printer->driverDirectory)) return Reply(kReplyBusy);
    const std::string port = platform::ToUtf8(printer->port);
    if (r->kind == 0) {
        // The status record and the condition record, whatever the status says.
        talk::ExchangeOptions options;
        options.stopWhenBusy = false;
        const std::uint8_t condition[] = {kItemCondition};
        talk::Exchange e = talk::AskItems(library.functions, r->printer, port, condition, options);
        if (e.code != talk::kAnswered || !e.status) return Reply(e.code == talk::kBusy ? kReplyBusy : kReplyNoAnswer);
        std::vector<std::uint8_t> data{'D', 'B', 'S', ':', *e.status};
        data.insert(data.end(), e.answer.begin(), e.answer.end());
        return Reply(kReplyAnswered, data);
    }
    // The clients decide about a busy printer from the status (kind 0) before they ask; the items
    // are answered whatever the status says.
    talk::ExchangeOptions options;
    options.stopWhenBusy = false;
    talk::Exchange e = talk::AskItems(library.functions, r->printer, port, items, options);
    if (e.code != talk::kAnswered) return Reply(e.code == talk::kBusy ? kReplyBusy : kReplyNoAnswer);
    return Reply(kReplyAnswered, e.answer);
}

void StatusService::Serve(tlx::ipc::PipeServer& server) {
    std::vector<std::thread> clients;
    while (auto connection = server.Accept()) {
        clients.emplace_back([this, c = std::make_shared<tlx::ipc::PipeConnection>(std::move(*connection))] {
            // One request record (with its trailing zero), one reply.
            auto request = c->Read(talk::kPipeRequestSize + 1, std::chrono::seconds(5));
            if (request) c->Write(Handle(*request));
        });
        // Threads of finished clients are joined as new ones come.
        if (clients.size() > 64) {
            for (auto& t : clients) t.join();
            clients.clear();
        }
    }
    for (auto& t : clients) t.join();
}

} // namespace tlx::service
