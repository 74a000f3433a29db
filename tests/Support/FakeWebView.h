#pragma once

#include "Platform/WebView.h"
#include "Platform/WebViewPlatform.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel::test {

class FakeWebView;

/// An address a web view of the fake engine was asked to load (kept after the view goes).
struct FakeLoad {
    std::string url;
    /// The test put that web view in place itself (its loads are not the program's).
    bool placedByTest = false;
};

/// The views sitting in one fake host, kept in step with each view's `host()`; any
/// fake host (the parking lot's or a page viewer's) holds one.
class FakeHostedViews {
public:
    explicit FakeHostedViews(platform::WebViewHost& owner) : owner_(owner) {}
    ~FakeHostedViews();
    FakeHostedViews(const FakeHostedViews&) = delete;
    FakeHostedViews& operator=(const FakeHostedViews&) = delete;
    /// Adds on top, taking the view out of wherever it was.
    void add(platform::WebView& view);
    void remove(platform::WebView& view);
    const std::vector<platform::WebView*>& views() const { return views_; }

private:
    platform::WebViewHost& owner_;
    std::vector<platform::WebView*> views_;
};

/// A still image made by a fake web view; `label` tells which.
class FakeWebViewImage : public platform::WebViewImage {
public:
    explicit FakeWebViewImage(std::string label, int width = 800, int height = 600)
        : label(std::move(label)), width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    std::string pngData() const override { return label; }
    /// Encodes to "JPEG:" and the label; an image labelled "unencodable" gives none.
    JpegEncoder jpegEncoder(int) const override {
        return [label = label]() -> std::optional<std::string> {
            if (label == "unencodable") return std::nullopt;
            return "JPEG:" + label;
        };
    }
    std::string label;

private:
    int width_;
    int height_;
};

/// A scripted web view for display-free tests: it records what is asked of it and
/// lets the test say what the page does (URL, title, load end, fullscreen, crash).
class FakeWebView : public platform::WebView {
public:
    explicit FakeWebView(platform::WebViewConfiguration configuration = {});
    ~FakeWebView() override;

    // --- What the page does (driven by the test)
    /// Sets the URL as if the page navigated there (emits `url`).
    void setUrl(std::optional<Url> url);
    void setTitle(std::string title);
    /// Finishes the current load at `url` (progress 1, not loading; tells the navigation delegate).
    void finishLoad(const Url& url);
    void setFullscreenState(platform::FullscreenState state);
    void crashWebProcess();
    void setPlayingAudio(bool playing);
    /// The engine found (or lost, with none) the page's icon (emits `favicon`).
    void setFavicon(std::shared_ptr<platform::WebViewImage> icon);
    /// Snapshots are answered at once with this image unless `deferSnapshots` is set.
    std::shared_ptr<platform::WebViewImage> nextSnapshot;
    bool deferSnapshots = false;
    /// Answers the snapshot requests held back so far.
    void completeSnapshots(std::shared_ptr<platform::WebViewImage> image);
    std::size_t pendingSnapshotCount() const { return pendingSnapshots_.size(); }
    /// Answers scripts with this value, at once unless `deferScripts` is set.
    nlohmann::json scriptResult = nullptr;
    /// What a script run in a named script world (the program's own) answers: nothing
    /// unless a test says, so the program's own page scans find nothing on a fake page
    /// whose `scriptResult` answers the page's scripts.
    nlohmann::json worldScriptResult = nullptr;
    bool deferScripts = false;
    /// Answers the scripts held back so far with `result` (in the order asked); a script
    /// asked meanwhile waits for the next call.
    void completeScripts(const nlohmann::json& result);
    std::size_t pendingScriptCount() const { return pendingScripts_.size(); }

    // --- What was asked of it
    std::vector<std::string> loadedUrls;
    /// Where its loads are also written (the engine's record, for the views it made).
    std::shared_ptr<std::vector<FakeLoad>> loadRecord;
    /// The test put this view in place itself.
    bool placedByTest = false;
    std::vector<std::string> loadedHtml;
    std::vector<std::string> evaluatedScripts;
    /// How many of the scripts run so far contain `text`.
    std::size_t scriptsContaining(const std::string& text) const;
    std::vector<std::string> downloadsStarted;
    int stopLoadingCount = 0;
    int reloadCount = 0;
    int goBackCount = 0;
    int goForwardCount = 0;
    int snapshotRequests = 0;
    /// For each `terminateWebProcess()`: how many documents had been loaded by then
    /// (`loadedHtml`), so a test sees whether the process ended before or after a load.
    std::vector<std::size_t> terminations;

