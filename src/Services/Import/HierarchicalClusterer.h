#pragma once

// Clusters embedding vectors into a tree whose leaves respect a size cap. An
// average-linkage (UPGMA) dendrogram over the vectors' dot products is cut top-down: one
// level opens the loosest over-sized clusters until it holds `fanout` groups, folds groups
// of fewer than `minSize` items into their nearest neighbour, and recurses into groups
// still over the cap down to `maxDepth`, below which an over-sized group is cut into runs
// of `cap` items. The import files pages into topics and subtopics with it.
//
// Pure functions over values, deterministic: equal similarities merge the lowest pair of
// positions first and open the lower node first. Callers pass unit vectors, so a dot
// product is a cosine similarity. A run holds at most `maxItemsPerRun` items: a larger
// input is first cut by its run keys (a page's site), so the similarity matrix stays
// within 4·maxItemsPerRun² bytes. Runs off the main thread; the token stops it.

#include "Platform/Task.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

class HierarchicalClusterer {
public:
    /// One final cluster (`leaf`: indices into the caller's vectors) or a cluster split
    /// again (`group`: its child clusters, in order).
    struct ClusterNode {
        enum class Kind { leaf, group };
        Kind kind = Kind::leaf;
        std::vector<std::size_t> indices;
        std::vector<ClusterNode> children;

        static ClusterNode leaf(std::vector<std::size_t> indices);
        static ClusterNode group(std::vector<ClusterNode> children);
        bool isLeaf() const { return kind == Kind::leaf; }
        bool operator==(const ClusterNode&) const = default;
    };

    /// One node of a dendrogram: the n leaves first (node i is item i), then one node per
    /// merge in merge order; the root is the last. A leaf has no children and `sim` 1.
    struct DNode {
        std::int32_t left = -1;
        std::int32_t right = -1;
        /// The average-linkage similarity at which the children were joined.
        float sim = 1.0f;
        std::size_t size = 1;
        bool operator==(const DNode&) const = default;
    };

    /// The size of a cluster given its indices; unset: the number of indices.
    using SizeOf = std::function<std::size_t(const std::vector<std::size_t>&)>;

    static constexpr std::size_t kMaxItemsPerRun = 4000;

    struct Options {
        std::size_t cap = 12;
        std::size_t fanout = 8;
        std::size_t maxDepth = 3;
        std::size_t minSize = 2;
        SizeOf sizeOf;
        /// A key per item (empty: none). Above `maxItemsPerRun` items, items of one key
        /// stay in one run as far as a run holds them.
        std::vector<std::string> runKeys;
        std::size_t maxItemsPerRun = kMaxItemsPerRun;
        platform::CancellationToken cancel;
    };

    /// The forest over every index 0..n-1 (one empty leaf for no vectors). Throws
    /// `platform::CancelledError` once `options.cancel` is cancelled.
    static std::vector<ClusterNode> cluster(const std::vector<std::vector<float>>& vectors, const Options& options);

    /// The average-linkage dendrogram of the vectors (2n - 1 nodes; none for none).
    static std::vector<DNode> buildDendrogram(const std::vector<const std::vector<float>*>& vectors,
                                              const platform::CancellationToken& cancel = {});
    static std::vector<DNode> buildDendrogram(const std::vector<std::vector<float>>& vectors,
                                              const platform::CancellationToken& cancel = {});
    /// The items under node `position`: its first child's, then its second's.
    static std::vector<std::size_t> members(const std::vector<DNode>& nodes, std::size_t position);

    /// The runs `cluster` works on for `count` items: every index once, consecutive items
    /// of one key together, whole keys packed in first-seen order, a key larger than a run
    /// cut into runs of its own. One run when `count` is within `maxItemsPerRun`.
    static std::vector<std::vector<std::size_t>> runs(std::size_t count, const std::vector<std::string>& keys,
                                                      std::size_t maxItemsPerRun);

    /// The dot product over the shorter of the two lengths, summed in a fixed order.
    static float dot(const std::vector<float>& a, const std::vector<float>& b);

private:
    static std::vector<ClusterNode> partition(const std::vector<std::size_t>& indices,
                                              const std::vector<std::vector<float>>& vectors, const Options& options,
                                              std::size_t depth);
    static std::vector<std::vector<std::size_t>> splitOnce(const std::vector<std::size_t>& indices,
                                                           const std::vector<std::vector<float>>& vectors,
                                                           const Options& options);
    static std::vector<std::vector<std::size_t>> absorbSmall(std::vector<std::vector<std::size_t>> groups,
                                                             const std::vector<std::vector<float>>& vectors,
                                                             std::size_t minSize);
    static std::vector<float> centroid(const std::vector<std::size_t>& indices,
                                       const std::vector<std::vector<float>>& vectors);
    static std::vector<ClusterNode> sizeChunk(const std::vector<std::size_t>& indices, std::size_t cap);
    static std::size_t sizeOf(const Options& options, const std::vector<std::size_t>& indices);
};

}  // namespace ombrel
