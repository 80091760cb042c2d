// Both roads of the printer information query against the emulator over loopback: the port
// library on the printer's own port, and the status monitor service's pipe; a busy printer, a
// printer that does not answer, a stopped one, the status monitor running, two clients of the
// service at once.
#include "printer_conversation.h"
#include "printer_query.h"
#include "status_service.h"

#include "printer.h"
#include "server.h"

#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winsvc.h"
#include "stream/templates.h"
#include "stream_builder.h"
#include "vkr57pc.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace talk = vkr57ui::talk;
namespace query = vkr57ui::query;
using Bytes = std::vector<std::uint8_t>;

class Roads : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the pipe's socket path must fit a socket address.
        static int counter = 0;
        dir_ = fs::temp_directory_path() / ("tlx-roads-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        ::setenv("TLX_STORE", (dir_ / "store" / "printers.db").c_str(), 1);
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        printer_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), dir_ / "out",
                                                           tlx::printer::Identity{}, [this](const std::string& l) {
                                                               std::lock_guard lock(logMutex_);
                                                               log_.push_back(l);
                                                           });
        server_ = std::make_unique<tlx::printer::Server>(*printer_);
        server_->idleTimeout = std::chrono::seconds(10);
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        ASSERT_TRUE(server_->ListenControl(0, &error)) << error;
        emulator_ = std::thread([this] { server_->Run(-1); });
        AddPrinter(u"Label", "socket://127.0.0.1:" + std::to_string(server_->Port()));
    }
    void TearDown() override {
        StopService();
        StopEmulator();
        fs::remove_all(dir_);
    }

    void AddPrinter(const std::u16string& name, const std::string& port) {
        const char* driver = std::getenv("TLX_DRIVER_DIR");
        ASSERT_NE(driver, nullptr);
        tlx::spooler::PrinterRecord r;
        r.name = name;
        r.driverDirectory = driver;
        r.port = tlx::platform::ToUtf16(port);
        ASSERT_TRUE(tlx::spooler::AddPrinter(r)) << GetLastError();
    }
    void StopEmulator() {
        if (!server_) return;
        server_->Stop();
        if (emulator_.joinable()) emulator_.join();
        server_.reset();
    }
    void StartService() {
        ASSERT_TRUE(tlx::services::InstallService({query::kServiceName, "tlx-status-service"}));
        std::string error;
        ASSERT_TRUE(pipe_.Listen(tlx::service::kPipeName, &error)) << error;
        serviceThread_ = std::thread([this] { service_.Serve(pipe_); });
    }
    void StopService() {
        pipe_.Stop();
        if (serviceThread_.joinable()) serviceThread_.join();
    }

    // The query on the printer `name`; the code and the answer.
    int About(const std::u16string& name, Bytes& answer) {
        HANDLE printer = nullptr;
        if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return -100;
        int code = query::QueryPrinterInformation(printer, answer);
        ClosePrinter(printer);
        return code;
    }

    // Waits (10 s at most) for a log line holding `text`; the line, or "" when none came.
    std::string WaitForLog(const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(logMutex_);
                for (const auto& l : log_)
                    if (l.find(text) != std::string::npos) return l;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    fs::path dir_;
    std::unique_ptr<tlx::printer::Printer> printer_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread emulator_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    tlx::ipc::PipeServer pipe_;
    tlx::service::StatusService service_;
    std::thread serviceThread_;
};

TEST_F(Roads, DirectRoadAnswersAndReportsABusyPrinter) {
    ASSERT_FALSE(query::ServiceInstalled());
    Bytes answer;
    ASSERT_EQ(About(u"Label", answer), talk::kAnswered);
    auto id = talk::ReadIdentification(answer);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text, "TLX-7200K ");
    EXPECT_EQ(id->version, "Ver.01.07");
    EXPECT_FALSE(fs::exists(dir_ / "run" / "tlx-pipes")); // no pipe was called

    printer_->Control("state sleeping");
    EXPECT_EQ(About(u"Label", answer), talk::kAnswered); // sleep mode is ready
    printer_->Control("state paper-out");
    EXPECT_EQ(About(u"Label", answer), talk::kBusy);
    EXPECT_TRUE(answer.empty());

    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &printer, nullptr));
    Bytes status;
    EXPECT_EQ(query::QueryPrinterStatus(printer, status, answer), talk::kAnswered);
    ClosePrinter(printer);
    EXPECT_EQ(talk::StatusByteOf(status, 100), 0x10);
    auto records = talk::AnswerRecords(answer);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][5], 0x0A);
    EXPECT_EQ(records[0][8], 0x10);
    EXPECT_EQ(records[0][9], 0x01); // the paper-out flag
    EXPECT_EQ(std::string(records[1].begin() + 8, records[1].end()), "TLX-7200K ");
}