    // platform::WebView
    void load(const Url& url) override;
    void loadHtml(const std::string& html, const std::optional<Url>& baseUrl) override;
    void loadData(const std::string& bytes, const std::string& mimeType, const std::optional<Url>& baseUrl) override {
        loadedData.push_back({bytes, mimeType, baseUrl ? baseUrl->absoluteString() : std::string()});
        loading_ = true;
    }
    struct LoadedData {
        std::string bytes, mimeType, baseUrl;
    };
    std::vector<LoadedData> loadedData;
    void stopLoading() override;
    void reload() override { ++reloadCount; }
    void reloadFromOrigin() override { ++reloadCount; }
    bool canGoBack() const override { return !back_.empty(); }
    bool canGoForward() const override { return !forward_.empty(); }
    void goBack() override { ++goBackCount; }
    void goForward() override { ++goForwardCount; }
    std::vector<platform::BackForwardItem> backList() const override { return back_; }
    std::vector<platform::BackForwardItem> forwardList() const override { return forward_; }
    void goToBackForwardItem(int offset) override { offset < 0 ? ++goBackCount : ++goForwardCount; }
    std::optional<platform::BackForwardItem> currentItem() const override { return current_; }
    /// Sets the back/forward list (nearest first) and the item the view stands at.
    void setBackForwardList(std::vector<platform::BackForwardItem> back, std::optional<platform::BackForwardItem> current,
                            std::vector<platform::BackForwardItem> forward) {
        back_ = std::move(back);
        current_ = std::move(current);
        forward_ = std::move(forward);
    }
    std::optional<Url> url() const override { return url_; }
    std::string title() const override { return title_; }
    double estimatedProgress() const override { return progress_; }
    bool isLoading() const override { return loading_; }
    std::shared_ptr<platform::WebViewImage> favicon() const override { return favicon_; }
    sigc::signal<void(platform::WebViewProperty)>& propertyChanged() override { return propertyChanged_; }
    using platform::WebView::evaluateJavaScript;
    void evaluateJavaScript(const std::string& script, const std::optional<std::string>& worldName,
                            platform::JavaScriptCallback completion) override;
    void setNavigationDelegate(std::weak_ptr<platform::WebViewNavigationDelegate> d) override { navigation_ = d; }
    void setUIDelegate(std::weak_ptr<platform::WebViewUIDelegate> d) override { ui_ = d; }
    void setDownloadDelegate(std::weak_ptr<platform::WebViewDownloadDelegate> d) override { download_ = d; }
    std::shared_ptr<platform::WebViewNavigationDelegate> navigationDelegate() const override {
        return navigation_.lock();
    }
    std::shared_ptr<platform::WebViewUIDelegate> uiDelegate() const override { return ui_.lock(); }
    std::shared_ptr<platform::WebViewDownloadDelegate> downloadDelegate() const override { return download_.lock(); }
    void startDownload(const Url& url) override { downloadsStarted.push_back(url.absoluteString()); }
    void setMiddleClickLinkHandler(std::function<void(const Url&)> handler) override {
        middleClick_ = std::move(handler);
    }
    /// Reports a middle-clicked link as the page would.
    void middleClickLink(const Url& url) {
        if (middleClick_) middleClick_(url);
    }
    void setCustomUserAgent(const std::string& agent) override { userAgent_ = agent; }
    std::string customUserAgent() const override { return userAgent_; }
    void setInspectable(bool inspectable) override { inspectable_ = inspectable; }
    bool isInspectable() const { return inspectable_; }
    std::shared_ptr<platform::WebsiteDataStore> dataStore() const override { return configuration_.dataStore; }
    const platform::WebViewConfiguration& configuration() const override { return configuration_; }
    void takeSnapshot(std::function<void(std::shared_ptr<platform::WebViewImage>)> completion) override;
    void saveWebArchive(const std::filesystem::path&, std::function<void(bool)> completion) override {
        if (completion) completion(false);
    }
    std::optional<std::string> sessionState() const override { return savedSessionState; }
    bool restoreSessionState(const std::string& data) override {
        restoredSessionStates.push_back(data);
        return acceptsSessionState;
    }
    /// What `sessionState()` answers, and whether a restore is accepted.
    std::optional<std::string> savedSessionState;
    bool acceptsSessionState = true;
    std::vector<std::string> restoredSessionStates;
    void find(const std::string&, const platform::FindOptions&, std::function<void(unsigned)> completion) override {
        if (completion) completion(0);
    }
    void findNext() override {}
    void findPrevious() override {}
    void finishFind() override {}
    bool isPlayingAudio() const override { return playingAudio_; }
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }
    platform::FullscreenState fullscreenState() const override { return fullscreen_; }
    bool hasTypedInput() const override { return typedInput; }
    /// What `hasTypedInput()` answers.
    bool typedInput = false;
    sigc::signal<void()>& webProcessTerminated() override { return terminated_; }
    /// As the engine does, scripts still waiting for the page fail when its process ends.
    void terminateWebProcess() override;
    platform::WebViewHost* host() const override;
    void removeFromHost() override;
    bool isHidden() const override { return hidden_; }
    void setHidden(bool hidden) override { hidden_ = hidden; }
    bool isCursorTrackingSuppressed() const override { return cursorSuppressed_; }
    void setCursorTrackingSuppressed(bool suppressed) override { cursorSuppressed_ = suppressed; }

private:
    friend class FakeHostedViews;
    platform::WebViewConfiguration configuration_;
    std::shared_ptr<platform::WebViewImage> favicon_;
    std::optional<Url> url_;
    std::string title_;
    double progress_ = 0.0;
    bool loading_ = false;
    std::vector<platform::BackForwardItem> back_, forward_;
    std::optional<platform::BackForwardItem> current_;
    sigc::signal<void(platform::WebViewProperty)> propertyChanged_;
    sigc::signal<void()> terminated_;
    std::weak_ptr<platform::WebViewNavigationDelegate> navigation_;
    std::weak_ptr<platform::WebViewUIDelegate> ui_;
    std::weak_ptr<platform::WebViewDownloadDelegate> download_;
    std::function<void(const Url&)> middleClick_;
    std::string userAgent_;
    bool inspectable_ = false;
    bool playingAudio_ = false;
    bool muted_ = false;
    platform::FullscreenState fullscreen_ = platform::FullscreenState::notInFullscreen;
    std::vector<std::function<void(std::shared_ptr<platform::WebViewImage>)>> pendingSnapshots_;
    std::vector<platform::JavaScriptCallback> pendingScripts_;
    platform::WebViewHost* host_ = nullptr;
    FakeHostedViews* hostedIn_ = nullptr;
    bool hidden_ = false;
    bool cursorSuppressed_ = false;
};

/// A host for fake web views, standing for the parking lot's hidden host or a page viewer.
class FakeWebViewHost : public platform::WebViewHost {
public:
    explicit FakeWebViewHost(const void* window = nullptr) : window_(window) {}

    void setWindow(const void* window) { window_ = window; }
    const void* window() const override { return window_; }
    void addWebView(platform::WebView& view) override { views_.add(view); }
    std::vector<platform::WebView*> webViews() const override { return views_.views(); }

private:
    const void* window_;
    FakeHostedViews views_{*this};
};

class FakeWebsiteDataStore : public platform::WebsiteDataStore {
public:
    explicit FakeWebsiteDataStore(std::optional<Uuid> id) : id_(id) {}
    std::optional<Uuid> identifier() const override { return id_; }
    void allCookies(std::function<void(std::vector<platform::StoredCookie>)> completion) override {
        completion(cookies);
    }
    void deleteCookie(const platform::StoredCookie& cookie) override {
        std::erase_if(cookies, [&](const auto& c) { return c.name == cookie.name && c.domain == cookie.domain; });
    }
    void removeAllData() override {
        ++dataWipes;
        cookies.clear();
    }
    /// The session's cookie jar.
    std::vector<platform::StoredCookie> cookies;
    /// How many times all of its data was removed.
    int dataWipes = 0;

private:
    std::optional<Uuid> id_;
};

class FakeContentRuleList : public platform::ContentRuleList {
public:
    explicit FakeContentRuleList(std::string id) : id_(std::move(id)) {}
    const std::string& identifier() const override { return id_; }

private:
    std::string id_;
};

/// Builds fake web views and keeps every one it made.
class FakeWebViewPlatform : public platform::WebViewPlatform {
public:
    std::shared_ptr<platform::WebView> makeWebView(const platform::WebViewConfiguration& configuration) override;
    std::shared_ptr<platform::WebsiteDataStore> dataStore(const Uuid& identifier) override;
    std::shared_ptr<platform::WebsiteDataStore> defaultDataStore() override { return defaultStore_; }
    /// A new store of no map each time (the ones handed out are kept in `ephemeralStores`).
    std::shared_ptr<platform::WebsiteDataStore> ephemeralDataStore() override {
        auto store = std::make_shared<FakeWebsiteDataStore>(std::nullopt);
        ephemeralStores.push_back(store);
        return store;
    }
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> ephemeralStores;
    void compileContentRuleList(const std::string& identifier, const std::string& json,
                                std::function<void(std::shared_ptr<platform::ContentRuleList>, std::string)> completion)
        override;

    void listDataStoreIdentifiers(std::function<void(const std::vector<Uuid>&)> completion) override {
        completion(storesOnDisk);
    }
    void removeDataStore(const Uuid& identifier, std::function<void(const std::string&)> completion) override {
        removedStores.push_back(identifier);
        std::erase(storesOnDisk, identifier);
        stores_.erase(identifier);
        completion(removalFailure);
    }

    std::vector<std::weak_ptr<FakeWebView>> made;
    /// Every address the views it made were asked to load, in order.
    std::shared_ptr<std::vector<FakeLoad>> loads = std::make_shared<std::vector<FakeLoad>>();
    /// The map stores the engine keeps on disk, and those it was asked to remove.
    std::vector<Uuid> storesOnDisk;
    std::vector<Uuid> removedStores;
    /// What a removal answers (empty: it worked).
    std::string removalFailure;
    /// Runs on every view as it is made (to script it before anyone uses it).
    std::function<void(FakeWebView&)> onMake;

private:
    std::shared_ptr<FakeWebsiteDataStore> defaultStore_ = std::make_shared<FakeWebsiteDataStore>(std::nullopt);
    std::map<Uuid, std::shared_ptr<FakeWebsiteDataStore>> stores_;
};

}  // namespace ombrel::test
