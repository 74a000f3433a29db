// The read tools that wait: a page's content and picture, and the searches.

#include "MCP/Tools/MCPReadTools.h"

#include "MCP/MCPErrors.h"
#include "MCP/Tools/DOMRedactor.h"
#include "MCP/Tools/MCPToolArguments.h"
#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Platform/Crypto.h"
#include "Platform/UnicodeText.h"
#include "Services/AI/AIText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace ombrel {

using nlohmann::json;
using platform::Task;

namespace {

// Shared by both page tools, so a missing id reads the same from either.
constexpr const char* kContentPageIdRequired = "pageId required (UUID string)";

// Clamped before the cast, because a value outside the range of int would otherwise turn into an
// unrelated number: 3000000000 becomes 2147483647. Zero and negative limits pass through unchanged
// and are left to the provider.
int boundedLimit(std::int64_t limit) {
    return static_cast<int>(
        std::clamp<std::int64_t>(limit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

/// The search text: a non-empty string; else `invalidParams` "query required".
std::string requiredQuery(const MCPToolArguments& arguments) {
    auto query = arguments.string("query");
    if (!query || query->empty()) throw MCPDispatchError(MCPErrorCode::invalidParams, "query required");
    return std::move(*query);
}

/// The page the content tools read: the first with the id in the first live site node
/// of a live topic that holds it; `live` asks for a page that is not deleted.
Page contentPage(const MCPGraphProvider& provider, const Uuid& id, bool live) {
    // Without a graph the answer is the same "page not found" as for an unknown id. The page is
    // returned by value because the callers use it after a wait, when the graph may have changed
    // and a reference into it might no longer hold.
    const auto* graph = provider.graph();
    if (const auto found = graph ? MCPReadTools::findContainingSiteNode(*graph, id) : std::nullopt) {
        const auto& pages = found->second->pages;
        // Only the one node found above is searched. Within it a deleted record is skipped in
        // favour of a live one with the same id, but if it has none the call fails without trying
        // other nodes.
        const auto page = std::find_if(pages.begin(), pages.end(),
                                       [&](const Page& p) { return p.id == id && (!live || p.isLive()); });
        if (page != pages.end()) return *page;
    }
    throw MCPDispatchError(MCPErrorCode::notFound, "page not found");
}

}  // namespace

// Works from its arguments alone, without provider or graph, so it can run after the wait. It
// picks the body, bounds it, and only then fences it.
json MCPReadTools::contentAnswer(const Page& page, const std::optional<MCPLiveDocument>& live,
                                 const std::string& format) {
    std::string body;
    bool redactionsApplied = false;
    bool truncated = false;
    if (live) {
        // Redacted first: no form of the answer can carry what was blanked.
        auto redaction = DOMRedactor::redactWithReport(live->html);
        redactionsApplied = redaction.redactionsApplied;
        body = format == "html" ? std::move(redaction.html) : DOMRedactor::textOf(redaction.html);
        // The document may have been cut before it got here, so the answer can count as truncated
        // even when the body is far below the limit.
        truncated = live->cut;
    } else {
        std::vector<std::string> parts;
        // Empty parts are dropped before joining so that no blank paragraphs appear: title "Rust",
        // no description and summary "A language" give two paragraphs with one empty line between
        // them.
        for (const std::string& part : {AIText::untrustedTitle(page.title), page.description.value_or(std::string()),
                                        page.tldrSummary.value_or(std::string())})
            if (!part.empty()) parts.push_back(part);
        body = AIText::joined(parts, "\n\n");
    }
    // The maximum size_t switches off the other bound, so only the character count cuts. Cutting
    // before the text is fenced keeps the fence itself whole.
    std::string kept = unicode::boundedPrefix(body, kMaxContentCharacters, std::numeric_limits<std::size_t>::max());
    // A kept prefix shorter in bytes means something was dropped: 200,001 ASCII letters keep
    // 200,000 and count as truncated, while exactly 200,000 do not.
    truncated = truncated || kept.size() < body.size();
    return {{"pageId", page.id.toString()},
            {"url", page.url.absoluteString()},
            {"title", AIText::untrustedTitle(page.title)},
            {"content", AIText::untrusted(kept)},
            {"redactionsApplied", redactionsApplied},
            {"truncated", truncated}};
}

// The id is checked first, then the page is looked up, and only then is the live document asked
// for, so a bad call fails without waiting. A page with no live document is still answered, from
// its stored fields.
Task<json> MCPReadTools::readPageContent(MCPGraphProvider& provider, std::optional<json> params) {
    const MCPToolArguments arguments(params);
    const Uuid id = arguments.requiredUuid("pageId", kContentPageIdRequired);
    const std::string format = arguments.string("format").value_or("text");
    // The record is read before the wait: the answer names the page as it was asked for.
    const Page page = contentPage(provider, id, true);
    auto reading = provider.liveHTML(id);
    const auto live = co_await reading;
    co_return contentAnswer(page, live, format);
}

Task<json> MCPReadTools::getScreenshot(MCPGraphProvider& provider, std::optional<json> params) {
    const Uuid id = MCPToolArguments(params).requiredUuid("pageId", kContentPageIdRequired);
    // Passing false accepts a deleted page too, unlike readPageContent, as long as its site node
    // and topic are live.
    const Page page = contentPage(provider, id, false);
    auto reading = provider.pageImage(page.url);
    const auto image = co_await reading;
    // Both branches of the image choice are wrapped in json so that they have one type; a missing
    // picture becomes null with the default format.
    co_return json{{"pageId", page.id.toString()},
                   {"imageBase64", image ? json(crypto::encodeBase64(image->bytes)) : json(nullptr)},
                   {"format", image ? image->mimeType : std::string("image/jpeg")},
                   {"capturedAt", Date::now().toIso8601()}};
}

Task<json> MCPReadTools::searchPages(MCPGraphProvider& provider, std::optional<json> params) {
    const MCPToolArguments arguments(params);
    std::string query = requiredQuery(arguments);
    SearchMode mode = SearchMode::hybrid;
    // An absent mode means hybrid, but an unknown word such as "exact" fails the call instead of
    // silently running another search.
    if (const auto raw = arguments.string("mode")) {
        const auto named = searchModeFromRaw(*raw);
        if (!named) throw MCPDispatchError(MCPErrorCode::invalidParams, "mode must be fts | semantic | hybrid");
        mode = *named;
    }
    const auto mapId = arguments.integer("mapId");
    const int limit = boundedLimit(arguments.integer("limit").value_or(20));
    auto searching = provider.searchPages(std::move(query), mode, mapId, limit);
    const auto found = co_await searching;
    // Made an array explicitly, since a default json value is null and a search without hits must
    // answer with an empty list.
    json hits = json::array();
    for (const auto& hit : found.hits)
        hits.push_back({{"pageId", hit.pageId.toString()},
                          {"url", hit.url.absoluteString()},
                          {"title", hit.title ? json(AIText::untrustedTitle(*hit.title)) : json(nullptr)},
                          {"branchId", hit.branchId.toString()},
                          {"branchName", AIText::untrustedTitle(hit.branchName)},
                          {"score", hit.score},
                          {"snippet", hit.snippet ? json(AIText::withoutMarkers(*hit.snippet)) : json(nullptr)}});
    // The search that ran, and why it is not the one asked for.
    json answer{{"mode", rawValue(found.mode)}, {"hits", std::move(hits)}};
    // The note depends on the mode that ran: a hybrid request that fell back to fts is told the
    // words were searched, while a semantic one that could not run is told to use fts. With the
    // model present there is no note.
    if (found.meaningUnavailable)
        answer["note"] = found.mode == SearchMode::fts
                             ? "The sentence model is not installed, so the words were searched (fts) instead of "
                               "their meaning."
                             : "The sentence model is not installed, so pages cannot be searched by meaning; use "
                               "mode \"fts\".";
    co_return answer;
}

Task<json> MCPReadTools::searchTopics(MCPGraphProvider& provider, std::optional<json> params) {
    const MCPToolArguments arguments(params);
    std::string query = requiredQuery(arguments);
    const auto mapId = arguments.integer("mapId");
    const int limit = boundedLimit(arguments.integer("limit").value_or(10));
    // The summaries as the graph holds them before the wait (the first topic of each id).
    std::unordered_map<Uuid, std::string> summaries;
    // Copied for every topic, deleted ones included, because the matches are known only after the
    // wait and the provider may not be touched then. Without a graph the table stays empty.
    if (const auto* graph = provider.graph())
        for (const auto& topic : graph->branches()) summaries.emplace(topic.id, topic.contentSummary);
    auto matching = provider.findSemanticMatches(std::move(query), mapId, limit);
    const auto matches = co_await matching;
    json answer = json::array();
    for (const auto& match : matches) {
        // A match whose topic was not in the graph before the wait is still listed, with an empty
        // summary.
        const auto summary = summaries.find(match.branchId);
        answer.push_back({{"branchId", match.branchId.toString()},
                          {"branchName", AIText::untrustedTitle(match.branchName)},
                          {"similarity", 1.0},
                          {"contentSummary", summary == summaries.end() ? std::string() : summary->second},
                          {"reason", match.reason}});
    }
    co_return answer;
}

}  // namespace ombrel
