#pragma once

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/GraphEditResults.h"
#include "Models/GraphNotifications.h"
#include "Models/Map.h"
#include "Models/MindmapPersistence.h"
#include "Platform/Point.h"
#include "Platform/RgbaColor.h"
#include "Models/SiteNode.h"
#include "Models/Subtopic.h"
#include "Models/TopicLookups.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Observable.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"
#include "Platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

namespace ombrel {

/// What the graph reads from the rest of the program. Empty members mean the
/// process-wide defaults (the shared database manager and the settings store).
struct MindmapGraphEnvironment {
    db::DatabaseManager* database = nullptr;
    /// Makes the store the graph's rows go to; absent: the installed default store
    /// (see `setDefaultMindmapPersistenceFactory`) over `database`.
    MindmapPersistenceFactory makePersistence;
    std::function<std::int64_t()> unpinnedTopicCap;
    std::function<bool()> topicAgingEnabled;
    /// Main-thread time one slice of the save's snapshot copy may take.
    std::chrono::microseconds snapshotSliceBudget{500};
    /// Main-thread time one slice of taking in a map loaded in the background may
    /// take, on the main scheduler's clock.
    std::chrono::microseconds loadSliceBudget{4000};
    /// Where the dump written after loading goes; absent: the file `OMBREL_MINDMAP_DUMP`
    /// names, else the detailed log when it is on, else nowhere (`MindmapDumpTarget`).
    std::optional<std::filesystem::path> dumpFile;
    /// A background load reads the stored rows and writes the text dump at a lower CPU
    /// priority, on threads that end with the work (the store's own thread keeps its
    /// priority): at start-up the window, the first page and the web process come first.
    /// A load the user waits for keeps the normal priority.
    bool backgroundLoadYields = false;
    /// A background load waits for `releaseBackgroundRead` before it reads the rows, on
    /// the store's thread, so the store's saves and writes still queue behind it: at
    /// start-up the map is read after the first page. Termination and the graph's end
    /// release it too.
    bool backgroundReadWaitsForRelease = false;
};

/// What a background load that waits for `MindmapGraph::releaseBackgroundRead` waits on.
struct BackgroundReadRelease;

/// The one in-memory model of every map: all topics of all maps in one list, the
/// maps, the map on show, the canvas centre, and the debounced save to the database.
///
/// Main thread only (debug builds check it at the mutators). Every change of
/// `branches()` goes through `editBranches` / `editBranch` (or `setBranches`), which
/// emit `changed()`. The save runs 0.1 s after the last `save()`, and no later than
/// 0.15 s after the first one since the last save, however many follow: the topics changed
/// since the last save (`editBranch` names one; the other edits count as all) are
/// copied on the main thread in slices of half a millisecond and handed to the
/// graph's store, which compares them with the rows it saved last and writes the
/// differences on its own thread. Every other write of rows is a request to the same
/// store, queued behind the saves handed over before it: the main thread never waits.
///
/// What it holds and the questions asked of it are its base, `GraphContents`: the parts
/// that only read the map take that and do not include this header.
class MindmapGraph : public GraphContents {
public:
    using Environment = MindmapGraphEnvironment;

    /// Answer of `moveBranchToMap`.
    struct MoveBranchResult {
        Uuid newBranchId;
        std::unordered_map<Uuid, Uuid> subtopicIdMapping;
        std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
        std::unordered_map<Uuid, Uuid> pageIdMapping;
    };

    /// Answer of `upgradeBranchToMap`.
    struct UpgradeBranchToMapResult {
        std::int64_t newMapId = 0;
        std::vector<Uuid> newBranchIds;
        std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
        std::unordered_map<Uuid, Uuid> pageIdMapping;
        std::unordered_map<Uuid, Uuid> subtopicIdMapping;
    };

    /// Answer of `mergeBranch`.
    using MergeResult = GraphMergeResult;

    /// Copies made by `copyBranchContent`.
    struct CopiedContent {
        std::vector<SiteNode> siteNodes;
        std::vector<Subtopic> subtopics;
        std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
        std::unordered_map<Uuid, Uuid> pageIdMapping;
        std::unordered_map<Uuid, Uuid> subtopicIdMapping;
    };

    /// An empty graph (no topics, centre (400, 300), map 1 on show, no maps) that
    /// flushes its pending save when `applicationWillTerminate` is posted.
    explicit MindmapGraph(Environment environment = {});
    ~MindmapGraph();
    MindmapGraph(const MindmapGraph&) = delete;
    MindmapGraph& operator=(const MindmapGraph&) = delete;

