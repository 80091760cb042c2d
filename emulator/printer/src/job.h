// One job: the bytes of one connection, read command by command as they arrive. Setting
// commands take effect and information requests are answered at once (the sender waits for the
// answer with its side still open); the pages are printed when the connection ends.
#pragma once

#include "printer.h"

#include "stream/page.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tlx::printer {

class Job {
public:
    Job(Printer& printer, long number);

    // Bytes received; returns what the printer sends back (answers to the requests they complete).
    std::vector<std::uint8_t> Receive(std::span<const std::uint8_t> bytes);
    // The sender closed its side: the rest of the stream is read, the pages are printed, one line
    // says what the job did. False when the stream was refused.
    bool Close();

    long Number() const { return number_; }
    std::size_t BytesReceived() const { return buffer_.size(); }

private:
    enum class State { Reading, Ended, Refused };

    void ReadCommands(std::vector<std::uint8_t>& reply);
    void Carry(const stream::Command& command, std::vector<std::uint8_t>& reply);
    void Setting(const stream::Setting& setting, std::vector<std::uint8_t>& reply);
    void Refuse(std::string reason);
    // Moves the printer's maintenance on to now and logs what happened.
    void AdvanceMaintenance();
    void LogMaintenance();
    std::string Prefix() const { return "job-" + std::to_string(number_); }

    Printer& printer_;
    long number_;
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
    bool closed_ = false;
    State state_ = State::Reading;
    std::string refusal_;
    stream::Interpreter interpreter_;
    bool formHandedIn_ = false; // the printer's stored form is in the interpreter, or replaced
    bool formJob_ = false;      // a form definition job was received
    std::vector<std::string> internalDates_; // date and time of each internal page, in order
    std::size_t requests_ = 0, stored_ = 0, operations_ = 0;
};

} // namespace tlx::printer
