/*
 * Lays out each topic as a self-contained system around its own origin, then packs the systems
 * around the canvas centre. Visible boxes are gathered first and linked into trees, and each
 * topic's trees become a system with a bounding circle. The circle's radius serves both as the
 * topic's weight when the angles are shared out and as its size in the packing. Last, each system
 * is shifted to its packed place and its positions are sorted into topic boxes, subtopics and
 * pages.
 */
#include "Views/Layouts/LayoutConstellations.h"

#include <unordered_set>

#include "Views/Layouts/ConstellationSystem.h"
#include "Views/Layouts/LayoutCompact.h"

namespace ombrel::LayoutConstellations {

namespace {

using ChildrenMap = std::unordered_map<Uuid, std::vector<const PositionedBox*>>;

WedgeLayout::Node wedgeNode(const PositionedBox& box, const ChildrenMap& children, std::unordered_set<Uuid>& visited) {
    WedgeLayout::Node node{box.id, box.width, box.height, {}, false};
    // A box met a second time comes back as a childless leaf, which ends the recursion when parent
    // links loop.
    if (!visited.insert(box.id).second) return node;
    if (auto found = children.find(box.id); found != children.end())
        for (const PositionedBox* child : found->second) node.children.push_back(wedgeNode(*child, children, visited));
    return node;
}

}  // namespace

GlobalPositions computeGlobalPositions(const std::vector<TopicTuple>& branches, Size canvasSize,
                                       MindmapLayoutType layoutType,
                                       const std::unordered_map<Uuid, double>& branchScales) {
    GlobalPositions out;
    if (layoutType != MindmapLayoutType::constellations || branches.empty()) return out;

    std::vector<PositionedBox> boxes;
    std::unordered_set<Uuid> boxedSubtopics;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        boxes.push_back(PositionedBox{topicId, std::nullopt, topicId, {}, 140.0, 38.0, true});
        // A collapsed topic keeps its own box but adds no children, so its system is laid out from
        // an empty list of roots.
        if (tuple.branch->isCollapsed) continue;
        std::unordered_set<Uuid> siteIds, subIds;
        for (const SiteNode* n : tuple.siteNodes) siteIds.insert(n->id);
        for (const Subtopic* n : tuple.subtopics) subIds.insert(n->id);
        for (const Subtopic* sub : tuple.subtopics) {
            // The test starts at the parent, so a collapsed subtopic still shows itself and hides
            // only what lies beneath it.
            if (LayoutCollapse::isUnderCollapsedSubtopic(sub->parentId, tuple)) continue;
            const Uuid parent = sub->parentId && subIds.count(*sub->parentId) ? *sub->parentId : topicId;
            boxedSubtopics.insert(sub->id);
            // Sizes stay unscaled here; the topic's scale is handed to
            // `ConstellationSystem::layout` instead.
            boxes.push_back(PositionedBox{sub->id, parent, topicId, {}, 140.0, 38.0, false});
        }
        for (const SiteNode* node : tuple.siteNodes) {
            if (LayoutCollapse::isUnderCollapsedAncestor(*node, tuple)) continue;
            // A parent site node wins over a subtopic, and a link to something outside the topic
            // falls back to the topic itself.
            Uuid parent = topicId;
            if (node->parentId && siteIds.count(*node->parentId))
                parent = *node->parentId;
            else if (node->subtopicId && subIds.count(*node->subtopicId))
                parent = *node->subtopicId;
            boxes.push_back(PositionedBox{node->id, parent, topicId, {}, 140.0, 110.0, false});
        }
    }
    // The map points into `boxes`, so that vector must not grow from here on, or the pointers
    // would dangle.
    ChildrenMap children;
    for (const PositionedBox& box : boxes)
        if (!box.isTopicBox) children[box.parentId.value_or(box.branchId)].push_back(&box);

    std::unordered_map<Uuid, ConstellationSystem::SystemLayout> systems;
    std::unordered_map<Uuid, double> weights;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        std::unordered_set<Uuid> visited{topicId};
        std::vector<WedgeLayout::Node> roots;
        if (auto found = children.find(topicId); found != children.end())
            for (const PositionedBox* box : found->second) roots.push_back(wedgeNode(*box, children, visited));
        auto scaleIt = branchScales.find(topicId);
        systems[topicId] = ConstellationSystem::layout(roots, scaleIt == branchScales.end() ? 1.0 : scaleIt->second);
        weights[topicId] = systems[topicId].boundingRadius;
    }
    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    std::vector<GalaxyPacking::SystemSpec> specs;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        // `at` throws when a topic has no slice, so `sliceAngles` must cover each topic passed in.
        specs.push_back({topicId, slices.at(topicId).center, systems[topicId].boundingRadius});
    }
    const auto centers = GalaxyPacking::place(specs, kInnerClearance);
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        auto g = centers.find(topicId);
        if (g == centers.end()) continue;
        const auto& system = systems[topicId];
        // Puts the bounding circle's centre, not the topic box, on the packed spot. On a 1000 by
        // 800 canvas, with a packed centre of (200, -100) and a bounding centre of (30, 10), the
        // origin is (670, 290), and the circle's centre lands on (700, 300).
        const Point origin{canvasSize.width / 2 + g->second.x - system.boundingCenter.x,
                           canvasSize.height / 2 + g->second.y - system.boundingCenter.y};
        out.topicBoxPositions[topicId] = origin;
        for (const auto& [id, p] : system.positions)
            (boxedSubtopics.count(id) ? out.subtopicPositions : out.pagePositions)[id] =
                Point{origin.x + p.x, origin.y + p.y};
    }
    return out;
}

}  // namespace ombrel::LayoutConstellations
