#pragma once

#include "App/SandboxMigration.h"
#include "Database/DatabaseMigrator.h"
#include "Models/Map.h"
#include "Models/SiteNode.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/WebViewConfiguration.h"
#include "Services/Webviews/WebViewEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;
struct Branch;

/// The one browser view model, owned by the application object for the whole run.
/// Constructing it runs the browser's start-up: the old sandbox data is copied when
/// needed, the database is opened and migrated, every map gets its website data
/// store id, and the web view factory is pointed at the current map's store so
/// every web view it makes belongs to that map. Main thread only.
class BrowserViewModel {
public:
    /// What the start-up works on; the defaults are the real locations.
    struct StartupEnvironment {
        SandboxMigrationPaths sandboxPaths = SandboxMigrationPaths::standard();
        /// Runs the database's background clean-up; none: a utility worker.
        db::BackgroundRunner databaseBackground;
    };

    BrowserViewModel();
    explicit BrowserViewModel(StartupEnvironment environment);
    virtual ~BrowserViewModel();
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;

    /// The live view model, if any (not owned).
    static BrowserViewModel* current();

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);

    /// The website data store of a map: the engine's persistent store of the map's
    /// data-store id (one store object per id for the run), or the engine's default
    /// store when the map has no id. None when no web view engine is installed.
    static std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map);
    /// The current map's store, or the engine's default store without a current map.
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const;
    /// The map on show, as read at start-up (none when the database could not be read).
    const std::optional<Map>& currentMap() const { return currentMap_; }

    /// The loaded map graph (absent only when loading failed).
    MindmapGraph* mindmap() const { return mindmap_.get(); }

private:
    void loadMindmapGraph();
    void configureWebViewFactory();

    std::optional<Map> currentMap_;
    std::unique_ptr<MindmapGraph> mindmap_;

    // Probe navigation and page capture
public:
    using WebViewPtr = platform::WebViewPtr;

    /// A visit recorded in a site node.
    struct AddPageResult {
        Page page;
        bool isNewPage = false;
    };
    /// The site node a probe's page went into.
    struct ProbePageCreationResult {
        Uuid siteNodeId;
        Uuid branchId;
        std::optional<Uuid> pageId;
    };
    /// Where destination resolution filed a probe's page.
    struct ProbeDestinationResult {
        Uuid siteNodeId;
        Uuid branchId;
        std::optional<Uuid> pageId;
        bool addedNewPage = false;
        bool probeWebViewDisposed = false;
    };
    /// What promotion filed, for the follow-up work of its caller.
    struct ProbePromotionResult {
        Uuid siteNodeId;
        Uuid branchId;
        bool addedNewPage = false;
        bool sameDomainInPlace = false;
        std::optional<Uuid> pinCapturePageId;
    };
    /// What to roll back when a new search fails.
    struct NewSearchRollback {
        std::optional<Uuid> priorSiteNodeId;
        std::optional<Uuid> targetBranchId;
        std::optional<Uuid> targetSubtopicId;
        std::optional<std::string> typedQuery;
        std::optional<Uuid> createdSiteNodeId;
        std::optional<Uuid> createdBranchId;
    };
    /// One entry the navigation history was asked to record.
    struct HistoryVisit {
        Url url;
        Uuid siteNodeId;
        Uuid pageId;
        bool lineageSpawn = false;
    };

    // Lookups (all maps, stored order; copies).
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const;
    std::optional<Branch> findBranchContaining(const Uuid& siteNodeId) const;
    std::vector<Uuid> getDescendantSiteNodeIds(const Uuid& siteNodeId) const;
    std::optional<Page> boundActivePage(const Uuid& siteNodeId, const platform::WebView& webView) const;
    struct SiteNodeLocation {
        std::size_t branchIndex = 0;
        std::size_t siteNodeIndex = 0;
        SiteNode siteNode;
    };
    std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const Uuid& siteNodeId) const;
    std::optional<SiteNode> findPageByURL(const Url& url, bool scopedToCurrentMap) const;
    std::optional<SiteNode> findChildPageByDomain(const Url& url, const Uuid& parentId, const Uuid& branchId) const;
    std::optional<SiteNode> findPageByDomainInBranchExcluding(const Url& url, const Uuid& branchId,
                                                              const std::optional<Uuid>& excludingPageId) const;
    /// Brings the current site node back in line with the graph after a change.
    void refreshCurrentPage();

    // Filing.
    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId);
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const WebViewPtr& webView);
    ProbePageCreationResult createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const WebViewPtr& webView, const Uuid& branchId);
    ProbeDestinationResult resolveProbeDestination(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                   const WebViewPtr& webView);
    std::optional<ProbePromotionResult> promoteSettledProbe(const WebViewPtr& webView);
    /// Records a URL as the site node's last viewed page when it is one of its pages.
    void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId);

    // Settlement.
    /// A load of the web view finished: starts the settle task of its probe, or runs
    /// the page-load work of a bound page.
    void webViewDidFinishLoad(const WebViewPtr& webView);
    /// Waits until the page's URL and resource count hold still (false: cancelled).
    platform::Task<bool> waitForProbeStability(WebViewPtr webView, platform::CancellationToken token);
    platform::Task<bool> probeRenderedBlank(WebViewPtr webView);
    void discardBlankProbe(const WebViewPtr& webView);
    void startEarlyPromotionTimer();
    void checkForEarlyPromotions();
    void earlyPromoteCrossDomainProbe(const WebViewPtr& webView, const Url& currentURL);
    /// Whether the web view has a settle task waiting.
    bool hasPendingSettlement(const platform::WebView& webView) const;

    // Loading under a probe (until the load entry points of the core land).
    /// Loads `url` in the web view under a probe from the current site node (none: a new search).
    void loadURLAsProbe(const WebViewPtr& webView, const Url& url);
    /// Starts a probe for a navigation the web view began by itself (a link, a form).
    void startProbeForNavigation(const WebViewPtr& webView, const Url& url);
    /// Follows the web view's URL, title and loading state; idempotent.
    void setupURLObservation(const WebViewPtr& webView);

    // State (seams until the core's own state, history and roll-back land).
    const std::optional<SiteNode>& currentSiteNodeValue() const { return currentSiteNode_; }
    void setCurrentSiteNodeValue(std::optional<SiteNode> siteNode);
    const std::optional<Uuid>& scrollTargetPageId() const { return scrollToPageId_; }
    WebViewPtr probeWebViewValue() const { return probeWebView_.lock(); }
    std::optional<NewSearchRollback> newSearchRestoreRecord;
    std::optional<std::string> newSearchErrorText;
    const std::vector<HistoryVisit>& historyVisits() const { return historyVisits_; }
    WebViewRegistry& probePool() const;
    NavigationStateStore& probeNavStates() const;
    /// Test wiring: a private pool and state store.
    void usePoolForTesting(WebViewRegistry* registry);
    void recordHistoryVisit(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool lineageSpawn);
    void rollBackFailedNewSearch();

