// tlx-printer: the printer emulator. Listens on a loopback TCP port as a network label printer
// does (raw "port 9100" jobs: one connection, one job), keeps the printer's settings in the
// output folder, answers information requests while a connection is open, and writes what the
// printer prints: one PNG and one JSON summary per page, plus the job's bytes.
//
//   tlx-printer --port 9100 --out DIR [--jobs N] [--idle-timeout SECONDS] [--state FACTS]
//               [--control-port N] [--maintenance-scale FACTOR]
//   tlx-printer --tell CONTROL-PORT "state paper-out"     (one line to a running emulator)
#include "src/printer.h"
#include "src/server.h"

#include "stream/templates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Options {
    int port = 9100;
    std::string out = "printed";
    long jobs = -1; // serve for ever
    long idleSeconds = 60;
    std::string state;
    int controlPort = -1; // none
    int tellPort = -1;
    std::string tellLine;
    double maintenanceScale = 1.0; // maintenance durations times this (0.05 for tests)
};

void Log(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        if (a == "--port") o.port = std::atoi(argv[++i]);
        else if (a == "--out") o.out = argv[++i];
        else if (a == "--jobs") o.jobs = std::atol(argv[++i]);
        else if (a == "--idle-timeout") o.idleSeconds = std::atol(argv[++i]);
        else if (a == "--state") o.state = argv[++i];
        else if (a == "--control-port") o.controlPort = std::atoi(argv[++i]);
        else if (a == "--maintenance-scale") o.maintenanceScale = std::atof(argv[++i]);
        else if (a == "--tell" && i + 2 < argc) {
            o.tellPort = std::atoi(argv[++i]);
            o.tellLine = argv[++i];
        } else return false;
    }
    if (o.tellPort != -1) return o.tellPort > 0 && o.tellPort < 65536;
    return o.port >= 0 && o.port < 65536 && o.maintenanceScale > 0 && o.maintenanceScale <= 100 &&
           o.idleSeconds > 0 && o.idleSeconds <= 86400 && o.controlPort >= -1 &&
           o.controlPort < 65536;
}

// Sends one line to a running emulator's control port and prints its answer; 0 when it said "ok".
int Tell(int port, const std::string& line) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "tlx-printer: no emulator listens on control port %d\n", port);
        if (fd >= 0) ::close(fd);
        return 1;
    }
    std::string out = line + "\n";
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        ::close(fd);
        return 1;
    }
    std::string answer;
    char buffer[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::printf("%s", answer.c_str());
    return answer.rfind("ok ", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr, "usage: tlx-printer [--port N] [--out DIR] [--jobs N] [--idle-timeout SECONDS]\n"
                             "                   [--state FACTS] [--control-port N] [--maintenance-scale FACTOR]\n"
                             "       tlx-printer --tell CONTROL-PORT LINE\n");
        return 2;
    }
    if (o.tellPort != -1) return Tell(o.tellPort, o.tellLine);
    tlx::printer::Condition condition;
    if (!o.state.empty()) {
        std::string why;
        if (!tlx::printer::ApplyFacts(o.state, false, condition, &why)) {
            std::fprintf(stderr, "tlx-printer: --state: %s\n", why.c_str());
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto templates = tlx::stream::LoadInstalledTemplates(&error);
    if (!templates) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    tlx::printer::Printer printer(std::move(*templates), o.out, tlx::printer::Identity{}, Log);
    printer.SetCondition(condition);
    printer.maintenance.scale = o.maintenanceScale;
    tlx::printer::Server server(printer);
    server.idleTimeout = std::chrono::seconds(o.idleSeconds);
    if (!server.Listen(o.port, &error)) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    if (o.controlPort >= 0 && !server.ListenControl(o.controlPort, &error)) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    Log("tlx-printer listening on 127.0.0.1:" + std::to_string(server.Port()) + ", printing into " + o.out);
    if (o.controlPort >= 0) Log("control port 127.0.0.1:" + std::to_string(server.ControlPort()));
    if (!o.state.empty()) Log("condition: " + tlx::printer::Describe(printer.CurrentCondition()));
    printer.LoadSettings();
    server.Run(o.jobs);
    return 0;
}
