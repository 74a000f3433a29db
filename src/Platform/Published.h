#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"

#include <sigc++/sigc++.h>

#include <memory>
#include <utility>

namespace ombrel {

/// A published property of a model (the browser view model, its parts, the window's
/// seams). Every assignment (also of an equal value) is announced twice: `willChange`
/// runs synchronously inside the assignment with the new value, before it is stored;
/// `changed` is delivered on the next turn of the main loop with the value that was
/// assigned. Views bind to `changed`; rules that must see the value at once use
/// `willChange`. Main thread only.
template <typename T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    void set(T value) {
        willChange_.emit(value);
        value_ = std::move(value);
        auto* mainScheduler = platform::Scheduler::mainIfAny();
        if (!mainScheduler) return;
        mainScheduler->post([weak = alive_.token(), this, delivered = value_] {
            if (!weak.expired()) changed_.emit(delivered);
        });
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    /// Assigns only when the value differs (for the flags that announce changes only).
    bool setIfChanged(T value) {
        if (value_ == value) return false;
        set(std::move(value));
        return true;
    }

    sigc::signal<void(const T&)>& willChange() { return willChange_; }
    sigc::signal<void(const T&)>& changed() { return changed_; }

private:
    T value_{};
    sigc::signal<void(const T&)> willChange_;
    sigc::signal<void(const T&)> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
