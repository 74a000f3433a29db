/*
 * Rebuilds stored summaries in place, from the bottom up. `fromSiteNode` climbs the parent links
 * of site nodes and hands over to `climbSubtopics` at the topmost one; `fromSubtopic` enters that
 * second climb directly and has the site nodes rebuilt on the way. The order matters, because
 * `subtopicSummary` reads the summaries already stored on the site nodes. `Outcome` collects the
 * subtopics rewritten and whether the topic itself was rebuilt.
 */
#include "ViewModels/Shared/SummaryPropagation.h"

#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace ombrel::summary_propagation {

namespace {

constexpr std::size_t kSubtopicSummaryCharacters = 1400;
constexpr std::size_t kManySitesBudget = 160;

std::optional<std::size_t> subtopicAt(const Branch& topic, const Uuid& id) {
    for (std::size_t i = 0; i < topic.subtopics.size(); ++i)
        if (topic.subtopics[i].id == id) return i;
    return std::nullopt;
}

/// Whether the live node sits at the top of its subtopic (no live parent in the same subtopic).
bool topOfSubtopic(const Branch& topic, const SiteNode& node) {
    // A parent that is missing or not live makes the node a top one, so its content is not lost to
    // the subtopic. `subtopicSummary` applies the same rule; the two must agree.
    if (!node.parentId) return true;
    for (const auto& candidate : topic.siteNodes)
        if (candidate.isLive() && candidate.id == *node.parentId) return candidate.subtopicId != node.subtopicId;
    return true;
}

// With `rebuildSiteNodes` the top site nodes of each subtopic passed are rebuilt first; without it
// their stored summaries are used as they are.
void climbSubtopics(Branch& topic, std::optional<Uuid> current, Outcome& outcome, bool rebuildSiteNodes) {
    std::unordered_set<Uuid> passed;
    while (current) {
        // A loop leaves by `break`, not `return`, so the topic is still rebuilt from the subtopics
        // done so far.
        if (!passed.insert(*current).second) {
            platform::logLine("⚠️ [Propagate] Subtopic parents loop at " + current->toString() + "; stopping there");
            break;
        }
        const auto at = subtopicAt(topic, *current);
        if (!at) return;  // a parent that is gone: the walk ends without the topic
        if (rebuildSiteNodes)
            for (std::size_t i = 0; i < topic.siteNodes.size(); ++i)
                if (topic.siteNodes[i].isLive() && topic.siteNodes[i].subtopicId == *current &&
                    topOfSubtopic(topic, topic.siteNodes[i]))
                    rebuildSiteNodeWithChildren(topic, i);
        auto [summary, parts] = subtopicSummary(topic, *current);
        topic.subtopics[*at].contentSummary = std::move(summary);
        platform::logDetailLine("🔍 [RebuildSubtopic] '" + topic.subtopics[*at].name + "' -> " +
                                std::to_string(parts) + " parts: " +
                                unicode::prefixCharacters(topic.subtopics[*at].contentSummary, 200));
        outcome.subtopics.push_back(*current);
        current = topic.subtopics[*at].parentId;
    }
    topic.rebuildSummary();
    outcome.reachedTopic = true;
}

}  // namespace

// Three nodes get 466 characters each and eight get 175. An even split among nine would give 155,
// so the fixed 160 takes over there and the total grows with the count.
std::size_t subtopicBudget(std::size_t count) {
    if (count <= 1) return kSubtopicSummaryCharacters;
    if (count <= 8) return kSubtopicSummaryCharacters / count;
    return kManySitesBudget;
}

std::string cutToBudget(const std::string& summary, std::size_t budget) {
    if (unicode::characterCount(summary) <= budget) return summary;
    // The ellipsis comes on top of the budget, so a cut summary can be one character longer than
    // it.
    return unicode::trimWhitespaceAndNewlines(unicode::prefixCharacters(summary, budget)) + "…";
}

