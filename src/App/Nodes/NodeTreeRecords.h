#pragma once

#include <sigc++/connection.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "App/Nodes/BranchTreeStructure.h"
#include "Platform/Uuid.h"

namespace ombrel {

class GraphContents;
class MindmapGraph;
struct Branch;
enum class BranchStyle : int;
enum class NodeCharacter : int;

/// One topic of the map as the trees of a frame draw it: reads the map's own record
/// (nothing is copied but what is asked for), valid while the map is unchanged.
class TopicDrawRecord {
public:
    explicit TopicDrawRecord(const Branch& branch) : branch_(&branch) {}

    const Uuid& id() const;
    const std::string& name() const;
    bool isPinned() const;
    bool isCollapsed() const;
    std::optional<NodeCharacter> character() const;
    std::optional<BranchStyle> branchStyle() const;
    /// The live site nodes and live subtopics at the topic's root (the dots of its box
    /// when packed up).
    int liveRootChildren() const;
    /// Per site node the live site nodes below it; per subtopic the live site nodes at
    /// its root and the live subtopics in it.
    void countLiveChildren(std::unordered_map<Uuid, int>& bySiteNode, std::unordered_map<Uuid, int>& bySubtopic) const;
    /// The topic's site nodes and subtopics (live or not) that `drawn` holds, in the
    /// topic's order, appended to the lists.
    void collect(const std::function<bool(const Uuid&)>& drawn, std::vector<TreeSiteNode>& siteNodes,
                 std::vector<TreeSubtopic>& subtopics) const;

private:
    const Branch* branch_;
};

/// The map as the canvas's trees read it. Main thread only.
class NodeTreeRecords {
public:
    explicit NodeTreeRecords(const GraphContents& contents) : contents_(contents) {}

    /// The contents of the map the graph holds.
    static const GraphContents& contentsOf(MindmapGraph& graph);
    /// Calls `changed` after every change notice of the map, whether or not it moved the
    /// map's revision, until the connection goes.
    static sigc::connection observe(MindmapGraph& graph, std::function<void()> changed);

    /// Moves with every edit of the map.
    std::uint64_t revision() const;
    /// Each topic of the map in turn (a frame finds its topics in one walk).
    void forEachTopic(const std::function<void(const TopicDrawRecord&)>& each) const;

private:
    const GraphContents& contents_;
};

}  // namespace ombrel
