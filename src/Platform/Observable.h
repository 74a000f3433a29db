#pragma once

#include "Platform/AnnouncedValue.h"

#include <sigc++/sigc++.h>

#include <utility>

namespace ombrel::platform {

/// A published value: every assignment emits `changed` with the new value, on the
/// thread that assigned it (the main thread for model objects).
template <typename T>
class Observable : public AnnouncedValue<Observable<T>, T> {
public:
    Observable() = default;
    explicit Observable(T initial) : AnnouncedValue<Observable<T>, T>(std::move(initial)) {}

    using AnnouncedValue<Observable<T>, T>::operator=;

    /// Stores the value and emits `changed`, also when it is unchanged.
    void set(T value) {
        this->value_ = std::move(value);
        changed_.emit(this->value_);
    }

    /// Changes the value in place, then emits.
    template <typename F>
    void modify(F&& mutate) {
        mutate(this->value_);
        changed_.emit(this->value_);
    }

    sigc::signal<void(const T&)>& changed() { return changed_; }

private:
    sigc::signal<void(const T&)> changed_;
};

}  // namespace ombrel::platform
