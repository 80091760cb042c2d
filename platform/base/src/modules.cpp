// Libraries loaded at run time, over the dynamic loader.
#include "platform/kernel.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace tlx::platform {

// Every backslash becomes a forward slash and nothing else changes, so "a\b\..\c" becomes
// "a/b/../c" with the ".." kept for the loader or realpath to resolve.
std::string ToPosixPath(std::string_view platformPath) {
    std::string out(platformPath);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Every forward slash becomes a backslash, which is why GetModuleFileNameW returns "/opt/app/x.so"
// as "\opt\app\x.so".
std::string ToPlatformPath(std::string_view posixPath) {
    std::string out(posixPath);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// dladdr finds the loaded object that contains the address, and dlopen with RTLD_NOLOAD then
// yields that object's handle without loading anything new. The result is null for a null address,
// an address outside every loaded object, or an object the loader reports without a file name.
HMODULE ModuleFromAddress(const void* address) noexcept {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    // Re-open without loading to get the loader's handle (and a reference we drop at once).
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    // dlclose drops only the reference that the NOLOAD open just added, so the returned handle
    // carries no reference of its own for the caller.
    if (handle != nullptr) dlclose(handle);
    return static_cast<HMODULE>(handle);
}

} // namespace tlx::platform

namespace {

// The string_view measures the text up to its terminator, which relies on LPCWSTR pointing to
// char16_t.
std::string WideToUtf8(LPCWSTR text) {
    std::u16string_view v(text);
    return tlx::platform::ToUtf8(v);
}

} // namespace

// dlopen uses RTLD_NOW so unresolved symbols fail here and not at their first call, and RTLD_LOCAL
// so the library's symbols are not used to resolve later loads. Every dlopen failure maps to
// ERROR_MOD_NOT_FOUND, whatever the loader's reason.
extern "C" HMODULE LoadLibraryW(LPCWSTR path) noexcept {
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        std::string posix = tlx::platform::ToPosixPath(WideToUtf8(path));
        void* handle = dlopen(posix.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return static_cast<HMODULE>(handle);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) noexcept {
    if (module == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The module is used as a dlopen handle, and name is looked up as is, in UTF-8.
    void* sym = dlsym(static_cast<void*>(module), name);
    if (sym == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

extern "C" BOOL FreeLibrary(HMODULE module) noexcept {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Each call drops one loader reference, so one LoadLibraryW is balanced by one FreeLibrary.
    return dlclose(static_cast<void*>(module)) == 0 ? TRUE : FALSE;
}

// A null module means the executable, found through /proc/self/exe. The result counts characters
// without the terminator, or equals size when the path was cut short.
extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) noexcept {
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    try {
        std::string path;
        if (module == nullptr) {
            char exe[PATH_MAX];
            if (realpath("/proc/self/exe", exe) == nullptr) return 0;
            path = exe;
        } else {
            link_map* lm = nullptr;
            // The link map also supplies the name the module was loaded under; an empty l_name is
            // reported as not found.
            if (dlinfo(static_cast<void*>(module), RTLD_DI_LINKMAP, &lm) != 0 || lm == nullptr ||
                lm->l_name == nullptr || lm->l_name[0] == 0) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            // Resolve the folder (the loader may have reached it through "..") and keep the
            // file name the module was loaded under.
            std::string file = lm->l_name;
            // Example: "lib/../x/a.so" splits into dir "lib/../x" and base "a.so", and the dir
            // resolves to something like "/opt/app/x". A bare "a.so" uses ".", the current
            // directory, and an unresolvable dir is kept as written.
            size_t slash = file.rfind('/');
            std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
            std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
            char resolved[PATH_MAX];
            path = (realpath(dir.c_str(), resolved) != nullptr ? std::string(resolved) : dir) + "/" +
                   base;
        }
        std::u16string wide = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(path));
        DWORD n = static_cast<DWORD>(wide.size());
        // One slot is needed for the terminator. With size 5 and a 7-character path, 4 characters
        // and a terminator are written, and 5 is returned.
        if (n + 1 > size) {
            // Truncated like the platform does: size - 1 characters and a terminator.
            wide.resize(size - 1);
            n = size - 1;
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            for (DWORD i = 0; i < n; ++i) buffer[i] = wide[i];
            buffer[n] = 0;
            return size;
        }
        for (DWORD i = 0; i < n; ++i) buffer[i] = wide[i];
        buffer[n] = 0;
        return n;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
