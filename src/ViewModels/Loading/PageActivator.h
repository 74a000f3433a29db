#pragma once

#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Loading/PageActivatorHost.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <string>

namespace ombrel {

class LinkVeil;
class LiveWebViews;
class NavigationHistory;
class PageLoader;
struct NavigationSideEffect;

/// The parts below activation it calls: the map's navigation history (the ledger's
/// last page of a node, the visits it records), the page loader (the load path, the
/// loading indication, the live address and title, the records of the pages loaded),
/// the live web views (the hot restore of a new web view) and the link veil (the check
/// that a page put on screen drew something). They outlive the activator.
struct PageActivatorParts {
    NavigationHistory& history;
    PageLoader& loader;
    LiveWebViews& liveWebViews;
    LinkVeil& linkVeil;
};

/// Switching the viewer to a page the map holds: a live web view of it at once (as it
/// is, or stepped through its own list), a pooled one (loading in place when it shows
/// another page of the site), or a new web view that loads it (a hot restore when its
/// state was kept); the web view the page pane shows when none is active; opening a site
/// node's page (the page it opens at, an instant switch, a roam of the web view on
/// screen); and what the navigation states' side effects ask of the viewer (a visit
/// recorded, the tile focused followed). Split by job: activation and the side effects
/// (PageActivator.cpp) and opening a site node's page (…NodeOpening.cpp). Main thread only.
class PageActivator {
public:
    PageActivator(PageActivatorHost& host, PageActivatorParts parts, PageActivatorViewState state);
    PageActivator(const PageActivator&) = delete;
    PageActivator& operator=(const PageActivator&) = delete;

    /// The outcome of reusing a pooled web view.
    enum class WebViewActivationResult { instantSwitch, loadingInPlace, cacheMiss };

    // ---- Activation (PageActivator.cpp) ----------------------------------------------
    /// Shows the page at `url` of a site node the map holds (`pageId` names it; else
    /// the node's page at the address). The page already on show is not loaded again,
    /// except by a step through the ledger.
    void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId);
    /// The web view the page pane shows: the probe, else the active one, else the
    /// placeholder (a web view for the site node on show is then made on the next turn).
    platform::WebViewPtr getOrEnsureWebView();
    /// Whether a web view for the site node on show is on its way.
    bool isCreatingWebView() const { return isCreatingWebView_; }
    /// Puts a pooled web view of the node on screen for `url`, when the pool has one.
    WebViewActivationResult tryActivateExistingWebView(const Url& url, const SiteNode& node);
    /// Where the normalised address stands in the web view's own list: a negative
    /// offset back, a positive one forward; none when it is not there.
    static std::optional<int> findInBackForwardList(const platform::WebView& webView,
                                                    const std::string& targetNormalized);
    /// An instant switch to a live web view is over: the loading indication ends, the
    /// web view's navigation state settles and the page on show names itself.
    void completeInstantSwitch();
    /// The web view on screen was switched to: its navigation state records the click.
    void emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url, const Uuid& siteNodeId);
    /// Makes (or takes from the pool) a web view for the node's page, puts it on screen
    /// and loads it (or puts it back from its saved state).
    void createWebViewAndLoad(const Url& url, const SiteNode& node);
    /// Carries out a side effect of the navigation state store: a visit recorded, the
    /// focused tile's site node and page on show.
    void handle(const NavigationSideEffect& effect);

    /// Emitted as a page the map holds is about to be put on screen (before anything
    /// changes): what covers the page on show (its summary card) goes down.
    sigc::signal<void()>& pageOpening() { return pageOpening_; }

    /// A map switch is putting the map's last visit back (from the switch until its page
    /// has opened): the page pane makes no web view of its own for the node on show.
    void setRestoringMapSwitch(bool restoring) { isRestoringMapSwitch_ = restoring; }
    bool isRestoringMapSwitch() const { return isRestoringMapSwitch_; }

    // ---- Opening a site node's page (PageActivatorNodeOpening.cpp) ---------------------
    /// Records a user visit to the site node (raises its maturity).
    void noteUserVisit(const Uuid& siteNodeId);
    /// Opens a page of the site node: the target, else the ledger's last page of the node,
    /// else its last viewed page, else its page visited most recently. `skipTouch` leaves
    /// the topic's last interaction alone.
    void loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch);
    /// Switches the viewer at once to a live web view of the node showing that page;
    /// false (and nothing changes) when there is none.
    bool instantActivateIfCached(const SiteNode& node, const std::optional<Url>& targetURL);
    /// Loads the address in the page on screen, within the site node, instead of opening
    /// another web view; false (nothing done) without a page on screen.
    bool roamActiveWebViewToURL(const Url& url, const SiteNode& node);

private:
    std::optional<Url> defaultPageURL(const SiteNode& node, const std::optional<Url>& targetURL) const;
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;

    PageActivatorHost& host_;
    PageActivatorParts parts_;
    PageActivatorViewState state_;
    sigc::signal<void()> pageOpening_;
    bool isCreatingWebView_ = false;
    bool isRestoringMapSwitch_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
