// The read tools' answers about the maps, topics, site nodes and pages as the graph
// holds them, and about the page on screen and the history.

#include "MCP/Tools/MCPReadTools.h"

#include "MCP/MCPErrors.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/Tools/MCPToolArguments.h"
#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/TopicLookups.h"
#include "Platform/AppIdentity.h"
#include "Services/AI/AIText.h"
#include "Services/Organise/OrganiseDigest.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using nlohmann::json;

namespace {

// Sent as the message of an invalidParams error, with the same text whether the argument is
// missing, is not a string, or is a string that does not parse as a UUID.
constexpr const char* kBranchIdRequired = "branchId required (UUID string)";
constexpr const char* kPageIdRequired = "pageId required (UUID string)";

/// A page-derived text an answer carries outside the untrusted markers: it cannot
/// close or open them.
json nullableText(const std::optional<std::string>& text) {
    return text ? json(AIText::withoutMarkers(*text)) : json(nullptr);
}

/// The nine keys every page answer carries.
json shortPageAnswer(const Page& page) {
    return {{"id", page.id.toString()},
            {"url", page.url.absoluteString()},
            {"title", AIText::untrustedTitle(page.title)},
            {"isPinned", page.isPinned()},
            {"description", nullableText(page.description)},
            {"tldrSummary", nullableText(page.tldrSummary)},
            {"heroImageURL", page.heroImageURL ? json(page.heroImageURL->absoluteString()) : json(nullptr)},
            {"timestamp", page.timestamp.toIso8601()},
            {"lastVisitedAt", page.lastVisitedAt.toIso8601()}};
}

/// The site node's current page: its last viewed page, else its first live page.
std::optional<Uuid> currentPageIdOf(const SiteNode& node) {
    // The stored id wins without a look at the pages. With no stored id, and pages A (not live), B
    // and C (both live) in that order, the answer is B; with no live page it is none.
    if (node.lastViewedPageId) return node.lastViewedPageId;
    for (const auto& page : node.pages)
        if (page.isLive()) return page.id;
    return std::nullopt;
}

json pageAnswerInSiteNode(const Page& page, const SiteNode& node) {
    json answer = shortPageAnswer(page);
    const auto current = currentPageIdOf(node);
    answer["isCurrentInSiteNode"] = current && *current == page.id;
    return answer;
}

/// The first live topic with the id; else `notFound` "topic not found".
const Branch& liveTopic(const MCPGraphProvider& provider, const Uuid& id) {
    // The reference returned points into the provider's graph, so it must be used before that
    // graph can change. A missing graph ends at the same throw as an unknown id, and a deleted
    // topic is passed over, so it also reads as not found.
    if (const auto* graph = provider.graph())
        for (const auto& topic : graph->branches())
            if (topic.id == id && MCPReadTools::isLive(topic, *graph)) return topic;
    throw MCPDispatchError(MCPErrorCode::notFound, "topic not found");
}

// Pointers into the graph's own topics, not copies, in graph order. Deleted topics are included,
// so the caller has to filter. No graph gives an empty list.
std::vector<const Branch*> topicsOf(const GraphContents* graph) {
    std::vector<const Branch*> topics;
    if (graph)
        for (const auto& topic : graph->branches()) topics.push_back(&topic);
    return topics;
}

}  // namespace

// A topic also counts as gone when no map in the graph carries its mapId: with maps 1 and 2, a
// topic of map 3 is not live even though its deletedAt is unset.
bool MCPReadTools::isLive(const Branch& topic, const GraphContents& graph) {
    if (topic.deletedAt) return false;
    const auto& maps = graph.maps.get();
    return std::any_of(maps.begin(), maps.end(), [&](const Map& map) { return map.id == topic.mapId; });
}

namespace {

// The lookups answer with positions, which this turns into pointers. The positions hold only for
// the graph that was searched, and the pointers only while its topics and their site nodes stay in
// place.
std::optional<std::pair<const Branch*, const SiteNode*>> siteNodeAt(
    const GraphContents& graph, const std::optional<topic_lookups::SiteNodeAt>& at) {
    if (!at) return std::nullopt;
    const Branch& topic = graph.branches()[at->branch];
    return std::make_pair(&topic, &topic.siteNodes[at->node]);
}

}  // namespace

std::optional<std::pair<const Branch*, const SiteNode*>> MCPReadTools::findSiteNode(const GraphContents& graph,
                                                                                   const Uuid& id) {
    // isLive needs the graph's maps while the lookup is handed just the topics, so the rule goes
    // in as a predicate that captures the graph.
    const auto live = [&](const Branch& topic) { return isLive(topic, graph); };
    return siteNodeAt(graph, topic_lookups::findSiteNodeAt(graph.branches(), id, true, live));
}

std::optional<std::pair<const Branch*, const SiteNode*>> MCPReadTools::findContainingSiteNode(
    const GraphContents& graph, const Uuid& pageId) {
    const auto live = [&](const Branch& topic) { return isLive(topic, graph); };
    return siteNodeAt(graph, topic_lookups::findSiteNodeHoldingPage(graph.branches(), pageId, true, live));
}

// The empty values are made explicitly because a pair of empty braces would not give the required
// key an array.
json MCPReadTools::emptyObjectSchema() {
    return {{"type", "object"}, {"properties", json::object()}, {"required", json::array()}};
}

json MCPReadTools::listMaps(const MCPGraphProvider& provider) {
    json maps = json::array();
    const auto* graph = provider.graph();
    if (!graph) return maps;
    for (const auto& map : graph->maps.get()) {
        // Each map scans all topics and leaves the deleted ones out: three topics of map 1, one of
        // them deleted, give a branchCount of 2.
        const auto count = std::count_if(graph->branches().begin(), graph->branches().end(), [&](const Branch& b) {
            return b.mapId == map.id && !b.deletedAt;
        });
        maps.push_back({{"id", map.id},
                        {"name", AIText::untrustedTitle(map.name)},
                        {"isActive", map.id == provider.currentMapId()},
                        {"lastAccessedAt", map.lastAccessedAt.toIso8601()},
                        {"branchCount", count}});
    }
    return maps;
}

json MCPReadTools::getCurrentState(const MCPGraphProvider& provider) {
    const auto* graph = provider.graph();
    const auto mapId = provider.currentMapId();
    // Stands when there is no graph or when no map has the current id; the id itself is answered
    // as the provider gives it.
    std::string mapName = "Default";
    // Stays null when there is no graph, no current site node, or when findSiteNode rejects the
    // id, for instance because its topic was deleted.
    json siteNode = nullptr;
    if (graph) {
        const auto& maps = graph->maps.get();
        const auto map = std::find_if(maps.begin(), maps.end(), [&](const Map& m) { return m.id == mapId; });
        if (map != maps.end()) mapName = map->name;
        if (const auto id = provider.currentSiteNodeId())
            if (const auto found = findSiteNode(*graph, *id)) {
                // The currentPageId below is the stored last viewed page alone; unlike
                // currentPageIdOf, it does not fall back to the first live page.
                const auto& [topic, node] = *found;
                siteNode = {{"id", node->id.toString()},
                            {"topic", AIText::untrustedTitle(node->topic)},
                            {"branchId", topic->id.toString()},
                            {"branchName", AIText::untrustedTitle(topic->name)},
                            {"currentPageId", node->lastViewedPageId ? json(node->lastViewedPageId->toString())
                                                                     : json(nullptr)}};
            }
    }
    // Asked outside the graph check, so an address and a title can be answered while there is no
    // graph.
    const auto url = provider.currentURL();
    const auto title = provider.currentTitle();
    return {{"currentMapId", mapId},
            {"currentMapName", AIText::untrustedTitle(mapName)},
            {"currentSiteNode", siteNode},
            {"currentURL", url ? json(url->absoluteString()) : json(nullptr)},
            {"currentTitle", title ? json(AIText::untrustedTitle(*title)) : json(nullptr)}};
}

json MCPReadTools::listTopics(const MCPGraphProvider& provider, const std::optional<json>& params) {
    const MCPToolArguments arguments(params);
    // A mapId of the wrong kind, such as the string "3", reads as absent and so selects the
    // current map instead of failing.
    const auto mapId = arguments.integer("mapId").value_or(provider.currentMapId());
    const bool includeDeleted = arguments.boolean("includeDeleted").value_or(false);
    json topics = json::array();
    const auto* graph = provider.graph();
    // Checked before the loop because a topic can still carry the id of a map that is not live.
    // The includeDeleted flag lifts the deletedAt test only, not this one.
    if (!graph || !graph->liveMapIds().contains(mapId)) return topics;
    for (const auto* topic : topicsOf(graph)) {
        if (topic->mapId != mapId || (topic->deletedAt && !includeDeleted)) continue;
        std::int64_t siteNodeCount = 0;
        std::int64_t pageCount = 0;
        for (const auto& node : topic->siteNodes) {
            // A node that is not live adds neither itself nor its pages: two live nodes with 2 and
            // 3 deck pages beside a closed one give siteNodeCount 2 and pageCount 5.
            if (!node.isLive()) continue;
            ++siteNodeCount;
            pageCount += static_cast<std::int64_t>(node.deckPages().size());
        }
        topics.push_back({{"id", topic->id.toString()},
                          {"name", AIText::untrustedTitle(topic->name)},
                          {"colorIndex", topic->colorIndex},
                          {"contentSummary", topic->contentSummary},
                          {"semanticKeywords", topic->semanticKeywords},
                          {"siteNodeCount", siteNodeCount},
                          {"pageCount", pageCount},
                          {"lastInteractedAt", topic->lastInteractedAt.toIso8601()}});
    }
    return topics;
}

