#pragma once

#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

class NavigationHistory;
class PageCapture;
class PageLoader;
class PinKeeper;
class TopicUpkeep;
struct ProbeNavigationInfo;

/// Probe navigation: a load the user or a page starts runs in a probe web view until
/// it settles (its address and resources hold still), and is then filed into the map
/// (promoted): into the site node it came from when it stayed on that site, into a
/// same-site child or ancestor, or into a new site node. A cross-site probe that
/// takes long is filed early; a new search that loads nothing times out and is rolled
/// back; a probe that settles on a blank page is discarded.
///
/// Owns the settle tasks, the early-promotion timer and the observation of probe web
/// views. It files through the page loader's records, reads and pictures a filed page
/// through the page capture, writes the visit into the history and keeps the pins a
/// filed page touches (its `Parts`), and starts settling when the loader says a probe's load finished; the rest it reaches
/// through its host. Split by job: state and
/// settle bookkeeping (ProbeNavigator.cpp), destination (…Destination.cpp),
/// promotion (…Promotion.cpp), settlement (…Settlement.cpp). Main thread only.
class ProbeNavigator {
public:
    /// The parts below the probes that they call.
    struct Parts {
        PageLoader& loader;
        PageCapture& capture;
        NavigationHistory& history;
        /// The pins a filed page touches: a background pin settles, the page a fold
        /// displaces and a web view that roamed off the promoted page are kept as pins.
        PinKeeper& pins;
        /// The analysis of a filed page: a page new to the map names its topic or gives its
        /// record its title.
        TopicUpkeep& upkeep;
    };
    ProbeNavigator(ProbeNavigatorHost& host, ProbeViewState state, Parts parts);
    ~ProbeNavigator();
    ProbeNavigator(const ProbeNavigator&) = delete;
    ProbeNavigator& operator=(const ProbeNavigator&) = delete;

    /// Starts what follows browsing web views: the early-promotion timer, the
    /// observation of every probe web view the load entry points make, and the
    /// refresh of the current site node after each change of the graph. Idempotent.
    void install();

    // ---- Settlement (ProbeNavigatorSettlement.cpp) -----------------------------------
    /// A load of a web view with an active probe finished: starts its settle task (a
    /// form chain waits for its quiet time, a new search and an outside address for
    /// their scripts).
    void settleFinishedLoad(const platform::WebViewPtr& webView);
    /// Starts the settle task of a probe whose page moved without a load (a route).
    void startChildSettlement(const platform::WebViewPtr& webView);
    /// Waits until the page's URL and resource count hold still (false: cancelled).
    platform::Task<bool> waitForProbeStability(platform::WebViewPtr webView, platform::CancellationToken token);
    /// Whether the page rendered nothing a person would see.
    platform::Task<bool> probeRenderedBlank(platform::WebViewPtr webView);
    /// Whether the web view has a settle task waiting.
    bool hasPendingSettlement(const platform::WebView& webView) const;
    /// Drops the settle task of the web view, if any.
    void cancelSettlement(const platform::WebView& webView);
    /// Wakes every settle task asleep so it ends (its owner is closing).
    void cancelAllSettlements();
    /// Starts the timer that files slow cross-site probes early and times out new
    /// searches that load nothing; idempotent.
    void startEarlyPromotionTimer();
    /// Whether the timer that promotes long-running cross-site probes early runs.
    bool isEarlyPromotionTimerRunning() const { return earlyPromotionTimer_.isScheduled(); }
    /// What follows a promotion: the title, the page analysis of a new page, the
    /// page's own reading of itself, its capture, and a pin's metadata.
    void runPromotionFollowUp(const platform::WebViewPtr& webView, const Url& url,
                              const std::optional<ProbePromotionResult>& result);
    /// Keeps a page a probe just filed in the page cache, with its web archive.
    platform::Task<void> capturePromotedPage(platform::WebViewPtr webView, Url url);

    // ---- Promotion (ProbeNavigatorPromotion.cpp) -------------------------------------
    /// Files the settled probe of the web view into the map; none when nothing was filed.
    std::optional<ProbePromotionResult> promoteSettledProbe(const platform::WebViewPtr& webView);
    /// A probe is filed on another site than the page it was clicked from.
    sigc::signal<void(const platform::WebView&)>& settledOnAnotherSite() { return settledOnAnotherSite_; }

    // ---- Destination (ProbeNavigatorDestination.cpp) ---------------------------------
    /// Files a probe's page relative to the site node it started from: a same-site
    /// child, the nearest same-site ancestor, else a new site node.
    ProbeDestinationResult resolveProbeDestination(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                   const platform::WebViewPtr& webView);
    /// Removes a site node left by a probe that went elsewhere, unless it holds more
    /// than that one page, a pin or children of its own.
    void cleanUpTransientSiteNode(const Uuid& originId, const std::string& why);

    // ---- New searches (ProbeNavigator.cpp) -------------------------------------------
    /// A new search's probe failed: what it made is rolled back, the failure is told and
    /// the page viewer leaves the failed probe.
    void newSearchProbeFailed(const platform::WebView& webView, const std::string& title);
    /// Rolls back what a failed new search created.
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
        bool formChain = false;
    };

    std::optional<ProbeToken> probeToken(const platform::WebView& webView) const;
    bool probeStillCurrent(const platform::WebView& webView, const std::optional<ProbeToken>& token) const;
    std::uint64_t enterSettlement(const platform::WebView& webView, platform::CancellationSource source);
    void leaveSettlement(const platform::WebView& webView, std::uint64_t serial);
    platform::Task<void> runChildSettleTask(platform::WebViewPtr webView, platform::CancellationToken token,
                                            std::uint64_t serial);
    platform::Task<void> runDelayedSettleTask(platform::WebViewPtr webView, bool promote);
    platform::Task<void> runFormChainSettleTask(platform::WebViewPtr webView, platform::CancellationToken token,
                                                std::uint64_t serial);
    void discardBlankProbe(const platform::WebViewPtr& webView);
    void checkForEarlyPromotions();
    void earlyPromoteCrossDomainProbe(const platform::WebViewPtr& webView, const Url& currentURL);
    std::optional<ProbePromotionResult> promoteEarlyPromotedProbe(const platform::WebViewPtr& webView,
                                                                  const ProbeNavigationInfo& probe,
                                                                  const Url& finalURL);
    /// Brings the current site node back in line with the graph after a change.
    void refreshCurrentPage();
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;

    ProbeNavigatorHost& host_;
    ProbeViewState state_;
    Parts parts_;
    std::vector<sigc::connection> connections_;
    /// The loader's word that a probe's load finished.
    sigc::connection loadFinishedWatch_;
    std::unordered_map<const platform::WebView*, SettlementTask> settlementTasks_;
    std::uint64_t nextSettlementSerial_ = 1;
    platform::ScopedTimer earlyPromotionTimer_;
    sigc::signal<void(const platform::WebView&)> settledOnAnotherSite_;
    /// Last member: its tokens expire first, before the state the tasks touch goes.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
