/*
 * Builds web views in two stages. The overload that takes a data store assembles a configuration
 * from the shared one, or from platform defaults when none is set, and hands it to the overload
 * that takes a configuration, where the view is created, given its delegates and parked. Popups
 * enter at that second stage directly. The delegates and hooks are read at creation, so they must
 * be set before the first view is made.
 */
#include "Services/Webviews/WebViewFactory.h"

#include "Services/Webviews/WebViewParkingLot.h"
#include "Platform/Config.h"

#include <stdexcept>

namespace ombrel {

WebViewFactory& WebViewFactory::shared() {
    static WebViewFactory* instance = new WebViewFactory();  // kept for the run
    return *instance;
}

WebViewFactory::WebViewFactory(WebViewParkingLot* parkingLot) : parkingLot_(parkingLot) {}

// The lot is resolved at each call, so a factory built with null uses the shared lot and creates
// it no earlier than the first parking.
WebViewParkingLot& WebViewFactory::parkingLot() const {
    return parkingLot_ ? *parkingLot_ : WebViewParkingLot::shared();
}

WebViewFactory::WebViewPtr WebViewFactory::makeWebView(std::shared_ptr<platform::WebsiteDataStore> dataStore) {
    if (!platform_) throw std::logic_error("WebViewFactory: no web view platform installed");
    platform::WebViewConfiguration configuration;
    if (sharedConfiguration) {
        // A store passed by the caller wins over the shared one; the other fields are taken over
        // from the shared configuration either way.
        configuration.dataStore = dataStore ? dataStore : sharedConfiguration->dataStore;
        configuration.userContent = sharedConfiguration->userContent;
        configuration.preferences = sharedConfiguration->preferences;
        configuration.urlSchemeHandlers = sharedConfiguration->urlSchemeHandlers;
    } else {
        configuration.dataStore = dataStore ? dataStore : platform_->defaultDataStore();
        configuration.preferences = std::make_shared<platform::WebViewPreferences>(
            platform::WebViewPreferences{.javaScriptEnabled = true, .javaScriptCanOpenWindowsAutomatically = true});
    }
    // The shared configuration may carry no user content. Filling it in here means the tracker
    // hook below receives a configuration that has one.
    if (!configuration.userContent) configuration.userContent = std::make_shared<platform::UserContent>();
    if (applyTrackerRules) applyTrackerRules(configuration);
    if (ombrelDocHandler && !configuration.hasUrlSchemeHandler(kDocScheme))
        configuration.urlSchemeHandlers[kDocScheme] = ombrelDocHandler;
    return makeWebView(std::move(configuration));
}

WebViewFactory::WebViewPtr WebViewFactory::makeWebView(platform::WebViewConfiguration configuration) {
    if (!platform_) throw std::logic_error("WebViewFactory: no web view platform installed");
    // Needed again for configurations that come straight from a caller. A handler already
    // registered for the scheme is kept, so after the first overload this changes nothing.
    if (ombrelDocHandler && !configuration.hasUrlSchemeHandler(kDocScheme))
        configuration.urlSchemeHandlers[kDocScheme] = ombrelDocHandler;
    WebViewPtr view = platform_->makeWebView(configuration);
    view->setInspectable(true);
    view->setCustomUserAgent(Config::safariUserAgent());
    view->setNavigationDelegate(navigationDelegate);
    view->setUIDelegate(uiDelegate);
    view->setDownloadDelegate(downloadDelegate);

    // The view keeps this handler, so it holds both sides weakly: a strong pointer to the view
    // would make the view own itself, and the token tells whether `this` still exists when a click
    // arrives after the factory is gone.
    std::weak_ptr<const int> factoryAlive = lifetime_;
    std::weak_ptr<platform::WebView> weakView = view;
    view->setMiddleClickLinkHandler([this, factoryAlive, weakView](const Url& url) {
        if (factoryAlive.expired()) return;
        auto strong = weakView.lock();
        if (strong && onMiddleClickLink) onMiddleClickLink(url, *strong);
    });

    parkingLot().park(*view);
    return view;
}

}  // namespace ombrel
