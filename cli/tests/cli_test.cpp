// The tlx program as a person uses it: installing, showing and removing printers, device mode
// files, and the errors that must leave the store as it was.
#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Outcome = tlxtest::ProgramOutcome;

// Each test gets a fresh folder named after the process id, emptied both before and after.
// Leftovers from an earlier run with the same id are cleared, and tests in one process reuse the
// name one after another.
class TlxProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tlxcli-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs tlx with a private store; stdout and stderr together.
    Outcome Tlx(const std::string& args, const std::string& env = "") {
        // Builds a shell line: a private TLX_STORE, any extra environment assignments, the quoted
        // binary, then args as written. The shell splits args, so quotes inside them, as in 'Label
        // Printer', keep a name as one argument.
        std::string command = "TLX_STORE='" + (dir_ / "printers.db").string() + "' " + env + " '" + TLX_BINARY +
                              "' " + args;
        return tlxtest::RunProgram(command);
    }
    fs::path dir_;
};

} // namespace

TEST_F(TlxProgram, AddShowListRemove) {
    // The port is a file in the test folder, so nothing reaches a real device.
    Outcome add = Tlx("printer add 'Label Printer' --port file:" + (dir_ / "out.prn").string());
    ASSERT_EQ(add.status, 0) << add.out;
    Outcome show = Tlx("printer show 'Label Printer'");
    ASSERT_EQ(show.status, 0) << show.out;
    // The printer data lines pad each key to a fixed column, and find matches the spacing
    // literally, so a change in that padding fails these checks.
    for (const char* expected : {"4 x 6 in Label", "600 x 600 dpi", "APUI_PAPERNUM                13",
                                 "APGD_BBLOCKSKIPFLAG          1", "APUI_DRVHELPNAME             \"VKR57SH.chm\"",
                                 "High-Gloss Photo Label"})
        EXPECT_NE(show.out.find(expected), std::string::npos) << expected << "\n" << show.out;
    EXPECT_NE(Tlx("printer list").out.find("Label Printer"), std::string::npos);
    EXPECT_EQ(Tlx("printer remove 'Label Printer'").status, 0);
    EXPECT_EQ(Tlx("printer list").out.find("Label Printer"), std::string::npos);
}

// Every failing command must exit non-zero with its message on exactly one line of combined
// output. Afterwards P must be unchanged and no Q created.
TEST_F(TlxProgram, ErrorsAreOneLineAndChangeNothing) {
    // P exists first, so the duplicate add and the option checks run against a real printer.
    ASSERT_EQ(Tlx("printer add P --port file:/dev/null").status, 0);
    std::string before = Tlx("printer show P").out;
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"printer add P --port file:/dev/null", "exists already"},
        {"printer add Q", "usage"},
        {"printer show Nope", "no such printer"},
        {"printer remove Nope", "no such printer"},
        {"printer frobnicate", "unknown printer command"},
        {"devmode show /no/such/file", "cannot read"},
        {"print --printer P --record-form a.ofe --form b.ofe test", "cannot be used together"},
        {"print --printer P --form-placement behind test", "need --record-form FILE or --form FILE"},
        {"print --printer P --delete-form test", "need --record-form FILE or --form FILE"},
        {"print --printer P --form b.ofe --form-placement sideways test", "takes mixed or behind"},
        {"print --printer P --form b.ofe --form-name N test", "belongs to recording"},
        {"print --printer P --record-form a.ofe --delete-form test", "belong to printing"},
        {"print --printer P --record-form a.ofe --form-name 0123456789012345678901234567890123 test", "at most 31"},
        {"print --printer P --form b.ofe --form-start-page 70000 test", "0 to 65535"},
        {"print --printer P --form b.ofe --form-start-page", "needs a value"},
        {"printer set-preferences P", "usage"},
        {"printer set-preferences P --copies 0", "1 to 999"},
        {"printer set-preferences P --copies", "needs a value"},
        {"printer set-preferences P --resolution 300", "600 or 1200"},
        {"printer set-preferences P --paper Nope", "unknown paper"},
        {"printer set-preferences P --fit", "unexpected argument --fit"},
        {"printer set-preferences Nope --copies 2", "no such printer"},
        {"printer reset-preferences Nope", "no such printer"},
        {"printer reset-preferences", "usage"},
    };
    for (const auto& c : cases) {
        Outcome r = Tlx(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
        // Exactly one newline in stdout and stderr together means the error is the whole output;
        // any extra warning or echo fails the case.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << ": " << r.out;
    }
    EXPECT_EQ(Tlx("printer show P").out, before);
    // "printer add Q" lacked --port and must not have made a printer. Any "Q" character in the
    // list output fails this check.
    EXPECT_EQ(Tlx("printer list").out.find("Q"), std::string::npos);
}

TEST_F(TlxProgram, FailedInstallationLeavesNoPrinter) {
    // The driver's initialise event fails: the store entry made for the printer is removed again.
    Outcome r = Tlx("printer add Broken --port file:/dev/null", "TLX_DRIVER_DIR='" TLX_FAILING_DRIVER_DIR "'");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("device information file could not be read"), std::string::npos) << r.out;
    // The store entry made before the failing event must be gone.
    EXPECT_EQ(Tlx("printer list").out.find("Broken"), std::string::npos);
}

