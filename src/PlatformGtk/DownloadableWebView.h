#pragma once

#include "Platform/WebView.h"
#include "Platform/DownloadableWebViewRules.h"
#include "Platform/HeldNavigations.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;

namespace ombrel::platform::gtk {

class ScriptHandlerCloser;
class UnlabeledTextFallback;

/// The browser's web view on WebKitGTK. Besides the `WebView` interface it adds:
/// the engine's download items of the context menu download what the engine's own
/// hit test found (http, https, blob and data addresses only) through the download
/// delegate; Alt with a right click forces the engine's menu on pages that replace
/// it; Escape leaves the simulated video full screen; the editing shortcuts reach
/// the page's editor; a parked view takes no pointer. Each view has a content
/// manager of its own mirroring the shared user content, so every script message
/// is known to come from it (or from a window its page opened: the engine hands a
/// window's messages to its opener's manager); a handler a page floods far past its
/// limits is closed to that page until the view loads another.
class DownloadableWebView final : public WebView {
public:
    /// Use `GtkWebViewPlatform::makeWebView`.
    explicit DownloadableWebView(const WebViewConfiguration& configuration);
    ~DownloadableWebView() override;

    /// The view behind a widget made by this class, or none.
    static DownloadableWebView* fromWidget(GtkWidget* widget);

    GtkWidget* widget() const;
    WebKitWebView* webKitView() const { return view_; }

    // WebView
    void load(const Url& url) override;
    void loadHtml(const std::string& html, const std::optional<Url>& baseUrl) override;
    void loadData(const std::string& bytes, const std::string& mimeType, const std::optional<Url>& baseUrl) override;
    void stopLoading() override;
    void reload() override;
    void reloadFromOrigin() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    std::vector<BackForwardItem> backList() const override;
    std::vector<BackForwardItem> forwardList() const override;
    std::optional<BackForwardItem> currentItem() const override;
    void goToBackForwardItem(int offset) override;
    std::optional<Url> url() const override;
    std::string title() const override;
    double estimatedProgress() const override;
    bool isLoading() const override;
    std::shared_ptr<WebViewImage> favicon() const override;
    sigc::signal<void(WebViewProperty)>& propertyChanged() override { return propertyChanged_; }
    using WebView::evaluateJavaScript;
    void evaluateJavaScript(const std::string& script, const std::optional<std::string>& worldName,
                            JavaScriptCallback completion) override;
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) override { navigation_ = delegate; }
    void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) override { ui_ = delegate; }
    void setDownloadDelegate(std::weak_ptr<WebViewDownloadDelegate> delegate) override { download_ = delegate; }
    std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const override { return navigation_.lock(); }
    std::shared_ptr<WebViewUIDelegate> uiDelegate() const override { return ui_.lock(); }
    std::shared_ptr<WebViewDownloadDelegate> downloadDelegate() const override { return download_.lock(); }
    void startDownload(const Url& url) override;
    void setMiddleClickLinkHandler(std::function<void(const Url&)> handler) override {
        onMiddleClickLink_ = std::move(handler);
    }
    void setCustomUserAgent(const std::string& userAgent) override;
    std::string customUserAgent() const override;
    void setInspectable(bool inspectable) override;
    std::shared_ptr<WebsiteDataStore> dataStore() const override { return configuration_.dataStore; }
    const WebViewConfiguration& configuration() const override { return configuration_; }
    void takeSnapshot(std::function<void(std::shared_ptr<WebViewImage>)> completion) override;
    void saveWebArchive(const std::filesystem::path& file, std::function<void(bool)> completion) override;
    std::optional<std::string> sessionState() const override;
    bool restoreSessionState(const std::string& data) override;
    void find(const std::string& text, const FindOptions& options, std::function<void(unsigned)> completion) override;
    void findNext() override;
    void findPrevious() override;
    void finishFind() override;
    bool isPlayingAudio() const override;
    bool hasTypedInput() const override;
    void terminateWebProcess() override;
    bool isMuted() const override;
    void setMuted(bool muted) override;
    FullscreenState fullscreenState() const override { return fullscreen_; }
    sigc::signal<void()>& webProcessTerminated() override { return terminated_; }
    WebViewHost* host() const override;
    void removeFromHost() override;
    bool isHidden() const override;
    void setHidden(bool hidden) override;
    bool isCursorTrackingSuppressed() const override { return cursorSuppressed_; }
    void setCursorTrackingSuppressed(bool suppressed) override;

    /// The page zoom (1.0 is actual size).
    double zoomLevel() const;
    void setZoomLevel(double level);

    /// What the last context menu's hit test found (for tests and the menu actions).
    const std::optional<DownloadableWebViewRules::HitTarget>& contextMenuTarget() const { return contextMenuTarget_; }
    /// Runs a context-menu download item as the menu would.
    void runContextMenuDownload(DownloadableWebViewRules::ContextMenuItem item);

