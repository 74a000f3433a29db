// Built with -ffp-contract=off (CMakeLists.txt): a fused multiply-add would round
// differently from one machine to the next and change which clusters merge first.

#include "Services/Import/HierarchicalClusterer.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <map>
#include <utility>

namespace ombrel {

namespace {

// Every comparison against this floor is a strict greater-than, so a NaN or negative infinity
// similarity leaves a row without a partner. FLT_MIN would not do here: it is the smallest
// positive normal float and would shut out zero and negative similarities.
constexpr float kLowest = -FLT_MAX;
constexpr std::int32_t kNone = -1;

/// The best partner of one dendrogram row: the later active position with the greatest
/// similarity (the first of equals), none while no similarity exceeds `kLowest`.
struct RowBest {
    std::int32_t partner = kNone;
    float sim = kLowest;
};

}  // namespace

HierarchicalClusterer::ClusterNode HierarchicalClusterer::ClusterNode::leaf(std::vector<std::size_t> indices) {
    ClusterNode node;
    node.kind = Kind::leaf;
    node.indices = std::move(indices);
    return node;
}

HierarchicalClusterer::ClusterNode HierarchicalClusterer::ClusterNode::group(std::vector<ClusterNode> children) {
    ClusterNode node;
    node.kind = Kind::group;
    node.children = std::move(children);
    return node;
}

float HierarchicalClusterer::dot(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t length = std::min(a.size(), b.size());
    const float* x = a.data();
    const float* y = b.data();
    // Eight running sums, added up in one fixed order: the same result on every machine
    // and build, and independent sums the compiler may keep in vector registers.
    float sums[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Full blocks of eight go through this loop and the remainder through the next one. With
    // length 10, items 0 to 7 fill the eight sums, then items 8 and 9 are added to sums 0 and 1.
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) sums[k] += x[i + k] * y[i + k];
    }
    for (std::size_t k = 0; i < length; ++i, ++k) sums[k] += x[i] * y[i];
    return ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
}

std::vector<HierarchicalClusterer::DNode> HierarchicalClusterer::buildDendrogram(
    const std::vector<std::vector<float>>& vectors, const platform::CancellationToken& cancel) {
    // The pointers borrow the caller's vectors for the length of the call; no vector data is
    // copied.
    std::vector<const std::vector<float>*> pointers;
    pointers.reserve(vectors.size());
    for (const auto& vector : vectors) pointers.push_back(&vector);
    return buildDendrogram(pointers, cancel);
}

