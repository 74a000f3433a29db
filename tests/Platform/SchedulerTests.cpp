#include "Platform/ManualScheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using ombrel::platform::ManualScheduler;
using ombrel::platform::ScopedTimer;

TEST(ManualScheduler, RunsTimersInDueOrderAtTheirOwnTimes) {
    ManualScheduler s;
    std::string trace;
    const double start = s.monotonicNow();
    s.postDelayed(0.5, [&] { trace += "b@" + std::to_string(int((s.monotonicNow() - start) * 10)) + " "; });
    s.postDelayed(0.1, [&] {
        trace += "a ";
        s.post([&] { trace += "a-post "; });
    });
    s.postDelayed(2.0, [&] { trace += "late "; });
    s.advance(0.4);
    EXPECT_EQ(trace, "a a-post ");
    s.advance(0.1);
    EXPECT_EQ(trace, "a a-post b@5 ");
    EXPECT_EQ(s.pendingTimerCount(), 1u);
}

TEST(ManualScheduler, CancelledAndRescheduledTimersBehaveLikeADebounce) {
    ManualScheduler s;
    int fired = 0;
    ScopedTimer pending;
    auto change = [&] { pending = ScopedTimer(s, s.postDelayed(0.5, [&] { ++fired; })); };
    change();
    s.advance(0.3);
    change();  // replaces the first
    s.advance(0.3);
    EXPECT_EQ(fired, 0);
    s.advance(0.2);
    EXPECT_EQ(fired, 1);
    change();
    pending.cancel();
    s.advance(5);
    EXPECT_EQ(fired, 1);
}

TEST(ManualScheduler, RepeatingTimerRunsUntilCancelled) {
    ManualScheduler s;
    int ticks = 0;
    const auto id = s.postRepeating(0.5, [&] { ++ticks; });
    s.advance(2.2);
    EXPECT_EQ(ticks, 4);
    s.cancel(id);
    s.advance(2);
    EXPECT_EQ(ticks, 4);
}

TEST(ManualScheduler, WorkPostedFromAnotherThreadRunsOnTheMainThread) {
    ManualScheduler s;
    bool ranOnMain = false;
    std::thread worker([&] { s.post([&] { ranOnMain = s.isMainThread(); }); });
    worker.join();
    EXPECT_TRUE(s.waitForPosted(1.0));
    EXPECT_TRUE(ranOnMain);
}
