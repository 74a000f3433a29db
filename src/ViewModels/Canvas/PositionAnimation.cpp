/*
 * Moves the canvas from one layout to the next with a damped spring. computeRenderPositions is
 * called with the current layout and time and takes one of three paths: a changed structure hash
 * starts a settle, a settle under way returns its present frame, and otherwise the layout is
 * returned as it is. During a settle displayPositions_ holds the starting points and
 * targetPositions_ the goal, and each frame is blended from the two. lastGlobalPositions_ is the
 * layout accepted before, which tells a newly added item from one already known.
 */
#include "ViewModels/Canvas/PositionAnimation.h"

#include <cmath>

namespace ombrel {

namespace PositionAnimation {

// Step response of an underdamped spring, so kDampingRatio has to stay below 1 or wd becomes zero
// or not a number. The decay rate s works out as 4.6 / duration: halfway the envelope is about
// e^-2.3, or 0.10, and at the end e^-4.6, or 0.01, small enough to jump to 1. The result may pass
// 1 on the way, which lets points overshoot.
double springProgress(double elapsed, double duration) {
    // Written as a negation so that a NaN duration ends here as well as zero or a negative one,
    // before the division.
    if (!(duration > 0) || elapsed / duration >= 1.0) return 1.0;
    if (elapsed <= 0) return 0.0;
    const double w0 = 4.6 / (kDampingRatio * duration);
    const double s = kDampingRatio * w0;
    const double wd = w0 * std::sqrt(1.0 - kDampingRatio * kDampingRatio);
    return 1.0 - std::exp(-s * elapsed) * (std::cos(wd * elapsed) + (s / wd) * std::sin(wd * elapsed));
}

namespace {
// Interpolates the ids found in both maps: from (0, 0) to (100, 40) at 0.25 gives (25, 10). An id
// only in the target appears at its final point at once.
void blend(const LayoutPositionMap& from, const LayoutPositionMap& to, double p, LayoutPositionMap& out) {
    out.reserve(from.size() + to.size());
    for (const auto& [id, b] : to) {
        auto a = from.find(id);
        if (a == from.end())
            out.emplace(id, b);
        else
            out.emplace(id, Point{a->second.x + (b.x - a->second.x) * p, a->second.y + (b.y - a->second.y) * p});
    }
    // Ids missing from the target stay where they were and disappear when progress reaches 1.
    if (p < 1.0)
        for (const auto& [id, a] : from)
            if (!to.count(id)) out.emplace(id, a);
}

// A point is dropped whole if either coordinate is NaN or infinite.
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

GlobalPositions finiteOnly(const GlobalPositions& positions) {
    GlobalPositions out;
    keepFinite(positions.topicBoxPositions, out.topicBoxPositions);
    keepFinite(positions.subtopicPositions, out.subtopicPositions);
    keepFinite(positions.pagePositions, out.pagePositions);
    return out;
}

}  // namespace PositionAnimation

bool RenderPositionState::isAnimating(double now) const {
    return animationStart_ && now - *animationStart_ < PositionAnimation::kDuration;
}

GlobalPositions RenderPositionState::animatedPositions(double now) const {
    if (!animationStart_) return targetPositions_;
    const double t = now - *animationStart_;
    // The same limit as in isAnimating, so the last frame is exactly the target and not the
    // spring's near value.
    if (t / PositionAnimation::kDuration >= 1.0) return targetPositions_;
    return PositionAnimation::lerpPositions(displayPositions_, targetPositions_, PositionAnimation::springProgress(t));
}

// Records the inputs that later calls compare with. It replaces lastGlobalPositions_, so it must
// come after the code that still needs the previous layout.
void RenderPositionState::accept(const GlobalPositions& computed, std::int64_t hash, Size canvasSize,
                                 MindmapLayoutType layoutType) {
    lastGlobalPositions_ = computed;
    lastCanvasSize_ = canvasSize;
    lastHash_ = hash;
    lastLayoutType_ = layoutType;
}

GlobalPositions RenderPositionState::computeRenderPositions(const GlobalPositions& rawComputed,
                                                            std::int64_t structureHash, double now, Size canvasSize,
                                                            const std::vector<TopicTuple>& branches,
                                                            MindmapLayoutType layoutType) {
    // A non-finite point never equals itself and would restart the settle on every frame.
    // (A layout holds none as a rule: then it is read as it is, not copied.)
    std::optional<GlobalPositions> filtered;
    if (!PositionAnimation::allFinite(rawComputed.topicBoxPositions) ||
        !PositionAnimation::allFinite(rawComputed.subtopicPositions) ||
        !PositionAnimation::allFinite(rawComputed.pagePositions))
        filtered = PositionAnimation::finiteOnly(rawComputed);
    const GlobalPositions& computed = filtered ? *filtered : rawComputed;

    // With no page drawn yet there is nothing to move from, so a first layout is shown in place
    // without a settle.
    if (structureHash != lastAnimationHash_ && !displayPositions_.pagePositions.empty()) {
        // Start from what is drawn at this instant, also mid-animation.
        const GlobalPositions drawn = isAnimating(now) ? animatedPositions(now) : displayPositions_;
        // Starting from the new layout gives the start the same ids as the goal; removed items
        // therefore vanish at once. What is neither carried over nor given an origin below, such
        // as a new topic, begins at its final point.
        GlobalPositions start = computed;
        auto carry = [](const LayoutPositionMap& shown, const LayoutPositionMap& last, LayoutPositionMap& into) {
            for (const auto& [id, p] : shown)
                if (last.count(id) && into.count(id)) into[id] = p;
        };
        carry(drawn.topicBoxPositions, lastGlobalPositions_.topicBoxPositions, start.topicBoxPositions);
        carry(drawn.pagePositions, lastGlobalPositions_.pagePositions, start.pagePositions);
        carry(drawn.subtopicPositions, lastGlobalPositions_.subtopicPositions, start.subtopicPositions);

        // Gives the drawn point of an item that was already in the previous layout. A parent that
        // is itself new gives none, so the caller falls back to the next ancestor.
        auto shownAt = [](const LayoutPositionMap& last, const LayoutPositionMap& shown,
                          const std::optional<Uuid>& id) -> std::optional<Point> {
            if (!id || !last.count(*id)) return std::nullopt;
            auto found = shown.find(*id);
            if (found == shown.end()) return std::nullopt;
            return found->second;
        };
        for (const TopicTuple& t : branches) {
            const auto topicPoint = shownAt(lastGlobalPositions_.topicBoxPositions, drawn.topicBoxPositions, t.branch->id);
            if (!topicPoint) continue;
            for (const Subtopic* s : t.subtopics) {
                // Only new items that the layout places are given an origin; known ones already
                // carry their drawn point.
                if (!computed.subtopicPositions.count(s->id) || lastGlobalPositions_.subtopicPositions.count(s->id))
                    continue;
                // A new subtopic grows out of its parent subtopic, or out of its topic: with the
                // topic drawn at (300, 200) and no known parent, it starts at (300, 200).
                start.subtopicPositions[s->id] =
                    shownAt(lastGlobalPositions_.subtopicPositions, drawn.subtopicPositions, s->parentId)
                        .value_or(*topicPoint);
            }
            for (const SiteNode* n : t.siteNodes) {
                if (!computed.pagePositions.count(n->id) || lastGlobalPositions_.pagePositions.count(n->id)) continue;
                // For a new site node the order is parent node, then subtopic, then topic, so it
                // emerges from its nearest known ancestor.
                auto from = shownAt(lastGlobalPositions_.pagePositions, drawn.pagePositions, n->parentId);
                if (!from) from = shownAt(lastGlobalPositions_.subtopicPositions, drawn.subtopicPositions, n->subtopicId);
                start.pagePositions[n->id] = from.value_or(*topicPoint);
            }
        }
        lastAnimationHash_ = structureHash;
        displayPositions_ = std::move(start);
        targetPositions_ = computed;
        animationStart_ = now;
        accept(computed, structureHash, canvasSize, layoutType);
        return displayPositions_;
    }

    if (isAnimating(now)) {
        const GlobalPositions animated = animatedPositions(now);
        // A layout that changes during a settle, for example after a canvas resize, replaces the
        // goal without restarting the clock. This frame was blended toward the old goal; the next
        // one uses the new.
        if (!(lastHash_ == structureHash && lastLayoutType_ == layoutType && lastCanvasSize_ == canvasSize &&
              targetPositions_ == computed && lastGlobalPositions_ == computed)) {
            targetPositions_ = computed;
            accept(computed, structureHash, canvasSize, layoutType);
        }
        return animated;
    }

    // At rest the whole state is compared first, so an unchanged frame copies nothing into it. A
    // change under the same hash is shown at once, without a settle.
    if (!(lastAnimationHash_ == structureHash && lastHash_ == structureHash && lastLayoutType_ == layoutType &&
          lastCanvasSize_ == canvasSize && lastGlobalPositions_ == computed && displayPositions_ == computed &&
          targetPositions_ == computed)) {
        lastAnimationHash_ = structureHash;
        displayPositions_ = computed;
        targetPositions_ = computed;
        accept(computed, structureHash, canvasSize, layoutType);
    }
    return computed;
}

}  // namespace ombrel
