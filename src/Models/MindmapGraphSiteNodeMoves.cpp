// Moving site nodes and pages out of their place: to another topic, into a subtopic,
// or into a new topic of their own. Site nodes are copied under fresh ids and the
// nodes copied are marked deleted, so the map as it stood before does not change; a
// single page moves as itself.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"
#include "Models/MindmapGraphRestructuring.h"

#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"

#include <algorithm>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;
using restructuring::IdMap;
using restructuring::mapped;
using restructuring::siteNodeIndex;
using restructuring::subtopicIndex;

namespace {

// Deleted nodes stay in the list, so an empty list is not the test for an empty topic.
// `moveSiteNodeToBranch` asks this after retiring the moved nodes, to decide whether the topic
// they left must close too.
bool anyLiveSiteNode(const Branch& branch) {
    return std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(), [](const SiteNode& n) { return !n.deletedAt; });
}

/// Moves each source page's web view to its copy: a web view stays bound to one page.
void handOverWebViews(SiteNode& source, SiteNode& copy, const IdMap& pageMap) {
    for (auto& page : source.pages) {
        // Three outcomes: a page with no web view is passed over, a page without an entry in the
        // map keeps its view, and a mapped page always gives its view up.
        if (!page.boundWebViewId) continue;
        const auto to = pageMap.find(page.id);
        if (to == pageMap.end()) continue;
        // A copy that already has a web view keeps that one. The source's binding is cleared below
        // either way, so the two pages never end up sharing a view.
        for (auto& target : copy.pages)
            if (target.id == to->second && !target.boundWebViewId) target.boundWebViewId = page.boundWebViewId;
        page.boundWebViewId.reset();
    }
}

}  // namespace

// ---- To another topic ----------------------------------------------------------------------------

