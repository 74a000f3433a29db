/*
 * Gives the drawing side a read-only view of the graph: a record wraps one topic and answers from
 * it directly, while `NodeTreeRecords` hands out the records, the revision and change notices.
 * Records and collected site nodes point into the graph's own data, so they must be used before it
 * changes.
 */
#include "App/Nodes/NodeTreeRecords.h"

#include "Models/GraphContents.h"
#include "Models/MindmapGraph.h"

namespace ombrel {

const Uuid& TopicDrawRecord::id() const { return branch_->id; }
const std::string& TopicDrawRecord::name() const { return branch_->name; }
bool TopicDrawRecord::isPinned() const { return branch_->isPinned; }
bool TopicDrawRecord::isCollapsed() const { return branch_->isCollapsed; }
std::optional<NodeCharacter> TopicDrawRecord::character() const { return branch_->character; }
std::optional<BranchStyle> TopicDrawRecord::branchStyle() const { return branch_->branchStyle; }

// Counts what hangs directly on the topic. A live node under another node or in a subtopic is left
// out, as is a nested subtopic: one loose node, one node in subtopic A, A itself and B under A
// give 2.
int TopicDrawRecord::liveRootChildren() const {
    int live = 0;
    for (const SiteNode& n : branch_->siteNodes) live += n.isLive() && !n.parentId && !n.subtopicId;
    for (const Subtopic& t : branch_->subtopics) live += t.isActive() && !t.parentId;
    return live;
}

// Adds to the maps without clearing them, so several topics can be counted into the same pair. An
// id without live children gets no entry.
void TopicDrawRecord::countLiveChildren(std::unordered_map<Uuid, int>& bySiteNode,
                                        std::unordered_map<Uuid, int>& bySubtopic) const {
    for (const SiteNode& other : branch_->siteNodes) {
        if (!other.isLive()) continue;
        // The parent node comes first: a node with both a parent and a subtopic counts for the
        // parent alone, so it is not counted twice. A node with neither is counted in neither map.
        if (other.parentId) ++bySiteNode[*other.parentId];
        else if (other.subtopicId) ++bySubtopic[*other.subtopicId];
    }
    for (const Subtopic& other : branch_->subtopics)
        if (other.isActive() && other.parentId) ++bySubtopic[*other.parentId];
}

void TopicDrawRecord::collect(const std::function<bool(const Uuid&)>& drawn, std::vector<TreeSiteNode>& siteNodes,
                              std::vector<TreeSubtopic>& subtopics) const {
    // Liveness is not checked here; `drawn` alone decides what is included. Each entry keeps a
    // pointer to its site node in the topic's list.
    for (const SiteNode& n : branch_->siteNodes)
        if (drawn(n.id)) siteNodes.push_back({n.id, n.parentId, n.subtopicId, n.isCollapsed, &n});
    for (const Subtopic& t : branch_->subtopics)
        if (drawn(t.id)) subtopics.push_back({t.id, t.parentId, t.name, t.isCollapsed});
}

// The `ombrel::` qualifier is needed: inside the class, this member hides the free function of the
// same name.
const GraphContents& NodeTreeRecords::contentsOf(MindmapGraph& graph) { return *ombrel::contentsOf(&graph); }

// The caller keeps the returned connection to stop the notices.
sigc::connection NodeTreeRecords::observe(MindmapGraph& graph, std::function<void()> changed) {
    return ombrel::contentsOf(&graph)->changed().connect(std::move(changed));
}

std::uint64_t NodeTreeRecords::revision() const { return contents_.revision(); }

void NodeTreeRecords::forEachTopic(const std::function<void(const TopicDrawRecord&)>& each) const {
    // Each record is a temporary that ends with its call, so `each` must not keep a reference to
    // it.
    for (const Branch& b : contents_.branches()) each(TopicDrawRecord(b));
}

}  // namespace ombrel
