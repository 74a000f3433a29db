#pragma once

#include "Platform/HttpClient.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <sigc++/connection.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ombrel {

/// Favicons of websites by host, kept in memory for the run. The icon a site shows is
/// the one the web engine found for its page (the page's declared icon, else its
/// "/favicon.ico"), taken from the web views the cache follows; a host no view has
/// reported an icon for is asked for "/favicon.ico" on the origin its pages were seen
/// at (their scheme and port), else over https. A host is fetched at
/// most once while its answer is pending and never again once it has an icon; a host
/// found without one is asked again only after a while (`kMissRetrySeconds`, or
/// `kFailureRetrySeconds` when the request itself failed, as when offline), so a view
/// that shows a site's icon can ask on every appearance. Each answer (an icon or none) is announced once with
/// `kUpdatedNotification` (user info "host"), posted on the main scheduler's next turn.
///
/// `resolve`, `follow` and what follows a view run on the main thread; the transfer runs
/// on the HTTP client's thread, and an engine's icon is written as PNG on the cache's
/// own worker (thread `favicons`, started with the first such icon). Reads (`image`,
/// `isKnownMissing`) may come from any thread: they take the lock.
class FaviconCache {
public:
    static constexpr const char* kUpdatedNotification = "FaviconCacheUpdated";
    /// The host that stands for local files: never fetched.
    static constexpr const char* kFilesystemHost = "filesystem";
    /// Larger answers are not taken as icons.
    static constexpr std::size_t kMaxIconBytes = 512 * 1024;
    /// An engine's icon wider or taller than this is not taken (a page chooses its icon).
    static constexpr int kMaxEngineIconPixels = 512;
    /// At most this many hosts' origins are remembered (the oldest go first).
    static constexpr std::size_t kMaxOrigins = 2048;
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

    /// The host whose icon stands for a page: its own for a web page (http or https),
    /// "filesystem" for a local file, none (empty) for anything else, the program's own
    /// documents included: only a website's icon is ever asked for.
    static std::string iconHost(const Url& page);

    /// The icon's file bytes, when the host has one.
    std::optional<std::string> image(const std::string& host) const;
    bool isKnownMissing(const std::string& host) const;

    /// Fetches the icon of `host` unless the host is empty or "filesystem", has an icon,
    /// is being fetched or was found missing too recently.
    void resolve(const std::string& host, int size);

    /// Follows a web view: the origin of each page it shows is noted and the icon the
    /// engine reports for it taken as its host's. Disconnect to stop.
    sigc::connection follow(platform::WebView& view);
    /// A page of an http or https site was shown at `page`: its host's "/favicon.ico"
    /// is asked on that origin (a host found missing on another origin is asked again).
    void noteOrigin(const Url& page);
    /// The engine's icon for `page`: taken as its host's icon once written as PNG off
    /// the main thread (none, or one larger than `kMaxEngineIconPixels` a side or
    /// `kMaxIconBytes` written, is not taken). It wins over a fetched one.
    void takeEngineIcon(const Url& page, const std::shared_ptr<platform::WebViewImage>& icon);
    /// The origin noted for `host` ("http://127.0.0.1:8080"), if any.
    std::optional<std::string> originOf(const std::string& host) const;
    /// Waits until the engine icons handed over so far are written (tests only).
    void waitForEngineIcons();

    /// Fetches started so far (each host at most once per answer).
    std::size_t fetchCount() const;

private:
    void finish(const std::string& host, const platform::HttpResponse& response);
    void postUpdate(const std::string& host);
    void storeEngineIcon(const std::string& host, std::optional<std::string> png);
    /// The address of `host`'s icon: "/favicon.ico" on its noted origin, else the given way.
    std::optional<Url> iconAddress(const std::string& host, int size) const;

    platform::HttpClient& client_;
    AddressForHost address_;
    platform::NotificationCenter& center_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> cache_;
    /// Hosts without an icon, with the main clock's time from which they may be asked again.
    std::map<std::string, double> knownMissing_;
    std::set<std::string> inFlight_;
    /// Hosts whose icon is the engine's (a fetch answering later does not replace it).
    std::set<std::string> fromEngine_;
    /// Origins by host, and the hosts in the order first noted (the oldest go first).
    std::map<std::string, std::string> origins_;
    std::list<std::string> originOrder_;
    std::unique_ptr<platform::SerialWorker> encoder_;
    std::size_t fetchCount_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
