#pragma once

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Pins/FrozenPin.h"

#include <optional>
#include <unordered_map>

namespace ombrel {

class MindmapGraph;
class WebViewRegistry;

/// What the drop handler reaches of the browser around it: the map, the web view pool,
/// the site node on show, the ledger, the pins and the topic upkeep. The browser view
/// model is the program's host; tests hand a small fake. Main thread only.
class DropHandlerHost {
public:
    virtual ~DropHandlerHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    virtual WebViewRegistry& webViewRegistry() const = 0;

    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// Brings the site node's box into view on the map.
    virtual void scrollToSiteNode(const Uuid& siteNodeId) = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
    /// The graph's live copy of a site node (live node in a live topic, any map).
    virtual std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const = 0;
    /// Makes the page the site node's last viewed one, written at once.
    virtual void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) = 0;
    /// Records a user visit to the site node (raises its maturity).
    virtual void noteUserVisit(const Uuid& siteNodeId) = 0;
    /// Shows a page of a site node the map holds (its last viewed page when none).
    virtual void showPage(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) = 0;

    /// Records a visit of the page in the ledger of the map on show.
    virtual void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) = 0;
    /// The ledger's visits follow site nodes and pages copied under new ids.
    virtual void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                              const std::unordered_map<Uuid, Uuid>& pageMapping) = 0;
    /// The back and forward of the web view on screen read the ledger again.
    virtual void refreshActiveWebViewNavState() = 0;

    /// Keeps the web view as the live pin of the page it shows in the site node; none
    /// when it cannot be kept.
    virtual std::optional<FrozenPin> freezeWebViewAsLivePin(const platform::WebViewPtr& webView,
                                                            const Uuid& siteNodeId) = 0;

    /// The topic upkeep: carries the site node's summary up to its topic.
    virtual void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                              bool scheduleRefresh) = 0;
    /// The topic upkeep: carries the subtopic's summary up to its topic.
    virtual void propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId,
                                              bool triggerRefinement) = 0;
    /// The topic upkeep: asks for a refinement of the topic's name.
    virtual void queueBranchForRefinement(const Uuid& branchId) = 0;
    /// The topic upkeep: asks for a name for the subtopic.
    virtual void requestSubtopicNaming(const Uuid& subtopicId, const Uuid& branchId) = 0;
};

}  // namespace ombrel
