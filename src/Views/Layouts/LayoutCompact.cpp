#include "Views/Layouts/LayoutCompact.h"

#include <algorithm>
#include <unordered_set>

#include "Views/Layouts/LayoutWorkers.h"
#include "Views/Layouts/RegionPacking.h"

namespace ombrel {

namespace LayoutCollapse {

namespace {

/// Whether a record up the parent chain from `start` (itself included) is collapsed;
/// a chain that loops or leaves the topic is not.
template <class Records>
bool anyCollapsedFrom(std::optional<Uuid> current, const Records& records) {
    std::unordered_set<Uuid> seen;
    while (current) {
        if (!seen.insert(*current).second) return false;
        const auto found = std::find_if(records.begin(), records.end(), [&](const auto* r) { return r->id == *current; });
        if (found == records.end()) return false;
        if ((*found)->isCollapsed) return true;
        current = (*found)->parentId;
    }
    return false;
}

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
    std::unordered_set<Uuid> siteIds, subIds;
    for (const SiteNode* n : tuple.siteNodes) siteIds.insert(n->id);
    for (const Subtopic* n : tuple.subtopics) subIds.insert(n->id);
    std::vector<TopicBox> out;
    out.reserve(tuple.subtopics.size() + tuple.siteNodes.size());
    for (const Subtopic* sub : tuple.subtopics) {
        const Uuid parent = sub->parentId && subIds.count(*sub->parentId) ? *sub->parentId : topicId;
        out.push_back({PositionedBox{sub->id, parent, topicId, {}, 140.0 * scale, 38.0 * scale, false}, true,
                       isUnderCollapsedSubtopic(sub->parentId, tuple)});
    }
    for (const SiteNode* node : tuple.siteNodes) {
        Uuid parent = topicId;
        if (node->parentId && siteIds.count(*node->parentId))
            parent = *node->parentId;
        else if (node->subtopicId && subIds.count(*node->subtopicId))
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

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                       MindmapLayoutType layoutType,
                                       const std::unordered_map<Uuid, double>& branchScales) {
    GlobalPositions out;
    if (layoutType != MindmapLayoutType::compact || branches.empty()) return out;

    // Boxes: the visible list (topic boxes and what they show) and every node box.
    // Each topic's boxes are worked out on their own (on the layout threads for a big
    // map), then listed in the map's order.
    std::vector<std::vector<LayoutCollapse::TopicBox>> boxesByTopic(branches.size());
    LayoutWorkers::forEach(branches.size(), [&](std::size_t i) {
        const TopicTuple& tuple = branches[i];
        auto scaleIt = branchScales.find(tuple.branch->id);
        const double s = scaleIt == branchScales.end() ? 1.0 : scaleIt->second;
        boxesByTopic[i] = LayoutCollapse::topicBoxes(tuple, s);
    });
    std::size_t boxCount = 0;
    for (const auto& boxes : boxesByTopic) boxCount += boxes.size();
    std::vector<PositionedBox> visibleBoxes;
    std::vector<PositionedBox> allBoxes;
    visibleBoxes.reserve(boxCount + branches.size());
    allBoxes.reserve(boxCount);
    std::unordered_set<Uuid> subtopicIds;
    for (std::size_t i = 0; i < branches.size(); ++i) {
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

    // Each topic's trees, measures and fan depend on nothing of another topic's until the
    // packing, so a big map works them out on the layout threads, each into its own slot.
    const std::size_t topicCount = branches.size();
    std::vector<std::vector<WedgeLayout::Node>> roots(topicCount);
    std::vector<double> topicWeights(topicCount);
    LayoutWorkers::forEach(topicCount, [&](std::size_t i) {
        const TopicTuple& tuple = branches[i];
        const Uuid topicId = tuple.branch->id;
        std::unordered_set<Uuid> visited{topicId};
        if (auto found = visibleChildren.find(topicId); found != visibleChildren.end())
            for (const PositionedBox* box : found->second)
                roots[i].push_back(LayoutCollapse::wedgeNode(*box, visibleChildren, &allChildren, visited));
        const double ray = tuple.branch->angle >= 0 ? tuple.branch->angle : -kLayoutPi / 2.0;
        double weight = 0.0;
        for (const auto& root : roots[i]) weight += WedgeLayout::composedDemand(root, kWeightDistance, ray);
        topicWeights[i] = weight <= kMinWeight ? kMinWeight : weight;
    });
    // A topic listed twice is laid out by its last entry.
    std::unordered_map<Uuid, std::size_t> lastEntry;
    std::unordered_map<Uuid, double> weights;
    for (std::size_t i = 0; i < topicCount; ++i) {
        lastEntry[branches[i].branch->id] = i;
        weights[branches[i].branch->id] = topicWeights[i];
    }

    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    // Every topic with a slice gets a region; the slices give their rays, so the order in
    // which they are packed is known before any fan is. The fans are worked out on the
    // layout threads in that order while this thread packs each one as soon as it is
    // ready: the packing of the first regions overlaps the fans of the later ones.
    std::vector<std::size_t> withSlice;
    std::vector<RegionPacking::Ray> rays;
    withSlice.reserve(topicCount);
    rays.reserve(topicCount);
    for (std::size_t i = 0; i < topicCount; ++i) {
        const Uuid topicId = branches[i].branch->id;
        auto slice = slices.find(topicId);
        if (slice == slices.end()) continue;
        withSlice.push_back(i);
        rays.push_back({topicId, slice->second.center});
    }
    const auto order = RegionPacking::placingOrder(rays);
    std::vector<RegionPacking::Ray> raysInOrder;
    raysInOrder.reserve(order.size());
    for (std::size_t k : order) raysInOrder.push_back(rays[k]);
    RegionPacking::Packer packer(raysInOrder);

    const std::size_t regionCount = order.size();
    std::vector<RegionPacking::RegionSpec> fanSpecs(regionCount);
    std::vector<LayoutPositionMap> fanPositionsOf(regionCount);
    std::unordered_map<Uuid, Point> offsets;
    std::unordered_map<Uuid, std::size_t> packedFan;  // topic id → its fan (the last packed)
    offsets.reserve(regionCount);
    packedFan.reserve(regionCount);
    LayoutWorkers::forEachInOrder(
        regionCount,
        [&](std::size_t k) {
            const std::size_t i = withSlice[order[k]];
            const Uuid topicId = branches[i].branch->id;
            const auto& slice = slices.at(topicId);
            const double theta = slice.center;
            const double fanWidth = std::min(std::max(slice.width, kMinFanWidth), kMaxFanWidth);
            const auto& topicRoots = roots[lastEntry.at(topicId)];
            const double rho = RegionPacking::naturalFanRadius(topicRoots, theta, fanWidth);
            RegionPacking::LocalFan fan = RegionPacking::localFan(topicRoots, theta, rho, fanWidth);
            fanSpecs[k] = RegionPacking::RegionSpec{topicId, theta, fan.region, std::move(fan.boxes), std::move(fan.segments)};
            fanPositionsOf[k] = std::move(fan.positions);
        },
        [&](std::size_t k) {
            const RegionPacking::RegionSpec& ready = fanSpecs[k];
            offsets[ready.id] = packer.placeNext(ready);
            packedFan[ready.id] = k;
            // Its boxes are in the packer's hands now.
            fanSpecs[k] = {};
        });

    const Point centre{canvasSize.width * 0.5, canvasSize.height * 0.5};
    LayoutPositionMap nodePositions;
    nodePositions.reserve(visibleBoxes.size());
    for (const auto& [topicId, offset] : offsets) {
        const Point origin{centre.x + offset.x, centre.y + offset.y};
        out.topicBoxPositions[topicId] = origin;
        for (const auto& [id, p] : fanPositionsOf[packedFan.at(topicId)])
            nodePositions[id] = Point{origin.x + p.x, origin.y + p.y};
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
