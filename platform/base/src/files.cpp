// Raw file access by ANSI path and the thread's last-error code.
#include "platform/kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {
// The variable is thread_local, so each thread sees only the codes it set itself, and every thread
// starts at ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// This mapping covers only the open and read errors of this file; any errno not listed becomes
// ERROR_READ_FAULT.
DWORD ErrorFromErrno(int e) {
    switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_READ_FAULT;
    }
}
} // namespace

extern "C" void SetLastError(DWORD code) noexcept { t_lastError = code; }
extern "C" DWORD GetLastError() noexcept { return t_lastError; }

// The info structure is cleared before anything else, so on failure it is zero except for
// nErrCode. Only plain reading (OF_READ) is accepted; any other style fails with
// ERROR_INVALID_PARAMETER.
extern "C" HFILE OpenFile(LPCSTR path, OFSTRUCT* info, UINT style) noexcept {
    if (info != nullptr) std::memset(info, 0, sizeof(*info));
    if (path == nullptr || style != OF_READ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    size_t len = std::strlen(path);
    // The terminator is counted, so a path of 127 characters fits and one of 128 fails.
    if (len + 1 > static_cast<size_t>(OFS_MAXPATHNAME)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        if (info) info->nErrCode = static_cast<WORD>(ERROR_FILENAME_EXCED_RANGE);
        return HFILE_ERROR;
    }
    std::string posix;
    // The conversion allocates and may throw, and an exception escaping a noexcept function would
    // end the program.
    try {
        posix = tlx::platform::ToPosixPath(path);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return HFILE_ERROR;
    }
    int fd = ::open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        DWORD err = ErrorFromErrno(errno);
        SetLastError(err);
        if (info) info->nErrCode = static_cast<WORD>(err);
        return HFILE_ERROR;
    }
    // On success szPathName receives the path as the caller gave it, in platform form and not the
    // converted POSIX form.
    if (info) {
        info->cBytes = static_cast<BYTE>(sizeof(*info));
        info->fFixedDisk = 1;
        std::memcpy(info->szPathName, path, len + 1);
    }
    // The HFILE is the POSIX descriptor itself, so _lread, _llseek and _lclose pass it straight to
    // read, lseek and close.
    return fd;
}

// The function keeps reading until the request is filled or the file ends, and retries a read that
// a signal interrupted. A count below `bytes` therefore means end of file. A null buffer is
// allowed only when zero bytes are asked for.
extern "C" UINT _lread(HFILE file, LPVOID buffer, UINT bytes) noexcept {
    if (file < 0 || (buffer == nullptr && bytes != 0)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<UINT>(HFILE_ERROR);
    }
    UINT done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytes) {
        ssize_t n = ::read(file, out + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastError(ErrorFromErrno(errno));
            return static_cast<UINT>(HFILE_ERROR);
        }
        if (n == 0) break; // end of file
        done += static_cast<UINT>(n);
    }
    return done;
}

extern "C" LONG _llseek(HFILE file, LONG offset, int origin) noexcept {
    // Origin 1 means from the current position and 2 means from the end; any other value seeks
    // from the start.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = ::lseek(file, offset, whence);
    // A position beyond 0x7FFFFFFF does not fit the LONG result, so it is reported as a failure.
    if (pos < 0 || pos > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    return static_cast<LONG>(pos);
}

// The function returns 0 on success; a negative handle or a failing close gives HFILE_ERROR with
// ERROR_INVALID_HANDLE.
extern "C" HFILE _lclose(HFILE file) noexcept {
    if (file < 0 || ::close(file) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return HFILE_ERROR;
    }
    return 0;
}
