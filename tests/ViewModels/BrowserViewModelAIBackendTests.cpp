#include "BrowserViewModelFixture.h"

#include "Platform/NotificationCenter.h"
#include "Support/AwaitTask.h"
#include "Support/AIProviderTestServer.h"

#include <nlohmann/json.hpp>

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelAIBackend : public BrowserViewModelTest {};

}  // namespace

TEST_F(BrowserViewModelAIBackend, StartUpChoosesABackendOnlyWhenItsKindCanWork) {
    using C = AIBackendChoice;
    struct Case {
        const char* name;
        C choice;
        std::string openaiKey;
        std::string anthropicKey;
        std::optional<std::string> developerKey;
        std::optional<std::string> onDeviceUnavailable;  // none: available
        std::optional<C> expected;
        int wizardPosts;
        const char* expectedLog;
    };
    const Case cases[] = {
        {"claude with a key", C::claude, "", "sk-ant", std::nullopt, "x", C::claude, 0, "🧠 Claude backend ready"},
        {"claude from the developer key", C::claude, "", "", std::string("dev"), "x", C::claude, 0, "🧠 Claude backend ready"},
        {"claude without a key", C::claude, "", "", std::nullopt, "x", std::nullopt, 1, "🧠 Claude selected but no API key"},
        {"claude with a blank key", C::claude, "", "   ", std::nullopt, "x", std::nullopt, 1, "no API key"},
        {"openai with a key", C::openai, "sk-1", "", std::nullopt, "x", C::openai, 0, "🧠 OpenAI backend ready"},
        {"openai without a key", C::openai, "", "sk-ant", std::nullopt, "x", std::nullopt, 0, "🧠 OpenAI selected but no API key"},
        {"openai with a blank key", C::openai, " \t", "", std::nullopt, "x", std::nullopt, 0, "no API key"},
        {"on-device available", C::appleIntelligence, "", "", std::nullopt, std::nullopt, C::appleIntelligence, 0,
         "🧠 Apple Intelligence backend ready"},
        {"on-device unavailable", C::appleIntelligence, "", "", std::nullopt, "model downloading", std::nullopt, 0,
         "🧠 Apple Intelligence unavailable: model downloading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->aiBackend.set(c.choice);
        settings->openaiAPIKey.set(c.openaiKey);
        settings->anthropicAPIKeyOverride.set(c.anthropicKey);
        developerKey = c.developerKey;
        const auto unavailable = c.onDeviceUnavailable;
        onDeviceModel = [unavailable] { return unavailable; };
        int wizard = 0;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(notifications::showAISetupWizard,
                                                                                [&](const auto&) { ++wizard; });
        test::LogCapture log;
        auto& vm = launch();
        EXPECT_TRUE(log.contains("🧠 AI backend init: chosen="));
        EXPECT_TRUE(log.contains(c.expectedLog));
        EXPECT_EQ(vm.claudeService != nullptr, c.expected.has_value());
        if (c.expected && vm.claudeService) {
            EXPECT_EQ(vm.claudeService->choice(), *c.expected);
        }
        EXPECT_EQ(wizard, c.wizardPosts);
    }
}

TEST_F(BrowserViewModelAIBackend, ABackendThatAppearsLaterIsBuiltOnDemandAndQueuesNamingOnce) {
    settings->aiBackend.set(AIBackendChoice::claude);
    auto& vm = launch();
    int requeued = 0;
    vm.reanalyzeUnnamedTopics = [&] { ++requeued; };
    EXPECT_FALSE(vm.ensureAIBackend());
    EXPECT_EQ(requeued, 0);

    settings->anthropicAPIKeyOverride.set("sk-ant");  // its notification reloads the backend
    ASSERT_TRUE(vm.claudeService);
    EXPECT_EQ(requeued, 1);
    test::LogCapture log;
    EXPECT_TRUE(vm.ensureAIBackend());
    EXPECT_EQ(requeued, 1);
    EXPECT_FALSE(log.contains("🧠"));

    settings->aiBackend.set(AIBackendChoice::openai);
    EXPECT_FALSE(vm.claudeService);
    EXPECT_TRUE(log.contains("🧠 AI backend reloaded: none"));
}

namespace {

/// The view model's backends talk to a provider stand-in on 127.0.0.1.
class BrowserViewModelAIService : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        aiEndpoints.anthropicBase = aiEndpoints.openaiBase = aiEndpoints.localModelBase = provider.base();
        provider.setAnthropicKey("sk-ant-secret-key-42");
        provider.setOpenAIKey("sk-openai-secret-key-42");
    }
    /// Runs the main queue until `done` holds (the stand-in answers on its own thread).
    template <typename Predicate>
    void runUntil(Predicate done) {
        test::runMainUntil(scheduler, done);
    }
    test::AIProviderTestServer provider;
};

}  // namespace

