/*
 * Derives from a simulation and its diff what the commit and the review need: the commit plan, a
 * colour per topic name, and phrases for changes outside a scoped topic. The three public
 * functions are independent and keep no state; each walks diff.topicChanges and picks its action
 * by the variant held. Only the commit plan also reads the simulation, and it relies on the diff
 * listing its changes in the order of the simulation's topics after.
 */
#include "Services/Organise/OrganiseCommit.h"

#include <unordered_set>

namespace ombrel::organise_commit {

namespace {

// Pages are carried by id alone, so a planned page without an existing id is left out, while its
// site node stays even if no page remains.
OrganiseCommitPlan::CommitSiteNode commitNode(const PlanSiteNode& node) {
    OrganiseCommitPlan::CommitSiteNode out{node.sourceSiteNodeId, node.domain, {}};
    for (const auto& page : node.pages)
        if (page.existingPageId) out.pageIds.push_back(*page.existingPageId);
    return out;
}

// Walks depth first, a subtopic's own sites before those of its nested ones. With B nested in A,
// the sites of both land in the one list for A and the name B is lost.
void flatten(const PlanSubtopic& subtopic, std::vector<OrganiseCommitPlan::CommitSiteNode>& out) {
    for (const auto& node : subtopic.siteNodes) out.push_back(commitNode(node));
    for (const auto& nested : subtopic.subtopics) flatten(nested, out);
}

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

OrganiseCommitPlan from(const OrganiseSimulation& simulation, const OrganiseDiff& diff,
                        const std::unordered_map<Uuid, OrganiseBranchMeta>& branchMeta) {
    OrganiseCommitPlan plan;
    // Holds the topics whose branch survives the commit: the unchanged and the merely renamed. The
    // closing step at the end depends on it being complete.
    std::unordered_set<Uuid> kept;
    for (const auto& change : diff.topicChanges) {
        if (const auto* same = std::get_if<OrganiseDiff::Unchanged>(&change)) {
            kept.insert(same->sourceBranchId);
        } else if (const auto* renamed = std::get_if<OrganiseDiff::RenamedOnly>(&change)) {
            kept.insert(renamed->sourceBranchId);
            plan.renames.push_back({renamed->sourceBranchId, renamed->newName});
        }
    }
    // Change i describes topic i after the moves, so both lists are read by one index; the smaller
    // size keeps that index within both.
    const std::size_t paired = std::min(simulation.afterCount(), diff.topicChanges.size());
    for (std::size_t i = 0; i < paired; ++i) {
        const auto& change = diff.topicChanges[i];
        std::optional<Uuid> whollyFrom;
        if (const auto* rebuilt = std::get_if<OrganiseDiff::Rebuilt>(&change)) whollyFrom = rebuilt->whollyFrom;
        else if (const auto* created = std::get_if<OrganiseDiff::Created>(&change)) whollyFrom = created->whollyFrom;
        else continue;
        const auto& topic = simulation.afterTopic(i);
        OrganiseCommitPlan::CommitTopic commit{topic.name, std::nullopt, {}, {}};
        // Metadata passes on only when all known content came from one topic that has an entry in
        // branchMeta. Otherwise inheritMeta stays empty.
        if (whollyFrom) {
            if (const auto meta = branchMeta.find(*whollyFrom); meta != branchMeta.end()) commit.inheritMeta = meta->second;
        }
        for (const auto& node : topic.siteNodes) commit.directNodes.push_back(commitNode(node));
        for (const auto& subtopic : topic.subtopics) {
            OrganiseCommitPlan::CommitSubtopic sub{subtopic.name, {}};
            flatten(subtopic, sub.nodes);
            commit.subtopics.push_back(std::move(sub));
        }
        plan.rebuilt.push_back(std::move(commit));
    }
    // A rebuilt topic's source is closed too, not just a dissolved one, because its content is
    // written anew through plan.rebuilt. Topics without a source id have no branch to close.
    for (const auto& topic : simulation.beforePlan().topics)
        if (topic.sourceBranchId && !kept.count(*topic.sourceBranchId))
            plan.sourceBranchIdsToClose.push_back(*topic.sourceBranchId);
    return plan;
}

std::unordered_map<std::string, std::int64_t> colorIndices(
    const OrganiseDiff& diff, const std::unordered_map<Uuid, OrganiseBranchMeta>& branchMeta) {
    std::unordered_map<std::string, std::int64_t> colors;
    // Current names go in first, so that fill below finds them and lets a name's present colour
    // win over the colour of the source.
    for (const auto& [id, meta] : branchMeta) colors[meta.name] = meta.colorIndex;
    auto fill = [&](const std::string& name, const std::optional<Uuid>& whollyFrom) {
        if (colors.count(name) || !whollyFrom) return;
        if (const auto meta = branchMeta.find(*whollyFrom); meta != branchMeta.end())
            colors[name] = meta->second.colorIndex;
    };
    for (const auto& change : diff.topicChanges) {
        if (const auto* renamed = std::get_if<OrganiseDiff::RenamedOnly>(&change)) {
            // A rename assigns without looking whether the name is taken, unlike fill. If "Travel"
            // has colour 3 and becomes "Trips", the result holds 3 under both names.
            if (const auto meta = branchMeta.find(renamed->sourceBranchId); meta != branchMeta.end())
                colors[renamed->newName] = meta->second.colorIndex;
        } else if (const auto* rebuilt = std::get_if<OrganiseDiff::Rebuilt>(&change)) {
            fill(rebuilt->afterName, rebuilt->whollyFrom);
        } else if (const auto* created = std::get_if<OrganiseDiff::Created>(&change)) {
            fill(created->name, created->whollyFrom);
        }
    }
    return colors;
}

std::vector<std::string> scopeViolations(const OrganiseDiff& diff, const Uuid& scopedBranchId,
                                         const std::unordered_map<Uuid, std::string>& branchNames) {
    auto cite = [&](const Uuid& id) {
        const auto it = branchNames.find(id);
        // An id without a known name is cited by its own text, so the phrase still points at
        // something.
        return quotedName(it == branchNames.end() ? id.toString() : it->second);
    };
    std::vector<std::string> messages;
    for (const auto& change : diff.topicChanges) {
        if (const auto* renamed = std::get_if<OrganiseDiff::RenamedOnly>(&change)) {
            if (renamed->sourceBranchId != scopedBranchId)
                messages.push_back("renames " + quotedName(renamed->oldName) + " to " + quotedName(renamed->newName));
        } else if (const auto* rebuilt = std::get_if<OrganiseDiff::Rebuilt>(&change)) {
            // With no single source the change draws on several topics, or on none that is known,
            // and counts as outside the scope even if the scoped topic is among the sources.
            if (!rebuilt->whollyFrom)
                messages.push_back("rebuilds " + quotedName(rebuilt->afterName) + " from more than one topic");
            else if (*rebuilt->whollyFrom != scopedBranchId)
                messages.push_back("restructures " + cite(*rebuilt->whollyFrom));
        } else if (const auto* created = std::get_if<OrganiseDiff::Created>(&change)) {
            // A new top-level topic is reported even when all its content came from the scoped
            // one, since the result would lie beside that topic and not in it.
            messages.push_back("creates a new top-level topic " + quotedName(created->name) +
                               " \xE2\x80\x94 restructure WITHIN the scoped topic (subtopics), don't split it");
        }
    }
    // Dissolved topics have no entry in topicChanges, so they need this pass of their own.
    for (const auto& id : diff.dissolvedSourceBranchIds)
        messages.push_back(id == scopedBranchId ? std::string("dissolves the scoped topic itself") : "dissolves " + cite(id));
    return messages;
}

}  // namespace ombrel::organise_commit
