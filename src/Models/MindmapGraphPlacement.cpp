// Angle and colour placement of new topics, the open-topic cap and topic aging.

#include "Models/GraphPlacement.h"
#include "Models/MindmapGraph.h"

#include "Platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

namespace {

// Palette entries and `colorDistance` work on this plain vector, with the components in the order
// red, green, blue, alpha. Both colours of a comparison must come through here so that their
// positions match.
std::vector<double> components(const RgbaColor& color) { return {color.red, color.green, color.blue, color.alpha}; }

std::string placementTwoDecimals(double value) {
    // `snprintf` cuts text that does not fit the buffer, so a huge value can be shortened but
    // cannot overrun it.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

/// The topics `agingRank` ranks: open and unpinned, of one map.
std::vector<const Branch*> openUnpinnedTopics(const std::vector<Branch>& all, std::int64_t mapId) {
    // Hidden topics stay in: they take a rank even though `agingRank` gives them none of their
    // own. The pointers refer into `all` and hold only while that vector is not changed.
    std::vector<const Branch*> open;
    for (const auto& b : all)
        if (b.mapId == mapId && !b.deletedAt && !b.isPinned) open.push_back(&b);
    return open;
}

/// Positions of `topics` in recency order: most recently touched first, stable.
std::vector<std::size_t> recencyOrder(const std::vector<const Branch*>& topics) {
    std::vector<std::size_t> order(topics.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort leaves topics touched at the same moment in list order, and `rankOf` counts
    // ties the same way; the two must change together. Touched at 5, 9, 5 the order is 1, 0, 2,
    // and `rankOf` gives the third topic 2: one touched later, one equal and earlier.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return topics[a]->lastInteractedAt > topics[b]->lastInteractedAt;
    });
    return order;
}

/// The position of the topic `id` in `recencyOrder(topics)`, counted without sorting:
/// the topics touched after it, and those touched at the same moment that come before it.
std::optional<int> rankOf(const Uuid& id, const std::vector<const Branch*>& topics) {
    // The topic is looked up by id, not by address, so a caller may pass the id of a copied
    // `Branch`. A topic outside the list has no rank.
    const auto found =
        std::find_if(topics.begin(), topics.end(), [&](const Branch* topic) { return topic->id == id; });
    if (found == topics.end()) return std::nullopt;
    const Date& touched = (*found)->lastInteractedAt;
    int rank = 0;
    for (auto it = topics.begin(); it != topics.end(); ++it)
        if ((*it)->lastInteractedAt > touched || (it < found && (*it)->lastInteractedAt == touched)) ++rank;
    return rank;
}

/// Aging weight of each open, unpinned topic of one map, by id; a topic without an
/// entry (pinned, hidden, closed) weighs 1 where it is weighed at all.
struct AgingWeights {
    std::unordered_map<Uuid, double> byId;
    double of(const Branch& branch) const {
        // These flags are tested before the lookup because `agingWeights` also makes entries for
        // hidden topics; without the test a hidden topic would be weighed by its age.
        if (branch.isHidden || branch.deletedAt || branch.isPinned) return 1.0;
        const auto found = byId.find(branch.id);
        return found == byId.end() ? 1.0 : found->second;
    }
};

AgingWeights agingWeights(const std::vector<Branch>& all, std::int64_t mapId, int cap) {
    const std::vector<const Branch*> open = openUnpinnedTopics(all, mapId);
    const auto order = recencyOrder(open);
    AgingWeights weights;
    weights.byId.reserve(order.size());
    // The position in recency order is the rank, so the whole map is weighed after one sort
    // instead of one `rankOf` pass per topic.
    for (std::size_t k = 0; k < order.size(); ++k)
        weights.byId.emplace(open[order[k]]->id, placement::agingOpacity(static_cast<int>(k), cap));
    return weights;
}

// Crowding at a slot: each visible, open topic adds its weight divided by the square of its
// distance, so near topics count far more than distant ones and aged ones count by their weight.
double congestion(double slot, const std::vector<const Branch*>& topics, const AgingWeights& weights) {
    double sum = 0.0;
    for (const Branch* branch : topics) {
        if (branch->isHidden || branch->deletedAt) continue;
        // The added 0.1 keeps the divisor above zero when a topic sits exactly on the slot. At
        // weight 1 such a topic adds 1 / 0.01 = 100, while one at distance 0.9 adds 1 / 1 = 1.
        const double d = placement::angularDistance(slot, branch->angle) + 0.1;
        sum += weights.of(*branch) / (d * d);
    }
    return sum;
}

// Needs at least one free slot, since `front()` is read at once; both callers return earlier when
// there is none.
double bestSlot(const std::vector<double>& freeSlots, const std::vector<const Branch*>& topics,
                const std::vector<double>& allSlots, const AgingWeights& weights) {
    if (freeSlots.size() == 1) return freeSlots.front();
    auto score = [&](double slot) {
        // Congestion outweighs the count of empty neighbours: a topic of weight 1 at distance 0.9
        // costs 10, an empty neighbour earns 0.1. The neighbour term therefore mainly decides
        // between slots that are about equally crowded.
        return 0.1 * placement::countEmptyNeighbors(slot, freeSlots, allSlots) - 10.0 * congestion(slot, topics, weights);
    };
    double best = freeSlots.front();
    double bestScore = score(best);
    for (std::size_t i = 1; i < freeSlots.size(); ++i) {
        const double s = score(freeSlots[i]);
        // Strictly greater, so of slots with equal scores the earlier in `freeSlots` stays.
        if (s > bestScore) {
            best = freeSlots[i];
            bestScore = s;
        }
    }
    return best;
}

/// The two topics nearest to `angle`, nearest first; of two as near, the one earlier in
/// `topics` (one pass: a map of thousands of topics places many new ones at a time).
std::vector<const Branch*> nearest(double angle, const std::vector<const Branch*>& topics) {
    const Branch* first = nullptr;
    const Branch* second = nullptr;
    double firstDistance = 0.0;
    double secondDistance = 0.0;
    for (const Branch* topic : topics) {
        const double distance = placement::angularDistance(angle, topic->angle);
        // A new nearest topic pushes the former one down to second place instead of dropping it.
        // Distances 3, 1, 2 give first 3, then first 1 and second 3, then second 2. The strict
        // comparison is what keeps the earlier topic on a tie.
        if (!first || distance < firstDistance) {
            second = first;
            secondDistance = firstDistance;
            first = topic;
            firstDistance = distance;
        } else if (!second || distance < secondDistance) {
            second = topic;
            secondDistance = distance;
        }
    }
    std::vector<const Branch*> out;
    if (first) out.push_back(first);
    if (second) out.push_back(second);
    return out;
}

// Unlike `openUnpinnedTopics` this keeps pinned topics, since they too take up a slot and count as
// neighbours.
std::vector<const Branch*> liveTopicsOf(const std::vector<Branch>& all, std::int64_t mapId) {
    std::vector<const Branch*> live;
    for (const auto& branch : all)
        if (branch.mapId == mapId && !branch.deletedAt) live.push_back(&branch);
    return live;
}

/// Whether the open-topic cap counts the topic and may close it: an open topic of the
/// map, neither pinned nor holding a pinned page (closing it would take the page out of
/// the pin dock).
bool countsTowardsCap(const Branch& branch, std::int64_t mapId) {
    return branch.mapId == mapId && !branch.deletedAt && !branch.isPinned && !branch.holdsPinnedPage();
}

const Branch* oldestUnpinned(const std::vector<Branch>& all, std::int64_t mapId) {
    const Branch* oldest = nullptr;
    for (const auto& branch : all) {
        if (!countsTowardsCap(branch, mapId)) continue;
        // On equal times the earlier in the list stays, which is also the first one
        // `enforceUnpinnedCap` closes.
        if (!oldest || branch.lastInteractedAt < oldest->lastInteractedAt) oldest = &branch;
    }
    return oldest;
}

// The result points into the caller's vector, which must outlive it.
std::vector<const Branch*> pointersTo(const std::vector<Branch>& topics) {
    std::vector<const Branch*> out;
    out.reserve(topics.size());
    for (const auto& b : topics) out.push_back(&b);
    return out;
}

}  // namespace

