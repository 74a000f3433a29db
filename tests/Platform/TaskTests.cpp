#include "Platform/SerialWorker.h"
#include "Platform/Task.h"
#include "Support/MainSchedulerFixture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

using namespace ombrel::platform;

namespace {

Task<int> addLater(int a, int b, double delay) {
    co_await sleepFor(delay);
    co_return a + b;
}

Task<int> chain(std::vector<std::string>& trace) {
    trace.push_back("start");
    const int x = co_await addLater(1, 2, 0.5);
    trace.push_back("after first " + std::to_string(x));
    const int y = co_await addLater(x, 10, 1.0);
    trace.push_back("after second " + std::to_string(y));
    co_return y;
}

Task<void> failing() {
    co_await sleepFor(0.1);
    throw std::runtime_error("boom");
}

/// A sleep of 10 s that `source` may cancel; `outcome` says how it ended.
void spawnSleeper(CancellationSource& source, std::string& outcome) {
    spawn([&]() -> Task<void> {
        try {
            co_await sleepFor(10.0, source.token());
            outcome = "finished";
        } catch (const CancelledError&) {
            outcome = "cancelled";
        }
    });
}

}  // namespace

class TaskTest : public ombrel::test::MainSchedulerTest {};

TEST_F(TaskTest, SleepsAdvanceOnlyWithTheManualClock) {
    std::vector<std::string> trace;
    int result = 0;
    spawn([&]() -> Task<void> { result = co_await chain(trace); });
    EXPECT_EQ(trace, std::vector<std::string>{"start"});
    scheduler.advance(0.49);
    EXPECT_EQ(trace.size(), 1u);
    scheduler.advance(0.01);
    EXPECT_EQ(trace.back(), "after first 3");
    scheduler.advance(1.0);
    EXPECT_EQ(trace.back(), "after second 13");
    EXPECT_EQ(result, 13);
}

