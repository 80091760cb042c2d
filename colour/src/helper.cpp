#include "helper.h"

#include <chrono>
#include <system_error>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vkr57cc {
namespace {

// How long the helper keeps looking for the next offer before it sleeps: many lines' time, so
// that it stays awake through a band and the gap to the next one, and sleeps between pages.
constexpr auto kAwake = std::chrono::milliseconds(1);

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

LineHelper::~LineHelper() {
    if (!thread_.joinable()) return;
    state_.store(kStop, std::memory_order_seq_cst);
    state_.notify_one();
    thread_.join();
}

bool LineHelper::Start() {
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void LineHelper::Offer(Piece piece, void* data) {
    piece_ = piece;
    data_ = data;
    state_.store(kOffered, std::memory_order_seq_cst);
    if (asleep_.load(std::memory_order_seq_cst)) state_.notify_one();
}

void LineHelper::Finish() {
    int expected = kOffered;
    if (state_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
        piece_(data_);
        return;
    }
    // Taken: the piece is a line's worth of work, already running on the other core.
    while (state_.load(std::memory_order_acquire) != kDone) Relax();
    state_.store(kIdle, std::memory_order_relaxed);
}

// Waits for an offer; false when the helper is to stop.
//
// While awake the helper gives its core away between looks (a yield, not a busy loop): the host
// shares the core with it (the next bands are drawn there), and a piece that the helper misses
// is done by the caller anyway.
bool LineHelper::AwaitOffer() {
    const auto until = std::chrono::steady_clock::now() + kAwake;
    for (unsigned look = 1;; ++look) {
        const int s = state_.load(std::memory_order_acquire);
        if (s == kOffered) return true;
        if (s == kStop) return false;
        if (look % 16 == 0 && s == kIdle && std::chrono::steady_clock::now() > until) break;
        std::this_thread::yield();
    }
    // Asleep until the next offer. The flag is up before the state is looked at again, so an
    // offer made after that look sees the flag and wakes the helper.
    asleep_.store(true, std::memory_order_seq_cst);
    for (;;) {
        const int s = state_.load(std::memory_order_seq_cst);
        if (s == kOffered || s == kStop) break;
        state_.wait(s, std::memory_order_seq_cst);
    }
    asleep_.store(false, std::memory_order_relaxed);
    return state_.load(std::memory_order_acquire) != kStop;
}

void LineHelper::Serve() {
    while (AwaitOffer()) {
        int expected = kOffered;
        if (!state_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel)) continue;
        piece_(data_);
        state_.store(kDone, std::memory_order_release);
    }
}

} // namespace vkr57cc