// ---- Angle -----------------------------------------------------------------------------

double MindmapGraph::calculateAngleForNewBranch(std::optional<std::int64_t> mapId) const {
    const std::int64_t map = mapId.value_or(currentMapId.get());
    const int cap = topicCap();
    const std::vector<const Branch*> live = liveTopicsOf(branches_, map);
    const std::vector<double> slots = placement::angleSlots(cap);
    logLine("📐 calculateAngleForNewBranch: " + std::to_string(live.size()) + " active branches, " +
            std::to_string(slots.size()) + " slots");

    std::vector<bool> occupied(slots.size(), false);
    for (const Branch* branch : live) {
        // Each live topic, hidden and pinned ones included, occupies the slot nearest to its
        // angle, so two topics close to one slot take up just that one. A negative index means no
        // slot and is skipped.
        const int slot = placement::nearestSlotIndex(branch->angle, slots);
        if (slot >= 0) occupied[static_cast<std::size_t>(slot)] = true;
    }
    std::vector<double> freeSlots;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (!occupied[i]) freeSlots.push_back(slots[i]);
    logLine("📐 Empty slots: " + std::to_string(freeSlots.size()) + " of " + std::to_string(slots.size()));

    if (freeSlots.empty()) {
        // Fallbacks in order: the angle of the oldest topic the cap may close, then the first slot
        // if no topic may be closed, then `kFirstSlot` if there are no slots at all.
        double angle = placement::kFirstSlot;
        if (const Branch* oldest = oldestUnpinned(branches_, map))
            angle = oldest->angle;
        else if (!slots.empty())
            angle = slots.front();
        logLine("📐 No empty slots (heavy pinning / non-enforcing caller) — reusing angle: " + placementTwoDecimals(angle));
        return angle;
    }
    return bestSlot(freeSlots, live, slots, agingWeights(branches_, map, cap));
}