TEST_F(TlxProgram, DeviceModeFiles) {
    ASSERT_EQ(Tlx("printer add P --port file:/dev/null").status, 0);
    std::string file = (dir_ / "job.dm").string();
    ASSERT_EQ(Tlx("devmode default " + file).status, 0);
    // A default device mode file is exactly 1384 bytes.
    EXPECT_EQ(fs::file_size(file), 1384u);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(86); // dmCopies
        // Little-endian 16-bit value: 0xE8 + 0x03 × 256 = 232 + 768 = 1000 copies.
        f.put(static_cast<char>(0xE8)).put(0x03); // 1000 copies
    }
    // Validation accepts the out-of-range count: it succeeds, and the file then shows 999 copies.
    Outcome v = Tlx("devmode validate " + file + " --printer P");
    ASSERT_EQ(v.status, 0) << v.out;
    EXPECT_NE(Tlx("devmode show " + file).out.find("copies        999"), std::string::npos);

    // A damaged record: refused, and the file stays as it was.
    std::string bad = (dir_ / "bad.dm").string();
    // 300 bytes of 0x01 are far shorter than the 1384-byte record. Validation must refuse them
    // without rewriting the file, which the unchanged size shows.
    std::ofstream(bad, std::ios::binary) << std::string(300, '\x01');
    auto size = fs::file_size(bad);
    EXPECT_NE(Tlx("devmode validate " + bad + " --printer P").status, 0);
    EXPECT_EQ(fs::file_size(bad), size);
}

TEST_F(TlxProgram, PrinterCommandSendsOneCodeAndRefusesOthers) {
    const fs::path port = dir_ / "out.prn";
    ASSERT_EQ(Tlx("printer add P --port file:" + port.string()).status, 0);
    Outcome list = Tlx("printer command P --list");
    ASSERT_EQ(list.status, 0) << list.out;
    // The list has a fixed format and exactly 44 lines.
    EXPECT_NE(list.out.find(" 16  sleep timer from APUI_DWSLEEPTIMER\n"), std::string::npos) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 44);

    // Code 10 is accepted, and its bytes land in the port file.
    Outcome sent = Tlx("printer command P 10");
    EXPECT_EQ(sent.status, 0) << sent.out;
    ASSERT_TRUE(fs::exists(port));
    EXPECT_GT(fs::file_size(port), 0u);

    for (const char* args : {"printer command P 18", "printer command P 1", "printer command P x10",
                             "printer command P -10", "printer command Nope 10", "printer command Nope --list",
                             "printer command P"}) {
        // The port file is deleted before each refused command, so any file afterwards would mean
        // something was sent.
        fs::remove(port);
        Outcome r = Tlx(args);
        EXPECT_NE(r.status, 0) << args;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
        EXPECT_FALSE(fs::exists(port)) << args;
    }
}

