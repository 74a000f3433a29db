#pragma once

#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Upkeep/FormSubmitPropagation.h"
#include "ViewModels/Upkeep/SubtopicNamer.h"
#include "ViewModels/Upkeep/TLDRCardModel.h"
#include "ViewModels/Upkeep/TopicRefiner.h"
#include "ViewModels/Upkeep/TopicSummaries.h"
#include "ViewModels/Upkeep/UpkeepParts.h"

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::summary_propagation {
struct Outcome;
}

namespace ombrel {

class MindmapGraph;
class TopicSummaryStore;
class TopicUpkeepHost;

/// The upkeep of the map's topics: naming a new topic from its first page, carrying
/// summaries up from site nodes and subtopics, and the parts that keep names and
/// summaries fresh: the refinement of topic names (`refiner`), the naming of subtopics
/// (`subtopics`), the topics' summary documents (`summaries`), the TL;DR card of the
/// page on screen (`tldr`) and the carrying up of a site node's content after a form
/// was submitted in its page (`formSubmits`). Owns their queues and tasks; calls the
/// parts below it (`UpkeepParts`), reaches the page pane and the site node on show
/// through its host, and tells the page filer of a page to file by a signal
/// (`pageReadyForFiling`). A backend coming into place queues the names never refined
/// (`followBackendArrivals`). Main thread only.
class TopicUpkeep {
public:
    /// `summaryStore` keeps the topics' summary documents.
    TopicUpkeep(TopicUpkeepHost& host, UpkeepParts parts, std::unique_ptr<TopicSummaryStore> summaryStore);
    ~TopicUpkeep();
    TopicUpkeep(const TopicUpkeep&) = delete;
    TopicUpkeep& operator=(const TopicUpkeep&) = delete;

    TopicRefiner& refiner() { return refiner_; }
    SubtopicNamer& subtopics() { return subtopics_; }
    TopicSummaries& summaries() { return summaries_; }
    TLDRCardModel& tldr() { return tldr_; }
    FormSubmitPropagation& formSubmits() { return formSubmits_; }

    /// From now on, every backend the choice puts in place where there was none queues
    /// the names the AI never refined (`queueUnrefinedTopics`), while the upkeep lives.
    void followBackendArrivals();

    /// A page read for naming goes on to be analysed and filed (url, its HTML, title,
    /// site node, topic, description); the page filer listens.
    using PageReadyForFiling = sigc::signal<void(const Url& url, const std::string& html, const std::string& title,
                                                 const Uuid& siteNodeId, const Uuid& branchId,
                                                 const std::string& description)>;
    PageReadyForFiling& pageReadyForFiling() { return pageReadyForFiling_; }

    /// Asks for a refinement of the topic's name (the refiner's, unless a test puts its own).
    std::function<void(const Uuid&)> queueBranchForRefinement;

    // ---- Naming topics from their pages (TopicUpkeep.cpp) -------------------------------
    /// A page the map filed as a new page: reads its HTML, title and description; the
    /// first page of a topic names it, a later one gives its page record its title.
    platform::Task<void> triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId, Uuid branchId);
    /// Names a new topic from its first page: the search query, the backend's analysis
    /// (through the page-analysis queue), or the fallback. Never leaves "Loading..." nor "".
    platform::Task<void> nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, std::string html, std::string title,
                                      std::string metaDescription);
    /// Writes a chosen name into the map (looked up by id now) and saves.
    void updateBranchAndSiteNodeTopic(const Uuid& branchId, const Uuid& siteNodeId, const Url& url,
                                      const std::string& topic, const std::string& title,
                                      const std::optional<std::string>& summary);

    // ---- Carrying summaries up, and the requests for names (TopicUpkeepPropagation.cpp) --
    /// Rebuilds the node's summary (with its children's), its ancestors', and carries it
    /// up through its subtopics to the topic. With `triggerRefinement` each subtopic
    /// passed is queued for naming and the topic's name refinement is requested; with
    /// `scheduleRefresh` (a page analysed or summarised anew) the topic's suggested sites,
    /// and its subtopic's when the node is filed in one, are refreshed too.
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                      bool scheduleRefresh = false);
    /// Rebuilds the summaries of a subtopic's site nodes and the subtopic's, and carries
    /// them up through its parent subtopics to the topic (one rebuild for page filing,
    /// drops and the naming passes). With `triggerRefinement` every subtopic passed is
    /// queued for naming (`forceRefinement`: the first is named even when its name was
    /// refined and it holds no new pages) and the topic's name refinement is requested.
    void propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId, bool triggerRefinement,
                                      bool forceRefinement = false);
    /// A backend came where there was none: the topics that took a fallback name
    /// because no AI answered (`noteNamedWithoutAI`), in any map, are queued for their
    /// name at once; then the live topics of the current map whose name the AI never
    /// refined, and their subtopics never named, go through the refiner's paced sweep.
    /// Returns at once.
    void queueUnrefinedTopics();
    /// The topic took a fallback name because no AI answered (none was in place, or its
    /// request failed): it is named as soon as a backend is back, ahead of the sweep.
    void noteNamedWithoutAI(const Uuid& branchId);
    /// The user's command: the topic of the site node on show and all its live
    /// subtopics are named again by the held backend, whatever their state.
    void reanalyzeCurrentTopicNaming();

private:
    MindmapGraph* mindmap() const;
    /// Where the topic stands in the map; none without a map or such a topic.
    std::optional<std::size_t> topicIndex(const Uuid& branchId) const;
    /// After a propagation: with `triggerRefinement` each subtopic it passed is queued for
    /// naming (`forceFirst`: the first forced) and the topic's name refinement is requested.
    void finishPropagation(const summary_propagation::Outcome& outcome, const Uuid& branchId,
                           bool triggerRefinement, bool forceFirst);

    TopicUpkeepHost& host_;
    UpkeepParts parts_;
    PageReadyForFiling pageReadyForFiling_;
    sigc::connection backendArrivals_;
    /// The topics `noteNamedWithoutAI` was told of, oldest first.
    std::vector<Uuid> namedWithoutAI_;
    TopicRefiner refiner_;
    SubtopicNamer subtopics_;
    TopicSummaries summaries_;
    TLDRCardModel tldr_;
    FormSubmitPropagation formSubmits_;
    /// Checked by naming tasks after each wait: the upkeep may be gone.
    platform::LifetimeGuard namingAlive_;
};

}  // namespace ombrel
