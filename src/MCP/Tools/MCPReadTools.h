#pragma once

#include "MCP/MCPGraphProvider.h"
#include "Platform/Task.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace ombrel {

struct Branch;
struct Page;
struct SiteNode;
class MCPToolRegistry;

/// The thirteen read tools through which agents look at the maps without changing
/// anything: their catalogue (names, descriptions, schemas; every one silent) and their
/// handlers, each an operation below over an `MCPGraphProvider`. A handler first moves
/// to the main thread; an argument error fails with `invalidParams`, an id naming
/// nothing live with `notFound`, before anything is read. Results: ids as upper-case
/// UUID text, map ids as integers, dates as whole-second UTC ISO 8601, absent values as
/// null; every page title written flattened (one line, bounded, no untrusted-content
/// markers: `AIText::untrustedTitle`). No state.
///
/// A topic is live when it is not deleted and its map is one of the graph's maps; a
/// site node, subtopic or page when it is not deleted. Listings show a site node's
/// deck pages (pinned and current); its retained history is reached by id and search.
class MCPReadTools {
public:
    /// Where the handlers find their provider at each call: set and read on the main
    /// thread only, so the provider can come (or go) after the registration without
    /// touching the registry.
    using ProviderSlot = std::shared_ptr<std::weak_ptr<MCPGraphProvider>>;

    /// Registers the catalogue into `registry`, each name replacing an earlier one.
    /// While the slot holds no provider (none yet, or it is gone) a call fails with
    /// `internalError` "the map is not available".
    static void registerIn(MCPToolRegistry& registry, ProviderSlot provider);
    static void registerIn(MCPToolRegistry& registry, std::weak_ptr<MCPGraphProvider> provider) {
        registerIn(registry, std::make_shared<std::weak_ptr<MCPGraphProvider>>(std::move(provider)));
    }

    /// The most text (user-perceived characters) `read_page_content` hands out; a longer
    /// body is cut on a character boundary and the answer says so ("truncated").
    static constexpr std::size_t kMaxContentCharacters = 200'000;

    // The operations, one per tool (MCPReadToolsResults.cpp, MCPReadToolsContent.cpp).
    static nlohmann::json listMaps(const MCPGraphProvider& provider);
    static nlohmann::json getCurrentState(const MCPGraphProvider& provider);
    static nlohmann::json listTopics(const MCPGraphProvider& provider, const std::optional<nlohmann::json>& params);
    static nlohmann::json getTopic(const MCPGraphProvider& provider, const std::optional<nlohmann::json>& params);
    static nlohmann::json listPagesInTopic(const MCPGraphProvider& provider,
                                           const std::optional<nlohmann::json>& params);
    static nlohmann::json getPage(const MCPGraphProvider& provider, const std::optional<nlohmann::json>& params);
    static nlohmann::json mapDigest(const MCPGraphProvider& provider);
    static nlohmann::json getNavigationHistory(MCPGraphProvider& provider, const std::optional<nlohmann::json>& params);
    /// The provider is touched only before the call's one wait.
    static platform::Task<nlohmann::json> readPageContent(MCPGraphProvider& provider,
                                                          std::optional<nlohmann::json> params);
    static platform::Task<nlohmann::json> getScreenshot(MCPGraphProvider& provider,
                                                        std::optional<nlohmann::json> params);
    static platform::Task<nlohmann::json> searchPages(MCPGraphProvider& provider, std::optional<nlohmann::json> params);
    static platform::Task<nlohmann::json> searchTopics(MCPGraphProvider& provider, std::optional<nlohmann::json> params);
    /// The names of the registry's tools and protocol methods, sorted.
    static nlohmann::json ping(const MCPToolRegistry& registry);

    /// The content answer of a page: its live document redacted (`DOMRedactor`), as
    /// text unless `format` is exactly "html", else its stored title, description and
    /// summary; bounded to `kMaxContentCharacters`; fenced with `AIText::untrusted`.
    static nlohmann::json contentAnswer(const Page& page, const std::optional<MCPLiveDocument>& live,
                                        const std::string& format);

    // Lookups the tools share.
    static bool isLive(const Branch& topic, const GraphContents& graph);
    /// The first live site node with the id in a live topic, with its topic.
    static std::optional<std::pair<const Branch*, const SiteNode*>> findSiteNode(const GraphContents& graph,
                                                                                const Uuid& id);
    /// The first live site node of a live topic holding a page with the id (deleted
    /// pages included), with its topic.
    static std::optional<std::pair<const Branch*, const SiteNode*>> findContainingSiteNode(const GraphContents& graph,
                                                                                          const Uuid& pageId);
    /// The schema of a tool without arguments.
    static nlohmann::json emptyObjectSchema();
};

}  // namespace ombrel
