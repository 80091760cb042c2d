// Spool documents: from StartDocPrinterW to the port, cancelling, aborting and job information.
#include "spooler_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>

using namespace spooltest;
using tlx::spooler::testing::ActAsUserForTesting;

namespace {

// Fills a level 1 document description with the RAW datatype and passes it to StartDocPrinterW;
// the result is the new job number, or 0 when the document is refused, in which case the tests
// read GetLastError. A null output leaves the destination to the printer's port.
DWORD StartDoc(HANDLE h, const char16_t* name = u"Labels", const char16_t* output = nullptr) {
    // The const_casts only make the literals fit the non-const string fields of DOC_INFO_1W.
    DOC_INFO_1W doc{const_cast<LPWSTR>(name), const_cast<LPWSTR>(output), const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(h, 1, &doc);
}

// Counts as success only when WritePrinter succeeds and takes every byte, so a partial write, as
// LimitWritesForTesting can cause, fails here.
bool Write(HANDLE h, const std::string& bytes) {
    DWORD written = 0;
    return WritePrinter(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written) && written == bytes.size();
}

// Builds deterministic bytes i*31+7 truncated to a char: index 0 gives 7, 1 gives 38, and 9 gives
// 286, stored as 30. Because 31 is odd, the pattern repeats only every 256 bytes, so misplaced
// data rarely compares equal by chance.
std::string Payload(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 31 + 7);
    return out;
}

// Uses the two-call size contract: a null buffer must fail with ERROR_INSUFFICIENT_BUFFER and
// report the size in needed, and a second call fills a buffer of exactly that size. Pointers
// inside the returned structure may point into this buffer, so it must outlive them.
template <typename Info>
std::vector<BYTE> JobInfo(HANDLE h, DWORD id, DWORD level) {
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(h, id, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetJobW(h, id, level, buffer.data(), needed, &needed));
    // This check does not stop the test, so a short buffer is still returned to the caller.
    EXPECT_GE(buffer.size(), sizeof(Info));
    return buffer;
}

// Returns the level 1 status of a job. When the buffer is smaller than JOB_INFO_1W, it returns all
// ones instead of reading past the buffer's end.
DWORD JobStatus(HANDLE h, DWORD id) {
    auto buffer = JobInfo<JOB_INFO_1W>(h, id, 1);
    return buffer.size() >= sizeof(JOB_INFO_1W) ? reinterpret_cast<JOB_INFO_1W*>(buffer.data())->Status : 0xFFFFFFFF;
}

// A raw TCP listener on 127.0.0.1 that keeps whatever one connection sends until it closes.
class Listener {
public:
    // With sin_port left at zero, bind takes a free loopback port, which getsockname reads back.
    // If any of the three calls fails, port_ stays 0, and the test asserts against that value.
    // Receive starts at once so that it is already waiting when the spooler connects.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
        // The task captures this, so the Listener must stay where it is while Receive runs.
        received_ = std::async(std::launch::async, [this] { return Receive(); });
    }
    // Only the listening socket is closed here. The future's destructor runs after this body and
    // waits for Receive to return.
    ~Listener() { ::close(fd_); }
    int Port() const { return port_; }
    // Blocks until the connection closes or a 60 second wait runs out. A future yields its value
    // once, so this may be called once per Listener.
    std::string Received() { return received_.get(); }

private:
    // A generous bound so that a failing test ends instead of waiting for ever.
    std::string Receive() {
        // Waits up to 60000 ms for a single connection. If none arrives, it returns a marker text
        // that the tests' binary payloads do not match, so the comparison fails instead of the
        // test hanging.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1) return "<no connection>";
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string out;
        char buf[4096];
        // Appends data until recv reports the peer closed (0) or an error, or until 60 seconds
        // pass with nothing to read; whatever arrived is returned.
        while (true) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 60000) != 1) break;
            ssize_t n = ::recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        ::close(c);
        return out;
    }
    int fd_ = -1;
    int port_ = 0;
    // Holds the text Receive returns; it is read through Received.
    std::future<std::string> received_;
};

} // namespace

