// The HTTP side of the browser front against a source that records what reaches it: who gets in,
// what the page is served, how events stream and what happens when the page goes away.
#include "platform/browser.h"

#include "source.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tlx::browser {
namespace {

using namespace std::chrono_literals;

// Records every call into a shared Log so the test can still see what reached the source after the
// Front has taken ownership of it; Snapshot and Changes answer from the same log the test fills.
class RecordingSource : public Source {
public:
    // Shared between the fixture and the source through shared_ptr; every field is read or written
    // under `mutex`, and `cv` wakes both Changes when `pending` grows and test waits on `closes`.
    struct Log {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<nlohmann::json> actions;
        std::vector<std::array<int, 3>> screens;
        int closes = 0;
        std::vector<bool> attached;
        std::deque<nlohmann::json> pending; // changes the next Changes() call hands out
        // The snapshot's sequence; the events test checks that the first Changes call asks for
        // what came after 7.
        std::uint64_t seq = 7;
    };
    explicit RecordingSource(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    nlohmann::json Snapshot() override {
        std::lock_guard lock(log_->mutex);
        // Always reports DPI 96 and a single window "w1"; only the sequence comes from the log.
        return {{"seq", log_->seq}, {"dpi", 96}, {"windows", nlohmann::json::array({{{"id", "w1"}}})}};
    }
    // Waits up to `timeout` for a queued change and returns nothing when none came in time, as the
    // real source does; otherwise it hands out the oldest one.
    std::optional<nlohmann::json> Changes(std::uint64_t after, std::chrono::milliseconds timeout) override {
        std::unique_lock lock(log_->mutex);
        if (!log_->cv.wait_for(lock, timeout, [&] { return !log_->pending.empty(); }))
            return std::nullopt;
        nlohmann::json change = log_->pending.front();
        log_->pending.pop_front();
        // Stamps the `after` the front asked with into the change, so the test can see how the
        // front chains its requests.
        change["after"] = after;
        return change;
    }
    nlohmann::json Act(const nlohmann::json& action) override {
        // Throws before taking the lock or recording, so a bad action never shows up in `actions`.
        if (action.value("kind", "") == "bad") throw BadAction{"no such window"};
        std::lock_guard lock(log_->mutex);
        log_->actions.push_back(action);
        return {{"done", true}};
    }
    std::optional<std::string> Picture(const std::string& kind, const std::string& id) override {
        // Only picture "1f" exists, answering a four-byte body; any other kind or id answers
        // nothing, which the front turns into 404.
        if (kind == "picture" && id == "1f") return std::string("\x89PNG", 4);
        return std::nullopt;
    }
    void Attach(bool attached) override {
        std::lock_guard lock(log_->mutex);
        log_->attached.push_back(attached);
    }
    void SetScreen(int dpi, int width, int height) override {
        std::lock_guard lock(log_->mutex);
        log_->screens.push_back({dpi, width, height});
    }
    // Ignores the `stopped` callback; counts the close and notifies `cv` so a test can wait for
    // it.
    void CloseTopLevels(const std::function<bool()>&) override {
        std::lock_guard lock(log_->mutex);
        ++log_->closes;
        log_->cv.notify_all();
    }

private:
    std::shared_ptr<Log> log_;
};

class FrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        front = std::make_unique<Front>(std::make_unique<RecordingSource>(log));
        url = front->Start();
        std::string rest = url.substr(std::string("http://127.0.0.1:").size());
        port = std::stoi(rest);
        token = rest.substr(rest.find('/') + 1, 32);
    }

    // A read timeout of 5s makes a stream that never ends fail the test instead of hanging it.
    httplib::Client Client() {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5s);
        return c;
    }
    // The Origin that names this very server; the front takes POSTs only with it or its localhost
    // twin.
    httplib::Headers Own() {
        return {{"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    }

    std::shared_ptr<RecordingSource::Log> log = std::make_shared<RecordingSource::Log>();
    std::unique_ptr<Front> front;
    std::string url, token;
    int port = 0;
};

TEST_F(FrontTest, UrlIsLoopbackWithA128BitToken) {
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + "/" + token + "/");
    // 32 lowercase hex digits carry 128 bits.
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(front->Url(), url);
}

TEST_F(FrontTest, PageNeedsTheTokenAndComesWithItsPolicy) {
    auto c = Client();
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {"/", 403},
        {"/events", 403},
        {"/front.js", 403},
        {"/" + std::string(32, '0') + "/", 403},
        {"/" + token.substr(0, 31) + "/", 403},
        {"/" + token + "x/", 403},
        {"/" + token + "/picture/1f", 200},
        {"/" + std::string(32, '0') + "/picture/1f", 403},
        {"/" + token + "/picture/2f", 404},
        {"/" + token + "/icon/1f", 404},
        {"/" + token + "/nothing.js", 404},
        {"/" + token + "/front.js", 200},
        {"/" + token + "/front.css", 200},
        {"/" + token + "/", 200},
    };
    for (const Case& k : cases) {
        auto r = c.Get(k.path);
        ASSERT_TRUE(r) << k.path;
        EXPECT_EQ(r->status, k.status) << k.path;
    }
    auto page = c.Get("/" + token + "/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<!DOCTYPE html>"), std::string::npos);
    // The page itself must come with its type, a script policy, no caching and no referrer.
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    // The token alone is sent on to the page's address.
    auto bare = c.Get("/" + token);
    ASSERT_TRUE(bare);
    // A path of the token alone, without its trailing slash, is redirected with 302 to the page's
    // address.
    EXPECT_EQ(bare->status, 302);
    EXPECT_EQ(bare->get_header_value("Location"), "/" + token + "/");
}

