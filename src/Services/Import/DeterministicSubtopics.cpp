/*
 * Groups a list of sites into named subtopics by turning each site into a short text, embedding
 * the texts and clustering the vectors. Sites, texts and vectors share one order, so a position in
 * a cluster node indexes each of them; reordering one list alone would file sites under the wrong
 * topic. The resulting tree is then converted recursively, with every node named from the texts
 * below it.
 */
#include "Services/Import/DeterministicSubtopics.h"

#include "Platform/UnicodeText.h"
#include "Services/BrowserImport/ImportOrganizer.h"
#include "Services/Import/ImportClusterNaming.h"
#include "Services/Import/PageClusterer.h"

#include <algorithm>

namespace ombrel::DeterministicSubtopics {

namespace {

std::vector<std::string> textsBelow(const HierarchicalClusterer::ClusterNode& node,
                                    const std::vector<std::string>& allTexts) {
    std::vector<std::string> texts;
    for (const auto position : ImportPageRefs::leafIndices({node})) texts.push_back(allTexts[position]);
    return texts;
}

}  // namespace

std::string siteText(const PlanSiteNode& site) {
    std::string text = ImportPageRefs::siteLabel(site.domain) + " ";
    const std::size_t titles = std::min(site.pages.size(), kTitlesPerSite);
    for (std::size_t i = 0; i < titles; ++i) text += (i ? " " : "") + site.pages[i].title;
    text += " ";
    // A flag is needed instead of the index, since pages without a description are passed over and
    // the first one found may not be page 0. The limit counts pages, not descriptions: if only the
    // second of four pages has one, only that one is added.
    bool first = true;
    for (std::size_t i = 0; i < std::min(site.pages.size(), kDescriptionsPerSite); ++i) {
        if (!site.pages[i].description) continue;
        text += (first ? "" : " ") + *site.pages[i].description;
        first = false;
    }
    return unicode::trimWhitespaceAndNewlines(text);
}

PlanSubtopic planSubtopic(const HierarchicalClusterer::ClusterNode& node, const std::vector<PlanSiteNode>& sites,
                          const std::vector<std::string>& allTexts,
                          const std::vector<std::vector<std::string>>& corpus) {
    PlanSubtopic subtopic;
    subtopic.name = ImportClusterNaming::keywordLabel(textsBelow(node, allTexts), corpus);
    // Only leaves carry sites; an inner node passes its sites down to its children, so none is
    // filed twice.
    if (node.isLeaf()) {
        for (const auto position : node.indices) subtopic.siteNodes.push_back(sites[position]);
    } else {
        for (const auto& child : node.children)
            subtopic.subtopics.push_back(planSubtopic(child, sites, allTexts, corpus));
    }
    return subtopic;
}

std::vector<PlanSubtopic> deterministicSubtopics(const std::vector<PlanSiteNode>& sites, const TextEmbedder& embed,
                                                 const platform::CancellationToken& cancel) {
    if (sites.empty()) return {};
    std::vector<std::string> texts;
    texts.reserve(sites.size());
    for (const auto& site : sites) texts.push_back(siteText(site));
    // Without a full set of vectors nothing can be clustered, so the whole list falls back to
    // alphabetical buckets rather than mixing both methods.
    const auto vectors = PageClusterer::embedAll(texts, embed, cancel);
    if (!vectors) return import_organizer::alphabeticalBuckets(sites, kLargestWholeBox);

    HierarchicalClusterer::Options options;
    options.cap = PageClusterer::kClusterCap;
    options.fanout = PageClusterer::kSubtopicFanout;
    options.maxDepth = PageClusterer::kMaxDepth;
    options.minSize = PageClusterer::kMinClusterSize;
    options.cancel = cancel;
    const auto forest = HierarchicalClusterer::cluster(*vectors, options);

    // The corpus must be complete before the first name is made, because each label is weighed
    // against the texts of all top-level clusters. Nested nodes use this same corpus.
    std::vector<std::vector<std::string>> corpus;
    for (const auto& node : forest) corpus.push_back(textsBelow(node, texts));
    std::vector<PlanSubtopic> subtopics;
    subtopics.reserve(forest.size());
    for (const auto& node : forest) subtopics.push_back(planSubtopic(node, sites, texts, corpus));
    return subtopics;
}

}  // namespace ombrel::DeterministicSubtopics