TEST_F(StoreTest, DocumentReachesTheFilePort) {
    auto devMode = DevMode(1384, 220, 1164);
    AddPrinter(u"P", FilePort(), devMode);
    WriteFile(OutFile(), std::string(100000, 'o')); // an older, longer document is replaced
    Printer p = Open(u"P", PRINTER_ACCESS_USE);

    // Starts the job with a named document so that level 1 can be checked against the name.
    DWORD id = StartDoc(p.get(), u"Shipping labels");
    ASSERT_NE(id, 0u);
    const std::string payload = Payload(300000);
    // Two writes of 1000 and 299000 bytes: the port only gets the payload if the chunks are joined
    // in order.
    ASSERT_TRUE(Write(p.get(), payload.substr(0, 1000)));
    ASSERT_TRUE(Write(p.get(), payload.substr(1000)));
    {
        auto buffer = JobInfo<JOB_INFO_1W>(p.get(), id, 1);
        const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
        EXPECT_EQ(info->JobId, id);
        // While the document is open, the job is spooling and first in its printer's queue.
        EXPECT_EQ(info->Status, JOB_STATUS_SPOOLING);
        EXPECT_EQ(info->Position, 1u);
        EXPECT_EQ(std::u16string(info->pDocument), u"Shipping labels");
        EXPECT_EQ(std::u16string(info->pPrinterName), u"P");
        EXPECT_EQ(std::u16string(info->pDatatype), u"RAW");
        EXPECT_EQ(tlx::platform::ToUtf8(info->pUserName), tlx::spooler::CurrentUser());
    }
    EXPECT_FALSE(fs::exists(OutFile()) && ReadFile(OutFile()) == payload); // nothing sent before the end
    // The spool data sits in a folder beside the store, which must be accessible to its owner
    // alone.
    EXPECT_EQ(Mode(dir_ / "printers.db.spool"), 0700u);

    // Ending the document is what sends the spooled data to the port; GetLastError is printed to
    // diagnose a failure.
    ASSERT_TRUE(EndDocPrinter(p.get())) << GetLastError();
    EXPECT_EQ(ReadFile(OutFile()), payload);
    auto buffer = JobInfo<JOB_INFO_2W>(p.get(), id, 2);
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
    EXPECT_EQ(info->Status, JOB_STATUS_PRINTED);
    // Size is the total of all bytes written, here 300000.
    EXPECT_EQ(info->Size, payload.size());
    ASSERT_NE(info->pDevMode, nullptr); // the printer's default device mode went with the job
    EXPECT_EQ(std::memcmp(info->pDevMode, devMode.data(), devMode.size()), 0);
    // Once the document is sent, its spool file is removed.
    EXPECT_TRUE(fs::is_empty(dir_ / "printers.db.spool"));
    // With no document open any more, a second EndDocPrinter fails with ERROR_SPL_NO_STARTDOC.
    EXPECT_FALSE(EndDocPrinter(p.get()));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
}

TEST_F(StoreTest, SocketPortReceivesTheDocument) {
    Listener printer;
    ASSERT_NE(printer.Port(), 0);
    // Several ports: the document goes to the first.
    AddPrinter(u"P", "socket://127.0.0.1:" + std::to_string(printer.Port()) + "," + FilePort());
    Printer p = Open(u"P", PRINTER_ACCESS_USE);
    const std::string payload = Payload(200000);
    ASSERT_NE(StartDoc(p.get()), 0u);
    ASSERT_TRUE(Write(p.get(), payload));
    ASSERT_TRUE(EndDocPrinter(p.get())) << GetLastError();
    // Received blocks until the spooler closes the socket, so it must come after EndDocPrinter.
    EXPECT_EQ(printer.Received(), payload);
    EXPECT_FALSE(fs::exists(OutFile()));
}

