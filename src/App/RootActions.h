#pragma once

#include <sigc++/connection.h>

#include "App/RootState.h"
#include "Platform/LifetimeGuard.h"

#include <functional>

namespace ombrel::platform {
class Scheduler;
}

namespace ombrel::app {

class BrowserWindowModel;

/// The widths of the split layout's columns for one layout pass, from the root
/// view's state and the width `W` offered to the layout. Never stored: every pass
/// computes them afresh.
struct SplitLayoutWidths {
    double mapPaneWidth = 0.0;
    /// The canvas keeps the full width while the divider is dragged in map mode.
    double canvasWidth = 0.0;
    bool showsFullControls = false;
    bool showsDividerGrip = false;
    bool operator==(const SplitLayoutWidths&) const = default;
};

namespace split_layout {
/// Width of the divider grip and of the page trough, as the map side counts them.
inline constexpr double dividerWidth = 20.0;
inline constexpr double troughWidth = 110.0;
/// The map pane never gets narrower than this while the viewer is shown beside it.
inline constexpr double minimumMapPaneWidth = 212.0;
inline constexpr double maximumRatio = 0.7;

SplitLayoutWidths widths(const RootState& state, double width);
/// The width the map pane gets at `ratio` before the minimum applies.
double rawMapWidth(double ratio, double width, bool troughVisible);
}  // namespace split_layout

/// The root view's actions that move its panes: the split layout's divider drag
/// (throttled to 30 applications a second, snapping the viewer to full width when
/// the map would become too narrow), and the list/map switch that follows the map
/// pane's width. GTK-free; the window sends it the pointer's steps and lays its
/// columns out from `widths`.
class RootActions {
public:
    RootActions(BrowserWindowModel& root, platform::Scheduler& scheduler);
    ~RootActions() { ledgerWait_.disconnect(); }

    SplitLayoutWidths widths(double width) const;

    void dividerDragStarted();
    /// One drag step: `translation` points since the drag began, in a layout `width` wide.
    void dividerDragged(double translation, double width);
    /// Applies the last ratio of the drag and remembers it in the settings.
    void dividerDragEnded();
    /// The layout's width changed: the list/map switch follows it.
    void windowWidthChanged(double width);

    /// The window was shown: the first time in a run, the last page of the navigation
    /// history comes back (with the viewer and trough as the user left them), or the
    /// map shows alone when there is nothing to bring back.
    void onRootViewAppear();
    /// With nothing to bring back, keep the page viewer (and the start page in it) on
    /// show rather than showing the map alone.
    bool keepsViewerWhenNothingToRestore = false;
    void restorePageViewerState();

private:
    /// The viewer starts hidden without changing the remembered setting.
    void startHidden();

    BrowserWindowModel& root_;
    platform::Scheduler& scheduler_;
    platform::LifetimeGuard guard_;
    /// The restore waiting for the navigation ledger's stored trails.
    sigc::connection ledgerWait_;
};

}  // namespace ombrel::app
