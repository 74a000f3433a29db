#pragma once

#include "Platform/HttpClient.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Url.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ombrel {

/// Favicons of websites by host, kept in memory for the run. A host is fetched at
/// most once while its answer is pending and never again once it has an icon; a host
/// found without one is asked again only after a while (`kMissRetrySeconds`, or
/// `kFailureRetrySeconds` when the request itself failed, as when offline), so a view
/// that shows a site's icon can ask on every appearance. Each answer (an icon or none) is announced once with
/// `kUpdatedNotification` (user info "host"), posted on the main scheduler's next turn.
///
/// `resolve` runs on the main thread; the transfer runs on the HTTP client's thread.
/// Reads (`image`, `isKnownMissing`) may come from any thread: they take the lock.
class FaviconCache {
public:
    static constexpr const char* kUpdatedNotification = "FaviconCacheUpdated";
    /// The host that stands for local files: never fetched.
    static constexpr const char* kFilesystemHost = "filesystem";
    /// Larger answers are not taken as icons.
    static constexpr std::size_t kMaxIconBytes = 512 * 1024;
    /// A host that answered without an icon is asked again after this long.
    static constexpr double kMissRetrySeconds = 30 * 60;
    /// A host whose request failed (no network, no answer) is asked again after this long.
    static constexpr double kFailureRetrySeconds = 60;

    /// Where the icon of `host` is asked for at `size` pixels; none: the host cannot
    /// be asked (no announcement follows).
    using AddressForHost = std::function<std::optional<Url>(const std::string& host, int size)>;

    explicit FaviconCache(platform::HttpClient& client, AddressForHost address = siteOwnIcon,
                          platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    ~FaviconCache();
    FaviconCache(const FaviconCache&) = delete;
    FaviconCache& operator=(const FaviconCache&) = delete;

    /// The process-wide cache (the shared HTTP client, the site's own icon).
    static FaviconCache& shared();

    /// The site's own "/favicon.ico" over https; none for a text that is not a plain
    /// host name (a path, a port, user info or anything else that would change where
    /// the request goes).
    static std::optional<Url> siteOwnIcon(const std::string& host, int size);

    /// Whether `body` starts like an image file the views can draw (PNG, ICO, GIF,
    /// JPEG, WebP, BMP or SVG).
    static bool looksLikeImage(const std::string& body);

    /// The icon's file bytes, when the host has one.
    std::optional<std::string> image(const std::string& host) const;
    bool isKnownMissing(const std::string& host) const;

    /// Fetches the icon of `host` unless the host is empty or "filesystem", has an icon,
    /// is being fetched or was found missing too recently.
    void resolve(const std::string& host, int size);

    /// Fetches started so far (each host at most once per answer).
    std::size_t fetchCount() const;

private:
    void finish(const std::string& host, const platform::HttpResponse& response);
    void postUpdate(const std::string& host);

    platform::HttpClient& client_;
    AddressForHost address_;
    platform::NotificationCenter& center_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> cache_;
    /// Hosts without an icon, with the main clock's time from which they may be asked again.
    std::map<std::string, double> knownMissing_;
    std::set<std::string> inFlight_;
    std::size_t fetchCount_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
