#pragma once

#include <gtk/gtk.h>
#include <pangomm/context.h>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "App/Canvas/MindmapCanvasState.h"
#include "App/Nodes/NodeDrawSettings.h"
#include "App/Nodes/NodeTreeRecords.h"
#include "Views/Nodes/NodePainter.h"
#include "Views/Nodes/NodeRaster.h"

namespace ombrel {
class GraphContents;
}

namespace ombrel::views {

/// What the canvas tells the trees besides its frame.
struct NodeDrawOptions {
    bool drawsTrunk = true;
    /// How the cards show their pages and how thick the branches are.
    NodeDrawSettings settings;
    std::optional<Date> viewingDate;
    std::optional<Uuid> selectedSubtopicId;
    /// Where cards find their tile pictures and site icons (none: placeholders).
    TileImageLoader* images = nullptr;
    /// Device pixels a point at which the kept pieces are drawn into pictures once and
    /// copied from then on (0: appended as vectors, which a renderer that keeps nothing
    /// between frames rasterises again each frame).
    double rasterScale = 0;
};

/// Draws the topics of one canvas frame as trees: trunk, connectors as tapered
/// ribbons, subtopic boxes, site-node cards with their tiles, and the topic boxes on
/// top. What a subtree draws is kept as a render node under a key made of its digest
/// (positions, visibility, children) and of what its boxes show, and appended again
/// while the key holds. Cards, boxes, connectors and trunks are drawn about the origin
/// and moved to their places: one is drawn again only when it changes itself (a
/// connector when its shape or colour does), not when it merely moves, so a map whose
/// boxes all moved (another date of the timeline, another layout) is reassembled from
/// kept pieces. With a raster scale each kept piece is also drawn once into a picture
/// (`node_raster`), placed on the device pixel grid, and a trunk only in the pieces on
/// screen: a pan or a zoom of a still map then copies pictures. Render nodes of nodes
/// that leave the frame are let go. A frame drawn from the same items, options, map and
/// pictures as the last (a pan or a frozen zoom of a still map, a hover) appends the last
/// frame's drawing again instead of walking the trees. Main thread only.
class NodeTreeRenderer {
public:
    NodeTreeRenderer(const GraphContents& graph, Glib::RefPtr<Pango::Context> context);
    ~NodeTreeRenderer();
    NodeTreeRenderer(const NodeTreeRenderer&) = delete;
    NodeTreeRenderer& operator=(const NodeTreeRenderer&) = delete;

    /// Appends the frame's trees in the frame's node space.
    void draw(GtkSnapshot* snapshot, const CanvasFrame& frame, const NodeDrawOptions& options);

    /// Something the frame does not carry changed (the map's contents, a picture became
    /// ready): the next frame walks the trees again.
    void noteContentChanged() { ++contentGeneration_; }

    /// Whether the last frame left pictures of cards off screen for later frames.
    bool wantsAnotherFrame() const { return deferredPictures_ > 0; }

    /// How much drawing the frames so far took (cumulative).
    struct Counters {
        int cardsDrawn = 0;
        int subtreesBuilt = 0;
        int subtreesReused = 0;
        int topicBoxesDrawn = 0;
        int topicConnectorsDrawn = 0;  // connectors from topic boxes
        int rastersMade = 0;  // pieces drawn into pictures
        int framesRepeated = 0;  // frames that appended the last frame's drawing again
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
        std::uint64_t lastFrameUsed = 0;
        CanvasRect plate;  // a topic box's plate, worked out with its node
        /// The node as a picture, for `rasterKey` (the key and the raster scale), and the
        /// node that paints it.
        struct Drawing {
            node_raster::Picture picture;
            GskRenderNode* node = nullptr;
        };
        std::unique_ptr<Drawing> raster;
        std::uint64_t rasterKey = 0;
        /// A ribbon's pieces as pictures at `pieceOpacity`, made as they come on screen
        /// (null: not yet).
        std::vector<std::unique_ptr<Drawing>> pieceRasters;
        double pieceOpacity = 1;
    };
    struct TopicPass;
    enum class Drawn { asBuilt, asRaster };
    /// The kept node of `id` (built again when its key moved); `asRaster` gives its
    /// picture while the frame draws pictures.
    GskRenderNode* cachedOrBuild(std::unordered_map<Uuid, Cached>& cache, const Uuid& id, std::uint64_t key,
                                 const std::function<GskRenderNode*()>& build, int* builtCounter,
                                 Drawn drawn = Drawn::asBuilt);
    /// `c`'s picture for `key` (made when missing).
    GskRenderNode* rasterFor(Cached& c, std::uint64_t key, const std::function<GskRenderNode*()>& node);
    /// `vector` drawn as a picture (null when it cannot be).
    std::unique_ptr<Cached::Drawing> drawingOf(GskRenderNode* vector);
    void dropRasters(Cached& c);
    void dropDrawing(std::unique_ptr<Cached::Drawing>& drawing);
    /// The ribbon `ribbon` of `c` placed at `at`: its pieces on screen, as pictures at `opacity`.
    void appendRibbonPieces(Cached& c, GskRenderNode* ribbon, Point at, const std::optional<CanvasRect>& shown,
                            std::vector<GskRenderNode*>& parts, double opacity = 1);
    /// A place a piece is put at: on the device pixel grid while pictures are drawn.
    Point placeFor(Point p) const;
    void sweep(std::unordered_map<Uuid, Cached>& cache);
    std::array<std::unordered_map<Uuid, Cached>*, 8> allCaches();
    /// Keeps what a reused subtree holds of a node alive in the caches.
    void keep(const Uuid& id);
    /// The domain a card's header shows for a host (worked out once per host).
    const std::string& displayDomain(const std::string& host);

