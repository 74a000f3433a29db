// The map's navigation history: the records, the start-up read and the legacy
// import, the trail around the cursor and its site-node steps and lineage jumps,
// and the writing of a visit.

#include "ViewModels/History/NavigationHistory.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Services/Navigation/LineageFallback.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace ombrel {

using platform::logLine;

namespace {

// A visit enters through push, which filters out repeats and arrivals of Back and Forward, then
// writes it to the ledger under the map of the site node's topic. Reading goes the other way:
// orderedTrail copies the live rows around the cursor into a snapshot, and the stacks, the flags,
// the collapsed steps and the lineage jumps are all derived from that snapshot. One snapshot can
// thus serve several questions with consistent answers. load has to run first to import old stored
// stacks and fetch the ledger, and the host is told through changed() when there is something new
// to show.
constexpr int kHistoryStackLimit = 100;
// This limit holds for each side of the cursor, so a snapshot has at most 500 + 1 + 500 entries. A
// stack is cut shorter, to the 100 nearest.
constexpr int kTrailLimit = 500;
constexpr double kDuplicateWindow = 0.5;
// Kept longer than the duplicate window, so pruning can't forget a push that a repeat could still
// be measured against.
constexpr double kPushPruneAge = 2.0;
constexpr std::size_t kPushPruneThreshold = 64;

constexpr const char* kLegacyBackStack = "navigation.backStack";
constexpr const char* kLegacyForwardStack = "navigation.forwardStack";
constexpr const char* kLegacyCurrent = "navigation.currentEntry";
constexpr const char* kLegacyMigrated = "navigation.migratedToSQLite";

/// A legacy value: JSON kept as such, or JSON text inside a string.
std::optional<nlohmann::json> legacyValue(const platform::DefaultsStore& defaults, const char* key) {
    auto value = defaults.value(key);
    if (!value || value->is_null()) return std::nullopt;
    // Malformed text makes parse throw, which is why the callers in migrateLegacyHistory read
    // inside a try block.
    if (value->is_string()) return nlohmann::json::parse(value->get<std::string>());
    return value;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

NavigationHistoryEntry NavigationHistoryEntry::fromJson(const nlohmann::json& json) {
    return {OldNavigationHistoryEntry::fromJson(json)};
}

// A row without a page id gets a random one, and a new one at each conversion. It therefore
// matches no real page, and code that must know whether the row had a page reads the row itself.
NavigationHistoryEntry NavigationHistoryEntry::fromLedgerRow(const SQLiteHistoryEntry& row) {
    return {{row.pageId.value_or(Uuid::random()), row.siteNodeId, row.url, row.visitedAt, row.title, row.branchId,
             row.branchName}};
}

// ---- Start-up ------------------------------------------------------------------------------

NavigationHistory::NavigationHistory(Host host) : host_(std::move(host)) {}

NavigationHistory::~NavigationHistory() {
    // The token expires before the signal is cut, so a handler that still gets to run returns
    // before it touches this object.
    alive_.reset();
    ledgerLoaded_.disconnect();
}

// The handler is connected before the ledger is asked to load; otherwise a load that finished at
// once could pass unheard.
void NavigationHistory::load() {
    if (!platform::DefaultsStore::standard().boolValue(kLegacyMigrated)) migrateLegacyHistory();
    // The stored trails are read on the map's store, behind the map's own read; Back and
    // Forward offer only visits of site nodes the map holds, so they are refreshed once
    // both are in.
    ledgerLoaded_ = host_.ledger.loadedSignal().connect([this, alive = alive_.token()] {
        if (alive.expired()) return;
        // The map is looked up when the rows arrive, not when the handler is connected, so a map
        // switch in between is respected.
        const auto mapId = host_.currentMapId();
        const auto& trail = host_.ledger.trail(mapId);
        const auto current = host_.ledger.currentEntry(mapId);
        logLine("🔄 Loaded navigation history from SQLite (map: " + std::to_string(mapId) +
                ") - entries: " + std::to_string(trail.entries.size()) +
                ", current: " + (current ? current->url.redactedForLog() : std::string("nil")));
        const auto* graph = host_.graph();
        // With the map still loading, its site nodes can't be checked yet, so nothing is announced
        // from here. Without a graph there is nothing to wait for.
        if (!graph || graph->isLoaded.get()) host_.changed();
    });
    host_.ledger.load();
    const auto* graph = host_.graph();
    // Announces straight away if the map is already in. The handler may announce again when the
    // ledger finishes, so changed() can come twice during start-up.
    if (!graph || graph->isLoaded.get()) host_.changed();
}

void NavigationHistory::migrateLegacyHistory() {
    auto& defaults = platform::DefaultsStore::standard();
    // Decoding a list is all or nothing: if the fourth item throws after three good ones, the
    // result is an empty list, not three entries. A missing key also gives an empty list, without
    // a log line.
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
        // The assignment happens after decoding succeeds, so a failure leaves the current entry
        // empty and the import goes on with the two lists.
        if (const auto json = legacyValue(defaults, kLegacyCurrent)) current = OldNavigationHistoryEntry::fromJson(*json);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ Failed to decode currentEntry for migration: ") + error.what());
    }
    const std::size_t backCount = back.size();
    const std::size_t forwardCount = forward.size();
    // The callback captures the two counts by value and not this object, so it doesn't depend on
    // the history still existing when the import ends.
    host_.ledger.importLegacy(back, forward, current, [backCount, forwardCount](bool succeeded) {
        // A failed import leaves the flag unset and the old keys in place, so the next load tries
        // again.
        if (!succeeded) return;
        auto& defaults = platform::DefaultsStore::standard();
        // The flag is set before the keys go. If the program stopped in between, the leftover keys
        // would be ignored rather than imported twice.
        defaults.set(kLegacyMigrated, true);
        defaults.remove(kLegacyBackStack);
        defaults.remove(kLegacyForwardStack);
        defaults.remove(kLegacyCurrent);
        logLine("✅ Navigation history migrated to SQLite - back: " + std::to_string(backCount) +
                ", forward: " + std::to_string(forwardCount));
    });
}

// ---- Reads ---------------------------------------------------------------------------------

std::optional<SiteNode> NavigationHistory::findSiteNodeById(const Uuid& id) const {
    return site_node_lookups::findSiteNodeById(host_.graph(), id);
}

// Decides which rows orderedTrail lets in beside the current one. A row is dropped when its node
// or topic is deleted, or when the topic now belongs to another map: a visit recorded on map 1
// leaves that trail once its topic is on map 2.
bool NavigationHistory::ledgerEntryIsLive(const SQLiteHistoryEntry& entry, std::int64_t mapId) const {
    const auto* graph = host_.graph();
    if (!graph) return true;
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), entry.siteNodeId);
    // A node the map does not hold (yet) keeps its visit; callers check it themselves.
    if (!at) return true;
    const Branch& branch = graph->branches()[at->branch];
    // A visit of a closed page stays: Back and Forward skip it and say so.
    return !branch.siteNodes[at->node].deletedAt && !branch.deletedAt && branch.mapId == mapId;
}

