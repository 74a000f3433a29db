/*
 * Holds a job queue, a timer map and a hand-moved clock behind one mutex. Posted jobs run in
 * posting order on the thread that calls `runUntilIdle`, `advance` or `waitForPosted`; timers run
 * from `advance` alone. A job is taken out under the lock and called after its release, because
 * the mutex is not recursive and the job may itself post, cancel or read the clock.
 */
#include "Platform/ManualScheduler.h"

#include <chrono>
#include <optional>

namespace ombrel::platform {

ManualScheduler::ManualScheduler() : mainThread_(std::this_thread::get_id()) {}

void ManualScheduler::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    posted_.notify_all();
}

Scheduler::TimerId ManualScheduler::postDelayed(double seconds, Job job) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + std::max(0.0, seconds), 0.0, std::move(job)};
    return id;
}

Scheduler::TimerId ManualScheduler::postRepeating(double interval, Job job) {
    std::lock_guard lock(mutex_);
    const TimerId id = nextId_++;
    // The floor keeps the interval above 0, which would mark the timer as one-shot.
    timers_[id] = Timer{now_ + interval, std::max(interval, 1e-6), std::move(job)};
    return id;
}

void ManualScheduler::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

double ManualScheduler::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualScheduler::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

std::size_t ManualScheduler::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
        ++count;
    }
}

void ManualScheduler::advance(double seconds) {
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + seconds;
    }
    runUntilIdle();
    for (;;) {
        Job job;
        {
            std::lock_guard lock(mutex_);
            std::optional<std::map<TimerId, Timer>::iterator> next;
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                // The strict comparison keeps the lowest id among equal due times, so the timer
                // created first runs first.
                if (it->second.due <= target && (!next || it->second.due < (*next)->second.due)) next = it;
            }
            if (!next) {
                now_ = target;
                break;
            }
            Timer& timer = (*next)->second;
            now_ = std::max(now_, timer.due);
            if (timer.interval > 0) {
                job = timer.job;
                // Rearmed before the job runs, so the job can cancel its own id. From 1000 with
                // interval 2, `advance(5)` runs it at 1002 and 1004 and leaves it due at 1006.
                timer.due += timer.interval;
            } else {
                job = std::move(timer.job);
                timers_.erase(*next);
            }
        }
        job();
        runUntilIdle();
    }
    runUntilIdle();
}

bool ManualScheduler::waitForPosted(double timeoutSeconds) {
    {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so work already queued is run without waiting.
        if (!posted_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return !queue_.empty(); }))
            return false;
    }
    runUntilIdle();
    return true;
}

std::size_t ManualScheduler::pendingTimerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace ombrel::platform
