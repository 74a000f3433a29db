#pragma once

#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "ViewModels/SitePermissions/GeolocationMessageHandler.h"
#include "ViewModels/SitePermissions/SitePermissionQueue.h"
#include "ViewModels/SitePermissions/WebNotificationMessageHandler.h"

#include <functional>
#include <memory>

namespace ombrel {

class AudioPlaybackService;
class WebNotificationService;
class WebViewRegistry;

/// What pages ask of the user and report of their sound, for the browser view model:
/// the site permission banner's queue, the geolocation and notification messages,
/// the audio reports of each frame, and the click on a page's notification. Main
/// thread only.
class SitePermissionHub {
public:
    struct Environment {
        WebViewRegistry& registry;
        /// The web view on show: the probe while one runs, else the active web view.
        std::function<platform::WebViewPtr()> foregroundWebView;
        SitePermissionStore* store = nullptr;               // none: the shared store
        GeolocationService* geolocation = nullptr;          // none: the shared service
        WebNotificationService* notifications = nullptr;    // none: the shared service
        AudioPlaybackService* audio = nullptr;              // none: the shared service
    };

    explicit SitePermissionHub(Environment environment);

    SitePermissionQueue& queue() { return queue_; }
    GeolocationMessageHandler& geolocation() { return *geolocation_; }
    WebNotificationMessageHandler& notifications() { return *notifications_; }

    /// The handlers the web-view delegate hands the pages' messages to.
    BrowserWebViewDelegate::SitePages sitePages();
    void connect(BrowserWebViewDelegate& delegate) { delegate.setSitePages(sitePages()); }

    /// A registered web view starts a new page: the questions of the page it leaves go.
    void navigationStarted(platform::WebView& view);
    /// A web view of the pool goes away, and the questions of its page.
    void webViewClosed(platform::WebView& view);
    /// The page on show may be another now (a probe, another site node): on the next
    /// turn, the questions of pages no longer on show go, the banner with them, and a
    /// site whose page comes on show counts as opened by the user (its notifications,
    /// stopped for going over their cap, may come again).
    void foregroundMayHaveChanged();

private:
    SitePermissionStore& store() const;
    AudioPlaybackService& audio() const;

    Environment env_;
    SitePermissionQueue queue_;
    std::unique_ptr<GeolocationMessageHandler> geolocation_;
    std::unique_ptr<WebNotificationMessageHandler> notifications_;
    bool foregroundCheckPosted_ = false;
    /// The view on show at the last check (compared only, never dereferenced).
    const platform::WebView* lastShown_ = nullptr;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