TEST_F(FrontTest, AForeignHostIsRefusedEvenWithTheToken) {
    auto c = Client();
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + std::to_string(port), 200},
        {"localhost:" + std::to_string(port), 200},
        {"evil.example:" + std::to_string(port), 421},
        {"evil.example", 421},
        {"127.0.0.1:" + std::to_string(port + 1), 421},
    };
    for (const Case& k : cases) {
        auto r = c.Get("/" + token + "/", {{"Host", k.host}});
        ASSERT_TRUE(r) << k.host;
        EXPECT_EQ(r->status, k.status) << k.host;
        if (k.status != 200) {
            // A refused request must not carry any of the page.
            EXPECT_EQ(r->body.find("<html"), std::string::npos);
        }
    }
}

TEST_F(FrontTest, ActionsComeOnlyFromThePageItself) {
    auto c = Client();
    std::string path = "/" + token + "/action";
    std::string body = R"({"kind":"click","id":"w1"})";
    struct Case {
        httplib::Headers headers;
        const char* type;
        // A missing, foreign, "null" or other-port Origin is 403; the right Origin with a type
        // other than JSON is 415. Only the two 200 cases reach the source.
        int status;
    } cases[] = {
        {{}, "application/json", 403},
        {{{"Origin", "http://evil.example"}}, "application/json", 403},
        {{{"Origin", "null"}}, "application/json", 403},
        {{{"Origin", "http://127.0.0.1:" + std::to_string(port + 1)}}, "application/json", 403},
        {Own(), "text/plain", 415},
        {Own(), "application/x-www-form-urlencoded", 415},
        {Own(), "application/json", 200},
        {{{"Origin", "http://localhost:" + std::to_string(port)}}, "application/json", 200},
    };
    for (const Case& k : cases) {
        auto r = c.Post(path, k.headers, body, k.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, k.status) << k.type;
    }
    std::lock_guard lock(log->mutex);
    // Exactly the two accepted posts were passed on, the first as sent.
    ASSERT_EQ(log->actions.size(), 2u);
    EXPECT_EQ(log->actions[0], nlohmann::json::parse(body));
}

