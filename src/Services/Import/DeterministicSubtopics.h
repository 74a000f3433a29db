#pragma once

// Websites filed by meaning without any AI: a box holding too many site nodes is split by
// embedding a short text per site (its label, the titles and descriptions of its first
// pages), clustering the vectors under a cap of 12 sites and naming every cluster by its
// most telling keyword. When a site has no embedding the box's sites are cut into
// alphabetical buckets instead. Synchronous and heavy: runs on the import's clustering
// worker; a cancelled token throws `platform::CancelledError`.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Services/Import/HierarchicalClusterer.h"
#include "Services/Import/ImportPageRefs.h"

#include <string>
#include <vector>

namespace ombrel::DeterministicSubtopics {

/// A box with more site nodes of its own than this is split.
inline constexpr std::size_t kLargestWholeBox = 12;
inline constexpr std::size_t kTitlesPerSite = 6;
inline constexpr std::size_t kDescriptionsPerSite = 4;

/// The site's label, then the titles of its first 6 pages, then the descriptions of
/// those of its first 4 pages that have one, joined by spaces and trimmed.
std::string siteText(const PlanSiteNode& site);

/// The site nodes as subtopics clustered by meaning (every site node once, unchanged;
/// no leaf over 12), or alphabetical buckets of 12 when a site has no embedding.
std::vector<PlanSubtopic> deterministicSubtopics(const std::vector<PlanSiteNode>& sites, const TextEmbedder& embed,
                                                 const platform::CancellationToken& cancel = {});

/// One cluster node as a subtopic of the sites at its positions, named against the
/// top-level corpus.
PlanSubtopic planSubtopic(const HierarchicalClusterer::ClusterNode& node, const std::vector<PlanSiteNode>& sites,
                          const std::vector<std::string>& allTexts,
                          const std::vector<std::vector<std::string>>& corpus);

}  // namespace ombrel::DeterministicSubtopics
