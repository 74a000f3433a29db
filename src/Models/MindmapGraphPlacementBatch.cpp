// Placing many new topics at once (an approved reorganisation): the angles and colours
// `calculateAngleForNewBranch` and `getBestColorIndexForAngle` give each when the topics
// before it are on the map already, worked out in one pass over the map's topics.

#include "Models/GraphPlacement.h"
#include "Models/MindmapGraph.h"

#include "Platform/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace ombrel {

namespace {

/// A live topic of the map as placement reads it; `order` is its place in the topic list.
struct PlacedTopic {
    double angle = 0;
    std::int64_t colorIndex = 0;
    bool isHidden = false;
    bool isPinned = false;
    Date lastInteractedAt;
    std::size_t order = 0;
};

/// The open, unpinned topics in recency order (most recently touched first; of two
/// touched at one instant, the earlier in the list first), as `recencyOrder` ranks them.
class RecencyRanks {
public:
    /// The map's own topics at once (then `add` the new ones).
    void build(const std::vector<const PlacedTopic*>& topics) {
        keys_.clear();
        for (const PlacedTopic* t : topics) keys_.push_back(Key{t->lastInteractedAt, t->order});
        std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return comesBefore(a, b); });
    }
    void add(const PlacedTopic& topic) {
        const auto at = std::upper_bound(keys_.begin(), keys_.end(), Key{topic.lastInteractedAt, topic.order},
                                         [](const Key& a, const Key& b) { return comesBefore(a, b); });
        keys_.insert(at, Key{topic.lastInteractedAt, topic.order});
    }
    /// The rank of a topic that was added (its position in the order).
    int rankOf(const PlacedTopic& topic) const {
        const auto at = std::lower_bound(keys_.begin(), keys_.end(), Key{topic.lastInteractedAt, topic.order},
                                         [](const Key& a, const Key& b) { return comesBefore(a, b); });
        return static_cast<int>(at - keys_.begin());
    }
    std::size_t size() const { return keys_.size(); }

private:
    struct Key {
        Date touched;
        std::size_t order;
    };
    static bool comesBefore(const Key& a, const Key& b) {
        if (a.touched != b.touched) return a.touched > b.touched;
        return a.order < b.order;
    }
    std::vector<Key> keys_;
};

double normalizedAngle(double angle) {
    double a = std::fmod(angle, placement::kTwoPi);
    if (a < 0) a += placement::kTwoPi;
    return a;
}

/// The live topics by angle: the two nearest to an angle as `nearest` finds them (the
/// smallest distances, of two as near the earlier in the list), without a pass over all.
class AngleIndex {
public:
    /// The map's own topics at once (then `add` the new ones).
    void build(const std::vector<const PlacedTopic*>& topics) {
        entries_.clear();
        for (const PlacedTopic* t : topics) entries_.push_back(Entry{normalizedAngle(t->angle), t});
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }
    void add(const PlacedTopic* topic) {
        const double key = normalizedAngle(topic->angle);
        entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), key,
                                         [](double k, const Entry& e) { return k < e.key; }),
                        Entry{key, topic});
    }
    std::vector<const PlacedTopic*> nearestTwo(double angle) const {
        std::vector<const PlacedTopic*> out;
        if (entries_.empty()) return out;
        const double key = normalizedAngle(angle);
        const std::size_t n = entries_.size();
        const auto below = [](const Entry& e, double k) { return e.key < k; };
        const auto start =
            static_cast<std::size_t>(std::lower_bound(entries_.begin(), entries_.end(), key, below) - entries_.begin());
        // The best two by (distance, list order), walking out both ways until no entry
        // can come nearer than the second.
        const PlacedTopic* first = nullptr;
        const PlacedTopic* second = nullptr;
        double firstDistance = 0, secondDistance = 0;
        auto consider = [&](const PlacedTopic* t) {
            const double d = placement::angularDistance(angle, t->angle);
            auto better = [&](double da, const PlacedTopic* a, double db, const PlacedTopic* b) {
                return da < db || (da == db && a->order < b->order);
            };
            if (!first || better(d, t, firstDistance, first)) {
                second = first, secondDistance = firstDistance;
                first = t, firstDistance = d;
            } else if (!second || better(d, t, secondDistance, second)) {
                second = t, secondDistance = d;
            }
        };
        constexpr double kSlack = 1e-9;
        for (std::size_t step = 0; step < n; ++step) {
            const Entry& up = entries_[(start + step) % n];
            const Entry& down = entries_[(start + n - 1 - step) % n];
            const double reachUp = circular(key, up.key), reachDown = circular(key, down.key);
            if (second && reachUp > secondDistance + kSlack && reachDown > secondDistance + kSlack) break;
            consider(up.topic);
            if (&down != &up) consider(down.topic);
            if (2 * step + 2 >= n) break;
        }
        if (first) out.push_back(first);
        if (second) out.push_back(second);
        return out;
    }

