// Drops of site nodes and subtopics: re-placing them inside a topic, copying them into
// another topic, and folding a dropped site node into a node of the same site. The
// graph changes the records; here the browser's state follows: the web views bound to
// copied pages, the history, the viewer, the summaries and the subtopics' names.

#include "ViewModels/Drops/DropHandler.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Scheduler.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Drops/DropHandlerHost.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/SubtopicNamer.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel {

namespace {

using IdMapping = std::unordered_map<Uuid, Uuid>;

// Finds soft-deleted topics as well. The pointer leads into the graph's vector, so it must be
// fetched again after a change to the graph.
const Branch* dropBranch(const std::vector<Branch>& branches, const Uuid& id) {
    for (const auto& branch : branches)
        if (branch.id == id) return &branch;
    return nullptr;
}

// Accepts a null branch, so the two lookups can be nested with one check at the end. Soft-deleted
// nodes are found too.
const SiteNode* dropSiteNode(const Branch* branch, const Uuid& id) {
    if (!branch) return nullptr;
    for (const auto& node : branch->siteNodes)
        if (node.id == id) return &node;
    return nullptr;
}

/// The copy a move or merge made of the record, if any.
std::optional<Uuid> mappedId(const IdMapping& mapping, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    const auto found = mapping.find(*id);
    return found == mapping.end() ? std::nullopt : std::optional<Uuid>(found->second);
}

/// The site two drops compare: the registrable domain of the node's first page's host
/// ("filesystem" for local files); empty (matching nothing) without a host.
std::string dropSiteKey(const SiteNode& node) {
    const Url url = node.url();
    // Local files have no host to compare, so they all share one made-up host and count as the
    // same site.
    const std::string host = url.isFileUrl() ? std::string("filesystem") : url.host().value_or("");
    if (host.empty()) return {};
    return site_domain::baseDomain(host);
}

/// The page a merge keeps standing for the node: its last viewed live page, else its
/// live page visited last (the earlier one on a tie).
const Page* dropAnchorPage(const SiteNode& node) {
    // A live last viewed page wins at once, wherever it stands in the list. Without one, visits at
    // 5, 9 and 9 give the second page, because the comparison is strict. A node with no live page
    // gives null.
    const Page* anchor = nullptr;
    for (const auto& page : node.pages) {
        if (page.deletedAt) continue;
        if (node.lastViewedPageId && page.id == *node.lastViewedPageId) return &page;
        if (!anchor || page.lastVisitedAt > anchor->lastVisitedAt) anchor = &page;
    }
    return anchor;
}

}  // namespace

DropHandler::DropHandler(DropHandlerHost& host, Parts parts, ViewState state)
    : host_(host), parts_(std::move(parts)), state_(state) {}

std::optional<SiteNode> DropHandler::findSiteNodeById(const Uuid& siteNodeId) const {
    return parts_.graph ? site_node_lookups::findSiteNodeById(*parts_.graph, siteNodeId) : std::nullopt;
}

// ---- Summaries and naming ---------------------------------------------------------------------

bool DropHandler::shouldAutoNameSubtopic(const Uuid& subtopicId, const Uuid& branchId) const {
    auto* graph = parts_.graph;
    if (!graph) return false;
    const Branch* branch = dropBranch(graph->branches(), branchId);
    if (!branch) return false;
    const auto subtopic = std::find_if(branch->subtopics.begin(), branch->subtopics.end(),
                                       [&](const Subtopic& s) { return s.id == subtopicId; });
    // A subtopic whose name has been refined once is not named again from here.
    if (subtopic == branch->subtopics.end() || subtopic->nameLastRefined) return false;
    // The titles the naming cascade would name it by.
    return !SubtopicNamer::collectPageTitlesForSubtopic(subtopicId, *branch).empty();
}

