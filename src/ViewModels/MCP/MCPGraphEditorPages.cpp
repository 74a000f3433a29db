// Agents' edits of pages: filing an address into a topic (and its one fetch after),
// moving, editing, pinning and opening pages.

#include "ViewModels/MCP/MCPGraphEditor.h"

#include "MCP/MCPErrors.h"
#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/NetworkMonitor.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PageTitle.h"
#include "Platform/SiteIdentity.h"
#include "Services/HeroImageRules.h"
#include "Services/Webviews/LoadFinishPolicy.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/MCP/AgentPageTitles.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Upkeep/SubtopicNamer.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/WebViews/LiveWebViews.h"

#include <nlohmann/json.hpp>

namespace ombrel {

using platform::Task;

namespace graph_editor_pages {
namespace {

[[noreturn]] void notFound(const std::string& message) { throw MCPDispatchError(MCPErrorCode::notFound, message); }

constexpr const char* kLocalAddressRefused =
    "url is on this machine or the local network, at an origin (scheme, host and port) the user's map does not "
    "hold; only services the user has visited can be reached from there";

/// Where a page stands: topic, site node and page positions.
struct PageAt {
    std::size_t topic = 0;
    std::size_t node = 0;
    std::size_t page = 0;
};

/// The first live page with the id in a live site node of a live topic (any map).
std::optional<PageAt> findLivePage(const MindmapGraph& graph, const Uuid& pageId) {
    const auto& topics = graph.branches();
    for (std::size_t t = 0; t < topics.size(); ++t) {
        if (!topics[t].isLive()) continue;
        for (std::size_t n = 0; n < topics[t].siteNodes.size(); ++n) {
            const auto& node = topics[t].siteNodes[n];
            if (!node.isLive()) continue;
            for (std::size_t p = 0; p < node.pages.size(); ++p)
                if (node.pages[p].id == pageId && node.pages[p].isLive()) return PageAt{t, n, p};
        }
    }
    return std::nullopt;
}

/// The page by its three ids, for the fetch's follow-ups: a live topic, a live site node,
/// the page live or not (`livePageOnly`: live only).
std::optional<PageAt> findFiledPage(const MindmapGraph& graph, const Uuid& branchId, const Uuid& siteNodeId,
                                    const Uuid& pageId, bool livePageOnly) {
    const auto& topics = graph.branches();
    for (std::size_t t = 0; t < topics.size(); ++t) {
        if (topics[t].id != branchId || !topics[t].isLive()) continue;
        const auto& nodes = topics[t].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != siteNodeId || !nodes[n].isLive()) continue;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p) {
                const auto& page = nodes[n].pages[p];
                if (page.id != pageId) continue;
                if (livePageOnly && !page.isLive()) return std::nullopt;
                return PageAt{t, n, p};
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

/// Whether the map already holds a live page of this address's origin (scheme, host and
/// port: the service it reaches).
bool mapHoldsOrigin(const MindmapGraph& graph, const Url& url) {
    for (const auto& topic : graph.branches()) {
        if (!topic.isLive()) continue;
        for (const auto& node : topic.siteNodes) {
            if (!node.isLive()) continue;
            for (const auto& page : node.pages)
                if (page.isLive() && SiteIdentity::isSameOrigin(page.url, url)) return true;
        }
    }
    return false;
}

/// Refuses an address an agent may not make the browser load: one on this machine or the
/// local network whose service the user's map does not hold already.
void requireLoadableByAgent(const MindmapGraph& graph, const Url& url) {
    if (!url.isHttpOrHttps() || hero_image::isFetchableAddress(url) || mapHoldsOrigin(graph, url)) return;
    throw MCPDispatchError(MCPErrorCode::invalidParams, std::string(kLocalAddressRefused));
}

}  // namespace
}  // namespace graph_editor_pages


Task<MCPGraphMutator::AddedPage> MCPGraphEditor::addPageToTopic(Uuid branchId, Url url,
                                                               std::optional<std::string> title,
                                                               std::optional<Uuid> subtopicId,
                                                               std::optional<Uuid> parentSiteNodeId,
                                                               std::optional<Uuid> pageId) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    const auto index = liveTopicIndex(branchId);
    if (!index) graph_editor_pages::notFound("topic not found");
    // An agent's web address never reaches into this machine or the local network
    // (prewarmed and fetched from here) unless the user's map already holds that service.
    graph_editor_pages::requireLoadableByAgent(map, url);

