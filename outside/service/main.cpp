// tlx-status-service: the status monitor service. Serves the pipe "\\.\pipe\VKR57\StatusMonitor"
// of the user who runs it until SIGTERM or SIGINT.
//
//   tlx-status-service            (systemd user unit: tlx-status-service.service)
#include "status_service.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char**) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: tlx-status-service\n");
        return 2;
    }
    // Signals are taken by one thread that stops the server.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    tlx::ipc::PipeServer server;
    std::string error;
    if (!server.Listen(tlx::service::kPipeName, &error)) {
        std::fprintf(stderr, "tlx-status-service: %s\n", error.c_str());
        return 1;
    }
    std::printf("tlx-status-service: serving %s\n", server.Path().c_str());
    std::fflush(stdout);
    std::thread watcher([&] {
        int signal = 0;
        sigwait(&stop, &signal);
        server.Stop();
    });
    tlx::service::StatusService service;
    service.Serve(server);
    watcher.join();
    return 0;
}