void DropHandler::reevaluateContainingSubtopicName(const Uuid& siteNodeId) {
    auto* graph = parts_.graph;
    if (!graph) return;
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId);
    if (!at) return;
    const Branch& branch = graph->branches()[at->branch];
    const SiteNode& node = branch.siteNodes[at->node];
    if (!node.subtopicId) return;
    // The ids are copied out before the call, because the references above lead into the graph
    // that the call may change.
    const Uuid subtopicId = *node.subtopicId, branchId = branch.id;
    parts_.topicUpkeep.propagateSummaryFromSubtopic(subtopicId, branchId, true);
}

// ---- Web views following copies -------------------------------------------------------------

void DropHandler::relabelWebView(const platform::WebViewPtr& webView, const Uuid& entryId, const Uuid& pageId,
                                 const Uuid& siteNodeId) {
    // Moves one web view over to a page: the binding in the graph, the source node and address in
    // the registry, and the node the audio service knows it by. The graph is used without a null
    // check, so callers must have one.
    auto* graph = parts_.graph;
    auto& registry = parts_.registry;
    graph->bindWebView(entryId, pageId, siteNodeId);
    registry.setSourceSiteNode(*webView, siteNodeId);
    // The address the view shows now is preferred to the stored one, since the view may have moved
    // on from its page. The page's own address is the fallback, and with neither the association
    // is left out.
    std::optional<Url> shown = webView->url();
    if (!shown)
        if (const auto node = findSiteNodeById(siteNodeId))
            for (const auto& page : node->pages)
                if (page.id == pageId) shown = page.url;
    if (shown) registry.associateWebViewWithSiteNode(*webView, siteNodeId, *shown);
    AudioPlaybackService::shared().updateSiteNodeId(siteNodeId, entryId);
}

// Collects all bindings first and applies them after, then answers how many web views were still
// there to move. The first pass covers web views bound to source pages, the second those that the
// copies already hold.
std::size_t DropHandler::rebindWebViewsToCopies(const IdMapping& siteNodeMapping, const IdMapping& pageMapping) {
    auto* graph = parts_.graph;
    auto& registry = parts_.registry;
    if (!graph) return 0;
    struct Binding {
        Uuid webViewId, pageId, siteNodeId;
    };
    // Web views still bound to a source page, and those the copies took over already.
    std::unordered_set<Uuid> copies;
    // The ids of the copies, used in the second pass to tell them from other nodes.
    for (const auto& [from, to] : siteNodeMapping) copies.insert(to);
    std::vector<Binding> bindings;
    // A web view found in both passes is bound once, and the first pass wins.
    std::unordered_set<Uuid> seen;
    for (const auto& branch : graph->branches())
        for (const auto& node : branch.siteNodes) {
            const auto nodeCopy = siteNodeMapping.find(node.id);
            if (nodeCopy == siteNodeMapping.end()) continue;
            for (const auto& page : node.pages) {
                if (!page.boundWebViewId) continue;
                const auto pageCopy = pageMapping.find(page.id);
                // The mapping is tested before the id is marked as seen, so a page without a copy
                // does not hide its web view from the second pass.
                if (pageCopy != pageMapping.end() && seen.insert(*page.boundWebViewId).second)
                    bindings.push_back({*page.boundWebViewId, pageCopy->second, nodeCopy->second});
            }
        }
    for (const auto& branch : graph->branches())
        for (const auto& node : branch.siteNodes) {
            // A copy may have been closed since it was made; its web views are left alone.
            if (!copies.count(node.id) || node.deletedAt) continue;
            for (const auto& page : node.pages)
                if (page.boundWebViewId && seen.insert(*page.boundWebViewId).second)
                    bindings.push_back({*page.boundWebViewId, page.id, node.id});
        }
    std::size_t moved = 0;
    // Relabelling changes bindings in the graph, so it waits until the loops over the graph's
    // branches are done.
    for (const auto& binding : bindings) {
        const auto view = registry.getWebView(binding.webViewId);
        // A binding can outlast its web view; such an entry is skipped and not counted.
        if (!view) continue;
        relabelWebView(view, binding.webViewId, binding.pageId, binding.siteNodeId);
        ++moved;
    }
    return moved;
}