double MindmapGraph::selectBestSlot(const std::vector<double>& freeSlots, const std::vector<Branch>& activeBranches,
                                    const std::vector<double>& allSlots) const {
    if (freeSlots.empty()) return placement::kFirstSlot;
    // Ranks come from the whole map in `branches_`, not from `activeBranches`, so passing a part
    // of the topics does not make them look more recent. Topics without a rank get no entry and
    // weigh 1.
    AgingWeights weights;
    for (const auto& branch : activeBranches)
        if (const auto rank = agingRank(branch)) weights.byId[branch.id] = placement::agingOpacity(*rank, topicCap());
    return bestSlot(freeSlots, pointersTo(activeBranches), allSlots, weights);
}

// The same weighing as `selectBestSlot`, for one slot; a lower result means a less crowded slot.
double MindmapGraph::congestionScoreForSlot(double slot, const std::vector<Branch>& activeBranches) const {
    AgingWeights weights;
    for (const auto& branch : activeBranches)
        if (const auto rank = agingRank(branch)) weights.byId[branch.id] = placement::agingOpacity(*rank, topicCap());
    return congestion(slot, pointersTo(activeBranches), weights);
}

std::vector<Branch> MindmapGraph::getNeighborBranches(double angle, const std::vector<Branch>& branches) const {
    // At most two topics, returned as copies so that the result does not depend on the lifetime of
    // `branches`.
    std::vector<Branch> out;
    for (const Branch* b : nearest(angle, pointersTo(branches))) out.push_back(*b);
    return out;
}

