#pragma once

#include <string>
#include <vector>

namespace ombrel {
class SitePermissionStore;
}

namespace ombrel::app {

/// The sites that asked for one capability and what the user answered, as the settings
/// list them, with the Remove each has (the site is asked again next time): read from,
/// and forgotten in, a site permission store. Any thread the store allows; the settings
/// use it on the main thread.
class SitePermissionList {
public:
    enum class Capability { geolocation, notifications };
    struct Line {
        std::string domain;
        bool allowed = false;
        bool operator==(const Line&) const = default;
    };

    /// Over `store`, or the program's store when it is null.
    SitePermissionList(SitePermissionStore* store, Capability capability);

    /// Every answer for the capability, by domain in ascending order.
    std::vector<Line> all() const;
    void remove(const std::string& domain);

private:
    SitePermissionStore& store_;
    Capability capability_;
};

}  // namespace ombrel::app
