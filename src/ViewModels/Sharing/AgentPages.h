#pragma once

#include "Services/URLMetadataService.h"

#include "MCP/AgentPagePublishing.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Sharing/AgentPageRenderer.h"

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace ombrel {

class AgentPageStore;
class MindmapGraph;
class PageActivator;
class PinKeeper;
class WebViewRegistry;
namespace platform {
class DefaultsStore;
class HttpClient;
class WebView;
}  // namespace platform

/// The pages agents write: filed in a topic at their own address
/// ("ombrel-doc://agent-page/<page id>"), kept by the agent page store, shown with a
/// toolbar whose buttons answer only the user's own presses, and even then only ask:
/// nothing is published, taken down or rewritten without the user's yes in the window, and put on the web through the publishing service. Made by the browser view
/// model (`vm.agentPages()`), which hands it to the map's agents as their way to write
/// and take down pages. Main thread only.
class AgentPages final : public AgentPagePublishing {
public:
    /// What the pages work on; all of it outlives them.
    struct Parts {
        /// The map's graph; none when it could not be loaded.
        MindmapGraph* graph = nullptr;
        /// The pool of web views (the views showing a page are reloaded after a rewrite).
        WebViewRegistry& registry;
        /// A new page is shown the way the map's pages are opened, and pinned.
        PageActivator& activation;
        PinKeeper& pins;
    };
    struct Environment {
        /// Null: pages cannot be kept (every write fails).
        AgentPageStore* store = nullptr;
        /// Null: the shared HTTP client, the standard defaults store.
        platform::HttpClient* http = nullptr;
        platform::DefaultsStore* defaults = nullptr;
        double pollTimeoutSeconds = 10.0;
        double pollIntervalSeconds = 0.25;
        /// How a named page without a hero picture is fetched once for one (its public
        /// address only); empty: `URLMetadataService::shared().fetchForImport`.
        std::function<platform::Task<URLMetadataService::ImportFetchOutcome>(Url)> fetchPage;
    };
    /// The most named pages without a hero picture fetched for one, per write.
    static constexpr std::size_t kMaxHeroFetches = 8;
    /// A toolbar action waiting for the user's yes; the window shows it as a card.
    struct PendingAction {
        enum class Kind { publish, unpublish, regenerate };
        Kind kind = Kind::publish;
        Uuid pageId;
        /// The page's title in the map, or "this page".
        std::string title;
        bool operator==(const PendingAction&) const = default;
    };
    /// The title given to a page without one of its own.
    static constexpr const char* kUntitled = "Untitled page";
    /// The notification asking the chat to rewrite a page its agent wrote; user info
    /// "pageId", "title", "branchId" (or null) and "conversationId" (or null).
    static constexpr const char* kRegenerateNotification = "ombrelAgentRegeneratePage";

    AgentPages(Parts parts, Environment environment);
    ~AgentPages() override;
    AgentPages(const AgentPages&) = delete;
    AgentPages& operator=(const AgentPages&) = delete;

    // The map's agents.
    platform::Task<MCPGraphMutator::PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title,
                                                               std::string html, std::optional<Uuid> updatePageId,
                                                               AgentPageOrigin origin,
                                                               std::optional<Uuid> conversationId) override;
    platform::Task<void> unpublishPage(Uuid pageId) override;

    /// A toolbar button: checked against the page the sending view shows (only that
    /// page's own toolbar may ask, and only for that page); a good request waits in
    /// `pendingAction`, anything else is dropped with one log line.
    void handleAgentPageAction(const nlohmann::json& body, platform::WebView& sender);
    /// The user's yes and no to `pendingAction`.
    void confirmPendingAction();
    void cancelPendingAction();

    /// Publishes the page as it is stored and records its public address.
    platform::Task<Url> uploadAgentPage(Uuid pageId);
    /// Takes the page's publication down and forgets its public address; a failed
    /// take-down keeps it and throws.
    platform::Task<void> takeDownAgentPage(Uuid pageId);
    /// Reloads the views showing the page (the active one and the one bound to it), once each.
    void reloadAgentPageWebView(const Uuid& pageId);

    struct Found {
        Uuid branchId;
        Uuid siteNodeId;
        Page page;
    };
    /// The live page with the id in a live site node of a live topic, any map.
    std::optional<Found> findAgentPage(const Uuid& pageId) const;

    /// The page as shown here, with its toolbar; none without its HTML or its record.
    void serve(const Uuid& pageId, std::function<void(std::optional<std::string>)> answer);

    /// The publishing service's address from the settings, and the toolbar's sites.
    std::optional<Url> publishingService() const;
    sharing::AgentPageRenderer::Sites sites() const;

    AgentPageStore* store() const { return environment_.store; }
    /// Expires when this goes (for callbacks held elsewhere).
    platform::LifetimeGuard::Token lifetime() const { return alive_.token(); }

    /// A named page without a hero picture got one from its own address (emitted with
    /// the picture, the page, its topic and its site node); whoever edits the map keeps
    /// it when the page is still filed there and has none.
    sigc::signal<void(const Url&, const Uuid&, const Uuid&, const Uuid&)> heroFetched;

    platform::Observable<std::optional<PendingAction>> pendingAction;
    /// The last failure of a toolbar action, as the user reads it.
    platform::Observable<std::optional<std::string>> error;
    /// Pages whose publication or take-down runs; a second request waits for it.
    std::unordered_set<Uuid> inFlight;

private:
    /// A named page without a hero picture, where the map holds it.
    struct HeroFetch {
        Uuid pageId;
        Url url;
        Uuid branchId;
        Uuid siteNodeId;
    };
    struct FetchedHero {
        HeroFetch page;
        Url image;
    };
    /// Fetches each page once, side by side; the web pictures found.
    platform::Task<std::vector<FetchedHero>> fetchHeroes(std::vector<HeroFetch> pages);

    platform::Task<void> runConfirmed(PendingAction action);
    void regenerate(const Uuid& pageId);
    platform::DefaultsStore& defaults() const;
    platform::HttpClient& http() const;

    Parts parts_;
    Environment environment_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