    // An agent's title is a page's title: one line of bounded length.
    const std::string given = title ? platform::PageTitle::bounded(*title) : std::string();
    const std::string provisional = !given.empty() ? given : url.absoluteString();
    const std::string host = url.effectiveHost();
    Page page(url, provisional);
    if (pageId) page.id = *pageId;
    const auto& topic = map.branches()[*index];

    std::optional<std::size_t> receiving;
    std::optional<Uuid> parentSubtopic;
    if (parentSiteNodeId) {
        std::optional<std::size_t> parent;
        for (std::size_t n = 0; n < topic.siteNodes.size() && !parent; ++n)
            if (topic.siteNodes[n].id == *parentSiteNodeId && topic.siteNodes[n].isLive()) parent = n;
        if (!parent) graph_editor_pages::notFound("parentSiteNodeId not found in topic");
        parentSubtopic = topic.siteNodes[*parent].subtopicId;
        if (const auto fold = topic.agentNestFoldTarget(host, *parentSiteNodeId))
            for (std::size_t n = 0; n < topic.siteNodes.size() && !receiving; ++n)
                if (topic.siteNodes[n].id == *fold) receiving = n;
    } else {
        for (std::size_t n = 0; n < topic.siteNodes.size() && !receiving; ++n)
            if (topic.siteNodes[n].isLive() && topic.siteNodes[n].url().effectiveHost() == host) receiving = n;
    }

    const bool createdNode = !receiving;
    Uuid siteNodeId;
    map.editBranch(*index, [&](Branch& edited) {
        if (receiving) {
            auto& node = edited.siteNodes[*receiving];
            node.pages.push_back(page);
            if (!parentSiteNodeId && subtopicId) node.subtopicId = subtopicId;
            siteNodeId = node.id;
        } else {
            SiteNode node({page});
            node.topic = provisional;
            node.lastViewedPageId = page.id;
            node.parentId = parentSiteNodeId;
            node.subtopicId = parentSiteNodeId ? parentSubtopic : subtopicId;
            siteNodeId = node.id;
            edited.siteNodes.push_back(std::move(node));
        }
        edited.lastInteractedAt = Date::now();
    });
    map.save();

