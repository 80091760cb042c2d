// The printer's network side: a raw "port 9100" listener on the loopback interface. One
// connection is one job; connections are served one after another, as a printer does.
#pragma once

#include "printer.h"

#include <chrono>
#include <string>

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
    // back ("ok paper-out"), then the connection closes. Served whenever the printer waits for
    // bytes, also in the middle of a job.
    bool ListenControl(int port, std::string* error);
    int ControlPort() const { return controlPort_; }

    // Waits for one connection and serves it to its end: answers go back while it is open, the
    // job is printed when the sender closes its side (or stays silent for the idle time-out).
    // False when no connection could be accepted.
    bool ServeOne();
    // Serves `jobs` connections (for ever when negative, or until Stop).
    void Run(long jobs);
    // Makes a waiting ServeOne return false (from another thread); a connection being served is
    // served to its end first.
    void Stop();

    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};

private:
    // Waits for `fd` to be readable, serving control connections meanwhile; 1 readable, 0 time-out,
    // -1 error.
    int WaitServingControl(int fd, int timeoutMs);
    void ServeControl();

    Printer& printer_;
    int listener_ = -1;
    int port_ = 0;
    int controlListener_ = -1;
    int controlPort_ = 0;
};

} // namespace tlx::printer