std::vector<HierarchicalClusterer::DNode> HierarchicalClusterer::buildDendrogram(
    const std::vector<const std::vector<float>*>& vectors, const platform::CancellationToken& cancel) {
    const std::size_t n = vectors.size();
    std::vector<DNode> nodes(n);
    // No vectors give no nodes, and one vector gives a single leaf that is also the root.
    // Returning here also keeps 2 * n - 1 below from wrapping around at n = 0.
    if (n < 2) return nodes;
    nodes.reserve(2 * n - 1);

    // The similarities live in an n×n matrix of slots: a merged node takes the slot of
    // its first child, so the matrix never grows past the items.
    std::vector<float> matrix(n * n, 0.0f);
    // Maps a node position to its matrix row and column. Positions run to 2n - 2 while the matrix
    // has just n rows, so a node position must go through this table before it touches the matrix.
    std::vector<std::size_t> slot(2 * n - 1);
    for (std::size_t i = 0; i < n; ++i) slot[i] = i;
    for (std::size_t i = 0; i < n; ++i) {
        cancel.throwIfCancelled();
        for (std::size_t j = i + 1; j < n; ++j) {
            const float s = dot(*vectors[i], *vectors[j]);
            matrix[i * n + j] = s;
            matrix[j * n + i] = s;
        }
    }
    // Takes node positions, not matrix rows. Both halves of the matrix are kept filled, so the
    // order of p and q does not matter.
    const auto at = [&](std::size_t p, std::size_t q) -> float& { return matrix[slot[p] * n + slot[q]]; };

    // Active positions in ascending order; a new node is the highest position, so it
    // joins at the end.
    std::vector<std::int32_t> active(n);
    for (std::size_t i = 0; i < n; ++i) active[i] = static_cast<std::int32_t>(i);
    // Indexed by node position. Entries of merged nodes go stale but are not read again, because
    // the loops below walk the active positions.
    std::vector<RowBest> best(2 * n - 1);
    // Rescans one row. `from` is an index into `active`, not a node position. Looking at later
    // entries alone means each pair is held once, by its lower position.
    const auto recompute = [&](std::size_t from) {
        const auto p = static_cast<std::size_t>(active[from]);
        RowBest row;
        for (std::size_t k = from + 1; k < active.size(); ++k) {
            const auto q = static_cast<std::size_t>(active[k]);
            const float s = at(p, q);
            if (s > row.sim) row = {active[k], s};
        }
        best[p] = row;
    };
    for (std::size_t k = 0; k < n; ++k) recompute(k);

    // Each pass replaces two active nodes by one, so n items take n - 1 merges. Example with
    // similarities 0-1 = 0.9, 0-2 = 0.2 and 1-2 = 0.4: items 0 and 1 merge into node 3 at 0.9,
    // node 3 to item 2 becomes (0.2 + 0.4) / 2 = 0.3, and the root is node 4 with left 2 and right
    // 3.
    while (active.size() >= 2) {
        cancel.throwIfCancelled();
        // The greatest similarity, the earliest pair in (first, second) order on a tie.
        std::int32_t first = active[0];
        // The first two active nodes are the fallback when no row has a partner, for instance when
        // the remaining similarities are NaN. The pass then still merges a pair, so the loop ends
        // and the node count stays 2n - 1.
        std::int32_t second = active[1];
        float top = kLowest;
        for (const std::int32_t p : active) {
            const RowBest& row = best[static_cast<std::size_t>(p)];
            // Rows are visited in ascending position, so the strict comparison leaves a tie with
            // the earliest row.
            if (row.partner != kNone && row.sim > top) {
                top = row.sim;
                first = p;
                second = row.partner;
            }
        }
        const auto a = static_cast<std::size_t>(first);
        const auto b = static_cast<std::size_t>(second);
        const std::size_t m = nodes.size();
        const float simAB = at(a, b);
        nodes.push_back(DNode{first, second, simAB, nodes[a].size + nodes[b].size});
        // Erasing keeps the order of the others, and the ascending order of `active` is what the
        // tie rules rest on.
        active.erase(std::find(active.begin(), active.end(), first));
        active.erase(std::find(active.begin(), active.end(), second));

        const float sizeA = static_cast<float>(nodes[a].size);
        const float sizeB = static_cast<float>(nodes[b].size);
        const float sizeM = static_cast<float>(nodes[m].size);
        // From here the new node and its first child share a row. The second child's row falls out
        // of use.
        slot[m] = slot[a];
        for (const std::int32_t k : active) {
            const auto q = static_cast<std::size_t>(k);
            // The average weighted by item counts, which equals the mean over all item pairs of
            // the two clusters. Sizes 2 and 1 with similarities 0.6 and 0.3 give (1.2 + 0.3) / 3 =
            // 0.5. The old value must be read before the next line, which overwrites that same
            // cell.
            const float joined = (matrix[slot[a] * n + slot[q]] * sizeA + at(b, q) * sizeB) / sizeM;
            matrix[slot[m] * n + slot[q]] = joined;
            matrix[slot[q] * n + slot[m]] = joined;
        }
        // Appended after the loop above, so that the loop does not pair the new node with itself.
        // As the last position it has no later partner; its pairs belong to the earlier rows.
        active.push_back(static_cast<std::int32_t>(m));
        best[m] = RowBest{};
        for (std::size_t k = 0; k + 1 < active.size(); ++k) {
            const auto p = static_cast<std::size_t>(active[k]);
            RowBest& row = best[p];
            // A row that lost its partner needs a full rescan. In any other row the stored best
            // still beats the surviving old candidates, so comparing it with the new node is
            // enough, and on a tie the older, lower partner stays.
            if (row.partner == first || row.partner == second) {
                recompute(k);
            } else {
                const float s = at(p, m);
                if (s > row.sim) row = {static_cast<std::int32_t>(m), s};
            }
        }
    }
    return nodes;
}

