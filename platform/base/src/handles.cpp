// File and token handles. A file handle owns one POSIX descriptor; a token handle names the user
// the process runs as. Both are heap records behind the opaque HANDLE, told apart by a tag.
#include "platform/kernel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The opener, reader and writer of names that are no files (registered by the ipc area).
std::atomic<const tlx::platform::DeviceIo*> g_deviceIo{nullptr};

// The tags are nonzero four-byte values, and Closed is 0. CloseHandle writes Closed into a record
// before freeing it, so the record no longer matches either tag.
enum class Kind : std::uint32_t { File = 0x46494C45u, Token = 0x544F4B4Eu, Closed = 0 };

// A token record keeps fd at -1, so closing it closes no descriptor. A file record leaves user at
// 0.
struct HandleRecord {
    Kind kind;
    int fd = -1;         // files
    uid_t user = 0;      // tokens
};

// The current thread's pseudo handle: never closed, never a record.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

// Null, INVALID_HANDLE_VALUE and the thread pseudo handle are turned away before the tag is read.
// Any other pointer is read as a record and accepted only if its tag equals `kind`.
HandleRecord* Record(HANDLE h, Kind kind) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE || h == kCurrentThread) return nullptr;
    auto* r = static_cast<HandleRecord*>(h);
    return r->kind == kind ? r : nullptr;
}

// This mapping differs from the one in files.cpp. EISDIR and ELOOP count as access denied,
// EWOULDBLOCK from a refused non-blocking flock becomes a sharing violation, and any errno not
// listed becomes ERROR_WRITE_FAULT.
DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_WRITE_FAULT;
    }
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// The text goes from UTF-16 to UTF-8, and then backslashes become slashes. Either step may throw,
// so every caller catches the exception.
std::string PosixPath(LPCWSTR path) {
    std::u16string_view wide(path);
    return tlx::platform::ToPosixPath(tlx::platform::ToUtf8(wide));
}

} // namespace

