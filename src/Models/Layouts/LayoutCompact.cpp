#include "Models/Layouts/LayoutCompact.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <unordered_set>

#include "Models/Layouts/LayoutWorkers.h"
#include "Models/Layouts/RegionPacking.h"

namespace ombrel {

namespace LayoutCollapse {

namespace {


/// A set of ids for the short walks of one topic: a handful of ids are scanned, more
/// are hashed.
class CollapseWalkIdSet {
public:
    /// False when the id was already there.
    bool insert(const Uuid& id) {
        if (!hashed_.empty()) return hashed_.insert(id).second;
        if (std::find(few_.begin(), few_.end(), id) != few_.end()) return false;
        if (few_.size() < kScanLimit) {
            few_.push_back(id);
            return true;
        }
        hashed_.insert(few_.begin(), few_.end());
        few_.clear();
        return hashed_.insert(id).second;
    }

private:
    static constexpr std::size_t kScanLimit = 16;
    std::vector<Uuid> few_;
    std::unordered_set<Uuid> hashed_;
};

/// Whether a record up the parent chain from `start` (itself included) is collapsed;
/// a chain that loops or leaves the topic is not.
template <class Records>
bool anyCollapsedFrom(std::optional<Uuid> current, const Records& records) {
    CollapseWalkIdSet seen;
    while (current) {
        if (!seen.insert(*current)) return false;
        const auto found = std::find_if(records.begin(), records.end(), [&](const auto* r) { return r->id == *current; });
        if (found == records.end()) return false;
        if ((*found)->isCollapsed) return true;
        current = (*found)->parentId;
    }
    return false;
}

/// Whether `records` holds a record with the id: a few records are scanned, a longer
/// list is hashed once.
class TopicRecordIds {
public:
    template <class Records>
    explicit TopicRecordIds(const Records& records) : size_(records.size()) {
        if (size_ > kScanLimit)
            for (const auto* r : records) hashed_.insert(r->id);
        else
            for (const auto* r : records) few_[count_++] = r->id;
    }
    bool contains(const Uuid& id) const {
        if (size_ > kScanLimit) return hashed_.count(id) > 0;
        return std::find(few_.begin(), few_.begin() + static_cast<std::ptrdiff_t>(count_), id) !=
               few_.begin() + static_cast<std::ptrdiff_t>(count_);
    }

private:
    static constexpr std::size_t kScanLimit = 16;
    std::size_t size_;
    std::size_t count_ = 0;
    std::array<Uuid, kScanLimit> few_{};
    std::unordered_set<Uuid> hashed_;
};

}  // namespace

bool isUnderCollapsedSubtopic(const std::optional<Uuid>& subtopicId, const TopicTuple& tuple) {
    return anyCollapsedFrom(subtopicId, tuple.subtopics);
}

bool isUnderCollapsedAncestor(const SiteNode& node, const TopicTuple& tuple) {
    if (node.subtopicId && isUnderCollapsedSubtopic(node.subtopicId, tuple)) return true;
    return anyCollapsedFrom(node.parentId, tuple.siteNodes);
}

std::vector<TopicBox> topicBoxes(const TopicTuple& tuple, double scale) {
    const Uuid topicId = tuple.branch->id;
    const TopicRecordIds siteIds(tuple.siteNodes), subIds(tuple.subtopics);
    std::vector<TopicBox> out;
    out.reserve(tuple.subtopics.size() + tuple.siteNodes.size());
    for (const Subtopic* sub : tuple.subtopics) {
        const Uuid parent = sub->parentId && subIds.contains(*sub->parentId) ? *sub->parentId : topicId;
        out.push_back({PositionedBox{sub->id, parent, topicId, {}, 140.0 * scale, 38.0 * scale, false}, true,
                       isUnderCollapsedSubtopic(sub->parentId, tuple)});
    }
    for (const SiteNode* node : tuple.siteNodes) {
        Uuid parent = topicId;
        if (node->parentId && siteIds.contains(*node->parentId))
            parent = *node->parentId;
        else if (node->subtopicId && subIds.contains(*node->subtopicId))
            parent = *node->subtopicId;
        out.push_back({PositionedBox{node->id, parent, topicId, {}, 140.0 * scale, 110.0 * scale, false}, false,
                       isUnderCollapsedAncestor(*node, tuple)});
    }
    return out;
}

WedgeLayout::Node wedgeNode(const PositionedBox& box, const ChildrenMap& children, const ChildrenMap* all,
                            std::unordered_set<Uuid>& visited) {
    WedgeLayout::Node node{box.id, box.width, box.height, {}, false};
    if (!visited.insert(box.id).second) return node;
    if (auto found = children.find(box.id); found != children.end())
        for (const PositionedBox* child : found->second) node.children.push_back(wedgeNode(*child, children, all, visited));
    if (all)
        if (auto found = all->find(box.id); found != all->end() && !found->second.empty()) node.isContainer = true;
    return node;
}

}  // namespace LayoutCollapse

namespace LayoutCompact {

using LayoutCollapse::ChildrenMap;
using LayoutCollapse::TopicBox;

namespace {

/// From this many topics on, a layout's per-topic work is shared with the layout threads
/// (`LayoutWorkers::forEach` shares out jobs of this many items or more).
constexpr std::size_t kCompactParallelTopics = 64;

/// An open-addressing set of ids, sized once, for the one check below.
class CompactIdTable {
public:
    explicit CompactIdTable(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.resize(capacity);
        used_.assign(capacity, 0);
        mask_ = capacity - 1;
    }
    /// False when the id was already there.
    bool insert(const Uuid& id) {
        const std::size_t h = std::hash<Uuid>()(id);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            if (!used_[i]) {
                used_[i] = 1;
                slots_[i] = id;
                return true;
            }
            if (slots_[i] == id) return false;
        }
    }

private:
    std::vector<Uuid> slots_;
    std::vector<std::uint8_t> used_;
    std::size_t mask_ = 0;
};

/// Whether no id of the map (topic, subtopic or site node) appears twice. Then every
/// box's parent and children are boxes of its own topic, and each topic can be laid
/// out from its own lists, without the map-wide tables.
bool compactIdsAreDistinct(const std::vector<TopicTuple>& branches,
                           const std::vector<std::vector<TopicBox>>& boxesByTopic) {
    std::size_t count = branches.size();
    for (const auto& boxes : boxesByTopic) count += boxes.size();
    CompactIdTable seen(count);
    for (std::size_t i = 0; i < branches.size(); ++i) {
        if (!seen.insert(branches[i].branch->id)) return false;
        for (const TopicBox& b : boxesByTopic[i])
            if (!seen.insert(b.box.id)) return false;
    }
    return true;
}

const Uuid& compactParentOf(const PositionedBox& box) { return box.parentId ? *box.parentId : box.branchId; }

/// `LayoutCollapse::wedgeNode` over one topic's own boxes, scanned instead of looked up
/// (a topic of a few boxes; only when no id is shared between topics).
WedgeLayout::Node scannedWedgeNode(const PositionedBox& box, const std::vector<const PositionedBox*>& visible,
                                   const std::vector<TopicBox>& all, LayoutCollapse::CollapseWalkIdSet& visited) {
    WedgeLayout::Node node{box.id, box.width, box.height, {}, false};
    if (!visited.insert(box.id)) return node;
    for (const PositionedBox* child : visible)
        if (compactParentOf(*child) == box.id) node.children.push_back(scannedWedgeNode(*child, visible, all, visited));
    for (const TopicBox& other : all)
        if (compactParentOf(other.box) == box.id) {
            node.isContainer = true;
            break;
        }
    return node;
}

/// The trees of one topic from its own boxes: what the map-wide children maps give it
/// when no id is shared between topics.
std::vector<WedgeLayout::Node> ownTopicTrees(const TopicTuple& tuple, const std::vector<TopicBox>& boxes) {
    std::vector<WedgeLayout::Node> roots;
    if (tuple.branch->isCollapsed) return roots;
    const Uuid& topicId = tuple.branch->id;
    std::vector<const PositionedBox*> visible;
    visible.reserve(boxes.size());
    for (const TopicBox& b : boxes)
        if (!b.hidden) visible.push_back(&b.box);
    constexpr std::size_t kScanLimit = 32;
    if (boxes.size() <= kScanLimit) {
        LayoutCollapse::CollapseWalkIdSet visited;
        visited.insert(topicId);
        for (const PositionedBox* box : visible)
            if (compactParentOf(*box) == topicId) roots.push_back(scannedWedgeNode(*box, visible, boxes, visited));
        return roots;
    }
    ChildrenMap visibleChildren, allChildren;
    for (const PositionedBox* box : visible) visibleChildren[compactParentOf(*box)].push_back(box);
    for (const TopicBox& b : boxes) allChildren[compactParentOf(b.box)].push_back(&b.box);
    std::unordered_set<Uuid> visited{topicId};
    if (auto found = visibleChildren.find(topicId); found != visibleChildren.end())
        for (const PositionedBox* box : found->second)
            roots.push_back(LayoutCollapse::wedgeNode(*box, visibleChildren, &allChildren, visited));
    return roots;
}

double topicWeight(const TopicTuple& tuple, const std::vector<WedgeLayout::Node>& roots) {
    const double ray = tuple.branch->angle >= 0 ? tuple.branch->angle : -kLayoutPi / 2.0;
    double weight = 0.0;
    WedgeLayout::LeafDemands leaves;
    for (const auto& root : roots) weight += leaves.demand(root, kWeightDistance, ray);
    return weight <= kMinWeight ? kMinWeight : weight;
}

}  // namespace

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                       MindmapLayoutType layoutType,
                                       const std::unordered_map<Uuid, double>& branchScales) {
    GlobalPositions out;
    if (layoutType != MindmapLayoutType::compact || branches.empty()) return out;

    // Boxes: each topic's are worked out on their own (on the layout threads for a big
    // map).
    const std::size_t topicCount = branches.size();
    std::vector<std::vector<TopicBox>> boxesByTopic(topicCount);
    LayoutWorkers::forEach(topicCount, [&](std::size_t i) {
        const TopicTuple& tuple = branches[i];
        auto scaleIt = branchScales.find(tuple.branch->id);
        const double s = scaleIt == branchScales.end() ? 1.0 : scaleIt->second;
        boxesByTopic[i] = LayoutCollapse::topicBoxes(tuple, s);
    });

    // Each topic's trees and measure depend on nothing of another topic's. When no id
    // appears twice in the map (the usual case) each topic's trees come from its own
    // boxes; otherwise from map-wide lists: the visible boxes (topic boxes and what they
    // show) and every node box, grouped by parent.
    const bool distinct = compactIdsAreDistinct(branches, boxesByTopic);

    // With no id shared between topics, every topic has a slice and so a region, and the
    // result's node maps are built in the map's order (as a plain walk builds them) by a
    // job on a layout thread that runs beside the work below: it enters every visible
    // node of every open topic, and the positions are written into those slots once the
    // packing is done. That presumes each such node has a place in its fan, which each
    // fan checks for its own nodes; should one not, the maps are built again after the
    // packing from the fans themselves.
    struct PendingPosition {
        Point* slot;
        std::size_t topic;
        std::size_t node;  // among its topic's visible nodes
    };
    std::vector<PendingPosition> pending;
    auto entersNodes = [&](std::size_t i) { return !branches[i].branch->isCollapsed; };
    auto enterNodes = [&] {
        for (std::size_t i = 0; i < topicCount; ++i) {
            if (!entersNodes(i)) continue;
            std::size_t node = 0;
            for (const auto& [box, isSubtopic, hidden] : boxesByTopic[i]) {
                if (hidden) continue;
                Point& slot = (isSubtopic ? out.subtopicPositions : out.pagePositions)[box.id];
                pending.push_back({&slot, i, node++});
            }
        }
    };
    std::optional<LayoutWorkers::Background> entering;
    if (distinct && topicCount >= kCompactParallelTopics)
        entering.emplace(enterNodes);
    else if (distinct)
        enterNodes();
    std::vector<std::vector<WedgeLayout::Node>> roots(topicCount);
    std::vector<double> topicWeights(topicCount);
    std::vector<PositionedBox> visibleBoxes;
    std::unordered_set<Uuid> subtopicIds;
    if (distinct) {
        LayoutWorkers::forEach(topicCount, [&](std::size_t i) {
            roots[i] = ownTopicTrees(branches[i], boxesByTopic[i]);
            topicWeights[i] = topicWeight(branches[i], roots[i]);
        });
    } else {
        std::size_t boxCount = 0;
        for (const auto& boxes : boxesByTopic) boxCount += boxes.size();
        std::vector<PositionedBox> allBoxes;
        visibleBoxes.reserve(boxCount + topicCount);
        allBoxes.reserve(boxCount);
        for (std::size_t i = 0; i < topicCount; ++i) {
            const TopicTuple& tuple = branches[i];
            const Uuid topicId = tuple.branch->id;
            visibleBoxes.push_back(PositionedBox{topicId, std::nullopt, topicId, {}, 140.0, 38.0, true});
            std::vector<PositionedBox> topicVisible;
            for (const auto& [box, isSubtopic, hidden] : boxesByTopic[i]) {
                if (isSubtopic) subtopicIds.insert(box.id);
                allBoxes.push_back(box);
                if (!hidden) topicVisible.push_back(box);
            }
            if (!tuple.branch->isCollapsed)
                visibleBoxes.insert(visibleBoxes.end(), topicVisible.begin(), topicVisible.end());
        }
        ChildrenMap visibleChildren, allChildren;
        visibleChildren.reserve(visibleBoxes.size());
        allChildren.reserve(allBoxes.size());
        for (const PositionedBox& box : visibleBoxes)
            if (!box.isTopicBox) visibleChildren[box.parentId.value_or(box.branchId)].push_back(&box);
        for (const PositionedBox& box : allBoxes) allChildren[box.parentId.value_or(box.branchId)].push_back(&box);
        LayoutWorkers::forEach(topicCount, [&](std::size_t i) {
            const Uuid topicId = branches[i].branch->id;
            std::unordered_set<Uuid> visited{topicId};
            if (auto found = visibleChildren.find(topicId); found != visibleChildren.end())
                for (const PositionedBox* box : found->second)
                    roots[i].push_back(LayoutCollapse::wedgeNode(*box, visibleChildren, &allChildren, visited));
            topicWeights[i] = topicWeight(branches[i], roots[i]);
        });
    }
    // A topic listed twice is laid out by its last entry (one listed once by its own).
    std::unordered_map<Uuid, std::size_t> lastEntry;
    std::unordered_map<Uuid, double> weights;
    if (!distinct) lastEntry.reserve(topicCount);
    weights.reserve(topicCount);
    for (std::size_t i = 0; i < topicCount; ++i) {
        if (!distinct) lastEntry[branches[i].branch->id] = i;
        weights[branches[i].branch->id] = topicWeights[i];
    }

    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    // Every topic with a slice gets a region; the slices give their rays, so the order in
    // which they are packed is known before any fan is. The fans are worked out on the
    // layout threads in that order while this thread packs each one as soon as it is
    // ready: the packing of the first regions overlaps the fans of the later ones.
    std::vector<std::size_t> withSlice;
    std::vector<RegionPacking::Ray> rays;
    std::vector<const RadialTopicPlacement::Slice*> sliceOf;
    withSlice.reserve(topicCount);
    rays.reserve(topicCount);
    sliceOf.reserve(topicCount);
    for (std::size_t i = 0; i < topicCount; ++i) {
        const Uuid topicId = branches[i].branch->id;
        auto slice = slices.find(topicId);
        if (slice == slices.end()) continue;
        withSlice.push_back(i);
        rays.push_back({topicId, slice->second.center});
        sliceOf.push_back(&slice->second);
    }
    const auto order = RegionPacking::placingOrder(rays);
    std::vector<RegionPacking::Ray> raysInOrder;
    raysInOrder.reserve(order.size());
    for (std::size_t k : order) raysInOrder.push_back(rays[k]);
    // Set up when the first fan is ready: the layout threads start on the fans meanwhile.
    std::optional<RegionPacking::Packer> packer;

    const std::size_t regionCount = order.size();
    std::vector<RegionPacking::RegionSpec> fanSpecs(regionCount);
    std::vector<LayoutPositionMap> fanPositionsOf(regionCount);
    std::unordered_map<Uuid, Point> offsets;
    std::unordered_map<Uuid, std::size_t> packedFan;  // topic id → its fan (the last packed)
    offsets.reserve(regionCount);
    packedFan.reserve(regionCount);
    std::vector<std::size_t> fanOfTopic;
    // Where each visible node lies in its fan, by fan, when every one of them has a place
    // there (the fan's own map is then dropped, with the topic's trees, by the thread
    // that made them, instead of at the end by this one); otherwise the fan's map is kept.
    std::vector<std::vector<Point>> visibleLocal(distinct ? regionCount : 0);
    std::vector<char> fanMapKept(regionCount, 1);
    std::atomic<bool> unplacedNode{false};
    if (distinct) {
        fanOfTopic.assign(topicCount, regionCount);
        for (std::size_t k = 0; k < regionCount; ++k) fanOfTopic[withSlice[order[k]]] = k;
    }
    LayoutWorkers::forEachInOrder(
        regionCount,
        [&](std::size_t k) {
            const std::size_t i = withSlice[order[k]];
            const Uuid topicId = branches[i].branch->id;
            const auto& slice = *sliceOf[order[k]];
            const double theta = slice.center;
            const double fanWidth = std::min(std::max(slice.width, kMinFanWidth), kMaxFanWidth);
            const auto& topicRoots = roots[distinct ? i : lastEntry.at(topicId)];
            const double side = RegionPacking::topicReservationSide(topicRoots, theta, fanWidth);
            const double rho = RegionPacking::naturalFanRadius(topicRoots, theta, fanWidth, side);
            RegionPacking::LocalFan fan = RegionPacking::localFan(topicRoots, theta, rho, fanWidth, side);
            fanSpecs[k] = RegionPacking::RegionSpec{topicId, theta, fan.region, std::move(fan.boxes), std::move(fan.segments)};
            if (!distinct) {
                fanPositionsOf[k] = std::move(fan.positions);
                return;
            }
            if (entersNodes(i)) {
                std::vector<Point>& local = visibleLocal[k];
                for (const auto& [box, isSubtopic, hidden] : boxesByTopic[i]) {
                    if (hidden) continue;
                    auto found = fan.positions.find(box.id);
                    if (found == fan.positions.end()) {
                        unplacedNode.store(true);
                        fanPositionsOf[k] = std::move(fan.positions);
                        return;
                    }
                    local.push_back(found->second);
                }
            }
            fanMapKept[k] = 0;
            std::vector<WedgeLayout::Node>().swap(roots[i]);
        },
        [&](std::size_t k) {
            const RegionPacking::RegionSpec& ready = fanSpecs[k];
            if (!packer) packer.emplace(raysInOrder);
            offsets[ready.id] = packer->placeNext(ready);
            packedFan[ready.id] = k;
            // Its boxes are in the packer's hands now.
            fanSpecs[k] = {};
        });

    const Point centre{canvasSize.width * 0.5, canvasSize.height * 0.5};
    std::vector<Point> originOfFan(regionCount);
    for (const auto& [topicId, offset] : offsets) {
        const Point origin{centre.x + offset.x, centre.y + offset.y};
        out.topicBoxPositions[topicId] = origin;
        originOfFan[packedFan.at(topicId)] = origin;
    }
    if (entering) entering->wait();
    // (Every topic has a region when no id is shared; checked all the same.)
    const bool everyTopicPacked =
        std::none_of(fanOfTopic.begin(), fanOfTopic.end(), [&](std::size_t k) { return k == regionCount; });
    if (distinct && everyTopicPacked && !unplacedNode.load()) {
        for (const PendingPosition& p : pending) {
            const std::size_t k = fanOfTopic[p.topic];
            const Point origin = originOfFan[k];
            const Point local = visibleLocal[k][p.node];
            *p.slot = Point{origin.x + local.x, origin.y + local.y};
        }
        return out;
    }
    if (distinct) {
        // A node without a place in its fan: the maps again, from the fans, leaving it out.
        // Fresh maps: cleared ones would keep their buckets and list what they are
        // given in another order.
        out.subtopicPositions = LayoutPositionMap{};
        out.pagePositions = LayoutPositionMap{};
        for (std::size_t i = 0; i < topicCount; ++i) {
            const std::size_t k = fanOfTopic[i];
            if (!entersNodes(i) || k == regionCount) continue;
            const Point origin = originOfFan[k];
            std::size_t node = 0;
            for (const auto& [box, isSubtopic, hidden] : boxesByTopic[i]) {
                if (hidden) continue;
                Point local;
                if (fanMapKept[k]) {
                    auto found = fanPositionsOf[k].find(box.id);
                    if (found == fanPositionsOf[k].end()) continue;
                    local = found->second;
                } else {
                    local = visibleLocal[k][node++];
                }
                (isSubtopic ? out.subtopicPositions : out.pagePositions)[box.id] =
                    Point{origin.x + local.x, origin.y + local.y};
            }
        }
        return out;
    }
    LayoutPositionMap nodePositions;
    nodePositions.reserve(visibleBoxes.size());
    for (const auto& [topicId, offset] : offsets) {
        const std::size_t k = packedFan.at(topicId);
        const Point origin = originOfFan[k];
        for (const auto& [id, p] : fanPositionsOf[k]) nodePositions[id] = Point{origin.x + p.x, origin.y + p.y};
    }
    for (const PositionedBox& box : visibleBoxes) {
        if (box.isTopicBox) continue;
        auto found = nodePositions.find(box.id);
        if (found == nodePositions.end()) continue;
        (subtopicIds.count(box.id) ? out.subtopicPositions : out.pagePositions)[box.id] = found->second;
    }
    return out;
}

}  // namespace LayoutCompact

}  // namespace ombrel