// Walks with its own stack instead of recursion, because a chain of merges can be nearly as deep
// as the number of items. `position` must be a valid index into `nodes`.
std::vector<std::size_t> HierarchicalClusterer::members(const std::vector<DNode>& nodes, std::size_t position) {
    std::vector<std::size_t> result;
    std::vector<std::size_t> stack{position};
    while (!stack.empty()) {
        const std::size_t p = stack.back();
        stack.pop_back();
        const DNode& node = nodes[p];
        if (node.left == kNone) {
            result.push_back(p);
            continue;
        }
        // The right child is pushed first so that the left one is popped first, which gives the
        // left-to-right order of the result.
        stack.push_back(static_cast<std::size_t>(node.right));
        stack.push_back(static_cast<std::size_t>(node.left));
    }
    return result;
}

// The unit for comparisons with `cap` is whatever the callback returns. `minSize` and
// `maxItemsPerRun` are compared with plain item counts instead.
std::size_t HierarchicalClusterer::sizeOf(const Options& options, const std::vector<std::size_t>& indices) {
    return options.sizeOf ? options.sizeOf(indices) : indices.size();
}

std::vector<std::vector<std::size_t>> HierarchicalClusterer::runs(std::size_t count,
                                                                  const std::vector<std::string>& keys,
                                                                  std::size_t maxItemsPerRun) {
    // A limit of zero would keep the cutting loop below from advancing.
    const std::size_t limit = std::max<std::size_t>(maxItemsPerRun, 1);
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    // Zero items also end here and give one empty run.
    if (count <= limit) return {all};

    // Items by key, keys in first-seen order (no keys: one key).
    std::vector<std::vector<std::size_t>> byKey;
    // Keys count when there is exactly one per item. With any other number the whole input is
    // treated as one key, which is over the limit at this point and gets cut in index order.
    if (keys.size() == count) {
        std::map<std::string, std::size_t> positionOfKey;
        for (std::size_t i = 0; i < count; ++i) {
            // For a key seen before, emplace leaves the stored position alone and the offered one
            // is discarded.
            const auto [it, added] = positionOfKey.emplace(keys[i], byKey.size());
            if (added) byKey.emplace_back();
            byKey[it->second].push_back(i);
        }
    } else {
        byKey.push_back(std::move(all));
    }

    std::vector<std::vector<std::size_t>> result;
    std::vector<std::size_t> current;
    const auto flush = [&] {
        if (!current.empty()) result.push_back(std::move(current));
        // A moved-from vector has an unspecified content, so it is cleared before it is filled
        // again.
        current.clear();
    };
    // With a limit of 4 and keys of 3, 2, 9 and 1 items, the runs hold 3, 2, 4, 4, 1 and 1. Keys
    // are not reordered to fill gaps, and the tail of a cut key is not topped up with the next
    // key.
    for (auto& items : byKey) {
        if (items.size() > limit) {
            flush();
            for (std::size_t start = 0; start < items.size(); start += limit) {
                const std::size_t end = std::min(items.size(), start + limit);
                result.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                                    items.begin() + static_cast<std::ptrdiff_t>(end));
            }
            continue;
        }
        if (current.size() + items.size() > limit) flush();
        current.insert(current.end(), items.begin(), items.end());
    }
    flush();
    return result;
}

