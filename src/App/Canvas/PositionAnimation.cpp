#include "App/Canvas/PositionAnimation.h"

#include <cmath>
#include <numbers>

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

const LayoutPositionMap& pointsOf(const GlobalPositions& set, DrawnPositions::Kind kind) {
    switch (kind) {
        case DrawnPositions::Kind::topicBox: return set.topicBoxPositions;
        case DrawnPositions::Kind::subtopic: return set.subtopicPositions;
        case DrawnPositions::Kind::siteNode: break;
    }
    return set.pagePositions;
}

const SharedPositions& noDrawnPositions() {
    static const SharedPositions none = std::make_shared<const GlobalPositions>();
    return none;
}
}  // namespace

DrawnPositions::DrawnPositions() : to_(noDrawnPositions()) {}

DrawnPositions::DrawnPositions(SharedPositions standing) : to_(std::move(standing)) {}

DrawnPositions::DrawnPositions(SharedPositions from, SharedPositions to, double progress)
    : from_(std::move(from)), to_(std::move(to)), progress_(progress) {}

std::optional<Point> DrawnPositions::at(Kind kind, const Uuid& id) const {
    // As `lerpPositions` blends: a box of the target between its start and its target
    // (at its target when it has no start), a box only of the start there until the end.
    const LayoutPositionMap& to = pointsOf(*to_, kind);
    const auto b = to.find(id);
    if (!from_) return b == to.end() ? std::nullopt : std::optional<Point>(b->second);
    const LayoutPositionMap& from = pointsOf(*from_, kind);
    const auto a = from.find(id);
    if (b != to.end()) {
        if (a == from.end()) return b->second;
        const double p = progress_;
        return Point{a->second.x + (b->second.x - a->second.x) * p, a->second.y + (b->second.y - a->second.y) * p};
    }
    if (progress_ < 1.0 && a != from.end()) return a->second;
    return std::nullopt;
}

void DrawnPositions::includeEveryPoint(BoundingBox& box, Kind kind, const Uuid& id) const {
    const LayoutPositionMap& to = pointsOf(*to_, kind);
    const auto b = to.find(id);
    if (b != to.end()) box.include(b->second);
    if (!from_) return;
    const LayoutPositionMap& from = pointsOf(*from_, kind);
    const auto a = from.find(id);
    if (a == from.end()) return;
    box.include(a->second);
    if (b == to.end()) return;
    // The spring's overshoot carries the box a little past its target.
    const double p = PositionAnimation::largestSpringProgress();
    box.include({a->second.x + (b->second.x - a->second.x) * p, a->second.y + (b->second.y - a->second.y) * p});
}

GlobalPositions DrawnPositions::whole() const {
    return from_ ? PositionAnimation::lerpPositions(*from_, *to_, progress_) : *to_;
}

bool RenderPositionState::isAnimating(double now) const {
    return animationStart_ && now - *animationStart_ < PositionAnimation::kDuration;
}

DrawnPositions RenderPositionState::drawnAt(double now) const {
    if (!animationStart_) return DrawnPositions(target_);
    const double t = now - *animationStart_;
    if (t / PositionAnimation::kDuration >= 1.0) return DrawnPositions(target_);
    return DrawnPositions(display_, target_, PositionAnimation::springProgress(t));
}

GlobalPositions RenderPositionState::animatedPositions(double now) const { return drawnAt(now).whole(); }

void RenderPositionState::accept(SharedPositions computed, std::int64_t hash, Size canvasSize,
                                 MindmapLayoutType layoutType) {
    target_ = std::move(computed);
    lastCanvasSize_ = canvasSize;
    lastHash_ = hash;
    lastLayoutType_ = layoutType;
}

namespace {
/// One kind of box's drawn points at an instant, read one by one instead of blending
/// the whole set: between the animation's start and its target at `progress` (as
/// `lerpPositions` blends them), or the start itself at rest. Only boxes the target
/// places (the last computed positions) are asked for.
class DrawnPoints {
public:
    DrawnPoints(const LayoutPositionMap& shown, const LayoutPositionMap& last, std::optional<double> progress)
        : shown_(shown), last_(last), progress_(progress) {}

    /// Where `id` is drawn, if the last computed positions place it and it is drawn.
    std::optional<Point> ofKnown(const Uuid& id) const {
        const auto b = last_.find(id);
        if (b == last_.end()) return std::nullopt;
        const auto a = shown_.find(id);
        if (!progress_) return a == shown_.end() ? std::nullopt : std::optional<Point>(a->second);
        if (a == shown_.end()) return b->second;
        const double p = *progress_;
        return Point{a->second.x + (b->second.x - a->second.x) * p, a->second.y + (b->second.y - a->second.y) * p};
    }
    std::optional<Point> ofKnown(const std::optional<Uuid>& id) const {
        return id ? ofKnown(*id) : std::nullopt;
    }

private:
    const LayoutPositionMap& shown_;
    const LayoutPositionMap& last_;
    std::optional<double> progress_;
};
}  // namespace

SharedPositions RenderPositionState::startOfAnimation(const GlobalPositions& computed, double now,
                                                      const std::vector<TopicTuple>& branches) const {
    // Start from what is drawn at this instant, also mid-animation.
    const GlobalPositions& last = *target_;
    const std::optional<double> progress =
        isAnimating(now) ? std::optional<double>(PositionAnimation::springProgress(now - *animationStart_))
                         : std::nullopt;
    const DrawnPoints topics(display_->topicBoxPositions, last.topicBoxPositions, progress);
    const DrawnPoints subtopics(display_->subtopicPositions, last.subtopicPositions, progress);
    const DrawnPoints pages(display_->pagePositions, last.pagePositions, progress);

    GlobalPositions start = computed;
    auto carry = [](const DrawnPoints& drawn, LayoutPositionMap& into) {
        for (auto& [id, p] : into)
            if (const auto shown = drawn.ofKnown(id)) p = *shown;
    };
    carry(topics, start.topicBoxPositions);
    carry(pages, start.pagePositions);
    carry(subtopics, start.subtopicPositions);

    for (const TopicTuple& t : branches) {
        const auto topicPoint = topics.ofKnown(t.branch->id);
        if (!topicPoint) continue;
        for (const Subtopic* s : t.subtopics) {
            if (!computed.subtopicPositions.count(s->id) || last.subtopicPositions.count(s->id)) continue;
            start.subtopicPositions[s->id] = subtopics.ofKnown(s->parentId).value_or(*topicPoint);
        }
        for (const SiteNode* n : t.siteNodes) {
            if (!computed.pagePositions.count(n->id) || last.pagePositions.count(n->id)) continue;
            auto from = pages.ofKnown(n->parentId);
            if (!from) from = subtopics.ofKnown(n->subtopicId);
            start.pagePositions[n->id] = from.value_or(*topicPoint);
        }
    }
    return sharePositions(std::move(start));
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
    // A non-finite point never equals itself and would restart the settle on every frame.
    // (A layout holds none as a rule: then it is kept as it is, not copied. The target
    // was checked when it was accepted: every frame of an animation hands it in again.)
    if (computed != target_ && (!PositionAnimation::allFinite(computed->topicBoxPositions) ||
                                !PositionAnimation::allFinite(computed->subtopicPositions) ||
                                !PositionAnimation::allFinite(computed->pagePositions)))
        computed = sharePositions(PositionAnimation::finiteOnly(*computed));

    if (structureHash != lastAnimationHash_ && !display_->pagePositions.empty()) {
        display_ = startOfAnimation(*computed, now, branches);
        lastAnimationHash_ = structureHash;
        animationStart_ = now;
        accept(std::move(computed), structureHash, canvasSize, layoutType);
        // At progress 0 every box stands at its start: the start set point for point.
        return DrawnPositions(display_, target_, PositionAnimation::springProgress(0.0));
    }

    if (isAnimating(now)) {
        DrawnPositions animated = drawnAt(now);
        if (!(lastHash_ == structureHash && lastLayoutType_ == layoutType && lastCanvasSize_ == canvasSize &&
              samePositions(target_, computed)))
            accept(std::move(computed), structureHash, canvasSize, layoutType);
        return animated;
    }

    if (!(lastAnimationHash_ == structureHash && lastHash_ == structureHash && lastLayoutType_ == layoutType &&
          lastCanvasSize_ == canvasSize && samePositions(target_, computed) && samePositions(display_, computed))) {
        lastAnimationHash_ = structureHash;
        display_ = computed;
        accept(computed, structureHash, canvasSize, layoutType);
    }
    return DrawnPositions(std::move(computed));
}

}  // namespace ombrel