// The accepted values show the rules the setter keeps. Decimal 3 for APGI_DWOVERLAYTYPE is stored
// with the high bit added: 0x80000000 + 3 = 2147483651. 0x80000012 is 2147483648 + 18 =
// 2147483666. Hex input is read, so 0x1E becomes 30.
TEST_F(TlxProgram, PrinterSetWritesDocumentedValues) {
    ASSERT_EQ(Tlx("printer add P --port file:/dev/null").status, 0);
    struct Good {
        const char* assignment;
        const char* shown;
    } good[] = {
        {"APGI_DWOVERLAYTYPE=3", "APGI_DWOVERLAYTYPE           2147483651\n"},
        {"APGI_DWOVERLAYTYPE=0x80000012", "APGI_DWOVERLAYTYPE           2147483666\n"},
        {"APGI_DWBANDINGFLAG=1", "APGI_DWBANDINGFLAG           1\n"},
        {"APGD_DWBANDHEIGHT=65535", "APGD_DWBANDHEIGHT            65535\n"},
        {"APGD_BRASTERSKIPFLAG=0", "APGD_BRASTERSKIPFLAG         0\n"},
        {"APGD_BBLOCKSKIPFLAG=0", "APGD_BBLOCKSKIPFLAG          0\n"},
        {"APUI_BSCALING=1", "APUI_BSCALING                1\n"},
        {"APUI_DWSLEEPTIMER=0x1E", "APUI_DWSLEEPTIMER            30\n"},
        {"APGI_BSTRETCHMODEIGNOREFLAG=1", "APGI_BSTRETCHMODEIGNOREFLAG  1\n"},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.assignment);
        Outcome r = Tlx(std::string("printer set P ") + g.assignment);
        ASSERT_EQ(r.status, 0) << r.out;
        Outcome show = Tlx("printer show P");
        EXPECT_NE(show.out.find(g.shown), std::string::npos) << show.out;
    }

    const std::string before = Tlx("printer show P").out;
    struct Bad {
        const char* args;
        const char* message;
    } bad[] = {
        {"printer set P APUI_NOSUCHKEY=1", "unknown key"},
        {"printer set P APUI_PAPERNUM=3", "unknown key"},
        {"printer set P APGI_DWOVERLAYTYPE=1", "bad value"},
        {"printer set P APGI_DWOVERLAYTYPE=0x00000003", "bad value"},
        {"printer set P APGI_DWOVERLAYTYPE=0x80000001", "bad value"},
        {"printer set P APGI_DWBANDINGFLAG=2", "bad value"},
        {"printer set P APGD_DWBANDHEIGHT=0", "bad value"},
        {"printer set P APGD_DWBANDHEIGHT=65536", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER=256", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER=-1", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER=1x", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER=", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER=99999999999", "bad value"},
        {"printer set P APUI_DWSLEEPTIMER", "usage"},
        {"printer set Nope APUI_BSCALING=1", "no such printer"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.args);
        Outcome r = Tlx(b.args);
        // Status is exactly 1, not just non-zero, for each of these.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(b.message), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    EXPECT_EQ(Tlx("printer show P").out, before);

    // A user who may not administer the printer changes nothing.
    const std::string store = (dir_ / "printers.db").string();
    // Edits the store with the sqlite3 command-line program, which must be on PATH. Emptying
    // administrators and giving the owner to another name leaves the running user without rights.
    ASSERT_EQ(std::system(("sqlite3 '" + store + "' \"DELETE FROM administrators; UPDATE store_info SET value = "
                           "'somebody-else' WHERE key = 'owner'\"").c_str()),
              0);
    Outcome denied = Tlx("printer set P APUI_BSCALING=0");
    EXPECT_EQ(denied.status, 1);
    EXPECT_NE(denied.out.find("may not administer"), std::string::npos) << denied.out;
    EXPECT_EQ(std::count(denied.out.begin(), denied.out.end(), '\n'), 1) << denied.out;
    // The refused change must leave the show output exactly as it was.
    EXPECT_EQ(Tlx("printer show P").out, before);
}

// Each user's own default settings: shown apart from the printer's, set on top of what the jobs
// start from, and reset.
TEST_F(TlxProgram, PreferencesAreShownSetAndReset) {
    ASSERT_EQ(Tlx("printer add P --port file:/dev/null").status, 0);
    // The sections of tlx printer show: the printer's default, the user's, what the jobs start from.
    struct Sections {
        std::string printers, users, start;
    };
    // Splits the show output at three headings and checks their order. When a heading is missing
    // it returns empty sections, so the later checks fail instead of substr throwing.
    auto show = [&] {
        std::string out = Tlx("printer show P").out;
        auto users = out.find("Your default settings");
        auto start = out.find("Your jobs start from: ");
        auto data = out.find("Printer data:");
        EXPECT_TRUE(users != std::string::npos && start != std::string::npos && data != std::string::npos &&
                    users < start && start < data)
            << out;
        if (users == std::string::npos || start == std::string::npos || data == std::string::npos) return Sections{};
        return Sections{out.substr(0, users), out.substr(users, start - users), out.substr(start, data - start)};
    };

    Sections before = show();
    EXPECT_NE(before.printers.find("copies        1\n"), std::string::npos) << before.printers;
    // With no preferences set, the user's section reports none.
    EXPECT_NE(before.users.find("): none\n"), std::string::npos) << before.users;
    EXPECT_EQ(before.start, "Your jobs start from: the printer's default settings\n");

    // Several preferences at once; the printer's own defaults must not move.
    Outcome set = Tlx("printer set-preferences P --copies 4 --landscape --paper '4 x 3 in Label' --mono");
    ASSERT_EQ(set.status, 0) << set.out;
    Sections after = show();
    EXPECT_EQ(after.printers, before.printers);
    for (const char* expected : {"259 \"4 x 3 in Label\"", "landscape", "copies        4\n", "(monochrome)"})
        EXPECT_NE(after.users.find(expected), std::string::npos) << expected << "\n" << after.users;
    // Once preferences exist, jobs start from them and not from the printer's defaults.
    EXPECT_EQ(after.start, "Your jobs start from: your default settings\n");

    // A second change starts from the first: only what is named changes.
    ASSERT_EQ(Tlx("printer set-preferences P --copies 2 --colour").status, 0);
    Sections again = show();
    for (const char* expected : {"259 \"4 x 3 in Label\"", "landscape", "copies        2\n", "ink planes    4\n"})
        EXPECT_NE(again.users.find(expected), std::string::npos) << expected << "\n" << again.users;

    Outcome reset = Tlx("printer reset-preferences P");
    ASSERT_EQ(reset.status, 0) << reset.out;
    EXPECT_NE(reset.out.find("Removed your default settings"), std::string::npos) << reset.out;
    Sections cleared = show();
    EXPECT_EQ(cleared.users, before.users);
    EXPECT_EQ(cleared.start, before.start);
    // Resetting with nothing to reset is not an error: status 0 with a different message.
    reset = Tlx("printer reset-preferences P");
    EXPECT_EQ(reset.status, 0) << reset.out;
    EXPECT_NE(reset.out.find("You have no default settings"), std::string::npos) << reset.out;
}
