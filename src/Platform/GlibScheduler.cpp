/*
 * Runs jobs on GLib's default main context, as sources attached to it. `post` makes a one-time
 * source that owns its job; both timer calls go through `addTimer`, which also records the source
 * under an id so that `cancel` can find it. `dispatchTimer` runs a timer's job on the thread
 * iterating the context. The mutex guards the id counter and the map, which hold one extra
 * reference per listed timer.
 */
#include "Platform/GlibScheduler.h"

#include <glib.h>

#include <cmath>

namespace ombrel::platform {

struct GlibScheduler::TimerState {
    GlibScheduler* owner;
    TimerId id;
    bool repeating;
    Job job;
};

GlibScheduler::GlibScheduler() : context_(g_main_context_default()), mainThread_(std::this_thread::get_id()) {}

GlibScheduler::~GlibScheduler() {
    std::lock_guard lock(mutex_);
    // Destroying the sources keeps a timer from firing with a dangling `owner` pointer.
    for (auto& [id, source] : timers_) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    timers_.clear();
}

void GlibScheduler::post(Job job) {
    GSource* source = g_idle_source_new();
    // Idle sources normally run at a lower priority; this puts posted jobs level with ordinary
    // events and timers.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* boxed = new Job(std::move(job));  // owned by the source; freed by its destroy notify
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<Job*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<Job*>(data); });
    g_source_attach(source, context_);
    // Attaching gave the context its own reference, so the one from creation is no longer needed.
    g_source_unref(source);
}

Scheduler::TimerId GlibScheduler::postDelayed(double seconds, Job job) {
    return addTimer(seconds, false, std::move(job));
}

Scheduler::TimerId GlibScheduler::postRepeating(double interval, Job job) {
    return addTimer(interval, true, std::move(job));
}

Scheduler::TimerId GlibScheduler::addTimer(double seconds, bool repeating, Job job) {
    // Rounded to whole milliseconds, with negative delays raised to 0: 0.0016 s gives 2 ms, and -2
    // s gives 0.
    const auto millis = static_cast<guint>(std::max(0.0, std::round(seconds * 1000.0)));
    GSource* source = g_timeout_source_new(millis);
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // Listed before it is attached, so a timer that fires at once finds its entry. The map
        // keeps the creation reference.
        timers_[id] = source;
    }
    auto* state = new TimerState{this, id, repeating, std::move(job)};  // freed by the destroy notify
    g_source_set_callback(source, &GlibScheduler::dispatchTimer, state,
                          [](gpointer data) { delete static_cast<TimerState*>(data); });
    g_source_attach(source, context_);
    return id;
}

int GlibScheduler::dispatchTimer(void* data) {
    auto* state = static_cast<TimerState*>(data);
    GlibScheduler* owner = state->owner;
    const TimerId id = state->id;
    const bool repeating = state->repeating;
    // A one-shot leaves the map before its job runs, so a `cancel` with its id from inside the job
    // finds nothing and returns. The lock is released by then, which lets the job add or cancel
    // timers.
    if (!repeating) {
        GSource* source = nullptr;
        {
            std::lock_guard lock(owner->mutex_);
            auto it = owner->timers_.find(id);
            if (it != owner->timers_.end()) {
                source = it->second;
                owner->timers_.erase(it);
            }
        }
        // Keep the job alive while it runs: the source (and state) go when we return.
        Job job = std::move(state->job);
        if (source) g_source_unref(source);
        job();
        return G_SOURCE_REMOVE;
    }
    Job job = state->job;  // a copy, in case the job cancels its own timer
    job();
    // Harmless if the job cancelled this timer: a destroyed source is not dispatched again.
    return G_SOURCE_CONTINUE;
}

void GlibScheduler::cancel(TimerId id) {
    GSource* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        source = it->second;
        timers_.erase(it);
    }
    // Done outside the lock, because destroying the source may free the job, and what the job
    // captured may call back into the scheduler.
    g_source_destroy(source);
    g_source_unref(source);
}

// GLib counts in microseconds: 2500000 becomes 2.5 seconds.
double GlibScheduler::monotonicNow() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

bool GlibScheduler::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void GlibScheduler::iterate(bool mayBlock) { g_main_context_iteration(context_, mayBlock ? TRUE : FALSE); }

}  // namespace ombrel::platform
