#pragma once

#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

class SitePermissionQueue;
class SitePermissionStore;
class WebNotificationService;

/// The browser's side of the pages' `Notification`: a page's permission from its
/// site's stored decision (or the banner, asked only by the page on show), its shown
/// notifications through the notification service, and their closing.
///
/// A site allowed to notify shows at most `kMaxPerWindow` notifications in any
/// `kWindowSeconds`, from every page of it together, on show or not; one that posts
/// more is told "denied" (its pages' `Notification.permission`) and shows nothing more
/// until the user opens it again (`siteOpened`), for the rest of the run. What is stored
/// for the site does not change. Main thread only.
class WebNotificationMessageHandler {
public:
    static constexpr std::size_t kMaxPerWindow = 3;
    static constexpr double kWindowSeconds = 60;

    struct Host {
        /// The web view on show: the probe while one runs, else the active web view.
        std::function<platform::WebViewPtr()> foregroundWebView;
        /// The pool's id of a web view; none when it is not in the pool.
        std::function<std::optional<Uuid>(const platform::WebView&)> webViewId;
        /// Seconds on a clock that only goes forward; none: the main scheduler's.
        std::function<double()> now;
    };

    WebNotificationMessageHandler(Host host, SitePermissionStore& store, SitePermissionQueue& queue,
                                  WebNotificationService& service);

    void handle(const nlohmann::json& body, const std::string& host, platform::WebView& view);
    /// The user opened a page of the site (`domain`, normalised): a site that went over
    /// the cap may notify again.
    void siteOpened(const std::string& domain);
    /// Whether the site went over the cap and has not been opened since.
    bool isOverCap(const std::string& domain) const { return overCap_.count(domain) > 0; }

private:
    void replyPermission(platform::WebView& view, const std::string& requestId, const std::string& word);
    /// Whether the site may show one more notification now (noting it when it may).
    bool takeShowSlot(const std::string& domain, platform::WebView& view);
    double now() const;

    Host host_;
    SitePermissionStore& store_;
    SitePermissionQueue& queue_;
    WebNotificationService& service_;
    /// When each site's latest notifications were shown, within the window.
    std::map<std::string, std::deque<double>> shownAt_;
    std::set<std::string> overCap_;
};

}  // namespace ombrel
