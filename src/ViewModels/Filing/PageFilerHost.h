#pragma once

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/AI/AIBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ombrel {

class MindmapGraph;

/// What the page filer reaches of the browser around it: the map, the AI backend,
/// the site node on show, and the browser's follow-ups of a filed page (the page
/// flow, Back and Forward, the topic upkeep). The browser view model is the program's
/// host; tests hand a small fake. Main thread only.
class PageFilerHost {
public:
    virtual ~PageFilerHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The current AI backend, built now when there is none yet.
    virtual std::shared_ptr<AIBackend> ensureAIBackend() = 0;
    /// Asks the current backend to analyse a page; none when there is no backend or the
    /// request failed. Never throws.
    virtual platform::Task<std::optional<PageAnalysis>> requestPageAnalysis(Url url, std::string html,
                                                                            std::string title,
                                                                            std::string description) = 0;

    /// The site node on show, and a new copy of it after the map changed.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    virtual void setCurrentSiteNode(std::optional<SiteNode> node) = 0;
    /// The live root site node of the same site in the topic, other than `excluding`.
    virtual std::optional<SiteNode> siteNodeOfSameSite(const Url& url, const Uuid& branchId,
                                                      const std::optional<Uuid>& excluding) const = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
    /// Back and Forward and the web views follow site nodes and pages to their new ids.
    virtual void followRefiledPages(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                    const std::unordered_map<Uuid, Uuid>& pageMapping) = 0;

    /// The page's title or description, or its site node's topic or summary, changed:
    /// its vector is made again from what they hold now (its text is read now).
    virtual void pageTextChanged(const Uuid& siteNodeId, const Uuid& pageId) = 0;

    /// The topic upkeep: asks for a refinement of the topic's name.
    virtual void queueBranchForRefinement(const Uuid& branchId) = 0;
    /// The topic upkeep: carries the site node's summary up to its topic.
    virtual void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                              bool scheduleRefresh) = 0;
};

}  // namespace ombrel
