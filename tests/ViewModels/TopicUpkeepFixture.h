#pragma once

// A real topic upkeep over a part test's world (`BrowserPartTest`), with the real parts
// below it: the choice of AI backend holding a scripted backend, the topics'
// suggestions over the world's database, and the page capture and the activation the
// test made (below the upkeep in the browser too). Its summary documents are kept in a
// folder of the world's. What it hands on is recorded. The tests of the upkeep and of
// the parts above it (the filer, the pins, the probes, the history navigator, the
// follow-ups) build on it.

#include "Services/TopicSummary/TopicSummaryStore.h"
#include "Support/ScriptedAIBackend.h"
#include "Support/TestAIBackendSelector.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Suggestions/TopicSuggestionsFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::test {

/// What the upkeep reaches of the browser: the world's graph, site node on show and
/// pool; the page on screen is the pool's active web view, else a placeholder.
class WorldUpkeepHost final : public TopicUpkeepHost {
public:
    explicit WorldUpkeepHost(BrowserPartTest& world) : world_(world) {}

    MindmapGraph* mindmap() const override { return world_.graph; }
    std::optional<SiteNode> currentSiteNode() const override { return world_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { world_.currentSiteNode = std::move(node); }
    WebViewRegistry& webViewRegistry() const override { return *world_.registry; }
    platform::WebViewPtr pageOnScreen() const override {
        const auto active = world_.registry->getActiveWebView();
        return active ? active : placeholder;
    }

    platform::WebViewPtr placeholder = std::make_shared<FakeWebView>();

private:
    BrowserPartTest& world_;
};

/// What the upkeep hands on, as heard: the refinements it asks for (instead of its
/// refiner's queue), the pages it passes on for filing (their site nodes) and for
/// pinning (their ids), and the suggestion refreshes it asks of the suggestions.
struct HeardFromUpkeep {
    std::vector<Uuid> refinements;
    std::vector<Uuid> filed;
    std::vector<Uuid> pinnedPages;
    /// The topics (and subtopics) whose suggested sites were asked for.
    std::vector<std::pair<Uuid, std::optional<Uuid>>> suggestionRefreshes;
    std::vector<Uuid> chatSuggestionRefreshes;
};

/// The real upkeep and the parts below it that it makes itself (the AI backend choice
/// and the suggestions) over the world, on the capture and the activation handed in
/// (which outlive it). Made once the world has started. What it hands on goes to
/// `heard` (its own, unless the test hands one).
struct RealTopicUpkeep {
    RealTopicUpkeep(BrowserPartTest& world, PageCapture& capture, PageActivator& activation)
        : RealTopicUpkeep(world, capture, activation, ownHeard) {}
    RealTopicUpkeep(BrowserPartTest& world, PageCapture& capture, PageActivator& activation, HeardFromUpkeep& into)
        : host(world), heard(into) {
        ai = makeTestAIBackendSelector([graph = world.graph] { return graph; }, backend);
        suggestionsHost.graph = world.graph;
        suggestionsHost.databaseInUse = &world.db;
        suggestions = std::make_unique<TopicSuggestions>(suggestionsHost, *ai);
        suggestions->refreshSuggestions = [this](const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool) {
            heard.suggestionRefreshes.emplace_back(branchId, subtopicId);
        };
        suggestions->refreshChatSuggestions = [this](const Uuid& branchId, bool, double) {
            heard.chatSuggestionRefreshes.push_back(branchId);
        };
        upkeep = std::make_unique<TopicUpkeep>(
            host, UpkeepParts{*ai, capture, *suggestions, activation},
            std::make_unique<TopicSummaryStore>(world.dir / ("TopicSummaries-" + std::to_string(++made())),
                                                &world.db));
        upkeep->queueBranchForRefinement = [this](const Uuid& id) { heard.refinements.push_back(id); };
        upkeep->pageReadyForFiling().connect([this](const Url&, const std::string&, const std::string&,
                                                    const Uuid& siteNodeId, const Uuid&, const std::string&) {
            heard.filed.push_back(siteNodeId);
        });
        upkeep->summaries().pinRequested().connect(
            [this](const Uuid&, const Uuid& pageId) { heard.pinnedPages.push_back(pageId); });
    }
    /// Ends once the summaries' store is idle, before the parts below it.
    ~RealTopicUpkeep() {
        upkeep->summaries().topicSummaryStore()->waitUntilIdle();
        upkeep.reset();
        suggestions.reset();
        ai.reset();
    }
    RealTopicUpkeep(const RealTopicUpkeep&) = delete;
    RealTopicUpkeep& operator=(const RealTopicUpkeep&) = delete;

    TopicUpkeep& operator*() { return *upkeep; }
    TopicUpkeep* operator->() { return upkeep.get(); }

    WorldUpkeepHost host;
    HeardFromUpkeep ownHeard;
    HeardFromUpkeep& heard;
    /// The backend the choice holds: it names, refines, summarises and analyses.
    std::shared_ptr<ScriptedAIBackend> backend = std::make_shared<ScriptedAIBackend>();
    std::unique_ptr<AIBackendSelector> ai;
    FakeSuggestionsHost suggestionsHost;
    std::unique_ptr<TopicSuggestions> suggestions;
    std::unique_ptr<TopicUpkeep> upkeep;

private:
    /// Upkeeps made so far, for a summaries folder of each one's own.
    static int& made() {
        static int count = 0;
        return count;
    }
};

}  // namespace ombrel::test
