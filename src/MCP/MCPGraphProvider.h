#pragma once

// What the MCP tools (outside agents and the in-app agent alike) read of the map and the
// browser, and how they change it: two interfaces the browser side implements, and the
// records that cross them. The tools never reach the graph's owner any other way.

#include "Platform/Date.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

class GraphContents;

/// How `search_pages` ranks pages: by their words, their meaning, or both.
enum class SearchMode { fts, semantic, hybrid };

/// The mode an argument names, exactly "fts", "semantic" or "hybrid"; none otherwise.
std::optional<SearchMode> searchModeFromRaw(std::string_view raw);
const char* rawValue(SearchMode mode);

/// One page a search found.
struct SearchHit {
    Uuid pageId;
    Url url;
    /// None when the stored title is empty.
    std::optional<std::string> title;
    Uuid branchId;
    std::string branchName;
    /// Full text: the index's bm25 value (smaller is better, hits in ascending order);
    /// semantic and hybrid: the similarity (larger is better).
    double score = 0.0;
    /// The page's stored description (not an excerpt around the match).
    std::optional<std::string> snippet;
};

/// What a page search found, and how: `mode` is the search that ran (a hybrid search
/// without the sentence model runs on the words alone, as `fts`);
/// `meaningUnavailable` when the query's meaning could not be read.
struct PageSearchOutcome {
    SearchMode mode = SearchMode::fts;
    std::vector<SearchHit> hits;
    bool meaningUnavailable = false;
};

/// One visit of the current map's navigation history.
struct MCPNavigationEntry {
    Uuid pageId;
    Url url;
    std::optional<std::string> title;
    Uuid branchId;
    Date visitedAt;
};

/// A topic whose meaning is close to a query.
struct SemanticTopicMatch {
    Uuid branchId;
    std::string branchName;
    /// The ranking's label ("Strong match", …).
    std::string reason;
};

/// The live document of a page's web view.
struct MCPLiveDocument {
    /// The document element's outer HTML, at most `kMaxCharacters` of it.
    std::string html;
    /// Whether the document was longer and `html` is its start.
    bool cut = false;
    /// The most of a document read out of the page (UTF-16 code units, as the page counts).
    static constexpr std::size_t kMaxCharacters = 2'000'000;
};

/// A picture the browser keeps of a page.
struct MCPPageImage {
    std::string bytes;
    /// "image/jpeg", "image/png", "image/webp" or "image/gif", read from the bytes.
    std::string mimeType;
};

/// The read side. Every member is called on the main thread; the asynchronous ones
/// resume there.
class MCPGraphProvider {
public:
    virtual ~MCPGraphProvider() = default;

    /// The one model of every map; none while it could not be loaded.
    virtual const GraphContents* graph() const = 0;
    /// The map on show.
    virtual std::int64_t currentMapId() const = 0;
    /// The site node the page viewer shows.
    virtual std::optional<Uuid> currentSiteNodeId() const = 0;
    /// The address on screen (the live one when the viewer has it).
    virtual std::optional<Url> currentURL() const = 0;
    /// The title on screen (the live one when the viewer has it).
    virtual std::optional<std::string> currentTitle() const = 0;
    /// The document of the live web view bound to the page; none when no live web view
    /// shows it or its script fails.
    virtual platform::Task<std::optional<MCPLiveDocument>> liveHTML(Uuid pageId) = 0;
    /// The current map's visits, most recent first, at most `limit` (none for 0 or below).
    virtual std::vector<MCPNavigationEntry> recentNavigationHistory(int limit) = 0;
    /// The live topics (of one map, or of every known map) closest in meaning to the
    /// query, best first, at most `limit`.
    virtual platform::Task<std::vector<SemanticTopicMatch>> findSemanticMatches(std::string query,
                                                                                 std::optional<std::int64_t> mapId,
                                                                                 int limit) = 0;
    /// Live pages (of one map, or of every map) matching the query, ranked, at most `limit`.
    virtual platform::Task<PageSearchOutcome> searchPages(std::string query, SearchMode mode,
                                                          std::optional<std::int64_t> mapId, int limit) = 0;
    /// The page's stored picture: its hero image, else the screenshot taken after its
    /// load; none when neither is kept. Read off the main thread.
    virtual platform::Task<std::optional<MCPPageImage>> pageImage(Url pageURL) = 0;
};

