#pragma once

#include <cstddef>
#include <vector>

namespace ombrel {

struct Branch;

/// Copies of the map's topics, as the saves make them and the store frees them.
namespace topic_copies {

/// How many site nodes the topics hold in all.
std::size_t siteNodeCount(const std::vector<Branch>& branches);

/// Call after freeing a copy of topics that held `siteNodes` site nodes, off the main
/// thread: the memory of a large one goes back to the system (a few milliseconds), which
/// the allocator would otherwise keep for the process, spread among what the main thread
/// allocated meanwhile.
void afterFreeing(std::size_t siteNodes);

}  // namespace topic_copies
}  // namespace ombrel
