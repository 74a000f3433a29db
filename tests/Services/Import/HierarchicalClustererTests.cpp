/*
 * Checks average-linkage clustering from the single merges up to the finished forest. The
 * dendrogram is compared with merges recorded from SciPy and with a slow reference algorithm that
 * settles ties in a known way. Further tests cut it into leaves under limits on size, fanout and
 * depth, split large inputs into runs, and cancel the work before and during a run. Random inputs
 * come from fixed seeds, and collect() flattens a forest so that its leaves can be checked against
 * the input indexes.
 */
#include "Services/Import/HierarchicalClusterer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ombrel {
namespace hierarchical_clusterer_tests {

using Node = HierarchicalClusterer::ClusterNode;
using Indices = std::vector<std::size_t>;

// Dividing by the length makes every vector a unit vector, so a dot product is the cosine
// similarity. The standard leaves the algorithm of normal_distribution open, so the same seed can
// give other numbers with another library; tests should check properties of the result, not exact
// values.
std::vector<std::vector<float>> randomUnitVectors(std::size_t count, std::size_t dimension, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> result(count, std::vector<float>(dimension));
    for (auto& vector : result) {
        float sum = 0;
        for (auto& component : vector) {
            component = normal(random);
            sum += component * component;
        }
        for (auto& component : vector) component /= std::sqrt(sum);
    }
    return result;
}

// Appends the indexes of all leaves in forest order. On the way it checks that no leaf exceeds the
// cap and that an inner node keeps no indexes of its own. Both into and leaves are added to, not
// reset, so a caller can gather several trees.
void collect(const std::vector<Node>& nodes, Indices& into, std::size_t& leaves, std::size_t cap) {
    for (const auto& node : nodes) {
        if (node.isLeaf()) {
            EXPECT_LE(node.indices.size(), cap);
            into.insert(into.end(), node.indices.begin(), node.indices.end());
            ++leaves;
        } else {
            EXPECT_TRUE(node.indices.empty());
            collect(node.children, into, leaves, cap);
        }
    }
}

// ---- Goldens: SciPy's average linkage over the same vectors ---------------------------

struct Golden {
    std::vector<std::vector<float>> vectors;
    struct Merge {
        std::size_t a, b;
        double height;
    };
    std::vector<Merge> merges;
};

// The file holds a comment line, then n and d, then n vectors of d numbers, then n - 1 merges of
// four numbers each.
Golden readGolden(const std::string& name) {
    std::ifstream file(std::filesystem::path(OMBREL_SOURCE_DIR) / "tests" / "Fixtures" / "Clusterer" / (name + ".txt"));
    EXPECT_TRUE(file.good()) << name;
    std::string line;
    std::getline(file, line);  // the comment
    std::size_t n = 0, d = 0;
    file >> n >> d;
    Golden golden;
    golden.vectors.assign(n, std::vector<float>(d));
    for (auto& vector : golden.vectors)
        for (auto& component : vector) file >> component;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // All four columns are read as doubles, and the two ids are cast afterwards. The count is
        // read only to move on to the next row.
        double a = 0, b = 0, height = 0, count = 0;
        file >> a >> b >> height >> count;
        golden.merges.push_back({static_cast<std::size_t>(a), static_cast<std::size_t>(b), height});
    }
    // Tests fail() and not good(), because reaching the end of the file after the last number is
    // no error.
    EXPECT_FALSE(file.fail()) << name;
    return golden;
}

class ClustererGolden : public testing::TestWithParam<const char*> {};

TEST_P(ClustererGolden, MergesTheSameClustersInTheSameOrderAsSciPy) {
    const Golden golden = readGolden(GetParam());
    const std::size_t n = golden.vectors.size();
    const auto nodes = HierarchicalClusterer::buildDendrogram(golden.vectors);
    // There are n leaves and each of the n - 1 merges adds one node: 40 vectors give 79 nodes.
    ASSERT_EQ(nodes.size(), 2 * n - 1);

    // SciPy names the cluster made by merge i as n + i, as the dendrogram numbers its nodes.
    std::vector<std::set<std::size_t>> scipyMembers(2 * n - 1);
    // Ids below n are the single items; the loop below fills in the merged clusters, whose parts
    // always have lower ids.
    for (std::size_t i = 0; i < n; ++i) scipyMembers[i] = {i};
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto& merge = golden.merges[i];
        scipyMembers[n + i] = scipyMembers[merge.a];
        scipyMembers[n + i].insert(scipyMembers[merge.b].begin(), scipyMembers[merge.b].end());
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const auto& node = nodes[n + i];
        const auto left = HierarchicalClusterer::members(nodes, static_cast<std::size_t>(node.left));
        const auto right = HierarchicalClusterer::members(nodes, static_cast<std::size_t>(node.right));
        // A set of two sets ignores which child is on the left, so only the grouping is compared
        // with SciPy.
        const std::set<std::set<std::size_t>> ours{{left.begin(), left.end()}, {right.begin(), right.end()}};
        const std::set<std::set<std::size_t>> theirs{scipyMembers[golden.merges[i].a],
                                                     scipyMembers[golden.merges[i].b]};
        EXPECT_EQ(ours, theirs) << GetParam() << " merge " << i;
        // SciPy records a distance and the node a similarity, hence 1 - sim. The tolerance leaves
        // room for float rounding.
        EXPECT_NEAR(1.0 - node.sim, golden.merges[i].height, 2e-5) << GetParam() << " merge " << i;
        EXPECT_EQ(node.size, left.size() + right.size());
        // A merged node lists its first child's members before its second's.
        auto all = HierarchicalClusterer::members(nodes, n + i);
        Indices expected = left;
        expected.insert(expected.end(), right.begin(), right.end());
        EXPECT_EQ(all, expected);
        // The child with the lower id is always on the left, which fixes the order in which
        // members are listed.
        EXPECT_LT(node.left, node.right);
    }
}