std::optional<MindmapGraph::SiteNodeMoveResult> MindmapGraph::moveSiteNodeToBranch(
    const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch, const std::optional<Uuid>& toSubtopicId,
    const std::optional<Uuid>& toParentId, const std::optional<Uuid>& beforeSiteNodeId) {
    // The same topic on both sides, or a topic id that is not known, ends quietly with no result.
    // The refusals further down go through `refuse`, which is given the reason and the id.
    if (fromBranch == toBranch) return std::nullopt;
    const auto from = branchIndex(fromBranch);
    const auto to = branchIndex(toBranch);
    if (!from || !to) return std::nullopt;
    const restructuring::MoveRefusal refuse("moveSiteNodeToBranch");
    // Every check stands before the first `editBranch`, so a refused move leaves both topics
    // exactly as they were.
    if (branches_[*from].deletedAt) return refuse("Source branch is closed: ", fromBranch);
    if (branches_[*to].deletedAt) return refuse("Target branch is closed: ", toBranch);
    const Branch& source = branches_[*from];
    const Branch& target = branches_[*to];
    // Looked up among deleted nodes as well, so that a deleted node gets its own message below
    // instead of being reported as not found.
    const auto rootAt = siteNodeIndex(source, siteNodeId, false);
    if (!rootAt) return refuse("SiteNode not found: ", siteNodeId);
    if (source.siteNodes[*rootAt].deletedAt) return refuse("SiteNode is deleted: ", siteNodeId);
    // The subtopic, the parent and the node to insert before must all be live in the target topic,
    // not in the source. The insertion below dereferences its lookup of `beforeSiteNodeId` on the
    // strength of this check.
    if (toSubtopicId && !subtopicIndex(target, *toSubtopicId, true))
        return refuse("Target subtopic not found: ", *toSubtopicId);
    if (toParentId && !siteNodeIndex(target, *toParentId, true))
        return refuse("Parent site node not found: ", *toParentId);
    if (beforeSiteNodeId && !siteNodeIndex(target, *beforeSiteNodeId, true))
        return refuse("Before site node not found: ", *beforeSiteNodeId);

    // The live subtree goes; deleted nodes below it stay where they were, with their dates.
    const auto order = restructuring::liveSubtreeInOrder(source, siteNodeId);
    const std::unordered_set<Uuid> moving(order.begin(), order.end());
    // Noted before the edits, because the subtopic can only be tidied up once the nodes have left
    // it.
    const std::optional<Uuid> leftSubtopic = source.siteNodes[*rootAt].subtopicId;
    const Date movedAt = Date::now();

    SiteNodeMoveResult result;
    // These pointers lead into the source topic's own node list, so they hold only until that list
    // is edited. All copying is finished before the first `editBranch` for that reason.
    std::vector<const SiteNode*> sources;
    // Walks the topic's stored order, not the order of the subtree, so the copies keep the order
    // among themselves that the nodes had in the source.
    for (const auto& node : source.siteNodes) {
        if (!node.deletedAt && moving.count(node.id)) sources.push_back(&node);
    }
    // All new ids are handed out before any copy is made. A child may be stored ahead of its
    // parent, and its `parentId` can be translated only if the parent's new id already exists.
    for (const SiteNode* node : sources) {
        result.siteNodeIdMapping[node->id] = Uuid::random();
        for (const auto& page : node->pages) result.pageIdMapping[page.id] = Uuid::random();
    }
    std::vector<SiteNode> copies;
    std::optional<std::size_t> rootCopy;
    for (const SiteNode* node : sources) {
        SiteNode copy = *node;
        copy.id = result.siteNodeIdMapping.at(node->id);
        // Created now: the target topic as it stood before the move stays as it was.
        copy.timestamp = movedAt;
        copy.position = Point{0.0, 0.0};
        // Only the root takes the parent asked for, or none. Each descendant points at the copy of
        // its old parent: if C hung under R and R became R2, the copy of C hangs under R2.
        copy.parentId = node->id == siteNodeId ? toParentId : mapped(result.siteNodeIdMapping, node->parentId);
        copy.subtopicId = toSubtopicId;
        copy.seedCharacter = node->effectiveSeed();
        copy.pages.clear();
        // Closed pages travel too, with their closing date restored on the copy. The moves into a
        // subtopic or a new topic skip them instead.
        for (const auto& page : node->pages) {
            Page duplicate = page.duplicated(result.pageIdMapping.at(page.id), false);
            duplicate.deletedAt = page.deletedAt;
            copy.pages.push_back(std::move(duplicate));
        }
        // Closed pages are in the map as well, so the last viewed page is translated even if it
        // has been closed since.
        copy.lastViewedPageId = mapped(result.pageIdMapping, node->lastViewedPageId);
        // The root need not come first among the copies, so its place is remembered for the
        // insertion below.
        if (node->id == siteNodeId) rootCopy = copies.size();
        copies.push_back(std::move(copy));
    }

    editBranch(*to, [&](Branch& branch) {
        for (std::size_t i = 0; i < copies.size(); ++i) {
            // Only the root goes to the requested place; its descendants are appended. With A, B
            // in the target, B as the node to insert before, and copies C then root R, the list
            // becomes A, B, C and then A, R, B, C.
            if (i == rootCopy && beforeSiteNodeId) {
                const auto before = *siteNodeIndex(branch, *beforeSiteNodeId, true);
                branch.siteNodes.insert(branch.siteNodes.begin() + static_cast<std::ptrdiff_t>(before),
                                        std::move(copies[i]));
            } else {
                branch.siteNodes.push_back(std::move(copies[i]));
            }
        }
    });
    // Appending leaves the nodes already there in their places; only an insertion shifts them, so
    // only then is the order of the whole topic stored.
    if (beforeSiteNodeId) persistSiteNodeOrder(toBranch);

    // The originals are retired only after their copies stand in the target. The condition is the
    // one used to collect them, so what is deleted here is what was copied.
    editBranch(*from, [&](Branch& branch) {
        for (auto& node : branch.siteNodes)
            if (!node.deletedAt && moving.count(node.id)) node.softDelete();
    });
    // Has to follow the deletion above: until then the moved nodes still count as live in their
    // old subtopic.
    if (leftSubtopic) cleanupEmptySubtopic(*leftSubtopic, *from);
    // A topic whose last live node has gone is closed. If three live nodes all belonged to the
    // moved subtree it closes; with a fourth elsewhere in the topic it stays open.
    editBranch(*from, [](Branch& branch) {
        if (!branch.deletedAt && !anyLiveSiteNode(branch)) branch.deletedAt = Date::now();
    });
    editBranch(*to, [](Branch& branch) { branch.lastInteractedAt = Date::now(); });
    sendChangeNotice();
    save();
    logLine("🌳 Replicated sitenode subtree (" + std::to_string(moving.size()) + " nodes) from branch " +
            fromBranch.toString() + " → branch " + toBranch.toString());
    return result;
}

