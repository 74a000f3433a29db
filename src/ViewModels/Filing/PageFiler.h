#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Services/AI/PageAnalysisQueue.h"
#include "ViewModels/Shared/PageFiling.h"

#include <sigc++/sigc++.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace ombrel {

class AIBackendSelector;
class MindmapGraph;
class PageCapture;
class PageFilerHost;
class TopicUpkeep;
struct SiteNode;

/// Analysis of the pages the user visits and their filing into the map: a page is
/// analysed once its navigation settled, and the answer updates its site node where
/// it stands, names a topic still waiting for its name, or files the page afresh in
/// the topic the analysis chose. Owns the record of recent analyses; asks the choice of
/// AI backend (through its page-analysis queue), tells the page capture and topic upkeep
/// what changed, and tells whoever follows reshapings of the map (the drop handler) of a
/// page refiled under new ids (`pagesRefiled`). Main thread only.
class PageFiler {
public:
    /// The parts below the filer that it calls; they outlive it.
    struct Parts {
        AIBackendSelector& ai;
        PageCapture& capture;
        TopicUpkeep& upkeep;
    };
    PageFiler(PageFilerHost& host, Parts parts);
    ~PageFiler();
    PageFiler(const PageFiler&) = delete;
    PageFiler& operator=(const PageFiler&) = delete;

    /// Analyses a page the user reached and files the answer into the map. Repeats of
    /// an address within 5 s and of a host within 2 s, and redirect pages, are dropped.
    /// `existingPageId` names the site node the page is tracked under. Never throws.
    platform::Task<void> analyzePage(Url url, std::string html, std::string title, std::optional<Uuid> existingPageId,
                                     std::optional<Uuid> existingBranchId, std::string metaDescription);
    /// Files an analysed page: dropped when its site node was closed meanwhile, names a
    /// topic still "Loading...", updates the site node where it stands, or closes it in
    /// its topic and places the page afresh (the chosen topic, a box of the same site,
    /// or the current map's topic of that name). Answers the topic holding it now.
    std::optional<Uuid> updatePageInMindmap(const Url& url, const std::string& title, const std::string& topic,
                                            const std::optional<Uuid>& parentId,
                                            const std::optional<Uuid>& existingPageId,
                                            const std::optional<Uuid>& existingBranchId,
                                            const std::optional<Uuid>& targetBranchId,
                                            const std::optional<std::string>& description);
    /// A hard reload of a known page: its description becomes the backend's new summary.
    platform::Task<void> refreshPageSummary(std::string content, Url url, Uuid siteNodeId, Uuid pageId);
    /// A refiled page went on under new ids: site nodes (old id to new) and pages.
    using PagesRefiled = sigc::signal<void(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                           const std::unordered_map<Uuid, Uuid>& pageMapping)>;
    PagesRefiled& pagesRefiled() { return pagesRefiled_; }
    /// A page that topic upkeep read goes on here to be analysed and filed, while the
    /// filer lives.
    void followPagesReadyForFiling();
    /// One analysis of a page through the choice's queue (joined with the same address's
    /// recent one).
    platform::Task<PageAnalysisQueue::Answer> queuedPageAnalysis(Url url, std::string html, std::string title,
                                                                 std::string metaDescription);
    /// The start of a page's markup that an analysis reads; what follows names nothing new.
    static constexpr std::size_t kMaxAnalysedMarkupBytes = 1u << 20;

private:
    /// Where a page's web view binding stood before its site node left its topic.
    struct MovedBinding {
        Uuid siteNodeId;
        std::optional<Uuid> pageId;
        std::optional<Uuid> boundWebViewId;
    };
    std::optional<Uuid> placeAnalysedPage(const Url& url, const std::string& title, const std::string& topic,
                                          const std::optional<Uuid>& parentId, const std::optional<Uuid>& existingPageId,
                                          const std::optional<Uuid>& existingBranchId,
                                          const std::optional<Uuid>& targetBranchId,
                                          const std::optional<std::string>& description,
                                          const std::optional<MovedBinding>& moved);
    void keepWebViewOnRefiledPage(const MovedBinding& moved, const Uuid& siteNodeId, const Url& url);
    /// The live pages of `url` in the topic: their text changed with their filing.
    void notePageTextChanged(const std::optional<Uuid>& topicId, const Url& url);
    /// Files a site node in the current map's live topic of that name (made when missing).
    void addPageToMindmap(SiteNode siteNode, const std::string& branchName);

    PageFilerHost& host_;
    Parts parts_;
    PagesRefiled pagesRefiled_;
    sigc::connection pagesReady_;
    page_filing::RecentAnalyses recentlyAnalyzedURLs_;
    /// Checked by analysis tasks after each wait: the filer may be gone.
    platform::LifetimeGuard namingAlive_;
};

}  // namespace ombrel
