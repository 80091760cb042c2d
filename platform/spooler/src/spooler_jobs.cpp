// Spool documents: jobs in the store, their spool files in the folder beside the database, and the
// hand-over of a finished document to the printer's port (a file, a raw TCP socket).
#include "spooler_internal.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

namespace tlx::spooler::detail {

namespace {

// Flags of a job still being spooled or being sent to its port; GetJobW counts only such jobs for
// a position.
constexpr DWORD kUnfinished = JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING;
// Either flag marks a job as cancelled. WritePrinter and EndDocPrinter then refuse it with
// ERROR_PRINT_CANCELLED.
constexpr DWORD kCancelled = JOB_STATUS_DELETING | JOB_STATUS_DELETED;
// How long a printer may take to accept the connection, and to close its side after the job.
constexpr int kConnectSeconds = 30;
// Bounds how long the socket output waits for the printer to close its side, so a silent printer
// delays EndDocPrinter by at most this many seconds.
constexpr int kDrainSeconds = 10;

// -1: no limit.
std::atomic<std::int64_t> g_writeLimit{-1};

// Owns one descriptor and closes it on destruction. Move assignment swaps descriptors, so the one
// held before is closed when the moved-from object is destroyed. Release hands the descriptor over
// and leaves -1 behind.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Job 42 is spooled as "42.spl" in the spool folder.
std::string SpoolName(DWORD jobId) { return std::to_string(jobId) + ".spl"; }

// The spool folder, opened without following a link at its own name. A folder that others may
// write to is refused: its files could be swapped under us.
UniqueFd OpenSpoolFolder(const Database& db, bool create) {
    std::string path = db.SpoolFolder();
    // An existing folder (EEXIST) is accepted as it stands; its checks come after the open.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw StoreError{ErrorFromErrno(errno)};
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.Get() < 0) {
        // ENOTDIR or ELOOP: something other than a folder (a link, a file) stands at its name.
        throw StoreError{errno == ENOTDIR || errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno)};
    }
    // The checks use fstat on the opened descriptor, so they apply to the very folder that the
    // later *at calls work in, not to whatever its name points to afterwards.
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IWOTH) != 0)
        throw StoreError{ERROR_ACCESS_DENIED};
    return folder;
}

// A new spool file of the job, private to the user. Whatever stood at its name (a leftover, or
// a link someone placed there) is removed first, never followed.
UniqueFd CreateSpoolFile(const Database& db, DWORD jobId) {
    UniqueFd folder = OpenSpoolFolder(db, true);
    std::string name = SpoolName(jobId);
    ::unlinkat(folder.Get(), name.c_str(), 0);
    UniqueFd file(::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.Get() < 0) throw StoreError{ErrorFromErrno(errno)};
    return file;
}

