#pragma once

#include "BrowserViewModelFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "Support/AwaitTask.h"
#include "Support/AIProviderTestServer.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {

/// A view model whose Claude backend talks to the provider stand-in on 127.0.0.1.
class BrowserViewModelNamingTest : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        aiEndpoints.anthropicBase = aiEndpoints.openaiBase = aiEndpoints.localModelBase = provider.base();
        provider.setAnthropicKey("sk-ant-secret-key-42");
    }
    BrowserViewModel& launchWithBackend() {
        settings->aiBackend.set(AIBackendChoice::claude);
        settings->anthropicAPIKeyOverride.set("sk-ant-secret-key-42");
        auto& vm = launch();
        vm.topicUpkeep().queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
        return vm;
    }
    /// Runs the main queue until `done` holds (the stand-in answers on its own thread).
    template <typename Predicate>
    void runUntil(Predicate done) {
        test::runMainUntil(scheduler, done);
    }
    /// Names the topic that holds `node` from a page and waits until the naming ended.
    void name(const SiteNode& node, const std::string& address, const std::string& html, const std::string& title = "Page") {
        bool finished = false;
        const auto branchId = *viewModel->findBranchContaining(node.id);
        platform::spawn([&, branchId]() -> platform::Task<void> {
            auto naming = viewModel->topicUpkeep().nameNewTopic(node.id, branchId.id, *Url::parse(address), html, title, "Desc");
            co_await naming;
            finished = true;
        });
        runUntil([&] { return finished; });
    }
    Branch topicOf(const SiteNode& node) { return *viewModel->findBranchContaining(node.id); }
    std::size_t analysisRequests() { return provider.requestsTo("/v1/messages").size(); }

    static std::string article() {
        return "<html><body><article>Ropes, harnesses and quickdraws for sport climbing, reviewed."
               "</article></body></html>";
    }

    AIProviderTestServer provider;
    std::vector<Uuid> refinements;
};

}  // namespace ombrel::test
