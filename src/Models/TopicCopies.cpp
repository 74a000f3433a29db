#include "Models/TopicCopies.h"

#include "Models/Branch.h"
#include "Platform/MemoryRelease.h"

namespace ombrel::topic_copies {

namespace {

/// A freed copy of at least this many site nodes gives its memory back.
constexpr std::size_t kLargeCopySiteNodes = 5'000;

}  // namespace

std::size_t siteNodeCount(const std::vector<Branch>& branches) {
    std::size_t siteNodes = 0;
    for (const auto& branch : branches) siteNodes += branch.siteNodes.size();
    return siteNodes;
}

void afterFreeing(std::size_t siteNodes) {
    if (siteNodes >= kLargeCopySiteNodes) platform::releaseFreeMemory();
}

}  // namespace ombrel::topic_copies
