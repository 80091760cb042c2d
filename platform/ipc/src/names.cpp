// The computer's name and the user's name.
#include "platform/ipc.h"
#include "platform/kernel.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Copies `text` with its terminating zero when it fits (`*size` = characters copied without the
// zero); else ERROR_BUFFER_OVERFLOW (111) with `*size` = characters needed with the zero.
BOOL Hand(const std::u16string& text, LPWSTR buffer, DWORD* size, bool countZero) {
    if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD need = static_cast<DWORD>(text.size() + 1);
    if (buffer == nullptr || *size < need) {
        *size = need;
        return Fail(countZero ? ERROR_INSUFFICIENT_BUFFER : 111);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *size = countZero ? need : need - 1;
    return TRUE;
}

} // namespace

extern "C" BOOL GetComputerNameW(LPWSTR buffer, DWORD* size) noexcept {
    try {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0) return Fail(ERROR_INVALID_DATA);
        std::string name(host);
        name = name.substr(0, name.find('.'));
        if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Hand(tlx::platform::ToUtf16(name), buffer, size, false);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The size counts the terminating zero, as the user-name call does.
extern "C" BOOL GetUserNameW(LPWSTR buffer, DWORD* size) noexcept {
    try {
        passwd entry{};
        passwd* found = nullptr;
        std::string scratch(16384, '\0');
        std::string name;
        if (::getpwuid_r(::geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr)
            name = found->pw_name;
        else
            name = "uid:" + std::to_string(::geteuid());
        return Hand(tlx::platform::ToUtf16(name), buffer, size, true);
    } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
