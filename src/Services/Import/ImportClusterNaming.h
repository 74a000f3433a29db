#pragma once

// Names for clusters of imported pages without any AI: a cluster's most distinctive word
// (term frequency × inverse document frequency over every cluster of one clustering), and
// a short sample of a planned topic's titles and descriptions for the AI's naming prompt.
// Pure functions; safe on any thread.

#include "Models/ImportPlan.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ombrel::ImportClusterNaming {

/// The name used when no word tells a cluster apart.
inline constexpr const char* kNoKeyword = "Group";

/// The words of a text that can name a cluster: lower-cased runs of letters, at least 3
/// characters, no digits, no stop word.
std::vector<std::string> tokens(const std::string& text);

/// The cluster's best-scoring word, its first letter upper-cased ("Recipes"), or
/// "Group" when it has no word or its best word occurs in every cluster of a corpus of
/// two or more. `allClusterTexts` holds the texts of every cluster of the run.
std::string keywordLabel(const std::vector<std::string>& clusterTexts,
                         const std::vector<std::vector<std::string>>& allClusterTexts);

/// Up to `cap` non-empty page titles, trimmed, taken in passes: the first page of each
/// site node (own site nodes, then each subtopic's, depth first), then the second, ….
std::vector<std::string> representativeTitles(const PlanTopic& topic, int cap);

/// Up to 15 representative titles joined by " | ", then "; " and each of the first three
/// site descriptions (a site node's first page's), cut to `maxLength` characters.
std::string contentSummary(const PlanTopic& topic, std::size_t maxLength);

}  // namespace ombrel::ImportClusterNaming
