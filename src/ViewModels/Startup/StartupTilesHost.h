#pragma once

namespace ombrel {

/// What the startup tiles ask of the view model that owns them: its change notification
/// and the page trough it publishes. The browser view model is the program's host; tests
/// hand a small fake. Main thread only.
class StartupTilesHost {
public:
    virtual ~StartupTilesHost() = default;

    /// Something the views show of pages may differ (the dock redraws).
    virtual void announceChange() = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
