// The line helper: every piece offered runs exactly once, on the helper or on the caller, and
// its results are there when Finish returns.
#include "helper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vkr57cc::LineHelper;
using Clock = std::chrono::steady_clock;

// A piece: counts its runs, says where it ran and leaves a value behind.
struct Piece {
    int runs = 0;
    std::thread::id ranOn;
    std::atomic<bool> ran{false};
    long value = 0;
    long result = 0;
    static void Run(void* data) {
        Piece& p = *static_cast<Piece*>(data);
        ++p.runs;
        p.ranOn = std::this_thread::get_id();
        p.result = p.value * 3 + 1;
        p.ran.store(true, std::memory_order_release);
    }
};

void BusyFor(std::chrono::microseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
    }
}

TEST(LineHelper, EveryPieceRunsOnceWhoeverTakesIt) {
    LineHelper helper;
    ASSERT_TRUE(helper.Start());
    // The caller's own work between offer and finish: none (the caller mostly wins), a little,
    // and long enough for the helper to take the piece.
    const std::chrono::microseconds own[] = {std::chrono::microseconds(0), std::chrono::microseconds(2),
                                             std::chrono::microseconds(50)};
    int byHelper = 0, byCaller = 0;
    for (int i = 0; i < 3000; ++i) {
        Piece piece;
        piece.value = i;
        helper.Offer(Piece::Run, &piece);
        BusyFor(own[i % 3]);
        helper.Finish();
        ASSERT_EQ(piece.runs, 1) << "piece " << i;
        ASSERT_EQ(piece.result, 3L * i + 1) << "piece " << i;
        (piece.ranOn == std::this_thread::get_id() ? byCaller : byHelper) += 1;
    }
    EXPECT_GT(byHelper, 0);
    EXPECT_GT(byCaller, 0);
}

TEST(LineHelper, WithoutAThreadTheCallerRunsEveryPiece) {
    LineHelper helper; // never started
    for (int i = 0; i < 10; ++i) {
        Piece piece;
        piece.value = i;
        helper.Offer(Piece::Run, &piece);
        helper.Finish();
        EXPECT_EQ(piece.runs, 1);
        EXPECT_EQ(piece.ranOn, std::this_thread::get_id());
        EXPECT_EQ(piece.result, 3L * i + 1);
    }
}

TEST(LineHelper, ASleepingHelperWakesForTheNextOffer) {
    LineHelper helper;
    ASSERT_TRUE(helper.Start());
    for (int round = 0; round < 3; ++round) {
        // Long enough for the helper to give up looking and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Piece piece;
        helper.Offer(Piece::Run, &piece);
        // Not finished by the caller: only the helper can run it.
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (!piece.ran.load(std::memory_order_acquire) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        ASSERT_TRUE(piece.ran.load()) << "round " << round;
        EXPECT_NE(piece.ranOn, std::this_thread::get_id());
        helper.Finish();
        EXPECT_EQ(piece.runs, 1);
    }
}

} // namespace
