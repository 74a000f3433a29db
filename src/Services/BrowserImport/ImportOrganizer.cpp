// The plan that follows the bookmark folders and the websites of the imported links.

#include "Services/BrowserImport/ImportOrganizer.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace ombrel::import_organizer {

namespace {

/// The links under one folder name, in input order (pointers into the caller's list).
struct FolderGroup {
    std::string name;
    std::vector<const ImportedItem*> links;
};

/// Links whose folder paths are read from `depth` on (the outer levels already placed).
struct LevelLink {
    // Borrowed from the caller's list, which must stay alive and unmoved while the plan is built.
    const ImportedItem* item;
    std::size_t depth;

    // Needs `depth` to be at most the path's length, since the unsigned subtraction would
    // otherwise wrap to a huge number.
    std::size_t remaining() const { return item->folderPath.size() - depth; }
};

// Groups appear in the order their folder names are first met, and names match exactly, case
// included. `levelLinks` must come in empty: it grows in step with the result, so that
// `levelLinks[g]` holds the links of group `g`. Those links keep their depth, still pointing at
// the group's own name; `folderContent` moves it on.
std::vector<FolderGroup> groupByFirstFolder(const std::vector<LevelLink>& links,
                                            std::vector<std::vector<LevelLink>>& levelLinks) {
    std::vector<FolderGroup> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto& link : links) {
        if (link.remaining() == 0) continue;
        const std::string& name = link.item->folderPath[link.depth];
        const auto [it, inserted] = index.try_emplace(name, groups.size());
        if (inserted) {
            groups.push_back(FolderGroup{name, {}});
            levelLinks.emplace_back();
        }
        groups[it->second].links.push_back(link.item);
        levelLinks[it->second].push_back(link);
    }
    return groups;
}

PlanPage pageOf(const ImportedItem& item) {
    return PlanPage{item.url, item.title, item.description, item.existingPageId};
}

// Sites come in the order of their first link, and pages keep the input order within a site.
std::vector<PlanSiteNode> siteNodesOf(const std::vector<const ImportedItem*>& items) {
    std::vector<PlanSiteNode> nodes;
    std::unordered_map<std::string, std::size_t> index;
    for (const auto* item : items) {
        std::string domain = siteDomain(item->url);
        // The key is a copy of `domain`, so moving the string into the new node afterwards leaves
        // the index intact.
        const auto [it, inserted] = index.try_emplace(domain, nodes.size());
        if (inserted) nodes.push_back(PlanSiteNode{std::move(domain), {}, std::nullopt});
        nodes[it->second].pages.push_back(pageOf(*item));
    }
    return nodes;
}

/// The content of one folder level: the site nodes of the links directly in it and the
/// subtopics of its subfolders.
struct FolderContent {
    std::vector<PlanSiteNode> siteNodes;
    std::vector<PlanSubtopic> subtopics;
};

// Declared ahead because it and `folderContent` call each other, one level deeper each time.
std::vector<PlanSubtopic> buildSubtopics(const std::vector<LevelLink>& links);

// Every link passed in must have at least one folder name left, the group's own. For the path Work
// / Rust at depth 0, two names remain, so the link goes deeper at depth 1; there it is grouped
// under "Rust" with one name left and becomes a direct page of that folder.
FolderContent folderContent(const std::vector<LevelLink>& groupLinks) {
    std::vector<const ImportedItem*> direct;
    std::vector<LevelLink> deeper;
    for (const auto& link : groupLinks) {
        if (link.remaining() == 1) {
            direct.push_back(link.item);
        } else {
            deeper.push_back(LevelLink{link.item, link.depth + 1});
        }
    }
    return FolderContent{siteNodesOf(direct), buildSubtopics(deeper)};
}

// The recursion ends when no link goes deeper: an empty list gives no groups and so no subtopics.
std::vector<PlanSubtopic> buildSubtopics(const std::vector<LevelLink>& links) {
    std::vector<std::vector<LevelLink>> levelLinks;
    const auto groups = groupByFirstFolder(links, levelLinks);
    std::vector<PlanSubtopic> subtopics;
    subtopics.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto content = folderContent(levelLinks[g]);
        subtopics.push_back(
            PlanSubtopic{groups[g].name, std::move(content.subtopics), std::move(content.siteNodes), std::nullopt});
    }
    return subtopics;
}

