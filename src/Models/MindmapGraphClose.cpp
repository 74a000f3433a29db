// Closing, resetting and restoring topics, with the content copier they share.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"

#include "Platform/Log.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

void MindmapGraph::closeBranch(const Uuid& branchId) {
    if (!branchIndex(branchId)) {
        logLine("⚠️ Close failed: branch not found");
        return;
    }
    closeBranches({branchId});
}

void MindmapGraph::closeBranches(const std::vector<Uuid>& branchIds) {
    OMBREL_ASSERT_MAIN_THREAD();
    // Content pruned before keeps its own deletion date; the topic remembers it so
    // that a restore still brings it back.
    const Date now = Date::now();
    std::vector<std::size_t> closed;
    for (const auto& id : branchIds) {
        const auto index = branchIndex(id);
        if (!index) continue;
        branches_[*index].close(now);
        changedBranches_.insert(id);
        closed.push_back(*index);
    }
    if (closed.empty()) return;
    ++revision_;
    changed_.emit();
    sendChangeNotice();
    save();
    for (const auto index : closed) {
        logDetailLine("🗑️ Closed branch '" + branches_[index].name + "'");
        platform::NotificationCenter::defaultCenter().post(graph_notifications::branchClosed,
                                                           {{"branchId", branches_[index].id.toString()}});
    }
}

void MindmapGraph::closeAllOpenTopics(std::int64_t mapId) {
    const bool anyOpen = std::any_of(branches_.begin(), branches_.end(),
                                     [&](const Branch& b) { return b.mapId == mapId && !b.deletedAt; });
    if (!anyOpen) return;
    std::vector<Uuid> closed;
    editBranches([&](std::vector<Branch>& list) { closed = closeOpenBranches(list, mapId); });
    sendChangeNotice();
    save();
    logLine("🗑️ Closed " + std::to_string(closed.size()) + " open topics in map " + std::to_string(mapId));
}

void MindmapGraph::resetDefaultMap(std::function<void(const std::string& error)> done) {
    // A save handed over before the reset would write the removed topics back.
    cancelPendingSave();
    store_->dropQueuedSaves();

    std::vector<Branch> removedBranches;
    for (const auto& branch : branches_)
        if (branch.mapId == Map::kDefaultMapId) removedBranches.push_back(branch);
    std::vector<Uuid> removed;
    editBranches([&](std::vector<Branch>& list) { removed = removeBranches(list, Map::kDefaultMapId); });

    store_->deleteBranches(removed, [this, alive = alive_.token(), removedBranches = std::move(removedBranches),
                                     done = std::move(done)](const std::string& error) mutable {
        platform::Scheduler::main().post(
            [this, alive, removedBranches = std::move(removedBranches), done = std::move(done), error]() mutable {
                if (alive.expired()) return;
                if (!error.empty()) {
                    // The database kept the topics: the graph shows them as it does.
                    logLine("❌ Reset of the Default map failed, its topics stay: " + error);
                    restoreRemovedBranches(std::move(removedBranches));
                }
                if (done) done(error);
            });
    });
    sendChangeNotice();
    logLine("🗺️ Reset Default map: hard-deleted " + std::to_string(removed.size()) + " topics");
    // Changes of other maps that the cancelled save carried are written again.
    save();
}

