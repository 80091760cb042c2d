// The HTTP side of the browser front: the page, its event stream, its actions and pictures.
#include "platform/browser.h"

#include "front_internal.h"
#include "guard.h"
#include "page_files.h"
#include "source.h"

#include <httplib.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

// The program's environment, handed to xdg-open by posix_spawnp.
extern char** environ;

namespace tlx::browser {

namespace {

// How long one event-stream callback waits in Source::Changes before considering a ping.
constexpr std::chrono::milliseconds kChangeWait{400};
// The longest silence on an event stream before a ping comment is written.
constexpr std::chrono::seconds kPingEvery{1};
// Each open page holds one worker for its event stream; a few more serve its requests.
constexpr std::size_t kWorkers = 12;

// Looks for an exact name in the embedded page files. A null result becomes a 404.
const PageFile* FindPageFile(std::string_view name) {
    for (std::size_t i = 0; i < kPageFileCount; ++i)
        if (name == kPageFiles[i].name) return &kPageFiles[i];
    return nullptr;
}

// Chosen by suffix alone. Anything other than .html, .css or .js is sent as octet-stream.
std::string_view ContentTypeOf(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// Builds one server-sent event. For example, EventText("change", {"seq":3}) gives "event:
// change\ndata: {"seq":3}\n\n". dump writes compact, non-ASCII-escaped JSON and replaces invalid
// UTF-8 instead of throwing.
std::string EventText(std::string_view name, const nlohmann::json& data) {
    std::string text = "event: ";
    text += name;
    text += "\ndata: ";
    // dump() escapes line breaks inside strings, so the data is one line.
    text += data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text += "\n\n";
    return text;
}

} // namespace

struct Front::Impl {
    explicit Impl(std::unique_ptr<Source> s) : source(std::move(s)) {}

    std::unique_ptr<Source> source;
    httplib::Server server;
    std::thread listener;
    std::thread watchdog;
    std::string token;
    std::string url;
    int port = 0;
    // Set when listen_after_bind returns, including an immediate failure, so Start's wait for
    // is_running cannot spin forever.
    std::atomic<bool> listenEnded{false};
    // Records that Attach(true) was called, so Stop detaches only a source that was attached.
    bool attached = false;

    // Protects every field from started to closeAt. changed is notified when a page opens or
    // closes, on a hello and on Stop.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool stopping = false;
    // Open event streams, raised in PageOpened and lowered when httplib releases a stream.
    int pages = 0;
    bool everConnected = false;
    // Set by the first hello. After that, later hellos no longer change ratio or the screen.
    bool reported = false;
    double ratio = 1.0;
    std::chrono::milliseconds grace{10000};
    // The deadline at which the watchdog closes the top-level windows. It is empty while no
    // countdown runs.
    std::optional<std::chrono::steady_clock::time_point> closeAt;

