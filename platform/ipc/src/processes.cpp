// Processes as /proc shows them. A process handle is a record of this area; CloseHandle closes it
// through the closer registered below.
#include "platform/kernel.h"
#include "platform/psapi.h"

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Every record starts with this tag; Process() accepts a handle only while it matches, and
// CloseProcess clears it before freeing the record.
constexpr std::uint32_t kProcessTag = 0x50524F43u; // "PROC"; files and tokens have other tags

// The heap record a process HANDLE points at: OpenProcess creates it and CloseProcess deletes it.
struct ProcessRecord {
    std::uint32_t tag = kProcessTag;
    pid_t pid = 0;
    std::string program; // the program's path as the process was opened
};

// Sets the last error and returns FALSE, so a check and its report fit in one return statement.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Yields the record only for a handle that is neither null nor INVALID_HANDLE_VALUE and carries
// the process tag; callers turn null into ERROR_INVALID_HANDLE.
ProcessRecord* Process(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    auto* r = static_cast<ProcessRecord*>(h);
    return r->tag == kProcessTag ? r : nullptr;
}

// Returns false and touches nothing when the handle is not a process record.
bool CloseProcess(HANDLE h) noexcept {
    ProcessRecord* r = Process(h);
    if (r == nullptr) return false;
    r->tag = 0;
    delete r;
    return true;
}

// Runs during static initialization and registers CloseProcess once for the whole process.
const bool g_registered = [] {
    tlx::platform::RegisterHandleCloser(&CloseProcess);
    return true;
}();

// The module handle that stands for a process's program.
HMODULE ProgramModule(const ProcessRecord* r) { return reinterpret_cast<HMODULE>(const_cast<ProcessRecord*>(r)); }

} // namespace

extern "C" BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) noexcept {
    if (needed == nullptr || (ids == nullptr && bytes != 0)) return Fail(ERROR_INVALID_PARAMETER);
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return Fail(ERROR_ACCESS_DENIED);
    // Whole slots only: for example, bytes = 10 gives 2 slots, and the 2 spare bytes are ignored.
    const DWORD capacity = bytes / sizeof(DWORD);
    DWORD count = 0;
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        errno = 0;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // Only purely decimal entry names count, so "self", "12abc" and an empty name are skipped,
        // as are 0 and anything above 32 bits.
        if (errno != 0 || end == e->d_name || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFul) continue;
        // The scan stops as soon as the buffer is full, so *needed is the byte count of the ids
        // written and never exceeds bytes.
        if (count >= capacity) break;
        ids[count++] = static_cast<DWORD>(pid);
    }
    ::closedir(proc);
    *needed = count * static_cast<DWORD>(sizeof(DWORD));
    return TRUE;
}

extern "C" HANDLE OpenProcess(DWORD, BOOL, DWORD id) noexcept {
    (void)g_registered;
    // pid_t is a signed int, so an id above INT_MAX cannot name a process.
    if (id == 0 || id > static_cast<DWORD>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string link = "/proc/" + std::to_string(id) + "/exe";
    char target[PATH_MAX + 1];
    // readlink writes no terminator; n is the length, and at most PATH_MAX bytes land in the
    // PATH_MAX + 1 buffer.
    ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    // ENOENT together with no /proc/<id> at all means no such process (invalid parameter); every
    // other failure is reported as access denied.
    if (n < 0) {
        // A process of another user (or a kernel thread) hides its program.
        SetLastError(errno == ENOENT && ::access(("/proc/" + std::to_string(id)).c_str(), F_OK) != 0
                         ? ERROR_INVALID_PARAMETER
                         : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    try {
        auto* r = new ProcessRecord;
        r->pid = static_cast<pid_t>(id);
        r->program.assign(target, static_cast<std::size_t>(n));
        // A program replaced while it runs is shown as "PATH (deleted)".
        const std::string deleted = " (deleted)";
        // For example, "/usr/bin/app (deleted)" becomes "/usr/bin/app"; the strict > keeps a path
        // that is nothing but the suffix.
        if (r->program.size() > deleted.size() &&
            r->program.compare(r->program.size() - deleted.size(), deleted.size(), deleted) == 0)
            r->program.resize(r->program.size() - deleted.size());
        return r;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Reports exactly one module, the program itself; *needed is always one HMODULE, and the call
// succeeds even when the buffer cannot hold it.
extern "C" BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) noexcept {
    ProcessRecord* r = Process(process);
    if (r == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (needed == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    *needed = sizeof(HMODULE);
    // The program's module handle is the record's own address, which GetModuleBaseNameW compares
    // against.
    if (modules != nullptr && bytes >= sizeof(HMODULE)) modules[0] = ProgramModule(r);
    return TRUE;
}

extern "C" DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size) noexcept {
    ProcessRecord* r = Process(process);
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null module also stands for the program.
    if (module != nullptr && module != ProgramModule(r)) {
        SetLastError(ERROR_INVALID_PARAMETER); // only the program is a module here
        return 0;
    }
    if (name == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        // When there is no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is
        // the base name.
        std::u16string base = tlx::platform::ToUtf16(r->program.substr(r->program.rfind('/') + 1));
        // Cut to the buffer, as the system does.
        const std::size_t copied = std::min<std::size_t>(base.size(), size - 1);
        std::copy_n(base.begin(), copied, name);
        name[copied] = 0;
        return static_cast<DWORD>(copied);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