private:
    /// What identifies the probe a task was started for.
    struct ProbeToken {
        Date startTime;
        Url initialClickURL;
        bool operator==(const ProbeToken&) const = default;
    };
    struct SettlementTask {
        platform::CancellationSource cancel;
        std::uint64_t serial = 0;
    };
    std::optional<ProbeToken> probeToken(const platform::WebView& webView) const;
    bool probeStillCurrent(const platform::WebView& webView, const std::optional<ProbeToken>& token) const;
    void bindWebViewToPage(const WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId);
    Uuid registerInPool(const WebViewPtr& webView);
    void cleanUpTransientSiteNode(const Uuid& originId, const SiteNode& ancestor);
    std::optional<ProbePromotionResult> promoteEarlyPromotedProbe(const WebViewPtr& webView,
                                                                  const ProbeNavigationInfo& probe, const Url& finalURL);
    /// Ends a pending background pin by removing its page (a soft delete).
    void removePendingPinPage(const Uuid& pageId);
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId);
    void cancelSettlement(const platform::WebView& webView);
    std::uint64_t enterSettlement(const platform::WebView& webView, platform::CancellationSource source);
    void leaveSettlement(const platform::WebView& webView, std::uint64_t serial);
    platform::Task<void> runChildSettleTask(WebViewPtr webView, platform::CancellationToken token, std::uint64_t serial);
    platform::Task<void> runDelayedSettleTask(WebViewPtr webView, bool promote);
    platform::Task<void> runFormChainSettleTask(WebViewPtr webView, platform::CancellationToken token,
                                                std::uint64_t serial);
    void runPromotionFollowUp(const WebViewPtr& webView, const Url& url,
                              const std::optional<ProbePromotionResult>& result);
    void handlePageLoadFinished(const WebViewPtr& webView, const Url& url);
    void handleTitleChange(const std::string& title, const WebViewPtr& webView);
    void handleLoadingChange(const WebViewPtr& webView);
    void handleURLChange(const WebViewPtr& webView);

    std::optional<SiteNode> currentSiteNode_;
    std::optional<Uuid> scrollToPageId_;
    platform::WeakWebViewPtr probeWebView_;
    std::vector<HistoryVisit> historyVisits_;
    WebViewRegistry* pool_ = nullptr;
    mutable std::shared_ptr<NavigationStateStore> navStates_;
    std::unordered_map<const platform::WebView*, SettlementTask> probeSettlementTasks_;
    std::uint64_t nextSettlementSerial_ = 1;
    platform::ScopedTimer earlyPromotionTimer_;
    /// Web views whose URL, title and loading state are followed, with their last finished URL.
    struct Observed {
        std::vector<sigc::connection> connections;
        bool wasLoading = false;
        std::optional<Url> lastFinishedURL;
    };
    std::unordered_map<const platform::WebView*, Observed> observed_;
    std::shared_ptr<bool> probeAlive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel
