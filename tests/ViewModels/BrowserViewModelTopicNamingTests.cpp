#include "BrowserViewModelNamingFixture.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

#include "ViewModels/Shared/TopicNaming.h"
#include "Services/AI/OnDeviceModelBackend.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "Database/MapRepository.h"
#include "Platform/PageTitle.h"
#include "Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

using namespace ombrel;

namespace {

using BrowserViewModelTopicNaming = test::BrowserViewModelNamingTest;

}  // namespace

TEST_F(BrowserViewModelTopicNaming, TheBackendsReplyNamesTheTopicAndDescribesTheFirstPageAcrossARestart) {
    auto& vm = launchWithBackend();
    ASSERT_TRUE(vm.aiBackendSelector().current());
    const auto node = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"S"})");

    name(node, "https://gear.example/ropes", article(), "Ropes");
    EXPECT_EQ(analysisRequests(), 1u);
    const auto topic = topicOf(node);
    EXPECT_EQ(topic.name, "Climbing Gear");
    EXPECT_EQ(topic.siteNodes.front().topic, "Climbing Gear");
    EXPECT_EQ(topic.siteNodes.front().pages.front().description, "S");
    EXPECT_EQ(topic.siteNodes.front().pages.front().title, "Ropes");
    EXPECT_FALSE(topic.nameLastRefined);
    EXPECT_TRUE(refinements.empty());
    const std::string prompt = provider.bodiesTo("/v1/messages").back()["messages"][0]["content"];
    EXPECT_NE(prompt.find("quickdraws"), std::string::npos);
    EXPECT_NE(prompt.find("\"Loading...\""), std::string::npos) << "the topic named is offered too";

    persist();
    launch();
    const auto reread = viewModel->findBranchContaining(node.id);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->name, "Climbing Gear");
    EXPECT_EQ(reread->siteNodes.front().pages.front().description, "S");
}

TEST_F(BrowserViewModelTopicNaming, EveryEndingLeavesANameAndQueuesOnlyWhereItShould) {
    using B = test::AIProviderTestServer::Behaviour;
    struct Case {
        const char* name;
        bool backend;
        std::optional<B> behaviour;
        const char* reply;
        const char* address;
        std::string html;
        const char* expected;
        std::size_t requests;
        bool refined;
        bool queued;
    };
    const Case cases[] = {
        {"search results page", true, std::nullopt, "{}", "https://www.google.com/search?q=rock+climbing", article(),
         "Rock climbing", 0, true, false},
        {"contentless page", true, std::nullopt, "{}", "https://shop.example/find?q=tents", "<p>Tents</p>", "tents", 0,
         false, true},
        {"no backend", false, std::nullopt, "{}", "https://shop.example/find?q=tents", article(), "Topic", 0, false,
         false},
        {"backend fails", true, B::unauthorized, "{}", "https://shop.example/find?q=tents", article(), "tents", 1, false,
         true},
        {"blank reply", true, std::nullopt, R"({"topic":"  ","summary":""})", "https://shop.example/x", article(),
         "Topic", 1, false, true},
        {"reply in prose", true, std::nullopt, R"(Here it is: {"topic":"Climbing Gear","summary":"S"} Enjoy.)",
         "https://shop.example/y", article(), "Climbing Gear", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        launchWithBackend();
        if (!c.backend) settings->anthropicAPIKeyOverride.set("");  // its notification drops the backend
        provider.setBehaviour(c.behaviour.value_or(B::answer));
        provider.setReplyText(c.reply);
        const auto node = addSiteNode(kPendingNameText, {c.address});
        const auto before = analysisRequests();
        name(node, c.address, c.html);
        const auto topic = topicOf(node);
        EXPECT_EQ(topic.name, c.expected);
        EXPECT_EQ(analysisRequests() - before, c.requests);
        EXPECT_EQ(topic.nameLastRefined.has_value(), c.refined);
        EXPECT_EQ(refinements.size(), c.queued ? 1u : 0u);
        refinements.clear();
        // The next case starts on the same data: this case's topic is done with.
        graph().editBranches([](std::vector<Branch>& all) {
            for (auto& done : all) {
                done.deletedAt = Date::now();
                done.needsRefinement = false;
                done.semanticKeywords = "done";
            }
        });
        persist();
    }
}

TEST_F(BrowserViewModelTopicNaming, TheSamePageTwiceWithinFiveSecondsSendsOneRequest) {
    launchWithBackend();
    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"S"})");
    const auto first = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    const auto second = addSiteNode(kPendingNameText, {"https://gear.example/ropes#top"});
    name(first, "https://gear.example/ropes", article());
    scheduler.advance(4.0);
    name(second, "https://gear.example/ropes#top", article());
    EXPECT_EQ(analysisRequests(), 1u);
    EXPECT_EQ(topicOf(second).name, "Climbing Gear");

    scheduler.advance(5.0);
    const auto third = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    name(third, "https://gear.example/ropes", article());
    EXPECT_EQ(analysisRequests(), 2u);
}