// Any failure (no folder, an unsafe folder, no file, a non-regular file) gives nullopt.
// AT_SYMLINK_NOFOLLOW keeps a link from being measured as if it were the spool file.
std::optional<std::uint64_t> SpoolFileSize(const Database& db, DWORD jobId) {
    try {
        UniqueFd folder = OpenSpoolFolder(db, false);
        struct stat st {};
        if (::fstatat(folder.Get(), SpoolName(jobId).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            return static_cast<std::uint64_t>(st.st_size);
    } catch (...) {
    }
    return std::nullopt;
}

// A job id with no row changes nothing and raises no error.
void SetJobStatus(Database& db, DWORD jobId, DWORD status) {
    Statement st(db.Raw(), "UPDATE jobs SET status = ?2 WHERE id = ?1");
    st.Bind(1, std::int64_t{jobId}).Bind(2, std::int64_t{status}).Run();
}

std::string HostName() {
    char name[256] = {};
    // One byte is kept back and the array starts zeroed, so the name stays terminated even if it
    // is cut short.
    if (::gethostname(name, sizeof(name) - 1) != 0) return "localhost";
    return name;
}

// ---- Port output ----

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, bool socket) {
    // Loops over partial writes and retries on EINTR. On a socket, MSG_NOSIGNAL makes a closed
    // peer an EPIPE failure instead of a SIGPIPE that would end the process.
    while (size > 0) {
        ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the spool file (from its start, `bytes` long) to `out`; errno tells why it failed.
bool CopySpool(int spool, std::uint64_t bytes, int out, bool socket) {
    // Reads with pread at an explicit offset, so the copy always starts at the file's beginning
    // whatever the descriptor's position is after writing. For 150000 bytes it reads 65536, 65536
    // and then 18928 bytes.
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::uint64_t offset = 0;
    while (offset < bytes) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - offset));
        ssize_t n = ::pread(spool, chunk.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO; // the spool file is shorter than what was written
            return false;
        }
        if (!WriteAll(out, chunk.data(), static_cast<std::size_t>(n), socket)) return false;
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// "file:PATH" and the output file of a document: the file is replaced by the document. PATH may
// be a device or a pipe; a new file is private to the user.
DWORD SendToFile(const std::string& path, int spool, std::uint64_t bytes) {
    // O_TRUNC discards an existing file's contents. The 0600 mode applies only when the file is
    // created.
    UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.Get() < 0) return ErrorFromErrno(errno);
    if (!CopySpool(spool, bytes, out.Get(), false)) return ERROR_WRITE_FAULT;
    // The result of close is checked because a write error can first surface there.
    if (::close(out.Release()) != 0) return ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// A failure to set the option is ignored. Zero seconds removes the limit.
void SetTimeout(int fd, int option, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

// "socket://HOST:PORT": the raw TCP protocol of network label printers. The document is the whole
// conversation: connect, send every byte, close our side, let the printer close its side.
DWORD SendToSocket(const std::string& host, const std::string& service, int spool, std::uint64_t bytes) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the service as a port number only; the entry that ParsePort accepted
    // has already been checked to be digits.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return ERROR_PATH_NOT_FOUND;
    UniqueFd connection;
    // Tries each resolved address in turn and stops at the first that connects; a failed socket is
    // closed as its UniqueFd leaves scope.
    for (addrinfo* a = found; a != nullptr && connection.Get() < 0; a = a->ai_next) {
        UniqueFd s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
        if (s.Get() < 0) continue;
        SetTimeout(s.Get(), SO_SNDTIMEO, kConnectSeconds); // bounds the connect
        if (::connect(s.Get(), a->ai_addr, a->ai_addrlen) == 0) {
            SetTimeout(s.Get(), SO_SNDTIMEO, 0); // a busy printer may hold the data as long as it likes
            connection = UniqueFd(s.Release());
        }
    }
    ::freeaddrinfo(found);
    // Neither a failed connection nor a failed copy keeps its errno; both are reported as
    // ERROR_WRITE_FAULT.
    if (connection.Get() < 0) return ERROR_WRITE_FAULT;
    if (!CopySpool(spool, bytes, connection.Get(), true)) return ERROR_WRITE_FAULT;
    ::shutdown(connection.Get(), SHUT_WR);
    SetTimeout(connection.Get(), SO_RCVTIMEO, kDrainSeconds);
    char reply[4096];
    while (true) {
        ssize_t n = ::recv(connection.Get(), reply, sizeof(reply), 0);
        if (n > 0) continue; // whatever the printer says is not ours to read
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return ERROR_SUCCESS;
}

// Sends a finished document: to the document's output file when it names one, else to the first
// port of the printer.
DWORD SendDocument(const std::string& portList, const std::optional<std::string>& outputFile, int spool,
                   std::uint64_t bytes) {
    // An output file named by the document wins over the ports. Otherwise only the first port in
    // the list is used, even when the list has more.
    if (outputFile) return SendToFile(*outputFile, spool, bytes);
    auto entries = SplitPorts(portList);
    if (entries.empty()) return ERROR_UNKNOWN_PORT;
    auto port = ParsePort(entries.front());
    if (!port) return ERROR_UNKNOWN_PORT;
    switch (port->kind) {
    case PortKind::File: return SendToFile(port->path, spool, bytes);
    case PortKind::Socket: return SendToSocket(port->host, port->service, spool, bytes);
    case PortKind::AskForFile: return ERROR_INVALID_PARAMETER; // nobody to ask: the document names no file
    }
    return ERROR_UNKNOWN_PORT;
}

// ---- Packing job information ----

SYSTEMTIME UtcTime(std::int64_t seconds) {
    // If gmtime_r fails, an all-zero SYSTEMTIME is returned; milliseconds are always zero.
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    SYSTEMTIME out{};
    if (::gmtime_r(&t, &parts) == nullptr) return out;
    out.wYear = static_cast<WORD>(parts.tm_year + 1900);
    out.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out.wDay = static_cast<WORD>(parts.tm_mday);
    out.wHour = static_cast<WORD>(parts.tm_hour);
    out.wMinute = static_cast<WORD>(parts.tm_min);
    out.wSecond = static_cast<WORD>(parts.tm_sec);
    return out;
}

struct JobRow {
    DWORD id = 0;
    std::string printer, document, datatype, user, machine;
    DWORD status = 0;
    std::uint64_t size = 0;
    std::optional<std::vector<std::uint8_t>> devMode;
    std::int64_t submitted = 0;
};

// The column order matches the indexes that ReadJobRow reads. The trailing space lets a WHERE
// clause be appended directly.
constexpr const char* kJobColumns =
    "SELECT id, printer, document, datatype, user, machine, status, size, devmode, submitted FROM jobs ";

JobRow ReadJobRow(const Statement& st) {
    JobRow job;
    job.id = static_cast<DWORD>(st.Int(0));
    job.printer = st.Text(1);
    job.document = st.Text(2);
    job.datatype = st.Text(3);
    job.user = st.Text(4);
    job.machine = st.Text(5);
    job.status = static_cast<DWORD>(st.Int(6));
    job.size = static_cast<std::uint64_t>(st.Int(7));
    // A NULL device mode column leaves devMode empty rather than an empty vector.
    if (!st.IsNull(8)) job.devMode = st.Blob(8);
    job.submitted = st.Int(9);
    return job;
}

// Matching on the printer as well as the id means a handle only ever finds jobs of its own
// printer.
std::optional<JobRow> ReadJob(Database& db, const std::string& printer, DWORD jobId) {
    Statement st(db.Raw(), (std::string(kJobColumns) + "WHERE id = ?1 AND printer = ?2").c_str());
    st.Bind(1, std::int64_t{jobId}).Bind(2, printer);
    if (!st.Step()) return std::nullopt;
    return ReadJobRow(st);
}

// Removes the spool file when the document is over, however it ended.
struct SpoolFileRemover {
    const Database& db;
    DWORD jobId;
    // Runs on every way out of EndDocPrinter, on a normal return or a thrown error alike, so no
    // spool file outlives its document.
    ~SpoolFileRemover() { RemoveSpoolFile(db, jobId); }
};

// Runs `body` on a handle that has a document open, the handle locked (ERROR_SPL_NO_STARTDOC
// without a document).
template <typename Body>
BOOL WithDocument(HANDLE printer, Body&& body) noexcept {
    // The document check comes after the lock is taken, so it cannot change before body runs.
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        std::lock_guard guard(handle->lock);
        if (!handle->document) throw StoreError{ERROR_SPL_NO_STARTDOC};
        return body(*handle);
    });
}

// The members that job information levels 1 and 2 share.
template <typename Info>
void FillJobInfo(Info& info, const JobRow& job, BYTE* buffer, std::size_t printerName, std::size_t machine,
                 std::size_t user, std::size_t document, std::size_t datatype, DWORD position) {
    // Priority is always 1 and pStatus is null; the status is reported only as flags.
    info.JobId = job.id;
    info.pPrinterName = TextAt(buffer, printerName);
    info.pMachineName = TextAt(buffer, machine);
    info.pUserName = TextAt(buffer, user);
    info.pDocument = TextAt(buffer, document);
    info.pDatatype = TextAt(buffer, datatype);
    info.pStatus = nullptr;
    info.Status = job.status;
    info.Priority = 1;
    info.Position = position;
    info.Submitted = UtcTime(job.submitted);
}

} // namespace

