#pragma once

#include "Platform/RgbaColor.h"
#include "Platform/Date.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
struct Branch;
class GraphContents;
}

namespace ombrel::search {

/// One page the page search found, by its record ids.
struct PageMatch {
    Uuid pageId;
    Uuid siteNodeId;
    Uuid branchId;
    double score = 0.0;
    bool isDeleted = false;
};

/// One row of the in-map search: a page of the current map with what the row shows.
struct MindmapSearchResult {
    Uuid id;
    Uuid pageId;
    Uuid siteNodeId;
    Uuid branchId;
    std::string branchName;
    RgbaColor branchColor;
    std::string pageTitle;
    Url pageURL;
    Date lastVisitedAt;
    double score = 0.0;
    /// The page, its site node or its topic is closed.
    bool isDeleted = false;
};

/// Turns page-search matches into rows, as pure rules: each match is resolved to its
/// topic (among the searchable topics of the map), site node and page, or skipped
/// with a log line; one row per page address (a live page beats a closed one, then
/// the later visit wins, the first found on a tie, in the first one's place); rows
/// sorted by score, best first (stable); at most `maxResults`.
namespace mindmap_search {

std::vector<MindmapSearchResult> resolveMatches(const std::vector<PageMatch>& matches,
                                                const std::vector<Branch>& allBranches, std::int64_t currentMapId,
                                                const std::vector<RgbaColor>& palette, bool includeDeleted,
                                                std::size_t maxResults);

/// The time of a visit relative to `now` in abbreviated units: "5 min. ago",
/// "2 hr. ago", "3 days ago", "2 wk. ago", "4 mo. ago", "1 yr. ago"; "in 5 min." for a
/// time ahead (a clock that moved back).
std::string relativeTimeText(const Date& then, const Date& now);

}  // namespace mindmap_search

/// The state and actions of the in-map search panel ("Search mindmap..."), without a
/// toolkit: a search starts 200 ms after the last change of the text, each change
/// cancels the one before, and a cancelled search never writes state. The page
/// search runs off the main thread; rows are resolved against the graph on it.
/// Main thread only.
class MindmapSearchState {
public:
    static constexpr double kSearchDelay = 0.2;
    static constexpr std::size_t kMaxResults = 6;

    struct Environment {
        /// The page search: matches of a query in one map, at most `limit`.
        std::function<platform::Task<std::vector<PageMatch>>(std::string query, int limit, bool includeDeleted,
                                                             std::int64_t mapId)>
            findPageMatches;
        /// Whether closed pages and hidden or closed topics are searched too; read
        /// once at the start of each search.
        std::function<bool()> includeDeleted;
    };

    /// `onResultSelected` receives a chosen row; `onClose` hides the panel.
    MindmapSearchState(GraphContents& graph, Environment environment,
                       std::function<void(const MindmapSearchResult&)> onResultSelected, std::function<void()> onClose);
    ~MindmapSearchState();
    MindmapSearchState(const MindmapSearchState&) = delete;
    MindmapSearchState& operator=(const MindmapSearchState&) = delete;

    /// The page search of the application: full-text search of the shared database on
    /// a worker thread. Meaning-based matches join it once page vectors exist.
    static Environment standardEnvironment();

    const std::string& searchText() const { return searchText_; }
    const std::vector<MindmapSearchResult>& searchResults() const { return searchResults_; }
    bool isSearchingAsync() const { return isSearchingAsync_; }
    /// "Searching..." or "No results" under the field, or nothing.
    std::optional<std::string> statusText() const;

    /// Emitted after every change of what the panel shows.
    sigc::signal<void()>& changed() { return changed_; }

    /// The field's text changed.
    void setSearchText(std::string text);
    /// Return in the field: the best row is chosen, when there is one.
    void submit();
    /// A click on a row.
    void choose(std::size_t index);
    /// The clear button.
    void clear();
    /// "Cancel", Escape, or after a choice.
    void closeSearch();

private:
    void performSearch(const std::string& query);
    platform::Task<void> runSearch(std::string query, platform::CancellationToken token);
    void cancelSearch();

    GraphContents& graph_;
    Environment environment_;
    std::function<void(const MindmapSearchResult&)> onResultSelected_;
    std::function<void()> onClose_;
    std::string searchText_;
    std::vector<MindmapSearchResult> searchResults_;
    bool isSearchingAsync_ = false;
    std::optional<platform::CancellationSource> searchTask_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel::search