// ---- A single page to another topic ------------------------------------------------------------------

std::optional<MindmapGraph::PageMoveResult> MindmapGraph::movePageToBranch(const Uuid& pageId, const Uuid& toBranchId,
                                                                           const std::optional<Uuid>& toSubtopicId) {
    std::optional<std::size_t> from;
    std::optional<std::size_t> fromNode;
    // Finds the live page by its id in a live node of a live topic. The `break` leaves only the
    // page loop, so both outer loops also test `from` to stop at the first hit.
    for (std::size_t b = 0; b < branches_.size() && !from; ++b) {
        if (branches_[b].deletedAt) continue;
        const auto& nodes = branches_[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size() && !from; ++n) {
            if (nodes[n].deletedAt) continue;
            for (const auto& page : nodes[n].pages) {
                if (page.id != pageId || page.deletedAt) continue;
                from = b;
                fromNode = n;
                break;
            }
        }
    }
    if (!from) return std::nullopt;
    std::optional<std::size_t> to;
    for (std::size_t b = 0; b < branches_.size() && !to; ++b)
        if (branches_[b].id == toBranchId && !branches_[b].deletedAt) to = b;
    if (!to) return std::nullopt;
    // Checked before the page is taken out of its node, since from that edit on there is no way
    // back to the old place.
    if (toSubtopicId && !subtopicIndex(branches_[*to], *toSubtopicId, true)) {
        logLine("⚠️ movePageToBranch: Target subtopic not found: " + toSubtopicId->toString());
        return std::nullopt;
    }

    // Records where the page came from before the edits begin; the caller gets these ids back and
    // the log line at the end reads them.
    const PageMoveResult result{branches_[*from].id, branches_[*from].siteNodes[*fromNode].id};
    Page moved;
    // The page keeps its id, so it is erased here and not marked deleted: otherwise the same id
    // would stand in two nodes. It must be copied into `moved` before the erase.
    editBranch(*from, [&](Branch& branch) {
        SiteNode& node = branch.siteNodes[*fromNode];
        for (const auto& page : node.pages)
            if (page.id == pageId && !page.deletedAt) moved = page.duplicated(page.id, false);
        std::erase_if(node.pages, [&](const Page& page) { return page.id == pageId; });
        // A node left without an open page is retired. It stays in the list as deleted, so the
        // positions of the other nodes do not change.
        if (node.activePages().empty()) node.softDelete();
    });

    // Filed in the first live node of its site in the target that does not already hold
    // the same page (a site node keeps one live page per address), else in a new node.
    const std::string key = SiteIdentity::domainKey(moved.url);
    Uuid receivingId;
    editBranch(*to, [&](Branch& branch) {
        // With two live nodes of the same site, the first already holding this address, the page
        // goes into the second. If both hold it, a new node is made.
        for (auto& node : branch.siteNodes) {
            if (node.deletedAt || SiteIdentity::domainKey(node.url()) != key) continue;
            if (node.findPage(moved.url)) continue;
            node.pages.push_back(moved);
            // A receiving node that was already there is refiled along with the page when a
            // subtopic is given; without one it stays where it was.
            if (toSubtopicId) node.subtopicId = toSubtopicId;
            receivingId = node.id;
            // Leaves only the lambda, not the method, and so skips the creation of a new node
            // below.
            return;
        }
        // The new node stands at the top level, with no parent, takes its topic from the page's
        // title and has the moved page as its only and last viewed page.
        SiteNode created;
        created.id = Uuid::random();
        created.pages = {moved};
        created.topic = moved.title;
        created.timestamp = Date::now();
        created.subtopicId = toSubtopicId;
        created.lastViewedPageId = moved.id;
        created.maturity = 1;
        receivingId = created.id;
        branch.siteNodes.push_back(std::move(created));
    });
    editBranch(*to, [](Branch& branch) { branch.lastInteractedAt = Date::now(); });

    // The debounced save never moves a stored page to another site node: do it now, with
    // the receiving node's row and the rows of its other pages (whose closing may not be
    // stored yet), so the page is found there after a restart.
    const Branch& target = branches_[*to];
    // One of the two ways above has always set `receivingId`, so the lookup finds a node.
    const SiteNode& receiving = target.siteNodes[*siteNodeIndex(target, receivingId, false)];
    // The page carries the id it already had, so the store is told that a known page changed its
    // node, not that a new one appeared. The text passed along is the message for a failure.
    store_->movePage(MindmapPageMove{pageId, target.id, receiving, moved,
                                     "⚠️ MindmapGraph: page move persist failed for " + shortId(pageId) + ": "});

    sendChangeNotice();
    save();
    logLine("🪺 Moved page " + pageId.toString() + " from branch " + result.fromBranchId.toString() + " → branch " +
            toBranchId.toString());
    return result;
}

