#pragma once

// The records below every part of the browser view model: the map, the web view pool
// and its navigation states. The view model owns them and hands them to each part
// through that part's host, which is one of these; tests hand a part a small fake over
// their own records.

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;

/// The records a part of the browser works on. Main thread only.
class BrowserRecordsHost {
public:
    virtual ~BrowserRecordsHost() = default;

    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    /// The pool of web views (their ids, and whether a web view is still in it).
    virtual WebViewRegistry& registry() const = 0;
    /// The navigation states the web-view delegate reads the phases of loads from.
    virtual NavigationStateStore& navigationStates() const = 0;
};

}  // namespace ombrel
