// Mailslots over Unix datagram sockets. "\\.\mailslot\A\B" is the socket
// RUNTIME/tlx-mailslots/A%5CB (a long name is cut and told apart by a hash). The folder is 0700
// and the socket 0600, so only the same user can send to it; the reader also asks the kernel for
// each sender's credentials (SO_PASSCRED) and drops a datagram of any other user, so a notice
// cannot be forged even through a folder whose mode was changed by hand.
#include "platform/mailslot.h"

#include "named_objects.h"
#include "platform/ipc.h"
#include "platform/kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Each MailslotRecord starts with this tag. Mailslot() accepts a handle only when its record
// carries it, and CloseMailslot clears it before the record is freed.
constexpr std::uint32_t kMailslotTag = 0x4D534C54u; // "MSLT"
constexpr std::string_view kLocalPrefix = "\\\\.\\mailslot\\";
// Room in sockaddr_un for a path and its terminating zero. Every socket path built here must be
// shorter than this.
constexpr std::size_t kSunPath = sizeof(sockaddr_un{}.sun_path);

// One record per handle, for a reader or a writer; the HANDLE is the record's address. A writer's
// record uses only fd, which is a socket connected to the reader. The reader's record also keeps
// the settings from CreateMailslotW and the identity of the socket file it bound.
struct MailslotRecord {
    std::uint32_t tag = kMailslotTag;
    int fd = -1;
    bool reader = false;
    DWORD maxMessageSize = 0;
    DWORD readTimeout = MAILSLOT_WAIT_FOREVER;
    std::string path; // the reader's socket, removed when it closes
    // The device and inode of the bound socket, as lstat saw them right after bind. CloseMailslot
    // compares them with the file now at the path.
    dev_t device = 0;
    ino_t inode = 0;
};

// Returns null for null, for INVALID_HANDLE_VALUE and for a record with another tag. The hooks
// then return false, and the Mailslot info calls fail with ERROR_INVALID_HANDLE.
MailslotRecord* Mailslot(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    auto* r = static_cast<MailslotRecord*>(h);
    return r->tag == kMailslotTag ? r : nullptr;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Refuses a path that would not fit with its zero instead of cutting it short, so an address never
// names a shorter, different path. With Linux's 108-byte sun_path, at most 107 characters fit.
bool FillAddress(const std::string& path, sockaddr_un* address) {
    if (path.size() >= kSunPath) return false;
    *address = {};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether a bound reader answers on the socket path (a stale socket refuses the connection).
bool Answers(const std::string& path) {
    sockaddr_un address{};
    if (!FillAddress(path, &address)) return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A datagram connect sends nothing. It succeeds only when a socket is bound at the path, so a
    // leftover file refuses it.
    bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

// Converts to poll's form. MAILSLOT_WAIT_FOREVER becomes -1, which means no limit. Values above
// INT_MAX are clamped, so 0x80000000 becomes INT_MAX milliseconds rather than a negative int.
int PollMilliseconds(DWORD timeout) {
    if (timeout == MAILSLOT_WAIT_FOREVER) return -1;
    return timeout > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(timeout);
}

// The size of the next datagram of this user, waiting at most `milliseconds` for one; datagrams of
// other users are dropped on the way. -1 when none came.
ssize_t NextSize(int fd, int milliseconds) {
    // The loop runs once for each datagram of another user that is met.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, milliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        char byte = 0;
        iovec io{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        // MSG_PEEK leaves the datagram queued for the recv that follows. MSG_TRUNC makes the
        // result the whole datagram's length although one byte is copied, so a 300-byte message
        // gives 300. The sender's credentials arrive because the reader set SO_PASSCRED.
        ssize_t n = ::recvmsg(fd, &m, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) continue; // taken by another reader of the same handle
        if (n < 0) return -1;
        // A datagram without a credentials message counts as another user's and is dropped.
        bool ours = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred sender{};
                std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
                ours = sender.uid == ::geteuid();
            }
        if (ours) return n;
        ::recv(fd, &byte, 1, MSG_DONTWAIT); // another user's datagram: dropped unread
        // After a drop, only datagrams that are already queued are looked at, so the wait is not
        // started over.
        milliseconds = 0;
    }
}

// Returns false for a handle that is not a mailslot record, and true once the record is freed. A
// reader's socket file is removed before the descriptor is closed.
bool CloseMailslot(HANDLE h) noexcept {
    MailslotRecord* r = Mailslot(h);
    if (r == nullptr) return false;
    if (r->reader && !r->path.empty()) {
        // Remove the socket only while it is still this reader's own.
        struct stat st{};
        // The path may by now hold the socket of a later reader, which replaced this one's as
        // stale. That socket must stay.
        if (::lstat(r->path.c_str(), &st) == 0 && st.st_dev == r->device && st.st_ino == r->inode)
            ::unlink(r->path.c_str());
    }
    if (r->fd >= 0) ::close(r->fd);
    r->tag = 0;
    delete r;
    return true;
}

// CreateFileW for "\\.\mailslot\...": a writer's handle.
bool OpenMailslot(LPCWSTR name, DWORD access, HANDLE* handle) noexcept {
    // Returning false means that the name is not a mailslot name, and *handle is left untouched.
    // Returning true means that the name was taken: *handle and the last error carry the outcome.
    try {
        std::u16string_view wide(name);
        std::string utf8 = tlx::platform::ToUtf8(wide);
        // "\\SERVER\mailslot\..." and "\\*\mailslot\..." reach other computers: not offered.
        std::size_t second = utf8.find('\\', 2);
        if (second == std::string::npos) return false;
        std::string tail = utf8.substr(second);
        // Only the tail is lowercased, for the comparison. The socket path is built from the name
        // as given.
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail.rfind("\\mailslot\\", 0) != 0) return false;
        *handle = INVALID_HANDLE_VALUE;
        // The computer part must be exactly ".", so "\\.x\mailslot\y" also gets ERROR_BAD_NETPATH.
        if (utf8.compare(0, 3, "\\\\.") != 0 || second != 3) {
            SetLastError(ERROR_BAD_NETPATH);
            return true;
        }
        // Only writers open a mailslot by name: read access, or no write access, is refused.
        if ((access & GENERIC_READ) != 0 || (access & GENERIC_WRITE) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return true;
        }
        std::string path = tlx::ipc::MailslotSocketPath(wide);
        sockaddr_un address{};
        struct stat st{};
        // No runtime path, a path too long for an address, or no file there all read as no such
        // mailslot.
        if (path.empty() || !FillAddress(path, &address) || ::lstat(path.c_str(), &st) != 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return true;
        }
        // Only a socket owned by this user is sent to.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return true;
        }
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return true;
        }
        // Connecting fixes the destination for every later send, and it fails when no reader is
        // bound.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            SetLastError(ERROR_FILE_NOT_FOUND); // a stale socket: nobody reads it
            return true;
        }
        // A writer's record keeps reader false and an empty path, so closing it removes no file.
        auto* r = new (std::nothrow) MailslotRecord;
        if (r == nullptr) {
            ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return true;
        }
        r->fd = fd;
        *handle = r;
        SetLastError(ERROR_SUCCESS);
        return true;
    } catch (...) {
        *handle = INVALID_HANDLE_VALUE;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return true;
    }
}

