// Named pipes over Unix domain sockets. "\\.\pipe\A\B" is the socket
// RUNTIME/tlx-pipes/A%5CB (every byte outside [A-Za-z0-9._-] written as %XX), of type
// SOCK_SEQPACKET so that a message arrives whole, as in a pipe's message mode. The folder is 0700
// and the socket 0600; a client also checks that the socket belongs to its own user before it
// connects, so nobody else's socket in a shared folder is ever talked to.
#include "platform/ipc.h"
#include "platform/kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tlx::ipc {
namespace {

// Lowercase; PipeSocketPath lowers each byte of the name before it compares.
constexpr std::string_view kLocalPrefix = "\\\\.\\pipe\\";

// A folder we own, not a link, that nobody else can enter.
bool PrivateFolder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// An existing folder is accepted when it passes PrivateFolder.
bool MakePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return PrivateFolder(path);
}

// Returns a connected descriptor, or -1 with errno set. ENOENT from lstat means that no socket is
// there. EACCES means a file that is not a socket, or another user's socket. Any other value is
// connect's, such as ECONNREFUSED when nobody listens.
int Connect(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved, because close may change it.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Waits for the descriptor to be readable; false on time-out or error.
bool WaitReadable(int fd, int milliseconds) {
    // After EINTR the poll starts again with the whole time-out. A negative value waits without
    // limit.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, milliseconds);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

} // namespace

// Makes Connect callable from CallNamedPipeW, outside the unnamed namespace.
int detail_connect_for_call(const std::string& path) { return Connect(path); }

// XDG_RUNTIME_DIR counts only when it is absolute and private. Otherwise /tmp/tlx-runtime-UID is
// made 0700 and checked, for example /tmp/tlx-runtime-1000 for uid 1000. When both fail the result
// is empty, and every named-object path fails.
std::string RuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && xdg[0] == '/' && PrivateFolder(xdg)) return xdg;
    std::string fallback = "/tmp/tlx-runtime-" + std::to_string(::geteuid());
    return MakePrivateFolder(fallback) ? fallback : std::string();
}

// "\\.\PIPE\A\B" gives RUNTIME/tlx-pipes/A%5CB. A long name is not shortened by a hash: a path
// that does not fit gives nullopt.
std::optional<std::string> PipeSocketPath(std::u16string_view name) {
    std::string utf8 = platform::ToUtf8(name);
    if (utf8.size() <= kLocalPrefix.size()) return std::nullopt;
    // The computer part compares without regard to case ("\\.\PIPE\" is the same pipe).
    for (std::size_t i = 0; i < kLocalPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(utf8[i])) != kLocalPrefix[i]) return std::nullopt;
    std::string folder = RuntimeFolder();
    if (folder.empty()) return std::nullopt;
    std::string path = folder + "/tlx-pipes/";
    static const char* hex = "0123456789ABCDEF";
    for (std::size_t i = kLocalPrefix.size(); i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') path += static_cast<char>(c);
        else {
            path += '%';
            path += hex[c >> 4];
            path += hex[c & 15];
        }
    }
    // The path and its zero must fit sun_path.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

PipeConnection::~PipeConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// One recv takes one whole message. A message longer than limit is cut at limit, and the rest of
// that message is discarded.
std::optional<std::vector<std::uint8_t>> PipeConnection::Read(std::size_t limit, std::chrono::milliseconds wait) {
    if (fd_ < 0 || !WaitReadable(fd_, static_cast<int>(wait.count()))) return std::nullopt;
    std::vector<std::uint8_t> message(limit);
    ssize_t n;
    do n = ::recv(fd_, message.data(), message.size(), 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt; // gone (an empty message counts as gone too)
    message.resize(static_cast<std::size_t>(n));
    return message;
}

// The message goes as one record, and MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool PipeConnection::Write(const std::vector<std::uint8_t>& message) {
    if (fd_ < 0) return false;
    ssize_t n;
    do n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(message.size());
}

PipeServer::~PipeServer() { Stop(); }

