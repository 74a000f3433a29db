// The choice of AI backend on its own, against a small fake host (no browser view
// model): settings over an in-memory secret store, a real graph on a migrated database,
// the backends talking to the provider stand-in on 127.0.0.1, the manual clock.

#include "Platform/Notification.h"
#include "ViewModels/AI/AIBackendSelector.h"

#include "Models/MindmapGraphFixture.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Platform/HttpClient.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "Support/AIProviderTestServer.h"
#include "Support/AwaitTask.h"
#include "Support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <map>

using namespace ombrel;

namespace {

/// The test's graph, and how often the choice said a backend became available.
struct SelectorWatch {
    MindmapGraph* graph = nullptr;
    int becameAvailable = 0;
};

class AIBackendSelectorTest : public test::GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        SettingsManager::setSharedForTesting(&settings);
        host.graph = &makeGraph();
        endpoints.anthropicBase = endpoints.openaiBase = endpoints.localModelBase = provider.base();
        endpoints.timeoutScale = 0.1;
        auto& status = OnDeviceModelStatus::shared();
        savedOnDeviceState = status.state();
        savedOnDeviceModel = status.model();
        savedOnDeviceChange = status.onChange;
    }
    void TearDown() override {
        // AI requests still out (a model check) end before the backends and their client go.
        while (aiClient.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
        settingsWatch.clear();
        selector.reset();
        auto& status = OnDeviceModelStatus::shared();
        status.onChange = savedOnDeviceChange;
        status.setForTesting(savedOnDeviceState, savedOnDeviceModel);
        SettingsManager::setSharedForTesting(nullptr);
        GraphTest::TearDown();
    }

    /// A new choice following the settings; `onDevice` answers whether the on-device
    /// model works (none: the shared status is followed).
    AIBackendSelector& makeSelector(std::function<std::optional<std::string>()> onDevice) {
        settingsWatch.clear();
        selector = std::make_unique<AIBackendSelector>(
            [this] { return host.graph; },
            AIBackendSelector::Environment{std::move(onDevice), [this] { return endpoints; }, &aiClient});
        selector->aiBackendBecameAvailable().connect([this] { ++host.becameAvailable; });
        settingsWatch = selector->observeSettings();
        return *selector;
    }
    /// The on-device model answers.
    static std::optional<std::string> onDeviceAnswers() { return std::nullopt; }

    template <typename Predicate>
    void runUntil(Predicate done) {
        test::runMainUntil(scheduler, done);
    }
    /// What the choice answers a request to analyse the page, once it has answered.
    std::optional<PageAnalysis> analyse(const std::string& address, const std::string& html,
                                        const std::string& title = "", const std::string& description = "") {
        std::optional<std::optional<PageAnalysis>> answer;
        platform::spawn([&]() -> platform::Task<void> {
            auto analysing = selector->requestPageAnalysis(*Url::parse(address), html, title, description);
            auto analysis = co_await analysing;
            answer = std::move(analysis);
        });
        runUntil([&] { return answer.has_value(); });
        return *answer;
    }

    test::MemorySecretStore secrets;
    std::optional<std::string> developerKey;
    SettingsManager settings{defaults, secrets, [this] { return developerKey; }};
    test::AIProviderTestServer provider;
    AIEndpoints endpoints;
    platform::HttpClient aiClient{"OmbrelTests/1"};
    SelectorWatch host;
    std::unique_ptr<AIBackendSelector> selector;
    std::vector<platform::ObserverToken> settingsWatch;

private:
    OnDeviceModelStatus::State savedOnDeviceState = OnDeviceModelStatus::State::unknown;
    std::string savedOnDeviceModel;
    std::function<void(OnDeviceModelStatus::State)> savedOnDeviceChange;
};

}  // namespace

