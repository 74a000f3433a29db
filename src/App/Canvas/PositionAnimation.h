#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Models/MindmapLayoutType.h"
#include "Models/Layouts/LayoutTypes.h"
#include "Platform/LifetimeGuard.h"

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

/// The three kinds of box a layout places.
enum class BoxKind { topicBox, subtopic, siteNode };

/// Where a new animation starts, box by box: a set as it stands, or the blend of two
/// sets at a fixed progress (each box's start point had the last animation stood at its
/// beginning, and the one had it reached its end, blended at the progress that
/// animation had when the new one began). Made whole away from the main thread, read
/// point by point on it, so that no frame copies the map to begin an animation.
class StartPoints {
public:
    StartPoints();
    explicit StartPoints(SharedPositions standing);
    /// `end` holds the same boxes as `begin`.
    StartPoints(SharedPositions begin, SharedPositions end, double progress);

    std::optional<Point> at(BoxKind kind, const Uuid& id) const;
    /// No site node has a point (a map drawn for the first time snaps into place).
    bool noSiteNodes() const { return begin_->pagePositions.empty(); }
    /// Every point, in one set.
    GlobalPositions whole() const;
    /// The extent of every point.
    BoundingBox bounds() const;
    bool operator==(const StartPoints& other) const {
        return begin_ == other.begin_ && end_ == other.end_ && progress_ == other.progress_;
    }
    /// The begin and end sets (the end absent for a set standing) and their progress.
    const SharedPositions& begin() const { return begin_; }
    const SharedPositions& end() const { return end_; }
    double progress() const { return progress_; }

private:
    SharedPositions begin_;
    SharedPositions end_;
    double progress_ = 1.0;
};

/// The positions one frame draws: a set as it stands, or the blend of an animation's
/// start and target at one instant, answered box by box with the very points
/// `lerpPositions` would make, so that a frame reads only the boxes it draws instead of
/// blending the whole map.
class DrawnPositions {
public:
    using Kind = BoxKind;

    DrawnPositions();
    explicit DrawnPositions(SharedPositions standing);
    DrawnPositions(SharedPositions from, SharedPositions to, double progress);
    DrawnPositions(StartPoints from, SharedPositions to, double progress);

    /// Where the box is drawn, absent when it is not.
    std::optional<Point> at(Kind kind, const Uuid& id) const;
    std::optional<Point> topicBox(const Uuid& id) const { return at(Kind::topicBox, id); }
    std::optional<Point> subtopic(const Uuid& id) const { return at(Kind::subtopic, id); }
    std::optional<Point> siteNode(const Uuid& id) const { return at(Kind::siteNode, id); }
    /// Grows `box` over every point the box is drawn at in the whole animation (where it
    /// stands, for a set standing).
    void includeEveryPoint(BoundingBox& box, Kind kind, const Uuid& id) const;

    /// A blend of an animation's start and target, rather than a set standing.
    bool isBlend() const { return from_.has_value(); }
    /// The set standing, or the animation's target.
    const GlobalPositions& target() const { return *to_; }
    const SharedPositions& sharedTarget() const { return to_; }
    /// The animation's start (absent for a set standing).
    const std::optional<StartPoints>& start() const { return from_; }
    /// Drawn from the same sets (whatever the instant).
    bool sameSetsAs(const DrawnPositions& other) const { return from_ == other.from_ && to_ == other.to_; }
    /// Every point, in one set (blended now for a blend).
    GlobalPositions whole() const;

private:
    std::optional<StartPoints> from_;
    SharedPositions to_;
    double progress_ = 1.0;
};

/// What a new animation's start needs of the map's structure, copied out of the topics
/// on the main thread so that the start can be made on another: each topic's box and,
/// for each subtopic and site node, the boxes a new one grows out of.
struct StartPlan {
    struct Box {
        Uuid id;
        std::optional<Uuid> parentId;    // a subtopic's parent subtopic, a site node's parent site node
        std::optional<Uuid> subtopicId;  // a site node's subtopic
    };
    struct Topic {
        Uuid id;
        std::size_t firstSubtopic = 0, subtopicCount = 0;  // in `subtopics`
        std::size_t firstSiteNode = 0, siteNodeCount = 0;  // in `siteNodes`
    };
    std::vector<Topic> topics;
    std::vector<Box> subtopics;
    std::vector<Box> siteNodes;

    static StartPlan of(const std::vector<TopicTuple>& branches);
};

/// Per topic, a box holding every point of its nodes.
using TopicBounds = std::unordered_map<Uuid, BoundingBox>;

/// A new animation's start, made whole for the boxes of `computed`, with the bounds of
/// each topic over the animation from it and over the target standing.
struct AnimationStart {
    /// Each box's start had the last animation stood at its beginning, and at its end
    /// (the same boxes; absent when the two are the same).
    SharedPositions begin;
    SharedPositions end;
    /// Per topic the plan names whose box `computed` places: every point its nodes take
    /// from the start to the target, at any progress of the last animation and of this
    /// one (the spring's overshoot included); and every point of the target alone.
    std::shared_ptr<const TopicBounds> movingBounds;
    std::shared_ptr<const TopicBounds> standingBounds;
};

