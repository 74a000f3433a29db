#pragma once

// Carrying a change of a site node's content up through its topic: the site node
// (with its direct children), its ancestor site nodes, the subtopic that holds it and
// that subtopic's ancestors, then the topic, each level rebuilt from the one below.
// Every walk up stops where a parent link leads back to a node or subtopic already
// passed, so a loop in stored links cannot hang the program. No state; the view model
// applies it to a topic in place.

#include "Models/Branch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ombrel::summary_propagation {

/// What a propagation rebuilt, in order: the subtopics (each once).
struct Outcome {
    std::vector<Uuid> subtopics;
    bool reachedTopic = false;
};

/// The characters kept of each top-level site node's summary in a subtopic of `count`
/// of them: 1400 split evenly for up to eight, 160 from nine on.
std::size_t subtopicBudget(std::size_t count);
/// `summary` cut to `budget` characters (trimmed, then "…"); whole when it fits.
std::string cutToBudget(const std::string& summary, std::size_t budget);

/// Rebuilds the site node's summary from its own pages and appends its live direct
/// children's (each rebuilt from its own pages), joined with "; ".
void rebuildSiteNodeWithChildren(Branch& topic, std::size_t nodeIndex);
/// The subtopic's summary: its top-level site nodes' summaries within the budget, then
/// "[name]" of each live child subtopic, joined with " | "; and the number of parts.
std::pair<std::string, std::size_t> subtopicSummary(const Branch& topic, const Uuid& subtopicId);

/// Carries the site node's change up to the topic. Nothing for an unknown node.
Outcome fromSiteNode(Branch& topic, const Uuid& siteNodeId);
/// Rebuilds the summaries of the site nodes in the subtopic and in each parent subtopic
/// passed (each top node with its children), and carries the change up to the topic.
/// Nothing for an unknown subtopic.
Outcome fromSubtopic(Branch& topic, const Uuid& subtopicId);

}  // namespace ombrel::summary_propagation
