#pragma once

#include "Models/NavigationHistoryEntry.h"
#include "Models/SiteNode.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"
#include "ViewModels/History/HistoryNavigatorHost.h"
#include "ViewModels/History/NavigationHistory.h"

#include <cstdint>
#include <optional>

namespace ombrel {

class LinkVeil;
class PageActivator;
class PinKeeper;

/// The parts below the history navigator it calls: the map's navigation history (the
/// trail it walks), the activation of known pages (the page a step lands on), the link
/// veil (the forward items clicks left behind) and the pins (the pin that opened the
/// page on screen). They outlive the navigator.
struct HistoryNavigatorParts {
    NavigationHistory& history;
    PageActivator& activation;
    LinkVeil& linkVeil;
    PinKeeper& pins;
};

/// Moving the viewer through the map's history: Back and Forward through the ledger
/// (skipping visits whose pages are gone, bringing back a site node closed since), the
/// steps from site node to site node and the lineage jumps, and the arrows of the web
/// view on screen, which step through its own list first. Owns the flags the toolbar
/// and the map pane show of them. The trail it walks is the history's
/// (`NavigationHistory`); it reaches the map and the page pane through its host. Split by job: the
/// ledger's steps and the flags (HistoryNavigator.cpp), the site-node steps and the web
/// view's own arrows (HistoryNavigatorSteps.cpp). Main thread only.
class HistoryNavigator {
public:
    HistoryNavigator(HistoryNavigatorHost& host, HistoryNavigatorParts parts, HistoryViewState state);
    HistoryNavigator(const HistoryNavigator&) = delete;
    HistoryNavigator& operator=(const HistoryNavigator&) = delete;

    // ---- Published state -------------------------------------------------------------
    /// A step through the ledger that way leads to a live page other than the current one.
    Published<bool> canNavigateBack{false};
    Published<bool> canNavigateForward{false};
    /// There is a site-node step before (after) the current one.
    Published<bool> canStepBackSiteNode{false};
    Published<bool> canStepForwardSiteNode{false};
    /// A request to the map to focus this site node.
    Published<std::optional<Uuid>> mindmapFocusRequest;
    /// The arrows of the page pane lead somewhere: the web view's own list, a lineage
    /// jump or the ledger.
    Published<bool> activeWebViewCanGoBack{false};
    Published<bool> activeWebViewCanGoForward{false};

    // ---- Through the ledger (HistoryNavigator.cpp) -----------------------------------
    /// Steps the ledger's cursor to `targetEntry`, else to the nearest entry that way
    /// whose page is live and not the current one, and shows its page (its topic comes
    /// to the top, a site node closed since comes back). Nothing that way: nothing moves.
    void navigateInHistory(HistoryDirection direction,
                           const std::optional<SQLiteHistoryEntry>& targetEntry = std::nullopt);
    void navigateBack() { navigateInHistory(HistoryDirection::back); }
    void navigateForward() { navigateInHistory(HistoryDirection::forward); }
    /// The live site node of a ledger entry; a deleted one is brought back with the
    /// pages that were deleted with it, one that is gone for good is made again in its
    /// topic (or a new one). None for an about: address.
    std::optional<SiteNode> findOrRecreateSiteNode(const NavigationHistoryEntry& entry);
    /// Back, Forward, the site-node steps and the arrows read the trail again (once for
    /// all), and the page trough follows.
    void refreshNavigationFlags();
    /// The arrows of the page pane and the site-node steps read the trail again.
    void refreshActiveWebViewNavState();

    // ---- Site-node steps and the web view's arrows (HistoryNavigatorSteps.cpp) -------
    /// Jumps to the site node the current one was spawned from (back) or spawned (forward).
    /// Answers whether there was such a site node.
    bool performLineageJump(HistoryDirection direction);
    /// Moves the ledger's cursor to the step and shows its site node: a live web view of
    /// it goes on screen as it is, else its page opens as a step through the ledger.
    void activateSiteNodeStep(const SiteNodeHistoryStep& step, HistoryDirection direction);
    /// Steps to the site node before (after) the current one in the collapsed history;
    /// false when there is none that way.
    bool stepSiteNode(HistoryDirection direction);
    /// Back in the visible web view's own list; without one, the pin it was opened from,
    /// else the site node it was spawned from, else a step back through the ledger.
    void activeWebViewGoBack();
    /// Forward in the visible web view's own list; without one, the site node it spawned,
    /// else a step forward through the ledger.
    void activeWebViewGoForward();

private:
    void refreshActiveWebViewNavState(const TrailSnapshot& trail);
    void refreshSiteNodeStepFlags(const TrailSnapshot& trail);
    /// The graph's live copy of a site node (live node in a live topic, any map).
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const;

    HistoryNavigatorHost& host_;
    HistoryNavigatorParts parts_;
    HistoryViewState state_;
    /// Where the lineage jumps lead from the site node on show (ledger entry ids).
    std::optional<std::int64_t> lineageBackDestinationId_;
    std::optional<std::int64_t> lineageForwardDestinationId_;
};

}  // namespace ombrel
