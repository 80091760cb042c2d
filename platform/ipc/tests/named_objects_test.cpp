// Mailslots, named mutexes, starting programs, the startup folder and the execution state.
#include "platform/ipc.h"
#include "platform/kernel.h"
#include "platform/mailslot.h"
#include "platform/named_mutex.h"
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class NamedObjectsTest : public ::testing::Test {
protected:
    // A counter, not the test name, keeps the folder unique within one process, because socket
    // paths under it must stay short.
    void SetUp() override {
        // Short, so that socket paths stay readable (a long one is cut and hashed).
        static int counter = 0;
        dir_ = fs::path("/tmp") / ("tlxo-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        // The run folder is owner-only; mailslot sockets live under it.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Converts UTF-8 text to the wide strings the calls take.
std::u16string Wide(const std::string& s) { return tlx::platform::ToUtf16(s); }

// One datagram through CreateFileW and WriteFile, as a notice sender does it; the result of each.
struct Sent {
    bool opened;
    // GetLastError from the failed open, 0 when the open succeeded.
    DWORD openError;
    // True only if WriteFile succeeded and wrote every byte.
    bool written;
};
// Opens an existing mailslot for writing, writes one datagram and closes the handle.
Sent Send(const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is read at once, before CloseHandle or any other call can replace it.
    if (h == INVALID_HANDLE_VALUE) return {false, GetLastError(), false};
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    EXPECT_TRUE(CloseHandle(h));
    return {true, 0, ok};
}

// The name has a space, a semicolon and backslashes, so its socket path shows how each is encoded.
const std::u16string kSlot = u"\\\\.\\mailslot\\Label Printer;1\\lmtosm\\USB001";

TEST_F(NamedObjectsTest, MailslotCarriesWholeMessagesInOrderAndIsPrivate) {
    // Maximum message size 0 and reads that wait forever.
    HANDLE slot = CreateMailslotW(kSlot.c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE) << GetLastError();
    std::string path = tlx::ipc::MailslotSocketPath(kSlot);
    EXPECT_EQ(path, (dir_ / "run" / "tlx-mailslots" / "Label%20Printer%3B1%5Clmtosm%5CUSB001").string());
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_ / "run" / "tlx-mailslots").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // `count` starts at 7 so the call is seen to overwrite it. With nothing queued, `next` is
    // MAILSLOT_NO_MESSAGE.
    DWORD next = 0, count = 7;
    ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
    EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
    EXPECT_EQ(count, 0u);

    std::vector<std::uint8_t> first(125);
    // 125 bytes following i * 7, cut to 8 bits, so that order and completeness both show when they
    // are read back.
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> second{9, 8, 7};
    ASSERT_TRUE(Send(kSlot, first).written);
    ASSERT_TRUE(Send(kSlot, second).written);

    ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
    // `next` is the size of the oldest queued message, the 125-byte one.
    EXPECT_EQ(next, 125u);
    EXPECT_EQ(count, 1u);
    // A buffer too small keeps the message for the next read.
    std::uint8_t buffer[200];
    DWORD read = 99;
    // 124 bytes is one short of 125. The read fails with ERROR_INSUFFICIENT_BUFFER, and the
    // message stays queued for the 200-byte read that follows.
    EXPECT_FALSE(ReadFile(slot, buffer, 124, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
    // Messages come back whole and in the order they were sent.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + read), first);
    ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + read), second);

    // Nothing more: a reader with a time-out comes back empty.
    ASSERT_TRUE(SetMailslotInfo(slot, 0));
    EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    // The reader's handle does not write and a writer's does not read.
    DWORD written = 0;
    // Writing through the reader's handle fails.
    EXPECT_FALSE(WriteFile(slot, buffer, 1, &written, nullptr));
    ASSERT_TRUE(CloseHandle(slot));
    // Closing the reader removes its socket file.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(NamedObjectsTest, MailslotNamesAndReaders) {
    // One reader per name; after it closes, writers find nobody.
    HANDLE slot = CreateMailslotW(kSlot.c_str(), 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    // Only one reader per name: a second create fails with ERROR_ALREADY_EXISTS.
    EXPECT_EQ(CreateMailslotW(kSlot.c_str(), 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CloseHandle(slot));
    // Once the reader is closed, opening for writing fails with ERROR_FILE_NOT_FOUND.
    Sent none = Send(kSlot, {1});
    EXPECT_FALSE(none.opened);
    EXPECT_EQ(none.openError, ERROR_FILE_NOT_FOUND);

    // Names of other computers and names that are no mailslots.
    struct Case {
        std::u16string name;
        DWORD error;
    };
    // A named server and the "*" form both fail with ERROR_BAD_NETPATH.
    for (const Case& c : std::vector<Case>{{u"\\\\SERVER\\mailslot\\A\\lmtosm\\P", ERROR_BAD_NETPATH},
                                           {u"\\\\*\\mailslot\\A", ERROR_BAD_NETPATH}}) {
        Sent s = Send(c.name, {1});
        EXPECT_FALSE(s.opened);
        EXPECT_EQ(s.openError, c.error);
    }
    // A pipe name is not a mailslot name and is refused with ERROR_INVALID_NAME.
    EXPECT_EQ(CreateMailslotW(u"\\\\.\\pipe\\X", 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    // An empty name after the prefix is refused too.
    EXPECT_EQ(CreateMailslotW(u"\\\\.\\mailslot\\", 0, 0, nullptr), INVALID_HANDLE_VALUE);

    // The socket of a reader that ended without closing is taken over.
    pid_t child = ::fork();
    if (child == 0) {
        HANDLE h = CreateMailslotW(kSlot.c_str(), 0, 0, nullptr);
        ::_exit(h == INVALID_HANDLE_VALUE ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Proves the stale socket really is there before the takeover.
    ASSERT_TRUE(fs::exists(tlx::ipc::MailslotSocketPath(kSlot)));
    slot = CreateMailslotW(kSlot.c_str(), 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE) << GetLastError();
    // A writer reaches the new reader through the path it took over.
    EXPECT_TRUE(Send(kSlot, {5}).written);
    CloseHandle(slot);
}

TEST_F(NamedObjectsTest, LongMailslotNamesStayApart) {
    // Printer names of 220 characters: longer than a socket path may be, told apart by their end.
    std::string printer(220, 'P');
    std::u16string a = Wide("\\\\.\\mailslot\\" + printer + "A\\lmtosm\\USB001");
    std::u16string b = Wide("\\\\.\\mailslot\\" + printer + "B\\lmtosm\\USB001");
    // The path must be shorter than sun_path, leaving room for the terminator; a longer name is
    // cut and hashed.
    EXPECT_LT(tlx::ipc::MailslotSocketPath(a).size(), sizeof(sockaddr_un{}.sun_path));
    // The hashed paths of the two names must differ.
    EXPECT_NE(tlx::ipc::MailslotSocketPath(a), tlx::ipc::MailslotSocketPath(b));
    HANDLE ha = CreateMailslotW(a.c_str(), 0, 0, nullptr);
    HANDLE hb = CreateMailslotW(b.c_str(), 0, 0, nullptr);
    ASSERT_NE(ha, INVALID_HANDLE_VALUE);
    ASSERT_NE(hb, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Send(b, {42}).written);
    std::uint8_t byte = 0;
    DWORD read = 0;
    // The datagram sent to `b` must not reach `a`: with timeout 0, a read on `a` fails at once.
    EXPECT_FALSE(ReadFile(ha, &byte, 1, &read, nullptr));
    ASSERT_TRUE(ReadFile(hb, &byte, 1, &read, nullptr));
    EXPECT_EQ(byte, 42);
    CloseHandle(ha);
    CloseHandle(hb);
}

TEST_F(NamedObjectsTest, MailslotDropsDatagramsOfOtherUsers) {
    // Changing to another user id needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
    HANDLE slot = CreateMailslotW(kSlot.c_str(), 0, 0, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    std::string path = tlx::ipc::MailslotSocketPath(kSlot);
    // Someone made the socket reachable for everybody by hand (a link in an open folder, the socket
    // 0777): the sender's user still counts.
    fs::create_directories(dir_ / "open");
    // The test folder, the open folder and the socket are opened to everyone, and a hard link in
    // the open folder bypasses the 0700 run folder, so that another user can reach the socket.
    fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
    fs::permissions(dir_ / "open", fs::perms::all, fs::perm_options::replace);
    fs::permissions(path, fs::perms::all, fs::perm_options::replace);
    fs::create_hard_link(path, dir_ / "open" / "slot");
    path = (dir_ / "open" / "slot").string();
    pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped before the user, since after setuid the process may no longer
        // change its group. Exit code 2 marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const char forged[] = "forged";
        // A raw datagram sent straight to the socket, without CreateFileW.
        ssize_t n = ::sendto(fd, forged, sizeof forged, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::_exit(n == static_cast<ssize_t>(sizeof forged) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 0 means the kernel accepted the datagram, so any filtering has to be done by the
    // reader.
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not send at all";
    ASSERT_TRUE(Send(kSlot, {1, 2}).written);
    DWORD next = 0;
    ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, nullptr, nullptr));
    // The next message is our 2-byte one. The 7-byte "forged" datagram (six letters plus the NUL
    // that sizeof counts) was sent first but is not reported.
    EXPECT_EQ(next, 2u);
    std::uint8_t buffer[16];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 2u);
    // After our datagram nothing is left: the forged one is never delivered.
    EXPECT_FALSE(ReadFile(slot, buffer, sizeof buffer, &read, nullptr));
    CloseHandle(slot);
}

// Whether a child process finds the mutex existing.
bool ExistsInChild(const char16_t* name) {
    // The mutex is created in a separate process, so the answer reflects names visible across
    // processes, not handles in this one.
    pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 means the create failed, 1 means the name already existed, and 0 means the
        // child made it new.
        HANDLE h = CreateMutexW(nullptr, FALSE, name);
        ::_exit(h == nullptr ? 2 : GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Flags a child that crashed or could not create the mutex, so that neither passes as "not
    // existing".
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
    return WEXITSTATUS(status) == 1;
}

TEST_F(NamedObjectsTest, NamedMutexKeepsOneInstanceAcrossProcesses) {
    const char16_t* name = u"Global\\Label|Printer;1USB001";
    // Before the parent holds it, the child finds no mutex; one made by an earlier child ended
    // when that child exited.
    EXPECT_FALSE(ExistsInChild(name)); // the child's lock ended with it
    HANDLE first = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(ExistsInChild(name));
    EXPECT_TRUE(ExistsInChild(u"Local\\Label|Printer;1USB001"));
    // A different ending is a different mutex.
    EXPECT_FALSE(ExistsInChild(u"Global\\Label|Printer;1USB002"));
    // In the same process too.
    HANDLE second = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(second, nullptr);
    // The same name in the same process also gives a handle, with ERROR_ALREADY_EXISTS set.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CloseHandle(second));
    // Closing one of two handles leaves the mutex in place; only closing the last one ends it.
    EXPECT_TRUE(ExistsInChild(name));
    ASSERT_TRUE(CloseHandle(first));
    EXPECT_FALSE(ExistsInChild(name));

    // Instance names of 260 characters are names too; unnamed mutexes are nobody's.
    std::u16string longName = u"Global\\" + std::u16string(253, u'x');
    HANDLE big = CreateMutexW(nullptr, FALSE, longName.c_str());
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(ExistsInChild(longName.c_str()));
    CloseHandle(big);
    HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(unnamed, nullptr);
    CloseHandle(unnamed);
    // A prefix with nothing after it is not a name: ERROR_INVALID_NAME.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// The whole file as text; empty if it cannot be opened.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(NamedObjectsTest, WinExecStartsTheProgramWithTheRestOfTheLineAsOneArgument) {
    fs::create_directories(dir_ / "driver dir");
    fs::path script = dir_ / "driver dir" / "VKR57SM.exe";
    fs::path out = dir_ / "args";
    {
        // The script writes its argument count and then each argument, each followed by '|'. It
        // writes a .tmp file first and renames it, so the polling loop never reads a half-written
        // file.
        std::ofstream s(script);
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '" << out.string()
          << ".tmp' '" << out.string() << "'\n";
    }
    // Replacing the permissions with owner_all makes the script executable (0700).
    fs::permissions(script, fs::perms::owner_all);
    fs::path plain = dir_ / "plain.txt";
    std::ofstream(plain) << "no program";
    // The folder in the platform's path form, to which "\\VKR57SM.exe" is appended.
    std::string folder = tlx::platform::ToPlatformPath(script.parent_path().string());

    // Quoted program path, then a rest containing a space. The expected output "1|A;B
    // C;USB001;lmex;|" shows it arrives as a single argument.
    std::string line = "\"" + folder + "\\VKR57SM.exe\" A;B C;USB001;lmex;";
    UINT started = WinExec(line.c_str(), 1);
    // Results of 31 or less are failures.
    ASSERT_GT(started, 31u);
    // Waits up to 500 × 10 ms = 5 s for the started program to finish writing.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadAll(out), "1|A;B C;USB001;lmex;|");

    struct Case {
        std::string line;
        UINT result;
    };
    // Expected codes: a missing program gives 2, a missing folder gives 3, a file that is not a
    // program gives 11, and an empty line gives 2.
    for (const Case& c : std::vector<Case>{
             {"\"" + folder + "\\missing.exe\" x", 2},
             {"\"" + tlx::platform::ToPlatformPath((dir_ / "nofolder").string()) + "\\VKR57SM.exe\" x", 3},
             {"\"" + tlx::platform::ToPlatformPath(plain.string()) + "\" x", 11},
             {"", 2},
         })
        EXPECT_EQ(WinExec(c.line.c_str(), 1), c.result) << c.line;
}

TEST_F(NamedObjectsTest, StartupFolderAndLinks) {
    WCHAR path[MAX_PATH];
    // CSIDL_STARTUP maps to XDG_CONFIG_HOME/autostart.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    fs::path startup = dir_ / "config" / "autostart";
    EXPECT_EQ(tlx::platform::ToUtf8(path), tlx::platform::ToPlatformPath(startup.string()));
    // Without CSIDL_FLAG_CREATE the folder is only named, not created.
    EXPECT_FALSE(fs::exists(startup));
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_TRUE(fs::is_directory(startup));
    // Another folder id is refused with E_INVALIDARG.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, 0, path), E_INVALIDARG);

    // The Exec line keeps every byte of a printer name through the desktop entry's two escape levels.
    struct Case {
        std::string argument;
        std::string exec;
    };
    for (const Case& c : std::vector<Case>{
             {"Label;1;USB001;drex;", R"("/d/VKR57SM.exe" "Label;1;USB001;drex;")"},
             {"50% \"off\";P;drex;", R"("/d/VKR57SM.exe" "50%% \\"off\\";P;drex;")"},
             {"a$b`c\\d;P;drex;", R"("/d/VKR57SM.exe" "a\\$b\\`c\\\\d;P;drex;")"},
         })
        EXPECT_EQ(tlx::shell::DesktopExecLine("/d/VKR57SM.exe", c.argument), c.exec) << c.argument;

    // The link is named with a backslash path under the startup folder.
    std::u16string link = tlx::platform::ToUtf16(tlx::platform::ToUtf8(path) + "\\Label 1.desktop");
    // The backslash program path \d\VKR57SM.exe becomes /d/VKR57SM.exe in Exec.
    ASSERT_TRUE(tlx::shell::WriteShellLink(link, u"\\d\\VKR57SM.exe", u"Label 1;USB001;drex;", u"Label 1"));
    EXPECT_EQ(ReadAll(startup / "Label 1.desktop"),
              "[Desktop Entry]\nType=Application\nName=Label 1\nExec=\"/d/VKR57SM.exe\" \"Label 1;USB001;drex;\"\n"
              "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    // A line break would start a key of its own: refused, the entry unchanged.
    EXPECT_FALSE(tlx::shell::WriteShellLink(link, u"\\d\\VKR57SM.exe", u"x\nExec=evil", u"Label 1"));
    // The entry written before is still there.
    EXPECT_NE(ReadAll(startup / "Label 1.desktop").find("Label 1;USB001"), std::string::npos);
}

TEST_F(NamedObjectsTest, ExecutionStateIsRecordedPerThread) {
    // The returned value is this thread's previous state; with nothing held that is ES_CONTINUOUS
    // alone.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), ES_CONTINUOUS);
    // The held state is the union of every thread's continuous flags, without ES_CONTINUOUS
    // itself.
    EXPECT_EQ(tlx::shell::HeldExecutionState(), ES_SYSTEM_REQUIRED);
    std::thread other([] {
        EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED), ES_CONTINUOUS);
        // While the other thread holds the display flag, the union includes both flags.
        EXPECT_EQ(tlx::shell::HeldExecutionState(), ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        // The other thread releases its flag before ending; after the join only the main thread's
        // flag is left.
        SetThreadExecutionState(ES_CONTINUOUS);
    });
    other.join();
    EXPECT_EQ(tlx::shell::HeldExecutionState(), ES_SYSTEM_REQUIRED);
    // Releasing returns the previous state, ES_CONTINUOUS | ES_SYSTEM_REQUIRED, and leaves nothing
    // held.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_EQ(tlx::shell::HeldExecutionState(), 0u);
    // This value is answered with 0, the failure result.
    EXPECT_EQ(SetThreadExecutionState(0x100), 0u);
}

} // namespace