TEST_F(FrontTest, BadActionsAreAnsweredWith400) {
    auto c = Client();
    std::string path = "/" + token + "/action";
    // Text that is not JSON, JSON that is not an object, and an action the source refuses with
    // BadAction are all 400.
    for (const char* body : {"not json", "[1,2]", R"({"kind":"bad"})"}) {
        auto r = c.Post(path, Own(), body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << body;
    }
    // An object with no id still reaches this source, and the source's own answer is the response
    // body.
    auto ok = c.Post(path, Own(), R"({"kind":"click"})", "application/json");
    ASSERT_TRUE(ok);
    EXPECT_EQ(nlohmann::json::parse(ok->body), (nlohmann::json{{"done", true}}));
}

TEST_F(FrontTest, TheFirstPageSetsTheScreenDpi) {
    auto c = Client();
    std::string path = "/" + token + "/hello";
    EXPECT_FALSE(front->WaitForPage(0ms));
    // A hello needs a numeric ratio in range: a missing one, a string, 0 and 100 are all 400, and
    // none of them counts as a page arriving.
    for (const char* bad : {R"({})", R"({"ratio":"2"})", R"({"ratio":0})", R"({"ratio":100})"}) {
        auto r = c.Post(path, Own(), bad, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
    }
    EXPECT_FALSE(front->WaitForPage(0ms));
    // Ratio 1.5 makes DPI 96 × 1.5 = 144; width and height are passed on as given.
    auto r = c.Post(path, Own(), R"({"ratio":1.5,"width":1500,"height":1140})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(front->WaitForPage(0ms));
    EXPECT_EQ(front->DevicePixelRatio(), 1.5);
    // A second page with another ratio shows the same layout; the program's DPI stays.
    c.Post(path, Own(), R"({"ratio":2})", "application/json");
    std::lock_guard lock(log->mutex);
    // The second hello did not call SetScreen again, so only the first screen was recorded.
    ASSERT_EQ(log->screens.size(), 1u);
    EXPECT_EQ(log->screens[0], (std::array<int, 3>{144, 1500, 1140}));
}

// Reads the event stream until `count` events arrived; returns their "event:" names and data.
std::vector<std::pair<std::string, nlohmann::json>> ReadEvents(httplib::Client& c, const std::string& path,
                                                                std::size_t count) {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::string buffer;
    // Content receiver: appends each chunk, cuts complete events at blank lines and reads their
    // "event: " and "data: " lines. Returning false once `count` events arrived stops the download
    // and closes the connection, which the front sees as the page going away.
    c.Get(path, [&](const char* data, std::size_t size) {
        buffer.append(data, size);
        std::size_t end;
        while ((end = buffer.find("\n\n")) != std::string::npos) {
            std::string block = buffer.substr(0, end);
            // Drops the block together with the two newlines that ended it.
            buffer.erase(0, end + 2);
            std::string name;
            nlohmann::json json;
            std::size_t pos = 0;
            while (pos < block.size()) {
                std::size_t nl = block.find('\n', pos);
                std::string line = block.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
                // The last line of a block has no newline of its own, so the scan then stops at
                // the block's end.
                pos = nl == std::string::npos ? block.size() : nl + 1;
                // rfind with position 0 is a prefix test.
                if (line.rfind("event: ", 0) == 0) name = line.substr(7);
                if (line.rfind("data: ", 0) == 0) json = nlohmann::json::parse(line.substr(6));
            }
            // Blocks without an event name, such as comments, are skipped.
            if (!name.empty()) events.emplace_back(name, json);
        }
        return events.size() < count;
    });
    return events;
}

TEST_F(FrontTest, EventsBeginWithTheSnapshotThenCarryChangesAfterIt) {
    {
        std::lock_guard lock(log->mutex);
        // Both changes are queued before the page connects, so the front gets them from its first
        // two Changes calls.
        log->pending.push_back({{"seq", 9}, {"windows", nlohmann::json::array()}});
        log->pending.push_back({{"seq", 12}, {"windows", nlohmann::json::array()}});
        log->cv.notify_all();
    }
    auto c = Client();
    auto events = ReadEvents(c, "/" + token + "/events", 3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "snapshot");
    EXPECT_EQ(events[0].second["seq"], 7);
    EXPECT_EQ(events[1].first, "change");
    EXPECT_EQ(events[1].second["after"], 7); // asked for what came after the snapshot
    // The second request uses the seq 9 of the change just sent, not the snapshot's 7.
    EXPECT_EQ(events[2].second["after"], 9); // and then after the change it sent
    EXPECT_EQ(events[2].second["seq"], 12);
}

TEST_F(FrontTest, WindowsCloseWhenTheLastPageStaysAway) {
    front->SetGracePeriod(50ms);
    auto c = Client();
    // One event is read and then the stream is dropped, so no page is left connected.
    ASSERT_EQ(ReadEvents(c, "/" + token + "/events", 1).size(), 1u);
    std::unique_lock lock(log->mutex);
    // After the 50ms grace period with no page, the front must call CloseTopLevels exactly once;
    // the 10s limit only keeps the test from hanging.
    ASSERT_TRUE(log->cv.wait_for(lock, 10s, [&] { return log->closes > 0; }));
    EXPECT_EQ(log->closes, 1);
}

TEST_F(FrontTest, StoppingCancelsTheGracePeriod) {
    front->SetGracePeriod(1h);
    auto c = Client();
    ASSERT_EQ(ReadEvents(c, "/" + token + "/events", 1).size(), 1u);
    // Stopping inside the one-hour grace period must cancel it, and a second Stop must not attach
    // or detach again.
    front->Stop();
    front->Stop();
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->closes, 0);
    // Message boxes are windows of the page only while the front serves.
    EXPECT_EQ(log->attached, (std::vector<bool>{true, false}));
    EXPECT_EQ(front->PagesConnected(), 0);
}

TEST_F(FrontTest, StoppingEndsAnOpenStreamWithoutClosingWindows) {
    // Stopping is the program's own end: the open stream ends and nothing is closed.
    front->SetGracePeriod(1ms);
    auto c = Client();
    // Asking for 1000 events keeps the stream open until the front ends it.
    std::thread reader([&] { ReadEvents(c, "/" + token + "/events", 1000); });
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls until the front counts the stream, with a 10s deadline so a stream that never connects
    // fails instead of hanging.
    while (front->PagesConnected() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(front->PagesConnected(), 1);
    front->Stop();
    // Returns only because Stop ended the open stream; even with a 1ms grace period nothing was
    // closed.
    reader.join();
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->closes, 0);
}

} // namespace
} // namespace tlx::browser
