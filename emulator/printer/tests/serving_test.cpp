// Connections served side by side: a status request is answered while another connection's job
// is being printed, and the answer says so.
#include "emulator_client.h"

#include <future>
#include <regex>
#include <set>

namespace emutest {
namespace {

using streamtest::StreamBuilder;

Bytes PagesJob(int pages) {
    StreamBuilder job;
    job.K().b(1);
    for (int i = 0; i < pages; ++i)
        job.PageHeader(streamtest::SmallPageDevMode()).u(streamtest::kLineBytes, 3).E(3)
            .Block(Bytes(streamtest::kLineBytes, 0xFF)).PageEnd();
    job.s(0, 2);
    return job.data();
}

class Serving : public Emulator {};

TEST_F(Serving, AStatusRequestWhileAJobPrintsIsAnsweredAtOnceAsPrintingWithThePagesDone) {
    // The printer is held after the first page of job 1 until the test has its answer; a server
    // that served one connection after another would never answer (Read gives up after 10 s).
    std::promise<void> firstPage, asked;
    std::shared_future<void> release = asked.get_future().share();
    pageOut = [&, done = false](const std::string& job, int page) mutable {
        if (job != "job-1" || page != 1 || done) return;
        done = true;
        firstPage.set_value();
        release.wait_for(std::chrono::seconds(30));
    };
    Stop();
    Start();

    auto sender = std::async(std::launch::async, [&] {
        Client c(Port());
        EXPECT_TRUE(c.Send(PagesJob(3)));
        c.Finish(); // returns when the emulator closes the connection: the job is printed
    });
    ASSERT_EQ(firstPage.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    Client query(Port());
    EXPECT_TRUE(query.Request(0x0A));
    std::optional<Reply> during = query.Read(0x0A);
    asked.set_value();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->status, 0x01);
    EXPECT_EQ(during->data, Bytes({0x01, 0x40, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})); // printing, 1 page done
    query.Finish();

    sender.get();
    EXPECT_NE(WaitForLine("job-1: printed").find("printed 3 pages"), std::string::npos);
    for (int page = 1; page <= 3; ++page) EXPECT_TRUE(fs::exists(Out() / ("job-1-page-" + std::to_string(page) + ".png")));
    Reply after = Ask(0x0A);
    EXPECT_EQ(after.status, 0x00);
    EXPECT_EQ(after.data, Bytes(12, 0));
}

TEST_F(Serving, JobsSentAtOnceAllPrintWithTheirOwnPages) {
    std::vector<std::future<void>> senders;
    for (int pages = 1; pages <= 3; ++pages)
        senders.push_back(std::async(std::launch::async, [this, pages] {
            Client c(Port());
            EXPECT_TRUE(c.Send(PagesJob(pages)));
            c.Finish();
        }));
    for (auto& s : senders) s.get();
    // Each job prints its own pages, whole: the closing lines name 1, 2 and 3 pages.
    std::multiset<int> printed;
    const std::regex closing(R"(job-\d+: printed (\d+) pages? )");
    for (const std::string& line : Lines()) {
        std::smatch m;
        if (std::regex_search(line, m, closing)) printed.insert(std::stoi(m[1]));
    }
    EXPECT_EQ(printed, std::multiset<int>({1, 2, 3}));
    Reply counters = Ask(0x09);
    ASSERT_GE(counters.data.size(), 4u);
    EXPECT_EQ(counters.data[3], 6); // 1 + 2 + 3 pages
}

} // namespace
} // namespace emutest
