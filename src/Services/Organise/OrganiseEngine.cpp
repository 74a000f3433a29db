#include "Services/Organise/OrganiseEngine.h"

#include <algorithm>
#include <unordered_map>

namespace ombrel::organise_engine {

namespace {

// The multiset of page ids of a plan, as a sorted list.
using PageBag = std::vector<Uuid>;

void countPages(const std::vector<PlanSiteNode>& nodes, PageBag& bag) {
    for (const auto& node : nodes)
        for (const auto& page : node.pages)
            if (page.existingPageId) bag.push_back(*page.existingPageId);
}

void countSubtopic(const PlanSubtopic& subtopic, PageBag& bag) {
    countPages(subtopic.siteNodes, bag);
    for (const auto& nested : subtopic.subtopics) countSubtopic(nested, bag);
}

PageBag pageIdBag(const ImportPlan& plan) {
    PageBag bag;
    for (const auto& topic : plan.topics) {
        countPages(topic.siteNodes, bag);
        for (const auto& subtopic : topic.subtopics) countSubtopic(subtopic, bag);
    }
    std::sort(bag.begin(), bag.end());
    return bag;
}

std::size_t distinct(const PageBag& bag) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bag.size(); ++i)
        if (i == 0 || !(bag[i] == bag[i - 1])) ++count;
    return count;
}

// The boxes the moves left without pages are pruned, but a topic whose content the moves
// did not touch (renamed or not) keeps it exactly, even when it holds no page or has an
// empty subtopic: only what the proposal changed may change.
ImportPlan prunedKeepingUntouched(const ImportPlan& edited, const ImportPlan& before) {
    std::unordered_map<Uuid, const PlanTopic*> beforeTopics;
    for (const auto& topic : before.topics)
        if (topic.sourceBranchId) beforeTopics.emplace(*topic.sourceBranchId, &topic);
    ImportPlan out{edited.mapName, {}};
    for (const auto& topic : edited.topics) {
        const auto original = topic.sourceBranchId ? beforeTopics.find(*topic.sourceBranchId) : beforeTopics.end();
        if (original != beforeTopics.end() && original->second->subtopics == topic.subtopics &&
            original->second->siteNodes == topic.siteNodes) {
            out.topics.push_back(topic);
            continue;
        }
        auto pruned = import_reorganizer::pruneEmptyNodes(ImportPlan{edited.mapName, {topic}});
        for (auto& kept : pruned.topics) out.topics.push_back(std::move(kept));
    }
    return out;
}

}  // namespace

std::optional<std::string> contentInvariantViolation(const ImportPlan& before, const ImportPlan& after) {
    const PageBag beforeBag = pageIdBag(before);
    const PageBag afterBag = pageIdBag(after);
    if (beforeBag == afterBag) return std::nullopt;
    return "content invariant violated: page set changed (before " + std::to_string(distinct(beforeBag)) + ", after " +
           std::to_string(distinct(afterBag)) + " distinct pages)";
}

std::variant<OrganiseSimulation, OrganiseValidationErrors> simulate(const OrganiseProposal& proposal,
                                                                    const OrganiseSnapshot& snapshot) {
    auto report = import_reorganizer::applyWithReport(proposal.ops, snapshot.plan, 0);
    std::vector<std::string> messages;
    for (const auto position : report.unmatched) {
        messages.push_back("op " + std::to_string(position) + " (" + proposal.ops[position].op +
                           ") matched nothing \xE2\x80\x94 the id/name may be stale; re-read the map and re-propose");
    }
    ImportPlan after = prunedKeepingUntouched(report.plan, snapshot.plan);
    if (auto violation = contentInvariantViolation(snapshot.plan, after)) messages.push_back(std::move(*violation));
    if (!messages.empty()) return OrganiseValidationErrors{std::move(messages)};
    return OrganiseSimulation{snapshot.plan, std::move(after)};
}

}  // namespace ombrel::organise_engine
