/*
 * Runs the in-map search: a text change cancels the search under way, waits, asks the environment
 * for page matches, turns them into rows against the graph and emits the changed signal. The
 * matches carry record ids and scores; resolveMatches reads titles, addresses and closed state
 * from the graph. Each search holds a token of its own and checks it after each wait, so a
 * superseded or abandoned search ends before it touches the state.
 */
#include "App/Search/MindmapSearchState.h"

#include "Services/Embeddings/EmbeddingService.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Search/PageSearchWorker.h"

#include "Database/DatabaseManager.h"
#include "Database/SearchRepository.h"
#include "Platform/ColorPalette.h"
#include "Models/GraphContents.h"
#include "Models/SettingsManager.h"
#include "Platform/Log.h"
#include "Platform/SerialWorker.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ombrel::search {

namespace mindmap_search {

// Fills the rows in match order, then sorts, then cuts. The cut comes last so that duplicates and
// unresolved matches do not use up places among the maxResults rows.
std::vector<MindmapSearchResult> resolveMatches(const std::vector<PageMatch>& matches,
                                                const std::vector<Branch>& allBranches, std::int64_t currentMapId,
                                                const std::vector<RgbaColor>& palette, bool includeDeleted,
                                                std::size_t maxResults) {
    std::vector<const Branch*> searchable;
    for (const auto& branch : allBranches)
        if (branch.mapId == currentMapId && (includeDeleted || (!branch.isHidden && !branch.deletedAt)))
            searchable.push_back(&branch);

    // The row that already holds an address. An index is kept rather than a pointer because
    // results may reallocate as it grows.
    struct Taken {
        std::size_t index;
        bool isDeleted;
        Date lastVisited;
    };
    std::unordered_map<std::string, Taken> byURL;
    std::vector<MindmapSearchResult> results;
    for (const auto& match : matches) {
        const auto branchIt = std::find_if(searchable.begin(), searchable.end(),
                                           [&](const Branch* b) { return b->id == match.branchId; });
        if (branchIt == searchable.end()) {
            // Tells a topic that was filtered out (other map, hidden or closed) from one the graph
            // does not hold; it affects the log line only.
            const bool inGraph = std::any_of(allBranches.begin(), allBranches.end(),
                                             [&](const Branch& b) { return b.id == match.branchId; });
            platform::logLine("⚠️ MindmapSearch: Branch " + match.branchId.toString() +
                              " not found in searchableBranches (in mindmap=" + (inGraph ? "1" : "0") + ")");
            continue;
        }
        const Branch& branch = **branchIt;
        const auto siteNode = std::find_if(branch.siteNodes.begin(), branch.siteNodes.end(),
                                           [&](const SiteNode& s) { return s.id == match.siteNodeId; });
        if (siteNode == branch.siteNodes.end()) {
            platform::logLine("⚠️ MindmapSearch: SiteNode not found in branch " + branch.name + ": " +
                              match.siteNodeId.toString());
            continue;
        }
        const auto page = std::find_if(siteNode->pages.begin(), siteNode->pages.end(),
                                       [&](const Page& p) { return p.id == match.pageId; });
        if (page == siteNode->pages.end()) {
            platform::logLine("⚠️ MindmapSearch: Page not found in siteNode " + siteNode->topic + ": " +
                              match.pageId.toString());
            continue;
        }
        // Read from the graph as it is now, not from match.isDeleted.
        const bool isDeleted = branch.deletedAt || siteNode->deletedAt || page->deletedAt;
        MindmapSearchResult result{Uuid::random(), page->id,  siteNode->id,   branch.id,
                                   branch.name,    branch.color(palette), page->title, page->url,
                                   page->lastVisitedAt, match.score, isDeleted};

        const auto& key = page->url.absoluteString();
        const auto taken = byURL.find(key);
        if (taken == byURL.end()) {
            byURL.emplace(key, Taken{results.size(), isDeleted, page->lastVisitedAt});
            results.push_back(std::move(result));
            continue;
        }
        // Example: a closed page scored 0.9 sits at index 0 and a live one with the same address
        // scores 0.4. The live row takes index 0 with its own 0.4, which is why the sort must come
        // after this loop.
        auto& entry = taken->second;
        bool replace = false;
        if (entry.isDeleted != isDeleted)
            replace = !isDeleted;  // a live page beats a closed one
        else
            replace = page->lastVisitedAt > entry.lastVisited;
        if (!replace) continue;
        entry.isDeleted = isDeleted;
        entry.lastVisited = page->lastVisitedAt;
        results[entry.index] = std::move(result);
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const MindmapSearchResult& a, const MindmapSearchResult& b) { return a.score > b.score; });
    if (results.size() > maxResults) results.resize(maxResults);
    return results;
}