std::vector<HierarchicalClusterer::ClusterNode> HierarchicalClusterer::cluster(
    const std::vector<std::vector<float>>& vectors, const Options& options) {
    if (vectors.empty()) return {ClusterNode::leaf({})};
    std::vector<ClusterNode> forest;
    // Runs are clustered independently, so similar items that land in different runs do not meet
    // in one cluster. Each run starts again at depth 0.
    for (const auto& run : runs(vectors.size(), options.runKeys, options.maxItemsPerRun)) {
        auto part = partition(run, vectors, options, 0);
        forest.insert(forest.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return forest;
}

// Returns the siblings of one level, not a wrapped node; the caller puts them under a group or
// into the forest.
std::vector<HierarchicalClusterer::ClusterNode> HierarchicalClusterer::partition(
    const std::vector<std::size_t>& indices, const std::vector<std::vector<float>>& vectors, const Options& options,
    std::size_t depth) {
    options.cancel.throwIfCancelled();
    if (sizeOf(options, indices) <= options.cap) return {ClusterNode::leaf(indices)};
    // With a `maxDepth` of 3, depths 0, 1 and 2 split by similarity and depth 3 cuts by count.
    // This bounds the recursion.
    if (depth >= options.maxDepth) return sizeChunk(indices, options.cap);
    const auto groups = absorbSmall(splitOnce(indices, vectors, options), vectors, options.minSize);
    // When everything was folded back into one group, recursing would face the same items again,
    // so they are cut by count.
    if (groups.size() < 2) return sizeChunk(indices, options.cap);
    std::vector<ClusterNode> result;
    result.reserve(groups.size());
    for (const auto& group : groups) {
        // Measured after absorbing, since folding a small group into a neighbour can push that
        // neighbour over the cap.
        if (sizeOf(options, group) > options.cap) {
            result.push_back(ClusterNode::group(partition(group, vectors, options, depth + 1)));
        } else {
            result.push_back(ClusterNode::leaf(group));
        }
    }
    return result;
}

std::vector<std::vector<std::size_t>> HierarchicalClusterer::splitOnce(const std::vector<std::size_t>& indices,
                                                                       const std::vector<std::vector<float>>& vectors,
                                                                       const Options& options) {
    std::vector<const std::vector<float>*> subset;
    subset.reserve(indices.size());
    for (const std::size_t index : indices) subset.push_back(&vectors[index]);
    const auto nodes = buildDendrogram(subset, options.cancel);
    if (nodes.empty()) return {indices};
    const DNode& root = nodes.back();

    // The dendrogram numbers its leaves by position in `subset`; this turns them back into indices
    // into the caller's vectors.
    const auto mapped = [&](std::size_t position) {
        auto positions = members(nodes, position);
        for (auto& p : positions) p = indices[p];
        return positions;
    };
    std::vector<std::int32_t> frontier;
    for (const std::int32_t child : {root.left, root.right}) {
        if (child != kNone) frontier.push_back(child);
    }
    if (frontier.empty()) return {indices};

    // The frontier starts with the root's two children and each opening adds one group, so a
    // fanout of 2 or less opens nothing further.
    while (frontier.size() < options.fanout) {
        // An index equal to the frontier's size means that nothing is chosen yet.
        std::size_t chosen = frontier.size();
        for (std::size_t k = 0; k < frontier.size(); ++k) {
            const DNode& node = nodes[static_cast<std::size_t>(frontier[k])];
            if (node.left == kNone) continue;
            if (sizeOf(options, mapped(static_cast<std::size_t>(frontier[k]))) <= options.cap) continue;
            if (chosen == frontier.size()) {
                chosen = k;
                continue;
            }
            const DNode& current = nodes[static_cast<std::size_t>(frontier[chosen])];
            // The lowest joining similarity marks the loosest cluster. Equal similarities go to
            // the lower node position, which keeps the result repeatable.
            if (node.sim < current.sim || (node.sim == current.sim && frontier[k] < frontier[chosen])) chosen = k;
        }
        // The groups left are single items or within the cap, so the level may end with fewer
        // groups than the fanout.
        if (chosen == frontier.size()) break;
        const DNode opened = nodes[static_cast<std::size_t>(frontier[chosen])];
        frontier.erase(frontier.begin() + static_cast<std::ptrdiff_t>(chosen));
        // The children go to the end, so opening A in [B, A, C] gives [B, C, left, right]. The
        // output groups follow this order.
        frontier.push_back(opened.left);
        frontier.push_back(opened.right);
    }

    std::vector<std::vector<std::size_t>> groups;
    groups.reserve(frontier.size());
    for (const std::int32_t position : frontier) groups.push_back(mapped(static_cast<std::size_t>(position)));
    return groups;
}

std::vector<std::vector<std::size_t>> HierarchicalClusterer::absorbSmall(
    std::vector<std::vector<std::size_t>> groups, const std::vector<std::vector<float>>& vectors,
    std::size_t minSize) {
    // Each pass removes one group, so the loop ends. For sizes 1, 5, 1 and a minimum of 2, the
    // first single goes to its nearest group; if that is the other single, the two reach size 2
    // and both remaining groups stay.
    while (groups.size() >= 2) {
        std::size_t smallest = groups.size();
        for (std::size_t k = 0; k < groups.size(); ++k) {
            if (groups[k].size() >= minSize) continue;
            if (smallest == groups.size() || groups[k].size() < groups[smallest].size()) smallest = k;
        }
        if (smallest == groups.size()) break;
        const auto center = centroid(groups[smallest], vectors);
        std::size_t nearest = groups.size();
        float nearestSim = 0.0f;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            if (k == smallest) continue;
            // Centroids are recomputed in each pass because groups grow. For vectors of equal
            // length, the dot product of two unnormalised means is the mean similarity over all
            // cross pairs, the same measure the dendrogram uses, apart from rounding.
            const float s = dot(centroid(groups[k], vectors), center);
            // The first candidate is taken whatever its similarity, so a neighbour is found even
            // when all similarities are negative.
            if (nearest == groups.size() || s > nearestSim) {
                nearest = k;
                nearestSim = s;
            }
        }
        // The items must be moved over before the erase, which shifts the positions of later
        // groups and would make `nearest` point elsewhere.
        groups[nearest].insert(groups[nearest].end(), groups[smallest].begin(), groups[smallest].end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(smallest));
    }
    return groups;
}

std::vector<float> HierarchicalClusterer::centroid(const std::vector<std::size_t>& indices,
                                                   const std::vector<std::vector<float>>& vectors) {
    if (indices.empty()) return {};
    // The first vector sets the length: extra components of longer vectors are ignored, and
    // missing ones of shorter vectors count as zero.
    std::vector<float> sum(vectors[indices.front()].size(), 0.0f);
    for (const std::size_t index : indices) {
        const auto& vector = vectors[index];
        const std::size_t length = std::min(sum.size(), vector.size());
        for (std::size_t i = 0; i < length; ++i) sum[i] += vector[i];
    }
    const float scale = 1.0f / static_cast<float>(indices.size());
    for (float& component : sum) component *= scale;
    return sum;
}

// Cuts in the given order without looking at similarity: 30 items with a cap of 12 give leaves of
// 12, 12 and 6. A cap of zero is treated as 1 so that the loop advances, and no items give no
// leaves.
std::vector<HierarchicalClusterer::ClusterNode> HierarchicalClusterer::sizeChunk(
    const std::vector<std::size_t>& indices, std::size_t cap) {
    const std::size_t step = std::max<std::size_t>(cap, 1);
    std::vector<ClusterNode> result;
    for (std::size_t start = 0; start < indices.size(); start += step) {
        const std::size_t end = std::min(indices.size(), start + step);
        result.push_back(ClusterNode::leaf(std::vector<std::size_t>(
            indices.begin() + static_cast<std::ptrdiff_t>(start), indices.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    return result;
}

}  // namespace ombrel
