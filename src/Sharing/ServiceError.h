#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace ombrel::sharing {

/// A sharing service refused or garbled a request; the text is what the user sees.
/// `KindT` lists the service's own failures.
template <typename KindT>
class ServiceError : public std::runtime_error {
public:
    using Kind = KindT;
    ServiceError(Kind kind, int status, std::string text)
        : std::runtime_error(std::move(text)), kind_(kind), status_(status) {}
    Kind kind() const { return kind_; }
    /// The HTTP status (0 when the answer was no HTTP response).
    int status() const { return status_; }

private:
    Kind kind_;
    int status_;
};

}  // namespace ombrel::sharing