    // ---- State (MindmapGraph.cpp) ----------------------------------------------

    /// Replaces the topic list.
    void setBranches(std::vector<Branch> branches);
    /// Changes the topic list in place, then emits `changed()`.
    template <typename F>
    void editBranches(F&& mutate) {
        OMBREL_ASSERT_MAIN_THREAD();
        mutate(branches_);
        noteBranchesChanged();
    }
    /// Changes the topics named in `touched` in place and appends new ones at the end of
    /// the list (`mutate` removes none and changes no other), then emits `changed()`
    /// once: only those topics count as changed, so the next save copies them alone and
    /// not the whole map.
    template <typename F>
    void editSomeBranches(const std::vector<Uuid>& touched, F&& mutate) {
        OMBREL_ASSERT_MAIN_THREAD();
        const std::size_t before = branches_.size();
        mutate(branches_);
        for (const auto& id : touched) changedBranches_.insert(id);
        for (std::size_t i = before; i < branches_.size(); ++i) changedBranches_.insert(branches_[i].id);
        ++revision_;
        changed_.emit();
    }
    /// Changes one topic in place (by position), then emits `changed()`.
    template <typename F>
    void editBranch(std::size_t index, F&& mutate) {
        OMBREL_ASSERT_MAIN_THREAD();
        if (index >= branches_.size()) return;
        mutate(branches_[index]);
        noteBranchChanged(branches_[index].id);
    }

    std::optional<Uuid> lastToggledCollapseId;
    /// Called once after each topic creation.
    std::function<void(const Branch&)> onBranchCreated;

    /// Emitted on the main thread after each save the store wrote (the rows of the
    /// topics handed over exist from then on).
    sigc::signal<void()>& saved() { return saved_; }
    /// Sends the explicit change notice.
    void sendChangeNotice() { changed_.emit(); }
    /// Emitted when a web view is bound to a page: (web view id, the page's site node id).
    sigc::signal<void(const Uuid&, const Uuid&)>& webViewBound() { return webViewBound_; }

    // ---- Legacy coded form (MindmapGraph.cpp) ----------------------------------

    /// {"branches": [...], "centerX": x, "centerY": y}; dates as seconds since 2001.
    nlohmann::json toLegacyJson() const;
    /// Reads the legacy form; throws `RecordCodingError` (or nlohmann's errors)
    /// when a key is missing or mistyped. The graph has map 1 on show and no maps.
    static std::unique_ptr<MindmapGraph> fromLegacyJson(const nlohmann::json& json, Environment environment = {});

    // ---- Map switching (MindmapGraph.cpp) ---------------------------------------

    void switchToMap(std::int64_t mapId);

    // ---- Topic creation and recency (MindmapGraphTopics.cpp) -------------------

    /// A new topic of the current map holding `siteNode`, a site node just made. The topic
    /// stands from that site node's instant when it is the earlier, so the map as of the
    /// site node's creation (the timeline's far end, for a first topic) shows both.
    Branch createNewBranch(const std::string& name, SiteNode siteNode);
    /// A new topic without site nodes in the map `mapId`, placed as new topics are and
    /// coloured `colorIndex` (the best colour for its place when absent), after the map's
    /// open-topic cap made room; named, so waiting for no name. Not saved yet.
    Branch createEmptyTopic(const std::string& name, std::int64_t mapId, std::optional<std::int64_t> colorIndex);
    void addSiteNodeToBranch(const Uuid& branchId, SiteNode siteNode);
    void addSiteNodeToBranchByName(const std::string& branchName, SiteNode siteNode);
    void touchBranch(const Uuid& branchId);
    void togglePinned(const Uuid& branchId);
    void touchBranchContainingSiteNode(const Uuid& siteNodeId);
    void unhideBranchIfHidden(const Uuid& siteNodeId);
    void updateActiveBranches();

    // ---- Placement (MindmapGraphPlacement.cpp) ---------------------------------

