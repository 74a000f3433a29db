#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/sigc++.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "App/Canvas/CanvasMenus.h"
#include "Platform/CanvasRect.h"
#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Point.h"
#include "Platform/RgbaColor.h"
#include "Platform/Scheduler.h"
#include "Platform/Size.h"
#include "Platform/Uuid.h"

namespace ombrel {

class CanvasPositionSource;
class DrawnPositions;
class MindmapGraph;
class RenderPositionState;
class TopicTupleList;
struct AnimationStart;
struct BoundingBox;
struct Branch;
struct GlobalPositions;
struct GraphMergeResult;
struct GraphSubtopicFilingResult;
struct GraphSubtopicMoveResult;
struct SiteNode;
struct Subtopic;
struct TopicTuple;
/// The canvas layouts (`Models/MindmapLayoutType.h`).
enum class MindmapLayoutType : int;

/// Makes the start of the animation towards a big map's new layout away from the main
/// thread: runs `job` there and hands its answer to `done` on the main thread.
using AnimationStartRunner =
    std::function<void(std::function<AnimationStart()> job, std::function<void(AnimationStart)> done)>;

/// The settings the canvas reads, copied out of `SettingsManager` by `MindmapCanvasModel`.
struct CanvasSettings {
    /// The zero value is the compact layout, the default.
    MindmapLayoutType layoutType{};
    long long unpinnedTopicCap = 10;
    bool topicAgingEnabled = true;
    bool smallBoxes = false;
    bool operator==(const CanvasSettings&) const = default;
};

/// One wheel or trackpad scroll step: `delta` > 0 zooms in; the flags say whether the
/// gesture (or its momentum) may still continue.
struct ScrollWheelSample {
    double delta = 0.0;
    bool isTrackpad = false;
    bool hasEnded = false;
};

/// The point a zoom keeps fixed on screen.
enum class ZoomAnchor { focusedNode, pointer, visualCentre };

/// One node of a frame as the widget draws and hit-tests it: a box centred on
/// `center` (canvas points, after the frame's node transform, before the container
/// transform), `size` already scaled.
struct CanvasNodeItem {
    enum class Kind { topicBox, subtopic, siteNode };
    Kind kind = Kind::siteNode;
    Uuid id;
    Uuid branchId;
    Point center;
    Size size;
    std::optional<Point> parentCenter;  // connector start
    std::string title;
    std::string subtitle;
    RgbaColor color;
    bool isCurrent = false;
    bool isCollapsed = false;
    double opacity = 1.0;
};

/// Everything one frame draws.
struct CanvasFrame {
    Size canvasSize;
    double renderScale = 1.0;
    Size renderOffset;
    double containerScaleRatio = 1.0;
    Size containerOffset;
    std::optional<CanvasRect> cullRect;
    /// Topics in stacking order, oldest interaction first; per topic its nodes,
    /// topic box last (radial: every topic box after every tree).
    std::vector<CanvasNodeItem> items;
    /// Where the Begin button stands (canvas points, node space).
    Point beginCenter;
    double beginDiameter = 80.0;
    int topicsDrawn = 0;
    int topicsCulled = 0;
    /// The nodes move towards new positions (a layout landing, a map switch): what
    /// connects them changes shape every frame until they arrive.
    bool positionsMoving = false;

    /// A widget point in node space, through the container transform and the pan.
    Point toNodeSpace(Point widgetPoint) const;
    /// A node-space point in widget coordinates (the way back).
    Point toWidget(Point nodePoint) const;
    /// Where an item is drawn, in widget coordinates.
    CanvasRect widgetRect(const CanvasNodeItem& item) const;
    /// Where the Begin button is drawn, in widget coordinates.
    CanvasRect beginWidgetRect() const;

    /// What a widget point falls on: the Begin button, else the item drawn last (topmost)
    /// whose box holds it.
    struct Hit {
        enum class Kind { none, begin, topic, subtopic, siteNode };
        Kind kind = Kind::none;
        Uuid id;
        bool operator==(const Hit&) const = default;
    };
    Hit hitTest(Point widgetPoint) const;
};

/// State and actions of the mind-map canvas without any toolkit: the view transform
/// (zoom, pan, gesture freeze, camera moves), the position pipeline (structure hash,
/// caches, spring animation), the Begin ripples and the per-frame geometry pass. The
/// widget feeds events in and draws what `geometryPass` says; timers and animation
/// times go through the scheduler (its monotonic clock). Main thread only.
class MindmapCanvasState {
public:
    /// The zoom range. A frozen render is magnified by at most the largest over the
    /// render's own scale.
    static constexpr double kSmallestScale = 0.2;
    static constexpr double kLargestScale = 5.0;

