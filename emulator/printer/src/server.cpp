#include "server.h"

#include "job.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tlx::printer {
namespace {

// Sends all of `data`; false when the other side is gone.
bool SendAll(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A loopback listener; false with `error`.
bool ListenLoopback(int port, int& fd, int& bound, std::string* error) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // a printer on this machine only
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    bound = ntohs(address.sin_port);
    return true;
}

} // namespace

Server::~Server() {
    if (listener_ >= 0) ::close(listener_);
    if (controlListener_ >= 0) ::close(controlListener_);
}

bool Server::Listen(int port, std::string* error) { return ListenLoopback(port, listener_, port_, error); }

bool Server::ListenControl(int port, std::string* error) {
    return ListenLoopback(port, controlListener_, controlPort_, error);
}

// One control connection: one line (at most 255 bytes, within 2 s), one answer line.
void Server::ServeControl() {
    int c = ::accept4(controlListener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string line;
    char byte = 0;
    while (line.size() < 256) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        ssize_t n = ::recv(c, &byte, 1, 0);
        if (n <= 0 || byte == '\n') break;
        line += byte;
    }
    std::string answer = line.size() >= 256 ? "error line too long" : printer_.Control(line);
    answer += '\n';
    SendAll(c, std::vector<std::uint8_t>(answer.begin(), answer.end()));
    ::close(c);
}

// One connection, on its own thread: every piece of bytes is read into the job under the
// printer's lock (answers and settings act in the order the printer receives them); the close
// prints the job's pages, one job after another.
void Server::Serve(int connection) {
    std::unique_ptr<Job> job;
    {
        auto lock = printer_.Lock();
        job = printer_.StartJob();
    }
    bool answering = true; // false once the sender stopped taking answers
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        pollfd p{connection, POLLIN | POLLPRI, 0};
        int ready = ::poll(&p, 1, static_cast<int>(idleTimeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0 && (p.revents & POLLPRI)) {
            // Urgent data: the port's "cancel printing" (a byte 00), outside the job's bytes.
            char urgent = 1;
            if (::recv(connection, &urgent, 1, MSG_OOB) == 1 && urgent == 0) {
                auto lock = printer_.Lock();
                printer_.Cancel(job->Number());
            }
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        if (ready == 0) {
            printer_.Log("job-" + std::to_string(job->Number()) + ": nothing received for " +
                         std::to_string(idleTimeout.count()) + " ms, connection closed");
            break;
        }
        ssize_t n = ready < 0 ? -1 : ::recv(connection, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of the job (or the connection reset)
        std::vector<std::uint8_t> reply;
        {
            auto lock = printer_.Lock();
            reply = job->Receive(std::span(buffer.data(), static_cast<std::size_t>(n)));
        }
        if (!reply.empty() && answering && !SendAll(connection, reply)) answering = false;
    }
    // The connection closes once the job is done, so a sender that waits for the close knows its
    // pages are out.
    {
        auto lock = printer_.Lock();
        job->Close();
    }
    ::close(connection);
}

std::size_t Server::Reap() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    return connections_.size();
}

void Server::Stop() {
    stopped_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
}

void Server::Run(long jobs) {
    long accepted = 0;
    while (!stopped_) {
        const bool accepting = jobs < 0 || accepted < jobs;
        const std::size_t active = Reap();
        if (!accepting && active == 0) break;
        // Once every connection is accepted, the control port is still served until the last
        // connection is done (looked at every 100 ms).
        pollfd p[2] = {{accepting ? listener_ : -1, POLLIN, 0}, {controlListener_, POLLIN, 0}};
        int ready = ::poll(p, 2, accepting ? -1 : 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (controlListener_ >= 0 && (p[1].revents & POLLIN)) ServeControl();
        if (!accepting || p[0].revents == 0) continue;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            break; // the listener was shut down (Stop)
        }
        ++accepted;
        if (active >= kMaxConnections) {
            printer_.Log("connection closed at once: " + std::to_string(active) + " connections are being served");
            ::close(connection);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back(Connection{std::thread([this, connection, done] {
                                              Serve(connection);
                                              *done = true;
                                          }),
                                          done});
    }
    for (Connection& c : connections_) c.thread.join();
    connections_.clear();
}

} // namespace tlx::printer
