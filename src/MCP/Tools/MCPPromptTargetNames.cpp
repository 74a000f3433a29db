/*
 * Turns the ids in a tool call's parameters into words a user can recognise. name picks a phrase
 * by the tool's name, reads the ids that tool takes and resolves them through branchName for
 * topics, pageDescriptor for pages, or the graph's map list. Where a lookup fails, some tools give
 * no name at all and others put a placeholder in the phrase, so a new tool must choose between the
 * two.
 */
#include "MCP/Tools/MCPPromptTargetNames.h"

#include "MCP/Tools/MCPToolArguments.h"
#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/TopicLookups.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel::mcp_prompt_target {

namespace {

std::string quoted(const std::string& text) { return "\"" + AIText::untrustedTitle(text) + "\""; }

// A deleted record with the id is passed over and the search goes on. The name comes back as
// stored, so callers have to put it through quoted before it reaches a prompt.
std::optional<std::string> branchName(const GraphContents& graph, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    for (const auto& topic : graph.branches())
        if (topic.id == *id && topic.isLive()) return topic.name;
    return std::nullopt;
}

/// "\"title\" in topic \"name\"" of a live page of a live site node of a live topic.
std::optional<std::string> pageDescriptor(const GraphContents& graph, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    // The lookup yields a position, not a record: at->branch indexes the same branch list that was
    // searched.
    const auto at = topic_lookups::findLivePageAt(graph.branches(), *id);
    if (!at) return std::nullopt;
    return quoted(topic_lookups::pageAt(graph.branches(), *at).title) + " in topic " +
           quoted(graph.branches()[at->branch].name);
}

std::optional<std::string> quotedOrNone(const std::optional<std::string>& name) {
    return name ? std::optional<std::string>(quoted(*name)) : std::nullopt;
}

}  // namespace

std::optional<std::string> name(const GraphContents& graph, const std::string& tool,
                                const std::optional<nlohmann::json>& params) {
    if (!params) return std::nullopt;
    const MCPToolArguments arguments(params);
    if (tool == "delete_topic" || tool == "rename_topic")
        return quotedOrNone(branchName(graph, arguments.uuid("branchId")));
    // A merge is named even when a topic is not found; the side that failed becomes a question
    // mark, as in "Rust" into "?".
    if (tool == "merge_topics")
        return quoted(branchName(graph, arguments.uuid("sourceBranchId")).value_or("?")) + " into " +
               quoted(branchName(graph, arguments.uuid("targetBranchId")).value_or("?"));
    if (tool == "add_page_to_topic" || tool == "create_subtopic" || tool == "publish_page") {
        const auto topic = branchName(graph, arguments.uuid("branchId"));
        return topic ? std::optional<std::string>("topic " + quoted(*topic)) : std::nullopt;
    }
    // An unknown page leaves the bare word page, so with both lookups failing the phrase is: move
    // page to "?".
    if (tool == "move_page_to_topic")
        return "move " + pageDescriptor(graph, arguments.uuid("pageId")).value_or("page") + " to " +
               quoted(branchName(graph, arguments.uuid("toBranchId")).value_or("?"));
    if (tool == "update_page_metadata" || tool == "pin_page" || tool == "unpin_page" || tool == "unpublish_page")
        return pageDescriptor(graph, arguments.uuid("pageId"));
    if (tool == "create_share_link") {
        // A live topic takes precedence over mapId; the map is tried only when branchId is absent
        // or matches no live topic.
        if (const auto topic = branchName(graph, arguments.uuid("branchId"))) return "topic " + quoted(*topic);
        const auto mapId = arguments.integer("mapId");
        if (!mapId) return std::nullopt;
        const auto& maps = graph.maps.get();
        const auto map = std::find_if(maps.begin(), maps.end(), [&](const Map& m) { return m.id == *mapId; });
        return map == maps.end() ? std::nullopt : std::optional<std::string>("map " + quoted(map->name));
    }
    // The topic does not exist yet, so there is nothing to look up and the name comes from the
    // call itself.
    if (tool == "create_topic") {
        const auto requested = arguments.string("name");
        return requested && !requested->empty() ? std::optional<std::string>(quoted(*requested)) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace ombrel::mcp_prompt_target
