/*
 * Builds the tree of on-screen topics and nodes in one pass over the frame's items. A topic's
 * entry is made at the first visible item of its branch, be it the box or a node, so nodes whose
 * box is off screen still have a parent. Topics and nodes draw on one shared count, and the pass
 * ends when an item needs a new entry beyond the limit.
 */
#include "App/Canvas/MapAccessibleOutline.h"

#include <unordered_map>

namespace ombrel::map_accessible {

namespace {

// A site node without a title goes by its subtitle, so it is not left nameless while it has one.
std::string nodeName(const CanvasNodeItem& item) {
    if (item.kind == CanvasNodeItem::Kind::siteNode && item.title.empty()) return item.subtitle;
    return item.title;
}

std::string nodeDescription(const CanvasNodeItem& item) {
    switch (item.kind) {
        case CanvasNodeItem::Kind::topicBox: return "Topic";
        case CanvasNodeItem::Kind::subtopic: return "Subtopic";
        case CanvasNodeItem::Kind::siteNode: return item.subtitle.empty() ? "Website" : "Website, " + item.subtitle;
    }
    return "";
}

}  // namespace

std::vector<Entry> outline(const CanvasFrame& frame, const Inputs& inputs) {
    std::vector<Entry> topics;
    std::unordered_map<Uuid, std::size_t> topicIndex;
    // Whether each topic's place came from its box (else from its nodes).
    std::vector<bool> placedByBox;
    std::size_t count = 0;
    // Finds or adds the topic of a branch; null means that a new one would exceed the limit. The
    // pointer leads into `topics` and holds only until the next topic is added.
    const auto topicOf = [&](const Uuid& branchId) -> Entry* {
        if (auto found = topicIndex.find(branchId); found != topicIndex.end()) return &topics[found->second];
        if (count >= inputs.limit) return nullptr;
        ++count;
        Entry topic;
        topic.kind = CanvasNodeItem::Kind::topicBox;
        topic.id = branchId;
        topic.description = "Topic";
        if (inputs.topicName) topic.name = inputs.topicName(branchId);
        topicIndex.emplace(branchId, topics.size());
        topics.push_back(std::move(topic));
        placedByBox.push_back(false);
        return &topics.back();
    };
    for (const auto& item : frame.items) {
        const CanvasRect rect = inputs.rectOf(item);
        if (!rect.overlaps(inputs.visible)) continue;
        Entry* topic = topicOf(item.branchId);
        if (!topic) break;
        const std::size_t index = topicIndex.at(item.branchId);
        if (item.kind == CanvasNodeItem::Kind::topicBox) {
            topic->name = item.title;
            topic->rect = rect;
            topic->collapsed = item.isCollapsed;
            // From here on the box decides the topic's place: it replaces any union gathered so
            // far, and later nodes no longer widen it.
            placedByBox[index] = true;
            continue;
        }
        // With a limit of 3, a topic and two nodes fill the outline, and a third node ends the
        // pass here.
        if (count >= inputs.limit) break;
        ++count;
        Entry node;
        node.kind = item.kind;
        node.id = item.id;
        node.name = nodeName(item);
        node.description = nodeDescription(item);
        node.rect = rect;
        node.collapsed = item.isCollapsed;
        node.selected = item.kind == CanvasNodeItem::Kind::siteNode &&
                        (item.isCurrent || (inputs.selectedSiteNode && *inputs.selectedSiteNode == item.id));
        // Must run before the node is added, since an empty child list marks the first node, whose
        // rectangle is taken as it is. Nodes spanning x 10 to 50 and 100 to 140 give a topic from
        // 10 to 140.
        if (!placedByBox[index]) topic->rect = topic->children.empty() ? rect : topic->rect.united(rect);
        topic->children.push_back(std::move(node));
    }
    return topics;
}

}  // namespace ombrel::map_accessible