// In order: path, private folder, a probe for a live server, removal of a stale socket, then bind
// under the mask, chmod, and listen with a backlog of 16.
bool PipeServer::Listen(std::u16string_view name, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::optional<std::string> path = PipeSocketPath(name);
    if (!path) return fail("not a pipe of this computer, or no private runtime folder");
    std::string folder = path->substr(0, path->rfind('/'));
    if (!MakePrivateFolder(folder)) return fail("cannot make the private folder " + folder);
    // A successful connect means that a server already listens on this name.
    int probe = Connect(*path);
    if (probe >= 0) {
        ::close(probe);
        SetLastError(ERROR_PIPE_BUSY);
        return fail("another server answers on " + *path);
    }
    struct stat st{};
    if (::lstat(path->c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail(*path + " is not a socket");
        ::unlink(path->c_str()); // a stale socket of an ended server
    }
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail(std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    // The folder is private already; the mask keeps the socket private from its creation on.
    mode_t old = ::umask(077);
    int bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old);
    if (bound != 0 || ::chmod(path->c_str(), 0600) != 0 || ::listen(fd_, 16) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return fail("cannot listen on " + *path + ": " + why);
    }
    path_ = *path;
    return true;
}

// Blocks in accept4. A connection of another user is closed and the wait goes on. nullopt comes
// after Stop, or on any error other than EINTR or ECONNABORTED.
std::optional<PipeConnection> PipeServer::Accept() {
    for (;;) {
        if (fd_ < 0) return std::nullopt;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
            // Only the user who runs the server is served.
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid())
                return PipeConnection(c);
            ::close(c);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return std::nullopt;
    }
}

// Removes the socket file, so a later Listen finds none and clients get ENOENT.
void PipeServer::Stop() {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

} // namespace tlx::ipc

// Connects, retrying every 20 ms until the deadline, sends one message, waits up to 30 seconds for
// one reply, and closes the connection.
extern "C" BOOL CallNamedPipeW(LPCWSTR name, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* read,
                               DWORD timeout) noexcept {
    using namespace std::chrono;
    auto fail = [](DWORD code) {
        SetLastError(code);
        return FALSE;
    };
    if (name == nullptr || read == nullptr || (in == nullptr && inSize != 0) || (out == nullptr && outSize != 0))
        return fail(ERROR_INVALID_PARAMETER);
    *read = 0;
    try {
        std::u16string_view wide(name);
        // "\\SERVER\pipe\x" ends here, because its third character is not ".".
        if (wide.size() >= 2 && wide[0] == u'\\' && wide[1] == u'\\' && (wide.size() < 3 || wide[2] != u'.'))
            return fail(ERROR_BAD_NETPATH); // another computer's pipe: not reachable from here
        std::optional<std::string> path = tlx::ipc::PipeSocketPath(wide);
        if (!path) return fail(ERROR_BAD_PIPE);
        // The default wait is 5000 ms, and NMPWAIT_WAIT_FOREVER is capped at 60000 ms; other
        // values are milliseconds.
        const DWORD waitMs = timeout == NMPWAIT_USE_DEFAULT_WAIT ? 5000 : timeout == NMPWAIT_WAIT_FOREVER ? 60000 : timeout;
        const auto deadline = steady_clock::now() + milliseconds(waitMs);
        int fd = -1;
        for (;;) {
            fd = tlx::ipc::detail_connect_for_call(*path);
            if (fd >= 0) break;
            if (errno == ENOENT) return fail(ERROR_FILE_NOT_FOUND);
            if (errno == EACCES) return fail(ERROR_ACCESS_DENIED);
            // The server is there but its queue is full: wait for a free instance.
            if ((errno != EAGAIN && errno != ECONNREFUSED) || steady_clock::now() >= deadline)
                return fail(errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ERROR_PIPE_BUSY);
            std::this_thread::sleep_for(milliseconds(20));
        }
        ssize_t sent;
        do sent = ::send(fd, in, inSize, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(inSize)) {
            ::close(fd);
            return fail(ERROR_BROKEN_PIPE);
        }
        pollfd p{fd, POLLIN, 0};
        int ready;
        do ready = ::poll(&p, 1, 30000);
        while (ready < 0 && errno == EINTR);
        ssize_t got = -1;
        if (ready > 0) {
            // MSG_TRUNC returns the reply's full length. A 500-byte reply into 200 bytes gives got
            // 500, *read 200 and ERROR_MORE_DATA.
            do got = ::recv(fd, out, outSize, MSG_TRUNC);
            while (got < 0 && errno == EINTR);
        }
        ::close(fd);
        if (ready == 0) return fail(ERROR_SEM_TIMEOUT);
        // A poll error leaves got at -1. Both that and an empty reply or a closed connection give
        // ERROR_BROKEN_PIPE.
        if (got <= 0) return fail(ERROR_BROKEN_PIPE);
        if (static_cast<std::size_t>(got) > outSize) {
            *read = outSize;
            return fail(ERROR_MORE_DATA);
        }
        *read = static_cast<DWORD>(got);
        return TRUE;
    } catch (...) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
