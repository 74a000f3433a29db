#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PinOrdering.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrel {

using platform::logLine;
using Phase = WebViewNavState::Phase;
using db::OldNavigationHistoryEntry;

namespace {

constexpr int kStackLimit = 100;
constexpr double kDuplicateWindow = 0.5;
constexpr double kPushPruneAge = 2.0;
constexpr std::size_t kPushPruneThreshold = 64;

constexpr const char* kLegacyBackStack = "navigation.backStack";
constexpr const char* kLegacyForwardStack = "navigation.forwardStack";
constexpr const char* kLegacyCurrent = "navigation.currentEntry";
constexpr const char* kLegacyMigrated = "navigation.migratedToSQLite";

struct DirectionWords {
    const char* word;
    const char* mark;
};
DirectionWords wordsFor(BrowserViewModel::HistoryDirection direction) {
    return direction == BrowserViewModel::HistoryDirection::back ? DirectionWords{"back", "⏪"}
                                                                  : DirectionWords{"forward", "⏩"};
}

/// A legacy value: JSON kept as such, or JSON text inside a string.
std::optional<nlohmann::json> legacyValue(const platform::DefaultsStore& defaults, const char* key) {
    auto value = defaults.value(key);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return nlohmann::json::parse(value->get<std::string>());
    return value;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

nlohmann::json BrowserViewModel::NavigationHistoryEntry::toJson() const {
    return OldNavigationHistoryEntry{pageId, siteNodeId, url, timestamp, title, branchId, branchName}.toJson();
}

BrowserViewModel::NavigationHistoryEntry BrowserViewModel::NavigationHistoryEntry::fromJson(const nlohmann::json& json) {
    const auto old = OldNavigationHistoryEntry::fromJson(json);
    return {old.pageId, old.siteNodeId, old.url, old.timestamp, old.title, old.branchId, old.branchName};
}

BrowserViewModel::NavigationHistoryEntry BrowserViewModel::NavigationHistoryEntry::fromLedgerRow(
    const db::SQLiteHistoryEntry& row) {
    return {row.pageId.value_or(Uuid::random()), row.siteNodeId, row.url, row.visitedAt, row.title, row.branchId,
            row.branchName};
}

void BrowserViewModel::persistRowsBeforeLedgerWrite(const Uuid& siteNodeId, const std::optional<Uuid>& pageId) {
    if (mindmap_) mindmap_->persistRowsBeforeReference(siteNodeId, pageId);
}

bool BrowserViewModel::ledgerEntryIsLive(const db::SQLiteHistoryEntry& entry, std::int64_t mapId) const {
    if (!mindmap_) return true;
    for (const auto& branch : mindmap_->branches()) {
        for (const auto& node : branch.siteNodes) {
            if (node.id != entry.siteNodeId) continue;
            // A visit of a closed page stays: Back and Forward skip it and say so.
            return !node.deletedAt && !branch.deletedAt && branch.mapId == mapId;
        }
    }
    // A node the map does not hold (yet) keeps its visit; callers check it themselves.
    return true;
}

// ---- Start-up ------------------------------------------------------------------------------

void BrowserViewModel::loadNavigationHistory() {
    if (!platform::DefaultsStore::standard().boolValue(kLegacyMigrated)) migrateNavigationHistoryToSQLite();
    // The stored trails are read on the map's store, behind the map's own read; Back and
    // Forward offer only visits of site nodes the map holds, so they are refreshed once
    // both are in.
    ledgerLoaded_ = ledger_->loadedSignal().connect([this] {
        const auto mapId = currentMapId();
        const auto& trail = ledger_->trail(mapId);
        const auto current = ledger_->currentEntry(mapId);
        logLine("🔄 Loaded navigation history from SQLite (map: " + std::to_string(mapId) +
                ") - entries: " + std::to_string(trail.entries.size()) +
                ", current: " + (current ? current->url.redactedForLog() : std::string("nil")));
        if (!mindmap_ || mindmap_->isLoaded.get()) refreshNavigationFlags();
    });
    ledger_->load();
    if (!mindmap_ || mindmap_->isLoaded.get()) refreshNavigationFlags();
}

void BrowserViewModel::migrateNavigationHistoryToSQLite() {
    auto& defaults = platform::DefaultsStore::standard();
    const auto decodeList = [&](const char* key, const char* name) {
        std::vector<OldNavigationHistoryEntry> list;
        try {
            if (const auto json = legacyValue(defaults, key))
                for (const auto& item : *json) list.push_back(OldNavigationHistoryEntry::fromJson(item));
        } catch (const std::exception& error) {
            logLine(std::string("⚠️ Failed to decode ") + name + " for migration: " + error.what());
            list.clear();
        }
        return list;
    };
    const auto back = decodeList(kLegacyBackStack, "backStack");
    const auto forward = decodeList(kLegacyForwardStack, "forwardStack");
    std::optional<OldNavigationHistoryEntry> current;
    try {
        if (const auto json = legacyValue(defaults, kLegacyCurrent)) current = OldNavigationHistoryEntry::fromJson(*json);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ Failed to decode currentEntry for migration: ") + error.what());
    }
    const std::size_t backCount = back.size();
    const std::size_t forwardCount = forward.size();
    ledger_->importLegacy(back, forward, current, [backCount, forwardCount](bool succeeded) {
        if (!succeeded) return;
        auto& defaults = platform::DefaultsStore::standard();
        defaults.set(kLegacyMigrated, true);
        defaults.remove(kLegacyBackStack);
        defaults.remove(kLegacyForwardStack);
        defaults.remove(kLegacyCurrent);
        logLine("✅ Navigation history migrated to SQLite - back: " + std::to_string(backCount) +
                ", forward: " + std::to_string(forwardCount));
    });
}

// ---- Reads ---------------------------------------------------------------------------------

std::optional<BrowserViewModel::NavigationHistoryEntry> BrowserViewModel::currentNavigationEntry() {
    const auto row = ledger_->currentEntry(currentMapId());
    if (!row) return std::nullopt;
    return NavigationHistoryEntry::fromLedgerRow(*row);
}

std::optional<Url> BrowserViewModel::ledgerRestoreURL(const Uuid& siteNodeId) {
    if (const auto current = currentNavigationEntry(); current && current->siteNodeId == siteNodeId) return current->url;
    if (const auto row = ledger_->latestEntry(siteNodeId, currentMapId())) return row->url;
    return std::nullopt;
}

// ---- Writing a visit -----------------------------------------------------------------------

void BrowserViewModel::pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                               bool lineageSpawn) {
    for (const auto& [id, state] : navStateStore_->allStates()) {
        const auto* stepping = state.phase.as<Phase::BackForwarding>();
        if (stepping && stepping->targetEntry.pageId == pageId) {
            logLine("⏪ Skipping history push - .backForwarding active to same pageId");
            return;
        }
    }
    if (const auto node = findSiteNodeById(siteNodeId)) {
        for (const auto& page : node->pages)
            if (page.id == pageId && page.boundWebViewId && registry_->isWarmingPin(page.boundWebViewId)) return;
    }

    const std::string key = url.absoluteString() + "|" + pageId.toString() + "|" + siteNodeId.toString();
    const double now = scheduler().monotonicNow();
    if (const auto found = recentHistoryPushes_.find(key);
        found != recentHistoryPushes_.end() && now - found->second < kDuplicateWindow) {
        logLine("⏪ Skipping duplicate history push within 500ms: " + url.redactedForLog());
        return;
    }
    recentHistoryPushes_[key] = now;
    if (recentHistoryPushes_.size() > kPushPruneThreshold) {
        for (auto it = recentHistoryPushes_.begin(); it != recentHistoryPushes_.end();)
            it = it->second < now - kPushPruneAge ? recentHistoryPushes_.erase(it) : std::next(it);
    }

    const Branch* owner = nullptr;
    const SiteNode* ownerNode = nullptr;
    if (mindmap_) {
        for (const auto& branch : mindmap_->branches()) {
            for (const auto& node : branch.siteNodes)
                if (node.id == siteNodeId) {
                    owner = &branch;
                    ownerNode = &node;
                    break;
                }
            if (owner) break;
        }
    }
    if (!owner) {
        logLine("⚠️ pushToNavigationHistory: siteNode " + siteNodeId.toString() + " not found in any branch — skipping");
        return;
    }
    std::string title;
    for (const auto& page : ownerNode->pages)
        if (page.id == pageId) title = page.title;
    if (title.empty() && !ownerNode->pages.empty()) {
        bool found = false;
        for (const auto& page : ownerNode->pages) found = found || page.id == pageId;
        if (!found) title = ownerNode->pages.front().title;
    }
    const std::int64_t mapId = owner->mapId;
    const Uuid branchId = owner->id;

    if (const auto row = ledger_->currentEntry(mapId)) {
        if (row->pageId == pageId && row->url.matchesForPageIdentity(url)) {
            logLine("⏪ Skipping history push - same page (identity URL match)");
            return;
        }
        if (row->siteNodeId == siteNodeId && row->url.normalizedWithoutFragment() == url.normalizedWithoutFragment()) {
            logLine("⏪ Skipping history push - same SiteNode and URL");
            return;
        }
    }

    {
        // The visit's row is written after the rows it names.
        persistRowsBeforeLedgerWrite(siteNodeId, pageId);
        const auto rowId = ledger_->push(url, pageId, siteNodeId, branchId, owner->name, title, mapId, lineageSpawn);
        const auto current = currentMapId();
        if (mapId == current)
            logLine("⏪ Pushed to navigation history (id: " + std::to_string(rowId) + ", map: " + std::to_string(mapId) +
                    "): " + url.redactedForLog());
        else
            logLine("⏪ Pushed cross-context entry (id: " + std::to_string(rowId) + ", map: " + std::to_string(mapId) +
                    ", currentMap: " + std::to_string(current) +
                    ") — branch's map differs from current map, likely an async settle after a map switch: " +
                    url.redactedForLog());
    }
    refreshNavigationFlags();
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

bool BrowserViewModel::canNavigateInDirection(HistoryDirection direction, const TrailSnapshot& trail) {
    const auto& entries = trail.entries;
    const std::size_t back = std::min(trail.backCount, entries.size());
    const std::size_t forwardStart = back + (trail.currentEntryId ? 1 : 0);
    std::optional<Uuid> currentPage;
    if (trail.currentEntryId && back < entries.size()) currentPage = entries[back].pageId.value_or(Uuid::random());
    // The nearest entries first, as many as the stack read holds.
    std::vector<const db::SQLiteHistoryEntry*> stack;
    if (direction == HistoryDirection::back) {
        for (std::size_t i = back; i > 0 && stack.size() < static_cast<std::size_t>(kStackLimit); --i)
            stack.push_back(&entries[i - 1]);
    } else {
        for (std::size_t i = forwardStart; i < entries.size() && stack.size() < static_cast<std::size_t>(kStackLimit);
             ++i)
            stack.push_back(&entries[i]);
    }
    for (const auto* entry : stack) {
        if (entry->pageId == currentPage) continue;
        const auto node = findSiteNodeById(entry->siteNodeId);
        if (!node) continue;
        if (!entry->pageId) return true;
        for (const auto& page : node->activePages())
            if (page.id == *entry->pageId) return true;
    }
    return false;
}

bool BrowserViewModel::canNavigateInDirection(HistoryDirection direction) {
    return canNavigateInDirection(direction, orderedTrail());
}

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
        const std::size_t back = std::min(trail.backCount, trail.entries.size());
        std::vector<db::SQLiteHistoryEntry> stack;
        if (direction == HistoryDirection::back) {
            for (std::size_t i = back; i > 0 && stack.size() < static_cast<std::size_t>(kStackLimit); --i)
                stack.push_back(trail.entries[i - 1]);
        } else {
            for (std::size_t i = back + (trail.currentEntryId ? 1 : 0);
                 i < trail.entries.size() && stack.size() < static_cast<std::size_t>(kStackLimit); ++i)
                stack.push_back(trail.entries[i]);
        }
        if (stack.empty()) {
            logLine(mark + " Cannot go " + words.word + " - stack empty");
            return;
        }
        for (const auto& entry : stack) {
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