std::optional<NavigationHistoryEntry> NavigationHistory::currentEntry() const {
    const auto row = host_.ledger.currentEntry(host_.currentMapId());
    if (!row) return std::nullopt;
    return NavigationHistoryEntry::fromLedgerRow(*row);
}

std::optional<Url> NavigationHistory::restoreURL(const Uuid& siteNodeId) const {
    // The entry under the cursor wins over the latest one. If a site node was visited at page one
    // and then page two, and the user stepped back to page one, page one is restored.
    if (const auto current = currentEntry(); current && current->siteNodeId == siteNodeId) return current->url;
    if (const auto row = host_.ledger.latestEntry(siteNodeId, host_.currentMapId())) return row->url;
    return std::nullopt;
}

// Builds a snapshot in ledger order: live rows before the cursor, the cursor's own row, live rows
// after it. With ids 3, 5, 8, 9 and the cursor on 8, backCount is 2, the current entry is 8 and 9
// lies ahead. Without a cursor the snapshot is empty.
TrailSnapshot NavigationHistory::orderedTrail() const {
    const auto mapId = host_.currentMapId();
    const auto& trail = host_.ledger.trail(mapId);
    TrailSnapshot snapshot;
    if (!trail.cursor) return snapshot;
    // The live entries nearest the cursor, as many on each side as a trail holds.
    const auto& entries = trail.entries;
    // Relies on the rows being in ascending id order. The cursor's row may be missing: with ids 3,
    // 5, 8 and the cursor on 7, the search stops at 8, which then counts as lying ahead.
    const auto cursorAt = std::find_if(entries.begin(), entries.end(),
                                       [&](const SQLiteHistoryEntry& e) { return e.id >= *trail.cursor; });
    std::vector<const SQLiteHistoryEntry*> back;
    for (auto it = std::make_reverse_iterator(cursorAt);
         it != entries.rend() && back.size() < static_cast<std::size_t>(kTrailLimit); ++it)
        if (ledgerEntryIsLive(*it, mapId)) back.push_back(&*it);
    // The walk above collected the nearest row first, so it is read backwards here to restore
    // ledger order.
    for (auto it = back.rbegin(); it != back.rend(); ++it) snapshot.entries.push_back(**it);
    snapshot.backCount = back.size();
    auto forward = cursorAt;
    // The current row is taken without the liveness test, so the position is kept even if its site
    // node has been deleted. Its index in the snapshot equals backCount, which the readers rely
    // on.
    if (cursorAt != entries.end() && cursorAt->id == *trail.cursor) {
        snapshot.entries.push_back(*cursorAt);
        snapshot.currentEntryId = cursorAt->id;
        ++forward;
    }
    // Counts the rows kept, not the rows looked at, so deleted ones don't use up the limit.
    std::size_t ahead = 0;
    for (auto it = forward; it != entries.end() && ahead < static_cast<std::size_t>(kTrailLimit); ++it)
        if (ledgerEntryIsLive(*it, mapId)) {
            snapshot.entries.push_back(*it);
            ++ahead;
        }
    // The name of the topic as the map holds it now.
    if (const auto* graph = host_.graph())
        for (auto& entry : snapshot.entries)
            if (entry.branchId)
                if (const auto index = graph->branchIndex(*entry.branchId))
                    entry.branchName = graph->branches()[*index].name;
    return snapshot;
}

