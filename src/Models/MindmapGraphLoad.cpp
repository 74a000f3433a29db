// Loading the graph at start-up, the start-up repairs and the map list.

#include "Models/MindmapGraph.h"
#include "Models/MindmapGraphSaveState.h"

#include "Models/GraphPlacement.h"
#include "Models/MindmapGraphDumpFile.h"

#include "Platform/BackgroundPriority.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/MemoryRelease.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Platform/SiteIdentity.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <map>
#include <mutex>

namespace ombrel {

using platform::logDetailLine;
using platform::logLine;

namespace {

/// What the start-up repairs changed in a freshly read map (the angles are fixed later,
/// on the main thread).
struct StartupRepairs : MindmapGraph::LoadRepairs {
    /// Site nodes the audit closed, with their topics: their rows are written at once.
    std::vector<std::pair<Uuid, Uuid>> closedSiteNodes;
    /// Every topic a repair changed (itself or what it holds): the first save writes
    /// only these, the others are as stored.
    std::unordered_set<Uuid> changedTopics;
};

/// What the store's thread hands the main thread: the rows as read and repaired.
struct BackgroundLoad {
    MindmapStoredMap read;
    StartupRepairs repairs;
    // Filled on the main thread, slice by slice.
    std::optional<MindmapStartupGraph> startup;
    std::vector<Branch> taken;
    std::size_t cursor = 0;
    /// The maps, read again on the store's thread when the start-up could not read them
    /// (another program held the file locked).
    std::optional<std::vector<Map>> maps;
};

}  // namespace

/// The static helpers of loading, with access to the graph's internals.
struct GraphLoading {
    /// `unreadable`: ids of stored rows the loader could not read (records may name them).
    /// Touches nothing but `branches`: runs on any thread.
    static StartupRepairs repair(std::vector<Branch>& branches, const std::unordered_set<Uuid>& unreadable,
                                 const platform::DefaultsStore& defaults);
    /// The main thread's part of the repairs, once the repaired topics are the graph's.
    /// `seeded`: the store's saved copies are the loaded topics as read, so only what
    /// the repairs changed needs saving.
    static void finishRepairs(MindmapGraph& graph, const StartupRepairs& repairs, bool seeded);
    /// Answers how many topics it moved.
    static std::size_t fixConflictingAngles(MindmapGraph& graph);
    /// Reads the maps through the store and takes them; false when they could not be
    /// read (the graph then has none, on the default map).
    static bool loadMaps(MindmapGraph& graph);
    /// Makes `maps` the graph's, on the map remembered as on show when it is one of them.
    static void takeMaps(MindmapGraph& graph, std::vector<Map> maps);
    /// Makes the start-up graph the graph's topics (the repairs already applied for a
    /// database graph; a legacy one is repaired here).
    static void adopt(MindmapGraph& graph, MindmapStartupGraph& startup, const StartupRepairs& repairs,
                      std::vector<Branch> branches);
    static void continueBackgroundLoad(MindmapGraph& graph, const std::shared_ptr<BackgroundLoad>& load);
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
    auto graph = std::make_unique<MindmapGraph>(std::move(environment));
    // Nothing to save yet: what the load brings in is noted as it comes.
    graph->allBranchesChanged_ = false;
    MindmapPersistence& store = *graph->store_;
    auto startup = store.startupGraphFrom(store.readStoredMap(false));
    StartupRepairs repairs;
    if (startup.source == MindmapStartupGraph::Source::database) {
        // The save compares with the rows as stored, so the repairs below get written.
        store.seed(startup.branches);
        repairs = GraphLoading::repair(startup.branches, startup.unreadableIds, platform::DefaultsStore::standard());
    }
    auto branches = std::move(startup.branches);
    GraphLoading::adopt(*graph, startup, repairs, std::move(branches));
    GraphLoading::loadMaps(*graph);
    // The text dump of the graph as loaded, for people to read; written off the main thread.
    graph->dumpToFileInBackground();
    return graph;
}

struct BackgroundReadRelease {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    void wait() {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
};

void MindmapGraph::releaseBackgroundRead() {
    if (readRelease_) readRelease_->release();
}

std::unique_ptr<MindmapGraph> MindmapGraph::loadInBackground(Environment environment) {
    auto graph = std::make_unique<MindmapGraph>(std::move(environment));
    graph->allBranchesChanged_ = false;
    graph->isLoaded.set(false);
    const bool mapsUnread = !GraphLoading::loadMaps(*graph);
    MindmapGraph* raw = graph.get();
    platform::LifetimeGuard::Token alive = graph->alive_.token();
    // On the store's thread: its saves and writes queue behind the load, its saved
    // copies are seeded before any of them runs, and the graph's destructor lets the
    // job finish before the store goes.
    MindmapPersistence* store = graph->store_.get();
    const Date dumpTime = Date::now();  // the clock is read on the main thread
    const bool dumps = mindmapDumpTarget(graph->env_).any();
    const bool yields = graph->env_.backgroundLoadYields;
    std::shared_ptr<BackgroundReadRelease> release;
    if (graph->env_.backgroundReadWaitsForRelease)
        release = graph->readRelease_ = std::make_shared<BackgroundReadRelease>();
    store->runInBackground([raw, alive, store, dumpTime, dumps, yields, release, mapsUnread] {
        if (release) release->wait();
        const auto started = std::chrono::steady_clock::now();
        auto load = std::make_shared<BackgroundLoad>();
        // On a connection of the load's own, so the main thread's queries never wait for
        // it. The store's thread waits meanwhile: its saves and writes still queue behind
        // the load. At start-up the rows are read below the window's priority, on threads
        // that end with the read; what follows is short and stays at the store's.
        const auto read = [&] { load->read = store->readStoredMap(true); };
        if (yields) platform::runAtBackgroundPriority(read);
        else read();
        // The maps the start-up could not read, read once the file could be.
        if (mapsUnread) {
            try {
                load->maps = store->storedMaps();
            } catch (const std::exception& error) {
                logLine(std::string("⚠️ MindmapGraph: Failed to load maps: ") + error.what());
            }
        }
        std::shared_ptr<const std::vector<Branch>> dumped;
        if (load->read.status == MindmapStoredMap::Status::loaded) {
            // The save compares with the rows as stored, so the repairs below get written.
            store->seed(load->read.branches);
            load->repairs = GraphLoading::repair(load->read.branches, load->read.unreadableIds,
                                                 platform::DefaultsStore::standard());
            // The text dump of the map as loaded, for people who asked for it, is made from
            // a copy made here rather than on the main thread.
            if (dumps) dumped = std::make_shared<const std::vector<Branch>>(load->read.branches);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logLine("📦 MindmapGraph: Read the map in the background in " + std::to_string(elapsed.count()) + " ms");
        // Reading and repairing the map used as much memory again as the map itself,
        // freed by now: it goes back to the system.
        platform::releaseFreeMemory();
        platform::Scheduler::main().post([raw, alive, load, dumped, dumpTime]() mutable {
            if (alive.expired()) return;
            if (dumped) raw->dumpLoadedMapInBackground(std::move(dumped), dumpTime);
            if (auto hold = std::move(raw->loadHold_)) {
                raw->loadHold_ = nullptr;
                hold(raw->alive_.guard([raw, load] { GraphLoading::continueBackgroundLoad(*raw, load); }));
                return;
            }
            GraphLoading::continueBackgroundLoad(*raw, load);
        });
    });
    return graph;
}

void GraphLoading::continueBackgroundLoad(MindmapGraph& graph, const std::shared_ptr<BackgroundLoad>& load) {
    auto& scheduler = platform::Scheduler::main();
    const double deadline =
        scheduler.monotonicNow() + std::chrono::duration<double>(graph.env_.loadSliceBudget).count();
    if (!load->startup) {
        if (load->maps) {
            takeMaps(graph, std::move(*load->maps));
            load->maps.reset();
        }
        // Problems are told to the user from here, on the main thread.
        load->startup = graph.store_->startupGraphFrom(std::move(load->read));
        load->taken.reserve(load->startup->branches.size());
    }
    // Moving a topic costs little, but a map of many thousands is taken in turns so
    // the window keeps drawing.
    auto& source = load->startup->branches;
    while (load->cursor < source.size()) {
        load->taken.push_back(std::move(source[load->cursor++]));
        if (scheduler.monotonicNow() >= deadline) break;
    }
    if (load->cursor < source.size()) {
        MindmapGraph* raw = &graph;
        scheduler.post(graph.alive_.guard([raw, load] { continueBackgroundLoad(*raw, load); }));
        return;
    }
    // Topics made while the map loaded stay, after the stored ones.
    std::vector<Branch> branches = std::move(load->taken);
    for (auto& made : graph.branches_) branches.push_back(std::move(made));
    graph.branches_.clear();
    adopt(graph, *load->startup, load->repairs, std::move(branches));
    graph.isLoaded.set(true);
    auto jobs = std::move(graph.whenLoadedJobs_);
    graph.whenLoadedJobs_.clear();
    for (auto& job : jobs) job();
    platform::NotificationCenter::defaultCenter().post(MindmapGraph::kDidLoadNotification);
    // A map read from the database was dumped on the worker; any other is small.
    if (load->startup->source != MindmapStartupGraph::Source::database) graph.dumpToFileInBackground();
}

void GraphLoading::adopt(MindmapGraph& graph, MindmapStartupGraph& startup, const StartupRepairs& repairs,
                         std::vector<Branch> branches) {
    graph.loadSource_ = startup.source;
    switch (startup.source) {
        case MindmapStartupGraph::Source::database: {
            graph.branches_ = std::move(branches);
            graph.centerPosition.set(startup.centerPosition);
            logLine("📦 MindmapGraph: Loaded from SQLite (" + std::to_string(graph.branches_.size()) + " branches)");
            finishRepairs(graph, repairs, true);
            break;
        }
        case MindmapStartupGraph::Source::legacy: {
            graph.branches_ = std::move(branches);
            graph.centerPosition.set(startup.centerPosition);
            logLine("⚠️ MindmapGraph: Loaded from UserDefaults (legacy fallback) - " +
                    std::to_string(graph.branches_.size()) + " branches");
            logLine("⚠️ MindmapGraph: Data will be saved to SQLite on next save");
            finishRepairs(graph, repair(graph.branches_, {}, platform::DefaultsStore::standard()), false);
            MindmapGraph* raw = &graph;
            platform::Scheduler::main().postDelayed(kLegacyMigrationDelaySeconds, graph.alive_.guard([raw] {
                raw->save();
                logLine("📦 MindmapGraph: Migrated UserDefaults data to SQLite");
            }));
            break;
        }
        case MindmapStartupGraph::Source::empty:
        case MindmapStartupGraph::Source::databaseUnreadable:
            logLine("📦 MindmapGraph: No existing data, starting fresh");
            if (!branches.empty()) {
                graph.branches_ = std::move(branches);
                graph.noteBranchesChanged();
            }
            break;
    }
    graph.revision_++;
}

bool GraphLoading::loadMaps(MindmapGraph& graph) {
    std::vector<Map> maps;
    try {
        maps = graph.store_->storedMaps();
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ MindmapGraph: Failed to load maps: ") + error.what());
        graph.maps.set({});
        graph.currentMapId.set(1);
        return false;
    }
    takeMaps(graph, std::move(maps));
    return true;
}

void GraphLoading::takeMaps(MindmapGraph& graph, std::vector<Map> maps) {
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

namespace {

/// Logs the first few of a kind of repair one by one; the rest only count.
constexpr std::size_t kRepairLinesPerKind = 20;

void logRepair(std::size_t& count, const std::string& line) {
    if (++count <= kRepairLinesPerKind) logLine(line);
}

std::string repairSummary(const StartupRepairs& r) {
    std::string text;
    auto add = [&](std::size_t n, const char* what) {
        if (n == 0) return;
        if (!text.empty()) text += ", ";
        text += std::to_string(n) + " " + what;
    };
    add(r.danglingSubtopicLinks, "dangling subtopic links");
    add(r.siteNodeSummaries, "site-node summaries");
    add(r.topicSummaries, "topic summaries");
    add(r.queuedForRefinement, "topics queued for refinement");
    add(r.orphanedSiteNodes, "orphaned site nodes closed");
    add(r.emptiedTopics, "emptied topics closed");
    return text;
}

}  // namespace

StartupRepairs GraphLoading::repair(std::vector<Branch>& branches, const std::unordered_set<Uuid>& unreadable,
                                    const platform::DefaultsStore& defaults) {
    StartupRepairs r;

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
            logRepair(r.danglingSubtopicLinks,
                      "🩹 Repairing legacy dangling subtopic ref: node " + shortId(node.id) + " (" + hostText(node) +
                          ") → " + (replacement ? shortId(*replacement) : std::string("branch root")));
            node.subtopicId = replacement;
            r.changedTopics.insert(branch.id);
        }
    }

    // Pass 2: the start-up audit, before the summaries, which leave closed site nodes out.
    for (auto& branch : branches) {
        for (auto& node : branch.siteNodes) {
            if (node.deletedAt || !node.activePages().empty()) continue;
            logRepair(r.orphanedSiteNodes, "🧹 Startup audit: soft-deleting orphaned SiteNode " + node.id.toString() +
                                               " (" + node.url().redactedForLog() + ") — zero active pages");
            node.softDelete();
            r.closedSiteNodes.emplace_back(node.id, branch.id);
            r.changedTopics.insert(branch.id);
        }
        const bool anyLive = std::any_of(branch.siteNodes.begin(), branch.siteNodes.end(),
                                         [](const SiteNode& n) { return !n.deletedAt; });
        if (!branch.deletedAt && !branch.siteNodes.empty() && !anyLive) {
            logRepair(r.emptiedTopics, "🧹 Startup audit: soft-deleting empty branch '" + branch.name + "'");
            branch.deletedAt = Date::now();
            r.changedTopics.insert(branch.id);
        }
    }

    // Pass 3: summaries and the refinement queue. A summary is rebuilt only where the
    // rebuilt text differs, so a map repaired once is left alone at the next start.
    std::size_t reRefinements = 0;
    std::size_t keywordRefinements = 0;
    for (auto& branch : branches) {
        bool nodeSummariesChanged = false;
        for (auto& node : branch.siteNodes) {
            if (node.pages.empty()) continue;
            if (!node.contentSummary.empty() && !isLegacySummary(node.contentSummary)) continue;
            std::string before = node.contentSummary;
            node.rebuildSummary();
            if (node.contentSummary == before) continue;
            ++r.siteNodeSummaries;
            nodeSummariesChanged = true;
            r.changedTopics.insert(branch.id);
        }
        if (nodeSummariesChanged && branch.totalContentCount() >= 1 && !branch.needsRefinement) {
            branch.needsRefinement = true;
            logRepair(reRefinements, "📝 Queued branch for re-refinement (summaries improved): " + branch.name);
            ++r.queuedForRefinement;
            r.changedTopics.insert(branch.id);
        }
        // A closed topic keeps the summary it had while open: worked out again from its
        // closed site nodes it would lose their part, and the topics closed in one session
        // would be rewritten at the next start.
        if (!branch.siteNodes.empty() && !branch.deletedAt) {
            std::string summary = branch.summaryText();
            if (summary != branch.contentSummary) {
                branch.contentSummary = std::move(summary);
                branch.summaryLastUpdated = Date::now();
                ++r.topicSummaries;
                r.changedTopics.insert(branch.id);
            }
        }
        const bool missing = branch.semanticKeywords.empty();
        const bool unmigrated = !missing && !defaults.boolValue("migration.keywordsV2." + branch.id.toString());
        const bool longName = unicode::characterCount(branch.name) > 40;
        if ((missing || unmigrated || longName) && branch.totalContentCount() >= 1 && !branch.deletedAt &&
            !branch.needsRefinement) {
            branch.needsRefinement = true;
            const char* reason = missing ? "missing" : unmigrated ? "v2 migration" : "mismatch";
            logRepair(keywordRefinements,
                      std::string("📝 Queued branch for refinement (keywords: ") + reason + "): " + branch.name);
            ++r.queuedForRefinement;
            r.changedTopics.insert(branch.id);
        }
    }
    return r;
}

void GraphLoading::finishRepairs(MindmapGraph& graph, const StartupRepairs& repairs, bool seeded) {
    graph.loadRepairs_ = repairs;  // the counts
    if (repairs.total() > 0) logLine("🩹 Start-up repairs: " + repairSummary(repairs));
    // The audit's closings are written at once (a failure is not logged: the debounced
    // save writes the rows in any case).
    for (const auto& [nodeId, branchId] : repairs.closedSiteNodes) {
        for (const auto& branch : graph.branches_) {
            if (branch.id != branchId) continue;
            for (const auto& node : branch.siteNodes)
                if (node.id == nodeId)
                    graph.writeRowsImmediately(
                        "", false, [&node, &branch](MindmapGraph::ImmediateRowWriter& rows) { rows.siteNode(node, branch.id); });
        }
    }
    if (seeded) {
        // The store holds the loaded topics as stored: only the repaired ones differ (a
        // map repaired once is written by nothing at its next start).
        graph.changedBranches_.insert(repairs.changedTopics.begin(), repairs.changedTopics.end());
        ++graph.revision_;
        graph.changed_.emit();
    } else {
        graph.noteBranchesChanged();
    }
    if (repairs.total() > 0) graph.save();
    graph.loadRepairs_.conflictingAngles = fixConflictingAngles(graph);
}

std::size_t GraphLoading::fixConflictingAngles(MindmapGraph& graph) {
    std::map<std::int64_t, std::vector<std::size_t>> byMap;
    for (std::size_t i = 0; i < graph.branches_.size(); ++i)
        if (!graph.branches_[i].deletedAt) byMap[graph.branches_[i].mapId].push_back(i);
    std::size_t fixed = 0;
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
            // The middle of the widest gap is the clearest direction there is: when even
            // that is taken, the map holds more open topics than clear directions, and
            // moving this one would not help (and would move it again at every start).
            const double clearest = clearAngle(used, placement::angleSlots(graph.topicCap()));
            if (conflicts(clearest)) {
                used.push_back(angle);
                continue;
            }
            double replacement = graph.calculateAngleForNewBranch(mapId);
            if (conflicts(replacement)) replacement = clearest;
            logDetailLine("📐 Fixed conflicting angle for '" + graph.branches_[position].name + "' (map " +
                    std::to_string(mapId) + "): " + twoDecimals(angle) + " -> " + twoDecimals(replacement));
            // Changed in place: the views hear of all the moves at once, below.
            graph.branches_[position].angle = replacement;
            graph.changedBranches_.insert(graph.branches_[position].id);
            used.push_back(replacement);
            ++fixed;
        }
    }
    if (fixed > 0) {
        ++graph.revision_;
        graph.changed_.emit();
        logLine("📐 Fixed " + std::to_string(fixed) + " branches with conflicting angles across all maps");
        graph.save();
    }
    return fixed;
}

}  // namespace ombrel
