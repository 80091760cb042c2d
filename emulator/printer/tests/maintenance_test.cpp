// The printer's maintenance driven by a clock of the test's own: progress, faults, the order of
// the tank and CR ink exchange steps, and the maintenance record.
#include "maintenance.h"

#include <gtest/gtest.h>

namespace {

using tlx::printer::Condition;
using tlx::printer::CrStep;
using tlx::printer::Maintenance;
using tlx::printer::OperationStep;
using T = Maintenance::Time;
using std::chrono::milliseconds;

T At(int ms) { return T{} + std::chrono::hours(1) + milliseconds(ms); }

} // namespace

TEST(Maintenance, ACleaningStartsRunsThroughItsStepsAndEnds) {
    Maintenance m; // head cleaning: 1 s start, 3 steps of 2 s
    Condition ok;
    m.StartControl(2, ok, At(0));
    struct Case {
        int ms;
        OperationStep step;
        std::uint8_t done; // record byte 12 (b1)
        bool busy;
    } cases[] = {{500, OperationStep::Starting, 0, true},
                 {1000, OperationStep::Running, 0, true},
                 {3100, OperationStep::Running, 1, true},
                 {6999, OperationStep::Running, 2, true},
                 {7000, OperationStep::Done, 3, false}};
    for (const Case& c : cases) {
        m.Advance(ok, At(c.ms));
        const auto r = m.Record(ok, false);
        EXPECT_EQ(m.Step(), c.step) << c.ms;
        EXPECT_EQ(r[4], c.done) << c.ms;
        EXPECT_EQ(r[3], 3) << c.ms;
        EXPECT_EQ(m.Busy(), c.busy) << c.ms;
        EXPECT_EQ(r[0], c.busy ? 2 : 0) << c.ms;
    }
}

TEST(Maintenance, AFaultCutsAnOperationShortAndLeavesARetryEntry) {
    Maintenance m;
    Condition c;
    m.StartControl(1, c, At(0));
    m.Advance(c, At(2000));
    c.headError = true;
    m.Advance(c, At(2100));
    EXPECT_EQ(m.Step(), OperationStep::Failed);
    const auto r = m.Record(c, false);
    EXPECT_EQ(r[0], 5); // error
    EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + 12, r.end()), (std::vector<std::uint8_t>{10, 0, '#', 0}));
    // The next operation clears the retry entry.
    c.headError = false;
    m.StartControl(0, c, At(3000));
    EXPECT_EQ(m.Record(c, false).size(), 12u);
}

TEST(Maintenance, ExchangeStepsOutOfOrderFail) {
    struct Case {
        const char* name;
        int operation;
    } cases[] = {{"tank phase two without a released tank", 4},
                 {"discharge outside the CR ink exchange mode", 11},
                 {"drain with the container in place", 12}};
    for (const Case& c : cases) {
        Maintenance m;
        m.StartControl(c.operation, Condition{}, At(0));
        EXPECT_EQ(m.Step(), OperationStep::Failed) << c.name;
    }
}

TEST(Maintenance, AnOpenCoverHoldsACrInkStepWithoutFailingIt) {
    Maintenance m;
    Condition c;
    m.CrPrepare(At(0));
    m.Advance(c, At(1000));
    ASSERT_EQ(m.Cr(), CrStep::Prepared);
    m.CrMode(true, At(1000));
    m.StartControl(11, c, At(1000)); // discharge: 0.5 s start, 4 steps of 1 s
    m.Advance(c, At(2000));
    c.coverOpen = true;
    m.Advance(c, At(2000));
    m.Advance(c, At(60000)); // a minute with the cover open
    EXPECT_EQ(m.Step(), OperationStep::Running);
    EXPECT_NE(m.Record(c, false)[6] & tlx::printer::kMaintCondition, 0);
    c.coverOpen = false;
    m.Advance(c, At(60000));
    m.Advance(c, At(63400)); // 3.4 s of discharge in all so far
    EXPECT_EQ(m.Step(), OperationStep::Running);
    m.Advance(c, At(63600));
    EXPECT_EQ(m.Step(), OperationStep::Done);
    EXPECT_EQ(m.Cr(), CrStep::AwaitRemoval);
}

TEST(Maintenance, LeavingTheCrInkModeBeforeTheDrainEndsTheExchange) {
    Maintenance m;
    m.CrPrepare(At(0));
    m.Advance(Condition{}, At(1000));
    m.CrMode(true, At(1000));
    m.CrMode(false, At(1100));
    EXPECT_EQ(m.Cr(), CrStep::None);
    EXPECT_FALSE(m.Busy());
}