TEST_F(AIBackendSelectorTest, StartUpChoosesABackendOnlyWhenItsKindCanWork) {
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
        const char* expectedReason;  // empty: a backend is built
    };
    const Case cases[] = {
        {"claude with a key", C::claude, "", "sk-ant", std::nullopt, "x", C::claude, 0, ""},
        {"claude from the developer key", C::claude, "", "", std::string("dev"), "x", C::claude, 0, ""},
        {"claude without a key", C::claude, "", "", std::nullopt, "x", std::nullopt, 1, "no API key"},
        {"claude with a blank key", C::claude, "", "   ", std::nullopt, "x", std::nullopt, 1, "no API key"},
        {"openai with a key", C::openai, "sk-1", "", std::nullopt, "x", C::openai, 0, ""},
        {"openai without a key", C::openai, "", "sk-ant", std::nullopt, "x", std::nullopt, 0, "no API key"},
        {"openai with a blank key", C::openai, " \t", "", std::nullopt, "x", std::nullopt, 0, "no API key"},
        {"on-device available", C::onDevice, "", "", std::nullopt, std::nullopt, C::onDevice, 0,
         ""},
        {"on-device unavailable", C::onDevice, "", "", std::nullopt, "model downloading", std::nullopt, 0,
         "model downloading"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settingsWatch.clear();
        selector.reset();
        settings.aiBackend.set(c.choice);
        settings.openaiAPIKey.set(c.openaiKey);
        settings.anthropicAPIKeyOverride.set(c.anthropicKey);
        developerKey = c.developerKey;
        const auto unavailable = c.onDeviceUnavailable;
        auto& choice = makeSelector([unavailable] { return unavailable; });
        int wizard = 0;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(notifications::showAISetupWizard,
                                                                                [&](const auto&) { ++wizard; });
        test::LogCapture log;
        choice.selectAtStartup();
        EXPECT_EQ(choice.unavailableReason(), c.expectedReason);
        EXPECT_EQ(choice.current() != nullptr, c.expected.has_value());
        if (c.expected && choice.current()) {
            EXPECT_EQ(choice.current()->choice(), *c.expected);
        }
        EXPECT_EQ(wizard, c.wizardPosts);
        EXPECT_EQ(host.becameAvailable, 0) << "the start-up's backend is no newcomer";
    }
}

TEST_F(AIBackendSelectorTest, ABackendThatAppearsLaterIsBuiltOnDemandAndSaysSoOnce) {
    settings.aiBackend.set(AIBackendChoice::claude);
    auto& choice = makeSelector(onDeviceAnswers);
    choice.selectAtStartup();
    EXPECT_FALSE(choice.ensure());
    EXPECT_EQ(host.becameAvailable, 0);

    // Even while no one follows the settings, the next request for the backend finds
    // the key.
    settingsWatch.clear();
    settings.anthropicAPIKeyOverride.set("sk-ant");
    EXPECT_FALSE(choice.current());
    {
        test::LogCapture log;
        const auto made = choice.ensure();
        ASSERT_TRUE(made);
        EXPECT_EQ(made, choice.current());
        EXPECT_EQ(made->name(), "Claude");
    }
    EXPECT_EQ(host.becameAvailable, 1);
    test::LogCapture log;
    EXPECT_EQ(choice.ensure(), choice.current());
    EXPECT_EQ(host.becameAvailable, 1);

    // Followed again: each change of the settings builds the backend afresh; only one
    // that comes where there was none is told.
    settingsWatch = choice.observeSettings();
    settings.aiBackend.set(AIBackendChoice::openai);
    EXPECT_FALSE(choice.current());
    EXPECT_EQ(choice.unavailableReason(), "no API key");
    settings.aiBackend.set(AIBackendChoice::claude);
    ASSERT_TRUE(choice.current());
    EXPECT_EQ(host.becameAvailable, 2);
    const auto claude = choice.current();
    settings.anthropicAPIKeyOverride.set("sk-ant-2");
    ASSERT_TRUE(choice.current());
    EXPECT_NE(choice.current(), claude) << "built again with the new key";
    EXPECT_EQ(host.becameAvailable, 2);
}