// ---- Into a subtopic of the same topic --------------------------------------------------------------

void MindmapGraph::migrateSiteNodeSubtreeRecording(const Uuid& rootId, std::size_t branchIdx,
                                                   const std::optional<Uuid>& newParentId,
                                                   const std::optional<Uuid>& newSubtopicId, IdMap& nodeMap,
                                                   IdMap& pageMap) {
    // A node that is gone or already deleted ends this branch of the recursion. As each node is
    // deleted before its children are visited, no node is copied twice.
    const auto at = siteNodeIndex(branches_[branchIdx], rootId, true);
    if (!at) return;
    const SiteNode source = branches_[branchIdx].siteNodes[*at];
    // The ids are gathered before anything is edited, because every step of the recursion appends
    // to the node list and would upset a loop still running over it.
    std::vector<Uuid> children;
    for (const auto& node : branches_[branchIdx].siteNodes)
        if (node.parentId == rootId && !node.deletedAt) children.push_back(node.id);

    SiteNode copy = duplicateSiteNodeForMigration(source, newSubtopicId);
    copy.parentId = newParentId;
    nodeMap[source.id] = copy.id;
    const auto live = source.activePages();
    // Pages are paired by position: the first live page with the first page of the copy, and so
    // on. This relies on `duplicateSiteNodeForMigration` keeping the live pages in their order.
    for (std::size_t i = 0; i < live.size() && i < copy.pages.size(); ++i) pageMap[live[i].id] = copy.pages[i].id;
    const Uuid copyId = copy.id;
    editBranch(branchIdx, [&](Branch& branch) {
        // The reference and the index `*at` are used up before `push_back`, which may move the
        // whole list in memory. The web views are handed over while the copy is still in hand.
        SiteNode& original = branch.siteNodes[*at];
        handOverWebViews(original, copy, pageMap);
        original.softDelete();
        branch.siteNodes.push_back(std::move(copy));
    });
    // Parents are copied before children, so `copyId` is known here. For R with children C and D,
    // and E under C, the order is R, C, E, D, and the copy of E hangs under the copy of C.
    for (const auto& child : children)
        migrateSiteNodeSubtreeRecording(child, branchIdx, copyId, newSubtopicId, nodeMap, pageMap);
}

