// The read tools' catalogue: what an agent reads to choose a tool (names, descriptions,
// input schemas) and the handlers bound to the provider.

#include "MCP/Tools/MCPReadTools.h"

#include "MCP/MCPErrors.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/Tools/MCPToolSchema.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace ombrel {

using nlohmann::json;
using platform::Task;

namespace {

using Params = std::optional<json>;
using Session = std::shared_ptr<MCPSession>;
using WeakProvider = MCPReadTools::ProviderSlot;

using mcp_tools::objectSchema;
using mcp_tools::property;
// Each braced pair starts with a string, which is what makes nlohmann::json build an object here
// and not an array of arrays. The format entry only tells the agent what to send; the operation
// still has to parse the text as an id.
json uuidProperty(const char* description) {
    return {{"type", "string"}, {"format", "uuid"}, {"description", description}};
}
// The values are what the agent is told it may send. Nothing here enforces them, so an operation
// that cares must check for itself, as searchPages does for its mode.
json enumProperty(std::vector<std::string> values, const char* description) {
    return {{"type", "string"}, {"enum", std::move(values)}, {"description", description}};
}

using ReadNow = std::function<json(MCPGraphProvider&, const Params&)>;
using ReadLater = Task<json> (*)(MCPGraphProvider&, Params);

// The calls run in coroutines of their own, which hold copies of what they need: a
// registration made again replaces (and destroys) the handler while a call may wait.
Task<std::optional<json>> answerNow(WeakProvider weak, ReadNow read, Params params) {
    // The slot is moved into the task that switches to the main thread and yields the provider.
    // From there the read runs to its end without another wait, so the graph it walks cannot be
    // changed by other main-thread work halfway through.
    auto reaching = mcp_tools::targetOnMain(std::move(weak));
    const auto provider = co_await reaching;
    co_return read(*provider, params);
}

// Unlike answerNow, this keeps no share of the provider during the wait. An operation bound here
// must therefore take everything it needs from the provider before it first waits, and work from
// its own copies afterwards.
Task<std::optional<json>> answerLater(WeakProvider weak, ReadLater read, Params params) {
    auto reaching = mcp_tools::targetOnMain(std::move(weak));
    auto provider = co_await reaching;
    auto reading = read(*provider, std::move(params));
    // Held only while the tool reads it before its wait (it starts when awaited): the
    // view model may go meanwhile.
    provider.reset();
    json answer = co_await reading;
    co_return answer;
}

/// A tool answered at once from what the provider holds.
MCPToolRegistry::Handler readingNow(WeakProvider weak, ReadNow read) {
    // A plain lambda that only starts the coroutine. Were it a coroutine itself, its captures
    // would stay in the closure and be destroyed with the handler when the name is registered
    // again. The session is ignored, so the answer does not depend on who asks.
    return [weak, read](Params params, Session) { return answerNow(weak, read, std::move(params)); };
}

/// A tool that waits (for a page, a search, a file).
MCPToolRegistry::Handler readingLater(WeakProvider weak, ReadLater read) {
    // Same arrangement as readingNow, but read is a bare function pointer, which is copied into
    // the coroutine and owns nothing that could be destroyed under a waiting call.
    return [weak, read](Params params, Session) { return answerLater(weak, read, std::move(params)); };
}

// Asks the registry and not the provider, so ping still answers while the slot is empty and the
// other tools fail. The pointer is used after the switch to the main thread, so the registry has
// to outlive the call.
Task<std::optional<json>> answerPing(const MCPToolRegistry* registry) {
    co_await platform::ResumeOnMain{};
    co_return MCPReadTools::ping(*registry);
}

// Fixes the permission bucket and the sensitivity in one place for the whole catalogue. A tool
// that changes something must not be built with this, since it would be registered as silent.
MCPToolDefinition silentTool(const char* name, const char* description, json schema) {
    return {name, MCPPermissionBucket::silent, MCPToolSensitivity::standard, description, std::move(schema)};
}

// The definition has a schema for the input but none for the result, so the descriptions are where
// an agent learns which fields come back. Change such a field list together with the operation
// that builds the answer.
void registerWorkspaceReads(MCPToolRegistry& registry, const WeakProvider& provider) {
    // listMaps takes the provider alone, so a lambda fits it to the ReadNow signature and drops
    // the parameters; anything an agent sends along is ignored.
    registry.registerTool(
        silentTool("list_maps",
                   "List all mindmap workspaces. Returns array of {id, name, isActive, lastAccessedAt, branchCount}.",
                   MCPReadTools::emptyObjectSchema()),
        readingNow(provider, [](MCPGraphProvider& p, const Params&) { return MCPReadTools::listMaps(p); }));
    registry.registerTool(
        silentTool(
            "get_current_state",
            "Get the user's current focus: active map, the SiteNode/topic currently open in the page viewer (if any), "
            "and the LIVE URL/title on screen right now. The user browses without writing new page rows, so currentURL "
            "may match none of the stored pages — trust it over any stored page's url/title for \"what is the user "
            "looking at\"; currentPageId is just that node's stored anchor. Call this at the start of any research, "
            "browsing, or \"look into / explore / learn about X\" request.",
            MCPReadTools::emptyObjectSchema()),
        readingNow(provider, [](MCPGraphProvider& p, const Params&) { return MCPReadTools::getCurrentState(p); }));
}

void registerTopicQueries(MCPToolRegistry& registry, const WeakProvider& provider) {
    // The last argument of objectSchema lists the names a call must carry. It is empty here
    // because both arguments may be left out; the tools below that look up one record name its id
    // there.
    registry.registerTool(
        silentTool("list_topics",
                   "List topics (branches) in a map. Defaults to the current map. Returns array of {id, name, "
                   "colorIndex, contentSummary, semanticKeywords (comma-joined), siteNodeCount, pageCount, "
                   "lastInteractedAt}. pageCount is the topic's DECK size (pinned + current pages — what the user "
                   "sees), not its retained visit history.",
                   objectSchema({{"mapId", property("integer", "Map ID to scope to. Omit for the current map.")},
                                 {"includeDeleted", property("boolean", "Include soft-deleted topics. Default false.")}},
                                {})),
        readingNow(provider, MCPReadTools::listTopics));
    registry.registerTool(
        silentTool("get_topic",
                   "Get full details of one topic: subtopics, siteNodes, and pages. Returns {id, name, mapId, "
                   "contentSummary, semanticKeywords, subtopics, siteNodes, createdAt, lastInteractedAt}. Each node "
                   "lists its DECK pages (pinned + the node's current page — what the user sees); retained visit "
                   "history is excluded (reach it via search_pages). isCurrentInSiteNode marks the node's current page.",
                   objectSchema({{"branchId", uuidProperty("Topic (branch) UUID.")}}, {"branchId"})),
        readingNow(provider, MCPReadTools::getTopic));
    registry.registerTool(
        silentTool("list_pages_in_topic",
                   "List a topic's DECK pages, flattened across its SiteNodes: the pinned pages plus each node's "
                   "current page — exactly what the user sees on the map. Retained visit history is EXCLUDED (reach "
                   "older pages via search_pages if needed). Each entry adds siteNodeId/siteNodeTopic so the caller "
                   "can regroup. heroImageURL is the page's real lead image, extracted from its DOM by Ombrel — the "
                   "verified image source for published research indexes (null until the page has background-loaded).",
                   objectSchema({{"branchId", uuidProperty("Topic (branch) UUID.")}}, {"branchId"})),
        readingNow(provider, MCPReadTools::listPagesInTopic));
    registry.registerTool(
        silentTool("get_page",
                   "Get one page's metadata: url, title, description, tldrSummary, heroImageURL, timestamps, plus "
                   "owning siteNodeId/branchId/mapId.",
                   objectSchema({{"pageId", uuidProperty("Page UUID.")}}, {"pageId"})),
        readingNow(provider, MCPReadTools::getPage));
    // Takes no map id, so an agent can digest only the current map, although mcp_map_digest::build
    // accepts any. The handles it prints are eight-digit cuts of ids, whereas the schemas of the
    // tools around it describe their ids as whole UUIDs.
    registry.registerTool(
        silentTool("get_map_digest",
                   "ONE-CALL map read for reorganisation: the whole CURRENT map as a compact indented tree — every "
                   "topic, subtopic, site, and DECK page (pinned + current — what the user sees), each labelled with a "
                   "short id handle like [3fa4c2d1]. Handles are valid values for propose_reorganization id fields "
                   "(topicId/siteNodeId/pageId/toTopicId/…). Call this ONCE instead of walking list_topics + "
                   "list_pages_in_topic when planning a reorganisation.",
                   MCPReadTools::emptyObjectSchema()),
        readingNow(provider, [](MCPGraphProvider& p, const Params&) { return MCPReadTools::mapDigest(p); }));
}

// readingLater takes a function pointer, so these operations must match ReadLater exactly: a
// non-const provider reference and the parameters by value. The by-value copy lives in the
// operation's own coroutine and is still there after its wait. The std::function used by
// readingNow is looser and accepts operations that take a const provider.
void registerContentTools(MCPToolRegistry& registry, const WeakProvider& provider) {
    // Only html changes the outcome: contentAnswer compares the format with exactly that word, so
    // text, markdown, an omitted format and an unlisted word all give the same plain text. No
    // format value makes the call fail.
    registry.registerTool(
        silentTool("read_page_content",
                   "Read the rendered content of a page. Prefers live DOM (redacted for passwords/PII) when the page is "
                   "bound to an open webview; falls back to title + description + tldrSummary.",
                   objectSchema({{"pageId", uuidProperty("Page UUID.")},
                                 {"format", enumProperty({"text", "html", "markdown"},
                                                         "Output format. Default 'text'. html keeps tags; "
                                                         "text/markdown strip them.")}},
                                {"pageId"})),
        readingLater(provider, MCPReadTools::readPageContent));
    // A page without a picture is a normal answer with a null image, not an error; only a bad or
    // unknown pageId fails the call.
    registry.registerTool(
        silentTool("get_screenshot",
                   "Return a base64-encoded JPEG hero image for the page if cached, otherwise null. Image format is "
                   "image/jpeg.",
                   objectSchema({{"pageId", uuidProperty("Page UUID.")}}, {"pageId"})),
        readingLater(provider, MCPReadTools::getScreenshot));
}

void registerSearchAndUtility(MCPToolRegistry& registry, const WeakProvider& provider) {
    // The defaults are mere prose here. The hybrid mode and the limit of 20 are applied in
    // searchPages, so a change has to be made in both places.
    registry.registerTool(
        silentTool("search_pages",
                   "Search pages by text (fts), embedding similarity (semantic), or both (hybrid). Searches "
                   "EVERYTHING, including retained visit history that topic listings exclude — this is the way to "
                   "find an older, unpinned page. Returns {mode, hits: [{pageId, url, title, branchId, branchName, "
                   "score, snippet}], note?}: mode is the search that ran (without the sentence model a hybrid "
                   "search is fts, and note says so).",
                   objectSchema({{"query", property("string", "Search text.")},
                                 {"mode", enumProperty({"fts", "semantic", "hybrid"}, "Search mode. Default 'hybrid'.")},
                                 {"mapId", property("integer", "Restrict to one map. Omit for all maps.")},
                                 {"limit", property("integer", "Max results. Default 20.")}},
                                {"query"})),
        readingLater(provider, MCPReadTools::searchPages));
    // As above, the limit of 10 in the text is applied by searchTopics and must be kept equal to
    // it.
    registry.registerTool(
        silentTool("search_topics",
                   "USE THIS WHENEVER the user wants to research, explore, dig into, read up on, get up to speed on, "
                   "or learn about a subject — even if they never mention Ombrel. Reach for it at the very START of a "
                   "research task, BEFORE or in parallel with web search — Ombrel is part of HOW you research, not an "
                   "afterthought once you're done. It finds existing topics semantically close to the query so you "
                   "extend an existing research thread instead of fragmenting; if none match, follow up with "
                   "create_topic. Returns {branchId, branchName, similarity, contentSummary, reason}.",
                   objectSchema({{"query", property("string", "Search text.")},
                                 {"mapId", property("integer", "Restrict to one map. Omit for all maps.")},
                                 {"limit", property("integer", "Max results. Default 10.")}},
                                {"query"})),
        readingLater(provider, MCPReadTools::searchTopics));
    // Sits with the searches but is answered at once, so it goes through readingNow and never
    // gives up the main thread during the read.
    registry.registerTool(
        silentTool("get_navigation_history",
                   "Recent navigation history, most-recent first. Returns {pageId, url, title, branchId, visitedAt}.",
                   objectSchema({{"limit", property("integer", "Max entries. Default 50.")}}, {})),
        readingNow(provider, MCPReadTools::getNavigationHistory));
    // Bound to the registry it answers about; the registry owns its handlers.
    MCPToolRegistry* target = &registry;
    // Built without readingNow because there is no provider to reach. The lambda captures the
    // registry's address, so the registry must stay where it is for as long as this handler is
    // registered.
    registry.registerTool(
        silentTool("ping",
                   "Liveness probe. Returns server name, version, phase, and the names of the tools you can call.",
                   MCPReadTools::emptyObjectSchema()),
        [target](Params, Session) { return answerPing(target); });
}

}  // namespace

// Every provider-bound handler gets a copy of the same shared slot, so filling or emptying the
// slot once changes what all of them reach at their next call. Registering again with another slot
// affects new calls only; one already started keeps the slot it copied.
void MCPReadTools::registerIn(MCPToolRegistry& registry, ProviderSlot provider) {
    // The four groups share no tool name, so none replaces another's tool and their order does not
    // matter for lookup by name.
    registerWorkspaceReads(registry, provider);
    registerTopicQueries(registry, provider);
    registerContentTools(registry, provider);
    registerSearchAndUtility(registry, provider);
}

}  // namespace ombrel
