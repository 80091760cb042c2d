// Pipes, services, processes and names of the platform.
#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/psapi.h"
#include "platform/spooler.h"
#include "platform/spooler_testing.h"
#include "platform/winsvc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Each test gets its own runtime folder and store.
class IpcTest : public ::testing::Test {
protected:
    // Each test gets a folder named after the process id and the test's own name, so parallel runs
    // and separate tests never share sockets or a store. Leftovers from an earlier run are removed
    // first. The run folder is set to owner-only (0700) because pipe sockets are created under
    // XDG_RUNTIME_DIR. TLX_STORE points at a file under a store folder that is not created here,
    // so no store exists until a test adds one.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tlx-ipc-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        ::setenv("TLX_STORE", (dir_ / "store" / "printers.db").c_str(), 1);
    }
    // The acting user is reset before the folder goes, so a test that fails while acting as
    // another user does not carry that identity into the next test.
    void TearDown() override {
        tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// A pipe on the local computer ("."); the first test serves it and the second expects nobody to.
const char16_t kPipe[] = u"\\\\.\\pipe\\VKR57\\StatusMonitor";

TEST_F(IpcTest, PipeCarriesOneMessageEachWayAndIsPrivate) {
    tlx::ipc::PipeServer server;
    std::string error;
    // Listen reports its reason in `error`, which the assertion prints.
    ASSERT_TRUE(server.Listen(kPipe, &error)) << error;
    // The socket sits under run/tlx-pipes, and the backslash inside the pipe name is
    // percent-encoded: "VKR57\StatusMonitor" becomes "VKR57%5CStatusMonitor".
    EXPECT_EQ(server.Path(), (dir_ / "run" / "tlx-pipes" / "VKR57%5CStatusMonitor").string());
    struct stat st{};
    ASSERT_EQ(::stat(server.Path().c_str(), &st), 0);
    // Socket 0600 and folder 0700: only the owner can reach the pipe.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "run" / "tlx-pipes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The server side accepts one client and reads one message of at most 2000 bytes, waiting up
    // to 5 seconds. It answers with the bytes reversed and one trailing byte holding the low 8
    // bits of the length.
    std::thread serving([&] {
        auto c = server.Accept();
        ASSERT_TRUE(c);
        auto message = c->Read(2000, std::chrono::seconds(5));
        ASSERT_TRUE(message);
        std::vector<std::uint8_t> reply(message->rbegin(), message->rend());
        reply.push_back(static_cast<std::uint8_t>(message->size()));
        c->Write(reply);
    });
    // 1017 bytes, of which only the first three are non-zero, so their reversed positions show
    // that the whole message arrived.
    std::uint8_t in[1017] = {1, 2, 3};
    std::uint8_t out[4100] = {};
    DWORD read = 0;
    // CallNamedPipeW connects, writes `in`, reads the reply into `out` and disconnects in one
    // call; the join follows so that the server's assertions are finished before the checks.
    ASSERT_TRUE(CallNamedPipeW(kPipe, in, sizeof in, out, sizeof out, &read, NMPWAIT_USE_DEFAULT_WAIT));
    serving.join();
    // 1017 reversed bytes plus the length byte gives 1018.
    ASSERT_EQ(read, 1018u);
    // in[2] = 3 lands at 1016 - 2 = 1014 and in[0] = 1 at 1016. Byte 1017 is 1017 & 0xFF = 249.
    EXPECT_EQ(out[1014], 3); // the message came whole and reversed
    EXPECT_EQ(out[1016], 1);
    EXPECT_EQ(out[1017], static_cast<std::uint8_t>(1017 & 0xFF));

    // A second server does not take over a pipe that answers.
    tlx::ipc::PipeServer second;
    // Listen is refused while the first server still answers on that name.
    EXPECT_FALSE(second.Listen(kPipe, &error));
}

TEST_F(IpcTest, CallsThatCannotReachAServerFail) {
    std::uint8_t in[4] = {}, out[8] = {};
    // `read` starts at 7 so each failing call is seen to set it to 0.
    DWORD read = 7;
    struct Case {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {kPipe, ERROR_FILE_NOT_FOUND},                               // nobody serves it
        {u"\\\\SRV\\pipe\\VKR57\\StatusMonitor", ERROR_BAD_NETPATH}, // another computer
        {u"C:\\pipe", ERROR_BAD_PIPE},
    };
    for (const Case& c : cases) {
        // The last error is cleared so that the code checked is the one this call set. Each call
        // waits only 100 ms.
        SetLastError(0);
        EXPECT_FALSE(CallNamedPipeW(c.name, in, sizeof in, out, sizeof out, &read, 100));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(read, 0u);
    }
    // A socket of that name that is not ours (here: a plain file) is never talked to.
    auto path = tlx::ipc::PipeSocketPath(kPipe);
    ASSERT_TRUE(path);
    // No server ran, so the socket's folder has to be made before the plain file can be put where
    // the socket would be.
    fs::create_directories(fs::path(*path).parent_path());
    std::FILE* f = std::fopen(path->c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(CallNamedPipeW(kPipe, in, sizeof in, out, sizeof out, &read, 100));
    // An existing non-socket at the path gives ERROR_ACCESS_DENIED, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(IpcTest, ServicesAreKeptInTheStoreAndChangedByAdministrators) {
    const std::u16string name = u"VKR57 Status Monitor Service";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    SetLastError(0);
    // TLX_STORE names a file that does not exist yet, so lookups report no such service.
    EXPECT_EQ(OpenServiceW(manager, name.c_str(), READ_CONTROL), nullptr); // no store yet
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    // With no administrator recorded, installing is refused.
    EXPECT_FALSE(tlx::services::InstallService({name, "tlx-status-service"})); // nobody administers it
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // Making the current user an administrator creates the store; installing then succeeds.
    ASSERT_TRUE(tlx::spooler::AddAdministrator(tlx::spooler::CurrentUser())); // creates the store, ours
    ASSERT_TRUE(tlx::services::InstallService({name, "tlx-status-service"}));
    // A second install under the same name fails even with another program.
    EXPECT_FALSE(tlx::services::InstallService({name, "other"}));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), READ_CONTROL);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(CloseServiceHandle(service));
    // Service names are matched case-sensitively.
    EXPECT_EQ(OpenServiceW(manager, u"vkr57 status monitor service", READ_CONTROL), nullptr); // exact names

    // Acting as another user: removal is denied, but FindService still reads the entry.
    tlx::spooler::testing::ActAsUserForTesting("mallory");
    EXPECT_FALSE(tlx::services::RemoveService(name));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(tlx::services::FindService(name)); // anyone reads
    tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
    ASSERT_TRUE(tlx::services::RemoveService(name));
    EXPECT_EQ(OpenServiceW(manager, name.c_str(), READ_CONTROL), nullptr);
    // A second removal of the same service reports that it does not exist.
    EXPECT_FALSE(tlx::services::RemoveService(name));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(CloseServiceHandle(manager));

    SetLastError(0);
    // Any computer other than the local one is reported as unreachable.
    EXPECT_EQ(OpenSCManagerW(u"\\\\ELSEWHERE-HOST", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(IpcTest, ProcessesAreFoundByTheBaseNameOfTheirProgram) {
    std::vector<DWORD> ids(65536);
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed));
    // `needed` is in bytes; the vector is cut to the ids actually returned.
    ids.resize(needed / sizeof(DWORD));
    // The test binary's own file name is what the base name of this process must match.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    bool found = false;
    for (DWORD id : ids) {
        HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        // Processes this user cannot open are skipped.
        if (p == nullptr) continue;
        HMODULE module = nullptr;
        DWORD bytes = 0;
        WCHAR name[260] = {};
        // Only the entry for this process decides `found`; other processes are opened and closed,
        // but their names are not compared.
        if (EnumProcessModules(p, &module, sizeof module, &bytes) && GetModuleBaseNameW(p, module, name, 260) > 0 &&
            id == static_cast<DWORD>(::getpid()))
            found = tlx::platform::ToUtf8(name) == self;
        EXPECT_TRUE(CloseHandle(p));
    }
    EXPECT_TRUE(found);
    SetLastError(0);
    // Process id 0 is refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A short buffer gets the name cut.
    HANDLE p = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(::getpid()));
    ASSERT_NE(p, nullptr);
    WCHAR cut[4];
    // A 4-character buffer holds 3 characters plus the terminator, and 3 is the count returned.
    EXPECT_EQ(GetModuleBaseNameW(p, nullptr, cut, 4), 3u);
    EXPECT_EQ(tlx::platform::ToUtf8(cut), self.substr(0, 3));
    EXPECT_TRUE(CloseHandle(p));
}

TEST_F(IpcTest, ComputerAndUserNames) {
    WCHAR buffer[300];
    DWORD size = 300;
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_GT(size, 0u);
    // For the computer name, `size` comes back without the terminator.
    EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
    EXPECT_EQ(std::u16string(buffer).size(), size);
    size = 300;
    ASSERT_TRUE(GetUserNameW(buffer, &size));
    EXPECT_EQ(tlx::platform::ToUtf8(buffer), tlx::spooler::CurrentUser());
    // For the user name, `size` counts the terminator, unlike GetComputerNameW.
    EXPECT_EQ(size, std::u16string(buffer).size() + 1);
    DWORD small = 1;
    // A buffer that is too small fails and puts the size needed in `small`.
    EXPECT_FALSE(GetUserNameW(buffer, &small));
    EXPECT_EQ(small, size);
}

} // namespace
