#pragma once

#include <cstdint>
#include <functional>

namespace ombrel::platform {

/// The main queue and its timers. Work posted here runs on the main thread, one
/// item at a time. `post` may be called from any thread; everything else is for the
/// main thread. Times are seconds.
class Scheduler {
public:
    using TimerId = std::uint64_t;
    using Job = std::function<void()>;

    virtual ~Scheduler() = default;

    /// Runs `job` on the main thread soon, after work already posted. Thread-safe.
    virtual void post(Job job) = 0;

    /// Runs `job` on the main thread once, `seconds` from now. Returns an id for `cancel`.
    virtual TimerId postDelayed(double seconds, Job job) = 0;

    /// Runs `job` every `interval` seconds until cancelled.
    virtual TimerId postRepeating(double interval, Job job) = 0;

    /// Cancels a timer; unknown or finished ids are ignored.
    virtual void cancel(TimerId id) = 0;

    /// Monotonic time in seconds (arbitrary origin).
    virtual double monotonicNow() const = 0;

    /// True on the thread that runs this scheduler's work.
    virtual bool isMainThread() const = 0;

    /// The process-wide main scheduler. It must have been installed with `setMain`.
    static Scheduler& main();
    static bool hasMain();
    /// The main scheduler, or null when none is installed, read once: a thread other than
    /// the main one asks this, not `hasMain` then `main`, between which the main thread
    /// may uninstall it (as a run ends, or between tests).
    static Scheduler* mainIfAny();
    /// Installs the process-wide main scheduler (not owned); nullptr uninstalls it.
    static void setMain(Scheduler* scheduler);
};

/// A timer that is cancelled when this handle goes away or is reassigned.
class ScopedTimer {
public:
    ScopedTimer() = default;
    ScopedTimer(Scheduler& scheduler, Scheduler::TimerId id) : scheduler_(&scheduler), id_(id) {}
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&& other) noexcept { *this = std::move(other); }
    ScopedTimer& operator=(ScopedTimer&& other) noexcept;
    ~ScopedTimer() { cancel(); }

    void cancel();
    bool isScheduled() const { return scheduler_ != nullptr; }

private:
    Scheduler* scheduler_ = nullptr;
    Scheduler::TimerId id_ = 0;
};

}  // namespace ombrel::platform
