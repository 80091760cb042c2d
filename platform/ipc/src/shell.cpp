// WinExec over posix_spawn, the startup folder and its desktop entries, and the recorded
// execution state.
#include "platform/shell.h"

#include "platform/kernel.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Handed to posix_spawn so the started program inherits this process's environment.
extern char** environ;

namespace {

// Splits a command line into the program and the rest.
bool SplitCommandLine(std::string_view line, std::string* program, std::string* rest) {
    // For example, `  "/opt/my app/run"  -x y` yields program "/opt/my app/run" and rest "-x y";
    // an unclosed quote, a blank line or "" yields false.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return false;
    if (line[i] == '"') {
        std::size_t end = line.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        *program = std::string(line.substr(i + 1, end - i - 1));
        i = end + 1;
    } else {
        std::size_t end = line.find_first_of(" \t", i);
        if (end == std::string_view::npos) end = line.size();
        *program = std::string(line.substr(i, end - i));
        i = end;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    *rest = std::string(line.substr(i));
    return !program->empty();
}

// A program named without a folder is looked up along PATH.
std::string FindProgram(const std::string& program) {
    // A name containing any slash is used as given.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin and then /bin are searched.
    std::string_view list = path != nullptr ? path : "/usr/bin:/bin";
    while (!list.empty()) {
        std::size_t colon = list.find(':');
        std::string folder(list.substr(0, colon));
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        // Empty PATH entries are skipped rather than read as the current folder.
        if (folder.empty()) continue;
        std::string candidate = folder + "/" + program;
        // The first executable candidate wins; with none, the bare name comes back and the stat in
        // WinExec then reports it missing.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
}

// Guards the Requests table.
std::mutex g_stateLock;
// The OR of every thread's continuous request, written under g_stateLock and read without it by
// HeldExecutionState.
std::atomic<EXECUTION_STATE> g_held{0};
// The calling thread's current continuous request, kept without the ES_CONTINUOUS bit.
thread_local EXECUTION_STATE t_state = 0;

// Each thread's continuous request, kept in a small table so the or of all of them can be told.
struct Requests {
    std::vector<std::pair<std::thread::id, EXECUTION_STATE>> entries;
};
Requests& AllRequests() {
    static Requests* requests = new Requests; // lives to the end of the process
    return *requests;
}

// XDG_CONFIG_HOME counts only when it is absolute, then HOME + "/.config"; with neither, the
// result is empty.
std::string HomeConfig() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return {};
}

// Creates each prefix in turn with mode 0700; for example, "/a/b/c" makes "/a", "/a/b" and
// "/a/b/c".
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // EEXIST is also returned for a plain file, so the final stat confirms the path really is a
    // folder.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Bytes 0x80 and above pass, so UTF-8 text is allowed.
bool HasControl(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A value of a desktop entry: backslashes doubled (the file's own escape level).
std::string EntryValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// Result codes: 2 for a missing file, 3 for a missing folder, 11 for a file that cannot run, 0 for
// any other failure, and 33 when a process was started.
extern "C" UINT WinExec(LPCSTR commandLine, UINT) noexcept {
    try {
        std::string program, rest;
        if (commandLine == nullptr || !SplitCommandLine(commandLine, &program, &rest)) return 2;
        // The program is converted to a POSIX path before the PATH lookup.
        std::string path = FindProgram(tlx::platform::ToPosixPath(program));
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            // A stat failure other than absence gives 11 for EACCES and 0 otherwise.
            if (errno != ENOENT && errno != ENOTDIR) return errno == EACCES ? 11 : 0;
            std::size_t slash = path.rfind('/');
            struct stat folder{};
            // For example, "/opt/x/run" gives 2 when /opt/x is a folder and 3 when it is not; a
            // name with no slash, or one just under "/", always gives 2.
            bool folderThere = slash == std::string::npos || slash == 0 ||
                               (::stat(path.substr(0, slash).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode));
            return folderThere ? 2 : 3;
        }
        // Only a regular file the caller may execute is started.
        if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return 11;
        // The rest of the line is passed as one argument and is not split, so "-x y" arrives as a
        // single argv[1].
        std::vector<char*> argv{path.data()};
        if (!rest.empty()) argv.push_back(rest.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        if (posix_spawn_file_actions_init(&actions) != 0) return 0;
        // Standard input comes from /dev/null; standard output and standard error are inherited.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_init(&attributes);
        // POSIX_SPAWN_SETSID starts the child in a new session, away from our terminal.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // ENOEXEC means the file is not a runnable format, reported as 11.
        if (spawned != 0) return spawned == ENOEXEC ? 11 : 0;
        // The started program outlives nothing of ours; its end is collected so it leaves no zombie.
        std::thread([pid] {
            int status = 0;
            // The wait is retried only when a signal interrupts it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return 33;
    } catch (...) {
        return 0;
    }
}

extern "C" HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) noexcept {
    // Only CSIDL_STARTUP is served, optionally with CSIDL_FLAG_CREATE, and the buffer is cleared
    // first so that failures leave it empty.
    if (path == nullptr || (folder & ~CSIDL_FLAG_CREATE) != CSIDL_STARTUP) return E_INVALIDARG;
    path[0] = 0;
    try {
        std::string config = HomeConfig();
        if (config.empty()) return E_FAIL;
        std::string startup = config + "/autostart";
        // The folder is created only when CSIDL_FLAG_CREATE is given; without it, a missing folder
        // is still returned.
        if ((folder & CSIDL_FLAG_CREATE) != 0 && !MakeFolders(startup)) return E_FAIL;
        std::u16string wide = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(startup));
        // The path must fit in MAX_PATH units together with its terminator.
        if (wide.size() >= MAX_PATH) return E_FAIL;
        std::memcpy(path, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

extern "C" EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) noexcept {
    constexpr EXECUTION_STATE known = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
    // Any unknown bit rejects the whole call with 0.
    if ((flags & ~known) != 0) return 0;
    // The previous state is reported with ES_CONTINUOUS set, as this thread's request is always a
    // continuous one.
    EXECUTION_STATE previous = t_state | ES_CONTINUOUS;
    if ((flags & ES_CONTINUOUS) == 0) return previous; // a one-time reset of the idle timers
    // For example, ES_CONTINUOUS | ES_SYSTEM_REQUIRED stores ES_SYSTEM_REQUIRED, while
    // ES_CONTINUOUS alone stores 0 and withdraws the request.
    t_state = flags & ~ES_CONTINUOUS;
    try {
        std::lock_guard<std::mutex> hold(g_stateLock);
        auto& entries = AllRequests().entries;
        std::thread::id self = std::this_thread::get_id();
        EXECUTION_STATE all = 0;
        bool found = false;
        // Updates this thread's entry and ORs in every entry along the way.
        for (auto& e : entries) {
            if (e.first == self) {
                e.second = t_state;
                found = true;
            }
            all |= e.second;
        }
        // A thread with no entry gets one only when it actually asks for something.
        if (!found && t_state != 0) {
            entries.emplace_back(self, t_state);
            all |= t_state;
        }
        // A thread that asks for nothing more leaves the table (thread ids are reused).
        std::erase_if(entries, [](const auto& e) { return e.second == 0; });
        // Published while still holding the lock, so g_held always matches the table.
        g_held.store(all);
    } catch (...) {
        return 0;
    }
    return previous;
}

namespace tlx::shell {

EXECUTION_STATE HeldExecutionState() noexcept { return g_held.load(); }

std::string DesktopExecLine(std::string_view program, std::string_view argument) {
    auto quote = [](std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            if (c == '%') out += '%';
            out += c;
        }
        return out + "\"";
    };
    std::string line = quote(program);
    // An empty argument adds nothing to the line.
    if (!argument.empty()) line += " " + quote(argument);
    return EntryValue(line);
}

// Writes an autostart desktop entry at linkPath that runs program with argument under the shown
// name.
bool WriteShellLink(std::u16string_view linkPath, std::u16string_view program, std::u16string_view argument,
                    std::u16string_view name) {
    try {
        std::string posix = platform::ToPosixPath(platform::ToUtf8(linkPath));
        std::string target = platform::ToPosixPath(platform::ToUtf8(program));
        std::string arg = platform::ToUtf8(argument);
        std::string shown = platform::ToUtf8(name);
        // A newline or other control byte in a value would end its line in the entry file, so such
        // input is refused.
        if (posix.empty() || HasControl(target) || HasControl(arg) || HasControl(shown)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(shown) +
                           "\nExec=" + DesktopExecLine(target, arg) +
                           "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
        // Written beside and renamed over, so a reader sees the old entry or the new one whole.
        std::string temporary = posix + ".new";
        // O_NOFOLLOW refuses a symbolic link at the temporary path, and O_TRUNC clears a ".new"
        // file left behind earlier.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
            return false;
        }
        // A short write counts as a failure.
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        // close runs even after a failed write, so the descriptor is always released.
        ok = ::close(fd) == 0 && ok;
        // On any failure the temporary file is removed and the old entry stays in place.
        if (!ok || ::rename(temporary.c_str(), posix.c_str()) != 0) {
            ::unlink(temporary.c_str());
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        return true;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

} // namespace tlx::shell
