#pragma once

#include "Models/SiteNode.h"
#include "Platform/Uuid.h"
#include "Platform/Published.h"

#include <sigc++/sigc++.h>

#include <optional>

namespace ombrel {

class HistoryNavigator;
class LiveWebViews;
class PageActivator;
class SiteNodeCloserHost;

/// The parts below the closer it calls: the history navigator (the step back after the
/// node on show closed), the activation of known pages (the parent opened instead) and
/// the live web views (the captures of closed pages still on their way). They outlive
/// the closer.
struct SiteNodeCloserParts {
    HistoryNavigator& historyNavigator;
    PageActivator& activation;
    LiveWebViews& liveWebViews;
};

/// Closing pages and site nodes: one page of a site node, a site node (with or without
/// its subtree) and the siblings of a site node. Each close takes the web views of what
/// it closes and what is kept of their pages for putting them back, soft-deletes the
/// rows at once, and settles what comes on screen after: the next page of the node,
/// the step back through the history, the parent, or nothing. Moves the site node on
/// show (`currentSiteNode`, the host's). Reaches the map and the pool through its host,
/// and tells whoever listens of each site node it closed. Main thread only.
class SiteNodeCloser {
public:
    SiteNodeCloser(SiteNodeCloserHost& host, SiteNodeCloserParts parts,
                   Published<std::optional<SiteNode>>& currentSiteNode);
    SiteNodeCloser(const SiteNodeCloser&) = delete;
    SiteNodeCloser& operator=(const SiteNodeCloser&) = delete;

    /// Closes one page of a site node: soft-deletes it at once, destroys its web view and
    /// saved state, and moves the last viewed page to the remaining page visited most
    /// recently. With no live page left the whole site node closes (loading the parent it
    /// hands back). Answers the updated site node, or none when the site node closed.
    std::optional<SiteNode> removePageFromNode(const SiteNode& siteNode, const Uuid& pageId);
    /// Closes a site node (with its subtree when asked): its web views go and its rows are
    /// soft-deleted at once. When it was the current one and `navigate` is set, history
    /// goes back when it can; else the parent comes back for the caller to load; else
    /// nothing stays current. Answers that parent, or none.
    std::optional<SiteNode> closeSiteNode(const SiteNode& siteNode, bool includeSubtree, bool navigate);
    /// Closes every sibling of the site node, each with its subtree, without navigating.
    void closeSiblingNodes(const SiteNode& siteNode);

    /// Emitted with the topic and the subtopic of each site node closed, as it leaves the
    /// graph and before the topic is written: the subtopics it leaves with nothing live
    /// may go with it.
    sigc::signal<void(const Uuid& branchId, const std::optional<Uuid>& subtopicId)>& siteNodeClosed() {
        return siteNodeClosed_;
    }

private:
    /// Destroys the web view bound to the page, when it still exists.
    void destroyBoundWebView(const Page& page);
    /// Destroys every web view that shows a page of the site node: those bound to its
    /// pages, those pooled for it and the one on screen when it serves the node.
    void destroyWebViewsOf(const Uuid& siteNodeId);
    bool isCurrent(const Uuid& siteNodeId) const;

    SiteNodeCloserHost& host_;
    SiteNodeCloserParts parts_;
    Published<std::optional<SiteNode>>& currentSiteNode_;
    sigc::signal<void(const Uuid&, const std::optional<Uuid>&)> siteNodeClosed_;
};

}  // namespace ombrel