// The result points into the snapshot passed in, so that snapshot must outlive it. Both directions
// list the entry nearest the cursor first.
std::vector<const SQLiteHistoryEntry*> NavigationHistory::stack(HistoryDirection direction,
                                                                   const TrailSnapshot& trail) {
    const auto& entries = trail.entries;
    const std::size_t back = std::min(trail.backCount, entries.size());
    const auto limit = static_cast<std::size_t>(kHistoryStackLimit);
    std::vector<const SQLiteHistoryEntry*> stack;
    if (direction == HistoryDirection::back) {
        // The index runs from backCount down to 1 and is lowered by one at the access, which keeps
        // the unsigned value from wrapping below zero. With backCount 2 it yields entries 1 and 0.
        for (std::size_t i = back; i > 0 && stack.size() < limit; --i) stack.push_back(&entries[i - 1]);
    } else {
        // The current entry sits between the two sides and is stepped over if there is one. With
        // backCount 2, forward starts at index 3, or at 2 when the cursor's row is missing.
        for (std::size_t i = back + (trail.currentEntryId ? 1 : 0); i < entries.size() && stack.size() < limit; ++i)
            stack.push_back(&entries[i]);
    }
    return stack;
}

// Makes the same choice as the search in navigateInHistory, without moving anything. A change to
// the rules of one belongs in the other too, or a button could light up and lead nowhere.
bool NavigationHistory::canNavigateInDirection(HistoryDirection direction, const TrailSnapshot& trail) const {
    const std::size_t back = std::min(trail.backCount, trail.entries.size());
    std::optional<Uuid> currentPage;
    // If the current row has no page id, a random one stands in, so that other rows without a page
    // aren't taken for the current page.
    if (trail.currentEntryId && back < trail.entries.size())
        currentPage = trail.entries[back].pageId.value_or(Uuid::random());
    for (const auto* entry : stack(direction, trail)) {
        if (entry->pageId == currentPage) continue;
        const auto node = findSiteNodeById(entry->siteNodeId);
        if (!node) continue;
        if (!entry->pageId) return true;
        for (const auto& page : node->activePages())
            if (page.id == *entry->pageId) return true;
    }
    return false;
}

