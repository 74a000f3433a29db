#pragma once

// The length of every turn of the main loop, measured from outside the program's code:
// the default main context's poll is wrapped, and a turn is the time from one poll's
// return to the next poll's call (the sources dispatched in between, and the context's
// own bookkeeping). Waiting in the poll is not a turn. One recorder at a time.

#include <glib.h>

#include <chrono>
#include <optional>
#include <vector>

namespace ombrel::bench {

class MainLoopTurns {
public:
    MainLoopTurns() {
        context_ = g_main_context_default();
        original_ = g_main_context_get_poll_func(context_);
        current() = this;
        g_main_context_set_poll_func(context_, &MainLoopTurns::poll);
    }
    ~MainLoopTurns() {
        g_main_context_set_poll_func(context_, original_);
        current() = nullptr;
    }
    MainLoopTurns(const MainLoopTurns&) = delete;
    MainLoopTurns& operator=(const MainLoopTurns&) = delete;

    /// Starts a new record (the turns so far are dropped).
    void restart() {
        turns_.clear();
        recording_ = true;
    }
    void pause() { recording_ = false; }
    /// The turns recorded, in milliseconds.
    const std::vector<double>& turns() const { return turns_; }

private:
    static MainLoopTurns*& current() {
        static MainLoopTurns* recorder = nullptr;
        return recorder;
    }
    static gint poll(GPollFD* fds, guint count, gint timeout) {
        auto* self = current();
        const auto entered = std::chrono::steady_clock::now();
        if (self && self->recording_ && self->returned_)
            self->turns_.push_back(std::chrono::duration<double, std::milli>(entered - *self->returned_).count());
        const gint result = self ? self->original_(fds, count, timeout) : g_poll(fds, count, timeout);
        if (self) self->returned_ = std::chrono::steady_clock::now();
        return result;
    }

    GMainContext* context_ = nullptr;
    GPollFunc original_ = nullptr;
    bool recording_ = false;
    std::optional<std::chrono::steady_clock::time_point> returned_;
    std::vector<double> turns_;
};

}  // namespace ombrel::bench