    MindmapCanvasState(MindmapGraph& graph, platform::Scheduler& scheduler, CanvasPositionSource& positions);
    ~MindmapCanvasState();
    MindmapCanvasState(const MindmapCanvasState&) = delete;
    MindmapCanvasState& operator=(const MindmapCanvasState&) = delete;

    // ---- Inputs ------------------------------------------------------------------
    void setSettings(const CanvasSettings& settings);
    const CanvasSettings& settings() const { return settings_; }
    /// The start of a big map's animation (at least `minimumPoints` boxes) is made
    /// through `runner`, away from the main thread (`RenderPositionState`).
    void setAnimationStartRunner(AnimationStartRunner runner, std::size_t minimumPoints);
    void setCanvasSize(Size size);
    Size canvasSize() const { return canvasSize_; }
    void setCurrentPageId(std::optional<Uuid> id);
    std::optional<Uuid> currentPageId() const { return currentPageId_; }
    void setModalVisible(bool visible) { modalVisible_ = visible; }
    bool isModalVisible() const { return modalVisible_; }
    void setSuppressScrollDuringProbe(bool value) { suppressScrollDuringProbe_ = value; }
    bool isScrollSuppressedDuringProbe() const { return suppressScrollDuringProbe_; }
    void setNewTopicProbing(bool probing);
    bool isNewTopicProbing() const { return isNewTopicProbing_; }
    void setActive(bool active);
    bool isActive() const { return isActive_; }
    void setViewingDate(std::optional<Date> pastDate);
    bool isViewingPresent() const { return !viewingDate_.has_value(); }
    const std::optional<Date>& viewingDate() const { return viewingDate_; }
    /// Pointer position in canvas points, absent when the pointer is not over the canvas.
    void setPointer(std::optional<Point> location) { pointer_ = location; }

    // Outward callbacks (the window wires them).
    std::function<void()> onBeginClick;
    std::function<void(const SiteNode&)> onPageClick;
    std::function<void()> onPackUpAll;
    std::function<void()> onHideAll;
    std::function<void()> onShowRecent;
    std::function<void()> onShareMap;

    /// Emitted whenever something the widget draws changed.
    sigc::signal<void()>& needsRedraw() { return needsRedraw_; }

    // ---- Frame -------------------------------------------------------------------
    CanvasFrame geometryPass();
    /// True while anything moves (positions, camera, ripples): the widget ticks only then.
    bool isAnimatingAnything() const;
    /// Whether the view is at rest: nothing moves, no scroll waits for a frame, and the
    /// last frame was drawn from the finished layout of the map as it now is.
    bool isAtRest();

    // ---- View transform -----------------------------------------------------------
    double scale() const { return scale_; }
    Size offset() const { return offset_; }
    double renderScale() const { return frozen() ? frozenScale_ : scale_; }
    Size renderOffset() const { return frozen() ? frozenOffset_ : offset_; }
    double containerScaleRatio() const;
    Size containerOffset() const;
    double animationProgress() const;
    bool isAnimating() const { return isAnimating_; }
    bool isGesturing() const { return isGesturing_; }
    BoundingBox contentBoundingBox() const;
    std::optional<CanvasRect> computeCullRect(Size canvasSize);

    void beginGestureFreeze();
    void scheduleGestureSettle(double delay);
    void endGestureFreeze();
    void freezeForAnimation();

    void setZoomScale(double requested, ZoomAnchor anchor, bool duringGesture);
    Size clampPan(Size offset, double scale) const;
    void zoomIn();
    void zoomOut();
    void handleScrollWheelZoom(const ScrollWheelSample& sample);
    static double wheelSettleDelay(const ScrollWheelSample& sample);
    void dragChanged(Size translation);
    void dragEnded();
    void pinchChanged(double magnification);
    void pinchEnded();
    std::optional<Point> focusedNodeWorldPoint() const;
    std::optional<Point> pointerWorldPoint() const;

    // ---- Camera -------------------------------------------------------------------
    void resetView(double toScale, double duration);
    void resetOrRefocusView();
    void scrollToFocus(const Uuid& id);
    void scrollToBranch(const Uuid& branchId);
    void scrollToPage(const Uuid& pageId);
    void scrollToLatestBranch();
    /// A request from the window to bring a node into view (dropped while probing).
    void requestScrollToPage(const Uuid& id);

