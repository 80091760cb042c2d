// A second thread that takes one piece of a line's work while the caller does another.
//
// The caller offers a piece, does its own, then finishes the piece: if the helper has not taken
// it by then, the caller runs it itself, so a helper that is late (its core busy, or asleep) never
// costs more than the offer. The helper looks for the next offer for a while, yielding its core
// between looks, then sleeps until one comes.
#pragma once

#include <atomic>
#include <thread>

namespace vkr57cc {

class LineHelper {
public:
    using Piece = void (*)(void* data);

    LineHelper() = default;
    LineHelper(const LineHelper&) = delete;
    LineHelper& operator=(const LineHelper&) = delete;
    ~LineHelper();

    // Starts the thread; false when there is none to be had (then every piece runs on the caller).
    bool Start();

    // Offers `piece` on `data`; the caller must Finish it before offering another.
    void Offer(Piece piece, void* data);
    // Returns when the piece offered has run, here or on the helper.
    void Finish();

private:
    enum State : int { kIdle, kOffered, kTaken, kDone, kStop };
    void Serve();
    bool AwaitOffer();

    std::atomic<int> state_{kIdle};
    std::atomic<bool> asleep_{false};
    Piece piece_ = nullptr;
    void* data_ = nullptr;
    std::thread thread_;
};

} // namespace vkr57cc