// Security, flags and the template handle are ignored. The steps run in this order: check
// arguments, offer names starting with "\\" to the device opener, build the open flags, open
// without truncating, require a regular file, lock, truncate, clear O_NONBLOCK, and finally
// allocate the record.
extern "C" HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, void*, DWORD disposition, DWORD,
                              HANDLE) noexcept {
    if (path == nullptr || path[0] == 0 || (access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // If the device opener declines the name or none is registered, the name is opened as an
    // ordinary path below.
    if (path[0] == u'\\' && path[1] == u'\\') {
        const tlx::platform::DeviceIo* io = g_deviceIo.load();
        HANDLE device = INVALID_HANDLE_VALUE;
        if (io != nullptr && io->open(path, access, &device)) return device;
    }
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Asking for both read and write gives O_RDWR, write alone gives O_WRONLY, and anything else
    // gives O_RDONLY.
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) flags |= O_RDWR;
    else if (access & GENERIC_WRITE) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    // Only CREATE_NEW, CREATE_ALWAYS and OPEN_EXISTING are accepted. CREATE_NEW fails with
    // ERROR_FILE_EXISTS (from EEXIST) when the file is already there.
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    std::string posix;
    try {
        posix = PosixPath(path);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK keeps a pipe from holding the open; only regular files are taken. Truncation
    // waits until the descriptor is known to be a regular file.
    const bool truncate = (flags & O_TRUNC) != 0;
    // Mode 0666 is applied only when the file is created, and the process umask reduces it
    // further.
    const int fd = ::open(posix.c_str(), flags & ~O_TRUNC, 0666);
    if (fd < 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    // The check uses fstat on the descriptor rather than the path, so it tests the object that was
    // actually opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The lock is taken before the truncation, so a file locked by another exclusive holder fails
    // with ERROR_SHARING_VIOLATION and is not emptied. O_NONBLOCK is cleared last so that later
    // reads and writes block normally. A nonzero share mode takes no lock at all.
    if ((shareMode == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) || (truncate && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastError(ErrorFromErrno(errno));
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    auto* r = new (std::nothrow) HandleRecord{Kind::File, fd, 0};
    if (r == nullptr) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // The size in st was read before the truncation. A CREATE_ALWAYS over an existing 10-byte file
    // therefore reports ERROR_ALREADY_EXISTS, while a new file or an existing empty one reports
    // ERROR_SUCCESS.
    SetLastError(disposition == CREATE_ALWAYS && st.st_size > 0 ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return r;
}

// The count is zeroed first, so it is 0 on every failure. A handle that is not a file record goes
// to the registered device reader, unless it is null, invalid, the thread pseudo handle or a
// token.
extern "C" BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, DWORD* read, void*) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    if (read != nullptr) *read = 0;
    if (r == nullptr) {
        const tlx::platform::DeviceIo* io = g_deviceIo.load();
        BOOL result = FALSE;
        if (io != nullptr && file != nullptr && file != INVALID_HANDLE_VALUE && file != kCurrentThread &&
            Record(file, Kind::Token) == nullptr && io->read(file, buffer, bytes, read, &result))
            return result;
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (buffer == nullptr && bytes != 0) return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    auto* out = static_cast<BYTE*>(buffer);
    while (done < bytes) {
        // Each read is capped at SSIZE_MAX, and the loop continues until `bytes` are read or the
        // file ends.
        const ssize_t n = ::read(r->fd, out + done, std::min<std::size_t>(bytes - done, SSIZE_MAX));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail(ERROR_READ_FAULT);
        // TRUE together with a count below `bytes` means the end of the file was reached; at the
        // end itself the count is 0.
        if (n == 0) break; // end of file
        done += static_cast<DWORD>(n);
    }
    if (read != nullptr) *read = done;
    return TRUE;
}

// Device handles are routed the same way as in ReadFile. When a write fails, *written still
// reports the bytes that were written before the failure.
extern "C" BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, DWORD* written, void*) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    if (written != nullptr) *written = 0;
    if (r == nullptr) {
        const tlx::platform::DeviceIo* io = g_deviceIo.load();
        BOOL result = FALSE;
        if (io != nullptr && file != nullptr && file != INVALID_HANDLE_VALUE && file != kCurrentThread &&
            Record(file, Kind::Token) == nullptr && io->write(file, buffer, bytes, written, &result))
            return result;
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (buffer == nullptr && bytes != 0) return Fail(ERROR_INVALID_PARAMETER);
    DWORD done = 0;
    const auto* in = static_cast<const BYTE*>(buffer);
    while (done < bytes) {
        const ssize_t n = ::write(r->fd, in + done, std::min<std::size_t>(bytes - done, SSIZE_MAX));
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is treated as a fault, so the loop cannot spin without making
        // progress.
        if (n <= 0) {
            if (written != nullptr) *written = done;
            return Fail(n < 0 ? ErrorFromErrno(errno) : ERROR_WRITE_FAULT);
        }
        done += static_cast<DWORD>(n);
    }
    if (written != nullptr) *written = done;
    return TRUE;
}

// The low 32 bits of the size are returned and the high bits go to *high. Success also sets
// ERROR_SUCCESS, so a caller can tell a real low part of 0xFFFFFFFF from a failure by checking the
// last error.
extern "C" DWORD GetFileSize(HANDLE file, DWORD* high) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    struct stat st {};
    if (r == nullptr || ::fstat(r->fd, &st) != 0) {
        SetLastError(r == nullptr ? ERROR_INVALID_HANDLE : ERROR_READ_FAULT);
        if (high != nullptr) *high = 0;
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    // Without a place for the high part a size of 4 GiB or more cannot be told.
    if (high == nullptr && size > 0xFFFFFFFEu) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return INVALID_FILE_SIZE;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

// Only FILE_BEGIN is supported. The target is the 64-bit value whose low part is `distance` and
// whose high part is *high.
extern "C" DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    if (r == nullptr || method != FILE_BEGIN) {
        SetLastError(r == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_SIZE;
    }
    // With *high set to 0, a distance of -1 means 0xFFFFFFFF, that is 4 GiB minus 1. Without
    // `high`, the distance stays -1, lseek fails, and the result is ERROR_INVALID_PARAMETER.
    std::int64_t to = static_cast<std::uint32_t>(distance);
    if (high != nullptr) to |= static_cast<std::int64_t>(*high) << 32;
    else to = distance;
    const off_t at = ::lseek(r->fd, static_cast<off_t>(to), SEEK_SET);
    if (at < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_SIZE;
    }
    if (high != nullptr) *high = static_cast<LONG>(static_cast<std::uint64_t>(at) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(at);
}

// The file is cut or extended to the current position, so a caller calls SetFilePointer first to
// choose the new end.
extern "C" BOOL SetEndOfFile(HANDLE file) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    if (r == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const off_t at = ::lseek(r->fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(r->fd, at) != 0) return Fail(ERROR_WRITE_FAULT);
    return TRUE;
}

// The attributes are always FILE_ATTRIBUTE_NORMAL. The volume serial is st_dev cut to 32 bits, and
// the file index is the inode number split into high and low parts.
extern "C" BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) noexcept {
    HandleRecord* r = Record(file, Kind::File);
    struct stat st {};
    if (r == nullptr || info == nullptr) return Fail(r == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    if (::fstat(r->fd, &st) != 0) return Fail(ERROR_READ_FAULT);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto index = static_cast<std::uint64_t>(st.st_ino);
    *info = BY_HANDLE_FILE_INFORMATION{FILE_ATTRIBUTE_NORMAL,
                                       static_cast<DWORD>(st.st_dev),
                                       static_cast<DWORD>(size >> 32),
                                       static_cast<DWORD>(size),
                                       static_cast<DWORD>(st.st_nlink),
                                       static_cast<DWORD>(index >> 32),
                                       static_cast<DWORD>(index)};
    return TRUE;
}

// The function uses lstat, so a symbolic link is judged and removed as the link itself, not as its
// target.
extern "C" BOOL DeleteFileW(LPCWSTR path) noexcept {
    if (path == nullptr || path[0] == 0) return Fail(ERROR_INVALID_PARAMETER);
    try {
        const std::string posix = PosixPath(path);
        struct stat st {};
        // Files only: a directory is not removed by a file deletion.
        if (::lstat(posix.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno));
        if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
        if (::unlink(posix.c_str()) != 0) return Fail(ErrorFromErrno(errno));
        return TRUE;
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// There is one slot, and each call replaces the previous opener, reader and writer. Passing null
// sends non-file names and handles back to failing.
void tlx::platform::RegisterDeviceIo(const DeviceIo* io) noexcept { g_deviceIo.store(io); }

namespace {
// Closers of other areas (processes, threads, ...), asked in the order they registered.
std::array<std::atomic<tlx::platform::HandleCloser>, 8> g_otherClosers{};
} // namespace

// The closer takes the first empty slot of eight. Registering the same closer again returns early,
// and a closer that finds all eight slots taken is not stored.
void tlx::platform::RegisterHandleCloser(HandleCloser closer) noexcept {
    if (closer == nullptr) return;
    for (auto& slot : g_otherClosers) {
        tlx::platform::HandleCloser expected = nullptr;
        if (slot.compare_exchange_strong(expected, closer) || expected == closer) return;
    }
}

// The thread pseudo handle always closes with TRUE. Other areas' closers are asked in slot order,
// and the search stops at the first empty slot because slots are filled from the front.
extern "C" BOOL CloseHandle(HANDLE handle) noexcept {
    if (handle == kCurrentThread) return TRUE;
    auto* file = Record(handle, Kind::File);
    auto* token = Record(handle, Kind::Token);
    if (file == nullptr && token == nullptr) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            for (auto& slot : g_otherClosers) {
                tlx::platform::HandleCloser other = slot.load();
                if (other == nullptr) break;
                if (other(handle)) return TRUE;
            }
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    auto* r = file != nullptr ? file : token;
    // Closing the descriptor also releases the flock taken by CreateFileW with share mode 0.
    if (r->fd >= 0) ::close(r->fd); // closing the descriptor also drops its lock
    r->kind = Kind::Closed;
    delete r;
    return TRUE;
}

extern "C" HANDLE GetCurrentThread() noexcept { return kCurrentThread; }

// Only the current thread's pseudo handle is accepted; the access and openAsSelf arguments are
// ignored. The new token holds the process's real user id and is freed by CloseHandle.
extern "C" BOOL OpenThreadToken(HANDLE thread, DWORD, BOOL, HANDLE* token) noexcept {
    if (token == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *token = nullptr;
    if (thread != kCurrentThread) return Fail(ERROR_INVALID_HANDLE);
    auto* r = new (std::nothrow) HandleRecord{Kind::Token, -1, ::getuid()};
    if (r == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *token = r;
    return TRUE;
}

// Both TokenUser and TokenSessionId return the same DWORD, the user id. *returned is set to 4
// before the buffer is checked, so a call with a null buffer fails with ERROR_INSUFFICIENT_BUFFER
// and still tells the size needed.
extern "C" BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD length,
                                    DWORD* returned) noexcept {
    HandleRecord* r = Record(token, Kind::Token);
    if (r == nullptr || returned == nullptr) return Fail(r == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    if (kind != TokenSessionId && kind != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
    *returned = sizeof(DWORD);
    if (info == nullptr || length < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const DWORD value = static_cast<DWORD>(r->user);
    std::memcpy(info, &value, sizeof value);
    return TRUE;
}
