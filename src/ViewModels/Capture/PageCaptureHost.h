#pragma once

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/WebView.h"

#include <optional>

namespace ombrel {

class MindmapGraph;
class WebViewRegistry;

/// What the page capture reaches of the browser around it: the map, the pool of web
/// views, the page pane and the site node on show, the embedding service, and the
/// pause its tasks share with the browser's. The browser view model is the program's
/// host; tests hand a small fake. Main thread only.
class PageCaptureHost {
public:
    virtual ~PageCaptureHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The pool of web views: what each is bound to and its pending navigation.
    virtual WebViewRegistry& webViewRegistry() const = 0;
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// The site node on show, and a new copy of it after its record changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// Waits, unless the browser closes first (then it returns at once).
    virtual platform::Task<void> pauseWhileOpen(double seconds) = 0;

    /// Hands a page's text to the embedding service, which stores its vector off the
    /// main thread once the map's store has written the page's row.
    virtual void queuePageEmbedding(const Page& page, const SiteNode& siteNode) = 0;
    /// The map's store has written a save: vectors waiting for their pages' rows are
    /// stored now.
    virtual void queueEmbeddingsAfterMapSave() = 0;
};

}  // namespace ombrel
