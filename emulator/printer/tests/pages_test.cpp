// What the emulator prints: pages merged with the form it keeps across connections, the pages
// it draws itself, the operations it carries out, its page counter.
#include "emulator_client.h"

#include "stream/render.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace emutest {
namespace {

using streamtest::kLineBytes;
using streamtest::SmallPageDevMode;
using streamtest::StreamBuilder;
using tlx::stream::Compose;

constexpr std::uint32_t kLines = 4;

// A block of kLines lines whose bytes [from, to) are full of dots.
Bytes Dots(std::size_t from, std::size_t to) {
    Bytes b(std::size_t{kLines} * kLineBytes, 0);
    for (std::uint32_t y = 0; y < kLines; ++y)
        for (std::size_t x = from; x < to; ++x) b[y * kLineBytes + x] = 0xFF;
    return b;
}

std::array<std::uint8_t, 3> Colour(const std::string& inks) {
    tlx::stream::Rgb c = Compose(inks);
    return {c.r, c.g, c.b};
}

class Printing : public Emulator {
protected:
    nlohmann::json Summary(const std::string& name) {
        std::ifstream in(Out() / name);
        return nlohmann::json::parse(in, nullptr, false);
    }
};

TEST_F(Printing, JobsMergedByThePrinterShowTheFormItKeepsAcrossConnections) {
    // The form (a kind-1 job on its own): cyan over dots 0-255 of every line.
    StreamBuilder form;
    form.K(1).b(1).PageHeader(SmallPageDevMode()).u(kLines * kLineBytes, 3).Block(Dots(0, 32)).E(3).PageEnd().s(0, 2);
    SendJob(form.data());
    EXPECT_NE(WaitForLine("job-1: ").find("job-1: stored a form of 1 page"), std::string::npos);
    EXPECT_FALSE(fs::exists(Out() / "job-1-page-1.png")); // a form prints nothing
    EXPECT_EQ(Ask(0x1D).data, Bytes({0, 1, 'C', 'M', 'Y', 'K', 0, 0, 0, 0}));
    SendJob({0x07, 0x07}); // a refused job leaves the stored form alone

    // The jobs: black over dots 128-383; the kind-4 job's knock-out plane covers the same dots.
    StreamBuilder mixed, behind;
    mixed.K(3).b(1).PageHeader(SmallPageDevMode()).u(kLines * kLineBytes, 3).E(3).Block(Dots(16, 48)).PageEnd().s(0, 2);
    behind.K(4).b(1).PageHeader(SmallPageDevMode()).u(kLines * kLineBytes, 4).E(3).Block(Dots(16, 48))
        .Block(Dots(16, 48)).PageEnd().s(0, 2);
    struct Case {
        const char* name;
        const Bytes& job;
        const char* cyanOnly;  // at dot 64: the form alone
        const char* overlap;   // at dot 200: form and page
        const char* blackOnly; // at dot 300: the page alone
    } cases[] = {
        {"kind 3, mixed: both print", mixed.data(), "C", "CK", "K"},
        {"kind 4, behind: the form only where the knock-out plane has no dot", behind.data(), "C", "K", "K"},
    };
    int job = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendJob(c.job);
        ++job;
        const std::string name = "job-" + std::to_string(job) + "-page-1";
        EXPECT_NE(WaitForLine("job-" + std::to_string(job) + ": ").find("printed 1 page"), std::string::npos);
        std::optional<Picture> png = ReadPng(Out() / (name + ".png"));
        ASSERT_TRUE(png);
        ASSERT_EQ(png->height, kLines);
        for (std::uint32_t y : {0u, kLines - 1}) {
            EXPECT_EQ(png->At(64, y), Colour(c.cyanOnly));
            EXPECT_EQ(png->At(200, y), Colour(c.overlap));
            EXPECT_EQ(png->At(300, y), Colour(c.blackOnly));
            EXPECT_EQ(png->At(450, y), Colour(""));
        }
        EXPECT_EQ(Summary(name + ".json")["formPage"], 1);
    }
}

TEST_F(Printing, ControlsAndInternalPagesAreCarriedOutAndLogged) {
    SendJob(StreamBuilder().K().c(2).data());
    EXPECT_EQ(WaitForLine("control operation"), "job-1: control operation 2 (head cleaning) carried out");
    EXPECT_EQ(Ask(0x09).data.at(4), 2); // the last operation

    // The utility document of the printer settings page.
    StreamBuilder utility;
    utility.K().z(3).p(SmallPageDevMode(4)).n(1).s(30, 1).s(30, 2);
    SendJob(utility.data());
    EXPECT_NE(WaitForLine("internal page 3").find("job-3: internal page 3 (printer settings page) dated "),
              std::string::npos);
    EXPECT_NE(WaitForLine("job-3: printed").find("job-3: printed 1 page"), std::string::npos);
    const nlohmann::json summary = Summary("job-3-page-1.json");
    EXPECT_EQ(summary["internalPageName"], "printer settings page");
    EXPECT_EQ(summary["settings"]["sleepTimer"]["second"], 240);
    std::optional<Picture> png = ReadPng(Out() / "job-3-page-1.png");
    ASSERT_TRUE(png);
    std::size_t inked = 0;
    for (std::uint32_t y = 0; y < png->height; ++y)
        for (std::uint32_t x = 0; x < png->width; ++x) inked += png->At(x, y) != Colour("");
    EXPECT_GT(inked, 0u);
}

TEST_F(Printing, ThePageCounterCountsPrintedCopiesAndSurvivesARestart) {
    auto counter = [&] {
        Bytes d = Ask(0x09).data;
        return d.size() < 4 ? 0u : std::uint32_t{d[0]} << 24 | std::uint32_t{d[1]} << 16 | std::uint32_t{d[2]} << 8 | d[3];
    };
    EXPECT_EQ(counter(), 0u);
    StreamBuilder job;
    job.K().b(1);
    for (WORD copies : {2, 1}) job.p(SmallPageDevMode()).n(copies).u(kLineBytes, 3).E(3).Block(Bytes(kLineBytes, 0x0F)).PageEnd();
    job.s(0, 2);
    SendJob(job.data());
    EXPECT_EQ(counter(), 3u);
    Stop();
    Start();
    EXPECT_EQ(counter(), 3u);
}

} // namespace
} // namespace emutest
