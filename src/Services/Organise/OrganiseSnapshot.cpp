/*
 * Copies the live topics of one map out of the branch list into a plan. `of` runs the builder in
 * one go with a deadline that never comes; a caller working in slices repeats `step` until it
 * returns true, then calls `take`. Both go through `add`, and `next_` keeps the place between
 * steps.
 */
#include "Services/Organise/OrganiseSnapshot.h"

#include "Platform/UnicodeText.h"

#include <unordered_set>

namespace ombrel {

std::string OrganiseSnapshot::siteDomain(const SiteNode& node) {
    const Url url = node.url();
    if (url.isFileUrl()) return "filesystem";
    return unicode::lowercased(url.host().value_or(std::string()));
}

namespace {

PlanSiteNode planSiteNode(const SiteNode& node) {
    PlanSiteNode out{OrganiseSnapshot::siteDomain(node), {}, node.id};
    // A node without live pages still enters the plan, with an empty page list.
    for (const auto& page : node.pages)
        if (page.isLive()) out.pages.push_back(PlanPage{page.url, page.title, std::nullopt, page.id});
    return out;
}

}  // namespace

OrganiseSnapshot OrganiseSnapshot::of(const std::vector<Branch>& branches, std::int64_t mapId) {
    Builder builder(mapId);
    builder.step(branches, std::chrono::steady_clock::time_point::max());
    return builder.take();
}

OrganiseSnapshotBuilder::OrganiseSnapshotBuilder(std::int64_t mapId) { snapshot_.mapId = mapId; }

bool OrganiseSnapshotBuilder::step(const std::vector<Branch>& branches,
                                     std::chrono::steady_clock::time_point deadline) {
    while (next_ < branches.size()) {
        const Branch& branch = branches[next_++];
        add(branch);
        // The clock is read after the add, so even a deadline already passed lets one branch
        // through and repeated steps reach the end.
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return next_ >= branches.size();
}

void OrganiseSnapshotBuilder::add(const Branch& branch) {
    if (branch.mapId != snapshot_.mapId || !branch.isLive()) return;
    snapshot_.branchMeta[branch.id] = OrganiseBranchMeta{branch.name,       branch.isPinned, branch.isCollapsed,
                                                         branch.colorIndex, branch.angle,    branch.character,
                                                         branch.branchStyle};
    std::vector<const SiteNode*> liveNodes;
    for (const auto& node : branch.siteNodes)
        if (node.isLive()) liveNodes.push_back(&node);
    std::unordered_set<Uuid> liveSubtopicIds;
    PlanTopic topic{branch.name, {}, {}, false, branch.id};
    for (const auto& subtopic : branch.subtopics) {
        if (subtopic.deletedAt) continue;
        liveSubtopicIds.insert(subtopic.id);
        PlanSubtopic planSub{subtopic.name, {}, {}, subtopic.id};
        for (const auto* node : liveNodes)
            if (node->subtopicId == subtopic.id) planSub.siteNodes.push_back(planSiteNode(*node));
        topic.subtopics.push_back(std::move(planSub));
    }
    // Takes the nodes that no live subtopic claimed, so none is dropped: one filed under a deleted
    // subtopic lands here beside those that never had one.
    for (const auto* node : liveNodes)
        if (!node->subtopicId || !liveSubtopicIds.count(*node->subtopicId))
            topic.siteNodes.push_back(planSiteNode(*node));
    snapshot_.plan.topics.push_back(std::move(topic));
}

// Called before `step` has returned true, it hands over only the topics added so far.
OrganiseSnapshot OrganiseSnapshotBuilder::take() {
    next_ = 0;
    OrganiseSnapshot taken = std::move(snapshot_);
    snapshot_ = OrganiseSnapshot{};
    // A fresh snapshot has map id 0, so without this line the next round would look for the topics
    // of map 0.
    snapshot_.mapId = taken.mapId;
    return taken;
}

}  // namespace ombrel