void rebuildSiteNodeWithChildren(Branch& topic, std::size_t nodeIndex) {
    // The node's own text must be rebuilt before the children's is appended; otherwise each run
    // would append it again.
    topic.siteNodes[nodeIndex].rebuildSummary();
    std::vector<std::string> childSummaries;
    for (const auto& child : topic.siteNodes[nodeIndex].activeChildren(topic)) {
        // The child is looked up by id so that the rebuild writes to the topic's own node. A node
        // listed as its own child is skipped.
        const auto at = topic_lookups::siteNodeIndex(topic, child.id);
        if (!at || *at == nodeIndex) continue;
        // A child brings only its own pages' text here; its children are not appended, so one
        // level is carried at a time.
        topic.siteNodes[*at].rebuildSummary();
        if (!topic.siteNodes[*at].contentSummary.empty()) childSummaries.push_back(topic.siteNodes[*at].contentSummary);
    }
    if (childSummaries.empty()) return;
    std::string joined;
    for (const auto& summary : childSummaries) joined += (joined.empty() ? "" : "; ") + summary;
    auto& own = topic.siteNodes[nodeIndex].contentSummary;
    own = own.empty() ? joined : own + "; " + joined;
}

std::pair<std::string, std::size_t> subtopicSummary(const Branch& topic, const Uuid& subtopicId) {
    std::vector<const SiteNode*> topLevel;
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive() || node.subtopicId != subtopicId) continue;
        const SiteNode* parent = nullptr;
        if (node.parentId)
            for (const auto& candidate : topic.siteNodes)
                if (candidate.isLive() && candidate.id == *node.parentId) {
                    parent = &candidate;
                    break;
                }
        // A node under a parent in the same subtopic reaches the summary through it.
        if (parent && parent->subtopicId == subtopicId) continue;
        topLevel.push_back(&node);
    }
    // Top nodes with an empty summary count toward the split too: with four nodes, one of them
    // empty, the other three get 350 characters each.
    const std::size_t budget = subtopicBudget(topLevel.size());
    std::vector<std::string> parts;
    for (const auto* node : topLevel)
        if (!node->contentSummary.empty()) parts.push_back(cutToBudget(node->contentSummary, budget));
    // A child subtopic adds only its name, uncut and outside the budget, but it counts as a part.
    for (const auto& child : topic.subtopics)
        if (child.isActive() && child.parentId == subtopicId) parts.push_back("[" + child.name + "]");
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " | ") + part;
    return {joined, parts.size()};
}

Outcome fromSiteNode(Branch& topic, const Uuid& siteNodeId) {
    Outcome outcome;
    std::unordered_set<Uuid> passed;
    std::optional<Uuid> current = siteNodeId;
    while (true) {
        const auto at = topic_lookups::siteNodeIndex(topic, *current);
        // An unknown start or a parent that is gone ends the walk here, with the topic not rebuilt
        // and `reachedTopic` false.
        if (!at) return outcome;
        rebuildSiteNodeWithChildren(topic, *at);
        const auto& node = topic.siteNodes[*at];
        passed.insert(node.id);
        if (node.parentId) {
            // On a loop there is no topmost node whose subtopic could be climbed, so the subtopics
            // are skipped and the topic is rebuilt directly.
            if (passed.count(*node.parentId)) {
                platform::logLine("⚠️ [Propagate] Site node parents loop at " + node.parentId->toString() +
                                  "; stopping there");
                topic.rebuildSummary();
                outcome.reachedTopic = true;
                return outcome;
            }
            current = node.parentId;
            continue;
        }
        // Only the topmost node's subtopic is followed; a `subtopicId` on a node below it is not
        // looked at.
        if (node.subtopicId) {
            climbSubtopics(topic, node.subtopicId, outcome, false);
            return outcome;
        }
        topic.rebuildSummary();
        outcome.reachedTopic = true;
        return outcome;
    }
}

Outcome fromSubtopic(Branch& topic, const Uuid& subtopicId) {
    Outcome outcome;
    if (!subtopicAt(topic, subtopicId)) return outcome;
    climbSubtopics(topic, subtopicId, outcome, true);
    return outcome;
}

}  // namespace ombrel::summary_propagation