TEST_F(Roads, PipeRoadAnswersThroughTheServiceAndTwoClientsAtOnce) {
    StartService();
    ASSERT_TRUE(query::ServiceInstalled());
    Bytes answer;
    ASSERT_EQ(About(u"Label", answer), talk::kAnswered);
    auto id = talk::ReadIdentification(answer);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text, "TLX-7200K ");
    EXPECT_EQ(id->version, "Ver.01.07");

    // Two clients at once: the service keeps them apart (one conversation with a printer at a
    // time), so both get their answer.
    auto ask = [this] {
        Bytes a;
        int code = About(u"Label", a);
        auto i = talk::ReadIdentification(a);
        return code == talk::kAnswered && i && i->version == "Ver.01.07";
    };
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());

    printer_->Control("state cover-open");
    EXPECT_EQ(About(u"Label", answer), talk::kBusy);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Label", &printer, nullptr));
    Bytes status;
    EXPECT_EQ(query::QueryPrinterStatus(printer, status, answer), talk::kAnswered);
    EXPECT_EQ(talk::StatusByteOf(status, 100), 0x12);
    auto records = talk::AnswerRecords(answer);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][9], 0x04); // the cover flag
    // The data of the reply to kind 0 and 5 as the driver reads them: kind 0 opens with "DBS:".
    Bytes data;
    EXPECT_EQ(query::CallService(printer, query::kKindStatus, data), 2);
    ASSERT_EQ(data.size(), 4096u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 5), Bytes({'D', 'B', 'S', ':', 0x12}));
    ClosePrinter(printer);
}

TEST_F(Roads, ServiceRefusesWhatItShouldNotServe) {
    auto reply = [&](std::uint32_t kind, const std::string& printer, const std::string& port) {
        return service_.Handle(talk::BuildPipeRequest({kind, "PC\\me", printer, port}));
    };
    auto status = [](const Bytes& r) {
        std::int32_t s = 0;
        std::memcpy(&s, r.data(), 4);
        return s;
    };
    EXPECT_EQ(reply(5, "Label", "").size(), 4100u);
    EXPECT_EQ(status(reply(5, "Label", "")), 2); // the store's port is used, not the request's
    EXPECT_EQ(status(reply(5, "Nobody", "socket://127.0.0.1:1")), 0);
    EXPECT_EQ(status(reply(7, "Label", "")), 0);
    EXPECT_EQ(status(service_.Handle(Bytes{5, 0, 0})), 0);
    Bytes report = reply(6, "Label", "");
    EXPECT_EQ(status(report), 2);
    const Bytes reportData(report.begin() + 4, report.end());
    auto records = talk::AnswerRecords(reportData);
    ASSERT_EQ(records.size(), 9u);
    const std::uint8_t items[] = {0x04, 0x12, 0x06, 0x47, 0x48, 0x1B, 0x1D, 0x01, 0x09};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(records[i][5], items[i]);
}

TEST_F(Roads, PrintersThatDoNotAnswer) {
    // A printer that takes the connection and never says anything.
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &length), 0);
    AddPrinter(u"Silent", "socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    AddPrinter(u"ToFile", "file:" + (dir_ / "out.prn").string());
    Bytes answer;
    EXPECT_EQ(About(u"Silent", answer), talk::kNoAnswer);
    EXPECT_EQ(About(u"ToFile", answer), talk::kNoAnswer);
    ::close(silent);
    EXPECT_EQ(About(u"Silent", answer), talk::kNoAnswer); // nobody listens any more
    StopEmulator();
    EXPECT_EQ(About(u"Label", answer), talk::kNoAnswer);
    StartService();
    EXPECT_EQ(About(u"Label", answer), talk::kNoAnswer); // the service says the same
}

