/*
 * Answers an agent's questions about the browser: what is on screen, what was visited, what a page
 * holds, and which pages or topics match a query. Short answers are read straight from the graph
 * and the published state. Page searches and picture reads run as jobs on the shared page-search
 * worker, and a coroutine hands back their result. These jobs refer to the adapter's parts
 * directly, which is why its destructor waits for the worker to fall idle. The name resolver holds
 * the adapter weakly, so it can be called after the adapter has gone.
 */
#include "ViewModels/MCP/MCPGraphAdapter.h"

#include "Database/DatabaseManager.h"
#include "Database/SearchRepository.h"
#include "MCP/Tools/MCPPromptTargetNames.h"
#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/TopicLookups.h"
#include "Platform/JavaScriptResult.h"
#include "Platform/Log.h"
#include "Platform/SerialWorker.h"
#include "Platform/WebView.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/ImageDimensions.h"
#include "Services/Search/PageSearchWorker.h"
#include "Services/ThumbnailService.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/History/NavigationHistory.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::Task;

namespace {

/// The site node's page on screen: its last viewed page, else its first live page.
std::optional<Page> currentPageOf(const SiteNode& node) {
    if (auto page = node.lastViewedPage()) return page;
    for (const auto& page : node.pages)
        if (page.isLive()) return page;
    return std::nullopt;
}

/// The first live page with the id of a live site node of a live topic (any map).
const Page* findLivePage(const GraphContents& graph, const Uuid& pageId) {
    // The pointer leads into the graph's own branches, so use it at once and do not keep it across
    // a wait or an edit.
    const auto at = topic_lookups::findLivePageAt(graph.branches(), pageId);
    return at ? &topic_lookups::pageAt(graph.branches(), *at) : nullptr;
}

/// The page's title as the map holds it now (the visit noted the title the page had
/// then, often still its host's name); none when the map no longer holds the page.
std::optional<std::string> storedTitleOf(const GraphContents& graph, const Uuid& pageId) {
    // Pages without a title are passed over, so an empty stored title never hides the one the
    // visit noted.
    const auto titled = [](const Page& page) { return !page.title.empty(); };
    const auto at = topic_lookups::findPageAt(graph.branches(), pageId, titled);
    if (!at) return std::nullopt;
    return topic_lookups::pageAt(graph.branches(), *at).title;
}

SearchHit hitOf(const db::SearchResult& result) {
    return {result.pageId,   result.url,   result.title.empty() ? std::nullopt : std::optional(result.title),
            result.branchId, result.branchName, result.score, result.description};
}

}  // namespace

MCPGraphAdapter::MCPGraphAdapter(Parts parts) : parts_(std::move(parts)) {}

MCPGraphAdapter::~MCPGraphAdapter() {
    // The searches and picture reads on the shared page-search thread hold the parts'
    // database and picture store by address: they run before this goes, so none outlives
    // what it was given.
    search::pageSearchWorker().waitUntilIdle();
}

const GraphContents* MCPGraphAdapter::graph() const { return parts_.graph(); }

// Without a graph the default map's id stands in, so callers need no case of their own.
std::int64_t MCPGraphAdapter::currentMapId() const {
    const auto* map = graph();
    return map ? map->currentMapId.get() : Map::kDefaultMapId;
}

std::optional<Uuid> MCPGraphAdapter::currentSiteNodeId() const {
    const auto& node = parts_.currentSiteNode.get();
    return node ? std::optional<Uuid>(node->id) : std::nullopt;
}

std::optional<Url> MCPGraphAdapter::currentURL() const {
    // The live address wins over the stored page. Address and title fall back separately, so a
    // live address can come with a stored title while no live one is published.
    if (const auto& live = parts_.activeLiveURL.get()) return live;
    const auto& node = parts_.currentSiteNode.get();
    if (!node) return std::nullopt;
    const auto page = currentPageOf(*node);
    return page ? std::optional<Url>(page->url) : std::nullopt;
}

std::optional<std::string> MCPGraphAdapter::currentTitle() const {
    if (const auto& live = parts_.activeLiveTitle.get()) return live;
    const auto& node = parts_.currentSiteNode.get();
    if (!node) return std::nullopt;
    const auto page = currentPageOf(*node);
    return page ? std::optional<std::string>(page->title) : std::nullopt;
}

// The text is cut inside the page, so an oversized document is not carried across whole. A
// document of exactly the limit comes back complete with cut false; one character more sets cut to
// true.
std::string MCPGraphAdapter::liveDocumentScript() {
    return "(() => { const root = document.documentElement; const html = root ? root.outerHTML : '';"
           " const most = " +
           std::to_string(MCPLiveDocument::kMaxCharacters) +
           "; return html.length > most ? { html: html.slice(0, most), cut: true } : { html: html, cut: false }; })()";
}