TEST_F(AIBackendSelectorTest, AKeyEnteredLaterBuildsTheBackendLogsItsNameWithoutTheKeyAndChecksItsModels) {
    provider.setOpenAIKey("sk-openai-secret-key-42");
    settings.aiBackend.set(AIBackendChoice::openai);
    auto& choice = makeSelector(onDeviceAnswers);
    choice.selectAtStartup();
    EXPECT_FALSE(choice.current());
    provider.setModels({"gpt-5.4-mini"});  // the heavy role's model is gone

    test::LogCapture log;
    settings.openaiAPIKey.set("sk-openai-secret-key-42");
    ASSERT_TRUE(choice.current());
    EXPECT_EQ(choice.current()->name(), "OpenAI");
    EXPECT_EQ(host.becameAvailable, 1);
    EXPECT_EQ(choice.unavailableReason(), "");
    runUntil([&] { return settings.modelFallbackNotice.get().has_value(); });
    EXPECT_EQ(*settings.modelFallbackNotice.get(),
              "⚠️ Ombrel's AI model 'gpt-5.5' is unavailable and no fallback was found. Update Ombrel or check your "
              "provider.");
    EXPECT_EQ(provider.requestsTo("/v1/models").size(), 1u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-key"), std::string::npos) << line;

    // Switching to a backend without roles clears the notice at once.
    settings.aiBackend.set(AIBackendChoice::claude);
    EXPECT_FALSE(choice.current());
    EXPECT_FALSE(settings.modelFallbackNotice.get());
    EXPECT_EQ(choice.unavailableReason(), "no API key");
}

TEST_F(AIBackendSelectorTest, ChangesOfTheOnDeviceModelRebuildTheBackendWhileItIsChosen) {
    using State = OnDeviceModelStatus::State;
    auto& status = OnDeviceModelStatus::shared();
    status.setForTesting(State::available, "local-model");
    settings.aiBackend.set(AIBackendChoice::onDevice);
    auto& choice = makeSelector({});  // follows the shared status
    choice.selectAtStartup();
    ASSERT_TRUE(choice.current());
    EXPECT_EQ(choice.current()->choice(), AIBackendChoice::onDevice);

    test::LogCapture log;
    status.markNotRunning();  // the server stopped
    EXPECT_FALSE(choice.current());
    EXPECT_EQ(choice.unavailableReason(), "The on-device model server is not running: nothing answers at its address.");

    // Another backend chosen: the on-device model's changes leave it alone.
    settings.anthropicAPIKeyOverride.set("sk-ant");
    settings.aiBackend.set(AIBackendChoice::claude);
    const auto claude = choice.current();
    ASSERT_TRUE(claude);
    status.setForTesting(State::available);
    status.markNotRunning();
    EXPECT_EQ(choice.current(), claude);

    // A choice that is gone is not reached.
    status.setForTesting(State::available);
    settingsWatch.clear();
    selector.reset();
    status.markNotRunning();
}

TEST_F(AIBackendSelectorTest, PageAnalysisGoesToTheCurrentBackendWithTheCurrentMapsLiveTopicsAndHonoursTheLimit) {
    provider.setAnthropicKey("sk-ant-secret-key-42");
    settings.aiBackend.set(AIBackendChoice::claude);
    settings.anthropicAPIKeyOverride.set("sk-ant-secret-key-42");
    auto& graph = *host.graph;
    // Ahead of the one topic offered: another map's topic and a closed one.
    addBranch(graph, "Sailing boats", {node("https://boats.example/a")}, 2);
    const auto closed = addBranch(graph, "Closed topic", {node("https://closed.example/a")});
    editById(graph, closed, [](Branch& topic) { topic.deletedAt = Date::now(); });
    const auto cars = addBranch(graph, "Cars", {node("https://cars.example/a")});
    auto& choice = makeSelector(onDeviceAnswers);
    // No backend yet: the request builds it.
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
        settings.limitAIPageData.set(c.limit);
        const auto result = analyse("https://cars.example/b", "<p>Fast red car</p>", "Red", "Fast");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->title, "Red car");
        EXPECT_EQ(result->matchingBranchId, cars);
        const std::string prompt = provider.bodiesTo("/v1/messages").back()["messages"][0]["content"];
        EXPECT_NE(prompt.find(c.sentPart), std::string::npos) << prompt;
        EXPECT_EQ(prompt.find(c.absentPart), std::string::npos);
        EXPECT_NE(prompt.find("Branch 0: \"Cars\" - contains 1 site nodes"), std::string::npos);
        EXPECT_EQ(prompt.find("Sailing boats"), std::string::npos);
        EXPECT_EQ(prompt.find("Closed topic"), std::string::npos);
    }
    EXPECT_EQ(host.becameAvailable, 1);

    // A failure is logged and answered with none, never thrown.
    provider.setBehaviour(test::AIProviderTestServer::Behaviour::unauthorized);
    test::LogCapture log;
    EXPECT_FALSE(analyse("https://cars.example/c", "<p>x</p>"));

    // Without a backend nothing is asked.
    settings.anthropicAPIKeyOverride.set("");
    ASSERT_FALSE(choice.current());
    const auto asked = provider.requestsTo("/v1/messages").size();
    EXPECT_FALSE(analyse("https://cars.example/d", "<p>x</p>"));
    EXPECT_EQ(provider.requestsTo("/v1/messages").size(), asked);
}

