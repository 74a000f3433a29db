#pragma once

#include "Platform/Scheduler.h"
#include "Platform/Task.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ombrel::platform {

/// One background thread running jobs in the order they were submitted. Results
/// come back on the main thread through the main scheduler. Owns its worker thread:
/// the destructor finishes the queued jobs, then joins.
class SerialWorker {
public:
    explicit SerialWorker(std::string name);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    /// Queues `job` to run on the worker thread.
    void submit(std::function<void()> job);

    /// Runs `job` on the worker, then hands its result to `onMain` on the main thread.
    template <typename R>
    void submit(std::function<R()> job, std::function<void(R)> onMain) {
        submit([job = std::move(job), onMain = std::move(onMain)]() mutable {
            auto result = std::make_shared<R>(job());
            Scheduler::main().post([onMain = std::move(onMain), result] { onMain(std::move(*result)); });
        });
    }

    /// Awaitable form: runs `job` on the worker and resumes on the main thread with its
    /// result (or its exception).
    template <typename R>
    Task<R> run(std::function<R()> job) {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        // A named awaitable: GCC 12 can destroy a temporary inside a co_await twice.
        auto finished = awaitCallback<std::shared_ptr<Outcome>>(
            [this, job = std::move(job)](std::function<void(std::shared_ptr<Outcome>)> done) mutable {
                submit([job = std::move(job), done = std::move(done)]() mutable {
                    auto o = std::make_shared<Outcome>();
                    try {
                        o->value.emplace(job());
                    } catch (...) {
                        o->error = std::current_exception();
                    }
                    done(o);
                });
            });
        auto outcome = co_await finished;
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return std::move(*outcome->value);
    }

    /// Blocks until every job submitted so far has run. Only for shutdown and tests.
    void waitUntilIdle();

    /// True on this worker's own thread.
    bool isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

/// `value` held in shared ownership, freed on `worker` when its last holder lets go of
/// it on the main thread (while the worker lives): the records of a large map take a long
/// turn to free. Let go of elsewhere, or once the worker is gone, it is freed there.
template <typename T>
std::shared_ptr<const T> freedOffTheMainThread(T value, std::weak_ptr<SerialWorker> worker) {
    return std::shared_ptr<const T>(new T(std::move(value)), [worker = std::move(worker)](const T* held) {
        const auto* main = Scheduler::mainIfAny();
        if (main && main->isMainThread()) {
            // The worker's owner lets go of it on the main thread only, so this is not
            // the last reference to it.
            if (const auto alive = worker.lock()) {
                alive->submit([held] { delete held; });
                return;
            }
        }
        delete held;
    });
}

}  // namespace ombrel::platform
