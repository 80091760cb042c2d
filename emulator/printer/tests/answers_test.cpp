// Information requests over a loopback connection: what each setting sub-command leaves in the
// answers, the printer clock, the fixed identity items, the status record.
#include "emulator_client.h"

#include "platform/kernel.h"

#include <functional>

namespace emutest {
namespace {

using streamtest::StreamBuilder;

// The parameters start zeroed, so each case's lambda turns on only the sub-commands it fills in;
// the result is the whole job's bytes.
Bytes SettingJob(const std::function<void(DIFM_SETTING_PARAMS&)>& set) {
    DIFM_SETTING_PARAMS p{};
    set(p);
    StreamBuilder s;
    s.K().m(p);
    return s.data();
}

class Answers : public Emulator {};

TEST_F(Answers, EachSettingChangesWhatTheRequestForItsItemAnswers) {
    const Bytes registration{2, 0xF0, 3, 4, 5, 0, 0, 0, 0, 0xFE, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(DIFM_SETTING_PARAMS&)> set;
        std::uint8_t item;
        // The first case traced: factory 04 00 00 F0 is first timer 4 and second timer 0x00F0 =
        // 240; after the job, 05 00 02 D0 is 5 and 0x02D0 = 720.
        Bytes factory, after;
    } cases[] = {
        {"sleep timer 5 / 720 min (second timer stored big-endian), committed",
         [](auto& p) { p.subCommandCount = 2, p.sleepTimerPresent = 1, p.sleepTimerValue = 0xD0020005, p.commitPresent = 1; },
         0x01, {0x04, 0x00, 0x00, 0xF0}, {0x05, 0x00, 0x02, 0xD0}},
        {"head registration",
         [&](auto& p) {
             // The comma operator chains the assignments, so every field is set.
             p.subCommandCount = 2, p.registrationPresent = 1, p.commitPresent = 1;
             std::copy(registration.begin(), registration.end(), p.registrationData);
         },
         0x13, Bytes(20, 0), registration},
        {"registration paper class", [](auto& p) { p.subCommandCount = 1, p.regPaperTypePresent = 1, p.regPaperType = 0x0103; },
         0x15, {0, 0, 0, 0}, {0x03, 0x01, 0, 0}},
        {"special settings S1-S3",
         [](auto& p) {
             p.subCommandCount = 2, p.specialSettingsPresent = 1, p.commitPresent = 1;
             // Values unlike the factory 05, 04, 00, so the answer shows that all three changed.
             p.specialSetting1 = 0x2B, p.specialSetting2 = 0x09, p.specialSetting3 = 0x5A;
         },
         0x1B, {0x05, 0x04, 0x00, 0x00}, {0x2B, 0x09, 0x5A, 0x00}},
        {"tear-off off", [](auto& p) { p.subCommandCount = 1, p.tearOffSelector = '+', p.tearOffValue = 1; }, 0x1F,
         {0, 0, 0, 0}, {1, 0, 0, 0}},
        {"cut stop position and cut position",
         [](auto& p) {
             p.subCommandCount = 2, p.cutPositionPresent = 1, p.commitPresent = 1;
             // The two bytes come back as the first two bytes of item 0x20's answer.
             p.cutPosition[0] = 7, p.cutPosition[1] = 12;
         },
         0x20, {0, 0, 0, 0}, {7, 12, 0, 0}},
        {"service mode 2", [](auto& p) { p.subCommandCount = 1, p.modeSelector = '('; }, 0x27, {0, 0, 0, 0}, {2, 0, 0, 0}},
        {"service parameter 2 = -300", [](auto& p) { p.subCommandCount = 1, p.modeSelector = '%', p.modeValue = -300; },
         0x24, Bytes(6, 0), {0, 0, 0, 0, 0xFE, 0xD4}},
        {"reserve area cleared", [](auto& p) { p.subCommandCount = 1, p.reserveBlockFlag = 1; }, 0x22, Bytes(8, 0xFF),
         Bytes(8, 0)},
        {"CR ink mode on", [](auto& p) { p.subCommandCount = 1, p.flag7022 = 1; }, 0x32, {0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    // Each case first sees the factory answer, then its own changed answer after the setting job.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply before = Ask(c.item);
        EXPECT_EQ(before.status, 0);
        EXPECT_EQ(before.data, c.factory);
        SendJob(SettingJob(c.set));
        EXPECT_EQ(Ask(c.item).data, c.after);
    }
    // No setting touched another one's item.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(c.item).data, c.after);
    }
    // job-2 because the first request was job 1 and the setting job the second connection.
    EXPECT_EQ(WaitForLine("setting stored: sleep timer"), "job-2: setting stored: sleep timer 5 / 720 min");
}

TEST_F(Answers, ThePrinterClockRunsOnFromTheTimeItWasSet) {
    // Fields in SYSTEMTIME order (year, month, day of week, day, hour, minute, ...): 2024-03-03
    // 14:05.
    SYSTEMTIME driverTime{2024, 3, 0, 3, 14, 5, 0, 0};
    tlx::platform::SetFixedLocalTime(&driverTime); // the getter writes the driver's local time
    // Built while the driver time is fixed, so the job carries 202403031405.
    const Bytes setClock = SettingJob([](auto& p) { p.subCommandCount = 1, p.dateTimePresent = 1; });

    SYSTEMTIME host{2030, 6, 0, 1, 23, 50, 0, 0};
    tlx::platform::SetFixedLocalTime(&host);
    // Before any clock setting the printer clock is the host's clock.
    EXPECT_EQ(Ask(0x04).data, Bytes({'2', '0', '3', '0', '0', '6', '0', '1', '2', '3', '5', '0'}));
    SendJob(setClock);
    EXPECT_EQ(Ask(0x04).data, Bytes({'2', '0', '2', '4', '0', '3', '0', '3', '1', '4', '0', '5'}));

    // 90 minutes later, across midnight on the host; and after a restart.
    host = SYSTEMTIME{2030, 6, 0, 2, 1, 20, 0, 0};
    tlx::platform::SetFixedLocalTime(&host);
    // The host moved 90 minutes, across its midnight, and so did the printer clock: 14:05 + 90 min
    // = 15:35.
    EXPECT_EQ(Ask(0x04).data, Bytes({'2', '0', '2', '4', '0', '3', '0', '3', '1', '5', '3', '5'}));
    Stop();
    Start();
    // The offset is a stored setting, so it survives the restart.
    EXPECT_EQ(Ask(0x04).data, Bytes({'2', '0', '2', '4', '0', '3', '0', '3', '1', '5', '3', '5'}));
}

TEST_F(Answers, IdentityNetworkAndUnknownItemsOnOneConnection) {
    struct Case {
        std::uint8_t item;
        Bytes data;
    } cases[] = {
        {0x12, {'T', 'L', 'X', '-', '7', '2', '0', '0', 'K', ' '}}, // what the about box shows
        {0x06, {'0', '1', '.', '0', '7'}},                          // "Ver.01.07"
        {0x47, {0x02, 0x00, 0x54, 0x4C, 0x58, 0x01}},
        {0x48, {127, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, // the loopback address, set by hand
        {0x99, {}},                                             // unknown: length 0
        {0x12, {'T', 'L', 'X', '-', '7', '2', '0', '0', 'K', ' '}},
    };
    Client c(Port());
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.item));
        ASSERT_TRUE(c.Request(k.item));
        // Read waits for the answer to this item on the same open connection before the next
        // request is sent.
        std::optional<Reply> r = c.Read(k.item);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 0);
        EXPECT_EQ(r->data, k.data);
    }
    EXPECT_TRUE(c.Finish().empty()); // nothing unasked
    // The log line counts every request of the job, the unknown item included.
    EXPECT_NE(WaitForLine("job-1: answered 6 information requests").find("(96 bytes)"), std::string::npos);
}

TEST_F(Answers, SleepModeShowsInTheStatusUntilTheNextPrintedPage) {
    EXPECT_EQ(Ask(0x01).status, 0);
    // The maintenance command "sleep now": the sleep timer value 255 sends the sleep sub-command.
    SendJob(SettingJob([](auto& p) { p.subCommandCount = 1, p.sleepTimerPresent = 1, p.sleepTimerValue = 255; }));
    WaitForLine("sleep mode entered");
    // 7 is the sleeping status, as in the condition test's "sleeping" case.
    EXPECT_EQ(Ask(0x01).status, 7);
    // The value 255 only sends the printer to sleep; the stored timers keep their factory 4 and
    // 240.
    EXPECT_EQ(Ask(0x01).data, Bytes({0x04, 0x00, 0x00, 0xF0})); // the timer itself is kept
    StreamBuilder job;
    job.K().b(1).PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
        .Block(Bytes(streamtest::kLineBytes, 0xFF)).PageEnd().s(0, 2);
    SendJob(job.data());
    // Printing a page wakes the printer, so the status is back to 0.
    EXPECT_EQ(Ask(0x01).status, 0);
}

} // namespace
} // namespace emutest
