#include "Platform/Task.h"

#include "Platform/Log.h"

namespace ombrel::platform {

std::size_t CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state_) return 0;
    std::unique_lock lock(state_->mutex);
    if (state_->cancelled.load()) {
        lock.unlock();
        callback();
        return 0;
    }
    const std::size_t id = state_->nextId++;
    state_->callbacks.emplace_back(id, std::move(callback));
    return id;
}

void CancellationToken::removeCallback(std::size_t id) const {
    if (!state_ || id == 0) return;
    std::lock_guard lock(state_->mutex);
    std::erase_if(state_->callbacks, [id](const auto& entry) { return entry.first == id; });
}

void CancellationSource::cancel() {
    std::vector<std::pair<std::size_t, std::function<void()>>> callbacks;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) return;
        callbacks.swap(state_->callbacks);
    }
    for (auto& entry : callbacks) entry.second();
}

std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

namespace detail {

void reportDetachedFailure(std::exception_ptr error) noexcept {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
    } catch (const std::exception& e) {
        logLine(std::string("❌ Background task failed: ") + e.what());
    } catch (...) {
        logLine("❌ Background task failed");
    }
}

struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { reportDetachedFailure(std::current_exception()); }
    };
};

Detached runDetached(Task<void> task) { co_await std::move(task); }

}  // namespace detail

void spawn(Task<void> task) { detail::runDetached(std::move(task)); }

namespace {

struct SleepAwaiter {
    double seconds;
    CancellationToken token;

    struct State {
        std::atomic<bool> done{false};
        bool cancelled = false;
        Scheduler::TimerId timer = 0;
        std::size_t cancelCallback = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto s = state;
        Scheduler& scheduler = Scheduler::main();
        s->timer = scheduler.postDelayed(seconds, [s, h] {
            if (s->done.exchange(true)) return;
            h.resume();
        });
        s->cancelCallback = token.onCancel([s, h, timerScheduler = &scheduler] {
            // Cancelled as the process ends (a shared service going away after the main
            // loop is gone): nothing is left to resume the sleeper on.
            auto* mainScheduler = Scheduler::mainIfAny();
            if (!mainScheduler) return;
            mainScheduler->post([s, h, timerScheduler] {
                if (s->done.exchange(true)) return;
                // The scheduler that holds the timer may have gone between the post and this
                // turn (the end of the process, or a test's scheduler taken down): its timer
                // went with it, and another scheduler's ids are not this timer's.
                if (Scheduler::mainIfAny() == timerScheduler) timerScheduler->cancel(s->timer);
                s->cancelled = true;
                h.resume();
            });
        });
    }
    void await_resume() {
        token.removeCallback(state->cancelCallback);
        if (state->cancelled || token.isCancelled()) throw CancelledError();
    }
};

}  // namespace

Task<void> sleepFor(double seconds, CancellationToken token) {
    token.throwIfCancelled();
    // A named awaiter: GCC 12 can destroy a braced temporary in a co_await twice.
    SleepAwaiter awaiter{seconds, token};
    co_await awaiter;
}

}  // namespace ombrel::platform
