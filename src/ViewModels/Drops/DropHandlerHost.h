#pragma once

namespace ombrel {

/// What the drop handler asks of the view model that owns it: the page trough it
/// publishes. The browser view model is the program's host; tests hand a small fake.
/// Main thread only.
class DropHandlerHost {
public:
    virtual ~DropHandlerHost() = default;

    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
