#pragma once

#include "Models/Branch.h"

#include <vector>

namespace ombrel::bench {

/// `topics` topics of `sitesPerTopic` site nodes: every third site node hangs under
/// the one before it, every topic has one subtopic holding its first site node. The
/// ids come from a counter, so every run lays out the very same map.
std::vector<Branch> syntheticTopics(int topics, int sitesPerTopic);

/// `topics` topics of 10 site nodes, 5 pages each, all on the map on show.
std::vector<Branch> syntheticMapOfPages(int topics);

/// 2,000 topics of 10 site nodes (20,000), 5 pages each (100,000), all on the map on show.
std::vector<Branch> syntheticHundredThousandPages();

}  // namespace ombrel::bench