    // ---- Begin button ---------------------------------------------------------------
    void beginAction();
    void beginTriggered();
    void triggerRipple();
    void triggerReverseRipple();
    struct Ripple {
        double scale = 0.0;
        double opacity = 0.0;
        double hue = 0.55;
    };
    Ripple ripple() const;
    Ripple reverseRipple() const;
    bool isBeginPressed() const { return isBeginPressed_; }
    bool isRippleAnimating() const { return isRippleAnimating_; }
    /// What the Begin button says: "⌛" while a new topic's page is on its way,
    /// "Opening…" while the stored map is still being read (it waits for a file another
    /// program holds locked), else "Begin".
    std::string beginLabel() const;

    // ---- Map actions ----------------------------------------------------------------
    void packUpAll();
    void hideAll();
    void showRecent();
    void shareMap();
    void topicTapped(const Uuid& branchId);
    void siteNodeTapped(const Uuid& siteNodeId);
    std::optional<Uuid> selectedSiteNodeId() const { return selectedSiteNodeId_; }
    /// Topics a topic can be merged into: live topics of the current map, the source excluded.
    std::vector<Branch> mergeCandidates(const Uuid& sourceBranchId) const;
    /// Subtopics a site node can move to: the live subtopics of its topic.
    std::vector<Subtopic> moveTargets(const Uuid& siteNodeId) const;
    std::optional<std::pair<SiteNode, Branch>> findSiteNodeAndBranch(const Uuid& siteNodeId) const;
    /// The name of a topic of the map (empty for none).
    std::string topicName(const Uuid& branchId) const;

    // ---- Menus and pickers -----------------------------------------------------------
    /// The map menu of the Begin button and the empty canvas.
    CanvasMenu mapMenu();
    /// The menus of a topic box, a subtopic box and a site-node card (empty in the past).
    CanvasMenu topicMenu(const Uuid& branchId);
    CanvasMenu subtopicMenu(const Uuid& subtopicId, const Uuid& branchId);
    CanvasMenu siteNodeMenu(const Uuid& siteNodeId);
    /// Open a picker (one at a time: opening one closes another).
    void requestMergeTopic(const Uuid& branchId);
    void requestMergeSubtopic(const Uuid& subtopicId, const Uuid& branchId);
    void requestMoveToSubtopic(const Uuid& siteNodeId);
    bool isPickerOpen() const;
    /// The open picker built from the graph as it stands; `search` filters the topics
    /// of the merge-topic picker by name.
    std::optional<CanvasPicker> picker(const std::string& search = "") const;
    /// Carries out the open picker's action with the chosen row, then closes it.
    void choosePickerRow(const Uuid& id);
    void dismissPicker();
    sigc::signal<void()>& pickerChanged() { return pickerChanged_; }
    std::function<void(const GraphMergeResult&)> onMergeBranch;
    /// A subtopic was folded into `targetId`: where its records' copies stand.
    std::function<void(const GraphSubtopicMoveResult&, const Uuid& targetId, const Uuid& branchId)>
        onSubtopicMerged;
    std::function<void(const Uuid& subtopicId, const Uuid& branchId, const std::optional<Uuid>& siteNodeId)>
        onPageMovedToSubtopic;
    /// The move the picker made, for the history, the web views and the viewer to follow.
    std::function<void(const GraphSubtopicFilingResult&, const Uuid& subtopicId, const Uuid& branchId)>
        onSiteNodeFiledInSubtopic;