// ---- Colour ------------------------------------------------------------------------------

std::int64_t MindmapGraph::getBestColorIndexForAngle(double angle, std::optional<std::int64_t> mapId) const {
    const std::int64_t map = mapId.value_or(currentMapId.get());
    const int cap = topicCap();
    const std::vector<const Branch*> live = liveTopicsOf(branches_, map);

    std::vector<std::vector<double>> palette;
    for (const auto& color : paletteColors(map)) palette.push_back(components(color));
    const auto count = static_cast<std::int64_t>(palette.size());

    // A hidden topic does not use up its colour, so that colour may be given out again while the
    // topic is hidden.
    std::set<std::int64_t> used;
    for (const Branch* branch : live)
        if (!branch->isHidden) used.insert(branch->colorIndex);
    // Collected in ascending order, which makes `front()` the lowest free index.
    std::vector<std::int64_t> unused;
    for (std::int64_t i = 0; i < count; ++i)
        if (!used.count(i)) unused.push_back(i);

    // Hidden topics can be neighbours here: their colour still counts when choosing among unused
    // colours, but has no weight once all colours are used.
    const std::vector<const Branch*> neighbours = nearest(angle, live);
    if (!unused.empty()) {
        if (neighbours.empty()) {
            logLine("🎨 Using unused color index (no neighbors)");
            return unused.front();
        }
        if (unused.size() == 1) {
            logLine("🎨 Using unused color most different from neighbors");
            return unused.front();
        }
        std::vector<int> neighbourIndices;
        for (const Branch* n : neighbours) neighbourIndices.push_back(static_cast<int>(n->colorIndex));
        std::int64_t best = unused.front();
        double bestDistance = -1.0;
        for (std::int64_t u : unused) {
            const double d =
                placement::minColorDistanceToNeighbors(palette[static_cast<std::size_t>(u)], neighbourIndices, palette);
            // On equal distances the lower colour index stays.
            if (d > bestDistance) {
                bestDistance = d;
                best = u;
            }
        }
        logLine("🎨 Using unused color most different from neighbors");
        return best;
    }

    // With no unused colour left and fewer than two in the palette there is nothing to compare. An
    // empty palette also ends here and gives index 0.
    if (count < 2) {
        logLine(neighbours.empty() ? "🎨 No neighbors, using least prominent color"
                                   : "🎨 All colors used, picked best score relative to neighbors");
        return 0;
    }
    if (neighbours.empty()) {
        // How prominent each colour is: the weight of its most prominent topic.
        const AgingWeights weights = agingWeights(branches_, map, cap);
        std::map<std::int64_t, double> usage;
        for (const Branch* branch : live) {
            if (branch->isHidden) continue;
            const double weight = weights.of(*branch);
            auto [it, inserted] = usage.emplace(branch->colorIndex, weight);
            if (!inserted) it->second = std::max(it->second, weight);
        }
        std::int64_t best = 0;
        double lowest = std::numeric_limits<double>::infinity();
        for (std::int64_t i = 0; i < count; ++i) {
            const double used = usage.count(i) ? usage[i] : 0.0;
            if (used < lowest) {
                lowest = used;
                best = i;
            }
        }
        logLine("🎨 No neighbors, using least prominent color");
        return best;
    }
    // The neighbours' aging weights: each ranked alone, rather than the whole map sorted.
    const std::vector<const Branch*> open = openUnpinnedTopics(branches_, map);
    std::vector<double> neighbourWeights;
    for (const Branch* n : neighbours) {
        // Weight 0 takes a hidden neighbour out of the score below.
        double weight = n->isHidden ? 0.0 : 1.0;  // a pinned topic does not age
        if (!n->isHidden && !n->isPinned)
            if (const auto rank = rankOf(n->id, open)) weight = placement::agingOpacity(*rank, cap);
        neighbourWeights.push_back(weight);
    }
    std::int64_t best = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (std::int64_t c = 0; c < count; ++c) {
        double score = 0.0;
        for (std::size_t k = 0; k < neighbours.size(); ++k) {
            const std::int64_t j = neighbours[k]->colorIndex;
            // A stored colour index can lie outside the present palette; such a neighbour is left
            // out of the score, as it would index past the vector.
            if (j < 0 || j >= count) continue;
            const double weight = neighbourWeights[k];
            // Repeating a neighbour's colour is penalised in proportion to that neighbour's
            // weight. With two colours at distance 1 and neighbours of colour 0 (weight 1) and
            // colour 1 (weight 0.5), colour 0 scores -100 + 0.5 = -99.5 and colour 1 scores 1 - 50
            // = -49, so the lighter neighbour's colour is reused.
            const double distance = j == c ? -100.0
                                           : placement::colorDistance(palette[static_cast<std::size_t>(c)],
                                                                      palette[static_cast<std::size_t>(j)]);
            score += weight * distance;
        }
        // Ties keep the lower index: if both neighbours are hidden every score is 0 and colour 0
        // is returned.
        if (score > bestScore) {
            bestScore = score;
            best = c;
        }
    }
    logLine("🎨 All colors used, picked best score relative to neighbors");
    return best;
}