/// Who wrote an agent page.
enum class AgentPageOrigin { internalChat, external };

/// The change side: the map's edits and the page viewer's one move an agent may ask
/// for. Every member is called on the main thread and may fail with `MCPDispatchError`
/// (`notFound` for an id that names nothing live, `invalidParams` for contradictory
/// arguments, `internalError` otherwise).
class MCPGraphMutator {
public:
    virtual ~MCPGraphMutator() = default;

    /// A topic closed by an edit, as its answer names it.
    struct ClosedTopic {
        Uuid branchId;
        std::string name;
    };
    struct CreatedTopic {
        Uuid branchId;
        std::string name;
        std::int64_t mapId = 0;
        std::int64_t colorIndex = 0;
        /// The oldest unpinned topics of the map closed to keep its open topics within
        /// the cap; the answer says so.
        std::vector<ClosedTopic> closedToMakeRoom;
    };
    struct AddedPage {
        Uuid pageId;
        Uuid siteNodeId;
        Url url;
        std::optional<std::string> title;
    };
    struct MovedPage {
        Uuid fromBranchId;
        Uuid toBranchId;
    };
    struct MergedTopics {
        std::int64_t mergedSiteNodeCount = 0;
        std::int64_t mergedPageCount = 0;
    };
    struct ShareLink {
        Url publicURL;
        Date expiresAt;
        std::string kind;
    };
    struct PublishedPage {
        Url localURL;
        Uuid pageId;
        std::string title;
        std::int64_t heroesResolved = 0;
        std::int64_t heroesStripped = 0;
    };
    struct CreatedSubtopic {
        Uuid subtopicId;
        std::string name;
        std::optional<Uuid> parentId;
    };
    struct OpenedPage {
        std::optional<std::string> title;
        Url url;
    };

    virtual platform::Task<CreatedTopic> createTopic(std::string name, std::optional<std::int64_t> mapId,
                                                     std::optional<std::int64_t> colorIndex) = 0;
    virtual platform::Task<AddedPage> addPageToTopic(Uuid branchId, Url url, std::optional<std::string> title,
                                                     std::optional<Uuid> subtopicId,
                                                     std::optional<Uuid> parentSiteNodeId,
                                                     std::optional<Uuid> pageId) = 0;
    /// The name as stored.
    virtual platform::Task<std::string> renameTopic(Uuid branchId, std::string newName) = 0;
    /// The deletion date.
    virtual platform::Task<Date> deleteTopic(Uuid branchId) = 0;
    virtual platform::Task<MovedPage> movePage(Uuid pageId, Uuid toBranchId, std::optional<Uuid> toSubtopicId) = 0;
    virtual platform::Task<MergedTopics> mergeTopics(Uuid sourceBranchId, Uuid targetBranchId) = 0;
    /// The names of the fields changed ("title", "description", "tldrSummary").
    virtual platform::Task<std::vector<std::string>> updatePageMetadata(Uuid pageId, std::optional<std::string> title,
                                                                        std::optional<std::string> description,
                                                                        std::optional<std::string> tldrSummary) = 0;
    /// Exactly one of a topic and a map.
    virtual platform::Task<ShareLink> createShareLink(std::optional<Uuid> branchId,
                                                      std::optional<std::int64_t> mapId) = 0;
    virtual platform::Task<PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title, std::string html,
                                                      std::optional<Uuid> updatePageId, AgentPageOrigin origin,
                                                      std::optional<Uuid> conversationId) = 0;
    virtual platform::Task<void> unpublishPage(Uuid pageId) = 0;
    /// The pinned state afterwards.
    virtual platform::Task<bool> setPagePinned(Uuid pageId, bool pinned) = 0;
    virtual platform::Task<CreatedSubtopic> createSubtopic(Uuid branchId, std::string name,
                                                           std::optional<Uuid> parentSubtopicId) = 0;
    /// Shows the page in the page viewer as a click on its tile would.
    virtual platform::Task<OpenedPage> openPage(Uuid pageId) = 0;
    /// Reviews and commits a reorganisation; `ops` is the proposal's list of operations.
    /// The outcome as a JSON object.
    virtual platform::Task<nlohmann::json> proposeReorganization(std::string title, std::string rationale,
                                                                 nlohmann::json ops, std::string client,
                                                                 std::optional<Uuid> conversationId) = 0;
};

}  // namespace ombrel
