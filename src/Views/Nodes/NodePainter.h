#pragma once

#include <gtk/gtk.h>
#include <pangomm/context.h>
#include <pangomm/layout.h>

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "App/Nodes/BranchRibbon.h"
#include "App/Nodes/NodeDistortion.h"
#include "App/Nodes/SiteNodeCardModel.h"
#include "Platform/RgbaColor.h"
#include "Views/Nodes/TileImageLoader.h"

namespace ombrel::views {

/// Everything a site-node card draws, at its place in node space.
struct CardFace {
    Point center;
    double s = 1;      // card scale (zoom × topic scale)
    double zoom = 1;   // zoom alone (fonts, stub offsets)
    RgbaColor color;
    bool isCurrent = false;
    bool collapsedMark = false;
    int hiddenChildren = 0;
    StubEdge stubEdge = StubEdge::trailing;
    std::string domain;
    bool hasHost = false;
    std::optional<EffectiveCharacter> character;
    bool storedCharacterFloods = false;
    CardBodyKind body = CardBodyKind::mosaic;
    std::size_t shownCount = 0;
    std::vector<CardTile> tiles;
    /// The picture of each tile (null: the placeholder), in the order of `tiles`.
    std::vector<TileTexturePtr> tileImages;
    /// The site's icon in the header (null: its initial).
    TileTexturePtr favicon;
    double opacity = 1;

    /// A 64-bit key of every drawn value.
    std::uint64_t key() const;
};

/// What a name plate (a topic or subtopic box) draws, whichever it is.
struct PlateFace {
    Point center;
    double s = 1;
    double zoom = 1;
    std::string name;
    RgbaColor color;
    bool isCollapsed = false;
    int hiddenChildren = 0;
    StubEdge stubEdge = StubEdge::trailing;
    double opacity = 1;
};

/// Everything a topic box draws.
struct TopicFace : PlateFace {
    bool isPinned = false;
    std::optional<NodeCharacter> character;
    /// The box the canvas laid out for the topic.
    Size minSize;
    std::uint64_t key() const;
};

/// A subtopic box: a name plate in the topic's colour.
struct SubtopicFace : PlateFace {
    bool isSelected = false;
    std::uint64_t key() const;
};

/// Draws the nodes of the map as render nodes. Text layouts are kept between frames.
/// Main thread only.
class NodePainter {
public:
    explicit NodePainter(Glib::RefPtr<Pango::Context> context);

    /// New render nodes (owned by the caller).
    GskRenderNode* card(const CardFace& face);
    /// The whole topic box, faded by `face.opacity` (swollen when packed up).
    GskRenderNode* topicBox(const TopicFace& face);
    /// An open topic box in its layers, whatever `face.opacity` says: the plate under the
    /// colour (opaque) and the ink over it (colour, name, pin and stubs), which fades as
    /// one layer. Both new nodes, owned by the caller; kept while the face holds, they
    /// serve every opacity.
    struct TopicBoxLayers {
        GskRenderNode* plate = nullptr;
        GskRenderNode* ink = nullptr;
    };
    TopicBoxLayers topicBoxLayers(const TopicFace& face);
    /// The shadow a box casts around `plate` at `face.opacity` (a new node).
    GskRenderNode* topicBoxShadow(const TopicFace& face, const CanvasRect& plate);
    /// The box of the layers at `opacity`: the shadow (taken over) under the plate, the
    /// ink faded over it. A new node; the layers keep their references.
    static GskRenderNode* fadedTopicBox(GskRenderNode* shadow, GskRenderNode* plate, GskRenderNode* ink,
                                        double opacity);
    GskRenderNode* subtopicBox(const SubtopicFace& face);
    /// A ribbon with its texture; null when it draws nothing. A ribbon longer than a
    /// piece (`setRibbonPiece`) is drawn as one Cairo node for each square of the piece
    /// grid (from the origin of node space) it passes through, each the whole ribbon cut
    /// to its square: a renderer that rasterises Cairo nodes whole rasterises only the
    /// squares on screen, and none larger than a piece.
    GskRenderNode* ribbon(const RibbonSpec& ribbonShape, const RgbaColor& color, double opacity);
    /// The side of a ribbon piece (node space).
    void setRibbonPiece(double side) { ribbonPiece_ = side > 0 ? side : kLargestPieceSide; }
    double ribbonPiece() const { return ribbonPiece_; }
    /// The piece side that keeps every piece within `kLargestPieceSide` device pixels when
    /// node space is magnified up to `largestMagnification` at `pixelScale`.
    static double ribbonPieceFor(double largestMagnification, double pixelScale);
    /// The largest side, in device pixels, of a Cairo node the map draws.
    static constexpr double kLargestPieceSide = 2048;

    /// The topic box's rectangle for a face (its plate grows with the name).
    CanvasRect topicBoxRect(const TopicFace& face);

    std::size_t cachedLayouts() const { return layouts_.size(); }

    /// Device pixels a point: distorted boxes are redrawn at this resolution.
    void setPixelScale(double scale) { pixelScale_ = scale > 0 ? scale : 1; }
    double pixelScale() const { return pixelScale_; }
    /// The bound of the swelling of a packed-up card and of a packed-up plate (× zoom).
    static constexpr double kCardBulgeBound = 20;
    static constexpr double kPlateBulgeBound = 15;

private:
    Glib::RefPtr<Pango::Layout> layout(const std::string& text, double px, double width, bool bold, int lines,
                                       bool centred);
    /// A plate's name laid out, with its logical extents.
    Glib::RefPtr<Pango::Layout> nameLayout(const PlateFace& face, Pango::Rectangle& logical);
    void drawTiles(GtkSnapshot* s, const CardFace& face, double bodyX, double bodyY);
    /// Draws `node` (taken over) within `area` at the pixel scale and remaps its pixels:
    /// each point of the area shows what `sourceOf` answers for it (both in node space).
    GskRenderNode* distorted(GskRenderNode* node, const CanvasRect& area, const NodeDistortion::SourceOf& sourceOf);
    /// `node` (taken over) swollen within the padded box `box` when `strength` > 0.
    GskRenderNode* swollen(GskRenderNode* node, const CanvasRect& box, const CanvasRect& area, double strength,
                           double bound);
    void drawStubs(GtkSnapshot* s, const CanvasRect& box, double s_, double zoom, int count, StubEdge edge,
                   const RgbaColor& color, double alpha);

    struct LayoutKey {
        std::string text;
        double px;
        double width;
        bool bold;
        int lines;
        bool centred;
        bool operator==(const LayoutKey&) const = default;
    };
    struct LayoutKeyHash {
        std::size_t operator()(const LayoutKey& k) const;
    };
    Glib::RefPtr<Pango::Context> context_;
    double pixelScale_ = 1;
    double ribbonPiece_ = kLargestPieceSide;
    std::unordered_map<LayoutKey, Glib::RefPtr<Pango::Layout>, LayoutKeyHash> layouts_;
};

/// The complementary colour (stripes and dots on a ribbon).
RgbaColor complementOf(const RgbaColor& c);

}  // namespace ombrel::views
