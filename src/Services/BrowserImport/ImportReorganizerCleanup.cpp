// The passes that tidy a plan once it is organised: empty boxes pruned, same-named
// siblings merged, lone subtopics flattened into their topic, single-site subtopics
// dissolved into their parent, and the catch-all topic.

#include "Services/BrowserImport/ImportReorganizer.h"

#include "Platform/UnicodeText.h"

#include <algorithm>

namespace ombrel::import_reorganizer {

namespace {

// Each public pass takes a plan by const reference and returns an edited copy, so the caller's
// plan stays as it was and passes can be chained. The recursive helpers do the work on subtopic
// lists they own, moving boxes and site nodes rather than copying them. Order matters: cleanedUp
// feeds each pass the result of the one before, and the catch-all topic is added by a separate
// call.
constexpr const char* kMiscellaneousName = "Miscellaneous";

std::vector<PlanSubtopic> prunedSubtopics(std::vector<PlanSubtopic> subtopics) {
    std::vector<PlanSubtopic> kept;
    for (auto& sub : subtopics) {
        if (!import_plan::holdsAnyPage(sub)) continue;
        sub.subtopics = prunedSubtopics(std::move(sub.subtopics));
        kept.push_back(std::move(sub));
    }
    return kept;
}

std::string mergeKey(const std::string& name) { return unicode::lowercased(name); }

// The first sibling of a name keeps its place and spelling; later ones only append their subtopics
// and site nodes to it.
std::vector<PlanSubtopic> mergeSiblings(std::vector<PlanSubtopic> subtopics) {
    std::vector<PlanSubtopic> representatives;
    std::vector<std::string> keys;
    for (auto& sub : subtopics) {
        const std::string key = mergeKey(sub.name);
        const auto found = std::find(keys.begin(), keys.end(), key);
        if (found == keys.end()) {
            keys.push_back(key);
            representatives.push_back(std::move(sub));
            continue;
        }
        auto& into = representatives[static_cast<std::size_t>(found - keys.begin())];
        for (auto& nested : sub.subtopics) into.subtopics.push_back(std::move(nested));
        for (auto& node : sub.siteNodes) into.siteNodes.push_back(std::move(node));
    }
    // Recursing only after all siblings are joined lets children from different siblings meet:
    // "News" holding "Tech" and "news" holding "tech" end as one "News" with one "Tech".
    for (auto& representative : representatives)
        representative.subtopics = mergeSiblings(std::move(representative.subtopics));
    return representatives;
}

// A box's subtopics cleaned depth-first; each one left holding exactly one site node and
// nothing else hands that node to the box.
template <typename Box>
void dissolveInBox(Box& box) {
    std::vector<PlanSubtopic> kept;
    for (auto& sub : box.subtopics) {
        // Children go first, so a chain collapses in one pass: if A holds only B, and B only C
        // with one site, C hands the site to B, B to A, and A to the topic.
        dissolveInBox(sub);
        if (sub.subtopics.empty() && sub.siteNodes.size() == 1) {
            box.siteNodes.push_back(std::move(sub.siteNodes.front()));
        } else {
            kept.push_back(std::move(sub));
        }
    }
    box.subtopics = std::move(kept);
}

}  // namespace

std::optional<PlanTopic> prunedTopic(PlanTopic topic) {
    topic.subtopics = prunedSubtopics(std::move(topic.subtopics));
    if (!import_plan::holdsAnyPage(topic)) return std::nullopt;
    return topic;
}

ImportPlan pruneEmptyNodes(const ImportPlan& plan) {
    ImportPlan out{plan.mapName, {}};
    for (const auto& topic : plan.topics)
        if (auto kept = prunedTopic(topic)) out.topics.push_back(std::move(*kept));
    return out;
}

ImportPlan mergeSiblingSubtopics(const ImportPlan& plan) {
    ImportPlan out = plan;
    for (auto& topic : out.topics) topic.subtopics = mergeSiblings(std::move(topic.subtopics));
    return out;
}

ImportPlan flattenSingletonSubtopics(const ImportPlan& plan) {
    ImportPlan out = plan;
    for (auto& topic : out.topics) {
        while (topic.siteNodes.empty() && topic.subtopics.size() == 1) {
            // Moved out first, because replacing topic.subtopics destroys the element being read.
            // The subtopic's name is lost, and the loop repeats for nested lone subtopics.
            PlanSubtopic only = std::move(topic.subtopics.front());
            topic.siteNodes = std::move(only.siteNodes);
            topic.subtopics = std::move(only.subtopics);
        }
    }
    return out;
}

ImportPlan dissolveSingletonSubtopics(const ImportPlan& plan) {
    ImportPlan out = plan;
    for (auto& topic : out.topics) dissolveInBox(topic);
    return out;
}

// The innermost call runs first. Pruning and merging can each reduce two subtopics to one, which
// flattening then sees as a lone subtopic.
ImportPlan cleanedUp(const ImportPlan& plan) {
    return dissolveSingletonSubtopics(flattenSingletonSubtopics(mergeSiblingSubtopics(pruneEmptyNodes(plan))));
}

// Call this after pruning, which would drop the new topic while it is still empty. Repeated calls
// add no second one.
ImportPlan withMiscellaneousTopic(const ImportPlan& plan) {
    const std::string key = unicode::lowercased(kMiscellaneousName);
    const bool has = std::any_of(plan.topics.begin(), plan.topics.end(),
                                 [&](const PlanTopic& t) { return unicode::lowercased(t.name) == key; });
    if (has) return plan;
    ImportPlan out = plan;
    out.topics.push_back(PlanTopic{kMiscellaneousName, {}, {}, true, std::nullopt});
    return out;
}

}  // namespace ombrel::import_reorganizer
