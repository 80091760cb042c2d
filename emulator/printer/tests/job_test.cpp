// Reading a connection as it arrives: a request answered the moment its last byte is in, however
// it is split; malformed streams refused with one line while the emulator keeps serving.
#include "emulator_client.h"

#include "job.h"

#include <chrono>
#include <string_view>

namespace emutest {
namespace {

using streamtest::StreamBuilder;

// Feeds a `Printer` one byte at a time, with no server in between, and records after which byte
// each reply appears.
TEST(JobReading, ARequestIsAnsweredWhenItsLastByteArrivesAndNotBefore) {
    const fs::path out = fs::temp_directory_path() / ("tlxemu-job-" + std::to_string(::getpid()));
    std::vector<std::string> lines;
    tlx::printer::Printer printer(streamtest::InstalledTemplates(), out, {}, [&](const std::string& l) { lines.push_back(l); });
    // Two requests back to back, then a setting command announcing two sub-commands whose
    // second (a request) comes later: the setting command is carried out when both are in.
    Bytes stream = RequestHead();
    for (std::uint8_t b : RequestItem(0x12)) stream.push_back(b);
    for (std::uint8_t b : RequestHead()) stream.push_back(b);
    for (std::uint8_t b : RequestItem(0x06)) stream.push_back(b);
    for (std::uint8_t b : {0x1B, 0x6D, 0x02, 0x00, 0x77, 0x1F, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00, 0x72, 0x1F, 0x00, 0x00})
        stream.push_back(b);
    // Each request is 12 + 4 = 16 bytes, so they are answered at bytes 16 and 32. The 16-byte
    // setting command ends at byte 48.
    const std::size_t answeredAt[] = {16, 32, 48};

    auto job = printer.StartJob();
    std::vector<std::size_t> replies;
    Bytes sent;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // Each call gets exactly one byte, so a reply that is not empty pins down the byte that
        // completed a command.
        Bytes reply = job->Receive(std::span(&stream[i], 1));
        if (!reply.empty()) replies.push_back(i + 1);
        sent.insert(sent.end(), reply.begin(), reply.end());
    }
    EXPECT_EQ(replies, std::vector<std::size_t>(std::begin(answeredAt), std::end(answeredAt)));
    const std::string text(sent.begin(), sent.end());
    // The reply is "DBS:" and its status byte (5), then "DAT:", 'r' and the item (6), then the
    // big-endian length 10 (2), then the first 10 data bytes: 23 bytes in all.
    EXPECT_EQ(text.substr(0, 23), std::string("DBS:\0DAT:r\x12\0\x0ATLX-7200K ", 23));
    // The last reply carries the same four bytes as the setting command's first sub-command, so
    // that sub-command took effect before the request after it was answered.
    EXPECT_EQ(text.substr(text.size() - 17), std::string("DBS:\0DAT:r\x1F\0\x04\x01\0\0\0", 17)); // stored first
    EXPECT_TRUE(job->Close());
    // The 48 bytes are the full stream built above.
    EXPECT_EQ(lines.back(), "job-1: stored 1 setting, answered 3 information requests (48 bytes)");
    fs::remove_all(out);
}

TEST(JobReading, WhereTheStreamIsCutDoesNotChangeWhatThePrinterDoes) {
    // Requests, settings with a short-counted request, a form and a page merged with it.
    DIFM_SETTING_PARAMS special{};
    // The comma operator sets each field in turn.
    special.subCommandCount = 2, special.specialSettingsPresent = 1, special.specialSetting1 = 0x21;
    special.commitPresent = 1;
    StreamBuilder s;
    s.Raw({0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x6D, 0x01, 0x00, 0x72, 0x1B, 0x00, 0x00});
    s.K().m(special);
    s.Raw({0x1B, 0x6D, 0x02, 0x00, 0x72, 0x1B, 0x00, 0x00, 0x72, 0x12, 0x00, 0x00});
    s.K(1).b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3)
        .Block(Bytes(streamtest::kLineBytes, 0xF0)).E(3).PageEnd().s(0, 2);
    s.K(3).b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
        .Block(Bytes(streamtest::kLineBytes, 0x0F)).PageEnd().s(0, 2);
    const Bytes& stream = s.data();

