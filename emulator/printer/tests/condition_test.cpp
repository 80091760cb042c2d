// The printer's condition: the facts it is set from, what its status and item 0x0A say, the
// control port, and what a job meets when the printer cannot print.
#include "emulator_client.h"

#include "condition.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace emutest {
namespace {

using tlx::printer::ApplyFacts;
using tlx::printer::Condition;
using streamtest::StreamBuilder;

// Each fact list gives one status byte, one 12-byte record and one description. The description
// puts facts in a fixed order, uppercases ink colours, trims spaces and gives "printing" without a
// count as "printing:0". Bytes 4 to 7 of the record are C, M, Y, K, with 1 for low and 2 for out.
TEST(Condition, FactsGiveTheStatusByteAndTheConditionRecord) {
    struct Case {
        const char* facts;
        std::uint8_t status;
        Bytes data; // item 0x0A
        const char* described;
    } cases[] = {
        {"ready", 0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ready"},
        {"sleeping", 0x07, {7, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "sleeping"},
        {"printing:3", 0x01, {1, 0x40, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}, "printing:3"},
        {"maintenance,printing", 0x02, {2, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "printing:0,maintenance"},
        {"ink-low:CK", 0x00, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, "ink-low:CK"},
        {"ink-low:C,ink-out:y", 0x14, {0x14, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0}, "ink-low:C,ink-out:Y"},
        {"paper-out,ink-out:M", 0x10, {0x10, 0x01, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}, "paper-out,ink-out:M"},
        {"lever-open,paper-out", 0x13, {0x13, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "paper-out,lever-open"},
        {"cover-open,lever-open", 0x12, {0x12, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "cover-open,lever-open"},
        {"jam,cover-open", 0x11, {0x11, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "jam,cover-open"},
        {"jam, head-error ,sleeping", 0x15, {0x15, 0x92, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "jam,head-error,sleeping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facts);
        Condition condition;
        std::string error;
        ASSERT_TRUE(ApplyFacts(c.facts, false, condition, &error)) << error;
        EXPECT_EQ(StatusByte(condition), c.status);
        EXPECT_EQ(ConditionData(condition), c.data);
        EXPECT_EQ(Describe(condition), c.described);
        Condition again;
        // Reading the description back must give an equal condition.
        ASSERT_TRUE(ApplyFacts(Describe(condition), false, again, &error)) << error; // the description reads back
        EXPECT_EQ(again, condition);
    }
}

TEST(Condition, ControlLinesSetAndClearFactsAndRefuseWhatTheyDoNotKnow) {
    Condition c;
    EXPECT_EQ(ControlCommand("state", c), "ok ready");
    // A trailing carriage return is dropped; "state" replaces, "set" adds and "clear" removes
    // facts.
    EXPECT_EQ(ControlCommand("state paper-out,ink-low:C\r", c), "ok paper-out,ink-low:C");
    EXPECT_EQ(ControlCommand("set cover-open", c), "ok paper-out,cover-open,ink-low:C");
    EXPECT_EQ(ControlCommand("clear paper-out,ink-low:C", c), "ok cover-open");
    EXPECT_EQ(ControlCommand("state printing:12", c), "ok printing:12"); // state replaces the whole list
    for (const char* bad : {"state paper", "set ink-low", "set ink-low:Z", "set printing:x", "set printing:70000",
                            "set jam:1", "set jam,,cover-open", "state ,", "reboot", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ControlCommand(bad, c).rfind("error ", 0), 0u);
        // A bad line changes nothing, even when a valid fact stands before the bad one, as in "set
        // jam,,cover-open".
        EXPECT_EQ(Describe(c), "printing:12"); // nothing changed, not even a fact before the bad one
    }
}

// One line to the control port; the answer line.
std::string Tell(int port, const std::string& line) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "no connection";
    }
    std::string out = line + "\n";
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string answer;
    char b[128];
    ssize_t n;
    while ((n = ::recv(fd, b, sizeof b, 0)) > 0) answer.append(b, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

class Conditions : public Emulator {
protected:
    void SetUp() override {
        // Set before the base SetUp, so it is in place when that setup runs.
        control = true;
        Emulator::SetUp();
    }
};

Bytes OnePageJob() {
    StreamBuilder job;
    job.K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
        .Block(Bytes(streamtest::kLineBytes, 0xFF)).PageEnd().s(0, 2);
    return job.data();
}

TEST_F(Conditions, StatusFollowsTheControlPortAndABlockedPrinterDropsTheJob) {
    EXPECT_EQ(Ask(0x0A).data, Bytes(12, 0));
    // The answer gives the facts in their described order, followed by a newline.
    EXPECT_EQ(Tell(ControlPort(), "state cover-open,ink-low:M"), "ok cover-open,ink-low:M\n");
    // Waiting for the log line makes sure the condition is in force before the next request.
    WaitForLine("condition set from outside: cover-open,ink-low:M");
    Reply r = Ask(0x12);
    // The reply's status byte carries the condition, even for an identity item.
    EXPECT_EQ(r.status, 0x12);
    EXPECT_EQ(r.data, Bytes({'T', 'L', 'X', '-', '7', '2', '0', '0', 'K', ' '})); // items are still answered
    // 0x12 and 0x04 for the open cover; byte 5 is magenta's ink, 1 for low.
    EXPECT_EQ(Ask(0x0A).data, Bytes({0x12, 0x04, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));

    SendJob(OnePageJob());
    // job-4 because the three requests were jobs 1 to 3; control connections are not jobs.
    EXPECT_NE(WaitForLine("job-4: 1 page not printed").find("cover open"), std::string::npos);
    EXPECT_FALSE(fs::exists(Out() / "job-4-page-1.png"));

    EXPECT_EQ(Tell(ControlPort(), "clear cover-open"), "ok ink-low:M\n");
    SendJob(OnePageJob());
    EXPECT_NE(WaitForLine("job-5: printed").find("printed 1 page"), std::string::npos);
    EXPECT_TRUE(fs::exists(Out() / "job-5-page-1.png"));
    // Printing leaves the printing fact cleared, while the ink-low fact set from outside stays.
    EXPECT_EQ(Ask(0x0A).data, Bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0})); // back to ready after printing
    EXPECT_EQ(Tell(ControlPort(), "state nonsense"), "error unknown fact 'nonsense'\n");
}

} // namespace
} // namespace emutest
