#pragma once

#include "MCP/MCPGraphProvider.h"
#include "MCP/MCPToolRegistry.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Published.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class GraphContents;
class MiniLMEmbeddingService;
class NavigationHistory;
class SemanticMatcher;
class ThumbnailService;
class WebViewRegistry;

namespace db {
class DatabaseManager;
}

/// What the MCP tools read of the map and the browser, over the view model's parts:
/// the graph, the page on screen, the live web views, the visit history, the topic
/// matcher, the page search and the stored pictures. The view model makes it and
/// holds it; the tool registrations hold it weakly. Main thread only: page searches
/// and picture reads run on the page-search thread ("map-search") and answer on the
/// main thread; after a wait nothing of the view model is touched once it has gone.
class MCPGraphAdapter final : public MCPGraphProvider {
public:
    /// The parts it reads; the references outlive it.
    struct Parts {
        /// The map (none when it could not be loaded).
        std::function<GraphContents*()> graph;
        const Published<std::optional<SiteNode>>& currentSiteNode;
        const Published<std::optional<Url>>& activeLiveURL;
        const Published<std::optional<std::string>>& activeLiveTitle;
        WebViewRegistry& webViews;
        NavigationHistory& history;
        SemanticMatcher& topics;
        db::DatabaseManager& database;
        /// Reached at the first search and picture read (not at start-up).
        std::function<MiniLMEmbeddingService&()> embedder;
        std::function<ThumbnailService&()> pictures;
    };

    explicit MCPGraphAdapter(Parts parts);
    /// Waits for the searches and picture reads already handed to the page-search thread.
    ~MCPGraphAdapter() override;
    MCPGraphAdapter(const MCPGraphAdapter&) = delete;
    MCPGraphAdapter& operator=(const MCPGraphAdapter&) = delete;

    const GraphContents* graph() const override;
    std::int64_t currentMapId() const override;
    std::optional<Uuid> currentSiteNodeId() const override;
    /// The live address, else that of the current site node's page (its last viewed
    /// page, else its first live page).
    std::optional<Url> currentURL() const override;
    /// The live title (an empty one counts), else that of the current site node's page.
    std::optional<std::string> currentTitle() const override;
    /// Evaluated in the program's own script world, so the page's scripts cannot stand
    /// in for the document; at most `MCPLiveDocument::kMaxCharacters` of it come back.
    platform::Task<std::optional<MCPLiveDocument>> liveHTML(Uuid pageId) override;
    /// The ledger's current visit of the map on show, then its back stack (newest
    /// first), cut to `limit`; visits without a page or topic are then left out.
    std::vector<MCPNavigationEntry> recentNavigationHistory(int limit) override;
    platform::Task<std::vector<SemanticTopicMatch>> findSemanticMatches(std::string query,
                                                                         std::optional<std::int64_t> mapId,
                                                                         int limit) override;
    /// Live pages, site nodes, topics and maps only. Semantic and hybrid searches need the
    /// sentence model's vector of the query (none without the model: no hits, and no
    /// full-text stand-in); a limit of 0 or below finds nothing; a failed search is
    /// logged and finds nothing.
    /// The stored index, off the main thread; a hybrid search without the sentence model
    /// searches the words.
    platform::Task<PageSearchOutcome> searchPages(std::string query, SearchMode mode,
                                                  std::optional<std::int64_t> mapId, int limit) override;
    platform::Task<std::optional<MCPPageImage>> pageImage(Url pageURL) override;

    /// The words a permission prompt names a tool call's target with
    /// (`mcp_prompt_target::name` over the graph).
    std::optional<std::string> promptTargetName(const std::string& tool,
                                                const std::optional<nlohmann::json>& params) const;
    /// The registry's resolver of prompt targets over `adapter`: on the main thread,
    /// none once the adapter is gone.
    static MCPToolRegistry::NameResolver nameResolver(std::weak_ptr<MCPGraphAdapter> adapter);

    /// The script that reads the document out of the page.
    static std::string liveDocumentScript();

private:
    Parts parts_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
