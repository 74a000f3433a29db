#pragma once

// Asynchronous work as C++20 coroutines. A `Task<T>` starts when it is awaited
// (or handed to `spawn`) and resumes its awaiter when it finishes; completions of
// callback APIs and timers resume on the main thread through the main scheduler.

#include "Platform/Scheduler.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ombrel::platform {

/// Thrown into a task whose work was cancelled.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

/// A failure's own text (`what()`), or "unknown error" for one that is no exception.
std::string errorDescription(const std::exception_ptr& error);

/// Shared cancellation state: a source cancels, tokens observe.
class CancellationToken {
public:
    CancellationToken() = default;
    bool isCancelled() const { return state_ && state_->cancelled.load(); }
    /// Throws `CancelledError` when cancelled.
    void throwIfCancelled() const {
        if (isCancelled()) throw CancelledError();
    }
    /// Runs `callback` (on the cancelling thread) when cancelled, or at once if already so.
    /// Returns an id for `removeCallback`.
    std::size_t onCancel(std::function<void()> callback) const;
    void removeCallback(std::size_t id) const;

private:
    friend class CancellationSource;
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::size_t nextId = 1;
        std::vector<std::pair<std::size_t, std::function<void()>>> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class CancellationSource {
public:
    CancellationSource() : state_(std::make_shared<CancellationToken::State>()) {}
    CancellationToken token() const { return CancellationToken(state_); }
    void cancel();
    bool isCancelled() const { return state_->cancelled.load(); }

private:
    std::shared_ptr<CancellationToken::State> state_;
};

template <typename T = void>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            if (auto next = h.promise().continuation) return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

private:
    Handle handle_;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
void reportDetachedFailure(std::exception_ptr error) noexcept;
}  // namespace detail

/// Starts `task` now and lets it run to its end on its own; a failure other than
/// cancellation is logged.
void spawn(Task<void> task);

namespace detail {
template <typename F>
Task<void> invokeKeepingCallable(F callable) {
    // `callable` lives in this coroutine's frame for as long as its own coroutine runs.
    co_await callable();
}
}  // namespace detail

/// Starts a coroutine lambda and keeps the lambda (and its captures) alive until it
/// finishes: `spawn([this]() -> Task<void> { ... });`. Prefer this to calling the
/// lambda yourself, whose temporary would be gone before the coroutine resumes.
template <typename F>
    requires std::is_invocable_r_v<Task<void>, F>
void spawn(F callable) {
    spawn(detail::invokeKeepingCallable(std::move(callable)));
}

/// Resumes after `seconds` on the main scheduler; throws `CancelledError` when the
/// token is cancelled first (the wait then ends early).
Task<void> sleepFor(double seconds, CancellationToken token = {});

/// Resumes on the main thread once the callback given to `start` is called (from any
/// thread). `start` receives the completion function; call it once.
template <typename T>
class CallbackAwaitable {
public:
    using Start = std::function<void(std::function<void(T)>)>;
    explicit CallbackAwaitable(Start start) : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        auto state = state_;
        start_([state, h](T value) {
            state->value.emplace(std::move(value));
            Scheduler::main().post([h] { h.resume(); });
        });
    }
    T await_resume() { return std::move(*state_->value); }

private:
    struct State {
        std::optional<T> value;
    };
    Start start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename T>
CallbackAwaitable<T> awaitCallback(typename CallbackAwaitable<T>::Start start) {
    return CallbackAwaitable<T>(std::move(start));
}

/// Resumes the awaiting coroutine on the main thread (from a worker thread, say).
struct ResumeOnMain {
    bool await_ready() const noexcept { return Scheduler::main().isMainThread(); }
    void await_suspend(std::coroutine_handle<> h) const { Scheduler::main().post([h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

}  // namespace ombrel::platform