    const fs::path out = fs::temp_directory_path() / ("tlxemu-cut-" + std::to_string(::getpid()));
    // Each cut gets a fresh `Printer` and its own log. The stream goes in as two `Receive` calls
    // split at `cut`, and the replies of both calls are joined.
    auto read = [&](std::size_t cut) {
        std::vector<std::string> lines;
        tlx::printer::Printer printer(streamtest::InstalledTemplates(), out, {},
                                      [&](const std::string& l) { lines.push_back(l); });
        auto job = printer.StartJob();
        Bytes replies = job->Receive(std::span(stream).first(cut));
        Bytes rest = job->Receive(std::span(stream).subspan(cut));
        replies.insert(replies.end(), rest.begin(), rest.end());
        EXPECT_TRUE(job->Close());
        return std::make_pair(replies, lines);
    };
    // Cutting at the end makes the second `Receive` get an empty span, which gives the reference
    // result.
    const auto whole = read(stream.size());
    ASSERT_EQ(whole.second.back().substr(0, 66), "job-1: printed 1 page, stored a form of 1 page, stored 1 setting, ");
    using namespace std::string_view_literals;
    const std::string answers(whole.first.begin(), whole.first.end());
    // Position 5 is right after "DBS:" and its status byte, so this is the first record in the
    // answers.
    EXPECT_EQ(answers.find("DAT:r\x1B\0\x04\x05\x04"sv), 5u);      // the factory S1, S2 first
    EXPECT_NE(answers.find("DAT:r\x1B\0\x04\x21\0"sv), std::string::npos); // then the stored S1 0x21
    // The cuts run from 0, where the first `Receive` gets nothing, to one byte short of the end.
    // Both the replies and the log lines must match the reference.
    for (std::size_t cut = 0; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto pieces = read(cut);
        ASSERT_EQ(pieces.first, whole.first);
        ASSERT_EQ(pieces.second, whole.second);
    }
    fs::remove_all(out);
}

class Robustness : public Emulator {};