// A key that stops working after set-up: the user is told once, and the key is not
// sent again (pages fall back to plain names) until it changes.
TEST_F(AIBackendSelectorTest, AKeyTheProviderRefusesIsToldOnceAndNotSentAgainUntilItChanges) {
    provider.setAnthropicKey("sk-ant-good-key-2");
    settings.anthropicAPIKeyOverride.set("sk-ant-revoked-key-1");
    settings.aiBackend.set(AIBackendChoice::claude);
    auto& choice = makeSelector(onDeviceAnswers);
    choice.selectAtStartup();
    ASSERT_TRUE(choice.current());
    std::vector<std::string> told;
    auto watch = platform::NotificationCenter::defaultCenter().addObserver(
        notifications::aiKeyRejected,
        [&](const platform::Notification& n) { told.push_back(n.userInfo.value("provider", std::string())); });

    test::LogCapture log;
    EXPECT_FALSE(analyse("https://example.com/", "<p>hello</p>"));
    EXPECT_EQ(provider.requestsTo("/v1/messages").size(), 1u);
    EXPECT_EQ(told, std::vector<std::string>{"Anthropic"});
    EXPECT_FALSE(choice.current());
    for (int again = 0; again < 3; ++again) EXPECT_FALSE(analyse("https://example.com/more", "<p>more</p>"));
    EXPECT_FALSE(choice.ensure());
    EXPECT_EQ(provider.requestsTo("/v1/messages").size(), 1u) << "the refused key is not sent again";
    EXPECT_EQ(told.size(), 1u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("revoked-key"), std::string::npos) << line;

    // A new key: the backend comes back and the requests go out with it.
    provider.setReplyText(R"({"title":"Hello","summary":"S","topic":"Greetings"})");
    settings.anthropicAPIKeyOverride.set("sk-ant-good-key-2");
    ASSERT_TRUE(choice.current());
    const auto answer = analyse("https://example.com/", "<p>hello</p>");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->topic, "Greetings");
    EXPECT_EQ(provider.requestsTo("/v1/messages").back().headers.at("x-api-key"), "sk-ant-good-key-2");
    EXPECT_EQ(told.size(), 1u);
}