// Each value is the name of a fixture file without its .txt ending.
INSTANTIATE_TEST_SUITE_P(SciPy, ClustererGolden, testing::Values("blobs-40x8", "random-60x16", "pages-30x384"));

// ---- The plain cubic algorithm, as a reference for ties --------------------------------

/// Average linkage the plain way: a (2n)² matrix, every active pair scanned per merge.
std::vector<HierarchicalClusterer::DNode> plainDendrogram(const std::vector<std::vector<float>>& vectors) {
    const std::size_t n = vectors.size();
    std::vector<HierarchicalClusterer::DNode> nodes(n);
    if (n < 2) return nodes;
    // Ids run up to 2n - 2, so a matrix of width 2n has a row for every merged cluster without
    // growing.
    const std::size_t width = 2 * n;
    std::vector<float> sim(width * width, 0.0f);
    std::vector<float> size(width, 1.0f);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            sim[i * width + j] = sim[j * width + i] = HierarchicalClusterer::dot(vectors[i], vectors[j]);
    // An ordered set yields ids in ascending order, and the tie rule below depends on that.
    std::set<std::size_t> active;
    for (std::size_t i = 0; i < n; ++i) active.insert(i);
    while (active.size() >= 2) {
        const std::vector<std::size_t> list(active.begin(), active.end());
        std::size_t first = list[0], second = list[1];
        float top = -3.4028235e38f;
        for (std::size_t p = 0; p < list.size(); ++p)
            for (std::size_t q = p + 1; q < list.size(); ++q)
                if (sim[list[p] * width + list[q]] > top) {
                    // Only a strictly greater similarity replaces the pair, so among ties the
                    // first pair in ascending order stands. With three equal vectors, 0 and 1 join
                    // before 0 and 2.
                    top = sim[list[p] * width + list[q]];
                    first = list[p];
                    second = list[q];
                }
        // The new cluster's id is the node count before it is added: the first merge of n items
        // gets id n.
        const std::size_t m = nodes.size();
        nodes.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(second),
                         sim[first * width + second], nodes[first].size + nodes[second].size});
        size[m] = size[first] + size[second];
        // Both parts leave the active set before the loop, so the new cluster is measured only
        // against the others.
        active.erase(first);
        active.erase(second);
        for (const std::size_t k : active) {
            // The mean is weighted by cluster size, which equals the average over all item pairs.
            // Sizes 2 and 1 with similarities 0.6 and 0.3 give (1.2 + 0.3) / 3 = 0.5. Reordering
            // the arithmetic can change the rounding, and with it which pairs tie.
            const float joined =
                (sim[first * width + k] * size[first] + sim[second * width + k] * size[second]) / size[m];
            sim[m * width + k] = sim[k * width + m] = joined;
        }
        // Added after the loop, so the cluster is not compared with itself.
        active.insert(m);
    }
    return nodes;
}

TEST(HierarchicalClusterer, TheDendrogramIsThePlainAlgorithmsEvenAmongManyTies) {
    // Vectors of 0s and 1s over few components: many pairs share one similarity.
    std::mt19937 random(12);
    // With 3, 4 and 6 components there are at most 7, 15 and 63 distinct non-zero patterns, so 70
    // vectors must contain duplicates.
    for (const std::size_t components : {3u, 4u, 6u}) {
        std::vector<std::vector<float>> vectors(70, std::vector<float>(components));
        for (auto& vector : vectors) {
            float sum = 0;
            for (auto& c : vector) sum += (c = static_cast<float>(random() % 2));
            // An all-zero vector has no direction and would divide by zero, so it becomes the
            // first unit vector.
            if (sum == 0) vector[0] = sum = 1;
            for (auto& c : vector) c /= std::sqrt(sum);
        }
        EXPECT_EQ(HierarchicalClusterer::buildDendrogram(vectors), plainDendrogram(vectors)) << components;
    }
    // Random directions cover the opposite case, where ties are unlikely.
    const auto spread = randomUnitVectors(150, 24, 13);
    EXPECT_EQ(HierarchicalClusterer::buildDendrogram(spread), plainDendrogram(spread));
}

