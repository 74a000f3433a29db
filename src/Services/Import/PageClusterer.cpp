/*
 * Groups pages by the meaning of their text. The texts are embedded as unit vectors, the vectors
 * are clustered into a forest, and its nodes become named subtopics or topics. Vectors, titles and
 * cluster indices all use the positions of one `refs` list, so that list must keep its order and
 * length throughout. When no embedding can be had, `pageClusters` falls back to alphabetical
 * buckets, whereas `pageClustersAsTopics` returns nothing. Cancelling during the embedding leaves
 * these functions as an exception.
 */
#include "Services/Import/PageClusterer.h"

#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/Import/ImportClusterNaming.h"

#include <set>
#include <utility>

namespace ombrel::PageClusterer {

namespace {

using ClusterNode = HierarchicalClusterer::ClusterNode;
using Corpus = std::vector<std::vector<std::string>>;

// Positions are not checked, so they must come from a clustering of the same list that `texts` was
// made from.
std::vector<std::string> textsAt(const std::vector<std::size_t>& positions, const std::vector<std::string>& texts) {
    std::vector<std::string> result;
    result.reserve(positions.size());
    for (const auto position : positions) result.push_back(texts[position]);
    return result;
}

std::vector<PageRef> refsAt(const std::vector<std::size_t>& positions, const std::vector<PageRef>& refs) {
    std::vector<PageRef> result;
    result.reserve(positions.size());
    for (const auto position : positions) result.push_back(refs[position]);
    return result;
}

/// The clustering of the pages' vectors under the cap, the size of a cluster counted in
/// distinct domains unless `countPages`. Items of one domain share a run.
std::vector<ClusterNode> clusterPages(const std::vector<std::vector<float>>& vectors,
                                      const std::vector<PageRef>& refs, bool countPages, std::size_t fanout,
                                      const platform::CancellationToken& cancel) {
    HierarchicalClusterer::Options options;
    options.cap = kClusterCap;
    options.fanout = fanout;
    options.maxDepth = kMaxDepth;
    options.minSize = kMinClusterSize;
    options.cancel = cancel;
    // One key per page in the order of `vectors`, so that a position means the same page in both.
    for (const auto& ref : refs) options.runKeys.push_back(ref.domain);
    if (!countPages) {
        // Forty pages from three sites have size 3 here, so a single busy site does not force a
        // split. The lambda refers to `refs`, which outlives the `cluster` call that uses it.
        options.sizeOf = [&refs](const std::vector<std::size_t>& indices) {
            std::set<std::string_view> domains;
            for (const auto index : indices) domains.insert(refs[index].domain);
            return domains.size();
        };
    }
    return HierarchicalClusterer::cluster(vectors, options);
}

std::vector<std::string> titlesOf(const std::vector<PageRef>& refs) {
    std::vector<std::string> titles;
    titles.reserve(refs.size());
    for (const auto& ref : refs) titles.push_back(ref.page.title);
    return titles;
}

// One document per leaf of the whole forest: a leaf with positions 0 and 2 gives the titles of
// those two pages. The corpus is built once and shared, so all clusters are named against the same
// background.
Corpus corpusOf(const std::vector<ClusterNode>& forest, const std::vector<std::string>& titles) {
    Corpus corpus;
    for (const auto& leaf : ImportPageRefs::leafGroups(forest)) corpus.push_back(textsAt(leaf, titles));
    return corpus;
}

std::optional<std::vector<std::vector<float>>> embedPages(const std::vector<PageRef>& refs, const TextEmbedder& embed,
                                                          const platform::CancellationToken& cancel) {
    std::vector<std::string> texts;
    texts.reserve(refs.size());
    for (const auto& ref : refs) texts.push_back(ImportPageRefs::pageText(ref));
    return embedAll(texts, embed, cancel);
}

}  // namespace

// All or nothing: a single failed text discards the whole list, because a gap would shift the
// later vectors away from their pages. An empty `embed` counts as a failure as soon as there is a
// text, while no texts give an empty list.
std::optional<std::vector<std::vector<float>>> embedAll(const std::vector<std::string>& texts,
                                                        const TextEmbedder& embed,
                                                        const platform::CancellationToken& cancel) {
    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    for (const auto& text : texts) {
        // Tested before each text, so a cancel takes effect after one more embedding at the
        // latest. It throws, which keeps it distinct from the empty answer for a failed embedding.
        cancel.throwIfCancelled();
        auto vector = embed ? embed(text) : std::nullopt;
        if (!vector) return std::nullopt;
        vectors.push_back(ImportPageRefs::normalize(std::move(*vector)));
    }
    return vectors;
}

// Copies the node's domain onto its pages, which lets `groupByDomain` rebuild site nodes after
// clustering has mixed them.
std::vector<PageRef> refsOf(const std::vector<PlanSiteNode>& siteNodes) {
    std::vector<PageRef> refs;
    for (const auto& node : siteNodes)
        for (const auto& page : node.pages) refs.push_back(PageRef{page, node.domain});
    return refs;
}

// Recurses down the cluster tree. A leaf gets site nodes and an inner node gets subtopics, never
// both, so the pages sit at the bottom. `flat` and `titles` must be the lists that the node's
// indices refer to.
PlanSubtopic pageSubtopic(const ClusterNode& node, const std::vector<PageRef>& flat,
                          const std::vector<std::string>& titles, const Corpus& corpus) {
    PlanSubtopic subtopic;
    // An inner node is named from the titles of all the pages below it, gathered through its
    // leaves.
    subtopic.name = ImportClusterNaming::keywordLabel(textsAt(ImportPageRefs::leafIndices({node}), titles), corpus);
    if (node.isLeaf()) {
        subtopic.siteNodes = ImportPageRefs::groupByDomain(refsAt(node.indices, flat));
    } else {
        for (const auto& child : node.children) subtopic.subtopics.push_back(pageSubtopic(child, flat, titles, corpus));
    }
    return subtopic;
}

std::vector<PlanSubtopic> pageClusters(const std::vector<PageRef>& refs, bool cappingPageCount,
                                       const TextEmbedder& embed, const platform::CancellationToken& cancel) {
    if (refs.empty()) return {};
    const auto vectors = embedPages(refs, embed, cancel);
    // The buckets are built from whole sites under the same cap, so the pages are still divided up
    // when there is no model.
    if (!vectors) return import_organizer::alphabeticalBuckets(ImportPageRefs::groupByDomain(refs), kClusterCap);
    // `cappingPageCount` chooses what the cap measures: pages when true, distinct domains when
    // false.
    const auto forest = clusterPages(*vectors, refs, cappingPageCount, kSubtopicFanout, cancel);
    const auto titles = titlesOf(refs);
    const auto corpus = corpusOf(forest, titles);
    std::vector<PlanSubtopic> subtopics;
    subtopics.reserve(forest.size());
    for (const auto& node : forest) subtopics.push_back(pageSubtopic(node, refs, titles, corpus));
    return subtopics;
}

std::vector<PlanTopic> pageClustersAsTopics(const std::vector<PageRef>& refs, const TextEmbedder& embed,
                                            const platform::CancellationToken& cancel) {
    if (refs.empty()) return {};
    const auto vectors = embedPages(refs, embed, cancel);
    // There is no alphabetical fallback for topics; the caller has to handle an empty list for
    // pages that could not be embedded.
    if (!vectors) return {};
    // Size is counted in distinct domains here, and the fan-out is the one for topics, not the one
    // `pageClusters` uses.
    const auto forest = clusterPages(*vectors, refs, false, kTopicFanout, cancel);
    const auto titles = titlesOf(refs);
    const auto corpus = corpusOf(forest, titles);
    std::vector<PlanTopic> topics;
    topics.reserve(forest.size());
    for (const auto& node : forest) {
        // A root cluster is named and filled as a subtopic would be.
        PlanSubtopic cluster = pageSubtopic(node, refs, titles, corpus);
        PlanTopic topic;
        topic.name = std::move(cluster.name);
        topic.subtopics = std::move(cluster.subtopics);
        topic.siteNodes = std::move(cluster.siteNodes);
        topics.push_back(std::move(topic));
    }
    return topics;
}

// Splits large topics that have no subtopics yet and passes the others through unchanged, in the
// same order. The topics are taken by value and edited in place.
std::vector<PlanTopic> subdivideOversizedLeafTopics(std::vector<PlanTopic> topics, const TextEmbedder& embed,
                                                    const platform::CancellationToken& cancel) {
    for (auto& topic : topics) {
        // A topic with exactly `kOversizedTopicPages` pages is already split; one page fewer
        // leaves it alone.
        if (!topic.subtopics.empty() || import_plan::pageCount(topic) < kOversizedTopicPages) continue;
        // Pages are counted here, to match the test above. Counted in domains, a topic of many
        // pages from one site would have size 1 and look small.
        auto subtopics = pageClusters(refsOf(topic.siteNodes), true, embed, cancel);
        // A single cluster would only add a level around the same pages, so the topic keeps its
        // site nodes.
        if (subtopics.size() < 2) continue;
        topic.subtopics = std::move(subtopics);
        // The subtopics now hold these pages; keeping the nodes as well would import each page
        // twice.
        topic.siteNodes.clear();
        // Without this id the divided topic no longer stands for a topic of the target map.
        topic.sourceBranchId.reset();
    }
    return topics;
}

}  // namespace ombrel::PageClusterer