// Takes the largest unit that fits and drops the remainder: 90 seconds give "1 min. ago", 8 days
// "1 wk. ago", 360 days "12 mo. ago". Equal times give "0 sec. ago".
std::string relativeTimeText(const Date& then, const Date& now) {
    const double elapsed = now.secondsSince(then);
    const double seconds = std::abs(elapsed);
    struct Unit {
        double size;
        const char* one;
        const char* many;
    };
    // Must stay ordered from largest to smallest, since the loop stops at the first unit that
    // fits; with minutes first, an hour would read "60 min.".
    static constexpr Unit kUnits[] = {
        {365.0 * 86400, "yr.", "yr."}, {30.0 * 86400, "mo.", "mo."}, {7.0 * 86400, "wk.", "wk."},
        {86400, "day", "days"},        {3600, "hr.", "hr."},         {60, "min.", "min."},
    };
    std::string amount = std::to_string(static_cast<long long>(seconds)) + " sec.";
    for (const auto& unit : kUnits) {
        if (seconds < unit.size) continue;
        const auto count = static_cast<long long>(seconds / unit.size);
        amount = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
        break;
    }
    return elapsed < 0 ? "in " + amount : amount + " ago";
}

}  // namespace mindmap_search

MindmapSearchState::MindmapSearchState(GraphContents& graph, Environment environment,
                                       std::function<void(const MindmapSearchResult&)> onResultSelected,
                                       std::function<void()> onClose)
    : graph_(graph),
      environment_(std::move(environment)),
      onResultSelected_(std::move(onResultSelected)),
      onClose_(std::move(onClose)) {}

// A suspended runSearch may outlive this object; the cancelled token makes it return without using
// a member.
MindmapSearchState::~MindmapSearchState() { cancelSearch(); }

MindmapSearchState::Environment MindmapSearchState::standardEnvironment() {
    Environment environment;
    // The lambda captures nothing and takes its arguments by value, so they live in the coroutine
    // frame; the job copies them again because it runs on the worker.
    environment.findPageMatches = [](std::string query, int limit, bool includeDeleted,
                                     std::int64_t mapId) -> platform::Task<std::vector<PageMatch>> {
        auto& worker = pageSearchWorker();
        std::function<std::vector<PageMatch>()> job = [query, limit, includeDeleted, mapId] {
            std::vector<PageMatch> matches;
            // With the sentence model, pages are ranked by words and meaning together;
            // without it, by their words alone.
            if (MiniLMEmbeddingService::shared().isAvailable()) {
                for (const auto& match : EmbeddingService::shared().findPageMatches(query, limit, includeDeleted, mapId))
                    matches.push_back({match.pageId, match.siteNodeId, match.branchId, match.score, match.isDeleted});
                return matches;
            }
            // A failing database search is logged and yields an empty list, so the search still
            // completes and the panel shows "No results".
            try {
                db::SearchRepository repository(db::DatabaseManager::shared());
                for (const auto& hit : repository.searchFTS(query, limit, includeDeleted, mapId))
                    // Full-text scores are bm25, smaller is better: negated, larger is better.
                    matches.push_back({hit.pageId, hit.siteNodeId, hit.branchId, -hit.score, hit.isDeleted});
            } catch (const std::exception& error) {
                platform::logLine(std::string("⚠️ MindmapSearch: page search failed: ") + error.what());
            }
            return matches;
        };
        auto run = worker.run(std::move(job));
        auto matches = co_await run;
        co_return matches;
    };
    environment.includeDeleted = [] { return SettingsManager::shared().searchDeletedPages.get(); };
    return environment;
}