    /// Angle for a new topic of `mapId` (the map on show when absent).
    double calculateAngleForNewBranch(std::optional<std::int64_t> mapId = std::nullopt) const;
    double selectBestSlot(const std::vector<double>& freeSlots, const std::vector<Branch>& activeBranches,
                          const std::vector<double>& allSlots) const;
    double congestionScoreForSlot(double slot, const std::vector<Branch>& activeBranches) const;
    std::vector<Branch> getNeighborBranches(double angle, const std::vector<Branch>& branches) const;
    /// Colour index for a new topic at `angle` among the live topics and with the
    /// palette of `mapId` (the map on show when absent).
    std::int64_t getBestColorIndexForAngle(double angle, std::optional<std::int64_t> mapId = std::nullopt) const;
    /// Gives each topic of `topics` that `place` marks the angle and colour the two calls
    /// above give it once the topics before it in `topics` are among the map's own (a
    /// topic not marked keeps its own and counts as added too), in one pass over the map's
    /// topics where one by one each would pass over all of them (MindmapGraphPlacementBatch.cpp).
    void placeNewBranches(std::vector<Branch>& topics, const std::vector<bool>& place, std::int64_t mapId) const;

    // ---- Open-topic cap and aging (MindmapGraphPlacement.cpp) ------------------

    /// The cap counts and closes the open topics that are neither pinned nor hold a
    /// pinned page; the others stay open whatever their age.
    void enforceUnpinnedCap(std::int64_t mapId);
    int unpinnedLiveCount(std::int64_t mapId) const;
    std::optional<Branch> oldestUnpinnedBranch(std::int64_t mapId) const;
    std::optional<Uuid> nextAutoCloseBranchId() const;
    std::optional<int> agingRank(const Branch& branch) const;
    std::optional<int> agingRankHistorical(const Branch& branch, const Date& date) const;
    /// The ranks `agingRank` (no date) or `agingRankHistorical` (a date) give the topics of
    /// a map, all from one sort: a topic without an entry has none.
    std::unordered_map<Uuid, int> agingRanks(std::int64_t mapId, const std::optional<Date>& date) const;
    /// The opacity of an aging topic of that rank.
    double agingOpacity(int rank) const;
    double opacityForBranch(const Branch& branch) const;
    double scaleForBranch(const Branch& branch) const;
    double opacityForBranchHistorical(const Branch& branch, const Date& date) const;
    double scaleForBranchHistorical(const Branch& branch, const Date& date) const;

    // ---- Appearance (MindmapGraphTopics.cpp) -----------------------------------

    void recolorBranch(const Uuid& branchId, std::int64_t colorIndex);
    void setCharacter(std::optional<NodeCharacter> character, const Uuid& branchId);
    void setBranchStyle(std::optional<BranchStyle> style, const Uuid& branchId);
    void setSiteNodeCharacter(std::optional<NodeCharacter> character, const Uuid& siteNodeId);
    void incrementMaturity(const Uuid& siteNodeId);

    // ---- Moving, upgrading, merging (MindmapGraphMove.cpp, MindmapGraphMerge.cpp) ---

    std::optional<MoveBranchResult> moveBranchToMap(const Uuid& branchId, std::int64_t toMapId);
    std::optional<UpgradeBranchToMapResult> upgradeBranchToMap(const Uuid& branchId, const std::string& newMapName);
    MergeResult mergeBranch(const Uuid& sourceId, const Uuid& targetId);

    // ---- Creating, editing and deleting maps (MindmapGraphMaps.cpp) ------------

    /// Answer of `createMap` and `updateMap`: the map's id, or the message to show.
    struct MapEditOutcome {
        std::optional<std::int64_t> mapId;
        std::string error;
    };
    /// A new empty map named `name` (trimmed; unique without regard to case) with its own
    /// website data store. It is stored at once (the one write the graph waits for),
    /// listed, announced with "mapCreated" and made the current map.
    MapEditOutcome createMap(const std::string& name, ColorPalette palette);
    /// Gives `map` (its name as it is, its own palette and data store) an id and queues
    /// its row, and lists it; it is neither announced nor shown. None when the store
    /// could not give an id.
    MapInsertOutcome addMap(Map map);
    /// Renames the map (the default map keeps its name) and sets its palette; stored
    /// behind the writes queued before, announced with "mapUpdated".
    MapEditOutcome updateMap(std::int64_t mapId, const std::string& name, ColorPalette palette);
    /// Removes a map other than the default one with everything it holds, for good.
    /// It leaves the graph at once (the default map is shown when it was current); the
    /// rows go on the store's thread. `done` runs on the main thread: empty on success
    /// ("mapDeleted" posted), else why it failed, and the map and its topics are back
    /// as the database still holds them. Answers false (and calls nothing) when refused.
    bool deleteMap(std::int64_t mapId, std::function<void(const std::string& error)> done);
    /// Live topics and live pages of live site nodes of live topics of the map.
    std::pair<std::int64_t, std::int64_t> liveCounts(std::int64_t mapId) const;
    /// Hands `done` the data-store ids of every map the database and the graph know
    /// (main thread); nothing is handed over when the maps table cannot be read or no
    /// map is known at all.
    void readKnownDataStoreIds(std::function<void(std::set<Uuid>)> done);

    // ---- Closing, resetting, restoring (MindmapGraphClose.cpp) -----------------

    void closeBranch(const Uuid& branchId);
    /// Closes several topics with one change notice and one save (unknown ids are
    /// skipped); each closed topic is announced on its own.
    void closeBranches(const std::vector<Uuid>& branchIds);
    void closeAllOpenTopics(std::int64_t mapId);
    /// Removes every topic of the default map for good. `done` (main thread) gets an
    /// empty text on success; on failure the topics are back as the database holds them.
    void resetDefaultMap(std::function<void(const std::string& error)> done = {});
    std::optional<Uuid> restoreBranch(const Uuid& branchId);

    // ---- Timeline helpers (MindmapGraphClose.cpp) -------------------------------

    /// Topics of every map created at or before `date` and not closed by then.
    std::vector<Branch> branchesAt(const Date& date) const;
    /// Copies of site nodes and subtopics under fresh ids with their links rewritten.
    /// Pages: the live ones, or with a date those that existed at that date.
    CopiedContent copyBranchContent(const std::vector<SiteNode>& siteNodes, const std::vector<Subtopic>& subtopics,
                                    std::optional<Date> filterPagesByDate) const;

    // ---- Subtopics (MindmapGraphSubtopics.cpp) -----------------------------------

    std::optional<Subtopic> makeSubtopic(const Uuid& siteNodeId, const Uuid& branchId, const std::string& name);
    void removeSubtopic(const Uuid& subtopicId, const Uuid& branchId);
    void removeSubtopicWithSubtree(const Uuid& subtopicId, const Uuid& branchId);
    void restoreSubtopic(const Uuid& subtopicId, const Uuid& branchId);
    void cleanupEmptySubtopic(const Uuid& subtopicId, std::size_t branchIndex);
    SiteNode duplicateSiteNodeForMigration(const SiteNode& source, const std::optional<Uuid>& newSubtopicId) const;
    void migrateSiteNodeSubtree(const Uuid& rootSiteNodeId, std::size_t branchIndex,
                                const std::optional<Uuid>& newParentId, const std::optional<Uuid>& newSubtopicId,
                                const Date& now);
    void migrateSubtopicSubtree(const Subtopic& source, std::size_t branchIndex,
                                const std::optional<Uuid>& newParentSubtopicId, const Date& now);

    // ---- Page-to-web-view binding (MindmapGraph.cpp) -----------------------------

    void bindWebView(const Uuid& webViewId, const Uuid& pageId, const Uuid& siteNodeId);
    std::optional<Uuid> unbindWebView(const Uuid& pageId, const Uuid& siteNodeId);
    void updatePage(long long branchIndex, long long siteNodeIndex, long long pageIndex,
                    const std::function<void(Page&)>& update);

    // ---- Loading (MindmapGraphLoad.cpp) --------------------------------------------

    /// The start-up loader: the database, else the legacy user default
    /// "mindmapGraph", else an empty graph; then the repairs and the map list.
    static std::unique_ptr<MindmapGraph> load(Environment environment = {});
    /// The same without holding up the window: answers at once with a graph that has
    /// the map list and the map on show but no topics, and reads, decodes and repairs
    /// the stored topics on the store's thread, which seeds its saved copies from them
    /// first. The main thread takes them in slices
    /// of at most `Environment::loadSliceBudget`; then `changed()` is emitted once,
    /// `isLoaded` turns true and "mindmapGraphDidLoad" is posted. Topics made before
    /// that are kept after the loaded ones.
    static std::unique_ptr<MindmapGraph> loadInBackground(Environment environment = {});
    /// Posted once a background load has taken its topics in.
    static constexpr const char* kDidLoadNotification = "mindmapGraphDidLoad";
    /// Set before the main loop next turns after `loadInBackground`: once the worker
    /// has read the map, the main thread takes its topics in only when `hold` runs the
    /// step it is handed (start-up keeps the main thread for the first page).
    void holdBackgroundLoad(std::function<void(std::function<void()>)> hold) { loadHold_ = std::move(hold); }
    /// The same for the text dump of the map a background load read: it is handed to
    /// the store only when `hold` runs the step it is handed (start-up writes it after
    /// the first page). Without a hold it is written as soon as the map is read.
    void holdBackgroundDump(std::function<void(std::function<void()>)> hold) { dumpHold_ = std::move(hold); }
    /// Lets a background load made with `backgroundReadWaitsForRelease` read the map;
    /// later calls, and calls for any other graph, do nothing.
    void releaseBackgroundRead();
    /// What the start-up repairs of the last load changed, kind by kind.
    struct LoadRepairs {
        std::size_t danglingSubtopicLinks = 0;
        std::size_t siteNodeSummaries = 0;
        std::size_t topicSummaries = 0;
        std::size_t queuedForRefinement = 0;
        std::size_t orphanedSiteNodes = 0;
        std::size_t emptiedTopics = 0;
        std::size_t conflictingAngles = 0;
        std::size_t total() const {
            return danglingSubtopicLinks + siteNodeSummaries + topicSummaries + queuedForRefinement +
                   orphanedSiteNodes + emptiedTopics + conflictingAngles;
        }
    };
    const LoadRepairs& loadRepairs() const { return loadRepairs_; }
    /// How many records the start-up repairs of the last load changed (0 when the
    /// stored map needed none).
    std::size_t loadRepairCount() const { return loadRepairs_.total(); }
    /// Where the last load found the map (`empty` before any load).
    MindmapStartupGraph::Source loadSource() const { return loadSource_; }