// ---- Shapes of the cut -----------------------------------------------------------------

HierarchicalClusterer::Options limits(std::size_t cap, std::size_t fanout, std::size_t maxDepth, std::size_t minSize) {
    HierarchicalClusterer::Options options;
    options.cap = cap;
    options.fanout = fanout;
    options.maxDepth = maxDepth;
    options.minSize = minSize;
    return options;
}

TEST(HierarchicalClusterer, SmallInputsAreOneLeaf) {
    // Empty input gives one empty leaf, not an empty forest.
    EXPECT_EQ(HierarchicalClusterer::cluster({}, limits(12, 8, 3, 2)), std::vector<Node>{Node::leaf({})});
    const auto five = randomUnitVectors(5, 4, 1);
    EXPECT_EQ(HierarchicalClusterer::cluster(five, limits(12, 8, 3, 2)),
              std::vector<Node>{Node::leaf({0, 1, 2, 3, 4})});
}

TEST(HierarchicalClusterer, EqualSimilaritiesJoinTheLowestPairFirst) {
    const std::vector<std::vector<float>> same(3, std::vector<float>{0.6f, 0.8f});
    const auto nodes = HierarchicalClusterer::buildDendrogram(same);
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[3].left, 0);
    EXPECT_EQ(nodes[3].right, 1);
    // All similarities are equal, so 0 and 1 form node 3 first. Then item 2 joins node 3, and the
    // lower id goes left.
    EXPECT_EQ(nodes[4].left, 2);
    EXPECT_EQ(nodes[4].right, 3);
    // The left child 2 is listed before the members of node 3, so the order is 2, 0, 1 and not
    // ascending.
    EXPECT_EQ(HierarchicalClusterer::members(nodes, 4), (Indices{2, 0, 1}));
}

TEST(HierarchicalClusterer, TwoItemsOverACapOfOneAreChunkedInOrder) {
    const auto two = randomUnitVectors(2, 3, 2);
    EXPECT_EQ(HierarchicalClusterer::cluster(two, limits(1, 8, 3, 2)),
              (std::vector<Node>{Node::leaf({0}), Node::leaf({1})}));
}

TEST(HierarchicalClusterer, AtTheDepthLimitAGroupIsCutIntoRunsOfTheCap) {
    const auto thirty = randomUnitVectors(30, 6, 3);
    Indices all(30);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // A maxDepth of 0 allows no split at all, so the 30 items are cut in input order into 12, 12
    // and 6.
    const auto forest = HierarchicalClusterer::cluster(thirty, limits(12, 8, 0, 2));
    ASSERT_EQ(forest.size(), 3u);
    EXPECT_EQ(forest[0], Node::leaf(Indices(all.begin(), all.begin() + 12)));
    EXPECT_EQ(forest[1], Node::leaf(Indices(all.begin() + 12, all.begin() + 24)));
    EXPECT_EQ(forest[2], Node::leaf(Indices(all.begin() + 24, all.end())));
}

TEST(HierarchicalClusterer, ADistinctSiteMeasureKeepsManyPagesOfFewSitesTogether) {
    const auto pages = randomUnitVectors(50, 8, 4);
    auto options = limits(12, 8, 3, 2);
    // Size here means distinct sites: 50 pages with index % 3 count as 3, which is within the cap
    // of 12, so nothing is split.
    options.sizeOf = [](const Indices& indices) {
        std::set<std::size_t> sites;
        for (const auto index : indices) sites.insert(index % 3);
        return sites.size();
    };
    const auto forest = HierarchicalClusterer::cluster(pages, options);
    ASSERT_EQ(forest.size(), 1u);
    EXPECT_TRUE(forest[0].isLeaf());
    EXPECT_EQ(forest[0].indices.size(), 50u);
}

