/*
 * Starts the printer emulator in a background thread and gives the tests a plain TCP client and a
 * PNG reader. The `Emulator` fixture gives each test its own output folder, builds a `Printer` and
 * then a `Server` over it, and collects every log line the printer emits under a mutex so that
 * `WaitForLine` can block on them. `Client` opens one loopback connection per use and writes the
 * bytes given to it. It buffers whatever comes back so that `Read` can pick one reply out of the
 * stream and `Finish` or `WaitForClose` can return what is left. `Send` must come before `Read`,
 * and `Finish` comes last, because it half-closes the socket.
 */
#include "emulator_client.h"

#include "platform/kernel.h"
#include "stream/templates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace emutest {

Bytes RequestHead() { return {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x6D, 0x01, 0x00}; }
Bytes RequestItem(std::uint8_t item) { return {0x72, item, 0x00, 0x00}; }

Client::Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Covers both a failed `socket` and a failed `connect`. `ADD_FAILURE` does not stop the test,
    // so the client stays with `fd_` at -1. `Send` then returns false, `Read` returns nothing and
    // `Finish` returns an empty buffer.
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to the emulator on port " << port;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return;
    }
    int yes = 1; // every write its own segment, as a byte-by-byte sender would have it
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

bool Client::Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        // `MSG_NOSIGNAL` makes a write to a peer that has already closed return an error instead
        // of raising SIGPIPE, which would end the whole test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // Not connected counts as failure even for an empty buffer, which is never sent.
    return fd_ >= 0;
}

bool Client::Request(std::uint8_t item) { return Send(RequestHead()) && Send(RequestItem(item)); }

std::optional<Reply> Client::Read(std::uint8_t item) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The reply as the driver reads it: the status after the first "DBS:", then the first
        // "DAT:" record for the item.
        auto find = [&](const char* tag, std::size_t from) {
            for (std::size_t i = from; i + 4 <= received_.size(); ++i)
                if (std::equal(tag, tag + 4, received_.begin() + static_cast<std::ptrdiff_t>(i))) return i;
            return received_.size();
        };
        std::size_t status = find("DBS:", 0);
        // The scan runs only once a "DBS:" tag and the status byte after it are buffered. With no
        // tag, `find` returns `received_.size()` and the condition fails at once.
        for (std::size_t at = find("DAT:", 0); status + 4 < received_.size() && at + 8 <= received_.size();
             at = find("DAT:", at + 1)) {
            if (received_[at + 4] != 'r' || received_[at + 5] != item) continue;
            // The length is big-endian: bytes 0x00 0x0A give 10.
            std::size_t length = static_cast<std::size_t>(received_[at + 6] << 8 | received_[at + 7]);
            // The record is not complete yet, so the loop falls through and waits for more bytes.
            if (at + 8 + length > received_.size()) break;
            Reply r{received_[status + 4], item, Bytes(received_.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                       received_.begin() + static_cast<std::ptrdiff_t>(at + 8 + length))};
            // Drops everything up to the end of this record, so a later `Read` or `Finish` starts
            // after it.
            received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            return r;
        }
        // Recomputed on each pass, so the 10 s cover all the `recv` calls together rather than
        // each one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero means the emulator closed the connection, so no reply can follow.
        if (n <= 0) return std::nullopt;
        received_.insert(received_.end(), buffer, buffer + n);
    }
}

Bytes Client::Finish() {
    // Half-closing tells the emulator the job has ended while replies can still be read.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    return WaitForClose();
}

Bytes Client::WaitForClose() {
    if (fd_ < 0) return {};
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // A time-out or a poll error is reported as the emulator never closing. Either way the
        // loop stops.
        if (::poll(&p, 1, 20000) <= 0) {
            ADD_FAILURE() << "the emulator did not close the connection";
            break;
        }
        std::uint8_t buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received_.insert(received_.end(), buffer, buffer + n);
    }
    // Includes any bytes that `Read` did not consume.
    return received_;
}

void Emulator::SetUp() {
    // The process id and the test name keep concurrent runs apart. The `remove_all` clears
    // whatever an earlier run left behind.
    out_ = fs::temp_directory_path() /
           ("tlxemu-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(out_);
    Start();
}

void Emulator::TearDown() {
    Stop();
    tlx::platform::SetFixedLocalTime(nullptr);
    // A failed test keeps its folder, so its pages and logs can be inspected.
    if (!HasFailure()) fs::remove_all(out_);
}

void Emulator::Start() {
    // The log callback runs on the server thread. It appends under `mutex_` and wakes any
    // `WaitForLine` caller.
    printer_ = std::make_unique<tlx::printer::Printer>(streamtest::InstalledTemplates(), out_, tlx::printer::Identity{},
                                                       [this](const std::string& line) {
                                                           std::lock_guard lock(mutex_);
                                                           lines_.push_back(line);
                                                           changed_.notify_all();
                                                       });
    // `pageOut` and `idleTimeout` are copied here, so changing them only affects the next `Start`.
    printer_->pageOut = pageOut;
    server_ = std::make_unique<tlx::printer::Server>(*printer_);
    server_->idleTimeout = idleTimeout;
    std::string error;
    // Port 0 lets the system choose a free port, which `Port()` reports. A failed `ASSERT_TRUE`
    // returns from `Start` at once.
    ASSERT_TRUE(server_->Listen(0, &error)) << error;
    if (control) {
        ASSERT_TRUE(server_->ListenControl(0, &error)) << error;
    }
    printer_->LoadSettings();
    thread_ = std::thread([this] { server_->Run(-1); });
}

void Emulator::Stop() {
    if (!server_) return;
    // `Run` must return before the join can finish. The server is built on `*printer_`, so it is
    // destroyed first.
    server_->Stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    printer_.reset();
}

void Emulator::SendJob(const Bytes& job) {
    Client c(Port());
    EXPECT_TRUE(c.Send(job));
    c.Finish();
}

Reply Emulator::Ask(std::uint8_t item) {
    Client c(Port());
    EXPECT_TRUE(c.Request(item));
    std::optional<Reply> r = c.Read(item);
    EXPECT_TRUE(r) << "no answer for item " << int(item);
    c.Finish();
    // If nothing came back, the default `Reply` is returned, with status 0xFF and no data.
    return r.value_or(Reply{});
}

std::string Emulator::WaitForLine(const std::string& text) {
    std::unique_lock lock(mutex_);
    std::string found;
    // The predicate scans every line logged so far, so a line logged before this call also
    // matches. The first matching line wins.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        for (const std::string& l : lines_)
            if (l.find(text) != std::string::npos) return found = l, true;
        return false;
    });
    EXPECT_FALSE(found.empty()) << "no log line holds \"" << text << "\"";
    return found;
}

std::vector<std::string> Emulator::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::array<std::uint8_t, 3> Picture::At(std::uint32_t x, std::uint32_t y) const {
    // Pixels are stored row by row, 3 bytes each. With width 10, pixel (2, 1) starts at (1·10+2)·3
    // = 36. `at` throws when past the end.
    const std::size_t at = (std::size_t{y} * width + x) * 3;
    return {rgb.at(at), rgb.at(at + 1), rgb.at(at + 2)};
}

std::optional<Picture> ReadPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    // The size is taken after the format is set to RGB, so the buffer holds 3 bytes per pixel.
    Picture p{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return p;
}

} // namespace emutest