// Callers take this before they move the node on show, because the ids it holds are the source's
// and serve as keys into the mappings afterwards.
DropHandler::ShownPlace DropHandler::shownPlace() const {
    const auto& shown = state_.currentSiteNode.get();
    if (!shown) return {};
    return {shown->id, shown->lastViewedPageId};
}

// Brings the viewer along when the node on show was among those copied. A usable web view on
// screen is relabelled in place, which spares a reload; otherwise the copy's page is activated in
// a later task.
void DropHandler::followCopiedSiteNode(const std::optional<Uuid>& shownId, const std::optional<Uuid>& shownPageId,
                                       const Uuid& toBranch,
                                       const IdMapping& siteNodeMapping, const IdMapping& pageMapping) {
    auto* graph = parts_.graph;
    auto& registry = parts_.registry;
    // No copy of the node on show means the viewer was not affected, so nothing changes.
    const auto copyId = mappedId(siteNodeMapping, shownId);
    if (!copyId || !graph) return;
    const SiteNode* found = dropSiteNode(dropBranch(graph->branches(), toBranch), *copyId);
    if (!found) return;
    // A copy of the record, because relabelling edits the graph that the pointer leads into.
    const SiteNode replica = *found;
    // The copy of the page on show is tried first, then the first live page. With no live page the
    // id stays empty, and no history entry is made.
    std::optional<Uuid> pageId = mappedId(pageMapping, shownPageId);
    if (!pageId)
        for (const auto& page : replica.pages)
            if (!page.deletedAt) {
                pageId = page.id;
                break;
            }
    // Reads the page id by reference, so it must not be called before the fallback above has
    // settled it. If the node does not list that page as active, the node's own address is used.
    const auto urlOf = [&](const SiteNode& node) {
        if (pageId)
            for (const auto& page : node.activePages())
                if (page.id == *pageId) return page.url;
        return replica.url();
    };
    const auto active = registry.getActiveWebView();
    const auto entryId = active ? registry.getWebViewId(*active) : std::nullopt;
    // All three are needed: the view, its registry id for the binding, and a page to bind it to.
    if (active && entryId && pageId) {
        relabelWebView(active, *entryId, *pageId, *copyId);
        // Read again after the relabelling, so that the published node carries the new binding.
        const SiteNode* bound = dropSiteNode(dropBranch(graph->branches(), toBranch), *copyId);
        const SiteNode shown = bound ? *bound : replica;
        state_.currentSiteNode = shown;
        // A new current node forgets the live address and title, but the web view on
        // screen stayed: the viewer keeps naming the page it shows, which may have moved
        // on within the site from the card's page.
        parts_.loader.refreshActiveLive(active, false);
        parts_.history.push(urlOf(shown), *copyId, *pageId, false);
        return;
    }
    const Url url = urlOf(replica);
    state_.currentSiteNode = replica;
    if (pageId) parts_.history.push(url, replica.id, *pageId, false);
    // The task may run after this handler is gone, so it checks the token before touching any
    // member. The address, node and page are captured by value, since the locals will have ended
    // by then.
    platform::Scheduler::main().post([weak = alive_.token(), this, url, replica, pageId] {
        if (weak.expired()) return;
        parts_.activation.noteUserVisit(replica.id);
        parts_.activation.activateExistingNode(url, replica, pageId);
    });
}

// ---- Site-node moves ---------------------------------------------------------------------------