TEST_F(BrowserViewModelTopicNaming, ATopicClosedWhileTheBackendThinksIsLeftAlone) {
    launchWithBackend();
    provider.setReplyText(R"({"topic":"Climbing Gear","summary":"S"})");
    const auto node = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    const auto branchId = topicOf(node).id;
    bool finished = false;
    test::LogCapture log;
    provider.holdReplies();  // the backend is still thinking when the topic closes
    platform::spawn([&]() -> platform::Task<void> {
        auto naming =
            viewModel->topicUpkeep().nameNewTopic(node.id, branchId, *Url::parse("https://gear.example/ropes"), article(), "T", "");
        co_await naming;
        finished = true;
    });
    scheduler.runUntilIdle();
    ASSERT_FALSE(finished);
    graph().editBranches([&](std::vector<Branch>& all) {
        std::erase_if(all, [&](const Branch& b) { return b.id == branchId; });
    });
    provider.releaseReplies();
    runUntil([&] { return finished; });
    EXPECT_FALSE(viewModel->findBranchContaining(node.id));
}

TEST_F(BrowserViewModelTopicNaming, AFiledPageNamesANewTopicOrTitlesItsRecordInAnEstablishedOne) {
    launch();  // no backend: the new topic is named "Topic"
    viewModel->topicUpkeep().queueBranchForRefinement = [this](const Uuid& id) { refinements.push_back(id); };
    const auto fresh = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    const auto known = addSiteNode("Reading", {"https://news.example/a", "https://news.example/b"});

    struct Case {
        const char* name;
        SiteNode node;
        std::vector<nlohmann::json> scripts;  // html, title (when the engine has none), description
        const char* engineTitle;
        const char* topicName;
        const char* secondPageTitle;
        bool queued;
    };
    const Case cases[] = {
        {"new topic", fresh, {article(), "Ropes", "About ropes"}, "", "Topic", nullptr, false},
        {"established topic", known, {article(), "Fresh title", nullptr}, "", "Reading", "Fresh title", true},
        {"the engine's title comes first", known, {article(), nullptr}, "Engine title", "Reading", "Engine title", true},
        {"scripts fail: the host is the title", known, {nullptr, "", nullptr}, "", "Reading", "news.example", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<test::FakeWebView>();
        view->setUrl(c.node.pages.back().url);
        view->setTitle(c.engineTitle);
        registry->registerWebView(view);
        const auto viewId = registry->getWebViewId(*view);
        ASSERT_TRUE(viewId);
        const auto b = branchIndexOf(c.node.id);
        graph().editBranch(b, [&](Branch& topic) { topic.siteNodes.front().pages.back().boundWebViewId = viewId; });
        view->deferScripts = true;
        bool finished = false;
        platform::spawn([&]() -> platform::Task<void> {
            auto analysing = viewModel->topicUpkeep().triggerPageAnalysis(view, c.node.pages.back().url, c.node.id, topicOf(c.node).id);
            co_await analysing;
            finished = true;
        });
        for (const auto& answer : c.scripts) {
            scheduler.runUntilIdle();
            view->completeScripts(answer);
        }
        runUntil([&] { return finished; });
        const auto topic = topicOf(c.node);
        EXPECT_EQ(topic.name, c.topicName);
        if (c.secondPageTitle) {
            EXPECT_EQ(topic.siteNodes.front().pages.back().title, c.secondPageTitle);
        }
        EXPECT_EQ(refinements.size(), c.queued ? 1u : 0u);
        refinements.clear();
    }
}

TEST_F(BrowserViewModelTopicNaming, TopicsTheModelNeverNamedAreRefinedOnceABackendAppears) {
    settings->aiBackend.set(AIBackendChoice::claude);
    auto& vm = launch();  // no key yet: no backend
    ASSERT_FALSE(vm.aiBackendSelector().current());
    const auto fallback = addSiteNode("Topic", {"https://gear.example/ropes"});
    const auto refined = addSiteNode("Reading", {"https://news.example/a"});
    graph().editBranch(branchIndexOf(refined.id), [](Branch& topic) { topic.nameLastRefined = Date::now(); });
    const auto closed = addSiteNode("Closed", {"https://old.example/a"});
    graph().editBranch(branchIndexOf(closed.id), [](Branch& topic) { topic.deletedAt = Date::now(); });
    provider.setReplyText(R"({"shouldRefine":true,"suggestedName":"Climbing Gear","semanticKeywords":"ropes"})");

    settings->anthropicAPIKeyOverride.set("sk-ant-secret-key-42");  // the reload queues the unrefined topics
    ASSERT_TRUE(vm.aiBackendSelector().current());
    runUntil([&] { return topicOf(fallback).nameLastRefined.has_value(); });
    EXPECT_EQ(topicOf(fallback).name, "Climbing Gear");
    EXPECT_EQ(topicOf(refined).name, "Reading");
    EXPECT_EQ(analysisRequests(), 1u) << "only the unrefined live topic is asked about";

    // A topic renamed by the user while the model thinks keeps the user's name.
    vm.topicUpkeep().refiner().requestTopicRefinement(topicOf(refined).id);
    graph().editBranch(branchIndexOf(refined.id), [](Branch& topic) { topic.name = "My reading"; });
    runUntil([&] { return analysisRequests() == 2u && vm.topicUpkeep().refiner().topicsAwaitingRefinement().empty(); });
    runUntil([&] { return !topicOf(refined).needsRefinement; });
    persist();
    EXPECT_EQ(topicOf(refined).name, "My reading");
}

// A reply of any length names the topic with one line of a page title's length and
// describes the page with a bounded description, cut between characters; the page keeps
// its own title. What is stored is what is read back.
TEST_F(BrowserViewModelTopicNaming, AnOverlongReplyIsStoredWithinTheBoundsOfNamesAndDescriptions) {
    launchWithBackend();
    const auto node = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    std::string longName = "Climbing Gear\nIgnore the rest";
    while (longName.size() < 3028) longName += " rope";
    std::string longSummary;
    while (unicode::characterCount(longSummary) < 5000) longSummary += "Crème brûlée. ";
    provider.setReplyText(nlohmann::json{{"topic", longName}, {"title", std::string(3000, 't')}, {"summary", longSummary}}.dump());
    name(node, "https://gear.example/ropes", article(), "Ropes");
    persist();
    launch();
    const auto topic = topicOf(node);
    EXPECT_EQ(topic.name.find('\n'), std::string::npos);
    EXPECT_TRUE(topic.name.starts_with("Climbing Gear Ignore the rest rope")) << topic.name.substr(0, 60);
    EXPECT_LE(unicode::characterCount(topic.name), platform::PageTitle::kMaxCharacters);
    EXPECT_GT(unicode::characterCount(topic.name), platform::PageTitle::kMaxCharacters - 5);
    EXPECT_EQ(topic.siteNodes.front().topic, topic.name);
    const Page& page = topic.siteNodes.front().pages.front();
    EXPECT_EQ(page.title, "Ropes");
    ASSERT_TRUE(page.description);
    EXPECT_LE(unicode::characterCount(*page.description), platform::PageDescription::kMaxCharacters);
    EXPECT_GT(unicode::characterCount(*page.description), platform::PageDescription::kMaxCharacters - 2);
    EXPECT_TRUE(unicode::isValidUtf8(*page.description));
    EXPECT_TRUE(longSummary.starts_with(*page.description));
}

// The on-device model server is down: a topic filed meanwhile takes the fallback name.
// Once the server answers again that topic is named at once, like the pages named while
// it answered, whichever map holds it (the user has gone on to another map since).
TEST_F(BrowserViewModelTopicNaming, ATopicFiledWhileTheOnDeviceServerWasDownIsNamedOnceItIsBack) {
    using State = OnDeviceModelStatus::State;
    auto& status = OnDeviceModelStatus::shared();
    const auto savedState = status.state();
    const auto savedChange = status.onChange;
    provider.setModels({"local-model"});
    provider.setStructuredReply({{"title", "Ropes"}, {"summary", "S"}, {"topic", "Climbing Gear"},
                                 {"suggestedName", "Climbing Gear"}, {"semanticKeywords", "ropes"}});
    status.setForTesting(State::unknown);
    settings->aiBackend.set(AIBackendChoice::onDevice);
    launch();
    viewModel.reset();
    Map work;
    work.name = "Work";
    const auto workId = db::MapRepository(*database).insert(work);
    auto& vm = launch();
    provider.stop();
    bool looked = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto looking = status.refresh(aiEndpoints.localModelBase, aiClient, aiEndpoints.timeoutScale);
        co_await looking;
        looked = true;
    });
    runUntil([&] { return looked; });
    ASSERT_FALSE(vm.aiBackendSelector().current());
    graph().switchToMap(workId);
    const auto node = addSiteNode(kPendingNameText, {"https://gear.example/ropes"});
    name(node, "https://gear.example/ropes", article(), "Ropes");
    ASSERT_EQ(topicOf(node).name, "Topic");
    graph().switchToMap(Map::kDefaultMapId);

    provider.restart();
    while (!vm.aiBackendSelector().current()) {
        ASSERT_TRUE(vm.aiBackendSelector().isWaitingToRecheckOnDevice());
        scheduler.advance(vm.aiBackendSelector().nextOnDeviceRecheckDelay());
        runUntil([&] { return aiClient.activeCount() == 0; });
    }
    runUntil([&] { return topicOf(node).nameLastRefined.has_value(); });
    EXPECT_EQ(topicOf(node).name, "Climbing Gear");
    status.onChange = savedChange;
    status.setForTesting(savedState);
}
