#pragma once

#include "Platform/UserContent.h"
#include "Platform/Uuid.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {

class WebView;

/// One cookie of a website data store.
struct StoredCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
};

/// A website data store: one network session with its own cookies, storage and
/// cache. Each map has its own, so nothing a site keeps leaks between maps.
class WebsiteDataStore {
public:
    virtual ~WebsiteDataStore() = default;
    /// The map's data-store identifier; none for the platform's default store.
    virtual std::optional<Uuid> identifier() const = 0;
    /// Every cookie of the store, handed over on the main thread.
    virtual void allCookies(std::function<void(std::vector<StoredCookie>)> completion) { completion({}); }
    /// Deletes one cookie (matched by name, domain and path).
    virtual void deleteCookie(const StoredCookie& cookie) { (void)cookie; }
    /// Removes every kind of website data the store holds (cookies, storage, caches);
    /// does not wait.
    virtual void removeAllData() {}
};

/// What a custom URL scheme answers for one request.
struct UrlSchemeResponse {
    int status = 200;
    std::string mimeType = "text/html";
    std::string body;
};

/// Serves the pages of one custom URL scheme (for example "ombrel-doc").
class UrlSchemeHandler {
public:
    virtual ~UrlSchemeHandler() = default;
    virtual void handle(const std::string& url, std::function<void(UrlSchemeResponse)> respond) = 0;
};

struct WebViewPreferences {
    bool javaScriptEnabled = true;
    bool javaScriptCanOpenWindowsAutomatically = false;
};

/// What a web view is built from. The session, the shared user content and the
/// preferences are shared objects: views built from one configuration share them.
struct WebViewConfiguration {
    /// None: the platform's default store.
    std::shared_ptr<WebsiteDataStore> dataStore;
    /// Scripts, script-message handlers and content rules every view carries.
    std::shared_ptr<UserContent> userContent;
    std::shared_ptr<WebViewPreferences> preferences;
    /// Custom schemes by name.
    std::map<std::string, std::shared_ptr<UrlSchemeHandler>> urlSchemeHandlers;
    /// For a window a page opens: the opener, whose process and session the new view shares.
    std::weak_ptr<WebView> relatedWebView;

    bool hasUrlSchemeHandler(const std::string& scheme) const { return urlSchemeHandlers.count(scheme) > 0; }
};

}  // namespace ombrel::platform
