// Loading the graph at start-up, the start-up repairs and the map list.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"

#include "Models/GraphPlacement.h"

#include "Database/DatabaseLoader.h"
#include "Database/DatabaseManager.h"
#include "Database/SiteNodeRepository.h"
#include "Database/MapRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <map>

namespace ombrel {

using platform::logLine;

/// The static helpers of loading, with access to the graph's internals.
struct GraphLoading {
    /// `unreadable`: ids of stored rows the loader could not read (records may name them).
    static void applyMigrations(MindmapGraph& graph, const std::unordered_set<Uuid>& unreadable = {});
    static void fixConflictingAngles(MindmapGraph& graph);
    static void loadMaps(MindmapGraph& graph);
};

namespace {

constexpr double kLegacyMigrationDelaySeconds = 2.0;

bool isLegacySummary(const std::string& summary) {
    if (summary.find(".com;") != std::string::npos || summary.find(".org;") != std::string::npos) return true;
    return summary.rfind("www.", 0) == 0 && summary.find(' ') == std::string::npos;
}

std::string hostText(const SiteNode& node) {
    const Url url = node.url();
    if (url.isFileUrl()) return "filesystem";
    return url.host().value_or("");
}

constexpr double kAngleTolerance = 0.1;

/// An angle clear of every used one: the first slot that is, else the middle of the
/// widest gap between the used angles (the point farthest from all of them).
double clearAngle(const std::vector<double>& used, const std::vector<double>& slots) {
    for (const double slot : slots) {
        const bool clear = std::none_of(used.begin(), used.end(), [&](double u) {
            return placement::angularDistance(u, slot) < kAngleTolerance;
        });
        if (clear) return slot;
    }
    if (used.empty()) return slots.empty() ? placement::kFirstSlot : slots.front();
    std::vector<double> sorted;
    for (const double u : used) sorted.push_back(std::remainder(u, 2.0 * std::numbers::pi));  // into [−π, π]
    std::sort(sorted.begin(), sorted.end());
    double bestStart = sorted.back();
    double bestWidth = sorted.front() + 2.0 * std::numbers::pi - sorted.back();  // the gap across ±π
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i] - sorted[i - 1] > bestWidth) {
            bestWidth = sorted[i] - sorted[i - 1];
            bestStart = sorted[i - 1];
        }
    }
    return std::remainder(bestStart + bestWidth / 2.0, 2.0 * std::numbers::pi);
}

std::string twoDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::unique_ptr<MindmapGraph> MindmapGraph::load(Environment environment) {
    db::DatabaseManager& db = environment.database ? *environment.database : db::DatabaseManager::shared();
    auto startup = db::DatabaseLoader(db).loadStartupGraph(platform::DefaultsStore::standard());
    auto graph = std::make_unique<MindmapGraph>(std::move(environment));

    switch (startup.source) {
        case db::DatabaseLoader::StartupGraph::Source::database: {
            graph->branches_ = std::move(startup.snapshot.branches);
            graph->centerPosition.set(startup.snapshot.centerPosition);
            logLine("📦 MindmapGraph: Loaded from SQLite (" + std::to_string(graph->branches_.size()) + " branches)");
            graph->seedSaveCacheFrom(graph->branches_);
            GraphLoading::applyMigrations(*graph, startup.snapshot.unreadableIds);
            break;
        }
        case db::DatabaseLoader::StartupGraph::Source::legacy: {
            graph->branches_ = std::move(startup.snapshot.branches);
            graph->centerPosition.set(startup.snapshot.centerPosition);
            logLine("⚠️ MindmapGraph: Loaded from UserDefaults (legacy fallback) - " +
                    std::to_string(graph->branches_.size()) + " branches");
            logLine("⚠️ MindmapGraph: Data will be saved to SQLite on next save");
            GraphLoading::applyMigrations(*graph);
            MindmapGraph* raw = graph.get();
            std::weak_ptr<bool> alive = graph->alive_;
            platform::Scheduler::main().postDelayed(kLegacyMigrationDelaySeconds, [raw, alive] {
                if (!alive.lock()) return;
                raw->save();
                logLine("📦 MindmapGraph: Migrated UserDefaults data to SQLite");
            });
            break;
        }
        case db::DatabaseLoader::StartupGraph::Source::empty:
        case db::DatabaseLoader::StartupGraph::Source::databaseUnreadable:
            logLine("📦 MindmapGraph: No existing data, starting fresh");
            break;
    }
    graph->revision_++;
    GraphLoading::loadMaps(*graph);
    // The text dump of the graph as loaded, for people to read; written off the main thread.
    graph->dumpToFileInBackground();
    return graph;
}

void GraphLoading::loadMaps(MindmapGraph& graph) {
    std::vector<Map> maps;
    try {
        maps = db::MapRepository(graph.database()).findAll();
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ MindmapGraph: Failed to load maps: ") + error.what());
        graph.maps.set({});
        graph.currentMapId.set(1);
        return;
    }
    graph.maps.set(maps);
    logLine("📦 MindmapGraph: Loaded " + std::to_string(maps.size()) + " maps");
    const long long stored = platform::DefaultsStore::standard().integerValue("currentMapId");
    const bool known = stored >= 1 && std::any_of(maps.begin(), maps.end(), [&](const Map& m) { return m.id == stored; });
    graph.currentMapId.set(known ? stored : 1);
    logLine("📦 MindmapGraph: Current map ID = " + std::to_string(graph.currentMapId.get()));
    graph.publishMenuMaps();
    graph.publishMenuCurrentMapId();
}