    // ---- Saving (MindmapGraphSave.cpp) -----------------------------------------------

    /// Schedules the debounced save: 0.1 s from now, or sooner, 0.15 s after the first call
    /// that a pending save answers (a save being copied takes in what changed meanwhile).
    void save();
    /// Cancels the pending save and writes the current state at once.
    void flushPendingSave();
    /// What `saveNowThen` hands its caller: whether the rows were written, else why not.
    using SaveWaiter = std::function<void(bool written, const std::string& error)>;
    /// Hands what changed to the store now, without the debounce and without waiting,
    /// and runs `done` on the main thread once the store has written it (or failed to,
    /// or refused to write over a map it could not read).
    void saveNowThen(SaveWaiter done);
    /// Fills the store's saved-row digests from `branches` (after a load from the database).
    void seedSaveCache(const std::vector<Branch>& branches);
    void persistBranchImmediately(const Branch& branch);
    void persistSiteNodeImmediately(const SiteNode& siteNode, const Uuid& branchId);
    void persistPageImmediately(const Page& page, const Uuid& siteNodeId);
    /// The site node's row and the rows of those of its pages named in `pageIds`, in one
    /// transaction: a node closed with its pages is never stored half closed.
    void persistSiteNodeWithPagesImmediately(const SiteNode& siteNode, const Uuid& branchId,
                                             const std::vector<Uuid>& pageIds);

    /// Queues, in one transaction, the rows another table is about to name: the site
    /// node's row with its topic's and the topic's subtopics', and the page's (every page
    /// of the node without one). A write queued on the store after this lands after them.
    /// Does nothing for a node the graph does not hold.
    void persistRowsBeforeReference(const Uuid& siteNodeId, const std::optional<Uuid>& pageId);

    /// True while a save is scheduled, being copied or being written.
    bool hasPendingSave() const;
    /// Blocks until the store has written what it was given and posts its results
    /// (tests and tools only; the program never waits for the store).
    void waitForSaveWorker();

    // ---- Text dump (MindmapGraphDump.cpp) --------------------------------------------

    /// Writes the whole graph as text where the user asked for it (`MindmapDumpTarget`;
    /// nowhere by default), a file owner-only. Addresses appear as origin and path only.
    void dumpToFile() const;
    void dumpToFile(const std::filesystem::path& file) const;
    std::string dumpText() const;
    /// The same, from a copy of the topics, on the store's thread (the load calls it, to
    /// the environment's dump file); `waitForSaveWorker` waits for it.
    void dumpToFileInBackground();

    class ImmediateRowWriter;
    /// Where the graph's rows go (tests reach it to hold the store's thread).
    MindmapPersistence& persistence();

    // Restructuring and the timeline ---------------------------------------------------
    //
    // Moves and merges copy what they carry under fresh ids and mark the records they
    // copied deleted (deletion dates already set are never changed), so the map as it
    // stood at any earlier instant stays as it was. Ids given to these operations must
    // name live records of the topic (or map) they concern; anything else is refused
    // with no change.

    /// The copies `copyBranchContent` makes for a restored or resurrected topic.
    using BranchContentCopy = CopiedContent;

