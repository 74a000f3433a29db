#pragma once
// A real topic upkeep with its real parts below it (the choice of AI backend holding a
// scripted backend, the page capture, the topics' suggestions) over a test's graph, and
// what it hands on recorded: the pages it passes on for filing and pinning, the
// refinements and suggestion refreshes it asks for and the texts it sends for vectors.
// For the upkeep's own tests and for the parts above it.

#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Support/PageVectorText.h"
#include "Support/ScriptedAIBackend.h"
#include "Support/TestAIBackendSelector.h"
#include "ViewModels/Capture/PageCaptureFixture.h"
#include "ViewModels/Suggestions/TopicSuggestionsFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// What the upkeep reaches of the browser, recorded.
class FakeUpkeepHost : public TopicUpkeepHost {
public:
    MindmapGraph* mindmap() const override { return graph; }
    std::optional<SiteNode> currentSiteNode() const override { return shown; }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { shown = std::move(node); }
    WebViewRegistry& webViewRegistry() const override { return *registry; }
    platform::WebViewPtr pageOnScreen() const override { return onScreen; }
    void showPage(const Url&, const SiteNode&, const Uuid& pageId) override { shownPages.push_back(pageId); }

    MindmapGraph* graph = nullptr;
    std::optional<SiteNode> shown;
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    platform::WebViewPtr onScreen;
    std::vector<Uuid> shownPages;
};

class UpkeepWithParts {
protected:
    /// Makes the parts and the upkeep over `graph`; its summaries live in `summariesFolder`.
    void makeUpkeep(MindmapGraph& graph, db::DatabaseManager& db, const std::filesystem::path& summariesFolder) {
        upkeepHost.graph = &graph;
        ai = makeTestAIBackendSelector([this] { return upkeepHost.graph; }, backend);
        captureHost.graph = &graph;
        // The text each page's vector would be made from, as it is when handed on.
        captureHost.onEmbedding = [this](const Page& page, const SiteNode& siteNode) {
            textsForVectors.push_back(pageVectorText(*upkeepHost.graph, siteNode.id, page.id));
        };
        capture = std::make_unique<PageCapture>(captureHost);
        suggestionsHost.graph = &graph;
        suggestionsHost.databaseInUse = &db;
        suggestions = std::make_unique<TopicSuggestions>(suggestionsHost, *ai);
        suggestions->refreshSuggestions = [this](const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool) {
            suggestionRefreshes.emplace_back(branchId, subtopicId);
        };
        suggestions->refreshChatSuggestions = [this](const Uuid& branchId, bool, double) {
            chatSuggestionRefreshes.push_back(branchId);
        };
        upkeep = std::make_unique<TopicUpkeep>(upkeepHost, UpkeepParts{*ai, *capture, *suggestions},
                                               std::make_unique<TopicSummaryStore>(summariesFolder, &db));
        upkeep->queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
        upkeep->pageReadyForFiling().connect([this](const Url&, const std::string&, const std::string&,
                                                    const Uuid& siteNodeId, const Uuid&, const std::string&) {
            filed.push_back(siteNodeId);
        });
        upkeep->summaries().pinRequested().connect(
            [this](const Uuid&, const Uuid& pageId) { pinnedPages.push_back(pageId); });
    }
    /// Ends the upkeep and its parts once the summaries' store is idle.
    void endUpkeep() {
        if (upkeep) upkeep->summaries().topicSummaryStore()->waitUntilIdle();
        upkeep.reset();
        suggestions.reset();
        capture.reset();
        captureHost.closing.cancel();
        ai.reset();
    }

    FakeUpkeepHost upkeepHost;
    /// The backend the choice holds: it names, refines, summarises and analyses.
    std::shared_ptr<ScriptedAIBackend> backend = std::make_shared<ScriptedAIBackend>();
    std::unique_ptr<AIBackendSelector> ai;
    FakeCaptureHost captureHost;
    std::unique_ptr<PageCapture> capture;
    FakeSuggestionsHost suggestionsHost;
    std::unique_ptr<TopicSuggestions> suggestions;
    std::unique_ptr<TopicUpkeep> upkeep;
    std::vector<Uuid> refinements;
    /// The pages handed on for filing (their site nodes) and for pinning (their ids).
    std::vector<Uuid> filed;
    std::vector<Uuid> pinnedPages;
    /// The topics (and subtopics) whose suggested sites were asked for.
    std::vector<std::pair<Uuid, std::optional<Uuid>>> suggestionRefreshes;
    std::vector<Uuid> chatSuggestionRefreshes;
    std::vector<std::string> textsForVectors;
};

}  // namespace ombrel::test