std::optional<std::string> MindmapSearchState::statusText() const {
    // Rows of the previous query stay up while the next search runs, so a status appears only when
    // there are no rows.
    if (!searchResults_.empty() || searchText_.empty()) return std::nullopt;
    return isSearchingAsync_ ? "Searching..." : "No results";
}

void MindmapSearchState::setSearchText(std::string text) {
    if (text == searchText_) return;
    searchText_ = std::move(text);
    performSearch(searchText_);
    changed_.emit();
}

void MindmapSearchState::cancelSearch() {
    if (searchTask_) searchTask_->cancel();
    searchTask_.reset();
}

void MindmapSearchState::performSearch(const std::string& query) {
    cancelSearch();
    // An empty query takes effect at once, without delay or task. For other queries the old rows
    // stay until runSearch replaces them.
    if (query.empty()) {
        searchResults_.clear();
        isSearchingAsync_ = false;
        return;
    }
    isSearchingAsync_ = true;
    // A new source for each search: the token of the one before stays cancelled and this one
    // starts uncancelled.
    searchTask_.emplace();
    platform::spawn(runSearch(query, searchTask_->token()));
}

platform::Task<void> MindmapSearchState::runSearch(std::string query, platform::CancellationToken token) {
    auto wait = platform::sleepFor(kSearchDelay, token);
    co_await wait;
    // The object may be gone by the time the wait ends, so this check must come before any member
    // is read.
    if (token.isCancelled()) co_return;

    const bool includeDeleted = environment_.includeDeleted && environment_.includeDeleted();
    const auto mapId = graph_.currentMapId.get();
    std::vector<PageMatch> matches;
    // Asks for three times the rows shown (18 for 6), since resolveMatches drops repeated
    // addresses and matches it cannot resolve. Without a page search the matches stay empty.
    if (auto find = environment_.findPageMatches) {
        // The copy keeps the search alive in this frame whatever becomes of the panel.
        auto search = find(query, static_cast<int>(kMaxResults * 3), includeDeleted, mapId);
        matches = co_await search;
        if (token.isCancelled()) co_return;
    }
    const auto map = graph_.currentMap();
    const auto& palette = colors(map ? map->colorPalette : ColorPalette::defaultPalette);
    // The map id is read again after the search: if the current map changed meanwhile, matches
    // from the former map find no searchable topic and are dropped.
    searchResults_ = mindmap_search::resolveMatches(matches, graph_.branches(), graph_.currentMapId.get(), palette,
                                                    includeDeleted, kMaxResults);
    isSearchingAsync_ = false;
    platform::logLine("🔍 MindmapSearch: " + std::to_string(searchResults_.size()) + " rows for a query of " +
                      std::to_string(unicode::characterCount(query)) + " characters");
    changed_.emit();
}

void MindmapSearchState::submit() {
    if (searchResults_.empty()) return;
    choose(0);
}

void MindmapSearchState::choose(std::size_t index) {
    if (index >= searchResults_.size()) return;
    // Row and callback are copied first: closeSearch empties searchResults_, and its onClose may
    // destroy this object. After that call only locals are used.
    const auto chosen = searchResults_[index];
    auto onResultSelected = onResultSelected_;
    closeSearch();
    if (onResultSelected) onResultSelected(chosen);
}

// setSearchText returns early when the text is already empty, so rows are cleared and the signal
// is emitted here as well.
void MindmapSearchState::clear() {
    searchResults_.clear();
    setSearchText("");
    changed_.emit();
}

void MindmapSearchState::closeSearch() {
    cancelSearch();
    searchText_.clear();
    searchResults_.clear();
    changed_.emit();
    // Comes last and is called through a copy, because the callback may destroy this object and
    // onClose_ with it.
    if (auto onClose = onClose_) onClose();
}

}  // namespace ombrel::search