// Opened without creating, so a missing or unsafe folder just means there is nothing to remove.
void RemoveSpoolFile(const Database& db, DWORD jobId) noexcept {
    try {
        UniqueFd folder = OpenSpoolFolder(db, false);
        ::unlinkat(folder.Get(), SpoolName(jobId).c_str(), 0);
    } catch (...) {
    }
}

void DropDocument(PrinterHandle& handle) noexcept {
    if (!handle.document) return;
    // The handle forgets the document before the cleanup steps, so it ends up with no open
    // document even if those steps fail. Store errors are swallowed to keep the call noexcept.
    OpenDocument doc = *handle.document;
    handle.document.reset();
    if (doc.spoolFd >= 0) ::close(doc.spoolFd);
    try {
        SetJobStatus(*handle.db, doc.jobId, JOB_STATUS_DELETED);
    } catch (...) {
    }
    RemoveSpoolFile(*handle.db, doc.jobId);
}

} // namespace tlx::spooler::detail

using namespace tlx::spooler::detail;

// Returns the new job id, or 0 on failure. A handle holds at most one open document at a time.
extern "C" DWORD StartDocPrinterW(HANDLE printer, DWORD level, const DOC_INFO_1W* docInfo) noexcept {
    return Guarded(DWORD{0}, [&]() -> DWORD {
        auto handle = HandleOrThrow(printer);
        if (level != 1) throw StoreError{ERROR_INVALID_LEVEL};
        if (docInfo == nullptr) throw StoreError{ERROR_INVALID_PARAMETER};
        std::lock_guard guard(handle->lock);
        if (handle->document) throw StoreError{ERROR_INVALID_PRINTER_STATE};

        DOC_INFO_1W info;
        std::memcpy(&info, docInfo, sizeof(info));
        // A null pointer counts as an empty text. A text with an unpaired surrogate cannot be
        // converted, and the call then fails with ERROR_INVALID_PARAMETER.
        auto text = [](LPCWSTR s) -> std::optional<std::string> {
            if (s == nullptr) return std::string();
            return ExactUtf8(std::u16string_view(s, WideLength(s)));
        };
        auto document = text(info.pDocName);
        auto datatype = text(info.pDatatype);
        auto output = text(info.pOutputFile);
        if (!document || !datatype || !output) throw StoreError{ERROR_INVALID_PARAMETER};
        // An empty datatype falls back to the one the handle was opened with, or to "RAW" if there
        // was none; either way only raw data is accepted.
        if (datatype->empty()) *datatype = handle->jobDatatype.empty() ? "RAW" : handle->jobDatatype;
        if (!IsRawDatatype(*datatype)) throw StoreError{ERROR_INVALID_DATATYPE};

        // The job's device mode: the one the handle was opened with, else the user's own default,
        // else the printer's.
        PrinterRow row = CurrentPrinter(*handle);
        std::optional<std::vector<std::uint8_t>> devMode = handle->jobDevMode;
        if (!devMode) devMode = ReadUserDevMode(*handle->db, handle->printer, handle->user);
        if (!devMode) devMode = std::move(row.devMode);

        Statement st(handle->db->Raw(),
                     "INSERT INTO jobs (printer, document, datatype, user, machine, status, size, devmode, "
                     "output_file, submitted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9)");
        st.Bind(1, handle->printer).Bind(2, *document).Bind(3, *datatype).Bind(4, handle->user);
        st.Bind(5, HostName()).Bind(6, std::int64_t{JOB_STATUS_SPOOLING});
        devMode ? st.BindBlob(7, *devMode) : st.BindNull(7);
        // An empty output file is stored as NULL, which makes EndDocPrinter use the printer's
        // port. A named one is stored as a POSIX path.
        output->empty() ? st.BindNull(8) : st.Bind(8, tlx::platform::ToPosixPath(*output));
        st.Bind(9, std::int64_t{std::time(nullptr)});
        st.Run();
        std::int64_t id = handle->db->LastInsertId();
        // The id must fit in a DWORD and be positive, since the return value 0 means failure; a
        // row that cannot be used is deleted at once.
        if (id <= 0 || id > 0xFFFFFFFF) {
            Statement(handle->db->Raw(), "DELETE FROM jobs WHERE id = ?1").Bind(1, id).Run();
            throw StoreError{ERROR_NOT_ENOUGH_MEMORY}; // the store has run out of job numbers
        }
        DWORD jobId = static_cast<DWORD>(id);
        // If the spool file cannot be created, the job row is deleted again, so no spooling job is
        // left without a spool file.
        try {
            UniqueFd spool = CreateSpoolFile(*handle->db, jobId);
            // The descriptor now belongs to the handle's document until EndDocPrinter or
            // DropDocument closes it.
            handle->document = OpenDocument{jobId, spool.Release(), 0};
        } catch (...) {
            Statement(handle->db->Raw(), "DELETE FROM jobs WHERE id = ?1").Bind(1, id).Run();
            throw;
        }
        return jobId;
    });
}