    /// Answer of `moveSiteNodeToBranch`: old id → id of its copy.
    struct SiteNodeMoveResult {
        std::unordered_map<Uuid, Uuid> siteNodeIdMapping;
        std::unordered_map<Uuid, Uuid> pageIdMapping;
    };
    /// Answer of `movePageToBranch`: where the page was taken from.
    struct PageMoveResult {
        Uuid fromBranchId;
        Uuid fromSiteNodeId;
    };
    /// Answer of `moveSubtopicToBranch`: old id → id of its copy.
    using SubtopicMoveResult = GraphSubtopicMoveResult;
    /// Answer of `makeTopicFromSiteNode`; no topic and empty mappings when refused.
    using MakeTopicResult = GraphMakeTopicResult;
    /// Answer of `moveSiteNodeToSubtopic` (the node that now holds the moved content).
    using SubtopicFilingResult = GraphSubtopicFilingResult;

    // Order of topics, subtopics and site nodes, changed in place (MindmapGraphReorder.cpp).
    /// Moves a live topic before another live topic of its map (absent: to the end of
    /// the list) and stores the order of every topic at once.
    void moveBranch(const Uuid& branchId, const std::optional<Uuid>& beforeBranchId);
    /// Gives a live subtopic a new parent (absent: top level) and place, carrying the
    /// site nodes filed in its subtree along in the site-node list.
    void reorderSubtopic(const Uuid& subtopicId, const Uuid& inBranch, const std::optional<Uuid>& toParentId,
                         const std::optional<Uuid>& beforeSubtopicId);
    /// Moves a live site node inside its topic: new parent, its whole subtree filed in
    /// `toSubtopicId`, and a new place in the list.
    void reorderSiteNode(const Uuid& siteNodeId, const Uuid& inBranch, const std::optional<Uuid>& toSubtopicId,
                         const std::optional<Uuid>& toParentId, const std::optional<Uuid>& beforeSiteNodeId);
    void moveSiteNodeToTop(const Uuid& siteNodeId, const Uuid& inBranch);
    /// Detaches a live site node from its parent and every subtopic and puts it last.
    void moveSiteNodeToEndOfTopLevel(const Uuid& siteNodeId, const Uuid& inBranch);
    /// Stores the topic's site-node order at once (writing rows still missing first).
    void persistSiteNodeOrder(const Uuid& inBranch);

    // Moves across topics and subtopics, copies under fresh ids (MindmapGraphSiteNodeMoves.cpp).
    /// Copies a live site node and its live subtree into another live topic.
    std::optional<SiteNodeMoveResult> moveSiteNodeToBranch(const Uuid& siteNodeId, const Uuid& fromBranch,
                                                           const Uuid& toBranch, const std::optional<Uuid>& toSubtopicId,
                                                           const std::optional<Uuid>& toParentId,
                                                           const std::optional<Uuid>& beforeSiteNodeId);
    /// Moves one live page, keeping its id, into the first live site node of its site
    /// in a live topic (or a new one); its stored row follows at once.
    std::optional<PageMoveResult> movePageToBranch(const Uuid& pageId, const Uuid& toBranchId,
                                                   const std::optional<Uuid>& toSubtopicId);
    /// Folds a live site node into a live site node of the same site at the top level
    /// of a live subtopic, or else copies it with its live subtree into the subtopic.
    std::optional<SubtopicFilingResult> moveSiteNodeToSubtopic(const Uuid& siteNodeId, const Uuid& toSubtopicId,
                                                               const Uuid& inBranch);
    /// The live subtopics other than `subtopicId` that share its parent.
    std::vector<Subtopic> siblingSubtopics(const Uuid& subtopicId, const Uuid& inBranch) const;
    /// Copies a live site node and its live subtree into a new topic of the map on show.
    MakeTopicResult makeTopicFromSiteNode(const Uuid& siteNodeId, const Uuid& fromBranch, const std::string& name);

    // Subtopic merges and moves (MindmapGraphSubtopicMoves.cpp).
    /// Folds a live subtopic into a live sibling: its site nodes and nested subtopics are
    /// copied under the sibling. Answers where each copied record now stands; none when refused.
    std::optional<SubtopicMoveResult> mergeSubtopic(const Uuid& sourceId, const Uuid& intoTargetId,
                                                    const Uuid& inBranch);
    /// `migrateSubtopicSubtree`, noting each copy it makes in `copies`.
    void migrateSubtopicSubtreeRecording(const Subtopic& source, std::size_t branchIndex,
                                         const std::optional<Uuid>& newParentSubtopicId, const Date& now,
                                         SubtopicMoveResult& copies);
    /// Notes a site node copied by a migration, with its live pages, in `copies`.
    static void noteMigratedCopy(const SiteNode& source, const SiteNode& copy, SubtopicMoveResult& copies);
    std::optional<SubtopicMoveResult> moveSubtopicToBranch(const Uuid& subtopicId, const Uuid& fromBranch,
                                                           const Uuid& toBranch,
                                                           const std::optional<Uuid>& toParentSubtopicId,
                                                           const std::optional<Uuid>& beforeSubtopicId);
    /// A new topic of the map on show holding copies of a live subtopic's content.
    std::optional<Branch> moveSubtopicToNewTopic(const Uuid& subtopicId, const Uuid& fromBranch);

