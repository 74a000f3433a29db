#pragma once

#include <utility>

namespace ombrel::platform {

/// The reading and assigning side of a value that announces its changes (`Observable`,
/// `Published`): `Derived::set` stores and announces; assignment goes through it, and
/// `setIfChanged` calls it only when the value differs.
template <typename Derived, typename T>
class AnnouncedValue {
public:
    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    Derived& operator=(T value) {
        self().set(std::move(value));
        return self();
    }

    /// Stores and announces only when the value differs.
    bool setIfChanged(T value) {
        if (value_ == value) return false;
        self().set(std::move(value));
        return true;
    }

protected:
    AnnouncedValue() = default;
    explicit AnnouncedValue(T initial) : value_(std::move(initial)) {}

    T value_{};

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace ombrel::platform
