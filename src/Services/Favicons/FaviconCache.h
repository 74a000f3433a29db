#pragma once

#include "Platform/HttpClient.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialWorker.h"
#include "Platform/Url.h"
#include "Platform/WebView.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ombrel {

/// Favicons of websites by site, kept in memory for the run. A site is a web page's
/// origin (its scheme, host and port: `siteKey`), so two sites of one host on different
/// ports keep icons of their own; a plain host name also names one (its icon is asked
/// over https). The icon a site shows is the one the web engine found for its page (the
/// page's declared icon, else its "/favicon.ico"), taken from the web views the cache
/// follows; a page whose declared icon the engine cannot draw (an SVG icon) has it
/// fetched and drawn here; a site no view has reported an icon for is asked for
/// "/favicon.ico" on its origin. A site is fetched at most once while its answer is
/// pending and never again once it has an icon; a site found without one is asked again
/// only after a while (`kMissRetrySeconds`, or `kFailureRetrySeconds` when the request
/// itself failed, as when offline), so a view that shows a site's icon can ask on every
/// appearance. Each answer (an icon or none) is announced once with `kUpdatedNotification`
/// (user info "host": the site's key), posted on the main scheduler's next turn.
///
/// `resolve`, `follow` and what follows a view run on the main thread; the transfer runs
/// on the HTTP client's thread, and an engine's icon is written as PNG (an SVG icon drawn
/// as one) on the cache's own worker (thread `favicons`, started with the first such
/// icon). Reads (`image`, `isKnownMissing`) may come from any thread: they take the lock.
class FaviconCache {
public:
    static constexpr const char* kUpdatedNotification = "FaviconCacheUpdated";
    /// The host that stands for local files: never fetched.
    static constexpr const char* kFilesystemHost = "filesystem";
    /// Larger answers are not taken as icons.
    static constexpr std::size_t kMaxIconBytes = 512 * 1024;
    /// An engine's icon wider or taller than this is not taken (a page chooses its icon).
    static constexpr int kMaxEngineIconPixels = 512;
    /// The side of the picture an SVG icon is drawn as.
    static constexpr int kSvgIconPixels = 64;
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
    /// The key of the site a page belongs to: "scheme://host" (":port" when it names
    /// one) for an http or https page of a plain host, "filesystem" for a local file,
    /// empty for anything else.
    static std::string siteKey(const Url& page);

    /// Whether `body` starts like an image file the views can draw (PNG, ICO, GIF,
    /// JPEG, WebP, BMP or SVG).
    static bool looksLikeImage(const std::string& body);

    /// The icon's file bytes, when the site (its key) has one.
    std::optional<std::string> image(const std::string& site) const;
    bool isKnownMissing(const std::string& site) const;

    /// Fetches the icon of the site (its key) unless the key is empty or "filesystem",
    /// the site has an icon, is being fetched or was found missing too recently.
    void resolve(const std::string& site, int size);

    /// Follows a web view: the icon the engine reports for each page it shows is taken
    /// as its site's, and a page that has loaded with no icon the engine could draw has
    /// its declared SVG icon drawn here. Disconnect to stop.
    sigc::connection follow(platform::WebView& view);
    /// The engine's icon for `page`: taken as its site's icon once written as PNG off
    /// the main thread (none, or one larger than `kMaxEngineIconPixels` a side or
    /// `kMaxIconBytes` written, is not taken). It wins over a fetched one.
    void takeEngineIcon(const Url& page, const std::shared_ptr<platform::WebViewImage>& icon);
    /// The SVG icon at `icon` that the page at `page` declares: fetched (from the page's
    /// own origin or a public web address only, at most `kMaxIconBytes`), drawn as a PNG
    /// of `kSvgIconPixels` off the main thread and taken as the page's site's icon, as
    /// the engine's would be.
    void takeDeclaredSvgIcon(const Url& page, const Url& icon);
    /// Forgets the site's icon and that it had none (a reload past every cache takes it
    /// again), and announces the site.
    void forget(const std::string& site);
    /// Waits until the engine icons handed over so far are written (tests only).
    void waitForEngineIcons();

    /// Fetches started so far (each host at most once per answer).
    std::size_t fetchCount() const;

private:
    void finish(const std::string& host, const platform::HttpResponse& response);
    void postUpdate(const std::string& host);
    void storeEngineIcon(const std::string& site, std::optional<std::string> png);
    /// The address of a site's icon: "/favicon.ico" on its origin; for a plain host, the
    /// given way.
    std::optional<Url> iconAddress(const std::string& site, int size) const;
    /// A page of the view loaded with no icon the engine drew: its declared SVG icon is asked for.
    void askForDeclaredIcon(platform::WebView& view);

    platform::HttpClient& client_;
    AddressForHost address_;
    platform::NotificationCenter& center_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> cache_;
    /// Sites without an icon, with the main clock's time from which they may be asked again.
    std::map<std::string, double> knownMissing_;
    std::set<std::string> inFlight_;
    /// Sites whose icon is the engine's, or the page's declared one (a fetch answering
    /// later does not replace it).
    std::set<std::string> fromEngine_;
    /// Declared icons being fetched, by site.
    std::set<std::string> declaredInFlight_;
    std::unique_ptr<platform::SerialWorker> encoder_;
    std::size_t fetchCount_ = 0;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