    // Site-node merge (MindmapGraphSiteNodeMerge.cpp), pruning (MindmapGraphPrune.cpp) and
    // expand state (MindmapGraphCollapse.cpp).
    /// Folds a live site node into another live site node of the same topic; the
    /// mapping of every live source page to the page that now stands for it.
    std::optional<std::unordered_map<Uuid, Uuid>> mergeSiteNode(const Uuid& sourceId, const Uuid& intoTargetId,
                                                                const Uuid& inBranch, bool pinStoredAnchor);
    void pruneSiteNode(const Uuid& siteNodeId, bool includeSubtree);
    /// Writes the topic's row and the rows of the named subtopics and site nodes at once.
    void persistExpandState(const Branch& branch, const std::unordered_set<Uuid>& subtopicIds,
                            const std::unordered_set<Uuid>& siteNodeIds);

    // Collapse state and reveal paths (MindmapGraphCollapse.cpp).
    void toggleCollapsed(const Uuid& branchId);
    void toggleSubtopicCollapsed(const Uuid& subtopicId, const Uuid& inBranch);
    void toggleSiteNodeCollapsed(const Uuid& siteNodeId, const Uuid& inBranch);
    void touchSubtopic(const Uuid& subtopicId, const Uuid& inBranch);
    void expandPathToSiteNode(const Uuid& siteNodeId);
    bool isInAncestorChain(const Uuid& candidateId, const SiteNode& siteNode) const;
    /// The box at which `siteNode` is drawn when something above it is collapsed.
    Uuid lowestVisibleAncestorId(const SiteNode& siteNode) const;

    // Bulk visibility of the map on show (MindmapGraphCollapse.cpp).
    void hideAllBranches();
    void hideOtherBranches(const Uuid& exceptBranchId);
    void showRecentBranches();
    void packUpAllBranches();
    void unpackAllBranches();
    /// Collapses everything visible, then opens the routes to the targets (taken in
    /// the order given; a repeated id counts once).
    void focusOnRoutes(const std::vector<Uuid>& toSiteNodeIds);

    // Timeline (MindmapGraphTimeline.cpp).
    /// The live topic that now stands for a topic of the past, following resurrections.
    std::optional<Branch> findCurrentLiveVersion(const Uuid& branchId) const;
    bool isSiteNodeDeleted(const Uuid& siteNodeId) const;
    /// The topic's subtopics that existed at `date`.
    std::vector<Subtopic> subtopicsAt(const Date& date, const Branch& branch) const;
    /// Brings a pruned site node of a live topic back as new records (with its deleted
    /// ancestors); the id of the live node that now stands for it.
    std::optional<Uuid> restorePrunedSiteNode(const Uuid& siteNodeId, const Uuid& inBranchId);
    /// Adds a new topic copying `historical` as it stood at `atDate` (now when absent);
    /// the new topic's id.
    std::optional<Uuid> resurrectBranch(const Branch& historical, const std::vector<SiteNode>& withPages,
                                        const std::optional<Date>& atDate);
    /// Copies a historical site node's pages into a live topic: merged into a live root
    /// node of the same host, or a new node; the id of the node holding them.
    std::optional<Uuid> copySiteNodeToBranch(const SiteNode& historicalSiteNode, const Uuid& targetBranchId,
                                             const std::optional<Date>& atDate);

private:
    friend struct GraphLoading;

    // Change notices (`noteBranchChanged` in MindmapGraphSave.cpp) and settings read
    // (MindmapGraph.cpp).
    void noteBranchesChanged();
    void noteBranchChanged(const Uuid& branchId);
    int topicCap() const;
    bool agingEnabled() const;
    void publishMenuMaps();
    void publishMenuCurrentMapId();

