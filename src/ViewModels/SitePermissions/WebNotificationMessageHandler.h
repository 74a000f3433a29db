#pragma once

#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel {

class SitePermissionQueue;
class SitePermissionStore;
class WebNotificationService;

/// The browser's side of the pages' `Notification`: a page's permission from its
/// site's stored decision (or the banner, asked only by the page on show), its shown
/// notifications through the notification service, and their closing. Main thread only.
class WebNotificationMessageHandler {
public:
    struct Host {
        /// The web view on show: the probe while one runs, else the active web view.
        std::function<platform::WebViewPtr()> foregroundWebView;
        /// The pool's id of a web view; none when it is not in the pool.
        std::function<std::optional<Uuid>(const platform::WebView&)> webViewId;
    };

    WebNotificationMessageHandler(Host host, SitePermissionStore& store, SitePermissionQueue& queue,
                                  WebNotificationService& service);

    void handle(const nlohmann::json& body, const std::string& host, platform::WebView& view);

private:
    void replyPermission(platform::WebView& view, const std::string& requestId, const std::string& word);

    Host host_;
    SitePermissionStore& store_;
    SitePermissionQueue& queue_;
    WebNotificationService& service_;
};

}  // namespace ombrel
