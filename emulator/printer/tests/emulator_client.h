// What the emulator's tests share: an emulator serving on a loopback port in a thread of the
// test, a client that talks to it as the driver's port access does, and a PNG reader.
#pragma once

#include "printer.h"
#include "server.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emutest {

namespace fs = std::filesystem;
using streamtest::Bytes;

// The 12 bytes of an information request before its item: a plain job header and the head of a
// setting command with one sub-command.
Bytes RequestHead();
// The 4 bytes of the request for one item.
Bytes RequestItem(std::uint8_t item);

// A record the printer sent back: the status byte of its "DBS:" record, and the "DAT:" record.
struct Reply {
    std::uint8_t status = 0xFF;
    std::uint8_t item = 0;
    Bytes data;
};

// One connection to the emulator.
class Client {
public:
    explicit Client(int port);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(const Bytes& bytes);
    // The request for `item` in two writes (12 bytes, then 4), as the port access sends it.
    bool Request(std::uint8_t item);
    // Reads until a status record and an answer record for `item` are in (10 s at most).
    std::optional<Reply> Read(std::uint8_t item);
    // Closes the sending side and reads what is left, up to the emulator's close.
    Bytes Finish();
    // Reads, the sending side left open, up to the emulator's close (20 s at most).
    Bytes WaitForClose();

private:
    int fd_ = -1;
    Bytes received_;
};

// A test with an emulator running in a folder of its own.
class Emulator : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (or, after Stop, restarts) the emulator on the folder.
    void Start();
    void Stop();
    int Port() const { return server_->Port(); }
    const fs::path& Out() const { return out_; }

    // Sends a whole job on its own connection and waits until the emulator has logged its end.
    void SendJob(const Bytes& job);
    // Asks one item on a connection of its own; the reply (its item checked).
    Reply Ask(std::uint8_t item);
    // Waits until a log line holds `text` (10 s at most); the line.
    std::string WaitForLine(const std::string& text);
    std::vector<std::string> Lines();

    // The control port of the running emulator (0 until one is asked for with `control`).
    int ControlPort() const { return server_->ControlPort(); }
    // Emulators started from now on also listen on a control port.
    bool control = false;
    // The idle time-out of the emulators started from now on.
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    // Called by the emulators started from now on after each printed page (`Printer::pageOut`).
    std::function<void(const std::string&, int)> pageOut;

private:
    fs::path out_;
    std::unique_ptr<tlx::printer::Printer> printer_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A decoded PNG: 8-bit RGB.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<std::uint8_t, 3> At(std::uint32_t x, std::uint32_t y) const;
};
std::optional<Picture> ReadPng(const fs::path& path);

} // namespace emutest
