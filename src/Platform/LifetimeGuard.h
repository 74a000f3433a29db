#pragma once

#include <memory>
#include <utility>

namespace ombrel::platform {

/// Answers "is the owner still alive?" for callbacks that may outlive it (timers,
/// posted jobs, replies from other threads). The owner holds one as a member and
/// wraps its callbacks with `guard`, or hands out a `token()` to check; once the
/// guard is gone (or `reset`), guarded callbacks do nothing.
///
/// Check on the owner's thread: the owner is destroyed there, so a check that passed
/// holds for the rest of the callback.
class LifetimeGuard {
public:
    using Token = std::weak_ptr<bool>;

    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    /// Something to check later: `token.expired()` once the owner is gone.
    Token token() const { return alive_; }
    operator Token() const { return alive_; }  // NOLINT: reads as a token where one is wanted

    /// `call` wrapped to run only while the owner lives (its result is dropped).
    template <typename Call>
    auto guard(Call call) const {
        return [alive = token(), call = std::move(call)](auto&&... arguments) mutable {
            if (alive.expired()) return;
            call(std::forward<decltype(arguments)>(arguments)...);
        };
    }

    /// The owner is going: guarded callbacks do nothing from now on.
    void reset() { alive_.reset(); }
    bool isAlive() const { return alive_ != nullptr; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::platform