TEST(HierarchicalClusterer, EveryItemLandsInExactlyOneLeafWithinTheCapAndASplitHasAtMostFanoutGroups) {
    for (const unsigned seed : {5u, 6u, 7u}) {
        const auto vectors = randomUnitVectors(300, 16, seed);
        const auto forest = HierarchicalClusterer::cluster(vectors, limits(12, 8, 3, 2));
        Indices seen;
        std::size_t leaves = 0;
        collect(forest, seen, leaves, 12);
        // Leaves come in cluster order, so the indexes are sorted first. Equality with 0 to 299
        // then rules out missing, repeated and foreign indexes at once.
        std::sort(seen.begin(), seen.end());
        Indices all(300);
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        EXPECT_EQ(seen, all) << seed;
        // This checks the fanout at the top level only, while collect() checks the cap at every
        // depth.
        EXPECT_LE(forest.size(), 8u) << seed;
        EXPECT_GT(forest.size(), 1u) << seed;
    }
}

TEST(HierarchicalClusterer, ClusteringIsDeterministic) {
    const auto vectors = randomUnitVectors(200, 32, 8);
    EXPECT_EQ(HierarchicalClusterer::cluster(vectors, limits(12, 7, 3, 2)),
              HierarchicalClusterer::cluster(vectors, limits(12, 7, 3, 2)));
}

// ---- Bounded runs and cancellation -------------------------------------------------------

TEST(HierarchicalClusterer, RunsKeepASitesItemsTogetherAndNeverExceedTheLimit) {
    struct Case {
        std::size_t count;
        std::vector<std::string> keys;
        std::size_t limit;
        std::vector<Indices> expected;
    };
    // Keys are grouped in order of first appearance. In the third case a has 0, 2, 5 and b has 1,
    // 4, which fill the limit of 5, so c starts a new run. In the fourth, the six a items exceed 4
    // and are cut into four and two; b is not added to that remainder although it would fit.
    const std::vector<Case> cases = {
        {4, {}, 4, {{0, 1, 2, 3}}},
        {10, {}, 4, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}},
        {7, {"a", "b", "a", "c", "b", "a", "c"}, 5, {{0, 2, 5, 1, 4}, {3, 6}}},
        {9, {"a", "a", "a", "a", "a", "a", "b", "b", "c"}, 4, {{0, 1, 2, 3}, {4, 5}, {6, 7, 8}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HierarchicalClusterer::runs(c.count, c.keys, c.limit), c.expected) << c.count << "/" << c.limit;
    }
}

TEST(HierarchicalClusterer, AnInputAboveTheRunLimitIsClusteredRunByRun) {
    const auto vectors = randomUnitVectors(90, 8, 9);
    auto options = limits(5, 4, 3, 2);
    options.maxItemsPerRun = 30;
    // Three sites of 30 items each match the run limit of 30, so each run holds exactly one site.
    for (std::size_t i = 0; i < vectors.size(); ++i) options.runKeys.push_back("site" + std::to_string(i % 3));
    const auto forest = HierarchicalClusterer::cluster(vectors, options);
    // Every top-level cluster comes from one run: here one site each.
    std::size_t leaves = 0;
    Indices all;
    for (const auto& node : forest) {
        Indices under;
        collect({node}, under, leaves, 5);
        std::set<std::string> sites;
        for (const auto index : under) sites.insert(options.runKeys[index]);
        // A cluster mixing two sites would mean that items from different runs had been joined.
        EXPECT_EQ(sites.size(), 1u);
        all.insert(all.end(), under.begin(), under.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), 90u);
    // On a sorted list, unique() returns the end only if no index is repeated.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
}

TEST(HierarchicalClusterer, ACancelledRunStops) {
    const auto vectors = randomUnitVectors(400, 16, 10);
    platform::CancellationSource source;
    source.cancel();
    auto options = limits(12, 8, 3, 2);
    options.cancel = source.token();
    EXPECT_THROW(HierarchicalClusterer::cluster(vectors, options), platform::CancelledError);
    // Building the dendrogram on its own must honour the token too, not only the full clustering.
    EXPECT_THROW(HierarchicalClusterer::buildDendrogram(vectors, source.token()), platform::CancelledError);
}

TEST(HierarchicalClusterer, CancellingWhileARunIsUnderWayStopsItBeforeTheSplit) {
    const auto vectors = randomUnitVectors(400, 16, 11);
    platform::CancellationSource source;
    auto options = limits(12, 8, 3, 2);
    options.cancel = source.token();
    std::atomic<int> measured{0};
    // The first size asked is the whole input's, before its dendrogram is built.
    options.sizeOf = [&](const Indices& indices) {
        // The old value is 0 only on the first call, so the cancel happens once. The function
        // still returns 400, which is over the cap, so work would go on if the token were ignored.
        if (measured++ == 0) source.cancel();
        return indices.size();
    };
    EXPECT_THROW(HierarchicalClusterer::cluster(vectors, options), platform::CancelledError);
    // One call in total shows that no group was measured after the cancel.
    EXPECT_EQ(measured.load(), 1);
}

}  // namespace hierarchical_clusterer_tests
}  // namespace ombrel
