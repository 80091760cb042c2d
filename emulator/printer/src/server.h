// The printer's network side: a raw "port 9100" listener on the loopback interface. One
// connection is one job. Connections are served side by side, each on a thread of its own, so
// the printer answers a status request while it receives or prints another job; the pages of
// the jobs still print one job after another (`Printer`).
#pragma once

#include "printer.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>

namespace tlx::printer {

class Server {
public:
    explicit Server(Printer& printer) : printer_(printer) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port); false with `error`.
    bool Listen(int port, std::string* error);
    int Port() const { return port_; }
    // The control port (127.0.0.1:port, 0 picks one): one line in ("state paper-out"), one line
    // back ("ok paper-out"), then the connection closes. Served at any time, also in the middle
    // of a job.
    bool ListenControl(int port, std::string* error);
    int ControlPort() const { return controlPort_; }

    // Accepts `jobs` connections (for ever when negative, or until Stop) and serves each to its
    // end: answers go back while it is open, the job is printed when the sender closes its side
    // (or stays silent for the idle time-out). Returns when every connection is done.
    void Run(long jobs);
    // Makes Run stop accepting (from another thread); connections being served are served to
    // their end first.
    void Stop();

    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // Connections served at once; one more is closed at once (and logged) as a busy printer does.
    static constexpr std::size_t kMaxConnections = 8;

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void Serve(int connection);
    void ServeControl();
    // Joins the threads of connections that are done; the number still served.
    std::size_t Reap();

    Printer& printer_;
    int listener_ = -1;
    int port_ = 0;
    int controlListener_ = -1;
    int controlPort_ = 0;
    std::atomic<bool> stopped_{false};
    std::list<Connection> connections_; // touched by Run's thread only
};

} // namespace tlx::printer