// ---- Open-topic cap ------------------------------------------------------------------------

int MindmapGraph::unpinnedLiveCount(std::int64_t mapId) const {
    // Counts with the same predicate that `enforceUnpinnedCap` uses to collect its candidates, so
    // the two totals agree.
    return static_cast<int>(
        std::count_if(branches_.begin(), branches_.end(), [&](const Branch& b) { return countsTowardsCap(b, mapId); }));
}

std::optional<Branch> MindmapGraph::oldestUnpinnedBranch(std::int64_t mapId) const {
    const Branch* oldest = oldestUnpinned(branches_, mapId);
    if (!oldest) return std::nullopt;
    // Returned by value, so it stays valid when `branches_` changes.
    return *oldest;
}

void MindmapGraph::enforceUnpinnedCap(std::int64_t mapId) {
    const int cap = topicCap();
    // The extra 1 leaves room for the topic about to be added. With a cap of 8, 8 open topics give
    // 1 to close and 12 give 5; both end at 7.
    const int excess = unpinnedLiveCount(mapId) - cap + 1;
    if (excess <= 0) return;
    // The oldest first; of two touched at the same moment, the one earlier in the list.
    std::vector<const Branch*> open;
    for (const auto& branch : branches_)
        if (countsTowardsCap(branch, mapId)) open.push_back(&branch);
    std::stable_sort(open.begin(), open.end(),
                     [](const Branch* a, const Branch* b) { return a->lastInteractedAt < b->lastInteractedAt; });
    // With a cap of at least 1 the excess is no larger than the list, so this only cuts it down to
    // the oldest topics.
    open.resize(static_cast<std::size_t>(excess));
    // A map far over the cap (an imported or older profile) is brought under it at once:
    // one change notice and one save, never one per topic.
    std::vector<Uuid> ids;
    for (const Branch* oldest : open) {
        logDetailLine("🔄 Cap (" + std::to_string(cap) + ") reached — auto-closing oldest unpinned topic '" + oldest->name +
                "'");
        ids.push_back(oldest->id);
    }
    // The ids were copied out beforehand, so no pointer into `branches_` is read once topics start
    // closing.
    closeBranches(ids);
}

std::optional<Uuid> MindmapGraph::nextAutoCloseBranchId() const {
    // Same threshold as `enforceUnpinnedCap`: below the cap its excess is zero or less and nothing
    // would be closed. At or above it, this names the topic that would go first, without closing
    // it.
    if (unpinnedLiveCount(currentMapId.get()) < topicCap()) return std::nullopt;
    const Branch* oldest = oldestUnpinned(branches_, currentMapId.get());
    if (!oldest) return std::nullopt;
    return oldest->id;
}

