/*
 * Flattens the map on show into rows: a heading for each visible topic, then its live site nodes
 * walked from parent to child. The topics are held as pointers into the graph, so it must not
 * change during the call. Each row takes its own copy of its site node.
 */
#include "App/StackListModel.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/OmbrelDocURL.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace ombrel::app {

std::vector<StackListRow> stackListRows(const GraphContents& graph, const std::optional<Uuid>& currentSiteNodeId) {
    // The topics by reference: the map's pages are not copied to list them.
    std::vector<const Branch*> topics;
    for (const auto& branch : graph.branches())
        if (graph.isOnCurrentMap(branch) && !branch.isHidden) topics.push_back(&branch);
    // Stable, so topics with equal times keep the graph's order; the swapped operands put the
    // latest first.
    std::stable_sort(topics.begin(), topics.end(),
                     [](const Branch* a, const Branch* b) { return b->lastInteractedAt < a->lastInteractedAt; });

    std::vector<StackListRow> rows;
    for (const Branch* listed : topics) {
        const Branch& topic = *listed;
        const auto palette = graph.paletteColors(topic.mapId);
        const RgbaColor color = topic.color(palette);
        StackListRow heading;
        heading.kind = StackListRow::Kind::topic;
        heading.title = topic.name.empty() ? std::string("Untitled") : topic.name;
        heading.color = color;
        rows.push_back(heading);

        // Gathered before any row is placed, so a child stored ahead of its parent is not taken
        // for a root.
        std::unordered_set<Uuid> live;
        for (const auto& node : topic.siteNodes)
            if (node.isLive()) live.insert(node.id);
        std::unordered_set<Uuid> placed;
        // Depth first from the roots (a node whose parent is gone counts as a root).
        std::function<void(const SiteNode&, int)> place = [&](const SiteNode& node, int depth) {
            // `placed` is shared by all the passes below: it ends the walk round a cycle and keeps
            // a node from getting a second row.
            if (!placed.insert(node.id).second) return;
            StackListRow row;
            row.kind = StackListRow::Kind::siteNode;
            row.title = node.title();
            const Url url = node.url();
            row.subtitle = OmbrelDocURL::siteName(url).value_or(url.host().value_or(url.absoluteString()));
            row.color = color;
            row.depth = depth;
            row.siteNode = node;
            row.isCurrent = currentSiteNodeId && *currentSiteNodeId == node.id;
            rows.push_back(std::move(row));
            for (const auto& child : topic.siteNodes)
                if (child.isLive() && child.parentId == node.id) place(child, depth + 1);
        };
        for (const auto& node : topic.siteNodes)
            if (node.isLive() && (!node.parentId || !live.count(*node.parentId))) place(node, 0);
        // With A and B each the other's parent, neither is a root: A is placed here at depth 0, B
        // under it at 1, and the step back to A stops at `placed`.
        for (const auto& node : topic.siteNodes)  // a cycle of parents still shows its nodes
            if (node.isLive()) place(node, 0);
    }
    return rows;
}

}  // namespace ombrel::app
