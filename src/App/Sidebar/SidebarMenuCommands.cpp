/*
 * Turns the text target of a sidebar menu entry into an action on the mind map. The target is
 * split into a command word, a topic id, a second id and a number; the topic is then looked up in
 * the graph as it stands now, and a chain of comparisons picks the branch to run. Some commands
 * change the graph directly, some only call a handler, and some do both, telling the handler after
 * the change. A word the chain doesn't know has no effect.
 */
#include "App/Sidebar/SidebarMenuCommands.h"

#include "App/Nodes/NodeTreeActions.h"
#include "App/Sidebar/MoveRequests.h"
#include "Models/MindmapGraph.h"

#include <algorithm>
#include <vector>

namespace ombrel::sidebar {

namespace {

/// The command behind a menu entry: "<what>|<topic>|<record>|<number>".
struct SidebarMenuTarget {
    std::string what;
    std::optional<Uuid> branchId;
    std::optional<Uuid> recordId;
    std::int64_t number = 0;
};

// Empty parts are kept, so "pin|<topic>||" still counts as four parts, with number 0. The ids are
// stored as parsed, so the caller has to check that they hold a value.
std::optional<SidebarMenuTarget> parseSidebarMenuTarget(const std::string& target) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto bar = target.find('|', start);
        parts.push_back(target.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // The count must match exactly, so a fifth part has to be cut off before the call.
    if (parts.size() != 4) return std::nullopt;
    SidebarMenuTarget command;
    command.what = parts[0];
    command.branchId = Uuid::parse(parts[1]);
    command.recordId = Uuid::parse(parts[2]);
    // std::stoll throws both for text that is not a number and for one too large for 64 bits;
    // either way the whole target is refused. Empty text is turned into 0 first, since it would
    // throw too.
    try {
        command.number = parts[3].empty() ? 0 : std::stoll(parts[3]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return command;
}

}  // namespace

void runMenuCommand(MindmapGraph& graph, const std::string& target, const MenuCommandHandlers& h) {
    // A subtopic merge carries its target after the four usual parts.
    std::string head = target;
    std::optional<Uuid> extra;
    // Four bars mean five parts: "merge-sub|T|S||X" becomes the head "merge-sub|T|S|", which has
    // four parts again, and the extra id X.
    if (std::count(target.begin(), target.end(), '|') == 4) {
        const auto bar = target.rfind('|');
        head = target.substr(0, bar);
        extra = Uuid::parse(target.substr(bar + 1));
    }
    const auto command = parseSidebarMenuTarget(head);
    if (!command || !command->branchId) return;
    const Uuid branchId = *command->branchId;
    const Branch* b = nullptr;
    for (const auto& candidate : graph.branches())
        if (candidate.id == branchId) {
            b = &candidate;
            break;
        }
    if (!b) return;  // the topic has gone since the menu opened
    const auto& what = command->what;
    // Stays optional: the branches that dereference it test it first, so an entry without its
    // second id falls through to nothing.
    const auto record = command->recordId;
    if (what == "explore") {
        if (h.beginHere) h.beginHere(branchId, std::nullopt);
    } else if (what == "collapse") {
        graph.toggleCollapsed(branchId);
    } else if (what == "share") {
        if (h.share) h.share(branchId);
    } else if (what == "summary") {
        if (h.generateSummary) h.generateSummary(branchId);
    } else if (what == "organise") {
        if (h.organise) h.organise(branchId);
    } else if (what == "pin") {
        graph.togglePinned(branchId);
    } else if (what == "hide-others") {
        graph.hideOtherBranches(branchId);
    } else if (what == "show-others") {
        graph.showRecentBranches();
    } else if (what == "merge-topic") {
        // The second topic gets its own check against the present branches and map, as the lookup
        // above covered only the first.
        if (!record || !isListedBranchOfMap(graph.branches(), graph.currentMapId.get(), *record)) return;
        const auto result = graph.mergeBranch(branchId, *record);
        if (result.success && h.mergeBranch) h.mergeBranch(result);
    } else if (what == "move-to-map") {
        if (h.moveBranchToMap) h.moveBranchToMap(branchId, command->number);
    } else if (what == "upgrade") {
        if (h.upgradeToMap) h.upgradeToMap(branchId);
    } else if (what == "close-topic") {
        graph.closeBranch(branchId);
    } else if (what == "recolor") {
        graph.recolorBranch(branchId, command->number);
    } else if (what == "explore-sub" || what == "explore-node") {
        // The record is passed on unchecked; when absent, the handler gets the same empty value as
        // for "explore".
        if (h.beginHere) h.beginHere(branchId, record);
    } else if (what == "sub-to-topic" && record) {
        const auto made = graph.moveSubtopicToNewTopic(*record, branchId);
        // The handler wants the first site node's id, so a new topic without nodes is not
        // reported; front() on an empty list would be undefined.
        if (made && !made->siteNodes.empty() && h.topicCreated) h.topicCreated(made->id, made->siteNodes.front().id);
    } else if (what == "merge-sub" && record && extra) {
        // The merge runs in the if's initialiser, so it happens even with no handler set; only the
        // report depends on the handler.
        if (const auto merged = graph.mergeSubtopic(*record, *extra, branchId); merged && h.subtopicMerged)
            h.subtopicMerged(*merged, *extra, branchId);
    } else if (what == "remove-sub" && record) {
        graph.removeSubtopic(*record, branchId);
    } else if (what == "remove-sub-all" && record) {
        graph.removeSubtopicWithSubtree(*record, branchId);
    } else if (what == "insert-sub" && record) {
        if (const auto made = graph.makeSubtopic(*record, branchId, "New Subtopic"); made && h.subtopicCreated)
            h.subtopicCreated(made->id, branchId, *record);
    } else if (what == "node-to-topic" && record) {
        makeTopicFromSiteNode(graph, *record, branchId, h.topicCreated, h.makeTopicFromSiteNode);
    } else if (what == "close-siblings" && record) {
        // The node is looked up in the topic first, so an id no longer found there closes nothing.
        if (const auto node = b->findSiteNode(*record, false); node && h.closeSiblings) h.closeSiblings(node->id);
    } else if (what == "close-node" && record) {
        // The last argument is the handler's includeSubtree: only the node itself is to go.
        if (const auto node = b->findSiteNode(*record, false); node && h.pruneSiteNode) h.pruneSiteNode(node->id, false);
    }
}

}  // namespace ombrel::sidebar
