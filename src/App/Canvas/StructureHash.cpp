#include "App/Canvas/StructureHash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "Models/GraphPlacement.h"
#include "Platform/Crypto.h"

namespace ombrel {

namespace {

class Feed {
public:
    explicit Feed(std::size_t expected) { bytes_.reserve(expected); }
    void word(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        char little[8];
        for (int i = 0; i < 8; ++i) little[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
        bytes_.append(little, 8);
    }
    void byte(bool v) { bytes_.push_back(v ? 1 : 0); }
    void uuid(const Uuid& id) { bytes_.append(reinterpret_cast<const char*>(id.bytes().data()), 16); }
    void optionalUuid(const std::optional<Uuid>& id) {
        byte(id.has_value());
        if (id) uuid(*id);
    }
    void real(double v) {
        if (v == 0.0) v = 0.0;  // −0 and +0 feed the same bits
        word(static_cast<std::int64_t>(std::bit_cast<std::uint64_t>(v)));
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace

std::int64_t StructureHash::compute(const std::vector<TopicTuple>& branches,
                                    const std::unordered_map<Uuid, double>& topicScales) {
    // What is fed, counted first: the text is built without growing it.
    std::size_t expected = 8;
    for (const auto& t : branches) expected += 41 + 51 * t.siteNodes.size() + 34 * t.subtopics.size();
    Feed feed(expected);
    feed.word(24);
    std::vector<const TopicTuple*> sorted;
    sorted.reserve(branches.size());
    for (const auto& t : branches) sorted.push_back(&t);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TopicTuple* a, const TopicTuple* b) { return a->branch->id.bytes() < b->branch->id.bytes(); });
    for (const TopicTuple* t : sorted) {
        feed.uuid(t->branch->id);
        feed.byte(t->branch->isCollapsed);
        feed.real(t->branch->angle);
        auto scale = topicScales.find(t->branch->id);
        const double s = scale == topicScales.end() ? 1.0 : scale->second;
        feed.word(static_cast<std::int64_t>(std::trunc(s * 100.0)));
        feed.word(static_cast<std::int64_t>(t->siteNodes.size()));
        for (const SiteNode* n : t->siteNodes) {
            feed.uuid(n->id);
            feed.byte(n->isCollapsed);
            feed.optionalUuid(n->parentId);
            feed.optionalUuid(n->subtopicId);
        }
        feed.word(static_cast<std::int64_t>(t->subtopics.size()));
        for (const Subtopic* s : t->subtopics) {
            feed.uuid(s->id);
            feed.byte(s->isCollapsed);
            feed.optionalUuid(s->parentId);
        }
    }
    return static_cast<std::int64_t>(crypto::fnv1a64(feed.bytes()));
}

double topicDrawScale(std::optional<int> agingRank, long long unpinnedTopicCap, bool agingEnabled, bool smallBoxes) {
    double aging = 1.0;
    if (agingEnabled && agingRank) {
        const int n = placement::clampedTopicCap(unpinnedTopicCap);
        aging = std::max(0.5, 1.0 - *agingRank * 0.5 / (n - 1));
    }
    return aging * (smallBoxes ? 0.5 : 1.0);
}

}  // namespace ombrel
