#pragma once

#include "Platform/LocationSource.h"

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace ombrel::GeolocationBridge {

/// Both ends of the page's geolocation interface: the shim that stands in for
/// `navigator.geolocation` and `navigator.permissions.query` in each page's main frame
/// and posts to the handler "webGeolocation", and the parsing of its messages and the
/// reply scripts that answer them through the page global `window.__ombrelGeo`.

struct GetCurrentPosition {
    std::string requestId;
    bool enableHighAccuracy = false;
    bool operator==(const GetCurrentPosition&) const = default;
};
struct StartWatch {
    std::string requestId;
    bool enableHighAccuracy = false;
    bool operator==(const StartWatch&) const = default;
};
struct ClearWatch {
    std::string requestId;
    bool operator==(const ClearWatch&) const = default;
};
struct QueryPermission {
    std::string requestId;
    bool operator==(const QueryPermission&) const = default;
};
using Request = std::variant<GetCurrentPosition, StartWatch, ClearWatch, QueryPermission>;

enum class PermissionState { granted, denied, prompt };
const char* toString(PermissionState state);

/// The longest request id taken from a page (the shim's are about twenty characters).
inline constexpr std::size_t kMaxRequestIdLength = 64;

/// A page's message as a request; none when it is not one.
std::optional<Request> parse(const nlohmann::json& body);
const std::string& requestId(const Request& request);
/// A short description of a request for the log (its kind and whether it is precise).
std::string describe(const Request& request);

/// A fix as the page's position object; none when the fix is invalid (its horizontal
/// accuracy is negative or not a number).
std::optional<nlohmann::json> position(const platform::LocationFix& fix);

std::string permissionStateCall(const std::string& requestId, PermissionState state);
std::string errorCall(const std::string& requestId, int code, const std::string& message);
std::string positionCall(const std::string& requestId, const nlohmann::json& position);

/// JSON text with every object's keys sorted and U+2028 / U+2029 escaped, safe as a
/// script literal; "null" when the value cannot be written.
std::string encode(const nlohmann::json& value);

/// The shim (the page's world, document start, main frame only).
const std::string& shimScript();

}  // namespace ombrel::GeolocationBridge
