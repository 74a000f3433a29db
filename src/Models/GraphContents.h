#pragma once

#include "Models/Branch.h"
#include "Models/Map.h"
#include "Platform/Point.h"
#include "Platform/RgbaColor.h"
#include "Models/SiteNode.h"
#include "Models/TopicLookups.h"
#include "Platform/Date.h"
#include "Platform/Observable.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <sigc++/sigc++.h>

namespace ombrel {

/// The map's contents and the questions asked of them: every topic of every map, the
/// maps, the map on show, the canvas centre, the change signal, and the lookups over
/// them. `MindmapGraph` is one (it adds the edits, the loading and the saving).
///
/// Parts that only read the map take a `GraphContents&` (const where they do not
/// subscribe to its changes) and include this header instead of the graph's, so they
/// are not rebuilt when the graph's edits, loading or saving change. Their hosts hand
/// the graph over as it is (a `MindmapGraph` is a `GraphContents`).
///
/// Main thread only, as the graph.
class GraphContents {
public:
    GraphContents() = default;
    GraphContents(const GraphContents&) = delete;
    GraphContents& operator=(const GraphContents&) = delete;

    // ---- State -----------------------------------------------------------------------

    /// Every topic of every map, closed ones included, in display order.
    const std::vector<Branch>& branches() const { return branches_; }

    platform::Observable<Point> centerPosition{Point{400.0, 300.0}};
    platform::Observable<std::int64_t> currentMapId{1};
    platform::Observable<std::vector<Map>> maps;
    platform::Observable<std::int64_t> collapseStateVersion{0};
    /// False while a background load is under way; true for every other graph.
    platform::Observable<bool> isLoaded{true};
    /// Runs `job` now when loaded, else on the main thread once the load is in.
    void whenLoaded(std::function<void()> job);

    /// Emitted for every change of the topic list and every explicit change notice.
    sigc::signal<void()>& changed() { return changed_; }
    /// Moves on with every change of the topic list: equal readings saw the same map.
    std::uint64_t revision() const { return revision_; }

    // ---- Lookups ---------------------------------------------------------------------

    std::optional<Map> currentMap() const;
    std::vector<RgbaColor> paletteColors(std::int64_t mapId) const;
    std::optional<SiteNode> getSiteNode(long long branchIndex, long long siteNodeIndex) const;
    /// First live site node with the id, any map, closed topics included. The same
    /// questions over any list of topics (a date's, a copy's) are `topic_lookups`.
    std::optional<SiteNode> findSiteNode(const Uuid& id) const;
    /// The first topic, any map, closed ones included, holding a site node with the id
    /// (deleted or not); with `liveTopicsOnly`, closed topics are passed over.
    const Branch* topicHolding(const Uuid& siteNodeId, bool liveTopicsOnly = false) const {
        return topic_lookups::topicHolding(branches_, siteNodeId, liveTopicsOnly);
    }
    /// Position of the first topic with the id.
    std::optional<std::size_t> branchIndex(const Uuid& id) const;
    /// Whether a live site node with the id, in a live topic, has a live child.
    bool siteNodeHasChildren(const Uuid& siteNodeId) const;
    /// The earliest creation date of any topic or site node; never later than now.
    Date earliestTimestamp() const;

    // ---- Map queries -----------------------------------------------------------------

    /// Copies of the topics not deleted (of every map, or of the map on show), with
    /// all their site nodes and pages: a large map is copied whole, so nothing that
    /// runs at every change of the map asks for them; ask the questions below instead.
    std::vector<Branch> activeBranches() const;
    std::vector<Branch> currentMapBranches() const;
    /// Whether any topic is not deleted (of every map; of the map on show).
    bool hasActiveBranches() const;
    bool currentMapHasActiveBranches() const;
    /// Whether the map on show holds any topic, deleted ones included.
    bool currentMapHasAnyBranches() const;
    /// Whether `branch` is a topic of the map on show, not deleted.
    bool isOnCurrentMap(const Branch& branch) const { return !branch.deletedAt && branch.mapId == currentMapId.get(); }
    std::set<std::int64_t> liveMapIds() const;

    // ---- Pages and their web views ----------------------------------------------------

    std::optional<Page> findPage(const Url& matching, const Uuid& siteNodeId) const;
    std::vector<Uuid> getAllBoundWebViewIds(const Uuid& siteNodeId) const;

protected:
    ~GraphContents() = default;

    std::vector<Branch> branches_;
    sigc::signal<void()> changed_;
    std::uint64_t revision_ = 0;
    /// What `whenLoaded` keeps until the background load is in.
    std::vector<std::function<void()>> whenLoadedJobs_;
};

class MindmapGraph;
/// The contents of a graph that the calling file knows only by name (none for none): a
/// part whose host hands out the graph for the parts that edit it reads it through this.
const GraphContents* contentsOf(const MindmapGraph* graph);
GraphContents* contentsOf(MindmapGraph* graph);

}  // namespace ombrel
