#include "Platform/BackgroundPriority.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace ombrel::platform;

namespace {

struct PriorityObservation {
    std::thread::id thread;
    int nice = -100;
    int niceOfAThreadItStarted = -100;
};

}  // namespace

// The job runs on a thread of its own at the lowest priority, and so does every thread
// it starts; the caller keeps its priority (it could not raise it back) and waits.
TEST(BackgroundPriority, TheJobAndItsThreadsRunLowWhileTheCallerKeepsItsPriority) {
    const int callerNice = currentThreadNice();
    if (callerNice >= kBackgroundNice) GTEST_SKIP() << "the tests already run at the lowest priority";
    PriorityObservation seen;
    runAtBackgroundPriority([&] {
        seen.thread = std::this_thread::get_id();
        seen.nice = currentThreadNice();
        std::thread inner([&] { seen.niceOfAThreadItStarted = currentThreadNice(); });
        inner.join();
    });
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(seen.nice, kBackgroundNice);
    EXPECT_EQ(seen.niceOfAThreadItStarted, kBackgroundNice);
    EXPECT_EQ(currentThreadNice(), callerNice);
}

TEST(BackgroundPriority, TheJobsFailureIsThrownToTheCaller) {
    EXPECT_THROW(runAtBackgroundPriority([] { throw std::runtime_error("unreadable"); }), std::runtime_error);
    int runs = 0;
    runAtBackgroundPriority([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}