extern "C" BOOL WritePrinter(HANDLE printer, const void* data, DWORD size, DWORD* written) noexcept {
    // Zeroed before any check, so every failure reports 0 bytes written.
    if (written != nullptr) *written = 0;
    return WithDocument(printer, [&](PrinterHandle& handle) -> BOOL {
        // A null data pointer is accepted only with a size of 0.
        if (written == nullptr || (data == nullptr && size != 0)) throw StoreError{ERROR_INVALID_PARAMETER};
        OpenDocument& doc = *handle.document;

        // A job cancelled from anywhere (another handle, another process) takes no more bytes.
        Statement st(handle.db->Raw(), "SELECT status FROM jobs WHERE id = ?1");
        st.Bind(1, std::int64_t{doc.jobId});
        // A missing job row is treated the same as a cancelled one.
        if (!st.Step() || (static_cast<DWORD>(st.Int(0)) & kCancelled) != 0) throw StoreError{ERROR_PRINT_CANCELLED};

        // The testing limit may accept fewer bytes than were offered. With a limit of 100 and a
        // size of 4096, 100 bytes are written and *written is 100, so the caller must call again
        // with the rest.
        DWORD accept = size;
        std::int64_t limit = g_writeLimit.load();
        if (limit >= 0 && accept > limit) accept = static_cast<DWORD>(limit);
        // A full disk (ENOSPC) is reported as ERROR_WRITE_FAULT; other errors are mapped from
        // errno.
        if (!WriteAll(doc.spoolFd, static_cast<const std::uint8_t*>(data), accept, false))
            throw StoreError{errno == ENOSPC ? ERROR_WRITE_FAULT : ErrorFromErrno(errno)};
        // The running total becomes the job's stored size and the length that CopySpool sends.
        doc.bytes += accept;
        *written = accept;
        return TRUE;
    });
}

