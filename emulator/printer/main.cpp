// tlx-printer: the printer emulator. Listens on a loopback TCP port as a network label printer
// does (raw "port 9100" jobs: one connection, one job), decodes each job with the stream decoder
// and writes what the printer would print: one PNG and one JSON summary per page, plus the job's
// bytes. A malformed stream is refused with one log line and the emulator keeps serving.
//
//   tlx-printer --port 9100 --out DIR [--jobs N]
#include "stream/page.h"
#include "stream/parser.h"
#include "stream/render.h"
#include "stream/templates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Options {
    int port = 9100;
    std::string out = "printed";
    long jobs = -1; // serve for ever
};

void Log(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<std::uint8_t> ReceiveJob(int connection) {
    std::vector<std::uint8_t> job;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::recv(connection, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        job.insert(job.end(), buf, buf + n);
    }
    return job;
}

// Decodes and prints one job; false (with a log line) for a stream the printer refuses.
bool PrintJob(long number, const std::vector<std::uint8_t>& job, const tlx::stream::Templates& templates,
              const std::filesystem::path& out) {
    const std::string prefix = "job-" + std::to_string(number);
    {
        std::ofstream raw(out / (prefix + ".prn"), std::ios::binary);
        raw.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
    }
    tlx::stream::ParsedStream parsed = tlx::stream::Parse(job, templates);
    if (parsed.error) {
        Log(prefix + ": refused, " + parsed.error->message + " at byte " + std::to_string(parsed.error->offset) +
            " (" + std::to_string(job.size()) + " bytes received); nothing printed");
        return false;
    }
    tlx::stream::Interpreter printer;
    for (const auto& command : parsed.commands) printer.Apply(command, job);
    printer.Finish();
    int page = 0;
    for (const tlx::stream::Page& p : printer.Pages()) {
        ++page;
        std::string name = prefix + "-page-" + std::to_string(page);
        std::string error;
        if (!tlx::stream::WritePng(p, (out / (name + ".png")).string(), &error)) {
            Log(prefix + ": page " + std::to_string(page) + " could not be written: " + error);
            return false;
        }
        std::ofstream(out / (name + ".json")) << tlx::stream::Summary(p, page).dump(2) << "\n";
    }
    Log(prefix + ": printed " + std::to_string(page) + " page" + (page == 1 ? "" : "s") + " (" +
        std::to_string(job.size()) + " bytes) into " + (out / (prefix + "-page-*.png")).string());
    return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        if (a == "--port") o.port = std::atoi(argv[++i]);
        else if (a == "--out") o.out = argv[++i];
        else if (a == "--jobs") o.jobs = std::atol(argv[++i]);
        else return false;
    }
    return o.port >= 0 && o.port < 65536;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        std::fprintf(stderr, "usage: tlx-printer [--port N] [--out DIR] [--jobs N]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto templates = tlx::stream::LoadInstalledTemplates(&error);
    if (!templates) {
        std::fprintf(stderr, "tlx-printer: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(o.out);

    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // a printer on this machine only
    address.sin_port = htons(static_cast<std::uint16_t>(o.port));
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 8) != 0 || ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "tlx-printer: cannot listen on 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
        return 1;
    }
    Log("tlx-printer listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + ", printing into " + o.out);

    for (long number = 1; o.jobs < 0 || number <= o.jobs; ++number) {
        int connection = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) {
                --number;
                continue;
            }
            break;
        }
        std::vector<std::uint8_t> job = ReceiveJob(connection);
        ::close(connection);
        PrintJob(number, job, *templates, o.out);
    }
    ::close(server);
    return 0;
}
