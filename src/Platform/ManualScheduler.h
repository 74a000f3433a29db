#pragma once

#include "Platform/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ombrel::platform {

/// A scheduler whose clock only moves when told to: tests drive debounces, timers
/// and time-outs with `advance` and run posted work with `runUntilIdle`, without
/// sleeping. The thread that constructs it counts as the main thread.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();

    void post(Job job) override;
    TimerId postDelayed(double seconds, Job job) override;
    TimerId postRepeating(double interval, Job job) override;
    void cancel(TimerId id) override;
    double monotonicNow() const override;
    bool isMainThread() const override;

    /// Runs posted work (and work it posts) until none is left. Returns how many ran.
    std::size_t runUntilIdle();

    /// Moves the clock forward by `seconds`, running every timer that falls due on
    /// the way, in order of due time, each at its own due time, with posted work in between.
    void advance(double seconds);

    /// Waits (really) until work has been posted from another thread, then runs it.
    /// For results of background workers. Returns false on time-out.
    bool waitForPosted(double timeoutSeconds = 5.0);

    std::size_t pendingTimerCount() const;

private:
    struct Timer {
        double due;
        double interval;  // 0: once
        Job job;
    };

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Job> queue_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    double now_ = 1000.0;
    std::thread::id mainThread_;
};

}  // namespace ombrel::platform
