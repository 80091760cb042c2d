// The settings file: settings survive a restart of the emulator; a damaged file is reported,
// kept aside and replaced by the factory settings.
#include "emulator_client.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace emutest {
namespace {

using streamtest::StreamBuilder;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsFile : public Emulator {
protected:
    // The settings file the emulator keeps in its output folder; the tests write and read it
    // directly between Stop and Start.
    fs::path File() const { return Out() / "printer-settings.json"; }
};

// Three separate jobs change settings; each change is expected to be in the file after Stop and to
// give the same answers after Start.
TEST_F(SettingsFile, SettingsSurviveARestart) {
    DIFM_SETTING_PARAMS p{};
    p.subCommandCount = 4;
    p.sleepTimerPresent = 1;
    p.sleepTimerValue = 0x00000012; // 18 minutes, second timer off
    p.specialSettingsPresent = 1;
    p.specialSetting1 = 0x07, p.specialSetting2 = 0x02, p.specialSetting3 = 0x33;
    p.cutPositionPresent = 1;
    p.cutPosition[0] = 3, p.cutPosition[1] = 9;
    p.commitPresent = 1;
    StreamBuilder s;
    s.K().m(p);
    SendJob(s.data());
    DIFM_SETTING_PARAMS tearOff{};
    tearOff.subCommandCount = 1, tearOff.tearOffSelector = '+', tearOff.tearOffValue = 1;
    SendJob(StreamBuilder().K().m(tearOff).data());
    DIFM_SETTING_PARAMS registration{};
    registration.subCommandCount = 1, registration.registrationPresent = 1;
    // Bytes 0x80 and above are included, so the check at the end shows that they come back
    // unchanged through the JSON file.
    const Bytes signedBytes{1, 0x80, 0xFF, 0x7F, 0x10, 0, 0, 0, 0, 0xF0, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0};
    std::copy(signedBytes.begin(), signedBytes.end(), registration.registrationData);
    SendJob(StreamBuilder().K().m(registration).data());

    Stop();
    // After Stop, no temporary file may be left beside the settings file.
    EXPECT_FALSE(fs::exists(Out() / "printer-settings.json.tmp"));
    const nlohmann::json saved = nlohmann::json::parse(ReadText(File()));
    EXPECT_EQ(saved["sleepTimer"]["first"], 18);
    EXPECT_EQ(saved["tearOff"], 1);
    Start();
    // Each query's reply data is compared byte for byte; the sleep timer value 0x12 comes back as
    // 18 in the first byte.
    EXPECT_EQ(Ask(0x01).data, Bytes({18, 0, 0, 0}));
    EXPECT_EQ(Ask(0x1B).data, Bytes({0x07, 0x02, 0x33, 0}));
    EXPECT_EQ(Ask(0x20).data, Bytes({3, 9, 0, 0}));
    EXPECT_EQ(Ask(0x1F).data, Bytes({1, 0, 0, 0}));
    EXPECT_EQ(Ask(0x13).data, signedBytes);
    // A file that the emulator wrote itself must never be reported as damaged on the next start.
    for (const std::string& line : Lines()) EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
}

TEST_F(SettingsFile, ADamagedFileIsReportedAndReplacedByTheFactorySettings) {
    // Each case gives a label for the trace, the file's text, and the reason that the report line
    // must contain.
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    } cases[] = {
        {"cut short", "{\"sleepTimer\": {\"first\": 9", "not valid JSON"},
        {"binary garbage", "\x01\x02\xFF\xFE", "not valid JSON"},
        {"a list instead of an object", "[1, 2, 3]", "not a JSON object"},
        {"a text where a number belongs", "{\"tearOff\": \"off\"}", "\"tearOff\" is not a whole number"},
        {"a value out of range", "{\"sleepTimer\": {\"first\": 70000}}", "\"sleepTimer.first\" is out of range"},
        {"a negative page counter", "{\"printedPages\": -1}", "\"printedPages\" is out of range"},
        {"a registration of 3 bytes", "{\"registration\": [1, 2, 3]}", "\"registration\" is not a list of 20"},
        {"a format of the future", "{\"format\": 2, \"tearOff\": 1}", "unknown format 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        // Removes the copy left by the previous case, so the comparison at the end sees only this
        // case's file.
        fs::remove(Out() / "printer-settings.json.damaged");
        // Binary mode writes the text's bytes as given, including the non-text bytes of the
        // garbage case.
        std::ofstream(File(), std::ios::binary) << c.text;
        // Start is expected to add exactly one log line, the damage report.
        const std::size_t before = Lines().size();
        Start();
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_NE(lines.back().find("is damaged (" + std::string(c.reason)), std::string::npos) << lines.back();
        // Factory settings answer, and stand in the file now; the damaged file is kept.
        EXPECT_EQ(Ask(0x01).data, Bytes({0x04, 0x00, 0x00, 0xF0}));
        // Tear-off answers 0 whatever the damaged text held, even in the case whose text names
        // tear-off.
        EXPECT_EQ(Ask(0x1F).data, Bytes({0, 0, 0, 0}));
        // The rewritten file holds the factory second sleep timer, 240, which is the 0xF0 in the
        // reply above.
        EXPECT_EQ(nlohmann::json::parse(ReadText(File()))["sleepTimer"]["second"], 240);
        // The damaged file is kept under a new name, with its text exactly as it was written.
        EXPECT_EQ(ReadText(Out() / "printer-settings.json.damaged"), c.text);
    }

    // A file that names only some settings is not damaged: the others keep their factory values.
    Stop();
    std::ofstream(File()) << "{\"tearOff\": 1}";
    const std::size_t before = Lines().size();
    Start();
    // No report line is added, so a partial file is accepted as it is.
    EXPECT_EQ(Lines().size(), before);
    EXPECT_EQ(Ask(0x1F).data, Bytes({1, 0, 0, 0}));
    // Settings that the file did not name answer with their factory values.
    EXPECT_EQ(Ask(0x01).data, Bytes({0x04, 0x00, 0x00, 0xF0}));
}

} // namespace
} // namespace emutest
