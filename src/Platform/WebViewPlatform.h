#pragma once

#include "Platform/WebView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {

/// The engine behind the web view factory: builds web views and sessions. The
/// WebKitGTK implementation lives in src/PlatformGtk/; tests install a fake.
class WebViewPlatform {
public:
    virtual ~WebViewPlatform() = default;

    /// A new web view built with exactly this configuration.
    virtual std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) = 0;

    /// The persistent store of a map's data-store identifier, made on first use and
    /// then kept (its folders live under application support, named by the identifier).
    virtual std::shared_ptr<WebsiteDataStore> dataStore(const Uuid& identifier) = 0;
    /// The platform's default store.
    virtual std::shared_ptr<WebsiteDataStore> defaultDataStore() = 0;
    /// A new store that keeps nothing on disk and shares nothing with any map: no
    /// cookies, logins or storage of the user's. None where the engine has no such store.
    virtual std::shared_ptr<WebsiteDataStore> ephemeralDataStore() { return nullptr; }
    /// The identifiers of every persistent map store on disk, handed over on the main
    /// thread (none where the engine keeps no such stores).
    virtual void listDataStoreIdentifiers(std::function<void(const std::vector<Uuid>&)> completion) { completion({}); }
    /// Removes the persistent store of an identifier with everything in it; the
    /// completion runs on the main thread with an empty text, or why it failed.
    virtual void removeDataStore(const Uuid& identifier, std::function<void(const std::string& error)> completion) {
        (void)identifier;
        completion({});
    }

    /// Compiles content-blocking rules (JSON rule format) under an identifier. The
    /// completion runs on the main thread with the list, or none and an error text.
    virtual void compileContentRuleList(const std::string& identifier, const std::string& json,
                                        std::function<void(std::shared_ptr<ContentRuleList>, std::string error)> completion) = 0;
};

}  // namespace ombrel::platform
