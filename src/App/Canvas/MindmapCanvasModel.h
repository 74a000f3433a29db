#pragma once

#include <memory>
#include <vector>

#include <sigc++/sigc++.h>

#include "App/Canvas/MindmapCanvasState.h"
#include "Platform/NotificationCenter.h"

namespace ombrel {

class MindmapGraph;
class PersistentPositionStore;
class SettingsManager;
namespace platform {
class SerialWorker;
}

/// The canvas without its widget: the state with the position source it draws from, the
/// threads that lay out heavy maps and make the starts of their animations, the settings
/// the state follows, and the map's commands its menus and its Begin button carry out
/// ("Pack Up All", "Hide All", "Show Recent", a search, sharing the map). The widget
/// feeds events to `state()` and draws what it says. Main thread only.
class MindmapCanvasModel {
public:
    /// Maps with at least this many boxes are laid out, and their animations started,
    /// away from the main thread.
    static constexpr std::size_t kBackgroundMinimum = 1500;

    /// `settings` may be null (defaults are used); `store` is the persistent position
    /// cache (null: none).
    MindmapCanvasModel(MindmapGraph& graph, SettingsManager* settings, PersistentPositionStore* store);
    ~MindmapCanvasModel();
    MindmapCanvasModel(const MindmapCanvasModel&) = delete;
    MindmapCanvasModel& operator=(const MindmapCanvasModel&) = delete;

    MindmapCanvasState& state() { return *state_; }
    const MindmapCanvasState& state() const { return *state_; }
    /// Emitted when the picker on show is to be drawn afresh: one opened, closed or
    /// changed, or the map changed while one is open.
    sigc::signal<void()>& pickerChanged() { return pickerChanged_; }
    /// How many times a layout engine ran for this canvas.
    int layoutEngineRuns() const;
    /// True while a heavy map is being laid out away from the main thread.
    bool isLayingOut() const;

    /// What the canvas reads of `settings` (the defaults for none).
    static CanvasSettings settingsOf(const SettingsManager* settings);

private:
    void readSettings();

    MindmapGraph& graph_;
    SettingsManager* settings_;
    std::unique_ptr<CanvasPositionSource> source_;
    std::unique_ptr<MindmapCanvasState> state_;
    /// Lays out heavy maps away from the main thread.
    std::unique_ptr<platform::SerialWorker> layoutWorker_;
    /// Makes the start of a heavy map's animation away from the main thread.
    std::unique_ptr<platform::SerialWorker> startWorker_;
    sigc::signal<void()> pickerChanged_;
    std::vector<sigc::connection> connections_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace ombrel
