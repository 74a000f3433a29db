#pragma once

#include "Platform/WebViewPlatform.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;

namespace ombrel::platform::gtk {

/// One WebKit network session: a map's cookies, storage and cache, in folders of
/// their own under application support ("WebsiteData/<identifier>/").
class GtkWebsiteDataStore final : public WebsiteDataStore {
public:
    /// A persistent session for a map's data-store identifier.
    explicit GtkWebsiteDataStore(const Uuid& identifier);
    /// The engine's default session.
    GtkWebsiteDataStore();
    ~GtkWebsiteDataStore() override;
    GtkWebsiteDataStore(const GtkWebsiteDataStore&) = delete;
    GtkWebsiteDataStore& operator=(const GtkWebsiteDataStore&) = delete;

    std::optional<Uuid> identifier() const override { return identifier_; }
    void allCookies(std::function<void(std::vector<StoredCookie>)> completion) override;
    void deleteCookie(const StoredCookie& cookie) override;
    WebKitNetworkSession* session() const { return session_; }

    /// The folder holding a map's website data.
    static std::filesystem::path folder(const Uuid& identifier);

private:
    std::optional<Uuid> identifier_;
    WebKitNetworkSession* session_ = nullptr;
};

/// A compiled content-blocking rule list.
class GtkContentRuleList final : public ContentRuleList {
public:
    GtkContentRuleList(std::string identifier, WebKitUserContentFilter* filter);  // takes the reference
    ~GtkContentRuleList() override;
    GtkContentRuleList(const GtkContentRuleList&) = delete;
    GtkContentRuleList& operator=(const GtkContentRuleList&) = delete;
    const std::string& identifier() const override { return identifier_; }
    WebKitUserContentFilter* filter() const { return filter_; }

private:
    std::string identifier_;
    WebKitUserContentFilter* filter_;
};

/// Builds WebKitGTK web views and sessions. The app's own "ombrel-doc" scheme is
/// registered on the web context once; each request goes to the handler of the
/// configuration the view was built with, else it answers a "not found" page.
class GtkWebViewPlatform final : public WebViewPlatform {
public:
    GtkWebViewPlatform();
    ~GtkWebViewPlatform() override;

    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    std::shared_ptr<WebsiteDataStore> dataStore(const Uuid& identifier) override;
    std::shared_ptr<WebsiteDataStore> defaultDataStore() override;
    void compileContentRuleList(const std::string& identifier, const std::string& json,
                                std::function<void(std::shared_ptr<ContentRuleList>, std::string)> completion) override;

    static constexpr const char* kDocScheme = "ombrel-doc";

private:
    std::map<Uuid, std::shared_ptr<GtkWebsiteDataStore>> stores_;
    std::shared_ptr<GtkWebsiteDataStore> defaultStore_;
    WebKitUserContentFilterStore* filterStore_ = nullptr;
};

}  // namespace ombrel::platform::gtk