TEST_F(StoreTest, OutputFileOfTheDocument) {
    const std::string other = (dir_ / "other.prn").string();
    struct Case {
        std::string port;
        bool outputFile; // the document names OutFile()
        bool sent;       // ... and gets it
    } cases[] = {
        {"FILE:", true, true},
        {"FILE:", false, false},         // nobody to ask for a file name
        {"file:" + other, true, true},   // a named output file wins over the port
    };
    // Each case gets a fresh printer (P0, P1, P2), because AddPrinter refuses a name that already
    // exists.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + (c.outputFile ? " with output file" : ""));
        std::u16string name = u"P" + tlx::platform::ToUtf16(std::to_string(n++));
        AddPrinter(name, c.port);
        // Removing the file first means the checks see only this case's output.
        fs::remove(OutFile());
        Printer p = Open(name, PRINTER_ACCESS_USE);
        std::u16string output = tlx::platform::ToUtf16(OutFile());
        DWORD id = StartDoc(p.get(), u"doc", c.outputFile ? output.c_str() : nullptr);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(Write(p.get(), "label"));
        // Without an output name, the plain FILE: port fails at EndDocPrinter, not at StartDoc;
        // the job then ends in JOB_STATUS_ERROR.
        ASSERT_EQ(EndDocPrinter(p.get()) != FALSE, c.sent);
        if (c.sent) {
            EXPECT_EQ(ReadFile(OutFile()), "label");
        } else {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            EXPECT_FALSE(fs::exists(OutFile()));
        }
        EXPECT_EQ(JobStatus(p.get(), id), c.sent ? JOB_STATUS_PRINTED : JOB_STATUS_ERROR);
        // The file named by the third port must never appear, because the document's own output
        // file takes its place.
        EXPECT_FALSE(fs::exists(other));
    }
}

