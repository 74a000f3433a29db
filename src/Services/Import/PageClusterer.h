#pragma once

// Pages filed by meaning: every page is embedded, the unit vectors are clustered under a
// cap of 12 (pages, or distinct sites), each leaf cluster becomes a subtopic (or topic)
// whose site nodes group its pages by domain, nested clusters nested subtopics, each named
// by its most distinctive title word. Without the embedder the pages fall back to
// alphabetical buckets of their sites. Synchronous and heavy: runs on the import's
// clustering worker; a cancelled token throws `platform::CancelledError`.

#include "Models/ImportPlan.h"
#include "Platform/Task.h"
#include "Services/Import/HierarchicalClusterer.h"
#include "Services/Import/ImportPageRefs.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel::PageClusterer {

inline constexpr std::size_t kClusterCap = 12;
inline constexpr std::size_t kSubtopicFanout = 7;
inline constexpr std::size_t kTopicFanout = 8;
inline constexpr std::size_t kMaxDepth = 3;
inline constexpr std::size_t kMinClusterSize = 2;
/// A leaf topic of this many pages or more is offered to page clustering.
inline constexpr std::size_t kOversizedTopicPages = 25;

/// The unit vectors of the texts, in order; none as soon as one text has no embedding.
std::optional<std::vector<std::vector<float>>> embedAll(const std::vector<std::string>& texts,
                                                        const TextEmbedder& embed,
                                                        const platform::CancellationToken& cancel);

/// One page reference per page of the site nodes, in order, under its site node's domain.
std::vector<PageRef> refsOf(const std::vector<PlanSiteNode>& siteNodes);

/// Subtopics clustered from the pages: the cap counts a cluster's pages when
/// `cappingPageCount`, else its distinct domains. Alphabetical buckets of the pages'
/// sites when a page has no embedding.
std::vector<PlanSubtopic> pageClusters(const std::vector<PageRef>& refs, bool cappingPageCount,
                                       const TextEmbedder& embed, const platform::CancellationToken& cancel = {});

/// One cluster node as a subtopic, named from the titles of all its pages against the
/// corpus: a leaf holds its pages' site nodes, a group one subtopic per child.
PlanSubtopic pageSubtopic(const HierarchicalClusterer::ClusterNode& node, const std::vector<PageRef>& flat,
                          const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& corpus);

/// The pages as topics (at most 8 unless the split folded back): the cap counts distinct
/// domains. No topics when a page has no embedding.
std::vector<PlanTopic> pageClustersAsTopics(const std::vector<PageRef>& refs, const TextEmbedder& embed,
                                            const platform::CancellationToken& cancel = {});

/// Every topic without subtopics whose site nodes hold 25 pages or more, split into
/// page-clustered subtopics when that gives at least two; the others unchanged.
std::vector<PlanTopic> subdivideOversizedLeafTopics(std::vector<PlanTopic> topics, const TextEmbedder& embed,
                                                    const platform::CancellationToken& cancel = {});

}  // namespace ombrel::PageClusterer
