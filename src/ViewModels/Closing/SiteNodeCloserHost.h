#pragma once

// What closing pages and site nodes reaches of the rest of the browser: the map, the
// web view pool and the page trough that follows the node on show. The view model is
// the program's host; tests hand the closer a small fake.

namespace ombrel {

class MindmapGraph;
class WebViewRegistry;

/// The calls the closer makes into the rest of the browser. Main thread only.
class SiteNodeCloserHost {
public:
    virtual ~SiteNodeCloserHost() = default;

    // ---- What the closer works on ----------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;

    // ---- What comes on screen after --------------------------------------------------
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
