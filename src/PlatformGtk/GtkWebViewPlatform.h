#pragma once

#include "Platform/WebViewPlatform.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitUserContentFilter WebKitUserContentFilter;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
typedef struct _WebKitWebContext WebKitWebContext;

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::platform::gtk {

/// One WebKit network session: a map's cookies, storage and cache, in owner-only
/// folders of its own under application support ("WebsiteData/<identifier>/"), the
/// cookies in an SQLite file there so that they outlive the run. The engine's own
/// default session (with its data in shared folders) is never used.
class GtkWebsiteDataStore final : public WebsiteDataStore {
public:
    /// A persistent session for a map's data-store identifier.
    explicit GtkWebsiteDataStore(const Uuid& identifier);
    /// The session for views of no map (no map could be read): "WebsiteData/Default/".
    GtkWebsiteDataStore();
    /// A persistent session over any folder (tests, tools).
    explicit GtkWebsiteDataStore(const std::filesystem::path& folder, std::optional<Uuid> identifier = std::nullopt);
    /// A session in memory only, of no map.
    static std::shared_ptr<GtkWebsiteDataStore> ephemeral();
    ~GtkWebsiteDataStore() override;
    GtkWebsiteDataStore(const GtkWebsiteDataStore&) = delete;
    GtkWebsiteDataStore& operator=(const GtkWebsiteDataStore&) = delete;

    std::optional<Uuid> identifier() const override { return identifier_; }
    void allCookies(std::function<void(std::vector<StoredCookie>)> completion) override;
    void deleteCookie(const StoredCookie& cookie) override;
    void removeAllData() override;
    WebKitNetworkSession* session() const { return session_; }

    /// The folder holding a map's website data.
    static std::filesystem::path folder(const Uuid& identifier);
    /// The folder of the session for views of no map.
    static std::filesystem::path defaultFolder();
    /// The session for views of no map, made on first use and kept for the run.
    static std::shared_ptr<GtkWebsiteDataStore> fallback();
    /// The cookie database inside a session's folder.
    static std::filesystem::path cookieFile(const std::filesystem::path& folder);

    const std::filesystem::path& dataFolder() const { return folder_; }

private:
    struct EphemeralTag {};
    explicit GtkWebsiteDataStore(EphemeralTag);
    std::optional<Uuid> identifier_;
    std::filesystem::path folder_;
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
    /// With `memory`, the platform remembers the map store it opened last, and its
    /// default store is that map's own store: when no map can be read (the database
    /// did not open) the views keep using the current map's folder rather than one
    /// shared by no map.
    explicit GtkWebViewPlatform(DefaultsStore* memory = nullptr);

    static constexpr const char* kLastMapStoreKey = "ombrel.webData.lastMapStore";
    ~GtkWebViewPlatform() override;

    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
    std::shared_ptr<WebsiteDataStore> dataStore(const Uuid& identifier) override;
    std::shared_ptr<WebsiteDataStore> defaultDataStore() override;
    std::shared_ptr<WebsiteDataStore> ephemeralDataStore() override;
    void listDataStoreIdentifiers(std::function<void(const std::vector<Uuid>&)> completion) override;
    /// The store's folder is removed on a thread of its own ("web-data-remove").
    void removeDataStore(const Uuid& identifier, std::function<void(const std::string& error)> completion) override;
    void compileContentRuleList(const std::string& identifier, const std::string& json,
                                std::function<void(std::shared_ptr<ContentRuleList>, std::string)> completion) override;

    static constexpr const char* kDocScheme = "ombrel-doc";
    static constexpr const char* kTranslatorScheme = "ombrel-translator";

    /// The web context of every view the program makes: the "ombrel-doc" scheme is
    /// registered on it, and it hands its web processes the memory pressure settings.
    static WebKitWebContext* webContext();
    /// What a web process and the network process aim to stay under, and how often
    /// they look.
    static constexpr unsigned kWebProcessMemoryLimitMB = 768;
    static constexpr unsigned kNetworkMemoryLimitMB = 512;
    static constexpr double kMemoryPollSeconds = 5.0;

private:
    std::map<Uuid, std::shared_ptr<GtkWebsiteDataStore>> stores_;
    DefaultsStore* memory_ = nullptr;
    WebKitUserContentFilterStore* filterStore_ = nullptr;
};

}  // namespace ombrel::platform::gtk
