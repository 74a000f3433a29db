// Pinning and unpinning pages, the pins' order, and the requests to bring a pin into sight.

#include "ViewModels/Pins/PinKeeper.h"

#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Services/PinOrdering.h"
#include "ViewModels/WebViews/LiveWebViews.h"

#include <limits>

namespace ombrel {

namespace {

// The page in the first live site node with that id, in a live topic; the page record
// itself may be closed (callers decide what a closed page allows).
std::optional<topic_lookups::PageAt> locatePinPage(const std::vector<Branch>& branches, const Uuid& siteNodeId,
                                                   const Uuid& pageId) {
    const auto liveTopic = [](const Branch& topic) { return topic.isLive(); };
    return topic_lookups::findPageAt(branches, siteNodeId, pageId, true, liveTopic);
}

}  // namespace

// The pending pins and the tips both reveal through revealPin, so their requests share one tick
// with those made here.
PinKeeper::PinKeeper(PinKeeperHost& host, Parts parts, PinViewState state)
    : host_(host),
      parts_(parts),
      state_(state),
      pending_(host, parts.loader, state, [this](const Uuid& pageId) { revealPin(pageId); }),
      tips_(host, [this](const Uuid& pageId) { revealPin(pageId); }) {}

// The tick sets apart two requests for the same page: revealing one page twice gives, say, ticks 4
// and 5, so the second is not equal to the first. At the largest int it starts again from 0,
// because going further would overflow.
void PinKeeper::revealPin(const Uuid& pageId) {
    pinRevealTick_ = pinRevealTick_ == std::numeric_limits<int>::max() ? 0 : pinRevealTick_ + 1;
    pinRevealRequest = PinRevealRequest{pageId, pinRevealTick_};
}

// The node on show is a copy, so each edit of the graph has to be carried over to it. An edit to
// another node leaves it alone.
void PinKeeper::refreshNodeOnShow(const SiteNode& node) {
    if (state_.currentSiteNode.get() && state_.currentSiteNode.get()->id == node.id) state_.currentSiteNode = node;
}

// Looks in deleted site nodes as well. The first page record with the id decides, and an unknown
// node or page counts as not pinned.
bool PinKeeper::isPagePinned(const Uuid& siteNodeId, const Uuid& pageId) const {
    const auto* graph = host_.graph();
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(graph, siteNodeId);
    if (!location) return false;
    for (const auto& page : location->siteNode.pages)
        if (page.id == pageId) return page.isPinned();
    return false;
}

// The ids are taken by value, so they stay valid even if the caller read them from a record that
// the edit replaces.
void PinKeeper::togglePagePinned(Uuid siteNodeId, Uuid pageId) {
    auto* graph = host_.graph();
    if (!graph) return;
    const auto at = locatePinPage(graph->branches(), siteNodeId, pageId);
    if (!at) return;
    const Page& before = graph->branches()[at->branch].siteNodes[at->node].pages[at->page];
    // Kept in a variable because `before` refers into the graph, and the edit below changes what
    // it would say.
    const bool wasPinned = before.isPinned();
    // A closed page is never pinned again.
    if (!wasPinned && before.deletedAt) return;
    if (wasPinned) {
        tearDownLivePinWebView(pageId, siteNodeId);
        // Only pins undone by togglePagePinned or unpinOtherPages are noted here; takeBackPins
        // leaves this set alone. Pinning the page again through the toggle removes the note.
        userUnpinnedPageIds.insert(pageId);
    } else {
        pinCreatedTick = pinCreatedTick.get() + 1;
        userUnpinnedPageIds.erase(pageId);
    }
    graph->editBranch(at->branch, [&](Branch& branch) {
        branch.siteNodes[at->node].pages[at->page].setPinned(!wasPinned, Date::now());
    });
    // Fetched again after the edit, so that both the copy on show and the stored row get the new
    // pin state.
    const SiteNode& node = graph->branches()[at->branch].siteNodes[at->node];
    refreshNodeOnShow(node);
    graph->persistPageImmediately(node.pages[at->page], siteNodeId);
    host_.announceChange();
    graph->save();
    host_.recomputePageFlow();
    parts_.liveWebViews.updateWebViewFreezeStates();
}

// Unlike the toggle, this also clears the startup mark and both sort positions, and neither tears
// down web views nor notes the pages as unpinned by the user. Unknown, closed and unpinned pages
// are skipped. An id given twice counts once, since it is no longer pinned the second time: A, A
// and an unpinned B return 1.
int PinKeeper::takeBackPins(const Uuid& siteNodeId, const std::vector<Uuid>& pageIds) {
    auto* graph = host_.graph();
    if (!graph) return 0;
    int taken = 0;
    // The place of the last page changed. All the pages are looked up in the same site node, so
    // refreshing that one node after the loop is enough.
    std::optional<std::size_t> branchIndex, nodeIndex;
    for (const auto& pageId : pageIds) {
        const auto at = locatePinPage(graph->branches(), siteNodeId, pageId);
        if (!at) continue;
        const Page& page = graph->branches()[at->branch].siteNodes[at->node].pages[at->page];
        if (page.deletedAt || !page.isPinned()) continue;
        graph->editBranch(at->branch, [&](Branch& branch) {
            Page& edited = branch.siteNodes[at->node].pages[at->page];
            edited.setPinned(false, Date::now());
            edited.loadOnStartupAt.reset();
            edited.pinSortIndex.reset();
            edited.startupSortIndex.reset();
        });
        graph->persistPageImmediately(graph->branches()[at->branch].siteNodes[at->node].pages[at->page], siteNodeId);
        branchIndex = at->branch;
        nodeIndex = at->node;
        ++taken;
    }
    // Past this point at least one page was changed, so both indices hold a value and may be read.
    if (taken == 0) return 0;
    refreshNodeOnShow(graph->branches()[*branchIndex].siteNodes[*nodeIndex]);
    host_.announceChange();
    graph->save();
    host_.recomputePageFlow();
    return taken;
}

void PinKeeper::unpinOtherPages(Uuid keepingPageId) {
    auto* graph = host_.graph();
    if (!graph) return;
    // The trough may show pins of several site nodes, so the pages are gathered by id and then
    // sought in the whole graph.
    std::unordered_set<Uuid> others;
    for (const auto& id : host_.troughPinnedPageIds())
        if (id != keepingPageId) others.insert(id);
    if (others.empty()) return;
    struct Unpinned {
        Uuid pageId;
        Uuid siteNodeId;
    };
    // Listed before the edit, because once the pins are cleared the graph no longer tells which
    // pages were pinned and need their rows written.
    std::vector<Unpinned> unpinned;
    for (const auto& branch : graph->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (others.count(page.id) && page.pinnedAt) unpinned.push_back({page.id, node.id});
    if (unpinned.empty()) return;
    for (const auto& one : unpinned) {
        tearDownLivePinWebView(one.pageId, one.siteNodeId);
        userUnpinnedPageIds.insert(one.pageId);
    }
    // One time for the whole step, so the pages unpinned together carry the same moment.
    const Date now = Date::now();
    graph->editBranches([&](std::vector<Branch>& branches) {
        for (auto& branch : branches)
            for (auto& node : branch.siteNodes)
                for (auto& page : node.pages)
                    if (others.count(page.id) && page.pinnedAt) page.setPinned(false, now);
    });
    // A page may have more than one record under the same ids, and the edit above changed each
    // pinned one, so the row is written for every place found.
    for (const auto& one : unpinned)
        for (const auto& at : topic_lookups::everyPageAt(graph->branches(), one.siteNodeId, one.pageId))
            graph->persistPageImmediately(topic_lookups::pageAt(graph->branches(), at), one.siteNodeId);
    // The edit may have touched any node, so the one on show is read again; if it is not found,
    // the old copy stays.
    if (state_.currentSiteNode.get())
        if (auto fresh = graph->findSiteNode(state_.currentSiteNode.get()->id)) state_.currentSiteNode = *fresh;
    host_.announceChange();
    graph->save();
    host_.recomputePageFlow();
    parts_.liveWebViews.updateWebViewFreezeStates();
}

// Returns true only when this call pinned the page. It writes the row and refreshes the node on
// show, but does not announce the change, recompute the flow or raise pinCreatedTick; a caller
// that needs these must do them itself.
bool PinKeeper::pinPageIfNeeded(const Uuid& pageId, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return false;
    const auto at = locatePinPage(graph->branches(), siteNodeId, pageId);
    if (!at) return false;
    const Page& page = graph->branches()[at->branch].siteNodes[at->node].pages[at->page];
    if (page.isPinned() || page.deletedAt) return false;
    graph->editBranch(at->branch, [&](Branch& branch) {
        branch.siteNodes[at->node].pages[at->page].setPinned(true, Date::now());
    });
    const SiteNode& node = graph->branches()[at->branch].siteNodes[at->node];
    refreshNodeOnShow(node);
    graph->persistPageImmediately(node.pages[at->page], siteNodeId);
    return true;
}

// Pages of the node missing from the given order keep the position they had, and ids that are not
// in the node are ignored.
void PinKeeper::reorderPins(const Uuid& siteNodeId, const std::vector<Uuid>& orderedPageIds) {
    auto* graph = host_.graph();
    if (!graph || graph->branches().empty()) return;
    const auto stamps = PinOrdering::reorderStamps(orderedPageIds);
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId, true);
    if (!at) return;
    const std::size_t b = at->branch;
    const std::size_t n = at->node;
    const SiteNode& node = graph->branches()[b].siteNodes[n];
    std::vector<std::size_t> changed;
    for (std::size_t p = 0; p < node.pages.size(); ++p) {
        const auto stamp = stamps.find(node.pages[p].id);
        // Only pages whose position really differs are kept: if three are listed and one already
        // has its stamp, two are edited and written.
        if (stamp != stamps.end() && node.pages[p].pinSortIndex != stamp->second) changed.push_back(p);
    }
    if (!changed.empty()) {
        graph->editBranch(b, [&](Branch& branch) {
            for (const auto p : changed)
                branch.siteNodes[n].pages[p].pinSortIndex = stamps.at(branch.siteNodes[n].pages[p].id);
        });
        // In one transaction: a crash between the rows would leave two pins at one place.
        const auto& edited = graph->branches()[b];
        std::vector<Uuid> changedIds;
        for (const auto p : changed) changedIds.push_back(edited.siteNodes[n].pages[p].id);
        graph->persistSiteNodeWithPagesImmediately(edited.siteNodes[n], edited.id, changedIds);
    }
    // Runs even when no position changed, so the pane is brought in line with the stored order
    // after each reorder.
    refreshNodeOnShow(graph->branches()[b].siteNodes[n]);
    host_.announceChange();
    host_.recomputePageFlow();
}

// Also finds the page in a deleted site node, unlike the functions that go through locatePinPage,
// and relies on save() rather than writing the page's row at once.
void PinKeeper::pinPage(const Uuid& siteNodeId, const Uuid& pageId) {
    auto* graph = host_.graph();
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(graph, siteNodeId);
    if (!location) return;
    bool pinned = false;
    graph->editBranch(location->branchIndex, [&](Branch& branch) {
        for (auto& page : branch.siteNodes[location->siteNodeIndex].pages)
            if (page.id == pageId && !page.isPinned()) {
                page.setPinned(true, Date::now());
                pinned = true;
            }
    });
    graph->save();
    // Raised only when a pin was really made, so a call for a page already pinned does not signal
    // a new one.
    if (pinned) pinCreatedTick = pinCreatedTick.get() + 1;
}

}  // namespace ombrel