std::optional<SiteNode> DropHandler::sameDomainMergeTarget(const Uuid& siteNodeId, const Uuid& branchId,
                                                           const std::optional<Uuid>& subtopicId) const {
    // Looks for a live top-level node of the same site in the given topic and subtopic. If the
    // dropped node and a candidate are at a.example.com and b.example.com, both keys are
    // example.com and they match. The first match in stored order is returned, as a copy.
    auto* graph = parts_.graph;
    if (!graph) return std::nullopt;
    const auto dropped = findSiteNodeById(siteNodeId);
    const Branch* branch = dropBranch(graph->branches(), branchId);
    if (!dropped || !branch) return std::nullopt;
    const std::string key = dropSiteKey(*dropped);
    // An empty key has to stop here, because two nodes without a host would otherwise compare as
    // equal.
    if (key.empty()) return std::nullopt;
    for (const auto& candidate : branch->siteNodes) {
        // The dropped node itself is excluded, since it would match its own key. Nodes with a
        // parent are not candidates.
        if (candidate.deletedAt || candidate.id == siteNodeId || candidate.subtopicId != subtopicId ||
            candidate.parentId)
            continue;
        if (dropSiteKey(candidate) == key) return candidate;
    }
    return std::nullopt;
}

void DropHandler::moveSiteNode(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch,
                               const std::optional<Uuid>& toSubtopicId, const std::optional<Uuid>& toParentId,
                               const std::optional<Uuid>& beforeSiteNodeId) {
    auto* graph = parts_.graph;
    if (!graph) return;
    // Read before anything moves, because afterwards the node no longer tells where it came from,
    // and the subtopic it left needs a new summary.
    const auto oldSubtopic = [&]() -> std::optional<Uuid> {
        const SiteNode* node = dropSiteNode(dropBranch(graph->branches(), fromBranch), siteNodeId);
        return node ? node->subtopicId : std::nullopt;
    }();

    if (fromBranch == toBranch) {
        // Merging is tried before placing, so the parent and position asked for count only when
        // the destination has no node of the same site.
        if (const auto target = sameDomainMergeTarget(siteNodeId, toBranch, toSubtopicId)) {
            mergeSiteNodeOnDrop(siteNodeId, target->id, toBranch);
            return;
        }
        graph->reorderSiteNode(siteNodeId, fromBranch, toSubtopicId, toParentId, beforeSiteNodeId);
        parts_.topicUpkeep.propagateSummaryFromSiteNode(siteNodeId, fromBranch, true, true);
        // A move within one subtopic leaves no other subtopic behind, so this second pass is
        // skipped then.
        if (oldSubtopic && oldSubtopic != toSubtopicId) parts_.topicUpkeep.propagateSummaryFromSubtopic(*oldSubtopic, fromBranch, true);
        // A subtopic the AI never named is named once it holds a page with a real title
        // (the one naming queue merges this with the propagation's own request).
        if (toSubtopicId && shouldAutoNameSubtopic(*toSubtopicId, fromBranch))
            parts_.topicUpkeep.subtopics().requestSubtopicRefinement(*toSubtopicId, fromBranch, false);
        return;
    }

    // Must come before the move: the node on show is matched later by its source id.
    const ShownPlace shown = shownPlace();
    const auto moved =
        graph->moveSiteNodeToBranch(siteNodeId, fromBranch, toBranch, toSubtopicId, toParentId, beforeSiteNodeId);
    // Without a result there are no mappings to follow, so history, web views and viewer stay as
    // they were.
    if (!moved) return;
    // The visits and the web views of the moved pages go with the copies: nothing keeps
    // browsing a page that is now a closed record.
    remapHistory(moved->siteNodeIdMapping, moved->pageIdMapping);
    rebindWebViewsToCopies(moved->siteNodeIdMapping, moved->pageIdMapping);

    const auto copyId = mappedId(moved->siteNodeIdMapping, siteNodeId);
    if (copyId) parts_.topicUpkeep.propagateSummaryFromSiteNode(*copyId, toBranch, true, false);
    if (oldSubtopic) parts_.topicUpkeep.propagateSummaryFromSubtopic(*oldSubtopic, fromBranch, true);
    if (copyId)
        if (const auto target = sameDomainMergeTarget(*copyId, toBranch, toSubtopicId)) {
            // The merge below recognises the node on show by the source id it is given, which is
            // now the copy's. Without this step the viewer would stay on the node that was moved
            // away.
            if (shown.node == siteNodeId) {
                const SiteNode* copy = dropSiteNode(dropBranch(graph->branches(), toBranch), *copyId);
                state_.currentSiteNode = copy ? std::optional<SiteNode>(*copy) : std::nullopt;
            }
            mergeSiteNodeOnDrop(*copyId, target->id, toBranch);
            // The merge takes care of the viewer itself, so following the copy as well would act
            // on a node that has just been merged.
            return;
        }
    followCopiedSiteNode(shown.node, shown.page, toBranch, moved->siteNodeIdMapping, moved->pageIdMapping);
}

