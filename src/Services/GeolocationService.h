#pragma once

#include "Platform/LocationSource.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

/// The program's one user of the system's location service. It serves one-shot
/// waiters (the next result) and named streams (every result) from the same work:
/// each fix and each failure reaches every current consumer. Requests made before
/// the system has answered whether the program may locate the user wait for that
/// answer. Main thread only.
class GeolocationService {
public:
    struct GeoError {
        enum class Kind { unavailable, authorizationDenied };
        Kind kind = Kind::unavailable;
        std::string message;  // for `unavailable`: shown to the page
        static GeoError unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
        static GeoError authorizationDenied() { return {Kind::authorizationDenied, {}}; }
    };
    using Result = std::variant<platform::LocationFix, GeoError>;
    using Handler = std::function<void(const Result&)>;

    explicit GeolocationService(std::unique_ptr<platform::LocationSource> source);
    ~GeolocationService();

    /// The program's service (over the desktop's location service); tests swap in
    /// one over a fake source.
    static GeolocationService& shared();
    static void setSharedForTesting(GeolocationService* service);

    void requestOneShot(Handler completion);
    /// Registers (or replaces) the stream `id`.
    void startStream(const std::string& id, Handler handler);
    void stopStream(const std::string& id);

    platform::LocationSource& source() { return *source_; }
    bool isUpdating() const { return isUpdatingLocation_; }
    bool hasStream(const std::string& id) const { return streamHandlers_.count(id) > 0; }
    std::size_t streamCount() const { return streamHandlers_.size(); }

private:
    bool refused() const;
    void deliver(const Result& result);
    void flushDeferredRequests();
    void failAllRequests();
    void failDeferred(const std::string& message);
    void authorizationChanged();

    std::unique_ptr<platform::LocationSource> source_;
    std::vector<Handler> oneShotWaiters_;
    std::map<std::string, Handler> streamHandlers_;
    std::optional<platform::LocationFix> lastFix_;
    std::vector<Handler> deferredOneShots_;
    bool hasDeferredStream_ = false;
    bool isUpdatingLocation_ = false;
    std::shared_ptr<GeolocationService*> self_;
};

}  // namespace ombrel