TEST_F(TaskTest, CancellingASleepEndsItEarlyWithCancelledError) {
    CancellationSource source;
    std::string outcome = "pending";
    spawnSleeper(source, outcome);
    scheduler.advance(1.0);
    source.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(outcome, "cancelled");
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST_F(TaskTest, ExceptionsReachTheAwaiter) {
    std::string caught;
    spawn([&]() -> Task<void> {
        try {
            co_await failing();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    scheduler.advance(0.1);
    EXPECT_EQ(caught, "boom");
}

TEST_F(TaskTest, CallbackApisResumeOnTheMainThread) {
    std::thread::id resumedOn;
    std::string value;
    std::thread worker;
    spawn([&]() -> Task<void> {
        value = co_await awaitCallback<std::string>([&](std::function<void(std::string)> done) {
            worker = std::thread([done] { done("from worker"); });
        });
        resumedOn = std::this_thread::get_id();
    });
    worker.join();
    ASSERT_TRUE(scheduler.waitForPosted());
    EXPECT_EQ(value, "from worker");
    EXPECT_EQ(resumedOn, std::this_thread::get_id());
}

TEST_F(TaskTest, SerialWorkerRunsJobsInOrderOffTheMainThreadAndReturnsOnMain) {
    SerialWorker worker("test worker");
    std::vector<int> order;
    std::mutex m;
    for (int i = 0; i < 20; ++i)
        worker.submit([&, i] {
            EXPECT_TRUE(worker.isWorkerThread());
            std::lock_guard lock(m);
            order.push_back(i);
        });
    int result = 0;
    bool onMain = false;
    spawn([&]() -> Task<void> {
        result = co_await worker.run<int>([] { return 6 * 7; });
        onMain = scheduler.isMainThread();
    });
    worker.waitUntilIdle();
    ASSERT_TRUE(scheduler.waitForPosted());
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMain);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST_F(TaskTest, SerialWorkerJobsMayCaptureOwningValues) {
    SerialWorker worker("capturing worker");
    std::size_t total = 0;
    spawn([&]() -> Task<void> {
        std::vector<std::string> words{"a longer string than the small buffer", "b", "c"};
        // The task is a named local: GCC 12 can destroy temporaries of a co_await
        // full-expression (here the job's std::function) twice.
        auto summing = worker.run<std::size_t>([words] {
            std::size_t n = 0;
            for (const auto& w : words) n += w.size();
            return n;
        });
        total = co_await std::move(summing);
    });
    worker.waitUntilIdle();
    ASSERT_TRUE(scheduler.waitForPosted());
    EXPECT_EQ(total, 39u);
}

namespace {
/// Notes the thread it is destroyed on.
struct NotesItsEnd {
    std::shared_ptr<std::thread::id> endedOn = std::make_shared<std::thread::id>();
    NotesItsEnd() = default;
    NotesItsEnd(NotesItsEnd&&) = default;
    ~NotesItsEnd() {
        if (endedOn) *endedOn = std::this_thread::get_id();
    }
};
}  // namespace

TEST_F(TaskTest, AValueLetGoOfOnTheMainThreadIsFreedOnTheWorkerWhileTheWorkerLives) {
    auto worker = std::make_shared<SerialWorker>("freeing worker");
    std::thread::id workerThread;
    worker->submit([&] { workerThread = std::this_thread::get_id(); });
    worker->waitUntilIdle();

    // The last holder lets go on the main thread: freed on the worker.
    auto held = freedOffTheMainThread(NotesItsEnd{}, worker);
    const auto mainEnd = held->endedOn;
    auto second = held;
    held.reset();
    EXPECT_EQ(*mainEnd, std::thread::id());  // another holder is left
    second.reset();
    worker->waitUntilIdle();
    EXPECT_EQ(*mainEnd, workerThread);

    // Let go of on another thread: freed there.
    auto offMain = freedOffTheMainThread(NotesItsEnd{}, worker);
    const auto offMainEnd = offMain->endedOn;
    std::thread::id otherThread;
    std::thread([&, last = std::move(offMain)]() mutable {
        otherThread = std::this_thread::get_id();
        last.reset();
    }).join();
    EXPECT_EQ(*offMainEnd, otherThread);

    // The worker gone: freed where it is let go.
    auto outlived = freedOffTheMainThread(NotesItsEnd{}, worker);
    const auto outlivedEnd = outlived->endedOn;
    worker.reset();
    outlived.reset();
    EXPECT_EQ(*outlivedEnd, std::this_thread::get_id());
}

TEST_F(TaskTest, SerialWorkerCarriesExceptionsBackToTheAwaiter) {
    SerialWorker worker("failing worker");
    std::string caught;
    spawn([&]() -> Task<void> {
        try {
            co_await worker.run<int>([]() -> int { throw std::runtime_error("disk full"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
    });
    worker.waitUntilIdle();
    ASSERT_TRUE(scheduler.waitForPosted());
    EXPECT_EQ(caught, "disk full");
}

// A sleep cancelled after the main loop is gone (a process-wide service ending at
// exit) is left alone instead of throwing from the canceller.
TEST(TaskWithoutMainLoop, CancellingASleepAfterTheMainLoopEndedDoesNotThrow) {
    CancellationSource source;
    ManualScheduler scheduler;
    Scheduler::setMain(&scheduler);
    std::string outcome = "pending";
    spawnSleeper(source, outcome);
    Scheduler::setMain(nullptr);
    EXPECT_NO_THROW(source.cancel());
    // Only so that the test ends its coroutine: a loop that comes back wakes it.
    Scheduler::setMain(&scheduler);
    scheduler.advance(10.0);
    Scheduler::setMain(nullptr);
    EXPECT_EQ(outcome, "cancelled");
}

// A cancellation posted to the main loop that runs once the scheduler holding the sleep's
// timer is gone (a test's scheduler taken down, another one put up) neither throws nor
// cancels a timer of the scheduler that came after.
TEST(TaskWithoutMainLoop, ACancellationRunAfterItsSchedulerWentLeavesTheNextSchedulersTimersAlone) {
    CancellationSource source;
    ManualScheduler first;
    Scheduler::setMain(&first);
    std::string outcome = "pending";
    spawnSleeper(source, outcome);
    source.cancel();  // posted to `first`, not run yet
    Scheduler::setMain(nullptr);
    ManualScheduler next;
    Scheduler::setMain(&next);
    bool nextTimerRan = false;
    next.postDelayed(10.0, [&] { nextTimerRan = true; });
    EXPECT_NO_THROW(first.runUntilIdle());
    EXPECT_EQ(outcome, "cancelled");
    next.advance(10.0);
    EXPECT_TRUE(nextTimerRan) << "the next scheduler's timer was cancelled in the sleep's name";
    Scheduler::setMain(nullptr);
    EXPECT_NO_THROW(first.runUntilIdle());
}