// ---- Aging ------------------------------------------------------------------------------------

namespace {

/// The topics `agingRankHistorical` ranks: those of one map standing at the date.
std::vector<const Branch*> topicsStandingAt(const std::vector<Branch>& all, std::int64_t mapId, const Date& date) {
    // Only the map and `existsAt` select here; there is no separate test for pinned or hidden
    // topics, unlike in `openUnpinnedTopics`.
    std::vector<const Branch*> then;
    for (const auto& b : all)
        if (b.mapId == mapId && b.existsAt(date)) then.push_back(&b);
    return then;
}

}  // namespace

std::optional<int> MindmapGraph::agingRank(const Branch& branch) const {
    // The flags are read from the `branch` passed in, while its rank comes from the entry with the
    // same id in `branches_`. A topic that is not in `branches_` therefore has no rank either.
    if (branch.isHidden || branch.deletedAt || branch.isPinned) return std::nullopt;
    return rankOf(branch.id, openUnpinnedTopics(branches_, branch.mapId));
}

std::optional<int> MindmapGraph::agingRankHistorical(const Branch& branch, const Date& date) const {
    // The date decides which topics take part; their order still follows the stored
    // `lastInteractedAt`.
    return rankOf(branch.id, topicsStandingAt(branches_, branch.mapId, date));
}

// Gives the ranks of `agingRank`, or of `agingRankHistorical` when a date is given, for a whole
// map with one sort; asking topic by topic would pass over all topics each time.
std::unordered_map<Uuid, int> MindmapGraph::agingRanks(std::int64_t mapId, const std::optional<Date>& date) const {
    const auto topics = date ? topicsStandingAt(branches_, mapId, *date) : openUnpinnedTopics(branches_, mapId);
    const auto order = recencyOrder(topics);
    std::unordered_map<Uuid, int> ranks;
    ranks.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Branch& b = *topics[order[k]];
        // A hidden topic counts in the order but has no rank of its own today.
        if (!date && b.isHidden) continue;
        // The rank is the position before hidden topics are skipped, so gaps are normal: with the
        // second of three topics hidden, the others get 0 and 2, just as `agingRank` returns.
        ranks.emplace(b.id, static_cast<int>(k));
    }
    return ranks;
}

double MindmapGraph::agingOpacity(int rank) const { return placement::agingOpacity(rank, topicCap()); }

double MindmapGraph::opacityForBranch(const Branch& branch) const {
    // Must come before the rank is read: hidden and closed topics have no rank, and a missing rank
    // below means full opacity, as for a pinned topic.
    if (branch.isHidden || branch.deletedAt) return 0.0;
    const auto rank = agingRank(branch);
    return rank ? placement::agingOpacity(*rank, topicCap()) : 1.0;
}

double MindmapGraph::scaleForBranch(const Branch& branch) const {
    // With aging switched off every topic keeps full size. Hidden topics have no rank and also get
    // 1; `opacityForBranch` is what makes them disappear.
    if (!agingEnabled()) return 1.0;
    const auto rank = agingRank(branch);
    return rank ? placement::agingScale(*rank, topicCap()) : 1.0;
}

double MindmapGraph::opacityForBranchHistorical(const Branch& branch, const Date& date) const {
    const auto rank = agingRankHistorical(branch, date);
    // No rank here means the topic did not stand at the date, so it is invisible; in
    // `opacityForBranch` a missing rank gives 1 instead.
    return rank ? placement::agingOpacity(*rank, topicCap()) : 0.0;
}

double MindmapGraph::scaleForBranchHistorical(const Branch& branch, const Date& date) const {
    if (!agingEnabled()) return 1.0;
    const auto rank = agingRankHistorical(branch, date);
    // A topic absent at the date keeps scale 1, since its historical opacity is already 0.
    return rank ? placement::agingScale(*rank, topicCap()) : 1.0;
}

}  // namespace ombrel
