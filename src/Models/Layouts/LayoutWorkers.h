#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ombrel::LayoutWorkers {

/// Calls `body(i)` once for every i in [0, count) and returns when every call is done.
/// Below `minParallel` items everything runs on the calling thread; above, the calls are
/// shared between the calling thread and a small fixed pool of layout threads (at most
/// three), in chunks of `chunk` consecutive indices. The calls must be independent of one
/// another (each writes only its own result slot), so the outcome is the same however
/// they are shared out. The first exception a call throws is rethrown here once the
/// others are done.
void forEach(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t minParallel = 64,
             std::size_t chunk = 16);

/// As `forEach`, and meanwhile, on the calling thread, `consume(i)` for every i in
/// ascending order, each as soon as `body(i)` is done: the calling thread works on the
/// items itself while the next one it needs is not yet done and some are unclaimed, and
/// otherwise waits for it. Items are claimed in ascending order, so a long `consume` of
/// the early items overlaps the `body` of the later ones. Below `minParallel` items, or
/// in a serial scope, `body(i)` and `consume(i)` alternate on the calling thread.
void forEachInOrder(std::size_t count, const std::function<void(std::size_t)>& body,
                    const std::function<void(std::size_t)>& consume, std::size_t minParallel = 64,
                    std::size_t chunk = 4);

/// One call of `body` started on a layout thread while the calling thread goes on with
/// other work (`forEach` calls included, whose items the other threads share); `wait`
/// returns once it is done and rethrows what it threw. A call no layout thread has
/// taken yet when `wait` comes is made by the waiting thread itself; with no layout
/// threads, or in a serial scope, it is made at once. The destructor waits too (and
/// drops the error), so `body` may use what outlives the handle.
class Background {
public:
    explicit Background(std::function<void()> body);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    void wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

/// While one lives, `forEach` calls made on this thread run everything on it, as a small
/// job does (a reference run of a big layout for comparison).
class ScopedSerial {
public:
    ScopedSerial();
    ~ScopedSerial();
    ScopedSerial(const ScopedSerial&) = delete;
    ScopedSerial& operator=(const ScopedSerial&) = delete;

private:
    bool previous_;
};

/// How many threads `forEach` spreads a big job over, the calling thread included.
std::size_t concurrency();

}  // namespace ombrel::LayoutWorkers