extern "C" BOOL EndDocPrinter(HANDLE printer) noexcept {
    return WithDocument(printer, [&](PrinterHandle& handle) -> BOOL {
        // The document ends here, however the rest goes.
        OpenDocument doc = *handle.document;
        handle.document.reset();
        UniqueFd spool(doc.spoolFd);
        Database& db = *handle.db;
        SpoolFileRemover remover{db, doc.jobId};

        std::optional<std::string> outputFile;
        {
            // A single immediate transaction covers reading the status and moving the job to
            // printing, so a cancel from SetJobW lands either before the check or after the move,
            // never between them.
            Transaction tx(db);
            Statement st(db.Raw(), "SELECT status, output_file FROM jobs WHERE id = ?1");
            st.Bind(1, std::int64_t{doc.jobId});
            bool exists = st.Step();
            // A cancelled job is marked deleted, and that change is committed before the throw;
            // without the commit, leaving the scope would roll it back.
            if (!exists || (static_cast<DWORD>(st.Int(0)) & kCancelled) != 0) {
                if (exists) SetJobStatus(db, doc.jobId, JOB_STATUS_DELETED);
                tx.Commit();
                throw StoreError{ERROR_PRINT_CANCELLED};
            }
            if (!st.IsNull(1)) outputFile = st.Text(1);
            Statement update(db.Raw(), "UPDATE jobs SET status = ?2, size = ?3 WHERE id = ?1");
            update.Bind(1, std::int64_t{doc.jobId}).Bind(2, std::int64_t{JOB_STATUS_PRINTING});
            update.Bind(3, static_cast<std::int64_t>(doc.bytes)).Run();
            tx.Commit();
        }

        // The printer is read again after the commit so that its current port is used; if the
        // printer has been removed, the job ends in error with ERROR_INVALID_PRINTER_NAME.
        auto row = ReadPrinter(db, handle.printer);
        DWORD result = row ? SendDocument(row->port, outputFile, spool.Get(), doc.bytes) : ERROR_INVALID_PRINTER_NAME;
        // The final status is stored before the failure is thrown, so a failed send leaves the job
        // in error rather than printing.
        SetJobStatus(db, doc.jobId, result == ERROR_SUCCESS ? JOB_STATUS_PRINTED : JOB_STATUS_ERROR);
        if (result != ERROR_SUCCESS) throw StoreError{result};
        return TRUE;
    });
}

