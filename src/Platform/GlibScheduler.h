#pragma once

#include "Platform/Scheduler.h"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

typedef struct _GSource GSource;
typedef struct _GMainContext GMainContext;

namespace ombrel::platform {

/// The scheduler of the running program: the GLib main loop of the default main
/// context. Construct it on the main thread.
class GlibScheduler final : public Scheduler {
public:
    GlibScheduler();
    ~GlibScheduler() override;

    void post(Job job) override;
    TimerId postDelayed(double seconds, Job job) override;
    TimerId postRepeating(double interval, Job job) override;
    void cancel(TimerId id) override;
    double monotonicNow() const override;
    bool isMainThread() const override;

    /// Runs pending main-context events once; `mayBlock` waits for one. Tests use it.
    void iterate(bool mayBlock);

private:
    struct TimerState;
    TimerId addTimer(double seconds, bool repeating, Job job);
    static int dispatchTimer(void* data);

    GMainContext* context_;
    std::thread::id mainThread_;
    std::mutex mutex_;
    TimerId nextId_ = 1;
    std::map<TimerId, GSource*> timers_;
};

}  // namespace ombrel::platform
