#include "BrowserViewModelFixture.h"

#include "Platform/NotificationCenter.h"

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
        EXPECT_EQ(vm.claudeService.has_value(), c.expected.has_value());
        if (c.expected && vm.claudeService) {
            EXPECT_EQ(vm.claudeService->kind, *c.expected);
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
