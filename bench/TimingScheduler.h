#pragma once

// A scheduler for benchmarks that runs a manual scheduler's main queue and times each
// job it runs there: a job is one turn of the main loop.

#include "Platform/ManualScheduler.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace ombrel::bench {

/// Runs the main queue of a manual scheduler and times every job it runs on it.
class TimingScheduler final : public platform::Scheduler {
public:
    explicit TimingScheduler(platform::ManualScheduler& inner) : inner_(inner) {}

    void post(Job job) override { inner_.post(wrap(std::move(job))); }
    TimerId postDelayed(double seconds, Job job) override { return inner_.postDelayed(seconds, wrap(std::move(job))); }
    TimerId postRepeating(double interval, Job job) override {
        return inner_.postRepeating(interval, wrap(std::move(job)));
    }
    void cancel(TimerId id) override { inner_.cancel(id); }
    double monotonicNow() const override { return inner_.monotonicNow(); }
    bool isMainThread() const override { return inner_.isMainThread(); }

    std::vector<double> takeStepMillis() {
        std::lock_guard lock(mutex_);
        return std::exchange(steps_, {});
    }
    void record(double millis, double cpuMillis) {
        std::lock_guard lock(mutex_);
        steps_.push_back(millis);
        cpuSteps_.push_back(cpuMillis);
    }

    static double threadCpuMillis() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }

    Job wrap(Job job) {
        return [this, job = std::move(job)] {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = threadCpuMillis();
            job();
            const double cpu = threadCpuMillis() - cpuStart;
            record(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu);
        };
    }

    std::vector<double> takeCpuMillis() {
        std::lock_guard lock(mutex_);
        return std::exchange(cpuSteps_, {});
    }

private:
    std::vector<double> cpuSteps_;

    platform::ManualScheduler& inner_;
    std::mutex mutex_;
    std::vector<double> steps_;
};

}  // namespace ombrel::bench