    // ---- Positions --------------------------------------------------------------------
    const RenderPositionState& renderPositions() const;
    const std::vector<TopicTuple>& visibleTopics();
    /// How many topics are on view (`visibleTopics`).
    std::size_t visibleTopicCount();
    std::int64_t structureHash();
    const std::unordered_map<Uuid, double>& topicScales();
    double topicScale(const Branch& branch) const;
    /// Where the layout in use draws a topic box (world points, current canvas size).
    Point topicBoxWorldPoint(const Branch& branch) const;

private:
    bool frozen() const { return isAnimating_ || isGesturing_; }
    double now() const { return scheduler_.monotonicNow(); }
    void invalidateTopics();
    double topicScaleForRank(std::optional<int> agingRank) const;
    void rebuildTopics();
    void armSettle(double delay);
    void unfreezeTimerFired(int token);
    /// A move that `yields` (following the newest topic) gives way to any camera move
    /// asked for while it runs: that move starts from wherever the camera is drawn then.
    void startCameraMove(double targetScale, Size targetOffset, double duration, bool yields = false);
    void finishCameraMove(int generation);
    /// True while a move runs that others must wait for; a yielding move is first
    /// stopped where it stands.
    bool cameraMoveBlocks();
    /// Whether a move runs that other moves wait for (`cameraMoveBlocks` would refuse them).
    bool moveRunsToItsEnd() const { return isAnimating_ && !moveYields_; }
    std::optional<GlobalPositions> scrollPositions() const;
    std::vector<const SiteNode*> contentSiteNodes(const Branch& branch, std::vector<SiteNode>& storage,
                                                  std::vector<Subtopic>& subStorage,
                                                  std::vector<const Subtopic*>& subtopics) const;
    void moveCameraToFit(const Branch& branch, Point target, bool includeCentre, double duration);
    void onGraphChanged();
    void onCollapseChanged();
    /// A map comes on show (another map chosen, or the stored map taken in): its
    /// topics are not "new", and the view starts at scale 1 with the map centred.
    void onMapOpened();
    void redraw() { needsRedraw_.emit(); }
    void after(double seconds, std::function<void()> job);
    void runBeginStep();
    void buildItems(CanvasFrame& frame, const DrawnPositions& rendered, bool awaitingLayout);

    MindmapGraph& graph_;
    platform::Scheduler& scheduler_;
    CanvasPositionSource& positionSource_;
    CanvasSettings settings_;
    Size canvasSize_;
    std::optional<Uuid> currentPageId_;
    bool modalVisible_ = false;
    bool suppressScrollDuringProbe_ = false;
    bool isNewTopicProbing_ = false;
    bool isActive_ = true;
    std::optional<Date> viewingDate_;
    std::optional<Point> pointer_;

    // View.
    double scale_ = 1.0;
    double lastScale_ = 1.0;
    Size offset_;
    Size lastOffset_;
    bool isPanningCanvas_ = false;
    bool isAnimating_ = false;
    bool isGesturing_ = false;
    double frozenScale_ = 1.0;
    Size frozenOffset_;
    std::optional<double> settleDeadline_;
    int settleToken_ = 0;
    std::optional<ZoomAnchor> latchedAnchor_;
    std::optional<Point> latchedWorld_;
    bool anchorLatched_ = false;

    // Camera move.
    double moveStart_ = 0.0;
    double moveDuration_ = 0.0;
    double moveEndRatio_ = 1.0;
    Size moveEndOffset_;
    double moveTargetScale_ = 1.0;
    Size moveTargetOffset_;
    int moveGeneration_ = 0;
    bool moveYields_ = false;
    std::optional<Uuid> pendingScrollTarget_;
    bool pendingLatestScroll_ = false;

    // Begin button.
    bool isBeginPressed_ = false;
    bool isRippleAnimating_ = false;
    std::optional<double> rippleStart_;
    std::optional<double> reverseStart_;
    std::optional<double> reverseFadeStart_;
    double reverseFadeFrom_ = 0.0;

    // Selection.
    std::optional<Uuid> selectedSiteNodeId_;

    // Pickers.
    std::optional<Uuid> mergingBranchId_;
    /// The merge picker's suggestions, found once when it opens.
    std::vector<Uuid> suggestedBranchIds_;
    std::optional<std::pair<Uuid, Uuid>> mergingSubtopic_;  // subtopic, its topic
    std::optional<Uuid> moveToSubtopicPageId_;
    sigc::signal<void()> pickerChanged_;

    // Positions.
    struct Positions;
    /// The spring animation, the positions last drawn and the bounds measured on them.
    std::unique_ptr<Positions> positions_;
    bool renderedValid_ = false;
    bool renderedSettled_ = false;
    std::int64_t renderedHash_ = 0;
    MindmapLayoutType renderedLayout_{};
    Size renderedSize_;
    std::shared_ptr<const TopicTupleList> topics_;
    bool topicsValid_ = false;
    std::int64_t hash_ = 0;
    std::unordered_map<Uuid, double> scales_;
    std::unordered_map<Uuid, double> opacities_;
    std::size_t lastBranchCount_ = 0;

    sigc::signal<void()> needsRedraw_;
    std::vector<sigc::connection> connections_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