    // Topic creation shared by the creation operations (MindmapGraphTopics.cpp): a new
    // topic of `NewTopic::mapId` (the map on show when absent), placed as new topics are
    // and coloured as they are unless a colour is given, after the open-topic cap,
    // holding the site node if given; appended, then handed to `onBranchCreated`. Named
    // with the placeholder, it waits for its first name and for a refinement.
    struct NewTopic {
        std::string name;
        std::optional<SiteNode> siteNode;
        /// The topic counts from the site node's instant if that is earlier.
        bool standsFromSiteNode = false;
        std::optional<std::int64_t> mapId;
        std::optional<std::int64_t> colorIndex;
    };
    Branch appendNewBranch(NewTopic topic);

    // Save pipeline (MindmapGraphSave.cpp).
    void startSnapshot();
    void beginSnapshot(int restarts);
    bool inSnapshot(const Branch& branch) const;
    void continueSnapshot(std::uint64_t token);
    void cancelPendingSave();
    void discardSnapshot();
    void handleSaveOutcome(bool succeeded, const std::string& message);
    static void answerSaveWaiters(const std::vector<SaveWaiter>& waiters, const MindmapSaveOutcome& outcome);

    Environment env_;
    sigc::signal<void()> saved_;
    sigc::signal<void(const Uuid&, const Uuid&)> webViewBound_;

    struct SnapshotBuilder;
    std::unique_ptr<SnapshotBuilder> snapshot_;
    platform::ScopedTimer saveTimer_;
    /// When the first `save()` the pending save answers was made (the scheduler's clock).
    double firstUnsavedCallAt_ = 0.0;
    /// A `save()` came while a copy was under way, with no change noted since it began.
    bool saveAfterSnapshot_ = false;
    /// A save was due while the store held as many copies as it may: it starts when the
    /// store answers one of them.
    bool saveWaitsForStore_ = false;
    std::uint64_t snapshotToken_ = 0;
    int consecutiveSaveFailures_ = 0;
    bool saveFailureReported_ = false;
    platform::ScopedTimer retryTimer_;
    /// Callers of `saveNowThen` whose save has not begun to be copied, and those whose
    /// copy is under way.
    std::vector<SaveWaiter> saveWaiters_;
    std::vector<SaveWaiter> snapshotWaiters_;

    /// Topics changed since the last snapshot was handed over (all of them when set).
    std::unordered_set<Uuid> changedBranches_;
    bool allBranchesChanged_ = true;
    bool snapshotAll_ = true;

    platform::LifetimeGuard alive_;
    platform::ObserverToken terminateObserver_;
    std::function<void(std::function<void()>)> loadHold_;
    std::function<void(std::function<void()>)> dumpHold_;
    std::shared_ptr<BackgroundReadRelease> readRelease_;
    /// Writes the dump of `branches` (a copy of the map as a background load read it),
    /// once `holdBackgroundDump`'s hold lets it, on the store's thread.
    void dumpLoadedMapInBackground(std::shared_ptr<const std::vector<Branch>> branches, Date timestamp);
    LoadRepairs loadRepairs_;
    MindmapStartupGraph::Source loadSource_ = MindmapStartupGraph::Source::empty;
    // Last: destroyed first, so queued requests finish while the state above still exists.
    std::unique_ptr<MindmapPersistence> store_;
    /// Puts back topics a removal took out of the graph when the database kept them.
    void restoreRemovedBranches(std::vector<Branch> removed);

    // Restructuring and the timeline (private helpers) ---------------------------------
    /// The one way graph rows are written outside the debounced save: `body` names the
    /// rows, which the store writes after everything handed to it before (in one
    /// transaction with foreign keys off when `transactional`); afterwards its saved
    /// copies hold exactly what was written (or forget the rows when the writes
    /// failed, logging `failurePrefix` with the error), so a later change back to an
    /// earlier value is still written by the next save. Never waits; true once handed over.
    bool writeRowsImmediately(const std::string& failurePrefix, bool transactional,
                              const std::function<void(ImmediateRowWriter&)>& body);
    /// A new empty topic (`appendNewBranch` without a site node).
    Uuid appendEmptyBranch(const std::string& name);
    /// Copies the live subtree under `rootId` inside one topic (as the subtopic
    /// migration does), recording where each node and live page went; the sources
    /// are marked deleted and their web views move to the copies.
    void migrateSiteNodeSubtreeRecording(const Uuid& rootId, std::size_t branchIdx, const std::optional<Uuid>& newParentId,
                                         const std::optional<Uuid>& newSubtopicId, std::unordered_map<Uuid, Uuid>& nodeMap,
                                         std::unordered_map<Uuid, Uuid>& pageMap);
};

}  // namespace ombrel
