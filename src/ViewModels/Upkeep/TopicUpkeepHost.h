#pragma once

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"

#include <optional>

namespace ombrel {

class MindmapGraph;
class WebViewRegistry;

/// What the topic upkeep reaches of the browser around it: the map, the site node on
/// show and the page on screen. The browser view model is the program's host; tests
/// hand a small fake. Main thread only.
class TopicUpkeepHost {
public:
    virtual ~TopicUpkeepHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;

    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;

    /// The pool of web views (bound pages and the active one).
    virtual WebViewRegistry& webViewRegistry() const = 0;
    /// The web view whose page is on screen: the active one, else the placeholder.
    virtual platform::WebViewPtr pageOnScreen() const = 0;
};

}  // namespace ombrel
