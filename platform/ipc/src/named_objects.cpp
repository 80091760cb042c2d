// Entry names and folders of named objects.
#include "named_objects.h"

#include "platform/ipc.h"
#include "platform/kernel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace tlx::ipc::detail {

// With the mailslot prefix, "\\.\mailslot\A\B" gives "A%5CB". Each byte of a multibyte UTF-8
// character is escaped on its own.
std::string EntryName(std::u16string_view name, std::string_view prefix, std::size_t limit) {
    std::string utf8 = platform::ToUtf8(name);
    if (utf8.size() <= prefix.size()) return {};
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(utf8[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return {};
    static const char* hex = "0123456789ABCDEF";
    std::string entry;
    for (std::size_t i = prefix.size(); i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') entry += static_cast<char>(c);
        else {
            entry += '%';
            entry += hex[c >> 4];
            entry += hex[c & 15];
        }
    }
    // "." and ".." are no names of their own.
    if (entry == "." || entry == "..") entry = "%2E" + entry.substr(1);
    if (entry.size() <= limit) return entry;
    // FNV-1a over the whole name; the kept start ends before a cut %XX.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : utf8) hash = (hash ^ c) * 0x100000001b3ull;
    // With limit 67, 49 characters are kept, then "~" and 16 hex digits: 66 in all.
    std::size_t keep = limit > 18 ? limit - 18 : 0;
    if (keep >= 1 && entry[keep - 1] == '%') keep -= 1;
    else if (keep >= 2 && entry[keep - 2] == '%') keep -= 2;
    std::string out = entry.substr(0, keep) + "~";
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(hash >> shift) & 15];
    return out;
}

// lstat is used rather than stat, so a symbolic link fails the directory test.
bool IsPrivateFolder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// An existing folder is accepted only after the same check as a new one: ours, not a link, mode
// without group or other bits.
std::string PrivateSubfolder(const char* folder) {
    std::string runtime = RuntimeFolder();
    if (runtime.empty()) return {};
    std::string path = runtime + "/" + folder;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(path) ? path : std::string();
}

} // namespace tlx::ipc::detail
