// tlx stream dump and render on a stream built with the escape getters.
#include "stream_builder.h"

#include "run_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace streamtest;

namespace {

using Outcome = tlxtest::ProgramOutcome;

// Runs the built tlx binary through the shell. Its path is wrapped in single quotes so it stays
// one word, while args go on unquoted and the shell splits them.
Outcome Tlx(const std::string& args) { return tlxtest::RunProgram("'" + std::string(TLX_BINARY) + "' " + args); }

class StreamTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps concurrent runs of the test binary from sharing a
        // directory.
        dir_ = fs::temp_directory_path() / ("tlxstream-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // One black page: a diagonal of 46 dots.
        Bytes k(std::size_t{kPrintableLines} * kLineBytes, 0);
        for (std::uint32_t y = 0; y < kPrintableLines; ++y) k[y * kLineBytes + y / 8] = static_cast<std::uint8_t>(0x80 >> (y % 8));
        StreamBuilder s;
        // Job header, compression 1, page header for the black devmode, a K block size covering
        // all 46 lines, the plane in one block, end of page and end of job.
        s.K().b(1).PageHeader(SmallPageDevMode(1)).u(kPrintableLines * kLineBytes, 1).Block(k).PageEnd().s(0, 2);
        stream_ = s.data();
        Write("job.prn", stream_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const Bytes& data) {
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                           static_cast<std::streamsize>(data.size()));
        return (dir_ / name).string();
    }
    fs::path dir_;
    Bytes stream_;
};

} // namespace

TEST_F(StreamTool, DumpListsEveryCommand) {
    Outcome r = Tlx("stream dump " + (dir_ / "job.prn").string());
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* expected : {"       0  K  job header  kind 0 (normal job)  [6000]", "block size  K, 2944 bytes  [6006]",
                                 "-> K +46 lines, 2944 of 2944 bytes decoded", "printable 471 x 46 dots",
                                 "page 1: K, 512 x 46 dots, 1 copy, dots K=46", "8 commands, 1 page, 0 problems"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

    // The end-of-job command is 8 bytes, so cutting 9 leaves the 8-byte end-of-page command one
    // byte short. The error is therefore reported at that command's start, 16 bytes before the end
    // of the full stream.
    Bytes cut(stream_.begin(), stream_.end() - 9); // into the end of page
    Outcome bad = Tlx("stream dump " + Write("cut.prn", cut));
    EXPECT_EQ(bad.status, 1);
    std::string where = "framing error at offset " + std::to_string(stream_.size() - 16) + " (truncated)";
    EXPECT_NE(bad.out.find(where), std::string::npos) << bad.out;
}

TEST_F(StreamTool, RenderWritesAPictureAndASummaryPerPage) {
    std::string prefix = (dir_ / "out").string();
    Outcome r = Tlx("stream render " + (dir_ / "job.prn").string() + " -o " + prefix);
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream png(prefix + "-1.png", std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    // A PNG file's signature carries the letters PNG in bytes 1 to 3.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    auto summary = nlohmann::json::parse(std::ifstream(prefix + "-1.json"));
    EXPECT_EQ(summary["planes"], "K");
    EXPECT_EQ(summary["lines"], kPrintableLines);
    EXPECT_EQ(summary["width"], kLineBytes * 8);
    EXPECT_EQ(summary["dots"]["K"], kPrintableLines);
    // The job has one page, so no second summary may be written.
    EXPECT_FALSE(fs::exists(prefix + "-2.json"));

    EXPECT_EQ(Tlx("stream render " + (dir_ / "job.prn").string()).status, 1); // no -o
}
