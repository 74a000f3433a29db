/*
 * Maps between widget, node and world coordinates, and runs the camera through gestures and timed
 * moves. A pan, pinch or wheel zoom first freezes the camera, then changes the live scale and
 * offset; the container transform expresses the difference from the frozen view until a settle
 * timer, or the end of a drag, lifts the freeze. A camera move shares the same frozen pair but
 * leaves the live values alone until it finishes or is cut short. Throughout, a world point's
 * screen position is centre + (world − centre) × scale + offset.
 */
#include <algorithm>
#include <cmath>

#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/MindmapCanvasStatePositions.h"

#include "Models/MindmapGraph.h"

namespace ombrel {

namespace {
constexpr double kMinScale = MindmapCanvasState::kSmallestScale;
constexpr double kMaxScale = MindmapCanvasState::kLargestScale;
constexpr double kZoomStep = 1.3;
constexpr double kGestureSettle = 1.5;
constexpr double kPinchSettle = 0.3;
constexpr double kWheelStep = 0.03;
constexpr double kCullGrowth = 160.0;

double easeInOut(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}
}  // namespace

// Jobs capture `this`, so the token is tested before the job runs: one that outlives the state is
// dropped. There is no cancelling here; callers make stale jobs harmless with their own counters.
void MindmapCanvasState::after(double seconds, std::function<void()> job) {
    const auto alive = alive_.token();
    scheduler_.postDelayed(seconds, [alive, job = std::move(job)] {
        if (!alive.expired()) job();
    });
}

// Zero whenever no move runs, which makes the container transform the identity at rest. A move of
// zero duration also stays at 0 until its finish job commits the target.
double MindmapCanvasState::animationProgress() const {
    if (!isAnimating_ || moveDuration_ <= 0) return 0.0;
    return easeInOut((now() - moveStart_) / moveDuration_);
}

// Exact inverse of `toWidget` for a positive ratio: undo the container offset, the scaling about
// the canvas centre, then the render offset. A ratio of zero or less counts as 1 to avoid dividing
// by it.
Point CanvasFrame::toNodeSpace(Point w) const {
    const double cx = canvasSize.width / 2, cy = canvasSize.height / 2;
    const double k = containerScaleRatio > 0 ? containerScaleRatio : 1.0;
    return {cx + (w.x - cx - containerOffset.width) / k - renderOffset.width,
            cy + (w.y - cy - containerOffset.height) / k - renderOffset.height};
}

Point CanvasFrame::toWidget(Point n) const {
    const double cx = canvasSize.width / 2, cy = canvasSize.height / 2;
    return {cx + (n.x + renderOffset.width - cx) * containerScaleRatio + containerOffset.width,
            cy + (n.y + renderOffset.height - cy) * containerScaleRatio + containerOffset.height};
}

CanvasRect CanvasFrame::widgetRect(const CanvasNodeItem& item) const {
    const Point a = toWidget({item.center.x - item.size.width / 2, item.center.y - item.size.height / 2});
    const Point b = toWidget({item.center.x + item.size.width / 2, item.center.y + item.size.height / 2});
    return CanvasRect::fromEdges(a.x, a.y, b.x, b.y);
}

CanvasRect CanvasFrame::beginWidgetRect() const {
    const double r = beginDiameter / 2;
    const Point a = toWidget({beginCenter.x - r, beginCenter.y - r});
    const Point b = toWidget({beginCenter.x + r, beginCenter.y + r});
    return CanvasRect::fromEdges(a.x, a.y, b.x, b.y);
}

// Tests in node space, so sizes need no scaling. The begin circle wins over any item beneath it,
// and items are walked backwards so that the last of several overlapping ones is hit. Edges count
// as inside.
CanvasFrame::Hit CanvasFrame::hitTest(Point w) const {
    const Point n = toNodeSpace(w);
    if (std::hypot(n.x - beginCenter.x, n.y - beginCenter.y) <= beginDiameter / 2) return {Hit::Kind::begin, {}};
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (std::abs(n.x - it->center.x) > it->size.width / 2 || std::abs(n.y - it->center.y) > it->size.height / 2)
            continue;
        switch (it->kind) {
            case CanvasNodeItem::Kind::topicBox: return {Hit::Kind::topic, it->id};
            case CanvasNodeItem::Kind::subtopic: return {Hit::Kind::subtopic, it->id};
            case CanvasNodeItem::Kind::siteNode: return {Hit::Kind::siteNode, it->id};
        }
    }
    return {};
}

// A camera move takes precedence over a gesture when both flags are set. With an end ratio of 2
// and progress 0.5 the container is drawn at 1.5.
double MindmapCanvasState::containerScaleRatio() const {
    if (isGesturing_ && !isAnimating_) return scale_ / frozenScale_;
    return 1.0 + (moveEndRatio_ - 1.0) * animationProgress();
}

// What is left of the live offset after the frozen one has been scaled along: frozen at scale 1
// and offset 100, now at scale 2 and offset 230, gives 230 − 2 × 100 = 30.
Size MindmapCanvasState::containerOffset() const {
    if (isGesturing_ && !isAnimating_) {
        const double k = scale_ / frozenScale_;
        return {offset_.width - k * frozenOffset_.width, offset_.height - k * frozenOffset_.height};
    }
    const double p = animationProgress();
    return {moveEndOffset_.width * p, moveEndOffset_.height * p};
}

BoundingBox MindmapCanvasState::contentBoundingBox() const { return positions_->render.displayBounds(); }

std::optional<CanvasRect> MindmapCanvasState::computeCullRect(Size size) {
    // Grown on all four sides, so a 1000 × 800 canvas culls against 1320 × 1120.
    const CanvasRect viewport{-kCullGrowth, -kCullGrowth, size.width + 2 * kCullGrowth, size.height + 2 * kCullGrowth};
    if (!isAnimating_ && !isGesturing_) return ViewportCulling::stabilized(viewport);
    const Point c{size.width * 0.5, size.height * 0.5};
    const auto r = isAnimating_
                       ? ViewportCulling::sweptVisibleRect(viewport, c, containerScaleRatio(), containerOffset())
                       : ViewportCulling::frozenVisibleRect(viewport, c, containerScaleRatio(), containerOffset());
    if (!r) return std::nullopt;
    CanvasRect s = ViewportCulling::stabilized(*r);
    // Within one freeze the rectangle only grows, so nodes already let through are not culled
    // again as the view moves back and forth. Each new freeze starts it afresh.
    if (positions_->frozenCullRect.accumulated) s = positions_->frozenCullRect.accumulated->united(s);
    positions_->frozenCullRect.accumulated = s;
    return s;
}

// ---- Gesture freeze ---------------------------------------------------------------

void MindmapCanvasState::armSettle(double delay) {
    // Only a deadline earlier than the armed one needs a new timer, and the new token then
    // disables the old. A later one just moves the deadline: armed at 0 for 1.5 s and extended at
    // 1.0 to 2.5, the timer fires at 1.5 and waits another 1.0.
    const double deadline = now() + delay;
    const auto old = settleDeadline_;
    settleDeadline_ = deadline;
    if (old && !(deadline < *old)) return;  // the armed timer re-arms for the remainder
    const int token = ++settleToken_;
    after(delay, [this, token] { unfreezeTimerFired(token); });
}

void MindmapCanvasState::unfreezeTimerFired(int token) {
    if (token != settleToken_ || !settleDeadline_) return;
    const double t = now();
    // The 5 ms tolerance keeps a timer that fires marginally early from scheduling another tiny
    // wait.
    if (*settleDeadline_ - 0.005 > t) {
        after(*settleDeadline_ - t, [this, token] { unfreezeTimerFired(token); });
        return;
    }
    // Cleared before `armSettle` below, which would otherwise take this spent timer for one still
    // running and start none. A drag held still thus keeps its freeze.
    settleDeadline_.reset();
    if (isPanningCanvas_) {
        armSettle(kGestureSettle);
        return;
    }
    endGestureFreeze();
}

void MindmapCanvasState::beginGestureFreeze() {
    // Comes before the early return so that every further event of a running gesture pushes the
    // settle back, while the frozen values stay those of its first event.
    armSettle(kGestureSettle);
    if (isGesturing_) return;
    // Pan limits use these bounds for the whole gesture, so they don't shift if the layout
    // animates meanwhile.
    positions_->gestureContentBounds = contentBoundingBox();
    positions_->frozenCullRect.accumulated.reset();
    latchedAnchor_.reset();
    latchedWorld_.reset();
    anchorLatched_ = false;
    frozenScale_ = scale_;
    frozenOffset_ = offset_;
    isGesturing_ = true;
}

void MindmapCanvasState::scheduleGestureSettle(double delay) { armSettle(delay); }

void MindmapCanvasState::endGestureFreeze() {
    // Done even without a freeze: clearing the deadline and advancing the token both turn pending
    // timers into no-ops.
    settleDeadline_.reset();
    ++settleToken_;
    if (!isGesturing_) return;
    positions_->gestureContentBounds.reset();
    positions_->frozenCullRect.accumulated.reset();
    latchedAnchor_.reset();
    latchedWorld_.reset();
    anchorLatched_ = false;
    isGesturing_ = false;
    redraw();
}

void MindmapCanvasState::freezeForAnimation() {
    frozenScale_ = scale_;
    frozenOffset_ = offset_;
    positions_->frozenCullRect.accumulated.reset();
}

// ---- Zoom and pan -----------------------------------------------------------------

std::optional<Point> MindmapCanvasState::pointerWorldPoint() const {
    if (!pointer_) return std::nullopt;
    const double W = canvasSize_.width, H = canvasSize_.height;
    const Point q = *pointer_;
    // Outside the canvas there is no anchor, and the zoom falls back to the visual centre. The
    // negated test also rejects a NaN scale.
    if (q.x < 0 || q.x > W || q.y < 0 || q.y > H || !(scale_ > 0)) return std::nullopt;
    return Point{W / 2 + (q.x - W / 2 - offset_.width) / scale_, H / 2 + (q.y - H / 2 - offset_.height) / scale_};
}

std::optional<Point> MindmapCanvasState::focusedNodeWorldPoint() const {
    const GlobalPositions& last = positions_->render.lastGlobalPositions();
    if (!currentPageId_ || last.pagePositions.empty()) return std::nullopt;
    std::optional<Point> p;
    if (auto it = last.pagePositions.find(*currentPageId_); it != last.pagePositions.end()) {
        p = it->second;
    } else if (auto found = findSiteNodeAndBranch(*currentPageId_)) {
        // The current page has no drawn position of its own, so its lowest visible ancestor stands
        // in, whichever of the three maps holds it.
        const Uuid stand = graph_.lowestVisibleAncestorId(found->first);
        for (const auto* map : {&last.pagePositions, &last.subtopicPositions, &last.topicBoxPositions})
            if (auto hit = map->find(stand); hit != map->end()) {
                p = hit->second;
                break;
            }
    }
    if (!p) return std::nullopt;
    const Size lastSize = positions_->render.lastGlobalPositionsCanvasSize();
    // Positions belong to the canvas size they were laid out for; half the size difference
    // recentres them. Going from 1000 to 1200 wide shifts x by 100.
    const Point world{p->x + (canvasSize_.width - lastSize.width) / 2, p->y + (canvasSize_.height - lastSize.height) / 2};
    const double W = canvasSize_.width, H = canvasSize_.height;
    const Point screen{W / 2 + (world.x - W / 2) * scale_ + offset_.width, H / 2 + (world.y - H / 2) * scale_ + offset_.height};
    // A focused node out of view is no anchor: zooming about it would push the visible content
    // away.
    if (screen.x < 0 || screen.x > W || screen.y < 0 || screen.y > H) return std::nullopt;
    return world;
}

Size MindmapCanvasState::clampPan(Size o, double s) const {
    const double W = canvasSize_.width, H = canvasSize_.height;
    if (W <= 0 || H <= 0) return o;
    BoundingBox b = positions_->gestureContentBounds ? *positions_->gestureContentBounds : contentBoundingBox();
    // Without content the canvas centre serves as a point-sized box, so panning stays limited.
    if (b.isEmpty()) b = BoundingBox{W / 2, H / 2, W / 2, H / 2};
    const double sp = s > 0.0001 ? s : 0.0001;
    // At `lowX` the content's right edge touches the canvas's left edge, at `highX` its left edge
    // touches the right one. For width 1000, content from 400 to 600 and scale 1, the offset
    // ranges from −600 to 600.
    const double lowX = -(b.maxX - W / 2) * sp - W / 2, highX = W / 2 - (b.minX - W / 2) * sp;
    const double lowY = -(b.maxY - H / 2) * sp - H / 2, highY = H / 2 - (b.minY - H / 2) * sp;
    return {std::min(highX, std::max(o.width, lowX)), std::min(highY, std::max(o.height, lowY))};
}

void MindmapCanvasState::setZoomScale(double requested, ZoomAnchor anchor, bool duringGesture) {
    double t = requested;
    if (!(t > kMinScale)) t = kMinScale;  // also catches NaN
    if (t > kMaxScale) t = kMaxScale;
    const double old = scale_;
    if (t == old || old <= 0 || isAnimating_) return;
    // During a drag the offset is rebuilt from `lastOffset_` plus the translation, so only the
    // scale changes here.
    if (isPanningCanvas_) {
        scale_ = t;
        redraw();
        return;
    }
    auto resolve = [&]() -> std::optional<Point> {
        switch (anchor) {
            case ZoomAnchor::focusedNode: return focusedNodeWorldPoint();
            case ZoomAnchor::pointer: return pointerWorldPoint();
            case ZoomAnchor::visualCentre: return std::nullopt;
        }
        return std::nullopt;
    };
    std::optional<Point> w;
    if (!duringGesture) {
        latchedAnchor_.reset();
        latchedWorld_.reset();
        w = resolve();
    } else if (latchedAnchor_ == anchor) {
        w = latchedWorld_;
    } else {
        // Resolved once per gesture and anchor kind, and kept even when empty. Resolving at each
        // step could let the anchor drift or switch midway through the zoom.
        latchedAnchor_ = anchor;
        w = resolve();
        latchedWorld_ = w;
    }
    const Size o = offset_;
    // Solves for the offset that leaves the anchor where it is on screen: 300 right of centre,
    // going from scale 1 to 1.5, it moves by −150. Without an anchor the offset scales along,
    // which holds the world point at the canvas centre.
    Size n;
    if (!w)
        n = {t * o.width / old, t * o.height / old};
    else
        n = {o.width + (old - t) * (w->x - canvasSize_.width / 2), o.height + (old - t) * (w->y - canvasSize_.height / 2)};
    // Clamped for the new scale, as `scale_` still holds the old one. `lastOffset_` follows so
    // that the next drag starts from here.
    offset_ = clampPan(n, t);
    lastOffset_ = offset_;
    scale_ = t;
    redraw();
}

void MindmapCanvasState::zoomIn() {
    setZoomScale(scale_ * kZoomStep, ZoomAnchor::focusedNode, false);
    // Pinches multiply `lastScale_`, so it must follow or the next one would jump back.
    lastScale_ = scale_;
}

void MindmapCanvasState::zoomOut() {
    setZoomScale(scale_ / kZoomStep, ZoomAnchor::focusedNode, false);
    lastScale_ = scale_;
}

double MindmapCanvasState::wheelSettleDelay(const ScrollWheelSample& sample) {
    if (!sample.isTrackpad || sample.hasEnded) return 0.3;
    return 1.5;
}

void MindmapCanvasState::handleScrollWheelZoom(const ScrollWheelSample& sample) {
    if (modalVisible_) return;
    if (std::abs(sample.delta) > 0.01 && std::isfinite(sample.delta)) {
        // One step changes the scale by at most half or double: a fast scroll never
        // reaches a factor of zero (which would snap to the smallest scale).
        const double factor = 1.0 + std::clamp(kWheelStep * sample.delta, -0.5, 1.0);
        beginGestureFreeze();
        setZoomScale(scale_ * factor, ZoomAnchor::focusedNode, true);
        lastScale_ = scale_;
    }
    // Outside the condition because an ending sample may carry no delta. After a mouse wheel step
    // this shortens the 1.5 s just armed to 0.3 s.
    scheduleGestureSettle(wheelSettleDelay(sample));
}

void MindmapCanvasState::dragChanged(Size translation) {
    if (isAnimating_) return;
    isPanningCanvas_ = true;
    beginGestureFreeze();
    // `translation` is measured from the drag's start, so it is added to the offset stored then,
    // not to the current one.
    offset_ = clampPan({lastOffset_.width + translation.width, lastOffset_.height + translation.height}, scale_);
    redraw();
}

void MindmapCanvasState::dragEnded() {
    lastOffset_ = offset_;
    isPanningCanvas_ = false;
    endGestureFreeze();
}

void MindmapCanvasState::pinchChanged(double magnification) {
    beginGestureFreeze();
    // Likewise cumulative: `lastScale_` stays put until the pinch ends.
    setZoomScale(lastScale_ * magnification, ZoomAnchor::pointer, true);
}

void MindmapCanvasState::pinchEnded() {
    lastScale_ = scale_;
    scheduleGestureSettle(kPinchSettle);
}

// ---- Camera moves ------------------------------------------------------------------

void MindmapCanvasState::startCameraMove(double targetScale, Size targetOffset, double duration, bool yields) {
    // Must come first, as the ratio and end offset below are relative to the frozen camera. From
    // scale 1, offset 100 to scale 2, offset 50 they are 2 and 50 − 200 = −150.
    freezeForAnimation();
    moveYields_ = yields;
    const double r = targetScale / frozenScale_;
    moveEndRatio_ = r;
    moveEndOffset_ = {targetOffset.width - r * frozenOffset_.width, targetOffset.height - r * frozenOffset_.height};
    moveTargetScale_ = targetScale;
    moveTargetOffset_ = targetOffset;
    moveStart_ = now();
    moveDuration_ = duration;
    isAnimating_ = true;
    const int generation = ++moveGeneration_;
    after(duration, [this, generation] { finishCameraMove(generation); });
    redraw();
}

void MindmapCanvasState::finishCameraMove(int generation) {
    // A newer or interrupted move has advanced the generation, so the old move's job does nothing.
    if (generation != moveGeneration_ || !isAnimating_) return;
    scale_ = lastScale_ = moveTargetScale_;
    offset_ = lastOffset_ = moveTargetOffset_;
    moveEndRatio_ = 1.0;
    moveEndOffset_ = {};
    isAnimating_ = false;
    redraw();
}

// Returns true only for a running move that does not yield. A yielding one is stopped where it
// stands, and the caller may go on from there.
bool MindmapCanvasState::cameraMoveBlocks() {
    if (!isAnimating_) return false;
    if (!moveYields_) return true;
    // The camera as drawn at this instant: the frozen view under the container transform.
    const double k = containerScaleRatio();
    // Both container values must be read before `isAnimating_` is cleared, since they depend on
    // its progress.
    const Size shift = containerOffset();
    scale_ = lastScale_ = frozenScale_ * k;
    offset_ = lastOffset_ = {frozenOffset_.width * k + shift.width, frozenOffset_.height * k + shift.height};
    moveEndRatio_ = 1.0;
    moveEndOffset_ = {};
    moveYields_ = false;
    isAnimating_ = false;
    ++moveGeneration_;
    return false;
}

void MindmapCanvasState::resetView(double toScale, double duration) {
    if (cameraMoveBlocks()) return;
    // Compared after a yielding move has been stopped, so against the camera as drawn. Both must
    // be near: an offset of 30 still starts a move at the right scale.
    if (std::abs(toScale - scale_) < 0.05 && std::hypot(offset_.width, offset_.height) < 20) return;
    startCameraMove(toScale, {0, 0}, duration);
}

}  // namespace ombrel
