#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrel::platform {

/// One position the system's location service found.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    /// Metres; negative or NaN: the fix is not valid.
    double horizontalAccuracy = 0;
    double altitude = 0;
    /// Metres; negative: the fix has no altitude.
    double verticalAccuracy = -1;
    /// Degrees clockwise from true north; negative: none.
    double course = -1;
    /// Metres a second; negative: none.
    double speed = -1;
    /// Seconds since 1970-01-01 00:00 UTC.
    double timestamp = 0;
};

/// Whether the program may have the user's position.
enum class LocationAuthorization { notDetermined, authorized, refused };

/// The system's location service, reached by one owner at a time (the program's
/// geolocation service). It reports what it finds through its delegate, on the main
/// thread. Main thread only.
class LocationSource {
public:
    struct Delegate {
        std::function<void(const std::vector<LocationFix>&)> locations;
        /// The service could give no position (absent, refused, no fix): its reason.
        std::function<void(const std::string& message)> failed;
        std::function<void()> authorizationChanged;
    };

    virtual ~LocationSource() = default;

    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    virtual LocationAuthorization authorization() const = 0;
    /// Asks the system to let the program use the user's position; the answer comes
    /// through `authorizationChanged` (or `failed` when no service answers).
    virtual void requestAuthorization() = 0;
    /// Best accuracy, or about a hundred metres; the latest setting applies to all work.
    virtual void setHighAccuracy(bool high) = 0;
    /// One position, as soon as there is one.
    virtual void requestLocation() = 0;
    /// Every position, until `stopUpdating`.
    virtual void startUpdating() = 0;
    virtual void stopUpdating() = 0;

protected:
    Delegate delegate_;
};

/// The desktop's location service (GeoClue over the system bus), known to it by the
/// program's desktop id. Where GeoClue is absent or refuses, requests fail with a
/// reason and the program reports the position unavailable.
std::unique_ptr<LocationSource> makeSystemLocationSource();

}  // namespace ombrel::platform
