#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/History/NavigationHistory.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PinOrdering.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;
using Phase = WebViewNavState::Phase;

namespace {

struct DirectionWords {
    const char* word;
    const char* mark;
};
DirectionWords wordsFor(BrowserViewModel::HistoryDirection direction) {
    return direction == BrowserViewModel::HistoryDirection::back ? DirectionWords{"back", "⏪"}
                                                                  : DirectionWords{"forward", "⏩"};
}

}  // namespace

// ---- The history part and what its callers still call here -------------------------------

void BrowserViewModel::makeNavigationHistory() {
    history_ = std::make_unique<NavigationHistory>(NavigationHistory::Host{
        [this] { return mindmap_.get(); }, *ledger_, *registry_, *navStateStore_, [this] { return currentMapId(); },
        currentSiteNode, [this] { return scheduler().monotonicNow(); }, [this] { refreshNavigationFlags(); }});
}

std::optional<BrowserViewModel::NavigationHistoryEntry> BrowserViewModel::currentNavigationEntry() {
    return history_->currentEntry();
}

std::optional<Url> BrowserViewModel::ledgerRestoreURL(const Uuid& siteNodeId) { return history_->restoreURL(siteNodeId); }

void BrowserViewModel::pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                               bool lineageSpawn) {
    history_->push(url, siteNodeId, pageId, lineageSpawn);
}

BrowserViewModel::TrailSnapshot BrowserViewModel::orderedTrail() { return history_->orderedTrail(); }

bool BrowserViewModel::canNavigateInDirection(HistoryDirection direction, const TrailSnapshot& trail) {
    return history_->canNavigateInDirection(direction, trail);
}

bool BrowserViewModel::canNavigateInDirection(HistoryDirection direction) {
    return canNavigateInDirection(direction, orderedTrail());
}

// One read of the trail serves every flag.
void BrowserViewModel::refreshNavigationFlags() {
    const auto trail = orderedTrail();
    canNavigateBack = canNavigateInDirection(HistoryDirection::back, trail);
    canNavigateForward = canNavigateInDirection(HistoryDirection::forward, trail);
    refreshActiveWebViewNavState(trail);
    recomputePageFlow();
}

void BrowserViewModel::recomputePageFlow() {
    const auto& node = currentSiteNode.get();
    if (!node) {
        pageFlow = PageFlow::empty();
        return;
    }
    const auto pages = node->activePages();
    std::vector<Page> pinned;
    for (const auto& page : pages)
        if (page.pinnedAt) pinned.push_back(page);
    PageFlow flow;
    for (const auto& page : PinOrdering::orderedPins(pinned)) flow.pinnedPageIds.push_back(page.id);
    flow.activePageId = node->lastViewedPageId;
    if (const auto row = ledger_->currentEntry(currentMapId()); row && row->pageId)
        for (const auto& page : pages)
            if (page.id == *row->pageId) flow.activePageId = page.id;
    pageFlow = flow;
}

// ---- Back and forward ----------------------------------------------------------------------

void BrowserViewModel::navigateInHistory(HistoryDirection direction,
                                         const std::optional<db::SQLiteHistoryEntry>& targetEntry) {
    const auto words = wordsFor(direction);
    const std::string mark = words.mark;
    const std::int64_t mapId = currentMapId();
    const auto current = currentNavigationEntry();
    const std::optional<Uuid> leftBranch = current ? current->branchId : std::nullopt;
    const std::optional<Uuid> currentPage = current ? std::optional<Uuid>(current->pageId) : std::nullopt;

    std::optional<db::SQLiteHistoryEntry> chosen = targetEntry;
    if (!chosen) {
        // The nearest entries first, as many as a stack holds.
        const auto trail = orderedTrail();
        const auto stack = NavigationHistory::stack(direction, trail);
        if (stack.empty()) {
            logLine(mark + " Cannot go " + words.word + " - stack empty");
            return;
        }
        for (const auto* candidate : stack) {
            const auto& entry = *candidate;
            if (entry.pageId == currentPage) {
                logLine(mark + " Skipping duplicate page_id: " + (entry.pageId ? entry.pageId->toString() : "nil"));
                continue;
            }
            const auto node = findSiteNodeById(entry.siteNodeId);
            if (!node) {
                logLine(mark + " SiteNode not found in memory for entry: " + entry.url.redactedForLog());
                continue;
            }
            if (entry.pageId) {
                bool live = false;
                for (const auto& page : node->activePages()) live = live || page.id == *entry.pageId;
                if (!live) {
                    logLine(mark + " Page " + entry.pageId->toString() + " deleted, skipping entry: " +
                            entry.url.redactedForLog());
                    continue;
                }
            }
            chosen = entry;
            break;
        }
        if (!chosen) {
            logLine(mark + " No valid " + words.word + " entries - all URLs were deleted or duplicates");
            refreshNavigationFlags();
            return;
        }
    }

    const auto entry = NavigationHistoryEntry::fromLedgerRow(*chosen);
    ledger_->setCursor(chosen->id, mapId);

    auto active = registry_->getActiveWebView();
    const auto activeId = active ? registry_->getWebViewId(*active) : std::nullopt;
    for (const auto& [id, state] : navStateStore_->allStates()) {
        if (activeId && id == *activeId) continue;
        if (state.phase.is<Phase::BackForwarding>())
            navStateStore_->transition(id, NavigationEvent::probeSettled(Uuid::random(), *Url::parse("about:blank")));
    }
    if (activeId) {
        navStateStore_->registerWebView(*activeId);
        const NavigationHistoryEntryRef ref{chosen->id, chosen->url, chosen->pageId, chosen->siteNodeId};
        navStateStore_->transition(*activeId, direction == HistoryDirection::back ? NavigationEvent::userBack(ref)
                                                                                  : NavigationEvent::userForward(ref));
    }
    refreshNavigationFlags();
    logLine(mark + " Navigating " + words.word + " to: " + entry.url.redactedForLog() +
            " (siteNodeId: " + entry.siteNodeId.toString() + ")");

    if (entry.branchId && entry.branchId != leftBranch && mindmap_) {
        mindmap_->touchBranch(*entry.branchId);
        logLine(mark + " Touching branch (brings to top, unhides if hidden)");
    }
    const auto node = findOrRecreateSiteNode(entry);
    if (!node) {
        logLine("⚠️ Could not find or recreate SiteNode for history entry");
        return;
    }
    if (mindmap_) mindmap_->expandPathToSiteNode(node->id);
    logLine("🔍 navigateBack: Setting currentSiteNode to " + node->url().redactedForLog());
    currentSiteNode = node;
    recomputePageFlow();
    scrollToPageId = node->id;
    activateExistingNode(entry.url, *node, chosen->pageId);
}

