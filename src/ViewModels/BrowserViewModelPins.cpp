/*
 * Pins and unpins pages of the map and puts pins in order. A change finds its page by position,
 * edits it through the map, then reads the node again, because currentSiteNode holds a value of
 * its own that edits do not reach. Toggling, unpinning the others and reordering also announce the
 * change and recompute the page flow; pinPageIfNeeded and pinPage do neither. Unpinning tears down
 * the page's live web view before the edit and remembers the page in userUnpinnedPageIds.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/PinOrdering.h"

namespace ombrel {

using platform::logLine;

namespace {

// Positions in the map's vectors, good only until topics, nodes or pages are added or removed.
// Callers use them within the same call and do not keep them.
struct PinPageAt {
    std::size_t branch = 0;
    std::size_t node = 0;
    std::size_t page = 0;
};

// The page in the first live site node with that id, in a live topic; the page record
// itself may be closed (callers decide what a closed page allows).
std::optional<PinPageAt> locatePinPage(const std::vector<Branch>& branches, const Uuid& siteNodeId,
                                       const Uuid& pageId) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        if (branches[b].deletedAt) continue;
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != siteNodeId || nodes[n].deletedAt) continue;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p)
                if (nodes[n].pages[p].id == pageId) return PinPageAt{b, n, p};
            // Once the live node is found, the rest of this topic is skipped even if the page was
            // not in it; later topics are still searched.
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

// Unlike locatePinPage, this does not pass over deleted nodes. A missing node or page counts as
// not pinned.
bool BrowserViewModel::isPagePinned(const Uuid& siteNodeId, const Uuid& pageId) const {
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location) return false;
    for (const auto& page : location->siteNode.pages)
        if (page.id == pageId) return page.isPinned();
    return false;
}

// Flips the pin of a page in a live node. A closed page can still be unpinned, but not pinned.
void BrowserViewModel::togglePagePinned(const Uuid& siteNodeId, const Uuid& pageId) {
    if (!mindmap_) return;
    const auto at = locatePinPage(mindmap_->branches(), siteNodeId, pageId);
    if (!at) return;
    const Page& before = mindmap_->branches()[at->branch].siteNodes[at->node].pages[at->page];
    // Kept as a value because before refers to the stored page, which the edit below changes.
    const bool wasPinned = before.isPinned();
    // A closed page is never pinned again.
    if (!wasPinned && before.deletedAt) return;
    if (wasPinned) {
        // Runs while the map still has the page as pinned; the edit follows.
        tearDownLivePinWebView(pageId, siteNodeId);
        userUnpinnedPageIds.insert(pageId);
    } else {
        pinCreatedTick = pinCreatedTick.get() + 1;
        userUnpinnedPageIds.erase(pageId);
    }
    mindmap_->editBranch(at->branch, [&](Branch& branch) {
        branch.siteNodes[at->node].pages[at->page].setPinned(!wasPinned, Date::now());
    });
    logLine("📌 Page " + pageId.toString() + " pinned: " + (wasPinned ? "false" : "true"));
    const SiteNode& node = mindmap_->branches()[at->branch].siteNodes[at->node];
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId) currentSiteNode = node;
    mindmap_->persistPageImmediately(node.pages[at->page], siteNodeId);
    objectWillChange_.emit();
    mindmap_->save();
    recomputePageFlow();
    // Comes last, after the pin change and the new page flow are in place.
    liveWebViews_->updateWebViewFreezeStates();
}

// The pins to drop come from the page flow, not from one node, so they may lie in several nodes.
// With A, B and C in the flow and B kept, A and C are unpinned; if the kept page is not in the
// flow, all three are.
void BrowserViewModel::unpinOtherPages(const Uuid& keepingPageId) {
    if (!mindmap_) return;
    std::unordered_set<Uuid> others;
    for (const auto& id : pageFlow.get().pinnedPageIds)
        if (id != keepingPageId) others.insert(id);
    if (others.empty()) return;
    struct Unpinned {
        Uuid pageId;
        Uuid siteNodeId;
    };
    // Gathered before the edit, because afterwards pinnedAt no longer tells which pages were
    // changed. The list then drives both the teardown and the writing of the rows.
    std::vector<Unpinned> unpinned;
    for (const auto& branch : mindmap_->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages)
                if (others.count(page.id) && page.pinnedAt) unpinned.push_back({page.id, node.id});
    if (unpinned.empty()) return;
    for (const auto& one : unpinned) {
        tearDownLivePinWebView(one.pageId, one.siteNodeId);
        userUnpinnedPageIds.insert(one.pageId);
    }
    const Date now = Date::now();
    // One edit covers all the pages and gives them the same time.
    mindmap_->editBranches([&](std::vector<Branch>& branches) {
        for (auto& branch : branches)
            for (auto& node : branch.siteNodes)
                for (auto& page : node.pages)
                    if (others.count(page.id) && page.pinnedAt) page.setPinned(false, now);
    });
    // The pages are looked up again so that the rows carry the state after the edit.
    for (const auto& one : unpinned)
        for (const auto& branch : mindmap_->branches())
            for (const auto& node : branch.siteNodes)
                if (node.id == one.siteNodeId)
                    for (const auto& page : node.pages)
                        if (page.id == one.pageId) mindmap_->persistPageImmediately(page, node.id);
    if (currentSiteNode.get())
        if (auto fresh = mindmap_->findSiteNode(currentSiteNode.get()->id)) currentSiteNode = *fresh;
    objectWillChange_.emit();
    mindmap_->save();
    recomputePageFlow();
    liveWebViews_->updateWebViewFreezeStates();
}

// Returns true only if this call pinned the page; a page that is missing, closed or already pinned
// gives false. The row is written, but no save is requested and pinCreatedTick stays as it is.
bool BrowserViewModel::pinPageIfNeeded(const Uuid& pageId, const Uuid& siteNodeId) {
    if (!mindmap_) return false;
    const auto at = locatePinPage(mindmap_->branches(), siteNodeId, pageId);
    if (!at) return false;
    const Page& page = mindmap_->branches()[at->branch].siteNodes[at->node].pages[at->page];
    if (page.isPinned() || page.deletedAt) return false;
    mindmap_->editBranch(at->branch, [&](Branch& branch) {
        branch.siteNodes[at->node].pages[at->page].setPinned(true, Date::now());
    });
    const SiteNode& node = mindmap_->branches()[at->branch].siteNodes[at->node];
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId) currentSiteNode = node;
    mindmap_->persistPageImmediately(node.pages[at->page], siteNodeId);
    return true;
}

// Gives the listed pages of the node their new sort indexes. Listed ids that are not in the node
// are ignored, and pages not listed keep the index they have.
void BrowserViewModel::reorderPins(const Uuid& siteNodeId, const std::vector<Uuid>& orderedPageIds) {
    if (!mindmap_ || mindmap_->branches().empty()) return;
    const auto stamps = PinOrdering::reorderStamps(orderedPageIds);
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != siteNodeId || nodes[n].deletedAt) continue;
            // Only pages whose index really differs are edited and written, so repeating the same
            // order writes no rows. As each one was found in stamps, the at call below cannot
            // fail.
            std::vector<std::size_t> changed;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p) {
                const auto stamp = stamps.find(nodes[n].pages[p].id);
                if (stamp != stamps.end() && nodes[n].pages[p].pinSortIndex != stamp->second) changed.push_back(p);
            }
            if (!changed.empty()) {
                mindmap_->editBranch(b, [&](Branch& branch) {
                    for (const auto p : changed)
                        branch.siteNodes[n].pages[p].pinSortIndex = stamps.at(branch.siteNodes[n].pages[p].id);
                });
                for (const auto p : changed)
                    mindmap_->persistPageImmediately(mindmap_->branches()[b].siteNodes[n].pages[p], siteNodeId);
            }
            if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId)
                currentSiteNode = mindmap_->branches()[b].siteNodes[n];
            objectWillChange_.emit();
            recomputePageFlow();
            return;
        }
    }
}

// Pins without refreshing currentSiteNode or the page flow. The save is requested even if the page
// was missing or already pinned, while pinCreatedTick moves only for a new pin.
void BrowserViewModel::pinPage(const Uuid& siteNodeId, const Uuid& pageId) {
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location || !mindmap_) return;
    bool pinned = false;
    mindmap_->editBranch(location->branchIndex, [&](Branch& branch) {
        for (auto& page : branch.siteNodes[location->siteNodeIndex].pages)
            if (page.id == pageId && !page.isPinned()) {
                page.setPinned(true, Date::now());
                pinned = true;
            }
    });
    mindmap_->save();
    if (pinned) pinCreatedTick = pinCreatedTick.get() + 1;
}

}  // namespace ombrel
