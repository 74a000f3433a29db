#pragma once

#include <sigc++/sigc++.h>

#include <utility>

namespace ombrel::platform {

/// A published value: every assignment emits `changed` with the new value, on the
/// thread that assigned it (the main thread for model objects).
template <typename T>
class Observable {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    /// Stores the value and emits `changed`, also when it is unchanged.
    void set(T value) {
        value_ = std::move(value);
        changed_.emit(value_);
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    /// Stores and emits only when the value differs.
    bool setIfChanged(T value) {
        if (value_ == value) return false;
        set(std::move(value));
        return true;
    }

    /// Changes the value in place, then emits.
    template <typename F>
    void modify(F&& mutate) {
        mutate(value_);
        changed_.emit(value_);
    }

    sigc::signal<void(const T&)>& changed() { return changed_; }

private:
    T value_{};
    sigc::signal<void(const T&)> changed_;
};

}  // namespace ombrel::platform
