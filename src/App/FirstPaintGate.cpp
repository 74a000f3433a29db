/*
 * Queues jobs until the gate opens, then drains them one per posted turn. The three ways to open
 * all end in `open`, which acts only once, and `runNext` keeps at most one turn posted at a time.
 */
#include "App/FirstPaintGate.h"

#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"

#include <string>

namespace ombrel::app {

FirstPaintGate::FirstPaintGate(platform::Scheduler& scheduler, double longestWait)
    : scheduler_(scheduler), longestWait_(longestWait) {}

void FirstPaintGate::whenOpen(std::function<void()> job) {
    OMBREL_ASSERT_MAIN_THREAD();
    if (!job) return;
    jobs_.push_back(std::move(job));
    if (open_) runNext();
}

void FirstPaintGate::windowShowedFirstFrame(bool pageOnItsWay) {
    OMBREL_ASSERT_MAIN_THREAD();
    // Only the first frame's `pageOnItsWay` counts; later frames neither open the gate nor restart
    // the timer.
    if (open_ || sawFirstFrame_) return;
    sawFirstFrame_ = true;
    if (!pageOnItsWay) {
        open("the window's first frame, with no page on its way");
        return;
    }
    fallback_ = platform::ScopedTimer(scheduler_, scheduler_.postDelayed(longestWait_, alive_.guard([this] {
        open("the page is slow to arrive");
    })));
}

void FirstPaintGate::firstPagePainted() {
    OMBREL_ASSERT_MAIN_THREAD();
    open("the first page painted");
}

void FirstPaintGate::open(const char* reason) {
    if (open_) return;
    open_ = true;
    fallback_.cancel();
    platform::logLine(std::string("🚪 Start-up work after the first page: ") + std::to_string(jobs_.size()) +
                      " job(s), after " + reason);
    runNext();
}

// One job a turn: the main loop paints and answers input between them.
void FirstPaintGate::runNext() {
    if (turnPosted_ || jobs_.empty()) return;
    turnPosted_ = true;
    scheduler_.post(alive_.guard([this] {
        turnPosted_ = false;
        if (jobs_.empty()) return;
        // Taken off the queue before it runs, so a job may itself call `whenOpen`. That call posts
        // the next turn, and the `runNext` below then finds `turnPosted_` set and returns.
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        job();
        runNext();
    }));
}

}  // namespace ombrel::app
