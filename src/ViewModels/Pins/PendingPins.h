#pragma once

#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/PendingPinOutcome.h"
#include "Platform/Published.h"

#include <functional>
#include <optional>
#include <set>

namespace ombrel {

class PageLoader;
class PinKeeperHost;
struct PinViewState;

/// Links opened in the background to be pinned: the page joins the site node on screen
/// as a pending pin while its own web view loads, and ends live (bound to that web
/// view), cold (a pin without a web view) or withdrawn. Owns the set of pending pins;
/// loads through the page loader and reaches the rest through the pins' host. Main thread only.
class PendingPins {
public:
    /// `revealPin` brings a pin into sight (the trough or the dock).
    PendingPins(PinKeeperHost& host, PageLoader& loader, PinViewState state,
                std::function<void(const Uuid&)> revealPin);
    PendingPins(const PendingPins&) = delete;
    PendingPins& operator=(const PendingPins&) = delete;

    /// Seconds after which a pin still pending becomes a cold pin.
    static constexpr double kBackstopSeconds = 20.0;

    /// Pages made for links opened in the background to be pinned, whose web view is
    /// still loading; each ends live, cold or withdrawn.
    Published<std::set<Uuid>> pendingPinPageIds;

    /// Whether a link opened in the background is already a pin (or pending pin) of the
    /// site node.
    BackgroundPinDecision backgroundPinDecision(const Url& url, const Uuid& siteNodeId) const;
    /// Adds a pending pin for the link to the live site node (not written until it ends);
    /// after 20 s still pending it becomes a cold pin. A page the node already holds is
    /// pinned itself (the node keeps one page of an address). Its id, or none.
    std::optional<Uuid> createPendingPin(const Url& url, const Uuid& siteNodeId);
    /// Ends the pending pin recorded for the web view, if any.
    void resolvePendingPin(const platform::WebViewPtr& webView, PendingPinOutcome outcome);
    /// Ends a pending pin: `live` binds the web view when it still shows the page,
    /// `cold` keeps the pin alone, `discard` closes the page (a soft delete, in memory
    /// and in its row; a page the node held before is only unpinned). A pin no longer
    /// pending is left alone.
    void applyPendingPinResolution(const Uuid& pageId, PendingPinOutcome outcome, const platform::WebViewPtr& webView);
    /// A link opened in the background from a page (a middle click, a Ctrl-click): it
    /// loads in a web view of its own while the page stays on screen, and becomes a
    /// pending pin of the site node on screen (or reveals the pin it already is).
    void openURLInBackground(const Url& url, const std::optional<Url>& currentWebViewURL);

private:
    /// Ends a pending background pin by removing its page (a soft delete).
    void removePendingPinPage(const Uuid& pageId);
    /// Writes the page's row at once.
    void persistPage(const Uuid& pageId, const Uuid& siteNodeId);

    PinKeeperHost& host_;
    PageLoader& loader_;
    Published<std::optional<SiteNode>>& currentSiteNode_;
    std::function<void(const Uuid&)> revealPin_;
    /// The pending pins that are pages their node held before the link was opened.
    std::set<Uuid> heldPages_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
