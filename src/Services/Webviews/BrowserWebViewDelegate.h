#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/Observable.h"
#include "Platform/WebView.h"
#include "Platform/WebViewPrompts.h"
#include "Services/Webviews/NavigationActionPolicy.h"
#include "Services/Webviews/NavigationResponsePolicy.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/WebViewEntry.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

class WebViewRegistry;
class WebViewFactory;
class NavigationStateStore;

/// The navigation, UI and download delegate of every web view the browser makes:
/// applies the navigation rules, decides responses, follows loads to their end,
/// adopts the windows pages open, saves downloads under names of their own, shows a
/// page's dialogs and receives the page scripts' messages. The filing of pages into
/// the map (probes, promotion, background pins) is reached through `FollowUps`;
/// without them the delegate keeps plain browsing working in the view itself.
/// Main thread only.
class BrowserWebViewDelegate final : public platform::WebViewNavigationDelegate,
                                     public platform::WebViewUIDelegate,
                                     public platform::WebViewDownloadDelegate,
                                     public std::enable_shared_from_this<BrowserWebViewDelegate> {
public:
    using WebView = platform::WebView;

    /// The work the navigation rules start after answering the engine, handed over by
    /// the view model's navigation follow-ups (which reach its probe and pin code).
    /// Each is optional.
    struct FollowUps {
        std::function<void(const Url&, WebView& from)> openURLInBackground;
        std::function<void(const Url&, WebView& from)> loadCrossDomainClickInProbe;
        std::function<void(const NavigationActionPolicy::KnownPage&, WebView& from)> activateExistingPage;
        /// A probe redirected to another site was cancelled; `cancelled` is its record.
        std::function<void(WebView&, const Url& target, const ProbeNavigationInfo& cancelled)>
            reprobeInterceptedRedirect;
        std::function<void(WebView&, const Url& target)> reprobeSettledRedirect;
        std::function<void(WebView&, const Url& current)> promoteForceSettledProbe;
        std::function<void(WebView&, const Url& target)> startInPlaceProbe;
        /// The rules let the view's page load `url` again in its main frame (a reload the
        /// page or the engine asked for).
        std::function<void(WebView&, const Url&)> reloadLetRun;
        /// A new search's probe failed before it reached a page; `title` names the failure.
        std::function<void(WebView&, const std::string& title)> newSearchFailed;
        /// A window the user opened from a page was adopted (asked for `url`, empty when
        /// none): it is followed like a click, so its page is filed when it settles.
        std::function<void(const platform::WebViewPtr& popup, WebView& opener, const Url& url)> adoptPopup;
        /// The adopted window is shown: as a window of its own the user opened (no size
        /// asked, or of the opener's site), or as one a script sized on another site.
        std::function<void(const platform::WebViewPtr& popup, bool openedAsNewWindow)> popupShown;
        /// The page of an adopted window closed it (before the view goes).
        std::function<void(WebView& popup)> popupClosed;
        /// A load failed (not cancelled, not turned into a download) in a view that may
        /// be loading a background pin: that pin stays, without a web view of its own.
        std::function<void(WebView&)> pendingPinLoadFailed;
        /// A finished load in a view with no probe: capture the page.
        std::function<void(WebView&, const Url&)> capturePageAfterLoad;
        /// A form in the view's page was submitted (the loads it leads to follow).
        std::function<void(WebView&)> formSubmitted;
        // Lookups the rules read while they decide (all optional).
        /// The address of a site node the map still holds.
        std::function<std::optional<Url>(const Uuid& siteNodeId)> siteNodeURL;
        /// A live page of the current map whose identity matches the address.
        std::function<std::optional<NavigationActionPolicy::KnownPage>(const Url&)> findPageInCurrentMap;
        /// A live page of the view's origin site node matching the address, other than
        /// the page bound to the view itself.
        std::function<std::optional<NavigationActionPolicy::KnownPage>(WebView&, const Url&)>
            findOtherPageInOriginSiteNode;
        /// Answers the AI's cookie question: the prompt in, the reply out (none: unavailable).
        std::function<void(const std::string& prompt, std::function<void(std::optional<std::string>)>)> askAI;
        /// A button of one of the program's summary documents was pressed (the owner
        /// checks the sending view's document and the payload).
        std::function<void(const nlohmann::json& body, WebView& from)> topicSummaryAction;
        std::function<void(const nlohmann::json& body, WebView& from)> agentPageAction;
    };

    /// The owners of what pages ask of the user and report of their sound (site
    /// permissions, geolocation, notifications, audio), and the start of each
    /// navigation, after which a page's open requests are over.
    struct SitePages {
        std::function<void(const nlohmann::json& body, const std::string& host, WebView&)> webGeolocation;
        std::function<void(const nlohmann::json& body, const std::string& host, WebView&)> webNotification;
        std::function<void(bool playing, const std::string& frameKey, WebView&)> audioState;
        std::function<void(WebView&)> navigationStarted;
    };

    struct Environment {
        WebViewRegistry* registry = nullptr;           // none: the shared pool
        WebViewFactory* factory = nullptr;             // none: the shared factory
        NavigationStateStore* navigationState = nullptr;  // none: every view reads idle
        std::shared_ptr<platform::WebViewPrompts> prompts;
        /// The folder downloads are saved in; none: the setting, else the desktop's.
        std::function<std::filesystem::path()> downloadFolder;
        /// The view the page viewer shows (the displayed web view).
        std::function<platform::WebViewPtr()> displayedWebView;
        /// Shows a window a page opened; none: the view stays in the pool.
        std::function<void(const platform::WebViewPtr&)> presentPopup;
        /// Takes the window into or out of full screen (simulated video fullscreen).
        std::function<void(bool)> setWindowFullscreen;
        /// A window a page opened closed itself.
        std::function<void(const WebView&)> popupClosed;
        FollowUps followUps;
        /// What the page pane shows of loads (the view model's): the veil over a
        /// clicked link, the end of a failed load, and forward items left behind.
        struct PagePane {
            std::function<void(bool crossSiteNode)> beginLinkNavigationVeil;
            /// A navigation committed: the veil lifts, a restored page's preview ends.
            std::function<void(WebView&)> committed;
            std::function<void(WebView&)> loadFailed;
            std::function<void(WebView&)> recordForwardClip;
        } pagePane;
    };

    explicit BrowserWebViewDelegate(Environment environment);
    ~BrowserWebViewDelegate() override;

    /// Makes this the delegate of every view the factory makes, and installs the page
    /// scripts and their message handlers on the factory's shared user content.
    void install(WebViewFactory& factory);

    /// Hands the filing of pages (probes, promotion, known pages) to their owner, and
    /// the navigation state its phases are read from.
    void setFollowUps(FollowUps followUps, NavigationStateStore* navigationState) {
        auto askAI = std::move(env_.followUps.askAI);
        env_.followUps = std::move(followUps);
        if (!env_.followUps.askAI) env_.followUps.askAI = std::move(askAI);
        if (navigationState) env_.navigationState = navigationState;
    }

    /// Hands the pages' permission requests and sound reports to their owners.
    void setSitePages(SitePages sitePages) { sitePages_ = std::move(sitePages); }

    /// Connects the page pane's loading indication (see `Environment::PagePane`).
    void setPagePane(Environment::PagePane pagePane) { env_.pagePane = std::move(pagePane); }

    /// Sets how windows that pages open are shown and put away.
    void setPopupPresenter(std::function<void(const platform::WebViewPtr&)> present,
                           std::function<void(const WebView&)> closed) {
        env_.presentPopup = std::move(present);
        env_.popupClosed = std::move(closed);
    }

    /// Applies the global cookie-rejection setting to the scripts of new pages and to
    /// the pages open now. The switches the user set per site are left as they are.
    void syncCookieRejectionSetting(bool enabled);
    /// Applies the banner-removal setting the same way.
    void syncBannerRemovalSetting(bool enabled);

    /// The router of the page scripts' messages.
    PageScriptMessageRouter& router() { return *router_; }

    // Published state of the page shown (the cookie shield of the control bar).
    platform::Observable<bool> cookiesAutoRejected{false};
    platform::Observable<bool> cookiesPreviouslyHandled{false};
    platform::Observable<bool> cookieRejectionDisabledForSite{false};
    /// A page's video is shown over the whole window.
    platform::Observable<bool> isVideoFullscreen{false};
    /// Ends the simulated video fullscreen (the page's exit, Escape, the window leaving full screen).
    void handleFullscreenExit();
    void setWindowFullscreenHandler(std::function<void(bool)> handler) { env_.setWindowFullscreen = std::move(handler); }
    /// The icons the download page draws (the icon theme's, found by the front end).
    void setDownloadPageIcons(NavigationResponsePolicy::PlaceholderIcons icons) { downloadPageIcons_ = std::move(icons); }


    /// Marks a load the browser itself starts in `view` (the rules let it through).
    void noteApplicationLoad(WebView& view, const Url& url);
    /// Loads `url` in `view` as the browser's own load.
    void loadAsApplication(WebView& view, const Url& url);

    /// The sessions pages browse in: one per map.
    using DataStores = std::vector<std::shared_ptr<platform::WebsiteDataStore>>;
    /// 3 s from now, removes the consent cookies that record no refusal (refusals are
    /// kept, so banners stay answered) from each session `stores` names then.
    void scheduleLaunchCookieCleanup(std::function<DataStores()> stores);

    /// Switches cookie auto-rejection off or on for the site of the displayed view.
    void toggleCookieRejection();

    // WebViewNavigationDelegate
    void decidePolicyForNavigationAction(WebView&, const platform::NavigationAction&,
                                         std::function<void(platform::NavigationPolicy)> decide) override;
    void decidePolicyForResponse(WebView&, const platform::NavigationResponse&,
                                 std::function<void(platform::ResponsePolicy)> decide) override;
    void didStartProvisionalNavigation(WebView&) override;
    void didReceiveServerRedirect(WebView&) override;
    void didCommitNavigation(WebView&) override;
    void didFinishNavigation(WebView&) override;
    void didFailNavigation(WebView&, const platform::WebViewError&) override;
    bool showsEngineErrorPage(WebView&) override;
    void webContentProcessDidTerminate(WebView&) override;

    // WebViewUIDelegate
    std::shared_ptr<WebView> createWebView(WebView& opener, const platform::WebViewConfiguration& configuration,
                                           const platform::NavigationAction& action) override;
    void webViewDidClose(WebView&) override;
    void webViewReadyToShow(WebView& window, const WindowFeatures& features) override;
    bool runJavaScriptDialog(WebView&, const platform::JavaScriptDialog& dialog,
                             std::function<void(platform::JavaScriptDialogAnswer)> answer) override;
    void decideMediaCapturePermission(WebView&, const platform::MediaCaptureRequest& request,
                                      std::function<void(bool)> decide) override;
    bool runOpenPanel(WebView&, const platform::OpenPanelRequest& request,
                      std::function<void(std::optional<std::vector<std::filesystem::path>>)> choose) override;

    // WebViewDownloadDelegate
    void decideDestination(platform::WebViewDownload&, const std::string& suggestedFilename,
                           std::function<void(std::optional<std::filesystem::path>)> decide) override;
    void downloadProgressed(platform::WebViewDownload&, double fraction) override;
    void downloadFinished(platform::WebViewDownload&) override;
    void downloadFailed(platform::WebViewDownload&, const platform::WebViewError&) override;


    /// The placeholder page's record of a view (for tests and the page's buttons).
    struct Placeholder {
        Url originalURL;
        /// Where the download page is shown (`kDownloadPageAddress` and a random name
        /// of its own): its buttons act only while the view shows that address.
        Url pageURL;
        std::optional<std::filesystem::path> destination;
        std::optional<std::filesystem::path> folder;
        /// The last state shown, shown again once the page has loaded: a small
        /// file can finish before the download page is there to be told.
        std::string state;
        std::string detail;
    };
    const Placeholder* placeholder(const WebView& view);

    /// Seconds of the monotonic clock; crashes are counted against it.
    static constexpr double kConventionalBackForwardSeconds = 1.0;

private:
    /// The view whose new search just failed, between the failure and the engine's
    /// question about its error page (compared, never used).
    const WebView* failedNewSearchView_ = nullptr;
    WebViewRegistry& registry() const;
    WebViewFactory& factory() const;
    bool isDisplayed(const WebView& view) const;
    std::filesystem::path downloadFolder() const;
    NavigationActionPolicy::Snapshot snapshot(WebView& view, const platform::NavigationAction& action);
    void carryOut(WebView& view, const Url& url, const NavigationActionPolicy::Decision& decision);
    void openInBackground(const Url& url, WebView& from);
    void handleCookieConsent(const std::string& type, const nlohmann::json& body, WebView& view);
    void handleFullscreenAction(const std::string& action, WebView& view);
    void handleDownloadAction(const std::string& action, const std::string& page, WebView& sender);
    /// Whether `window` is a window `opener`'s page opened.
    static bool isOpenerOf(const WebView& opener, const WebView& window);
    void updatePlaceholder(WebView& view, const std::string& state, const std::string& detail);
    std::shared_ptr<WebView> viewForDownload(platform::WebViewDownload& download) const;

    Environment env_;
    SitePages sitePages_;
    std::unique_ptr<PageScriptMessageRouter> router_;
    /// Bookkeeping per view that never outlives its view: an entry whose view is gone
    /// (another view may reuse its address) reads as absent.
    template <typename T>
    class PerView {
    public:
        T* find(const WebView& view) {
            auto it = entries_.find(&view);
            if (it == entries_.end()) return nullptr;
            if (it->second.first.lock().get() != &view) {
                entries_.erase(it);
                return nullptr;
            }
            return &it->second.second;
        }
        T& set(WebView& view, T value) {
            auto& entry = entries_[&view];
            entry = {view.weak_from_this(), std::move(value)};
            return entry.second;
        }
        T& operator()(WebView& view) {
            if (T* found = find(view)) return *found;
            return set(view, T{});
        }
        /// The first live view whose entry `matches`.
        template <typename Pred>
        std::shared_ptr<WebView> viewWhere(Pred matches) {
            for (auto& [identity, entry] : entries_)
                if (auto view = entry.first.lock(); view && view.get() == identity && matches(entry.second)) return view;
            return nullptr;
        }
        void erase(const WebView& view) { entries_.erase(&view); }
        bool contains(const WebView& view) { return find(view) != nullptr; }

    private:
        std::map<const WebView*, std::pair<std::weak_ptr<WebView>, T>> entries_;
    };

    PerView<bool> conventionalBackForward_;
    PerView<Url> applicationLoads_;
    PerView<std::vector<double>> crashTimes_;
    /// When each opener last had a window adopted (the scheduler's clock).
    PerView<double> lastPopupAt_;
    /// Links the user clicked in a frame of each view's page (loading in the frame), with
    /// when (the scheduler's clock): the navigation each starts is the frame's. The last
    /// few, for `kFrameLinkClickSeconds`.
    struct FrameLinkClick {
        Url url;
        double at = 0;
    };
    PerView<std::vector<FrameLinkClick>> frameLinkClicks_;
    static constexpr std::size_t kFrameLinkClicksKept = 8;
    static constexpr double kFrameLinkClickSeconds = 2.0;
    /// What each window adopted was asked for, until it is shown.
    struct PopupRequest {
        std::weak_ptr<WebView> opener;
        Url url;
    };
    PerView<PopupRequest> popupRequests_;
    PerView<Placeholder> placeholders_;
    PerView<std::string> committedURLs_;
    std::map<const platform::WebViewDownload*, std::weak_ptr<WebView>> downloadViews_;
    /// The dialogs of the site each view shows (`host`: its page's): how many it showed,
    /// and whether the user stopped them (they are then answered at once, as a cancel,
    /// until the view moves to another site).
    struct PageDialogs {
        std::string host;
        int shown = 0;
        bool stopped = false;
    };
    PerView<PageDialogs> pageDialogs_;
    /// What the user answered each site about the camera and the microphone, for this run.
    std::map<std::pair<std::string, int>, bool> mediaCaptureAnswers_;
    std::vector<std::shared_ptr<WebView>> popups_;
    NavigationResponsePolicy::PlaceholderIcons downloadPageIcons_;
    /// A page gets one window per click: a second one this soon after is refused.
    static constexpr double kPopupSpacingSeconds = 1.0;
    /// Files a page makes itself (blob and data addresses) need no server: a page saves
    /// `kInPageDownloadBurst` at once, then one every `kInPageDownloadSpacingSeconds`;
    /// past that its downloads are cancelled. What is left of each view's allowance,
    /// and when it was last counted (the scheduler's clock).
    struct DownloadAllowance {
        double left = 0;
        double countedAt = 0;
    };
    PerView<DownloadAllowance> inPageDownloads_;
    static constexpr double kInPageDownloadBurst = 5;
    static constexpr double kInPageDownloadSpacingSeconds = 1.0;
    /// Whether the view's page may save one more file it made itself (and counts it).
    bool admitInPageDownload(WebView& view);
    std::vector<sigc::connection> settingConnections_;
    std::weak_ptr<WebView> elevatedWebView_;
    std::unique_ptr<platform::ObserverToken> exitObserver_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace ombrel
