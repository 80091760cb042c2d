// What reaches a printer's port: the same bytes over TCP to the printer emulator as into a file
// port, and nothing at all from a job that fails on the way.
#include "support.h"

#include <cstdlib>
#include <fstream>

namespace e2e {
namespace {

class Ports : public Workspace {};

TEST_F(Ports, EmulatorAndFilePortReceiveTheSameBytes) {
    ASSERT_TRUE(fs::exists(kGuide)) << kGuide << " is missing: run scripts/install-deps.sh";
    const fs::path printed = Dir() / "printed";
    fs::create_directories(printed);
    Background emulator({TLX_PRINTER_BINARY, "--port", "0", "--out", printed.string(), "--jobs", "1"});
    ASSERT_TRUE(emulator.Running());
    const std::string port = EmulatorPort(emulator);
    ASSERT_FALSE(port.empty()) << "the emulator did not say where it listens";

    AddPrinter("Net", "socket://127.0.0.1:" + port);
    AddPrinter("File", "file:" + (Dir() / "port.prn").string());
    const std::vector<std::string> job{"--pages", "2-3", kGuide};
    auto print = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "print");
        args.insert(args.end(), job.begin(), job.end());
        const Outcome r = Tlx(args);
        EXPECT_EQ(r.status, 0) << r.output;
    };
    print({"--printer", "Net"});
    const std::string report = emulator.ReadLine(120);
    EXPECT_NE(report.find("job-1: printed 2 pages"), std::string::npos) << report;
    EXPECT_EQ(emulator.Wait(60), 0);
    print({"--printer", "File"});
    print({"--printer", "Net", "--output", (Dir() / "output.prn").string()});

    const std::vector<std::uint8_t> overTcp = ReadFile(printed / "job-1.prn");
    ASSERT_FALSE(overTcp.empty());
    EXPECT_TRUE(ReadFile(Dir() / "port.prn") == overTcp) << "the file port received other bytes";
    EXPECT_TRUE(ReadFile(Dir() / "output.prn") == overTcp) << "--output received other bytes";
    const Decoded decoded = Decode(overTcp);
    EXPECT_EQ(decoded.trouble, "");
    EXPECT_EQ(decoded.pages.size(), 2u);
    EXPECT_TRUE(fs::exists(printed / "job-1-page-2.png"));
}

// A printer whose driver directory holds a colour library that fails after a number of lines.
class FailingJob : public Workspace {
protected:
    void SetUp() override {
        Workspace::SetUp();
        const char* env = std::getenv("TLX_DRIVER_DIR");
        const fs::path real = env != nullptr && *env != 0 ? env : TLX_BUILD_DRIVER_DIR;
        driver_ = Dir() / "driver";
        fs::create_directories(driver_);
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "VKR57CC.dll") fs::copy_file(entry.path(), driver_ / entry.path().filename());
        fs::copy_file(TLX_FAILING_COLOUR_LIBRARY, driver_ / "VKR57CC.dll");
        AddPrinter("Failing", "file:" + Port().string(), {"TLX_DRIVER_DIR=" + driver_.string()});
    }
    fs::path Port() const { return Dir() / "port.prn"; }
    Outcome Print(const std::vector<std::string>& env) {
        std::vector<std::string> environment{"TLX_DRIVER_DIR=" + driver_.string()};
        environment.insert(environment.end(), env.begin(), env.end());
        return Tlx({"print", "--printer", "Failing", "test"}, environment);
    }

private:
    fs::path driver_;
};

TEST_F(FailingJob, LeavesNothingAtThePort) {
    // The whole job first, through the same library without a failure: it reaches the port.
    const fs::path count = Dir() / "lines.txt";
    const Outcome whole = Print({"TLX_E2E_COLOUR_COUNT=" + count.string()});
    ASSERT_EQ(whole.status, 0) << whole.output;
    ASSERT_EQ(Decode(ReadFile(Port())).pages.size(), 2u);
    long lines = 0;
    std::ifstream(count) >> lines;
    ASSERT_GT(lines, 0);
    fs::remove(Port());

    // The job fails after this share of the lines that the colour library converts for it (the
    // two test pages need about as many each): at its first line, on the first page, on the
    // second page, at its last line.
    for (const double share : {0.0, 0.25, 0.75, 1.0}) {
        const long failAt = static_cast<long>(share * static_cast<double>(lines - 1));
        SCOPED_TRACE("failing after " + std::to_string(failAt) + " of " + std::to_string(lines) + " lines");
        const Outcome failed = Print({"TLX_E2E_COLOUR_LINES=" + std::to_string(failAt)});
        EXPECT_NE(failed.status, 0) << failed.output;
        EXPECT_NE(failed.output.find("printing failed"), std::string::npos) << failed.output;
        EXPECT_FALSE(fs::exists(Port())) << "the port received a failed job";
        fs::remove(Port());
    }
}

} // namespace
} // namespace e2e
