/*
 * Assembles the canvas from its parts: it owns the position source, the canvas state that reads
 * from it and two workers, and wires them to the graph, the settings and the app's notifications.
 * A change of one of four settings rereads them all into a `CanvasSettings` for the state. Heavy
 * layouts and animation starts go to the workers, and their results return through the callbacks
 * the source and the state passed along. Teardown runs in the opposite direction: first the
 * handlers, then the workers.
 */
#include "App/Canvas/MindmapCanvasModel.h"

#include "App/AppNotifications.h"
#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/PositionAnimation.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"
#include "Sharing/ShareNotifications.h"

namespace ombrel {

namespace {

/// `job` run below the frames' priority: work for the map gives way to the map drawn
/// meanwhile.
template <typename Result>
std::function<Result()> belowCanvasFrames(std::function<Result()> job) {
    return [job = std::move(job)] {
        // Called inside the wrapper so that it lowers the worker that runs the job, not the thread
        // that submits it.
        platform::lowerCallingThread();
        return job();
    };
}

}  // namespace

// The state is built from `*source_`, so `source_` must stay declared before `state_`: members are
// initialised in the order of their declaration. The graph is held by reference and must outlive
// the model. `settings` may be null, which leaves the canvas on its default settings.
MindmapCanvasModel::MindmapCanvasModel(MindmapGraph& graph, SettingsManager* settings, PersistentPositionStore* store)
    : graph_(graph),
      settings_(settings),
      source_(std::make_unique<CanvasPositionSource>(PositionCache::shared(), store)),
      state_(std::make_unique<MindmapCanvasState>(graph, platform::Scheduler::main(), *source_)),
      layoutWorker_(std::make_unique<platform::SerialWorker>("canvas-layout")),
      startWorker_(std::make_unique<platform::SerialWorker>("canvas-start")) {
    auto& center = platform::NotificationCenter::defaultCenter();
    state_->onBeginClick = [] { platform::NotificationCenter::defaultCenter().post(notifications::triggerSearch); };
    state_->onShareMap = [] {
        platform::NotificationCenter::defaultCenter().post(notifications::ombrelShareCurrentMap);
    };
    // These three capture the graph itself and not `this`, so they depend on the graph's lifetime
    // alone.
    state_->onPackUpAll = [&graph] { graph.packUpAllBranches(); };
    state_->onHideAll = [&graph] { graph.hideAllBranches(); };
    state_->onShowRecent = [&graph] { graph.showRecentBranches(); };
    observers_.push_back(
        center.addObserver(notifications::triggerBegin, [this](const auto&) { state_->beginTriggered(); }));

    // The signals report later changes, so the current values are read once here.
    readSettings();
    if (settings_) {
        // One handler serves all four settings, because the state takes them as a whole.
        auto reread = [this](const auto&) { readSettings(); };
        connections_.push_back(settings_->mindmapLayoutType.changed().connect(reread));
        connections_.push_back(settings_->unpinnedTopicCap.changed().connect(reread));
        connections_.push_back(settings_->topicAgingEnabled.changed().connect(reread));
        connections_.push_back(settings_->websiteBoxSize.changed().connect(reread));
    }

    // Layouts of big maps run on their own thread; small ones are quicker in place.
    source_->setBackgroundRunner(
        [this](std::function<GlobalPositions()> job, std::function<void(GlobalPositions)> done) {
            layoutWorker_->submit<GlobalPositions>(belowCanvasFrames(std::move(job)), std::move(done));
        },
        kBackgroundMinimum);
    // So does the start of the animation towards a heavy map's new layout.
    state_->setAnimationStartRunner(
        [this](RenderPositionState::StartJob job, std::function<void(AnimationStart)> done) {
            startWorker_->submit<AnimationStart>(belowCanvasFrames(std::move(job)), std::move(done));
        },
        kBackgroundMinimum);

    connections_.push_back(state_->pickerChanged().connect([this] { pickerChanged_.emit(); }));
    // The graph can change under an open picker, so its listeners are told then too; with no
    // picker open, graph changes are not passed on.
    connections_.push_back(graph_.changed().connect([this] {
        if (state_->isPickerOpen()) pickerChanged_.emit();
    }));
}

// The handlers capture `this`, so they are removed first and cannot reach a model that is being
// taken apart. The workers are reset by hand because their jobs' callbacks lead back into the
// state and the source, which must still exist while the workers finish.
MindmapCanvasModel::~MindmapCanvasModel() {
    observers_.clear();
    for (auto& c : connections_) c.disconnect();
    // The workers finish what they hold before the state and the source they answer go.
    startWorker_.reset();
    layoutWorker_.reset();
}

int MindmapCanvasModel::layoutEngineRuns() const { return source_->engineRuns(); }

bool MindmapCanvasModel::isLayingOut() const { return source_->isLayingOut(); }

// A null `settings` gives the defaults of `CanvasSettings`. The box size is reduced to a flag:
// every option other than `small` counts as not small.
CanvasSettings MindmapCanvasModel::settingsOf(const SettingsManager* settings) {
    CanvasSettings s;
    if (settings) {
        s.layoutType = settings->mindmapLayoutType.get();
        s.unpinnedTopicCap = settings->unpinnedTopicCap.get();
        s.topicAgingEnabled = settings->topicAgingEnabled.get();
        s.smallBoxes = settings->websiteBoxSize.get() == WebsiteBoxSizeOption::small;
    }
    return s;
}

void MindmapCanvasModel::readSettings() { state_->setSettings(settingsOf(settings_)); }

}  // namespace ombrel
