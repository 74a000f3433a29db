#pragma once

// The topics' suggestions on their own, against a small fake host (no browser view
// model): a real graph on a migrated database in a temporary folder, real AI backends
// talking to the provider stand-in on 127.0.0.1, a fake web view engine and the manual
// clock.

#include "Models/MindmapGraphFixture.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/HttpClient.h"
#include "Models/AIEndpoints.h"
#include "Services/AI/ClaudeService.h"
#include "Services/AI/ModelResolver.h"
#include "Services/AI/OpenAIBackend.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/AIProviderTestServer.h"
#include "Support/AwaitTask.h"
#include "Support/FakeWebView.h"
#include "Support/TestAIBackendSelector.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"

#include <memory>
#include <string>
#include <vector>

namespace ombrel::test {

/// What the suggestions reach of the browser, set by the test.
class FakeSuggestionsHost final : public TopicSuggestionsHost {
public:
    MindmapGraph* mindmap() const override { return graph; }
    db::DatabaseManager& database() const override { return *databaseInUse; }
    SearchProvider searchProvider() const override { return provider; }
    std::optional<Uuid> currentSiteNodeId() const override { return currentSiteNode; }

    MindmapGraph* graph = nullptr;
    db::DatabaseManager* databaseInUse = nullptr;
    SearchProvider provider = SearchProvider::google;
    std::optional<Uuid> currentSiteNode;
};

class TopicSuggestionsTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        WebViewFactory::shared().setPlatform(engine);
        host.graph = &makeGraph();
        host.databaseInUse = &db;
        endpoints.anthropicBase = endpoints.openaiBase = endpoints.localModelBase = provider.base();
        endpoints.timeoutScale = 0.1;
        suggestions = std::make_unique<TopicSuggestions>(host, *ai);
    }
    void TearDown() override {
        // AI requests still out end before the backends and their client go.
        while (aiClient.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
        suggestions.reset();
        ai->setCurrent(nullptr);
        SuggestionRefreshCoordinator::worker().waitUntilIdle();
        scheduler.runUntilIdle();
        WebViewFactory::shared().setPlatform(nullptr);
        GraphTest::TearDown();
    }

    /// A Claude backend over the stand-in: it runs the agent loop.
    void useClaude() {
        provider.setAnthropicKey("sk-ant-secret-key-42");
        ai->setCurrent(std::make_shared<ClaudeService>("sk-ant-secret-key-42", endpoints, aiClient, resolver));
    }
    /// An OpenAI backend over the stand-in: it does not run the agent loop.
    void useOpenAI() {
        provider.setOpenAIKey("sk-openai-secret-key-42");
        ai->setCurrent(std::make_shared<OpenAIBackend>("sk-openai-secret-key-42", endpoints, aiClient, resolver));
    }

    MindmapGraph& graph() { return *host.graph; }
    /// A new topic of the current map holding one site node with a page per address,
    /// written to the database (the stored suggestions name the topic's row).
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls) {
        const SiteNode node = siteNodeOf(urls);
        graph().createNewBranch(topic, node);
        persist();
        return *site_node_lookups::findSiteNodeById(graph(), node.id);
    }
    /// A second site node in the topic that holds `sibling`.
    SiteNode addSiteNodeBeside(const SiteNode& sibling, const std::string& url) {
        const SiteNode node = siteNodeOf({url});
        graph().addSiteNodeToBranch(topicOf(sibling), node);
        persist();
        return *site_node_lookups::findSiteNodeById(graph(), node.id);
    }
    Uuid topicOf(const SiteNode& node) { return site_node_lookups::findBranchContaining(graph(), node.id)->id; }
    /// Writes the graph's pending changes.
    void persist() {
        graph().flushPendingSave();
        graph().waitForSaveWorker();
    }
    /// Runs the main queue until `done` holds (the stand-in answers on its own thread).
    template <typename Predicate>
    void runUntil(Predicate done) {
        runMainUntil(scheduler, done);
    }

    AIProviderTestServer provider;
    AIEndpoints endpoints;
    platform::HttpClient aiClient{"OmbrelTests/1"};
    ModelResolver resolver{defaults};
    std::shared_ptr<FakeWebViewPlatform> engine = std::make_shared<FakeWebViewPlatform>();
    FakeSuggestionsHost host;
    /// The choice of AI backend the suggestions ask; its backend is the test's.
    std::unique_ptr<AIBackendSelector> ai = makeTestAIBackendSelector([this] { return host.graph; });
    std::unique_ptr<TopicSuggestions> suggestions;

private:
    static SiteNode siteNodeOf(const std::vector<std::string>& urls) {
        std::vector<Page> pages;
        for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
        SiteNode node(pages);
        node.lastViewedPageId = pages.front().id;
        return node;
    }
};

}  // namespace ombrel::test