std::optional<Uuid> MindmapGraph::restoreBranch(const Uuid& branchId) {
    const auto index = branchIndex(branchId);
    if (!index) {
        logLine("⚠️ Restore failed: branch not found");
        return std::nullopt;
    }
    Branch source = branches_[*index];
    const Date closeTime = source.deletedAt.value_or(Date::now());
    if (source.deletedAt) {
        // The list of nodes pruned before the close is not stored with the topic's row:
        // after a restart it is found again from the dates, which closing leaves alone.
        for (const auto& node : source.siteNodes) {
            if (!node.deletedAt || *node.deletedAt >= closeTime) continue;
            auto& pruned = source.prunedSiteNodeIdsAtClose;
            if (std::find(pruned.begin(), pruned.end(), node.id) == pruned.end()) pruned.push_back(node.id);
        }
    }

    // The site nodes the topic held when it closed, including those pruned before
    // the close, each with the pages it had when it went away.
    const std::vector<SiteNode> nodes = source.siteNodesForRestore();
    std::vector<Subtopic> subtopics;
    for (const auto& subtopic : source.subtopics)
        if (!subtopic.deletedAt || *subtopic.deletedAt >= closeTime) subtopics.push_back(subtopic);

    CopiedContent copies = copyBranchContent(nodes, subtopics, std::nullopt);
    // Placed among the topics of the map it comes back into.
    const double angle = calculateAngleForNewBranch(source.mapId);
    Branch restored = source.restorationCopy(angle);
    restored.siteNodes = std::move(copies.siteNodes);
    restored.subtopics = std::move(copies.subtopics);
    const std::string name = source.name;
    const std::size_t nodeCount = restored.siteNodes.size();
    const std::size_t subtopicCount = restored.subtopics.size();
    const Uuid newId = restored.id;

    editBranches([&](std::vector<Branch>& list) { list.push_back(std::move(restored)); });
    sendChangeNotice();
    save();
    logDetailLine("♻️ Restored branch '" + name + "' with " + std::to_string(nodeCount) + " siteNodes and " +
            std::to_string(subtopicCount) + " subtopics");
    return newId;
}

// ---- Timeline helpers ------------------------------------------------------------------

std::vector<Branch> MindmapGraph::branchesAt(const Date& date) const {
    std::vector<Branch> out;
    for (const auto& branch : branches_)
        if (branch.createdAt <= date && (!branch.deletedAt || *branch.deletedAt > date)) out.push_back(branch);
    return out;
}

MindmapGraph::CopiedContent MindmapGraph::copyBranchContent(const std::vector<SiteNode>& siteNodes,
                                                            const std::vector<Subtopic>& subtopics,
                                                            std::optional<Date> filterPagesByDate) const {
    CopiedContent out;
    for (const auto& node : siteNodes) out.siteNodeIdMapping.emplace(node.id, Uuid::random());
    for (const auto& subtopic : subtopics) out.subtopicIdMapping.emplace(subtopic.id, Uuid::random());

    auto mapped = [](const std::unordered_map<Uuid, Uuid>& mapping, const std::optional<Uuid>& id) {
        std::optional<Uuid> result;
        if (id) {
            const auto found = mapping.find(*id);
            if (found != mapping.end()) result = found->second;
        }
        return result;
    };

    for (const auto& subtopic : subtopics) {
        Subtopic copy = subtopic;
        copy.id = out.subtopicIdMapping.at(subtopic.id);
        copy.parentId = mapped(out.subtopicIdMapping, subtopic.parentId);
        copy.deletedAt.reset();
        // A new record: touched now, and its name not yet refined.
        copy.lastInteractedAt = Date::now();
        copy.nameLastRefined.reset();
        copy.pageCountAtLastRefinement = 0;
        out.subtopics.push_back(std::move(copy));
    }

    for (const auto& node : siteNodes) {
        SiteNode copy = node;
        copy.id = out.siteNodeIdMapping.at(node.id);
        copy.seedCharacter = node.effectiveSeed();
        copy.parentId = mapped(out.siteNodeIdMapping, node.parentId);
        copy.subtopicId = mapped(out.subtopicIdMapping, node.subtopicId);
        copy.deletedAt.reset();
        // A new record: created now, open, and not the answer to a search of its own.
        copy.timestamp = Date::now();
        copy.isCollapsed = false;
        copy.originSearchQuery.reset();
        copy.pages.clear();
        for (const auto& page : node.pages) {
            const bool keep = filterPagesByDate ? page.existsAt(*filterPagesByDate) : page.isLive();
            if (!keep) continue;
            const Uuid newPageId = Uuid::random();
            out.pageIdMapping.emplace(page.id, newPageId);
            copy.pages.push_back(page.duplicated(newPageId, false));
        }
        copy.lastViewedPageId = mapped(out.pageIdMapping, node.lastViewedPageId);
        out.siteNodes.push_back(std::move(copy));
    }
    return out;
}

}  // namespace ombrel