void DropHandler::appendSiteNodeToTopLevel(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch) {
    auto* graph = parts_.graph;
    if (!graph) return;
    if (fromBranch == toBranch) {
        // The top level is the place without a subtopic, hence the empty value in the search.
        if (const auto target = sameDomainMergeTarget(siteNodeId, toBranch, std::nullopt)) {
            mergeSiteNodeOnDrop(siteNodeId, target->id, toBranch);
            return;
        }
        const SiteNode* node = dropSiteNode(dropBranch(graph->branches(), fromBranch), siteNodeId);
        // The subtopic is copied out before the move clears it from the node.
        const std::optional<Uuid> oldSubtopic = node ? node->subtopicId : std::nullopt;
        graph->moveSiteNodeToEndOfTopLevel(siteNodeId, fromBranch);
        parts_.topicUpkeep.propagateSummaryFromSiteNode(siteNodeId, fromBranch, true, false);
        if (oldSubtopic) parts_.topicUpkeep.propagateSummaryFromSubtopic(*oldSubtopic, fromBranch, true);
        return;
    }
    // moveSiteNode does not say what it made, so the ids present beforehand are kept to spot the
    // newcomer. With A and B before and A, B and C after, C is the one sent to the end.
    std::unordered_set<Uuid> before;
    if (const Branch* target = dropBranch(graph->branches(), toBranch))
        for (const auto& node : target->siteNodes) before.insert(node.id);
    moveSiteNode(siteNodeId, fromBranch, toBranch, std::nullopt, std::nullopt, std::nullopt);
    const Branch* target = dropBranch(graph->branches(), toBranch);
    if (!target) return;
    for (const auto& node : target->siteNodes)
        if (!node.subtopicId && !node.parentId && !before.count(node.id)) {
            // The id is copied because the call rearranges the vector that the loop variable
            // refers into. The return right after it keeps the loop from going on over changed
            // storage.
            const Uuid arrived = node.id;
            graph->moveSiteNodeToEndOfTopLevel(arrived, toBranch);
            return;
        }
}

// ---- Merging a dropped site node -----------------------------------------------------------------

