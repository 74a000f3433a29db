#pragma once

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/AI/PageAnalysisQueue.h"

#include <memory>
#include <optional>
#include <string>

namespace ombrel {

class AIBackend;
class MindmapGraph;
class WebViewRegistry;

/// What the topic upkeep reaches of the browser around it: the map, the AI backend,
/// the page on screen and the few browser actions its work ends in. The browser view
/// model is the program's host; tests hand a small fake. Main thread only.
class TopicUpkeepHost {
public:
    virtual ~TopicUpkeepHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The current AI backend, whatever its provider; none when none can be built.
    virtual std::shared_ptr<AIBackend> aiBackend() const = 0;
    /// The current AI backend, built now when there is none yet.
    virtual std::shared_ptr<AIBackend> ensureAIBackend() = 0;

    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;

    /// The pool of web views (bound pages and the active one).
    virtual WebViewRegistry& webViewRegistry() const = 0;
    /// The web view whose page is on screen: the active one, else the placeholder.
    virtual platform::WebViewPtr pageOnScreen() const = 0;
    /// The website data store of the map on show (hidden loads use its cookies).
    virtual std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const = 0;

    /// One analysis of a page through the page-analysis queue (joined with a recent
    /// request for the same address).
    virtual platform::Task<PageAnalysisQueue::Answer> analysePage(Url url, std::string html, std::string title,
                                                                  std::string description) = 0;
    /// Analyses a page and files it into the map (started, not awaited).
    virtual void fileAnalysedPage(Url url, std::string html, std::string title, Uuid siteNodeId, Uuid branchId,
                                  std::string description) = 0;
    /// Asks for fresh suggested sites of a topic (and subtopic).
    virtual void scheduleSuggestionRefresh(const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                           bool force) = 0;
    /// Asks, a while later, for the topic's chat suggestions (a debounced refresh).
    virtual void scheduleChatSuggestionRefresh(const Uuid& branchId) = 0;
    /// The page's title, description or TL;DR summary, or its site node's topic or
    /// summary, changed: its vector is made again from what they hold now (its text is
    /// read now).
    virtual void pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId) = 0;
    /// Shows a page of a site node the map holds.
    virtual void showPage(const Url& url, const SiteNode& node, const Uuid& pageId) = 0;
    /// Pins a page of a site node.
    virtual void pinPage(const Uuid& siteNodeId, const Uuid& pageId) = 0;
};

}  // namespace ombrel