// ---- Start-up repairs --------------------------------------------------------------------------

void GraphLoading::applyMigrations(MindmapGraph& graph, const std::unordered_set<Uuid>& unreadable) {
    auto& branches = graph.branches_;
    bool needsSave = false;

    // Pass 1: site nodes pointing at subtopics that are gone or deleted.
    for (auto& branch : branches) {
        if (branch.deletedAt) continue;
        std::unordered_set<Uuid> live;
        for (const auto& subtopic : branch.subtopics)
            if (!subtopic.deletedAt) live.insert(subtopic.id);
        for (auto& node : branch.siteNodes) {
            if (node.deletedAt || !node.subtopicId || live.count(*node.subtopicId)) continue;
            // A subtopic whose row could not be read is not gone: leave the link alone.
            if (unreadable.count(*node.subtopicId)) continue;
            const std::optional<Uuid> replacement = branch.resolveLiveSubtopicId(node.subtopicId);
            logLine("🩹 Repairing legacy dangling subtopic ref: node " + shortId(node.id) + " (" + hostText(node) +
                    ") → " + (replacement ? shortId(*replacement) : std::string("branch root")));
            node.subtopicId = replacement;
            needsSave = true;
        }
    }

    // Pass 2: summaries and the refinement queue.
    auto& defaults = platform::DefaultsStore::standard();
    for (auto& branch : branches) {
        bool migrated = false;
        for (auto& node : branch.siteNodes) {
            if (node.pages.empty()) continue;
            if (!node.contentSummary.empty() && !isLegacySummary(node.contentSummary)) continue;
            node.rebuildSummary();
            migrated = true;
        }
        if (migrated && branch.totalContentCount() >= 1) {
            branch.needsRefinement = true;
            logLine("📝 Queued branch for re-refinement (summaries improved): " + branch.name);
        }
        if (!branch.siteNodes.empty()) {
            branch.rebuildSummary();
            migrated = true;
        }
        const bool missing = branch.semanticKeywords.empty();
        const bool unmigrated = !missing && !defaults.boolValue("migration.keywordsV2." + branch.id.toString());
        const bool longName = unicode::characterCount(branch.name) > 40;
        if ((missing || unmigrated || longName) && branch.totalContentCount() >= 1 && !branch.deletedAt) {
            branch.needsRefinement = true;
            const char* reason = missing ? "missing" : unmigrated ? "v2 migration" : "mismatch";
            logLine(std::string("📝 Queued branch for refinement (keywords: ") + reason + "): " + branch.name);
        }
        if (migrated) {
            logLine("📝 Migrated hierarchical summaries for branch: " + branch.name);
            needsSave = true;
        }
    }

    // Pass 3: the start-up audit.
    for (auto& branch : branches) {
        for (auto& node : branch.siteNodes) {
            if (node.deletedAt || !node.activePages().empty()) continue;
            logLine("🧹 Startup audit: soft-deleting orphaned SiteNode " + node.id.toString() + " (" +
                    node.url().redactedForLog() + ") — zero active pages");
            node.softDelete();
            // A failure is not logged: the debounced save writes the row in any case.
            graph.writeRowsImmediately("", false,
                                       [&](MindmapGraph::ImmediateRowWriter& rows) { rows.siteNode(node, branch.id); });
            needsSave = true;
        }
        const bool anyLive = std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                                         [](const SiteNode& n) { return !n.deletedAt; });
        if (!branch.deletedAt && !branch.siteNodes.empty() && !anyLive) {
            logLine("🧹 Startup audit: soft-deleting empty branch '" + branch.name + "'");
            branch.deletedAt = Date::now();
            needsSave = true;
        }
    }

    graph.noteBranchesChanged();
    if (needsSave) graph.save();
    fixConflictingAngles(graph);
}

void GraphLoading::fixConflictingAngles(MindmapGraph& graph) {
    std::map<std::int64_t, std::vector<std::size_t>> byMap;
    for (std::size_t i = 0; i < graph.branches_.size(); ++i)
        if (!graph.branches_[i].deletedAt) byMap[graph.branches_[i].mapId].push_back(i);
    int fixed = 0;
    for (const auto& [mapId, positions] : byMap) {
        std::vector<double> used;
        // Angles are compared around the circle: π and −π are the same direction.
        auto conflicts = [&](double angle) {
            return std::any_of(used.begin(), used.end(),
                               [&](double u) { return placement::angularDistance(u, angle) < kAngleTolerance; });
        };
        for (const std::size_t position : positions) {
            const double angle = graph.branches_[position].angle;
            if (!conflicts(angle)) {
                used.push_back(angle);
                continue;
            }
            double replacement = graph.calculateAngleForNewBranch(mapId);
            if (conflicts(replacement)) replacement = clearAngle(used, placement::angleSlots(graph.topicCap()));
            logLine("📐 Fixed conflicting angle for '" + graph.branches_[position].name + "' (map " +
                    std::to_string(mapId) + "): " + twoDecimals(angle) + " -> " + twoDecimals(replacement));
            graph.editBranch(position, [&](Branch& branch) { branch.angle = replacement; });
            used.push_back(replacement);
            ++fixed;
        }
    }
    if (fixed > 0) {
        logLine("📐 Fixed " + std::to_string(fixed) + " branches with conflicting angles across all maps");
        graph.save();
    }
}

db::DatabaseManager& MindmapGraph::database() const {
    return env_.database ? *env_.database : db::DatabaseManager::shared();
}

}  // namespace ombrel
