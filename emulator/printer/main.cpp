// tlx-printer: the printer emulator. Listens on a loopback TCP port as a network label printer
// does (raw "port 9100" jobs: one connection, one job), keeps the printer's settings in the
// output folder, answers information requests while a connection is open, and writes what the
// printer prints: one PNG and one JSON summary per page, plus the job's bytes.
//
//   tlx-printer --port 9100 --out DIR [--jobs N] [--idle-timeout SECONDS]
#include "src/printer.h"
#include "src/server.h"

#include "stream/templates.h"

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
        else return false;
    }
    return o.port >= 0 && o.port < 65536 && o.idleSeconds > 0 && o.idleSeconds <= 86400;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr, "usage: tlx-printer [--port N] [--out DIR] [--jobs N] [--idle-timeout SECONDS]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto templates = tlx::stream::LoadInstalledTemplates(&error);
    if (!templates) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    tlx::printer::Printer printer(std::move(*templates), o.out, tlx::printer::Identity{}, Log);
    tlx::printer::Server server(printer);
    server.idleTimeout = std::chrono::seconds(o.idleSeconds);
    if (!server.Listen(o.port, &error)) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    Log("tlx-printer listening on 127.0.0.1:" + std::to_string(server.Port()) + ", printing into " + o.out);
    printer.LoadSettings();
    server.Run(o.jobs);
    return 0;
}