TEST_F(BrowserViewModelAIService, AKeyEnteredLaterBuildsTheBackendLogsItsNameWithoutTheKeyAndChecksItsModels) {
    settings->aiBackend.set(AIBackendChoice::openai);
    auto& vm = launch();
    int requeued = 0;
    vm.reanalyzeUnnamedTopics = [&] { ++requeued; };
    EXPECT_FALSE(vm.claudeService);
    provider.setModels({"gpt-5.4-mini"});  // the heavy role's model is gone

    test::LogCapture log;
    settings->openaiAPIKey.set("sk-openai-secret-key-42");
    ASSERT_TRUE(vm.claudeService);
    EXPECT_EQ(vm.claudeService->name(), "OpenAI");
    EXPECT_EQ(requeued, 1);
    EXPECT_TRUE(log.contains("🧠 AI backend reloaded: OpenAI"));
    runUntil([&] { return settings->modelFallbackNotice.get().has_value(); });
    EXPECT_EQ(*settings->modelFallbackNotice.get(),
              "⚠️ Ombrel's AI model 'gpt-5.5' is unavailable and no fallback was found. Update Ombrel or check your "
              "provider.");
    EXPECT_EQ(provider.requestsTo("/v1/models").size(), 1u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-key"), std::string::npos) << line;

    // Switching to a backend without roles clears the notice at once.
    onDeviceModel = [] { return std::optional<std::string>(); };
    settings->aiBackend.set(AIBackendChoice::claude);
    EXPECT_FALSE(vm.claudeService);
    EXPECT_FALSE(settings->modelFallbackNotice.get());
    EXPECT_TRUE(log.contains("🧠 AI backend reloaded: none"));
}

TEST_F(BrowserViewModelAIService, PageAnalysisGoesToTheCurrentBackendAndHonoursTheLimitOnPageData) {
    settings->aiBackend.set(AIBackendChoice::claude);
    settings->anthropicAPIKeyOverride.set("sk-ant-secret-key-42");
    auto& vm = launch();
    addSiteNode("Cars", {"https://cars.example/a"});
    ASSERT_TRUE(vm.claudeService);
    provider.setReplyText(
        R"(Sure: {"title":"Red car","summary":"A red car.","topic":"Cars","matchingBranchIndex":0,"confidence":0.95})");

    struct Case {
        bool limit;
        const char* sentPart;
        const char* absentPart;
    };
    const Case cases[] = {
        {false, "Content preview:\nFast red", "Title: "},
        {true, "Content preview:\nTitle: Red Description: Fast URL: https://cars.example/b", "Fast red car"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        settings->limitAIPageData.set(c.limit);
        std::optional<std::optional<PageAnalysis>> result;
        platform::spawn([&]() -> platform::Task<void> {
            auto analysing = vm.requestPageAnalysis(*Url::parse("https://cars.example/b"), "<p>Fast red car</p>",
                                                    "Red", "Fast");
            auto analysis = co_await analysing;
            result = analysis;
        });
        runUntil([&] { return result.has_value(); });
        ASSERT_TRUE(*result);
        EXPECT_EQ((*result)->title, "Red car");
        EXPECT_EQ((*result)->matchingBranchId, graph().branches().front().id);
        const std::string prompt = provider.bodiesTo("/v1/messages").back()["messages"][0]["content"];
        EXPECT_NE(prompt.find(c.sentPart), std::string::npos) << prompt;
        EXPECT_EQ(prompt.find(c.absentPart), std::string::npos);
        EXPECT_NE(prompt.find("Branch 0: \"Cars\" - contains 1 site nodes"), std::string::npos);
    }

    // A failure is logged and answered with none, never thrown.
    provider.setBehaviour(test::AIProviderTestServer::Behaviour::unauthorized);
    test::LogCapture log;
    std::optional<std::optional<PageAnalysis>> failed;
    platform::spawn([&]() -> platform::Task<void> {
        auto analysing = vm.requestPageAnalysis(*Url::parse("https://cars.example/c"), "<p>x</p>", "", "");
        auto analysis = co_await analysing;
        failed = analysis;
    });
    runUntil([&] { return failed.has_value(); });
    EXPECT_FALSE(*failed);
    EXPECT_TRUE(log.contains("❌ Page analysis failed (Claude): Your Anthropic API key was rejected"));
}
