// Moving the viewer through the ledger: Back and Forward, the site nodes they bring
// back, and the flags that say where they lead.

#include "ViewModels/History/HistoryNavigator.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Pins/PinKeeper.h"

namespace ombrel {

using platform::logLine;

namespace {

// Back and Forward work on the ledger's cursor, and the flags are worked out from the trail around
// that cursor. A step picks an entry, moves the cursor, tells the navigation states which entry
// the active web view is heading for, and refreshes the flags. It then finds the entry's site
// node, or rebuilds it in the graph, and hands the page to the activator. The map, the ledger and
// the web views belong to the host, so a step that changes the graph also announces and saves it
// there.
struct HistoryDirectionWords {
    const char* word;
    const char* mark;
};
HistoryDirectionWords historyDirectionWords(HistoryDirection direction) {
    return direction == HistoryDirection::back ? HistoryDirectionWords{"back", "⏪"}
                                               : HistoryDirectionWords{"forward", "⏩"};
}

}  // namespace

HistoryNavigator::HistoryNavigator(HistoryNavigatorHost& host, HistoryNavigatorParts parts, HistoryViewState state)
    : host_(host), parts_(parts), state_(state) {}

std::optional<SiteNode> HistoryNavigator::findSiteNodeById(const Uuid& siteNodeId) const {
    return site_node_lookups::findSiteNodeById(host_.graph(), siteNodeId);
}

// ---- The flags -----------------------------------------------------------------------------

// One read of the trail serves every flag.
void HistoryNavigator::refreshNavigationFlags() {
    const auto& history = parts_.history;
    const auto trail = history.orderedTrail();
    // These two flags come before the arrows, because the call below reads them back with get() as
    // the last resort of each arrow.
    canNavigateBack = history.canNavigateInDirection(HistoryDirection::back, trail);
    canNavigateForward = history.canNavigateInDirection(HistoryDirection::forward, trail);
    refreshActiveWebViewNavState(trail);
    host_.recomputePageFlow();
}

void HistoryNavigator::refreshActiveWebViewNavState() { refreshActiveWebViewNavState(parts_.history.orderedTrail()); }

void HistoryNavigator::refreshActiveWebViewNavState(const TrailSnapshot& trail) {
    auto active = host_.registry().getActiveWebView();
    parts_.linkVeil.dropClipsOfGoneWebViews();
    // This has to come before the two arrows, since it rewrites the lineage destination ids they
    // test. In the other order they would answer for the previous site node or trail.
    refreshSiteNodeStepFlags(trail);
    activeWebViewCanGoBack =
        (active && active->canGoBack()) || lineageBackDestinationId_.has_value() || canNavigateBack.get();
    activeWebViewCanGoForward = (active && parts_.linkVeil.nativeForwardAvailable(*active)) ||
                                lineageForwardDestinationId_.has_value() || canNavigateForward.get();
}

// ---- Back and forward ----------------------------------------------------------------------

void HistoryNavigator::navigateInHistory(HistoryDirection direction,
                                         const std::optional<SQLiteHistoryEntry>& targetEntry) {
    const auto words = historyDirectionWords(direction);
    const std::string mark = words.mark;
    const std::int64_t mapId = host_.currentMapId();
    auto& history = parts_.history;
    // Read before the cursor moves: once setCursor has run, the current entry is the destination,
    // and the branch and page being left could no longer be told.
    const auto current = history.currentEntry();
    const std::optional<Uuid> leftBranch = current ? current->branchId : std::nullopt;
    const std::optional<Uuid> currentPage = current ? std::optional<Uuid>(current->pageId) : std::nullopt;

    // An entry handed in by the caller skips the search and its checks for duplicates and deleted
    // pages. activateSiteNodeStep uses this when it finds no web view for a site node it has
    // already looked up.
    std::optional<SQLiteHistoryEntry> chosen = targetEntry;
    if (!chosen) {
        // The nearest entries first, as many as a stack holds.
        const auto trail = history.orderedTrail();
        const auto stack = NavigationHistory::stack(direction, trail);
        if (stack.empty()) {
            logLine(mark + " Cannot go " + words.word + " - stack empty");
            return;
        }
        for (const auto* candidate : stack) {
            const auto& entry = *candidate;
            // Two visits in a row to one page would make a step that shows nothing new. With pages
            // A, B, B and the cursor on the last B, Back passes over the first B and lands on A.
            if (entry.pageId == currentPage) {
                logLine(mark + " Skipping duplicate page_id: " + (entry.pageId ? entry.pageId->toString() : "nil"));
                continue;
            }
            const auto node = findSiteNodeById(entry.siteNodeId);
            if (!node) {
                logLine(mark + " SiteNode not found in memory for entry: " + entry.url.redactedForLog());
                continue;
            }
            // A row without a page id needs just a live site node. With one, the page must still
            // be among the node's active pages, the same test canNavigateInDirection makes, so the
            // flag and the step agree.
            if (entry.pageId) {
                bool live = false;
                for (const auto& page : node->activePages()) live = live || page.id == *entry.pageId;
                if (!live) {
                    logLine(mark + " Page " + entry.pageId->toString() + " deleted, skipping entry: " +
                            entry.url.redactedForLog());
                    continue;
                }
            }
            // The row is copied because the stack holds pointers into the local trail, which is
            // gone after this block.
            chosen = entry;
            break;
        }
        if (!chosen) {
            logLine(mark + " No valid " + words.word + " entries - all URLs were deleted or duplicates");
            // Site nodes or pages may have been deleted since the flags were last set, so a failed
            // search sets them again and the button stops offering the step.
            refreshNavigationFlags();
            return;
        }
    }

    const auto entry = NavigationHistoryEntry::fromLedgerRow(*chosen);
    host_.ledger().setCursor(chosen->id, mapId);

    auto& registry = host_.registry();
    auto& states = host_.navigationStates();
    auto active = registry.getActiveWebView();
    const auto activeId = active ? registry.getWebViewId(*active) : std::nullopt;
    for (const auto& [id, state] : states.allStates()) {
        // NavigationHistory::push drops a visit while some web view is in BackForwarding towards
        // the same page. Other web views still in that phase are therefore sent a settling event,
        // and the active one gets its own event below.
        if (activeId && id == *activeId) continue;
        if (state.phase.is<WebViewNavState::Phase::BackForwarding>())
            states.transition(id, NavigationEvent::probeSettled(Uuid::random(), *Url::parse("about:blank")));
    }
    if (activeId) {
        states.registerWebView(*activeId);
        // The page id in this reference is what push compares with the arriving page, so that
        // landing on the destination isn't recorded as a fresh visit.
        const NavigationHistoryEntryRef ref{chosen->id, chosen->url, chosen->pageId, chosen->siteNodeId};
        states.transition(*activeId, direction == HistoryDirection::back ? NavigationEvent::userBack(ref)
                                                                         : NavigationEvent::userForward(ref));
    }
    refreshNavigationFlags();

    auto* graph = host_.graph();
    // The topic is touched when the step crosses into another one. Stepping between two pages of
    // the same topic leaves it alone.
    if (entry.branchId && entry.branchId != leftBranch && graph) graph->touchBranch(*entry.branchId);
    const auto node = findOrRecreateSiteNode(entry);
    if (!node) {
        logLine("⚠️ Could not find or recreate SiteNode for history entry");
        return;
    }
    // From here on the node's own id is used, not the entry's: a recreated site node has a new id,
    // and the one in the entry would find nothing.
    if (graph) graph->expandPathToSiteNode(node->id);
    state_.currentSiteNode = node;
    // The earlier refresh computed the page flow while the old site node was still on show, so it
    // is computed again now that the node has changed.
    host_.recomputePageFlow();
    state_.scrollToSiteNodeId = node->id;
    // The page id comes from the ledger row, because the converted entry carries a random id when
    // the row has none.
    parts_.activation.activateExistingNode(entry.url, *node, chosen->pageId);
}

// ---- Recreating site nodes -----------------------------------------------------------------

std::optional<SiteNode> HistoryNavigator::findOrRecreateSiteNode(const NavigationHistoryEntry& entry) {
    if (entry.url.absoluteString() == "about:blank" || entry.url.scheme() == "about") {
        logLine("⚠️ findOrRecreateSiteNode: Skipping about:blank URL");
        return std::nullopt;
    }
    if (auto live = findSiteNodeById(entry.siteNodeId)) return live;
    auto* graph = host_.graph();
    if (!graph) return std::nullopt;

    const auto& branches = graph->branches();
    if (const auto closed = site_node_lookups::findDeletedSiteNode(*graph, entry.siteNodeId)) {
        const std::size_t b = closed->branchIndex;
        const std::size_t n = closed->siteNodeIndex;
        logLine("♻️ Restoring soft-deleted page: " + entry.url.redactedForLog() + " (id: " +
                entry.siteNodeId.toString() + ")");
        // Taken before the edit clears it, as the yardstick for the pages. For a node deleted at
        // 10:00, a page deleted at 9:50 stays deleted, while one deleted at 10:00 comes back.
        const Date deletedAt = *closed->siteNode.deletedAt;
        std::optional<std::string> restoredBranch;
        graph->editBranch(b, [&](Branch& branch) {
            SiteNode& node = branch.siteNodes[n];
            node.deletedAt.reset();
            // Pages the user removed before the node went keep their deletion.
            for (auto& page : node.pages)
                if (page.deletedAt && *page.deletedAt >= deletedAt) page.deletedAt.reset();
            // A node counts as live only inside a live topic, so a deleted topic has to come back
            // along with it.
            if (branch.deletedAt) {
                branch.deletedAt.reset();
                restoredBranch = branch.id.toString();
            }
        });
        if (restoredBranch) logLine("♻️ Also restored soft-deleted branch: " + *restoredBranch);
        graph->sendChangeNotice();
        graph->save();
        // The indexes found before the edit still hold, since the edit clears dates and neither
        // adds nor removes anything.
        return graph->branches()[b].siteNodes[n];
    }

    logLine("⚠️ Could not find page to restore (id: " + entry.siteNodeId.toString() + ")");
    std::optional<std::size_t> branchIndex;
    if (entry.branchId) {
        // A live topic with this id is preferred. Only when there is none does the second loop
        // look for a deleted one and revive it.
        for (std::size_t b = 0; b < branches.size() && !branchIndex; ++b)
            if (branches[b].id == *entry.branchId && !branches[b].deletedAt) branchIndex = b;
        for (std::size_t b = 0; b < branches.size() && !branchIndex; ++b)
            if (branches[b].id == *entry.branchId) {
                branchIndex = b;
                graph->editBranch(b, [](Branch& branch) { branch.deletedAt.reset(); });
                logLine("♻️ Restored deleted branch: " + graph->branches()[b].id.toString());
            }
    }
    // The title falls back to the address's host, then to a fixed word. Page and site node are
    // both new, so their ids differ from those in the entry.
    Page page(entry.url, entry.title.value_or(entry.url.host().value_or("Page")));
    SiteNode recreated({page});
    recreated.lastViewedPageId = page.id;
    if (!branchIndex) {
        graph->enforceUnpinnedCap(host_.currentMapId());
        const Branch created = graph->createNewBranch(entry.branchName.value_or("Topic"), recreated);
        logLine("♻️ Created new branch for restoration: " + created.id.toString());
        graph->save();
        logLine("♻️ Recreated SiteNode: " + entry.url.redactedForLog() + " (new ID: " + recreated.id.toString() + ")");
        return findSiteNodeById(recreated.id);
    }
    // A live node of the topic that already holds this page takes the visit (a second
    // walk over the same entry lands here instead of making another copy).
    for (const auto& node : graph->branches()[*branchIndex].siteNodes) {
        // Deleted nodes and other domains are passed over, then the active pages are compared by
        // page identity. A deleted page with the same address does not count as a match.
        if (node.deletedAt || SiteIdentity::domainKey(node.url()) != SiteIdentity::domainKey(entry.url)) continue;
        for (const auto& candidate : node.activePages())
            if (candidate.url.matchesForPageIdentity(entry.url)) return node;
    }
    graph->editBranch(*branchIndex, [&](Branch& branch) { branch.siteNodes.push_back(recreated); });
    graph->sendChangeNotice();
    graph->save();
    logLine("♻️ Recreated SiteNode: " + entry.url.redactedForLog() + " (new ID: " + recreated.id.toString() + ")");
    return findSiteNodeById(recreated.id);
}

}  // namespace ombrel
