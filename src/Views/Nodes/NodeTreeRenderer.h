#pragma once

#include <gtk/gtk.h>
#include <pangomm/context.h>

#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "Models/SiteNodeDisplayMode.h"
#include "ViewModels/Canvas/MindmapCanvasState.h"
#include "Views/Nodes/NodePainter.h"

namespace ombrel {
class GraphContents;
}

namespace ombrel::views {

/// What the canvas tells the trees besides its frame.
struct NodeDrawOptions {
    bool drawsTrunk = true;
    double branchWidthMultiplier = 1.33;
    SiteNodeDisplayMode displayMode = SiteNodeDisplayMode::mosaic;
    std::optional<Date> viewingDate;
    std::optional<Uuid> selectedSubtopicId;
    /// Where cards find their tile pictures and site icons (none: placeholders).
    TileImageLoader* images = nullptr;
};

/// Draws the topics of one canvas frame as trees: trunk, connectors as tapered
/// ribbons, subtopic boxes, site-node cards with their tiles, and the topic boxes on
/// top. What a subtree draws is kept as a render node under a key made of its digest
/// (positions, visibility, children) and of what its boxes show, and appended again
/// while the key holds. Cards, boxes, connectors and trunks are drawn about the origin
/// and moved to their places: one is drawn again only when it changes itself (a
/// connector when its shape or colour does), not when it merely moves, so a map whose
/// boxes all moved (another date of the timeline, another layout) is reassembled from
/// kept pieces. Render nodes of nodes that leave the frame are let go. Main thread only.
class NodeTreeRenderer {
public:
    NodeTreeRenderer(const GraphContents& graph, Glib::RefPtr<Pango::Context> context);
    ~NodeTreeRenderer();
    NodeTreeRenderer(const NodeTreeRenderer&) = delete;
    NodeTreeRenderer& operator=(const NodeTreeRenderer&) = delete;

    /// Appends the frame's trees in the frame's node space.
    void draw(GtkSnapshot* snapshot, const CanvasFrame& frame, const NodeDrawOptions& options);

    /// How much drawing the frames so far took (cumulative).
    struct Counters {
        int cardsDrawn = 0;
        int subtreesBuilt = 0;
        int subtreesReused = 0;
        int topicBoxesDrawn = 0;
        int topicConnectorsDrawn = 0;  // connectors from topic boxes
    };
    const Counters& counters() const { return counters_; }
    /// Render nodes kept for the next frame.
    std::size_t cachedNodes() const;

    /// Where the last frame drew a topic's plate (node space).
    std::optional<CanvasRect> topicPlate(const Uuid& branchId) const;

    NodePainter& painter() { return painter_; }

    /// The part of the frame's node space the canvas shows, grown by `margin` widget points.
    static std::optional<CanvasRect> visibleRect(const CanvasFrame& frame, double margin = 32);

private:
    struct Cached {
        std::uint64_t key = 0;
        GskRenderNode* node = nullptr;
        bool used = false;
        CanvasRect plate;  // a topic box's plate, worked out with its node
    };
    struct TopicPass;
    GskRenderNode* cachedOrBuild(std::unordered_map<Uuid, Cached>& cache, const Uuid& id, std::uint64_t key,
                                 const std::function<GskRenderNode*()>& build, int* builtCounter);
    void sweep(std::unordered_map<Uuid, Cached>& cache);
    std::array<std::unordered_map<Uuid, Cached>*, 7> allCaches();
    /// Keeps what a reused subtree holds of a node alive in the caches.
    void keep(const Uuid& id);
    /// The domain a card's header shows for a host (worked out once per host).
    const std::string& displayDomain(const std::string& host);

    const GraphContents& graph_;
    NodePainter painter_;
    std::unordered_map<Uuid, Cached> cards_;
    std::unordered_map<Uuid, Cached> siteSubtrees_;
    std::unordered_map<Uuid, Cached> subtopicSubtrees_;
    std::unordered_map<Uuid, Cached> trunks_;
    std::unordered_map<Uuid, Cached> topicBoxes_;
    std::unordered_map<Uuid, Cached> subtopicBoxes_;
    std::unordered_map<Uuid, Cached> connectors_;  // by the id of the node they lead to
    std::unordered_map<std::string, std::string> domains_;
    std::unordered_map<Uuid, CanvasRect> plates_;
    Counters counters_;
};

}  // namespace ombrel::views
