#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Services/Navigation/LineageFallback.h"
#include "Services/Navigation/NavigationLedger.h"

#include <algorithm>

namespace ombrel {

namespace {
constexpr int kTrailLimit = 500;
}

BrowserViewModel::TrailSnapshot BrowserViewModel::orderedTrail() {
    const auto mapId = currentMapId();
    const auto& trail = ledger_->trail(mapId);
    TrailSnapshot snapshot;
    if (!trail.cursor) return snapshot;
    // The live entries nearest the cursor, as many on each side as a trail holds.
    const auto& entries = trail.entries;
    const auto cursorAt = std::find_if(entries.begin(), entries.end(),
                                       [&](const db::SQLiteHistoryEntry& e) { return e.id >= *trail.cursor; });
    std::vector<const db::SQLiteHistoryEntry*> back;
    for (auto it = std::make_reverse_iterator(cursorAt);
         it != entries.rend() && back.size() < static_cast<std::size_t>(kTrailLimit); ++it)
        if (ledgerEntryIsLive(*it, mapId)) back.push_back(&*it);
    for (auto it = back.rbegin(); it != back.rend(); ++it) snapshot.entries.push_back(**it);
    snapshot.backCount = back.size();
    auto forward = cursorAt;
    if (cursorAt != entries.end() && cursorAt->id == *trail.cursor) {
        snapshot.entries.push_back(*cursorAt);
        snapshot.currentEntryId = cursorAt->id;
        ++forward;
    }
    std::size_t ahead = 0;
    for (auto it = forward; it != entries.end() && ahead < static_cast<std::size_t>(kTrailLimit); ++it)
        if (ledgerEntryIsLive(*it, mapId)) {
            snapshot.entries.push_back(*it);
            ++ahead;
        }
    // The name of the topic as the map holds it now.
    if (mindmap_)
        for (auto& entry : snapshot.entries)
            if (entry.branchId)
                if (const auto index = mindmap_->branchIndex(*entry.branchId))
                    entry.branchName = mindmap_->branches()[*index].name;
    return snapshot;
}

std::pair<std::vector<BrowserViewModel::SiteNodeHistoryStep>, int> BrowserViewModel::collapsedSiteNodeHistory(
    const std::optional<TrailSnapshot>& given) {
    const TrailSnapshot snapshot = given ? *given : orderedTrail();
    std::vector<SiteNodeHistoryStep> steps;
    int cursor = -1;
    for (const auto& entry : snapshot.entries) {
        if (!steps.empty() && steps.back().siteNodeId == entry.siteNodeId)
            steps.back() = {entry.siteNodeId, entry};
        else
            steps.push_back({entry.siteNodeId, entry});
        if (snapshot.currentEntryId == entry.id) cursor = static_cast<int>(steps.size()) - 1;
    }
    return {steps, cursor};
}

std::pair<std::optional<db::SQLiteHistoryEntry>, std::optional<db::SQLiteHistoryEntry>>
BrowserViewModel::lineageDestinations(const TrailSnapshot& snapshot) {
    const auto& node = currentSiteNode.get();
    if (!node) return {};
    std::optional<Url> pageURL;
    if (auto active = registry_->getActiveWebView()) pageURL = active->url();
    if (!pageURL)
        if (const auto last = node->lastViewedPage()) pageURL = last->url;
    std::vector<LineageFallback::Entry> entries;
    for (const auto& entry : snapshot.entries)
        entries.push_back({entry.id, entry.siteNodeId, entry.url, entry.lineageSpawn});
    const auto found = LineageFallback::destinations(
        entries, node->id, pageURL, [](const Url& entryUrl, const Url& current) { return entryUrl.matchesForPageIdentity(current); });
    const auto resolve = [&](std::optional<std::size_t> index) -> std::optional<db::SQLiteHistoryEntry> {
        if (!index || *index >= snapshot.entries.size()) return std::nullopt;
        return snapshot.entries[*index];
    };
    return {resolve(found.back), resolve(found.forward)};
}

void BrowserViewModel::refreshSiteNodeStepFlags() { refreshSiteNodeStepFlags(orderedTrail()); }

void BrowserViewModel::refreshSiteNodeStepFlags(const TrailSnapshot& snapshot) {
    const auto [steps, cursor] = collapsedSiteNodeHistory(snapshot);
    canStepBackSiteNode.setIfChanged(cursor > 0);
    canStepForwardSiteNode.setIfChanged(cursor >= 0 && cursor < static_cast<int>(steps.size()) - 1);
    const auto [back, forward] = lineageDestinations(snapshot);
    lineageBackDestinationId = back ? std::optional<std::int64_t>(back->id) : std::nullopt;
    lineageForwardDestinationId = forward ? std::optional<std::int64_t>(forward->id) : std::nullopt;
}

bool BrowserViewModel::performLineageJump(HistoryDirection direction) {
    const auto [back, forward] = lineageDestinations(orderedTrail());
    const auto& destination = direction == HistoryDirection::back ? back : forward;
    if (!destination) {
        refreshActiveWebViewNavState();
        return false;
    }
    activateSiteNodeStep({destination->siteNodeId, *destination}, direction);
    return true;
}

void BrowserViewModel::activateSiteNodeStep(const SiteNodeHistoryStep& step, HistoryDirection direction) {
    const auto node = findSiteNodeById(step.siteNodeId);
    if (!node) return;
    mindmapFocusRequest = node->id;
    ledger_->setCursor(step.entry.id, currentMapId());
    platform::WebViewPtr live;
    if (const auto last = node->lastViewedPage(); last && last->boundWebViewId)
        live = registry_->getWebView(*last->boundWebViewId);
    if (!live)
        for (const auto& page : node->activePages())
            if (page.boundWebViewId)
                if ((live = registry_->getWebView(*page.boundWebViewId))) break;
    if (!live) {
        navigateInHistory(direction, step.entry);
        return;
    }
    probeWebView = nullptr;
    currentSiteNode = node;
    registry_->setWebViewActive(*live, WebViewRegistry::DisplacedWebViewDisposition::keep);
    if (mindmap_) {
        for (const auto& branch : mindmap_->branches())
            if (std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                            [&](const SiteNode& candidate) { return candidate.id == node->id; })) {
                mindmap_->touchBranch(branch.id);
                break;
            }
        mindmap_->expandPathToSiteNode(node->id);
    }
    refreshNavigationFlags();
}

}  // namespace ombrel
