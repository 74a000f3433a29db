#pragma once

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>

namespace ombrel {

class MindmapGraph;

/// What the page filer reaches of the browser around it: the map, the site node on
/// show and the page flow that follows it. The browser view model is the program's
/// host; tests hand a small fake. Main thread only.
class PageFilerHost {
public:
    virtual ~PageFilerHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
