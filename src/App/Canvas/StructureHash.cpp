/*
 * Boils the visible map's structure down to one number by feeding each topic's fields, in id
 * order, through a running byte hash, and works out the size factor of a topic. The order and
 * width of what is fed are the format: adding, dropping or moving a field changes the results that
 * the position caches are keyed by. Topics are sorted first, while the lists inside a topic are
 * fed in the order they arrive.
 */
#include "App/Canvas/StructureHash.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Models/GraphPlacement.h"

namespace ombrel {

namespace {

/// The FNV-1a hash of the bytes fed, taken as they come: the same value as
/// `crypto::fnv1a64` over the whole text, without the text (a megabyte on a big map).
class Feed {
public:
    // Shifts take the low byte first, so the result does not depend on the machine's byte order.
    void word(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>((u >> (8 * i)) & 0xFF));
    }
    void flag(bool v) { byte(v ? 1 : 0); }
    void uuid(const Uuid& id) {
        for (const auto b : id.bytes()) byte(static_cast<unsigned char>(b));
    }
    // The flag comes first so that an absent id (one byte 0) differs from a present one (byte 1,
    // then the id's bytes).
    void optionalUuid(const std::optional<Uuid>& id) {
        flag(id.has_value());
        if (id) uuid(*id);
    }
    void real(double v) {
        if (v == 0.0) v = 0.0;  // −0 and +0 feed the same bits
        word(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v)));
    }
    std::uint64_t hash() const { return hash_; }

private:
    void byte(unsigned char c) {
        hash_ ^= c;
        hash_ *= 1099511628211ULL;
    }
    std::uint64_t hash_ = 14695981039346656037ULL;
};

}  // namespace

std::int64_t StructureHash::compute(const std::vector<TopicTuple>& branches,
                                    const std::unordered_map<Uuid, double>& topicScales) {
    Feed feed;
    feed.word(24);
    // Pointers are sorted rather than tuples: nothing is copied and the caller's order stays. Each
    // tuple's `branch` must be non-null.
    std::vector<const TopicTuple*> sorted;
    sorted.reserve(branches.size());
    for (const auto& t : branches) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TopicTuple* a, const TopicTuple* b) { return a->branch->id.bytes() < b->branch->id.bytes(); });
    for (const TopicTuple* t : sorted) {
        feed.uuid(t->branch->id);
        feed.flag(t->branch->isCollapsed);
        feed.real(t->branch->angle);
        auto scale = topicScales.find(t->branch->id);
        const double s = scale == topicScales.end() ? 1.0 : scale->second;
        // Cut, not rounded: 0.756 feeds 75, so a change of scale within the same hundredth keeps
        // the hash.
        feed.word(static_cast<std::int64_t>(std::trunc(s * 100.0)));
        // The count goes before the items so that the end of one list cannot be mistaken for the
        // start of the next.
        feed.word(static_cast<std::int64_t>(t->siteNodes.size()));
        for (const SiteNode* n : t->siteNodes) {
            feed.uuid(n->id);
            feed.flag(n->isCollapsed);
            feed.optionalUuid(n->parentId);
            feed.optionalUuid(n->subtopicId);
        }
        feed.word(static_cast<std::int64_t>(t->subtopics.size()));
        for (const Subtopic* s : t->subtopics) {
            feed.uuid(s->id);
            feed.flag(s->isCollapsed);
            feed.optionalUuid(s->parentId);
        }
    }
    return static_cast<std::int64_t>(feed.hash());
}

double topicDrawScale(std::optional<int> agingRank, long long unpinnedTopicCap, bool agingEnabled, bool smallBoxes) {
    double aging = 1.0;
    if (agingEnabled && agingRank) {
        const int n = placement::clampedTopicCap(unpinnedTopicCap);
        // With a clamped cap of 11, rank 0 gives 1.0, rank 5 gives 0.75 and rank 10 gives 0.5;
        // later ranks stay at 0.5.
        aging = std::max(0.5, 1.0 - *agingRank * 0.5 / (n - 1));
    }
    return aging * (smallBoxes ? 0.5 : 1.0);
}

}  // namespace ombrel