void DropHandler::mergeSiteNodeOnDrop(const Uuid& sourceId, const Uuid& targetId, const Uuid& branchId) {
    // Folds the source into the target in a fixed order: note what is on show, set aside a web
    // view that moved on, merge the records, hand over web views and history, then move the viewer
    // if it showed the source. Summaries come last, when the records are final.
    auto* graph = parts_.graph;
    auto& registry = parts_.registry;
    if (!graph) return;
    const ShownPlace shown = shownPlace();
    const bool showedSource = shown.node == sourceId;
    const SiteNode* source = dropSiteNode(dropBranch(graph->branches(), branchId), sourceId);
    // Kept by value, because the merge changes the source and this subtopic is refreshed and
    // perhaps removed at the end.
    const std::optional<Uuid> sourceSubtopic = source ? source->subtopicId : std::nullopt;

    // A web view of the source that wandered off its anchor page is kept as a live pin
    // of what it shows now; the merge then pins nothing for the anchor.
    platform::WebViewPtr roamed;
    std::optional<Uuid> roamedEntryId;
    // If the anchor page is /a and its web view now shows /b, the view has roamed. A view without
    // an address, or one still on the same page, does not count.
    if (source)
        if (const Page* anchor = dropAnchorPage(*source); anchor && anchor->boundWebViewId)
            if (auto view = registry.getWebView(*anchor->boundWebViewId))
                if (const auto at = view->url(); at && !at->matchesForPageIdentity(anchor->url)) {
                    roamed = view;
                    // The id is copied, since the anchor pointer leads into records that the merge
                    // is about to change.
                    roamedEntryId = anchor->boundWebViewId;
                }

    const auto pageMapping = graph->mergeSiteNode(sourceId, targetId, branchId, !roamed);
    if (!pageMapping) return;

    // This comes after the merge because the new pin belongs to the target. If no pin is made, the
    // view is not relabelled.
    if (roamed)
        if (const auto pin = parts_.pins.freezeWebViewAsLivePin(roamed, targetId))
            relabelWebView(roamed, *roamedEntryId, pin->pageId, targetId);

    // Every web view bound to a page of the target counts as the target's.
    if (const SiteNode* target = dropSiteNode(dropBranch(graph->branches(), branchId), targetId)) {
        // The views are gathered with their ids first, so the walk over the target's pages is
        // finished before the registry and the audio service are updated.
        std::vector<std::pair<platform::WebViewPtr, Uuid>> views;
        for (const auto& page : target->pages)
            if (page.boundWebViewId)
                if (auto view = registry.getWebView(*page.boundWebViewId))
                    views.emplace_back(view, *page.boundWebViewId);
        for (const auto& [view, entryId] : views) {
            registry.setSourceSiteNode(*view, targetId);
            AudioPlaybackService::shared().updateSiteNodeId(targetId, entryId);
        }
    }

    // One node maps to one node here, while the pages use the mapping that the merge handed back.
    remapHistory({{sourceId, targetId}}, *pageMapping);

    if (showedSource)
        if (const SiteNode* found = dropSiteNode(dropBranch(graph->branches(), branchId), targetId)) {
            const SiteNode target = *found;
            // Three choices in order: the page that took over the one on show, the target's last
            // viewed page, then its first live page. If the page on show maps to T3, T3 is used
            // even when the target last showed T2.
            std::optional<Uuid> pageId = mappedId(*pageMapping, shown.page);
            if (!pageId) pageId = target.lastViewedPageId;
            if (!pageId)
                for (const auto& page : target.pages)
                    if (!page.deletedAt) {
                        pageId = page.id;
                        break;
                    }
            const auto active = registry.getActiveWebView();
            const auto entryId = active ? registry.getWebViewId(*active) : std::nullopt;
            if (active && entryId && pageId) relabelWebView(active, *entryId, *pageId, targetId);
            // The page it showed is the target's last viewed one (written at once) before
            // the target becomes current, so the viewer reads it from the target.
            if (pageId) parts_.loader.visits().setLastViewedPageId(*pageId, targetId);
            // Relabelling and setting the last viewed page both changed the target, so the older
            // copy would publish outdated values.
            const SiteNode* fresh = dropSiteNode(dropBranch(graph->branches(), branchId), targetId);
            const SiteNode now = fresh ? *fresh : target;
            state_.currentSiteNode = now;
            // History gets an entry only if the chosen page is still active in the target, as its
            // address is taken from there.
            if (pageId)
                for (const auto& page : now.activePages())
                    if (page.id == *pageId) {
                        parts_.history.push(page.url, targetId, *pageId, false);
                        break;
                    }
            host_.recomputePageFlow();
        }

    parts_.topicUpkeep.propagateSummaryFromSiteNode(targetId, branchId, true, false);
    if (sourceSubtopic) {
        parts_.topicUpkeep.propagateSummaryFromSubtopic(*sourceSubtopic, branchId, true);
        // The source may have been the last node in its subtopic, so an empty one is removed,
        // after its summary has been passed on. The branch index is looked up here because earlier
        // positions may no longer hold.
        if (const auto b = graph->branchIndex(branchId)) graph->cleanupEmptySubtopic(*sourceSubtopic, *b);
    }
}

// ---- Subtopic moves --------------------------------------------------------------------------------

