/*
 * Screens move requests against the current records before anything acts on them. Each
 * `checkedMove` overload first resolves the source and destination topics, then looks for the
 * moved record in the source and for named targets in the destination. A request that passes is
 * returned unchanged, and the first failed test ends the check with no value. Nothing is modified
 * here.
 */
#include "App/Sidebar/MoveRequests.h"

#include "Models/Branch.h"

#include <algorithm>

namespace ombrel::sidebar {

namespace {

// Finds the first record with this id and only then tests it, so a deleted first match yields null
// even if a later one shares the id. The pointer refers into `branches` and lasts only while that
// vector is unchanged.
const Branch* liveBranchOfMap(const std::vector<Branch>& branches, std::int64_t mapId, const Uuid& id) {
    const auto it = std::find_if(branches.begin(), branches.end(), [&](const Branch& b) { return b.id == id; });
    if (it == branches.end() || !it->isLive() || it->mapId != mapId) return nullptr;
    return &*it;
}

bool hasLiveSiteNode(const Branch& branch, const Uuid& id) {
    return std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                       [&](const SiteNode& n) { return n.id == id && n.isLive(); });
}

bool hasLiveSubtopic(const Branch& branch, const Uuid& id) {
    return std::any_of(branch.subtopics.begin(), branch.subtopics.end(),
                       [&](const Subtopic& s) { return s.id == id && s.isActive(); });
}

}  // namespace

std::optional<SiteNodeMoveRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                               const SiteNodeMoveRequest& request) {
    const auto* from = liveBranchOfMap(branches, currentMapId, request.fromBranchId);
    const auto* to = liveBranchOfMap(branches, currentMapId, request.toBranchId);
    // This test must come before those below, which dereference `to`. Source and destination may
    // be the same topic.
    if (!from || !to || !hasLiveSiteNode(*from, request.siteNodeId)) return std::nullopt;
    // Targets are optional: an absent one passes, while a named one must be live in `to`, even if
    // it exists in `from`.
    if (request.toSubtopicId && !hasLiveSubtopic(*to, *request.toSubtopicId)) return std::nullopt;
    if (request.toParentId && !hasLiveSiteNode(*to, *request.toParentId)) return std::nullopt;
    if (request.beforeSiteNodeId && !hasLiveSiteNode(*to, *request.beforeSiteNodeId)) return std::nullopt;
    return request;
}

std::optional<AppendSiteNodeRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                                 const AppendSiteNodeRequest& request) {
    const auto* from = liveBranchOfMap(branches, currentMapId, request.fromBranchId);
    const auto* to = liveBranchOfMap(branches, currentMapId, request.toBranchId);
    if (!from || !to || !hasLiveSiteNode(*from, request.siteNodeId)) return std::nullopt;
    return request;
}

std::optional<SubtopicMoveRequest> checkedMove(const std::vector<Branch>& branches, std::int64_t currentMapId,
                                               const SubtopicMoveRequest& request) {
    const auto* from = liveBranchOfMap(branches, currentMapId, request.fromBranchId);
    const auto* to = liveBranchOfMap(branches, currentMapId, request.toBranchId);
    // Only existence is tested here; nesting a subtopic under its own descendant is refused
    // earlier, by the landing functions.
    if (!from || !to || !hasLiveSubtopic(*from, request.subtopicId)) return std::nullopt;
    if (request.toParentSubtopicId && !hasLiveSubtopic(*to, *request.toParentSubtopicId)) return std::nullopt;
    if (request.beforeSubtopicId && !hasLiveSubtopic(*to, *request.beforeSubtopicId)) return std::nullopt;
    return request;
}

bool isListedBranchOfMap(const std::vector<Branch>& branches, std::int64_t currentMapId, const Uuid& branchId) {
    return liveBranchOfMap(branches, currentMapId, branchId) != nullptr;
}

}  // namespace ombrel::sidebar
