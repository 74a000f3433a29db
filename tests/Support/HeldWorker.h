#pragma once

// A shared worker kept busy by a job that waits, so what a caller hands it queues up
// behind; `ranBy` then tells whether what was queued had run by the time the caller's
// destruction returned. Lets go of the worker (and waits for it) when it goes.

#include "Platform/SerialWorker.h"

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace ombrel::test {

class HeldWorker {
public:
    explicit HeldWorker(platform::SerialWorker& worker) : worker_(worker) {
        auto held = release_.get_future().share();
        worker_.submit([held] { held.wait(); });
    }
    ~HeldWorker() {
        letGo();
        worker_.waitUntilIdle();
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    /// Marks the end of what is queued so far, then runs `destroy` while another thread
    /// lets go of the worker: whether everything queued before the mark had run by the
    /// time `destroy` returned.
    bool ranBy(const std::function<void()>& destroy) {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        worker_.submit([reached] { *reached = true; });
        std::atomic<bool> destroying{false};
        std::thread releaser([&] {
            while (!destroying) std::this_thread::yield();
            letGo();
        });
        destroying = true;
        destroy();
        const bool ran = *reached;
        releaser.join();
        return ran;
    }

private:
    void letGo() {
        if (!released_.exchange(true)) release_.set_value();
    }

    platform::SerialWorker& worker_;
    std::promise<void> release_;
    std::atomic<bool> released_{false};
};

}  // namespace ombrel::test