// Files a node and its live subtree in a subtopic in one of two ways: its pages are folded into a
// top-level node of the same site already there, or the whole subtree is copied and the originals
// retired. The mappings lead from old ids to the ids that now stand for them.
std::optional<MindmapGraph::SubtopicFilingResult> MindmapGraph::moveSiteNodeToSubtopic(const Uuid& siteNodeId,
                                                                                       const Uuid& toSubtopicId,
                                                                                       const Uuid& inBranch) {
    const restructuring::MoveRefusal refuse("moveSiteNodeToSubtopic");
    const auto b = branchIndex(inBranch);
    if (!b) return refuse("Branch not found: ", inBranch);
    if (branches_[*b].deletedAt) return refuse("Branch is closed: ", inBranch);
    const auto at = siteNodeIndex(branches_[*b], siteNodeId, false);
    if (!at) return refuse("SiteNode not found: ", siteNodeId);
    if (branches_[*b].siteNodes[*at].deletedAt) return refuse("SiteNode is deleted: ", siteNodeId);
    if (!subtopicIndex(branches_[*b], toSubtopicId, true)) return refuse("Target subtopic not found: ", toSubtopicId);

    // Held by value, since it is still read for the log after the edits have changed and possibly
    // moved the node list.
    const SiteNode moving = branches_[*b].siteNodes[*at];
    const std::optional<Uuid> leftSubtopic = moving.subtopicId;
    const std::string key = SiteIdentity::domainKey(moving.url());
    std::optional<std::size_t> mergeTarget;
    // A node without a site key is never merged; two empty keys would compare equal and join nodes
    // that have nothing in common.
    if (!key.empty()) {
        const auto& nodes = branches_[*b].siteNodes;
        for (std::size_t i = 0; i < nodes.size() && !mergeTarget; ++i) {
            const SiteNode& node = nodes[i];
            // Only a node without a parent can receive the pages. That also keeps the target out
            // of the subtree being moved, because every descendant has a parent.
            if (node.deletedAt || node.subtopicId != toSubtopicId || node.parentId || node.id == siteNodeId) continue;
            if (SiteIdentity::domainKey(node.url()) == key) mergeTarget = i;
        }
    }

    SubtopicFilingResult result;
    if (mergeTarget) {
        const Uuid targetId = branches_[*b].siteNodes[*mergeTarget].id;
        result.siteNodeId = targetId;
        result.siteNodeIdMapping[siteNodeId] = targetId;
        logLine("📦 Merging siteNode '" + shortId(moving.id) + "' into existing '" +
                shortId(branches_[*b].siteNodes[*mergeTarget].id) + "' in subtopic");
        const Date now = Date::now();
        editBranch(*b, [&](Branch& branch) {
            SiteNode& target = branch.siteNodes[*mergeTarget];
            SiteNode& source = branch.siteNodes[*at];
            // If the source holds pages P and Q and the target already holds P's address, P maps
            // to the target's page and only Q is copied. Closed pages stay behind, without a
            // mapping.
            for (auto& page : source.pages) {
                if (page.deletedAt) continue;
                // Points into `target.pages`, which must not grow while it is in use; the
                // `push_back` below runs only when no twin was found.
                Page* twin = nullptr;
                for (auto& candidate : target.pages)
                    if (!candidate.deletedAt && candidate.url.matchesForPageIdentity(page.url)) {
                        twin = &candidate;
                        break;
                    }
                if (twin) {
                    // The page the target already holds stands for it, and takes its web view.
                    result.pageIdMapping[page.id] = twin->id;
                    // A twin with a web view of its own keeps it; the source page's binding is
                    // still cleared at the end of this round.
                    if (!twin->boundWebViewId) twin->boundWebViewId = page.boundWebViewId;
                } else {
                    Page copy = page.duplicated(Uuid::random(), true);
                    copy.timestamp = now;  // counted from now on in a node that stood before
                    result.pageIdMapping[page.id] = copy.id;
                    target.pages.push_back(std::move(copy));
                }
                page.boundWebViewId.reset();
            }
        });
        std::vector<Uuid> children;
        for (const auto& node : branches_[*b].siteNodes)
            if (node.parentId == siteNodeId && !node.deletedAt) children.push_back(node.id);
        // The children are not merged by site: each is copied with its own subtree and hung under
        // the target node, and the same two maps collect their new ids.
        for (const auto& child : children)
            migrateSiteNodeSubtreeRecording(child, *b, targetId, toSubtopicId, result.siteNodeIdMapping,
                                            result.pageIdMapping);
        // The recursion only appends nodes, so `*at` still points at the source. It is retired
        // last, when its pages and children have their new places.
        editBranch(*b, [&](Branch& branch) { branch.siteNodes[*at].softDelete(); });
    } else {
        const auto order = restructuring::liveSubtreeInOrder(branches_[*b], siteNodeId);
        const Date movedAt = Date::now();
        std::vector<SiteNode> copies;
        // A first pass gives every node its new id, so the second can translate any parent,
        // whatever the order of the nodes.
        for (const auto& id : order) result.siteNodeIdMapping[id] = Uuid::random();
        for (const auto& id : order) {
            const SiteNode& node = branches_[*b].siteNodes[*siteNodeIndex(branches_[*b], id, true)];
            SiteNode copy = restructuring::siteNodeCarrying(node, result.siteNodeIdMapping.at(id), movedAt);
            for (const auto& page : node.pages) {
                if (page.deletedAt) continue;
                const Uuid pageCopyId = Uuid::random();
                result.pageIdMapping[page.id] = pageCopyId;
                copy.pages.push_back(page.duplicated(pageCopyId, true));
            }
            // Closed pages were skipped above and have no entry in the map, so only a last viewed
            // page that is still open finds its counterpart.
            copy.lastViewedPageId = mapped(result.pageIdMapping, node.lastViewedPageId);
            copy.subtopicId = toSubtopicId;
            if (id != siteNodeId) copy.parentId = mapped(result.siteNodeIdMapping, node.parentId);
            copies.push_back(std::move(copy));
        }
        result.siteNodeId = result.siteNodeIdMapping.at(siteNodeId);
        const std::unordered_set<Uuid> moved(order.begin(), order.end());
        // Retiring the originals and adding the copies happen in one edit, so the topic is not
        // left holding both or neither. The loop must end before the copies are appended, since
        // appending may move the nodes it walks over.
        editBranch(*b, [&](Branch& branch) {
            for (auto& node : branch.siteNodes) {
                if (node.deletedAt || !moved.count(node.id)) continue;
                node.clearWebViewBindings();  // the copies carry them now
                node.softDelete();
            }
            for (auto& copy : copies) branch.siteNodes.push_back(std::move(copy));
        });
        // `order` includes the node itself, hence the minus one: four ids are reported as three
        // descendants.
        logLine("📦 Moved siteNode '" + shortId(moving.id) + "' and " + std::to_string(order.size() - 1) +
                " descendants to subtopic");
    }
    // Runs for both ways, after the originals are deleted. Filing a node in the subtopic it
    // already belongs to skips it, as that subtopic has just received the result.
    if (leftSubtopic && *leftSubtopic != toSubtopicId) cleanupEmptySubtopic(*leftSubtopic, *b);
    sendChangeNotice();
    save();
    return result;
}

