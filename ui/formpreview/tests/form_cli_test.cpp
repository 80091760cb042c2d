// tlx form info|preview on form files built by the test: the description, the PNG picture, and
// one-line errors that leave no output file behind.
#include "form_job.h"

#include "run_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace formtest;
namespace fs = std::filesystem;

namespace {

using Outcome = tlxtest::ProgramOutcome;

// Only the binary path is wrapped in single quotes here; `args` goes to the shell as written, so
// each caller quotes its own file paths.
Outcome Tlx(const std::string& args) { return tlxtest::RunProgram(std::string("'") + TLX_BINARY + "' " + args); }

// Reads four bytes at `at` as a big-endian number, e.g. 00 00 02 00 gives 512; `at()` throws if
// fewer than four bytes remain.
std::uint32_t Be32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

class FormProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps parallel test processes apart, and
        // `remove_all` first clears anything a crashed earlier run left behind.
        dir_ = fs::temp_directory_path() / ("tlxform-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Job job(u"Delivery note");
        // The info test below expects job kind 1, 2 copies and CMYK planes from this job's
        // commands.
        job.Add(StreamBuilder().K(1).b(1).p(SmallPageDevMode()).n(2).u(kPageBlock, 3).E(3));
        job.Block(PageBlock({{0, 0}})).Add(StreamBuilder().PageEnd().s(0, 2));
        form_ = (dir_ / "note.ofe").string();
        // The form image is written, not the plain stream, so the file carries the 76-byte header
        // with the name and the 5124 column count.
        std::ofstream(form_, std::ios::binary).write(reinterpret_cast<const char*>(job.form.data()),
                                                     static_cast<std::streamsize>(job.form.size()));
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string form_;
};

} // namespace

TEST_F(FormProgram, InfoAndPreview) {
    Outcome info = Tlx("form info '" + form_ + "'");
    ASSERT_EQ(info.status, 0) << info.out;
    // The column count 5124 and the name come from the bytes the Job constructor puts into the
    // form header.
    for (const char* expected : {"Form file \"Delivery note\" (5124 head columns)", "job kind  1", "pages     1",
                                 "paper kind 2, 1200 x 1200 dpi", "printable 512 x 46 dots", "copies 2, planes CMYK"})
        EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out;

    const std::string png = (dir_ / "note.png").string();
    Outcome preview = Tlx("form preview '" + form_ + "' -o '" + png + "'");
    ASSERT_EQ(preview.status, 0) << preview.out;
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A PNG needs at least 33 bytes: the 8-byte signature plus the 25-byte IHDR chunk that must
    // come first.
    ASSERT_GT(bytes.size(), 33u);
    // Byte 0 of the signature is not ASCII, so only bytes 1 to 3 are compared with "PNG".
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // Width sits at offset 16: 8 signature bytes, then 4 bytes of chunk length and 4 of chunk
    // type.
    EXPECT_EQ(Be32At(bytes, 16), 512u); // IHDR width
    EXPECT_EQ(Be32At(bytes, 20), 46u);  // IHDR height
}

TEST_F(FormProgram, ErrorsAreOneLineAndWriteNothing) {
    const std::string png = (dir_ / "out.png").string();
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"form preview '" + form_ + "' --page 2 -o '" + png + "'", "fewer pages"},
        {"form preview '" + (dir_ / "none.ofe").string() + "' -o '" + png + "'", "no such file"},
        {"form preview '" + dir_.string() + "' -o '" + png + "'", "cannot be opened"},
        {"form preview '" + form_ + "' --page 0 -o '" + png + "'", "bad page number"},
        {"form preview '" + form_ + "'", "usage"},
        {"form preview '" + form_ + "' -o '" + (dir_ / "no" / "dir.png").string() + "'", "cannot write"},
        {"form info '" + (dir_ / "none.ofe").string() + "'", "cannot read"},
        {"form frobnicate", "unknown form command"},
    };
    // Every failing command must exit with status 1, name its cause in the output, and print
    // exactly one newline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = Tlx(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        // All cases share one output path, so a file left behind by any case also fails every
        // later case.
        EXPECT_FALSE(fs::exists(png));
    }
}