    void Routes();
    bool Refuse(const httplib::Request& req, httplib::Response& res) const;
    void ServeEvents(httplib::Response& res);
    void PageOpened();
    void PageClosed();
    void Watch();
};

// Returns true after filling a refusal. Checks run in order: Host (421), token (403), then, for
// methods other than GET and HEAD, Origin (403) and a JSON content type (415).
bool Front::Impl::Refuse(const httplib::Request& req, httplib::Response& res) const {
    if (!HostAllowed(req.get_header_value("Host"), port)) {
        res.status = 421;
        res.set_content("This server answers only to 127.0.0.1 and localhost.\n", "text/plain");
        return true;
    }
    if (!SameSecret(TokenOfPath(req.path), token)) {
        res.status = 403;
        res.set_content("Forbidden\n", "text/plain");
        return true;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        if (!OriginAllowed(req.get_header_value("Origin"), port)) {
            res.status = 403;
            res.set_content("Forbidden origin\n", "text/plain");
            return true;
        }
        // A cross-site form cannot send this type without asking first (and is refused above).
        if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
            res.status = 415;
            res.set_content("JSON only\n", "text/plain");
            return true;
        }
    }
    return false;
}

void Front::Impl::PageOpened() {
    std::lock_guard lock(mutex);
    ++pages;
    everConnected = true;
    // A page arriving during a countdown cancels it, which keeps the program's windows open.
    closeAt.reset();
    changed.notify_all();
}

void Front::Impl::PageClosed() {
    std::lock_guard lock(mutex);
    --pages;
    // The countdown starts only when the last page leaves outside Stop, and reads grace now. With
    // grace 10 s and a page leaving at T, closeAt becomes T+10s.
    if (pages == 0 && !stopping) closeAt = std::chrono::steady_clock::now() + grace;
    changed.notify_all();
}

// After the last page went away and stayed away for the grace period, the program's windows are
// closed as if the user had closed them; a page that comes back in time keeps them.
void Front::Impl::Watch() {
    // Loops until Stop. Without a countdown it sleeps until notified, and with one it sleeps until
    // the deadline.
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (closeAt) {
            // After the wait, every condition is checked again, because a page may have returned
            // or a new countdown may have replaced the old one.
            if (changed.wait_until(lock, *closeAt) == std::cv_status::timeout && closeAt &&
                std::chrono::steady_clock::now() >= *closeAt && pages == 0 && !stopping) {
                closeAt.reset();
                // The mutex is released before closing windows, so page handlers and Stop can run
                // meanwhile. The callback lets CloseTopLevels see whether Stop began.
                lock.unlock();
                source->CloseTopLevels([this] {
                    std::lock_guard guard(mutex);
                    return stopping;
                });
                lock.lock();
            }
        } else {
            changed.wait(lock);
        }
    }
}

// The page is counted on request, and the release callback uncounts it. httplib calls the provider
// repeatedly on a worker thread until it reports done or a write fails.
void Front::Impl::ServeEvents(httplib::Response& res) {
    struct Stream {
        bool begun = false;
        std::uint64_t seq = 0;
        std::chrono::steady_clock::time_point lastWrite;
    };
    // Shared, so the per-stream state survives across the provider calls that copy the lambda.
    auto stream = std::make_shared<Stream>();
    PageOpened();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            {
                std::lock_guard lock(mutex);
                // Once Stop begins, each stream ends on its next call, which frees its worker for
                // the server's shutdown.
                if (stopping) {
                    sink.done();
                    return true;
                }
            }
            std::string text;
            if (!stream->begun) {
                nlohmann::json snapshot = source->Snapshot();
                stream->seq = snapshot.value("seq", std::uint64_t{0});
                // The first call always sends a full snapshot. "retry: 1000" asks the browser to
                // reconnect after one second if the stream drops.
                text = "retry: 1000\n" + EventText("snapshot", snapshot);
                stream->begun = true;
            } else if (auto changes = source->Changes(stream->seq, kChangeWait)) {
                stream->seq = changes->value("seq", stream->seq);
                text = EventText("change", *changes);
            } else if (std::chrono::steady_clock::now() - stream->lastWrite >= kPingEvery) {
                // A comment line: how a page that went away is noticed (the write fails).
                text = ": ping\n\n";
            }
            // Returning true without writing lets httplib call again.
            if (text.empty()) return true;
            stream->lastWrite = std::chrono::steady_clock::now();
            // A failed write returns false, which ends the stream and leads to PageClosed.
            return sink.write(text.data(), text.size());
        },
        [this](bool) { PageClosed(); });
}

