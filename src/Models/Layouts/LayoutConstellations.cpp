/*
 * Builds a tree of visible boxes per topic, lets the constellation layout place that tree around a
 * local origin, then packs the resulting discs around the canvas centre and shifts the local
 * points onto the canvas. A disc's radius is used twice: as the topic's weight when the circle is
 * divided, and as its size when the discs are packed. The passes must therefore run in this order:
 * the slices need all radii, and the packing needs both radii and slice centres.
 */
#include "Models/Layouts/LayoutConstellations.h"

#include <unordered_set>

#include "Models/Layouts/ConstellationSystem.h"
#include "Models/Layouts/LayoutCompact.h"

namespace ombrel::LayoutConstellations {

using LayoutCollapse::ChildrenMap;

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
        if (tuple.branch->isCollapsed) continue;
        for (const auto& [box, isSubtopic, hidden] : LayoutCollapse::topicBoxes(tuple, 1.0)) {
            if (hidden) continue;
            if (isSubtopic) boxedSubtopics.insert(box.id);
            boxes.push_back(box);
        }
    }
    // The map keeps pointers into `boxes`, so it is filled only after the last push_back; growth
    // of the vector would leave them dangling.
    ChildrenMap children;
    for (const PositionedBox& box : boxes)
        if (!box.isTopicBox) children[box.parentId.value_or(box.branchId)].push_back(&box);

    std::unordered_map<Uuid, ConstellationSystem::SystemLayout> systems;
    std::unordered_map<Uuid, double> weights;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        // One set serves all roots of the topic, so a box reached twice is expanded once.
        std::unordered_set<Uuid> visited{topicId};
        std::vector<WedgeLayout::Node> roots;
        if (auto found = children.find(topicId); found != children.end())
            for (const PositionedBox* box : found->second) roots.push_back(LayoutCollapse::wedgeNode(*box, children, nullptr, visited));
        auto scaleIt = branchScales.find(topicId);
        systems[topicId] = ConstellationSystem::layout(roots, scaleIt == branchScales.end() ? 1.0 : scaleIt->second);
        weights[topicId] = systems[topicId].boundingRadius;
    }
    const auto slices = RadialTopicPlacement::sliceAngles(branches, &weights);
    std::vector<GalaxyPacking::SystemSpec> specs;
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        specs.push_back({topicId, slices.at(topicId).center, systems[topicId].boundingRadius});
    }
    const auto centers = GalaxyPacking::place(specs, kInnerClearance);
    for (const TopicTuple& tuple : branches) {
        const Uuid topicId = tuple.branch->id;
        auto g = centers.find(topicId);
        if (g == centers.end()) continue;
        const auto& system = systems[topicId];
        // Packing places the disc's centre, which need not be the topic box, so the offset is
        // taken off again. With a canvas width of 1000, a packed x of 200 and a bounding centre x
        // of 30, the topic box lands at 500 + 200 - 30 = 670.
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