// Goes from the page to its bound web view and reads the document as it stands there now, with
// what scripts have changed since it loaded. Each missing link on the way (graph, live page,
// binding, web view, a usable answer) gives none.
Task<std::optional<MCPLiveDocument>> MCPGraphAdapter::liveHTML(Uuid pageId) {
    const auto* map = graph();
    const Page* page = map ? findLivePage(*map, pageId) : nullptr;
    if (!page || !page->boundWebViewId) co_return std::nullopt;
    const platform::WeakWebViewPtr weakView = parts_.webViews.getWebView(*page->boundWebViewId);
    if (weakView.expired()) co_return std::nullopt;
    // The view is not kept alive while its page answers: one closed meanwhile gives nothing.
    auto reading = platform::awaitCallback<platform::JavaScriptResult>(
        [weakView](std::function<void(platform::JavaScriptResult)> done) {
            // Both branches have to lead to done: the coroutine sleeps until it is called, so a
            // path without it would leave the caller waiting.
            if (const auto view = weakView.lock())
                view->evaluateJavaScript(liveDocumentScript(), std::string(PageScriptMessageRouter::kIsolatedWorld),
                                         std::move(done));
            else
                done(platform::JavaScriptResult{nullptr, std::string("the web view is gone")});
        });
    const platform::JavaScriptResult answer = co_await reading;
    // The answer's shape is checked step by step, since reading a text out of a JSON value of
    // another type throws.
    if (!answer.ok() || !answer.value.is_object()) co_return std::nullopt;
    const auto html = answer.value.find("html");
    if (html == answer.value.end() || !html->is_string()) co_return std::nullopt;
    // A missing or non-boolean flag counts as not cut.
    const auto cut = answer.value.find("cut");
    co_return MCPLiveDocument{html->get<std::string>(), cut != answer.value.end() && cut->is_boolean() && cut->get<bool>()};
}

// Lists the current entry first and then the back stack. Entries ahead of the current one are left
// out.
std::vector<MCPNavigationEntry> MCPGraphAdapter::recentNavigationHistory(int limit) {
    std::vector<MCPNavigationEntry> entries;
    if (limit <= 0) return entries;
    // The list below holds pointers into this snapshot, so it must live until the last entry has
    // been copied out.
    const TrailSnapshot trail = parts_.history.orderedTrail();
    std::vector<const SQLiteHistoryEntry*> newestFirst;
    if (trail.currentEntryId) {
        const auto current = std::find_if(trail.entries.begin(), trail.entries.end(),
                                          [&](const SQLiteHistoryEntry& e) { return e.id == *trail.currentEntryId; });
        if (current != trail.entries.end()) newestFirst.push_back(&*current);
    }
    for (const auto* entry : NavigationHistory::stack(HistoryDirection::back, trail)) newestFirst.push_back(entry);
    // The limit is applied before entries without a page or topic are passed over, so the answer
    // can be shorter: with a limit of 10 and two such entries among the ten, eight come back.
    if (newestFirst.size() > static_cast<std::size_t>(limit)) newestFirst.resize(static_cast<std::size_t>(limit));
    const auto* map = graph();
    for (const auto* entry : newestFirst) {
        if (!entry->pageId || !entry->branchId) continue;
        auto title = map ? storedTitleOf(*map, *entry->pageId) : std::nullopt;
        entries.push_back(
            {*entry->pageId, entry->url, title ? title : entry->title, *entry->branchId, entry->visitedAt});
    }
    return entries;
}

Task<std::vector<SemanticTopicMatch>> MCPGraphAdapter::findSemanticMatches(std::string query,
                                                                            std::optional<std::int64_t> mapId,
                                                                            int limit) {
    // Taken before the wait, because the adapter may be gone afterwards and its members out of
    // reach. The token lives in the coroutine and can still be asked.
    const auto alive = alive_.token();
    auto matching = parts_.topics.findTopicMatches(std::move(query), mapId, limit);
    const auto matches = co_await matching;
    std::vector<SemanticTopicMatch> found;
    if (alive.expired()) co_return found;
    for (const auto& match : matches) found.push_back({match.branchId, match.branchName, match.reason});
    co_return found;
}

