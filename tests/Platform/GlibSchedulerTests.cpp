/*
 * Queues immediate, delayed, repeating and cross-thread work on one scheduler, then iterates the
 * main loop until the expected callbacks have run or two seconds have passed.
 */
#include "Platform/GlibScheduler.h"

#include <gtest/gtest.h>

#include <thread>

using ombrel::platform::GlibScheduler;

// The real main-loop scheduler, driven by iterating the GLib main context.
TEST(GlibScheduler, RunsPostedWorkTimersAndCancels) {
    GlibScheduler s;
    std::vector<std::string> order;
    s.post([&] { order.push_back("posted"); });
    s.postDelayed(0.02, [&] { order.push_back("timer"); });
    const auto cancelled = s.postDelayed(0.01, [&] { order.push_back("cancelled"); });
    s.cancel(cancelled);
    int ticks = 0;
    GlibScheduler::TimerId repeating = 0;
    // The callback needs its own timer's id, known once this call returns, so it captures the
    // variable by reference.
    repeating = s.postRepeating(0.005, [&] {
        if (++ticks == 3) s.cancel(repeating);
    });
    std::thread other([&] { s.post([&] { order.push_back(s.isMainThread() ? "from-thread-on-main" : "wrong"); }); });
    // Joining first guarantees that the other thread's work is already queued when the loop
    // starts.
    other.join();
    const double deadline = s.monotonicNow() + 2.0;
    while ((order.size() < 3 || ticks < 3) && s.monotonicNow() < deadline) s.iterate(true);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], "posted");
    EXPECT_NE(std::find(order.begin(), order.end(), "timer"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "from-thread-on-main"), order.end());
    EXPECT_EQ(ticks, 3);
}