TEST_F(Roads, RunningStatusMonitorStopsTheQueryBeforeThePort) {
    const fs::path program = dir_ / "VKR57SM.exe";
    fs::copy_file("/bin/sleep", program);
    pid_t child = 0;
    std::string program_s = program.string();
    char* argv[] = {program_s.data(), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(::posix_spawn(&child, program_s.c_str(), nullptr, nullptr, argv, environ), 0);
    // The child is the monitor once it runs its program.
    for (int i = 0; i < 200 && !query::MonitorRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Bytes answer;
    EXPECT_EQ(About(u"Label", answer), talk::kBusy);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(query::MonitorRunning());
    EXPECT_EQ(About(u"Label", answer), talk::kAnswered);
    // The port was opened only by the second query: one connection, four requests.
    StopEmulator();
    std::lock_guard lock(logMutex_);
    std::size_t connections = 0;
    for (const auto& l : log_) connections += l.find(": answered 4 information requests") != std::string::npos;
    EXPECT_EQ(connections, 1u);
}

// The port library as the status monitor uses it for its printer commands.
class PortReset : public Roads {
protected:
    void SetUp() override {
        Roads::SetUp();
        library_ = ::dlopen((std::string(std::getenv("TLX_DRIVER_DIR")) + "/VKR57PC.dll").c_str(), RTLD_NOW);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        open_ = reinterpret_cast<XPROpenPortFn>(::dlsym(library_, "XPROpenPort"));
        reset_ = reinterpret_cast<XPRResetPortFn>(::dlsym(library_, "XPRResetPort"));
        close_ = reinterpret_cast<XPRClosePortFn>(::dlsym(library_, "XPRClosePort"));
        ASSERT_TRUE(open_ && reset_ && close_);
    }
    void TearDown() override {
        Roads::TearDown();
        if (library_) ::dlclose(library_);
    }
    // Opens the printer's port, resets it with `command` and closes it; what the reset returned.
    int Reset(int command) {
        HANDLE port = nullptr;
        const std::string name = "socket://127.0.0.1:" + std::to_string(server_->Port());
        if (open_("Label", name.c_str(), 2, 1, &port) < 1) return -100;
        const int result = reset_(port, command);
        close_(&port);
        return result;
    }
    // Sends a whole job on a connection of its own; returns when the printer closed it (printed).
    void SendJob(const Bytes& job) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(server_->Port()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::send(fd, job.data(), job.size(), MSG_NOSIGNAL), static_cast<ssize_t>(job.size()));
        ::shutdown(fd, SHUT_WR);
        char b[64];
        while (::recv(fd, b, sizeof b, 0) > 0) {
        }
        ::close(fd);
    }

    void* library_ = nullptr;
    XPROpenPortFn open_ = nullptr;
    XPRResetPortFn reset_ = nullptr;
    XPRClosePortFn close_ = nullptr;
};

Bytes PagesJob(int pages) {
    streamtest::StreamBuilder job;
    job.K().b(1);
    for (int i = 0; i < pages; ++i)
        job.PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
            .Block(Bytes(streamtest::kLineBytes, 0xFF)).PageEnd();
    job.s(0, 2);
    return job.data();
}

TEST_F(PortReset, PrinterCommandsReachThePrinterAsItsOwnOperations) {
    struct Case {
        int command;
        int result;
        const char* line; // the line of the connection's job that shows the command arrived
    };
    const Case cases[] = {
        {kResetHeadCleaning, 1, "job-1: control operation 2 (head cleaning)"},
        {kResetFlushing, 1, "job-2: control operation 0 (nozzle flushing)"},
        {kResetDotCheck, 1, "job-3: printed 1 page"},
        {5, 0, "job-4: printed 0 pages (0 bytes)"}, // no such command: nothing is sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Reset(c.command), c.result);
        EXPECT_NE(WaitForLog(c.line), "");
    }
    // The dot check is the nozzle check pattern the printer draws itself.
    std::ifstream summary(dir_ / "out" / "job-3-page-1.json");
    std::string text((std::istreambuf_iterator<char>(summary)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"nozzle check pattern\""), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "job-3-page-1.png"));
}

TEST_F(PortReset, CancelStopsTheJobBeingPrintedAfterItsPageAndLaterJobsPrint) {
    // Job 1 is held after its first page until the cancel has reached the printer.
    std::promise<void> firstPage, cancelled;
    std::shared_future<void> release = cancelled.get_future().share();
    {
        auto lock = printer_->Lock();
        printer_->pageOut = [&, done = false](const std::string& job, int page) mutable {
            if (job != "job-1" || page != 1 || done) return;
            done = true;
            firstPage.set_value();
            release.wait_for(std::chrono::seconds(30));
        };
    }
    auto sender = std::async(std::launch::async, [&] { SendJob(PagesJob(3)); });
    ASSERT_EQ(firstPage.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(Reset(kResetCancel), 1);
    const std::string line = WaitForLog("printing cancelled");
    cancelled.set_value();
    EXPECT_NE(line.find("job-2:"), std::string::npos) << line; // the port's connection asked
    sender.get();
    EXPECT_NE(WaitForLog("job-1: cancelled after 1 of 3 pages"), "");
    EXPECT_NE(WaitForLog("job-1: printed 1 page"), "");
    EXPECT_FALSE(fs::exists(dir_ / "out" / "job-1-page-2.png"));

    SendJob(PagesJob(2)); // a job after the cancel prints whole
    EXPECT_NE(WaitForLog("job-3: printed 2 pages"), "");
}

} // namespace