extern "C" BOOL AbortPrinter(HANDLE printer) noexcept {
    return WithDocument(printer, [&](PrinterHandle& handle) -> BOOL {
        DropDocument(handle);
        return TRUE;
    });
}

// An unknown job, or a job of another printer, fails with ERROR_INVALID_PARAMETER.
extern "C" BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        if (level != 1 && level != 2) throw StoreError{ERROR_INVALID_LEVEL};
        std::lock_guard guard(handle->lock);
        Database& db = *handle->db;
        auto job = ReadJob(db, handle->printer, jobId);
        if (!job) throw StoreError{ERROR_INVALID_PARAMETER};

        std::uint64_t bytes = job->size;
        // While the job is still spooling, its size comes from the spool file, because the stored
        // size is only set when the document ends.
        if ((job->status & JOB_STATUS_SPOOLING) != 0)
            if (auto spooled = SpoolFileSize(db, job->id)) bytes = *spooled;
        DWORD position = 0;
        // The position counts the unfinished jobs of this printer whose ids are no larger than
        // this one: with unfinished jobs 3, 5 and 8, job 5 is at position 2. A finished job
        // reports 0.
        if ((job->status & kUnfinished) != 0) {
            Statement st(db.Raw(), "SELECT count(*) FROM jobs WHERE printer = ?1 AND id <= ?2 AND (status & ?3) != 0");
            st.Bind(1, handle->printer).Bind(2, std::int64_t{job->id}).Bind(3, std::int64_t{kUnfinished});
            if (st.Step()) position = static_cast<DWORD>(st.Int(0));
        }

        PackedBuffer packed(level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W));
        std::optional<std::size_t> devMode;
        // The device mode is packed first as an 8-aligned byte block, and only at level 2.
        if (level == 2 && job->devMode) devMode = packed.Bytes(*job->devMode);
        std::size_t printerName = packed.Text(Utf16(job->printer));
        std::size_t machine = packed.Text(Utf16(job->machine));
        std::size_t user = packed.Text(Utf16(job->user));
        std::size_t document = packed.Text(Utf16(job->document));
        std::size_t datatype = packed.Text(Utf16(job->datatype));
        // At level 1 these offsets stay 0 and are never turned into pointers.
        std::size_t driver = level == 2 ? packed.Text(kDriverName) : 0;
        std::size_t processor = level == 2 ? packed.Text(u"tlxprint") : 0;
        std::size_t empty = packed.Text(u"");
        FitsCallerBuffer(packed.Size(), buffer, size, needed);

        packed.CopyInto(buffer);
        if (level == 1) {
            JOB_INFO_1W info{};
            FillJobInfo(info, *job, buffer, printerName, machine, user, document, datatype, position);
            std::memcpy(buffer, &info, sizeof(info));
        } else {
            JOB_INFO_2W info{};
            FillJobInfo(info, *job, buffer, printerName, machine, user, document, datatype, position);
            info.pNotifyName = TextAt(buffer, user);
            info.pPrintProcessor = TextAt(buffer, processor);
            info.pParameters = TextAt(buffer, empty);
            info.pDriverName = TextAt(buffer, driver);
            info.pDevMode = devMode ? buffer + *devMode : nullptr;
            info.pSecurityDescriptor = nullptr;
            // Sizes beyond the DWORD range are reported as 0xFFFFFFFF.
            info.Size = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
            std::memcpy(buffer, &info, sizeof(info));
        }
        return TRUE;
    });
}