/// Where each box of `computed` starts a new animation (any thread): a box the last
/// target places from where it is drawn (`shown` blended towards `last`), a box new
/// inside a topic the last target places out of the box it belongs to (its parent
/// site node, else its subtopic, else its topic box), any other at its target. The
/// start at the instant the animation begins is `begin` and `end` blended at the last
/// animation's progress then (1 when it is over).
AnimationStart makeAnimationStart(const StartPoints& shown, const GlobalPositions& last,
                                  const GlobalPositions& computed, const StartPlan& plan);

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
///
/// With a start runner, the start of a big map's animation is made on another thread
/// (`makeAnimationStart`): until it is back, frames go on drawing what was drawn before
/// (`awaitsStart`), and the new animation begins at the frame it is handed in to, from
/// exactly what that frame would have drawn.
class RenderPositionState {
public:
    using StartJob = std::function<AnimationStart()>;
    using StartRunner = std::function<void(StartJob job, std::function<void(AnimationStart)> done)>;
    /// Starts of maps of at least `minimumPoints` boxes are made through `runner` (which
    /// hands the result back on the main thread); smaller ones at once.
    void setStartRunner(StartRunner runner, std::size_t minimumPoints);
    /// Called on the main thread when a start made through the runner is back.
    std::function<void()> onStartReady;

    /// The positions to draw at `now` for this frame's computed positions.
    DrawnPositions renderPositions(SharedPositions computed, std::int64_t structureHash, double now, Size canvasSize,
                                   const std::vector<TopicTuple>& branches, MindmapLayoutType layoutType);
    /// The same for a set the caller owns (copied once).
    GlobalPositions computeRenderPositions(const GlobalPositions& computed, std::int64_t structureHash, double now,
                                           Size canvasSize, const std::vector<TopicTuple>& branches,
                                           MindmapLayoutType layoutType);
    /// The last `renderPositions` drew the sets before it: the start of the animation
    /// towards the positions handed in is still being made.
    bool awaitsStart() const { return awaitsStart_; }

    bool isAnimating(double now) const;
    /// What is drawn at `now` from the sets accepted so far.
    DrawnPositions drawnAt(double now) const;
    /// The positions of the running animation at `now` (the target once it is over).
    GlobalPositions animatedPositions(double now) const;
    /// The bounds of each topic over `drawn`, when they were made with its start (null
    /// otherwise): a topic they leave out is to be measured by the caller.
    std::shared_ptr<const TopicBounds> boundsOf(const DrawnPositions& drawn) const;

    /// Where the running animation starts (the computed positions when at rest).
    GlobalPositions displayPositions() const { return display_.whole(); }
    BoundingBox displayBounds() const { return display_.bounds(); }
    const GlobalPositions& targetPositions() const { return *target_; }
    /// The last computed positions accepted (always the target).
    const GlobalPositions& lastGlobalPositions() const { return *target_; }
    Size lastGlobalPositionsCanvasSize() const { return lastCanvasSize_; }
    std::int64_t lastGlobalPositionsHash() const { return lastHash_; }
    MindmapLayoutType lastGlobalPositionsLayoutType() const { return lastLayoutType_; }
    std::int64_t lastAnimationStructureHash() const { return lastAnimationHash_; }
    std::optional<double> animationStart() const { return animationStart_; }

private:
    /// What a start is made from: the sets it is made for.
    struct StartKey {
        SharedPositions computed;
        std::int64_t hash = 0;
        StartPoints shown;
        SharedPositions last;
        bool operator==(const StartKey&) const = default;
    };
    /// The last animation's progress at `now`, 1 once it is over.
    double progressAt(double now) const;
    void accept(SharedPositions computed, std::int64_t hash, Size canvasSize, MindmapLayoutType layoutType);
    /// Begins the animation from `start` towards `computed` at `now`.
    DrawnPositions begin(AnimationStart start, SharedPositions computed, std::int64_t hash, double now,
                         Size canvasSize, MindmapLayoutType layoutType);

    /// Where the running animation starts (the computed positions when at rest).
    StartPoints display_;
    /// The computed positions accepted last: where every box is headed.
    SharedPositions target_ = display_.begin();
    std::optional<double> animationStart_;
    std::int64_t lastAnimationHash_ = 0;
    Size lastCanvasSize_;
    std::int64_t lastHash_ = 0;
    MindmapLayoutType lastLayoutType_ = MindmapLayoutType::compact;
    /// The bounds made with the running animation's start.
    std::shared_ptr<const TopicBounds> movingBounds_, standingBounds_;

    /// The last set handed in, once it holds only finite points (a set waiting for its
    /// start is handed in again frame after frame).
    SharedPositions checkedFinite_;
    StartRunner runner_;
    std::size_t minimumPoints_ = 0;
    bool making_ = false;
    bool awaitsStart_ = false;
    struct MadeStart {
        StartKey key;
        AnimationStart start;
    };
    std::optional<MadeStart> made_;
    /// A start that comes back after the state is gone is dropped.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