json MCPReadTools::getTopic(const MCPGraphProvider& provider, const std::optional<json>& params) {
    // The id is read before the graph, so a malformed one fails with invalidParams even when there
    // is no graph; a well-formed but unknown one fails with notFound in liveTopic.
    const Uuid id = MCPToolArguments(params).requiredUuid("branchId", kBranchIdRequired);
    const Branch& topic = liveTopic(provider, id);
    json subtopics = json::array();
    for (const auto& subtopic : topic.subtopics)
        if (subtopic.isActive())
            subtopics.push_back({{"id", subtopic.id.toString()},
                                 {"name", AIText::untrustedTitle(subtopic.name)},
                                 {"parentId", subtopic.parentId ? json(subtopic.parentId->toString()) : json(nullptr)}});
    json siteNodes = json::array();
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive()) continue;
        json pages = json::array();
        // These are the same deckPages that listTopics counts, so for an unchanged graph its
        // pageCount equals the number of pages listed here.
        for (const auto& page : node.deckPages()) pages.push_back(pageAnswerInSiteNode(page, node));
        siteNodes.push_back({{"id", node.id.toString()},
                             {"topic", AIText::untrustedTitle(node.topic)},
                             {"subtopicId", node.subtopicId ? json(node.subtopicId->toString()) : json(nullptr)},
                             {"pages", std::move(pages)}});
    }
    return {{"id", topic.id.toString()},
            {"name", AIText::untrustedTitle(topic.name)},
            {"mapId", topic.mapId},
            {"contentSummary", topic.contentSummary},
            {"semanticKeywords", topic.semanticKeywords},
            {"subtopics", std::move(subtopics)},
            {"siteNodes", std::move(siteNodes)},
            {"createdAt", topic.createdAt.toIso8601()},
            {"lastInteractedAt", topic.lastInteractedAt.toIso8601()}};
}

json MCPReadTools::listPagesInTopic(const MCPGraphProvider& provider, const std::optional<json>& params) {
    const Uuid id = MCPToolArguments(params).requiredUuid("branchId", kBranchIdRequired);
    const Branch& topic = liveTopic(provider, id);
    json pages = json::array();
    // Flattens what getTopic nests. The grouping by node is lost that way, so each entry names its
    // site node itself.
    for (const auto& node : topic.siteNodes) {
        if (!node.isLive()) continue;
        for (const auto& page : node.deckPages()) {
            json entry = pageAnswerInSiteNode(page, node);
            entry["siteNodeId"] = node.id.toString();
            entry["siteNodeTopic"] = AIText::untrustedTitle(node.topic);
            pages.push_back(std::move(entry));
        }
    }
    return pages;
}

json MCPReadTools::getPage(const MCPGraphProvider& provider, const std::optional<json>& params) {
    const Uuid id = MCPToolArguments(params).requiredUuid("pageId", kPageIdRequired);
    if (const auto* graph = provider.graph()) {
        const auto live = [&](const Branch& topic) { return isLive(topic, *graph); };
        // Three positions come back, for the topic, the node and the page. The last one is an
        // index into node.pages, not into deckPages, so using the deck list below could pick
        // another page or run past its end.
        if (const auto at = topic_lookups::findLivePageAt(graph->branches(), id, live)) {
            const Branch& topic = graph->branches()[at->branch];
            const SiteNode& node = topic.siteNodes[at->node];
            json answer = pageAnswerInSiteNode(node.pages[at->page], node);
            answer["siteNodeId"] = node.id.toString();
            answer["branchId"] = topic.id.toString();
            answer["mapId"] = topic.mapId;
            return answer;
        }
    }
    throw MCPDispatchError(MCPErrorCode::notFound, "page not found");
}

json MCPReadTools::mapDigest(const MCPGraphProvider& provider) {
    const auto* graph = provider.graph();
    if (!graph) return {{"digest", organise_digest::build({}, provider.currentMapId())}};
    return {{"digest", organise_digest::build(graph->branches(), provider.currentMapId())}};
}

json MCPReadTools::getNavigationHistory(MCPGraphProvider& provider, const std::optional<json>& params) {
    const auto limit = MCPToolArguments(params).integer("limit").value_or(50);
    json entries = json::array();
    // The provider takes an int, and a bare cast could wrap: 4294967297 would become 1, while the
    // clamp gives 2147483647. Zero and small negative limits are passed on as they are.
    const int bounded = static_cast<int>(std::clamp<std::int64_t>(limit, INT32_MIN, INT32_MAX));
    for (const auto& entry : provider.recentNavigationHistory(bounded))
        entries.push_back({{"pageId", entry.pageId.toString()},
                           {"url", entry.url.absoluteString()},
                           {"title", entry.title ? json(AIText::untrustedTitle(*entry.title)) : json(nullptr)},
                           {"branchId", entry.branchId.toString()},
                           {"visitedAt", entry.visitedAt.toIso8601()}});
    return entries;
}

json MCPReadTools::ping(const MCPToolRegistry& registry) {
    // The tools an agent can call, in name order; the protocol's own methods are none.
    std::vector<std::string> names;
    // Taken from the registry at each call, so the list follows tools registered since the last
    // ping.
    for (const auto& definition : registry.userFacingToolDefinitions()) names.push_back(definition.name);
    return {{"server", "ombrel"}, {"version", platform::kApplicationVersion}, {"phase", 1}, {"tools", names}};
}

}  // namespace ombrel