private:
    struct Entry {
        double key;
        const PlacedTopic* topic;
    };
    static double circular(double a, double b) {
        const double d = std::fabs(a - b);
        return std::min(d, placement::kTwoPi - d);
    }
    std::vector<Entry> entries_;
};

}  // namespace

void MindmapGraph::placeNewBranches(std::vector<Branch>& topics, const std::vector<bool>& place,
                                    std::int64_t mapId) const {
    const int cap = topicCap();
    const std::vector<double> slots = placement::angleSlots(cap);
    std::vector<std::vector<double>> palette;
    for (const auto& color : paletteColors(mapId)) palette.push_back({color.red, color.green, color.blue, color.alpha});
    const auto colorCount = static_cast<std::int64_t>(palette.size());

    // The map's live topics, then each new one as it is added.
    std::vector<std::unique_ptr<PlacedTopic>> live;
    std::vector<int> slotUse(slots.size(), 0);
    std::vector<int> colorUse(static_cast<std::size_t>(std::max<std::int64_t>(colorCount, 0)), 0);
    RecencyRanks ranks;
    AngleIndex byAngle;
    const PlacedTopic* oldestUnpinned = nullptr;
    // Placement reads angles on the wheel; with one outside it, the nearest topics are
    // looked up one by one as placing them one by one does.
    bool anglesOnTheWheel = true;
    // `indexed`: entered in the orders one at a time (a new topic), else all at once below.
    auto add = [&](const Branch& b, std::size_t order, bool indexed) {
        auto topic = std::make_unique<PlacedTopic>(
            PlacedTopic{b.angle, b.colorIndex, b.isHidden, b.isPinned, b.lastInteractedAt, order});
        if (!(std::fabs(b.angle) <= placement::kPi)) anglesOnTheWheel = false;
        const int slot = placement::nearestSlotIndex(b.angle, slots);
        if (slot >= 0) ++slotUse[static_cast<std::size_t>(slot)];
        if (!b.isHidden && b.colorIndex >= 0 && b.colorIndex < colorCount)
            ++colorUse[static_cast<std::size_t>(b.colorIndex)];
        if (!b.isPinned) {
            if (indexed) ranks.add(*topic);
            if (!oldestUnpinned || topic->lastInteractedAt < oldestUnpinned->lastInteractedAt)
                oldestUnpinned = topic.get();
        }
        if (indexed) byAngle.add(topic.get());
        live.push_back(std::move(topic));
    };
    std::size_t order = 0;
    for (const Branch& b : branches_) {
        if (b.mapId == mapId && !b.deletedAt) add(b, order, false);
        ++order;
    }
    {
        std::vector<const PlacedTopic*> all, unpinned;
        for (const auto& t : live) {
            all.push_back(t.get());
            if (!t->isPinned) unpinned.push_back(t.get());
        }
        ranks.build(unpinned);
        byAngle.build(all);
    }
    auto nearest = [&](double angle) {
        if (anglesOnTheWheel) return byAngle.nearestTwo(angle);
        const PlacedTopic* first = nullptr;
        const PlacedTopic* second = nullptr;
        double firstDistance = 0, secondDistance = 0;
        for (const auto& t : live) {
            const double d = placement::angularDistance(angle, t->angle);
            if (!first || d < firstDistance) {
                second = first, secondDistance = firstDistance;
                first = t.get(), firstDistance = d;
            } else if (!second || d < secondDistance) {
                second = t.get(), secondDistance = d;
            }
        }
        std::vector<const PlacedTopic*> out;
        if (first) out.push_back(first);
        if (second) out.push_back(second);
        return out;
    };
    // A topic's aging weight (`agingWeights`): 1 for a hidden or pinned one.
    auto weightOf = [&](const PlacedTopic& t) {
        if (t.isHidden || t.isPinned) return 1.0;
        return placement::agingOpacity(ranks.rankOf(t), cap);
    };

    int placed = 0, onOldest = 0;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        Branch& topic = topics[i];
        const bool ownsPlace = i < place.size() && place[i];
        if (ownsPlace && topic.mapId == mapId) {
            // The angle: the best free slot of the wheel, else the oldest unpinned topic's.
            std::vector<double> freeSlots;
            for (std::size_t s = 0; s < slots.size(); ++s)
                if (!slotUse[s]) freeSlots.push_back(slots[s]);
            double angle = placement::kFirstSlot;
            if (freeSlots.empty()) {
                if (oldestUnpinned) angle = oldestUnpinned->angle;
                else if (!slots.empty()) angle = slots.front();
                ++onOldest;
            } else if (freeSlots.size() == 1) {
                angle = freeSlots.front();
            } else {
                auto score = [&](double slot) {
                    double congestion = 0;
                    for (const auto& t : live) {
                        if (t->isHidden) continue;
                        const double d = placement::angularDistance(slot, t->angle) + 0.1;
                        congestion += weightOf(*t) / (d * d);
                    }
                    return 0.1 * placement::countEmptyNeighbors(slot, freeSlots, slots) - 10.0 * congestion;
                };
                angle = freeSlots.front();
                double bestScore = score(angle);
                for (std::size_t s = 1; s < freeSlots.size(); ++s) {
                    const double candidate = score(freeSlots[s]);
                    if (candidate > bestScore) angle = freeSlots[s], bestScore = candidate;
                }
            }
            topic.angle = angle;

            // The colour: an unused one most different from the two nearest topics, else
            // the one the nearest topics' colours, weighed by their age, leave best.
            std::vector<std::int64_t> unused;
            for (std::int64_t c = 0; c < colorCount; ++c)
                if (!colorUse[static_cast<std::size_t>(c)]) unused.push_back(c);
            const std::vector<const PlacedTopic*> neighbours = nearest(angle);
            std::int64_t color = 0;
            if (!unused.empty()) {
                color = unused.front();
                if (!neighbours.empty() && unused.size() > 1) {
                    std::vector<int> neighbourIndices;
                    for (const PlacedTopic* n : neighbours) neighbourIndices.push_back(static_cast<int>(n->colorIndex));
                    double bestDistance = -1.0;
                    for (std::int64_t u : unused) {
                        const double d = placement::minColorDistanceToNeighbors(palette[static_cast<std::size_t>(u)],
                                                                                neighbourIndices, palette);
                        if (d > bestDistance) bestDistance = d, color = u;
                    }
                }
            } else if (colorCount >= 2 && !neighbours.empty()) {
                std::vector<double> neighbourWeights;
                for (const PlacedTopic* n : neighbours) {
                    double weight = n->isHidden ? 0.0 : 1.0;  // a pinned topic does not age
                    if (!n->isHidden && !n->isPinned) weight = placement::agingOpacity(ranks.rankOf(*n), cap);
                    neighbourWeights.push_back(weight);
                }
                double bestScore = -std::numeric_limits<double>::infinity();
                for (std::int64_t c = 0; c < colorCount; ++c) {
                    double score = 0.0;
                    for (std::size_t k = 0; k < neighbours.size(); ++k) {
                        const std::int64_t j = neighbours[k]->colorIndex;
                        if (j < 0 || j >= colorCount) continue;
                        const double distance = j == c ? -100.0
                                                       : placement::colorDistance(palette[static_cast<std::size_t>(c)],
                                                                                  palette[static_cast<std::size_t>(j)]);
                        score += neighbourWeights[k] * distance;
                    }
                    if (score > bestScore) bestScore = score, color = c;
                }
            }
            topic.colorIndex = color;
            ++placed;
        }
        if (topic.mapId == mapId && !topic.deletedAt) add(topic, order, true);
        ++order;
    }
    platform::logLine("📐 Placed " + std::to_string(placed) + " new topics among " + std::to_string(live.size()) +
                      " live ones (" + std::to_string(onOldest) + " at the oldest unpinned topic's angle)");
}

}  // namespace ombrel
