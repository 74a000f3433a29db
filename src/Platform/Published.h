#pragma once

#include "Platform/AnnouncedValue.h"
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
class Published : public platform::AnnouncedValue<Published<T>, T> {
public:
    Published() = default;
    explicit Published(T initial) : platform::AnnouncedValue<Published<T>, T>(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    using platform::AnnouncedValue<Published<T>, T>::operator=;

    void set(T value) {
        willChange_.emit(value);
        this->value_ = std::move(value);
        auto* mainScheduler = platform::Scheduler::mainIfAny();
        if (!mainScheduler) return;
        mainScheduler->post([weak = alive_.token(), this, delivered = this->value_] {
            if (!weak.expired()) changed_.emit(delivered);
        });
    }

    sigc::signal<void(const T&)>& willChange() { return willChange_; }
    sigc::signal<void(const T&)>& changed() { return changed_; }

private:
    sigc::signal<void(const T&)> willChange_;
    sigc::signal<void(const T&)> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
