/*
 * Exercises the shared layout threads through their public calls: forEach, forEachInOrder,
 * Background and ScopedSerial. The tests count calls per item with atomics, because the bodies may
 * run on several threads, and compare thread ids where work has to stay on the caller. What they
 * hold the pool to is that a call returns only when its items are done, that errors come out at
 * the caller, and that the pool stays usable afterwards and by several callers at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Models/Layouts/LayoutWorkers.h"

using namespace ombrel;

TEST(LayoutWorkers, EveryIndexRunsExactlyOnceWhateverTheSharing) {
    struct Case {
        std::size_t count, minParallel, chunk;
    };
    // The cases sit on the edges: no items, one item, just below and exactly at `minParallel`, a
    // last chunk that is not full (4097 items in chunks of 1000 leave 97), and a chunk size of 0,
    // which must still make progress.
    for (const Case c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{5, 64, 16}, Case{63, 64, 16}, Case{64, 64, 16},
                         Case{1000, 1, 1}, Case{1000, 64, 7}, Case{4097, 2, 1000}, Case{10, 1, 0}}) {
        // Atomics cannot be moved, so the vector is built at its final size and never grows.
        std::vector<std::atomic<int>> calls(c.count);
        LayoutWorkers::forEach(c.count, [&](std::size_t i) { calls[i].fetch_add(1); }, c.minParallel, c.chunk);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << c.count << " item " << i;
    }
}

TEST(LayoutWorkers, SmallJobsAndSerialScopesStayOnTheCallingThread) {
    const auto here = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    // Uses the default limits: 63 items must be too few to share. The comparison adds 1 for each
    // item that runs on another thread.
    LayoutWorkers::forEach(63, [&](std::size_t) { elsewhere += std::this_thread::get_id() != here; });
    EXPECT_EQ(elsewhere.load(), 0);
    {
        LayoutWorkers::ScopedSerial serial;
        // Limits of 1 and 1 would allow sharing even for tiny jobs, so it is the serial scope that
        // keeps these 5000 items here.
        LayoutWorkers::forEach(5000, [&](std::size_t) { elsewhere += std::this_thread::get_id() != here; }, 1, 1);
    }
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_GE(LayoutWorkers::concurrency(), 1u);
    EXPECT_LE(LayoutWorkers::concurrency(), 4u);
}

TEST(LayoutWorkers, AThrownErrorReachesTheCallerOnceTheOtherItemsAreDone) {
    std::vector<std::atomic<int>> calls(2000);
    EXPECT_THROW(LayoutWorkers::forEach(
                     calls.size(),
                     [&](std::size_t i) {
                         // Counted before the throw, so that item 700 also shows exactly one call
                         // in the check below.
                         calls[i].fetch_add(1);
                         if (i == 700) throw std::runtime_error("bad item");
                     },
                     1, 1),
                 std::runtime_error);
    // An error does not cancel the rest: the items after 700 are run as well before the caller
    // sees it.
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    // The pool is still there for the next job.
    std::atomic<std::size_t> total{0};
    LayoutWorkers::forEach(500, [&](std::size_t i) { total += i; }, 1, 3);
    EXPECT_EQ(total.load(), 500u * 499u / 2u);
}

TEST(LayoutWorkers, SeveralCallersShareThePoolAndEachGetsAllItsItems) {
    constexpr int kCallers = 6;
    // Plain ints are enough because each caller has its own row and an item is touched by one
    // thread per round. That holds only if forEach returns after its last item is done; otherwise
    // two rounds could add to the same element at once.
    std::vector<std::vector<int>> results(kCallers, std::vector<int>(3000, 0));
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 5; ++round)
                LayoutWorkers::forEach(results[c].size(), [&](std::size_t i) { results[c][i] += static_cast<int>(i) + c; },
                                       1, 8);
        });
    for (auto& t : callers) t.join();
    // Five rounds add i + c each time: for caller 2, item 10 ends at 5 * 12 = 60. A lost or
    // repeated item changes the sum.
    for (int c = 0; c < kCallers; ++c)
        for (std::size_t i = 0; i < results[c].size(); ++i) ASSERT_EQ(results[c][i], 5 * (static_cast<int>(i) + c));
}

TEST(LayoutWorkers, InOrderConsumesEveryItemInOrderOnceItsCallIsDone) {
    const auto here = std::this_thread::get_id();
    struct Case {
        std::size_t count, minParallel, chunk;
    };
    for (const Case c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{63, 64, 4}, Case{64, 64, 4}, Case{2000, 1, 1},
                         Case{2000, 64, 7}, Case{300, 2, 1000}}) {
        std::vector<std::atomic<int>> calls(c.count);
        // Not atomic on purpose of the check: the body may write an item on another thread while
        // the consumer reads it on this one, so finishing an item has to be made visible before it
        // is consumed.
        std::vector<int> values(c.count, 0);
        std::vector<std::size_t> consumed;
        int consumedElsewhere = 0;
        bool sawUnfinished = false;
        LayoutWorkers::forEachInOrder(
            c.count,
            [&](std::size_t i) {
                values[i] = static_cast<int>(i) * 3;
                calls[i].fetch_add(1);
            },
            [&](std::size_t i) {
                // The consumer may use plain variables because it runs on the calling thread only,
                // which this count verifies.
                consumedElsewhere += std::this_thread::get_id() != here;
                sawUnfinished = sawUnfinished || calls[i].load() != 1 || values[i] != static_cast<int>(i) * 3;
                consumed.push_back(i);
            },
            c.minParallel, c.chunk);
        ASSERT_EQ(consumed.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(consumed[i], i);
            EXPECT_EQ(calls[i].load(), 1) << c.count << " item " << i;
        }
        EXPECT_FALSE(sawUnfinished) << c.count;
        EXPECT_EQ(consumedElsewhere, 0);
    }
}

TEST(LayoutWorkers, InOrderStopsConsumingAtAnErrorAndRethrowsIt) {
    std::vector<std::atomic<int>> calls(1500);
    std::size_t consumed = 0;
    EXPECT_THROW(LayoutWorkers::forEachInOrder(
                     calls.size(),
                     [&](std::size_t i) {
                         calls[i].fetch_add(1);
                         if (i == 600) throw std::runtime_error("bad item");
                     },
                     [&](std::size_t) { ++consumed; }, 1, 2),
                 std::runtime_error);
    // Items are consumed in order and 600 never succeeds, so at most items 0 to 599 get through.
    // It may be fewer, since consuming can stop as soon as the error is known.
    EXPECT_LE(consumed, 600u);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << i;
    // An error of the consumer reaches the caller too, once every call is done.
    std::vector<std::atomic<int>> more(800);
    EXPECT_THROW(LayoutWorkers::forEachInOrder(
                     more.size(), [&](std::size_t i) { more[i].fetch_add(1); },
                     [&](std::size_t i) {
                         if (i == 10) throw std::logic_error("bad consumer");
                     },
                     1, 4),
                 std::logic_error);
    // The consumer gave up at item 10, yet the bodies of all 800 items still ran once.
    for (std::size_t i = 0; i < more.size(); ++i) EXPECT_EQ(more[i].load(), 1) << i;
}

TEST(LayoutWorkers, ManySmallJobsInARowAreEachDoneWholeWhileHelpersRaceForTheirLastChunks) {
    // Jobs just big enough to share, one chunk per thread, from two callers at once: the
    // helpers keep waking for a job whose last chunk another thread has just claimed.
    std::atomic<int> wrong{0};
    auto run = [&](bool inOrder) {
        for (int round = 0; round < 20000; ++round) {
            // Lives on the stack for one round only, as does `body`. A helper that still ran an
            // item after the call returned would touch a dead object, which is why many short
            // rounds are run.
            std::atomic<int> total{0};
            auto body = [&](std::size_t i) { total += static_cast<int>(i) + 1; };
            if (inOrder)
                LayoutWorkers::forEachInOrder(4, body, [](std::size_t) {}, 1, 1);
            else
                LayoutWorkers::forEach(4, body, 1, 1);
            // The items add 1 + 2 + 3 + 4 = 10. The + 1 in the body makes item 0 count too, so
            // skipping it would show.
            wrong += total.load() != 10;
        }
    };
    std::thread other([&] { run(true); });
    run(false);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LayoutWorkers, ABackgroundCallRunsBesideTheCallersOwnJobsAndIsDoneWhenWaitedFor) {
    // Started before a big job of the caller's: it is done once waited for, whoever
    // made it, and the job beside it still gets every item.
    for (int round = 0; round < 20; ++round) {
        // Filled by the background call without a lock, so it may be read only after `wait`. It is
        // declared before the handle and therefore outlives it, even when an assertion leaves the
        // test early.
        std::vector<int> filled;
        LayoutWorkers::Background background([&] {
            for (int i = 0; i < 20000; ++i) filled.push_back(i);
        });
        std::vector<std::atomic<int>> calls(3000);
        LayoutWorkers::forEach(calls.size(), [&](std::size_t i) { calls[i]++; });
        background.wait();
        ASSERT_EQ(filled.size(), 20000u);
        EXPECT_EQ(filled.back(), 19999);
        for (const auto& c : calls) ASSERT_EQ(c.load(), 1);
    }
    // An error reaches `wait`; a handle dropped unwaited still waits for its call.
    LayoutWorkers::Background failing([] { throw std::runtime_error("background"); });
    // The error is kept in the handle until `wait` rethrows it on this thread.
    EXPECT_THROW(failing.wait(), std::runtime_error);
    std::atomic<bool> done{false};
    {
        LayoutWorkers::Background dropped([&] {
            std::vector<int> work(100000, 1);
            done = std::accumulate(work.begin(), work.end(), 0) == 100000;
        });
    }
    // No `wait` was called: leaving the block destroyed the handle, which had to block until the
    // sum was done and `done` was set.
    EXPECT_TRUE(done.load());
}

TEST(LayoutWorkers, ABackgroundCallInASerialScopeIsMadeAtOnceOnTheCallingThread) {
    const auto here = std::this_thread::get_id();
    LayoutWorkers::ScopedSerial serial;
    std::thread::id ranOn;
    LayoutWorkers::Background background([&] { ranOn = std::this_thread::get_id(); });
    // Read without waiting, because in a serial scope the call is already over when the
    // constructor returns.
    EXPECT_EQ(ranOn, here);
    LayoutWorkers::Background failing([] { throw std::runtime_error("at once"); });
    // Even when the call is made at once, its error does not leave the constructor; it is held
    // back for `wait` as on a pool thread.
    EXPECT_THROW(failing.wait(), std::runtime_error);
}