void DropHandler::moveSubtopic(const Uuid& subtopicId, const Uuid& fromBranchId, const Uuid& toBranchId,
                               const std::optional<Uuid>& toParentSubtopicId,
                               const std::optional<Uuid>& beforeSubtopicId) {
    // Within one topic the records keep their ids, so only summaries need refreshing. Across
    // topics the subtopic, its nodes and its pages are copied under new ids, and history, web
    // views and viewer have to follow.
    auto* graph = parts_.graph;
    if (!graph) return;
    if (fromBranchId == toBranchId) {
        graph->reorderSubtopic(subtopicId, fromBranchId, toParentSubtopicId, beforeSubtopicId);
        parts_.topicUpkeep.propagateSummaryFromSubtopic(subtopicId, fromBranchId, true);
        if (toParentSubtopicId) parts_.topicUpkeep.propagateSummaryFromSubtopic(*toParentSubtopicId, fromBranchId, true);
        return;
    }
    const ShownPlace shown = shownPlace();
    const auto moved =
        graph->moveSubtopicToBranch(subtopicId, fromBranchId, toBranchId, toParentSubtopicId, beforeSubtopicId);
    if (!moved) return;
    remapHistory(moved->siteNodeIdRemap, moved->pageIdRemap);
    rebindWebViewsToCopies(moved->siteNodeIdRemap, moved->pageIdRemap);

    // The subtopic now goes by the id of its copy, so the summary pass starts from that one.
    if (const auto copy = mappedId(moved->subtopicIdRemap, subtopicId))
        parts_.topicUpkeep.propagateSummaryFromSubtopic(*copy, toBranchId, true);
    if (toParentSubtopicId) parts_.topicUpkeep.propagateSummaryFromSubtopic(*toParentSubtopicId, toBranchId, true);
    if (const auto b = graph->branchIndex(fromBranchId)) {
        // The topic it left is summed up again at once from what remains, and then queued for
        // refinement.
        graph->editBranch(*b, [](Branch& branch) { branch.rebuildSummary(); });
        parts_.topicUpkeep.queueBranchForRefinement(fromBranchId);
    }
    followCopiedSiteNode(shown.node, shown.page, toBranchId, moved->siteNodeIdRemap, moved->pageIdRemap);
}

// Runs after the graph has already filed the node, and brings the browser's state into line with
// the result. The node on show can still be matched by its old id, because the viewer is moved
// last.
void DropHandler::followSiteNodeIntoSubtopic(const MindmapGraph::SubtopicFilingResult& result,
                                             const Uuid& subtopicId, const Uuid& branchId) {
    auto* graph = parts_.graph;
    if (!graph) return;
    const ShownPlace shown = shownPlace();
    remapHistory(result.siteNodeIdMapping, result.pageIdMapping);
    rebindWebViewsToCopies(result.siteNodeIdMapping, result.pageIdMapping);
    parts_.topicUpkeep.propagateSummaryFromSiteNode(result.siteNodeId, branchId, true, false);
    parts_.topicUpkeep.propagateSummaryFromSubtopic(subtopicId, branchId, true);
    followCopiedSiteNode(shown.node, shown.page, branchId, result.siteNodeIdMapping, result.pageIdMapping);
}

// The same follow-up for a subtopic merged into another. The summary pass starts from the target,
// which now holds the merged nodes.
void DropHandler::followSubtopicMerge(const MindmapGraph::SubtopicMoveResult& result, const Uuid& targetId,
                                      const Uuid& branchId) {
    auto* graph = parts_.graph;
    if (!graph) return;
    const ShownPlace shown = shownPlace();
    remapHistory(result.siteNodeIdRemap, result.pageIdRemap);
    rebindWebViewsToCopies(result.siteNodeIdRemap, result.pageIdRemap);
    parts_.topicUpkeep.propagateSummaryFromSubtopic(targetId, branchId, true);
    followCopiedSiteNode(shown.node, shown.page, branchId, result.siteNodeIdRemap, result.pageIdRemap);
}

}  // namespace ombrel