// Folds consecutive visits to one site node into a single step that keeps the last of them. Visits
// A, A, B, A become the steps A, B, A, so coming back to a node later is a step of its own.
std::pair<std::vector<SiteNodeHistoryStep>, int> NavigationHistory::collapsedSiteNodeHistory(
    const TrailSnapshot& snapshot) const {
    std::vector<SiteNodeHistoryStep> steps;
    int cursor = -1;
    for (const auto& entry : snapshot.entries) {
        if (!steps.empty() && steps.back().siteNodeId == entry.siteNodeId)
            steps.back() = {entry.siteNodeId, entry};
        else
            steps.push_back({entry.siteNodeId, entry});
        // Tested after each entry, so the step is found even when a later visit replaces the
        // current one in it. With no current entry the cursor stays at -1, which stepSiteNode and
        // the flags read as no step.
        if (snapshot.currentEntryId == entry.id) cursor = static_cast<int>(steps.size()) - 1;
    }
    return {steps, cursor};
}

std::pair<std::optional<SQLiteHistoryEntry>, std::optional<SQLiteHistoryEntry>>
NavigationHistory::lineageDestinations(const TrailSnapshot& snapshot) const {
    const auto& node = host_.currentSiteNode.get();
    if (!node) return {};
    std::optional<Url> pageURL;
    // The address on screen comes first, as it may have moved on from the stored page. The node's
    // last viewed page is used when there is no active web view or it has no address.
    if (auto active = host_.registry.getActiveWebView()) pageURL = active->url();
    if (!pageURL)
        if (const auto last = node->lastViewedPage()) pageURL = last->url;
    // One item per snapshot entry in the same order, because the answer comes back as indexes that
    // are looked up in the snapshot again.
    std::vector<LineageFallback::Entry> entries;
    for (const auto& entry : snapshot.entries)
        entries.push_back({entry.id, entry.siteNodeId, entry.url, entry.lineageSpawn});
    const auto found = LineageFallback::destinations(
        entries, node->id, pageURL, [](const Url& entryUrl, const Url& current) { return entryUrl.matchesForPageIdentity(current); });
    const auto resolve = [&](std::optional<std::size_t> index) -> std::optional<SQLiteHistoryEntry> {
        if (!index || *index >= snapshot.entries.size()) return std::nullopt;
        return snapshot.entries[*index];
    };
    return {resolve(found.back), resolve(found.forward)};
}

// ---- Writes --------------------------------------------------------------------------------

void NavigationHistory::persistRowsBeforeLedgerWrite(const Uuid& siteNodeId, const std::optional<Uuid>& pageId) {
    if (auto* graph = host_.graph()) graph->persistRowsBeforeReference(siteNodeId, pageId);
}