// A job cancelled by another process is never sent; the writer learns it at its next call.
TEST_F(StoreTest, CancelledJobIsNeverSent) {
    AddPrinter(u"P");
    // toChild carries the job number to the child, and toParent carries back one byte saying
    // whether the cancel succeeded.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Fork while this process holds no connection to the store.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child blocks until it gets the job number, opens the printer on a connection of its own,
    // and cancels. _exit ends it without running the parent's test framework teardown; exit status
    // 2 means the number never arrived.
    if (pid == 0) {
        DWORD id = 0;
        if (::read(toChild[0], &id, sizeof(id)) != sizeof(id)) ::_exit(2);
        HANDLE h = nullptr;
        BOOL ok = OpenPrinterW(u"P", &h, nullptr) && SetJobW(h, id, 0, nullptr, JOB_CONTROL_CANCEL);
        char done = ok ? 1 : 0;
        (void)!::write(toParent[1], &done, 1);
        ::_exit(0);
    }
    Printer p = Open(u"P", PRINTER_ACCESS_USE);
    DWORD id = StartDoc(p.get());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Write(p.get(), "first part"));
    // The number is sent only after the first write, so the cancel lands in the middle of an open
    // document.
    ASSERT_EQ(::write(toChild[1], &id, sizeof(id)), static_cast<ssize_t>(sizeof(id)));
    char done = 0;
    // This blocking read waits until the child has finished cancelling before anything is checked.
    ASSERT_EQ(::read(toParent[0], &done, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    // The result is asserted only after the child is reaped and the pipes are closed, so a failure
    // cannot skip that cleanup.
    ASSERT_EQ(done, 1);

    // A cancel from elsewhere only marks the job as deleting; the writer's handle still sees it.
    EXPECT_EQ(JobStatus(p.get(), id) & JOB_STATUS_DELETING, JOB_STATUS_DELETING);
    // Presetting 99 shows that the refused write resets the count to 0.
    DWORD written = 99;
    EXPECT_FALSE(WritePrinter(p.get(), "more", 4, &written));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(EndDocPrinter(p.get()));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EXPECT_FALSE(fs::exists(OutFile()));
    // The writer's EndDocPrinter completes the cancel: the job is deleted and its spool file is
    // gone.
    EXPECT_EQ(JobStatus(p.get(), id), JOB_STATUS_DELETED);
    EXPECT_TRUE(fs::is_empty(dir_ / "printers.db.spool"));
}

TEST_F(StoreTest, WhoMayCancelAJob) {
    AddPrinter(u"P");
    // helper becomes an administrator of the store, but that alone is not enough; see the cases
    // below.
    ASSERT_TRUE(tlx::spooler::AddAdministrator("helper"));
    // alice owns the job whose cancellation the cases try.
    ActAsUserForTesting("alice");
    Printer mine = Open(u"P", PRINTER_ACCESS_USE);
    DWORD id = StartDoc(mine.get());
    ASSERT_NE(id, 0u);
    // The order matters: refused cases run while the job is still spooling. helper's cancel with
    // PRINTER_ALL_ACCESS comes next, and alice's cancel of the already deleting job must still
    // succeed.
    struct Case {
        const char* user;
        DWORD access;
        bool allowed;
    } cases[] = {
        {"bob", PRINTER_ACCESS_USE, false},
        {"helper", PRINTER_ACCESS_USE, false},
        {"helper", PRINTER_ALL_ACCESS, true},
        {"alice", PRINTER_ACCESS_USE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        ActAsUserForTesting(c.user);
        Printer other = Open(u"P", c.access);
        EXPECT_EQ(SetJobW(other.get(), id, 0, nullptr, JOB_CONTROL_CANCEL) != FALSE, c.allowed);
        if (!c.allowed) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            // A refused cancel leaves the job exactly as it was.
            EXPECT_EQ(JobStatus(other.get(), id), JOB_STATUS_SPOOLING);
        } else {
            EXPECT_NE(JobStatus(other.get(), id) & JOB_STATUS_DELETING, 0u);
        }
    }
}

TEST_F(StoreTest, DocumentStateRules) {
    AddPrinter(u"P");
    AddPrinter(u"Q");
    Printer p = Open(u"P", PRINTER_ACCESS_USE);
    DWORD written = 0;
    // Writing and aborting both need an open document on the handle.
    EXPECT_FALSE(WritePrinter(p.get(), "x", 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
    EXPECT_FALSE(AbortPrinter(p.get()));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);

    // Only RAW is accepted as datatype; an EMF datatype is refused with ERROR_INVALID_DATATYPE.
    DOC_INFO_1W emf{const_cast<LPWSTR>(u"d"), nullptr, const_cast<LPWSTR>(u"NT EMF 1.008")};
    EXPECT_EQ(StartDocPrinterW(p.get(), 1, &emf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    // Level 2 is refused before the null datatype is looked at; a null datatype at level 1 is
    // accepted elsewhere.
    EXPECT_EQ(StartDocPrinterW(p.get(), 2, &doc), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

    // One document at a time per handle; aborting drops it, and nothing reaches the port.
    DWORD first = StartDoc(p.get());
    ASSERT_NE(first, 0u);
    // A second StartDoc on a handle that already has a document open fails with
    // ERROR_INVALID_PRINTER_STATE.
    EXPECT_EQ(StartDoc(p.get()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
    ASSERT_TRUE(Write(p.get(), "dropped"));
    ASSERT_TRUE(AbortPrinter(p.get()));
    EXPECT_EQ(JobStatus(p.get(), first), JOB_STATUS_DELETED);
    EXPECT_FALSE(fs::exists(OutFile()));
    EXPECT_TRUE(fs::is_empty(dir_ / "printers.db.spool"));

    // Closing a handle with a document open drops the document too.
    DWORD second = StartDoc(p.get());
    // Job numbers grow: the document after an aborted one gets a larger number.
    ASSERT_GT(second, first);
    p.Close();
    Printer again = Open(u"P", PRINTER_ACCESS_USE);
    EXPECT_EQ(JobStatus(again.get(), second), JOB_STATUS_DELETED);

    // Job numbers are never reused, even after a job is deleted; jobs belong to their printer.
    ASSERT_TRUE(SetJobW(again.get(), second, 0, nullptr, JOB_CONTROL_DELETE));
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(again.get(), second, 1, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    Printer q = Open(u"Q", PRINTER_ACCESS_USE);
    DWORD third = StartDoc(q.get());
    // Numbering is shared across printers: the first job on Q still follows P's numbers.
    EXPECT_GT(third, second);
    // Each number is unknown to a handle on P: third belongs to Q, second was deleted, and 0 and
    // 999999 were never issued. Both get and cancel report ERROR_INVALID_PARAMETER.
    for (DWORD unknown : {third, second, 0u, 999999u}) {
        EXPECT_FALSE(GetJobW(again.get(), unknown, 1, nullptr, 0, &needed)) << unknown;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << unknown;
        EXPECT_FALSE(SetJobW(again.get(), unknown, 0, nullptr, JOB_CONTROL_CANCEL)) << unknown;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << unknown;
    }
    // Only levels 1 and 2 are answered; level 3 gets ERROR_INVALID_LEVEL.
    EXPECT_FALSE(GetJobW(q.get(), third, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

TEST_F(StoreTest, LimitedWritesMakeTheCallerLoop) {
    AddPrinter(u"P");
    Printer p = Open(u"P", PRINTER_ACCESS_USE);
    ASSERT_NE(StartDoc(p.get()), 0u);
    const std::string payload = Payload(4096);

    // With a limit of 0, WritePrinter succeeds yet takes no bytes, so callers must loop on written
    // and never assume the whole buffer went.
    tlx::spooler::LimitWritesForTesting(0);
    DWORD written = 99;
    EXPECT_TRUE(WritePrinter(p.get(), payload.data(), 4096, &written));
    EXPECT_EQ(written, 0u);

    // With a limit of 1000, 4096 bytes need five calls: four of 1000 and a last one of 96.
    tlx::spooler::LimitWritesForTesting(1000);
    std::size_t sent = 0;
    std::vector<DWORD> calls;
    while (sent < payload.size()) {
        ASSERT_TRUE(WritePrinter(p.get(), payload.data() + sent, static_cast<DWORD>(payload.size() - sent), &written));
        calls.push_back(written);
        sent += written;
    }
    EXPECT_EQ(calls, (std::vector<DWORD>{1000, 1000, 1000, 1000, 96}));
    // nullopt clears the limit before the document is ended.
    tlx::spooler::LimitWritesForTesting(std::nullopt);
    ASSERT_TRUE(EndDocPrinter(p.get()));
    EXPECT_EQ(ReadFile(OutFile()), payload);
}

TEST_F(StoreTest, JobDevModeFromTheOpenDefaults) {
    // The printer's default and the open defaults differ only in their last argument, so the
    // comparison shows which one the job took.
    AddPrinter(u"P", {}, DevMode(1384, 220, 1164, 1));
    auto jobMode = DevMode(1384, 220, 1164, 77);
    PRINTER_DEFAULTSW defaults{nullptr, jobMode.data(), PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h, &defaults));
    Printer p(h);
    DWORD id = StartDoc(p.get());
    ASSERT_NE(id, 0u);
    auto buffer = JobInfo<JOB_INFO_2W>(p.get(), id, 2);
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
    ASSERT_NE(info->pDevMode, nullptr);
    EXPECT_EQ(std::memcmp(info->pDevMode, jobMode.data(), jobMode.size()), 0);
    auto* end = buffer.data() + buffer.size();
    // The device mode is packed inside the GetJobW buffer, not pointed elsewhere.
    EXPECT_LE(static_cast<BYTE*>(info->pDevMode) + jobMode.size(), end);

    // This record declares a public part of 12 bytes, below the 220 the printers tests accept.
    // OpenPrinterW refuses it with ERROR_INVALID_PARAMETER.
    auto damaged = DevMode(1384, 12, 0);
    PRINTER_DEFAULTSW bad{nullptr, damaged.data(), PRINTER_ACCESS_USE};
    EXPECT_FALSE(OpenPrinterW(u"P", &h, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(StoreTest, SpoolFolderLinksAreNotFollowed) {
    AddPrinter(u"P");
    Printer p = Open(u"P", PRINTER_ACCESS_USE);
    // An aborted first job makes the spool folder exist and tells the test which numbers come
    // next, since numbers grow.
    DWORD first = StartDoc(p.get());
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(AbortPrinter(p.get()));

    // Links placed where the next spool files will be are replaced, never written through.
    const fs::path spool = dir_ / "printers.db.spool";
    const fs::path victim = dir_ / "victim";
    WriteFile(victim, "precious");
    // For first = 5, this creates links 6.spl, 7.spl and 8.spl, all pointing at victim.
    for (DWORD id = first + 1; id <= first + 3; ++id)
        fs::create_symlink(victim, spool / (std::to_string(id) + ".spl"));
    ASSERT_NE(StartDoc(p.get()), 0u);
    ASSERT_TRUE(Write(p.get(), "job data"));
    ASSERT_TRUE(EndDocPrinter(p.get()));
    // The job completes normally, yet victim keeps its text.
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_EQ(ReadFile(OutFile()), "job data");

    // A spool folder others may write to, or a link in its place, is refused.
    fs::permissions(spool, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(StartDoc(p.get()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    fs::remove_all(spool);
    fs::create_directory(dir_ / "elsewhere");
    // The folder is replaced by a link to another directory, which is refused as well.
    fs::create_directory_symlink(dir_ / "elsewhere", spool);
    EXPECT_EQ(StartDoc(p.get()), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Nothing may have been created through the link.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}
