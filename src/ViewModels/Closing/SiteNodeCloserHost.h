#pragma once

// What closing pages and site nodes reaches of the rest of the browser: the map, the
// web view pool, the saved states of pages, the subtopics a closed node may leave
// empty, and what comes on screen after (a step back through the history, or a page
// of a site node opened the ordinary way). The view model is the program's host; tests
// hand the closer a small fake.

#include "Models/SiteNode.h"
#include "Platform/Uuid.h"

#include <optional>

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
    /// Forgets what is kept of a page for putting its web view back: its saved state
    /// and still image, and a capture of them still on its way.
    virtual void forgetSavedState(const Uuid& pageId) = 0;
    /// Removes the subtopic `subtopicId` of the topic, and the subtopics above it, once
    /// they hold nothing live.
    virtual void pruneEmptySubtopics(const Uuid& branchId, const std::optional<Uuid>& subtopicId) = 0;

    // ---- What comes on screen after --------------------------------------------------
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
    /// Back and Forward, and what follows them, read the history again.
    virtual void refreshNavigationFlags() = 0;
    /// Whether a step back through the history leads anywhere, as the last
    /// `refreshNavigationFlags` found.
    virtual bool canNavigateBack() = 0;
    /// Steps back through the history.
    virtual void navigateBack() = 0;
    /// Opens a page of the site node the ordinary way (the node's own choice of page).
    virtual void loadPageFromNode(const SiteNode& node) = 0;
};

}  // namespace ombrel
