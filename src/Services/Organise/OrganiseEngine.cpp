#include "Services/Organise/OrganiseEngine.h"

#include <algorithm>
#include <unordered_map>

namespace ombrel {

OrganiseSimulation OrganiseSimulation::of(ImportPlan before, ImportPlan after) {
    OrganiseSimulation simulation;
    simulation.before = std::make_shared<const ImportPlan>(std::move(before));
    for (std::size_t i = 0; i < after.topics.size(); ++i) simulation.afterTopics.push_back(AfterTopic{false, i});
    simulation.changed = std::move(after.topics);
    return simulation;
}

const ImportPlan& OrganiseSimulation::beforePlan() const {
    static const ImportPlan none;
    return before ? *before : none;
}

const PlanTopic& OrganiseSimulation::afterTopic(std::size_t position) const {
    const AfterTopic& topic = afterTopics[position];
    return topic.asBefore ? beforePlan().topics[topic.index] : changed[topic.index];
}

ImportPlan OrganiseSimulation::afterPlan() const {
    ImportPlan plan{beforePlan().mapName, {}};
    plan.topics.reserve(afterTopics.size());
    for (std::size_t i = 0; i < afterTopics.size(); ++i) plan.topics.push_back(afterTopic(i));
    return plan;
}

bool OrganiseSimulation::operator==(const OrganiseSimulation& other) const {
    return beforePlan() == other.beforePlan() && afterPlan() == other.afterPlan();
}

namespace organise_engine {

namespace {

// The multiset of page ids of some topics, as a sorted list.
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

void countTopic(const PlanTopic& topic, PageBag& bag) {
    countPages(topic.siteNodes, bag);
    for (const auto& subtopic : topic.subtopics) countSubtopic(subtopic, bag);
}

PageBag sorted(PageBag bag) {
    std::sort(bag.begin(), bag.end());
    return bag;
}

PageBag pageIdBag(const ImportPlan& plan) {
    PageBag bag;
    for (const auto& topic : plan.topics) countTopic(topic, bag);
    return sorted(std::move(bag));
}

std::size_t distinct(const PageBag& bag) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bag.size(); ++i)
        if (i == 0 || !(bag[i] == bag[i - 1])) ++count;
    return count;
}

// The boxes the moves left without pages are pruned, but a topic whose content the moves
// did not change (renamed or not) keeps it exactly, even when it holds no page or has an
// empty subtopic: only what the proposal changed may change.
std::optional<PlanTopic> prunedUnlessUntouched(PlanTopic edited, const PlanTopic* original) {
    if (original && original->subtopics == edited.subtopics && original->siteNodes == edited.siteNodes) return edited;
    return import_reorganizer::prunedTopic(std::move(edited));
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
                                                                    std::shared_ptr<const OrganiseSnapshot> snapshot) {
    OrganiseSimulation simulation;
    simulation.before = std::shared_ptr<const ImportPlan>(snapshot, &snapshot->plan);
    const ImportPlan& before = *simulation.before;
    auto report = import_reorganizer::applyToReachedTopics(proposal.ops, before, 0);
    std::vector<std::string> messages;
    for (std::size_t k = 0; k < report.unmatched.size(); ++k) {
        const auto position = report.unmatched[k];
        const std::string& why = report.refusals[k];
        // A reference that found nothing may be out of date; any other refusal says what to mend.
        const bool stale = why.rfind("no ", 0) == 0 || why.find(" has no ") != std::string::npos;
        messages.push_back("op " + std::to_string(position) + " (" + proposal.ops[position].op + ") refused: " + why +
                           (stale ? " \xE2\x80\x94 the id/name may be stale; re-read the map and re-propose" : ""));
    }

    // The reached topics go back to their places (those the moves took away are gone),
    // the made ones after every other.
    std::unordered_map<Uuid, std::size_t> edited;
    std::vector<std::size_t> made;
    for (std::size_t k = 0; k < report.topics.size(); ++k) {
        if (report.topics[k].sourceBranchId) edited.emplace(*report.topics[k].sourceBranchId, k);
        else made.push_back(k);
    }
    auto place = [&](std::size_t k, const PlanTopic* original) {
        auto kept = prunedUnlessUntouched(std::move(report.topics[k]), original);
        if (!kept) return;
        simulation.afterTopics.push_back(OrganiseSimulation::AfterTopic{false, simulation.changed.size()});
        simulation.changed.push_back(std::move(*kept));
    };
    std::size_t nextReached = 0;
    for (std::size_t t = 0; t < before.topics.size(); ++t) {
        if (nextReached < report.reached.size() && report.reached[nextReached] == t) {
            ++nextReached;
            const auto& topic = before.topics[t];
            const auto at = topic.sourceBranchId ? edited.find(*topic.sourceBranchId) : edited.end();
            if (at != edited.end()) place(at->second, &topic);
            continue;
        }
        simulation.afterTopics.push_back(OrganiseSimulation::AfterTopic{true, t});
    }
    for (const auto k : made) place(k, nullptr);

    // The topics the moves could not reach are the same on both sides: the pages are
    // those of the reached topics before, each as often, or the plans differ.
    PageBag reachedBefore, changedAfter;
    for (const auto t : report.reached) countTopic(before.topics[t], reachedBefore);
    for (const auto& topic : simulation.changed) countTopic(topic, changedAfter);
    if (sorted(std::move(reachedBefore)) != sorted(std::move(changedAfter))) {
        if (auto violation = contentInvariantViolation(before, simulation.afterPlan()))
            messages.push_back(std::move(*violation));
    }
    if (!messages.empty()) return OrganiseValidationErrors{std::move(messages)};
    return simulation;
}

std::variant<OrganiseSimulation, OrganiseValidationErrors> simulate(const OrganiseProposal& proposal,
                                                                    const OrganiseSnapshot& snapshot) {
    return simulate(proposal, std::make_shared<const OrganiseSnapshot>(snapshot));
}

}  // namespace organise_engine

}  // namespace ombrel
