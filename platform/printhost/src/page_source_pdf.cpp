// PDF pages: poppler interprets a page once into a cairo recording surface; every band then
// replays the recording, scaled to device pixels and moved to the band, into a band-sized
// scratch image that is handed to the band through the engine.
//
// The host's own work runs on a second thread kept for the document: the first page's
// interpretation while the job is set up (Prefetch), and the replays of the next two bands, each
// into a scratch image of its own, while the driver works on the band just handed over (its
// colour conversion and encoding, inside DrvNextBand). The next bands' origins are only known
// when DrvNextBand returns, so the source guesses them from the step between the last two bands;
// when a band turns out different from the oldest guess, every replay ahead is thrown away and
// the band is replayed again on the job's thread. The driver itself is only ever called on the
// job's thread, in the same order as without the second thread: a replay touches nothing but the
// recording and its scratch image, which nobody reads until the replay is collected.
#include "page_source_internal.h"

#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace tlx::print {
namespace {

// The host's second thread: started with the first replay ahead and kept for the document, so
// that the job's thread does not make and end a thread for every band (about 80 us each on this
// kind of machine, a page of 63 bands at 1200 dpi).
class AheadThread {
public:
    AheadThread() = default;
    AheadThread(const AheadThread&) = delete;
    AheadThread& operator=(const AheadThread&) = delete;
    ~AheadThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // Runs `work` on the thread; throws std::system_error when there is no thread to be had.
    std::future<bool> Run(std::function<bool()> work) {
        std::packaged_task<bool()> task(std::move(work));
        std::future<bool> result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return result;
    }

private:
    void Serve() {
        for (;;) {
            std::packaged_task<bool()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<bool()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

class PdfSource final : public PageSource {
public:
    explicit PdfSource(PopplerDocument* doc) : doc_(doc) {}
    ~PdfSource() override {
        AwaitPrefetch();
        if (prefetched_.recording != nullptr) cairo_surface_destroy(prefetched_.recording);
        EndPage();
        g_object_unref(doc_);
    }

    int PageCount() const override {
        AwaitPrefetch();
        return poppler_document_get_n_pages(doc_);
    }

    bool PageSize(int index, double* widthPt, double* heightPt) const override {
        AwaitPrefetch();
        return SizeOf(index, widthPt, heightPt);
    }

    // The first page is interpreted on the host's thread while the printer, the driver and the
    // device are set up on the job's thread; nothing else touches the document until then.
    void Prefetch(int index) override {
        if (prefetchDone_.valid() || prefetched_.recording != nullptr) return;
        try {
            prefetchDone_ = thread_.Run([this, index] {
                prefetched_ = Interpret(index);
                return prefetched_.recording != nullptr;
            });
        } catch (const std::system_error&) {
            // No second thread to be had: the page is interpreted in its turn.
        }
    }

    bool BeginPage(int index, const PageGeometry&, const Placement& placement) override {
        AwaitPrefetch();
        EndPage();
        Interpreted page = std::exchange(prefetched_, Interpreted{});
        if (page.recording != nullptr && page.index != index) {
            cairo_surface_destroy(page.recording);
            page.recording = nullptr;
        }
        if (page.recording == nullptr) page = Interpret(index);
        if (page.recording == nullptr) return false;
        recording_ = page.recording;
        // The inked part of the page in page pixels: bands outside it stay white.
        const double x = page.inkX, y = page.inkY, iw = page.inkWidth, ih = page.inkHeight;
        ink_ = RECTL{static_cast<LONG>(std::floor(x * placement.scaleX + placement.offsetX)) - 1,
                     static_cast<LONG>(std::floor(y * placement.scaleY + placement.offsetY)) - 1,
                     static_cast<LONG>(std::ceil((x + iw) * placement.scaleX + placement.offsetX)) + 1,
                     static_cast<LONG>(std::ceil((y + ih) * placement.scaleY + placement.offsetY)) + 1};
        if (iw <= 0 || ih <= 0) ink_ = RECTL{0, 0, 0, 0};
        placement_ = placement;
        return true;
    }

    bool DrawBand(BandCanvas& canvas) override {
        if (recording_ == nullptr) return false;
        const POINTL o = canvas.origin();
        const SIZEL size = canvas.surface()->sizlBitmap;
        const RECTL r = Inked(canvas.bandOnPage());
        if (r.right <= r.left || r.bottom <= r.top) {
            Remember(o);
            return true;
        }
        // The band the oldest replay ahead was guessed for, or none: a wrong guess drops every
        // replay ahead and the band is replayed in its turn. Only one replay of the recording
        // runs at a time (cairo does not share a recording between threads), so a band replayed
        // in its turn first waits for the replays ahead.
        int slot = head_;
        bool drawn = false;
        if (pending_ > 0 && ahead_[head_].For(o, size, r)) {
            drawn = ahead_[head_].done.get();
            head_ = (head_ + 1) % kAhead;
            --pending_;
        }
        if (!drawn) Collect();
        ScratchImage& scratch = scratch_[slot];
        if (!drawn && (!scratch.Fit(size) || !Replay(scratch.surface(), r, o))) return false;
        if (!canvas.PutBandImage(scratch.bitmap(), RECTL{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y}))
            return false;
        Remember(o);
        if (pending_ == 0) frontier_ = o;
        ReplayAhead(canvas.page(), size);
        return true;
    }

    void EndPage() override {
        Collect();
        if (recording_ != nullptr) cairo_surface_destroy(recording_);
        recording_ = nullptr;
        havePrevious_ = haveStep_ = false;
    }

private:
    // A page interpreted by poppler into a recording, with its inked extents in points.
    struct Interpreted {
        int index = -1;
        cairo_surface_t* recording = nullptr; // null when the page could not be interpreted
        double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
    };

    bool SizeOf(int index, double* widthPt, double* heightPt) const {
        if (index < 0 || index >= poppler_document_get_n_pages(doc_)) return false;
        PopplerPage* page = poppler_document_get_page(doc_, index);
        if (page == nullptr) return false;
        poppler_page_get_size(page, widthPt, heightPt);
        g_object_unref(page);
        return true;
    }

    Interpreted Interpret(int index) const {
        Interpreted result;
        double w = 0, h = 0;
        if (!SizeOf(index, &w, &h)) return result;
        PopplerPage* page = poppler_document_get_page(doc_, index);
        const cairo_rectangle_t extents{0, 0, w, h};
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
        cairo_t* cr = cairo_create(recording);
        poppler_page_render_for_printing(page, cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        g_object_unref(page);
        if (!ok || cairo_surface_status(recording) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(recording);
            return result;
        }
        result.index = index;
        result.recording = recording;
        cairo_recording_surface_ink_extents(recording, &result.inkX, &result.inkY, &result.inkWidth, &result.inkHeight);
        return result;
    }

    // Waits for the first page's interpretation on the other thread, if one is running.
    void AwaitPrefetch() const {
        if (prefetchDone_.valid()) prefetchDone_.get();
    }

    static bool SameRect(const RECTL& a, const RECTL& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }

    // The part of a band's page pixels that the page inks.
    RECTL Inked(const RECTL& on) const {
        return RECTL{std::max(on.left, ink_.left), std::max(on.top, ink_.top), std::min(on.right, ink_.right),
                     std::min(on.bottom, ink_.bottom)};
    }

    // Replays the recording into `target` for the band at `o`: white, then the page, inside
    // `r` (page pixels) only.
    bool Replay(cairo_surface_t* target, const RECTL& r, POINTL o) const {
        cairo_t* cr = cairo_create(target);
        cairo_rectangle(cr, r.left - o.x, r.top - o.y, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_translate(cr, placement_.offsetX - o.x, placement_.offsetY - o.y);
        cairo_scale(cr, placement_.scaleX, placement_.scaleY);
        cairo_set_source_surface(cr, recording_, 0, 0);
        cairo_paint(cr);
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(target);
        return ok;
    }

    // Notes the band just drawn, and the step from the band before.
    void Remember(POINTL o) {
        if (havePrevious_) {
            step_ = POINTL{o.x - previous_.x, o.y - previous_.y};
            haveStep_ = true;
        }
        previous_ = o;
        havePrevious_ = true;
    }

    // Starts the replays of the bands that most likely come next, into the scratch images that
    // no band and no replay holds: each one step on from the band before by the step between the
    // last two bands drawn (one band height down after the first band).
    void ReplayAhead(const PageGeometry& page, SIZEL size) {
        const POINTL step = haveStep_ ? step_ : POINTL{0, size.cy};
        while (pending_ < kAhead) {
            const POINTL next{frontier_.x + step.x, frontier_.y + step.y};
            const RECTL on{std::max<LONG>(next.x, 0), std::max<LONG>(next.y, 0),
                           std::min(next.x + size.cx, page.width), std::min(next.y + size.cy, page.height)};
            const RECTL r = Inked(on);
            if (r.right <= r.left || r.bottom <= r.top) return;
            const int slot = (head_ + pending_) % kAhead;
            cairo_surface_t* target = scratch_[slot].Fit(size) ? scratch_[slot].surface() : nullptr;
            if (target == nullptr) return;
            try {
                ahead_[slot].done = thread_.Run([this, target, r, next] { return Replay(target, r, next); });
            } catch (const std::system_error&) {
                // No second thread to be had: the bands are replayed in their turn.
                return;
            }
            ahead_[slot].origin = next;
            ahead_[slot].size = size;
            ahead_[slot].rect = r;
            ++pending_;
            frontier_ = next;
        }
    }

    // Waits for the replays still running or waiting; their results are dropped.
    void Collect() {
        for (; pending_ > 0; --pending_, head_ = (head_ + 1) % kAhead) ahead_[head_].done.get();
    }

    // A replay of a guessed band on the host's thread into the scratch image of the same slot.
    struct AheadBand {
        POINTL origin{0, 0};
        SIZEL size{0, 0};
        RECTL rect{0, 0, 0, 0};
        std::future<bool> done;
        bool For(POINTL o, SIZEL s, const RECTL& r) const {
            return origin.x == o.x && origin.y == o.y && size.cx == s.cx && size.cy == s.cy && SameRect(rect, r);
        }
    };
    // Two bands replayed ahead: a band that takes the host longer than the driver takes over
    // the band before is made up by a quicker one.
    static constexpr int kAhead = 2;

    PopplerDocument* doc_;
    cairo_surface_t* recording_ = nullptr;
    RECTL ink_{0, 0, 0, 0};
    Placement placement_;
    ScratchImage scratch_[kAhead];
    AheadBand ahead_[kAhead];
    int head_ = 0;        // the slot of the oldest replay ahead
    int pending_ = 0;     // replays ahead not yet drawn, in band order from head_ on
    POINTL frontier_{0, 0}; // origin of the last band drawn or replayed ahead
    POINTL previous_{0, 0}, step_{0, 0};
    bool havePrevious_ = false, haveStep_ = false;
    Interpreted prefetched_;                      // the first page, interpreted ahead
    mutable std::future<bool> prefetchDone_;
    AheadThread thread_; // last: joined before anything its replays use goes
};

} // namespace

std::unique_ptr<PageSource> OpenPdf(const std::string& path, std::string* error) {
    GError* gerror = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &gerror);
    PopplerDocument* doc = uri != nullptr ? poppler_document_new_from_file(uri, nullptr, &gerror) : nullptr;
    g_free(uri);
    if (doc == nullptr) {
        if (error != nullptr) *error = path + ": " + (gerror != nullptr ? gerror->message : "not a PDF document");
        if (gerror != nullptr) g_error_free(gerror);
        return nullptr;
    }
    return std::make_unique<PdfSource>(doc);
}

} // namespace tlx::print
