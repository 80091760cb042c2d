#include "server.h"

#include "job.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

} // namespace

Server::~Server() {
    if (listener_ >= 0) ::close(listener_);
}

bool Server::Listen(int port, std::string* error) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (listener_ >= 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // a printer on this machine only
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

bool Server::ServeOne() {
    int connection = -1;
    do connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    while (connection < 0 && errno == EINTR);
    if (connection < 0) return false;

    std::unique_ptr<Job> job = printer_.StartJob();
    bool answering = true; // false once the sender stopped taking answers
    std::uint8_t buffer[65536];
    for (;;) {
        pollfd p{connection, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(idleTimeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            printer_.Log("job-" + std::to_string(job->Number()) + ": nothing received for " +
                         std::to_string(idleTimeout.count()) + " ms, connection closed");
            break;
        }
        ssize_t n = ready < 0 ? -1 : ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of the job (or the connection reset)
        std::vector<std::uint8_t> reply = job->Receive(std::span(buffer, static_cast<std::size_t>(n)));
        if (!reply.empty() && answering && !SendAll(connection, reply)) answering = false;
    }
    // The connection closes once the job is done, so a sender that waits for the close knows its
    // pages are out.
    job->Close();
    ::close(connection);
    return true;
}

void Server::Stop() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
}

void Server::Run(long jobs) {
    for (long served = 0; jobs < 0 || served < jobs; ++served)
        if (!ServeOne()) break;
}

} // namespace tlx::printer