void Front::Impl::Routes() {
    // Runs before any route, so even unknown paths are refused without the right host and token.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Refuse(req, res) ? httplib::Server::HandlerResponse::Handled
                                : httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cross-Origin-Resource-Policy", "same-origin");
        // Handlers that chose their own cache policy keep it. Everything else is marked no-store.
        if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
    });

    // The token alone: the page's address ends with a slash so that its own requests are
    // relative to the token.
    server.Get(R"(/[0-9a-f]+)", [this](const httplib::Request&, httplib::Response& res) {
        // A bare "/<token>" is redirected to "/<token>/". Any other hex string was already refused
        // for its token.
        res.set_redirect("/" + token + "/");
    });
    // The optional file name is lowercase letters, a dot and lowercase letters, so "/<token>/"
    // serves front.html and no path can contain further slashes.
    server.Get(R"(/[0-9a-f]+/((?:[a-z]+\.[a-z]+)?))",
               [](const httplib::Request& req, httplib::Response& res) {
                   std::string name = req.matches[1];
                   if (name.empty()) name = "front.html";
                   const PageFile* file = FindPageFile(name);
                   if (!file) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(reinterpret_cast<const char*>(file->bytes), file->size,
                                   std::string(ContentTypeOf(name)).c_str());
                   // The policy allows scripts, styles and fetches from this server only, images
                   // also as data: URLs, and no framing.
                   res.set_header("Content-Security-Policy",
                                  "default-src 'none'; script-src 'self'; style-src 'self'; "
                                  "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
                                  "form-action 'none'; frame-ancestors 'none'");
                   res.set_header("X-Frame-Options", "DENY");
               });
    server.Get(R"(/[0-9a-f]+/events)",
               [this](const httplib::Request&, httplib::Response& res) { ServeEvents(res); });
    server.Get(R"(/[0-9a-f]+/(picture|icon|bitmap)/([0-9a-zA-Z]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                   // The kind (picture, icon or bitmap) and the id go to the source. No result
                   // means 404.
                   auto png = source->Picture(req.matches[1], req.matches[2]);
                   if (!png) {
                       res.status = 404;
                       return;
                   }
                   res.set_content(std::move(*png), "image/png");
               });
    server.Post(R"(/[0-9a-f]+/hello)", [this](const httplib::Request& req, httplib::Response& res) {
        // Parsing without exceptions yields a discarded value on bad JSON, so the checks below
        // send 400.
        nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        double ratio = body.is_object() && body.contains("ratio") && body["ratio"].is_number()
                           ? body["ratio"].get<double>()
                           : 0.0;
        // Written as a negation so that NaN is rejected too. Only ratios from 0.5 to 8 are
        // accepted.
        if (!(ratio >= 0.5 && ratio <= 8.0)) {
            res.status = 400;
            res.set_content("{\"error\":\"ratio\"}", "application/json");
            return;
        }
        // The browser window's size in device pixels, when the page told it and it is sensible.
        auto dimension = [&](const char* key) {
            if (!body.contains(key) || !body[key].is_number_integer()) return 0;
            int v = body[key].get<int>();
            return v >= 100 && v <= 32768 ? v : 0;
        };
        int width = dimension("width"), height = dimension("height");
        // A size is passed on only when both dimensions were valid. Otherwise both are sent as 0.
        if (width == 0 || height == 0) width = height = 0;
        bool first = false;
        {
            std::lock_guard lock(mutex);
            if (!reported) {
                reported = true;
                first = true;
                this->ratio = ratio;
            }
        }
        // The first page fixes the DPI the program measures; later pages show the same layout
        // scaled to their own ratio.
        if (first) source->SetScreen(static_cast<int>(std::lround(96.0 * ratio)), width, height);
        {
            std::lock_guard lock(mutex);
            // Notified only after SetScreen, which wakes WaitForPage.
            changed.notify_all();
        }
        res.set_content("{\"ok\":true}", "application/json");
    });
    server.Post(R"(/[0-9a-f]+/action)", [this](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json action = nlohmann::json::parse(req.body, nullptr, false);
        if (!action.is_object()) {
            res.status = 400;
            res.set_content("{\"error\":\"not a JSON object\"}", "application/json");
            return;
        }
        try {
            // Act's JSON result is the response. A BadAction becomes 400 carrying its reason.
            res.set_content(source->Act(action).dump(), "application/json");
        } catch (const BadAction& bad) {
            res.status = 400;
            res.set_content(nlohmann::json{{"error", bad.why}}.dump(), "application/json");
        }
    });
}

