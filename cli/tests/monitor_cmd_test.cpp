// tlx monitor against the emulated printer: the state the emulator is told shows on the line and
// in the exit code of --once; a running monitor prints each change once.
#include "run_program.h"

#include "printer.h"
#include "server.h"
#include "stream/templates.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, an emulated printer served on a loopback port by a
// background thread, and a printer named Label that the command line has added, pointing at that
// port.
class TlxMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name in the path keep concurrent runs and separate tests from
        // sharing a store or runtime directory.
        dir_ = fs::temp_directory_path() / ("tlxmon-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left behind by an earlier run with the same process id and test name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
        // The runtime directory is set to owner-only permissions, replacing any others.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        emulator_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), dir_ / "out",
                                                            tlx::printer::Identity{}, nullptr);
        server_ = std::make_unique<tlx::printer::Server>(*emulator_);
        server_->idleTimeout = std::chrono::seconds(10);
        // Port 0 lets the system pick a free port, which Port() reads back when the printer is
        // added below.
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        // The server runs on its own thread until Stop, which comes either from TearDown or from a
        // test that stops it early.
        thread_ = std::thread([this] { server_->Run(-1); });
        auto add = Tlx("printer add Label --port socket://127.0.0.1:" + std::to_string(server_->Port()));
        ASSERT_EQ(add.status, 0) << add.out;
    }
    void TearDown() override {
        // Stop has to come before join, or the join would wait on a Run that never returns;
        // joinable() covers tests that have already joined the thread.
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        fs::remove_all(dir_);
    }
    // Points the program's store, runtime directory and configuration directory into the test
    // directory, single-quoted for the shell, so the real user's files are never touched.
    std::string Env() const {
        return "TLX_STORE='" + (dir_ / "printers.db").string() + "' XDG_RUNTIME_DIR='" + (dir_ / "run").string() +
               "' XDG_CONFIG_HOME='" + (dir_ / "config").string() + "' ";
    }
    tlxtest::ProgramOutcome Tlx(const std::string& args) {
        return tlxtest::RunProgram(Env() + "'" + TLX_BINARY + "' " + args);
    }

    fs::path dir_;
    std::unique_ptr<tlx::printer::Printer> emulator_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread thread_;
};

TEST_F(TlxMonitor, OnceShowsTheStateAndEndsWithItsCode) {
    struct Case {
        const char* state;
        const char* shown;
        int code;
    };
    // Each case gives the emulator command, text expected in the output and the expected exit
    // code: 0 for ready, 1 for low ink, 2 for paper out, lever open and ink out.
    for (const Case& c : std::vector<Case>{
             {"state ready", "Ready | ink C #### M #### Y #### K ####", 0},
             {"state paper-out", "Paper out", 2},
             {"state lever-open", "The lever is open", 2},
             {"state ink-low:M", "Magenta ink is low | ink C #### M #... Y #### K ####", 1},
             {"state ink-out:Y", "Yellow ink is out", 2},
         }) {
        emulator_->Control(c.state);
        auto r = Tlx("monitor Label --once");
        EXPECT_EQ(r.status, c.code) << c.state << "\n" << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.state << "\n" << r.out;
    }
    // A printer that does not answer.
    server_->Stop();
    // Joined here so that TearDown finds the thread no longer joinable; with nothing serving the
    // port, the monitor is expected to exit with 3.
    thread_.join();
    auto r = Tlx("monitor Label --once");
    EXPECT_EQ(r.status, 3) << r.out;
    // An unknown printer name and a missing name both end with status 2.
    EXPECT_EQ(Tlx("monitor 'No such' --once").status, 2);
    EXPECT_EQ(Tlx("monitor").status, 2);
}

TEST_F(TlxMonitor, RunningMonitorPrintsEachChangeOnce) {
    const fs::path out = dir_ / "lines";
    // exec makes the shell replace itself, so the child's pid, and the SIGTERM sent to it, belong
    // to the monitor itself.
    const std::string command = Env() + "exec '" + std::string(TLX_BINARY) + "' monitor Label --interval 100 > '" +
                                out.string() + "' 2>&1";
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto lines = [&] {
        std::vector<std::string> l;
        std::ifstream in(out);
        for (std::string s; std::getline(in, s);) l.push_back(s);
        return l;
    };
    // Polls every 10 ms, up to 1000 times (about 10 seconds), until the file holds n lines.
    auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 1000 && lines().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return lines();
    };
    emulator_->Control("state ready");
    // Each change waits for its line before the next one, so two changes cannot fall within a
    // single 100 ms interval.
    ASSERT_EQ(waitFor(1).size(), 1u);
    emulator_->Control("state paper-out");
    ASSERT_EQ(waitFor(2).size(), 2u);
    emulator_->Control("state ready");
    auto seen = waitFor(3);
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The file is read again after the child has exited, so lines written just before it ended are
    // counted too.
    seen = lines();
    // Exactly three lines: the state stays unchanged between changes, and it must not print again.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].find("Ready"), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("Paper out"), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find("Ready"), std::string::npos) << seen[2];
}

} // namespace