// The 16 bytes go out as 16 separate writes, 2 ms apart. With `TCP_NODELAY` set by `Client`, each
// tends to travel in a segment of its own.
TEST_F(Robustness, ARequestSentByteByByteOverTheNetworkIsAnswered) {
    Client c(Port());
    Bytes request = RequestHead();
    for (std::uint8_t b : RequestItem(0x06)) request.push_back(b);
    for (std::uint8_t b : request) {
        ASSERT_TRUE(c.Send({b}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::optional<Reply> r = c.Read(0x06);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes({'0', '1', '.', '0', '7'}));
}

TEST_F(Robustness, ASenderThatFallsSilentMidCommandIsCutOffAfterTheIdleTime) {
    // `idleTimeout` is read only when the emulator starts, so it is restarted around the change.
    Stop();
    idleTimeout = std::chrono::milliseconds(300);
    Start();
    Client silent(Port());
    // The job stops inside a command after 13 bytes, a count the refusal line below repeats.
    ASSERT_TRUE(silent.Send({0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x70, 0x28, 0x00, 0x02}));
    // The emulator ends the job and closes the connection by itself.
    EXPECT_TRUE(silent.WaitForClose().empty());
    EXPECT_EQ(WaitForLine("nothing received"), "job-1: nothing received for 300 ms, connection closed");
    EXPECT_NE(WaitForLine("job-1: refused").find("(the connection closed mid-command) (13 bytes received)"),
              std::string::npos);
    // This `Ask` is job 2. The emulator still answers after cutting off the silent sender.
    EXPECT_EQ(Ask(0x12).data.size(), 10u);
}

TEST_F(Robustness, MalformedStreamsAreRefusedAndTheEmulatorKeepsServing) {
    const Bytes page = StreamBuilder().p(streamtest::SmallPageDevMode()).data();
    struct Case {
        const char* name;
        Bytes stream;
        const char* line;
    } cases[] = {
        {"a byte other than ESC", {0x00, 0x1B, 0x4B}, "refused, byte 00 where a command must start at byte 0"},
        {"a job header of the wrong length", {0x1B, 0x4B, 0x05, 0x00, 0, 0, 0, 0, 0}, "refused, ESC K with length 5"},
        {"the connection closes inside a page set-up",
         [&] {
             Bytes b = StreamBuilder().K().data();
             b.insert(b.end(), page.begin(), page.begin() + 20);
             return b;
         }(),
         "at byte 8 (the connection closed mid-command) (28 bytes received); nothing printed"},
        {"raster data announced longer than sent", {0x1B, 0x46, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 1, 2, 3},
         "(the connection closed mid-command)"},
        {"a setting sub-command cut short", {0x1B, 0x6D, 0x01, 0x00, 0x77, 0x01, 0x00, 0x04, 0x05},
         "setting sub-command 1 runs past the end of the data at byte 4 (the connection closed mid-command)"},
        {"a head cut after its ESC byte", {0x1B}, "(the connection closed mid-command)"},
        {"a setting command whose announced sub-commands never all arrive",
         {0x1B, 0x6D, 0x02, 0x00, 0x72, 0x12, 0x00, 0x00},
         "refused, setting command announces 2 sub-commands, the data end after 1 at byte 8 (the connection closed "
         "mid-command)"},
        {"a recorded form file sent as a job", [] {
             Bytes b = {0x92, 0x00, 0x8C, 0x00, 0x99, 0x00, 0x8C, 0x00};
             // Zeros pad the buffer to 76 bytes before the stream built below is appended.
             b.resize(76, 0);
             Bytes k = StreamBuilder().K(1).data();
             b.insert(b.end(), k.begin(), k.end());
             return b;
         }(), "refused, byte 92 where a command must start at byte 0"},
        {"a reserved byte that is not 0", {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00},
         "refused, reserved byte 6 of ESC K is 01, not 0 at byte 6"},
        {"raster data not padded to 4 bytes",
         StreamBuilder().K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
             .Raw({0x1B, 0x66, 0x03, 0x00, 0xC1, 0x00, 0x80}).data(),
         "not padded to a multiple of 4 at byte"},
        {"bytes left after a full block", [] {
             Bytes packed = streamtest::Pack(Bytes(streamtest::kLineBytes, 0xF0));
             packed.insert(packed.end(), {0x00, 0x11, 0x80, 0x80}); // a literal byte past the block
             return StreamBuilder().K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3)
                 .E(3).Raster(packed).PageEnd().s(0, 2).data();
         }(), "bytes left after the full block"},
        {"a block its data do not fill", [] {
             return StreamBuilder().K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3)
                 .E(3).Raw({0x1B, 0x66, 0x04, 0x00, 0xFF, 0xF0, 0x80, 0x80}).PageEnd().s(0, 2).data();
         }(), "raster data fill 2 of the block's"},
        {"a plane set the page set-up does not name",
         StreamBuilder().K().b(1).PageHeader(streamtest::SmallPageDevMode(4)).u(streamtest::kLineBytes, 1).data(),
         "plane set K on a page whose set-up names colour planes"},
        {"an empty connection", {}, "printed 0 pages (0 bytes)"},
    };
    // Every connection counts as a job, including each `Ask`, so the counter follows the
    // emulator's job numbers.
    long job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendJob(c.stream);
        const std::string prefix = "job-" + std::to_string(++job) + ": ";
        std::string line = WaitForLine(prefix);
        EXPECT_NE(line.find(c.line), std::string::npos) << line;
        Reply r = Ask(0x12);
        // Accounts for the connection that `Ask` opened.
        ++job;
        EXPECT_EQ(r.data.size(), 10u);
    }
    // A request answered before the bad bytes of its connection stays answered.
    Client c(Port());
    // The request takes 16 bytes and is answered before the 0x42 bytes arrive, so the refusal
    // points at byte 16.
    ASSERT_TRUE(c.Request(0x06));
    ASSERT_TRUE(c.Read(0x06));
    ASSERT_TRUE(c.Send({0x42, 0x42}));
    c.Finish();
    // This connection is the job after the last one counted.
    EXPECT_NE(WaitForLine("job-" + std::to_string(job + 1) + ": refused").find("byte 42 where a command must start at byte 16"),
              std::string::npos);

    // And a good job still prints.
    StreamBuilder good;
    good.K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
        .Block(Bytes(streamtest::kLineBytes, 0xFF)).PageEnd().s(0, 2);
    SendJob(good.data());
    // The job numbered `job + 2` is the one this `SendJob` just sent. It is the page file's name
    // in the next check.
    WaitForLine("job-" + std::to_string(job + 2) + ": printed 1 page");
    EXPECT_TRUE(fs::exists(Out() / ("job-" + std::to_string(job + 2) + "-page-1.png")));
}

} // namespace
} // namespace emutest