// The on-device model server restarts: the backend looks at it again with back-off on
// the clock and, once it answers, is back, so pages are named by it again.
TEST_F(AIBackendSelectorTest, TheOnDeviceBackendLooksAgainWithBackOffAndResumesWhenItsServerIsBack) {
    using State = OnDeviceModelStatus::State;
    provider.setModels({"local-model"});
    provider.setStructuredReply({{"title", "Hello"}, {"summary", "S"}, {"topic", "Greetings"}});
    auto& status = OnDeviceModelStatus::shared();
    status.setForTesting(State::unknown);
    settings.aiBackend.set(AIBackendChoice::onDevice);
    auto& choice = makeSelector({});  // follows the shared status
    choice.selectAtStartup();
    bool looked = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto looking = status.refresh(endpoints.localModelBase, aiClient, endpoints.timeoutScale);
        co_await looking;
        looked = true;
    });
    runUntil([&] { return looked; });
    ASSERT_TRUE(choice.current());
    const int cameBefore = host.becameAvailable;

    provider.stop();
    EXPECT_FALSE(analyse("https://example.com/", "<p>hello</p>"));
    EXPECT_FALSE(choice.current());
    ASSERT_TRUE(choice.isWaitingToRecheckOnDevice());
    // Still down at the first look: the next waits twice as long.
    const auto modelListsBefore = provider.requestsTo("/v1/models").size();
    scheduler.advance(AIBackendSelector::kOnDeviceRecheckFirstDelay);
    runUntil([&] { return choice.isWaitingToRecheckOnDevice() && aiClient.activeCount() == 0; });
    EXPECT_EQ(choice.nextOnDeviceRecheckDelay(), 4 * AIBackendSelector::kOnDeviceRecheckFirstDelay);
    EXPECT_FALSE(choice.current());

    provider.restart();
    scheduler.advance(2 * AIBackendSelector::kOnDeviceRecheckFirstDelay);
    runUntil([&] { return choice.current() != nullptr; });
    EXPECT_GT(provider.requestsTo("/v1/models").size(), modelListsBefore);
    EXPECT_EQ(host.becameAvailable, cameBefore + 1) << "the names waiting for the model are swept again";
    const auto answer = analyse("https://example.com/", "<p>hello</p>");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->topic, "Greetings");
    EXPECT_FALSE(choice.isWaitingToRecheckOnDevice());
}

// Topic naming and page filing ask through one queue: two askings of one address (its
// fragment aside) moments apart send one request and get the same answer; a page that
// is not a web page is never sent.
TEST_F(AIBackendSelectorTest, QueuedAnalysesOfOneAddressShareOneRequest) {
    provider.setAnthropicKey("sk-ant-secret-key-42");
    settings.aiBackend.set(AIBackendChoice::claude);
    settings.anthropicAPIKeyOverride.set("sk-ant-secret-key-42");
    auto& choice = makeSelector(onDeviceAnswers);
    provider.setReplyText(R"({"title":"Ropes","summary":"S","topic":"Climbing Gear"})");
    std::map<std::string, std::optional<PageAnalysis>> answers;
    for (const char* address : {"https://gear.example/ropes", "https://gear.example/ropes#top", "file:///tmp/ropes.html"})
        platform::spawn([&, address]() -> platform::Task<void> {
            auto asking = choice.queuedPageAnalysis(*Url::parse(address), "<p>Ropes</p>", "Ropes", "");
            auto answer = co_await asking;
            answers[address] = std::move(answer);
        });
    runUntil([&] { return answers.size() == 3; });
    EXPECT_FALSE(answers["file:///tmp/ropes.html"]) << "a local file is answered with none";
    for (const char* address : {"https://gear.example/ropes", "https://gear.example/ropes#top"}) {
        ASSERT_TRUE(answers[address]) << address;
        EXPECT_EQ(answers[address]->topic, "Climbing Gear");
    }
    EXPECT_EQ(provider.requestsTo("/v1/messages").size(), 1u);
}
