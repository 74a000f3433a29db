#include "Views/Nodes/NodeTreeRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "App/Nodes/BranchTreeStructure.h"
#include "App/Nodes/CharacterOutline.h"
#include "App/Pictures/PagePictures.h"
#include "App/Pictures/SiteIcons.h"
#include "Views/Nodes/NodeRaster.h"

namespace ombrel::views {

namespace {

std::uint64_t mix(std::uint64_t state, std::uint64_t word) { return SubtreeDigest::mixWord(state, word); }
std::uint64_t mixDouble(std::uint64_t state, double v) { return mix(state, std::bit_cast<std::uint64_t>(v)); }

/// A new reference to `node` (drawn about the origin of node space) moved to `at`.
GskRenderNode* placedAt(GskRenderNode* node, Point at) {
    const graphene_point_t offset = GRAPHENE_POINT_INIT(static_cast<float>(at.x), static_cast<float>(at.y));
    GskTransform* move = gsk_transform_translate(nullptr, &offset);
    GskRenderNode* placed = gsk_transform_node_new(node, move);
    gsk_transform_unref(move);
    return placed;
}

bool drawsNothing(GskRenderNode* node) {
    return gsk_render_node_get_node_type(node) == GSK_CONTAINER_NODE && gsk_container_node_get_n_children(node) == 0;
}

/// A container of the parts, which takes over the references the list held.
GskRenderNode* containerOfParts(std::vector<GskRenderNode*>& parts) {
    GskRenderNode* container = gsk_container_node_new(parts.data(), static_cast<guint>(parts.size()));
    for (auto* part : parts) gsk_render_node_unref(part);
    return container;
}

bool sameCanvasItem(const CanvasNodeItem& a, const CanvasNodeItem& b) {
    return a.kind == b.kind && a.id == b.id && a.branchId == b.branchId && a.center == b.center && a.size == b.size &&
           a.parentCenter == b.parentCenter && a.color == b.color && a.isCurrent == b.isCurrent &&
           a.isCollapsed == b.isCollapsed && a.opacity == b.opacity && a.title == b.title && a.subtitle == b.subtitle;
}

bool sameTreeOptions(const NodeDrawOptions& a, const NodeDrawOptions& b) {
    return a.drawsTrunk == b.drawsTrunk && a.settings == b.settings && a.viewingDate == b.viewingDate &&
           a.selectedSubtopicId == b.selectedSubtopicId && a.images == b.images && a.rasterScale == b.rasterScale;
}

}  // namespace

std::optional<CanvasRect> NodeTreeRenderer::visibleRect(const CanvasFrame& f, double margin) {
    if (!(f.canvasSize.width > 0) || !(f.canvasSize.height > 0)) return std::nullopt;
    const double k = f.containerScaleRatio > 0 ? f.containerScaleRatio : 1.0;
    const Point a = f.toNodeSpace({0, 0}), b = f.toNodeSpace({f.canvasSize.width, f.canvasSize.height});
    return CanvasRect::fromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y))
        .grown(margin / k);
}

/// One topic of one frame: its records, positions and digests.
struct NodeTreeRenderer::TopicPass {
    std::optional<TopicDrawRecord> branch;
    std::vector<TreeSiteNode> siteNodes;
    std::vector<TreeSubtopic> subtopics;
    std::unordered_map<Uuid, const CanvasNodeItem*> items;
    std::optional<BranchTreeStructure> tree;
    BranchTreeDigests digests;
    Point topicPoint;
    const CanvasNodeItem* topicItem = nullptr;
    double zoom = 1, sigma = 1;
    RgbaColor color;
    double opacity = 1;
    std::unordered_map<Uuid, std::uint64_t> faceKeys;
    std::unordered_map<Uuid, CardFace> faces;
};

NodeTreeRenderer::NodeTreeRenderer(const GraphContents& graph, Glib::RefPtr<Pango::Context> context)
    : records_(graph), painter_(std::move(context)) {}

NodeTreeRenderer::~NodeTreeRenderer() {
    forgetLast();
    for (auto* cache : allCaches())
        for (auto& [id, c] : *cache) {
            if (c.node) gsk_render_node_unref(c.node);
            dropRasters(c);
        }
}

std::unique_ptr<NodeTreeRenderer::Cached::Drawing> NodeTreeRenderer::drawingOf(GskRenderNode* vector) {
    auto drawing = std::make_unique<Cached::Drawing>();
    // Parts no larger than a ribbon's piece: however far a gesture magnifies the frame.
    drawing->picture = node_raster::Picture::of(
        vector, rasterScale_, std::max(1, static_cast<int>(painter_.ribbonPiece() * rasterScale_)));
    if (drawing->picture.isEmpty()) {
        // Too large for a picture: the vector itself (a renderer draws it as it is).
        drawing->node = drawing->picture.drawsNothing() ? gsk_container_node_new(nullptr, 0)
                                                         : gsk_render_node_ref(vector);
        return drawing;
    }
    drawing->node = node_raster::nodeOf(drawing->picture, rasterScale_);
    pictureIds_[drawing->node] = drawing->picture.id();
    ++counters_.rastersMade;
    return drawing;
}

void NodeTreeRenderer::dropDrawing(std::unique_ptr<Cached::Drawing>& drawing) {
    if (!drawing) return;
    if (drawing->node) {
        pictureIds_.erase(drawing->node);
        gsk_render_node_unref(drawing->node);
    }
    drawing.reset();
}

void NodeTreeRenderer::dropRasters(Cached& c) {
    dropDrawing(c.raster);
    c.rasterKey = 0;
    for (auto& piece : c.pieceRasters) dropDrawing(piece);
    c.pieceRasters.clear();
}

std::array<std::unordered_map<Uuid, NodeTreeRenderer::Cached>*, 8> NodeTreeRenderer::allCaches() {
    return {&cards_, &siteSubtrees_, &subtopicSubtrees_, &trunks_, &topicBoxes_, &subtopicBoxes_, &connectors_,
            &fadedTrees_};
}

void NodeTreeRenderer::keep(const Uuid& id) {
    for (auto* cache : {&cards_, &siteSubtrees_, &subtopicSubtrees_, &subtopicBoxes_, &connectors_})
        if (auto it = cache->find(id); it != cache->end()) it->second.used = true;
}

std::size_t NodeTreeRenderer::cachedNodes() const {
    return cards_.size() + siteSubtrees_.size() + subtopicSubtrees_.size() + trunks_.size() + topicBoxes_.size() +
           subtopicBoxes_.size() + connectors_.size();
}

const std::string& NodeTreeRenderer::displayDomain(const std::string& host) {
    if (auto it = domains_.find(host); it != domains_.end()) return it->second;
    if (domains_.size() > 4096) domains_.clear();
    return domains_.emplace(host, SiteNodeCard::displayDomain(host)).first->second;
}

std::optional<CanvasRect> NodeTreeRenderer::topicPlate(const Uuid& branchId) const {
    auto it = plates_.find(branchId);
    if (it == plates_.end()) return std::nullopt;
    return it->second;
}

GskRenderNode* NodeTreeRenderer::cachedOrBuild(std::unordered_map<Uuid, Cached>& cache, const Uuid& id,
                                               std::uint64_t key, const std::function<GskRenderNode*()>& build,
                                               int* builtCounter, Drawn drawn) {
    Cached& c = cache[id];
    c.used = true;
    if (!c.node || c.key != key) {
        if (c.node) gsk_render_node_unref(c.node);
        dropRasters(c);
        c.node = build();
        c.key = key;
        if (builtCounter) ++*builtCounter;
    }
    if (drawn == Drawn::asBuilt || !(rasterScale_ > 0)) return c.node;
    return rasterFor(c, key, [&c] { return gsk_render_node_ref(c.node); });
}

GskRenderNode* NodeTreeRenderer::rasterFor(Cached& c, std::uint64_t key, const std::function<GskRenderNode*()>& node) {
    const std::uint64_t wanted = mixDouble(key, rasterScale_);
    if (c.raster && c.rasterKey == wanted) return c.raster->node;
    dropDrawing(c.raster);
    GskRenderNode* vector = node();
    c.raster = drawingOf(vector);
    gsk_render_node_unref(vector);
    c.rasterKey = wanted;
    return c.raster->node;
}

void NodeTreeRenderer::appendRibbonPieces(Cached& c, GskRenderNode* ribbon, Point at,
                                          const std::optional<CanvasRect>& shown, std::vector<GskRenderNode*>& parts,
                                          double opacity) {
    const bool container = gsk_render_node_get_node_type(ribbon) == GSK_CONTAINER_NODE;
    const guint count = container ? gsk_container_node_get_n_children(ribbon) : 1;
    if (c.pieceRasters.size() != count || c.pieceOpacity != opacity) {
        c.pieceOpacity = opacity;
        for (auto& piece : c.pieceRasters) dropDrawing(piece);
        c.pieceRasters.clear();
        c.pieceRasters.resize(count);
    }
    for (guint i = 0; i < count; ++i) {
        GskRenderNode* piece = container ? gsk_container_node_get_child(ribbon, i) : ribbon;
        graphene_rect_t b;
        gsk_render_node_get_bounds(piece, &b);
        const CanvasRect placed{b.origin.x + at.x, b.origin.y + at.y, b.size.width, b.size.height};
        if (shown && !placed.overlaps(*shown)) continue;
        if (!c.pieceRasters[i]) {
            GskRenderNode* faded =
                opacity < 0.999 ? gsk_opacity_node_new(piece, static_cast<float>(opacity)) : gsk_render_node_ref(piece);
            c.pieceRasters[i] = drawingOf(faded);
            gsk_render_node_unref(faded);
        }
        parts.push_back(placedAt(c.pieceRasters[i]->node, at));
    }
}

std::uint64_t NodeTreeRenderer::contentKey(GskRenderNode* node, std::uint64_t state) const {
    if (const auto it = pictureIds_.find(node); it != pictureIds_.end()) return mix(state, it->second);
    state = mix(state, static_cast<std::uint64_t>(gsk_render_node_get_node_type(node)));
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CONTAINER_NODE:
            for (guint i = 0, n = gsk_container_node_get_n_children(node); i < n; ++i)
                state = contentKey(gsk_container_node_get_child(node, i), state);
            return state;
        case GSK_TRANSFORM_NODE: {
            float dx = 0, dy = 0;
            GskTransform* transform = gsk_transform_node_get_transform(node);
            if (gsk_transform_get_category(transform) >= GSK_TRANSFORM_CATEGORY_2D_TRANSLATE) {
                gsk_transform_to_translate(transform, &dx, &dy);
                state = mixDouble(mixDouble(state, dx), dy);
            } else {
                state = mix(state, reinterpret_cast<std::uintptr_t>(node));
            }
            return contentKey(gsk_transform_node_get_child(node), state);
        }
        default:
            // A node that is no picture of the renderer's (a piece too large for one): itself.
            return mix(state, reinterpret_cast<std::uintptr_t>(node));
    }
}

Point NodeTreeRenderer::placeFor(Point p) const {
    return rasterScale_ > 0 ? node_raster::onPixelGrid(p, rasterScale_) : p;
}

void NodeTreeRenderer::sweep(std::unordered_map<Uuid, Cached>& cache) {
    // Pictures of nodes that left the frame wait a while (a pan or a zoom back brings them
    // again), the longest unused first to go past the bound; render nodes go at once.
    std::vector<std::pair<std::uint64_t, Uuid>> waiting;
    for (auto it = cache.begin(); it != cache.end();) {
        Cached& c = it->second;
        if (c.used) c.lastFrameUsed = frame_;
        const bool holdsPictures = c.raster || !c.pieceRasters.empty();
        const bool waits = !c.used && holdsPictures && frame_ - c.lastFrameUsed <= kPicturesKeptFrames;
        if ((!c.used && !waits) || (!c.node && !c.raster)) {
            if (c.node) gsk_render_node_unref(c.node);
            dropRasters(c);
            it = cache.erase(it);
            continue;
        }
        if (waits) waiting.emplace_back(c.lastFrameUsed, it->first);
        c.used = false;
        ++it;
    }
    if (waiting.size() <= kPicturesKeptUnused) return;
    std::sort(waiting.begin(), waiting.end());
    for (std::size_t i = 0; i + kPicturesKeptUnused < waiting.size(); ++i) {
        auto it = cache.find(waiting[i].second);
        if (it->second.node) gsk_render_node_unref(it->second.node);
        dropRasters(it->second);
        cache.erase(it);
    }
}

void NodeTreeRenderer::forgetLast() {
    if (last_.node) gsk_render_node_unref(last_.node);
    last_ = LastDrawing{};
}

bool NodeTreeRenderer::drawsAsLast(const CanvasFrame& frame, const NodeDrawOptions& options,
                                   const std::optional<CanvasRect>& shown) const {
    const LastDrawing& l = last_;
    if (!l.node || frame.positionsMoving) return false;
    if (l.contentGeneration != contentGeneration_ || l.graphRevision != records_.revision()) return false;
    if (l.imageChanges != (options.images ? options.images->changes() : 0)) return false;
    if (l.renderScale != frame.renderScale || !(l.renderOffset == frame.renderOffset) ||
        !(l.beginCenter == frame.beginCenter) || l.cullRect != frame.cullRect)
        return false;
    if (!sameTreeOptions(l.options, options) || l.pixelScale != painter_.pixelScale()) return false;
    if (l.shown && l.shown != shown) return false;
    if (l.items.size() != frame.items.size()) return false;
    for (std::size_t i = 0; i < l.items.size(); ++i)
        if (!sameCanvasItem(l.items[i], frame.items[i])) return false;
    return true;
}

void NodeTreeRenderer::draw(GtkSnapshot* snapshot, const CanvasFrame& frame, const NodeDrawOptions& options) {
    const std::optional<CanvasRect> shown = visibleRect(frame);
    // A pan or a frozen zoom of a still map moves only the container: what the trees
    // draw in node space is the last frame's.
    if (drawsAsLast(frame, options, shown)) {
        gtk_snapshot_append_node(snapshot, last_.node);
        ++counters_.framesRepeated;
        // The frame still counts for how long pictures of nodes that left it are kept.
        for (const auto& [cache, id] : last_.used)
            if (const auto it = cache->find(id); it != cache->end()) it->second.used = true;
        ++frame_;
        for (auto* cache : allCaches()) sweep(*cache);
        return;
    }
    forgetLast();
    const std::uint64_t generation = contentGeneration_;
    const std::uint64_t imageChanges = options.images ? options.images->changes() : 0;
    dependsOnShown_ = false;
    // Group the frame's items by topic, keeping the topics' stacking order.
    std::vector<Uuid> order;
    std::unordered_map<Uuid, TopicPass> passes;
    for (const CanvasNodeItem& item : frame.items) {
        auto [it, fresh] = passes.try_emplace(item.branchId);
        if (fresh) order.push_back(item.branchId);
        TopicPass& pass = it->second;
        pass.items[item.id] = &item;
        if (item.kind == CanvasNodeItem::Kind::topicBox) pass.topicItem = &item;
    }
    const double zoom = frame.renderScale;
    const Size ro = frame.renderOffset;
    const Point centre = frame.beginCenter;
    rasterScale_ = options.rasterScale;
    offScreenPicturesLeft_ = kOffScreenPicturesAFrame;
    offScreenTopicsLeft_ = kOffScreenTopicsAFrame;
    deferredPictures_ = 0;
    std::vector<GskRenderNode*> trees;
    std::vector<GskRenderNode*> boxes;
    plates_.clear();
    std::unordered_set<Uuid> topics;  // drawn in this frame
    // Ribbons are cut into pieces that stay within the bound however far a frozen
    // render of this frame is magnified.
    const double piece = NodePainter::ribbonPieceFor(
        MindmapCanvasState::kLargestScale / std::max(zoom, MindmapCanvasState::kSmallestScale), painter_.pixelScale());
    painter_.setRibbonPiece(piece);
    // Trunk pieces are drawn where the frame's culling keeps nodes (node space), so that
    // what is drawn holds while the view moves within it.
    std::optional<CanvasRect> piecesShown = shown;
    if (frame.cullRect && shown) {
        const CanvasRect culled{frame.cullRect->x - ro.width, frame.cullRect->y - ro.height, frame.cullRect->width,
                                frame.cullRect->height};
        const bool covers = culled.minX() <= shown->minX() && culled.minY() <= shown->minY() &&
                            culled.maxX() >= shown->maxX() && culled.maxY() >= shown->maxY();
        piecesShown = covers ? culled : culled.united(*shown);
        dependsOnShown_ = dependsOnShown_ || !covers;
    } else if (shown) {
        dependsOnShown_ = true;
    }

    // The frame's topics find their records in one walk over the map (a big map has
    // far more topics than a frame draws).
    records_.forEachTopic([&passes](const TopicDrawRecord& b) {
        if (auto it = passes.find(b.id()); it != passes.end()) it->second.branch = b;
    });
    for (const Uuid& branchId : order) {
        TopicPass& p = passes[branchId];
        if (!p.branch) continue;
        const TopicDrawRecord& branch = *p.branch;
        const std::optional<BranchStyle> branchStyle = branch.branchStyle();
        if (rasterScale_ > 0 && shown && !lastTopics_.count(branchId)) {
            // A topic new to the frame and wholly off screen (in its margin) waits for a
            // later frame once this one has drawn its share of those: it shows drawn.
            constexpr double kInf = std::numeric_limits<double>::infinity();
            double minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
            for (const auto& [id, item] : p.items) {
                minX = std::min(minX, item->center.x - item->size.width);
                minY = std::min(minY, item->center.y - item->size.height);
                maxX = std::max(maxX, item->center.x + item->size.width);
                maxY = std::max(maxY, item->center.y + item->size.height);
            }
            const CanvasRect rect = CanvasRect::fromEdges(minX, minY, maxX, maxY);
            const bool empty = maxX < minX || maxY < minY;
            if (!empty && !rect.overlaps(*shown)) {
                if (offScreenTopicsLeft_ <= 0) {
                    ++deferredPictures_;
                    continue;
                }
                --offScreenTopicsLeft_;
            }
        }
        topics.insert(branchId);
        branch.collect([&p](const Uuid& id) { return p.items.count(id) > 0; }, p.siteNodes, p.subtopics);
        p.zoom = zoom;
        for (const auto& [id, item] : p.items) {
            p.color = item->color;
            p.opacity = item->opacity;
            if (item->kind == CanvasNodeItem::Kind::siteNode && zoom > 0) p.sigma = item->size.width / (140 * zoom);
        }
        if (p.topicItem) p.topicPoint = p.topicItem->center;
        else
            for (const auto& [id, item] : p.items)
                if (item->parentCenter) p.topicPoint = *item->parentCenter;
        p.tree.emplace(p.siteNodes, p.subtopics);
        const BranchTreeStructure& tree = *p.tree;
        auto view = [ro](Point q) { return Point{q.x + ro.width, q.y + ro.height}; };
        p.digests = BranchTreeDigests(
            tree, view(centre), view(p.topicPoint),
            [&p, &view](const TreeSubtopic& t) { return view(p.items.at(t.id)->center); },
            [&p, &view](std::int64_t i) { return view(p.items.at(p.siteNodes[static_cast<std::size_t>(i)].id)->center); },
            frame.cullRect, zoom);
        const double s = zoom * p.sigma;
        const double width = options.settings.branchWidthMultiplier;

        // Live children per node and per subtopic, counted once.
        std::unordered_map<Uuid, int> liveChildCount, subtopicChildCount;
        branch.countLiveChildren(liveChildCount, subtopicChildCount);

        // Card faces first: a subtree's key holds what every card of it shows.
        for (const TreeSiteNode& n : p.siteNodes) {
            const CanvasNodeItem& item = *p.items.at(n.id);
            CardFace f;  // drawn about the origin, then moved to the card's place
            f.center = {};
            f.s = s;
            f.zoom = zoom;
            f.color = item.color;
            f.isCurrent = item.isCurrent;
            const int liveChildren = liveChildCount.count(n.id) ? liveChildCount.at(n.id) : 0;
            f.collapsedMark = n.isCollapsed && liveChildren > 0;
            // The stubs (their count and edge) show on a packed-up card alone: an open
            // card that only turned keeps its kept render node.
            if (f.collapsedMark) {
                f.hiddenChildren = liveChildren;
                const Point from = item.parentCenter.value_or(p.topicPoint);
                f.stubEdge = stubEdgeFromAngle(std::atan2(item.center.y - from.y, item.center.x - from.x));
            }
            SiteNodeCard::Content content =
                SiteNodeCard::content(*n.record, options.viewingDate, p.sigma, s, options.settings.displayMode);
            f.hasHost = !content.host.empty();
            f.domain = displayDomain(content.host);
            f.character = content.character;
            f.storedCharacterFloods = content.storedCharacterFloods;
            f.shownCount = content.shownCount;
            f.body = content.body;
            f.tiles = std::move(content.tiles);
            if (options.images) {
                // The live picture of the node's own view only counts in the present.
                std::optional<Url> liveKey;
                if (!options.viewingDate) liveKey = PagePictures::liveKey(n.id);
                for (const CardTile& tile : f.tiles)
                    f.tileImages.push_back(tile.url.isEmpty() ? nullptr
                                                              : options.images->tileImage(
                                                                    tile.url, tile.usesLiveKey ? liveKey : std::nullopt));
                if (f.hasHost) f.favicon = options.images->favicon(SiteIcons::siteKey(SiteNodeCard::address(*n.record)));
            }
            f.opacity = 1;  // the whole tree fades together
            p.faceKeys[n.id] = f.key();
            p.faces.emplace(n.id, std::move(f));
        }
        auto subtreeKey = [&](std::uint64_t digest, const std::vector<std::int64_t>& indices) {
            std::uint64_t key = mix(digest, p.tree->structureSignature);
            key = mixDouble(key, width);
            key = mixDouble(key, piece);
            key = mixDouble(key, rasterScale_);  // a subtree of pictures or of vectors
            key = mix(key, frame.positionsMoving ? 1 : 0);  // its connectors as vectors
            key = mix(key, branchStyle ? static_cast<std::uint64_t>(*branchStyle) + 1 : 0);
            key = mixDouble(key, p.color.red);
            key = mixDouble(key, p.color.green);
            key = mixDouble(key, p.color.blue);
            for (std::int64_t i : indices) key = mix(key, p.faceKeys[p.siteNodes[static_cast<std::size_t>(i)].id]);
            return key;
        };
        // The connector that leads to a child, drawn from the origin and moved to where it
        // starts: kept while its shape and colours hold, wherever the two ends moved to
        // together (null when it draws nothing).
        // The key of what the last connector or subtree drew and where (a faded topic's
        // picture holds while the keys of its parts do).
        std::uint64_t lastKey = 0;
        auto connector = [&](Point from, Point to, double startW, double endW, const Uuid& childId,
                             int* builtCounter = nullptr) -> GskRenderNode* {
            const Point reach{to.x - from.x, to.y - from.y};
            std::uint64_t key = ribbonSeed(childId);
            for (const double v : {reach.x, reach.y, startW, endW, width, piece, p.color.red, p.color.green, p.color.blue,
                                   p.color.alpha})
                key = mixDouble(key, v);
            key = mix(key, branchStyle ? static_cast<std::uint64_t>(*branchStyle) + 1 : 0);
            GskRenderNode* r = cachedOrBuild(
                connectors_, childId, key,
                [&]() -> GskRenderNode* {
                    RibbonSpec ribbonShape{{}, reach, startW, endW, ribbonSeed(childId), false, width, branchStyle};
                    GskRenderNode* built = painter_.ribbon(ribbonShape, p.color, 0.9);
                    return built ? built : gsk_container_node_new(nullptr, 0);
                },
                builtCounter);
            lastKey = mixDouble(mixDouble(key, from.x), from.y);
            if (drawsNothing(r)) return nullptr;
            // While the nodes move a connector changes shape every frame: drawn as it is.
            if (!(rasterScale_ > 0) || frame.positionsMoving) return placedAt(r, from);
            // Every piece: a connector lands in kept subtrees, which a pan does not build again.
            std::vector<GskRenderNode*> pieces;
            appendRibbonPieces(connectors_[childId], r, placeFor(from), std::nullopt, pieces);
            if (pieces.empty()) return nullptr;
            return containerOfParts(pieces);
        };
        auto rootConnector = [&](Point to, double startW, double endW, const Uuid& childId) {
            return connector(p.topicPoint, to, startW, endW, childId, &counters_.topicConnectorsDrawn);
        };
        // A card drawn about the origin (kept while its face holds), moved to its place.
        // Null for a card off screen whose picture is yet to be made once the frame has
        // made its share of those: it comes in a later frame, before it shows.
        auto placedCard = [&](const Uuid& id) -> GskRenderNode* {
            const CardFace& face = p.faces.at(id);
            const CanvasNodeItem& item = *p.items.at(id);
            if (rasterScale_ > 0 && shown) {
                const auto kept = cards_.find(id);
                const bool drawn = kept != cards_.end() && kept->second.node && kept->second.key == face.key() &&
                                   kept->second.raster && kept->second.rasterKey == mixDouble(face.key(), rasterScale_);
                const CanvasRect rect{item.center.x - item.size.width / 2, item.center.y - item.size.height / 2,
                                      item.size.width, item.size.height};
                if (!drawn && !rect.grown(item.size.width).overlaps(*shown)) {
                    if (offScreenPicturesLeft_ <= 0) {
                        ++deferredPictures_;
                        if (kept != cards_.end()) kept->second.used = true;  // its old picture may yet serve
                        return nullptr;
                    }
                    --offScreenPicturesLeft_;
                }
            }
            return placedAt(cachedOrBuild(
                                cards_, id, face.key(), [&] { return painter_.card(face); }, &counters_.cardsDrawn,
                                Drawn::asRaster),
                            placeFor(item.center));
        };

        std::function<GskRenderNode*(const PageIndexWithId&)> siteSubtree;
        std::unordered_set<Uuid> visiting;
        siteSubtree = [&](const PageIndexWithId& entry) -> GskRenderNode* {
            auto digest = p.digests.bySiteNode.find(entry.id);
            if (digest == p.digests.bySiteNode.end() || !visiting.insert(entry.id).second) return nullptr;
            const TreeSiteNode& n = p.siteNodes[static_cast<std::size_t>(entry.index)];
            const auto key = subtreeKey(digest->second.state, p.tree->siteNodeSubtreeIndices.at(n.id));
            GskRenderNode* node = nullptr;
            if (auto it = siteSubtrees_.find(n.id); it != siteSubtrees_.end() && it->second.node && it->second.key == key) {
                ++counters_.subtreesReused;
                // Keep what the subtree holds alive in the caches too.
                std::function<void(const Uuid&)> mark = [&](const Uuid& id) {
                    keep(id);
                    for (const PageIndexWithId& child : p.tree->childSiteNodes(id))
                        if (child.id != n.id && p.digests.bySiteNode.count(child.id)) mark(child.id);
                };
                mark(n.id);
                node = it->second.node;
            } else {
                const int deferredBefore = deferredPictures_;
                node = cachedOrBuild(
                    siteSubtrees_, n.id, key,
                    [&]() -> GskRenderNode* {
                        std::vector<GskRenderNode*> parts;
                        const Point at = p.items.at(n.id)->center;
                        for (const PageIndexWithId& child : p.tree->childSiteNodes(n.id))
                            if (p.items.count(child.id))
                                if (auto* r = connector(at, p.items.at(child.id)->center, 1.3 * s, 0.9 * s, child.id))
                                    parts.push_back(r);
                        if (auto* card = placedCard(n.id)) parts.push_back(card);
                        for (const PageIndexWithId& child : p.tree->childSiteNodes(n.id))
                            if (auto* sub = siteSubtree(child)) parts.push_back(gsk_render_node_ref(sub));
                        return containerOfParts(parts);
                    },
                    &counters_.subtreesBuilt);
                // A subtree that waits for a card's picture is built again next frame.
                if (deferredPictures_ != deferredBefore) siteSubtrees_[n.id].key = ~key;
            }
            visiting.erase(entry.id);
            lastKey = key;
            return node;
        };
        std::function<GskRenderNode*(const TreeSubtopic&)> subtopicSubtree = [&](const TreeSubtopic& t) -> GskRenderNode* {
            auto digest = p.digests.bySubtopic.find(t.id);
            if (digest == p.digests.bySubtopic.end() || !visiting.insert(t.id).second) return nullptr;
            SubtopicFace face;  // drawn about the origin, then moved to the box's place
            const CanvasNodeItem& item = *p.items.at(t.id);
            face.center = {};
            face.s = s;
            face.zoom = zoom;
            face.name = t.name;
            face.color = item.color;
            face.isCollapsed = t.isCollapsed;
            face.isSelected = options.selectedSubtopicId == t.id;
            if (t.isCollapsed) {  // stubs show on a packed-up box alone
                face.hiddenChildren = subtopicChildCount.count(t.id) ? subtopicChildCount.at(t.id) : 0;
                const Point from = item.parentCenter.value_or(p.topicPoint);
                face.stubEdge = stubEdgeFromAngle(std::atan2(item.center.y - from.y, item.center.x - from.x));
            }
            face.opacity = 1;
            std::uint64_t key = mix(subtreeKey(digest->second.state, p.tree->subtopicSubtreeIndices.at(t.id)), face.key());
            // Nested subtopic boxes draw inside this subtree: their names and states count.
            for (const TreeSubtopic& other : p.subtopics) {
                key = mix(key, std::hash<std::string>{}(other.name));
                key = mix(key, (other.isCollapsed ? 1u : 0u) + (options.selectedSubtopicId == other.id ? 2u : 0u));
            }
            // Subtopic subtrees are rebuilt from cached parts whenever their key moves.
            const int deferredBefore = deferredPictures_;
            GskRenderNode* node = cachedOrBuild(
                subtopicSubtrees_, t.id, key,
                [&]() -> GskRenderNode* {
                    std::vector<GskRenderNode*> parts;
                    for (const TreeSubtopic& child : p.tree->childSubtopics(t.id))
                        if (p.items.count(child.id))
                            if (auto* r = connector(item.center, p.items.at(child.id)->center, 3.0 * s, 2.4 * s, child.id))
                                parts.push_back(r);
                    for (const PageIndexWithId& child : p.tree->directSiteNodes(t.id))
                        if (p.items.count(child.id))
                            if (auto* r = connector(item.center, p.items.at(child.id)->center, 2.4 * s, 1.6 * s, child.id))
                                parts.push_back(r);
                    parts.push_back(placedAt(cachedOrBuild(
                                                 subtopicBoxes_, t.id, face.key(),
                                                 [&] { return painter_.subtopicBox(face); }, nullptr, Drawn::asRaster),
                                             placeFor(item.center)));
                    for (const TreeSubtopic& child : p.tree->childSubtopics(t.id))
                        if (auto* sub = subtopicSubtree(child)) parts.push_back(gsk_render_node_ref(sub));
                    for (const PageIndexWithId& child : p.tree->directSiteNodes(t.id))
                        if (auto* sub = siteSubtree(child)) parts.push_back(gsk_render_node_ref(sub));
                    return containerOfParts(parts);
                },
                &counters_.subtreesBuilt);
            if (deferredPictures_ != deferredBefore) subtopicSubtrees_[t.id].key = ~key;
            // A reused subtopic subtree keeps its parts alive.
            std::function<void(const TreeSubtopic&)> mark = [&](const TreeSubtopic& s2) {
                keep(s2.id);
                for (const TreeSubtopic& c : p.tree->childSubtopics(s2.id)) {
                    keep(c.id);
                    if (c.id != t.id) mark(c);
                }
                for (const PageIndexWithId& item2 : p.tree->directSiteNodes(s2.id))
                    for (std::int64_t i : p.tree->siteNodeSubtreeIndices.at(item2.id))
                        keep(p.siteNodes[static_cast<std::size_t>(i)].id);
            };
            mark(t);
            visiting.erase(t.id);
            lastKey = key;
            return node;
        };

        // Trunk and root connectors, then the subtrees (selected subtopics last). With
        // pictures a faded topic's tree is one picture at its fade, its trunk apart.
        const bool fadedPicture = rasterScale_ > 0 && p.opacity < 0.999 && !frame.positionsMoving;
        std::vector<GskRenderNode*> parts, trunkParts;
        std::uint64_t treeKey = mixDouble(ribbonSeed(branchId), rasterScale_);
        const int deferredBeforeTopic = deferredPictures_;
        auto noteKey = [&] { treeKey = mix(treeKey, lastKey); };
        if (options.drawsTrunk) {
            // Drawn from the origin and moved to the centre, as the connectors are.
            const Point reach{p.topicPoint.x - centre.x, p.topicPoint.y - centre.y};
            std::uint64_t trunkKey = ribbonSeed(branchId);
            for (const double v : {reach.x, reach.y, s, width, piece, p.color.red, p.color.green, p.color.blue})
                trunkKey = mixDouble(trunkKey, v);
            trunkKey = mix(trunkKey, branchStyle ? static_cast<std::uint64_t>(*branchStyle) + 1 : 0);
            GskRenderNode* trunk = cachedOrBuild(
                trunks_, branchId, trunkKey,
                [&]() -> GskRenderNode* {
                    RibbonSpec ribbonShape{{}, reach, 8 * s, 5 * s, ribbonSeed(branchId), true, width, branchStyle};
                    GskRenderNode* r = painter_.ribbon(ribbonShape, p.color, 1.0);
                    return r ? r : gsk_container_node_new(nullptr, 0);
                },
                nullptr);
            if (drawsNothing(trunk)) {
            } else if (!(rasterScale_ > 0) || frame.positionsMoving) {
                parts.push_back(placedAt(trunk, centre));
            } else {
                // A trunk reaches across the map from its centre: only its pieces on screen
                // are drawn, each into its picture the first time it shows.
                appendRibbonPieces(trunks_[branchId], trunk, placeFor(centre), piecesShown,
                                   fadedPicture ? trunkParts : parts, fadedPicture ? p.opacity : 1.0);
            }
        }
        if (!branch.isCollapsed()) {
            for (const TreeSubtopic& t : p.tree->rootSubtopics)
                if (p.items.count(t.id))
                    if (auto* r = rootConnector(p.items.at(t.id)->center, 3.8 * s, 3.0 * s, t.id)) {
                        parts.push_back(r);
                        noteKey();
                    }
            for (const PageIndexWithId& e : p.tree->rootSiteNodes)
                if (p.items.count(e.id))
                    if (auto* r = rootConnector(p.items.at(e.id)->center, 3.8 * s, 2.4 * s, e.id)) {
                        parts.push_back(r);
                        noteKey();
                    }
            std::vector<const TreeSubtopic*> selected;
            for (const TreeSubtopic& t : p.tree->rootSubtopics) {
                if (options.selectedSubtopicId == t.id) {
                    selected.push_back(&t);
                    continue;
                }
                if (auto* sub = subtopicSubtree(t)) {
                    parts.push_back(gsk_render_node_ref(sub));
                    noteKey();
                }
            }
            for (const PageIndexWithId& e : p.tree->rootSiteNodes)
                if (auto* sub = siteSubtree(e)) {
                    parts.push_back(gsk_render_node_ref(sub));
                    noteKey();
                }
            for (const TreeSubtopic* t : selected)
                if (auto* sub = subtopicSubtree(*t)) {
                    parts.push_back(gsk_render_node_ref(sub));
                    noteKey();
                }
        }
        if (!trunkParts.empty()) trees.push_back(containerOfParts(trunkParts));
        if (!parts.empty() && fadedPicture && deferredPictures_ == deferredBeforeTopic) {
            // The tree faded as a whole in one picture, kept while its parts and its fade
            // hold: a renderer copies it instead of fading the tree offscreen every frame.
            GskRenderNode* tree = containerOfParts(parts);
            Cached& kept = fadedTrees_[branchId];
            kept.used = true;
            const double fade = p.opacity;
            // What the tree places where (the culling that chose its parts may move while
            // the parts stay).
            treeKey = contentKey(tree, treeKey);
            trees.push_back(gsk_render_node_ref(rasterFor(kept, mixDouble(treeKey, fade), [tree, fade] {
                return gsk_opacity_node_new(tree, static_cast<float>(fade));
            })));
            gsk_render_node_unref(tree);
        } else if (!parts.empty()) {
            // (A faded tree waiting for a card's picture is faded offscreen until its
            // picture can be made whole.)
            if (fadedPicture) fadedTrees_[branchId].used = true;
            GskRenderNode* tree = containerOfParts(parts);
            // An aging topic fades as a whole: connectors do not show through its cards.
            if (p.opacity < 0.999) {
                dependsOnShown_ = dependsOnShown_ || shown.has_value();
                // The fade draws the tree offscreen first: only the part on screen.
                graphene_rect_t own;
                gsk_render_node_get_bounds(tree, &own);
                const CanvasRect ownRect{own.origin.x, own.origin.y, own.size.width, own.size.height};
                if (shown && ownRect.overlaps(*shown)) {
                    // The offscreen layer covers the part of the tree on screen only.
                    const CanvasRect area = CanvasRect::fromEdges(
                        std::max(ownRect.minX(), shown->minX()), std::max(ownRect.minY(), shown->minY()),
                        std::min(ownRect.maxX(), shown->maxX()), std::min(ownRect.maxY(), shown->maxY()));
                    const graphene_rect_t clip =
                        graphene_rect_t{{static_cast<float>(area.x), static_cast<float>(area.y)},
                                        {static_cast<float>(area.width), static_cast<float>(area.height)}};
                    GskRenderNode* clipped = gsk_clip_node_new(tree, &clip);
                    gsk_render_node_unref(tree);
                    tree = clipped;
                }
                if (shown && !ownRect.overlaps(*shown)) {
                    gsk_render_node_unref(tree);  // nothing of it on screen
                    tree = nullptr;
                } else {
                    GskRenderNode* faded = gsk_opacity_node_new(tree, static_cast<float>(p.opacity));
                    gsk_render_node_unref(tree);
                    tree = faded;
                }
            }
            if (tree) trees.push_back(tree);
        }

        if (p.topicItem) {
            TopicFace face;  // drawn about the origin, then moved to the box's place
            face.center = {};
            face.s = zoom * (p.topicItem->size.width / (140 * std::max(zoom, 1e-6)));
            face.zoom = zoom;
            face.name = branch.name();
            face.color = p.topicItem->color;
            face.isPinned = branch.isPinned();
            face.isCollapsed = branch.isCollapsed();
            // Stubs show on a packed-up box alone: an open box that only moved or turned
            // keeps its kept render node.
            if (branch.isCollapsed()) {
                face.hiddenChildren = branch.liveRootChildren();
                const Point at = p.topicItem->center;
                face.stubEdge = stubEdgeFromAngle(std::atan2(at.y - centre.y, at.x - centre.x));
            }
            face.character = branch.character();
            face.minSize = p.topicItem->size;
            const Point at = p.topicItem->center;
            const double opacity = p.topicItem->opacity;
            if (branch.isCollapsed()) {
                // A packed-up box swells as a whole, its fade with it: drawn again when that changes.
                face.opacity = opacity;
                boxes.push_back(placedAt(cachedOrBuild(
                                             topicBoxes_, branchId, face.key(),
                                             [&] {
                                                 topicBoxes_[branchId].plate = painter_.topicBoxRect(face);
                                                 return painter_.topicBox(face);
                                             },
                                             &counters_.topicBoxesDrawn, Drawn::asRaster),
                                         placeFor(at)));
            } else {
                // The box's layers are kept whatever its fade (which moves with the timeline's
                // date): the fade is an opacity over the kept ink, its shadow made each frame.
                face.opacity = 1;
                GskRenderNode* layers = cachedOrBuild(
                    topicBoxes_, branchId, face.key(),
                    [&] {
                        topicBoxes_[branchId].plate = painter_.topicBoxRect(face);
                        const NodePainter::TopicBoxLayers built = painter_.topicBoxLayers(face);
                        GskRenderNode* both[] = {built.plate, built.ink};
                        GskRenderNode* kept = gsk_container_node_new(both, 2);
                        gsk_render_node_unref(built.plate);
                        gsk_render_node_unref(built.ink);
                        return kept;
                    },
                    &counters_.topicBoxesDrawn);
                face.opacity = opacity;
                Cached& kept = topicBoxes_[branchId];
                auto fadedBox = [&] {
                    return NodePainter::fadedTopicBox(painter_.topicBoxShadow(face, kept.plate),
                                                      gsk_container_node_get_child(layers, 0),
                                                      gsk_container_node_get_child(layers, 1), opacity);
                };
                if (rasterScale_ > 0) {
                    // The picture holds the box at its fade (drawn again when the fade moves).
                    boxes.push_back(
                        placedAt(rasterFor(kept, mixDouble(kept.key, opacity), fadedBox), placeFor(at)));
                } else {
                    GskRenderNode* box = fadedBox();
                    boxes.push_back(placedAt(box, at));
                    gsk_render_node_unref(box);
                }
            }
            const CanvasRect plate = topicBoxes_[branchId].plate;
            plates_[branchId] = CanvasRect{plate.x + at.x, plate.y + at.y, plate.width, plate.height};
        }
    }
    trees.insert(trees.end(), boxes.begin(), boxes.end());
    GskRenderNode* drawing = containerOfParts(trees);
    gtk_snapshot_append_node(snapshot, drawing);
    lastTopics_ = std::move(topics);
    // Kept for the next frame unless some of it waits for a later frame or moves anyway.
    const bool kept = deferredPictures_ == 0 && !frame.positionsMoving;
    std::vector<std::pair<std::unordered_map<Uuid, Cached>*, Uuid>> used;
    if (kept) {
        for (auto* cache : allCaches())
            for (const auto& [id, c] : *cache)
                if (c.used) used.emplace_back(cache, id);
    }
    ++frame_;
    for (auto* cache : allCaches()) sweep(*cache);
    if (!kept) {
        gsk_render_node_unref(drawing);
        return;
    }
    last_.node = drawing;
    last_.items = frame.items;
    last_.renderScale = frame.renderScale;
    last_.renderOffset = frame.renderOffset;
    last_.beginCenter = frame.beginCenter;
    last_.cullRect = frame.cullRect;
    last_.options = options;
    last_.pixelScale = painter_.pixelScale();
    last_.graphRevision = records_.revision();
    last_.contentGeneration = generation;
    last_.imageChanges = imageChanges;
    last_.used = std::move(used);
    if (dependsOnShown_) last_.shown = shown;
}

}  // namespace ombrel::views
