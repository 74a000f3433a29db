#pragma once

#include "Platform/WebViewPlatform.h"

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class WebViewParkingLot;

/// Builds every web view the browser shows or keeps off screen, from the browser's
/// shared configuration (or a given map's store), with the "ombrel-doc" handler, the
/// desktop user agent and the browser's delegates, and parks it at once. The
/// engine behind it is a `platform::WebViewPlatform`. Main thread only.
class WebViewFactory {
public:
    using WebViewPtr = platform::WebViewPtr;

    /// The one instance; its engine is installed with `setPlatform` at start-up.
    static WebViewFactory& shared();

    explicit WebViewFactory(WebViewParkingLot* parkingLot = nullptr);

    void setPlatform(std::shared_ptr<platform::WebViewPlatform> platform) { platform_ = std::move(platform); }
    platform::WebViewPlatform* platform() const { return platform_.get(); }

    /// The browser's configuration: the current map's store, the shared user content
    /// and preferences. The view model replaces its store when the map changes.
    std::optional<platform::WebViewConfiguration> sharedConfiguration;
    std::weak_ptr<platform::WebViewNavigationDelegate> navigationDelegate;
    std::weak_ptr<platform::WebViewUIDelegate> uiDelegate;
    std::weak_ptr<platform::WebViewDownloadDelegate> downloadDelegate;
    std::function<void(const Url&, platform::WebView&)> onMiddleClickLink;
    std::shared_ptr<platform::UrlSchemeHandler> ombrelDocHandler;
    /// Adds the tracker-blocking rules to a new configuration (installed by the page-script layer).
    std::function<void(platform::WebViewConfiguration&)> applyTrackerRules;

    /// A new web view in the given store, or in the shared configuration's store.
    WebViewPtr makeWebView(std::shared_ptr<platform::WebsiteDataStore> dataStore);
    /// A new web view made with exactly this configuration (popups).
    WebViewPtr makeWebView(platform::WebViewConfiguration configuration);

    static constexpr const char* kDocScheme = "ombrel-doc";

private:
    WebViewParkingLot& parkingLot() const;

    std::shared_ptr<platform::WebViewPlatform> platform_;
    WebViewParkingLot* parkingLot_ = nullptr;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel
