#include "App/Canvas/PositionAnimation.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "Platform/SerialWorker.h"
#include "Platform/ThreadCheck.h"

namespace ombrel {

namespace {
/// From this many points a set is freed away from the main thread.
constexpr std::size_t kFreedAsideFrom = 2000;

std::weak_ptr<platform::SerialWorker> positionFreeWorker() {
    static const auto worker = std::make_shared<platform::SerialWorker>("position-free");
    return worker;
}
}  // namespace

SharedPositions sharePositions(GlobalPositions positions) {
    const std::size_t points =
        positions.topicBoxPositions.size() + positions.subtopicPositions.size() + positions.pagePositions.size();
    if (points < kFreedAsideFrom) return std::make_shared<const GlobalPositions>(std::move(positions));
    return SharedPositions(new GlobalPositions(std::move(positions)),
                           [worker = positionFreeWorker()](const GlobalPositions* held) {
                               // Once the worker is gone (the end of the process) it is freed here.
                               if (platform::isMainThread())
                                   if (const auto alive = worker.lock()) {
                                       alive->submit([held] { delete held; });
                                       return;
                                   }
                               delete held;
                           });
}

namespace PositionAnimation {

double springProgress(double elapsed, double duration) {
    if (!(duration > 0) || elapsed / duration >= 1.0) return 1.0;
    if (elapsed <= 0) return 0.0;
    const double w0 = 4.6 / (kDampingRatio * duration);
    const double s = kDampingRatio * w0;
    const double wd = w0 * std::sqrt(1.0 - kDampingRatio * kDampingRatio);
    return 1.0 - std::exp(-s * elapsed) * (std::cos(wd * elapsed) + (s / wd) * std::sin(wd * elapsed));
}

namespace {
void blend(const LayoutPositionMap& from, const LayoutPositionMap& to, double p, LayoutPositionMap& out) {
    out.reserve(from.size() + to.size());
    for (const auto& [id, b] : to) {
        auto a = from.find(id);
        if (a == from.end())
            out.emplace(id, b);
        else
            out.emplace(id, Point{a->second.x + (b.x - a->second.x) * p, a->second.y + (b.y - a->second.y) * p});
    }
    if (p < 1.0)
        for (const auto& [id, a] : from)
            if (!to.count(id)) out.emplace(id, a);
}

void keepFinite(const LayoutPositionMap& in, LayoutPositionMap& out) {
    for (const auto& [id, p] : in)
        if (std::isfinite(p.x) && std::isfinite(p.y)) out.emplace(id, p);
}

bool allFinite(const LayoutPositionMap& positions) {
    for (const auto& [id, p] : positions)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}
}  // namespace

GlobalPositions lerpPositions(const GlobalPositions& from, const GlobalPositions& to, double progress) {
    GlobalPositions out;
    blend(from.topicBoxPositions, to.topicBoxPositions, progress, out.topicBoxPositions);
    blend(from.subtopicPositions, to.subtopicPositions, progress, out.subtopicPositions);
    blend(from.pagePositions, to.pagePositions, progress, out.pagePositions);
    return out;
}

double largestSpringProgress() {
    // The first peak of the damped spring, 1 + e^(−ζπ/√(1−ζ²)), reached well within the
    // duration; the ones after it are lower.
    const double zeta = kDampingRatio;
    return 1.0 + std::exp(-zeta * std::numbers::pi / std::sqrt(1.0 - zeta * zeta)) + 1e-3;
}

GlobalPositions finiteOnly(const GlobalPositions& positions) {
    GlobalPositions out;
    keepFinite(positions.topicBoxPositions, out.topicBoxPositions);
    keepFinite(positions.subtopicPositions, out.subtopicPositions);
    keepFinite(positions.pagePositions, out.pagePositions);
    return out;
}

}  // namespace PositionAnimation

namespace {
/// Equal position sets: the same object, or the same points.
bool samePositions(const SharedPositions& a, const SharedPositions& b) { return a == b || *a == *b; }

const LayoutPositionMap& pointsOf(const GlobalPositions& set, BoxKind kind) {
    switch (kind) {
        case BoxKind::topicBox: return set.topicBoxPositions;
        case BoxKind::subtopic: return set.subtopicPositions;
        case BoxKind::siteNode: break;
    }
    return set.pagePositions;
}
LayoutPositionMap& pointsOf(GlobalPositions& set, BoxKind kind) {
    return const_cast<LayoutPositionMap&>(pointsOf(std::as_const(set), kind));
}

const SharedPositions& noDrawnPositions() {
    static const SharedPositions none = std::make_shared<const GlobalPositions>();
    return none;
}

/// `a` moved `p` of the way to `b`, as every blend here computes it.
Point towards(Point a, Point b, double p) { return Point{a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p}; }
}  // namespace

// ---- StartPoints ----------------------------------------------------------------------

StartPoints::StartPoints() : begin_(noDrawnPositions()) {}

StartPoints::StartPoints(SharedPositions standing) : begin_(std::move(standing)) {}

StartPoints::StartPoints(SharedPositions begin, SharedPositions end, double progress)
    : begin_(std::move(begin)), end_(std::move(end)), progress_(progress) {}

std::optional<Point> StartPoints::at(BoxKind kind, const Uuid& id) const {
    const LayoutPositionMap& begin = pointsOf(*begin_, kind);
    const auto a = begin.find(id);
    if (a == begin.end()) return std::nullopt;
    if (!end_) return a->second;
    const LayoutPositionMap& end = pointsOf(*end_, kind);
    const auto b = end.find(id);
    return b == end.end() ? a->second : towards(a->second, b->second, progress_);
}

GlobalPositions StartPoints::whole() const {
    if (!end_) return *begin_;
    GlobalPositions out;
    for (const BoxKind kind : {BoxKind::topicBox, BoxKind::subtopic, BoxKind::siteNode}) {
        LayoutPositionMap& into = pointsOf(out, kind);
        into.reserve(pointsOf(*begin_, kind).size());
        for (const auto& [id, p] : pointsOf(*begin_, kind)) into.emplace(id, *at(kind, id));
    }
    return out;
}

BoundingBox StartPoints::bounds() const {
    BoundingBox box;
    for (const BoxKind kind : {BoxKind::topicBox, BoxKind::subtopic, BoxKind::siteNode}) {
        if (!end_) {
            box = box.united(BoundingBox::containing(pointsOf(*begin_, kind)));
            continue;
        }
        for (const auto& [id, p] : pointsOf(*begin_, kind)) box.include(*at(kind, id));
    }
    return box;
}

// ---- DrawnPositions -------------------------------------------------------------------

DrawnPositions::DrawnPositions() : to_(noDrawnPositions()) {}

DrawnPositions::DrawnPositions(SharedPositions standing) : to_(std::move(standing)) {}

DrawnPositions::DrawnPositions(SharedPositions from, SharedPositions to, double progress)
    : from_(StartPoints(std::move(from))), to_(std::move(to)), progress_(progress) {}

DrawnPositions::DrawnPositions(StartPoints from, SharedPositions to, double progress)
    : from_(std::move(from)), to_(std::move(to)), progress_(progress) {}

std::optional<Point> DrawnPositions::at(Kind kind, const Uuid& id) const {
    // As `lerpPositions` blends: a box of the target between its start and its target
    // (at its target when it has no start), a box only of the start there until the end.
    const LayoutPositionMap& to = pointsOf(*to_, kind);
    const auto b = to.find(id);
    if (!from_) return b == to.end() ? std::nullopt : std::optional<Point>(b->second);
    const std::optional<Point> a = from_->at(kind, id);
    if (b != to.end()) return a ? towards(*a, b->second, progress_) : b->second;
    if (progress_ < 1.0 && a) return a;
    return std::nullopt;
}

void DrawnPositions::includeEveryPoint(BoundingBox& box, Kind kind, const Uuid& id) const {
    const LayoutPositionMap& to = pointsOf(*to_, kind);
    const auto b = to.find(id);
    if (b != to.end()) box.include(b->second);
    if (!from_) return;
    const std::optional<Point> a = from_->at(kind, id);
    if (!a) return;
    box.include(*a);
    if (b == to.end()) return;
    // The spring's overshoot carries the box a little past its target.
    box.include(towards(*a, b->second, PositionAnimation::largestSpringProgress()));
}

GlobalPositions DrawnPositions::whole() const {
    if (!from_) return *to_;
    if (!from_->end()) return PositionAnimation::lerpPositions(*from_->begin(), *to_, progress_);
    return PositionAnimation::lerpPositions(from_->whole(), *to_, progress_);
}

// ---- The start of an animation --------------------------------------------------------

StartPlan StartPlan::of(const std::vector<TopicTuple>& branches) {
    StartPlan plan;
    plan.topics.reserve(branches.size());
    std::size_t subtopics = 0, siteNodes = 0;
    for (const TopicTuple& t : branches) subtopics += t.subtopics.size(), siteNodes += t.siteNodes.size();
    plan.subtopics.reserve(subtopics);
    plan.siteNodes.reserve(siteNodes);
    for (const TopicTuple& t : branches) {
        plan.topics.push_back({t.branch->id, plan.subtopics.size(), t.subtopics.size(), plan.siteNodes.size(),
                               t.siteNodes.size()});
        for (const Subtopic* s : t.subtopics) plan.subtopics.push_back({s->id, s->parentId, std::nullopt});
        for (const SiteNode* n : t.siteNodes) plan.siteNodes.push_back({n->id, n->parentId, n->subtopicId});
    }
    return plan;
}

namespace {
/// A box's start had the last animation stood at its beginning (`begin`) and at its end.
struct StartPair {
    Point begin, end;
};

/// The points the last animation draws a box at, for boxes its target places: between
/// where it began and its target (at its target when it began nowhere).
class LastAnimation {
public:
    LastAnimation(const StartPoints& shown, const GlobalPositions& last) : shown_(shown), last_(last) {}

    std::optional<StartPair> of(BoxKind kind, const Uuid& id) const {
        const LayoutPositionMap& last = pointsOf(last_, kind);
        const auto b = last.find(id);
        if (b == last.end()) return std::nullopt;
        const std::optional<Point> a = shown_.at(kind, id);
        return StartPair{a.value_or(b->second), b->second};
    }
    std::optional<StartPair> of(BoxKind kind, const std::optional<Uuid>& id) const {
        return id ? of(kind, *id) : std::nullopt;
    }
    bool places(BoxKind kind, const Uuid& id) const { return pointsOf(last_, kind).count(id) > 0; }

private:
    const StartPoints& shown_;
    const GlobalPositions& last_;
};

/// Grows `box` over every point a box takes from its start to its target `to`: the start
/// lies between `pair.begin` and `pair.end` moved `reach` of the way (the last
/// animation's progress, its overshoot included), and the box between its start and
/// its start moved `reach` towards `to`. Each point is bilinear in the two progresses,
/// so the corners of their range hold every one.
void includeTheWholeWay(BoundingBox& box, const StartPair& pair, Point to, double reach) {
    const Point farthestStart = towards(pair.begin, pair.end, reach);
    box.include(pair.begin);
    box.include(farthestStart);
    box.include(towards(pair.begin, to, reach));
    box.include(towards(farthestStart, to, reach));
    box.include(to);
}
}  // namespace

AnimationStart makeAnimationStart(const StartPoints& shown, const GlobalPositions& last,
                                  const GlobalPositions& computed, const StartPlan& plan) {
    const LastAnimation drawn(shown, last);
    // Every box at its target, those the last target places from where they are drawn.
    GlobalPositions begin = computed, end = computed;
    for (const BoxKind kind : {BoxKind::topicBox, BoxKind::subtopic, BoxKind::siteNode}) {
        LayoutPositionMap& into = pointsOf(begin, kind);
        LayoutPositionMap& intoEnd = pointsOf(end, kind);
        for (auto& [id, p] : into)
            if (const auto pair = drawn.of(kind, id)) {
                p = pair->begin;
                intoEnd[id] = pair->end;
            }
    }
    // A box new inside a known topic grows out of the box it belongs to.
    auto grow = [&](BoxKind kind, const Uuid& id, const StartPair& from) {
        pointsOf(begin, kind)[id] = from.begin;
        pointsOf(end, kind)[id] = from.end;
    };
    for (const StartPlan::Topic& t : plan.topics) {
        const auto topicPoint = drawn.of(BoxKind::topicBox, t.id);
        if (!topicPoint) continue;
        for (std::size_t i = t.firstSubtopic; i < t.firstSubtopic + t.subtopicCount; ++i) {
            const StartPlan::Box& s = plan.subtopics[i];
            if (!computed.subtopicPositions.count(s.id) || drawn.places(BoxKind::subtopic, s.id)) continue;
            grow(BoxKind::subtopic, s.id, drawn.of(BoxKind::subtopic, s.parentId).value_or(*topicPoint));
        }
        for (std::size_t i = t.firstSiteNode; i < t.firstSiteNode + t.siteNodeCount; ++i) {
            const StartPlan::Box& n = plan.siteNodes[i];
            if (!computed.pagePositions.count(n.id) || drawn.places(BoxKind::siteNode, n.id)) continue;
            auto from = drawn.of(BoxKind::siteNode, n.parentId);
            if (!from) from = drawn.of(BoxKind::subtopic, n.subtopicId);
            grow(BoxKind::siteNode, n.id, from.value_or(*topicPoint));
        }
    }

    // Each topic's bounds, over the animation and over its target standing.
    auto moving = std::make_shared<TopicBounds>(), standing = std::make_shared<TopicBounds>();
    moving->reserve(plan.topics.size());
    standing->reserve(plan.topics.size());
    const double reach = PositionAnimation::largestSpringProgress();
    auto include = [&](BoundingBox& box, BoundingBox& still, BoxKind kind, const Uuid& id) {
        const LayoutPositionMap& to = pointsOf(computed, kind);
        const auto c = to.find(id);
        if (c == to.end()) return;
        const StartPair pair{pointsOf(std::as_const(begin), kind).at(id), pointsOf(std::as_const(end), kind).at(id)};
        includeTheWholeWay(box, pair, c->second, reach);
        still.include(c->second);
    };
    for (const StartPlan::Topic& t : plan.topics) {
        if (!computed.topicBoxPositions.count(t.id)) continue;
        BoundingBox& box = (*moving)[t.id];
        BoundingBox& still = (*standing)[t.id];
        include(box, still, BoxKind::topicBox, t.id);
        for (std::size_t i = t.firstSubtopic; i < t.firstSubtopic + t.subtopicCount; ++i)
            include(box, still, BoxKind::subtopic, plan.subtopics[i].id);
        for (std::size_t i = t.firstSiteNode; i < t.firstSiteNode + t.siteNodeCount; ++i)
            include(box, still, BoxKind::siteNode, plan.siteNodes[i].id);
    }

    AnimationStart start;
    const bool oneStart = begin == end;
    start.begin = sharePositions(std::move(begin));
    if (!oneStart) start.end = sharePositions(std::move(end));
    start.movingBounds = std::move(moving);
    start.standingBounds = std::move(standing);
    return start;
}

// ---- RenderPositionState --------------------------------------------------------------

bool RenderPositionState::isAnimating(double now) const {
    return animationStart_ && now - *animationStart_ < PositionAnimation::kDuration;
}

double RenderPositionState::progressAt(double now) const {
    return isAnimating(now) ? PositionAnimation::springProgress(now - *animationStart_) : 1.0;
}

DrawnPositions RenderPositionState::drawnAt(double now) const {
    if (!animationStart_) return DrawnPositions(target_);
    const double t = now - *animationStart_;
    if (t / PositionAnimation::kDuration >= 1.0) return DrawnPositions(target_);
    return DrawnPositions(display_, target_, PositionAnimation::springProgress(t));
}

GlobalPositions RenderPositionState::animatedPositions(double now) const { return drawnAt(now).whole(); }

std::shared_ptr<const TopicBounds> RenderPositionState::boundsOf(const DrawnPositions& drawn) const {
    if (drawn.sharedTarget() != target_) return nullptr;
    if (!drawn.isBlend()) return standingBounds_;
    return *drawn.start() == display_ ? movingBounds_ : nullptr;
}

void RenderPositionState::setStartRunner(StartRunner runner, std::size_t minimumPoints) {
    runner_ = std::move(runner);
    minimumPoints_ = minimumPoints;
}

void RenderPositionState::accept(SharedPositions computed, std::int64_t hash, Size canvasSize,
                                 MindmapLayoutType layoutType) {
    if (computed != target_) movingBounds_ = standingBounds_ = nullptr;
    target_ = std::move(computed);
    lastCanvasSize_ = canvasSize;
    lastHash_ = hash;
    lastLayoutType_ = layoutType;
}

DrawnPositions RenderPositionState::begin(AnimationStart start, SharedPositions computed, std::int64_t hash,
                                          double now, Size canvasSize, MindmapLayoutType layoutType) {
    // The start at this instant: the last animation's progress now, 1 once it is over.
    const double progress = progressAt(now);
    display_ = start.end ? StartPoints(std::move(start.begin), std::move(start.end), progress)
                         : StartPoints(std::move(start.begin));
    lastAnimationHash_ = hash;
    animationStart_ = now;
    accept(std::move(computed), hash, canvasSize, layoutType);
    movingBounds_ = std::move(start.movingBounds);
    standingBounds_ = std::move(start.standingBounds);
    // At progress 0 every box stands at its start.
    return DrawnPositions(display_, target_, PositionAnimation::springProgress(0.0));
}

GlobalPositions RenderPositionState::computeRenderPositions(const GlobalPositions& computed,
                                                            std::int64_t structureHash, double now, Size canvasSize,
                                                            const std::vector<TopicTuple>& branches,
                                                            MindmapLayoutType layoutType) {
    return renderPositions(std::make_shared<const GlobalPositions>(computed), structureHash, now, canvasSize, branches,
                           layoutType)
        .whole();
}

DrawnPositions RenderPositionState::renderPositions(SharedPositions computed, std::int64_t structureHash,
                                                     double now, Size canvasSize,
                                                     const std::vector<TopicTuple>& branches,
                                                     MindmapLayoutType layoutType) {
    awaitsStart_ = false;
    // A non-finite point never equals itself and would restart the settle on every frame.
    // (A layout holds none as a rule: then it is kept as it is, not copied. The target
    // was checked when it was accepted: every frame of an animation hands it in again.)
    if (computed != target_ && computed != checkedFinite_ &&
        (!PositionAnimation::allFinite(computed->topicBoxPositions) ||
         !PositionAnimation::allFinite(computed->subtopicPositions) ||
         !PositionAnimation::allFinite(computed->pagePositions)))
        computed = sharePositions(PositionAnimation::finiteOnly(*computed));
    checkedFinite_ = computed;

    if (structureHash != lastAnimationHash_ && !display_.noSiteNodes()) {
        const std::size_t points = computed->topicBoxPositions.size() + computed->subtopicPositions.size() +
                                   computed->pagePositions.size();
        if (!runner_ || points < minimumPoints_)
            return begin(makeAnimationStart(display_, *target_, *computed, StartPlan::of(branches)),
                         std::move(computed), structureHash, now, canvasSize, layoutType);
        StartKey key{computed, structureHash, display_, target_};
        if (made_ && made_->key == key) {
            AnimationStart start = std::move(made_->start);
            made_.reset();
            return begin(std::move(start), std::move(computed), structureHash, now, canvasSize, layoutType);
        }
        // Made away from the main thread; meanwhile what was drawn goes on being drawn.
        // One start is made at a time: one no longer wanted when it is back is dropped,
        // and the frame after it asks for the start it then needs.
        awaitsStart_ = true;
        if (!making_) {
            making_ = true;
            made_.reset();
            auto plan = std::make_shared<const StartPlan>(StartPlan::of(branches));
            runner_([shown = display_, last = target_, computed, plan] {
                        return makeAnimationStart(shown, *last, *computed, *plan);
                    },
                    [this, alive = alive_.token(), key = std::move(key)](AnimationStart start) mutable {
                        if (alive.expired()) return;
                        making_ = false;
                        made_ = MadeStart{std::move(key), std::move(start)};
                        if (onStartReady) onStartReady();
                    });
        }
        return drawnAt(now);
    }

    if (isAnimating(now)) {
        DrawnPositions animated = drawnAt(now);
        if (!(lastHash_ == structureHash && lastLayoutType_ == layoutType && lastCanvasSize_ == canvasSize &&
              samePositions(target_, computed)))
            accept(std::move(computed), structureHash, canvasSize, layoutType);
        return animated;
    }

    if (!(lastAnimationHash_ == structureHash && lastHash_ == structureHash && lastLayoutType_ == layoutType &&
          lastCanvasSize_ == canvasSize && samePositions(target_, computed) && display_ == StartPoints(computed))) {
        lastAnimationHash_ = structureHash;
        display_ = StartPoints(computed);
        accept(computed, structureHash, canvasSize, layoutType);
    }
    return DrawnPositions(std::move(computed));
}

}  // namespace ombrel
