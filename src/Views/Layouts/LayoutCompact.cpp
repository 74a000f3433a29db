#include "Views/Layouts/LayoutCompact.h"

#include <algorithm>
#include <unordered_set>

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
    std::vector<PositionedBox> visibleBoxes;
    std::vector<PositionedBox> allBoxes;
    std::unordered_set<Uuid> subtopicIds;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        auto scaleIt = branchScales.find(topicId);
        const double s = scaleIt == branchScales.end() ? 1.0 : scaleIt->second;
        visibleBoxes.push_back(PositionedBox{topicId, std::nullopt, topicId, {}, 140.0, 38.0, true});
        std::vector<PositionedBox> topicVisible;
        for (const auto& [box, isSubtopic, hidden] : LayoutCollapse::topicBoxes(tuple, s)) {
            if (isSubtopic) subtopicIds.insert(box.id);
            allBoxes.push_back(box);
            if (!hidden) topicVisible.push_back(box);
        }
        if (!tuple.branch->isCollapsed)
            visibleBoxes.insert(visibleBoxes.end(), topicVisible.begin(), topicVisible.end());
    }

    ChildrenMap visibleChildren, allChildren;
    for (const PositionedBox& box : visibleBoxes)
        if (!box.isTopicBox) visibleChildren[box.parentId.value_or(box.branchId)].push_back(&box);
    for (const PositionedBox& box : allBoxes) allChildren[box.parentId.value_or(box.branchId)].push_back(&box);

    std::unordered_map<Uuid, std::vector<WedgeLayout::Node>> rootsByTopic;
    std::unordered_map<Uuid, double> weights;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        std::unordered_set<Uuid> visited{topicId};
        std::vector<WedgeLayout::Node> roots;
        if (auto found = visibleChildren.find(topicId); found != visibleChildren.end())
            for (const PositionedBox* box : found->second)
                roots.push_back(LayoutCollapse::wedgeNode(*box, visibleChildren, &allChildren, visited));
        const double ray = tuple.branch->angle >= 0 ? tuple.branch->angle : -kLayoutPi / 2.0;
        double weight = 0.0;
        for (const auto& root : roots) weight += WedgeLayout::composedDemand(root, kWeightDistance, ray);
        weights[topicId] = weight <= kMinWeight ? kMinWeight : weight;
        rootsByTopic[topicId] = std::move(roots);
    }

    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    std::vector<RegionPacking::RegionSpec> specs;
    std::unordered_map<Uuid, LayoutPositionMap> fanPositions;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        auto slice = slices.find(topicId);
        if (slice == slices.end()) continue;
        const double theta = slice->second.center;
        const double fanWidth = std::min(std::max(slice->second.width, kMinFanWidth), kMaxFanWidth);
        const auto& roots = rootsByTopic[topicId];
        const double rho = RegionPacking::naturalFanRadius(roots, theta, fanWidth);
        RegionPacking::LocalFan fan = RegionPacking::localFan(roots, theta, rho, fanWidth);
        specs.push_back(RegionPacking::RegionSpec{topicId, theta, fan.region, std::move(fan.boxes),
                                                  std::move(fan.segments)});
        fanPositions[topicId] = std::move(fan.positions);
    }

    const auto offsets = RegionPacking::place(specs);
    const Point centre{canvasSize.width * 0.5, canvasSize.height * 0.5};
    LayoutPositionMap nodePositions;
    for (const auto& [topicId, offset] : offsets) {
        const Point origin{centre.x + offset.x, centre.y + offset.y};
        out.topicBoxPositions[topicId] = origin;
        for (const auto& [id, p] : fanPositions[topicId]) nodePositions[id] = Point{origin.x + p.x, origin.y + p.y};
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
