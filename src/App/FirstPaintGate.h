#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"

#include <deque>
#include <functional>

namespace ombrel::app {

/// Holds start-up work that the first page on screen does not need (the map pane,
/// housekeeping services) until that page has been painted, so the window and the
/// page come first. It opens at the first of:
///  - the first frame that holds a finished page (`firstPagePainted`);
///  - the window's first frame when no page is on its way (`windowShowedFirstFrame`);
///  - `longestWait` seconds after the window's first frame, for a page that is slow
///    to arrive.
/// Once open, the held jobs run one per turn of the main loop, in the order given,
/// so none of them holds up a frame for long; a job given later runs on the next turn.
/// Main thread only.
class FirstPaintGate {
public:
    static constexpr double kLongestWait = 2.0;

    explicit FirstPaintGate(platform::Scheduler& scheduler, double longestWait = kLongestWait);
    FirstPaintGate(const FirstPaintGate&) = delete;
    FirstPaintGate& operator=(const FirstPaintGate&) = delete;

    /// Runs `job` once the gate is open.
    void whenOpen(std::function<void()> job);

    /// The window painted its first frame; `pageOnItsWay` is whether a page is
    /// loading or about to (a link given at launch, the last page coming back).
    void windowShowedFirstFrame(bool pageOnItsWay);
    /// The window painted the first frame that holds a finished page.
    void firstPagePainted();

    bool isOpen() const { return open_; }
    /// Jobs not run yet.
    std::size_t pendingCount() const { return jobs_.size(); }

private:
    void open(const char* reason);
    void runNext();

    platform::Scheduler& scheduler_;
    double longestWait_;
    bool open_ = false;
    bool sawFirstFrame_ = false;
    bool turnPosted_ = false;
    std::deque<std::function<void()>> jobs_;
    platform::ScopedTimer fallback_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
