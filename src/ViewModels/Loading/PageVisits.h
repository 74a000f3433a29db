#pragma once

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Loading/PageLoaderHost.h"

#include <optional>

namespace ombrel {

struct ProbeNavigationInfo;

/// The records of the pages loaded: a visit added to a site node, the site node a
/// settled probe becomes (under its origin, as a new topic, or in a chosen topic), the
/// page a site node was last viewed at, and a web view's pool entry and its binding to
/// the page it shows. Every change of the site node on show is published as it is
/// made. Owned by the page loader; main thread only.
class PageVisits {
public:
    PageVisits(PageLoaderHost& host, PageLoaderViewState state);
    PageVisits(const PageVisits&) = delete;
    PageVisits& operator=(const PageVisits&) = delete;

    /// Adds a visit of `url` to the site node (deleted ones included): its page when it
    /// has one, else a new page. None when the site node is gone.
    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId);
    /// The site node a settled probe's page becomes: a child of its origin (or the child
    /// of the same site made there meanwhile), else a new topic "Loading...".
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const platform::WebViewPtr& webView);
    /// The same in a topic the search chose, named as that topic.
    ProbePageCreationResult createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const platform::WebViewPtr& webView, const Uuid& branchId);
    /// Records a URL as the site node's last viewed page (and its visit time) when it is
    /// one of its pages on the node's own site.
    void updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId);
    /// Makes the page the site node's last viewed one and writes the node at once.
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId);
    /// The same for the node's page at `url`, when it has one.
    void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId);

    /// Gives the web view its pool entry (and navigation state) unless it has one; its id.
    Uuid ensureRegistered(const platform::WebViewPtr& webView);
    /// Registers the web view and binds it to the page of the site node.
    void bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId);

private:
    PageLoaderHost& host_;
    PageLoaderViewState state_;
};

}  // namespace ombrel
