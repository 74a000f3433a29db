#pragma once

#include "Models/GraphEditResults.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/Published.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace ombrel {

class DropHandlerHost;
class HistoryNavigator;
class MindmapGraph;
class NavigationHistory;
class PageActivator;
class PageLoader;
class PinKeeper;
class TopicUpkeep;
class WebViewRegistry;

/// Drops of site nodes and subtopics, and what follows every reshaping of the map that
/// copies records under new ids (drops into another topic, merges of site nodes,
/// subtopics and topics, a site node made a topic, a reorganisation, a refiled page).
/// The graph changes the records; here the browser's state follows: the web views
/// bound to copied pages (the page on screen is not reloaded), the history, the viewer,
/// the summaries and the subtopics' names. Calls the parts below it directly; its host
/// is the view model's page flow. Main thread only.
class DropHandler {
public:
    /// What drops work on and follow with; all of it outlives the handler.
    struct Parts {
        /// The map's graph; none when it could not be loaded.
        MindmapGraph* graph = nullptr;
        /// The pool of web views bound to the pages.
        WebViewRegistry& registry;
        /// The ledger's trail (visits recorded, remapped after copies).
        NavigationHistory& history;
        /// The records of pages loaded (a site node's last viewed page).
        PageLoader& loader;
        /// Opening a page of a site node the map holds, and the user's visits.
        PageActivator& activation;
        /// Keeping a web view that roamed off its page as a live pin.
        PinKeeper& pins;
        /// Summaries carried up and names asked for after a reshaping.
        TopicUpkeep& topicUpkeep;
        /// The arrows of the web view on screen.
        HistoryNavigator& historyNavigator;
    };
    /// The published state drops move; it belongs to the host, which outlives the handler.
    struct ViewState {
        /// The site node on show, and a new copy of it after the map changed.
        Published<std::optional<SiteNode>>& currentSiteNode;
        /// A request to bring a site node's box into view on the map.
        Published<std::optional<Uuid>>& scrollToSiteNodeId;
    };
    DropHandler(DropHandlerHost& host, Parts parts, ViewState state);
    DropHandler(const DropHandler&) = delete;
    DropHandler& operator=(const DropHandler&) = delete;

    // ---- Drops (DropHandler.cpp) --------------------------------------------------------
    /// A dropped site node: within its topic it keeps its id and is re-placed; into
    /// another topic it is copied with its subtree under fresh ids. Either way a root
    /// node of the same site at the drop position takes it in instead (a merge). The
    /// web views, the history and the viewer follow the copies.
    void moveSiteNode(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch,
                      const std::optional<Uuid>& toSubtopicId, const std::optional<Uuid>& toParentId,
                      const std::optional<Uuid>& beforeSiteNodeId);
    /// A site node dropped past the last entry of a topic's top level: it ends up last
    /// there, detached from any parent and subtopic.
    void appendSiteNodeToTopLevel(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch);
    /// The live root node of the same site at the drop position (the topic's top level
    /// or a subtopic) that a dropped node merges into; none when the drop is a move.
    std::optional<SiteNode> sameDomainMergeTarget(const Uuid& siteNodeId, const Uuid& branchId,
                                                  const std::optional<Uuid>& subtopicId) const;
    /// Folds a site node into another of its topic; the web views of its pages, a web
    /// view that wandered off its page (kept as a live pin of the target), the history
    /// and the viewer follow the target.
    void mergeSiteNodeOnDrop(const Uuid& sourceId, const Uuid& targetId, const Uuid& branchId);
    /// A dropped subtopic: re-placed within its topic, or copied with its content into
    /// another topic (the viewer follows a copied node on show).
    void moveSubtopic(const Uuid& subtopicId, const Uuid& fromBranchId, const Uuid& toBranchId,
                      const std::optional<Uuid>& toParentSubtopicId, const std::optional<Uuid>& beforeSubtopicId);
    /// A site node moved into a subtopic from the canvas's picker: the history, the web
    /// views and the viewer follow the node's new place.
    void followSiteNodeIntoSubtopic(const GraphSubtopicFilingResult& result, const Uuid& subtopicId,
                                    const Uuid& branchId);
    /// A subtopic folded into a sibling (from the canvas or the sidebar): the history, the
    /// web views and the viewer follow the copies its site nodes became.
    void followSubtopicMerge(const GraphSubtopicMoveResult& result, const Uuid& targetId,
                             const Uuid& branchId);
    /// Whether a subtopic that just took in a site node has what its naming needs from
    /// titles: never named before and holding (itself or nested) a live page with a real title.
    bool shouldAutoNameSubtopic(const Uuid& subtopicId, const Uuid& branchId) const;
    /// Rebuilds the summaries from the subtopic holding the site node up to its topic.
    void reevaluateContainingSubtopicName(const Uuid& siteNodeId);

    // ---- Remaps after merges and reorganisations (DropHandlerRemaps.cpp) ----------------
    /// Merged topics keep their visits: the viewer, the history and the web views follow
    /// the merged nodes, and the target topic's summary and name are brought up to date.
    void updateHistoryAfterMerge(const GraphMergeResult& result);
    /// A site node made a topic of its own keeps its visits.
    void updateHistoryAfterMakeTopic(const GraphMakeTopicResult& result);
    /// After an approved reorganisation: where its site nodes and pages now stand.
    void updateHistoryAfterAssistReorg(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                       const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// After an analysed page was refiled under new ids: Back and Forward and the web
    /// views follow site nodes and pages to their new ids.
    void updateHistoryAfterRefiling(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                    const std::unordered_map<Uuid, Uuid>& pageMapping);

private:
    /// The site node on show and the page it shows, noted before an edit copies them.
    struct ShownPlace {
        std::optional<Uuid> node;
        std::optional<Uuid> page;
    };
    ShownPlace shownPlace() const;
    /// The ledger follows copies, then the pool's web views name the site nodes they
    /// serve now.
    void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                      const std::unordered_map<Uuid, Uuid>& pageMapping);
    void repointRegistryAfterRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping);
    /// Moves the web views bound to pages that were copied onto the copies (the page on
    /// screen is not reloaded); answers how many moved.
    std::size_t rebindWebViewsToCopies(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                       const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// The viewer follows the copy of the node it showed.
    void followCopiedSiteNode(const std::optional<Uuid>& shownId, const std::optional<Uuid>& shownPageId,
                              const Uuid& toBranch, const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                              const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// Binds a web view to a page of a site node and relabels its pool entry, the key of
    /// its instant switch and its sound with that node.
    void relabelWebView(const platform::WebViewPtr& webView, const Uuid& entryId, const Uuid& pageId,
                        const Uuid& siteNodeId);

    /// The graph's live copy of a site node (live node in a live topic, any map).
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const;

    DropHandlerHost& host_;
    Parts parts_;
    ViewState state_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