    platform::spawn(followUp(url, page.id, branchId, siteNodeId, createdNode, provisional));
    parts_.liveWebViews.enqueuePrewarm(page.id, siteNodeId, branchId);
    rebuildSummary(branchId);
    queueRefinement(branchId);
    co_return AddedPage{page.id, siteNodeId, url, provisional};
}

Task<void> MCPGraphEditor::followUp(Url url, Uuid pageId, Uuid branchId, Uuid siteNodeId, bool createdNode,
                                    std::string provisional) {
    const auto alive = alive_.token();
    auto fetching = fetchPage(url);
    const auto fetched = co_await fetching;
    if (alive.expired() || !parts_.graph()) co_return;
    using Outcome = URLMetadataService::ImportOutcome;
    switch (fetched.outcome) {
        case Outcome::ok:
            if (!fetched.metadata) break;
            if (fetched.metadata->imageURL) applyFetchedHero(*fetched.metadata->imageURL, pageId, branchId, siteNodeId);
            if (fetched.metadata->title && !fetched.metadata->title->empty())
                applyFetchedTitle(*fetched.metadata->title, pageId, branchId, siteNodeId, createdNode, provisional);
            break;
        case Outcome::gone: removeDeadAgentPage(pageId, siteNodeId, branchId, "HTTP 404/410"); break;
        case Outcome::deadHost:
            // As a page of the user's own whose host is not found: it stays, and says so.
            if (platform::NetworkMonitor::shared().isConnected.get())
                applyFetchedTitle(LoadFinishPolicy::failureTitle(LoadFinishPolicy::FailureKind::hostNotFound), pageId,
                                  branchId, siteNodeId, createdNode, provisional);
            break;
        case Outcome::unavailable: break;
    }
}

void MCPGraphEditor::applyFetchedHero(const Url& image, const Uuid& pageId, const Uuid& branchId,
                                      const Uuid& siteNodeId) {
    auto& map = graph();
    const auto at = graph_editor_pages::findFiledPage(map, branchId, siteNodeId, pageId, false);
    if (!at || map.branches()[at->topic].siteNodes[at->node].pages[at->page].heroImageURL) return;
    map.editBranch(at->topic, [&](Branch& topic) { topic.siteNodes[at->node].pages[at->page].heroImageURL = image; });
    map.save();
}

void MCPGraphEditor::applyFetchedTitle(const std::string& title, const Uuid& pageId, const Uuid& branchId,
                                       const Uuid& siteNodeId, bool updateTopicLabel, const std::string& provisional) {
    auto& map = graph();
    const auto at = graph_editor_pages::findFiledPage(map, branchId, siteNodeId, pageId, false);
    if (!at) return;
    const auto& node = map.branches()[at->topic].siteNodes[at->node];
    const bool retitle = node.pages[at->page].title == provisional;
    const bool relabel = updateTopicLabel && node.topic == provisional;
    if (!retitle && !relabel) return;
    map.editBranch(at->topic, [&](Branch& topic) {
        auto& edited = topic.siteNodes[at->node];
        if (retitle) edited.pages[at->page].title = title;
        if (relabel) edited.topic = title;
        topic.lastInteractedAt = Date::now();
    });
    map.save();
}

void MCPGraphEditor::removeDeadAgentPage(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId,
                                         const std::string& reason) {
    auto& map = graph();
    const auto at = graph_editor_pages::findFiledPage(map, branchId, siteNodeId, pageId, true);
    if (!at) return;
    const auto& found = map.branches()[at->topic].siteNodes[at->node].pages[at->page];
    platform::logLine("🧹 Agent add self-heal: removing dead page (" + reason + "): " + found.url.redactedForLog());
    map.editBranch(at->topic, [&](Branch& topic) { topic.siteNodes[at->node].pages[at->page].deletedAt = Date::now(); });
    const auto& node = map.branches()[at->topic].siteNodes[at->node];
    map.persistPageImmediately(node.pages[at->page], siteNodeId);
    bool stillLive = false;
    for (const auto& page : node.pages) stillLive = stillLive || page.isLive();
    if (!stillLive) {
        const auto subtopic = node.subtopicId;
        map.pruneSiteNode(siteNodeId, false);
        if (const auto pruned = map.findSiteNode(siteNodeId); !pruned)
            for (const auto& n : map.branches()[at->topic].siteNodes)
                if (n.id == siteNodeId) map.persistSiteNodeImmediately(n, branchId);
        parts_.upkeep.subtopics().pruneEmptySubtopics(branchId, subtopic);
    }
    rebuildSummary(branchId);
    queueRefinement(branchId);
    map.save();
}

Task<MCPGraphMutator::MovedPage> MCPGraphEditor::movePage(Uuid pageId, Uuid toBranchId,
                                                         std::optional<Uuid> toSubtopicId) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    // The move a drag of the page makes: same page id, same-site node in the target.
    const auto moved = map.movePageToBranch(pageId, toBranchId, toSubtopicId);
    if (!moved) graph_editor_pages::notFound(liveTopicIndex(toBranchId) ? "page not found" : "target topic not found");
    std::optional<Uuid> fromSubtopic;
    if (const auto index = map.branchIndex(moved->fromBranchId))
        for (const auto& node : map.branches()[*index].siteNodes)
            if (node.id == moved->fromSiteNodeId) fromSubtopic = node.subtopicId;
    parts_.upkeep.subtopics().pruneEmptySubtopics(moved->fromBranchId, fromSubtopic);
    rebuildSummary(moved->fromBranchId);
    queueRefinement(moved->fromBranchId);
    if (toBranchId != moved->fromBranchId) {
        rebuildSummary(toBranchId);
        queueRefinement(toBranchId);
    }
    co_return MovedPage{moved->fromBranchId, toBranchId};
}