extern "C" BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* info, DWORD command) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        if (level > 2) throw StoreError{ERROR_INVALID_LEVEL};
        // Only the cancel and delete commands are taken, and only with no information record.
        if (info != nullptr) throw StoreError{ERROR_NOT_SUPPORTED}; // job settings are fixed once spooled
        if (command == JOB_CONTROL_PAUSE || command == JOB_CONTROL_RESUME) throw StoreError{ERROR_NOT_SUPPORTED};
        if (command != JOB_CONTROL_CANCEL && command != JOB_CONTROL_DELETE) throw StoreError{ERROR_INVALID_PARAMETER};

        std::lock_guard guard(handle->lock);
        Database& db = *handle->db;
        bool removed = false;
        {
            Transaction tx(db);
            auto job = ReadJob(db, handle->printer, jobId);
            if (!job) throw StoreError{ERROR_INVALID_PARAMETER};
            // The submitting user may cancel a job; anyone else needs to administer the printer.
            if (!handle->administer && job->user != handle->user) throw StoreError{ERROR_ACCESS_DENIED};
            // An unfinished job only gains the deleting flag, which WritePrinter and EndDocPrinter
            // then see as cancelled. A finished job's row is deleted outright.
            if ((job->status & kUnfinished) != 0) {
                // The process writing it drops it at its next call; a document already going to
                // the port is past stopping.
                SetJobStatus(db, jobId, job->status | JOB_STATUS_DELETING);
            } else {
                Statement(db.Raw(), "DELETE FROM jobs WHERE id = ?1").Bind(1, std::int64_t{jobId}).Run();
                removed = true;
            }
            tx.Commit();
        }
        // The spool file is removed only after the commit, once the row is really gone.
        if (removed) RemoveSpoolFile(db, jobId);
        return TRUE;
    });
}

namespace tlx::spooler {

// A name that cannot be converted exactly, a missing store or any store failure all give an empty
// list. Jobs come in id order, cancelled and finished ones included.
std::vector<JobRecord> ListJobs(const std::u16string& printer) {
    return Guarded(std::vector<JobRecord>{}, [&] {
        std::vector<JobRecord> out;
        auto key = ExactUtf8(printer);
        if (!key) return out;
        auto db = Database::Open(StorePath(), false);
        if (!db) return out;
        Statement st(db->Raw(), (std::string(kJobColumns) + "WHERE printer = ?1 ORDER BY id").c_str());
        st.Bind(1, *key);
        while (st.Step()) {
            JobRow row = ReadJobRow(st);
            out.push_back(JobRecord{row.id, Utf16(row.printer), Utf16(row.document), Utf16(row.datatype),
                                    row.status, row.size});
        }
        return out;
    });
}

// Passing nullopt stores -1, which removes the limit. A value stays in effect for every handle in
// the process until it is replaced.
void LimitWritesForTesting(std::optional<DWORD> maxBytes) {
    g_writeLimit.store(maxBytes ? static_cast<std::int64_t>(*maxBytes) : -1);
}

} // namespace tlx::spooler
