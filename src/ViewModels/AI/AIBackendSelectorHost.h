#pragma once

namespace ombrel {

class MindmapGraph;

/// What the choice of AI backend reaches of the browser around it: the map (its topics
/// are offered when a page is analysed) and the one call that follows a backend coming
/// into place where there was none. The browser view model is the program's host;
/// tests hand a small fake. Main thread only.
class AIBackendSelectorHost {
public:
    virtual ~AIBackendSelectorHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// A backend is in place where there was none: the topics and subtopics the model
    /// never named are queued for naming.
    virtual void aiBackendBecameAvailable() = 0;
};

}  // namespace ombrel