// Serves ReadFile. Each successful call takes exactly one whole message; *result carries
// ReadFile's outcome.
bool ReadMailslot(HANDLE h, LPVOID buffer, DWORD bytes, DWORD* read, BOOL* result) noexcept {
    MailslotRecord* r = Mailslot(h);
    if (r == nullptr) return false;
    *result = FALSE;
    if (!r->reader) {
        SetLastError(ERROR_ACCESS_DENIED);
        return true;
    }
    if (buffer == nullptr && bytes != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    // Peeks first, so that a message too large for the buffer is never cut short.
    ssize_t size = NextSize(r->fd, PollMilliseconds(r->readTimeout));
    if (size < 0) {
        SetLastError(ERROR_SEM_TIMEOUT);
        return true;
    }
    // A 300-byte message read with bytes = 256 fails here and stays queued; a later call with 300
    // or more takes it.
    if (static_cast<std::size_t>(size) > bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER); // the message stays for a larger buffer
        return true;
    }
    // With bytes 0, only an empty message gets this far. recv then gets a dummy address and length
    // 0, and still consumes the datagram.
    char empty = 0;
    ssize_t n;
    do n = ::recv(r->fd, bytes != 0 ? buffer : &empty, bytes, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Another thread reading the same handle may have taken the peeked datagram; that is
        // reported as a time-out.
        SetLastError(ERROR_SEM_TIMEOUT);
        return true;
    }
    if (read != nullptr) *read = static_cast<DWORD>(n);
    *result = TRUE;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Serves WriteFile; each call sends exactly one datagram, and a reader's handle cannot write.
bool WriteMailslot(HANDLE h, LPCVOID buffer, DWORD bytes, DWORD* written, BOOL* result) noexcept {
    MailslotRecord* r = Mailslot(h);
    if (r == nullptr) return false;
    *result = FALSE;
    if (r->reader) {
        SetLastError(ERROR_ACCESS_DENIED);
        return true;
    }
    if (buffer == nullptr && bytes != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return true;
    }
    // A writer never waits for a reader that does not read: a full queue fails the write.
    ssize_t n;
    // A datagram send is all or nothing. MSG_DONTWAIT fails at once on a full queue, and
    // MSG_NOSIGNAL keeps a vanished reader from raising SIGPIPE.
    do n = ::send(r->fd, buffer, bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(bytes)) {
        // EMSGSIZE means that the message is larger than one datagram can carry. A full queue, a
        // gone reader or any other error gives ERROR_WRITE_FAULT.
        SetLastError(n < 0 && errno == EMSGSIZE ? ERROR_INVALID_PARAMETER : ERROR_WRITE_FAULT);
        return true;
    }
    if (written != nullptr) *written = bytes;
    *result = TRUE;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// Routes CreateFileW, ReadFile and WriteFile for mailslot names and handles to the three hooks
// above.
const tlx::platform::DeviceIo kMailslotIo{&OpenMailslot, &ReadMailslot, &WriteMailslot};

// Runs during static initialization, so the hooks are in place before main.
const bool g_registered = [] {
    tlx::platform::RegisterHandleCloser(&CloseMailslot);
    tlx::platform::RegisterDeviceIo(&kMailslotIo);
    return true;
}();

} // namespace

namespace tlx::ipc {

// The check of 8 keeps room for an entry after the folder. The entry may use the rest of sun_path
// after the folder and the zero: a 40-character folder path with a 108-byte sun_path leaves 67.
// The folder is not made here; CreateMailslotW makes it.
std::string MailslotSocketPath(std::u16string_view name) {
    std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    folder += "/tlx-mailslots/";
    if (folder.size() + 8 >= kSunPath) return {};
    std::string entry = detail::EntryName(name, kLocalPrefix, kSunPath - 1 - folder.size());
    return entry.empty() ? std::string() : folder + entry;
}

} // namespace tlx::ipc

extern "C" HANDLE CreateMailslotW(LPCWSTR name, DWORD maxMessageSize, DWORD readTimeout, void*) noexcept {
    auto fail = [](DWORD code) {
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    };
    if (name == nullptr) return fail(ERROR_INVALID_NAME);
    try {
        std::string path = tlx::ipc::MailslotSocketPath(name);
        // EntryName without a length limit separates a name that is not a local mailslot from
        // every other cause, which is reported as ERROR_ACCESS_DENIED.
        if (path.empty())
            return fail(tlx::ipc::detail::EntryName(name, kLocalPrefix, SIZE_MAX).empty() ? ERROR_INVALID_NAME
                                                                                          : ERROR_ACCESS_DENIED);
        std::string folder = tlx::ipc::detail::PrivateSubfolder("tlx-mailslots");
        if (folder.empty()) return fail(ERROR_ACCESS_DENIED);
        // Two readers made at once must not both take a name: creation is one at a time.
        int lock = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) return fail(ERROR_ACCESS_DENIED);
        // The lock is taken again when a signal interrupts it.
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
        // Closing the descriptor drops the flock, so the lock is held until each return below,
        // including those through fail.
        struct LockGuard {
            int fd;
            ~LockGuard() { ::close(fd); }
        } guard{lock};
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) {
            // A live socket, or a file that is not a socket, keeps the name taken.
            if (!S_ISSOCK(st.st_mode) || Answers(path)) return fail(ERROR_ALREADY_EXISTS);
            ::unlink(path.c_str()); // the socket of a reader that ended without closing
        }
        sockaddr_un address{};
        if (!FillAddress(path, &address)) return fail(ERROR_INVALID_NAME);
        int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return fail(ERROR_NOT_ENOUGH_MEMORY);
        int on = 1;
        // With the mask 077, bind creates the socket file with no access for group or others. The
        // old mask is restored straight after.
        mode_t old = ::umask(077);
        int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::umask(old);
        // SO_PASSCRED makes each datagram carry its sender's credentials, which NextSize checks.
        // The lstat records the device and inode of the new socket.
        if (bound != 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
            ::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0) {
            // errno is saved because close and unlink may change it. EADDRINUSE means that another
            // socket is bound at the path.
            int e = errno;
            ::close(fd);
            // Only a socket file that this call bound is removed.
            if (bound == 0) ::unlink(path.c_str());
            return fail(e == EADDRINUSE ? ERROR_ALREADY_EXISTS : ERROR_ACCESS_DENIED);
        }
        auto* r = new (std::nothrow) MailslotRecord;
        if (r == nullptr) {
            ::close(fd);
            ::unlink(path.c_str());
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        r->fd = fd;
        r->reader = true;
        r->maxMessageSize = maxMessageSize;
        r->readTimeout = readTimeout;
        r->path = path;
        r->device = st.st_dev;
        r->inode = st.st_ino;
        SetLastError(ERROR_SUCCESS);
        return r;
    } catch (...) {
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Peeks without waiting, which also drops queued datagrams of other users. A writer's handle is
// refused.
extern "C" BOOL GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize, DWORD* messageCount,
                                DWORD* readTimeout) noexcept {
    MailslotRecord* r = Mailslot(mailslot);
    if (r == nullptr || !r->reader) return Fail(ERROR_INVALID_HANDLE);
    ssize_t size = NextSize(r->fd, 0);
    if (maxMessageSize != nullptr) *maxMessageSize = r->maxMessageSize;
    if (nextSize != nullptr) *nextSize = size < 0 ? MAILSLOT_NO_MESSAGE : static_cast<DWORD>(size);
    if (messageCount != nullptr) *messageCount = size < 0 ? 0 : 1;
    if (readTimeout != nullptr) *readTimeout = r->readTimeout;
    return TRUE;
}

// Takes effect from the next ReadFile on; only a reader's handle is accepted.
extern "C" BOOL SetMailslotInfo(HANDLE mailslot, DWORD readTimeout) noexcept {
    MailslotRecord* r = Mailslot(mailslot);
    if (r == nullptr || !r->reader) return Fail(ERROR_INVALID_HANDLE);
    r->readTimeout = readTimeout;
    return TRUE;
}
