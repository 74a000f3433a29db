#pragma once

#include "MCP/MCPGraphProvider.h"
#include "Platform/LifetimeGuard.h"
#include "Services/URLMetadataService.h"
#include "Platform/Published.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class AgentPagePublishing;
class DropHandler;
class LiveWebViews;
class MapEditor;
class MindmapGraph;
class OrganiseFlow;
class PageActivator;
class PageLoader;
class PinKeeper;
class ShareCoordinator;
class TopicUpkeep;
struct SiteNode;

/// How agents change the map (the MCP write tools' `MCPGraphMutator`), through the same
/// graph operations and view-model parts a user's edits use: the map, the canvas, the
/// sidebar and the timeline show each change at once, and the graph's debounced save
/// stores it like any other edit. Every operation continues on the main thread and
/// does its lookups and its change there without waiting in between; an id that names
/// nothing live fails with `notFound` before anything changes. The view model makes it
/// and holds it; the tool registrations hold it weakly.
class MCPGraphEditor final : public MCPGraphMutator {
public:
    /// The parts of the browser an agent's edits go through, as a user's do: the map
    /// (none while it could not be loaded), the site node on show, topic upkeep (names,
    /// summaries, empty subtopics), the drop handler's follow-ups, the share coordinator,
    /// Organise, the live web views (a filed page warmed), the pins and the activation
    /// (a page opened). The view model owns them all and outlives the editor.
    struct Parts {
        std::function<MindmapGraph*()> graph;
        Published<std::optional<SiteNode>>& currentSiteNode;
        TopicUpkeep& upkeep;
        DropHandler& drops;
        ShareCoordinator& sharing;
        OrganiseFlow& organise;
        LiveWebViews& liveWebViews;
        PinKeeper& pins;
        PageActivator& activation;
        MapEditor& maps;
        PageLoader& loader;
    };
    explicit MCPGraphEditor(Parts parts);
    MCPGraphEditor(const MCPGraphEditor&) = delete;
    MCPGraphEditor& operator=(const MCPGraphEditor&) = delete;

    /// Where agent pages are written and published (the sharing side's); without one,
    /// publishing and unpublishing fail with `internalError`.
    void setAgentPagePublishing(std::shared_ptr<AgentPagePublishing> publishing) {
        publishing_ = std::move(publishing);
    }
    /// The one fetch of a filed page that fills in its title and picture or finds it
    /// dead (the metadata service's import fetch unless a test puts its own).
    std::function<platform::Task<URLMetadataService::ImportFetchOutcome>(Url)> fetchPage;

    // Topics and subtopics (MCPGraphEditor.cpp).
    /// In the map given (else the one on show); names are normalised as topic names
    /// are. When the map's open topics are at the cap, the oldest unpinned ones are
    /// closed first and named in the answer.
    platform::Task<CreatedTopic> createTopic(std::string name, std::optional<std::int64_t> mapId,
                                             std::optional<std::int64_t> colorIndex) override;
    platform::Task<std::string> renameTopic(Uuid branchId, std::string newName) override;
    platform::Task<Date> deleteTopic(Uuid branchId) override;
    platform::Task<MergedTopics> mergeTopics(Uuid sourceBranchId, Uuid targetBranchId) override;
    platform::Task<CreatedSubtopic> createSubtopic(Uuid branchId, std::string name,
                                                   std::optional<Uuid> parentSubtopicId) override;
    /// Uploads the topic or map as the share sheet's link does (its local pages
    /// published first, no images) and answers the public address, good for 30 days.
    platform::Task<ShareLink> createShareLink(std::optional<Uuid> branchId, std::optional<std::int64_t> mapId) override;
    static constexpr double kShareLinkLifetimeSeconds = 30 * 24 * 60 * 60;
    platform::Task<PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title, std::string html,
                                              std::optional<Uuid> updatePageId, AgentPageOrigin origin,
                                              std::optional<Uuid> conversationId) override;
    platform::Task<void> unpublishPage(Uuid pageId) override;
    /// Not offered until reorganisations can be reviewed: fails with `internalError`.
    platform::Task<nlohmann::json> proposeReorganization(std::string title, std::string rationale, nlohmann::json ops,
                                                         std::string client,
                                                         std::optional<Uuid> conversationId) override;

    // Pages (MCPGraphEditorPages.cpp).
    /// Files the address into the topic without showing it: into the topic's live site
    /// node of its site (or under `parentSiteNodeId`), else a new one; the page is then
    /// warmed in the background and fetched once for its title and picture (a page found
    /// gone is taken out again). A web address on this machine or the local network is
    /// filed only when the map already holds a page of its origin (scheme, host, port).
    platform::Task<AddedPage> addPageToTopic(Uuid branchId, Url url, std::optional<std::string> title,
                                             std::optional<Uuid> subtopicId, std::optional<Uuid> parentSiteNodeId,
                                             std::optional<Uuid> pageId) override;
    platform::Task<MovedPage> movePage(Uuid pageId, Uuid toBranchId, std::optional<Uuid> toSubtopicId) override;
    platform::Task<std::vector<std::string>> updatePageMetadata(Uuid pageId, std::optional<std::string> title,
                                                                std::optional<std::string> description,
                                                                std::optional<std::string> tldrSummary) override;
    platform::Task<bool> setPagePinned(Uuid pageId, bool pinned) override;
    /// Shows the page as the user's click on it would: its map comes on show, its node
    /// opens at it, and the window (which observes `kOpenPageNotification`) takes it
    /// where a click goes. Answers once asked, without waiting for the load.
    platform::Task<OpenedPage> openPage(Uuid pageId) override;
    /// Posted with "siteNodeId" and "pageId"; the window's name for it is
    /// `notifications::ombrelAgentOpenPage`.
    static constexpr const char* kOpenPageNotification = "ombrelAgentOpenPage";

    // The fetch's follow-ups, on the main thread; each looks its page up again and does
    // nothing once the topic, site node or page is gone (MCPGraphEditorPages.cpp).
    void applyFetchedHero(const Url& image, const Uuid& pageId, const Uuid& branchId, const Uuid& siteNodeId);
    /// Replaces the title (and the label of a node the filing made) only while it is
    /// still the provisional one.
    void applyFetchedTitle(const std::string& title, const Uuid& pageId, const Uuid& branchId, const Uuid& siteNodeId,
                           bool updateTopicLabel, const std::string& provisional);
    void removeDeadAgentPage(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId,
                             const std::string& reason);

private:
    MindmapGraph& graph() const;
    /// Position of the first live topic with the id.
    std::optional<std::size_t> liveTopicIndex(const Uuid& branchId) const;
    void rebuildSummary(const Uuid& branchId);
    void queueRefinement(const Uuid& branchId);
    platform::Task<void> followUp(Url url, Uuid pageId, Uuid branchId, Uuid siteNodeId, bool createdNode,
                                  std::string provisional);

    Parts parts_;
    std::shared_ptr<AgentPagePublishing> publishing_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
