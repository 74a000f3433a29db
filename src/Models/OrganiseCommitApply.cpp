#include "Models/OrganiseCommitApply.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"

#include <unordered_set>

namespace ombrel::organise_commit_apply {

namespace {

struct LiveRecords {
    std::unordered_map<Uuid, Page> pages;
    std::unordered_map<Uuid, SiteNode> siteNodes;
};

LiveRecords liveRecords(const std::vector<Branch>& branches, std::int64_t mapId) {
    LiveRecords live;
    for (const auto& branch : branches) {
        if (branch.mapId != mapId || !branch.isLive()) continue;
        for (const auto& node : branch.siteNodes) {
            if (!node.isLive()) continue;
            live.siteNodes.insert_or_assign(node.id, node);
            for (const auto& page : node.pages)
                if (page.isLive()) live.pages.insert_or_assign(page.id, page);
        }
    }
    return live;
}

// Every live page id the plan files, or none when one is filed twice.
std::optional<std::unordered_set<Uuid>> carriedPages(const OrganiseCommitPlan& plan, const LiveRecords& live) {
    std::unordered_set<Uuid> carried;
    auto carry = [&](const std::vector<OrganiseCommitPlan::CommitSiteNode>& nodes) {
        for (const auto& node : nodes)
            for (const auto& id : node.pageIds)
                if (live.pages.count(id) && !carried.insert(id).second) return false;
        return true;
    };
    for (const auto& topic : plan.rebuilt) {
        if (!carry(topic.directNodes)) return std::nullopt;
        for (const auto& sub : topic.subtopics)
            if (!carry(sub.nodes)) return std::nullopt;
    }
    return carried;
}

SiteNode buildNode(const OrganiseCommitPlan::CommitSiteNode& planned, const std::optional<Uuid>& subtopicId,
                   const LiveRecords& live, OrganiseCommitOutcome& outcome, const Date& now) {
    SiteNode node;
    node.id = Uuid::random();
    node.timestamp = now;
    node.subtopicId = subtopicId;
    node.maturity = 1;
    const SiteNode* source = nullptr;
    if (planned.sourceSiteNodeId) {
        if (const auto it = live.siteNodes.find(*planned.sourceSiteNodeId); it != live.siteNodes.end())
            source = &it->second;
    }
    if (source) {
        node.contentSummary = source->contentSummary;
        node.character = source->character;
        node.maturity = source->maturity;
        node.seedCharacter = source->effectiveSeed();
        outcome.siteNodeMapping[source->id] = node.id;
    }
    for (const auto& pageId : planned.pageIds) {
        const auto it = live.pages.find(pageId);
        if (it == live.pages.end()) continue;
        Page copy = it->second.duplicated(Uuid::random(), /*carryingWebView=*/true);
        outcome.pageMapping[pageId] = copy.id;
        node.pages.push_back(std::move(copy));
    }
    if (source && source->lastViewedPageId) {
        if (const auto it = outcome.pageMapping.find(*source->lastViewedPageId); it != outcome.pageMapping.end())
            node.lastViewedPageId = it->second;
    }
    return node;
}

// Closes a site node and the pages of it that are still live, each dated now; pages
// closed earlier keep their own dates.
void closeNode(SiteNode& node, const Date& now) {
    node.deletedAt = now;
    for (auto& page : node.pages) {
        page.boundWebViewId.reset();
        if (!page.deletedAt) page.deletedAt = now;
    }
}

}  // namespace

std::variant<OrganiseCommitOutcome, Refusal> apply(MindmapGraph& graph, const OrganiseCommitPlan& plan,
                                                   std::int64_t mapId, bool packUp) {
    const LiveRecords live = liveRecords(graph.branches(), mapId);
    const auto carried = carriedPages(plan, live);
    if (!carried) return Refusal{"the plan would file one page twice \xE2\x80\x94 re-read the map and re-propose"};

    const Date now = Date::now();
    OrganiseCommitOutcome outcome;

    // New topics first, each placed among those placed before it.
    std::vector<Uuid> builtIds;
    for (const auto& planned : plan.rebuilt) {
        double angle = 0;
        std::int64_t colorIndex = 0;
        if (planned.inheritMeta) {
            angle = planned.inheritMeta->angle;
            colorIndex = planned.inheritMeta->colorIndex;
        } else {
            angle = graph.calculateAngleForNewBranch(mapId);
            colorIndex = graph.getBestColorIndexForAngle(angle, mapId);
        }
        Branch topic(planned.name, mapId, colorIndex, angle, now);
        topic.lastInteractedAt = now;
        topic.summaryLastUpdated = now;
        topic.nameLastRefined = now;
        if (planned.inheritMeta) {
            topic.isPinned = planned.inheritMeta->isPinned;
            topic.isCollapsed = planned.inheritMeta->isCollapsed;
            topic.character = planned.inheritMeta->character;
            topic.branchStyle = planned.inheritMeta->branchStyle;
        }
        for (const auto& node : planned.directNodes) topic.siteNodes.push_back(buildNode(node, std::nullopt, live, outcome, now));
        for (const auto& plannedSub : planned.subtopics) {
            Subtopic sub(plannedSub.name, std::nullopt, now);
            sub.lastInteractedAt = now;
            sub.isCollapsed = packUp;
            for (const auto& node : plannedSub.nodes) topic.siteNodes.push_back(buildNode(node, sub.id, live, outcome, now));
            topic.subtopics.push_back(std::move(sub));
        }
        if (packUp && planned.subtopics.empty()) topic.isCollapsed = true;
        builtIds.push_back(topic.id);
        outcome.topicIds[planned.name] = topic.id;
        graph.editBranches([&](std::vector<Branch>& branches) { branches.push_back(std::move(topic)); });
    }

    std::size_t keptAlive = 0;
    graph.editBranches([&](std::vector<Branch>& branches) {
        for (const auto& rename : plan.renames) {
            for (auto& topic : branches) {
                if (topic.id != rename.branchId || !topic.isLive()) continue;
                topic.name = TopicNameFormatter::normalize(rename.newName);
                topic.lastInteractedAt = now;
                topic.pendingNaming = false;
                topic.needsRefinement = false;
                topic.nameLastRefined = now;
                outcome.topicIds[topic.name] = topic.id;
                break;
            }
        }
        for (const auto& id : plan.sourceBranchIdsToClose) {
            for (auto& topic : branches) {
                if (topic.id != id || !topic.isLive()) continue;
                bool keepsAPage = false;
                for (const auto& node : topic.siteNodes) {
                    if (!node.isLive()) continue;
                    for (const auto& page : node.pages)
                        if (page.isLive() && !carried->count(page.id)) keepsAPage = true;
                }
                if (!keepsAPage) {
                    for (auto& node : topic.siteNodes)
                        if (node.isLive()) closeNode(node, now);
                    topic.deletedAt = now;
                    break;
                }
                // The topic keeps the pages the plan does not carry; those it carries now
                // live in their copies only.
                ++keptAlive;
                for (auto& node : topic.siteNodes) {
                    if (!node.isLive()) continue;
                    bool nodeKeepsAPage = false;
                    for (auto& page : node.pages) {
                        if (!page.isLive()) continue;
                        if (carried->count(page.id)) {
                            page.boundWebViewId.reset();
                            page.deletedAt = now;
                        } else {
                            nodeKeepsAPage = true;
                        }
                    }
                    if (!nodeKeepsAPage) closeNode(node, now);
                }
                break;
            }
        }
    });
    graph.updateActiveBranches();
    if (graph.onBranchCreated) {
        for (const auto& id : builtIds)
            if (const auto index = graph.branchIndex(id)) graph.onBranchCreated(graph.branches()[*index]);
    }
    graph.sendChangeNotice();
    graph.flushPendingSave();
    platform::logLine("\xF0\x9F\xA7\xAD Organise commit: " + std::to_string(plan.renames.size()) + " renames, " +
                      std::to_string(plan.rebuilt.size()) + " rebuilt, " +
                      std::to_string(plan.sourceBranchIdsToClose.size()) + " closed (" + std::to_string(keptAlive) +
                      " kept for pages the plan did not carry); " + std::to_string(outcome.pageMapping.size()) +
                      " pages / " + std::to_string(outcome.siteNodeMapping.size()) + " nodes mapped");
    return outcome;
}

}  // namespace ombrel::organise_commit_apply
