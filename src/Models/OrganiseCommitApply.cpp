#include "Models/OrganiseCommitApply.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicNameFormatter.h"
#include "Platform/Log.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace ombrel::organise_commit_apply {

namespace {

// The live records of the map, by id (the last one of an id wins), pointing into the
// graph's topics.
struct LiveRecords {
    std::unordered_map<Uuid, const Page*> pages;
    std::unordered_map<Uuid, const SiteNode*> siteNodes;

    void add(const Branch& branch, std::int64_t mapId) {
        if (branch.mapId != mapId || !branch.isLive()) return;
        for (const auto& node : branch.siteNodes) {
            if (!node.isLive()) continue;
            siteNodes.insert_or_assign(node.id, &node);
            for (const auto& page : node.pages)
                if (page.isLive()) pages.insert_or_assign(page.id, &page);
        }
    }
};

// Adds the live page ids `topic` files to `carried`; false when one is filed twice.
bool carryPages(const OrganiseCommitPlan::CommitTopic& topic, const LiveRecords& live,
                std::unordered_set<Uuid>& carried) {
    auto carry = [&](const std::vector<OrganiseCommitPlan::CommitSiteNode>& nodes) {
        for (const auto& node : nodes)
            for (const auto& id : node.pageIds)
                if (live.pages.count(id) && !carried.insert(id).second) return false;
        return true;
    };
    if (!carry(topic.directNodes)) return false;
    for (const auto& sub : topic.subtopics)
        if (!carry(sub.nodes)) return false;
    return true;
}

// Room for every record of the map and every page the plan files, made once: a table
// of a large map grown one record at a time rehashes it whole in the slice it outgrows.
void reserveRoom(const std::vector<Branch>& branches, const OrganiseCommitPlan& plan, LiveRecords& live,
                 std::unordered_set<Uuid>& carried) {
    std::size_t nodes = 0, pages = 0, filed = 0;
    for (const auto& branch : branches) {
        nodes += branch.siteNodes.size();
        for (const auto& node : branch.siteNodes) pages += node.pages.size();
    }
    for (const auto& topic : plan.rebuilt) {
        for (const auto& node : topic.directNodes) filed += node.pageIds.size();
        for (const auto& sub : topic.subtopics)
            for (const auto& node : sub.nodes) filed += node.pageIds.size();
    }
    live.siteNodes.reserve(nodes);
    live.pages.reserve(pages);
    carried.reserve(std::min(filed, pages));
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
            source = it->second;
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
        Page copy = it->second->duplicated(Uuid::random(), /*carryingWebView=*/true);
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

struct Applier::State {
    OrganiseCommitPlan plan;
    std::int64_t mapId = 0;
    bool packUp = true;
    enum class Phase { reading, carrying, building, committing, done } phase = Phase::reading;
    std::size_t next = 0;
    LiveRecords live;
    std::optional<std::unordered_set<Uuid>> carried;
    Date now = Date::now();
    OrganiseCommitOutcome outcome;
    /// The topics built so far, off the graph until the last step.
    std::vector<Branch> built;
    std::optional<std::variant<OrganiseCommitOutcome, Refusal>> result;
};

Applier::Applier(OrganiseCommitPlan plan, std::int64_t mapId, bool packUp) : state_(std::make_unique<State>()) {
    state_->plan = std::move(plan);
    state_->mapId = mapId;
    state_->packUp = packUp;
}

Applier::~Applier() = default;
Applier::Applier(Applier&&) noexcept = default;
Applier& Applier::operator=(Applier&&) noexcept = default;

bool Applier::step(MindmapGraph& graph, std::chrono::steady_clock::time_point deadline) {
    State& s = *state_;
    using Phase = State::Phase;
    auto timeIsUp = [&] { return std::chrono::steady_clock::now() >= deadline; };
    const auto& branches = graph.branches();
    while (s.phase == Phase::reading) {
        if (s.next == 0) {
            s.carried.emplace();
            reserveRoom(branches, s.plan, s.live, *s.carried);
        }
        if (s.next >= branches.size()) {
            s.phase = Phase::carrying;
            s.next = 0;
            break;
        }
        s.live.add(branches[s.next++], s.mapId);
        if (timeIsUp()) return false;
    }
    while (s.phase == Phase::carrying) {
        if (s.next >= s.plan.rebuilt.size()) {
            s.phase = Phase::building;
            s.next = 0;
            break;
        }
        if (!carryPages(s.plan.rebuilt[s.next++], s.live, *s.carried)) {
            s.result = Refusal{"the plan would file one page twice \xE2\x80\x94 re-read the map and re-propose"};
            s.phase = Phase::done;
            return true;
        }
        if (timeIsUp()) return false;
    }
    while (s.phase == Phase::building) {
        if (s.next >= s.plan.rebuilt.size()) {
            s.phase = Phase::committing;
            // The copies are made; the live records go with the applier (which its owner
            // may free away from the main thread). What is left changes the graph: it is
            // one step, however long, so that no edit comes between its parts.
            if (timeIsUp()) return false;
            break;
        }
        s.built.push_back(buildTopic(s.plan.rebuilt[s.next++]));
        if (timeIsUp()) return false;
    }
    if (s.phase == Phase::committing) {
        s.result = commit(graph);
        s.phase = Phase::done;
    }
    return true;
}

std::variant<OrganiseCommitOutcome, Refusal> Applier::result() {
    if (!state_->result) return Refusal{"the commit was not carried out"};
    return std::move(*state_->result);
}

Branch Applier::buildTopic(const OrganiseCommitPlan::CommitTopic& planned) {
    State& s = *state_;
    std::int64_t colorIndex = 0;
    double angle = 0;
    if (planned.inheritMeta) {
        angle = planned.inheritMeta->angle;
        colorIndex = planned.inheritMeta->colorIndex;
    }
    Branch topic(planned.name, s.mapId, colorIndex, angle, s.now);
    topic.lastInteractedAt = s.now;
    topic.summaryLastUpdated = s.now;
    topic.nameLastRefined = s.now;
    if (planned.inheritMeta) {
        topic.isPinned = planned.inheritMeta->isPinned;
        topic.isCollapsed = planned.inheritMeta->isCollapsed;
        topic.character = planned.inheritMeta->character;
        topic.branchStyle = planned.inheritMeta->branchStyle;
    }
    for (const auto& node : planned.directNodes)
        topic.siteNodes.push_back(buildNode(node, std::nullopt, s.live, s.outcome, s.now));
    for (const auto& plannedSub : planned.subtopics) {
        Subtopic sub(plannedSub.name, std::nullopt, s.now);
        sub.lastInteractedAt = s.now;
        sub.isCollapsed = s.packUp;
        for (const auto& node : plannedSub.nodes)
            topic.siteNodes.push_back(buildNode(node, sub.id, s.live, s.outcome, s.now));
        topic.subtopics.push_back(std::move(sub));
    }
    if (s.packUp && planned.subtopics.empty()) topic.isCollapsed = true;
    s.outcome.topicIds[planned.name] = topic.id;
    return topic;
}

std::variant<OrganiseCommitOutcome, Refusal> Applier::commit(MindmapGraph& graph) {
    State& s = *state_;
    const OrganiseCommitPlan& plan = s.plan;
    const Date& now = s.now;
    const auto& carried = *s.carried;
    OrganiseCommitOutcome& outcome = s.outcome;

    // New topics first, each placed among those placed before it: all in one pass.
    std::vector<bool> place;
    for (std::size_t i = 0; i < s.built.size(); ++i) place.push_back(!plan.rebuilt[i].inheritMeta);
    graph.placeNewBranches(s.built, place, s.mapId);
    std::vector<Uuid> builtIds;
    std::size_t keptAlive = 0;
    graph.editBranches([&](std::vector<Branch>& branches) {
        // The live topics by id, found once (the first live one of an id, as a search would).
        std::unordered_map<Uuid, std::size_t> liveAt;
        for (std::size_t i = 0; i < branches.size(); ++i)
            if (branches[i].isLive()) liveAt.try_emplace(branches[i].id, i);
        auto liveTopic = [&](const Uuid& id) -> Branch* {
            const auto it = liveAt.find(id);
            return it == liveAt.end() || !branches[it->second].isLive() ? nullptr : &branches[it->second];
        };
        for (Branch& topic : s.built) {
            builtIds.push_back(topic.id);
            branches.push_back(std::move(topic));
        }
        s.built.clear();
        for (const auto& rename : plan.renames) {
            if (Branch* found = liveTopic(rename.branchId)) {
                Branch& topic = *found;
                topic.name = TopicNameFormatter::normalize(rename.newName);
                topic.lastInteractedAt = now;
                topic.pendingNaming = false;
                topic.needsRefinement = false;
                topic.nameLastRefined = now;
                outcome.topicIds[topic.name] = topic.id;
            }
        }
        // A topic the plan replaces is closed, unless it keeps a page the plan does not
        // carry: then it stays open with those pages, its others closed.
        auto closeReplaced = [&](Branch& topic) {
            bool keepsAPage = false;
            for (const auto& node : topic.siteNodes) {
                if (!node.isLive()) continue;
                for (const auto& page : node.pages)
                    if (page.isLive() && !carried.count(page.id)) keepsAPage = true;
            }
            if (!keepsAPage) {
                for (auto& node : topic.siteNodes)
                    if (node.isLive()) closeNode(node, now);
                topic.deletedAt = now;
                return;
            }
            // The topic keeps the pages the plan does not carry; those it carries now
            // live in their copies only.
            ++keptAlive;
            for (auto& node : topic.siteNodes) {
                if (!node.isLive()) continue;
                bool nodeKeepsAPage = false;
                for (auto& page : node.pages) {
                    if (!page.isLive()) continue;
                    if (carried.count(page.id)) {
                        page.boundWebViewId.reset();
                        page.deletedAt = now;
                    } else {
                        nodeKeepsAPage = true;
                    }
                }
                if (!nodeKeepsAPage) closeNode(node, now);
            }
        };
        for (const auto& id : plan.sourceBranchIdsToClose)
            if (Branch* found = liveTopic(id)) closeReplaced(*found);
    });
    graph.updateActiveBranches();
    if (graph.onBranchCreated) {
        for (const auto& id : builtIds)
            if (const auto index = graph.branchIndex(id)) graph.onBranchCreated(graph.branches()[*index]);
    }
    graph.sendChangeNotice();
    // Handed to the store at once: its copy is taken in slices and written on the store's
    // thread, so a large map's rows are not compared and written on the main thread.
    graph.saveNowThen({});
    platform::logLine("\xF0\x9F\xA7\xAD Organise commit: " + std::to_string(plan.renames.size()) + " renames, " +
                      std::to_string(plan.rebuilt.size()) + " rebuilt, " +
                      std::to_string(plan.sourceBranchIdsToClose.size()) + " closed (" + std::to_string(keptAlive) +
                      " kept for pages the plan did not carry); " + std::to_string(outcome.pageMapping.size()) +
                      " pages / " + std::to_string(outcome.siteNodeMapping.size()) + " nodes mapped");
    return std::move(outcome);
}

std::variant<OrganiseCommitOutcome, Refusal> apply(MindmapGraph& graph, const OrganiseCommitPlan& plan,
                                                   std::int64_t mapId, bool packUp) {
    Applier applier(plan, mapId, packUp);
    applier.step(graph, std::chrono::steady_clock::time_point::max());
    return applier.result();
}

}  // namespace ombrel::organise_commit_apply
