#pragma once

#include <memory>
#include <optional>

#include "Models/MindmapLayoutType.h"
#include "Models/Layouts/LayoutTypes.h"

namespace ombrel {

/// A set of positions shared between its holders: never changed once made, so holding
/// the same object means holding the same positions.
using SharedPositions = std::shared_ptr<const GlobalPositions>;

/// `positions` held in shared ownership. A large set (a big map's) is freed on a thread
/// of its own (`position-free`) when its last holder on the main thread lets go of it:
/// freeing its points there would take a millisecond or more of a frame.
SharedPositions sharePositions(GlobalPositions positions);

namespace PositionAnimation {

inline constexpr double kDuration = 0.4;
inline constexpr double kDampingRatio = 0.72;

/// Progress of the damped spring `elapsed` seconds into an animation of `duration`
/// (overshoots 1 slightly; exactly 1 from the duration on).
double springProgress(double elapsed, double duration = kDuration);

/// Blend of two position sets over the union of their keys: shared keys interpolate,
/// keys only in `to` sit at their target, keys only in `from` stay until progress 1.
GlobalPositions lerpPositions(const GlobalPositions& from, const GlobalPositions& to, double progress);

/// The positions without any non-finite point.
GlobalPositions finiteOnly(const GlobalPositions& positions);

/// The largest progress `springProgress` reaches (its one overshoot), with a little to
/// spare: every point a blend draws in an animation lies between its start and its
/// start moved this far towards its target.
double largestSpringProgress();

}  // namespace PositionAnimation

/// The positions one frame draws: a set as it stands, or the blend of an animation's
/// start and target at one instant, answered box by box with the very points
/// `lerpPositions` would make, so that a frame reads only the boxes it draws instead of
/// blending the whole map.
class DrawnPositions {
public:
    enum class Kind { topicBox, subtopic, siteNode };

    DrawnPositions();
    explicit DrawnPositions(SharedPositions standing);
    DrawnPositions(SharedPositions from, SharedPositions to, double progress);

    /// Where the box is drawn, absent when it is not.
    std::optional<Point> at(Kind kind, const Uuid& id) const;
    std::optional<Point> topicBox(const Uuid& id) const { return at(Kind::topicBox, id); }
    std::optional<Point> subtopic(const Uuid& id) const { return at(Kind::subtopic, id); }
    std::optional<Point> siteNode(const Uuid& id) const { return at(Kind::siteNode, id); }
    /// Grows `box` over every point the box is drawn at in the whole animation (where it
    /// stands, for a set standing).
    void includeEveryPoint(BoundingBox& box, Kind kind, const Uuid& id) const;

    /// A blend of an animation's start and target, rather than a set standing.
    bool isBlend() const { return from_ != nullptr; }
    /// The set standing, or the animation's target.
    const GlobalPositions& target() const { return *to_; }
    /// Drawn from the same sets (whatever the instant).
    bool sameSetsAs(const DrawnPositions& other) const { return from_ == other.from_ && to_ == other.to_; }
    /// Every point, in one set (blended now for a blend).
    GlobalPositions whole() const;

private:
    SharedPositions from_;
    SharedPositions to_;
    double progress_ = 1.0;
};

/// Between the computed layout and what is drawn: when the structure hash changes
/// every box springs from where it is drawn to its new place (boxes new inside a
/// known topic grow out of their parent); a new layout for the same structure
/// retargets a running animation or snaps an idle canvas. Times are seconds of the
/// scheduler's monotonic clock. Main thread only.
///
/// The position sets are held, not copied: the computed set handed in is kept as the
/// target and returned as it is once the canvas is at rest, so a caller that hands in
/// the same set again (the position cache does) is answered without comparing maps.
/// While an animation runs, a frame is answered with its start and target and the
/// instant's progress (`DrawnPositions`), never a blended copy of the whole map.
class RenderPositionState {
public:
    /// The positions to draw at `now` for this frame's computed positions.
    DrawnPositions renderPositions(SharedPositions computed, std::int64_t structureHash, double now, Size canvasSize,
                                   const std::vector<TopicTuple>& branches, MindmapLayoutType layoutType);
    /// The same for a set the caller owns (copied once).
    GlobalPositions computeRenderPositions(const GlobalPositions& computed, std::int64_t structureHash, double now,
                                           Size canvasSize, const std::vector<TopicTuple>& branches,
                                           MindmapLayoutType layoutType);

    bool isAnimating(double now) const;
    /// The positions of the running animation at `now` (the target once it is over).
    GlobalPositions animatedPositions(double now) const;

    const GlobalPositions& displayPositions() const { return *display_; }
    const GlobalPositions& targetPositions() const { return *target_; }
    /// The last computed positions accepted (always the target).
    const GlobalPositions& lastGlobalPositions() const { return *target_; }
    Size lastGlobalPositionsCanvasSize() const { return lastCanvasSize_; }
    std::int64_t lastGlobalPositionsHash() const { return lastHash_; }
    MindmapLayoutType lastGlobalPositionsLayoutType() const { return lastLayoutType_; }
    std::int64_t lastAnimationStructureHash() const { return lastAnimationHash_; }
    std::optional<double> animationStart() const { return animationStart_; }

private:
    DrawnPositions drawnAt(double now) const;
    /// Where each box of `computed` starts an animation that begins at `now`.
    SharedPositions startOfAnimation(const GlobalPositions& computed, double now,
                                     const std::vector<TopicTuple>& branches) const;
    void accept(SharedPositions computed, std::int64_t hash, Size canvasSize, MindmapLayoutType layoutType);

    /// Where the running animation starts (the computed positions when at rest).
    SharedPositions display_ = std::make_shared<const GlobalPositions>();
    /// The computed positions accepted last: where every box is headed.
    SharedPositions target_ = display_;
    std::optional<double> animationStart_;
    std::int64_t lastAnimationHash_ = 0;
    Size lastCanvasSize_;
    std::int64_t lastHash_ = 0;
    MindmapLayoutType lastLayoutType_ = MindmapLayoutType::compact;
};

}  // namespace ombrel