/// The positions of `counts` sorted by count, largest first, equal counts in order.
std::vector<std::size_t> largestFirst(const std::vector<std::size_t>& counts) {
    std::vector<std::size_t> order(counts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A stable sort keeps ties in input order: counts 2, 5, 2 give positions 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    return order;
}

// One place is held back for the overflow topic: a budget of 5 keeps 4 groups, while 1 or less
// keeps none and sends all of them to the overflow.
std::size_t keptBeforeOverflow(int budget) { return budget > 1 ? static_cast<std::size_t>(budget - 1) : 0; }

/// One topic a group within `budget` topics (a negative one keeps none): every group its
/// own when they fit, else the largest groups by `sizeOf` (equal ones in order) all but
/// the last place, and `overflowOf` the one topic of the rest, largest first.
std::vector<PlanTopic> topicsWithinBudget(std::size_t groupCount, int budget,
                                          const std::function<std::size_t(std::size_t)>& sizeOf,
                                          const std::function<PlanTopic(std::size_t)>& topicOf,
                                          const std::function<PlanTopic(const std::vector<std::size_t>&)>& overflowOf) {
    std::vector<PlanTopic> topics;
    // The sign is tested before the cast, because a negative budget would turn into a huge
    // unsigned number and every group would seem to fit.
    if (budget >= 0 && groupCount <= static_cast<std::size_t>(budget)) {
        for (std::size_t g = 0; g < groupCount; ++g) topics.push_back(topicOf(g));
        return topics;
    }
    std::vector<std::size_t> counts;
    counts.reserve(groupCount);
    // All sizes are read before the first topic is built, because `topicOf` may move a group's
    // content away. For the same reason each index is handed out once, either as a kept topic or
    // in `rest`.
    for (std::size_t g = 0; g < groupCount; ++g) counts.push_back(sizeOf(g));
    const auto order = largestFirst(counts);
    const std::size_t kept = std::min(keptBeforeOverflow(budget), order.size());
    // With a budget of 3 and sizes 4, 1, 9, 1, the groups 2 and 0 are kept, and 1 and 3 share the
    // overflow, which makes three topics.
    for (std::size_t k = 0; k < kept; ++k) topics.push_back(topicOf(order[k]));
    const std::vector<std::size_t> rest(order.begin() + static_cast<std::ptrdiff_t>(kept), order.end());
    topics.push_back(overflowOf(rest));
    return topics;
}

// Expects links with a non-empty folder path. A folder's size counts the links in its subfolders
// too.
std::vector<PlanTopic> foldersToTopics(const std::vector<const ImportedItem*>& foldered, int budget) {
    std::vector<LevelLink> links;
    links.reserve(foldered.size());
    for (const auto* item : foldered) links.push_back(LevelLink{item, 0});
    std::vector<std::vector<LevelLink>> levelLinks;
    const auto groups = groupByFirstFolder(links, levelLinks);
    return topicsWithinBudget(
        groups.size(), budget, [&](std::size_t g) { return groups[g].links.size(); },
        [&](std::size_t g) {
            auto content = folderContent(levelLinks[g]);
            return PlanTopic{groups[g].name, std::move(content.subtopics), std::move(content.siteNodes), false,
                             std::nullopt};
        },
        [&](const std::vector<std::size_t>& rest) {
            // These links are still at depth 0, so `buildSubtopics` groups them by their outermost
            // folder again: each folder that lost its own topic lives on as a subtopic under its
            // name, larger ones first.
            std::vector<LevelLink> overflow;
            for (const std::size_t g : rest) {
                for (const auto& link : levelLinks[g]) overflow.push_back(link);
            }
            return PlanTopic{kOverflowTopicName, buildSubtopics(overflow), {}, false, std::nullopt};
        });
}

std::vector<PlanTopic> domainBucketedTopics(const std::vector<const ImportedItem*>& items, int budget) {
    auto nodes = siteNodesOf(items);
    return topicsWithinBudget(
        nodes.size(), budget, [&](std::size_t n) { return nodes[n].pages.size(); },
        [&](std::size_t n) {
            // Copied before the node is moved into the topic, as the name and the node's domain
            // are both needed.
            std::string name = nodes[n].domain;
            return PlanTopic{std::move(name), {}, {std::move(nodes[n])}, false, std::nullopt};
        },
        [&](const std::vector<std::size_t>& rest) {
            PlanTopic other{kOverflowTopicName, {}, {}, false, std::nullopt};
            for (const std::size_t n : rest) other.siteNodes.push_back(std::move(nodes[n]));
            return other;
        });
}

}  // namespace

// Grouping for callers that hold whole items, such as the labeler's `buildPlan`; the pointers are
// used during this call alone.
std::vector<PlanSiteNode> siteNodesByDomain(const std::vector<ImportedItem>& items) {
    std::vector<const ImportedItem*> pointers;
    pointers.reserve(items.size());
    for (const auto& item : items) pointers.push_back(&item);
    return siteNodesOf(pointers);
}

ImportPlan organize(const std::vector<ImportedItem>& items, const std::string& mapName, int maxTopics) {
    // The pointer lists below refer to elements of `links`, so it has to live until the topics are
    // built.
    const auto links = dedup(items);
    ImportPlan plan{mapName, {}};
    if (links.empty()) return plan;
    std::vector<const ImportedItem*> foldered;
    std::vector<const ImportedItem*> loose;
    for (const auto& link : links) (link.folderPath.empty() ? loose : foldered).push_back(&link);
    if (!foldered.empty()) {
        // Loose links take one topic of their own, so with a limit of 8 the folders get 7 when
        // there are any loose links and all 8 otherwise.
        const int budget = loose.empty() ? maxTopics : maxTopics - 1;
        plan.topics = foldersToTopics(foldered, budget);
        // Added after the budget was applied, so it comes last and is never merged into the
        // overflow topic.
        if (!loose.empty()) plan.topics.push_back(PlanTopic{kUnfiledTopicName, {}, siteNodesOf(loose), true, std::nullopt});
    } else {
        // Without a single folder there is nothing to be unfiled from, so the websites themselves
        // become the topics and share the whole limit.
        std::vector<const ImportedItem*> all;
        all.reserve(links.size());
        for (const auto& link : links) all.push_back(&link);
        plan.topics = domainBucketedTopics(all, maxTopics);
    }
    return plan;
}

}  // namespace ombrel::import_organizer