Task<std::vector<std::string>> MCPGraphEditor::updatePageMetadata(Uuid pageId, std::optional<std::string> title,
                                                                  std::optional<std::string> description,
                                                                  std::optional<std::string> tldrSummary) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    const auto at = graph_editor_pages::findLivePage(map, pageId);
    if (!at) graph_editor_pages::notFound("page not found");
    std::vector<std::string> updated;
    if (title) updated.emplace_back("title");
    if (description) updated.emplace_back("description");
    if (tldrSummary) updated.emplace_back("tldrSummary");
    if (updated.empty()) co_return updated;
    // An agent's texts take the bounds of the page's own and of an AI backend's: a title
    // is one line of a title bar's length, a description or summary a paragraph's worth.
    // The agent's title is kept from now on: the page's own no longer replaces it.
    if (title) agent_page_titles::hold(pageId);
    map.editBranch(at->topic, [&](Branch& topic) {
        auto& page = topic.siteNodes[at->node].pages[at->page];
        if (title) page.title = platform::PageTitle::bounded(*title);
        if (description) page.description = platform::PageDescription::bounded(*description);
        if (tldrSummary) page.tldrSummary = platform::PageDescription::bounded(*tldrSummary);
    });
    // The page viewer's node, when it is this one, holds the new texts at once (a copy
    // left behind would carry the old ones back).
    const SiteNode& node = map.branches()[at->topic].siteNodes[at->node];
    if (const auto& shown = parts_.currentSiteNode.get(); shown && shown->id == node.id)
        parts_.currentSiteNode = node;
    map.save();
    co_return updated;
}

Task<bool> MCPGraphEditor::setPagePinned(Uuid pageId, bool pinned) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    const auto at = graph_editor_pages::findLivePage(map, pageId);
    if (!at) graph_editor_pages::notFound("page not found");
    map.editBranch(at->topic,
                   [&](Branch& topic) { topic.siteNodes[at->node].pages[at->page].setPinned(pinned, Date::now()); });
    auto& unpinned = parts_.pins.userUnpinnedPageIds;
    if (pinned)
        unpinned.erase(pageId);
    else
        unpinned.insert(pageId);
    const SiteNode node = map.branches()[at->topic].siteNodes[at->node];
    map.persistPageImmediately(node.pages[at->page], node.id);
    // The page viewer's node, when it is this one, shows the new pin state at once.
    if (const auto& shown = parts_.currentSiteNode.get(); shown && shown->id == node.id)
        parts_.currentSiteNode = node;
    map.save();
    parts_.drops.reevaluateContainingSubtopicName(node.id);
    co_return pinned;
}

Task<MCPGraphMutator::OpenedPage> MCPGraphEditor::openPage(Uuid pageId) {
    co_await platform::ResumeOnMain{};
    auto& map = graph();
    const auto at = graph_editor_pages::findLivePage(map, pageId);
    if (!at) graph_editor_pages::notFound("No page with id " + pageId.toString());
    const auto& topic = map.branches()[at->topic];
    const SiteNode node = topic.siteNodes[at->node];
    const Page page = node.pages[at->page];
    // The page's map comes on show first, as for any page opened by code.
    if (topic.mapId != map.currentMapId.get()) parts_.maps.switchToMapForProgrammaticOpen(topic.mapId);
    // The node opens at this page.
    parts_.loader.visits().setLastViewedPageId(page.id, node.id);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (center.observerCount(kOpenPageNotification) > 0) {
        // The window opens it where the user's click on it goes: the viewer comes back,
        // Settings makes way, and a map shown in the past offers it instead.
        center.post(kOpenPageNotification, {{"siteNodeId", node.id.toString()}, {"pageId", page.id.toString()}});
    } else {
        // No window: the page opens in the viewer's state as a tile click makes it.
        auto& pins = parts_.pins;
        if (pins.isLivePin(page)) {
            pins.activateLivePin(page);
        } else {
            parts_.activation.noteUserVisit(node.id);
            parts_.activation.activateExistingNode(page.url, node, page.id);
        }
    }
    co_return OpenedPage{page.title.empty() ? std::nullopt : std::optional<std::string>(page.title), page.url};
}

}  // namespace ombrel