private:
    struct Signals;
    friend struct Signals;

    void syncUserContent();
    /// Hands the delegate the load start and redirects held back while the page's
    /// navigation was not yet told from a frame's.
    void releaseHeldLoadEvents();
    /// Decides a navigation response once the navigation itself is settled.
    void decideResponse(WebKitPolicyDecision* decision, const NavigationResponse& info);
    void setFullscreenState(FullscreenState state);
    void emit(WebViewProperty property) { propertyChanged_.emit(property); }

    WebViewConfiguration configuration_;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    bool startingOwnDownload_ = false;
    /// Navigations of unknown frame, let through until their response tells.
    HeldNavigations heldNavigations_;
    /// The address of a load this object started, until the engine asks about it.
    std::optional<std::string> ownLoad_;
    /// The user name and password of the last address loaded that carried them: the
    /// engine loads the address without them and is given them when the site asks
    /// (`Signals::authenticate`), so no address it reports, caches or saves holds them.
    struct LoadCredentials {
        std::string host, user, password;
    };
    std::optional<LoadCredentials> loadCredentials_;
    /// The address handed to the engine for `url`, keeping its credentials aside.
    std::string engineAddress(const Url& url);
    /// A load start (and its redirects) not yet handed to the delegate.
    bool loadStartHeld_ = false;
    /// The page's load has started and not yet committed or failed.
    bool pageLoadUnderWay_ = false;
    int heldRedirects_ = 0;
    /// A page navigation refused at its response: its failure is the refusal's.
    struct RefusedLoad {
        std::string address;
        bool startWasReported = false;
    };
    std::optional<RefusedLoad> refusedLoad_;
    std::map<std::string, std::optional<std::string>> registeredHandlers_;  // name -> world
    /// The handlers closed to the page on show because it floods them.
    std::unique_ptr<ScriptHandlerCloser> closedHandlers_;
    /// Reads again as Western text a page that names no set and is not UTF-8.
    std::unique_ptr<UnlabeledTextFallback> unlabeledText_;
    std::vector<unsigned long> messageConnections_;
    sigc::connection contentChanged_;
    sigc::signal<void(WebViewProperty)> propertyChanged_;
    sigc::signal<void()> terminated_;
    std::weak_ptr<WebViewNavigationDelegate> navigation_;
    std::weak_ptr<WebViewUIDelegate> ui_;
    std::weak_ptr<WebViewDownloadDelegate> download_;
    std::function<void(const Url&)> onMiddleClickLink_;
    FullscreenState fullscreen_ = FullscreenState::notInFullscreen;
    bool cursorSuppressed_ = false;
    bool typedInput_ = false;
    std::optional<DownloadableWebViewRules::HitTarget> contextMenuTarget_;
    unsigned clearTargetSource_ = 0;
    std::function<void(unsigned)> findCompletion_;
    /// Expires with this object, for callbacks that must not outlive it.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

/// The page zoom of a web view made by this platform; 1.0 for any other.
double zoomLevel(const WebView& view);
/// Sets the page zoom of a web view made by this platform; others are left alone.
void setZoomLevel(WebView& view, double level);

}  // namespace ombrel::platform::gtk