std::vector<Subtopic> MindmapGraph::siblingSubtopics(const Uuid& subtopicId, const Uuid& inBranch) const {
    std::vector<Subtopic> out;
    const auto b = branchIndex(inBranch);
    if (!b) return out;
    const Branch& branch = branches_[*b];
    const auto at = subtopicIndex(branch, subtopicId, false);
    if (!at) return out;
    const std::optional<Uuid> parent = branch.subtopics[*at].parentId;
    // Top-level subtopics have no parent, and two missing parents compare equal, so they count as
    // siblings of one another. The subtopic asked about may itself be deleted; the ones returned
    // are live.
    for (const auto& subtopic : branch.subtopics)
        if (!subtopic.deletedAt && subtopic.id != subtopicId && subtopic.parentId == parent) out.push_back(subtopic);
    return out;
}

// ---- Into a new topic ---------------------------------------------------------------------------------

MindmapGraph::MakeTopicResult MindmapGraph::makeTopicFromSiteNode(const Uuid& siteNodeId, const Uuid& fromBranch,
                                                                  const std::string& name) {
    const std::string op = "⚠️ makeTopicFromSiteNode: ";
    // A refusal logs its reason and returns an empty result, so the caller has to look into the
    // result instead of testing an optional.
    auto refuse = [&](const std::string& what) {
        logLine(op + what);
        return MakeTopicResult{};
    };
    const auto from = branchIndex(fromBranch);
    if (!from) return refuse("Source branch not found: " + fromBranch.toString());
    if (branches_[*from].deletedAt) return refuse("Source branch is closed: " + fromBranch.toString());
    const auto at = siteNodeIndex(branches_[*from], siteNodeId, false);
    if (!at) return refuse("SiteNode not found: " + siteNodeId.toString());
    if (branches_[*from].siteNodes[*at].deletedAt) return refuse("SiteNode is deleted: " + siteNodeId.toString());

    // A copy, because its subtopic and id are needed after the original has been edited and the
    // list of topics has grown.
    const SiteNode chosen = branches_[*from].siteNodes[*at];
    const auto order = restructuring::liveSubtreeInOrder(branches_[*from], siteNodeId);
    MakeTopicResult result;
    std::vector<SiteNode> copies;
    std::vector<std::optional<Uuid>> sourceParents;
    for (const auto& id : order) {
        const SiteNode& node = branches_[*from].siteNodes[*siteNodeIndex(branches_[*from], id, true)];
        SiteNode copy = node;
        copy.id = Uuid::random();
        result.siteNodeIdMapping[node.id] = copy.id;
        copy.pages.clear();
        for (const auto& page : node.pages) {
            if (page.deletedAt) continue;
            const Uuid pageCopyId = Uuid::random();
            result.pageIdMapping[page.id] = pageCopyId;
            copy.pages.push_back(page.duplicated(pageCopyId, true));
        }
        // The copy starts at its first open page, whichever page the source showed last; a node
        // without open pages gets none.
        copy.lastViewedPageId = copy.pages.empty() ? std::nullopt : std::optional<Uuid>(copy.pages.front().id);
        copy.seedCharacter = node.effectiveSeed();
        // Subtopics belong to the topic being left, so the old id would lead nowhere in the new
        // one.
        copy.subtopicId.reset();
        copy.deletedAt.reset();
        sourceParents.push_back(node.parentId);
        copies.push_back(std::move(copy));
    }
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (const auto parent = mapped(result.siteNodeIdMapping, sourceParents[i])) copies[i].parentId = parent;

    // From here on topics are reached by index or id, not by reference, as adding one may move the
    // list. `from` is used again below, which requires that the new topic does not shift the
    // earlier ones.
    const Uuid newId = appendEmptyBranch(name);
    const auto created = branchIndex(newId);
    if (!created) return refuse("Failed to find newly created branch");
    // Counted now, because the edit below moves the list away and the log line still needs the
    // number.
    const std::size_t copyCount = copies.size();
    editBranch(*created, [&](Branch& branch) { branch.siteNodes = std::move(copies); });

    const std::unordered_set<Uuid> moved(order.begin(), order.end());
    // Comes after the copies are in the new topic. The bindings are cleared before the deletion so
    // that no web view stays tied to both an original and its copy.
    editBranch(*from, [&](Branch& branch) {
        for (auto& node : branch.siteNodes) {
            if (!moved.count(node.id)) continue;
            node.clearWebViewBindings();  // the copies carry them now
            node.softDelete();
        }
    });
    if (chosen.subtopicId) cleanupEmptySubtopic(*chosen.subtopicId, *from);
    logDetailLine("📁 Created new topic '" + name + "' from siteNode '" + shortId(chosen.id) + "' with " +
            std::to_string(copyCount) + " total siteNodes, " + std::to_string(result.pageIdMapping.size()) +
            " page mappings");
    sendChangeNotice();
    save();
    // Looked up again by id and read last, so the topic handed back already contains the copied
    // nodes.
    result.branch = branches_[*branchIndex(newId)];
    return result;
}

}  // namespace ombrel
