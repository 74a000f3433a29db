#pragma once

// Runs work from a turn of a benchmark's main loop (a manual scheduler whose every turn
// is timed, `TimingScheduler`) until it says it is done, and reports the whole time and
// the longest turn on the way: the figures the window would show.

#include "Platform/ManualScheduler.h"

#include "TimingScheduler.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ombrel::bench {

struct MainLoopRun {
    double millis = 0;
    double longestTurn = 0;
    /// The main thread's own processor time in that turn: far less than the turn means
    /// the thread waited (the core given to another thread) rather than worked.
    double longestTurnCpu = 0;
    std::size_t longestTurnIndex = 0;
    std::size_t turns = 0;
};

/// Runs `start` from a turn of the main loop, as a button does, and the main loop until
/// `done` holds. Every turn over `OMBREL_BENCH_TURN_TRACE` milliseconds is printed.
inline MainLoopRun runOnTheMainLoop(platform::ManualScheduler& manual, TimingScheduler& timing,
                                    const std::function<void()>& start, const std::function<bool()>& done) {
    (void)timing.takeStepMillis();
    (void)timing.takeCpuMillis();
    const auto begun = std::chrono::steady_clock::now();
    timing.post(start);
    while (!done()) {
        manual.runUntilIdle();
        if (!done()) manual.waitForPosted(60.0);
    }
    MainLoopRun run;
    run.millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
    const auto steps = timing.takeStepMillis();
    const auto cpu = timing.takeCpuMillis();
    run.turns = steps.size();
    if (!steps.empty()) {
        const auto longest = std::max_element(steps.begin(), steps.end());
        run.longestTurn = *longest;
        run.longestTurnIndex = static_cast<std::size_t>(longest - steps.begin());
        if (run.longestTurnIndex < cpu.size()) run.longestTurnCpu = cpu[run.longestTurnIndex];
    }
    if (const char* trace = std::getenv("OMBREL_BENCH_TURN_TRACE")) {
        const double over = std::atof(trace);
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (steps[i] > over)
                std::printf("    turn %zu of %zu: %.1f ms (%.1f ms of processor)\n", i + 1, steps.size(), steps[i],
                            i < cpu.size() ? cpu[i] : -1.0);
    }
    return run;
}

}  // namespace ombrel::bench
