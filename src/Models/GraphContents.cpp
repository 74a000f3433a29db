/*
 * Answers questions about the topic list and the maps by scanning them from the front, with no
 * index kept, so the cost grows with the map and the first match wins. Results are handed out by
 * value, so they outlive later edits, though a position from branchIndex goes stale once the list
 * changes. Whether deleted records count differs from method to method and must be checked before
 * swapping one for another.
 */
#include "Models/GraphContents.h"

#include "Platform/ColorPalette.h"

#include <algorithm>

namespace ombrel {

using topic_lookups::findSiteNodeAt;
using topic_lookups::siteNodeIndex;

// An empty function is dropped here, because calling an empty std::function throws. Once loaded,
// the job runs inside this call, before it returns; otherwise it joins the queue behind the jobs
// already waiting.
void GraphContents::whenLoaded(std::function<void()> job) {
    if (!job) return;
    if (isLoaded.get()) {
        job();
        return;
    }
    whenLoadedJobs_.push_back(std::move(job));
}

// ---- Lookups ---------------------------------------------------------------------

std::optional<Map> GraphContents::currentMap() const {
    for (const auto& map : maps.get())
        if (map.id == currentMapId.get()) return map;
    return std::nullopt;
}

std::vector<RgbaColor> GraphContents::paletteColors(std::int64_t mapId) const {
    for (const auto& map : maps.get())
        if (map.id == mapId) return colors(map.colorPalette);
    // An id that matches no map still gets the default palette, so callers need no case for a
    // missing map.
    return colors(ColorPalette::defaultPalette);
}

std::optional<SiteNode> GraphContents::getSiteNode(long long branchIndex, long long siteNodeIndex) const {
    // Positions count deleted topics and nodes too, since those stay in the lists; a negative or
    // too large index gives nothing.
    if (branchIndex < 0 || static_cast<std::size_t>(branchIndex) >= branches_.size()) return std::nullopt;
    const auto& nodes = branches_[static_cast<std::size_t>(branchIndex)].siteNodes;
    if (siteNodeIndex < 0 || static_cast<std::size_t>(siteNodeIndex) >= nodes.size()) return std::nullopt;
    return nodes[static_cast<std::size_t>(siteNodeIndex)];
}

std::optional<SiteNode> GraphContents::findSiteNode(const Uuid& id) const {
    // The last argument asks for live nodes only; locateSiteNode passes false instead.
    const auto at = findSiteNodeAt(branches_, id, true);
    if (!at) return std::nullopt;
    return branches_[at->branch].siteNodes[at->node];
}

std::optional<std::size_t> GraphContents::branchIndex(const Uuid& id) const {
    for (std::size_t i = 0; i < branches_.size(); ++i)
        if (branches_[i].id == id) return i;
    return std::nullopt;
}

bool GraphContents::siteNodeHasChildren(const Uuid& siteNodeId) const {
    for (const auto& branch : branches_) {
        if (branch.deletedAt) continue;
        if (!siteNodeIndex(branch, siteNodeId, true)) continue;
        // The first live topic holding the node settles the answer: children are sought in that
        // topic alone, and later topics are not scanned.
        return std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                           [&](const SiteNode& s) { return s.parentId == siteNodeId && !s.deletedAt; });
    }
    return false;
}

Date GraphContents::earliestTimestamp() const {
    // Starting from now gives an empty graph an answer and keeps a date in the future from
    // winning. Deleted topics and nodes count as well.
    Date earliest = Date::now();
    for (const auto& branch : branches_) {
        earliest = std::min(earliest, branch.createdAt);
        for (const auto& node : branch.siteNodes) earliest = std::min(earliest, node.timestamp);
    }
    return earliest;
}

// ---- Map queries -----------------------------------------------------------------

std::vector<Branch> GraphContents::activeBranches() const {
    std::vector<Branch> out;
    for (const auto& branch : branches_)
        if (!branch.deletedAt) out.push_back(branch);
    return out;
}

std::vector<Branch> GraphContents::currentMapBranches() const {
    std::vector<Branch> out;
    for (const auto& branch : branches_)
        if (isOnCurrentMap(branch)) out.push_back(branch);
    return out;
}

bool GraphContents::hasActiveBranches() const {
    return std::any_of(branches_.begin(), branches_.end(), [](const Branch& branch) { return !branch.deletedAt; });
}

bool GraphContents::currentMapHasActiveBranches() const {
    return std::any_of(branches_.begin(), branches_.end(), [this](const Branch& branch) { return isOnCurrentMap(branch); });
}

// Unlike currentMapHasActiveBranches, this skips the deletedAt test, so a map whose topics are all
// closed still answers true.
bool GraphContents::currentMapHasAnyBranches() const {
    for (const auto& branch : branches_)
        if (branch.mapId == currentMapId.get()) return true;
    return false;
}

std::set<std::int64_t> GraphContents::liveMapIds() const {
    std::set<std::int64_t> ids;
    for (const auto& map : maps.get()) ids.insert(map.id);
    return ids;
}

// ---- Pages and their web views ----------------------------------------------------

namespace {
// The pointer leads into the topic list itself, so it holds only until that list changes; callers
// use it within one call and copy out what they return.
const SiteNode* locateSiteNode(const std::vector<Branch>& branches, const Uuid& siteNodeId) {
    const auto at = findSiteNodeAt(branches, siteNodeId, false);
    return at ? &branches[at->branch].siteNodes[at->node] : nullptr;
}
}  // namespace

std::optional<Page> GraphContents::findPage(const Url& matching, const Uuid& siteNodeId) const {
    const SiteNode* node = locateSiteNode(branches_, siteNodeId);
    if (!node) return std::nullopt;
    return node->findPage(matching);
}

std::vector<Uuid> GraphContents::getAllBoundWebViewIds(const Uuid& siteNodeId) const {
    std::vector<Uuid> ids;
    const SiteNode* node = locateSiteNode(branches_, siteNodeId);
    // An unknown node and a node with no bound page both give an empty list.
    if (!node) return ids;
    for (const auto& page : node->pages)
        if (page.boundWebViewId) ids.push_back(*page.boundWebViewId);
    return ids;
}

}  // namespace ombrel