Task<PageSearchOutcome> MCPGraphAdapter::searchPages(std::string query, SearchMode mode,
                                                     std::optional<std::int64_t> mapId, int limit) {
    // The outcome names the mode that really ran. Without a query vector, a hybrid search runs as
    // a word search and reports fts, while a semantic one keeps its mode and finds nothing; both
    // set meaningUnavailable.
    if (limit <= 0) co_return PageSearchOutcome{mode, {}, false};
    // The embedder is fetched here, before the job is queued. The job then holds it and the
    // database by reference, and owns the query.
    std::function<PageSearchOutcome()> job = [&database = parts_.database, &embedder = parts_.embedder(),
                                              query = std::move(query), mode, mapId, limit] {
        PageSearchOutcome outcome{mode, {}, false};
        try {
            db::SearchRepository repository(database);
            std::vector<db::SearchResult> results;
            // Meaning needs the query's vector, which only the sentence model gives.
            std::optional<std::vector<float>> vector;
            // A plain word search never asks for a vector, so it does not depend on the sentence
            // model.
            if (mode != SearchMode::fts) vector = embedder.embed(query);
            outcome.meaningUnavailable = mode != SearchMode::fts && !vector;
            // A hybrid search without it is the search of the words, and says so.
            if (mode == SearchMode::hybrid && !vector) outcome.mode = SearchMode::fts;
            // Tests the outcome's mode, not the one asked for, so that a hybrid search without a
            // vector takes this path too.
            if (outcome.mode == SearchMode::fts) {
                results = repository.searchFTS(query, limit, false, mapId);
            } else if (vector) {
                results = mode == SearchMode::semantic ? repository.searchSemantic(*vector, limit, false, mapId)
                                                       : repository.searchHybrid(query, *vector, limit, false, mapId);
            }
            for (const auto& result : results) outcome.hits.push_back(hitOf(result));
        } catch (const std::exception& error) {
            // A failure ends here and does not reach the waiting caller, who sees a search without
            // hits; the log line is the only sign of it.
            platform::logLine(std::string("⚠️ MCPGraphProvider.searchPages(") + rawValue(mode) +
                              ") failed: " + error.what());
            // Drops hits gathered before the failure, so no partial list is taken for a full one.
            outcome.hits.clear();
        }
        return outcome;
    };
    auto searching = search::pageSearchWorker().run(std::move(job));
    auto outcome = co_await searching;
    co_return outcome;
}

// Tries the hero picture first and the thumbnail second. A hero whose bytes have no known type
// does not end the search; the thumbnail still gets its turn.
Task<std::optional<MCPPageImage>> MCPGraphAdapter::pageImage(Url pageURL) {
    std::function<std::optional<MCPPageImage>()> job = [&pictures = parts_.pictures(),
                                                        pageURL]() -> std::optional<MCPPageImage> {
        for (const auto type : {ThumbnailService::ImageType::hero, ThumbnailService::ImageType::thumbnail}) {
            auto bytes = pictures.cachedImage(type, pageURL);
            if (!bytes) continue;
            // The type is read from the bytes themselves, not from the address.
            const auto mimeType = image_dimensions::mimeType(*bytes);
            // Bytes that are no picture the agent can read are not handed out.
            if (mimeType) return MCPPageImage{std::move(*bytes), *mimeType};
        }
        return std::nullopt;
    };
    auto reading = search::pageSearchWorker().run(std::move(job));
    auto image = co_await reading;
    co_return image;
}

std::optional<std::string> MCPGraphAdapter::promptTargetName(const std::string& tool,
                                                             const std::optional<nlohmann::json>& params) const {
    const auto* map = graph();
    return map ? mcp_prompt_target::name(*map, tool, params) : std::nullopt;
}

// Whoever keeps the resolver does not keep the adapter alive; once it is gone the resolver answers
// none.
MCPToolRegistry::NameResolver MCPGraphAdapter::nameResolver(std::weak_ptr<MCPGraphAdapter> adapter) {
    return [adapter](std::string tool, std::optional<nlohmann::json> params) -> Task<std::optional<std::string>> {
        // The coroutine's own copies: the resolver may be replaced while it runs.
        return [](std::weak_ptr<MCPGraphAdapter> weak, std::string name,
                  std::optional<nlohmann::json> arguments) -> Task<std::optional<std::string>> {
            // The hop to the main thread comes before the lock, so an adapter that went away
            // during the wait is noticed, and the graph is read on the main thread. The locked
            // pointer then keeps the adapter alive until the name is found.
            co_await platform::ResumeOnMain{};
            const auto self = weak.lock();
            if (!self) co_return std::nullopt;
            co_return self->promptTargetName(name, arguments);
        }(adapter, std::move(tool), std::move(params));
    };
}

}  // namespace ombrel
