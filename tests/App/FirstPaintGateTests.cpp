/*
 * Checks the gate that holds start-up work back until the window has something to show. Jobs given
 * to whenOpen() wait until a page has painted, until a first frame comes with no page on its way,
 * or until the longest wait runs out. Opening only schedules them, so the tests turn a manual
 * scheduler to see them run and to move time on.
 */
#include "App/FirstPaintGate.h"

#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ombrel;
using namespace ombrel::app;

namespace {

class FirstPaintGateTest : public test::MainSchedulerTest {
protected:
    std::vector<std::string> ran;
    // Makes a job that writes its name into ran, so the tests can read both which jobs ran and in
    // what order.
    std::function<void()> record(std::string name) {
        return [this, name] { ran.push_back(name); };
    }
};

TEST_F(FirstPaintGateTest, HeldWorkRunsInOrderAfterTheFirstPagePaints) {
    FirstPaintGate gate(scheduler);
    gate.whenOpen(record("map pane"));
    gate.whenOpen(record("cache prune"));
    // True says that a page is on its way, so this frame starts the wait instead of opening the
    // gate.
    gate.windowShowedFirstFrame(true);
    scheduler.runUntilIdle();
    scheduler.advance(FirstPaintGate::kLongestWait - 0.1);
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(gate.isOpen());

    gate.firstPagePainted();
    EXPECT_TRUE(gate.isOpen());
    // Not inside the paint: each job gets a turn of the main loop of its own.
    EXPECT_TRUE(ran.empty());
    // The scheduler returns how many jobs it ran: two, one turn for each held job.
    EXPECT_EQ(scheduler.runUntilIdle(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"map pane", "cache prune"}));

    // Work given later runs on the next turn; the slow-page timer no longer fires.
    gate.whenOpen(record("late"));
    scheduler.advance(10);
    EXPECT_EQ(ran.back(), "late");
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(gate.pendingCount(), 0u);
}

TEST_F(FirstPaintGateTest, OpensAtTheFirstOfPaintFirstFrameOrTheLongestWait) {
    struct Case {
        const char* name;
        bool frame;
        bool pageOnItsWay;
        double wait;
        bool paint;
        bool open;
    };
    // The wait counts from the first frame, not from the making of the gate: in the last case 60
    // seconds pass without a frame and the gate stays closed.
    const Case cases[] = {
        {"no page on its way: the first frame opens it", true, false, 0.0, false, true},
        {"a page on its way holds it", true, true, FirstPaintGate::kLongestWait - 0.01, false, false},
        {"a slow page: the longest wait opens it", true, true, FirstPaintGate::kLongestWait, false, true},
        {"a page painted before any frame was reported", false, false, 0.0, true, true},
        {"no frame yet: time alone does not open it", false, false, 60.0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstPaintGate gate(scheduler);
        int runs = 0;
        gate.whenOpen([&runs] { ++runs; });
        if (c.frame) gate.windowShowedFirstFrame(c.pageOnItsWay);
        scheduler.advance(c.wait);
        if (c.paint) gate.firstPagePainted();
        scheduler.runUntilIdle();
        EXPECT_EQ(gate.isOpen(), c.open);
        EXPECT_EQ(runs, c.open ? 1 : 0);
        // Later reports open nothing twice and run nothing twice.
        gate.windowShowedFirstFrame(false);
        gate.firstPagePainted();
        scheduler.advance(FirstPaintGate::kLongestWait);
        // Cases that were still closed above open through these later reports, so the count goes
        // from 0 to 1; for the others it stays at 1.
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(FirstPaintGateTest, AGateGoneBeforeItsTurnRunsNothing) {
    int runs = 0;
    {
        FirstPaintGate gate(scheduler);
        gate.whenOpen([&runs] { ++runs; });
        gate.windowShowedFirstFrame(true);
        // The paint opens the gate, but the job's turn has not come when the gate is destroyed.
        // The long advance below also passes the time at which the slow-page timer would have
        // fired.
        gate.firstPagePainted();
    }
    scheduler.advance(FirstPaintGate::kLongestWait * 2);
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 0);
}

}  // namespace
