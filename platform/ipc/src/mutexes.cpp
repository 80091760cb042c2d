// Named mutexes as lock files: RUNTIME/tlx-mutexes/NAME (encoded like a pipe's name, a long one
// cut and told apart by a hash). The first handle of a name holds an exclusive flock on it; a
// later CreateMutexW finds it held and reports that the name exists. The lock goes with the
// descriptor, so a process that ends without closing frees the name at once. The files stay
// (removing one could let two openers lock two different files of one name).
#include "platform/named_mutex.h"

#include "named_objects.h"
#include "platform/kernel.h"
#include "platform/mailslot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t kMutexTag = 0x4D555458u; // "MUTX"

struct MutexRecord {
    std::uint32_t tag = kMutexTag;
    int fd = -1; // -1 for an unnamed mutex
};

bool CloseMutex(HANDLE h) noexcept {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    auto* r = static_cast<MutexRecord*>(h);
    if (r->tag != kMutexTag) return false;
    if (r->fd >= 0) ::close(r->fd);
    r->tag = 0;
    delete r;
    return true;
}

const bool g_registered = [] {
    tlx::platform::RegisterHandleCloser(&CloseMutex);
    return true;
}();

std::u16string_view WithoutSpace(std::u16string_view name) {
    for (std::u16string_view space : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")})
        if (name.substr(0, space.size()) == space) return name.substr(space.size());
    return name;
}

} // namespace

extern "C" HANDLE CreateMutexW(void*, BOOL, LPCWSTR name) noexcept {
    try {
        auto* r = new (std::nothrow) MutexRecord;
        if (r == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (name == nullptr) {
            SetLastError(ERROR_SUCCESS);
            return r;
        }
        auto fail = [r](DWORD code) -> HANDLE {
            delete r;
            SetLastError(code);
            return nullptr;
        };
        std::u16string_view own = WithoutSpace(name);
        if (own.empty()) return fail(ERROR_INVALID_NAME);
        std::string entry = tlx::ipc::detail::EntryName(std::u16string(u"M") + std::u16string(own), "M", 200);
        std::string folder = tlx::ipc::detail::PrivateSubfolder("tlx-mutexes");
        if (entry.empty() || folder.empty()) return fail(ERROR_ACCESS_DENIED);
        r->fd = ::open((folder + "/" + entry).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (r->fd < 0) return fail(ERROR_ACCESS_DENIED);
        int locked;
        do locked = ::flock(r->fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        SetLastError(locked == 0 ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
        return r;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}
