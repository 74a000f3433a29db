#pragma once

#include <memory>
#include <optional>
#include <type_traits>

namespace ombrel::app {

/// An optional copy of a record the window holds (the site node the page picker lists,
/// the historical prompt's site node and topic), read like `std::optional`. Only the
/// code that makes, reads or compares one needs the record's definition: a header that
/// holds one needs its declaration alone, so the front end holds and passes one without
/// seeing the record. The copy never changes once made (copies of the holder share it);
/// assigning replaces it.
template <class T>
class HeldRecord {
public:
    HeldRecord() = default;
    HeldRecord(std::nullopt_t) {}
    HeldRecord(const T& value) : value_(std::make_shared<const T>(value)) {}
    /// From an optional record (a template, so that a copy of a holder never looks into
    /// `std::optional<T>`, which needs the record's definition).
    template <class Optional, class = std::enable_if_t<std::is_same_v<Optional, std::optional<T>>>>
    HeldRecord(const Optional& value) {
        if (value) value_ = std::make_shared<const T>(*value);
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    void reset() { value_.reset(); }

    friend bool operator==(const HeldRecord& held, std::nullopt_t) { return !held.has_value(); }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace ombrel::app