void NavigationHistory::push(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool lineageSpawn) {
    // A Back or Forward step ends in a page load, which would otherwise be recorded as a new
    // visit. The states of all web views are checked, not just the active one's.
    for (const auto& [id, state] : host_.navigationStates.allStates()) {
        const auto* stepping = state.phase.as<WebViewNavState::Phase::BackForwarding>();
        if (stepping && stepping->targetEntry.pageId == pageId) {
            logLine("⏪ Skipping history push - .backForwarding active to same pageId");
            return;
        }
    }
    // A page whose web view is being warmed for a pin is loading without a visit by the user, so
    // it leaves no entry.
    if (const auto node = findSiteNodeById(siteNodeId)) {
        for (const auto& page : node->pages)
            if (page.id == pageId && page.boundWebViewId && host_.registry.isWarmingPin(page.boundWebViewId)) return;
    }

    // The key joins address, page and site node, so the same address in another page or node isn't
    // a repeat.
    const std::string key = url.absoluteString() + "|" + pageId.toString() + "|" + siteNodeId.toString();
    const double now = host_.now();
    // A skipped push doesn't renew the stored time. After a push at 10.0, one at 10.3 is skipped,
    // but one at 10.6 passes this check because it is measured from 10.0.
    if (const auto found = recentPushes_.find(key);
        found != recentPushes_.end() && now - found->second < kDuplicateWindow) {
        logLine("⏪ Skipping duplicate history push within 500ms: " + url.redactedForLog());
        return;
    }
    recentPushes_[key] = now;
    // Old keys are swept once more than 64 have gathered, which keeps the map small without a
    // sweep on each push. Entries younger than two seconds survive it.
    if (recentPushes_.size() > kPushPruneThreshold) {
        for (auto it = recentPushes_.begin(); it != recentPushes_.end();)
            it = it->second < now - kPushPruneAge ? recentPushes_.erase(it) : std::next(it);
    }

    const Branch* owner = nullptr;
    const SiteNode* ownerNode = nullptr;
    if (const auto* graph = host_.graph())
        if (const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId)) {
            owner = &graph->branches()[at->branch];
            ownerNode = &owner->siteNodes[at->node];
        }
    if (!owner) {
        logLine("⚠️ pushToNavigationHistory: siteNode " + siteNodeId.toString() + " not found in any branch — skipping");
        return;
    }
    std::string title;
    for (const auto& page : ownerNode->pages)
        if (page.id == pageId) title = page.title;
    // The first page's title is borrowed only when the visited page isn't in the node. A page that
    // is there with an empty title keeps it.
    if (title.empty() && !ownerNode->pages.empty()) {
        bool found = false;
        for (const auto& page : ownerNode->pages) found = found || page.id == pageId;
        if (!found) title = ownerNode->pages.front().title;
    }
    // The topic's own map decides where the visit goes, not the map on show, so a page that
    // settles after a map switch still lands in the right trail.
    const std::int64_t mapId = owner->mapId;
    const Uuid branchId = owner->id;

    // Just the current entry is compared, so going from A to B and back to A by a link records A
    // again.
    if (const auto row = host_.ledger.currentEntry(mapId)) {
        if (row->pageId == pageId && row->url.matchesForPageIdentity(url)) {
            logLine("⏪ Skipping history push - same page (identity URL match)");
            return;
        }
        // Catches the same address under another page id. Fragments are ignored, so moving between
        // two anchors of one document makes no new entry.
        if (row->siteNodeId == siteNodeId && row->url.normalizedWithoutFragment() == url.normalizedWithoutFragment()) {
            logLine("⏪ Skipping history push - same SiteNode and URL");
            return;
        }
    }

    {
        // The visit's row is written after the rows it names.
        persistRowsBeforeLedgerWrite(siteNodeId, pageId);
        const auto rowId = host_.ledger.push(url, pageId, siteNodeId, branchId, owner->name, title, mapId, lineageSpawn);
        const auto current = host_.currentMapId();
        if (mapId == current)
            logLine("⏪ Pushed to navigation history (id: " + std::to_string(rowId) + ", map: " + std::to_string(mapId) +
                    "): " + url.redactedForLog());
        else
            logLine("⏪ Pushed cross-context entry (id: " + std::to_string(rowId) + ", map: " + std::to_string(mapId) +
                    ", currentMap: " + std::to_string(current) +
                    ") — branch's map differs from current map, likely an async settle after a map switch: " +
                    url.redactedForLog());
    }
    // Comes after the write, so whoever reads the trail in response finds the new row in it.
    host_.changed();
}

void NavigationHistory::remap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                              const std::unordered_map<Uuid, Uuid>& pageMapping) {
    // The copies' rows go to the store first, so the rewritten visits name stored rows.
    std::unordered_set<Uuid> copies;
    // Several old site nodes may map to one copy; the set makes sure its rows are written once.
    for (const auto& [from, to] : siteNodeMapping) copies.insert(to);
    for (const auto& id : copies) persistRowsBeforeLedgerWrite(id, std::nullopt);
    host_.ledger.remap(siteNodeMapping, pageMapping);
}

}  // namespace ombrel