// Without a given source, the front shows the window model.
Front::Front() : impl_(std::make_unique<Impl>(MakeModelSource())) {}

Front::Front(std::unique_ptr<Source> source) : impl_(std::make_unique<Impl>(std::move(source))) {}

Front::~Front() { Stop(); }

std::string Front::Start() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        // A second Start throws std::logic_error.
        if (d.started) throw std::logic_error("the browser front was started already");
        d.started = true;
    }
    d.token = NewToken();
    // The connection tasks share a pool of kWorkers threads. Each open event stream occupies one
    // of them.
    d.server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    d.server.set_keep_alive_max_count(1000);
    // An idle connection is given up after a second: Stop() waits for every connection's thread.
    d.server.set_keep_alive_timeout(1);
    // Requests get 30 seconds to arrive and responses 5 seconds to be written.
    d.server.set_read_timeout(std::chrono::seconds(30));
    d.server.set_write_timeout(std::chrono::seconds(5));
    // Answers go out at once: httplib writes a response's header and body separately, and with
    // Nagle's algorithm the body then waits for the page's delayed acknowledgement (some 40 ms on
    // every action and picture, which the person sees as a sluggish page).
    d.server.set_tcp_nodelay(true);
    d.Routes();
    d.port = d.server.bind_to_any_port("127.0.0.1");
    if (d.port <= 0) throw std::runtime_error("no free port on 127.0.0.1 for the browser front");
    d.url = "http://127.0.0.1:" + std::to_string(d.port) + "/" + d.token + "/";
    // The source is attached before the listener starts, so the first request finds it ready.
    d.source->Attach(true);
    d.attached = true;
    // Captures the Impl by reference. This holds because Stop, also run by the destructor, joins
    // the thread before Impl is destroyed.
    d.listener = std::thread([&d] {
        d.server.listen_after_bind();
        d.listenEnded = true;
    });
    // Stop() can only end a server that is already listening.
    while (!d.server.is_running() && !d.listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Started last, so Stop always has a running server to end.
    d.watchdog = std::thread([&d] { d.Watch(); });
    return d.url;
}

std::string Front::Url() const { return impl_->url; }

bool Front::WaitForPage(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // Returns true once the first hello has been handled, or false when the timeout passes first.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->reported; });
}

double Front::DevicePixelRatio() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ratio;
}

bool Front::OpenInBrowser() const {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An unset or empty DISPLAY and WAYLAND_DISPLAY both count as no display.
    if ((!display || !*display) && (!wayland || !*wayland)) return false;
    if (impl_->url.empty()) return false;
    char program[] = "xdg-open";
    std::string url = impl_->url;
    // posix_spawnp takes mutable strings, hence the local array and the copy of the URL.
    char* argv[] = {program, url.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open hands the URL to the browser and returns; its status says whether it could.
    int status = 0;
    // Blocks until xdg-open exits.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Front::SetGracePeriod(std::chrono::milliseconds grace) {
    std::lock_guard lock(impl_->mutex);
    impl_->grace = grace;
}

int Front::PagesConnected() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pages;
}

void Front::Stop() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        // The stopping flag makes Stop run once. A second call, including from the destructor,
        // returns here.
        if (d.stopping) return;
        d.stopping = true;
        // Clearing the countdown and notifying wakes the watchdog so it can see stopping and
        // return.
        d.closeAt.reset();
        d.changed.notify_all();
    }
    if (d.listener.joinable()) {
        // Ends listen_after_bind. Event streams end on their next call because stopping is set.
        d.server.stop();
        d.listener.join();
    }
    if (d.watchdog.joinable()) d.watchdog.join();
    // Detaches only after the server and watchdog threads are done with the source.
    if (d.attached) d.source->Attach(false);
}

} // namespace tlx::browser
