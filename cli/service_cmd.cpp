// tlx service install|remove|status: the status monitor service. Installing records the service
// in the printer store (which the interface driver looks at to choose the service's pipe over the
// printer's own port) and writes its systemd user unit; only an administrator of the store may.
#include "commands.h"
#include "driver_dir.h"
#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winsvc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace tlx::cli {
namespace {

namespace fs = std::filesystem;

// Install, Remove and Status all find the store record by this one name, so a record made under
// another name is invisible to all three.
constexpr char16_t kServiceName[] = u"VKR57 Status Monitor Service";
// File name of the unit inside UnitFolder; the same name appears in the printed systemctl hints.
constexpr char kUnitName[] = "tlx-status-service.service";

// Writes one "tlx: " line to stderr and yields exit status 1, so callers can simply return
// Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx: %s\n", message.c_str());
    return 1;
}

// The program sits in a "bin" folder beside the driver folder: a driver folder of /opt/tlx/driver
// gives /opt/tlx/bin/tlx-status-service. lexically_normal folds "." and ".." without looking at
// the disk.
fs::path Program() { return (DriverDir().parent_path() / "bin" / "tlx-status-service").lexically_normal(); }

// The user's systemd unit folder, or empty when there is no home to put it in.
fs::path UnitFolder() {
    // Only an absolute XDG_CONFIG_HOME counts; an unset, empty or relative value falls through to
    // HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "systemd" / "user";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".config" / "systemd" / "user";
    // Callers treat the empty path as "skip the unit file".
    return {};
}

// ExecStart names the program found at install time. WantedBy=default.target is what lets
// "systemctl --user enable" start it with the user's session, and Restart=on-failure restarts it
// after a crash.
std::string Unit(const fs::path& program) {
    return "[Unit]\n"
           "Description=VKR57 Status Monitor Service (Tarnovelle TLX-7200K printer status and information)\n\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + program.string() + "\n"
           "Restart=on-failure\n\n"
           "[Install]\n"
           "WantedBy=default.target\n";
}

// Whether a service answers on the pipe (a request for no printer gets a reply without data).
bool PipeAnswers() {
    // A zero-filled request of fixed size; the exact sizes of both buffers are part of the pipe's
    // protocol.
    std::uint8_t request[1017] = {};
    std::uint8_t reply[4100] = {};
    DWORD read = 0;
    // Waits at most 1000 ms for a pipe instance. The pipe counts as answering only when the call
    // succeeds and the reply fills the whole reply buffer; a shorter reply counts as no service.
    return CallNamedPipeW(u"\\\\.\\pipe\\VKR57\\StatusMonitor", request, sizeof request, reply, sizeof reply, &read,
                          1000) &&
           read == sizeof reply;
}

// The store record comes first and the unit file only after it. A missing or unwritable unit
// folder never fails the install: it still returns 0 and prints a manual start hint.
int Install() {
    const fs::path program = Program();
    // Checked before recording, so the store never names a program that is not there.
    if (!fs::exists(program)) return Fail("the service program is not built: " + program.string());
    if (!tlx::services::InstallService({kServiceName, program.string()})) {
        // GetLastError is read again in each branch; nothing between the failed call and these
        // reads sets it, so every branch sees the same code.
        if (GetLastError() == ERROR_ACCESS_DENIED) return Fail("only an administrator of the printer store may install services");
        if (GetLastError() == ERROR_ALREADY_EXISTS) return Fail("the status monitor service is installed already");
        return Fail("the service could not be recorded (error " + std::to_string(GetLastError()) + ")");
    }
    std::printf("Installed \"VKR57 Status Monitor Service\" (%s)\n", program.string().c_str());
    const fs::path folder = UnitFolder();
    std::error_code ec;
    // The comma expression runs create_directories, then tests its error code. A folder that
    // already exists reports no error.
    if (!folder.empty() && (fs::create_directories(folder, ec), !ec)) {
        // Overwrites any existing unit file. The temporary stream closes at the end of this
        // statement, before the hint is printed.
        std::ofstream(folder / kUnitName) << Unit(program);
        std::printf("Unit file: %s\nStart it with: systemctl --user enable --now %s\n", (folder / kUnitName).c_str(), kUnitName);
    } else {
        std::printf("No systemd user folder; start the service with: %s &\n", program.c_str());
    }
    return 0;
}

// Mirrors Install: the store record goes first, and the unit file only after that succeeds. A unit
// file that is absent is not an error.
int Remove() {
    if (!tlx::services::RemoveService(kServiceName)) {
        if (GetLastError() == ERROR_ACCESS_DENIED) return Fail("only an administrator of the printer store may remove services");
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) return Fail("the status monitor service is not installed");
        return Fail("the service could not be removed (error " + std::to_string(GetLastError()) + ")");
    }
    std::printf("Removed \"VKR57 Status Monitor Service\"; the driver talks to printers through their ports\n");
    const fs::path folder = UnitFolder();
    std::error_code ec;
    // fs::remove returns false for a missing file and reports other errors through ec instead of
    // throwing, so the line is printed only when a file was actually deleted.
    if (!folder.empty() && fs::remove(folder / kUnitName, ec))
        std::printf("Unit file removed: %s (stop a running service with: systemctl --user disable --now %s)\n",
                    (folder / kUnitName).c_str(), kUnitName);
    return 0;
}

// Always returns 0. It reports three independent things: the store record, the unit file and the
// pipe. The last line depends only on the store record, not on whether the pipe answers.
int Status() {
    auto service = tlx::services::FindService(kServiceName);
    std::printf("Service: %s\n", service ? "installed" : "not installed");
    if (service) std::printf("Program: %s\n", service->program.c_str());
    const fs::path folder = UnitFolder();
    // The unit line is left out entirely when there is no home to look in.
    if (!folder.empty()) std::printf("Unit file: %s\n", fs::exists(folder / kUnitName) ? (folder / kUnitName).c_str() : "none");
    std::printf("Pipe: %s\n", PipeAnswers() ? "answering" : "no service answers");
    std::printf("Road of the driver: %s\n", service ? "the service's pipe" : "each printer's own port");
    return 0;
}

} // namespace

// Exactly one argument is accepted; extra arguments give the usage error, status 1.
int Service(const Args& args) {
    if (args.size() == 1 && args[0] == "install") return Install();
    if (args.size() == 1 && args[0] == "remove") return Remove();
    if (args.size() == 1 && args[0] == "status") return Status();
    return Fail("usage: tlx service install|remove|status");
}

} // namespace tlx::cli
