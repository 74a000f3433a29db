#include "Models/Layouts/LayoutWorkers.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/NamedThread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ombrel::LayoutWorkers {

namespace {

constexpr std::size_t kMaxThreads = 4;  // the calling thread and three helpers

/// One `forEach` call: its chunks are claimed one at a time by whichever thread is free.
struct Job {
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t count = 0;
    std::size_t chunk = 1;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;

    /// Set for each item once its call is over (in order jobs only).
    std::unique_ptr<std::atomic<bool>[]> ready;

    /// Runs chunks until none is left; false when there was nothing left to claim.
    bool work() {
        bool ranAny = false;
        while (runChunk()) ranAny = true;
        return ranAny;
    }

    /// Claims and runs the next chunk; false when none was left.
    bool runChunk() {
        const std::size_t start = next.fetch_add(chunk, std::memory_order_relaxed);
        if (start >= count) return false;
        const std::size_t end = std::min(count, start + chunk);
        for (std::size_t i = start; i < end; ++i) {
            try {
                (*body)(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            if (ready) ready[i].store(true, std::memory_order_release);
        }
        // The body is only ever called while some of its items are not yet done, so the
        // caller (who waits for all of them) keeps it alive for as long as it runs.
        const bool last = done.fetch_add(end - start, std::memory_order_acq_rel) + (end - start) == count;
        if (last || ready) {
            std::lock_guard lock(mutex);
            finished.notify_all();
        }
        return true;
    }

    bool failed() {
        std::lock_guard lock(mutex);
        return error != nullptr;
    }
    bool isReady(std::size_t i) const { return ready[i].load(std::memory_order_acquire); }
    bool allDone() const { return done.load(std::memory_order_acquire) == count; }
};

class Pool {
public:
    Pool() {
        const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
        const std::size_t helpers = std::min(hardware, kMaxThreads) - 1;
        threads_.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            threads_.push_back(platform::startJThread("layout", [this](std::stop_token stop) {
                // Layouts give way to the window's frames (on two cores these threads
                // would otherwise take the main thread's share while it draws).
                platform::lowerCallingThread();
                run(stop);
            }));
    }

    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            for (auto& t : threads_) t.request_stop();
        }
        wake_.notify_all();
        threads_.clear();  // joins
    }

    std::size_t helpers() const { return threads_.size(); }

    void runJob(const std::shared_ptr<Job>& job) {
        post(job);
        job->work();
        collect(job);
    }

    /// Queues the job for the layout threads without working on it.
    void start(const std::shared_ptr<Job>& job) { post(job); }

    /// Works on what is left of a started job, then waits for the rest of it.
    void finish(const std::shared_ptr<Job>& job) {
        job->work();
        collect(job);
    }

    void runOrderedJob(const std::shared_ptr<Job>& job, const std::function<void(std::size_t)>& consume) {
        post(job);
        std::exception_ptr consumeError;
        for (std::size_t i = 0; i < job->count && !consumeError; ++i) {
            while (!job->isReady(i)) {
                if (job->runChunk()) continue;
                std::unique_lock lock(job->mutex);
                job->finished.wait(lock, [&] { return job->isReady(i); });
            }
            if (job->failed()) break;
            try {
                consume(i);
            } catch (...) {
                consumeError = std::current_exception();
            }
        }
        job->work();  // whatever is left unclaimed after an error
        collect(job);
        if (consumeError) std::rethrow_exception(consumeError);
    }

private:
    void post(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(job);
        }
        wake_.notify_all();
    }

    /// Waits for every item of the job, takes it off the queue and rethrows its error.
    void collect(const std::shared_ptr<Job>& job) {
        {
            std::unique_lock lock(job->mutex);
            job->finished.wait(lock, [&] { return job->allDone(); });
        }
        {
            std::lock_guard lock(mutex_);
            std::erase(queue_, job);
        }
        if (job->error) std::rethrow_exception(job->error);
    }

    void run(const std::stop_token& stop) {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                // Chunks are claimed without the lock, so the job that woke this thread
                // is the one it takes: looking again could find every chunk claimed.
                wake_.wait(lock, [&] {
                    if (stop.stop_requested()) return true;
                    job = firstOpenJob();
                    return job != nullptr;
                });
                if (stop.stop_requested()) return;
            }
            job->work();
        }
    }

    /// The oldest job with chunks left to claim (jobs whose chunks are all claimed stay
    /// queued until their caller collects them, but are passed over).
    std::shared_ptr<Job> firstOpenJob() const {
        for (const auto& job : queue_)
            if (job->next.load(std::memory_order_relaxed) < job->count) return job;
        return nullptr;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::jthread> threads_;
};

thread_local bool serialHere = false;

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

ScopedSerial::ScopedSerial() : previous_(serialHere) { serialHere = true; }
ScopedSerial::~ScopedSerial() { serialHere = previous_; }

std::size_t concurrency() { return pool().helpers() + 1; }

void forEach(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t minParallel,
             std::size_t chunk) {
    if (count == 0) return;
    if (count < minParallel || serialHere || pool().helpers() == 0) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->chunk = std::max<std::size_t>(1, chunk);
    pool().runJob(job);
}

void forEachInOrder(std::size_t count, const std::function<void(std::size_t)>& body,
                    const std::function<void(std::size_t)>& consume, std::size_t minParallel, std::size_t chunk) {
    if (count == 0) return;
    if (count < minParallel || serialHere || pool().helpers() == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
            consume(i);
        }
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->chunk = std::max<std::size_t>(1, chunk);
    job->ready = std::make_unique<std::atomic<bool>[]>(count);
    pool().runOrderedJob(job, consume);
}

struct Background::State {
    std::function<void()> body;
    std::function<void(std::size_t)> item;
    std::shared_ptr<Job> job;  // none once waited for, or when run at once
    std::exception_ptr error;  // of a call made at once
};

Background::Background(std::function<void()> body) : state_(std::make_shared<State>()) {
    state_->body = std::move(body);
    if (serialHere || pool().helpers() == 0) {
        try {
            state_->body();
        } catch (...) {
            state_->error = std::current_exception();
        }
        return;
    }
    state_->item = [state = state_.get()](std::size_t) { state->body(); };
    state_->job = std::make_shared<Job>();
    state_->job->body = &state_->item;
    state_->job->count = 1;
    pool().start(state_->job);
}

Background::~Background() {
    try {
        wait();
    } catch (...) {
        // Dropped: a caller that wants the error waits for it.
    }
}

void Background::wait() {
    if (state_->job) {
        const std::shared_ptr<Job> job = std::move(state_->job);
        state_->job = nullptr;
        pool().finish(job);
    }
    if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
}

}  // namespace ombrel::LayoutWorkers