    /// What a frame was drawn from and the drawing it made, kept for the next frame.
    struct LastDrawing {
        std::vector<CanvasNodeItem> items;
        double renderScale = 0;
        Size renderOffset;
        Point beginCenter;
        std::optional<CanvasRect> cullRect;
        NodeDrawOptions options;
        double pixelScale = 0;
        std::uint64_t graphRevision = 0;
        std::uint64_t contentGeneration = 0;
        std::uint64_t imageChanges = 0;
        /// The cache entries the drawing holds: a frame that moves it keeps them in use.
        std::vector<std::pair<std::unordered_map<Uuid, Cached>*, Uuid>> used;
        /// The part of node space shown, when the drawing depends on it (none: it does not).
        std::optional<CanvasRect> shown;
        GskRenderNode* node = nullptr;
    };
    /// Whether the frame would draw what `last_` holds.
    bool drawsAsLast(const CanvasFrame& frame, const NodeDrawOptions& options,
                     const std::optional<CanvasRect>& shown) const;
    void forgetLast();

    NodeTreeRecords records_;
    NodePainter painter_;
    LastDrawing last_;
    std::uint64_t contentGeneration_ = 0;
    /// The drawing being made depends on the part of node space shown (not only on what
    /// the frame's culling chose).
    bool dependsOnShown_ = false;
    std::unordered_map<Uuid, Cached> cards_;
    std::unordered_map<Uuid, Cached> siteSubtrees_;
    std::unordered_map<Uuid, Cached> subtopicSubtrees_;
    std::unordered_map<Uuid, Cached> trunks_;
    std::unordered_map<Uuid, Cached> topicBoxes_;
    std::unordered_map<Uuid, Cached> subtopicBoxes_;
    std::unordered_map<Uuid, Cached> connectors_;  // by the id of the node they lead to
    /// A faded topic's tree (its trunk apart) as one picture at its fade, by topic.
    std::unordered_map<Uuid, Cached> fadedTrees_;
    std::unordered_map<std::string, std::string> domains_;
    std::unordered_map<Uuid, CanvasRect> plates_;
    /// The topics the last frame drew (a topic new to the frame may wait for a later one).
    std::unordered_set<Uuid> lastTopics_;
    Counters counters_;
    /// The frame's raster scale (0: vectors).
    double rasterScale_ = 0;
    /// Frames drawn so far.
    std::uint64_t frame_ = 0;
    /// The picture each kept picture's node paints (its id), to tell what a tree holds.
    std::unordered_map<GskRenderNode*, std::uint64_t> pictureIds_;
    /// A digest of what `node` draws where: the pictures it places and their places.
    std::uint64_t contentKey(GskRenderNode* node, std::uint64_t state) const;
    /// How long pictures of nodes that left the frame are kept, and how many of a kind.
    static constexpr std::uint64_t kPicturesKeptFrames = 240;
    static constexpr std::size_t kPicturesKeptUnused = 600;
    /// Pictures of cards off screen a frame makes at most: the rest wait for later frames
    /// (`wantsAnotherFrame`), so a zoom or pan that brings many into the frame's margin
    /// does not make them all in one frame.
    static constexpr int kOffScreenPicturesAFrame = 6;
    /// Topics new to the frame and wholly off screen a frame draws at most.
    static constexpr int kOffScreenTopicsAFrame = 2;
    int offScreenPicturesLeft_ = 0;
    int offScreenTopicsLeft_ = 0;
    int deferredPictures_ = 0;
};

}  // namespace ombrel::views
