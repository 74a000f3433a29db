#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ombrel::db {
class DatabaseManager;
}

namespace ombrel::bench {

/// The shape of a generated database.
struct SyntheticGraphShape {
    int maps = 5;
    int topics = 2000;
    int siteNodes = 20000;
    int pages = 100000;
    int historyRows = 200000;
    int positionCacheRows = 2000;
    int embeddingDimension = 384;
};

/// What the benchmarks need to know about the generated rows.
struct SyntheticGraph {
    std::vector<std::int64_t> mapIds;
    std::vector<Uuid> siteNodeIds;
    std::vector<Uuid> siteNodeBranchIds;
    std::vector<std::int64_t> positionCacheHashes;
};

/// Fills an open, migrated database with a deterministic synthetic graph: maps,
/// topics (one subtopic each), site nodes spread evenly over the topics, pages spread
/// evenly over the site nodes (titles and descriptions from a small vocabulary, a
/// random embedding each), a navigation trail per map with every tenth row diverged
/// and the cursor at its end, and position-cache rows. One transaction.
SyntheticGraph generateSyntheticGraph(db::DatabaseManager& db, const SyntheticGraphShape& shape);

/// A deterministic pseudo-random unit vector of `dimension` floats.
std::vector<float> syntheticVector(std::uint64_t seed, int dimension);

}  // namespace ombrel::bench
