#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/MindmapCanvasStatePositions.h"

#include <algorithm>
#include <cmath>

#include "App/Canvas/StructureHash.h"
#include "Platform/ColorPalette.h"
#include "Models/Layouts/OverlappingPlacement.h"
#include "Models/MindmapGraph.h"
#include "Models/OmbrelDocURL.h"

namespace ombrel {

namespace {
constexpr double kRippleDuration = 1.5;
constexpr double kReverseDuration = 0.8;
constexpr double kReverseFade = 0.3;
constexpr double kBeginPressDelay = 0.1;

double easeOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t);
}
double easeIn(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t;
}
}  // namespace

MindmapCanvasState::MindmapCanvasState(MindmapGraph& graph, platform::Scheduler& scheduler,
                                       CanvasPositionSource& positions)
    : graph_(graph),
      scheduler_(scheduler),
      positionSource_(positions),
      positions_(std::make_unique<Positions>()),
      topics_(std::make_shared<const TopicTupleList>()) {
    lastBranchCount_ = graph_.branches().size();
    connections_.push_back(graph_.changed().connect([this] { onGraphChanged(); }));
    connections_.push_back(graph_.currentMapId.changed().connect([this](const std::int64_t&) { onMapOpened(); }));
    connections_.push_back(graph_.isLoaded.changed().connect([this](const bool& loaded) {
        if (loaded) onMapOpened();
        else redraw();  // the Begin button says the map is being opened
    }));
    connections_.push_back(graph_.collapseStateVersion.changed().connect([this](const std::int64_t&) {
        onCollapseChanged();
    }));
    positionSource_.onBackgroundLayoutReady = [this] { redraw(); };
    positions_->render.onStartReady = [this] { redraw(); };
}

MindmapCanvasState::~MindmapCanvasState() {
    positionSource_.onBackgroundLayoutReady = nullptr;
    for (auto& c : connections_) c.disconnect();
}

// ---- Inputs -------------------------------------------------------------------------

void MindmapCanvasState::setSettings(const CanvasSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    invalidateTopics();
    redraw();
}

void MindmapCanvasState::setAnimationStartRunner(AnimationStartRunner runner, std::size_t minimumPoints) {
    positions_->render.setStartRunner(std::move(runner), minimumPoints);
}

void MindmapCanvasState::setCanvasSize(Size size) {
    if (size == canvasSize_) return;
    canvasSize_ = size;
    redraw();
}

void MindmapCanvasState::setCurrentPageId(std::optional<Uuid> id) {
    if (id == currentPageId_) return;
    currentPageId_ = id;
    redraw();
}

std::string MindmapCanvasState::beginLabel() const {
    if (isNewTopicProbing_) return "⌛";
    if (!graph_.isLoaded.get()) return "Opening…";
    return "Begin";
}

void MindmapCanvasState::setNewTopicProbing(bool probing) {
    if (probing == isNewTopicProbing_) return;
    isNewTopicProbing_ = probing;
    if (probing) triggerReverseRipple();
    redraw();
}

void MindmapCanvasState::setActive(bool active) {
    if (active == isActive_) return;
    isActive_ = active;
    redraw();
}

void MindmapCanvasState::setViewingDate(std::optional<Date> pastDate) {
    viewingDate_ = pastDate;
    invalidateTopics();
    redraw();
}

// ---- Graph --------------------------------------------------------------------------

void MindmapCanvasState::onGraphChanged() {
    invalidateTopics();
    const std::size_t count = graph_.branches().size();
    if (count != lastBranchCount_) {
        lastBranchCount_ = count;
        if (!currentPageId_ && !modalVisible_) pendingLatestScroll_ = true;
    }
    redraw();
}

void MindmapCanvasState::onMapOpened() {
    invalidateTopics();
    lastBranchCount_ = graph_.branches().size();
    pendingLatestScroll_ = false;
    endGestureFreeze();
    ++moveGeneration_;  // a move under way ends here
    isAnimating_ = false;
    moveYields_ = false;
    moveEndRatio_ = 1.0;
    moveEndOffset_ = {};
    scale_ = lastScale_ = 1.0;
    offset_ = lastOffset_ = {};
    redraw();
}

void MindmapCanvasState::onCollapseChanged() {
    invalidateTopics();
    redraw();
    if (!currentPageId_ || !graph_.lastToggledCollapseId) return;
    auto found = findSiteNodeAndBranch(*currentPageId_);
    if (!found || !graph_.isInAncestorChain(*graph_.lastToggledCollapseId, found->first)) return;
    const Uuid stand = graph_.lowestVisibleAncestorId(found->first);
    const auto alive = alive_.token();
    scheduler_.post([this, alive, stand] {
        if (!alive.expired()) requestScrollToPage(stand);
    });
}

void MindmapCanvasState::invalidateTopics() { topicsValid_ = false; }

void MindmapCanvasState::rebuildTopics() {
    // The topics to draw, pointing into the graph's own records: a change of the map (a
    // filing, an import) or a drag of the timeline copies none of its site nodes and pages.
    // The graph's next change drops the list (`invalidateTopics`) before anything reads it
    // again, and a layout run away from the main thread takes its own copy of what it
    // reads (`CanvasPositionSource`).
    TopicTupleList list;
    const auto mapId = graph_.currentMapId.get();
    const std::optional<Date>& date = viewingDate_;
    for (const Branch& b : graph_.branches()) {
        if (b.mapId != mapId) continue;
        // Today the open topics that are not hidden; at a past date the topics standing then.
        if (date ? !b.existsAt(*date) : (!b.isLive() || b.isHidden)) continue;
        std::vector<const SiteNode*> siteNodes;
        siteNodes.reserve(b.siteNodes.size());
        for (const SiteNode& s : b.siteNodes)
            if (date ? s.existsAt(*date) : s.isLive()) siteNodes.push_back(&s);
        std::vector<const Subtopic*> subtopics;
        subtopics.reserve(b.subtopics.size());
        for (const Subtopic& s : b.subtopics)
            if (date ? s.existsAt(*date) : !s.deletedAt) subtopics.push_back(&s);
        list.addBorrowed(b, std::move(siteNodes), std::move(subtopics));
    }
    list.sortByLastInteraction();
    topics_ = std::make_shared<const TopicTupleList>(std::move(list));
    scales_.clear();
    opacities_.clear();
    // Every topic ranked by one sort of the map, not one sort a topic.
    const std::unordered_map<Uuid, int> ranks = graph_.agingRanks(mapId, viewingDate_);
    for (const TopicTuple& t : topics_->tuples()) {
        const auto found = ranks.find(t.branch->id);
        const std::optional<int> rank = found == ranks.end() ? std::nullopt : std::optional<int>(found->second);
        scales_[t.branch->id] = topicScaleForRank(rank);
        // Today an unranked topic (pinned) is opaque; at a past date one not standing is not.
        opacities_[t.branch->id] = rank ? graph_.agingOpacity(*rank) : viewingDate_ ? 0.0 : 1.0;
    }
    hash_ = StructureHash::compute(topics_->tuples(), scales_);
    topicsValid_ = true;
}

const std::vector<TopicTuple>& MindmapCanvasState::visibleTopics() {
    if (!topicsValid_) rebuildTopics();
    return topics_->tuples();
}

std::size_t MindmapCanvasState::visibleTopicCount() { return visibleTopics().size(); }

const RenderPositionState& MindmapCanvasState::renderPositions() const { return positions_->render; }

std::int64_t MindmapCanvasState::structureHash() {
    if (!topicsValid_) rebuildTopics();
    return hash_;
}

const std::unordered_map<Uuid, double>& MindmapCanvasState::topicScales() {
    if (!topicsValid_) rebuildTopics();
    return scales_;
}

double MindmapCanvasState::topicScale(const Branch& branch) const {
    return topicScaleForRank(viewingDate_ ? graph_.agingRankHistorical(branch, *viewingDate_)
                                          : graph_.agingRank(branch));
}

double MindmapCanvasState::topicScaleForRank(std::optional<int> rank) const {
    return topicDrawScale(rank, settings_.unpinnedTopicCap, settings_.topicAgingEnabled, settings_.smallBoxes);
}

// ---- Frame --------------------------------------------------------------------------

bool MindmapCanvasState::isAnimatingAnything() const {
    const double t = now();
    if (isActive_ && positions_->render.isAnimating(t)) return true;
    if (isAnimating_ || isBeginPressed_ || isRippleAnimating_) return true;
    if (reverseStart_ && t - *reverseStart_ < kReverseDuration) return true;
    if (reverseFadeStart_ && t - *reverseFadeStart_ < kReverseFade) return true;
    return false;
}

bool MindmapCanvasState::isAtRest() {
    const std::int64_t h = structureHash();
    return !isAnimatingAnything() && !pendingScrollTarget_ && !pendingLatestScroll_ && renderedValid_ &&
           renderedSettled_ && renderedHash_ == h && renderedLayout_ == settings_.layoutType &&
           renderedSize_ == canvasSize_;
}

CanvasFrame MindmapCanvasState::geometryPass() {
    const Size size = canvasSize_;
    const std::vector<TopicTuple>& tuples = visibleTopics();
    const double t = now();
    // A settled map drawn again for the same structure, layout and size (a pan, a zoom,
    // a ripple frame) reuses the last positions: no cache probe, no comparisons.
    const bool reuse = renderedValid_ && renderedSettled_ && renderedHash_ == hash_ &&
                       renderedLayout_ == settings_.layoutType && renderedSize_ == size && !positions_->render.isAnimating(t);
    bool awaitingLayout = false;
    // What the frame draws from now on; the bounds kept by topic go with the sets it is
    // drawn from (those made with an animation's start first).
    auto show = [&](DrawnPositions drawn) {
        if (!drawn.sameSetsAs(positions_->rendered)) {
            positions_->topicBounds.clear();
            positions_->madeBounds = positions_->render.boundsOf(drawn);
        }
        positions_->rendered = std::move(drawn);
    };
    if (!reuse) {
        // A heavy map is laid out in the background; until it arrives the last
        // positions stay on screen (and pans and zooms keep drawing them), moving on
        // towards where they were headed, as they do while the start of the animation
        // towards the new layout is being made.
        auto computed = positionSource_.positionsIfReady(topics_, size, settings_.layoutType, hash_, scales_,
                                                         viewingDate_.value_or(Date::now()));
        const bool ready = computed != nullptr;
        if (ready) {
            show(positions_->render.renderPositions(std::move(computed), hash_, t, size, tuples, settings_.layoutType));
            awaitingLayout = positions_->render.awaitsStart();
        } else {
            awaitingLayout = true;
            if (renderedValid_ && (positions_->rendered.isBlend() || positions_->render.isAnimating(t))) show(positions_->render.drawnAt(t));
        }
        if (!awaitingLayout) {
            renderedSettled_ = !positions_->render.isAnimating(t);
            renderedValid_ = true;
            renderedHash_ = hash_;
            renderedLayout_ = settings_.layoutType;
            renderedSize_ = size;
        } else if (ready) {
            // The sets drawn until the start is made are those of the last layout.
            renderedValid_ = true;
            renderedSettled_ = false;
        }
    }
    const DrawnPositions& rendered = positions_->rendered;
    if (pendingLatestScroll_) {
        pendingLatestScroll_ = false;
        scrollToLatestBranch();
    }
    if (pendingScrollTarget_ && !awaitingLayout && !moveRunsToItsEnd()) {
        const Uuid target = *pendingScrollTarget_;
        pendingScrollTarget_.reset();
        scrollToFocus(target);
    }
    CanvasFrame frame;
    frame.canvasSize = size;
    frame.renderScale = renderScale();
    frame.renderOffset = renderOffset();
    frame.containerScaleRatio = containerScaleRatio();
    frame.containerOffset = containerOffset();
    frame.cullRect = computeCullRect(size);
    frame.beginCenter = Point{size.width * 0.5, size.height * 0.5};
    frame.beginDiameter = 80.0 * frame.renderScale;
    frame.positionsMoving = positions_->render.isAnimating(t);
    // Topics whose layout is still being computed are not drawn at made-up places.
    if (isActive_ && (renderedValid_ || !awaitingLayout)) buildItems(frame, rendered, awaitingLayout);
    return frame;
}

void MindmapCanvasState::buildItems(CanvasFrame& frame, const DrawnPositions& P, bool awaitingLayout) {
    const Size size = frame.canvasSize;
    const Point c{size.width * 0.5, size.height * 0.5};
    const double rs = frame.renderScale;
    const Size ro = frame.renderOffset;
    auto node = [&](Point q) { return Point{c.x + (q.x - c.x) * rs, c.y + (q.y - c.y) * rs}; };
    const bool overlapping = settings_.layoutType == MindmapLayoutType::overlapping;
    const bool radial = settings_.layoutType == MindmapLayoutType::radial;
    const std::optional<CanvasRect>& R = frame.cullRect;

    std::vector<CanvasNodeItem> boxes;  // radial: every topic box after every tree
    const auto map = graph_.currentMap();
    const std::vector<RgbaColor>& palette = colors(map ? map->colorPalette : ColorPalette::defaultPalette);
    for (const TopicTuple& t : visibleTopics()) {
        const Branch& b = *t.branch;
        // A topic the last positions do not place (new to the map, or standing only at
        // the timeline's new date) waits for the layout under way, which puts it at its
        // own place: it is not drawn for a frame or two at a made-up one.
        if (awaitingLayout && !overlapping && !P.topicBox(b.id)) continue;
        // Where the topic box stands: the layout's place, else the overlapping one.
        auto topicBoxAt = [&] {
            if (!overlapping)
                if (const auto p = P.topicBox(b.id)) return *p;
            return OverlappingPlacement::topicBoxPosition(b, size);
        };
        // Whether world bounds reach the cull rectangle and its margin (`slack` world
        // points more each way).
        auto meets = [&](const BoundingBox& box, double slack) {
            const double g = ViewportCulling::kCodeMargin * rs;
            const double minX = node({box.minX - slack, 0}).x + ro.width;
            const double maxX = node({box.maxX + slack, 0}).x + ro.width;
            const double minY = node({0, box.minY - slack}).y + ro.height;
            const double maxY = node({0, box.maxY + slack}).y + ro.height;
            return R->minX() <= maxX + g && minX - g <= R->maxX() && R->minY() <= maxY + g && minY - g <= R->maxY();
        };
        // Every node of a topic beyond the cull rectangle and its margin: nothing of it
        // is drawn, so skip it before looking up its nodes. The world bounds are kept by
        // topic while these positions hold, over every node of the topic they place (a
        // node not shown at the viewing date only grows them), so the next date of a
        // timeline drag finds them too. While the boxes move they are the bounds of the
        // whole animation, found once: only a topic they let through is measured at this
        // instant, so a frame looks up the nodes of the topics near the screen alone.
        if (!overlapping && R) {
            const BoundingBox* made = nullptr;
            if (positions_->madeBounds)
                if (const auto found = positions_->madeBounds->find(b.id); found != positions_->madeBounds->end()) made = &found->second;
            if (!made) {
                auto [found, fresh] = positions_->topicBounds.try_emplace(b.id);
                made = &found->second;
                if (fresh) {
                    using Kind = DrawnPositions::Kind;
                    BoundingBox& box = found->second;
                    P.includeEveryPoint(box, Kind::topicBox, b.id);
                    if (!P.target().topicBoxPositions.count(b.id))
                        box.include(OverlappingPlacement::topicBoxPosition(b, size));
                    for (const Subtopic& s : b.subtopics) P.includeEveryPoint(box, Kind::subtopic, s.id);
                    for (const SiteNode& n : b.siteNodes) P.includeEveryPoint(box, Kind::siteNode, n.id);
                }
            }
            const BoundingBox& box = *made;
            bool reaches = meets(box, P.isBlend() ? 1.0 : 0.0);
            if (reaches && P.isBlend()) {
                BoundingBox now;
                now.include(topicBoxAt());
                for (const Subtopic& s : b.subtopics)
                    if (const auto p = P.subtopic(s.id)) now.include(*p);
                for (const SiteNode& n : b.siteNodes)
                    if (const auto p = P.siteNode(n.id)) now.include(*p);
                reaches = meets(now, 0.0);
            }
            if (!reaches) {
                ++frame.topicsCulled;
                continue;
            }
        }
        const Point B = topicBoxAt();

        LayoutPositionMap subtopicWorld;
        std::unordered_map<std::size_t, Point> siteWorld;
        if (overlapping) {
            auto placed = OverlappingPlacement::branchPositions(b, t.siteNodes, t.subtopics, size);
            subtopicWorld = std::move(placed.subtopicPositions);
            for (std::size_t i = 0; i < t.siteNodes.size(); ++i) {
                Point p = placed.siteNodePositions.count(i)
                              ? placed.siteNodePositions[i]
                              : OverlappingPlacement::siteNodePosition(t.siteNodes, t.subtopics, b, i, size);
                const auto info = OverlappingPlacement::siblingInfo(t.siteNodes, i);
                p.y += static_cast<double>(info.siblingCount - 1 - info.siblingIndex) * 25.0;
                siteWorld[i] = p;
            }
        } else {
            for (const Subtopic* s : t.subtopics)
                if (const auto p = P.subtopic(s->id)) subtopicWorld[s->id] = *p;
            for (std::size_t i = 0; i < t.siteNodes.size(); ++i)
                if (const auto p = P.siteNode(t.siteNodes[i]->id)) siteWorld[i] = *p;
        }

        // Visibility (canvas points, offset included).
        bool visible = true;
        if (R) {
            const Point sc{c.x + ro.width, c.y + ro.height};
            const Point tb{node(B).x + ro.width, node(B).y + ro.height};
            if (!ViewportCulling::isSegmentVisible(sc, tb, R)) {
                BoundingBox box;
                box.include(B);
                for (const auto& [id, p] : subtopicWorld) box.include(p);
                for (const auto& [i, p] : siteWorld) box.include(p);
                const double g = ViewportCulling::kCodeMargin * rs;
                const double minX = node({box.minX, 0}).x + ro.width, maxX = node({box.maxX, 0}).x + ro.width;
                const double minY = node({0, box.minY}).y + ro.height, maxY = node({0, box.maxY}).y + ro.height;
                visible = R->minX() <= maxX + g && minX - g <= R->maxX() && R->minY() <= maxY + g && minY - g <= R->maxY();
            }
        }
        if (!visible) {
            ++frame.topicsCulled;
            continue;
        }
        ++frame.topicsDrawn;
        const double opacity = opacities_.count(b.id) ? opacities_.at(b.id) : 1.0;
        const double sigma = scales_.count(b.id) ? scales_.at(b.id) : 1.0;
        const Point topicPoint = node(B);
        // Nodes beyond the cull rectangle and its margin are not drawn, nor their connectors.
        auto shows = [&](Point p) {
            return (ViewportCulling::cullCode({p.x + ro.width, p.y + ro.height}, R, rs) & 0x0F) == 0x0F;
        };
        auto segmentShows = [&](Point a, Point z) {
            return ViewportCulling::isSegmentVisible({a.x + ro.width, a.y + ro.height}, {z.x + ro.width, z.y + ro.height}, R);
        };

        std::unordered_map<Uuid, Point> siteById;
        siteById.reserve(siteWorld.size());
        for (const auto& [i, p] : siteWorld) siteById[t.siteNodes[i]->id] = node(p);
        std::unordered_map<Uuid, Point> subById;
        subById.reserve(subtopicWorld.size());
        for (const auto& [id, p] : subtopicWorld) subById[id] = node(p);

        for (const Subtopic* s : t.subtopics) {
            auto it = subById.find(s->id);
            if (it == subById.end()) continue;
            Point parent = topicPoint;
            if (s->parentId)
                if (auto p = subById.find(*s->parentId); p != subById.end()) parent = p->second;
            const bool boxShows = shows(it->second);
            if (!boxShows && !segmentShows(parent, it->second)) continue;
            CanvasNodeItem item;
            item.kind = CanvasNodeItem::Kind::subtopic;
            item.id = s->id;
            item.branchId = b.id;
            item.center = it->second;
            item.size = {140 * sigma * rs, 38 * sigma * rs};
            item.parentCenter = parent;
            item.title = s->name;
            item.color = b.color(palette);
            item.isCollapsed = s->isCollapsed;
            item.opacity = opacity;
            frame.items.push_back(std::move(item));
        }
        for (std::size_t i = 0; i < t.siteNodes.size(); ++i) {
            const SiteNode& s = *t.siteNodes[i];
            auto it = siteById.find(s.id);
            if (it == siteById.end()) continue;
            Point parent = topicPoint;
            if (s.parentId && siteById.count(*s.parentId))
                parent = siteById[*s.parentId];
            else if (s.subtopicId && subById.count(*s.subtopicId))
                parent = subById[*s.subtopicId];
            if (!shows(it->second) && !segmentShows(parent, it->second)) continue;
            CanvasNodeItem item;
            item.kind = CanvasNodeItem::Kind::siteNode;
            item.id = s.id;
            item.branchId = b.id;
            item.center = it->second;
            item.size = {140 * sigma * rs, 110 * sigma * rs};
            item.parentCenter = parent;
            item.title = s.title();
            item.subtitle = OmbrelDocURL::siteName(s.url()).value_or(s.url().host().value_or(""));
            item.color = b.color(palette);
            item.isCurrent = currentPageId_ == s.id;
            item.isCollapsed = s.isCollapsed;
            item.opacity = opacity;
            frame.items.push_back(std::move(item));
        }
        if (!shows(topicPoint)) continue;
        CanvasNodeItem box;
        box.kind = CanvasNodeItem::Kind::topicBox;
        box.id = b.id;
        box.branchId = b.id;
        box.center = topicPoint;
        box.size = {140 * rs, 38 * rs};
        box.title = b.name;
        box.color = b.color(palette);
        box.isCollapsed = b.isCollapsed;
        box.opacity = opacity;
        if (radial)
            boxes.push_back(std::move(box));
        else
            frame.items.push_back(std::move(box));
    }
    for (auto& box : boxes) frame.items.push_back(std::move(box));
}

// ---- Begin button ---------------------------------------------------------------------

void MindmapCanvasState::runBeginStep() {
    isBeginPressed_ = false;
    triggerRipple();
    if (onBeginClick) onBeginClick();
    redraw();
}

void MindmapCanvasState::beginAction() {
    if (isRippleAnimating_) return;
    isBeginPressed_ = true;
    after(kBeginPressDelay, [this] { runBeginStep(); });
    redraw();
}

void MindmapCanvasState::beginTriggered() {
    isBeginPressed_ = true;
    after(kBeginPressDelay, [this] { runBeginStep(); });
    redraw();
}

void MindmapCanvasState::triggerRipple() {
    if (isRippleAnimating_) return;
    isRippleAnimating_ = true;
    rippleStart_ = now();
    after(kRippleDuration, [this] {
        isRippleAnimating_ = false;
        redraw();
    });
    redraw();
}

void MindmapCanvasState::triggerReverseRipple() {
    reverseStart_ = now();
    reverseFadeStart_.reset();
    after(kReverseDuration, [this] {
        reverseFadeFrom_ = reverseRipple().opacity;
        reverseFadeStart_ = now();
        redraw();
    });
    redraw();
}

MindmapCanvasState::Ripple MindmapCanvasState::ripple() const {
    if (!rippleStart_) return {0.0, 0.0, 0.55};
    const double p = easeOut((now() - *rippleStart_) / kRippleDuration);
    return {1.0 + 14.0 * p, 0.8 * (1.0 - p), 0.55 + 0.5 * p};
}

MindmapCanvasState::Ripple MindmapCanvasState::reverseRipple() const {
    if (!reverseStart_) return {15.0, 0.0, 1.05};
    const double t = now();
    const double p = easeIn((t - *reverseStart_) / kReverseDuration);
    Ripple r{15.0 - 14.0 * p, 0.8 * p, 1.05 - 0.5 * p};
    if (reverseFadeStart_ && t >= *reverseFadeStart_)
        r.opacity = reverseFadeFrom_ * (1.0 - easeOut((t - *reverseFadeStart_) / kReverseFade));
    return r;
}

// ---- Map actions ----------------------------------------------------------------------

void MindmapCanvasState::packUpAll() {
    if (onPackUpAll) onPackUpAll();
}
void MindmapCanvasState::hideAll() {
    if (onHideAll) onHideAll();
}
void MindmapCanvasState::showRecent() {
    if (onShowRecent) onShowRecent();
}
void MindmapCanvasState::shareMap() {
    if (onShareMap) onShareMap();
}

void MindmapCanvasState::topicTapped(const Uuid& branchId) {
    graph_.touchBranch(branchId);
    scrollToBranch(branchId);
}

void MindmapCanvasState::siteNodeTapped(const Uuid& siteNodeId) {
    auto found = findSiteNodeAndBranch(siteNodeId);
    if (!found) return;
    selectedSiteNodeId_ = siteNodeId;
    if (onPageClick) onPageClick(found->first);
    redraw();
}

std::vector<Branch> MindmapCanvasState::mergeCandidates(const Uuid& sourceBranchId) const {
    std::vector<Branch> out;
    for (const Branch& b : graph_.branches())
        if (b.mapId == graph_.currentMapId.get() && b.isLive() && b.id != sourceBranchId) out.push_back(b);
    return out;
}

std::vector<Subtopic> MindmapCanvasState::moveTargets(const Uuid& siteNodeId) const {
    auto found = findSiteNodeAndBranch(siteNodeId);
    if (!found) return {};
    return found->second.activeSubtopics();
}

}  // namespace ombrel