// ---- Recreating site nodes -----------------------------------------------------------------

std::optional<SiteNode> BrowserViewModel::findOrRecreateSiteNode(const NavigationHistoryEntry& entry) {
    if (entry.url.absoluteString() == "about:blank" || entry.url.scheme() == "about") {
        logLine("⚠️ findOrRecreateSiteNode: Skipping about:blank URL");
        return std::nullopt;
    }
    if (auto live = findSiteNodeById(entry.siteNodeId)) return live;
    if (!mindmap_) return std::nullopt;

    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (nodes[n].id != entry.siteNodeId || !nodes[n].deletedAt) continue;
            logLine("♻️ Restoring soft-deleted page: " + entry.url.redactedForLog() + " (id: " +
                    entry.siteNodeId.toString() + ")");
            const Date deletedAt = *nodes[n].deletedAt;
            std::optional<std::string> restoredBranch;
            mindmap_->editBranch(b, [&](Branch& branch) {
                SiteNode& node = branch.siteNodes[n];
                node.deletedAt.reset();
                // Pages the user removed before the node went keep their deletion.
                for (auto& page : node.pages)
                    if (page.deletedAt && *page.deletedAt >= deletedAt) page.deletedAt.reset();
                if (branch.deletedAt) {
                    branch.deletedAt.reset();
                    restoredBranch = branch.name;
                }
            });
            if (restoredBranch) logLine("♻️ Also restored soft-deleted branch: " + *restoredBranch);
            mindmap_->sendChangeNotice();
            mindmap_->save();
            return mindmap_->branches()[b].siteNodes[n];
        }
    }

    logLine("⚠️ Could not find page to restore (id: " + entry.siteNodeId.toString() + ")");
    std::optional<std::size_t> branchIndex;
    if (entry.branchId) {
        for (std::size_t b = 0; b < branches.size() && !branchIndex; ++b)
            if (branches[b].id == *entry.branchId && !branches[b].deletedAt) branchIndex = b;
        for (std::size_t b = 0; b < branches.size() && !branchIndex; ++b)
            if (branches[b].id == *entry.branchId) {
                branchIndex = b;
                mindmap_->editBranch(b, [](Branch& branch) { branch.deletedAt.reset(); });
                logLine("♻️ Restored deleted branch: " + mindmap_->branches()[b].name);
            }
    }
    Page page(entry.url, entry.title.value_or(entry.url.host().value_or("Page")));
    SiteNode recreated({page});
    recreated.lastViewedPageId = page.id;
    if (!branchIndex) {
        const auto mapId = currentMapId();
        mindmap_->enforceUnpinnedCap(mapId);
        const Branch created = mindmap_->createNewBranch(entry.branchName.value_or("Topic"), recreated);
        logLine("♻️ Created new branch for restoration: " + created.name);
        mindmap_->save();
        logLine("♻️ Recreated SiteNode: " + entry.url.redactedForLog() + " (new ID: " + recreated.id.toString() + ")");
        return findSiteNodeById(recreated.id);
    }
    // A live node of the topic that already holds this page takes the visit (a second
    // walk over the same entry lands here instead of making another copy).
    for (const auto& node : mindmap_->branches()[*branchIndex].siteNodes) {
        if (node.deletedAt || SiteIdentity::domainKey(node.url()) != SiteIdentity::domainKey(entry.url)) continue;
        for (const auto& candidate : node.activePages())
            if (candidate.url.matchesForPageIdentity(entry.url)) return node;
    }
    mindmap_->editBranch(*branchIndex, [&](Branch& branch) { branch.siteNodes.push_back(recreated); });
    mindmap_->sendChangeNotice();
    mindmap_->save();
    logLine("♻️ Recreated SiteNode: " + entry.url.redactedForLog() + " (new ID: " + recreated.id.toString() + ")");
    return findSiteNodeById(recreated.id);
}

}  // namespace ombrel
