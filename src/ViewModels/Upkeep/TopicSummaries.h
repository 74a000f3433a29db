#pragma once

#include "Models/Branch.h"
#include "Models/Page.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Observable.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Upkeep/UpkeepParts.h"

#include <sigc++/sigc++.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace ombrel {

class AIBackend;
class MindmapGraph;
class OmbrelDocSchemeHandler;
class TopicSummaryStore;
class TopicUpkeepHost;
struct OmbrelDocURL;

/// Topic summaries: the live pages of a topic are read (from their live web views, or
/// by a hidden web view that loads the page), summarised page by page by the AI backend
/// and reduced into one digest, which is rendered, stored and shown in the topic's pinned
/// summary page ("ombrel-doc://topic-summary/<topic id>"). Owns the summaries' store and
/// the one "ombrel-doc" handler every web view is made with. Main thread only.
class TopicSummaries {
public:
    /// Keeps the summaries in `store`.
    TopicSummaries(TopicUpkeepHost& host, UpkeepParts parts, std::unique_ptr<TopicSummaryStore> store);
    ~TopicSummaries();
    TopicSummaries(const TopicSummaries&) = delete;
    TopicSummaries& operator=(const TopicSummaries&) = delete;

    /// Reads the live pages of a live topic, has the AI backend summarise each and
    /// reduce them into one digest, and shows it in the topic's pinned summary page
    /// (made on first use). A topic already being summarised is left alone; without a
    /// backend able to summarise, the AI setup wizard is asked for instead.
    void generateTopicSummary(const Uuid& branchId);
    /// A button of a summary document ("regenerate", "publish"): checked against the
    /// document the sending view shows; anything else is dropped with one log line.
    void handleTopicSummaryAction(const nlohmann::json& body, platform::WebView& sender);
    /// Reloads the views showing the topic's summary: the active one and the one bound
    /// to the summary page.
    void reloadSummaryWebView(const Uuid& branchId);
    /// The page's TL;DR, else its description, trimmed; none when both are blank.
    static std::optional<std::string> storedSummary(const Page& page);
    /// A topic's summary page was made: its page (site node, page) asks to be pinned.
    sigc::signal<void(const Uuid& siteNodeId, const Uuid& pageId)>& pinRequested() { return pinRequested_; }
    TopicSummaryStore* topicSummaryStore() const { return topicSummaryStore_.get(); }
    /// The handler of the program's "ombrel-doc" documents, which the web view factory
    /// registers on every configuration a view is made with.
    const std::shared_ptr<OmbrelDocSchemeHandler>& documentHandler() const { return ombrelDocHandler_; }
    /// Serves the pages agents write under the same scheme; unset: none is served.
    std::function<void(const Uuid& pageId, std::function<void(std::optional<std::string>)> answer)> agentPageDocuments;
    /// Topics whose summary is being made.
    std::unordered_set<Uuid> topicSummariesInFlight;
    /// A toolbar request to publish or take down a summary, waiting for the user's yes
    /// in the window (a page's script can post what a button posts).
    struct PendingPublish {
        bool unpublish = false;
        Uuid branchId;
        std::string topicName;
        bool operator==(const PendingPublish&) const = default;
    };
    platform::Observable<std::optional<PendingPublish>> pendingPublish;
    /// The last failure of a publication or take-down, as the user reads it.
    platform::Observable<std::optional<std::string>> publishError;
    void confirmPendingPublish();
    void cancelPendingPublish() { pendingPublish.set(std::nullopt); }
    /// Topics whose publication or take-down runs.
    std::unordered_set<Uuid> topicSummaryPublishesInFlight;
    /// Why the last run of a topic that has a summary failed: shown beside the summary,
    /// which stays as it was (cleared by the next run's start).
    std::unordered_map<Uuid, std::string> regenerationFailures;
    /// At most this many pages are read and summarised at once.
    static constexpr std::size_t kSummaryPageTasks = 6;

private:
    struct SummaryContent {
        std::string text;
        std::optional<Url> imageURL;
    };
    struct SummaryMapResult;
    void serveOmbrelDoc(const OmbrelDocURL& document, std::function<void(std::optional<std::string>)> answer);
    platform::Task<void> runTopicSummaryGeneration(Branch branch, std::shared_ptr<AIBackend> backend);
    platform::Task<std::optional<SummaryMapResult>> summarizeCandidatePage(std::size_t index, Page page,
                                                                           std::shared_ptr<AIBackend> backend);
    platform::Task<std::optional<SummaryContent>> acquireSummaryContent(Page page);
    platform::Task<std::optional<SummaryContent>> extractSummaryContent(platform::WebViewPtr webView);
    platform::Task<std::optional<SummaryContent>> headlessFetchContent(Url url);
    platform::Task<void> runPublish(PendingPublish request);
    platform::Task<Uuid> ensureSummaryPage(Uuid branchId, std::string topicName, Url documentURL);
    void displaySummaryPage(const Uuid& branchId, const Uuid& pageId);
    std::optional<Page> findSummaryPage(const Uuid& branchId, const Uuid& pageId) const;
    MindmapGraph* mindmap() const;

    TopicUpkeepHost& host_;
    UpkeepParts parts_;
    sigc::signal<void(const Uuid&, const Uuid&)> pinRequested_;
    std::unique_ptr<TopicSummaryStore> topicSummaryStore_;
    std::shared_ptr<OmbrelDocSchemeHandler> ombrelDocHandler_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
